#pragma once

#include "processor/MasteringChainProcessor.h"

// The processor's modules and bookkeeping, for tests and benchmarks that inspect or drive them
// directly (a module's own state after a block, the undo history's entries, a latency posted but
// not yet reported). The product reaches none of this: the editor reads the processor through
// its published records and accessors. Same threads as the member each function returns.
namespace sorbel
{
template <typename Processor>
struct ProcessorInternals
{
    Processor& p;

    auto& eqStage() const noexcept { return p.eqStage; }
    auto& compressorStage() const noexcept { return p.compressorStage; }
    auto& saturatorStage() const noexcept { return p.saturatorStage; }
    auto& deEsserUnit1() const noexcept { return p.deEsserUnit1; }
    auto& deEsserUnit2() const noexcept { return p.deEsserUnit2; }
    auto& wideStage() const noexcept { return p.wideStage; }
    auto& limiterCore() const noexcept { return p.limiterCore; }
    auto& smoothLimiter() const noexcept { return p.smoothLimiter; }

    auto& mainQueueProbe() const noexcept { return p.mainQueueProbe; }
    auto& chainOff() const noexcept { return p.chainOff; }
    auto& currentChainOrder() const noexcept { return p.chainOrder.current; }
    auto& pendingChainOrder() const noexcept { return p.chainOrder.pending; }
    auto& pendingChainOrderFlag() const noexcept { return p.chainOrder.pendingFlag; }
    auto& chainOrderLock() const noexcept { return p.chainOrder.orderLock; }

    auto& engineCrossfade() const noexcept { return p.engineCrossfade; }
    auto& inputPeakDecay() const noexcept { return p.inputPeakDecay; }
    auto& transport() const noexcept { return p.transport; }
    auto& outputGain() const noexcept { return p.outputStage.gain; }
    auto& switchDip() const noexcept { return p.switchDips.state; }
    auto& listenRoute() const noexcept { return p.listenRoute; }
    auto& preparedBlockSize() const noexcept { return p.prepared.blockSize; }
    auto& preparedOutputChannels() const noexcept { return p.prepared.outputChannels; }
    auto& postedLatency() const noexcept { return p.latencyReport.posted; }
    // The latency the block driver delays the analyser's input stream by.
    auto& toldLatency() const noexcept { return p.latencyReport.toldLatency(); }
    // The image view's snapshots, for a test that captures its own signal into them.
    auto& imageBeforeWidth() const noexcept { return p.imageCapture.imageBeforeWidth; }
    auto& imageAfterWidth() const noexcept { return p.imageCapture.imageAfterWidth; }

    auto& slotLock() const noexcept { return p.snapshotHistory.slotLock; }
    auto& snapshotSlots() const noexcept { return p.snapshotHistory.snapshotSlots; }
    auto& undoHistory() const noexcept { return p.snapshotHistory.undoHistory; }
    auto& slotApplyQueue() const noexcept { return p.snapshotHistory.slotApplyQueue; }
    auto& slotCaptureQueue() const noexcept { return p.snapshotHistory.slotCaptureQueue; }

    auto& eqBandParameterPointers() const noexcept { return p.parameterWords.eqBandWords(); }
};

// The internals of one processor (read-only for a const one); a temporary, valid while the
// processor lives.
inline ProcessorInternals<MasteringChainProcessor> internals (MasteringChainProcessor& p) noexcept { return { p }; }
inline ProcessorInternals<const MasteringChainProcessor> internals (const MasteringChainProcessor& p) noexcept { return { p }; }
} // namespace sorbel
