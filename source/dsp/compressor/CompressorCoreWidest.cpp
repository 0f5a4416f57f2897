// The compressor's per-sample core in AVX-512's encoding of its 128-bit operations (and of a few
// 512-bit ones for the colouring's bands), for processors with the vector-length extension (see
// CompressorCoreBody.h): twice the vector registers, so the loop keeps in registers the states and
// constants the AVX encoding reloads from the stack every sample. Every header the core uses is
// included before the encoding switches, so that no inline function shared with other translation
// units is compiled for it.

#include "dsp/compressor/CompressorStage.h"

#include "dsp/common/LogExp.h"
#include "dsp/common/LogExpVector.h"

#include <array>
#include <cmath>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target ("avx512f,avx512vl,fma")
// Multiplies and adds stay apart (the intrinsics are plain vector arithmetic to GCC, which could
// otherwise contract them where a fused form is enabled): the bits are those of the baseline.
#if ! defined(__clang__)
 #pragma GCC optimize ("fp-contract=off")
#endif

// Choices by mask as one blend instruction (SSE4.1's, which every processor with AVX has). GCC
// only: clang (the fuzzing build) does not switch the encoding by pragma and keeps the logical
// operations.
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_BLENDS 1
#endif
// SSE4.1's rounding to an integral float and, as every processor with AVX-512 has, one fused
// multiply-add for the exponential's reduction where it is exact (see the core's header).
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_ROUNDING 1
 #define SORBEL_COMPRESSOR_CORE_FUSED_REDUCTION 1
#endif

// The colouring's six band gains and five band low-passes in one 512-bit vector each (see the
// core's header). GCC only, as above.
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_WIDE_BANDS 1
#endif

#include "dsp/compressor/CompressorCoreBody.h"

namespace sorbel
{
template void CompressorStage::runCoreWith<CompressorStage::CoreEncoding::avx512> (float* const*, int, int) noexcept;

#pragma GCC pop_options
} // namespace sorbel
