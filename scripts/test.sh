#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and host-level tests of the built VST3).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh

# Editor tests need a display: give them a virtual one with a window manager when none is set.
. scripts/lib/virtual-display.sh

ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}" "$@"

# A short run of the fuzzers of the stored-input readers (skipped without clang; SORBEL_FUZZ=0
# skips it too).
if [ "${SORBEL_FUZZ:-1}" != 0 ]; then
    FUZZ_SECONDS="${FUZZ_SECONDS:-15}" ./scripts/fuzz.sh
fi
