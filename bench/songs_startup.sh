#!/usr/bin/env bash
# The song service with a large library: start-up time (scan until it answers), resident
# memory, and search times right after the start and after a pause (searches never walk the
# folder; older versions walked it when 2 s had passed).
# Usage: bench/songs_startup.sh [BUILD_DIR] [FILES] [RUNS]   (defaults: build 10000 5)
# shellcheck disable=SC2154  # le32 sets the variables it is given by name
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
runs=${3:-5}
service=$build/vindaro-songs
[[ -x $service ]] || { echo "no $service: build the vindaro-songs target first" >&2; exit 1; }

export LC_ALL=C  # lengths below count bytes
work=$(mktemp -d /tmp/vindaro-songs-bench.XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Tiny tagged WAV files (10 ms of silence, RIFF INFO title/artist/album), written by bash
# builtins alone so that 10 000 of them take seconds.
le32() {
  printf -v "$2" '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
info_text=
add_info() {  # add_info ID TEXT: one NUL-ended, even-padded INFO entry
  local n=$((${#2} + 1)) size pad=
  ((n % 2)) && pad='\x00'
  le32 "$n" size
  info_text+="$1$size$2\\x00$pad"
  info_bytes=$((info_bytes + 8 + n + n % 2))
}
le32 16000 rate_bytes
le32 8000 rate
le32 160 data_size
printf -v silence '%.0s\\x00' {1..160}
words=(blue harbour morning tram lantern parade copper kettle snow field river garden
  silver night quiet road paper moon amber train window rain golden hour)
echo "Writing $files tagged files..."
start=$(date +%s%N)
for ((i = 0; i < files; i++)); do
  title="${words[i % 24]} ${words[(i / 24) % 24]} $i"
  artist="Artist $((i / 100))"
  album="Album $((i / 10 % 10))"
  dir="$work/library/$artist/$album"
  [[ -d $dir ]] || mkdir -p "$dir"
  info_text='' info_bytes=4
  add_info INAM "$title"
  add_info IART "$artist"
  add_info IPRD "$album"
  le32 "$info_bytes" list_size
  le32 $((4 + 24 + 168 + 8 + info_bytes)) riff_size
  printf '%b' "RIFF${riff_size}WAVEfmt \\x10\\x00\\x00\\x00\\x01\\x00\\x01\\x00${rate}${rate_bytes}\\x02\\x00\\x10\\x00data${data_size}${silence}LIST${list_size}INFO${info_text}" \
    >"$dir/$i.wav"
done
echo "  $((($(date +%s%N) - start) / 1000000)) ms"

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
search_ms() {  # search_ms QUERY: the request's total time in ms
  curl -fsS -o /dev/null -w '%{time_total}\n' \
    "http://127.0.0.1:$port/feeds/api/videos?max-results=1&format=5&q=$1+-vevo" |
    awk '{printf "%.1f\n", $1 * 1000}'
}

starts=() rss=() hwm=() plain=() rescans=()
for ((r = 1; r <= runs; r++)); do
  rm -f "$work/port"
  start=$(date +%s%N)
  rm -rf "$work/cache"  # a cold start each run
  "$service" --library "$work/library" --cache "$work/cache" --port 0 --ready-fd 3 3>"$work/port" 2>/dev/null &
  pid=$!
  until [[ -s $work/port ]]; do sleep 0.005; done
  starts+=("$(ms_since "$start")")
  port=$(<"$work/port")
  rss+=("$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")")
  found=$(curl -fsS "http://127.0.0.1:$port/feeds/api/videos?max-results=50&q=artist+42" | grep -c '<entry>' || true)
  [[ $found == 50 ]] || { echo "the tags were not read: $found entries for 'artist 42'" >&2; exit 1; }
  # Searches right after the start, then one after a pause.
  for q in copper+kettle river+1234 artist+42+silver; do plain+=("$(search_ms "$q")"); done
  sleep 2.1
  rescans+=("$(search_ms "blue+harbour")")
  hwm+=("$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")")
  kill "$pid"
  wait "$pid" || true
  pid=
done

echo "vindaro-songs with $files files, $runs runs (medians):"
echo "  start until it answers:  $(printf '%s\n' "${starts[@]}" | median) ms"
echo "  VmRSS after start:       $(printf '%s\n' "${rss[@]}" | median) kB"
echo "  VmHWM after searches:    $(printf '%s\n' "${hwm[@]}" | median) kB"
echo "  search, index as is:     $(printf '%s\n' "${plain[@]}" | median) ms"
echo "  search after 2 s pause:  $(printf '%s\n' "${rescans[@]}" | median) ms"
