// The editor's periphery: the input blocker over the whole editor. Message thread.

#include "ui/editor/EditorPeriphery.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/TipTable.h"
#include "ui/panels/PanelParameters.h"
#include "ui/style/ThemeColours.h"
#include "ui/style/UiPreferences.h"

#include <memory>


//==================================================================================================
namespace sorbel
{
MasteringChainEditor::InputBlocker::InputBlocker()
{
    // Takes the clicks itself; the second argument is for child components, and none are added
    // here.
    setInterceptsMouseClicks (true, false);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (false);
}

MasteringChainEditor::InputBlocker::~InputBlocker() = default;

void MasteringChainEditor::InputBlocker::attach (MasteringChainProcessor& owner)
{
    // Set before the clock is joined, so the first poll already has a processor to ask.
    processor = &owner;
    pollClock.joinFrameClockEvery (pollIntervalMs);
}

void MasteringChainEditor::InputBlocker::poll()
{
    if (processor == nullptr)
        return;
    const bool busy = processor->isNonRealtime() || processor->isHostRecording();
    // Visibility is the only state kept: while the flags agree with it a poll changes nothing, so
    // toFront runs once as the blocker appears, not ten times a second.
    if (busy == isVisible())
        return;
    setVisible (busy);
    if (busy)
        toFront (false);
}
} // namespace sorbel
