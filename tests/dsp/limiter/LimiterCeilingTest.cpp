// The limiter holds its ceiling on hot material: sample peaks within the post stage's bound and
// true peaks (measured by the BS.1770 interpolator of tests/support) at or below the ceiling.

#include "dsp/limiter/LimiterTestSupport.h"
#include "support/TruePeak.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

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
        { "noise bursts", makeNoiseBursts },
        { "drum pulses", makeDrumPulses },
        { "full-scale square", [] (int n, double fs) { return makeSquare (n, fs); } },
        { "sweep to near Nyquist", makeSweep },
    };
    return material;
}

TEST (LimiterCeiling, TruePeakStaysAtOrBelowTheCeilingOnHotMaterialInEveryEngineBMode)
{
    constexpr double fs = 48000.0;
    constexpr float ceilingDb = -1.0f;
    const double ceiling = std::pow (10.0, ceilingDb / 20.0);
    const int numSamples = static_cast<int> (2.0 * fs);
    std::map<std::string, double> worstTruePeakDb;

    for (const auto& mode : engineBModes())
        for (const int exponent : { 2, 4 })
            for (const auto& material : hotMaterial())
            {
                SCOPED_TRACE (std::string (mode.name) + ", detection 2^" + std::to_string (exponent) + ", "
                              + material.name);
                LimiterCore core;
                core.ceilingDb = ceilingDb;
                core.setGainDb (12.0f);
                prepareCore (core, fs, mode.mode, exponent);

                const auto output = runCore (core, material.make (numSamples, fs), { 512, 333, 1, 64 });
                const int from = core.getLatencySamples();

                EXPECT_TRUE (allFinite (output));
                const auto settled = tailFrom (output, from);
                EXPECT_LE (peak (settled), 1.012 * ceiling);
                const double measured = truePeak (settled);
                EXPECT_LE (measured, ceiling);

                auto& worst = worstTruePeakDb.try_emplace (mode.name, -200.0).first->second;
                worst = std::max (worst, 20.0 * std::log10 (measured));
            }

    for (const auto& [name, db] : worstTruePeakDb)
        std::printf ("[ limiter ] worst true peak, mode %-8s: %.3f dBTP (ceiling %.1f dB)\n", name.c_str(), db,
                     static_cast<double> (ceilingDb));
}

TEST (LimiterCeiling, WithoutTheGovernorTheLatencyIs64SamplesShorterAndStillTrue)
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
    EXPECT_EQ (withoutGovernor.getLatencySamples(), withGovernor.getLatencySamples() - 64);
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
