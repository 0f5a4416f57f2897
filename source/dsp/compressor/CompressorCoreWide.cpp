// The compressor's per-sample core in the AVX encoding, for processors that have it (see
// CompressorCoreBody.h). Every header the core uses is included before the encoding switches, so
// that no inline function shared with other translation units is compiled for AVX.

#include "dsp/compressor/CompressorStage.h"

#include "dsp/common/LogExp.h"
#include "dsp/common/LogExpVector.h"

#include <array>
#include <cmath>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

#if ! defined(__clang__)
 #pragma GCC push_options
 #pragma GCC target ("avx")
#endif
// The scheduling pass before register allocation (off by default on x86), weighing register
// pressure: the per-sample loop keeps more states than there are registers, and the colouring's
// work is spread among the gain path's waiting steps. It reorders instructions only, never the
// arithmetic, so the bits stay those of the baseline encoding.
#if ! defined(__clang__)
 #pragma GCC optimize ("sched-pressure", "schedule-insns")
#endif

// Choices by mask as one blend instruction (SSE4.1's, which every processor with AVX has). GCC
// only: clang (the fuzzing build) does not switch the encoding by pragma and keeps the logical
// operations.
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_BLENDS 1
#endif
// SSE3's horizontal add for the detector's sums over the channels. GCC only, as above.
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_HORIZONTAL_ADDS 1
#endif
// SSE4.1's rounding to an integral float, for the exponential's reduction (see the core's header).
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_ROUNDING 1
#endif

// The colouring's first four band gains and band low-passes in one 256-bit vector each (see
// the core's header). GCC only, as above.
#if ! defined(__clang__)
 #define SORBEL_COMPRESSOR_CORE_PAIRED_BANDS 1
#endif

#include "dsp/compressor/CompressorCoreBody.h"

namespace sorbel
{
template void CompressorStage::runCoreWith<CompressorStage::CoreEncoding::avx> (float* const*, int, int) noexcept;

#if ! defined(__clang__)
 #pragma GCC pop_options
#endif
} // namespace sorbel
