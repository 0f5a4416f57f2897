#pragma once

// What the first editor of a process would otherwise make while the user waits for its window:
// the embedded typefaces (every glyph of five faces) and the FFT plans of the analyser and the
// image view (FFTW's planner remembers a size once it has planned it). They are made once per
// process, on a thread of their own that the first prepareToPlay starts, never on the audio
// thread. An editor that opens before the thread is done makes nothing twice: each of them is
// made once, under its own guard, by whichever thread asks first.
namespace sorbel
{
// Starts the warm-up thread the first time it is called in the process; later calls do nothing.
// Returns at once; the module's unload waits for the thread. Any thread but the audio thread.
void startEditorWarmUp();
} // namespace sorbel
