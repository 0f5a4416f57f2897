#pragma once

#include <cstdint>
#include <mutex>

/*  SORBEL's FFT engine.

    Every juce::dsp::FFT the plug-in builds (analyser, linear-phase and partial models, band
    convolution, ...) runs on FFTW3 in single precision through this engine, which ranks above
    JUCE's own fallback. Nothing calls the engine directly: JUCE asks it for an instance when a
    juce::dsp::FFT is constructed, and falls back to its own engine for sizes outside 32 to
    16,777,216 points or when FFTW cannot plan.

    Planning and plan destruction share one lock (FFTW's planner is not thread-safe); the
    transforms take no lock and allocate nothing. Planning happens only where a juce::dsp::FFT
    is constructed, which must never be the audio thread.

    The engine class itself (juce::dsp::SorbelFftwFFT) lives in the .cpp: it derives from JUCE's
    FFT::Instance, which only JUCE's own translation unit and ours can see.
*/
namespace sorbel
{
/** Adds the engine to JUCE's list of FFT engines. Call once at start-up, before the first
    juce::dsp::FFT is built (the processor's constructor and the test/benchmark mains do);
    further calls do nothing. Any thread. */
void registerFftEngine();

/** Number of FFT instances this engine has created in this process: those it served to
    juce::dsp::FFT and the ones built on it directly (RealForwardFft). Lets a caller tell whether
    a transform it just built runs on this engine. Any thread. */
std::int64_t fftEngineInstancesCreated() noexcept;

/** Counts a transform built on the engine's FFTW directly, outside juce::dsp::FFT, once its plan
    is made. Any thread. */
void countFftEngineInstance() noexcept;

/** The lock every FFTW planning and plan destruction in the process takes. Any thread. */
std::mutex& fftwPlannerLock() noexcept;

/** The smallest and largest FFT order the engine accepts. */
constexpr int fftEngineMinOrder = 5;
constexpr int fftEngineMaxOrder = 24;
} // namespace sorbel
