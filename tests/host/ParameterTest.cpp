/*
 * Compares what a host sees of the loaded plug-in's parameters with params::table, then changes
 * parameters by text. The first suite reads the description taken once when the suite loaded its
 * instance, and matches it with the table by index. The second sends NAME=VALUE strings to the
 * live instance through host::applyAssignment and checks the text that comes back. The index
 * checks rest on the hosted list starting with the table's parameters in the table's order.
 */
#include "HostedSorbel.h"

#include "host/Description.h"
#include "host/ParameterAccess.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sorbel;

class HostedParameters : public hosttest::HostedSuite
{
protected:
    void SetUp() override
    {
        HostedSuite::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code would go on with no plug-in loaded.
        if (HasFatalFailure())
            return;
        // More entries than the table has are fine, since the VST3 client adds a bypass parameter;
        // fewer would make hosted() read past the end.
        ASSERT_GE (description.parameters.size(), static_cast<size_t> (params::numParameters));
    }

    static const host::ParameterInfo& hosted (int index)
    {
        return description.parameters[static_cast<size_t> (index)];
    }
};

// The normalised position of a value in [minimum, maximum] with JUCE's skew: proportion^skew.
float normalised (const params::Definition& spec, float value)
{
    // With a range of 0 to 100 and a skew of 0.5, the value 25 has proportion 0.25 and lands at
    // 0.25^0.5 = 0.5.
    const auto proportion = (value - spec.minimum) / (spec.maximum - spec.minimum);
    return spec.skew == 1.0f ? proportion : std::pow (proportion, spec.skew);
}

int expectedSteps (const params::Definition& spec)
{
    switch (spec.kind)
    {
        case params::Kind::toggle:  return 2;
        case params::Kind::choice:  return spec.items.size;
        case params::Kind::integer:
        case params::Kind::floating: break;
    }

    return 0;
}

TEST_F (HostedParameters, NamesFollowTheLayoutOrder)
{
    for (int i = 0; i < params::numParameters; ++i)
        EXPECT_EQ (hosted (i).name, params::table[i].name) << "parameter " << i;
}

TEST_F (HostedParameters, AutomatableFlagsMatchTheTable)
{
    for (int i = 0; i < params::numParameters; ++i)
        EXPECT_EQ (hosted (i).automatable, params::table[i].automatable) << params::table[i].name;
}

// JUCE publishes switches and choices to VST3 with a step count; its integer parameters are not
// marked discrete and reach hosts as continuous, like floats.
TEST_F (HostedParameters, SwitchesAndChoicesAreSteppedFloatsContinuous)
{
    for (int i = 0; i < params::numParameters; ++i)
    {
        const auto& spec = params::table[i];
        SCOPED_TRACE (spec.name);

        if (spec.kind == params::Kind::floating)
        {
            EXPECT_FALSE (hosted (i).discrete);
        }
        else if (spec.kind != params::Kind::integer)
        {
            EXPECT_TRUE (hosted (i).discrete);
            EXPECT_EQ (hosted (i).numSteps, expectedSteps (spec));
        }
    }
}

TEST_F (HostedParameters, NormalisedDefaultsMatchTheTable)
{
    for (int i = 0; i < params::numParameters; ++i)
    {
        const auto& spec = params::table[i];
        // The skew is applied to floating parameters only; the others are expected to map
        // linearly, so a default of 1 in a range of 0 to 4 would sit at 0.25.
        const auto expected = spec.kind == params::Kind::floating
                                  ? normalised (spec, spec.defaultValue)
                                  : (spec.defaultValue - spec.minimum) / (spec.maximum - spec.minimum);

        EXPECT_NEAR (hosted (i).defaultValue, expected, 1.0e-5f) << spec.name;
    }
}

struct DefaultTextCase
{
    const char* name;
    const char* text;
};

// Default texts as the host shows them, one case per text style.
constexpr DefaultTextCase defaultTexts[] = {
    { "EQ Freq 0", "80 Hz" },         { "EQ Freq 4", "12.0 kHz" },     { "HiCut Freq", "48.0 kHz" },
    { "EQ Type 0", "LS" },            { "EQ Type 4", "HS" },           { "EQ En 0", "On" },
    { "Comp Mode", "BUS" },           { "Comp Key Slope", "24" },      { "Comp LR Link", "100" },
    { "Comp Threshold", "-18.0" },    { "Lim Mode", "STANDARD" },      { "Lim Quality", "HQ|MAX" },
    { "Lim Ceiling", "-0.30" },       { "Lim Impact", "0" },           { "Wide Partial Mode", "PARTIAL W S1" },
    { "Sat Mix", "20 %" },            { "Sat Dry/Wet", "50 %" },       { "Sat Even/Odd", "0.000" },
    { "Input Gain", "0.00" },         { "Engine comp", "1" },          { "EQ Bypass", "Off" },
};

int indexOfName (const char* name)
{
    for (int i = 0; i < params::numParameters; ++i)
        if (juce::String (params::table[i].name) == name)
            return i;

    return -1;
}

TEST_F (HostedParameters, DefaultTextsReadAsPublished)
{
    for (const auto& c : defaultTexts)
    {
        const auto index = indexOfName (c.name);
        // A name missing from the table gives -1, which hosted() would cast to a huge index.
        ASSERT_GE (index, 0) << c.name << " is not in the table";
        EXPECT_EQ (hosted (index).defaultText, c.text) << c.name;
    }
}

// Setting values the way the sorbel-host --set option does.
class ParameterAssignment : public HostedParameters
{
protected:
    // Folds both outcomes into one string, so a test can compare either the applied text or the
    // error. The instance is shared by the suite and keeps the value for the tests that follow.
    juce::String assign (const juce::String& assignment)
    {
        juce::String applied;
        const auto result = host::applyAssignment (*plugin, assignment, applied);
        return result.wasOk() ? applied : "error: " + result.getErrorMessage();
    }
};

TEST_F (ParameterAssignment, ChoiceIsSetByItsText)
{
    // Name and value match without regard to case, and the reply uses the parameter's own
    // spelling.
    EXPECT_EQ (assign ("Comp Mode=OPTO"), "Comp Mode = OPTO");
    EXPECT_EQ (assign ("comp mode=vari-mu"), "Comp Mode = VARI-MU");
    EXPECT_EQ (assign ("Comp Mode=BUS"), "Comp Mode = BUS");
}

TEST_F (ParameterAssignment, FloatIsSetByTypedText)
{
    EXPECT_EQ (assign ("Comp Threshold=-30"), "Comp Threshold = -30.0");
    EXPECT_EQ (assign ("Comp Threshold=-18"), "Comp Threshold = -18.0");
}

TEST_F (ParameterAssignment, ParameterIsFoundByIndex)
{
    // On and Off only make sense if parameter 3 is a switch, so a reordered table stops the test
    // here.
    ASSERT_EQ (params::table[3].kind, params::Kind::toggle);
    EXPECT_EQ (assign ("3=Off"), juce::String (params::table[3].name) + " = Off");
    EXPECT_EQ (assign ("3=On"), juce::String (params::table[3].name) + " = On");
}

TEST_F (ParameterAssignment, TrailingNGivesANormalisedValue)
{
    EXPECT_EQ (assign ("Lim Mode=0n"), "Lim Mode = -");
    EXPECT_EQ (assign ("Lim Mode=0.25n"), "Lim Mode = STANDARD");
}

TEST_F (ParameterAssignment, UnknownNamesAndValuesAreErrors)
{
    // The start of each message shows which step refused: finding the name, reading the value,
    // splitting at the equals sign, or the range of a normalised value.
    EXPECT_TRUE (assign ("No Such Parameter=1").startsWith ("error: no parameter named"));
    EXPECT_TRUE (assign ("Comp Mode=LOUD").startsWith ("error: Comp Mode:"));
    EXPECT_TRUE (assign ("Comp Mode").startsWith ("error: expected NAME=VALUE"));
    EXPECT_TRUE (assign ("Lim Mode=2n").startsWith ("error: Lim Mode: a normalised value"));
}
} // namespace
