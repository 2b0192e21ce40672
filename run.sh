#!/usr/bin/env bash
# Installs what is missing, builds Vindaro and its song service, and starts the widget with
# the service beside it: ~/Music when it holds songs, else the demo tunes.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINDARO_TESTS=OFF >/dev/null
cmake --build build --target vindaro vindaro-songs vindaro-demo-songs -j"$(nproc)"

port=47800  # where the widget looks by default (app/WebOrigins.h)
answers() {
  curl -fsS -o /dev/null --max-time 2 "http://127.0.0.1:$port/feeds/api/videos?max-results=1&q=vindaro" 2>/dev/null
}
has_songs() {
  [[ -d $1 ]] && find "$1/" -type f \( -iname '*.mp3' -o -iname '*.ogg' -o -iname '*.opus' \
    -o -iname '*.flac' -o -iname '*.wav' -o -iname '*.m4a' \) -print -quit 2>/dev/null | grep -q .
}

service_pid=
stop_service() {
  [[ -n $service_pid ]] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}
trap stop_service EXIT
trap 'exit 130' INT  # the EXIT trap then stops the service
trap 'exit 143' TERM

if answers; then
  echo "A song service already answers on 127.0.0.1:$port; using it."
else
  library=build/songs/demo
  has_songs "$HOME/Music" && library=$HOME/Music
  build/vindaro-songs --library "$library" --port "$port" &
  service_pid=$!
  for _ in $(seq 50); do
    answers && break
    kill -0 "$service_pid" 2>/dev/null || { echo "The song service did not start." >&2; break; }
    sleep 0.2
  done
fi

build/vindaro
