#!/usr/bin/env bash
# Runs one module's rows of the peer benchmarks (SORBEL beside its open peers) three times,
# interleaved, and prints each row's median share of one core and each SORBEL row's cost over
# the cheapest peer's. Rows named <Module>Peer... are peers, every other row is SORBEL's.
#   benchmarks/peer/compare-with-peers.sh Compressor [build folder, default ./build]
set -euo pipefail
module="${1:?usage: $0 MODULE-PREFIX [BUILD-DIR]}"
build="${2:-build}"
binary="$build/benchmarks/sorbel_peer_benchmarks"
[ -x "$binary" ] || { echo "$binary is missing (built where lilv's headers are installed, Debian liblilv-dev)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for run in 1 2 3; do
    "$binary" --benchmark_filter="^${module}" --benchmark_format=json --benchmark_out="$work/run$run.json" \
        --benchmark_out_format=json >/dev/null
done

python3 - "$module" "$work"/run*.json <<'PY'
import json, statistics, sys
module, files = sys.argv[1], sys.argv[2:]
shares, order, errors = {}, [], {}
for path in files:
    for row in json.load(open(path))["benchmarks"]:
        name = row["name"]
        if name not in order:
            order.append(name)
        if row.get("error_occurred"):
            errors[name] = row.get("error_message", "error")
            continue
        shares.setdefault(name, []).append(100.0 * row["cpu_seconds_per_audio_second"])
median = {name: statistics.median(values) for name, values in shares.items()}
peers = {name: share for name, share in median.items() if name.startswith(module + "Peer")}
best = min(peers.items(), key=lambda item: item[1]) if peers else None
print(f"{'row':36} {'% of a core':>12} {'x best peer':>12}   (medians of {len(files)} runs, 48 kHz / 512)")
for name in order:
    if name in errors and name not in median:
        print(f"{name:36} {'skipped':>12}   {errors[name]}")
        continue
    ratio = "" if best is None or name in peers else f"{median[name] / best[1]:.2f}"
    print(f"{name:36} {median[name]:12.3f} {ratio:>12}")
if best:
    print(f"best peer: {best[0]}")
PY
