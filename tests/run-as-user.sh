#!/usr/bin/env bash
# Runs the file-permission cases as an ordinary user: root reads and writes any file, so under
# root (as on CI) those cases skip themselves. Skips (77) when that cannot be arranged.
set -uo pipefail
[[ $(id -u) -eq 0 ]] || { echo "not root: the ordinary runs covered these cases"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv"; exit 77; }
user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
tmp=$(mktemp -d) || exit 77
trap 'rm -rf "$tmp"' EXIT
chown 65534:65534 "$tmp"
# A runtime directory whose "vindaro" folder is root's, open to all: another user's to them.
mkdir -p "$tmp/foreign-runtime/vindaro" && chmod 755 "$tmp/foreign-runtime" "$tmp/foreign-runtime/vindaro"
for binary in "$@"; do
  "${user[@]}" test -x "$binary" || { echo "$binary is out of an ordinary user's reach"; exit 77; }
done
status=0
for binary in "$@"; do
  binary=$(realpath "$binary")
  (cd "$tmp" && "${user[@]}" env HOME="$tmp" TMPDIR="$tmp" \
    VINDARO_TEST_FOREIGN_RUNTIME="$tmp/foreign-runtime" "$binary" \
    --gtest_filter='*Unreadable*:*ReadOnly*:*Keeps*:*LeftAlone*') || status=1
done
exit $status
