#!/usr/bin/env bash
# What one cold host block of the chain touches, counted by callgrind's cache simulator: the
# paced chain benchmark (ChainProcessBlockPaced, every module off unless CHAIN says otherwise)
# writes SORBEL_BENCH_EVICT_MIB (default 4) MiB before each block, so that each block starts
# with nothing of its own in the simulated caches (LL 2 MiB), and only processBlock is counted.
# Prints per block the instructions and the last-level misses (the cache lines it had to fetch:
# code, data read, data written), then the functions that fetch the most lines. The 50 warm-up
# blocks before the 468 paced ones run back to back and miss little: the lines are counted over
# the paced blocks, the instructions over all of them.
# Needs valgrind and a built ./build/benchmarks/sorbel_benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

BENCH="${BENCH:-build/benchmarks/sorbel_benchmarks}"
CHAIN="${CHAIN:-0}"
TOP="${TOP:-15}"
command -v valgrind >/dev/null || { echo "block-cache-lines: valgrind not found"; exit 1; }
[ -x "$BENCH" ] || { echo "block-cache-lines: $BENCH not built"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

SORBEL_BENCH_EVICT_MIB="${SORBEL_BENCH_EVICT_MIB:-4}" valgrind --tool=callgrind --cache-sim=yes \
    --I1=32768,8,64 --D1=32768,8,64 --LL=2097152,16,64 \
    --toggle-collect='*MasteringChainProcessor::processBlock(*' \
    --callgrind-out-file="$work/chain.out" \
    "$BENCH" --benchmark_filter="ChainProcessBlockPaced/chain:$CHAIN/" >/dev/null 2>&1

callgrind_annotate --inclusive=no "$work/chain.out" > "$work/flat.txt" 2>/dev/null
python3 - "$work/flat.txt" "$TOP" <<'PY'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, "scripts/lib")
from callgrind_flat import lines, read_flat
path, top = sys.argv[1], int(sys.argv[2])
paced, blocks = 468, 518
totals, rows = read_flat(path)
t = totals
print(f"per block: {t['Ir'] / blocks / 1e3:.1f} k instructions; lines fetched {lines(t) / paced:.0f} "
      f"(code {t['ILmr'] / paced:.0f}, data read {t['DLmr'] / paced:.0f}, data written {t['DLmw'] / paced:.0f})")
print("lines per block  code  read  write  function")
for v, name in sorted(rows, key=lambda r: -lines(r[0]))[:top]:
    print(f"{lines(v) / paced:16.1f} {v['ILmr'] / paced:5.1f} {v['DLmr'] / paced:5.1f} {v['DLmw'] / paced:6.1f}  {name}")
PY
