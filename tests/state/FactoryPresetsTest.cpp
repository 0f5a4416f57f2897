/*
 * Checks the built-in presets from the outside: the list of names, then the bytes stored under
 * each name, parsed as XML and compared with the tables here and with the parameter table. One
 * index ties a name to its row of expected values, while a second table holds what the presets
 * have in common. Each document must carry the parameters in table order before their values are
 * compared, so a missing one cannot pass as zero. A last test asks for near-miss names and expects
 * empty data.
 */
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "state/FactoryPresets.h"
#include "state/SafeXml.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace sorbel;

// The order counts twice: the listing must equal it, and a name's position picks its line in rows.
// A preset inserted here needs its row at the same position.
const juce::StringArray factoryNames {
    "01 Partial Origin", "02 Partial Instant Clarity", "03 Partial Air Sheen", "04 Partial De-Harsh",
    "05 Partial Warm Body", "06 Partial Tight Bass", "07 Partial Sub Anchor", "08 Partial Master Polish",
    "09 Clean Master", "10 Warm Tape", "11 Bright Pop", "12 Gentle Glue",
    "13 Deep and Wide", "14 Vocal Focus", "15 Loud Club", "16 Voice Podcast",
};

// The values that tell the sixteen apart, one row per preset in list order.
const char* const rowIds[] = { pid::eqModel, pid::compMode, pid::compRatio, pid::compThresh, pid::satMode,
                               pid::satDrive, pid::deMode, pid::de2En, pid::wideAmt, pid::wideSsMode,
                               pid::limMode, pid::limCeil, pid::limDitherEn };

// Columns follow rowIds. For example, rows[14][11] is -0.9, the pid::limCeil value of "15 Loud
// Club".
const float rows[16][13] = {
    { 11, 1, 1.5f, -16, 8, 2.4f, 5, 0, 0.25f, 0, 1, -1, 1 },
    { 11, 1, 1.4f, -16, 0, 1, 5, 0, 0, 1, 1, -1, 0 },
    { 11, 5, 1.3f, -17, 0, 1, 5, 0, 0.2f, 0, 4, -1, 0 },
    { 12, 1, 1.5f, -16, 0, 1, 5, 0, 0, 1, 4, -1, 0 },
    { 11, 7, 1.6f, -16, 1, 3.6f, 5, 1, 0, 1, 2, -1, 0 },
    { 11, 4, 1.8f, -15, 0, 1, 8, 0, 0, 0, 1, -1, 0 },
    { 11, 1, 1.4f, -14, 0, 1, 8, 1, 0, 0, 2, -1, 0 },
    { 11, 1, 1.3f, -19, 0, 1, 5, 0, 0.12f, 0, 4, -1, 0 },
    { 0, 1, 1.5f, -15, 0, 1, 0, 1, 0, 1, 4, -1, 0 },
    { 2, 7, 1.6f, -16, 0, 5.5f, 5, 0, 0, 1, 2, -1, 0 },
    { 1, 0, 2, -16, 0, 1, 5, 1, 0.22f, 0, 1, -1, 0 },
    { 0, 7, 1.4f, -19, 0, 1, 0, 1, 0, 1, 4, -1, 0 },
    { 0, 1, 1.5f, -15, 0, 1, 0, 1, 0.55f, 0, 1, -1, 0 },
    { 0, 2, 1.8f, -17, 0, 1, 5, 1, 0.15f, 0, 3, -1, 0 },
    { 1, 6, 2.6f, -15, 7, 3.4f, 5, 0, 0.18f, 0, 1, -0.9f, 0 },
    { 0, 7, 2.6f, -22, 0, 1, 5, 0, 0, 0, 4, -1.5f, 0 },
};

// Shared by all sixteen.
const std::map<std::string, float> commonValues {
    { pid::eqPower, 1 }, { pid::compPower, 1 }, { pid::satPower, 1 }, { pid::dePower, 1 }, { pid::widePower, 1 },
    { pid::limPower, 1 }, { pid::masterPower, 1 }, { pid::dcCut, 1 }, { pid::inGain, 0 }, { pid::matchEn, 0 },
    { pid::unityRender, 1 }, { pid::monDim, 0 }, { pid::monPol, 0 }, { pid::monoMonitor, 0 }, { pid::eqListen, 0 },
    { pid::deListen, 0 }, { pid::gonPersist, 1 }, { pid::gonSpeed, 1 }, { pid::gonType, 0 }, { pid::gonZoom, 1 },
    { pid::widePartialAdd, 0 },
};

// Parameters with this prefix must be absent from a preset, so both loops over the table leave
// them out.
bool isEngineId (const juce::String& id) { return id.startsWith ("eng_"); }

TEST (FactoryPresets, SixteenAreListedInNumericOrder)
{
    EXPECT_EQ (sorbel::listFactoryPresetNames(), factoryNames);
}

TEST (FactoryPresets, EachIsAWholeStateDocumentWithItsRow)
{
    for (int preset = 0; preset < factoryNames.size(); ++preset)
    {
        const auto& name = factoryNames[preset];
        const auto bytes = sorbel::getFactoryPresetData (name);
        const auto xml = sorbel::parseUntrustedXmlBytes (bytes.getData(), static_cast<int> (bytes.getSize()));
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_EQ (xml->getTagName(), "State");
        // Checked on the raw bytes, because the parsed tree no longer shows the declaration or its
        // CR LF.
        EXPECT_TRUE (juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()))
                         .startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

        // The fallback of -1 makes a missing attribute fail even at position 2, where the expected
        // entry is 0.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (xml->getIntAttribute ("chainOrder" + juce::String (i), -1), (std::array { 1, 2, 0, 3 })[static_cast<size_t> (i)]) << name;

        std::map<std::string, float> values;
        juce::StringArray ids;
        for (const auto* child : xml->getChildIterator())
        {
            ASSERT_EQ (child->getTagName(), "PARAM") << name;
            const auto id = child->getStringAttribute ("id");
            ids.add (id);
            values[id.toStdString()] = static_cast<float> (child->getDoubleAttribute ("value"));
        }

        juce::StringArray expectedIds;
        for (const auto& parameter : params::table)
            if (! isEngineId (parameter.id))
                expectedIds.add (parameter.id);

        // StringArray compares element by element, so a missing, extra, repeated or reordered id
        // fails here. The map alone would hide a repeat by keeping the last value.
        ASSERT_EQ (ids, expectedIds) << name;

        for (const auto& parameter : params::table)
        {
            if (isEngineId (parameter.id))
                continue;

            // Both bounds are inclusive, and a NaN fails because neither comparison holds for it.
            EXPECT_TRUE (values[parameter.id] >= parameter.minimum && values[parameter.id] <= parameter.maximum) << name << ' ' << parameter.id;
        }

        for (size_t column = 0; column < std::size (rowIds); ++column)
            EXPECT_FLOAT_EQ (values[rowIds[column]], rows[preset][column]) << name << ' ' << rowIds[column];

        for (const auto& [id, value] : commonValues)
            EXPECT_FLOAT_EQ (values[id], value) << name << ' ' << id;
    }
}

TEST (FactoryPresets, NamesMatchExactly)
{
    // Wrong case, a trailing space, a dropped number and an added extension each have to miss; the
    // lookup does no trimming or case folding.
    for (const auto* name : { "09 clean master", "09 Clean Master ", "Clean Master", "09 Clean Master.sorbelpreset", "" })
        EXPECT_TRUE (sorbel::getFactoryPresetData (name).isEmpty()) << '"' << name << '"';
}
} // namespace
