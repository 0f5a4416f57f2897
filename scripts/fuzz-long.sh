#!/usr/bin/env bash
# The long fuzz run: every libFuzzer target of the stored-input readers (all built with
# AddressSanitizer and UBSan by scripts/fuzz.sh) for FUZZ_LONG_SECONDS each (default 600), with
# inputs up to FUZZ_MAX_LEN bytes (default 1 MB, so that deep nesting and large trees are within
# reach). The corpus grows in build-fuzz/fuzz-corpus and is kept between runs; crashes land in
# build-fuzz/fuzz-artifacts/<target>/. scripts/test.sh keeps its short run; this is the run to
# make before a release or after touching a reader. FUZZ_TARGETS picks targets.
set -euo pipefail
cd "$(dirname "$0")/.."

export FUZZ_SECONDS="${FUZZ_LONG_SECONDS:-600}"
export FUZZ_EXTRA_ARGS="-max_len=${FUZZ_MAX_LEN:-1048576} ${FUZZ_EXTRA_ARGS:-}"
exec ./scripts/fuzz.sh
