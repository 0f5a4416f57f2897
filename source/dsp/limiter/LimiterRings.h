#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/*  Small building blocks of the limiter core: a second-order section with one state pair per
    channel, and the sliding-window minimum over a value ring.
*/

/** RBJ biquad in transposed direct form II with a state pair for each of two channels. */
namespace sorbel
{
struct LimiterBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1[2] {}, s2[2] {};

    /** One sample through the section with channel c's state. Audio thread. */
    float tick (float x, int c) noexcept
    {
        const float y = b0 * x + s1[c];
        s1[c] = b1 * x - a1 * y + s2[c];
        s2[c] = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

    /** Butterworth (Q = 1/sqrt 2) low- or high-pass at frequencyHz. */
    void design (bool highPass, double frequencyHz, double sampleRate) noexcept;
};

/** Monotonic index queue giving the minimum of a value ring over the last `window` indices.
    Indices are the running sample counter; the ring is indexed by counter & ringMask. */
class SlidingMinimum
{
public:
    /** Allocates room for `capacity` (a power of two) indices. Preparing thread. */
    void allocate (int capacity);

    void clear() noexcept { head = tail = 0; }

    /** Adds index s (its value already in the ring) and returns the minimum over the indices
        s - window + 1 .. s. Audio thread. */
    float push (std::int64_t s, const float* ring, int ringMask, int window) noexcept
    {
        // Head and tail in registers: written back once, not at every step of the loops.
        std::int64_t* const queue = indices.data();
        const std::int64_t m = mask;
        std::int64_t first = head, last = tail;
        const float value = ring[s & ringMask];
        while (last > first && ring[queue[(last - 1) & m] & ringMask] >= value)
            --last;
        queue[last & m] = s;
        ++last;
        while (queue[first & m] <= s - window)
            ++first;
        head = first;
        tail = last;
        return ring[queue[first & m] & ringMask];
    }

    /** Adds index s whose value (already in the ring) is at most the minimum the last push
        returned: every index in the queue gives way to it, and the window's minimum is s's own
        value. Audio thread. */
    void pushSmallest (std::int64_t s) noexcept
    {
        indices[static_cast<size_t> (head & mask)] = s;
        tail = head + 1;
    }

private:
    std::vector<std::int64_t> indices;
    std::int64_t head = 0, tail = 0, mask = 0;
};
} // namespace sorbel
