#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel::host
{
// Runs the host's message loop until the host's figure of a prepared VST3 plug-in's latency is
// the figure the plug-in itself gives now, and returns it. JUCE's VST3 hosting reads the latency
// before the plug-in prepares, and the prepared figure comes back later through restartComponent,
// which a JUCE plug-in without the host's run loop sends from a message thread of its own: on a
// busy machine that thread can run after any fixed wait. Bounded by `longestMs` (a plug-in that
// never sends its news leaves the host's figure as it is). A plug-in in another format returns at
// once. Message thread.
int awaitLatencyNews (juce::AudioPluginInstance& instance, int longestMs = 10000);
} // namespace sorbel::host
