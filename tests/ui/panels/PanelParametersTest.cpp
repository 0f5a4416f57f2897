// A parameter's raw value found once (the panels' per-frame reads): it follows every move of the
// parameter as the parameter itself reports it, and gives the fallback for an ID the tree lacks.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace sorbel;

TEST (PanelParameters, AValueFoundOnceFollowsTheParameterAsItMoves)
{
    MasteringChainProcessor processor;
    auto& state = processor.getValueTreeState();

    // A continuous one with a skew, switches, a choice and a power (fallback 1).
    struct Case
    {
        const char* id;
        float fallback;
    };
    const std::array<Case, 6> cases { { { pid::limRelease, 0.0f },
                                        { pid::limBypass, 0.0f },
                                        { pid::limPower, 1.0f },
                                        { pid::limMode, 0.0f },
                                        { pid::eqModel, 0.0f },
                                        { pid::deHq, 0.0f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const RawParameter value (state, c.id, c.fallback);
        auto* parameter = state.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_TRUE (value.exists());
        for (const float normalised : { 0.0f, 0.37f, 1.0f, 0.81f, 0.5f })
        {
            parameter->setValueNotifyingHost (normalised);
            // The real value as the parameter itself works it out from its normalised one.
            const float expected = parameter->convertFrom0to1 (parameter->getValue());
            EXPECT_EQ (value.get(), expected) << "at " << normalised;
            EXPECT_EQ (value.get(), sorbel::readParameter (state, c.id, c.fallback)) << "at " << normalised;
        }
    }
}

TEST (PanelParameters, AnIdTheTreeLacksReadsAsItsFallback)
{
    MasteringChainProcessor processor;
    auto& state = processor.getValueTreeState();
    for (const float fallback : { 0.0f, 1.0f, -3.5f })
    {
        const RawParameter value (state, "no_such_parameter", fallback);
        EXPECT_FALSE (value.exists());
        EXPECT_EQ (value.get(), fallback);
    }
}
} // namespace
