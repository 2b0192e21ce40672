#!/usr/bin/env bash
# Makes the demo library: a few short tagged tunes synthesised with sox, so that a fresh
# machine has something to find and play. Usage: make-demo.sh SOX OUTDIR
set -euo pipefail
sox=$1
out=$2
mkdir -p "$out"
rm -f "$out"/*.ogg "$out"/*.flac

# tune FILE TITLE ARTIST ALBUM WAVE BASE BEAT REPEATS NOTE...
# BASE and NOTEs are semitones (BASE from A4 = 440 Hz, NOTEs from BASE); each note lasts BEAT
# seconds; the phrase plays REPEATS times. Each tune keeps to its own register, so that the
# tunes sound, and measure, clearly apart.
tune() {
  local file=$1 title=$2 artist=$3 album=$4 wave=$5 base=$6 beat=$7 repeats=$8
  shift 8
  local chain=()
  for note in "$@"; do
    chain+=(synth "$beat" "$wave" "%$((base + note))" fade q 0.01 "$beat" 0.06 :)
  done
  unset 'chain[${#chain[@]}-1]'
  "$sox" -n -r 44100 -c 1 -p "${chain[@]}" |
    "$sox" -p --comment "TITLE=$title" --add-comment "ARTIST=$artist" \
      --add-comment "ALBUM=$album" "$out/$file" repeat $((repeats - 1)) vol 0.6
}

tune blue-harbour.ogg "Blue Harbour" "The Vindaro Demo Band" "Postcards from Nowhere" \
  sine -14 0.5 3 0 4 7 4 5 2 -1 0
tune morning-tram.ogg "Morning Tram" "The Vindaro Demo Band" "Postcards from Nowhere" \
  triangle -7 0.25 4 0 2 4 5 4 2 0 2 4 4 4 2 2 0
tune lantern-parade.ogg "Lantern Parade" "Brønnøy Lantern Club" "Paper Moons" \
  trapezium 0 0.4 4 0 3 5 3 7 5 3 0 -2 0
tune copper-kettle-waltz.flac "Copper Kettle Waltz" "The Vindaro Demo Band" "Kitchen Sessions" \
  triangle 7 0.3 5 0 4 7 0 4 7 -1 2 5 -1 2 5
tune snowfield-lullaby.ogg "Snowfield Lullaby" "Élise Tournevis" "Quiet Hours" \
  sine 14 0.6 2 0 4 7 4 0 2 4 2 0
