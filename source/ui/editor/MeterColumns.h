#pragma once

#include "ui/editor/HeaderWidgets.h"
#include "ui/editor/MeterRangeButton.h"
#include "ui/views/MeterComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace sorbel
{
// The two meter columns at the window's sides: the four level meters (input left and right,
// output left and right, each pair mirrored), their range captions with the "+" and "-" buttons,
// the RESET buttons and captions, and on the input side the input gain fader and DC CUT. Owns all
// of them; it reaches the parameters only through the fader's and DC CUT's attachments. What
// the meters show comes from the editor's meter pass. Message thread.
class MeterColumns
{
public:
    MeterColumns (juce::Component& content, juce::AudioProcessorValueTreeState& parameters);

    // The output RESET was pressed (after the output meters' range went back to 1).
    std::function<void()> onOutputReset;

    // Styles every control and adds it to the content, the meters first, so that the controls
    // that lie over them are above.
    void attach();
    // Places every control at its design position; the controls over the meters go to the front.
    void layout();
    // Once a pass: the range captions and the "+"/"-" colours for the meters' zoom, each set only
    // when it changes.
    void updateRangeCaptions();

    MeterComponent& getMeter (int index) noexcept { return meters[static_cast<size_t> (index & 3)]; }
    std::array<MeterComponent, 4>& getMeters() noexcept { return meters; }
    OverlayFader& getInputFader() noexcept { return inputFader; }

private:
    juce::Component& content;
    juce::AudioProcessorValueTreeState& parameters;

    std::array<MeterComponent, 4> meters; // input left, input right, output left, output right
    juce::Label inputCaption, outputCaption;
    juce::TextButton inputResetButton { "RESET" }, outputResetButton { "RESET" };
    juce::Label inputRangeLabel, outputRangeLabel;
    // What the pass last gave each side's range caption and "+"/"-" colours (the zoom NaN and
    // no colours before the first pass): a caption is formatted, and a colour set, only when it
    // changes.
    struct RangeShown
    {
        float zoom = std::numeric_limits<float>::quiet_NaN();
        juce::Colour plus, minus;
        bool coloured = false;
    };
    std::array<RangeShown, 2> rangeShown;
    MeterRangeButton inputPlus { "+" }, inputMinus { "-" }, outputPlus { "+" }, outputMinus { "-" };
    OverlayFader inputFader;
    juce::Label faderValueLabel;
    juce::TextButton dcCutButton { "DC CUT" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> faderAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dcCutAttachment;

    JUCE_DECLARE_NON_COPYABLE (MeterColumns)
};
} // namespace sorbel
