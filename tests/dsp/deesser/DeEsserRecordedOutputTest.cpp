// A de-esser unit's output in every mode and phase, with and without HQ, link, weight and
// listening, held to what it was when it was recorded (before its arithmetic was reorganised for
// speed): within one millionth of the recording's peak per sample, and the energy of every block
// to match. Record anew only for a deliberate change of sound: SORBEL_RECORD_OUTPUT=<folder>
// writes DeEsserRecordedOutput.inc.

#include "DeEsserTestSupport.h"
#include "support/RecordedOutput.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using namespace sorbel::test;
using namespace sorbel::test::deesser;

constexpr int length = 12288;
constexpr double allowed = 1.0e-6;

// Sibilant bursts (bright noise) over a steady voice-like tone, different per channel.
juce::AudioBuffer<float> programme()
{
    juce::AudioBuffer<float> x (2, length);
    NoiseSource noise (1234u);
    for (int c = 0; c < 2; ++c)
    {
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const auto t = static_cast<double> (i) / rate;
            const auto white = noise.next (0.5f);
            const auto bright = white - previous;  // first difference: energy towards the top
            previous = white;
            const auto burst = ((i / 1700 + c) % 2) != 0 ? 1.0f : 0.1f;
            const auto tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 30.0 * c) * t)
                            + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 6800.0 * t);
            x.setSample (c, i, burst * bright + static_cast<float> (tone));
        }
    }
    return x;
}

struct Case
{
    std::string name;
    UnitSettings settings;
    float transient = 0.5f;
};

std::vector<Case> cases()
{
    static const char* modes[] = { "PEAK", "PEAK 24", "PEAK 48", "PEAK 96", "HI SHELF", "SP ADAPT", "PEAK 12", "PEAK 128", "LO SHELF" };
    static const char* phases[] = { "MIN", "NAT", "LIN" };
    std::vector<Case> list;
    for (int m = 0; m < 9; ++m)
        for (int p = 0; p < 3; ++p)
        {
            Case c { std::string (modes[m]) + " " + phases[p], {} };
            c.settings.mode = m;
            c.settings.phase = p;
            c.settings.bandwidth = 0.4f + 0.3f * static_cast<float> (m % 4);
            c.settings.frequencyHz = m == 8 ? 300.0f : 6500.0f;
            list.push_back (c);
        }

    auto variant = [&list] (const char* name, int mode, int phase, auto&& change)
    {
        Case c { name, {} };
        c.settings.mode = mode;
        c.settings.phase = phase;
        change (c);
        list.push_back (c);
    };
    variant ("PEAK NAT HQ", 0, 1, [] (Case& c) { c.settings.hq = true; });
    variant ("PEAK 48 LIN HQ", 2, 2, [] (Case& c) { c.settings.hq = true; });
    variant ("SP ADAPT HQ", 5, 1, [] (Case& c) { c.settings.hq = true; });
    variant ("HI SHELF HQ narrow", 4, 1, [] (Case& c) { c.settings.hq = true; c.settings.bandwidth = 0.2f; });
    variant ("PEAK 24 unlinked", 1, 1, [] (Case& c) { c.settings.link = false; });
    variant ("HI SHELF unlinked", 4, 0, [] (Case& c) { c.settings.link = false; c.settings.bandwidth = 0.3f; });
    variant ("SP ADAPT unlinked", 5, 1, [] (Case& c) { c.settings.link = false; });
    variant ("PEAK weight", 0, 1, [] (Case& c) { c.settings.weight = 0.5f; });
    variant ("LO SHELF weight", 8, 1, [] (Case& c) { c.settings.weight = -0.6f; c.settings.frequencyHz = 300.0f; });
    variant ("SP ADAPT weight", 5, 1, [] (Case& c) { c.settings.weight = 0.4f; });
    variant ("PEAK listen", 0, 1, [] (Case& c) { c.settings.listen = true; });
    variant ("PEAK 96 listen", 3, 0, [] (Case& c) { c.settings.listen = true; });
    variant ("SP ADAPT listen HQ", 5, 1, [] (Case& c) { c.settings.listen = true; c.settings.hq = true; });
    variant ("PEAK fast ratio 20 floor", 0, 1, [] (Case& c)
             { c.transient = 1.0f; c.settings.ratio = 20.0f; c.settings.maxReductionGain = 0.25f; c.settings.thresholdDb = -40.0f; });
    variant ("PEAK 128 slow", 7, 1, [] (Case& c) { c.transient = 0.0f; c.settings.ratio = 2.0f; });
    return list;
}

// The output and, while listening, the listen signal after it (as further channels).
juce::AudioBuffer<float> render (const Case& c)
{
    DeEsserStage unit;
    unit.transient = c.transient;
    configure (unit, c.settings);

    juce::AudioBuffer<float> listened (2, length);
    listened.clear();
    const auto output = runUnit (unit, programme(), blockSize, [&] (int offset, int n, const juce::AudioBuffer<float>&)
    {
        if (unit.listenValid)
            for (int ch = 0; ch < 2; ++ch)
                listened.copyFrom (ch, offset, unit.listenBuffer, ch, 0, n);
    });

    return c.settings.listen ? withChannelsAfter (output, listened) : output;
}

const std::vector<RecordedCase> recorded {
#include "DeEsserRecordedOutput.inc"
};
} // namespace

TEST (DeEsserRecordedOutput, EveryModeAndPhaseSoundsAsRecorded)
{
    const auto list = cases();
    std::vector<std::string> names;
    for (const auto& c : list)
        names.push_back (c.name);
    checkAgainstRecording (names, recorded, "DeEsserRecordedOutput.inc", allowed, [&] (size_t i) { return render (list[i]); });
}
