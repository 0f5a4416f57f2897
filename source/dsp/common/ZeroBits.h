#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

/*  Tests for exact silence: every bit of a value zero (+0.0; -0.0 and denormals are not). A
    recursive filter whose states and input are all +0.0 may leave a block alone exactly when one
    step of it from there gives +0.0 again: every later step then repeats that step. And the same
    test between two values: a step that left its state's bits as they were. Audio thread; nothing
    allocated.
*/
namespace sorbel
{
/** True when every bit of the n samples is zero. Reads in runs of 64, so a block with sound in
    its first run is told after that run. */
inline bool allZeroBits (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; i += 64)
    {
        const int end = std::min (n, i + 64);
        std::uint32_t bits = 0;
        for (int j = i; j < end; ++j)
        {
            std::uint32_t word;
            std::memcpy (&word, samples + j, sizeof word);
            bits |= word;
        }
        if (bits != 0)
            return false;
    }
    return true;
}

/** True when every bit of the n values is zero. */
inline bool allZeroBits (const double* values, int n) noexcept
{
    std::uint64_t bits = 0;
    for (int j = 0; j < n; ++j)
    {
        std::uint64_t word;
        std::memcpy (&word, values + j, sizeof word);
        bits |= word;
    }
    return bits == 0;
}

/** True when every bit of the value is zero (+0.0). */
inline bool isPositiveZero (double value) noexcept { return allZeroBits (&value, 1); }
inline bool isPositiveZero (float value) noexcept { return allZeroBits (&value, 1); }

/** True when a and b hold the same bits: unlike ==, -0 differs from +0 and a NaN equals itself.
    For values without padding (floats, doubles, arrays of them). */
template <typename T>
inline bool sameBits (const T& a, const T& b) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>);
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}
} // namespace sorbel
