#pragma once

// The parameter sync: the only path from host parameters to the modules. Each module setting is
// read from its parameter's raw value word, converted, and written into the module; expensive
// redesigns are asked for only when the value behind them changed. The processor owns one and
// calls it at a block start (under its sync try-lock) and from prepare.
//
// What it touches: the parameter words and the editor's listen requests (read only), the prepare
// record (read only), the module stages and the output stage's dither settings (written), and the
// EQ's display publication (published). Through Chain it asks the processor for the offline flag
// and the total latency, and for the message thread's latency report.
// Threads: every call but request() runs on the audio thread at a block start or on the preparing
// thread while no block runs, never two at once (the processor's sync lock); request() and the
// latency readings may run on any thread.

#include "dsp/compressor/CompressorStage.h"
#include "dsp/deesser/DeEsserStage.h"
#include "dsp/eq/EqStage.h"
#include "dsp/limiter/LimiterCore.h"
#include "dsp/limiter/SmoothLimiterEngine.h"
#include "dsp/saturator/SaturatorStage.h"
#include "dsp/width/WideStage.h"
#include "processor/EqDisplayPublication.h"
#include "processor/OutputStage.h"
#include "processor/PanelReadouts.h"
#include "processor/ParameterWords.h"
#include "processor/Preparation.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace sorbel
{
class ParameterSync
{
public:
    // What the sync needs of the processor around it.
    class Chain
    {
    public:
        // True while the host renders offline (the limiter's render quality). Audio thread.
        virtual bool isRenderingOffline() const noexcept = 0;

        // Latency of every powered module, in samples, as the parameters ask for it now.
        virtual int totalLatency() const = 0;

        // A new total was posted: the message thread must report it to the host. Audio thread;
        // allocates nothing.
        virtual void askLatencyReport() = 0;

    protected:
        ~Chain() = default;
    };

    // The stages the sync writes and the publication it fills; all outlive the sync.
    struct Targets
    {
        EqStage& eq;
        CompressorStage& compressor;
        SaturatorStage& saturator;
        DeEsserStage& deEsserUnit1;  // parameters "de_..."
        DeEsserStage& deEsserUnit2;  // parameters "de2_..."
        WideStage& wide;
        LimiterCore& limiterCore;
        SmoothLimiterEngine& smoothLimiter;
        OutputStage& output;
        EqDisplayPublication& eqDisplay;
    };

    ParameterSync (const ParameterWords& words, const ListenRequests& requests, const PrepareRecord& preparedFor,
                   LatencyReport& latency, Targets targets, Chain& around) noexcept
        : parameterWords (words), listenRequests (requests), prepared (preparedFor), latencyReport (latency),
          eqStage (targets.eq), compressorStage (targets.compressor), saturatorStage (targets.saturator),
          deEsserUnit1 (targets.deEsserUnit1), deEsserUnit2 (targets.deEsserUnit2), wideStage (targets.wide),
          limiterCore (targets.limiterCore), smoothLimiter (targets.smoothLimiter), outputStage (targets.output),
          eqDisplay (targets.eqDisplay), chain (around)
    {
    }

    // Copies the parameter values into the modules, then posts a changed latency.
    void run();

    // The block's sync: the whole of run() when something it reads may have moved since it last
    // ran (a parameter, an editor listen request, the offline flag, a module state it depends on,
    // a module cleared), or at every block while everyBlock is true (a test reference); otherwise
    // only its latency check. A sync run for nothing would write every module field with the
    // value it already holds; skipped, the block no longer reads the parameter words spread over
    // the heap. Audio thread.
    void runIfChanged (bool everyBlock);

    // Asks the next block for the whole sync. Any thread; allocates nothing.
    void request() noexcept { wanted.store (true, std::memory_order_release); }

    // True when the last sync asked a module to play its own listen signal (the EQ's, the
    // compressor's solo, the saturator's, either de-esser unit's): the output's listen routing
    // has no source otherwise. Read beside the sync's own state, instead of each stage's flag.
    // Audio thread (and the preparing thread while no block runs).
    bool moduleListenOn() const noexcept { return anyModuleListening; }

    // Publishes the EQ's curve for the editor when it changed since the last publication;
    // republish does it whatever the signature says (a prepared EQ, a new editor's first curve).
    void publishEqDisplay() noexcept;
    void republishEqDisplay() noexcept
    {
        eqDisplayPublished = false;
        publishEqDisplay();
    }

    // Parts of the sync that prepare needs on their own, before the stages' prepare takes the
    // settings over.
    void syncDeEssers();
    void syncWidthBands();

    // The saturator's oversampling factor (2^exponent, 0 off) and filter kind that "sat_os" asks
    // for at the prepared rate. Any thread.
    struct SaturatorOversampling { int exponent = 3; bool fir = true; };
    SaturatorOversampling saturatorOversamplingSetting() const noexcept;

    // The latency of the EQ, the compressor and the two de-esser units once they run with what
    // their parameters hold now, read as the sync reads them, before any block has handed the
    // settings over. Any thread; allocates nothing.
    int eqLatencyForParameters() const noexcept;
    int compressorLatencyForParameters() const noexcept;
    int deEsserLatencyForParameters() const noexcept;

private:
    // Raw value of a parameter, 0 for an ID not in the layout.
    float getRawValue (const char* parameterId) const noexcept
    {
        const auto* word = parameterWords.find (parameterId);
        return word != nullptr ? word->load (std::memory_order_relaxed) : 0.0f;
    }

    void syncModules();
    void postLatencyIfChanged();
    void syncEq();
    void syncCompressor();
    void syncSaturator();
    void syncWidth();
    void syncLimiter();

    // What the sync reads besides parameter words, as it last ran; a difference asks for the
    // whole sync again.
    struct SyncInputs
    {
        int eqListenBand = 0, deEsserListenUnit = 0, compSoloMode = 0, eqModel = 0, saturatorModel = 0;
        bool satListenOn = false, compSoloActive = false, nonRealtime = false;
        std::array<bool, 3> wideListenFlags {};
        double sampleRate = 0.0;

        bool operator== (const SyncInputs& o) const noexcept
        {
            return eqListenBand == o.eqListenBand && deEsserListenUnit == o.deEsserListenUnit
                && compSoloMode == o.compSoloMode && eqModel == o.eqModel && saturatorModel == o.saturatorModel
                && satListenOn == o.satListenOn && compSoloActive == o.compSoloActive
                && nonRealtime == o.nonRealtime && wideListenFlags == o.wideListenFlags && sampleRate == o.sampleRate;
        }
    };
    SyncInputs readSyncInputs() const noexcept;
    // True while the EQ still holds a mid/side switch the sync asked for: until it takes it over,
    // every sync asks for it again.
    bool eqWaitsForMidSide() const noexcept;
    // Takes moduleListenOn() from the stages' listen flags: at the end of syncDeEssers, the last of
    // the syncs that write them (the EQ's, the compressor's and the saturator's run before it).
    void noteModuleListening() noexcept;

    const ParameterWords& parameterWords;
    const ListenRequests& listenRequests;
    const PrepareRecord& prepared;
    LatencyReport& latencyReport;

    EqStage& eqStage;
    CompressorStage& compressorStage;
    SaturatorStage& saturatorStage;
    DeEsserStage& deEsserUnit1;
    DeEsserStage& deEsserUnit2;
    WideStage& wideStage;
    LimiterCore& limiterCore;
    SmoothLimiterEngine& smoothLimiter;
    OutputStage& outputStage;
    EqDisplayPublication& eqDisplay;
    Chain& chain;

    SyncInputs lastSyncInputs;
    // Raised by every parameter change once its value is in place (the value tree's listener),
    // by module clears and by prepare; taken by the block that runs the whole sync.
    std::atomic<bool> wanted { true };
    // Whether any listen flag the sync writes is on; kept by noteModuleListening after each write.
    bool anyModuleListening = false;
    std::uint64_t publishedEqSignature = 0;
    bool eqDisplayPublished = false;
};
} // namespace sorbel
