#include "ui/analyser/FFTMeterFrameHandOff.h"

#include "platform/Clock.h"

namespace sorbel
{
namespace
{
// How long the drawing thread waits for the paint of the frame it handed over before it draws
// the next one all the same (a paint that never comes must not stop the frames).
constexpr double paintWaitLimitMs = 100.0;
} // namespace

std::pair<juce::Image, float> FFTMeterFrameHandOff::takeForPaint()
{
    AnalyserSpinLock::Scoped spin (lock);
    if (frontFrame.isValid() && shownFrameSerial != frontFrameSerial)
    {
        shownFrameSerial = frontFrameSerial;
        ++framesShown;
    }
    return { frontFrame, frontFrameScale };
}

void FFTMeterFrameHandOff::markWholeRepaint()
{
    AnalyserSpinLock::Scoped spin (lock);
    pendingWholeRepaint = true;
}

bool FFTMeterFrameHandOff::showsFrameAt (float scale)
{
    AnalyserSpinLock::Scoped spin (lock);
    return frontFrame.isValid() && frontFrameScale == scale;
}

bool FFTMeterFrameHandOff::handOver (juce::Image& frame, float scale, FrameStartDamage& startDamage, const juce::Image& keptStart,
                                     int startKeeps)
{
    // Only what differs from the frame on screen is repainted; the frame shown is the whole
    // frame still, so a paint for any other reason shows it right everywhere.
    juce::Image shown;
    float shownScale = 0.0f;
    {
        AnalyserSpinLock::Scoped spin (lock);
        shown = frontFrame;
        shownScale = frontFrameScale;
    }
    const bool comparable = shown.isValid() && shownScale == scale;
    // Where neither frame drew on their common start they are the same: only the rest is read.
    const auto* rows = comparable ? startDamage.rowsToCompare (keptStart, startKeeps, shown, frame) : nullptr;
    const auto& changed = frameDamage.between (comparable ? shown : juce::Image(), frame, rows);
    startDamage.handOver (keptStart, startKeeps, frame);

    AnalyserSpinLock::Scoped spin (lock);
    if (! comparable || frontFrame.getPixelData() != shown.getPixelData())
        pendingWholeRepaint = true;
    else
        FrameDamage::addInComponentUnits (pendingDamage, changed, scale);
    std::swap (frontFrame, frame);
    frontFrameScale = scale;
    ++frontFrameSerial;
    return pendingWholeRepaint || ! pendingDamage.isEmpty();
}

void FFTMeterFrameHandOff::awaitPaint()
{
    {
        AnalyserSpinLock::Scoped spin (lock);
        awaitedFrameSerial = frontFrameSerial;
    }
    awaitingPaint = true;
    awaitingPaintSinceMs = sorbel::highResolutionMs();
}

bool FFTMeterFrameHandOff::isHandedFrameUnshown (double nowMs)
{
    if (! awaitingPaint)
        return false;
    {
        AnalyserSpinLock::Scoped spin (lock);
        // A paint of this frame or of a later one.
        if (static_cast<std::int32_t> (shownFrameSerial - awaitedFrameSerial) >= 0)
            awaitingPaint = false;
    }
    if (awaitingPaint && nowMs - awaitingPaintSinceMs >= paintWaitLimitMs)
        awaitingPaint = false;
    return awaitingPaint;
}

juce::Image FFTMeterFrameHandOff::copyFrontFrame()
{
    AnalyserSpinLock::Scoped spin (lock);
    return frontFrame.isValid() ? frontFrame.createCopy() : juce::Image();
}

void FFTMeterFrameHandOff::drop()
{
    AnalyserSpinLock::Scoped spin (lock);
    frontFrame = {};
    shownFrameSerial = frontFrameSerial; // no paint is awaited for a frame that is gone
}
} // namespace sorbel
