#!/usr/bin/env bash
# Regenerates docs/editor.png, the picture of the editor at the top of the README: builds the
# plug-in and the test host if needed, then lets the test host open the editor on a virtual
# display of its own (1920 x 1080, so the picture does not depend on the screen this runs on)
# with the demo programme playing, and takes its picture at the design size (zoom 1.0).
# Arguments go to "sorbel-host screenshot" (e.g. --skin 2, --seconds 5, --out other.png).
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS="SORBEL_VST3 sorbel-host" ./scripts/build.sh >/dev/null

unset DISPLAY
. scripts/lib/virtual-display.sh
sleep 0.5 # the window manager up before the editor's window is made

./build/tools/sorbel-host screenshot build/SORBEL_artefacts/Release/VST3/SORBEL.vst3 \
    --out docs/editor.png --zoom 1.0 --seconds 4 "$@"
