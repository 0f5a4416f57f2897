#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and runs
# every test there (unit tests and the host-level tests of the sanitized VST3). Any sanitizer report
# ends its test with a failure; the few findings inside JUCE's own code that SORBEL cannot reach
# are suppressed, each with its reason, in tests/asan/ubsan.supp.
#   JOBS=6 ./scripts/asan-suite.sh                   build and run
#   ASAN_SKIP_BUILD=1 ./scripts/asan-suite.sh -R X   run only (ctest's arguments pass through)
# A cold build takes about an hour on 8 cores, so CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build-asan}"
JOBS="${JOBS:-$(nproc)}"

if [[ -z "${ASAN_SKIP_BUILD:-}" ]]; then
    BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" ./scripts/build.sh -DSORBEL_SANITIZE="address;undefined"
fi

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_odr_violation=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/asan/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

SORBEL_DISPLAYS="$JOBS"
. scripts/lib/virtual-display.sh
pool=()
[ -n "${SORBEL_DISPLAY_SPEC:-}" ] && pool=(--resource-spec-file "$SORBEL_DISPLAY_SPEC")

# Sanitized code runs a few times slower: a generous limit for each test.
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 1800 -j "$JOBS" "${pool[@]}" "$@"
