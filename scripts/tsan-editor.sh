#!/usr/bin/env bash
# Builds the editor's tests with ThreadSanitizer into ./build-tsan-editor (only the unit-test binary
# with the editor's, views', analyser's and gauge service's tests, and the plug-in's library under
# it) and runs the tests
# in which audio and the editor run on two threads at once. Exits non-zero on any race report.
#   JOBS=3 ./scripts/tsan-editor.sh            build and run
#   TSAN_SKIP_BUILD=1 ./scripts/tsan-editor.sh run only
#   TSAN_FILTER='EditorRealTime.*' ...         another gtest filter
# Needs a display with a window manager (DISPLAY, see tools/host/README.md); takes about an hour on two
# cores for a cold build, so CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build-tsan-editor}"
JOBS="${JOBS:-$(nproc)}"
: "${DISPLAY:?the editor tests need a display with a window manager (Xvfb and twm)}"

if [[ -z "${TSAN_SKIP_BUILD:-}" ]]; then
    BUILD_DIR="$BUILD_DIR" JOBS="$JOBS" TARGETS=sorbel_tests ./scripts/build.sh \
        -DSORBEL_SANITIZE=thread -DSORBEL_TEST_FOLDERS="ui/editor;ui/views;ui/analyser;ui/raster;ui/frames/GaugeService*.cpp" -DCMAKE_CXX_FLAGS="-g1"
fi

# The tests in which the audio thread (or a thread standing in for it) and the editor's threads
# (message thread, gauge thread, image-view and analyser renderers) run at once.
filter="${TSAN_FILTER:-EditorRealTime.*:MeterFeed.*:GaugeService*:EditorGaugeUpkeep.*:ImageAnalysis.*:EditorImageView.*:FFTMeterThreads.*:FFTMeterRenderPath.*:AnalyserFeedRead.*:AnalyserLevels.*:EditorMeterPass.*:CorrelationView.*:LoudnessPanel.*}"
log="$BUILD_DIR/tsan-editor.log"
supp="$PWD/tests/tsan/editor.supp"
TSAN_OPTIONS="suppressions=$supp halt_on_error=0 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}" \
    "$BUILD_DIR/tests/sorbel_tests" --gtest_filter="$filter" 2>&1 | tee "$log" || true

races=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
if ! grep -q "^\[  PASSED  \]" "$log" || grep -q "^\[  FAILED  \]" "$log"; then
    echo "tsan-editor: tests failed (see $log)"; exit 1
fi
if [[ "$races" != 0 ]]; then
    echo "tsan-editor: $races ThreadSanitizer reports (see $log)"; exit 1
fi
echo "tsan-editor: no ThreadSanitizer report"
