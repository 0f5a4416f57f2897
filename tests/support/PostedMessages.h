#pragma once

#include "support/MessagePump.h"

#include <memory>

namespace sorbel::test
{
// Runs the message thread's queue until every message posted before this call has been handled
// (or the time is up), and says whether they were. A marker posted now comes after them, as the
// queue is first in, first out. For a test that checks that a posted message changed nothing,
// where a quiet queue is no event: an open window's repaints keep the queue busy, and a pump that
// waited for quiet ran on to its cap. A message posted by one of those messages comes after the
// marker: call this once more for each such link of a chain.
inline bool pumpPostedMessages (int maxMilliseconds = 3000)
{
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return pumpUntil ([handled] { return *handled; }, maxMilliseconds);
}
} // namespace sorbel::test
