#!/usr/bin/env bash
# Launch to first map and memory at rest: launch_bench on a private Xvfb without a window
# manager, with a private sound server and a scratch home, the pointer in a corner (a widget
# that maps under the pointer is being approached, and starts loading its player).
# Usage: bench/launch.sh [BUILD_DIR] [ROUNDS] [PROGRAM...]
#   (defaults: build, 9 rounds, BUILD_DIR/tests/bare_window, BUILD_DIR/tests/duties_window and
#   BUILD_DIR/vindaro; the build configured with -DVINDARO_BENCHMARKS=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-9}
shift $(($# < 2 ? $# : 2))
programs=("$@")
((${#programs[@]})) || programs=("$build/tests/bare_window" "$build/tests/duties_window" "$build/vindaro")

work=$(mktemp -d /tmp/vindaro-launch.XXXXXX)
xvfb_pid=''
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  tests/support/sound-server.sh stop "$work/sound"
  rm -rf "$work"
}
trap cleanup EXIT

tests/support/sound-server.sh start "$work/sound" >/dev/null
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [[ -s $work/display ]]; do sleep 0.01; done
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"
export DISPLAY=:$(<"$work/display") HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_RUNTIME_DIR=$work/home/run XDG_CACHE_HOME=$work/home/.cache VINDARO_SONGS_OFFLINE=1 \
  PULSE_SERVER=unix:$work/sound/native
xdotool mousemove 1 1
"${LAUNCH_BENCH:-$build/tests/launch_bench}" "$rounds" "${programs[@]}"
