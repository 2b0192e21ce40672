#!/usr/bin/env bash
# The song service beside hostile neighbours on this machine: CLIENTS connections that send
# their request head a byte at a time and CLIENTS that stopped reading a long song, all from
# 127.0.0.1, while a probe searches once a second for SECONDS (answered within 3 s?); then a
# 256 MiB request line and 126 MiB of headers, with the service's VmRSS before and after.
# Loopback only, bash and curl only.
# Usage: bench/songs_hostile.sh [BUILD_DIR] [CLIENTS] [SECONDS]   (defaults: build 10 30)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
clients=${2:-10}
seconds=${3:-30}
service=$build/vindaro-songs
demo=$build/songs/demo
for f in "$service" "$demo/.made"; do
  [[ -e $f ]] || { echo "no $f: build vindaro-songs and vindaro-demo-songs first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vindaro-songs-hostile.XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap '' PIPE  # writes to a connection the service closed fail; they must not end the script

mkdir "$work/library"
cp "$demo"/*.* "$work/library/"
truncate -s 64M "$work/library/long.wav"  # sparse: a long song that costs no disk
"$service" --library "$work/library" --cache "$work/cache" --port 0 --ready-fd 3 3>"$work/port" 2>/dev/null &
pid=$!
until [[ -s $work/port ]]; do sleep 0.01; done
port=$(<"$work/port")
base=http://127.0.0.1:$port
rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$pid/status"; }
long=$(curl -fsS "$base/feeds/api/videos?q=long" | grep -o "/v/[A-Za-z0-9_-]\{11\}" | head -1)
curl -fsS -o /dev/null "$base$long" -r 0-65535
curl -fsS -o /dev/null "$base/feeds/api/videos?q=tram"
echo "vindaro-songs ($service), resting: $(rss)"

slow=() stuck=()
for ((i = 0; i < clients; i++)); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /feeds/api/videos?q=tram HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Slow: ' "$port" >&"$fd"
  slow+=("$fd")
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$long" "$port" >&"$fd"  # never read
  stuck+=("$fd")
done
answered=0 asked=0 times=()
end=$(($(date +%s) + seconds))
while (($(date +%s) < end)); do
  for fd in "${slow[@]}"; do printf a >&"$fd" 2>/dev/null || true; done
  asked=$((asked + 1))
  if t=$(curl -fs -m 3 -o /dev/null -w '%{time_total}' "$base/feeds/api/videos?q=tram"); then
    answered=$((answered + 1))
    times+=("$(awk -v t="$t" 'BEGIN {printf "%.1f", t * 1000}')")
  fi
  sleep 1
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk 'NF {a[++n] = $1} END {print n ? a[int((n + 1) / 2)] " ms" : "none"}')
echo "$clients slow-head and $clients non-reading clients for $seconds s:" \
  "$answered of $asked searches answered within 3 s (median $median); VmRSS $(rss)"
for fd in "${slow[@]}" "${stuck[@]}"; do exec {fd}>&-; done

oversized() {  # oversized WHAT: one request with a huge request line or header block
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  {
    if [[ $1 == line ]]; then
      printf 'GET /feeds/api/videos?q='
      head -c 268435456 /dev/zero | tr '\0' a
      printf ' HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$port"
    else
      printf 'GET /feeds/api/videos?q=tram HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n' "$port"
      head -c 132120576 /dev/zero | tr '\0' b | fold -w 1022 | sed 's/^/X-Pad: /; s/$/\r/'
      printf '\r\n'
    fi
  } >&"$fd" 2>/dev/null || true
  local status
  status=$(timeout 10 head -c 12 <&"$fd" 2>/dev/null || true)
  exec {fd}>&-
  echo "${status:9:3}"
}
line=$(oversized line)
headers=$(oversized headers)
sleep 0.5
echo "256 MiB request line: ${line:-closed}; 126 MiB of headers: ${headers:-closed};" \
  "VmRSS after: $(rss)"
curl -fsS -m 3 -o /dev/null -w "a search after them: %{http_code} in %{time_total} s\n" \
  "$base/feeds/api/videos?q=tram"
