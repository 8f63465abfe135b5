#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config lld
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev sqlite3 libasound2-dev
    qt6-base-dev libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra fonts-wine fonts-noto-cjk
    xvfb x11-utils
    python3-gammu libgammu-dev gammu
    ccache clang-format
    gdb # a journey whose phone program stops drawing prints that program's threads
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
