#!/usr/bin/env bash
# Pictures of the whole editor through the built VST3 with the demo programme playing: every skin
# (0..5) at zoom 1.0 and skin 0 at zoom 2.0, as editor-skinN.png and editor-skin0-zoom2.png in
# build/screenshots/ (or the folder given as the first argument). Runs on a virtual display of
# its own, large enough to hold the editor at zoom 2.0 (2640 x 1664), so the pictures do not
# depend on the screen this runs on. Further arguments go to every "sorbel-host screenshot".
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/screenshots}"
[ $# -gt 0 ] && shift
mkdir -p "$out"

TARGETS="SORBEL_VST3 sorbel-host" ./scripts/build.sh >/dev/null

display=":$(( 200 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 2800x1800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
twm >/dev/null 2>&1 &
sleep 0.5 # the window manager up before the editor's window is made

bundle=build/SORBEL_artefacts/Release/VST3/SORBEL.vst3
for skin in 0 1 2 3 4 5; do
    ./build/tools/sorbel-host screenshot "$bundle" --out "$out/editor-skin$skin.png" \
        --zoom 1.0 --skin "$skin" --seconds 4 "$@"
done
./build/tools/sorbel-host screenshot "$bundle" --out "$out/editor-skin0-zoom2.png" \
    --zoom 2.0 --skin 0 --seconds 4 "$@"
echo "Pictures in $out/"
