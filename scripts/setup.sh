#!/usr/bin/env bash
# Installs every Debian package Quillmoss needs to build, test and run.
# Idempotent: when all packages are present it only checks dpkg and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  clang libclang-rt-dev libomp-dev
  libtiff-dev libann-dev libeigen3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev libqt5opengl5-dev
  libvtk9-dev libvtk9-qt-dev
  libtorch-dev
  xvfb xauth libgl1-mesa-dri
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
