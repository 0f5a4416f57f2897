#!/usr/bin/env bash
# Builds, then renders every style of the look-and-feel in every skin (and the embedded fonts)
# to PNG files in build/tests/ui-gallery/ (or SORBEL_GALLERY_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/build.sh

# Alert windows lay themselves out on a monitor: give them a virtual display when none is set.
. scripts/lib/virtual-display.sh

build/tests/sorbel_tests --gtest_filter='WidgetGallery.*:Fonts.*:SliderStage.GaugeScale*:MenuPainting.*' >/dev/null
echo "Pictures in ${SORBEL_GALLERY_DIR:-build/tests/ui-gallery}/"
