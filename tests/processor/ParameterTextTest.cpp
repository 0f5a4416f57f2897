/*
 * Checks how parameter values turn into display text and how typed text turns back into values.
 * Most tests go through the JUCE parameter objects, which speak in normalised values from 0 to 1,
 * so the tables, written in the parameter's own units, are converted on the way in or out. That
 * path includes the range and its clamping; the tests that call the text functions directly see
 * the bare conversion. The processor only supplies the parameters and is never prepared.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterText.h"

#include <gtest/gtest.h>

namespace
{
using namespace sorbel;

struct ToTextCase
{
    const char* parameterId;
    float value;
    const char* text;
};

struct FromTextCase
{
    const char* parameterId;
    const char* text;
    float value; // in the parameter's units, after the range has clamped it
};

class ParameterTextTest : public ::testing::Test
{
protected:
    // The reference points into the processor's own parameter, so it is valid for as long as the
    // fixture lives.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    MasteringChainProcessor processor;
};

TEST_F (ParameterTextTest, ValuesShowAsTheirTexts)
{
    // The unit is chosen before rounding: 999.6 is below 1000, stays in Hz and rounds up to "1000
    // Hz", while 1000.0 becomes "1.00 kHz". The output gain is shown as its place in the range: (0
    // + 18) / 36 = 50 %.
    const ToTextCase cases[] = {
        { pid::eqFreq[0], 20.0f, "20 Hz" },
        { pid::eqFreq[0], 999.4f, "999 Hz" },
        { pid::eqFreq[0], 999.6f, "1000 Hz" },
        { pid::eqFreq[0], 1000.0f, "1.00 kHz" },
        { pid::eqFreq[0], 4000.0f, "4.00 kHz" },
        { pid::eqFreq[0], 12000.0f, "12.0 kHz" },
        { pid::eqFreq[0], 48000.0f, "48.0 kHz" },
        { pid::locutFreq, 5.0f, "5 Hz" },
        { pid::compKey, 5000.0f, "5.00 kHz" },
        { pid::satMix, 0.2f, "20 %" },
        { pid::satMix, 0.0f, "0 %" },
        { pid::satMix, 1.0f, "100 %" },
        { pid::satOutgain, -18.0f, "0 %" },
        { pid::satOutgain, 0.0f, "50 %" },
        { pid::satOutgain, 18.0f, "100 %" },
        { pid::limTransient, 0.37f, "+37" },
        { pid::limTransient, 0.0f, "0" },
        { pid::limTransient, -0.25f, "-25" },
        { pid::limTransient, -1.0f, "-100" },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.parameterId);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), c.text) << c.parameterId << " " << c.value;
    }
}

TEST_F (ParameterTextTest, EnteredTextsGiveTheirValues)
{
    const FromTextCase cases[] = {
        { pid::eqFreq[1], "2.5k", 2500.0f },
        { pid::eqFreq[1], "2.5 kHz", 2500.0f },
        { pid::eqFreq[1], "2.5K", 2500.0f },
        { pid::eqFreq[1], "440 Hz", 440.0f },
        { pid::eqFreq[1], "  80  ", 80.0f },
        { pid::eqFreq[1], "k", 20.0f },            // no number: 0, which the range lifts to its lower end
        { pid::eqFreq[1], "96k", 48000.0f },       // above the range: its upper end
        { pid::compKey, "8 kHz", 5000.0f },        // the key filter stops at 5 kHz
        { pid::satMix, "35 %", 0.35f },
        { pid::satMix, "150", 1.0f },
        { pid::satMix, "-20", 0.2f },              // the minus sign is dropped
        { pid::satOutgain, "50", 0.0f },
        { pid::satOutgain, "0", -18.0f },
        { pid::satOutgain, "100", 18.0f },
        { pid::satOutgain, "250", 18.0f },
        { pid::limTransient, "+37", 0.37f },
        { pid::limTransient, "-150", -1.0f },
        { pid::limTransient, "abc", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.parameterId);
        const auto value = p.convertFrom0to1 (p.getValueForText (c.text));
        // The tolerance grows with the value: 2.5 at 2500 Hz, but never less than 0.001, which is
        // what the small mix and gain values get.
        EXPECT_NEAR (value, c.value, 1.0e-3f * juce::jmax (1.0f, std::abs (c.value)))
            << c.parameterId << " \"" << c.text << "\"";
    }
}

// These are ties: 12.5 and 20.5 would give 12 and 20 if rounded to even. The negative case also
// rules out adding a half and rounding down, which would turn -2.5 into -2.
TEST (ParameterTextFunctions, RoundHalvesAwayFromZero)
{
    EXPECT_EQ (text::impactToText (0.025f), "+3");   // 2.5 hundredths
    EXPECT_EQ (text::impactToText (-0.025f), "-3");
    EXPECT_EQ (text::mixToPercentText (0.125f), "13 %");
    EXPECT_EQ (text::frequencyToText (20.5f), "21 Hz");
}

TEST (ParameterTextFunctions, FrequencyFromTextIsUnclampedBeforeTheRange)
{
    // Through the parameter the same text ends at 48000, so the limit comes from the range and not
    // from the parser.
    EXPECT_FLOAT_EQ (text::frequencyFromText ("96k"), 96000.0f);
    EXPECT_FLOAT_EQ (text::frequencyFromText ("k"), 0.0f);
    EXPECT_FLOAT_EQ (text::frequencyFromText (""), 0.0f);
    EXPECT_FLOAT_EQ (text::frequencyFromText ("-50"), -50.0f);
}

TEST_F (ParameterTextTest, TextsRoundTripThroughValues)
{
    // Each text shown for a value reads back to (nearly) the same value.
    for (const auto* id : { pid::eqFreq[2], pid::hicutFreq, pid::deFreq, pid::satMix, pid::satOutgain, pid::limTransient })
    {
        auto& p = parameter (id);
        for (float normalised = 0.0f; normalised <= 1.0f; normalised += 0.05f)
        {
            const auto shown = p.getText (normalised, 0);
            // Texts are compared instead of values because the display drops digits: 440.3 Hz
            // shows as "440 Hz" and reads back as 440, which shows the same text again.
            const auto back = p.getText (p.getValueForText (shown), 0);
            EXPECT_EQ (back, shown) << id;
        }
    }
}
} // namespace
