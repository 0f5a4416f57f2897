/*
 * Carries a posted order from the waiting slot to the running one at a point of zero gain. post
 * fills or empties the slot, and applyFade empties it once its ramp is down, then ramps the next
 * block up.
 */
#include "processor/ChainOrderSwitch.h"

#include "platform/BlockPath.h"

namespace sorbel
{
ChainOrder ChainOrderSwitch::asked() const noexcept
{
    const auto packed = askedOrder.load (std::memory_order_acquire);
    ChainOrder order {};
    // Byte i holds slot i: 0x03000201 unpacks to 1, 2, 0, 3.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int> ((packed >> (8 * i)) & 0xff);
    return order;
}

void ChainOrderSwitch::post (const ChainOrder& order)
{
    const juce::ScopedLock lock (orderLock);
    askedOrder.store (pack (order), std::memory_order_release);

    // Asking for the running order withdraws an order still waiting: the user went back.
    if (order == current)
    {
        // A fade out already begun still completes; applyFade then keeps the running order and
        // fades back in.
        pendingFlag.store (false);
        return;
    }

    pending = order;
    pendingFlag.store (true);
}

ChainOrder ChainOrderSwitch::running() const
{
    const juce::ScopedLock lock (orderLock);
    return current;
}

ChainOrder ChainOrderSwitch::upcoming() const
{
    const juce::ScopedLock lock (orderLock);
    return pendingFlag.load() ? pending : current;
}

SORBEL_CHAIN_PATH void ChainOrderSwitch::applyFade (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (fadeState == 0)
        return;

    const bool fadingOut = fadeState == 1;
    // Dividing by n - 1 lands the last sample exactly on the ramp's end: five samples fade out by
    // 1, 0.75, 0.5, 0.25, 0.
    const auto step = n > 1 ? 1.0f / static_cast<float> (n - 1) : 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto ramp = n > 1 ? static_cast<float> (i) * step : 1.0f;
            x[i] *= fadingOut ? (n > 1 ? 1.0f - ramp : 0.0f) : ramp;
        }
    }

    if (fadingOut)
    {
        const juce::ScopedLock lock (orderLock);
        if (pendingFlag.load()) // the user may have gone back meanwhile
            current = pending;
        pendingFlag.store (false);
        fadeState = 2;
    }
    else
    {
        fadeState = 0;
    }
}
} // namespace sorbel
