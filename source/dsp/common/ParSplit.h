#pragma once

#include <cstddef>

#include "dsp/common/DiagnosticLines.h"
#include "dsp/common/ParHelper.h"

namespace sorbel
{
/** The owner's side of a ParHelper hand-off: post one job, do the other half, join. Keeps timing
    statistics and reports them every 2000 blocks when "SORBEL_EQPAR_LOG" is set. All calls are
    made on the audio thread, except the set-up fields, which the owner's prepare step writes. */
struct ParSplit
{
    static constexpr int blocksPerReport = 2000;

    ParHelper* helper = nullptr;  // not owned
    bool enabled = false;
    const char* name = "";

    int splitBlocks = 0;   // joined blocks
    int serialBlocks = 0;  // blocks that wanted the helper but found it not running or not ready
    int stolenBlocks = 0;  // joined blocks whose job the owner took back
    double ch0Sum = 0.0, ch0Max = 0.0;
    double workSum = 0.0, workMax = 0.0;
    double waitSum = 0.0, waitMax = 0.0;
    double wakeSum = 0.0, wakeMax = 0.0;

    /** Hands job(argument) to the helper. False (and the caller does all the work itself) when
        the helper is disabled, missing, not running or not ready. Audio thread; no lock, no
        allocation. */
    bool post (ParHelper::JobFunction job, void* argument) noexcept;

    /** Waits for the posted job, taking it back and running it here when the helper is late (1000
        spins) or not there to take it. On return the job has run exactly once and its results are
        visible. ownWorkMs: time the caller spent on its own half. Audio thread, only after a post
        that returned true. */
    void join (double ownWorkMs) noexcept;

    /** Writes the statistics line into text (at most size bytes, zero-terminated). Any thread. */
    void formatStatistics (char* text, std::size_t size) const noexcept;

    /** Starts the thread that writes the statistics lines out when "SORBEL_EQPAR_LOG" is set to a
        non-zero number now. The owner's prepare step (not the audio thread). */
    static void startReportsIfLogged();

    /** The statistics line's figures, for the printing thread to format. Any thread. */
    Line statisticsLine() const noexcept;

    /** Hands the statistics line to the printing thread (DiagnosticLines.h), which writes it to
        stderr, when "SORBEL_EQPAR_LOG" is set to a non-zero number, then clears the statistics.
        Audio thread. */
    void logStatistics() noexcept;

    /** Clears the counters, sums and maxima. */
    void clearStatistics() noexcept;
};
} // namespace sorbel
