#include "dsp/common/PolyphaseIirUpsampler.h"

#include "platform/CpuFeatures.h"

#include <algorithm>

// The samples are meant to be those of juce::dsp::Oversampling's baseline build, which fuses nothing.
#include "dsp/common/ExactVectorArithmetic.h"
#include "dsp/common/HalfBandPeakKernels.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{
using namespace sorbel::halfband;

// A channel pair's coefficients and states in each of three stages.
struct Stage3Pointers
{
    const float* alphas[3];
    float* states[3];
};

struct PairPointers
{
    const float* inA;
    const float* inB;
    float* outA;
    float* outB;
    float* state;
};

// One 2x stage over n input samples of a channel pair. Each section is JUCE's
//     output = alpha * input + state;  state = input - alpha * output;
// in the same order; where the direct path is one section longer, the delayed lanes skip the
// last section (their alpha is 0 and the blend keeps their input).
template <int sections, bool directLonger>
void runPair (const PairPointers& p, const float* alphas, int n) noexcept
{
    __m128 a[sections], s[sections];
    for (int j = 0; j < sections; ++j)
    {
        a[j] = _mm_loadu_ps (alphas + lanes * j);
        s[j] = _mm_loadu_ps (p.state + lanes * j);
    }
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));

    for (int i = 0; i < n; ++i)
    {
        const __m128 xa = _mm_load_ss (p.inA + i);
        const __m128 xb = _mm_load_ss (p.inB + i);
        const __m128 v = runSections<sections, directLonger> (_mm_movelh_ps (_mm_unpacklo_ps (xa, xa), _mm_unpacklo_ps (xb, xb)), a, s,
                                                              directLanes);
        _mm_storel_pi (reinterpret_cast<__m64*> (p.outA + 2 * i), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p.outB + 2 * i), v);
    }

    for (int j = 0; j < sections; ++j)
        _mm_storeu_ps (p.state + lanes * j, s[j]);
}

// The same for any number of sections, with the states in memory: slower, for designs longer
// than the unrolled ones.
void runPairAnyLength (const PairPointers& p, const float* alphas, int sections, bool directLonger, int n) noexcept
{
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    for (int i = 0; i < n; ++i)
    {
        const __m128 xa = _mm_load_ss (p.inA + i);
        const __m128 xb = _mm_load_ss (p.inB + i);
        __m128 v = _mm_movelh_ps (_mm_unpacklo_ps (xa, xa), _mm_unpacklo_ps (xb, xb));
        for (int j = 0; j < sections; ++j)
        {
            const __m128 a = _mm_loadu_ps (alphas + lanes * j);
            const __m128 o = _mm_add_ps (_mm_mul_ps (a, v), _mm_loadu_ps (p.state + lanes * j));
            _mm_storeu_ps (p.state + lanes * j, _mm_sub_ps (v, _mm_mul_ps (a, o)));
            v = (directLonger && j == sections - 1) ? _mm_or_ps (_mm_and_ps (directLanes, o), _mm_andnot_ps (directLanes, v)) : o;
        }
        _mm_storel_pi (reinterpret_cast<__m64*> (p.outA + 2 * i), v);
        _mm_storeh_pi (reinterpret_cast<__m64*> (p.outB + 2 * i), v);
    }
}

// Two 2x stages over n input samples of a channel pair, the second fed straight from the first's
// registers, and only the largest magnitude of the second's samples kept. The first stage's lanes
// hold (A even, A odd, B even, B odd); the second takes A's and B's even samples, then their odd
// ones, in that order, as it would from the first stage's written output.
template <int firstSections, bool firstLonger, int secondSections, bool secondLonger, bool shuffleBlend>
__attribute__ ((always_inline)) inline float twoStagesPeak (const float* inA, const float* inB, const float* alphas1, float* states1,
                                                           const float* alphas2, float* states2, int n, float largest) noexcept
{
    __m128 a1[firstSections], s1[firstSections], a2[secondSections], s2[secondSections];
    loadSections (alphas1, states1, a1, s1);
    loadSections (alphas2, states2, a2, s2);
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 best = _mm_set1_ps (largest);

    for (int i = 0; i < n; ++i)
    {
        const __m128 xa = _mm_load_ss (inA + i);
        const __m128 xb = _mm_load_ss (inB + i);
        const __m128 v = runSections<firstSections, firstLonger, shuffleBlend> (
            _mm_movelh_ps (_mm_unpacklo_ps (xa, xa), _mm_unpacklo_ps (xb, xb)), a1, s1, directLanes);

        const __m128 even = runSections<secondSections, secondLonger, shuffleBlend> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)),
                                                                                     a2, s2, directLanes);
        // A NaN sample leaves the lane's maximum as it was (the maximum takes its second operand).
        best = _mm_max_ps (_mm_and_ps (even, magnitudeBits), best);
        const __m128 odd = runSections<secondSections, secondLonger, shuffleBlend> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)),
                                                                                    a2, s2, directLanes);
        best = _mm_max_ps (_mm_and_ps (odd, magnitudeBits), best);
    }

    for (int j = 0; j < firstSections; ++j)
        _mm_storeu_ps (states1 + lanes * j, s1[j]);
    for (int j = 0; j < secondSections; ++j)
        _mm_storeu_ps (states2 + lanes * j, s2[j]);

    alignas (16) float each[lanes];
    _mm_store_ps (each, best);
    for (const float lane : each)
        largest = juce::jmax (largest, lane);
    return largest;
}

// The input's own peaks (for samplePeaks: A's, then B's) in a separate pass on this path.
float largestInputMagnitude (const float* x, int n) noexcept
{
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 best = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        best = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitudeBits), best);
    alignas (16) float each[lanes];
    _mm_store_ps (each, best);
    float largest = 0.0f;
    for (const float lane : each)
        largest = juce::jmax (largest, lane);
    for (; i < n; ++i)
        largest = juce::jmax (largest, std::abs (x[i]));
    return largest;
}

template <int firstSections, bool firstLonger, int secondSections, bool secondLonger>
float runPairTwoStagesPeak (const float* inA, const float* inB, const float* alphas1, float* states1,
                            const float* alphas2, float* states2, int n, float largest, float* samplePeaks) noexcept
{
    if (samplePeaks != nullptr)
    {
        samplePeaks[0] = largestInputMagnitude (inA, n);
        samplePeaks[1] = inB == inA ? samplePeaks[0] : largestInputMagnitude (inB, n);
    }
    return twoStagesPeak<firstSections, firstLonger, secondSections, secondLonger, false> (inA, inB, alphas1, states1, alphas2,
                                                                                          states2, n, largest);
}

#if SORBEL_X86_AVX_TARGETS
// The AVX kernel (HalfBandPeakKernels.h) with nothing beside it.
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) float runPairTwoStagesPeakAvxAlone (const float* inA, const float* inB,
                                                                                     const float* alphas1, float* states1,
                                                                                     const float* alphas2, float* states2, int n,
                                                                                     float largest, float* samplePeaks) noexcept
{
    return runPairTwoStagesPeakAvx (inA, inB, alphas1, states1, alphas2, states2, n, largest, samplePeaks);
}

#define SORBEL_HALFBAND_PEAK_KERNEL runPairTwoStagesPeakAvx512
#define SORBEL_HALFBAND_PEAK_TARGET "avx512f"
#include "dsp/common/HalfBandPeakKernelBody.h"
#undef SORBEL_HALFBAND_PEAK_KERNEL
#undef SORBEL_HALFBAND_PEAK_TARGET

// The AVX-512 kernel for the 4x designs, with nothing beside it.
__attribute__ ((target ("avx512f"))) float runPairTwoStagesPeakAvx512Alone (const float* inA, const float* inB, const float* alphas1,
                                                                            float* states1, const float* alphas2, float* states2,
                                                                            int n, float largest, float* samplePeaks) noexcept
{
    return runPairTwoStagesPeakAvx512<3, true> (inA, inB, alphas1, states1, alphas2, states2, n, largest, samplePeaks);
}
#endif

// A third stage's two samples from each of w's two (lanes A, A, B, B), even first, and the
// larger magnitude of each lane's pair.
template <int sections, bool directLonger>
__attribute__ ((always_inline)) inline __m128 thirdStageLargest (__m128 w, const __m128 (&a)[sections], __m128 (&s)[sections],
                                                                __m128 directLanes, __m128 magnitudeBits) noexcept
{
    const __m128 even = runSections<sections, directLonger> (_mm_shuffle_ps (w, w, _MM_SHUFFLE (2, 2, 0, 0)), a, s, directLanes);
    const __m128 odd = runSections<sections, directLonger> (_mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 3, 1, 1)), a, s, directLanes);
    return _mm_max_ps (_mm_and_ps (even, magnitudeBits), _mm_and_ps (odd, magnitudeBits));
}

// Three 2x stages over n input samples of a channel pair, each stage fed straight from the one
// before in registers, keeping per input sample and channel only the largest magnitude of its
// eight samples at the third stage: peakA[i] and peakB[i]. Each stage takes its input samples in
// the order it would take them from the written output of the stage before (even, then odd), so
// states and samples are those of the stage-by-stage run.
template <int firstSections, bool firstLonger, int secondSections, bool secondLonger, int thirdSections, bool thirdLonger>
__attribute__ ((always_inline)) inline void runPairThreeStagesPeaks (const float* inA, const float* inB, Stage3Pointers p, int n,
                                                                    float* peakA, float* peakB) noexcept
{
    __m128 a1[firstSections], s1[firstSections], a2[secondSections], s2[secondSections], a3[thirdSections], s3[thirdSections];
    loadSections (p.alphas[0], p.states[0], a1, s1);
    loadSections (p.alphas[1], p.states[1], a2, s2);
    loadSections (p.alphas[2], p.states[2], a3, s3);
    const __m128 directLanes = _mm_castsi128_ps (_mm_set_epi32 (0, -1, 0, -1));
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    for (int i = 0; i < n; ++i)
    {
        const __m128 xa = _mm_load_ss (inA + i);
        const __m128 xb = _mm_load_ss (inB + i);
        const __m128 v = runSections<firstSections, firstLonger> (_mm_movelh_ps (_mm_unpacklo_ps (xa, xa), _mm_unpacklo_ps (xb, xb)), a1,
                                                                  s1, directLanes);
        const __m128 w0 = runSections<secondSections, secondLonger> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)), a2, s2, directLanes);
        const __m128 fromEven = thirdStageLargest<thirdSections, thirdLonger> (w0, a3, s3, directLanes, magnitudeBits);
        const __m128 w1 = runSections<secondSections, secondLonger> (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)), a2, s2, directLanes);
        // Lanes A, A, B, B: then each channel's larger lane in lanes 0 and 2.
        const __m128 m = _mm_max_ps (fromEven, thirdStageLargest<thirdSections, thirdLonger> (w1, a3, s3, directLanes, magnitudeBits));
        const __m128 each = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
        peakA[i] = _mm_cvtss_f32 (each);
        peakB[i] = _mm_cvtss_f32 (_mm_movehl_ps (each, each));
    }

    for (int j = 0; j < firstSections; ++j)
        _mm_storeu_ps (p.states[0] + lanes * j, s1[j]);
    for (int j = 0; j < secondSections; ++j)
        _mm_storeu_ps (p.states[1] + lanes * j, s2[j]);
    for (int j = 0; j < thirdSections; ++j)
        _mm_storeu_ps (p.states[2] + lanes * j, s3[j]);
}

// The 8x designs' reading in the baseline encoding, and in AVX's three-operand one (AVX proper:
// nothing fused, the same values), which spares the register copies before each multiply.
void runPairThreeStagesPeaksBaseline (const float* inA, const float* inB, Stage3Pointers p, int n, float* peakA, float* peakB) noexcept
{
    runPairThreeStagesPeaks<4, true, 3, true, 2, false> (inA, inB, p, n, peakA, peakB);
}

#if SORBEL_X86_AVX_TARGETS
SORBEL_BLOCK_PATH __attribute__ ((target ("avx"))) void runPairThreeStagesPeaksAvx (const float* inA, const float* inB, Stage3Pointers p,
                                                                                  int n, float* peakA, float* peakB) noexcept
{
    runPairThreeStagesPeaks<4, true, 3, true, 2, false> (inA, inB, p, n, peakA, peakB);
}
#endif

template <int sections>
void runPairOf (const PairPointers& p, const float* alphas, bool directLonger, int n) noexcept
{
    if (directLonger)
        runPair<sections, true> (p, alphas, n);
    else
        runPair<sections, false> (p, alphas, n);
}

void runPairDispatch (const PairPointers& p, const float* alphas, int sections, bool directLonger, int n) noexcept
{
    switch (sections)
    {
        case 1: runPairOf<1> (p, alphas, directLonger, n); break;
        case 2: runPairOf<2> (p, alphas, directLonger, n); break;
        case 3: runPairOf<3> (p, alphas, directLonger, n); break;
        case 4: runPairOf<4> (p, alphas, directLonger, n); break;
        case 5: runPairOf<5> (p, alphas, directLonger, n); break;
        case 6: runPairOf<6> (p, alphas, directLonger, n); break;
        case 7: runPairOf<7> (p, alphas, directLonger, n); break;
        case 8: runPairOf<8> (p, alphas, directLonger, n); break;
        default: runPairAnyLength (p, alphas, sections, directLonger, n); break;
    }
}
} // namespace

void PolyphaseIirUpsampler::prepare (int numChannels, int exponent, int maximumBlock, bool maximumQuality)
{
    channels = std::max (1, numChannels);
    maxBlock = std::max (1, maximumBlock);
    const int count = std::clamp (exponent, 1, 4);
    factor = 1 << count;
    const int pairs = (channels + 1) / 2;

    stages.clear();
    stages.resize (static_cast<size_t> (count));
    for (int k = 0; k < count; ++k)
    {
        // The designs juce::dsp::Oversampling's constructor asks for, in the same float arithmetic.
        const auto n = static_cast<size_t> (k);
        const auto transition = (maximumQuality ? 0.10f : 0.12f) * (n == 0 ? 0.5f : 1.0f);
        const auto stopband = (maximumQuality ? -90.0f : -70.0f) + (maximumQuality ? 10.0f : 8.0f) * static_cast<float> (n);
        auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopband);

        std::vector<float> direct, delayed;
        for (int i = 0; i < structure.directPath.size(); ++i)
            direct.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            delayed.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        // JUCE splits its one list of alphas so that the direct path gets the larger half.
        std::vector<float> all (direct);
        all.insert (all.end(), delayed.begin(), delayed.end());
        const int total = static_cast<int> (all.size());
        const int delayedCount = total / 2, directCount = total - delayedCount;

        auto& stage = stages[n];
        stage.sections = directCount;
        stage.directLonger = directCount > delayedCount;
        stage.alphas.assign (static_cast<size_t> (lanes * directCount), 0.0f);
        for (int j = 0; j < directCount; ++j)
        {
            const float d = all[static_cast<size_t> (j)];
            const float p = j < delayedCount ? all[static_cast<size_t> (directCount + j)] : 0.0f;
            for (int pair = 0; pair < 2; ++pair)
            {
                stage.alphas[static_cast<size_t> (lanes * j + 2 * pair)] = d;
                stage.alphas[static_cast<size_t> (lanes * j + 2 * pair + 1)] = p;
            }
        }
        stage.states.assign (static_cast<size_t> (pairs * lanes * directCount), 0.0f);
        stage.output.setSize (channels, maxBlock << (k + 1));
    }
    spare.assign (static_cast<size_t> (maxBlock * factor), 0.0f);
    useEncodingUpTo (widestAllowed);
    reset();
}

void PolyphaseIirUpsampler::useEncodingUpTo (Encoding widest) noexcept
{
    widestAllowed = widest;
    encoding = Encoding::sse2;
#if SORBEL_X86_AVX_TARGETS
    encoding = sorbel::widestEncodingUpTo (widest, false);
#endif
}

void PolyphaseIirUpsampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        std::fill (stage.states.begin(), stage.states.end(), 0.0f);
        stage.output.clear();
    }
}

void PolyphaseIirUpsampler::runStage (Stage& stage, const float* const* in, int count, int n) noexcept
{
    const int stride = lanes * stage.sections;
    for (int c = 0; c < count; c += 2)
    {
        const bool lone = c + 1 >= count;
        PairPointers p { in[c], lone ? in[c] : in[c + 1], stage.output.getWritePointer (c),
                         lone ? spare.data() : stage.output.getWritePointer (c + 1),
                         stage.states.data() + (c / 2) * stride };
        runPairDispatch (p, stage.alphas.data(), stage.sections, stage.directLonger, n);
    }
}

SORBEL_BLOCK_PATH void PolyphaseIirUpsampler::snapToZero (Stage& stage) noexcept
{
    // JUCE's stage ends each block by zeroing the states within 1e-8 of zero (and NaNs), every
    // channel's, whether processed or not; where this happens shapes every later sample, so it
    // happens here too, once per block.
    const __m128 above = _mm_set1_ps (1.0e-8f), below = _mm_set1_ps (-1.0e-8f);
    float* s = stage.states.data();
    const auto size = stage.states.size();
    for (size_t i = 0; i < size; i += lanes)
    {
        const __m128 x = _mm_loadu_ps (s + i);
        const __m128 keep = _mm_or_ps (_mm_cmplt_ps (x, below), _mm_cmpgt_ps (x, above));
        _mm_storeu_ps (s + i, _mm_and_ps (x, keep));
    }
}

SORBEL_BLOCK_PATH bool PolyphaseIirUpsampler::runTwoStagesForPeak (const float* const* in, int count, int n, float& largest, float* channelPeaks) noexcept
{
    // The designs of the 4x meters at maximum quality; others take the general path.
    auto& first = stages[0];
    auto& second = stages[1];
    if (first.sections != 4 || ! first.directLonger || second.sections != 3 || ! second.directLonger)
        return false;

    const int stride1 = lanes * first.sections, stride2 = lanes * second.sections;
    for (int c = 0; c < count; c += 2)
    {
        // A lone channel runs in both halves of the lanes; its copy gives the same maximum.
        const bool lone = c + 1 >= count;
        const float* inB = lone ? in[c] : in[c + 1];
#if SORBEL_X86_AVX_TARGETS
        auto* const run = encoding == Encoding::avx512 ? runPairTwoStagesPeakAvx512Alone
                        : encoding == Encoding::avx    ? runPairTwoStagesPeakAvxAlone
                                                       : runPairTwoStagesPeak<4, true, 3, true>;
#else
        auto* const run = runPairTwoStagesPeak<4, true, 3, true>;
#endif
        float pairPeaks[2] {};
        largest = run (in[c], inB, first.alphas.data(), first.states.data() + (c / 2) * stride1, second.alphas.data(),
                       second.states.data() + (c / 2) * stride2, n, largest, channelPeaks != nullptr ? pairPeaks : nullptr);
        if (channelPeaks != nullptr)
        {
            channelPeaks[c] = pairPeaks[0];
            if (! lone)
                channelPeaks[c + 1] = pairPeaks[1];
        }
    }
    return true;
}

SORBEL_CHAIN_PATH bool PolyphaseIirUpsampler::pairPeakKernel (PairPeakKernel& kernel) noexcept
{
    if (stages.size() != 2 || channels < 2 || encoding == Encoding::sse2)
        return false;

    auto& first = stages[0];
    auto& second = stages[1];
    if (first.sections != 4 || ! first.directLonger || second.sections != 3 || ! second.directLonger)
        return false;

    kernel = { first.alphas.data(), first.states.data(), second.alphas.data(), second.states.data(), encoding };
    return true;
}

SORBEL_CHAIN_PATH void PolyphaseIirUpsampler::endPeakBlock() noexcept
{
    for (auto& stage : stages)
        snapToZero (stage);
}

SORBEL_BLOCK_PATH float PolyphaseIirUpsampler::largestMagnitudeUp (const juce::dsp::AudioBlock<const float>& input, float largest,
                                                 float* channelPeaks) noexcept
{
    if (stages.empty())
        return largest;

    const int count = std::min ({ static_cast<int> (input.getNumChannels()), channels, 64 });
    const int n = std::min (static_cast<int> (input.getNumSamples()), maxBlock);
    const float* pointers[64];
    for (int c = 0; c < count; ++c)
        pointers[c] = input.getChannelPointer (static_cast<size_t> (c));

    if (stages.size() == 2 && runTwoStagesForPeak (pointers, count, n, largest, channelPeaks))
    {
        snapToZero (stages[0]);
        snapToZero (stages[1]);
        return largest;
    }

    if (channelPeaks != nullptr)
        for (int c = 0; c < count; ++c)
            channelPeaks[c] = largestInputMagnitude (pointers[c], n);

    const auto up = processSamplesUp (input);
    const __m128 magnitudeBits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (size_t c = 0; c < up.getNumChannels(); ++c)
    {
        const float* x = up.getChannelPointer (c);
        const int length = static_cast<int> (up.getNumSamples());
        int i = 0;
        __m128 best = _mm_set1_ps (largest);
        for (; i + 4 <= length; i += 4)
            best = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitudeBits), best);
        alignas (16) float each[lanes];
        _mm_store_ps (each, best);
        for (const float lane : each)
            largest = juce::jmax (largest, lane);
        for (; i < length; ++i)
            largest = juce::jmax (largest, std::abs (x[i]));
    }
    return largest;
}

bool PolyphaseIirUpsampler::processPiecePeaks (const juce::dsp::AudioBlock<const float>& input, float* const* peaks) noexcept
{
    // The 8x designs at maximum quality; others take the stage-by-stage path.
    if (stages.size() != 3)
        return false;
    const auto& one = stages[0];
    const auto& two = stages[1];
    const auto& three = stages[2];
    if (one.sections != 4 || ! one.directLonger || two.sections != 3 || ! two.directLonger || three.sections != 2
        || three.directLonger)
        return false;

#if SORBEL_X86_AVX_TARGETS
    auto* const run = encoding == Encoding::sse2 ? runPairThreeStagesPeaksBaseline : runPairThreeStagesPeaksAvx;
#else
    auto* const run = runPairThreeStagesPeaksBaseline;
#endif
    const int count = std::min (static_cast<int> (input.getNumChannels()), channels);
    const int n = std::min (static_cast<int> (input.getNumSamples()), maxBlock);
    for (int c = 0; c < count; c += 2)
    {
        // A lone channel runs in both halves of the lanes; the copy's peaks go to the spare buffer.
        const bool lone = c + 1 >= count;
        const float* inA = input.getChannelPointer (static_cast<size_t> (c));
        const float* inB = lone ? inA : input.getChannelPointer (static_cast<size_t> (c + 1));
        const Stage3Pointers p { { one.alphas.data(), two.alphas.data(), three.alphas.data() },
                                 { stages[0].states.data() + (c / 2) * lanes * one.sections,
                                   stages[1].states.data() + (c / 2) * lanes * two.sections,
                                   stages[2].states.data() + (c / 2) * lanes * three.sections } };
        run (inA, inB, p, n, peaks[c], lone ? spare.data() : peaks[c + 1]);
    }
    return true;
}

juce::dsp::AudioBlock<float> PolyphaseIirUpsampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    return runStages (input, true);
}

juce::dsp::AudioBlock<float> PolyphaseIirUpsampler::processPieceUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    return runStages (input, false);
}

juce::dsp::AudioBlock<float> PolyphaseIirUpsampler::runStages (const juce::dsp::AudioBlock<const float>& input, bool snap) noexcept
{
    if (stages.empty())
        return {};

    const int count = std::min (static_cast<int> (input.getNumChannels()), channels);
    int n = std::min (static_cast<int> (input.getNumSamples()), maxBlock);
    const float* pointers[64];
    const int used = std::min (count, 64);

    for (int c = 0; c < used; ++c)
        pointers[c] = input.getChannelPointer (static_cast<size_t> (c));

    // A stage reads only the samples the stage before wrote, never its states: snapping each
    // stage's states after the block has gone through it, or all of them after the last piece,
    // leaves the same samples and the same states.
    for (auto& stage : stages)
    {
        runStage (stage, pointers, used, n);
        if (snap)
            snapToZero (stage);
        for (int c = 0; c < used; ++c)
            pointers[c] = stage.output.getReadPointer (c);
        n *= 2;
    }

    return juce::dsp::AudioBlock<float> (stages.back().output)
        .getSubsetChannelBlock (0, static_cast<size_t> (used))
        .getSubBlock (0, static_cast<size_t> (n));
}
} // namespace sorbel
