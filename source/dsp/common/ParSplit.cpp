#include "dsp/common/ParSplit.h"

#include "dsp/common/DiagnosticLines.h"

#include "platform/Clock.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace sorbel
{
namespace
{
constexpr int spinsBeforeTakeBack = 1000;
constexpr int spinsBeforeYield = 4000;

void pauseProcessor() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void accumulate (double value, double& sum, double& maximum) noexcept
{
    sum += value;
    maximum = std::max (maximum, value);
}
} // namespace

bool ParSplit::post (ParHelper::JobFunction job, void* argument) noexcept
{
    if (! enabled || helper == nullptr)
        return false;

    if (! helper->isThreadRunning() || ! helper->isAccepting())
    {
        ++serialBlocks;
        if (splitBlocks + serialBlocks >= blocksPerReport)
            logStatistics();
        return false;
    }

    helper->jobFunction = job;
    helper->jobArgument = argument;
    helper->postTimeMs = sorbel::highResolutionMs();
    helper->state.store (1, std::memory_order_release);
    helper->wake();
    return true;
}

void ParSplit::join (double ownWorkMs) noexcept
{
    auto& h = *helper;
    const auto t0 = sorbel::highResolutionMs();
    h.stolenLast = false;
    int spins = 0;

    auto takeBack = [&h] (int from) noexcept
    {
        if (! h.state.compare_exchange_strong (from, 3, std::memory_order_acquire))
            return false;

        h.jobFunction (h.jobArgument);
        h.stolenLast = true;
        h.stolenCount.fetch_add (1);
        return true;
    };

    for (;;)
    {
        const auto s = h.state.load (std::memory_order_acquire);

        if (s == 2)
            break;

        // A posted job that nobody will claim soon: the helper is late, stopped, restarting, or
        // the steal test asks for it. Take it back (the compare-exchange fails if the helper
        // claimed it in the meantime, and then we wait for it as for any claimed job).
        if (s == 1 && (h.stealTest.load (std::memory_order_relaxed) || spins >= spinsBeforeTakeBack || ! h.isAccepting()))
        {
            if (takeBack (1))
                break;
            continue;
        }

        // Nothing outstanding although a job was posted: the job was never claimed and nobody
        // else will run it.
        if ((s == 0 || s == 3) && takeBack (s))
            break;

        if (++spins < spinsBeforeYield)
            pauseProcessor();
        else
            sorbel::yieldCurrentThread();
    }

    const auto waited = sorbel::highResolutionMs() - t0;
    h.waitMs.store (waited, std::memory_order_relaxed);
    h.state.store (0, std::memory_order_release);

    ++splitBlocks;
    if (h.stolenLast)
        ++stolenBlocks;

    accumulate (ownWorkMs, ch0Sum, ch0Max);
    accumulate (h.workMs.load (std::memory_order_relaxed), workSum, workMax);
    accumulate (waited, waitSum, waitMax);
    accumulate (h.wakeMs.load (std::memory_order_relaxed), wakeSum, wakeMax);

    if (splitBlocks + serialBlocks >= blocksPerReport)
        logStatistics();
}

namespace
{
// The statistics line from its figures (numbers: the four counts, then the sums already averaged
// and the maxima; words: the name, the priority and the scheduling texts).
void formatStatisticsLine (const Line& l, char* text, std::size_t size) noexcept
{
    const auto& v = l.numbers;
    std::snprintf (text, size,
                   "eqpar[%s]: blocks %d split %d serial %d stolen %d | ch0 avg %.3f max %.2f | helper work avg %.3f max %.2f"
                   " | wait avg %.3f max %.2f | wake avg %.3f max %.2f | prio %s mmcss %s (ms)",
                   l.words[0], static_cast<int> (v[0]), static_cast<int> (v[1]), static_cast<int> (v[2]), static_cast<int> (v[3]), v[4], v[5],
                   v[6], v[7], v[8], v[9], v[10], v[11], l.words[1], l.words[2]);
}
} // namespace

Line ParSplit::statisticsLine() const noexcept
{
    const double n = std::max (splitBlocks, 1);
    const bool prio = helper != nullptr && helper->priorityOk.load();
    const bool mmcss = helper != nullptr && helper->mmcssOk.load();

    Line line;
    line.format = formatStatisticsLine;
    line.numbers = { static_cast<double> (splitBlocks + serialBlocks), static_cast<double> (splitBlocks), static_cast<double> (serialBlocks),
                     static_cast<double> (stolenBlocks), ch0Sum / n, ch0Max, workSum / n, workMax, waitSum / n, waitMax, wakeSum / n, wakeMax };
    line.words = { name, prio ? "ok" : "NG", mmcss ? "ok" : "-", nullptr };
    return line;
}

void ParSplit::formatStatistics (char* text, std::size_t size) const noexcept
{
    const auto line = statisticsLine();
    line.format (line, text, size);
}

void ParSplit::startReportsIfLogged()
{
    if (const char* text = std::getenv ("SORBEL_EQPAR_LOG"); text != nullptr && std::atol (text) != 0)
        sorbel::startPrinting();
}

void ParSplit::logStatistics() noexcept
{
    // Read at every report, so the switch can be flipped while the plug-in runs. The line leaves
    // as figures for the printing thread (started by the owner's prepare while the switch is
    // set): nothing is formatted or written on the audio thread.
    const char* text = std::getenv ("SORBEL_EQPAR_LOG");
    if (text != nullptr && std::atol (text) != 0)
        sorbel::post (statisticsLine());

    clearStatistics();
}

void ParSplit::clearStatistics() noexcept
{
    splitBlocks = serialBlocks = stolenBlocks = 0;
    ch0Sum = ch0Max = workSum = workMax = waitSum = waitMax = wakeSum = wakeMax = 0.0;
}
} // namespace sorbel
