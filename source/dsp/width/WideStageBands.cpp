// The width stage's band split: linear-phase responses designed from Butterworth magnitudes,
// and their convolution with the block's mid/side signal.

#include "dsp/width/WideStage.h"

#include "dsp/common/DiagnosticLines.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

namespace sorbel
{
namespace
{
double butterworthPower (double r, int order) noexcept
{
    return order == 2 ? r * r : std::pow (r, order);
}

double highPassMagnitude (double f, double fc, int order) noexcept
{
    if (f <= 0.0)
        return 0.0;
    const double rn = butterworthPower (f / fc, order);
    return rn / std::sqrt (1.0 + rn * rn);
}

double lowPassMagnitude (double f, double fc, int order) noexcept
{
    const double rn = butterworthPower (f / fc, order);
    return 1.0 / std::sqrt (1.0 + rn * rn);
}

int orderFromSlope (int slopeDbPerOctave) noexcept
{
    return juce::jlimit (1, 22, static_cast<int> (std::lround (slopeDbPerOctave / 6.0)));
}

struct EngineComparison
{
    std::array<float, SyncConvolver::blockSize> ring {};
    int ringPos = 0;
    double maxDifference = 0.0, maxFramework = 0.0;
    int blocks = 0;
};

EngineComparison& engineComparison()
{
    static EngineComparison comparison;
    return comparison;
}
} // namespace

//==================================================================================================
// Comparison of the synchronous engine against JUCE's, for development only.
bool WideStage::compareEnginesRequested()
{
    static const bool requested = std::getenv ("SORBEL_WIDE_CONVDIFF") != nullptr;
    return requested;
}

void WideStage::rebuildBandImpulseResponses() noexcept
{
    bandsDirty = false;
    convolutionDirty = false; // the engines themselves never change kind while prepared
    if (! (processSpec.sampleRate > 0.0) || designFft == nullptr)
        return;

    const int nWide = orderFromSlope (bandSlope);
    const int nMono = orderFromSlope (monoBandSlope);
    const bool wideHigh = bandLowHz > 20.5f, wideLow = bandHighHz < 47990.0f;
    const bool monoHigh = monoBandLowHz > 20.5f, monoLow = monoBandHighHz < 47990.0f;
    const double wideLowHz = bandLowHz, wideHighHz = bandHighHz;
    const double monoLowHz = monoBandLowHz, monoHighHz = monoBandHighHz;

    auto wide = [=] (double f)
    {
        return (wideHigh ? highPassMagnitude (f, wideLowHz, nWide) : 1.0) * (wideLow ? lowPassMagnitude (f, wideHighHz, nWide) : 1.0);
    };
    auto mono = [=] (double f)
    {
        return (monoHigh ? highPassMagnitude (f, monoLowHz, nMono) : 1.0) * (monoLow ? lowPassMagnitude (f, monoHighHz, nMono) : 1.0);
    };

    // Each load into JUCE's engine gets the other of the two response lengths (see the header).
    frameworkResponseLength = frameworkResponseLength == responseLength ? responseLength + 1 : responseLength;

    loadBandImpulseResponse (wide, convolutionA, syncA);
    loadBandImpulseResponse (mono, convolutionB, syncB);
    loadBandImpulseResponse ([&] (double f) { return wide (f) * mono (f); }, convolutionC, syncC);
}

template <typename Magnitude>
void WideStage::loadBandImpulseResponse (Magnitude&& magnitude, std::optional<juce::dsp::Convolution>& convolution,
                                         SyncConvolver& convolver) noexcept
{
    constexpr int N = responseLength;
    const double fs = processSpec.sampleRate;

    // A real, zero-phase spectrum sampled on the transform's bins.
    double peakMagnitude = 0.0, peakHz = 1000.0;
    for (int i = 0; i <= N / 2; ++i)
    {
        const double f = i * fs / N;
        const double m = magnitude (f);
        designSpectrum[static_cast<size_t> (i)] = { static_cast<float> (m), 0.0f };
        if (i > 0 && i < N / 2)
            designSpectrum[static_cast<size_t> (N - i)] = { static_cast<float> (m), 0.0f };
        if (m > peakMagnitude)
        {
            peakMagnitude = m;
            peakHz = juce::jmax (f, 1.0);
        }
    }

    designFft->perform (designSpectrum.data(), designTime.data(), true);

    // Rotated by half its length the response is causal and symmetric about tap N/2; the
    // window keeps the truncation's ripple down.
    auto* h = designResponse.data();
    for (int j = 0; j < N; ++j)
        h[j] = static_cast<float> (designTime[static_cast<size_t> ((j + N / 2) % N)].real() * designWindow[static_cast<size_t> (j)]);
    h[N] = 0.0f;

    if (peakMagnitude < 1.0e-6)
    {
        std::fill (designResponse.begin(), designResponse.end(), 0.0f);
    }
    else
    {
        // The window changes the gain a little; scale so that the gain at the designed peak
        // frequency is the designed peak magnitude. The phasor is advanced by rotation.
        const std::complex<double> rotation = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * peakHz / fs);
        std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
        for (int o = 0; o < N; ++o)
        {
            sum += static_cast<double> (h[o]) * phasor;
            phasor *= rotation;
        }

        const double gain = std::abs (sum);
        if (gain > 1.0e-9)
        {
            const auto scale = static_cast<float> (peakMagnitude / gain);
            for (int j = 0; j < N; ++j)
                h[j] *= scale;
        }
    }

    if (syncConvolution)
    {
        convolver.loadResponse (h, N);
        if (! compareEnginesRequested())
            return;
    }
    if (! convolution.has_value())
        return;

    // JUCE's engine builds its partitions on its own loader thread and crossfades to them; only
    // the hand-over of the taps happens here.
    juce::AudioBuffer<float> taps (1, frameworkResponseLength);
    taps.copyFrom (0, 0, designResponse.data(), frameworkResponseLength);
    convolution->loadImpulseResponse (std::move (taps), fs, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}

//==================================================================================================
void WideStage::processBandConvolution (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (bandsDirty)
        rebuildBandImpulseResponses();

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    auto* side = msBuffer.getWritePointer (0);
    auto* mid = msBuffer.getWritePointer (1);
    for (int k = 0; k < n; ++k)
    {
        side[k] = 0.5f * (left[k] - right[k]);
        mid[k] = 0.5f * (left[k] + right[k]);
    }
    monoBandBuffer.copyFrom (0, 0, msBuffer, 0, 0, n);
    monoBandBuffer.copyFrom (1, 0, msBuffer, 1, 0, n);
    bothBandBuffer.copyFrom (0, 0, msBuffer, 0, 0, n);

    if (syncConvolution)
    {
        // Band signals the mix multiplies by zero in this block are not made (the convolvers still
        // take their input in): the band's mid goes only into an amount above 1 and the mono
        // band's listen; the mono band's side only into a mono fade above 0 outside ELLIPTIC, and
        // the listen; the product band only into that fade on the forward route.
        const bool monoFadeActive = juce::jlimit (0.0f, 1.0f, monoAmount) > 0.0f && juce::jlimit (0, 3, monoMode) != 2;
        const bool monoListen = listenOn && listenMonoBand;
        const int wideOutputs = amount > 1.0f ? 2 : 1;
        const int monoOutputs = monoListen ? 2 : (monoFadeActive ? 1 : 0);
        const int bothOutputs = monoFadeActive && ! routeReverse ? 1 : 0;

        if (compareEnginesRequested() && convolutionA.has_value())
            compareWithFramework (n);
        else
            syncA.process (msBuffer.getArrayOfWritePointers(), n, wideOutputs);

        syncB.process (monoBandBuffer.getArrayOfWritePointers(), n, monoOutputs);
        syncC.process (bothBandBuffer.getArrayOfWritePointers(), n, bothOutputs);
    }
    else
    {
        auto run = [n] (std::optional<juce::dsp::Convolution>& convolution, juce::AudioBuffer<float>& target)
        {
            if (! convolution.has_value()) // never prepared
                return;
            juce::dsp::AudioBlock<float> block (target.getArrayOfWritePointers(), static_cast<size_t> (target.getNumChannels()),
                                                static_cast<size_t> (n));
            convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
        };
        run (convolutionA, msBuffer);
        run (convolutionB, monoBandBuffer);
        run (convolutionC, bothBandBuffer);
    }

    mixBands (buffer, n);
}

void WideStage::compareWithFramework (int n) noexcept
{
    compareBuffer.copyFrom (0, 0, msBuffer, 0, 0, n);
    compareBuffer.copyFrom (1, 0, msBuffer, 1, 0, n);
    juce::dsp::AudioBlock<float> block (compareBuffer.getArrayOfWritePointers(), 2, static_cast<size_t> (n));
    convolutionA->process (juce::dsp::ProcessContextReplacing<float> (block));

    syncA.process (msBuffer.getArrayOfWritePointers(), n);

    auto& state = engineComparison();
    const auto* framework = compareBuffer.getReadPointer (0);
    const auto* sync = msBuffer.getReadPointer (0);
    for (int k = 0; k < n; ++k)
    {
        const float delayed = state.ring[static_cast<size_t> (state.ringPos)];
        state.ring[static_cast<size_t> (state.ringPos)] = framework[k];
        state.ringPos = (state.ringPos + 1) % SyncConvolver::blockSize;
        state.maxDifference = juce::jmax (state.maxDifference, std::abs (static_cast<double> (sync[k]) - delayed));
        state.maxFramework = juce::jmax (state.maxFramework, std::abs (static_cast<double> (delayed)));
    }

    if (++state.blocks % 200 == 0)
    {
        // A development switch: the line leaves as figures for the printing thread, which hands it
        // to the framework's logger; nothing is built or logged on the audio thread.
        sorbel::Line line;
        line.destination = sorbel::Destination::logger;
        line.format = [] (const sorbel::Line& l, char* text, std::size_t size) noexcept {
            std::snprintf (text, size, "wide convdiff: max|sync - juce(128)| = %.6f  max|juce| = %.4f", l.numbers[0], l.numbers[1]);
        };
        line.numbers[0] = state.maxDifference;
        line.numbers[1] = state.maxFramework;
        sorbel::post (line);
        state.maxDifference = 0.0;
        state.maxFramework = 0.0;
    }
}

void WideStage::warmUpFrameworkConvolutions()
{
    const int block = static_cast<int> (juce::jmax<juce::uint32> (1, processSpec.maximumBlockSize));
    juce::AudioBuffer<float> stereo (2, block), single (1, block);
    const int needed = static_cast<int> (std::ceil (processSpec.sampleRate * 0.08 / block));

    auto run = [] (juce::dsp::Convolution& convolution, juce::AudioBuffer<float>& target)
    {
        target.clear();
        juce::dsp::AudioBlock<float> audio (target);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    int good = 0;
    for (int waits = 0; waits < 1000 && good < needed;)
    {
        run (*convolutionA, stereo);
        run (*convolutionB, stereo);
        run (*convolutionC, single);

        // The newest responses are in place when each engine reports the length last loaded.
        const bool loaded = convolutionA->getCurrentIRSize() == frameworkResponseLength
                            && convolutionB->getCurrentIRSize() == frameworkResponseLength
                            && convolutionC->getCurrentIRSize() == frameworkResponseLength;
        if (loaded)
        {
            ++good;
        }
        else
        {
            juce::Thread::sleep (1);
            ++waits;
        }
    }
}
} // namespace sorbel
