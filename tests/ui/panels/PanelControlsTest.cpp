// The shared panel rows: a knob row that travels 5 Hz .. 48 kHz on a log scale (the EQ's cut
// lines) lies over its parameter's own skewed range, while a plain row keeps the parameter's.

#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/panels/EQPanel.h"
#include "ui/panels/PanelControls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sorbel;

// Where a frequency sits on a 5 Hz .. 48 kHz log travel, worked out here from the two ends.
double logProportion (double hz)
{
    return std::log (hz / 5.0) / std::log (48000.0 / 5.0);
}

TEST (PanelControls, ALogFrequencyRowTravelsFiveHertzToFortyEightKilohertzWhateverTheParametersSkew)
{
    MasteringChainProcessor processor;
    auto& state = processor.getValueTreeState();
    juce::Component panel;
    juce::Slider logKnob, plainKnob;
    PanelBindings bindings { state }; // after the knobs: its attachments leave them when it goes
    addKnob (panel, bindings, { logKnob, nullptr, "", pid::locutFreq, {}, std::nullopt, {}, nullptr, {}, {}, true });
    addKnob (panel, bindings, { plainKnob, nullptr, "", pid::locutFreq, {}, std::nullopt });
    EQPanel eq { state };

    auto* parameter = state.getParameter (pid::locutFreq);
    ASSERT_NE (parameter, nullptr);
    for (const double hz : { 5.0, 20.0, 80.0, 489.9, 1000.0, 12000.0, 48000.0 })
    {
        SCOPED_TRACE (juce::String (hz) + " Hz");
        EXPECT_NEAR (logKnob.valueToProportionOfLength (hz), logProportion (hz), 1e-6);
        for (auto& cut : eq.cuts)
            EXPECT_NEAR (cut.frequency.valueToProportionOfLength (hz), logProportion (hz), 1e-6);
        // The parameter's own skew places the middle frequencies elsewhere.
        EXPECT_NEAR (plainKnob.valueToProportionOfLength (hz), parameter->convertTo0to1 (static_cast<float> (hz)), 1e-5);
    }
    EXPECT_GT (std::abs (plainKnob.valueToProportionOfLength (489.9) - 0.5), 0.05) << "the parameter's travel is not already the log one";
}
} // namespace
