/*
 * Turns the two standard clocks into milliseconds: the steady one for measuring intervals, the
 * system one for dates.
 */
#include "platform/Clock.h"

#include "platform/BlockPath.h"

#include <chrono>

namespace sorbel
{
SORBEL_CHAIN_PATH double highResolutionMs() noexcept
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

std::int64_t wallClockMs() noexcept
{
    using namespace std::chrono;
    // The cast cuts off any fraction of a millisecond.
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}
} // namespace sorbel
