#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// FIFOs planted where a file is expected, and a watchdog that frees a reader stuck on one: a
// test whose code under test blocks in open() fails instead of hanging the whole run.
namespace sorbel::test
{
// Makes a FIFO at the path (its folder is created); false when that fails.
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

class FifoWatchdog
{
public:
    // Starts watching; after `limit` without finish(), opens the FIFO for writing again and again,
    // so that a reader blocked in open() gets to the end of the file.
    FifoWatchdog (const juce::File& fifoToFree, std::chrono::milliseconds limit)
        : fifo (fifoToFree.getFullPathName().toStdString()),
          thread ([this, limit] { watch (limit); })
    {
    }

    ~FifoWatchdog() { finish(); }

    FifoWatchdog (const FifoWatchdog&) = delete;
    FifoWatchdog& operator= (const FifoWatchdog&) = delete;

    // True when the watched code returned within the limit on its own.
    bool finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        wake.notify_all();

        if (thread.joinable())
            thread.join();

        return ! freed;
    }

private:
    void watch (std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (wake.wait_for (lock, limit, [this] { return done; }))
            return;

        while (! done)
        {
            lock.unlock();
            const int fd = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                freed = true;
                ::close (fd);
            }
            lock.lock();
            wake.wait_for (lock, std::chrono::milliseconds (20), [this] { return done; });
        }
    }

    const std::string fifo;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool freed = false;
    std::thread thread;
};
} // namespace sorbel::test
