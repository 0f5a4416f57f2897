// The AVX-512 kernel of the half-band up-sampler's 4x peak reading, included by each source
// that runs it with SORBEL_HALFBAND_PEAK_KERNEL (the function's name) and
// SORBEL_HALFBAND_PEAK_TARGET (its target: at least "avx512f", more where the work run beside it
// needs more) defined, after dsp/common/HalfBandPeakKernels.h, whose names it uses unqualified.
// No include guard: meant to be included more than once.

// AVX-512: the first stage's four sections side by side in the four quarters of one 16-lane
// register (each quarter in the lane order above), as a wavefront: at step t section j works on
// input sample t - j, taking what section j - 1 gave at step t - 1, so one multiply, add,
// multiply and subtract step all four sections at once. Each section still does its own
// operations in its own order on the same values; only when they happen changes. A section with
// no sample at a step (the first three steps and the last three of the block) keeps its state.
// The last section's output for sample t - 3 feeds the second stage as in the AVX kernel: the
// even samples are its direct lanes, the odd ones its delayed lanes' input (that path has one
// section less), so no blend is needed.
template <int secondSections, bool secondLonger, typename Beside = NothingBeside>
__attribute__ ((target (SORBEL_HALFBAND_PEAK_TARGET))) float SORBEL_HALFBAND_PEAK_KERNEL (
    const float* inA, const float* inB, const float* alphas1, float* states1, const float* alphas2, float* states2, int n,
    float largest, float* samplePeaks, Beside&& beside = {}) noexcept
{
    constexpr int firstSections = 4;
    const __m512 a1 = _mm512_loadu_ps (alphas1);
    __m512 s1 = _mm512_loadu_ps (states1);
    __m128 a2[secondSections], s2[secondSections];
    for (int j = 0; j < secondSections; ++j)
    {
        a2[j] = _mm_loadu_ps (alphas2 + lanes * j);
        s2[j] = _mm_loadu_ps (states2 + lanes * j);
    }
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    const __m256 magnitudeBits = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 best = _mm256_set1_ps (largest);
    __m128 inputBestA = _mm_setzero_ps(), inputBestB = _mm_setzero_ps();

    // Each step's input: lanes 0-3 the new sample (A, A, B, B) from the second operand (index
    // 16 and up), lanes 4-15 the previous step's outputs of sections 0-2. For four samples at a
    // time the second operand holds A's four samples in lanes 0-3 and B's in lanes 4-7.
    const __m512i feed0 = _mm512_set_epi32 (11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 20, 20, 16, 16);
    const __m512i feed1 = _mm512_set_epi32 (11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 21, 21, 17, 17);
    const __m512i feed2 = _mm512_set_epi32 (11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 22, 22, 18, 18);
    const __m512i feed3 = _mm512_set_epi32 (11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 23, 23, 19, 19);
    __m512 previous = _mm512_setzero_ps();

    // One step: the wavefront moves on by one sample; from step 3 on, the sample that leaves the
    // first stage goes through the second. A NaN sample leaves the lane's maximum as it was (the
    // maximum takes its second operand). `early` and `middle` are the work beside, placed before
    // the step and between its even and odd samples.
#define SORBEL_UPSAMPLER_STEP(feed, inputs, active, leaving, early, middle) \
    { \
        early; \
        const __m512 v = _mm512_permutex2var_ps (previous, feed, inputs); \
        const __m512 o = _mm512_add_ps (_mm512_mul_ps (a1, v), s1); \
        s1 = _mm512_mask_sub_ps (s1, active, v, _mm512_mul_ps (a1, o)); \
        previous = o; \
        if (leaving) \
        { \
            const __m128 evenIn = lastSectionLanes<12, 14> (o); \
            const __m128 oddIn = lastSectionLanes<13, 15> (v); \
            const __m128 even = runSections<secondSections, secondLonger, true> (evenIn, a2, s2, directLanes); \
            middle; \
            const __m128 odd = runSections<secondSections, secondLonger, true> (oddIn, a2, s2, directLanes); \
            const __m256 both = _mm256_insertf128_ps (_mm256_castps128_ps256 (even), odd, 1); \
            best = _mm256_max_ps (_mm256_and_ps (both, magnitudeBits), best); \
        } \
    }

    // The sections with a sample at step t: section j while 0 <= t - j < n.
    const auto activeAt = [n] (int t)
    {
        unsigned mask = 0;
        for (int j = 0; j < firstSections; ++j)
            if (t - j >= 0 && t - j < n)
                mask |= 0xfu << (lanes * j);
        return static_cast<__mmask16> (mask);
    };
    const __m128 inputMagnitude = _mm256_castps256_ps128 (magnitudeBits);

    // Steps with one input sample (A in lane 0, B in lane 1 of the second operand).
#define SORBEL_UPSAMPLER_SINGLE(t, active) \
    { \
        const __m128 xa = _mm_load_ss (inA + (t)), xb = _mm_load_ss (inB + (t)); \
        if (samplePeaks != nullptr) \
        { \
            inputBestA = _mm_max_ps (_mm_and_ps (xa, inputMagnitude), inputBestA); \
            inputBestB = _mm_max_ps (_mm_and_ps (xb, inputMagnitude), inputBestB); \
        } \
        const __m512 inputs = _mm512_castps128_ps512 (_mm_unpacklo_ps (xa, xb)); \
        SORBEL_UPSAMPLER_STEP (singleFeed, inputs, active, (t) >= firstSections - 1, (void) 0, (void) 0) \
        beside.one (t); \
    }
    const __m512i singleFeed = _mm512_set_epi32 (11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 17, 17, 16, 16);

    const int start = std::min (firstSections - 1, n);
    int t = 0;
    for (; t < start; ++t)
        SORBEL_UPSAMPLER_SINGLE (t, activeAt (t))

    // Every section busy.
    const __mmask16 all = 0xffff;
    for (; t + 4 <= n; t += 4)
    {
        const __m128 xa = _mm_loadu_ps (inA + t), xb = _mm_loadu_ps (inB + t);
        if (samplePeaks != nullptr)
        {
            inputBestA = _mm_max_ps (_mm_and_ps (xa, inputMagnitude), inputBestA);
            inputBestB = _mm_max_ps (_mm_and_ps (xb, inputMagnitude), inputBestB);
        }
        const __m512 inputs = _mm512_insertf32x4 (_mm512_castps128_ps512 (xa), xb, 1);
        beside.readFour (t);
        SORBEL_UPSAMPLER_STEP (feed0, inputs, all, true, beside.firstPart (0), beside.secondPart (0))
        SORBEL_UPSAMPLER_STEP (feed1, inputs, all, true, beside.firstPart (1), beside.secondPart (1))
        SORBEL_UPSAMPLER_STEP (feed2, inputs, all, true, beside.firstPart (2), beside.secondPart (2))
        SORBEL_UPSAMPLER_STEP (feed3, inputs, all, true, beside.firstPart (3), beside.secondPart (3))
    }
    for (; t < n; ++t)
        SORBEL_UPSAMPLER_SINGLE (t, all)

    // The last samples through the later sections.
    for (; t < n + firstSections - 1; ++t)
        SORBEL_UPSAMPLER_STEP (singleFeed, _mm512_setzero_ps(), activeAt (t), t >= firstSections - 1, (void) 0, (void) 0)
#undef SORBEL_UPSAMPLER_SINGLE
#undef SORBEL_UPSAMPLER_STEP

    if (samplePeaks != nullptr)
    {
        samplePeaks[0] = largestLane (inputBestA);
        samplePeaks[1] = largestLane (inputBestB);
    }
    _mm512_storeu_ps (states1, s1);
    for (int j = 0; j < secondSections; ++j)
        _mm_storeu_ps (states2 + lanes * j, s2[j]);

    return largestOfEight (best, largest);
}
