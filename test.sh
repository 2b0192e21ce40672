#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a plain build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer. The sanitizer half builds the
# program, its back-ends and the song service with their tests and the widget's end-to-end
# suite; the other desktop suites drive the same code through the plain build.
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
# Without debugging information: it is a fifth of the compile time, and a failing test is
# debugged in a build of one's own.
configure plain -DVINDARO_SANITIZE=OFF -DVINDARO_DESKTOP_SUITES=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build-tests-plain -j"$jobs"
plain_built=$((SECONDS - start))

echo "== plain tests"
start=$SECONDS
ctest --test-dir build-tests-plain --output-on-failure -j"$jobs" || status=1
plain_tested=$((SECONDS - start))

echo "== asan build"
start=$SECONDS
configure asan -DVINDARO_SANITIZE=ON -DVINDARO_DESKTOP_SUITES=OFF
cmake --build build-tests-asan -j"$jobs"
asan_built=$((SECONDS - start))
echo "== asan tests"
start=$SECONDS
ctest --test-dir build-tests-asan --output-on-failure -j"$jobs" || status=1
asan_tested=$((SECONDS - start))

# The failing cases by name, last, where a log cut to its tail still shows them.
failed_cases() {  # variant
  local log=build-tests-$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] && grep -h '^\[  FAILED  \] [^0-9]' "$log" | sed -E 's/ \([0-9]+ ms\)$//' | sort -u |
    sed "s/^/== $1: /" || true
}
echo "== plain: build $(minutes $plain_built), tests $(minutes $plain_tested)"
echo "== asan: build $(minutes $asan_built), tests $(minutes $asan_tested)"
failed_cases plain
failed_cases asan
exit $status
