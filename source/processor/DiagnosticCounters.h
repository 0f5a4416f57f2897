#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Words that diagnostic code writes and the support report reads without a lock. Single values
// that cross threads are atomic; the doubles are stamps a reader may see slightly stale.
namespace sorbel
{
struct StallRecord
{
    std::int64_t startTimeMs = 0;   // wall clock, ms since 1970 (UTC)
    double durationMs = -1.0;       // -1 while the stall lasts
    int phases = 0;                 // activity mask when recorded
    int lastPhase = 0;
    double sinceBoundaryMs = -1.0;
    int eventDispatchDepth = 0;
    int eventType = -1;
};

// Words the analyser writes for the diagnostic data: its render-path hand-overs (message thread,
// atomically; a worst value is replaced when exceeded) and its EQ curve statistics (stored by its
// painting thread once per frame). The support report and the editor's close read them.
struct AnalyserCounters
{
    // GPU layer attaches; orderly hand-offs of the layer (each one a detach); every release of
    // the layer, a hand-off or a peer change; frame boundaries that stayed busy past a hand-over's
    // time-out (the hand-over went on without them).
    std::atomic<int> gpuAttachCount { 0 }, gpuHandOffCount { 0 }, gpuDetachCount { 0 }, frameBoundaryBusyCount { 0 };
    // A hand-off's whole time, its wait for the render lock, its wait for the GPU to keep the last
    // frame, and the layer's release.
    std::atomic<double> gpuHandOffLastMs { 0.0 }, gpuHandOffWorstMs { 0.0 };
    std::atomic<double> renderLockWaitLastMs { 0.0 }, renderLockWaitWorstMs { 0.0 };
    std::atomic<double> gpuWaitLastMs { 0.0 }, gpuWaitWorstMs { 0.0 };
    std::atomic<double> gpuReleaseLastMs { 0.0 }, gpuReleaseWorstMs { 0.0 };
    std::atomic<bool> gpuAttachedAtClose { false }; // the editor's destructor: hand-offs < attaches

    std::atomic<double> curveRebuildMs { 0.0 }, overlayFrameMs { 0.0 }, layerBlitMs { 0.0 };
    std::atomic<double> curveRebuildsPerSecond { 0.0 };
    std::atomic<int> channelViewMask { 0 };

    // Stores a last value and raises its worst. Any thread.
    static void record (std::atomic<double>& last, std::atomic<double>& worst, double ms) noexcept
    {
        last.store (ms, std::memory_order_relaxed);
        auto w = worst.load (std::memory_order_relaxed);
        while (ms > w && ! worst.compare_exchange_weak (w, ms, std::memory_order_relaxed)) {}
    }
};

struct DiagnosticCounters
{
    AnalyserCounters analyser;

    // message-queue watchdog
    std::atomic<double> queueLagWorstMs { 0.0 }, queueLagLastMs { 0.0 };
    std::atomic<int> queuePingCount { 0 };
    std::array<StallRecord, 8> stallRing {};
    std::atomic<int> stallCount { 0 };

    // EQ helper-thread setting: 0 auto, 1 on, 2 off
    std::atomic<int> eqThreadMode { 0 };

    // activity phases
    std::atomic<int> activityPhaseMask { 0 };
    std::atomic<int> lastPhase { 0 };
    std::atomic<double> phaseBeginMs { 0.0 }, phaseEndMs { 0.0 };

    // editor build timing
    std::atomic<double> editorBuildWorstMs { 0.0 }, editorBuildLastMs { 0.0 };
    std::atomic<int> editorBuildCount { 0 };
    std::array<std::atomic<double>, 5> editorStageTimes {};
    std::atomic<int> editorStageMax { -1 };
    std::atomic<double> editorStageStart { 0.0 };
    std::atomic<double> editorCloseLastMs { 0.0 }, editorCloseWorstMs { 0.0 };
    // the longest gap between two meter passes of an open editor (the editor raises it)
    std::atomic<double> editorPassGapWorstMs { 0.0 };

    // block timing (audio thread writes, the report reads)
    std::atomic<double> worstBlockMs { 0.0 }, blockBudgetMs { 0.0 };
    std::atomic<int> overrunCount { 0 };
    std::atomic<std::int64_t> lastOverrunTime { 0 };
    std::atomic<int> gapCount { 0 }, lateBlockCount { 0 };
    std::atomic<double> worstLateMs { 0.0 }, lateToleranceMs { 0.0 };
    std::atomic<std::int64_t> lastLateTime { 0 };

    // blocks that arrived with a NaN or infinite sample (read as silence), and blocks in which
    // the chain itself made one (silenced before it left); the audio thread counts
    std::atomic<int> nonFiniteInputBlocks { 0 }, nonFiniteOutputBlocks { 0 };

    DiagnosticCounters()
    {
        for (auto& time : editorStageTimes)
            time.store (-1.0);
    }
};
} // namespace sorbel
