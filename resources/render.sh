#!/usr/bin/env bash
# Re-renders the Vindaro pictures from the SVG sources in src/.
# Needs rsvg-convert (librsvg2-bin), ImageMagick (convert) and the DejaVu fonts (fonts-dejavu-core).
# Usage: resources/render.sh   (from anywhere; writes the PNGs next to this script)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/src"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "render.sh: $tool not found" >&2; exit 1; }
done

# svg name, width, height -> RGBA PNG of exactly that size
render_rgba() {
  local name=$1 w=$2 h=$3 out=$4
  rsvg-convert -w "$w" -h "$h" -f png -o "$tmp/$name.png" "$src/$name.svg"
  convert "$tmp/$name.png" -strip -define png:exclude-chunks=date,time \
    -alpha on -type TrueColorAlpha "PNG32:$out"
}

# Window background: the colours drawn on the corner colour, opaque inside the window's shape and
# fully transparent outside it. The shape is where the panel alone (without the corner colour)
# covers at least half a pixel; alpha is only ever 0 or 255, so the shape is exact.
rsvg-convert -w 234 -h 66 -f png -o "$tmp/skin.png" "$src/skin.svg"
sed '/id="corners"/d' "$src/skin.svg" >"$tmp/shape.svg"
rsvg-convert -w 234 -h 66 -f png -o "$tmp/shape.png" "$tmp/shape.svg"
convert "$tmp/skin.png" -background '#101318' -alpha remove -alpha off \
  \( "$tmp/shape.png" -alpha extract -threshold 50% \) -compose CopyOpacity -composite \
  -strip -define png:exclude-chunks=date,time -type TrueColorAlpha "PNG32:$here/skin.png"

# Buttons (transparent where the skin shows through).
render_rgba home_normal  12 13 "$here/home_normal.png"
render_rgba home_over    12 13 "$here/home_over.png"
render_rgba close_normal 16 16 "$here/close_normal.png"
render_rgba close_over   16 16 "$here/close_over.png"
render_rgba info_normal  16 16 "$here/info_normal.png"
render_rgba info_over    16 16 "$here/info_over.png"
render_rgba play_normal  36 36 "$here/play_normal.png"
render_rgba play_over    36 36 "$here/play_over.png"
render_rgba stop_normal  36 36 "$here/stop_normal.png"
render_rgba stop_over    36 36 "$here/stop_over.png"

# Tray: the tray window's own icon (32 and 24), the icon at rest and under the pointer (24).
render_rgba tray_window 32 32 "$here/tray_window-32.png"
render_rgba tray_window 24 24 "$here/tray_window-24.png"
render_rgba tray_normal 24 24 "$here/tray_normal.png"
render_rgba tray_over   24 24 "$here/tray_over.png"

# Program icon.
render_rgba icon 256 256 "$here/icon.png"
for s in 16 24 32 48 64 128; do
  render_rgba icon "$s" "$s" "$here/icon-$s.png"
done

echo "render.sh: done"
