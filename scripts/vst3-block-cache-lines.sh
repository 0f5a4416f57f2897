#!/usr/bin/env bash
# What the VST3 layer adds to each block, counted by callgrind's cache simulator: the built
# bundle in the peer host (`sorbel-peer-host --only chain --fast --evict 4`, every module off),
# with only the client's process call counted and, by default, the processor's processBlock
# left out (WHOLE=1 counts it too). Prints the instructions per process call and the
# last-level misses (cache lines fetched: code, data read, data written) per cold block, then
# the functions that fetch the most lines.
#   scripts/vst3-block-cache-lines.sh [BUNDLE]        (default: the build's SORBEL.vst3)
# The host runs 3 s of programme once with 4 MiB written between blocks (282 cold blocks),
# and before that its delay probe and level check, each after 50 warm-up blocks, back to back
# (calls that find their lines cached): instructions are counted over all process calls, lines
# over the 282 cold ones. Takes about three minutes. Needs valgrind and a built
# build/benchmarks/sorbel-peer-host.
set -euo pipefail
cd "$(dirname "$0")/.."

HOST="${HOST:-build/benchmarks/sorbel-peer-host}"
BUNDLE="${1:-build/SORBEL_artefacts/Release/VST3/SORBEL.vst3}"
TOP="${TOP:-12}"
command -v valgrind >/dev/null || { echo "vst3-block-cache-lines: valgrind not found"; exit 1; }
[ -x "$HOST" ] || { echo "vst3-block-cache-lines: $HOST not built"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each toggle switches collection on entry and back on exit: the second one leaves processBlock out.
toggles=(--toggle-collect='juce::JuceVST3Component::process(*')
[ "${WHOLE:-0}" = 1 ] || toggles+=(--toggle-collect='sorbel::MasteringChainProcessor::processBlock(*')

valgrind --tool=callgrind --cache-sim=yes --I1=32768,8,64 --D1=32768,8,64 --LL=2097152,16,64 \
    "${toggles[@]}" --callgrind-out-file="$work/wrap.out" \
    "$HOST" --bundle "$BUNDLE" --only chain --fast --evict 4 --seconds 3 --runs 1 >/dev/null 2>&1

callgrind_annotate --inclusive=no "$work/wrap.out" > "$work/flat.txt" 2>/dev/null
calls="$(callgrind_annotate --tree=caller "$work/wrap.out" 2>/dev/null \
         | grep -o '< [^(]*thunk to juce::JuceVST3Component::process(.*(\([0-9,]*\)x)' | grep -o '([0-9,]*x)' | tr -d '(),x')"
python3 - "$work/flat.txt" "$TOP" "$calls" <<'PY'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, "scripts/lib")
from callgrind_flat import lines, read_flat
path, top, calls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cold = -(-3 * 48000 // 512)
totals, rows = read_flat(path)
t = totals
print(f"per process call: {t['Ir'] / calls:.0f} instructions; lines fetched per cold block {lines(t) / cold:.0f} "
      f"(code {t['ILmr'] / cold:.0f}, data read {t['DLmr'] / cold:.0f}, data written {t['DLmw'] / cold:.0f})")
print("instr/call  lines/block  code  read  write  function")
for v, name in sorted(rows, key=lambda r: -(lines(r[0]) * 1000 + r[0]["Ir"] / calls))[:top]:
    print(f"{v['Ir'] / calls:10.0f} {lines(v) / cold:12.1f} {v['ILmr'] / cold:5.1f} {v['DLmr'] / cold:5.1f} {v['DLmw'] / cold:6.1f}  {name}")
PY
