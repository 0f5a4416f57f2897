#pragma once

#include "processor/StateRecords.h"
#include "ui/style/BypassButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

namespace sorbel
{
// Bypass solo: one unit (0..3 the chain modules, 4 width, 5 limiter) plays alone while every
// other unit is bypassed; turning it off, or touching another unit, gives back the bypass states
// from before the first solo. A state restore or a bypass changed by hand ends it without
// restoring. Owns the saved states; it changes only the six bypass parameters, reads the
// processor's restore counter and flags the units' BYPASS buttons. Message thread.
class BypassSolo
{
public:
    // The BYPASS button of a unit, or nullptr while there is none.
    using ButtonLookup = std::function<BypassButton* (int unit)>;

    BypassSolo (juce::AudioProcessorValueTreeState& parameters, const StateCounters& counters, ButtonLookup buttonForUnit);

    static constexpr int unitCount = 6;
    // The unit's name in the event log: "EQ", "COMP", "SAT", "DE-DYN", "WIDE", "LIMITER".
    static const char* unitName (int unit) noexcept;

    // Starts the solo on a unit, moves it there, or (on the soloed unit) ends it and restores.
    void toggle (int unit);
    // Ends a solo the user or a state change has broken, and flags the soloed unit's BYPASS.
    void watchdog();
    // Ends the solo and restores the states from before it.
    void end (const juce::String& reason);

    bool isActive() const noexcept { return active; }
    int getUnit() const noexcept { return unit; }

private:
    bool isUnitBypassed (int unit) const;
    void setUnitBypass (int unit, bool bypassed);
    bool stillValid() const;
    void restoreBypassStates();

    juce::AudioProcessorValueTreeState& parameters;
    const StateCounters& counters;
    ButtonLookup buttonForUnit;
    bool active = false;
    int unit = -1;
    std::array<bool, unitCount> savedBypass {};
    int savedRestoreCount = 0;
};
} // namespace sorbel
