#pragma once

#include <juce_events/juce_events.h>

namespace sorbel::host
{
// Runs the host's message loop for a while, as a real host's would between calls: a plug-in
// delivers some news (a changed latency, for one) through it. Runs at least `milliseconds`, then
// on until the queue has settled (quiet for 20 ms, or only the hosting's own periodic timer beat
// for a few beats), and never more than 5 s. Message thread.
void pumpMessages (int milliseconds);

// Runs the host's message loop for the given time, as it runs while a user looks at an open
// editor: an editor's timers and repaints keep the queue busy, so it never settles and
// pumpMessages would run to its cap. Between messages it sleeps in the loop's own wait, as a
// host's does (no polling of its own to add to what an editor costs); it may overrun the time by
// up to the gap to the next message, which with a plug-in loaded is at most a beat of the
// hosting's 60 Hz timer. Message thread.
void runMessageLoopFor (int milliseconds);
} // namespace sorbel::host
