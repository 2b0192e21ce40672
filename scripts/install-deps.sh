#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building and running ("run")
# or also for testing ("test"). Safe to run again: installs nothing when all are there.
set -euo pipefail

run_packages=(cmake make g++ pkg-config qt6-base-dev qt6-svg-dev libmpv-dev libcurl4-openssl-dev libxcb-record0-dev libxcb-xinput-dev libcpp-httplib-dev libmicrohttpd-dev nlohmann-json3-dev libtag1-dev libicu-dev zlib1g-dev libpulse-dev libasound2-dev sox curl fonts-dejavu-core qt6-translations-l10n xdg-utils)
test_packages=(ninja-build googletest libgtest-dev libbenchmark-dev libx11-dev libxtst-dev libxext-dev xvfb xauth xdotool xclip openbox x11-utils desktop-file-utils pulseaudio pulseaudio-utils trayer appstream lintian dpkg-dev file groff-base man-db dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi dbus-bin playerctl qt6-gtk-platformtheme sway xwayland qt6-wayland python3)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
