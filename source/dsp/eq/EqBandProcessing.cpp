#include "dsp/eq/EqStage.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace sorbel
{
void EqStage::SteepBank::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.reset();
}

void EqStage::SteepBank::flush (double threshold) noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.flushAtOrBelow (threshold);
}

void EqStage::CutFilter::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.reset();
}

//==================================================================================================
void EqStage::designCutFilter (bool isLowCut) noexcept
{
    auto& filter = isLowCut ? lowCutFilter : highCutFilter;
    const auto& settings = isLowCut ? lowCut : highCut;
    filter.section = designCutSection (isLowCut, settings.frequencyHz, sampleRate);
    filter.firstOrder = designCutFirstOrder (isLowCut, settings.frequencyHz, sampleRate);
}

void EqStage::processCuts (float* const* channels, int channelCount, int n) noexcept
{
    if (! cutsPrepared || (lowCutSections == 0 && highCutSections == 0 && ! lowCutFirstOrder && ! highCutFirstOrder))
        return;

    const int used = std::min (channelCount, (int) lowCutFilter.state.size());

    auto runCut = [n] (CutFilter& filter, int sections, bool firstOrder, int channel, double* x)
    {
        auto& state = filter.state[(size_t) channel];
        for (int s = 0; s < sections; ++s)
        {
            auto& st = state[(size_t) s];
            for (int i = 0; i < n; ++i)
                x[i] = st.process (filter.section, x[i]);
        }
        if (firstOrder)
        {
            auto& st = state[(size_t) maxCutSections];
            for (int i = 0; i < n; ++i)
                x[i] = st.process (filter.firstOrder, x[i]);
        }
    };

    auto* x = doubleWork.data();
    for (int c = 0; c < used; ++c)
    {
        std::copy (channels[c], channels[c] + n, x);
        runCut (lowCutFilter, lowCutSections, lowCutFirstOrder, c, x);
        runCut (highCutFilter, highCutSections, highCutFirstOrder, c, x);
        for (int i = 0; i < n; ++i)
            channels[c][i] = (float) x[i];
    }
}

//==================================================================================================
namespace
{
// One band's work on a pair of channels, one channel per lane: a section per lane, a trim per
// lane, and for a mid/side band the sum and difference around them. The arithmetic per lane is
// what EqSectionState::process does, in the same order.
struct PairBand
{
    __m128d b0, b1, b2, a1, a2, trim;
    bool midSide;
    EqSectionState* lane[2];
};

// (x0 + x1, x0 - x1), as l + r and l - r are computed one channel at a time.
inline __m128d sumAndDifference (__m128d x) noexcept
{
    const auto swapped = _mm_shuffle_pd (x, x, 1);
    return _mm_unpacklo_pd (_mm_add_pd (x, swapped), _mm_sub_pd (x, swapped));
}

// Runs Count bands in order over a pair of channels, sample by sample: the bands' recursions are
// independent of one another, so the processor overlaps them, and with the count fixed the
// states stay in registers. Without a mid/side band the sum and difference are not tested for;
// without a trim (every trim exactly 1, which a product would return unchanged) none is applied.
template <int Count, bool AnyMidSide, bool AnyTrim>
[[gnu::always_inline]] inline void runPair (const PairBand* bands, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    __m128d s1[Count], s2[Count];
    for (int j = 0; j < Count; ++j)
    {
        s1[j] = _mm_set_pd (bands[j].lane[1]->s1, bands[j].lane[0]->s1);
        s2[j] = _mm_set_pd (bands[j].lane[1]->s2, bands[j].lane[0]->s2);
    }

    const auto half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (inL + i), _mm_load_ss (inR + i)));
        for (int j = 0; j < Count; ++j)
        {
            const auto& b = bands[j];
            auto u = x;
            if constexpr (AnyMidSide)
                if (b.midSide)
                    u = _mm_mul_pd (sumAndDifference (x), half);
            const auto y = _mm_add_pd (_mm_mul_pd (b.b0, u), s1[j]);
            s1[j] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b.b1, u), _mm_mul_pd (b.a1, y)), s2[j]);
            s2[j] = _mm_sub_pd (_mm_mul_pd (b.b2, u), _mm_mul_pd (b.a2, y));
            x = y;
            if constexpr (AnyTrim)
                x = _mm_mul_pd (x, b.trim);
            if constexpr (AnyMidSide)
                if (b.midSide)
                    x = sumAndDifference (x);
        }
        const auto out = _mm_cvtpd_ps (x);
        _mm_store_ss (outL + i, out);
        if (outR != nullptr)
            _mm_store_ss (outR + i, _mm_shuffle_ps (out, out, 1));
    }

    for (int j = 0; j < Count; ++j)
    {
        alignas (16) double a[2], c[2];
        _mm_store_pd (a, s1[j]);
        _mm_store_pd (c, s2[j]);
        for (int lane = 0; lane < 2; ++lane)
        {
            bands[j].lane[lane]->s1 = a[lane];
            bands[j].lane[lane]->s2 = c[lane];
        }
    }
}

template <bool AnyMidSide, bool AnyTrim>
[[gnu::always_inline]] inline void runPairOf (int count, const PairBand* bands, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    switch (count)
    {
        case 1: runPair<1, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 2: runPair<2, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 3: runPair<3, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 4: runPair<4, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        case 5: runPair<5, AnyMidSide, AnyTrim> (bands, inL, inR, outL, outR, n); break;
        default: break;
    }
}

[[gnu::always_inline]] inline void runPairFor (bool anyMidSide, bool anyTrim, int count, const PairBand* bands, const float* inL,
                                               const float* inR, float* outL, float* outR, int n) noexcept
{
    if (anyMidSide)
        anyTrim ? runPairOf<true, true> (count, bands, inL, inR, outL, outR, n)
                : runPairOf<true, false> (count, bands, inL, inR, outL, outR, n);
    else
        anyTrim ? runPairOf<false, true> (count, bands, inL, inR, outL, outR, n)
                : runPairOf<false, false> (count, bands, inL, inR, outL, outR, n);
}

void runPairBaseline (bool anyMidSide, bool anyTrim, int count, const PairBand* bands, const float* inL, const float* inR,
                      float* outL, float* outR, int n) noexcept
{
    runPairFor (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 #define SORBEL_EQ_BANDS_AVX 1
// The same operations in the three-operand encoding, which spares the register copies the
// two-operand one needs around each product. No fused multiply-add: the sums round as above.
__attribute__ ((target ("avx"))) void runPairAvx (bool anyMidSide, bool anyTrim, int count, const PairBand* bands,
                                                 const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    runPairFor (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
}
#endif

// A lone channel runs in both lanes (no band of it weights mid/side, so the lanes never mix);
// only the first lane's output is written.
void runBands (const PairBand* bands, int count, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    static_assert (EqStage::numBands == 5, "runPairOf instantiates every band count");
    bool anyMidSide = false, anyTrim = false;
    for (int j = 0; j < count; ++j)
    {
        alignas (16) double trim[2];
        _mm_store_pd (trim, bands[j].trim);
        anyMidSide = anyMidSide || bands[j].midSide;
        anyTrim = anyTrim || trim[0] != 1.0 || trim[1] != 1.0;
    }
    if (inR == nullptr)
        inR = inL;

#if SORBEL_EQ_BANDS_AVX
    if (sorbel::processorHasAvx())
    {
        runPairAvx (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
        return;
    }
#endif
    runPairBaseline (anyMidSide, anyTrim, count, bands, inL, inR, outL, outR, n);
}
} // namespace

void EqStage::processBaseRateBands (float* const* channels, int channelCount, int n) noexcept
{
    const int used = std::min (channelCount, maxBandChannels);
    if (used <= 0 || n <= 0)
        return;

    // Channels run in pairs; a weighted band acts on the first pair only, and a lone last
    // channel runs beside a lane whose state is thrown away.
    for (int first = 0; first < used; first += 2)
    {
        const bool pair = first + 1 < used;
        EqSectionState spare[numBands];
        std::array<PairBand, numBands> work;
        int count = 0;

        for (int k = 0; k < numBands; ++k)
        {
            const auto& band = appliedBands[(size_t) k];
            if (! band.enabled)
                continue;

            const bool tilt = band.type == tiltBandType;
            const auto scale = tilt ? tiltGainScale (band.q) : 0.0;
            const double g = band.gainDb;
            const auto w = used >= 2 ? (double) appliedWeights[(size_t) k] : 0.0;
            auto& states = bandState[(size_t) k];
            auto& entry = work[(size_t) count];
            const EqSection* sections[2];

            if (std::abs (w) > 1.0e-4)
            {
                if (first != 0)
                    continue;
                const auto t1 = tilt ? gainFactor (-g * std::min (1.0 - w, 1.0) * scale / 2.0) : 1.0;
                const auto t2 = tilt ? gainFactor (-g * std::min (1.0 + w, 1.0) * scale / 2.0) : 1.0;
                sections[0] = &slots[(size_t) (5 + k)];
                sections[1] = &slots[(size_t) (10 + k)];
                entry.trim = _mm_set_pd (t2, t1);
                entry.midSide = appliedMidSide[(size_t) k].load (std::memory_order_relaxed);
            }
            else
            {
                const auto trim = tilt ? gainFactor (-g * scale / 2.0) : 1.0;
                sections[0] = sections[1] = &slots[(size_t) k];
                entry.trim = _mm_set1_pd (trim);
                entry.midSide = false;
            }

            entry.b0 = _mm_set_pd (sections[1]->b0, sections[0]->b0);
            entry.b1 = _mm_set_pd (sections[1]->b1, sections[0]->b1);
            entry.b2 = _mm_set_pd (sections[1]->b2, sections[0]->b2);
            entry.a1 = _mm_set_pd (sections[1]->a1, sections[0]->a1);
            entry.a2 = _mm_set_pd (sections[1]->a2, sections[0]->a2);
            entry.lane[0] = &states[(size_t) first];
            entry.lane[1] = pair ? &states[(size_t) first + 1] : &spare[k];
            ++count;
        }

        if (count > 0)
            runBands (work.data(), count, channels[first], pair ? channels[first + 1] : nullptr,
                      channels[first], pair ? channels[first + 1] : nullptr, n);
    }

    for (int k = 0; k < numBands; ++k)
        if (appliedBands[(size_t) k].enabled)
            for (auto& st : bandState[(size_t) k])
                st.flushBelow (1.0e-30);
}

//==================================================================================================
bool EqStage::usesOversampler() const noexcept
{
    return oversamplerPrepared && (hqActive || needsOversampledBands());
}

void EqStage::processOversampled (float* const* channels, int channelCount, int n) noexcept
{
    const int used = std::min (channelCount, 2);
    if (used <= 0)
        return;

    const bool analogModel = model == 2 || model == 3;
    for (int start = 0; start < n; start += oversampledChunk)
    {
        const int length = std::min (oversampledChunk, n - start);
        juce::dsp::AudioBlock<float> chunk (channels, (size_t) used, (size_t) start, (size_t) length);
        // The oversampler hands back all the channels it was built for; only the block's own
        // count may reach the bands, or a mono block would take a weighted band's stereo path.
        auto up = oversampler->processSamplesUp (chunk).getSubsetChannelBlock (0, (size_t) used);

        if (needsOversampledBands())
            processSteepBands (up);

        if (hqActive && analogModel)
        {
            float* upChannels[2] = { up.getChannelPointer (0), used > 1 ? up.getChannelPointer (1) : nullptr };
            processAnalogStage (upChannels, used, (int) up.getNumSamples());
        }

        oversampler->processSamplesDown (chunk);
    }
}

void EqStage::processSteepBands (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channelCount = std::min ((int) block.getNumChannels(), 2);

    for (int k = 0; k < numBands; ++k)
    {
        const auto& band = appliedBands[(size_t) k];
        if (! band.enabled || ! isSteepBandType (band.type))
            continue;

        auto& s = steep[(size_t) k];
        const auto w = appliedWeights[(size_t) k];

        if (std::abs (w) > 1.0e-4f && channelCount >= 2 && s.weightedDesigned)
        {
            if (! s.weightedActive)
            {
                for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
                    bank->reset();
                s.weightedActive = true;
            }

            const bool midSide = appliedMidSide[(size_t) k].load (std::memory_order_relaxed);
            auto* a = block.getChannelPointer (0);
            auto* b = block.getChannelPointer (1);

            for (int i = 0; i < n; ++i)
            {
                auto first = midSide ? (a[i] + b[i]) * 0.5f : a[i];
                auto second = midSide ? (a[i] - b[i]) * 0.5f : b[i];

                for (int j = 0; j < s.lowerCount; ++j)
                    first = s.firstLower.state[0][(size_t) j].process (s.firstLower.sections[(size_t) j], first);
                for (int j = 0; j < s.upperCount; ++j)
                    first = s.firstUpper.state[0][(size_t) j].process (s.firstUpper.sections[(size_t) j], first);
                for (int j = 0; j < s.lowerCount; ++j)
                    second = s.secondLower.state[0][(size_t) j].process (s.secondLower.sections[(size_t) j], second);
                for (int j = 0; j < s.upperCount; ++j)
                    second = s.secondUpper.state[0][(size_t) j].process (s.secondUpper.sections[(size_t) j], second);

                a[i] = midSide ? first + second : first;
                b[i] = midSide ? first - second : second;
            }

            for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
                bank->flush (1.0e-8);
            continue;
        }

        s.weightedActive = false;
        for (int c = 0; c < channelCount; ++c)
        {
            auto* x = block.getChannelPointer ((size_t) c);
            for (int j = 0; j < s.lowerCount; ++j)
            {
                auto& st = s.sharedLower.state[(size_t) c][(size_t) j];
                const auto& section = s.sharedLower.sections[(size_t) j];
                for (int i = 0; i < n; ++i)
                    x[i] = st.process (section, x[i]);
            }
            for (int j = 0; j < s.upperCount; ++j)
            {
                auto& st = s.sharedUpper.state[(size_t) c][(size_t) j];
                const auto& section = s.sharedUpper.sections[(size_t) j];
                for (int i = 0; i < n; ++i)
                    x[i] = st.process (section, x[i]);
            }
        }
        // States of low corners at 4x decay into denormal range in quiet passages.
        s.sharedLower.flush (1.0e-30);
        s.sharedUpper.flush (1.0e-30);
    }
}

//==================================================================================================
void EqStage::processAnalogStage (float* const* channels, int channelCount, int n) noexcept
{
    if (model != 2 && model != 3)
        return;

    double activity = 0.0;
    for (const auto& band : appliedBands)
        if (band.enabled)
            activity += std::max ((double) band.gainDb, 0.0) + 0.4 * std::max (-(double) band.gainDb, 0.0);

    const auto a = juce::jlimit (0.0, 1.0, activity / 24.0);
    const auto d = 0.55 + 0.45 * a;
    const bool soft = model == 2;
    const auto e = (soft ? 0.022 : 0.045) * d;
    const auto f = soft ? 1.1 + 0.8 * a : 1.8 + 1.4 * a;
    const auto l = soft ? 0.025 + 0.09 * a : 0.05 + 0.16 * a;
    const auto h = 1.0 / f;
    const auto m = std::tanh (e * f);

    auto logCosh = [] (double z) { return std::abs (z) > 20.0 ? std::abs (z) - 0.69314718055994531 : std::log (std::cosh (z)); };
    auto integral = [&] (double x) { return h * h * logCosh (f * (x + e)) - h * m * x; };

    for (int c = 0; c < std::min (channelCount, 2); ++c)
    {
        // The integral is taken afresh at the remembered input with this block's curve: a memory
        // of 0 after prepare, reset or power-on then means "at rest" (the curve's integral at 0 is
        // not 0), and a curve that moved between blocks cannot divide an old integral by a tiny
        // step. Either would turn the first sample into a click.
        double u = analogPreviousInput[(size_t) c];
        if (! std::isfinite (u))
            u = 0.0;
        double p = integral (u);

        auto* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const auto big = integral (in);
            const auto shaped = std::abs (in - u) > 1.0e-5 ? (big - p) / (in - u)
                                                          : h * (std::tanh (f * ((in + u) / 2.0 + e)) - m);
            x[i] = (float) (in + l * (shaped - in));
            u = in;
            p = big;
        }
        analogPreviousInput[(size_t) c] = u;
    }
}

void EqStage::resetSteepBand (int band, bool includingShared) noexcept
{
    auto& s = steep[(size_t) band];
    if (includingShared)
    {
        s.sharedLower.reset();
        s.sharedUpper.reset();
    }
    for (auto* bank : { &s.firstLower, &s.firstUpper, &s.secondLower, &s.secondUpper })
        bank->reset();
}
} // namespace sorbel
