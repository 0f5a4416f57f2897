#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A "+" or "-" range button under a meter pair. The meter pass colours it (its button colour)
// while the pair is magnified ("+", green) or shrunk ("-", orange), and dim otherwise; the
// look-and-feel's plate has one fill for every button, so the colour is laid over the plate here,
// under the caption. Message thread.
namespace sorbel
{
class MeterRangeButton : public juce::TextButton
{
public:
    explicit MeterRangeButton (const juce::String& caption);

    void paintButton (juce::Graphics&, bool over, bool down) override;
};
} // namespace sorbel
