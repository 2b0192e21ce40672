#!/usr/bin/env bash
# Checks of an installed Vindaro, one behaviour per command, run by CTest (tests/packaging).
#   installed.sh install BUILD STAGE   install BUILD twice: into STAGE/prefix, and with DESTDIR
#                                      into STAGE/destdir under the prefix /opt/vindaro
#   installed.sh layout STAGE          the file list, as the widget and desktops look for it
#   installed.sh desktop-entry STAGE   desktop-file-validate, and the names it points to
#   installed.sh metainfo STAGE        appstreamcli validate, and the entry it launches
#   installed.sh versions STAGE VERSION  the metainfo's and changelog's newest entry is VERSION
#   installed.sh man-pages STAGE       the pages format without a warning
#   installed.sh icons STAGE           each PNG is as large as its folder says
#   installed.sh programs STAGE        the installed programs start from where they lie
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  ((failures == 0)) && echo "ok" && exit 0
  echo "$failures failure(s)"
  exit 1
}

command=${1:-}
stage=${2:-}
root=$stage/prefix  # the checks read the plain --prefix install

case $command in
install)
  build=$2
  stage=$3
  rm -rf "$stage"
  mkdir -p "$stage"
  cmake --install "$build" --prefix "$stage/prefix" >"$stage/install.log" 2>&1 ||
    { cat "$stage/install.log"; fail "cmake --install --prefix"; }
  DESTDIR="$stage/destdir" cmake --install "$build" --prefix /opt/vindaro \
    >"$stage/destdir.log" 2>&1 || { cat "$stage/destdir.log"; fail "cmake --install with DESTDIR"; }
  # DESTDIR moves the whole tree, prefix included.
  a=$(cd "$stage/prefix" && find . | sort)
  b=$(cd "$stage/destdir/opt/vindaro" 2>/dev/null && find . | sort)
  [[ -n $a && $a == "$b" ]] || fail "DESTDIR install differs from the --prefix one: $(diff <(echo "$a") <(echo "$b"))"
  finish
  ;;

layout)
  expected=(
    bin/vindaro
    libexec/vindaro/vindaro-songs
    libexec/vindaro/vindaro-songs-warm-yt-dlp.py
    share/applications/vindaro.desktop
    share/metainfo/org.vindaro.Vindaro.metainfo.xml
    share/man/man1/vindaro.1
    share/man/man1/vindaro-songs.1
    share/doc/vindaro/copyright
    share/doc/vindaro/changelog
    share/icons/hicolor/scalable/apps/vindaro.svg)
  for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/vindaro.png")
  done
  for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "missing $file"
  done
  for program in bin/vindaro libexec/vindaro/vindaro-songs; do
    [[ -x $root/$program ]] || fail "$program is not executable"
  done
  # Only the tunes: no build stamp or other hidden file, and nothing but sound.
  tunes=0
  while IFS= read -r -d '' tune; do
    case $tune in
    *.ogg | *.flac) tunes=$((tunes + 1)) ;;
    *) fail "not a tune in share/vindaro/demo: ${tune#"$root"/}" ;;
    esac
  done < <(find "$root/share/vindaro/demo" -mindepth 1 -print0 2>/dev/null)
  ((tunes >= 3)) || fail "share/vindaro/demo holds $tunes tunes"
  # Nothing else is installed (no libraries, headers or test programs).
  while IFS= read -r file; do
    file=${file#./}
    [[ $file == share/vindaro/demo/* ]] && continue
    printf '%s\n' "${expected[@]}" | grep -qxF "$file" || fail "unexpected file $file"
  done < <(cd "$root" && find . -type f -o -type l)
  # Folders readable by all, whatever the umask of the build.
  while IFS= read -r dir; do fail "folder $dir is not 755"; done < <(cd "$root" && find . -type d ! -perm 755)
  finish
  ;;

desktop-entry)
  entry=$root/share/applications/vindaro.desktop
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [[ -z $out ]] || fail "desktop-file-validate says: $out"
  value() { sed -n "s/^$1=//p" "$entry"; }
  [[ $(value Name) == Vindaro ]] || fail "Name is '$(value Name)'"
  # Exec and Icon name what is installed, so a desktop finds both in the prefix.
  [[ -x $root/bin/$(value Exec) ]] || fail "Exec '$(value Exec)' is not bin/vindaro"
  icon=$(value Icon)
  [[ -f $root/share/icons/hicolor/48x48/apps/$icon.png &&
    -f $root/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no icon named '$icon'"
  [[ $(value Categories) == *Audio* && -n $(value Comment) && -n $(value Keywords) ]] ||
    fail "Categories, Comment or Keywords missing"
  finish
  ;;

metainfo)
  metainfo=$root/share/metainfo/org.vindaro.Vindaro.metainfo.xml
  out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  echo "$out"
  # The whole tree too: the file's name must be the component's id, the entry and icon found.
  out=$(appstreamcli validate-tree --no-net --no-color "$root" 2>&1) ||
    fail "appstreamcli validate-tree: $out"
  echo "$out"
  grep -q '<component type="desktop-application">' "$metainfo" || fail "not a desktop-application"
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  [[ -n $launchable && -f $root/share/applications/$launchable ]] ||
    fail "launchable '$launchable' is not an installed desktop entry"
  finish
  ;;

versions)
  # Both are written by hand, so easily left behind when the project's version moves.
  version=$3
  newest=$(grep -o '<release version="[^"]*"' "$root/share/metainfo/org.vindaro.Vindaro.metainfo.xml" |
    head -1 | cut -d'"' -f2)
  [[ $newest == "$version" ]] || fail "metainfo's newest release is $newest, the project $version"
  top=$(head -1 "$root/share/doc/vindaro/changelog")
  [[ $top == "vindaro ($version) "* ]] || fail "changelog's newest entry is '$top', the project $version"
  finish
  ;;

man-pages)
  for page in "$root"/share/man/man1/*.1; do
    name=$(basename "$page")
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$name: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$stage/man.err")
    [[ -s $stage/man.err ]] && fail "$name: $(cat "$stage/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
      grep -q "^$section" <<<"$text" || fail "$name has no $section"
    done
    grep -q '@[A-Z_]*@' "$page" && fail "$name keeps an unreplaced @VARIABLE@"
  done
  page=$root/share/man/man1/vindaro.1
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
  for needle in "--help" "--version" "--verbose" "options.cfg" "playlist.txt" "web.cfg" \
    "XDG_CONFIG_HOME" "vindaro-songs" "clockwise"; do
    grep -qF -- "$needle" <<<"$text" || fail "vindaro.1 does not mention $needle"
  done
  finish
  ;;

icons)
  count=0
  while IFS= read -r -d '' png; do
    count=$((count + 1))
    folder=$(basename "$(dirname "$(dirname "$png")")")  # NxN/apps/vindaro.png
    # Signature (8 bytes), IHDR length and type (8), then width and height, big-endian.
    read -r -a head < <(od -An -v -tu1 -N24 "$png" | tr -s ' \n' '  ')
    signature="${head[*]:0:8}"
    [[ $signature == "137 80 78 71 13 10 26 10" && ${head[*]:12:4} == "73 72 68 82" ]] ||
      { fail "$png is not a PNG"; continue; }
    width=$(((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19]))
    height=$(((head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23]))
    [[ "${width}x${height}" == "$folder" ]] || fail "${png#"$root"/} is ${width}x${height}"
  done < <(find "$root/share/icons/hicolor" -name '*.png' -print0)
  ((count == 7)) || fail "$count PNG icons, not 7"
  svg=$root/share/icons/hicolor/scalable/apps/vindaro.svg
  grep -q '<svg' "$svg" || fail "vindaro.svg is not an SVG"
  finish
  ;;

programs)
  # The song service runs from libexec and tells its options.
  out=$("$root/libexec/vindaro/vindaro-songs" --help 2>&1) || fail "vindaro-songs --help: $out"
  grep -q -- "--library" <<<"$out" || fail "vindaro-songs --help tells no options"
  # Every library both programs link is found.
  for program in bin/vindaro libexec/vindaro/vindaro-songs; do
    missing=$(ldd "$root/$program" | grep 'not found')
    [[ -z $missing ]] || fail "$program: $missing"
  done
  finish
  ;;

*)
  echo "usage: $0 install|layout|desktop-entry|metainfo|versions|man-pages|icons|programs ..." >&2
  exit 2
  ;;
esac
