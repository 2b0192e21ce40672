#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a plain build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer half builds the
# program, its back-ends and the song service with their tests and the widget's end-to-end
# suite; the other desktop suites drive the same code through the plain build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

jobs=$(nproc)
status=0
report=()
for variant in plain asan; do
  dir=build-tests-$variant
  options=(-DVINDARO_SANITIZE=OFF -DVINDARO_DESKTOP_SUITES=ON)
  [[ $variant == asan ]] && options=(-DVINDARO_SANITIZE=ON -DVINDARO_DESKTOP_SUITES=OFF)
  echo "== $variant build"
  start=$SECONDS
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=ON \
    "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  built=$((SECONDS - start))
  echo "== $variant tests"
  start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" || status=1
  report+=("$variant: build $((built / 60))m$((built % 60))s, tests $(((SECONDS - start) / 60))m$(((SECONDS - start) % 60))s")
done
printf '== %s\n' "${report[@]}"
exit $status
