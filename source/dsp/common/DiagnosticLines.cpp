#include "dsp/common/DiagnosticLines.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace sorbel
{
namespace
{
// A bounded queue for many writers and one reader: each slot's sequence number tells a writer
// that the slot is free for its turn and the reader that the slot holds the line of its turn
// (Vyukov's bounded queue). Writers never wait: a full queue drops the line.
class LineQueue
{
public:
    LineQueue()
    {
        for (size_t i = 0; i < capacity; ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);
    }

    bool push (const Line& line) noexcept
    {
        auto position = writePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& slot = slots[position & (capacity - 1)];
            const auto sequence = slot.sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t> (sequence) - static_cast<std::ptrdiff_t> (position);
            if (difference == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.line = line;
                    slot.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                dropped.fetch_add (1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                position = writePosition.load (std::memory_order_relaxed);
            }
        }
    }

    // One reader at a time (the caller holds the reader's lock).
    bool pop (Line& line) noexcept
    {
        auto& slot = slots[readPosition & (capacity - 1)];
        if (slot.sequence.load (std::memory_order_acquire) != readPosition + 1)
            return false;
        line = slot.line;
        slot.sequence.store (readPosition + capacity, std::memory_order_release);
        ++readPosition;
        return true;
    }

    std::atomic<int> dropped { 0 };

private:
    static constexpr size_t capacity = 256;
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        Line line;
    };
    std::array<Slot, capacity> slots;
    std::atomic<size_t> writePosition { 0 };
    size_t readPosition = 0;
};

void write (const Line& line)
{
    if (line.format == nullptr)
        return;
    char text[768];
    line.format (line, text, sizeof (text));
    switch (line.destination)
    {
        case Destination::standardOutput:
            std::fprintf (stdout, "%s\n", text);
            std::fflush (stdout);
            break;
        case Destination::standardError:
            std::fprintf (stderr, "%s\n", text);
            std::fflush (stderr);
            break;
        case Destination::logger:
            juce::Logger::writeToLog (text);
            break;
    }
}

// The queue and the printing thread, one per process (a host may load several instances; their
// lines share the queue). The thread is asked to stop and waited for when the library unloads.
struct Printer
{
    LineQueue queue;
    std::mutex readerLock;
    std::mutex stateLock;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::thread thread;

    ~Printer()
    {
        {
            const std::lock_guard<std::mutex> l (stateLock);
            stopping = true;
        }
        stopRequested.notify_all();
        if (thread.joinable())
            thread.join();
        drain();
    }

    int drain()
    {
        const std::lock_guard<std::mutex> l (readerLock);
        int written = 0;
        Line line;
        while (queue.pop (line))
        {
            write (line);
            ++written;
        }
        return written;
    }

    void start()
    {
        const std::lock_guard<std::mutex> l (stateLock);
        if (thread.joinable() || stopping)
            return;
        thread = std::thread ([this] {
            std::unique_lock<std::mutex> lock (stateLock);
            while (! stopping)
            {
                lock.unlock();
                drain();
                lock.lock();
                // The audio thread never signals (a wake-up could block it): the queue is looked at
                // every 20 ms, and a stop request ends the wait at once.
                stopRequested.wait_for (lock, std::chrono::milliseconds (20), [this] { return stopping; });
            }
        });
    }
};

// Made when the library loads, so that the audio thread's first post finds it made (a local
// static's first use would run its constructor there).
Printer thePrinter;

Printer& printer() noexcept
{
    return thePrinter;
}
} // namespace

bool post (const Line& line) noexcept
{
    return printer().queue.push (line);
}

void startPrinting()
{
    printer().start();
}

int writeQueuedLines()
{
    return printer().drain();
}

int droppedLines() noexcept
{
    return printer().queue.dropped.load (std::memory_order_relaxed);
}
} // namespace sorbel
