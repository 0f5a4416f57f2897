#pragma once

#include <juce_events/juce_events.h>

namespace sorbel::host
{
// Runs the host's message loop for a while, as a real host's would between calls: a plug-in
// delivers some news (a changed latency, for one) through it. Message thread.
void pumpMessages (int milliseconds);
} // namespace sorbel::host
