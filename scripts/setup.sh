#!/usr/bin/env bash
# Installs everything needed to build, test and run SORBEL on Debian 12.
# Safe to run more than once.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache patch
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libebur128-dev liblilv-dev
    clang libclang-rt-14-dev
    xvfb twm imagemagick x11-utils libx11-dev libxtst-dev
    libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    python3-fonttools python3-brotli
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}" juce-modules-source; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq "${packages[@]}"
    # JUCE's recommended packages are not needed; its hard dependencies come along.
    $SUDO apt-get install -y -qq --no-install-recommends juce-modules-source
fi
