#!/usr/bin/env bash
# Configures and builds SORBEL (plug-in, test host, tests) into ./build. TARGETS="a b" builds only
# those targets (and what they need), e.g. TARGETS="SORBEL_VST3 sorbel-host".
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache shares its cache between clones in different folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=true

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@"
# shellcheck disable=SC2086 # TARGETS is a list of words
cmake --build "$BUILD_DIR" -j "$JOBS" ${TARGETS:+--target $TARGETS}
