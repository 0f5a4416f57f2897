// The readouts of the meter and status pass: the output over lamps and their log lines, the meter
// zoom controls, and what the de-esser, width, limiter and saturator panels show of the audio.

#include "diagnostics/EventLog.h"
#include "dsp/compressor/CompressorCharacter.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"

using namespace sorbel;

namespace
{
// A gain-reduction bar takes a new value only when it or its held value moves by 0.05 dB, so the
// gauge redraws only for a visible change.
template <typename Panel>
void feedGainReductionBar (Panel& panel, float live)
{
    const float held = panel.grBarHold.update (live);
    if (std::abs (live - panel.grBarLive) >= 0.05f || std::abs (held - panel.grBarHeld) >= 0.05f)
    {
        panel.grBarLive = live;
        panel.grBarHeld = held;
        panel.grBarChanged = true;
    }
}
} // namespace

juce::String MasteringChainEditor::updateLimiterStatus() const
{
    return editor::limiterStatusText (processor.getMeters().output.limiterStatus.load(), processor.getRawValue (pid::limBypass) > 0.5f,
                                      processor.getMonitorReadout().monitorModeNumber.load());
}

void MasteringChainEditor::connectMeterFeed()
{
    meterFeed = std::make_unique<editor::MeterFeed> (
        processor, editor::MeterFeed::Targets { { &meters[0], &meters[1], &meters[2], &meters[3] },
                                                { &eqPanel.trimStrip, &compressorPanel.trimStrip, &saturatorPanel.trimStrip,
                                                  &deEsserPanel.trimStrip } });
    // The meters' own mode word is atomic; the editor's copy is the message thread's.
    gaugeService.setFrameHook ([this] { meterFeed->run (meters[2].getMode()); });

    // The input fader lies over the input meters: it is drawn again over each new picture.
    meters[0].setCompanion (&inputFader, {});
    meters[1].setCompanion (&inputFader, {});
}

void MasteringChainEditor::updatePanelReadouts()
{
    const bool chainOff = processor.getMeters().output.chainOff.load() != 0;
    passFade = editor::stepPowerFade (passFade, chainOff);
    const bool fullyFaded = passFade >= 0.999f;
    const float live = 1.0f - passFade;

    // While the gauge thread is not drawing, the pass feeds the meters itself, with its fade.
    if (! gaugeService.isActive())
    {
        meterFeed->fade = passFade;
        meterFeed->run (meters[2].getMode(), false);
    }

    // A new preparation (rate, block size, restart) clears the output over lamps; reopening the
    // editor does not, because the first pass only notes the count.
    const int prepares = processor.prepareCount.load();
    if (prepares != seenPrepareCount)
    {
        if (seenPrepareCount >= 0)
        {
            meters[2].clearOver();
            meters[3].clearOver();
        }
        seenPrepareCount = prepares;
    }

    // One log line per latch of each output over lamp.
    const bool latchedL = meters[2].overLatched.load(), latchedR = meters[3].overLatched.load();
    for (auto [latched, logged, meter, side] : { std::tuple (latchedL, &clipLoggedL, &meters[2], "L"),
                                                 std::tuple (latchedR, &clipLoggedR, &meters[3], "R") })
    {
        if (latched && ! *logged)
            appendEventLog ("OUT clip lamp " + juce::String (side) + ": latched " + juce::String (meter->latchedLevelDb.load(), 2)
                            + " dBFS, audio-worst " + juce::String (processor.getMeters().output.worstOverDb.load(), 2) + " ("
                            + juce::String (processor.getMeters().output.oversCount.load()) + " overs)" + updateLimiterStatus());
        *logged = latched;
    }

    // Meter zoom captions and the +/- buttons' colours, set only when they change.
    for (auto [meter, label, plus, minus] : { std::tuple (&meters[0], &inputRangeLabel, &inputPlus, &inputMinus),
                                              std::tuple (&meters[2], &outputRangeLabel, &outputPlus, &outputMinus) })
    {
        const float zoom = meter->getZoom();
        const auto caption = editor::meterZoomCaption (zoom);
        if (label->getText() != caption)
            label->setText (caption, juce::dontSendNotification);
        const auto colours = editor::meterZoomButtonColours (zoom);
        if (plus->findColour (juce::TextButton::buttonColourId) != colours.plus)
            plus->setColour (juce::TextButton::buttonColourId, colours.plus);
        if (minus->findColour (juce::TextButton::buttonColourId) != colours.minus)
            minus->setColour (juce::TextButton::buttonColourId, colours.minus);
    }

    // Compressor: the bar and the readouts, repainted only for a visible change.
    const auto& out = processor.getMeters().output;
    const float compressorLive = out.compressorStatus.load() * live;
    feedGainReductionBar (compressorPanel, compressorLive);
    const float compressorHeld = compressorPanel.grReadoutHold.update (compressorLive);
    if (std::abs (compressorLive - compressorPanel.grReadoutLive) >= 0.05f
        || std::abs (compressorHeld - compressorPanel.grReadoutHeld) >= 0.05f)
    {
        compressorPanel.grReadoutLive = compressorLive;
        compressorPanel.grReadoutHeld = compressorHeld;
        compressorPanel.repaint (compressorPanel.readoutAreas[0].expanded (3));
        if (! compressorPanel.suppressSecondReadoutRepaint)
            compressorPanel.repaint (compressorPanel.readoutAreas[1].expanded (3));
    }
    const float compressorLevel = processor.getRawValue (pid::compBypass) > 0.5f
                                      ? -100.0f
                                      : editor::fadeLevel (processor.compressorStage.detectorLevelDb.load(), passFade);
    if (std::abs (compressorLevel - compressorPanel.levelDb) >= 0.15f)
    {
        compressorPanel.levelDb = compressorLevel;
        compressorPanel.repaint (compressorPanel.readoutAreas[0].expanded (3));
    }
    const auto& compressor = processor.compressorStage.getReadout();
    compressorPanel.activity = compressor.activity.load() * live;
    {
        const int character = compressor.character.load();
        const float knee = compressor.kneeDb.load();
        const auto params = compressor::characterParams (character, compressor.characterAmount.load(), knee);
        compressorPanel.effectiveKneeDb = compressor::effectiveKneeDb (character, params.kneeOffset, knee, compressor.thresholdDb.load());
    }

    // De-esser: both units' reductions and their band displays.
    deEsserPanel.setGainReduction (processor.getMeters().output.deEsser1Status.load() * live,
                                   processor.getMeters().output.deEsser2Status.load() * live);
    const DeEsserStage* units[] = { &processor.deEsserUnit1, &processor.deEsserUnit2 };
    for (size_t u = 0; u < 2; ++u)
    {
        auto& shown = deEsserPanel.unitBands[u];
        DeEsserDisplay::Snapshot display;
        if (fullyFaded)
        {
            shown.count = 0;
            continue;
        }
        if (! units[u]->getDisplay().read (display))
            continue; // torn every time: keep the last bands for one pass
        const int n = juce::jlimit (0, DeEsserDisplay::maxBands, display.bandCount);
        for (size_t b = 0; b < static_cast<size_t> (n); ++b)
            shown.bands[b] = { display.frequency[b], live * display.activity[b] * display.activityScale };
        shown.count = n;
    }

    // Width: the amount ring shows the stage's activity unless a partial mode drives the knob.
    const auto& width = processor.wideStage.getReadout();
    // A stage switched off or bypassed is not run at all, so its last activity would stay.
    const bool widthRuns = processor.getRawValue (pid::widePower, 1.0f) > 0.5f && processor.getRawValue (pid::wideBypass) <= 0.5f;
    const float activity = ! widthRuns || width.partialMode.load() >= 1 ? 0.0f : width.activity.load();
    const float ring = juce::jlimit (0.0f, 1.0f, live * activity);
    if (std::abs (ring - widePanel.amountRing) > 0.001f)
    {
        widePanel.amountRing = ring;
        widePanel.repaint();
    }

    // Limiter: the bar, the readout, the output levels and the loudness history.
    const float limiterLive = out.limiterStatus.load() * live;
    feedGainReductionBar (limiterPanel, limiterLive);
    limiterPanel.grReadoutLive = limiterLive;
    limiterPanel.grReadoutHeld = limiterPanel.grReadoutHold.update (limiterLive);
    limiterPanel.outputLevelL = editor::fadeLevel (out.outputRmsL.load(), passFade);
    limiterPanel.outputLevelR = editor::fadeLevel (out.outputRmsR.load(), passFade);
    editor::copyLoudnessHistory (processor.getMeters().loudness, loudnessHistoryView);
    limiterPanel.loudnessHistoryCount = loudnessHistoryView.copy.count;
    std::copy (loudnessHistoryView.copy.points.begin(), loudnessHistoryView.copy.points.begin() + loudnessHistoryView.copy.count,
               limiterPanel.loudnessHistory.begin());
    limiterPanel.loudnessHistoryStepSeconds = loudnessHistoryView.stepSeconds;
    limiterPanel.liveShortTerm = editor::fadeLevel (processor.getMeters().loudness.getShortTermLufs(), passFade);
    limiterPanel.integratedLufs = processor.getMeters().loudness.getIntegratedLufs();

    updateLoudnessReadouts();

    // Saturator: its words while it runs, zeros once its block counter stops.
    const auto& words = processor.saturatorStage.getMeterWords();
    const bool saturatorActive = passSaturatorWatch.step (words.blockCounter.load(), chainOff);
    if (saturatorActive)
        saturatorPanel.setMeterReadings (true, juce::jlimit (0.0f, 1.0f, words.harmonics.load()),
                                         juce::jlimit (0.0f, 1.0f, words.level.load()), words.peakChangeDb.load(),
                                         juce::jlimit (0.0f, 1.0f, words.clip.load()));
    else
        saturatorPanel.setMeterReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
    saturatorPanel.heldGainChangeDb
        = saturatorPanel.gainChangeHold.update (saturatorActive ? std::min (words.peakChangeDb.load(), 0.0f) : 0.0f);
}

void MasteringChainEditor::updateLoudnessReadouts()
{
    const auto& meterRecords = processor.getMeters();
    const auto& out = meterRecords.output;
    auto view = [this] (size_t index) { return processor.uiViewState[index].load(); };

    // True peak (never faded: it is a measurement, not a level).
    matchPanel.truePeakLive = out.postGainPeakDb.load();
    matchPanel.truePeakHeld = std::max (matchPanel.truePeakHeld, matchPanel.truePeakLive);

    // The target line of the output meters, while the scale menu's switch shows it.
    const float target = editor::loudnessTargetLufs (matchPanel.targetChoice);
    meters[2].setTarget (view (20) != 0, target);
    meters[3].setTarget (view (20) != 0, target);
    for (size_t i : { 2, 3, 0, 1 })
        meters[i].setBarsHidden (view (21) != 0, view (22) != 0);

    // The gain the modules take away, summed over what each one removes.
    float totalReduction = 0.0f;
    for (const auto& delta : meterRecords.loudnessDeltas)
        totalReduction += std::min (delta.published.load(), 0.0f);
    matchPanel.totalGainReductionLive = totalReduction;
    matchPanel.totalGainReductionHeld = std::min (matchPanel.totalGainReductionHeld, totalReduction);

    matchPanel.latencySamples = std::max (0, processor.getLatencySamples());
    const double rate = processor.getSampleRate();
    matchPanel.sampleRate = rate > 0.0 ? rate : 44100.0;
    const float integrated = meterRecords.loudness.getIntegratedLufs();
    matchPanel.integratedLufs = integrated;
    matchPanel.loudnessRange = meterRecords.loudness.getLoudnessRange();

    limiterPanel.targetLufs = target;
    const float plr = matchPanel.truePeakHeld > -90.0f && integrated > -90.0f ? matchPanel.truePeakHeld - integrated : -1.0f;
    const float maxMomentary = meterRecords.loudness.getMaxMomentaryLufs();
    const float maxShortTerm = meterRecords.loudness.getMaxShortTermLufs();
    if (std::abs (maxMomentary - limiterPanel.maxMomentary) >= 0.05f || std::abs (maxShortTerm - limiterPanel.maxShortTerm) >= 0.05f
        || std::abs (plr - limiterPanel.plr) >= 0.05f)
    {
        limiterPanel.maxMomentary = maxMomentary;
        limiterPanel.maxShortTerm = maxShortTerm;
        limiterPanel.plr = plr;
    }

    // UNITY: the gain it applies, and what the limiter panel shows of it.
    const float matchGain = out.matchGainDb.load();
    unityButton.setMatchGain (matchGain);
    const bool unityOn = unityButton.getToggleState();
    if (unityOn != limiterPanel.unityOn || (unityOn && std::abs (matchGain - limiterPanel.unityGainDb) > 0.05f))
    {
        limiterPanel.unityOn = unityOn;
        limiterPanel.unityGainDb = matchGain;
    }
    const bool printArm = processor.getRawValue (pid::unityRender) > 0.5f;
    if (static_cast<bool> (unityButton.getProperties().getWithDefault ("printArm", false)) != printArm)
    {
        unityButton.getProperties().set ("printArm", printArm);
        unityButton.repaint();
    }
}
