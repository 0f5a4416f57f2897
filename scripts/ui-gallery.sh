#!/usr/bin/env bash
# Builds, then renders every style of the look-and-feel in every skin (and the embedded fonts)
# to PNG files in build/tests/ui-gallery/ (or SORBEL_GALLERY_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/build.sh

# Alert windows lay themselves out on a monitor: give them a virtual display when none is set.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    display=":$(( 90 + RANDOM % 100 ))"
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    command -v twm >/dev/null && (twm >/dev/null 2>&1 &)
fi

build/tests/sorbel_tests --gtest_filter='WidgetGallery.*:Fonts.*:SliderStage.GaugeScale*:MenuPainting.*' >/dev/null
echo "Pictures in ${SORBEL_GALLERY_DIR:-build/tests/ui-gallery}/"
