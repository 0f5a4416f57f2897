#include "ui/editor/MeterPass.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"


namespace sorbel
{
MeterPass::MeterPass (MasteringChainProcessor& p, Views v, GaugeService& service)
    : processor (p),
      meterColumns (v.meterColumns),
      eqPanel (v.eqPanel),
      compressorPanel (v.compressorPanel),
      saturatorPanel (v.saturatorPanel),
      deEsserPanel (v.deEsserPanel),
      widePanel (v.widePanel),
      limiterPanel (v.limiterPanel),
      matchPanel (v.matchPanel),
      unityButton (v.unityButton),
      gaugeService (service)
{
}

juce::String MeterPass::limiterStatus() const
{
    return sorbel::limiterStatusText (processor.getMeters().output.limiterStatus.load(), processor.getRawValue (pid::limBypass) > 0.5f,
                                      processor.getMonitorReadout().monitorModeNumber.load());
}

void MeterPass::connect()
{
    meterFeed = std::make_unique<MeterFeed> (
        processor, MeterFeed::Targets { { &meterColumns.getMeter (0), &meterColumns.getMeter (1), &meterColumns.getMeter (2), &meterColumns.getMeter (3) },
                                                { &eqPanel.trimStrip, &compressorPanel.trimStrip, &saturatorPanel.trimStrip,
                                                  &deEsserPanel.trimStrip } });
    // The meters' own mode word is atomic; the editor's copy is the message thread's.
    gaugeService.setFrameHook ([this] {
        meterFeed->run (meterColumns.getMeter (2).getMode());
        // The saturator's threaded strip takes its readings on this thread, apart from the
        // message thread's displays.
        const auto& words = processor.getSaturatorMeterWords();
        const bool chainOff = processor.getMeters().output.chainOff.load() != 0;
        saturatorPanel.setMeterReadings (gaugeSaturatorWatch.step (words.blockCounter.load(), chainOff), words.harmonics.load(),
                                         words.level.load(), words.peakChangeDb.load(), words.clip.load());
    });

    // The input fader lies over the input meters: it is drawn again over each new picture.
    meterColumns.getMeter (0).setCompanion (&meterColumns.getInputFader(), {});
    meterColumns.getMeter (1).setCompanion (&meterColumns.getInputFader(), {});
}

void MeterPass::run()
{
    const bool chainOff = processor.getMeters().output.chainOff.load() != 0;
    fade = sorbel::stepPowerFade (fade, chainOff);
    const bool fullyFaded = fade >= 0.999f;
    const float live = 1.0f - fade;

    // While the gauge thread is not drawing, the pass feeds the meters itself, with its fade.
    if (! gaugeService.isActive())
    {
        meterFeed->fade = fade;
        meterFeed->run (meterColumns.getMeter (2).getMode(), false);
    }

    // A new preparation (rate, block size, restart) clears the output over lamps; reopening the
    // editor does not, because the first pass only notes the count.
    const int prepares = processor.getStateCounters().prepareCount.load();
    if (prepares != seenPrepareCount)
    {
        if (seenPrepareCount >= 0)
        {
            meterColumns.getMeter (2).clearOver();
            meterColumns.getMeter (3).clearOver();
        }
        seenPrepareCount = prepares;
    }

    // One log line per latch of each output over lamp.
    const bool latchedL = meterColumns.getMeter (2).overLatched.load(), latchedR = meterColumns.getMeter (3).overLatched.load();
    for (auto [latched, logged, meter, side] : { std::tuple (latchedL, &clipLoggedL, &meterColumns.getMeter (2), "L"),
                                                 std::tuple (latchedR, &clipLoggedR, &meterColumns.getMeter (3), "R") })
    {
        if (latched && ! *logged)
            appendEventLog ("OUT clip lamp " + juce::String (side) + ": latched " + juce::String (meter->worstOverDb.load(), 2)
                            + " dBFS, audio-worst " + juce::String (processor.getMeters().output.worstOverDb.load(), 2) + " ("
                            + juce::String (processor.getMeters().output.oversCount.load()) + " overs)" + limiterStatus());
        *logged = latched;
    }

    // Meter zoom captions and the +/- buttons' colours, set only when they change.
    meterColumns.updateRangeCaptions();

    // Compressor: the gain reduction, the detector level and the flex state faded with the
    // chain's power; a bypassed compressor shows no level.
    const auto& out = processor.getMeters().output;
    const auto compressor = processor.readCompressorPanel();
    compressorPanel.setLive ({ out.compressorStatus.load() * live,
                               processor.getRawValue (pid::compBypass) > 0.5f ? -100.0f : sorbel::fadeLevel (compressor.detectorLevelDb, fade),
                               compressor.activity * live, compressor.effectiveKneeDb });

    // De-esser: both units' reductions and their band displays.
    DeEsserPanel::DeEsserLive deEsser;
    deEsser.gainReduction1Db = processor.getMeters().output.deEsser1Status.load() * live;
    deEsser.gainReduction2Db = processor.getMeters().output.deEsser2Status.load() * live;
    for (size_t u = 0; u < 2; ++u)
    {
        if (fullyFaded)
        {
            deEsser.bands[u] = DeEsserPanel::UnitBands {};
            continue;
        }
        DeEsserDisplay::Snapshot display;
        if (! processor.readDeEsserDisplay (static_cast<int> (u), display))
            continue; // torn every time: keep the last bands for one pass
        DeEsserPanel::UnitBands shown;
        const int n = juce::jlimit (0, DeEsserDisplay::maxBands, display.bandCount);
        for (size_t b = 0; b < static_cast<size_t> (n); ++b)
            shown.bands[b] = { display.frequency[b], live * display.activity[b] * display.activityScale };
        shown.count = n;
        deEsser.bands[u] = shown;
    }
    deEsserPanel.setLive (deEsser);

    // Width: the amount ring shows the stage's activity unless a partial mode drives the knob.
    const auto& width = processor.getWideReadout();
    // A stage switched off or bypassed is not run at all, so its last activity would stay.
    const bool widthRuns = processor.getRawValue (pid::widePower, 1.0f) > 0.5f && processor.getRawValue (pid::wideBypass) <= 0.5f;
    const float activity = ! widthRuns || width.partialMode.load() >= 1 ? 0.0f : width.activity.load();
    widePanel.setLive ({ juce::jlimit (0.0f, 1.0f, live * activity) });

    // Limiter: the bar, the readout, the output levels and the loudness history.
    LimiterPanel::LimiterLive limiter;
    limiter.gainReductionDb = out.limiterStatus.load() * live;
    limiter.outputLevelL = sorbel::fadeLevel (processor.getMeters().output.outputRmsL.load(), fade);
    limiter.outputLevelR = sorbel::fadeLevel (processor.getMeters().output.outputRmsR.load(), fade);
    sorbel::copyLoudnessHistory (processor.getMeters().loudness, loudnessHistoryView);
    limiter.loudnessHistory = loudnessHistoryView.copy.points.data();
    limiter.loudnessHistoryCount = loudnessHistoryView.copy.count;
    limiter.loudnessHistoryStepSeconds = loudnessHistoryView.stepSeconds;
    limiter.liveShortTerm = sorbel::fadeLevel (processor.getMeters().loudness.getShortTermLufs(), fade);
    limiter.integratedLufs = processor.getMeters().loudness.getIntegratedLufs();
    updateLoudnessReadouts (limiter);
    limiterPanel.setLive (limiter);

    // Saturator: its words while it runs, zeros once its block counter stops.
    const auto& words = processor.getSaturatorMeterWords();
    const bool saturatorActive = passSaturatorWatch.step (words.blockCounter.load(), chainOff);
    saturatorPanel.setLiveReadings (saturatorActive, words.harmonics.load(), words.level.load(), words.peakChangeDb.load(),
                                    words.clip.load());
}

void MeterPass::connectLoudnessPanel (std::function<float (float deltaDb)> applyTarget)
{
    matchPanel.onResetMeasurement = [this] { processor.getMeters().loudness.requestReset(); };
    matchPanel.onApplyTarget = std::move (applyTarget);
    matchPanel.onSettingsChanged = [this]
    {
        auto& view = processor.getStoredUiSettings().uiViewState;
        view[ViewElement::loudnessTruePeakMode].exchange (matchPanel.truePeakMode);
        view[ViewElement::loudnessGainReductionMode].exchange (matchPanel.gainReductionMode);
        view[ViewElement::loudnessTarget].exchange (matchPanel.targetIndex);
        view[ViewElement::loudnessMeasurementMode].exchange (matchPanel.measurementMode);
    };
    matchPanel.onLoudnessDisplayChanged = [this] (bool on)
    {
        processor.getStoredUiSettings().uiViewState[ViewElement::loudnessDisplayOn].exchange (on ? 1 : 0);
        if (limiterPanel.isLoudnessHistoryAvailable() != on)
        {
            limiterPanel.setLoudnessHistoryAvailable (on);
            limiterPanel.repaint();
        }
    };
}

void MeterPass::updateLoudnessReadouts (LimiterPanel::LimiterLive& limiter)
{
    auto view = [this] (ViewElement element) { return processor.getStoredUiSettings().uiViewState[element].load(); };

    matchPanel.truePeakDb = processor.getMeters().output.postGainPeakDb.load();
    matchPanel.truePeakMaxDb = juce::jmax (matchPanel.truePeakMaxDb, matchPanel.truePeakDb);

    const int choice = matchPanel.targetIndex;
    const float target = choice <= 0 ? -100.0f : MatchPanel::targets[juce::jmin (choice, MatchPanel::numTargets - 1)].lufs;
    meterColumns.getMeter (2).setTarget (view (ViewElement::meterTargetLineOn) != 0, target);
    meterColumns.getMeter (3).setTarget (view (ViewElement::meterTargetLineOn) != 0, target);
    for (size_t i : { 2u, 3u, 0u, 1u })
        meterColumns.getMeter (i).setBarsHidden (view (ViewElement::meterMainBarsHidden) != 0, view (ViewElement::meterSideBarsHidden) != 0);

    float totalGr = 0.0f;
    for (const auto& delta : processor.getMeters().loudnessDeltas)
        totalGr += juce::jmin (delta.published.load(), 0.0f);
    matchPanel.totalGrDb = totalGr;
    matchPanel.totalGrMaxDb = juce::jmin (matchPanel.totalGrMaxDb, totalGr);

    matchPanel.latencySamples = juce::jmax (0, processor.getLatencySamples());
    const double rate = processor.getSampleRate();
    matchPanel.sampleRate = rate > 0.0 ? rate : 44100.0;
    matchPanel.integratedLufs = processor.getMeters().loudness.getIntegratedLufs();
    matchPanel.loudnessRangeLu = processor.getMeters().loudness.getLoudnessRange();

    limiter.targetLufs = target;
    limiter.plr = matchPanel.truePeakMaxDb > -90.0f && matchPanel.integratedLufs > -90.0f ? matchPanel.truePeakMaxDb - matchPanel.integratedLufs
                                                                                           : -1.0f;
    limiter.maxMomentary = processor.getMeters().loudness.getMaxMomentaryLufs();
    limiter.maxShortTerm = processor.getMeters().loudness.getMaxShortTermLufs();

    // UNITY: the gain the match applies, and the print look while it also acts in renders.
    const float matchGain = processor.getMeters().output.matchGainDb.load();
    unityButton.setMatchGain (matchGain);
    limiter.unityOn = unityButton.getToggleState();
    limiter.unityGainDb = unityButton.matchGainDb;
    const bool printArm = processor.getRawValue (pid::unityRender) > 0.5f;
    if (static_cast<bool> (unityButton.getProperties().getWithDefault ("printArm", false)) != printArm)
    {
        unityButton.getProperties().set ("printArm", printArm);
        unityButton.repaint();
    }
}
} // namespace sorbel
