#pragma once

// Scheduling of SORBEL's own worker threads. Called by the thread itself.
namespace sorbel
{
// Asks for real-time scheduling of the calling thread (what a "Pro Audio" class gives on other
// systems). Returns false when the system refuses (no permission); the thread then keeps its
// normal priority, which is always safe.
bool makeCurrentThreadTimeCritical() noexcept;

// Registers the calling thread with the system's pro-audio scheduling class where one exists.
// Returns false where there is none (this platform: real-time scheduling comes from
// makeCurrentThreadTimeCritical alone).
bool joinProAudioSchedulingClass() noexcept;

// Sets flush-to-zero and denormals-are-zero for the calling thread, as the audio thread has.
void flushDenormalsOnCurrentThread() noexcept;

// Names the calling thread for the system's tools (ps, top, debuggers), cut to the 15 bytes the
// system keeps; JUCE gives up on longer names and leaves the process's name in place.
void nameCurrentThread (const char* name) noexcept;

// Gives the rest of the calling thread's time slice to another ready thread.
void yieldCurrentThread() noexcept;
} // namespace sorbel
