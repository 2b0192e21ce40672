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
# The links open through xdg-open; without it, through Qt's own way to a browser, so it is
# recommended (installed by default), not required.
[[ $(dpkg-deb -f "$deb" Recommends) == *xdg-utils* ]] ||
  fail "the package does not recommend xdg-utils"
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

# Hardened as distribution packages are, read from the ELF headers: a position-independent
# executable, read-only relocations bound at start (full RELRO), the stack protector's and
# fortified calls among its imports.
for program in usr/bin/vindaro usr/libexec/vindaro/vindaro-songs; do
  file=$root/$program
  [[ $(readelf -h "$file") == *"Type:"*"DYN (Position-Independent Executable"* ]] ||
    fail "/$program is not PIE"
  readelf -l -W "$file" | grep -q GNU_RELRO || fail "/$program has no RELRO segment"
  dynamic=$(readelf -d -W "$file")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "/$program is not bound now"
  imports=$(readelf --dyn-syms -W "$file")
  grep -qw __stack_chk_fail <<<"$imports" || fail "/$program has no stack protector"
  grep -qE '__[a-z0-9_]+_chk\b' <<<"$(grep -vw __stack_chk_fail <<<"$imports")" ||
    fail "/$program calls no fortified function"
done
# What leaves no mark of its own in a binary, from the build's compile commands: every source
# of what is shipped (all but the tests and benchmarks) compiled with it all.
python3 - "$build/compile_commands.json" <<'PY' || fail "a shipped source was compiled unhardened"
import json, re, sys
wanted = ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection"]
bad = 0
for entry in json.load(open(sys.argv[1])):
    if re.search(r"/(tests|bench)/", entry["file"]):
        continue
    command = entry.get("command", " ".join(entry.get("arguments", [])))
    missing = [flag for flag in wanted if flag not in command.split()]
    if not re.search(r"-D_FORTIFY_SOURCE=[23](\s|$)", command):
        missing.append("-D_FORTIFY_SOURCE")
    if missing:
        bad += 1
        print(f"{entry['file']}: without {' '.join(missing)}")
sys.exit(1 if bad else 0)
PY

((failures == 0)) && echo "ok" && exit 0
echo "$failures failure(s)"
exit 1
