#!/usr/bin/env bash
# CPU of the hidden widget (its sampler on) beside a bare 5 ms cursor poller, both running
# at once on one Xvfb display: first with the cursor at rest, then while it circles.
# Usage: bench/presence_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
work=$(mktemp -d)
mkdir -m 700 "$work/run"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb :91 -noreset -nolisten tcp -screen 0 1280x1024x24 & pids+=($!)
sleep 1
export DISPLAY=:91
appdata=$work XDG_RUNTIME_DIR=$work/run "$build/vindaro" & widget=$!; pids+=($widget)
"$build/tests/bare_poller" & poller=$!; pids+=($poller)
xpid=${pids[0]}
sleep 2
# Hide the widget with its close button (the window stands centred: 523, 479).
xdotool mousemove $((523 + 204)) $((479 + 17)) click 1 mousemove 100 100
sleep 1

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
measure() {
  local label=$1 w0 p0 x0
  w0=$(ticks "$widget"); p0=$(ticks "$poller"); x0=$(ticks "$xpid")
  sleep "$seconds"
  awk -v l="$label" -v s="$seconds" -v hz="$hz" \
      -v w="$(( $(ticks "$widget") - w0 ))" -v p="$(( $(ticks "$poller") - p0 ))" \
      -v x="$(( $(ticks "$xpid") - x0 ))" \
      'BEGIN { printf "%-16s widget %5.2f %%   bare poller %5.2f %%   X server %5.2f %%  (of one core)\n",
               l, 100*w/hz/s, 100*p/hz/s, 100*x/hz/s }'
}

measure "cursor at rest"

# Circles of radius 40 around the middle, a position every 10 ms.
( while :; do
    args=()
    for i in $(seq 0 35); do
      read -r x y < <(awk -v i="$i" 'BEGIN { a = 6.2832 * i / 36; printf "%d %d\n", 640 + 40*cos(a), 512 + 40*sin(a) }')
      args+=(mousemove "$x" "$y" sleep 0.01)
    done
    xdotool "${args[@]}"
  done ) & mover=$!; pids+=($mover)
sleep 1
measure "cursor moving"
kill "$mover"
