/*
 * Checks how stored text becomes a number, and what happens to a setting when it does not. The
 * first test calls readStoredNumber directly with text and with numeric vars. The fixture tests
 * then put damaged numbers into a state document, a preset and the start-up file, next to a good
 * value that must still be applied. In each case the target is compared with the value it had
 * before.
 */
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "state/StateDocument.h"

#include "processor/ProcessorFixture.h"
#include "state/StateTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sorbel;
using test::plainValue;

TEST (StoredNumbers, OnlyPlainDecimalTextIsANumber)
{
    struct Case
    {
        juce::var value;
        bool isNumber;
        // Compared only when isNumber is true; the zeros in the refused rows are placeholders.
        double number;
    };
    // A var that already holds a number passes through, unless it is NaN or infinite. Text must be
    // a number from its first character to its last, so a blank, a suffix or a comma refuses it,
    // and 1e400 is refused because it overflows a double. The last of the long texts has exponent
    // 1 behind 1017 zeros, a value of only 10, and is refused all the same, while the single
    // padding zero in 1e-0300 is accepted.
    const Case cases[] = {
        { "1", true, 1.0 },          { "-0.5", true, -0.5 },       { "+2", true, 2.0 },
        { ".5", true, 0.5 },         { "5.", true, 5.0 },          { "1e3", true, 1000.0 },
        { "1E-3", true, 0.001 },     { "-12.25e+1", true, -122.5 }, { "2.700000047683716e-7", true, 2.700000047683716e-7 },
        { 3, true, 3.0 },            { 2.5, true, 2.5 },           { juce::int64 (-7), true, -7.0 },
        { "", false, 0 },            { "abc", false, 0 },          { "0x10", false, 0 },
        { "1e", false, 0 },          { " 1", false, 0 },           { "1 ", false, 0 },
        { "nan", false, 0 },         { "inf", false, 0 },          { "-inf", false, 0 },
        { "1e400", false, 0 },       { "--1", false, 0 },          { "1.2.3", false, 0 },
        { "e5", false, 0 },          { ".", false, 0 },            { "+", false, 0 },
        { "1,5", false, 0 },         { "0.5f", false, 0 },         { juce::var(), false, 0 },
        { std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { std::numeric_limits<double>::infinity(), false, 0 },
        // Far past what a double holds: JUCE's reader gave a finite value for these.
        { juce::String ("1") + juce::String::repeatedString ("0", 1017), false, 0 },
        { juce::String::repeatedString ("9", 1018), false, 0 },
        { juce::String ("1e") + juce::String::repeatedString ("0", 1017) + "1", false, 0 },
        { "3.14159265358979323846264338327950288419716939937510", true, 3.141592653589793 },
        { "1e-0300", true, 1.0e-300 },
    };

    for (const auto& c : cases)
    {
        const auto number = sorbel::readStoredNumber (c.value);
        // A hard assertion, so the loop stops at the first row whose verdict is wrong.
        ASSERT_EQ (number.has_value(), c.isNumber) << c.value.toString();
        if (number.has_value())
        {
            EXPECT_DOUBLE_EQ (*number, c.number) << c.value.toString();
        }
    }
}

// A damaged number leaves its target as it was, as NaN always did, on every path that reads one.
class MalformedNumbers : public ::testing::Test
{
protected:
    void SetUp() override { test::clearTestHome(); }
    void TearDown() override { test::clearTestHome(); }

    static juce::String presetWith (const juce::String& text)
    {
        // The second parameter is a valid one, which shows that a bad number costs only its own
        // entry. The text is inserted without escaping, so it must not contain quotes or markup.
        return "<State><PARAM id=\"comp_ratio\" value=\"" + text + "\"/><PARAM id=\"lim_ceil\" value=\"-2\"/></State>";
    }
};

TEST_F (MalformedNumbers, AreAbsentInStatesPresetsAndTheStartupFile)
{
    struct Case
    {
        const char* text;
        bool applied; // a number: the value is taken
    };
    const Case cases[] = {
        { "", false }, { "abc", false }, { "0x10", false }, { "1e", false }, { " 1", false },
        { "nan", false }, { "2.5", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\"");
        // The ratio is set to 3.0 beforehand, which is neither the 2.5 in the document nor the
        // default of 2.0. A result of 3.0 therefore means the value was left alone, not reset.
        const auto expectedRatio = c.applied ? 2.5f : 3.0f;

        {
            MasteringChainProcessor p;
            test::setParameter (p, pid::compRatio, 3.0f);
            const auto document = juce::parseXML (presetWith (c.text));
            ASSERT_NE (document, nullptr);
            test::restoreDocument (p, *document);
            EXPECT_NEAR (plainValue (p, pid::compRatio), expectedRatio, 1.0e-4f) << "state";
            EXPECT_NEAR (plainValue (p, pid::limCeil), -2.0f, 1.0e-4f) << "state";
        }
        {
            MasteringChainProcessor p;
            test::setParameter (p, pid::compRatio, 3.0f);
            const auto text = presetWith (c.text);
            // A preset gives defaults to the parameters it does not name, but comp_ratio is named
            // here, with a bad number. It keeps its 3.0 instead of falling back to 2.0.
            ASSERT_TRUE (p.applyPresetKeepingDisplay (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8())));
            EXPECT_NEAR (plainValue (p, pid::compRatio), expectedRatio, 1.0e-4f) << "preset";
            EXPECT_NEAR (plainValue (p, pid::limCeil), -2.0f, 1.0e-4f) << "preset";
        }
        {
            // The file must be written before the processor is constructed, as that is when it is
            // read. It stays in place for the next pass of the loop, where the first two
            // processors start from it too; they check only the ratio and the ceiling, which it
            // does not name.
            const auto file = test::testHome().getChildFile ("Documents/VELT Audio/SORBEL/startup-defaults.xml");
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText ("<SORBELStartup gon_zoom=\"" + juce::String (c.text) + "\" uiZoomScale=\""
                                               + c.text + "\" uiThemeId=\"2\"/>"));
            MasteringChainProcessor p;
            EXPECT_NEAR (plainValue (p, pid::gonZoom), c.applied ? 2.5f : 1.0f, 1.0e-3f) << "start-up";
            EXPECT_DOUBLE_EQ (p.getStoredUiSettings().uiZoomScale.load(), c.applied ? 2.5 : 1.0) << "start-up";
            // The theme is valid in every row, so a 2 here proves that the file was read and that
            // only the damaged entries were passed over.
            EXPECT_EQ (p.getStoredUiSettings().uiThemeId.load(), 2) << "start-up";
        }
    }
}

TEST_F (MalformedNumbers, AStoredZoomThatIsNoNumberLeavesTheZoom)
{
    for (const auto* text : { "", "abc", "0x10", "1e", " 1" })
    {
        MasteringChainProcessor p;
        // 1.5 differs from the 1.0 a new processor starts with, so a zoom that was reset would not
        // pass for one that was kept.
        p.setUiZoomScale (1.5, false);
        auto document = test::saveDocument (p);
        ASSERT_NE (document, nullptr);
        document->setAttribute ("uiZoomScale", text);
        test::restoreDocument (p, *document);
        EXPECT_DOUBLE_EQ (p.getStoredUiSettings().uiZoomScale.load(), 1.5) << '"' << text << '"';
    }
}
} // namespace
