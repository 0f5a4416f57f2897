// The readouts of the meter and status pass: the output over lamps and their log lines, the meter
// zoom controls, and what the de-esser, width, limiter and saturator panels show of the audio.

#include "diagnostics/EventLog.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/editor/MasteringChainEditor.h"

using namespace sorbel;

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

    // Limiter: output levels and the loudness history.
    limiterPanel.outputLevelL = editor::fadeLevel (processor.getMeters().output.outputRmsL.load(), passFade);
    limiterPanel.outputLevelR = editor::fadeLevel (processor.getMeters().output.outputRmsR.load(), passFade);
    editor::copyLoudnessHistory (processor.getMeters().loudness, loudnessHistoryView);
    limiterPanel.loudnessHistoryCount = loudnessHistoryView.copy.count;
    std::copy (loudnessHistoryView.copy.points.begin(), loudnessHistoryView.copy.points.begin() + loudnessHistoryView.copy.count,
               limiterPanel.loudnessHistory.begin());
    limiterPanel.loudnessHistoryStepSeconds = loudnessHistoryView.stepSeconds;
    limiterPanel.liveShortTerm = editor::fadeLevel (processor.getMeters().loudness.getShortTermLufs(), passFade);
    limiterPanel.integratedLufs = processor.getMeters().loudness.getIntegratedLufs();

    // Saturator: its words while it runs, zeros once its block counter stops.
    const auto& words = processor.saturatorStage.getMeterWords();
    const bool saturatorActive = passSaturatorWatch.step (words.blockCounter.load(), chainOff);
    if (saturatorActive)
        saturatorPanel.setMeterReadings (true, juce::jlimit (0.0f, 1.0f, words.harmonics.load()),
                                         juce::jlimit (0.0f, 1.0f, words.level.load()), words.peakChangeDb.load(),
                                         juce::jlimit (0.0f, 1.0f, words.clip.load()));
    else
        saturatorPanel.setMeterReadings (false, 0.0f, 0.0f, 0.0f, 0.0f);
}
