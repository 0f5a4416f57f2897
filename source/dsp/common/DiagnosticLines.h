#pragma once

#include <array>
#include <cstddef>

/*  Developer diagnostic lines (the switches that print a module's figures now and then) leave the
    audio thread as numbers: the audio thread copies a line's figures into a slot of a fixed queue,
    without a lock, an allocation or any formatting, and a printing thread of its own formats and
    writes them out a few milliseconds later. A line that finds the queue full is dropped and
    counted. The printing thread runs only in a process where a prepare found one of the switches
    set: nothing of this runs in normal use. */
namespace sorbel
{
/** Where a line goes: the standard output or error stream, or the framework's logger. */
enum class Destination
{
    standardOutput,
    standardError,
    logger
};

/** One line's figures and how to write them. `words` hold texts that live for the whole process
    (literals, a module's fixed name), never a buffer of the caller. */
struct Line
{
    using Formatter = void (*) (const Line&, char* text, std::size_t size) noexcept;

    Formatter format = nullptr;
    Destination destination = Destination::standardError;
    std::array<double, 16> numbers {};
    std::array<const char*, 4> words {};
};

/** Queues the line for the printing thread. False (the line dropped) when the queue is full. Any
    thread, the audio thread included: no lock, no allocation, no formatting. */
bool post (const Line&) noexcept;

/** Starts the printing thread unless it runs already. Any thread but the audio thread (a prepare). */
void startPrinting();

/** Writes out every queued line now, on the calling thread, and returns how many it wrote (tests,
    and the printing thread's own loop). Any thread but the audio thread. */
int writeQueuedLines();

/** Lines dropped because the queue was full. Any thread. */
int droppedLines() noexcept;
} // namespace sorbel
