#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace sorbel
{
class CompressorPanel;
class CorrelationView;
class DeEsserPanel;
class EQPanel;
class FFTMeterComponent;
class LimiterPanel;
class MasteringChainProcessor;
class MasteringLookAndFeel;

// How the editor connects its views and panels, which know nothing of each other or of the
// processor: the closures behind their callbacks, the listen requests they pass to the audio
// thread, and the view settings they write back into the processor's view state so that the host
// saves them. Keeps no state: each closure holds the views and the processor it reaches, named in
// WiredViews, and those outlive the callbacks (the editor owns both). Message thread.

// The views whose callbacks connectEditorViews sets, and what else those callbacks touch.
struct WiredViews
{
    FFTMeterComponent& analyser;
    CorrelationView& imageView;
    EQPanel& eqPanel;
    CompressorPanel& compressorPanel;
    DeEsserPanel& deEsserPanel;
    LimiterPanel& limiterPanel;
    MasteringLookAndFeel& lookAndFeel;
};

// Sets the views' callbacks: TIPS, the analyser's settings and start-up view, the limiter's
// history mode, the EQ's gain memories, the pause of the analyser while a menu of this editor is
// open, and the analyser's drags that start and end the units' listens.
void connectEditorViews (MasteringChainProcessor& processor, const WiredViews& views);

// Switches the tips on or off for every editor, with a line in the event log.
void switchTips (bool on);

// Moves the limiter's input trim by deltaDb (clamped to its range) in one gesture and starts the
// trim's flash; returns the change made.
float applyLimiterInputGain (juce::AudioProcessorValueTreeState& parameters, LimiterPanel& limiterPanel, float deltaDb);

// Gives every slider under `root` the SHIFT fine drag, and the small widgets their whole-pixel
// cached pictures.
void armFineDragAndBuffering (juce::Component& root);
} // namespace sorbel
