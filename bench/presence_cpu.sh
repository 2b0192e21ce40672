#!/usr/bin/env bash
# CPU of the hidden widget (its sampler on) beside a bare 5 ms cursor poller, both running
# at once on one Xvfb display: first with the cursor at rest, then while it circles, moved as
# a mouse moves it (XTest device motion, 200 steps a second, flushed and never followed by a
# round trip), then by warps (xdotool, 100 a second). The circles run counter-clockwise, so
# the widget stays hidden and its sampler keeps working.
# Usage: bench/presence_cpu.sh [BUILD_DIR] [SECONDS]
# BARE_POLLER=no leaves the poller out, so the X server's share is the widget's alone.
# Needs python3 (ctypes, with libX11 and libXtst) for the device motion.
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
work=$(mktemp -d)
mkdir -m 700 "$work/run"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb :91 -noreset -nolisten tcp -screen 0 1280x1024x24 & pids+=($!)
xpid=${pids[0]}
sleep 1
export DISPLAY=:91
appdata=$work XDG_RUNTIME_DIR=$work/run HOME=$work XDG_CONFIG_HOME=$work/config "$build/vindaro" & widget=$!; pids+=($widget)
poller=
if [[ ${BARE_POLLER:-yes} != no ]]; then
  "$build/tests/bare_poller" & poller=$!; pids+=($poller)
fi
sleep 2
# Hide the widget with its close button (the window stands centred: 523, 479).
xdotool mousemove $((523 + 204)) $((479 + 17)) click 1 mousemove 100 100
sleep 1

ticks() { if [[ -n $1 ]]; then awk '{print $14 + $15}' "/proc/$1/stat"; else echo 0; fi; }
# Wake-ups: the times a thread of the process went to sleep and was woken again (its
# voluntary context switches), summed over its threads.
wakeups() {
  if [[ -n $1 ]]; then
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
  else echo 0; fi
}
hz=$(getconf CLK_TCK)
measure() {
  local label=$1 w0 p0 x0 wu0 pu0
  w0=$(ticks "$widget"); p0=$(ticks "$poller"); x0=$(ticks "$xpid")
  wu0=$(wakeups "$widget"); pu0=$(wakeups "$poller")
  sleep "$seconds"
  awk -v l="$label" -v s="$seconds" -v hz="$hz" \
      -v w="$(( $(ticks "$widget") - w0 ))" -v p="$(( $(ticks "$poller") - p0 ))" \
      -v x="$(( $(ticks "$xpid") - x0 ))" -v poll="${poller:+yes}" \
      -v wu="$(( $(wakeups "$widget") - wu0 ))" -v pu="$(( $(wakeups "$poller") - pu0 ))" \
      'BEGIN { printf "%-22s widget %5.2f %% %5.0f/s   bare poller %s   X server %5.2f %%  (of one core; wake-ups a second)\n",
               l, 100*w/hz/s, wu/s, poll ? sprintf("%5.2f %% %5.0f/s", 100*p/hz/s, pu/s) : "  off  ",
               100*x/hz/s }'
}
hidden() {
  if xdotool search --onlyvisible --name '^Vindaro$' >/dev/null; then
    echo "(the widget shows: these figures are not the hidden widget's)"
  fi
}
hidden

measure "cursor at rest"

# Device motion: XTest through libXtst, one step every 5 ms on a fixed schedule.
python3 - <<'EOF' & mover=$!; pids+=($mover)
import ctypes, math, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
start, step = time.monotonic(), 0
while True:
    a = -2 * math.pi * step / 40
    xtst.XTestFakeMotionEvent(display, -1, round(640 + 40 * math.cos(a)), round(512 + 40 * math.sin(a)), 0)
    x11.XFlush(display)
    step += 1
    time.sleep(max(0.0, start + step * 0.005 - time.monotonic()))
EOF
sleep 1
measure "device motion, 200 Hz"
kill "$mover"
hidden

# Warps: circles of radius 40 around the middle, a position every 10 ms.
( while :; do
    args=()
    for i in $(seq 0 35); do
      read -r x y < <(awk -v i="$i" 'BEGIN { a = -6.2832 * i / 36; printf "%d %d\n", 640 + 40*cos(a), 512 + 40*sin(a) }')
      args+=(mousemove "$x" "$y" sleep 0.01)
    done
    xdotool "${args[@]}"
  done ) & mover=$!; pids+=($mover)
sleep 1
measure "warps, 100 Hz"
kill "$mover"
hidden
