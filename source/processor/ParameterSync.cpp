// The parameter sync: the only path from host parameters to the modules. Each module setting is
// read from its parameter's raw value word, converted, and written into the module; expensive
// redesigns are asked for only when the value behind them changed (ParameterSync.h).

#include "processor/ParameterSync.h"

#include "processor/ParameterIds.h"
#include "platform/BlockPath.h"

namespace sorbel
{
namespace
{
using namespace sorbel;

// A slope choice is an index into one of these tables, and they part from index 2 on: index 3 is
// 24 in the first and 36 in the second. Using the wrong table for a parameter changes its slope
// without any error.
constexpr std::array<int, 8> slopeTable8 { 6, 12, 18, 24, 36, 48, 96, 128 };
constexpr std::array<int, 7> slopeTable7 { 6, 12, 24, 36, 48, 96, 128 };

// Cuts towards zero, so 2.9 gives 2. The range test comes first because casting a float that does
// not fit an int is undefined behaviour. The lowest int that stands for such values ends at the
// first entry wherever the caller limits the index.
int truncateChoice (float value) noexcept
{
    // Values outside the int range (NaN included) read as the lowest int.
    if (! (value > static_cast<float> (std::numeric_limits<int>::min())
           && value < static_cast<float> (std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::min();

    return static_cast<int> (value);
}

// -6 dB gives about 0.501 and 0 dB gives 1. At -100 dB and below the result is exactly 0, so the
// bottom of a range mutes fully; NaN fails the comparison and gives 0 as well.
float gainFromDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

template <size_t N>
int slopeFrom (const std::array<int, N>& table, int index) noexcept
{
    // The index is limited to the table, so a choice out of range takes the nearest end: 9 in the
    // eight-entry table gives 128, and a negative index gives 6.
    return table[static_cast<size_t> (juce::jlimit (0, static_cast<int> (N) - 1, index))];
}
} // namespace

//==================================================================================================
void ParameterSync::run()
{
    // Taken first: whatever moves while the modules are written is seen by the next block.
    lastSyncInputs = readSyncInputs();
    // The latency check must follow the module writes, because they can change the total it
    // compares.
    syncModules();
    postLatencyIfChanged();
}

SORBEL_CHAIN_PATH void ParameterSync::runIfChanged (bool everyBlock)
{
    // The exchange stands outside the condition so that the request is taken even when another
    // reason already forces a sync. It also comes before the modules are written: a request raised
    // during the run sets the flag again and is met in the next block.
    const bool wasWanted = wanted.exchange (false, std::memory_order_acquire);
    // Four reasons lead to a full sync: a raised request, a caller that wants one every block, a
    // changed input that is not a parameter, or an EQ band whose mid/side state has not yet caught
    // up with its target.
    if (wasWanted || everyBlock || ! (readSyncInputs() == lastSyncInputs) || eqWaitsForMidSide())
    {
        run();
        return;
    }

    // A module's latency can also move inside its own block (a rebuild the last sync asked
    // for), so the check runs every block as it always did.
    postLatencyIfChanged();
}

// Collects what the sync depends on besides parameter words. Nothing raises the wanted flag on
// behalf of these values here, so a new dependency of this sort has to be added to SyncInputs too,
// or its change goes unnoticed until something else starts a sync.
SORBEL_CHAIN_PATH ParameterSync::SyncInputs ParameterSync::readSyncInputs() const noexcept
{
    SyncInputs in;
    in.eqListenBand = listenRequests.eqListenBand.load (std::memory_order_relaxed);
    in.deEsserListenUnit = listenRequests.deEsserListenUnit.load (std::memory_order_relaxed);
    in.compSoloMode = listenRequests.compSoloMode.load (std::memory_order_relaxed);
    in.satListenOn = listenRequests.satListenOn.load (std::memory_order_relaxed);
    in.compSoloActive = listenRequests.compSoloActive.load (std::memory_order_relaxed);
    for (size_t k = 0; k < in.wideListenFlags.size(); ++k)
        in.wideListenFlags[k] = listenRequests.wideListenFlags[k].load (std::memory_order_relaxed);
    // Picks between playback and render quality in syncLimiter.
    in.nonRealtime = chain.isRenderingOffline();
    // The models the stages run, not the ones the parameters ask for. When a stage has taken up a
    // requested model, this value differs from the stored one and a further sync follows: syncEq
    // then splits the partial bands for the new model, and syncSaturator drops its pending flag.
    in.eqModel = eqStage.model;
    in.saturatorModel = saturatorStage.currentModel;
    // The automatic oversampling choice in saturatorOversamplingSetting depends on it.
    in.sampleRate = prepared.sampleRate;
    return in;
}

// Bit n of the target mask is band n's wanted mid/side state. With a mask of 5, bands 0 and 2
// should be mid/side; if band 1 still runs so, the answer is true and the sync repeats every block
// until the applied flags agree.
SORBEL_CHAIN_PATH bool ParameterSync::eqWaitsForMidSide() const noexcept
{
    const auto mask = eqStage.targetMidSideMask.load (std::memory_order_relaxed);
    for (int band = 0; band < EqStage::numBands; ++band)
        if (eqStage.appliedMidSide[static_cast<size_t> (band)].load (std::memory_order_relaxed) != (((mask >> band) & 1u) != 0))
            return true;
    return false;
}

void ParameterSync::syncModules()
{
    // The order counts in two places: the display is published from the EQ settings just written,
    // and syncDeEssers ends by combining the listen flags of the EQ, compressor and saturator with
    // its own, so these three must come before it.
    syncEq();
    publishEqDisplay();
    syncCompressor();
    syncSaturator();
    syncDeEssers();
    syncWidth();
    syncLimiter();
}

// Combines flags that four separate steps write, so it is right only after the last of them;
// syncDeEssers calls it at its end.
void ParameterSync::noteModuleListening() noexcept
{
    anyModuleListening = eqStage.listenOn || compressorStage.listen || saturatorStage.listen || deEsserUnit1.listen
                         || deEsserUnit2.listen;
}

SORBEL_CHAIN_PATH void ParameterSync::postLatencyIfChanged()
{
    // Ask the message thread to report a changed total. The report always holds the latest total
    // asked for (or reported directly), so a change back to an earlier value is posted too.
    if (latencyReport.post (chain.totalLatency()))
        chain.askLatencyReport();
}

//==================================================================================================
SORBEL_BLOCK_PATH void ParameterSync::publishEqDisplay() noexcept
{
    // The signature is cheap next to the copy: publish only what changed.
    const auto signature = eqStage.getCurveSignature();
    // The separate flag forces the first publication, when the stored signature has not yet come
    // from a published curve and could match by chance.
    if (eqDisplayPublished && signature == publishedEqSignature)
        return;

    // The record is filled completely in a local before it is published, and the signature is
    // remembered only afterwards, so the stored one belongs to a curve that was handed over.
    EqDisplay display;
    eqStage.makeResponseModel (display.model, true);
    display.signature = signature;
    display.valid = true;
    eqDisplay.publish (display);
    publishedEqSignature = signature;
    eqDisplayPublished = true;
}

void ParameterSync::syncEq()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };
    auto& eq = eqStage;

    eq.power = ! on (pid::eqBypass) && on (pid::eqPower);
    eq.requestModel (truncateChoice (getRawValue (pid::eqModel)));

    // Only a difference raises the change flag, and nothing here lowers it, so later syncs with
    // the same setting do not ask for the switch again.
    if (on (pid::eqHq) != eq.hqPending)
    {
        eq.hqPending = on (pid::eqHq);
        eq.hqChangePending = true;
    }

    eq.listenOn = on (pid::eqListen);

    const auto scaleIndex = juce::jlimit (0, 2, truncateChoice (getRawValue (pid::eqScale)));
    // 2 to the power of -index: 1, 0.5 or 0.25. At index 1 a band gain of 6 dB reaches the stage
    // as 3 dB; the partial amounts further down use the same factor.
    const auto scale = std::ldexp (1.0f, -scaleIndex);

    for (int band = 0; band < EqStage::numBands; ++band)
    {
        // The band words are addressed by position: 2 is the frequency, 3 the gain, 5 the switch,
        // 6 the type, 7 the partial amount and 8 its width. These numbers must match the order in
        // which eqBandWords was filled, also in the second loop and in eqLatencyForParameters.
        const auto& words = parameterWords.eqBandWords()[static_cast<size_t> (band)];
        auto word = [&words] (int i) { return words[static_cast<size_t> (i)]->load (std::memory_order_relaxed); };

        eq.setBandWeight (band, word (0) * 0.01f, word (1) > 0.5f);

        // Read before setBand receives the new switch state, since the reset below needs the step
        // from off to on. A band that stays on keeps its filter state and sounds on without a
        // break.
        const bool wasEnabled = eq.targetBands[static_cast<size_t> (band)].enabled;
        const bool enabled = word (5) > 0.5f;
        eq.setBand (band, word (2), word (3) * scale, word (4), enabled, truncateChoice (word (6)));

        if (! wasEnabled && enabled)
            eq.resetBandState (band);
    }

    // Listen target.
    const auto wantedListenBand = listenRequests.eqListenBand.load (std::memory_order_relaxed);
    // The target is chosen only when the requested band changes, and after the loop above, so it
    // uses the band settings of this sync. Bands count from 0; -1 is off, -2 the low cut and -3
    // the high cut.
    if (wantedListenBand != eq.listenBand)
    {
        eq.listenBand = wantedListenBand;

        if (wantedListenBand >= 0 && wantedListenBand < EqStage::numBands)
        {
            const auto& band = eq.targetBands[static_cast<size_t> (wantedListenBand)];
            if (band.enabled)
                eq.setListenTarget (band.frequencyHz, band.type == tiltBandType, false);
        }
        else if (wantedListenBand == -2 && eq.lowCut.enabled)
        {
            eq.setListenTarget (eq.lowCut.frequencyHz, false, true);
        }
        else if (wantedListenBand == -3 && eq.highCut.enabled)
        {
            // A negative request that matches no enabled cut, -1 included, falls through to the
            // branch below and takes the last cut frequency, provided there has been one above 0.
            eq.setListenTarget (eq.highCut.frequencyHz, false, true);
        }
        else if (wantedListenBand < 0 && eq.lastCutFrequency > 0.0f)
        {
            eq.setListenTarget (eq.lastCutFrequency, false, true);
        }
    }

    // Partial bands: every partial unit gets each band's record; the F models split them at 800 Hz.
    const auto requested = truncateChoice (getRawValue (pid::eqModel));
    // The harmonic link follows the requested model, while the split on the next line follows the
    // model that is running. They can differ until the stage has changed over; the sync that the
    // moved eqModel input causes then brings the split into line.
    const bool lVariant = requested == 8 || requested == 9 || requested == 10 || requested == 12;
    const bool splitAt800 = eq.model == 11 || eq.model == 12;

    for (int band = 0; band < EqStage::numBands; ++band)
    {
        const auto& words = parameterWords.eqBandWords()[static_cast<size_t> (band)];
        auto word = [&words] (int i) { return words[static_cast<size_t> (i)]->load (std::memory_order_relaxed); };

        PartialEqStage::Band record;
        record.frequencyHz = word (2);
        // The amount is a percentage, tested after scaling: 0.03 at a quarter scale is 0.0075, so
        // the band is off. An amount of 50 at half scale gives a gain of 0.25.
        record.enabled = word (5) > 0.5f && std::abs (word (7) * scale) > 0.01f;
        record.gain = word (7) * scale * 0.01f;
        record.widthSemitones = word (8);
        record.harmonicLink = lVariant;

        // Without the split all three units receive the same record. With it, the first keeps the
        // bands below 800 Hz and the third those from exactly 800 Hz up, so no band is on in both;
        // the second always has them all.
        auto low = record, high = record;
        if (splitAt800)
        {
            if (record.frequencyHz < 800.0f)
                high.enabled = false;
            else
                low.enabled = false;
        }

        const auto b = static_cast<size_t> (band);
        eq.unitS1.bands[b] = low;
        eq.unitS2.bands[b] = record;
        eq.unitS3.bands[b] = high;
    }

    // Partial weights: left/right or mid/side pairs per band.
    const bool anyMidSide = eq.hasMidSideWeightedBand();
    const auto midSideMask = eq.targetMidSideMask.load();

    for (int band = 0; band < EqStage::numBands; ++band)
    {
        const auto b = static_cast<size_t> (band);
        // As soon as one band is weighted mid/side, the bands without their mask bit get weight 0
        // here, which leaves both of their channels at full scale.
        const auto w = (! anyMidSide || (midSideMask & (1u << band)) != 0) ? eq.targetWeights[b].load() : 0.0f;

        for (auto* unit : { &eq.unitS1, &eq.unitS2, &eq.unitS3 })
        {
            // A weight only ever lowers one side. With w = 0.3 the scales are 0.7 and 1; with w =
            // -0.3 they are 1 and 0.7, because the upper limit removes the boost.
            unit->channelBandScale[0][b] = juce::jmin (1.0f - w, 1.0f);
            unit->channelBandScale[1][b] = juce::jmin (1.0f + w, 1.0f);
        }
    }

    // The first argument selects the filter: true is the low cut, false the high cut.
    eq.setCutFilter (true, getRawValue (pid::locutFreq),
                     slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::locutSlope))), on (pid::locutEn));
    eq.setCutFilter (false, getRawValue (pid::hicutFreq),
                     slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::hicutSlope))), on (pid::hicutEn));
}

//==================================================================================================
void ParameterSync::syncCompressor()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };
    auto& comp = compressorStage;
    bool detectorChanged = false, bandChanged = false, keyChanged = false;

    // Stores the value in every case but reports a change only beyond the tolerance, so tiny moves
    // do not cost a filter redesign. Several settings share one flag, which is raised here and
    // never lowered, so a later unchanged setting cannot hide an earlier change.
    auto set = [] (auto& field, auto value, bool& changed, float tolerance = 0.0f)
    {
        if (std::abs (static_cast<float> (field) - static_cast<float> (value)) > tolerance)
            changed = true;
        field = value;
    };

    // Threshold, ratio, knee and makeup are plain writes without a change flag; only settings
    // passed through set can lead to one of the updates at the end.
    comp.enabled = ! on (pid::compBypass) && on (pid::compPower);
    comp.thresholdDb = getRawValue (pid::compThresh);
    comp.ratio = getRawValue (pid::compRatio);
    set (comp.attackMs, getRawValue (pid::compAttack), detectorChanged);
    set (comp.releaseMs, getRawValue (pid::compRelease), detectorChanged);
    comp.kneeDb = getRawValue (pid::compKnee);
    comp.makeupGain = gainFromDb (getRawValue (pid::compMakeup));
    set (comp.character, truncateChoice (getRawValue (pid::compMode)), detectorChanged);

    const bool bandOn = on (pid::compBandEn);
    // With the band switched off the edges open to 5 Hz and 48000 Hz rather than being skipped.
    // The switch thus acts as a move of the edges: from a low edge of 120 Hz the step of 115 is
    // above the tolerance and the filter is designed again.
    set (comp.bandLowHz, bandOn ? getRawValue (pid::compLc) : 5.0f, bandChanged, 0.01f);
    set (comp.bandHighHz, bandOn ? getRawValue (pid::compHc) : 48000.0f, bandChanged, 0.01f);

    const bool keyOn = on (pid::compKeyEn);
    set (comp.keyHighPassHz, keyOn ? getRawValue (pid::compKey) : 20.0f, keyChanged);
    set (comp.keyLowPassHz, keyOn ? getRawValue (pid::compKeyHc) : 48000.0f, keyChanged);
    set (comp.keySlope, slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::compKeySlope))), keyChanged);

    comp.mix = juce::jlimit (0.0f, 1.0f, getRawValue (pid::compMix));
    comp.flex = juce::jlimit (0.0f, 1.0f, getRawValue (pid::compFlexflow));
    comp.rangeDb = juce::jlimit (1.0f, 24.0f, getRawValue (pid::compRange));
    // A percentage, unlike the mix, flex, character and development values around it, which are
    // already 0..1.
    comp.detect = juce::jlimit (0.0f, 1.0f, getRawValue (pid::compDetect) * 0.01f);
    set (comp.characterAmount, juce::jlimit (0.0f, 1.0f, getRawValue (pid::compChara)), detectorChanged, 1.0e-4f);
    set (comp.development, juce::jlimit (0.0f, 1.0f, getRawValue (pid::compDevel)), detectorChanged, 1.0e-4f);
    set (comp.bandSlope, slopeFrom (slopeTable7, truncateChoice (getRawValue (pid::compBandSlope))), bandChanged);

    bool qualityChanged = false;
    // A switch of quality is left to the stage as a pending request; the flag is raised here and
    // not cleared.
    set (comp.requestedQuality, on (pid::compHq), qualityChanged);
    if (qualityChanged)
        comp.qualityChangePending = true;

    comp.stereoLink = juce::jlimit (0.0f, 1.0f, getRawValue (pid::compLrLink) * 0.25f);
    comp.listenMode = juce::jlimit (0, 2, listenRequests.compSoloMode.load (std::memory_order_relaxed));
    comp.listen = on (pid::compSolo) && listenRequests.compSoloActive.load (std::memory_order_relaxed);

    // Run last so that each design sees all of this sync's values and is worked out at most once,
    // however many of its settings moved.
    if (detectorChanged) comp.updateDetector();
    if (bandChanged)     comp.updateBandFilter();
    if (keyChanged)      comp.updateKeyFilter();
}

//==================================================================================================
void ParameterSync::syncSaturator()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };
    auto& sat = saturatorStage;

    sat.enabled = ! on (pid::satBypass) && on (pid::satPower);
    sat.drive = getRawValue (pid::satDrive);
    sat.mix = juce::jlimit (0.0f, 1.0f, getRawValue (pid::satMix));
    sat.softness = juce::jlimit (0.0f, 1.0f, getRawValue (pid::satSoft));

    const auto tilt = juce::jlimit (-1.0f, 1.0f, getRawValue (pid::satTilt) * 0.01f);
    // Compared before the field is overwritten, as with the other dirty flags in this method; the
    // other way round the difference would be 0 every time.
    if (std::abs (tilt - sat.tilt) > 1.0e-5f)
        sat.tiltDirty = true;
    sat.tilt = tilt;

    sat.punch = juce::jlimit (0.0f, 1.0f, getRawValue (pid::satPunch) * 0.01f);
    sat.sag = juce::jlimit (0.0f, 1.0f, getRawValue (pid::satSag) * 0.01f);

    const auto model = truncateChoice (getRawValue (pid::satMode));
    // The running model is not touched here, only a request is left. If the choice returns to the
    // running model before the change is made, the else branch withdraws the request.
    if (model != sat.currentModel)
    {
        sat.pendingModel = model;
        sat.modelChangePending = true;
    }
    else
    {
        sat.modelChangePending = false;
    }

    const auto [exponent, fir] = saturatorOversamplingSetting();
    if (fir != sat.oversamplingFir || exponent != sat.oversamplingExponent)
        sat.oversamplerRebuildPending = true;
    sat.oversamplingFir = fir;
    sat.oversamplingExponent = exponent;

    // Edges that move by 0.5 Hz or less are stored without a redesign. The band and the post
    // filters have a flag each, so a change in one pair does not rebuild the other.
    auto moveEdge = [] (float& field, float value, bool& dirty)
    {
        if (std::abs (value - field) > 0.5f)
            dirty = true;
        field = value;
    };

    const bool bandOn = on (pid::satBandEn);
    moveEdge (sat.bandLowHz, bandOn ? getRawValue (pid::satLocut) : 5.0f, sat.bandFiltersDirty);
    moveEdge (sat.bandHighHz, bandOn ? getRawValue (pid::satHicut) : 48000.0f, sat.bandFiltersDirty);

    const bool postOn = on (pid::satPostEn);
    moveEdge (sat.postLowHz, postOn ? getRawValue (pid::satPostLo) : 5.0f, sat.postFiltersDirty);
    moveEdge (sat.postHighHz, postOn ? getRawValue (pid::satPostHi) : 48000.0f, sat.postFiltersDirty);

    const auto postSlope = slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::satPostSlope)));
    if (postSlope != sat.postSlope)
        sat.postFiltersDirty = true;
    sat.postSlope = postSlope;

    const auto bandSlope = slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::satSlope)));
    if (bandSlope != sat.bandSlope)
        sat.bandFiltersDirty = true;
    sat.bandSlope = bandSlope;

    // Shifts and scales -18..+18 to 0..1: -18 gives 0, 0 gives 0.5 and +18 gives 1.
    sat.outputMix = juce::jlimit (0.0f, 1.0f, (getRawValue (pid::satOutgain) + 18.0f) / 36.0f);
    sat.listen = listenRequests.satListenOn.load (std::memory_order_relaxed);
    sat.inputGain = gainFromDb (getRawValue (pid::satInput));
    sat.makeupGain = gainFromDb (getRawValue (pid::satMakeup));
    sat.evenOdd = juce::jlimit (-1.0f, 1.0f, getRawValue (pid::satEvenodd));
}

ParameterSync::SaturatorOversampling ParameterSync::saturatorOversamplingSetting() const noexcept
{
    // Auto picks the factor from the rate.
    switch (truncateChoice (getRawValue (pid::satOs)))
    {
        // At 44100 or 48000 Hz the exponent is 3, at 88200 or 96000 Hz it is 2, and above 100000
        // Hz it is 1, so that the oversampled rate does not keep growing with the host's.
        case 0: return { prepared.sampleRate <= 50000.0 ? 3 : prepared.sampleRate <= 100000.0 ? 2 : 1, true };
        case 1: return { 0, true };
        case 2: return { 2, true };
        case 3: return { 3, true };
        case 4: return { 2, false };
        // Also takes in choices that are out of range, including the lowest int that
        // truncateChoice gives for NaN.
        default: return { 3, false };
    }
}

// Answers for the settings the parameters ask for, not for those the stage runs, so the total does
// not have to wait for a pending model or quality change.
SORBEL_BLOCK_PATH int ParameterSync::eqLatencyForParameters() const noexcept
{
    // Resolved words, not look-ups by ID: the total is asked for every block.
    const auto& block = parameterWords.blockWords();
    const int model = truncateChoice (loadWord (block.eqModel));
    const bool hq = loadWord (block.eqHq) > 0.5f;

    // The band words the sync hands to setBand: 5 the switch, 6 the type. They lie on a line
    // each, so they are read only where an enabled steep band can change the answer: an IIR
    // model without HQ (not LINEAR or the partial models).
    bool steepBandEnabled = false;
    // A negative result of fixedModelLatency means that the model has no latency of its own that
    // settles the matter, so the band types have to be looked at.
    if (! hq && EqStage::fixedModelLatency (model) < 0)
        for (const auto& words : parameterWords.eqBandWords())
            if (words[5] != nullptr && words[6] != nullptr && words[5]->load (std::memory_order_relaxed) > 0.5f
                && isSteepBandType (truncateChoice (words[6]->load (std::memory_order_relaxed))))
                steepBandEnabled = true;

    return eqStage.getLatencySamplesFor (model, hq, steepBandEnabled);
}

int ParameterSync::compressorLatencyForParameters() const noexcept
{
    return compressorStage.getLatencySamplesFor (loadWord (parameterWords.blockWords().compHq) > 0.5f);
}

int ParameterSync::deEsserLatencyForParameters() const noexcept
{
    auto unitLatency = [this] (const DeEsserStage& unit, const char* mode, const char* phase, const char* hq)
    {
        // The limits must equal those in syncDeEssers, or the latency would be worked out for
        // another phase or mode than the unit is given.
        return unit.getLatencySamplesFor (juce::jlimit (0, 2, truncateChoice (getRawValue (phase))),
                                          juce::jlimit (0, 8, truncateChoice (getRawValue (mode))),
                                          getRawValue (hq) > 0.5f);
    };

    // The units' latencies add up. Neither the module's switches nor the units' own are passed on
    // here.
    return unitLatency (deEsserUnit1, pid::deMode, pid::dePhase, pid::deHq)
         + unitLatency (deEsserUnit2, pid::de2Mode, pid::de2Phase, pid::de2Hq);
}

//==================================================================================================
void ParameterSync::syncDeEssers()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };

    struct UnitIds
    {
        // A reference, so the writes in the loop reach the real unit although the table itself is
        // constant. The ID members below are filled by position, and here link comes before
        // weight, the reverse of pid::DeEsserUnitIds.
        DeEsserStage& unit;
        const char *enable, *freq, *thresh, *link, *weight, *ratio, *bw, *reduction, *transient, *mode, *phase, *hq;
        bool listening;
    };

    const bool listen = on (pid::deListen);
    const auto listenUnit = listenRequests.deEsserListenUnit.load (std::memory_order_relaxed);

    // The listen request picks one unit at most: values below 1 mean the first, exactly 1 the
    // second, and a higher value neither.
    const UnitIds units[] = {
        { deEsserUnit1, pid::deEn, pid::deFreq, pid::deThresh, pid::deLink, pid::deWeight, pid::deRatio, pid::deBw,
          pid::deReduction, pid::deTransient, pid::deMode, pid::dePhase, pid::deHq, listen && listenUnit < 1 },
        { deEsserUnit2, pid::de2En, pid::de2Freq, pid::de2Thresh, pid::de2Link, pid::de2Weight, pid::de2Ratio,
          pid::de2Bw, pid::de2Reduction, pid::de2Transient, pid::de2Mode, pid::de2Phase, pid::de2Hq,
          listen && listenUnit == 1 },
    };

    const bool moduleOn = ! on (pid::deBypass) && on (pid::dePower);

    for (const auto& u : units)
    {
        auto& unit = u.unit;
        unit.enabled = moduleOn && on (u.enable);

        const auto frequency = getRawValue (u.freq);
        if (frequency != unit.frequencyHz)
            unit.designDirty = true;
        unit.frequencyHz = frequency;
        unit.updateEnvelopeTimes();

        unit.thresholdDb = getRawValue (u.thresh);
        unit.link = on (u.link);
        unit.weight = juce::jlimit (-1.0f, 1.0f, getRawValue (u.weight) * 0.01f);
        unit.ratio = getRawValue (u.ratio);

        const auto bandwidth = getRawValue (u.bw);
        if (bandwidth != unit.bandwidth)
            unit.designDirty = true;
        unit.bandwidth = bandwidth;

        const auto reduction = getRawValue (u.reduction);
        // The limit follows a square curve: 0 dB at 1, 6 dB at 0.5 (a gain of about 0.5) and
        // nearly 24 dB just above 0.005. Below that it jumps to 96 dB, which is practically no
        // limit.
        const auto depth = reduction < 0.005f ? 96.0f : 24.0f * juce::square (1.0f - juce::jlimit (0.0f, 1.0f, reduction));
        unit.maxReductionGain = std::pow (10.0f, -depth / 20.0f);

        unit.transient = juce::jlimit (0.0f, 1.0f, getRawValue (u.transient));
        // Called after the frequency was stored and again here, so that the final times rest on
        // the new transient value too.
        unit.updateEnvelopeTimes();

        const auto mode = juce::jlimit (0, 8, truncateChoice (getRawValue (u.mode)));
        if (mode != unit.mode)
            unit.designDirty = true;
        unit.mode = mode;

        const auto phase = juce::jlimit (0, 2, truncateChoice (getRawValue (u.phase)));
        const auto hq = on (u.hq);
        // Phase and quality have their own flag, apart from the one that frequency, bandwidth and
        // mode raise.
        if (phase != unit.phase || hq != unit.hq)
            unit.phaseDirty = true;
        unit.phase = phase;
        unit.hq = hq;

        unit.listen = u.listening;
    }
    // The de-esser units are the last of the listen flags to be written, so the combined flag is
    // worked out here.
    noteModuleListening();
}

//==================================================================================================
void ParameterSync::syncWidthBands()
{
    auto& wide = wideStage;
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };

    const bool bandOn = on (pid::wideBandEn);
    // Switching a band off opens its edges to 5 Hz and 48000 Hz, so the comparisons below treat
    // the switch like any other move of the edges.
    const auto low = bandOn ? getRawValue (pid::wideLocut) : 5.0f;
    const auto high = bandOn ? getRawValue (pid::wideHicut) : 48000.0f;
    const auto slope = slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::wideSlope)));

    const bool monoBandOn = on (pid::wideMonoBandEn);
    const auto monoLow = monoBandOn ? getRawValue (pid::wideMonoLocut) : 5.0f;
    const auto monoHigh = monoBandOn ? getRawValue (pid::wideMonoHicut) : 48000.0f;
    const auto monoSlope = slopeFrom (slopeTable8, truncateChoice (getRawValue (pid::wideMonoSlope)));

    bool changed = false;

    if (low != wide.bandLowHz || high != wide.bandHighHz)
    {
        wide.bandLowHz = low;
        wide.bandHighHz = high;
        // The partial widener keeps its own copy of the edges, which must move together with the
        // stage's; the mono band and the slopes have no such copy here.
        wide.partialWidener.bandLowHz = low;
        wide.partialWidener.bandHighHz = high;
        changed = true;
    }

    if (slope != wide.bandSlope || monoLow != wide.monoBandLowHz || monoHigh != wide.monoBandHighHz
        || monoSlope != wide.monoBandSlope)
    {
        wide.bandSlope = slope;
        wide.monoBandLowHz = monoLow;
        wide.monoBandHighHz = monoHigh;
        wide.monoBandSlope = monoSlope;
        changed = true;
    }

    if (changed)
    {
        // The bands and the convolution both depend on these settings, so they are marked
        // together, and only after all new values are stored.
        wide.bandsDirty = true;
        wide.convolutionDirty = true;
    }
}

void ParameterSync::syncWidth()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };
    auto& wide = wideStage;

    wide.powerOn = ! on (pid::wideBypass) && on (pid::widePower);
    const bool amountOn = on (pid::wideAmtEn);
    // A switched-off amount becomes 0 instead of stopping the stage. The range reaches to 2, while
    // the mono amount below ends at 1.
    wide.amount = amountOn ? juce::jlimit (0.0f, 2.0f, getRawValue (pid::wideAmt)) : 0.0f;
    wide.monoAmount = on (pid::wideMonoEn) ? juce::jlimit (0.0f, 1.0f, getRawValue (pid::wideMono)) : 0.0f;
    wide.routeReverse = on (pid::wideRoute);

    wide.partialMode = truncateChoice (getRawValue (pid::wideSsMode));
    wide.partialWidener.mode = juce::jlimit (0, 5, wide.partialMode);
    // Modes 1 to 3 select analysers 0 to 2. In the other modes the index keeps its last value, so
    // it never goes negative or beyond 2 through this line.
    if (wide.partialWidener.mode >= 1 && wide.partialWidener.mode <= 3)
        wide.partialWidener.analyserIndex = wide.partialWidener.mode - 1;

    wide.partialAmount = amountOn ? juce::jlimit (0.0f, 1.0f, getRawValue (pid::widePartialAdd)) : 0.0f;
    wide.partialWidener.amount = wide.partialAmount;

    wide.monoMode = truncateChoice (getRawValue (pid::wideMfMode));
    wide.monoSafeOn = on (pid::wideSafe);

    // The mode is fixed at 1, so this marks the convolution for a rebuild only when the stage
    // still holds another value.
    if (wide.convolutionMode != 1)
    {
        wide.convolutionMode = 1;
        wide.convolutionDirty = true;
    }

    syncWidthBands();

    // The flags stand in the order of ListenRequests: on, first choice, second choice.
    wide.listenOn = listenRequests.wideListenFlags[0].load (std::memory_order_relaxed);
    wide.listenWidth = listenRequests.wideListenFlags[1].load (std::memory_order_relaxed);
    wide.listenMonoBand = listenRequests.wideListenFlags[2].load (std::memory_order_relaxed);
}

//==================================================================================================
void ParameterSync::syncLimiter()
{
    auto on = [this] (const char* id) { return getRawValue (id) > 0.5f; };
    auto& core = limiterCore;
    const auto mode = truncateChoice (getRawValue (pid::limMode));
    // Mode 4 ignores the link and stereo release parameters and sets both to 1 further down.
    const bool clean = mode == 4;

    core.enabled = ! on (pid::limBypass) && on (pid::limPower);
    core.inputGain = gainFromDb (getRawValue (pid::limIngain));
    core.ceilingDb = getRawValue (pid::limCeil);
    // A ceiling of -1 dB becomes a linear 0.891. The ceiling does not raise coefficientsChanged,
    // so moving it does not recompute the coefficients.
    core.ceiling = gainFromDb (core.ceilingDb);

    bool coefficientsChanged = false;
    const auto release = getRawValue (pid::limRelease);
    if (release != core.releaseMs)
    {
        core.releaseMs = release;
        coefficientsChanged = true;
    }

    // The core's profile table has five rows.
    const auto profile = juce::jlimit (0, 4, mode);
    if (profile != core.mode)
    {
        core.mode = profile;
        coefficientsChanged = true;
    }

    core.stereoLink = clean ? 1.0f : juce::jlimit (0.0f, 1.0f, getRawValue (pid::limLink));

    const auto impact = juce::jlimit (-1.0f, 1.0f, getRawValue (pid::limTransient));
    if (impact != core.impact)
    {
        core.impact = impact;
        // Moves -1..1 to 0..1, so a neutral impact of 0 is 0.5. Both forms are written together
        // and must stay in step.
        core.impact01 = (impact + 1.0f) * 0.5f;
        coefficientsChanged = true;
    }

    core.stereoRelease = clean ? 1.0f : juce::jlimit (0.0f, 1.0f, getRawValue (pid::limStRel));

    // Release, profile and impact share one recomputation, made after all three are stored.
    if (coefficientsChanged)
        core.updateCoefficients();

    // The smooth engine shares the ceiling, release, input gain and impact.
    auto& smooth = smoothLimiter;
    smooth.engineCeiling = gainFromDb (getRawValue (pid::limCeil));
    smooth.core.ceilingDb = getRawValue (pid::limCeil);
    smooth.core.ceiling = smooth.engineCeiling;
    // Compared with the smooth limiter's own stored release rather than with the flag above, as
    // its core is a separate object and may hold a different value from the main one.
    if (release != smooth.core.releaseMs)
    {
        smooth.core.releaseMs = release;
        smooth.core.updateCoefficients();
    }
    smooth.engineInputGain = gainFromDb (getRawValue (pid::limIngain));
    smooth.impactAmount = juce::jlimit (0.0f, 1.0f, (getRawValue (pid::limTransient) + 1.0f) * 0.5f);
    smooth.limiterOn = core.enabled;
    smooth.core.enabled = core.enabled;

    // Quality: playback and render pairs, raised to the inter-sample-peak detection's needs.
    const auto pair = juce::jlimit (0, 8, truncateChoice (getRawValue (pid::limQuality)));
    const auto ispChoice = truncateChoice (getRawValue (pid::limOs));
    const auto ispLevel = ispChoice <= 2 ? 0 : ispChoice == 3 ? 1 : 2;
    // With pair 3 and detection choice 4 the levels are 1 and 2, so playback runs at 2.
    auto quality = juce::jmax (pair / 3, ispLevel);
    // A render level of 0 means no level of its own, and offline rendering then keeps the playback
    // quality. Pair 5 plays at level 1 and renders at 2; pair 3 uses 1 for both when the detection
    // asks for nothing.
    if (chain.isRenderingOffline() && pair % 3 >= 1)
        quality = pair % 3;

    // Levels 0 to 2 become exponents 2 to 4. The oversampler is marked for a rebuild only when the
    // exponent really moves, which includes the change between playback and offline rendering.
    const auto exponent = quality + 2;
    if (exponent != core.oversamplingExponent)
    {
        core.oversamplingExponent = exponent;
        core.oversamplerDirty = true;
    }

    // The dither belongs to the output stage, which has no sync step of its own, so its settings
    // are written here with the limiter's.
    outputStage.ditherSettings().enabled = on (pid::limDitherEn);
    outputStage.ditherSettings().bitDepth = truncateChoice (getRawValue (pid::limBitdepth)) == 1 ? 16 : 24;
    outputStage.ditherSettings().type = truncateChoice (getRawValue (pid::limDitherType));
}
} // namespace sorbel
