#!/usr/bin/env bash
# Each of SORBEL's modules beside its open peers in one host run: the built SORBEL.vst3 (one
# module on, every other off) and the peers (LV2 plug-ins from Debian: calf-plugins,
# lsp-plugins-lv2, zam-plugins, x42-plugins) in one process, the same 60 s programme at
# 48 kHz / 512 in real time, three passes taken in turn; prints each one's median share of a core,
# SORBEL's over the cheapest peer's, the output levels and SORBEL's reported and delivered latency.
# A peer that is not installed is skipped with a message.
#   benchmarks/peer/host-run.sh [--fast] [--seconds N] [--runs N] [--only compressor,eq-linear,...]
#                               [--spin] [--evict MiB] [--block-times] [--bundle B.vst3 [--bare]]
# To see where a real-time figure above the --fast one goes: --spin waits for each block by
# spinning on the clock instead of sleeping (the core never idles between blocks); --evict MiB
# reads and writes that much memory between blocks, untimed (caches and TLB as another program
# leaves them: with --fast it gives the cold-start cost without any sleeping); --block-times adds
# each row's median and 90th-percentile CPU time of one block, which a few blocks slowed by the
# machine's other work do not move. --bare loads the bundle without SORBEL's settings, for a
# plug-in in SORBEL's place: the floor (benchmarks/floor, SorbelFloor.vst3, built with
# TARGETS=SorbelFloor_VST3 ./scripts/build.sh; SORBEL_FLOOR_WORK picks its work) with --only chain
# gives what the client, the host and the pause cost alone.
# BUILD_DIR picks the build folder (default ./build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD_DIR:-build}"
binary="$build/benchmarks/sorbel-peer-host"
if [ ! -x "$binary" ]; then
    echo "$binary is missing: build it with TARGETS=sorbel-peer-host ./scripts/build.sh" \
         "(it needs lilv's headers, Debian liblilv-dev, which ./scripts/setup.sh installs)" >&2
    exit 1
fi
exec "$binary" "$@"
