/*
 * Answers which x86 instruction sets may be used, through the compiler's processor-detection
 * builtins. Each probe keeps its answer in a function-local static, so the processor is asked at
 * the first call and later calls only read the result; on other targets or compilers the probes
 * return false. widestEncodingUpTo turns these answers into the encoding to run.
 */
#include "platform/CpuFeatures.h"

#include "platform/BlockPath.h"

namespace sorbel
{
SORBEL_CHAIN_PATH bool processorHasAvx() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = []
    {
        // Needed before the query in case the first call comes during static initialisation, ahead
        // of the run time's own setup.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx2AndFma() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx512() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The run time's check also asks the operating system whether it saves the 512-bit registers.
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx512Vl() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
    }();
    return has;
#else
    return false;
#endif
}
SORBEL_CHAIN_PATH Encoding widestEncodingUpTo (Encoding widest, bool avx512NeedsVl) noexcept
{
    // A request the processor cannot meet falls through to the next narrower encoding: avx512 with
    // avx512NeedsVl set, on a processor with the Foundation alone, gives avx.
    if (widest == Encoding::avx512 && (avx512NeedsVl ? processorHasAvx512Vl() : processorHasAvx512()))
        return Encoding::avx512;
    if (widest != Encoding::sse2 && processorHasAvx())
        return Encoding::avx;
    return Encoding::sse2;
}
} // namespace sorbel
