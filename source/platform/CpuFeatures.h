#pragma once

// What the processor offers beyond the x86-64 baseline (SSE2), asked once per process. Code
// built for more (a function with a target attribute) is only called when these say so. Any
// thread, lock-free after the first call.
namespace sorbel
{
bool processorHasAvx() noexcept;
bool processorHasAvx2() noexcept;
bool processorHasAvx2AndFma() noexcept;
bool processorHasAvx512() noexcept;  // AVX-512 Foundation, with the operating system's support for its registers
bool processorHasAvx512Vl() noexcept;  // the same with the vector-length extension: 128-bit forms with all 32 registers

/** The encodings a code path built beyond the baseline comes in, narrowest first: SSE2 (the
    baseline), AVX, and AVX-512. Every encoding of one path gives the same results; a narrower one
    than the processor has is for tests and comparisons. */
enum class Encoding
{
    sse2,
    avx,
    avx512
};

/** The widest encoding up to `widest` that this processor runs. AVX-512 needs the Foundation and,
    where `avx512NeedsVl`, the vector-length extension too (for paths that use its 128-bit forms
    with all 32 registers). */
Encoding widestEncodingUpTo (Encoding widest, bool avx512NeedsVl) noexcept;
} // namespace sorbel
