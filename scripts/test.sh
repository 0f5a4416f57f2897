#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and host-level tests of the built VST3).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh

# Editor tests need a display: give them a virtual one with a window manager when none is set.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display=":$(( 90 + RANDOM % 100 ))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    command -v twm >/dev/null && (twm >/dev/null 2>&1 &)
fi

ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}" "$@"

# A short run of the fuzzers of the stored-input readers (skipped without clang; SORBEL_FUZZ=0
# skips it too).
if [ "${SORBEL_FUZZ:-1}" != 0 ]; then
    FUZZ_SECONDS="${FUZZ_SECONDS:-15}" ./scripts/fuzz.sh
fi
