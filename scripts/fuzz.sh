#!/usr/bin/env bash
# Builds the libFuzzer targets of the state readers with clang into ./build-fuzz and runs each
# for FUZZ_SECONDS (default 30) with the dictionary of the documents' tokens (fuzz/sorbel.dict).
# FUZZ_TARGETS picks targets, FUZZ_EXTRA_ARGS adds libFuzzer options. Skips (exit 0) when clang or
# its libFuzzer runtime is missing.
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
TARGETS="${FUZZ_TARGETS:-state undo_history xml_shape vst3_state}"
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target $(printf 'sorbel_%s_fuzzer ' $TARGETS)

for target in $TARGETS; do
    corpus="$BUILD_DIR/fuzz-corpus/$target"
    artifacts="$BUILD_DIR/fuzz-artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "fuzz: $target for ${SECONDS_PER_TARGET} s"
    "$BUILD_DIR/fuzz/sorbel_${target}_fuzzer" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -dict=fuzz/sorbel.dict -artifact_prefix="$artifacts" \
        ${FUZZ_EXTRA_ARGS:-} "$corpus" "fuzz/seeds/$target"
done
