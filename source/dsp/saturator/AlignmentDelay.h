#pragma once

#include <algorithm>
#include <vector>

/*  A whole-sample delay per channel, for keeping the saturator's dry and raw copies in line with
    the oversampled path. Each channel's output is its input of `delay` samples before (silence
    before the first input after a reset); a delay of 0 passes the block as it is.

    The block is moved through a ring with one bounds check per sample and no division: the
    per-sample pushes and pops of a general-purpose delay line took an integer remainder each,
    several times per sample and channel, a visible share of the stage's cost.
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
        int read = write - delay;
        if (read < 0)
            read += capacity;
        for (int i = 0; i < n; ++i)
        {
            line[write] = samples[i];
            samples[i] = line[read];
            if (++write == capacity)
                write = 0;
            if (++read == capacity)
                read = 0;
        }
    }

private:
    std::vector<float> ring;
    std::vector<int> writes;
    int channels = 1, capacity = 1, delay = 0;
};
} // namespace sorbel
