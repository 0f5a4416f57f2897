#!/usr/bin/env bash
# Instructions per stereo sample of SORBEL's compressor stage and of the Calf compressor (the one
# peer whose LV2 module keeps its symbols), counted by callgrind inside their block functions
# only, in the peer benchmark's rows (same material, 48 kHz / 512). Unlike CPU time, the count
# does not move with the machine's load; it does not see cache misses, branch mispredictions or
# the latency of divisions, so read it beside compare-with-peers.sh. Each row runs for half a
# second of the benchmark's own time under callgrind (several hundred blocks): far fewer leave the
# figure to the first blocks, whose states have not settled. Needs valgrind.
#   benchmarks/peer/count-instructions.sh [build folder, default ./build]
set -euo pipefail
build="${1:-build}"
binary="$build/benchmarks/sorbel_peer_benchmarks"
[ -x "$binary" ] || { echo "$binary is missing (built where lilv's headers are installed, Debian liblilv-dev)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing (Debian valgrind)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# row, function whose calls are counted (callgrind's --toggle-collect pattern); the mono row
# counts per mono sample
rows=(
    "CompressorPeerCalf|calf_plugins::lv2_wrapper<calf_plugins::compressor_audio_module>::cb_run*"
    "CompressorStageBesidePeers|*CompressorStage::process(*"
    "CompressorStageBesidePeersMono|*CompressorStage::process(*"
)

for entry in "${rows[@]}"; do
    row="${entry%%|*}"
    function="${entry#*|}"
    valgrind --tool=callgrind --callgrind-out-file="$work/$row.out" --toggle-collect="$function" \
        "$binary" --benchmark_filter="^${row}\$" --benchmark_min_time=0.5 >/dev/null 2>&1
done

python3 - "$work" "${rows[@]}" <<'PY'
import fnmatch, re, sys
work, entries = sys.argv[1], sys.argv[2:]
block = 512
counts = {}
for entry in entries:
    row, pattern = entry.split("|", 1)
    names, total, calls, callee = {}, 0, 0, None
    for line in open(f"{work}/{row}.out"):
        m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?", line)
        if m:
            kind, index, name = m.groups()
            if name:
                names[index] = name.strip()
            callee = names.get(index, "") if kind == "cfn" else None
        elif line.startswith("calls=") and callee is not None and fnmatch.fnmatch(callee, pattern):
            calls += int(line.split()[0][6:])
        elif line.startswith(("summary:", "totals:")):
            total = int(line.split()[1])
    if calls == 0:
        print(f"{row:32} not counted (is the peer installed?)")
        continue
    counts[row] = total / calls / block
peer = counts.get("CompressorPeerCalf")
print(f"{'row':32} {'instructions per stereo sample':>31} {'x Calf':>8}")
for row, count in counts.items():
    ratio = "" if peer is None or row in ("CompressorPeerCalf", "CompressorStageBesidePeersMono") else f"{count / peer:.2f}"
    print(f"{row:32} {count:31.0f} {ratio:>8}")
PY
