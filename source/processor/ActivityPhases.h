#pragma once

// The slow operations of the processor, as bits of the activity mask (bit n = 1 << n). The names
// the support report prints are in the diagnostic texts of the event log.
namespace sorbel
{
enum ActivityPhase : int
{
    phaseLatencyReport = 1,
    phaseStateSave = 2,
    phaseStateLoad = 3,
    phasePrepare = 4,
    phaseEditorCreate = 5,
    phaseEditorDestroy = 6,
    phaseSettingsApply = 7,
    phaseKnobGesture = 8
};
} // namespace sorbel
