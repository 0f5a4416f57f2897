// The analyser's section of the support report's diagnostic data.

#include "ui/analyser/FFTMeterComponent.h"

#include "platform/Clock.h"
#include "processor/MasteringChainProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/style/GpuPresenter.h"

namespace sorbel
{
namespace
{
// Pads the name to 20 characters so that the values line up in one column. paddedRight does not
// shorten, so a longer name would push its value to the right.
juce::String label (const char* name)
{
    return juce::String (name).paddedRight (' ', 20) + ": ";
}

juce::String dec (double v, int places) { return juce::String (v, places); }
} // namespace

// Convenience form that returns the section as a new string; the other overload appends to a
// report already begun.
juce::String FFTMeterComponent::appendDiagnostics() const
{
    juce::String out;
    appendDiagnostics (out);
    return out;
}

// Writes one labelled line per topic, first the engine and frame timing, then the EQ settings,
// then the cost of drawing the EQ curve. The frame figures are fetched once into a local, so the
// lines that use them, down to the native stages, describe the same moment. The governor and the
// pass times are held by reference and read as each line is written.
void FFTMeterComponent::appendDiagnostics (juce::String& out) const
{
    static const char* const engines[4] = { "AUTO", "GPU", "CPU", "GPU+CPU" };
    const auto frames = pipeline.getFigures();
    const auto& governor = renderer.getGovernor();
    const auto& overlayPassTimes = renderer.getOverlayPassTimes();

    out << label ("analyser resolution") << (resolution.load() == 1 ? "HIGH RES (16384)" : "STANDARD (8192)") << "\n";
    // The clamp keeps the index inside the four names whatever number is stored.
    out << label ("engine choice") << engines[std::clamp (engineChoice.load(), 0, 3)] << "\n";
    out << label ("engine active") << getEngineStatusText() << "\n";
    out << label ("metal supported") << (isGpuLayerAvailable() ? "yes (" + describeGpuAdapter() + ")" : juce::String ("no")) << "\n";
    out << label ("vblank interval") << dec (frames.vblankIntervalMs, 2) << " ms (measured)\n";

    out << label ("paint cost EMA") << dec (governor.getAverageMs(), 2) << " ms, quality tier " << governor.getTier()
        << "   tier changes " << governor.getChangeCount() << " / worst tier " << governor.getHighestTier() << " / EMA worst "
        << dec (governor.getPeakAverageMs(), 1) << " ms";
    // The age is worked out only if there was a change. Both times are in milliseconds, so a
    // difference of 2500 prints as 2.5 s. This works only while getLastChangeMs() uses the same
    // clock as highResolutionMs().
    if (governor.hasChanged())
        out << "  last change " << dec ((sorbel::highResolutionMs() - governor.getLastChangeMs()) / 1000.0, 1) << " s ago";
    else
        out << "  no changes";
    out << "\n";

    out << label ("tick rate") << dec (analysis.getTickRate(), 1) << " /s" << "   (supply: vblank " << dec (frames.vblankRate, 1)
        << " /s, timer " << dec (frames.timerRate, 1) << " /s, pump " << dec (0.0, 1) << " /s)\n";
    out << label ("present rate") << dec (frames.presentRate, 1) << " /s" << "   skipped " << dec (frames.skipRate, 1) << " /s\n";
    out << label ("snapshot cost EMA") << dec (frames.snapshotCostEma, 2) << " ms" << "   render scale " << dec (frames.renderScale, 2)
        << "   cycle " << dec (frames.frameIntervalEma, 1) << " ms\n";
    // The pass times are read by slot number, so the captions here must follow the order in which
    // the slots are filled.
    out << label ("over detail") << "prep " << dec (frames.overPrepAvgMs, 2) << " / chrome " << dec (frames.chromeAvgMs, 2) << " / accum "
        << dec (overlayPassTimes.get (0), 2) << " / bands " << dec (overlayPassTimes.get (1), 2) << " / eq "
        << dec (overlayPassTimes.get (2), 2) << " / misc " << dec (overlayPassTimes.get (3), 2) << " / readout "
        << dec (overlayPassTimes.get (4), 2) << " ms\n";

    // Set by value() when an id has no parameter. The line then shows 0 or "off", just like a real
    // zero, so the warning after the bands is what tells the two apart. It must stay below the
    // last use of value().
    bool missing = false;
    const auto value = [&] (const juce::String& id) {
        if (auto* p = processor.getParameterValuePointer (id.toStdString()))
            return p->load();
        missing = true;
        return 0.0f;
    };
    // Switches are stored as floats, so anything above 0.5 counts as on.
    const auto onOff = [&] (const char* id) { return value (id) > 0.5f ? "on" : "off"; };

    // The model and the slopes are cast to int, which prints the stored number itself and not the
    // name of the choice.
    out << label ("eq config") << "model " << static_cast<int> (value (sorbel::pid::eqModel)) << "  HQ " << onOff (sorbel::pid::eqHq) << "  locut "
        << onOff (sorbel::pid::locutEn) << " " << dec (value (sorbel::pid::locutFreq), 0) << "Hz sl" << static_cast<int> (value (sorbel::pid::locutSlope))
        << "  hicut " << onOff (sorbel::pid::hicutEn) << " " << dec (value (sorbel::pid::hicutFreq), 0) << "Hz sl"
        << static_cast<int> (value (sorbel::pid::hicutSlope)) << "\n";

    for (int band = 0; band < 5; ++band)
    {
        // A band's ids are the stem followed by the band number from 0, so band 2 reads each stem
        // with "2" appended. The report prints the same zero-based number.
        const juce::String b (band);
        out << "  band " << band << (value (sorbel::pid::stem::eqEn + b) > 0.5f ? " ON " : " off") << "  type "
            << static_cast<int> (value (sorbel::pid::stem::eqType + b)) << "  f " << dec (value (sorbel::pid::stem::eqFreq + b), 0) << "  g "
            << dec (value (sorbel::pid::stem::eqGain + b), 1) << "  q " << dec (value (sorbel::pid::stem::eqQ + b), 2) << "  weight "
            << dec (value (sorbel::pid::stem::eqWgt + b), 2) << "  wmode " << static_cast<int> (value (sorbel::pid::stem::eqWmode + b)) << "\n";
    }
    if (missing)
        out << "  (warning: a parameter ID above could not be read)\n";

    const auto& counters = processor.getDiagnostics().analyser;
    const auto& eqReport = eqOverlay.getCurve().getReport();
    // These counters are atomics that can change while the report is written. Each is loaded once,
    // so the value tested below is also the value printed.
    const int layered = eqReport.layeredFrames.load(), missed = eqReport.missedFrames.load();
    const int ghostW = eqReport.boxWidth.load(), ghostH = eqReport.boxHeight.load(), coverage = eqReport.coverage.load();
    // The fade figure is layered frames less missed ones, over all layered: 60 with 3 missed
    // prints 57/60. Misses are marked SKIPPED if any layers were drawn, otherwise "(no change)".
    // Coverage prints as "-" when the box has no area or the value is negative, so a percentage
    // appears only where there is something to measure.
    out << label ("eq curve") << "rebuilds " << dec (counters.curveRebuildsPerSecond.load(), 1) << " /s   rebuild "
        << dec (counters.curveRebuildMs.load(), 2) << " ms   per-frame " << dec (counters.overlayFrameMs.load(), 2) << " (stroke "
        << dec (eqReport.strokeMs.load(), 2) << " blit " << dec (counters.layerBlitMs.load(), 2) << " fade " << (layered - missed)
        << "/" << layered << (missed == 0 ? "" : (eqReport.layersDrawn.load() ? " SKIPPED" : " (no change)")) << " box " << ghostW
        << "x" << ghostH << " strips " << eqReport.strips.load() << " "
        << (ghostW == 0 || ghostH == 0 || coverage < 0 ? juce::String ("-") : juce::String (coverage) + "%") << ")"
        << " ms   route mask 0x" << juce::String::toHexString (counters.channelViewMask.load()) << "\n";
    // Read by slot number too: the four captions must keep the order of the layer times.
    const auto& partialTimes = eqOverlay.getPartialOverlay().getLayerTimes();
    out << label ("eq detail") << "haze " << dec (partialTimes.get (0), 2) << " / cut " << dec (partialTimes.get (1), 2)
        << " / strings " << dec (partialTimes.get (2), 2) << " / tails " << dec (partialTimes.get (3), 2) << " ms\n";
    out << label ("native stages") << "mesh " << dec (frames.meshAvgMs, 2) << " / under " << dec (frames.underAvgMs, 2) << " ("
        << dec (frames.underRate, 1) << " up/s) / over " << dec (frames.overAvgMs, 2) << " ms\n";

    // This line is left out when there are no statistics, so its absence from a report is normal.
    if (frames.gpuPeriodStats.isNotEmpty())
        out << label ("before this overlay") << frames.gpuPeriodStats << "\n";
}
} // namespace sorbel
