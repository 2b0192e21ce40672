#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a plain build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer half builds the
# program, its back-ends and the song service with their tests and the widget's end-to-end
# suite; the other desktop suites drive the same code through the plain build. The tests wait
# on the widget far more than they compute, so the sanitizer half is built while the plain
# tests run (they are made to pass on a busy machine).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure() {  # variant, options...
  local dir=build-tests-$1
  shift
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=ON "$@" >/dev/null
}
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

status=0
start=$SECONDS
echo "== plain build"
configure plain -DVINDARO_SANITIZE=OFF -DVINDARO_DESKTOP_SUITES=ON
cmake --build build-tests-plain -j"$jobs"
plain_built=$((SECONDS - start))

echo "== asan build (beside the plain tests; its log: build-tests-asan.log)"
configure asan -DVINDARO_SANITIZE=ON -DVINDARO_DESKTOP_SUITES=OFF
asan_start=$SECONDS
(cmake --build build-tests-asan -j"$jobs" >build-tests-asan.log 2>&1; echo $((SECONDS - asan_start)) >build-tests-asan.took) &
builder=$!

echo "== plain tests"
start=$SECONDS
ctest --test-dir build-tests-plain --output-on-failure -j"$jobs" || status=1
plain_tested=$((SECONDS - start))

if ! wait $builder; then
  cat build-tests-asan.log
  echo "== asan build failed"
  exit 1
fi
asan_built=$(cat build-tests-asan.took)
echo "== asan tests"
start=$SECONDS
ctest --test-dir build-tests-asan --output-on-failure -j"$jobs" || status=1
asan_tested=$((SECONDS - start))

echo "== plain: build $(minutes $plain_built), tests $(minutes $plain_tested)"
echo "== asan: build $(minutes "$asan_built") (during the plain tests), tests $(minutes $asan_tested)"
exit $status
