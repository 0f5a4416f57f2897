// The limiter holds its ceiling on hot material: sample and true peaks (measured by a 16x
// reference much finer than the limiter's own interpolator) at or below the ceiling.

#include "dsp/limiter/LimiterTestSupport.h"
#include "support/ReferenceTruePeak.h"
#include "support/TruePeak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::limiter;

struct Material
{
    const char* name;
    std::function<juce::AudioBuffer<float> (int, double)> make;
};

const std::vector<Material>& hotMaterial()
{
    static const std::vector<Material> material {
        { "white noise", makeWhiteNoise },
        { "pink noise", makePinkNoise },
        { "near-Nyquist sweep", makeNearNyquistSweep },
        { "full-scale square", [] (int n, double fs) { return makeSquare (n, fs); } },
        { "drum pulses", makeDrumPulses },
        { "programme", makeProgramme },
    };
    return material;
}

// Settings whose rows together cover every engine-B mode, stereo link 0, 0.4 and 1, impact and
// release at both ends, detection off (2^0) and 2^4, and three rates. CLEAN always runs linked.
struct Setting
{
    int mode;
    const char* name;
    float link, impact, releaseMs;
    int exponent;
    double fs;
};

constexpr Setting settings[] {
    { 1, "STANDARD", 1.0f, 0.0f, 60.0f, 3, 48000.0 },
    { 0, "-", 0.4f, 1.0f, 1.0f, 4, 44100.0 },
    { 2, "PRESSURE", 0.0f, -1.0f, 500.0f, 0, 96000.0 },
    { 4, "CLEAN", 1.0f, 1.0f, 1.0f, 4, 48000.0 },
    { 1, "STANDARD", 0.4f, -1.0f, 500.0f, 0, 44100.0 },
    { 0, "-", 0.0f, -1.0f, 60.0f, 3, 48000.0 },
    { 2, "PRESSURE", 0.4f, 1.0f, 1.0f, 4, 48000.0 },
    { 4, "CLEAN", 1.0f, -1.0f, 500.0f, 0, 96000.0 },
    { 1, "STANDARD", 0.0f, 1.0f, 500.0f, 4, 96000.0 },
    { 2, "PRESSURE", 1.0f, 0.0f, 60.0f, 3, 44100.0 },
    { 0, "-", 1.0f, 0.0f, 500.0f, 0, 96000.0 },
};

TEST (LimiterCeiling, TruePeakStaysAtOrBelowTheCeilingOverTheSettingsTable)
{
    // +12 dB into a -1 dB ceiling; the 16x reference is allowed 0.05 dB of its own error.
    constexpr float ceilingDb = -1.0f;
    const double ceiling = std::pow (10.0, ceilingDb / 20.0);
    const double allowed = std::pow (10.0, (ceilingDb + 0.05) / 20.0);
    const ReferenceTruePeak reference;
    std::map<std::string, double> worstTruePeakDb;

    for (const auto& setting : settings)
        for (const auto& material : hotMaterial())
        {
            SCOPED_TRACE (std::string (setting.name) + ", link " + std::to_string (setting.link) + ", impact "
                          + std::to_string (setting.impact) + ", release " + std::to_string (setting.releaseMs)
                          + " ms, detection 2^" + std::to_string (setting.exponent) + ", "
                          + std::to_string (setting.fs) + " Hz, " + material.name);
            LimiterCore core;
            core.ceilingDb = ceilingDb;
            core.setGainDb (12.0f);
            core.stereoLink = setting.link;
            core.releaseMs = setting.releaseMs;
            prepareCore (core, setting.fs, setting.mode, setting.exponent);
            core.setBipolarControl (setting.impact);

            const int numSamples = static_cast<int> (0.75 * setting.fs);
            const auto output = runCore (core, material.make (numSamples, setting.fs), { 512, 333, 1, 64 });
            const auto settled = tailFrom (output, core.getLatencySamples());

            EXPECT_TRUE (allFinite (output));
            EXPECT_LE (peak (settled), ceiling);
            const double measured = reference.of (settled);
            EXPECT_LE (measured, allowed) << 20.0 * std::log10 (measured) << " dBTP";

            auto& worst = worstTruePeakDb.try_emplace (setting.name, -200.0).first->second;
            worst = std::max (worst, 20.0 * std::log10 (measured));
        }

    for (const auto& [name, db] : worstTruePeakDb)
        std::printf ("[ limiter ] worst true peak (16x reference), mode %-8s: %.3f dBTP (ceiling %.1f dB)\n",
                     name.c_str(), db, static_cast<double> (ceilingDb));
}

// Amplitude of a sine of known frequency, by correlation over whole periods.
double sineAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double hz, double fs, int from, int count)
{
    double re = 0.0, im = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * i / fs;
        re += buffer.getSample (channel, i) * std::cos (phase);
        im += buffer.getSample (channel, i) * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / count;
}

TEST (LimiterCeiling, AQuietSineKeepsItsLevelUpToTheTopOfTheBand)
{
    // -20 dBFS is far below the threshold: nothing may change the level, 20 kHz at 44.1 kHz
    // included (a band limit in front of the governor once took 40 dB off it).
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const double hz : { 1000.0, 16000.0, 20000.0 })
        {
            SCOPED_TRACE (std::to_string (fs) + " Hz, tone " + std::to_string (hz));
            LimiterCore core;
            prepareCore (core, fs, 1, 3);
            const int numSamples = static_cast<int> (fs);
            const auto output = runCore (core, makeSine (stereo, numSamples, hz, fs, 0.1f), { 512 });
            const int count = static_cast<int> (fs / 10.0);  // whole periods of every tone here
            const double db = 20.0 * std::log10 (sineAmplitude (output, 0, hz, fs, numSamples - count, count) / 0.1);
            std::printf ("[ limiter ] -20 dBFS %5.0f Hz tone at %6.0f Hz: %+.4f dB\n", hz, fs, db);
            EXPECT_NEAR (db, 0.0, 1.0e-4);
        }
}

TEST (ReferenceTruePeakMeter, ReadsSinesUpToNearNyquistAtTheirAmplitude)
{
    // Sines placed so that no sample lands on a crest: the samples under-read, the reference not.
    const ReferenceTruePeak reference;
    for (const double hz : { 1000.0, 12000.0, 20000.0, 22000.0, 22500.0, 23000.0 })
    {
        const auto sine = makeSine (1, 4096, hz, 48000.0, 0.5f, 0.3);
        EXPECT_NEAR (20.0 * std::log10 (reference.ofChannel (sine, 0) / 0.5), 0.0, 0.01) << hz;
    }
    const auto quarter = makeSine (1, 4096, 12000.0, 48000.0, 1.0f, juce::MathConstants<double>::pi / 4.0);
    EXPECT_NEAR (peak (quarter), std::sqrt (0.5), 1.0e-5);
    EXPECT_NEAR (reference.ofChannel (quarter, 0), 1.0, 1.0e-4);
}

TEST (LimiterCeiling, WithoutTheGovernorTheLatencyIsTheGovernorsDelayShorterAndStillTrue)
{
    // SORBEL_NOGOV is looked up by every prepare, so it can be switched within the process.
    constexpr double fs = 48000.0;
    LimiterCore withGovernor;
    prepareCore (withGovernor, fs, 1, 3);

    ::setenv ("SORBEL_NOGOV", "1", 1);
    LimiterCore withoutGovernor;
    prepareCore (withoutGovernor, fs, 1, 3);
    ::unsetenv ("SORBEL_NOGOV");

    EXPECT_FALSE (withoutGovernor.governorEnabled);
    EXPECT_EQ (withoutGovernor.getLatencySamples(), withGovernor.getLatencySamples() - 170);
    const int at = 500;
    const auto output = runCore (withoutGovernor, makeImpulse (stereo, 4096, at, 0.25f), { 512 });
    EXPECT_EQ (indexOfPeak (output, 0) - at, withoutGovernor.getLatencySamples());
}

TEST (TruePeakMeter, FindsThePeakBetweenSamplesOfAQuarterRateSine)
{
    // A sine at fs/4 sampled 45 degrees off its crest: sample peaks 0.707, true peak 1.
    const auto sine = makeSine (1, 4096, 12000.0, 48000.0, 1.0f, juce::MathConstants<double>::pi / 4.0);
    EXPECT_NEAR (peak (sine), std::sqrt (0.5), 1.0e-5);
    EXPECT_NEAR (truePeakOfChannel (sine, 0, 64), 1.0, 0.01);
}
} // namespace
