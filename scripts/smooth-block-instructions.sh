#!/usr/bin/env bash
# The smooth limiter engine's cost per host block in instructions, counted by callgrind: each
# call of the engine's process is dumped on its own, and the blocks are grouped by their position
# within the partial stage's 512-sample hop. Prints, per block size, the mean, the largest
# per-position median (the structural peak) and their ratio, and the largest single block.
# Needs valgrind and a built ./build/benchmarks/sorbel_benchmarks. HOPS (default 24) per run.
set -euo pipefail
cd "$(dirname "$0")/.."

BENCH="${BENCH:-build/benchmarks/sorbel_benchmarks}"
HOPS="${HOPS:-24}"
command -v valgrind >/dev/null || { echo "smooth-block-instructions: valgrind not found"; exit 1; }
[ -x "$BENCH" ] || { echo "smooth-block-instructions: $BENCH not built"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for block in ${BLOCKS:-32 64 128}; do
    SORBEL_SMOOTH_BENCH_HOPS="$HOPS" valgrind --tool=callgrind --collect-atstart=no \
        --toggle-collect='SmoothLimiterEngine::process(juce::AudioBuffer<float>&)' \
        --dump-after='SmoothLimiterEngine::process(juce::AudioBuffer<float>&)' \
        --callgrind-out-file="$work/block$block.out" \
        "$BENCH" --benchmark_filter="LimiterSmoothBlockCosts/block:$block/helper:0" >/dev/null 2>&1
    python3 - "$work" "$block" <<'PY'
import glob, os, re, statistics, sys
work, block = sys.argv[1], int(sys.argv[2])
hop = 512
def part(name):
    m = re.search(r"\.(\d+)$", name)
    return int(m.group(1)) if m else 0
costs = []
for name in sorted(glob.glob(os.path.join(work, f"block{block}.out.*")), key=part):
    with open(name) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                costs.append(int(line.split()[1]))
                break
# The benchmark settles for four frames before it times anything; those blocks are left out.
settle = 4 * 2048 // block
costs = costs[settle:]
per_hop = hop // block
costs = costs[: len(costs) // per_hop * per_hop]
mean = statistics.mean(costs)
phases = [statistics.median(costs[p::per_hop]) for p in range(per_hop)]
worst = max(phases)
print(f"block {block:4d}: mean {mean/1e3:8.1f} kIr  worst position {worst/1e3:8.1f} kIr  worst/mean {worst/mean:5.2f}"
      f"  largest block {max(costs)/1e3:8.1f} kIr  ({len(costs)} blocks)")
print("            per position (kIr): " + " ".join(f"{p/1e3:.0f}" for p in phases))
PY
    rm -f "$work"/block"$block".out*
done
