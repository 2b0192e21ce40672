#!/usr/bin/env bash
# Builds the Debian package from BUILD into WORK with cpack, runs lintian on it and checks what
# it holds by unpacking it (never installed here: that would change the machine).
# Usage: deb.sh BUILD WORK VERSION
set -uo pipefail
build=$1
work=$2
version=$3

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$work/vindaro_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { ls "$work"; echo "FAIL: no $deb"; exit 1; }

# The control fields: shared libraries found by dpkg-shlibdeps, plus what is loaded with dlopen.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == vindaro && $(field Version) == "$version" ]] ||
  fail "package $(field Package) $(field Version)"
depends=$(field Depends)
echo "Depends: $depends"
for package in libmpv2 qt6-qpa-plugins libqt6widgets6 libc6; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
grep -qw sox <<<"$depends" && fail "Depends names sox, which only the build needs"

# lintian: no errors; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian found errors"
cat "$work/lintian.log"

# The song service's online search needs yt-dlp, but nothing else does.
[[ $(dpkg-deb -f "$deb" Suggests) == *yt-dlp* ]] || fail "the package does not suggest yt-dlp"
# Qt's own words (buttons of its boxes) in the user's language.
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] ||
  fail "the package does not recommend qt6-translations-l10n"

# The files, unpacked.
root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
for file in usr/bin/vindaro usr/libexec/vindaro/vindaro-songs \
  usr/libexec/vindaro/vindaro-songs-warm-yt-dlp.py \
  usr/share/applications/vindaro.desktop usr/share/metainfo/org.vindaro.Vindaro.metainfo.xml \
  usr/share/icons/hicolor/256x256/apps/vindaro.png usr/share/icons/hicolor/scalable/apps/vindaro.svg \
  usr/share/man/man1/vindaro.1.gz usr/share/man/man1/vindaro-songs.1.gz \
  usr/share/doc/vindaro/copyright usr/share/doc/vindaro/changelog.gz; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done
compgen -G "$root/usr/share/vindaro/demo/*.ogg" >/dev/null || fail "the package has no demo tunes"
for page in "$root"/usr/share/man/man1/*.gz "$root/usr/share/doc/vindaro/changelog.gz"; do
  gzip -t "$page" 2>/dev/null || fail "${page#"$root"} is not gzipped"
done
# Stripped: no symbol table and no debugging sections left.
for program in usr/bin/vindaro usr/libexec/vindaro/vindaro-songs; do
  sections=$(readelf -S -W "$root/$program" 2>&1)
  grep -qE '\.(symtab|debug_info)' <<<"$sections" && fail "/$program is not stripped"
done

((failures == 0)) && echo "ok" && exit 0
echo "$failures failure(s)"
exit 1
