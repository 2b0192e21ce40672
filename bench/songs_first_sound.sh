#!/usr/bin/env bash
# Enter to first sound: the real widget and the real song service with the demo library on a
# private Xvfb display. A demo title is typed, Enter pressed, and the time taken until the
# player's WAV output (VINDARO_AUDIO_OUTPUT=pcm:FILE) holds its first sample is measured, by
# key_to_sound (bench/KeyToSound.cpp: input through XTest, the file polled every 0.2 ms).
# Each widget starts with the pointer in a corner.
# Usage: bench/songs_first_sound.sh [BUILD_DIR] [RUNS] [TITLE]   (defaults: build 7 "Morning Tram")
# PASTED=1: the pointer comes to the field, clicks, and the whole name and Enter follow at once
# (as a paste would), timed from Enter and from the pointer's arrival. NEXT="Blue Harbour": the
# first title plays to its end, then the next title is typed and timed from its Enter.
# WIDGET=binary times another widget. MPV=1: each run is followed by one of `mpv --no-video`
# on the same song (its address from the same search), timed from its start to its first
# sample, pairs alternating. PLAYING=1: memory while playing instead: both play through the
# sound server (real time) and VmRSS is read 3 s after Enter (for mpv, after its start).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
title=${3:-Morning Tram}
widget=${WIDGET:-$build/vindaro}
pasted=${PASTED:-0}
next=${NEXT:-}
mpv=${MPV:-0}
playing=${PLAYING:-0}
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
times=() rss=() mpv_times=() mpv_rss=() pointer_times=()
keys=${KEYS:-$build/tests/key_to_sound}
song_url=$(curl -fsS "$origin/feeds/api/videos?max-results=1&format=5&q=${title// /+}+-vevo" |
  sed -n "s/.*<content type='[^']*' src='\([^']*\)'.*/\1/p" | head -1)
# mpv as a terminal user runs it, in a scratch home of its own.
run_mpv() {  # run number
  local home=$work/mpv$1 sound=$work/mpv$1/sound.wav start now pid
  mkdir -p "$home"
  start=$(date +%s%N)
  if ((playing)); then
    HOME=$home XDG_CONFIG_HOME=$home/config mpv --no-video --really-quiet "$song_url" </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep 3
    mpv_rss+=($(awk '/^VmRSS/ {print $2}' "/proc/$pid/status"))
    mpv_times+=(0)
  else
    HOME=$home XDG_CONFIG_HOME=$home/config mpv --no-video --really-quiet --ao=pcm --ao-pcm-file="$sound" \
      "$song_url" </dev/null >/dev/null 2>&1 &
    pid=$!
    until [[ -f $sound ]] && (($(stat -c %s "$sound") > header)); do
      (($(date +%s%N) - start < 20000000000)) || { echo "mpv run $1: no sound within 20 s" >&2; exit 1; }
    done
    now=$(date +%s%N)
    mpv_times+=($(((now - start) / 1000000)))
    mpv_rss+=($(awk '/^VmRSS/ {print $2}' "/proc/$pid/status"))
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  echo "mpv run $1: ${mpv_times[-1]} ms, VmRSS ${mpv_rss[-1]} KiB"
}
# The widget of run $1 ends; mpv's run on the same song follows it.
end_run() {
  kill "$widget_pid"
  wait "$widget_pid" 2>/dev/null || true
  widget_pid=
  ((mpv)) && run_mpv "$1"
  return 0
}
for ((r = 1; r <= runs; r++)); do
  home=$work/run$r
  mkdir -p "$home/appdata/Vindaro" "$home/run"
  chmod 700 "$home/run"
  printf 'SearchApiOrigin=%s\r\nVideoSiteOrigin=%s\r\nVideoSiteDomain=127.0.0.1:%s\r\n' \
    "$origin" "$origin" "$port" >"$home/appdata/Vindaro/web.cfg"
  sound=$home/sound.wav
  xdotool mousemove 1 1  # away from where the widget maps: it has not been approached yet
  output=pcm:$sound
  ((playing)) && output=
  appdata=$home/appdata XDG_RUNTIME_DIR=$home/run HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb \
    VINDARO_AUDIO_OUTPUT=$output "$widget" 2>/dev/null &
  widget_pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^Vindaro$' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  if ((playing)); then
    xdotool mousemove $((X + 60)) $((Y + 32)) click 1
    xdotool type --delay 20 "$title"
    sleep 0.2
    xdotool key Return
    sleep 3
    rss+=($(awk '/^VmRSS/ {print $2}' "/proc/$widget_pid/status"))
    times+=(0)
    echo "run $r: VmRSS 3 s after Enter ${rss[-1]} KiB"
    end_run "$r"
    continue
  fi
  mode=typed
  ((pasted)) && mode=pasted
  [[ -n $next ]] && mode=next
  out=$("$keys" "$mode" $((X + 60)) $((Y + 32)) "$title" "$sound" ${next:+"$next"}) ||
    { echo "run $r: no sound" >&2; exit 1; }
  times+=($(awk '/^enter/ {print $2}' <<<"$out"))
  ((pasted)) && pointer_times+=($(awk '/^pointer/ {print $2}' <<<"$out"))
  sleep 1
  rss+=($(awk '/^VmRSS/ {print $2}' "/proc/$widget_pid/status"))
  arrival=
  ((pasted)) && arrival=" (${pointer_times[-1]} ms from the pointer's arrival)"
  echo "run $r: ${times[-1]} ms$arrival, VmRSS a second later ${rss[-1]} KiB"
  end_run "$r"
done

median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
median=$(median_of "${times[@]}")
search=$(for _ in 1 2 3 4 5; do
  curl -fsS -o /dev/null -w '%{time_total}\n' "$origin/feeds/api/videos?max-results=1&format=5&q=${title// /+}+-vevo"
done | sort -n | sed -n 3p | awk '{printf "%.1f", $1 * 1000}')
what=Enter
shown=$title
((pasted)) && what="With the pointer just arrived at the field and the name pasted, Enter"
[[ -n $next ]] && what="Enter on the next song" shown=$next
if ((playing)); then
  echo "The widget playing \"$title\" ($widget): VmRSS 3 s after Enter median $(median_of "${rss[@]}") KiB over $runs runs"
else
  echo "$what to first sample of \"$shown\" ($widget): median $median ms over $runs runs"
  ((pasted)) && echo "(from the pointer's arrival: median $(median_of "${pointer_times[@]}") ms)"
  echo "(the search request alone: median $search ms; the widget's VmRSS a second after: median $(median_of "${rss[@]}") KiB)"
fi
if ((mpv)); then
  if ((playing)); then
    echo "mpv --no-video on the same song: VmRSS 3 s after its start median $(median_of "${mpv_rss[@]}") KiB"
  else
    echo "mpv --no-video on the same song: first sample median $(median_of "${mpv_times[@]}") ms, VmRSS median $(median_of "${mpv_rss[@]}") KiB"
  fi
  ((playing)) || awk -v w="$median" -v m="$(median_of "${mpv_times[@]}")" 'BEGIN {printf "the widget / mpv: %.2f x\n", w / m}'
  ((playing)) && awk -v w="$(median_of "${rss[@]}")" -v m="$(median_of "${mpv_rss[@]}")" 'BEGIN {printf "memory while playing, the widget / mpv: %.2f x\n", w / m}'
fi
