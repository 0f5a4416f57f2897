// The compressor's colouring against a plain model written here, one channel and one sample at a
// time in scalar C++: the six lagged bands, the harmonic stage (drive, envelope, the soft
// clipper's anti-aliased residual, the harmonics' mean over the step, brightness, DC removal,
// high softening and low saturation) and the output colour, then make-up and mix.
//
// The gain path is held at unity (threshold 0 dB, programmes that peak at 0.1, checked through
// the stage's gain reduction, which is exactly 0 only while every sample's gain is exactly 1),
// so the colouring is all that moves the signal. The model forms the residual and the harmonics'
// mean from their antiderivatives in double by their closed forms (the library's tanh, log1p and
// ln 2; the Chebyshev polynomials' integrals), where the stage uses a polynomial tail, synthetic
// division and its own tanh: the stage's output must stay within a stated bound of the model's.
// The choices (driven or idle, past the knee, a step too small for a divided difference) come
// from the same float arithmetic in both, so no sample takes another way. Both of the stage's
// encodings (SSE2 one sample at a time, AVX pairs of samples) are held to the model.

#include "dsp/compressor/CompressorCharacter.h"
#include "dsp/compressor/CompressorStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace sorbel;

namespace
{
constexpr double fs = 48000.0;
constexpr int length = 2400;
constexpr double pi = 3.14159265358979323846;

// Largest difference allowed between the stage and the model, in full scale: the clipper's
// antiderivative and the harmonics' mean differ by rounding and by the stage's polynomial
// forms, scaled by the drive and the envelope (at most about 0.1 here); the largest seen is 3.7e-8.
constexpr float tolerance = 2.0e-7f;

enum class Programme
{
    toneWithGaps,   // a tone, then silence long enough for the envelope to fall
    slowRamp,       // steps below the divided difference's limit
    clicks,         // single samples far above the rest: the normalised sample passes the knee
    channelsApart,  // a tone beside a silent channel
    noise
};

float programmeSample (Programme p, int channel, int i, test::NoiseSource& noise)
{
    const auto t = static_cast<double> (i) / fs;
    switch (p)
    {
        case Programme::toneWithGaps:
            return (i / 300) % 2 == 0 ? static_cast<float> (0.09 * std::sin (2.0 * pi * (220.0 + 110.0 * channel) * t)) : 0.0f;
        case Programme::slowRamp:
            return static_cast<float> ((channel == 0 ? 0.08 : -0.07) * std::sin (2.0 * pi * 3.0 * t));
        case Programme::clicks:
            return i % (37 + 4 * channel) == 0 ? 0.1f : static_cast<float> (0.004 * std::sin (2.0 * pi * 1000.0 * t));
        case Programme::channelsApart:
            return channel == 0 ? static_cast<float> (0.08 * std::sin (2.0 * pi * 440.0 * t)) : 0.0f;
        case Programme::noise:
            return noise.next (0.1f);
    }
    return 0.0f;
}

// How many driven samples took each way: the clipper's residual as a divided difference or at
// the midpoint, the harmonics' mean over the step or at the midpoint.
struct Ways
{
    int quotient = 0, clipperMidpoint = 0, mean = 0, harmonicsMidpoint = 0, idle = 0;
};

// The colouring of one channel as the stage describes it, with the gain at 1 (its level 0 dB).
class ColouringModel
{
public:
    Ways ways;

    ColouringModel (int character, float amount, float development, float r, const CompressorCharacter& c)
        : ch (c), rate (r)
    {
        dv = std::clamp (development, 0.0f, 1.0f);
        shape = 0.65f * dv * dv + 0.35f * dv;
        blend = std::clamp (c.developmentBlend + development, 0.0f, 1.0f);
        harmonicStage = c.harmonicDrive > 0.0001f || c.highSoftening > 0.0001f || c.lowSaturation > 0.0001f;
        harmonicsOn = c.harmonic2 + c.harmonic3 + c.harmonic4 + c.harmonic5 > 0.0001f;
        staticDrive = character == compressor::neutral ? std::min (0.55f * amount * amount, 0.45f)
                                                       : std::max ((amount - 0.5f) * 2.0f, 0.0f) * 0.3f + std::min (2.0f * amount, 1.0f) * 0.1f;
        colourOn = dv > 0.001f && (c.colourLowBoost > 0.001f || c.colourHighCut > 0.001f);
        negativeKnee = (1.0f - 0.25f * c.asymmetry) * 0.8f;
        brightnessGain = 1.3f * c.harmonicBrightness + 0.35f;

        const std::array<float, 5> corners { 55.0f, 170.0f, 850.0f, 3200.0f, 9500.0f };
        const std::array<float, 6> times { 0.110f, 0.080f, 0.035f, 0.014f, 0.006f, 0.004f };
        for (size_t b = 0; b < corners.size(); ++b)
            bandLowPass[b] = corner (corners[b]);
        for (size_t b = 0; b < times.size(); ++b)
            bandSmoothing[b] = timeCoefficient (times[b]);
        driveSmoothing = timeCoefficient (0.005f);
        envelopeFall = timeCoefficient (0.05f);
        dcRemoval = corner (8.0f);
        highSoftening = corner (11000.0f);
        lowSaturation = corner (140.0f);
        brightness = corner (900.0f);
        colourLow = corner (160.0f);
        colourHigh = corner (6000.0f);
    }

    float process (float x)
    {
        constexpr float g = 1.0f, gainDb = 0.0f, newGainDb = 0.0f;
        constexpr std::array<float, 6> bandWeights { 0.55f, -0.8f, 0.1f, -0.45f, 0.7f, -0.1f };

        // The gain across six bands, each band's gain lagging the gain at its own rate.
        float m = g * x;
        if (blend > 0.001f)
        {
            std::array<float, 6> band {};
            float below = 0.0f;
            for (size_t b = 0; b < 5; ++b)
            {
                lp[b] += (x - lp[b]) * bandLowPass[b];
                band[b] = lp[b] - below;
                below = lp[b];
            }
            band[5] = x - lp[4];
            const auto lambda = newGainDb * 0.11512925f;
            m = 0.0f;
            for (size_t b = 0; b < 6; ++b)
            {
                auto target = g;
                if (shape != 0.0f)
                {
                    const auto y = shape * bandWeights[b] * lambda;
                    target = g * (1.0f + y + y * y * 0.5f + y * y * y * (1.0f / 6.0f));
                }
                bandGain[b] += (target - bandGain[b]) * bandSmoothing[b];
                const auto term = (g + (bandGain[b] - g) * blend) * band[b];
                m = b == 0 ? term : m + term;
            }
        }

        float drive = driveState;
        if (harmonicStage)
        {
            const auto floor = 1.0f - std::exp (gainDb / 1.5f);
            const auto motion = std::abs (g - previousGain) * rate;
            motionState += (motion - motionState) * (motion > motionState ? 0.25f : driveSmoothing);
            const auto target = std::clamp (std::max (staticDrive, std::max (std::min (ch.motionDrive * motionState, 1.0f), floor)), 0.0f, 1.0f);
            driveState += (target - driveState) * driveSmoothing;
            drive = driveState;
            previousGain = g;

            if (drive > 0.001f)
            {
                const auto magnitude = std::abs (m);
                envelope = magnitude > envelope ? magnitude : envelope + (magnitude - envelope) * envelopeFall;
                const auto e = std::max (envelope, 0.00001f);
                auto mh = m;
                if (ch.harmonicDrive > 0.0001f)
                {
                    const auto z = m / e;
                    const auto before = previousNormalised;
                    previousNormalised = z;

                    float residual = 0.0f;
                    if (std::max (std::abs (before), std::abs (z)) > negativeKnee)
                    {
                        ++(std::abs (z - before) > 0.0001f ? ways.quotient : ways.clipperMidpoint);
                        if (std::abs (z - before) > 0.0001f)
                            residual = static_cast<float> ((clipperIntegral (z) - clipperIntegral (before)) / (static_cast<double> (z) - before)
                                                           - 0.5 * (static_cast<double> (before) + z));
                        else
                        {
                            const auto mid = 0.5f * (before + z);
                            residual = softClip (mid) - mid;
                        }
                    }

                    float harmonics = 0.0f;
                    if (harmonicsOn)
                    {
                        const auto u = std::clamp (z, -1.0f, 1.0f), t = std::clamp (before, -1.0f, 1.0f);
                        ++(std::abs (u - t) > 0.0001f ? ways.mean : ways.harmonicsMidpoint);
                        const auto eta = std::abs (u - t) > 0.0001f ? static_cast<float> ((harmonicsIntegral (u) - harmonicsIntegral (t)) / (static_cast<double> (u) - t))
                                                                    : static_cast<float> (harmonicsAt (0.5 * (static_cast<double> (t) + u)));
                        lp900 += (eta - lp900) * brightness;
                        harmonics = brightnessGain * (eta - lp900) + lp900;
                    }
                    mh = ((ch.clipWeight * residual + 0.06f * harmonics) * drive * ch.harmonicDrive + z) * e;
                    if (ch.asymmetry > 0.0f)
                    {
                        dc += (mh - dc) * dcRemoval;
                        mh -= dc;
                    }
                }
                if (ch.highSoftening > 0.0001f)
                {
                    lp11k += (mh - lp11k) * highSoftening;
                    mh += 0.6f * drive * ch.highSoftening * (lp11k - mh);
                }
                if (ch.lowSaturation > 0.0001f)
                {
                    lp140 += (mh - lp140) * lowSaturation;
                    mh += (0.625f * std::tanh (1.6f * lp140) - lp140) * drive * ch.lowSaturation;
                }
                m = mh;
            }
            else
            {
                ++ways.idle;
                previousNormalised = 0.0f;
                envelope *= 0.999f;
                dc *= 0.999f;
            }
        }

        if (colourOn)
        {
            const auto weight = std::clamp (drive, 0.0f, 1.0f);
            lp160 += (m - lp160) * colourLow;
            lp6k += (m - lp6k) * colourHigh;
            m += 0.85f * ch.colourLowBoost * dv * weight * lp160;
            m -= 0.55f * ch.colourHighCut * dv * weight * (m - lp6k);
        }
        return m;  // make-up 1, fully wet
    }

private:
    float corner (float hz) const { return 1.0f - std::exp (-6.2831853f * hz / rate); }
    float timeCoefficient (float seconds) const { return 1.0f - std::exp (-1.0f / (seconds * rate)); }

    float kneeOf (double x) const { return x >= 0.0 ? 0.8f : negativeKnee; }

    // Identity up to the knee s, then s + (1 - s) tanh ((|x| - s) / (1 - s)), with x's sign.
    float softClip (float x) const
    {
        const double s = kneeOf (x), ax = std::abs (x);
        return static_cast<float> (ax <= s ? x : std::copysign (s + (1.0 - s) * std::tanh ((ax - s) / (1.0 - s)), x));
    }

    // Its integral from 0 (an even function): x^2 / 2 up to the knee, then with
    // w = (|x| - s) / (1 - s): s^2 / 2 + s (|x| - s) + (1 - s)^2 log cosh w.
    double clipperIntegral (float x) const
    {
        const double s = kneeOf (x), ax = std::abs (x);
        if (ax <= s)
            return 0.5 * ax * ax;
        const auto w = (ax - s) / (1.0 - s);
        return 0.5 * s * s + s * (ax - s) + (1.0 - s) * (1.0 - s) * (w + std::log1p (std::exp (-2.0 * w)) - std::log (2.0));
    }

    // The harmonics h2 T2 + h3 T3 + h4 T4 + h5 T5 and their integral from 0.
    double harmonicsAt (double x) const
    {
        return ch.harmonic2 * (2.0 * x * x - 1.0) + ch.harmonic3 * (4.0 * x * x * x - 3.0 * x)
             + ch.harmonic4 * (8.0 * std::pow (x, 4) - 8.0 * x * x + 1.0) + ch.harmonic5 * (16.0 * std::pow (x, 5) - 20.0 * x * x * x + 5.0 * x);
    }
    double harmonicsIntegral (double x) const
    {
        return ch.harmonic2 * (2.0 / 3.0 * x * x * x - x) + ch.harmonic3 * (std::pow (x, 4) - 1.5 * x * x)
             + ch.harmonic4 * (1.6 * std::pow (x, 5) - 8.0 / 3.0 * x * x * x + x)
             + ch.harmonic5 * (16.0 / 6.0 * std::pow (x, 6) - 5.0 * std::pow (x, 4) + 2.5 * x * x);
    }

    CompressorCharacter ch;
    float rate;
    float dv = 0, shape = 0, blend = 0, staticDrive = 0, negativeKnee = 0, brightnessGain = 0;
    bool harmonicStage = false, harmonicsOn = false, colourOn = false;
    std::array<float, 5> bandLowPass {};
    std::array<float, 6> bandSmoothing {};
    float driveSmoothing = 0, envelopeFall = 0, dcRemoval = 0, highSoftening = 0, lowSaturation = 0, brightness = 0, colourLow = 0, colourHigh = 0;

    std::array<float, 5> lp {};
    std::array<float, 6> bandGain { 1, 1, 1, 1, 1, 1 };
    float previousGain = 1, motionState = 0, driveState = 0, envelope = 0, previousNormalised = 0, dc = 0;
    float lp900 = 0, lp11k = 0, lp140 = 0, lp160 = 0, lp6k = 0;
};

struct Case
{
    CompressorStage::CoreEncoding encoding;
    int character;
    float amount, development;
    int channels, blockSize;
    Programme programme;
    std::uint32_t seed;
};

struct Outcome
{
    float largestDifference = 0.0f, largestChange = 0.0f;  // stage against model, model against input
    Ways ways;
};

// The stage's output for a case and the model's, compared sample by sample.
Outcome runCase (const Case& c)
{
    CompressorStage stage;
    stage.setWidestEncoding (c.encoding);
    stage.keyHighPassHz = 5.0f;
    stage.keyLowPassHz = 48000.0f;
    stage.bandLowHz = 5.0f;
    stage.bandHighHz = 48000.0f;
    stage.thresholdDb = 0.0f;
    stage.kneeDb = 0.0f;
    stage.ratio = 4.0f;
    stage.character = c.character;
    stage.characterAmount = c.amount;
    stage.development = c.development;
    stage.prepare ({ fs, static_cast<juce::uint32> (c.blockSize), static_cast<juce::uint32> (c.channels) });
    const auto record = stage.getCharacterParams();

    juce::AudioBuffer<float> input (c.channels, length);
    test::NoiseSource noise (c.seed);
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, programmeSample (c.programme, ch, i, noise));

    juce::AudioBuffer<float> output (input);
    for (int offset = 0; offset < length; offset += c.blockSize)
    {
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), c.channels, offset, juce::jmin (c.blockSize, length - offset));
        stage.process (piece);
        EXPECT_EQ (stage.gainReductionDb, 0.0f) << "the gain path moved in the block at sample " << offset;
    }

    Outcome outcome;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        ColouringModel model (c.character, c.amount, c.development, static_cast<float> (fs), record);
        for (int i = 0; i < length; ++i)
        {
            const auto x = input.getSample (ch, i);
            const auto expected = model.process (x);
            const auto got = output.getSample (ch, i);
            EXPECT_TRUE (std::isfinite (got));
            outcome.largestDifference = std::max (outcome.largestDifference, std::abs (got - expected));
            outcome.largestChange = std::max (outcome.largestChange, std::abs (expected - x));
        }
        outcome.ways.quotient += model.ways.quotient;
        outcome.ways.clipperMidpoint += model.ways.clipperMidpoint;
        outcome.ways.mean += model.ways.mean;
        outcome.ways.harmonicsMidpoint += model.ways.harmonicsMidpoint;
        outcome.ways.idle += model.ways.idle;
    }
    return outcome;
}
} // namespace

// Every character at amounts 0 (the harmonic stage idle but in NEUTRAL), 0.4 and 1, without and
// with development (the colour on), over five programmes, in both encodings; block sizes and
// channel counts rotate through the table so that each meets every character.
TEST (CompressorColouringModel, StageColoursAsThePlainPerSampleModelWithinTheBound)
{
    constexpr std::array<Programme, 5> programmes { Programme::toneWithGaps, Programme::slowRamp, Programme::clicks,
                                                    Programme::channelsApart, Programme::noise };
    constexpr std::array<int, 4> blockSizes { 512, 97, 64, 1 };
    std::vector<Case> cases;
    for (const auto encoding : { CompressorStage::CoreEncoding::sse2, CompressorStage::CoreEncoding::avx })
        for (int character = 0; character < 8; ++character)
            for (const auto amount : { 0.0f, 0.4f, 1.0f })
                for (const auto development : { 0.0f, 0.8f })
                    for (size_t p = 0; p < programmes.size(); ++p)
                    {
                        const auto rotation = p + static_cast<size_t> (character) + static_cast<size_t> (development > 0.0f);
                        cases.push_back ({ encoding, character, amount, development, rotation % 3 == 2 ? 1 : 2,
                                           blockSizes[rotation % blockSizes.size()], programmes[p], 17u + static_cast<std::uint32_t> (p) });
                    }
    ASSERT_EQ (cases.size(), 2u * 8u * 3u * 2u * 5u);

    int idleCases = 0;
    Ways ways;
    float worst = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.encoding == CompressorStage::CoreEncoding::sse2 ? "SSE2" : "AVX") << ", character "
                                         << c.character << ", amount " << c.amount << ", development " << c.development << ", "
                                         << c.channels << " channels, blocks of " << c.blockSize << ", programme "
                                         << static_cast<int> (c.programme));
        const auto outcome = runCase (c);
        EXPECT_LE (outcome.largestDifference, tolerance);
        worst = std::max (worst, outcome.largestDifference);
        idleCases += outcome.largestChange == 0.0f ? 1 : 0;
        ways.quotient += outcome.ways.quotient;
        ways.clipperMidpoint += outcome.ways.clipperMidpoint;
        ways.mean += outcome.ways.mean;
        ways.harmonicsMidpoint += outcome.ways.harmonicsMidpoint;
        ways.idle += outcome.ways.idle;
    }
    // Most cases colour the signal (not a model and a stage that both pass it through).
    EXPECT_LT (idleCases, static_cast<int> (cases.size()) / 4);
    // Every way of the harmonic stage is taken, and idle samples too.
    EXPECT_GT (ways.quotient, 0);
    EXPECT_GT (ways.clipperMidpoint, 0);
    EXPECT_GT (ways.mean, 0);
    EXPECT_GT (ways.harmonicsMidpoint, 0);
    EXPECT_GT (ways.idle, 0);
    std::printf ("largest difference from the model: %g; driven samples past the knee %d (%d at the midpoint), harmonics' means %d (%d at "
                 "the midpoint); idle samples %d\n",
                 static_cast<double> (worst), ways.quotient, ways.clipperMidpoint, ways.mean, ways.harmonicsMidpoint, ways.idle);
}
