#pragma once

#include <juce_events/juce_events.h>

namespace sorbel::host
{
// Runs the host's message loop for a while, as a real host's would between calls: a plug-in
// delivers some news (a changed latency, for one) through it. Runs at least `milliseconds`, then
// on until the queue has settled (quiet for 20 ms, or only the hosting's own periodic timer beat
// for a few beats), and never more than 5 s. Message thread.
void pumpMessages (int milliseconds);

// Runs the host's message loop for exactly the given time, as it runs while a user looks at an
// open editor: an editor's timers and repaints keep the queue busy, so it never settles and
// pumpMessages would run to its cap. Message thread.
void runMessageLoopFor (int milliseconds);
} // namespace sorbel::host
