#!/usr/bin/env bash
# Warm search times of the song service over a library of generated file names in several
# scripts (Latin with accents, Cyrillic, Greek, Vietnamese, Turkish), and its start-up time,
# which folds every name once.
# Usage: bench/songs_search.sh [BUILD_DIR or vindaro-songs BINARY] [FILES] [REPEATS]
#        (defaults: build 3000 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-3000}
repeats=${3:-200}
service=$build
[[ -d $service ]] && service=$build/vindaro-songs
[[ -x $service ]] || { echo "no $service: build the vindaro-songs target first" >&2; exit 1; }

work=$(mktemp -d /tmp/vindaro-songs-search.XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Empty files: no tags, so every song is matched by its path.
words=(Björk Straße белые розы Москва Ωραία θάλασσα Αθήνα "Sơn" "Tùng" "Hà" "Nội" İstanbul
  ılık harbour tram copper Café night Ärger kettle snow river garden)
n=${#words[@]}
for ((i = 0; i < files; i++)); do
  dir="$work/library/${words[(i / 100) % n]} $((i / 100))"
  [[ -d $dir ]] || mkdir -p "$dir"
  : >"$dir/${words[i % n]} ${words[(i / n) % n]} $i.mp3"
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

start=$(date +%s%N)
"$service" --library "$work/library" --cache "$work/cache" --port 0 --ready-fd 3 3>"$work/port" 2>/dev/null &
pid=$!
until [[ -s $work/port ]]; do sleep 0.002; done
started=$((($(date +%s%N) - start) / 1000000))
port=$(<"$work/port")

# Queries as the widget sends them (encoded); each asked REPEATS times by one curl, a new
# connection each time as the widget makes them (kept-alive ones wait on delayed ACKs).
queries=(copper+kettle %D0%B1%D0%B5%D0%BB%D1%8B%D0%B5 %CF%89%CF%81%CE%B1%CE%B9%CE%B1 son+tung
  istanbul strasse+cafe night+-river zzzz)
echo "vindaro-songs ($service) with $files files, $repeats searches per query:"
echo "  start until it answers: $started ms"
all=()
for q in "${queries[@]}"; do
  url="http://127.0.0.1:$port/feeds/api/videos?max-results=25&format=5&q=$q"
  hits=$(curl -fsS "$url" | grep -c '<entry>' || true)
  urls=()
  for ((r = 0; r < repeats; r++)); do urls+=("$url" -o /dev/null); done
  mapfile -t times < <(curl -fsS -H 'Connection: close' -w '%{time_total}\n' "${urls[@]}" |
    awk '{printf "%.3f\n", $1 * 1000}')
  all+=("${times[@]}")
  printf '  %-40s %2d hits  median %s ms\n' "$q" "$hits" "$(printf '%s\n' "${times[@]}" | median)"
done
echo "  all queries: median $(printf '%s\n' "${all[@]}" | median) ms," \
  "90th percentile $(printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int(NR * 0.9)]}') ms"
