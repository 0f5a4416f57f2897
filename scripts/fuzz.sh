#!/usr/bin/env bash
# Builds the libFuzzer targets of the state readers with clang into ./build-fuzz and runs each
# for FUZZ_SECONDS (default 30). Skips (exit 0) when clang or its libFuzzer runtime is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found; skipped"
    exit 0
fi
if ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    echo "fuzz: the libFuzzer runtime (Debian package libclang-rt-14-dev) is missing; skipped"
    exit 0
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=true

BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-30}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORBEL_BUILD_TESTS=OFF -DSORBEL_BUILD_FUZZERS=ON
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target sorbel_state_fuzzer sorbel_undo_history_fuzzer sorbel_vst3_state_fuzzer

for target in state undo_history vst3_state; do
    corpus="$BUILD_DIR/fuzz-corpus/$target"
    artifacts="$BUILD_DIR/fuzz-artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "fuzz: $target for ${SECONDS_PER_TARGET} s"
    "$BUILD_DIR/fuzz/sorbel_${target}_fuzzer" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "fuzz/seeds/$target"
done
