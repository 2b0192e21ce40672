#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a plain build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

status=0
for variant in plain asan; do
  dir=build-tests-$variant
  sanitize=OFF
  [[ $variant == asan ]] && sanitize=ON
  echo "== $variant build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=ON -DVINDARO_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  echo "== $variant tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" || status=1
done
exit $status
