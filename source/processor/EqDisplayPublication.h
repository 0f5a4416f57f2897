#pragma once

#include "dsp/eq/EqResponseModel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// What the editor's drawings know of the EQ: its settings as a response model and the curve
// signature that goes with them.
namespace sorbel
{
struct EqDisplay
{
    EqResponseModel model;
    std::uint64_t signature = 0;
    bool valid = false;
};

/*  The EQ's display state handed from the thread that owns the EQ (the audio thread, or
    prepareToPlay while no audio runs) to the painting threads of the analyser.

    The EQ's own fields are plain members that the parameter sync and prepare write; a painter
    that read them directly would race with those writes and could draw a curve half old, half
    new. The owner publishes a whole copy under a sequence counter instead; the copy lives in
    atomic words, so a reader never touches memory that is being written, and a reader that saw
    the counter move takes the copy again. The writer never waits.
*/
class EqDisplayPublication
{
public:
    static_assert (std::is_trivially_copyable_v<EqDisplay>);

    // One writer at a time: the audio thread, or prepareToPlay while no audio runs.
    void publish (const EqDisplay& value) noexcept
    {
        std::array<std::uint32_t, numWords> words {};
        std::memcpy (words.data(), &value, sizeof (EqDisplay));

        // Release stores of the words keep the odd count ahead of them; no fences, which the
        // thread sanitizer would not follow.
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        for (size_t i = 0; i < numWords; ++i)
            payload[i].store (words[i], std::memory_order_release);
        sequence.store (s + 2, std::memory_order_release);
    }

    // Any thread. False (out untouched) before the first publication or while a writer keeps
    // the copy moving for every attempt; the caller keeps what it had.
    bool read (EqDisplay& out) const noexcept
    {
        for (int attempt = 0; attempt < 64; ++attempt)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if (before == 0)
                return false;
            if ((before & 1u) != 0)
                continue;

            std::array<std::uint32_t, numWords> words {};
            for (size_t i = 0; i < numWords; ++i)
                words[i] = payload[i].load (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (static_cast<void*> (&out), words.data(), sizeof (EqDisplay));
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t numWords = (sizeof (EqDisplay) + 3) / 4;
    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<std::uint32_t>, numWords> payload {};
};
} // namespace sorbel
