#!/usr/bin/env bash
# Enter to first sound: the real widget and the real song service with the demo library on a
# private Xvfb display. A demo title is typed, Enter pressed, and the time taken until the
# player's WAV output (VINDARO_AUDIO_OUTPUT=pcm:FILE) holds its first sample is measured.
# Usage: bench/songs_first_sound.sh [BUILD_DIR] [RUNS] [TITLE]   (defaults: build 7 "Morning Tram")
# PASTED=1: the pointer comes to the field, clicks, and the whole name and Enter follow at once
# (as a paste would), timed from the pointer's arrival. NEXT="Blue Harbour": the first title
# plays to its end, then the next title is typed and timed from its Enter (the next song).
# WIDGET=binary times another widget.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
title=${3:-Morning Tram}
widget=${WIDGET:-$build/vindaro}
pasted=${PASTED:-0}
next=${NEXT:-}
for f in "$widget" "$build/vindaro-songs" "$build/songs/demo/.made"; do
  [[ -e $f ]] || { echo "no $f: build vindaro, vindaro-songs and vindaro-demo-songs first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vindaro-first-sound.XXXXXX)
xvfb_pid='' service_pid='' widget_pid=''
cleanup() {
  for p in $widget_pid $service_pid $xvfb_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  [[ -n ${own_sound:-} ]] && tests/support/sound-server.sh stop "$work/sound"
  rm -rf "$work"
}
trap cleanup EXIT

# Without a sound server the widget cannot reach its mixer and says so in a message box.
if [[ -z ${PULSE_SERVER:-} ]]; then
  tests/support/sound-server.sh start "$work/sound" >/dev/null
  own_sound=1
  export PULSE_SERVER=unix:$work/sound/native
fi

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
"$build/vindaro-songs" --library "$build/songs/demo" --cache "$work/cache" --port 0 --ready-fd 4 4>"$work/port" 2>/dev/null &
service_pid=$!
until [[ -s $work/display && -s $work/port ]]; do sleep 0.01; done
DISPLAY=:$(<"$work/display")
export DISPLAY
port=$(<"$work/port")
origin=http://127.0.0.1:$port

header=68  # what the player writes before the first sample (extensible WAV header)
times=() rss=()
for ((r = 1; r <= runs; r++)); do
  home=$work/run$r
  mkdir -p "$home/appdata/Vindaro" "$home/run"
  chmod 700 "$home/run"
  printf 'SearchApiOrigin=%s\r\nVideoSiteOrigin=%s\r\nVideoSiteDomain=127.0.0.1:%s\r\n' \
    "$origin" "$origin" "$port" >"$home/appdata/Vindaro/web.cfg"
  sound=$home/sound.wav
  appdata=$home/appdata XDG_RUNTIME_DIR=$home/run HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb \
    VINDARO_AUDIO_OUTPUT=pcm:$sound "$widget" 2>/dev/null &
  widget_pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^Vindaro$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if ((pasted)); then
    xdotool mousemove 1 1
    sleep 0.2
    start=$(date +%s%N)
    xdotool mousemove $((X + 60)) $((Y + 32)) click 1 type --delay 0 "$title"
    xdotool key Return
  else
    xdotool mousemove $((X + 60)) $((Y + 32)) click 1
    xdotool type --delay 20 "$title"
    sleep 0.2
    start=$(date +%s%N)
    xdotool key Return
  fi
  until [[ -f $sound ]] && (($(stat -c %s "$sound") > header)); do
    (($(date +%s%N) - start < 20000000000)) || { echo "run $r: no sound within 20 s" >&2; exit 1; }
  done
  if [[ -n $next ]]; then
    settled=$(stat -c %s "$sound")
    while :; do  # the file output plays faster than time: over once it stops growing
      sleep 0.5
      now=$(stat -c %s "$sound")
      ((now == settled)) && break
      settled=$now
    done
    xdotool mousemove $((X + 60)) $((Y + 32)) click 1 key ctrl+a
    xdotool type --delay 20 "$next"
    sleep 0.2
    start=$(date +%s%N)
    xdotool key Return
    until now=$(stat -c %s "$sound"); ((now != settled && now > header)); do
      (($(date +%s%N) - start < 20000000000)) || { echo "run $r: no next sound within 20 s" >&2; exit 1; }
    done
  fi
  times+=($((($(date +%s%N) - start) / 1000000)))
  sleep 1
  rss+=($(awk '/^VmRSS/ {print $2}' "/proc/$widget_pid/status"))
  echo "run $r: ${times[-1]} ms, VmRSS a second later ${rss[-1]} KiB"
  kill "$widget_pid"
  wait "$widget_pid" 2>/dev/null || true
  widget_pid=
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
search=$(for _ in 1 2 3 4 5; do
  curl -fsS -o /dev/null -w '%{time_total}\n' "$origin/feeds/api/videos?max-results=1&format=5&q=${title// /+}+-vevo"
done | sort -n | sed -n 3p | awk '{printf "%.1f", $1 * 1000}')
what=Enter
shown=$title
((pasted)) && what="Pointer at the field, name pasted and Enter"
[[ -n $next ]] && what="Enter on the next song" shown=$next
echo "$what to first sample of \"$shown\" ($widget): median $median ms over $runs runs"
echo "(the search request alone: median $search ms; the widget's VmRSS a second after: median $(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p") KiB)"
