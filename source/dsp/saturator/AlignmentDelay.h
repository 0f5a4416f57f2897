#pragma once

#include <algorithm>
#include <vector>

/*  A whole-sample delay per channel, for keeping the saturator's dry and raw copies in line with
    the oversampled path. Each channel's output is its input of `delay` samples before (silence
    before the first input after a reset); a delay of 0 passes the block as it is.

    The block is moved through a ring in whole runs (at most two copies in and two out per
    piece): the per-sample pushes and pops of a general-purpose delay line took an integer
    remainder each, and a per-sample loop over the ring still cost about a sixth of the stage
    at the defaults.
*/
namespace sorbel
{
class AlignmentDelay
{
public:
    /** Sizes the ring for delays up to maxDelay samples. Preparing thread; allocates. */
    void prepare (int numChannels, int maxDelay)
    {
        channels = std::max (1, numChannels);
        capacity = std::max (1, maxDelay + 1);
        ring.assign (static_cast<size_t> (channels * capacity), 0.0f);
        writes.assign (static_cast<size_t> (channels), 0);
        delay = 0;
    }

    /** Silence in every channel's history. Audio thread. */
    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        std::fill (writes.begin(), writes.end(), 0);
    }

    /** The delay in samples, 0 .. getMaximumDelay(); the history is kept. Audio thread. */
    void setDelay (int samples) noexcept { delay = std::clamp (samples, 0, capacity - 1); }

    int getMaximumDelay() const noexcept { return capacity - 1; }

    /** Delays n samples of one channel in place. Audio thread. */
    void process (int channel, float* samples, int n) noexcept
    {
        if (channel < 0 || channel >= channels)
            return;
        auto* line = ring.data() + static_cast<size_t> (channel * capacity);
        auto& write = writes[static_cast<size_t> (channel)];

        // A piece of at most capacity - delay samples is written into the ring whole before it is
        // read back: what it overwrites is older than anything the piece reads, so each sample
        // still comes out as the one written `delay` samples before.
        const int piece = capacity - delay;
        for (int done = 0; done < n;)
        {
            const int length = std::min (piece, n - done);
            float* block = samples + done;
            int read = write - delay;
            if (read < 0)
                read += capacity;
            copyIntoRing (line, write, block, length);
            copyOutOfRing (line, read, block, length);
            write += length;
            if (write >= capacity)
                write -= capacity;
            done += length;
        }
    }

private:
    // The ring's positions from `at` on, wrapping once at most (length <= capacity).
    void copyIntoRing (float* line, int at, const float* from, int length) const noexcept
    {
        const int first = std::min (length, capacity - at);
        std::copy (from, from + first, line + at);
        std::copy (from + first, from + length, line);
    }

    void copyOutOfRing (const float* line, int at, float* to, int length) const noexcept
    {
        const int first = std::min (length, capacity - at);
        std::copy (line + at, line + at + first, to);
        std::copy (line, line + length - first, to + first);
    }

    std::vector<float> ring;
    std::vector<int> writes;
    int channels = 1, capacity = 1, delay = 0;
};
} // namespace sorbel
