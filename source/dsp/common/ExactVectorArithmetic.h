#pragma once

// Included last by the sources whose vector paths must give the plain loop's values bit for bit.
// Multiplies and adds stay separate in the rest of the file: a fused multiply-add would round
// differently from the plain loop. SORBEL_X86_AVX_TARGETS is set where functions can be compiled
// for AVX one by one (target attributes), to run after the processor has been asked.

#include <emmintrin.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define SORBEL_X86_AVX_TARGETS 1
#endif

#if defined(__clang__)
 #pragma clang fp contract (off)
#elif defined(__GNUC__)
 #pragma GCC optimize ("fp-contract=off")
#endif
