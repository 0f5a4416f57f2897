#include "ui/editor/MeterPass.h"

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"


namespace sorbel
{
MeterPass::MeterPass (MasteringChainProcessor& p, Views v, GaugeService& service)
    : processor (p),
      views (v),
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
        processor, MeterFeed::Targets { { &views.meterColumns.getMeter (0), &views.meterColumns.getMeter (1), &views.meterColumns.getMeter (2), &views.meterColumns.getMeter (3) },
                                                { &views.eqPanel.trimStrip, &views.compressorPanel.trimStrip, &views.saturatorPanel.trimStrip,
                                                  &views.deEsserPanel.trimStrip } });
    // The meters' own mode word is atomic; the editor's copy is the message thread's.
    gaugeService.setFrameHook ([this] {
        meterFeed->run (views.meterColumns.getMeter (2).getMode());
        // The saturator's threaded strip takes its readings on this thread, apart from the
        // message thread's displays.
        const auto& words = processor.getSaturatorMeterWords();
        const bool chainOff = processor.getMeters().output.chainOff.load() != 0;
        views.saturatorPanel.setMeterReadings (gaugeSaturatorWatch.step (words.blockCounter.load(), chainOff), words.harmonics.load(),
                                         words.level.load(), words.peakChangeDb.load(), words.clip.load());
    });

    // The input fader lies over the input meters: it is drawn again over each new picture.
    views.meterColumns.getMeter (0).setCompanion (&views.meterColumns.getInputFader(), {});
    views.meterColumns.getMeter (1).setCompanion (&views.meterColumns.getInputFader(), {});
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
        meterFeed->run (views.meterColumns.getMeter (2).getMode(), false);
    }

    // A new preparation (rate, block size, restart) clears the output over lamps; reopening the
    // editor does not, because the first pass only notes the count.
    const int prepares = processor.getStateCounters().prepareCount.load();
    if (prepares != seenPrepareCount)
    {
        if (seenPrepareCount >= 0)
        {
            views.meterColumns.getMeter (2).clearOver();
            views.meterColumns.getMeter (3).clearOver();
        }
        seenPrepareCount = prepares;
    }

    // One log line per latch of each output over lamp.
    const bool latchedL = views.meterColumns.getMeter (2).overLatched.load(), latchedR = views.meterColumns.getMeter (3).overLatched.load();
    for (auto [latched, logged, meter, side] : { std::tuple (latchedL, &clipLoggedL, &views.meterColumns.getMeter (2), "L"),
                                                 std::tuple (latchedR, &clipLoggedR, &views.meterColumns.getMeter (3), "R") })
    {
        if (latched && ! *logged)
            appendEventLog ("OUT clip lamp " + juce::String (side) + ": latched " + juce::String (meter->worstOverDb.load(), 2)
                            + " dBFS, audio-worst " + juce::String (processor.getMeters().output.worstOverDb.load(), 2) + " ("
                            + juce::String (processor.getMeters().output.oversCount.load()) + " overs)" + limiterStatus());
        *logged = latched;
    }

    // Meter zoom captions and the +/- buttons' colours, set only when they change.
    views.meterColumns.updateRangeCaptions();

    // Compressor: the gain reduction, the detector level and the flex state faded with the
    // chain's power; a bypassed compressor shows no level.
    const auto& out = processor.getMeters().output;
    const auto compressor = processor.readCompressorPanel();
    views.compressorPanel.setLive ({ out.compressorStatus.load() * live,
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
    views.deEsserPanel.setLive (deEsser);

    // Width: the amount ring shows the stage's activity unless a partial mode drives the knob.
    const auto& width = processor.getWideReadout();
    // A stage switched off or bypassed is not run at all, so its last activity would stay.
    const bool widthRuns = processor.getRawValue (pid::widePower, 1.0f) > 0.5f && processor.getRawValue (pid::wideBypass) <= 0.5f;
    const float activity = ! widthRuns || width.partialMode.load() >= 1 ? 0.0f : width.activity.load();
    views.widePanel.setLive ({ juce::jlimit (0.0f, 1.0f, live * activity) });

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
    views.limiterPanel.setLive (limiter);

    // Saturator: its words while it runs, zeros once its block counter stops.
    const auto& words = processor.getSaturatorMeterWords();
    const bool saturatorActive = passSaturatorWatch.step (words.blockCounter.load(), chainOff);
    views.saturatorPanel.setLiveReadings (saturatorActive, words.harmonics.load(), words.level.load(), words.peakChangeDb.load(),
                                    words.clip.load());
}

void MeterPass::connectLoudnessPanel (std::function<float (float deltaDb)> applyTarget)
{
    views.matchPanel.onResetMeasurement = [this] { processor.getMeters().loudness.requestReset(); };
    views.matchPanel.onApplyTarget = std::move (applyTarget);
    views.matchPanel.onSettingsChanged = [this]
    {
        auto& view = processor.getStoredUiSettings().uiViewState;
        view[ViewElement::loudnessTruePeakMode].exchange (views.matchPanel.truePeakMode);
        view[ViewElement::loudnessGainReductionMode].exchange (views.matchPanel.gainReductionMode);
        view[ViewElement::loudnessTarget].exchange (views.matchPanel.targetIndex);
        view[ViewElement::loudnessMeasurementMode].exchange (views.matchPanel.measurementMode);
    };
    views.matchPanel.onLoudnessDisplayChanged = [this] (bool on)
    {
        processor.getStoredUiSettings().uiViewState[ViewElement::loudnessDisplayOn].exchange (on ? 1 : 0);
        if (views.limiterPanel.isLoudnessHistoryAvailable() != on)
        {
            views.limiterPanel.setLoudnessHistoryAvailable (on);
            views.limiterPanel.repaint();
        }
    };
}

void MeterPass::updateLoudnessReadouts (LimiterPanel::LimiterLive& limiter)
{
    auto view = [this] (ViewElement element) { return processor.getStoredUiSettings().uiViewState[element].load(); };

    views.matchPanel.truePeakDb = processor.getMeters().output.postGainPeakDb.load();
    views.matchPanel.truePeakMaxDb = juce::jmax (views.matchPanel.truePeakMaxDb, views.matchPanel.truePeakDb);

    const int choice = views.matchPanel.targetIndex;
    const float target = choice <= 0 ? -100.0f : MatchPanel::targets[juce::jmin (choice, MatchPanel::numTargets - 1)].lufs;
    views.meterColumns.getMeter (2).setTarget (view (ViewElement::meterTargetLineOn) != 0, target);
    views.meterColumns.getMeter (3).setTarget (view (ViewElement::meterTargetLineOn) != 0, target);
    for (size_t i : { 2u, 3u, 0u, 1u })
        views.meterColumns.getMeter (i).setBarsHidden (view (ViewElement::meterMainBarsHidden) != 0, view (ViewElement::meterSideBarsHidden) != 0);

    float totalGr = 0.0f;
    for (const auto& delta : processor.getMeters().loudnessDeltas)
        totalGr += juce::jmin (delta.published.load(), 0.0f);
    views.matchPanel.totalGrDb = totalGr;
    views.matchPanel.totalGrMaxDb = juce::jmin (views.matchPanel.totalGrMaxDb, totalGr);

    views.matchPanel.latencySamples = juce::jmax (0, processor.getLatencySamples());
    const double rate = processor.getSampleRate();
    views.matchPanel.sampleRate = rate > 0.0 ? rate : 44100.0;
    views.matchPanel.integratedLufs = processor.getMeters().loudness.getIntegratedLufs();
    views.matchPanel.loudnessRangeLu = processor.getMeters().loudness.getLoudnessRange();

    limiter.targetLufs = target;
    limiter.plr = views.matchPanel.truePeakMaxDb > -90.0f && views.matchPanel.integratedLufs > -90.0f ? views.matchPanel.truePeakMaxDb - views.matchPanel.integratedLufs
                                                                                           : -1.0f;
    limiter.maxMomentary = processor.getMeters().loudness.getMaxMomentaryLufs();
    limiter.maxShortTerm = processor.getMeters().loudness.getMaxShortTermLufs();

    // UNITY: the gain the match applies, and the print look while it also acts in renders.
    const float matchGain = processor.getMeters().output.matchGainDb.load();
    views.unityButton.setMatchGain (matchGain);
    limiter.unityOn = views.unityButton.getToggleState();
    limiter.unityGainDb = views.unityButton.matchGainDb;
    const bool printArm = processor.getRawValue (pid::unityRender) > 0.5f;
    // Named once: an identifier made from text looks its name up in JUCE's string pool.
    static const juce::Identifier printArmProperty ("printArm");
    if (static_cast<bool> (views.unityButton.getProperties().getWithDefault (printArmProperty, false)) != printArm)
    {
        views.unityButton.getProperties().set (printArmProperty, printArm);
        views.unityButton.repaint();
    }
}
} // namespace sorbel
