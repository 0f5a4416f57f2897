#pragma once

#include <algorithm>

/*  A block delay through a ring of `length` floats: a block goes in whole at the write position,
    then comes out `delay` samples further back. The ring must hold the longest delay plus a
    block, so nothing still wanted is overwritten. Plain copies, no allocation: audio thread.
*/
namespace sorbel::blockring
{
// Copies n samples between a ring and a line, starting at ring position `at` and wrapping.
inline void toRing (float* ring, int length, int at, const float* source, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int chunk = std::min (n - done, length - at);
        std::copy (source + done, source + done + chunk, ring + at);
        done += chunk;
        at = at + chunk == length ? 0 : at + chunk;
    }
}

inline void fromRing (const float* ring, int length, int at, float* destination, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int chunk = std::min (n - done, length - at);
        std::copy (ring + at, ring + at + chunk, destination + done);
        done += chunk;
        at = at + chunk == length ? 0 : at + chunk;
    }
}

// Puts n samples of `source` in at `writePosition` and writes the samples `delay` behind them to
// `destination` (which may be `source` itself). The caller advances its write position by n.
inline void delayBlock (float* ring, int length, int writePosition, int delay, const float* source, float* destination, int n) noexcept
{
    toRing (ring, length, writePosition, source, n);
    fromRing (ring, length, (writePosition - delay + length) % length, destination, n);
}
} // namespace sorbel::blockring
