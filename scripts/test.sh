#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and host-level tests of the built VST3).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# The builds made for testing may take a cached object whose __DATE__ and __TIME__ are an earlier
# build's: JUCE's juce_core and the support report's build line use them, and without this they
# were compiled anew on every run (three copies of juce_core, a few CPU-minutes), whatever the cache
# held. A build for release does not run through here.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros"

./scripts/build.sh

# Editor tests need a display: when none is set, give them virtual ones with a window manager,
# one for each test running at a time (CTest hands them out), so that no test sees another's
# windows or pointer.
jobs="${JOBS:-$(nproc)}"
SORBEL_DISPLAYS="$jobs"
. scripts/lib/virtual-display.sh
pool=()
[ -n "${SORBEL_DISPLAY_SPEC:-}" ] && pool=(--resource-spec-file "$SORBEL_DISPLAY_SPEC")

ctest --test-dir build --output-on-failure -j "$jobs" "${pool[@]}" "$@"

# A short run of the fuzzers of the stored-input readers (skipped without clang; SORBEL_FUZZ=0
# skips it too).
if [ "${SORBEL_FUZZ:-1}" != 0 ]; then
    FUZZ_SECONDS="${FUZZ_SECONDS:-15}" ./scripts/fuzz.sh
fi
