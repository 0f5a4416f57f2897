#include "ui/style/TextHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorbel::ui;

namespace
{
TEST (TextHelpers, FormatsFrequenciesAsTabled)
{
    const std::pair<double, const char*> cases[] = {
        { 12500.0, "13k" }, { 10000.0, "10k" }, { 9999.0, "10k" }, { 20000.0, "20k" }, { 14499.0, "14k" },
        { 2040.0, "2k" }, { 2500.0, "2.5k" }, { 1049.0, "1k" }, { 1500.0, "1.5k" },
        { 1000.0, "1k" }, { 999.6, "1000" }, { 999.4, "999" }, { 440.4, "440" }, { 440.5, "441" },
        { 20.0, "20" }, { 0.0, "0" }, { std::numeric_limits<double>::infinity(), "0" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
    };
    for (const auto& [hz, text] : cases)
        EXPECT_EQ (formatFrequency (hz), juce::String (text)) << hz;
}

TEST (TextHelpers, ParsesFrequencyTextAsTabled)
{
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
    for (const auto hz : { 20.0, 440.0, 999.0, 1500.0, 2000.0, 12000.0, 20000.0 })
        EXPECT_NEAR (parseFrequencyText (formatFrequency (hz)), hz, 1.0) << hz;
}

TEST (TextHelpers, HzEditTextRoundsHalvesToEvenAndGroupsThousands)
{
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
