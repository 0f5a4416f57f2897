#!/usr/bin/env bash
# The main job: install what is needed, build SORBEL.vst3 and the test host (nothing else: the
# tests are scripts/test.sh's), install the plug-in into ~/.vst3 and render the built-in demo
# programme through it with the test host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
TARGETS="SORBEL_VST3 sorbel-host" ./scripts/build.sh

bundle=build/SORBEL_artefacts/Release/VST3/SORBEL.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/SORBEL.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/SORBEL.vst3"

./build/tools/sorbel-host render "$HOME/.vst3/SORBEL.vst3" --out demo-out.wav "$@"
