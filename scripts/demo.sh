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

# The user manual goes to a system folder (the editor opens it only from one): root or a
# password-free sudo installs it, otherwise the hint says how.
if [ "$(id -u)" = 0 ]; then
    cmake --install build >/dev/null && echo "Installed the user manual"
elif sudo -n true 2>/dev/null; then
    sudo cmake --install build >/dev/null && echo "Installed the user manual"
else
    echo "User manual not installed (needs root): sudo cmake --install build"
fi

./build/tools/sorbel-host render "$HOME/.vst3/SORBEL.vst3" --out demo-out.wav "$@"
