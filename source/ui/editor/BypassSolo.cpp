/*
 * Plays one unit alone by writing the bypass parameters, and puts the earlier states back
 * afterwards. No listener tells it of outside changes: stillValid() compares the live parameters
 * and the restore counter with what the solo left behind, and watchdog() has to be called
 * regularly to act on the answer. The button flags are brought up to date in watchdog() too, which
 * is why each change of the solo ends with a call to it.
 */
#include "ui/editor/BypassSolo.h"

#include "diagnostics/EventLog.h"
#include "processor/ParameterIds.h"
#include "ui/panels/PanelParameters.h"

namespace sorbel
{
namespace
{
const char* const unitBypassIds[BypassSolo::unitCount] = { pid::eqBypass,   pid::compBypass, pid::satBypass,
                                                           pid::deBypass,   pid::wideBypass, pid::limBypass };
const char* const unitNames[BypassSolo::unitCount] = { "EQ", "COMP", "SAT", "DE-DYN", "WIDE", "LIMITER" };
} // namespace

BypassSolo::BypassSolo (juce::AudioProcessorValueTreeState& state, const StateCounters& stateCounters, ButtonLookup lookup)
    : parameters (state), counters (stateCounters), buttonForUnit (std::move (lookup))
{
}

const char* BypassSolo::unitName (int u) noexcept
{
    return juce::isPositiveAndBelow (u, unitCount) ? unitNames[u] : "";
}

// The index is not checked here or in setUnitBypass(); callers pass 0 to unitCount - 1.
bool BypassSolo::isUnitBypassed (int u) const
{
    return sorbel::readParameter (parameters, unitBypassIds[u]) > 0.5f;
}

void BypassSolo::setUnitBypass (int u, bool bypassed)
{
    if (auto* parameter = parameters.getParameter (unitBypassIds[u]))
        parameter->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

// The pattern must be exact: with unit 2 soloed, unit 2 is not bypassed and the other five are.
// One bypass flipped by anyone, or one state restore since the start, makes the solo invalid.
bool BypassSolo::stillValid() const
{
    if (counters.stateRestoreCount.load() != savedRestoreCount || ! juce::isPositiveAndBelow (unit, unitCount))
        return false;
    for (int i = 0; i < unitCount; ++i)
        if (isUnitBypassed (i) != (i != unit))
            return false;
    return true;
}

void BypassSolo::restoreBypassStates()
{
    for (int i = 0; i < unitCount; ++i)
        if (isUnitBypassed (i) != savedBypass[static_cast<size_t> (i)])
            setUnitBypass (i, savedBypass[static_cast<size_t> (i)]);
}

void BypassSolo::toggle (int newUnit)
{
    if (! juce::isPositiveAndBelow (newUnit, unitCount))
        return;

    // A broken solo is dropped before the press is handled, so the press counts as a fresh start
    // and saves the present states instead of bringing back outdated ones.
    if (active && ! stillValid())
    {
        active = false;
        unit = -1;
    }

    if (active && newUnit == unit)
    {
        restoreBypassStates();
        // Cleared before watchdog(), which would otherwise take the restored states for a change
        // by hand and log that too.
        active = false;
        unit = -1;
        watchdog();
        appendEventLog ("Bypass solo off (" + juce::String (unitNames[newUnit]) + ", restored)");
        return;
    }

    // Moving the solo to another unit keeps the states from before the first solo, so that
    // turning it off always gives back what the user had.
    if (! active)
    {
        // Must come before the loop below overwrites the parameters.
        for (int i = 0; i < unitCount; ++i)
            savedBypass[static_cast<size_t> (i)] = isUnitBypassed (i);
        savedRestoreCount = counters.stateRestoreCount.load();
    }
    for (int i = 0; i < unitCount; ++i)
        if (isUnitBypassed (i) != (i != newUnit))
            setUnitBypass (i, i != newUnit);
    active = true;
    unit = newUnit;
    watchdog();
    appendEventLog ("Bypass solo on: " + juce::String (unitNames[newUnit]));
}

void BypassSolo::watchdog()
{
    if (active && ! stillValid())
    {
        active = false;
        unit = -1;
        appendEventLog ("Bypass solo ended (changed by hand or state loaded)");
    }

    // With no solo, -1 matches no unit, so every flag still set is cleared.
    const int s = active ? unit : -1;
    for (int u = 0; u < unitCount; ++u)
        if (auto* button = buttonForUnit != nullptr ? buttonForUnit (u) : nullptr)
            if (button->flagged != (s == u))
            {
                button->flagged = (s == u);
                button->repaint();
            }
}

void BypassSolo::end (const juce::String& reason)
{
    if (! active)
        return;
    restoreBypassStates();
    active = false;
    unit = -1;
    watchdog();
    appendEventLog ("Bypass solo ended: " + reason + " (restored)");
}
} // namespace sorbel
