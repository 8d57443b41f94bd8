#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config git
  libopencv-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  qt6-base-dev libqt6opengl6-dev qt6-multimedia-dev libgl-dev libxkbcommon-dev
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The window system's input road, which the tests drive wheel turns through.
  qt6-base-private-dev
  xvfb xauth libgl1-mesa-dri
  fonts-wqy-microhei qt6-translations-l10n
  ffmpeg binutils locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so the tests can prove numbers never follow the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not build de_DE.UTF-8 (locale tests will skip)"
fi
