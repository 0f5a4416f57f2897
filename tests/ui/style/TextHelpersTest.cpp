/*
 * Pins the conversions between frequencies in hertz and text with tables of input and expected
 * output. Two formatters, one for short labels and one for edit fields, are checked alone, and
 * then their output goes through the parser to show how much of a value survives the trip.
 */
#include "ui/style/TextHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorbel;

namespace
{
TEST (TextHelpers, FormatsFrequenciesAsTabled)
{
    // From 10000 up the label has whole thousands, below that one decimal with a trailing .0
    // dropped: 9999 is 9.999k, rounds to 10.0 and reads "10k". The step to "k" looks at the
    // unrounded value, so 999.6 gives "1000".
    const std::pair<double, const char*> cases[] = {
        { 12500.0, "13k" }, { 10000.0, "10k" }, { 9999.0, "10k" }, { 20000.0, "20k" }, { 14499.0, "14k" },
        { 2040.0, "2k" }, { 2500.0, "2.5k" }, { 1049.0, "1k" }, { 1500.0, "1.5k" },
        { 1000.0, "1k" }, { 999.6, "1000" }, { 999.4, "999" }, { 440.4, "440" }, { 440.5, "441" },
        { 20.0, "20" }, { 0.0, "0" }, { std::numeric_limits<double>::infinity(), "0" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
        // Beyond the 64-bit integers the digits are still the value's (1e22 and 1e19 are exact doubles;
        // the largest double / 1000 as Python prints it).
        { 1.0e22, "10000000000000000000k" }, { -1.0e22, "-10000000000000000000000" }, { -2.6, "-2" },
        { std::numeric_limits<double>::max(), "179769313486231555533875053856505798803966983337549725144993764094185458651151213850686011511010749505456035650522295998956212676040672471104489198065086051951765829958310720251202056558639618106677688700051013325114820661488804874226791012312959433344499677148806642254843733913412106056943174918862798848k" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (formatFrequency (hz), juce::String (text)) << hz;
}

TEST (TextHelpers, ParsesFrequencyTextAsTabled)
{
    // Commas, case and a minus sign do not count, and text without digits gives 0.
    const std::pair<const char*, double> cases[] = {
        { "12,500Hz", 12500.0 }, { "2.5 kHz", 2500.0 }, { "1K", 1000.0 }, { "13k", 13000.0 },
        { "440", 440.0 }, { "k", 0.0 }, { "", 0.0 }, { "Hz", 0.0 }, { "-50", 50.0 },
        { "1,234Hz", 1234.0 }, { "2.5k", 2500.0 }, { " 80 hz ", 80.0 },
    };
    for (const auto& [text, hz] : cases)
        EXPECT_DOUBLE_EQ (parseFrequencyText (text), hz) << text;
}

TEST (TextHelpers, ReadsBackItsOwnFrequencyTexts)
{
    // These values lose nothing in the label; 12500 would come back from "13k" as 13000.
    for (const auto hz : { 20.0, 440.0, 999.0, 1500.0, 2000.0, 12000.0, 20000.0 })
        EXPECT_NEAR (parseFrequencyText (formatFrequency (hz)), hz, 1.0) << hz;
}

TEST (TextHelpers, HzEditTextRoundsHalvesToEvenAndGroupsThousands)
{
    // The sign takes no part in the grouping: -123 must not become "-,123Hz".
    const std::pair<double, const char*> cases[] = {
        { 12500.4, "12,500Hz" }, { 440.0, "440Hz" }, { 999.0, "999Hz" }, { -1234.5, "-1,234Hz" },
        { 1234.5, "1,234Hz" }, { 1235.5, "1,236Hz" }, { 0.5, "0Hz" }, { 1.5, "2Hz" }, { -123.0, "-123Hz" },
        { 1000.0, "1,000Hz" }, { 1234567.0, "1,234,567Hz" }, { -999999.0, "-999,999Hz" }, { 0.0, "0Hz" },
        { std::numeric_limits<double>::quiet_NaN(), "0Hz" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (formatHzEditText (hz), juce::String (text)) << hz;

    EXPECT_DOUBLE_EQ (parseFrequencyText (formatHzEditText (12500.4)), 12500.0);
}
} // namespace
