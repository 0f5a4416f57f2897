/*
 * Checks how failed GPU steps are put into words, then drives the presenter where no device can be
 * had: with no window, on a real window, and without attaching at all. Refusals come back as
 * false, null or a failed result, and the reason is read from lastError() straight after the call
 * that set it.
 */
#include "ui/style/GpuErrorText.h"
#include "ui/style/GpuPresenter.h"

#include "ui/style/UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace sorbel;

namespace
{
using namespace sorbel::gpu;

struct ErrorTextCase
{
    // Carries its own trailing space, because the formatter joins step and code without adding
    // one.
    const char* step;
    std::uint32_t code;
    // Empty means no reason could be asked for, which differs from a reason of 0: that one prints
    // as 0x0.
    std::optional<std::uint32_t> removedReason;
    const char* expected;
};

TEST (GpuErrorText, FormatsStepCodeAndRemovedReasonAsTheLogLinesRead)
{
    // Codes print as lowercase hex without leading zeros, so 0x087a0001 gives 0x87a0001. The
    // neighbours 0x887a0006 and 0x887a000a would catch a suffix chosen by range instead of by
    // exact code.
    const ErrorTextCase cases[] = {
        { "EndDraw ", 0x8899000cu, std::nullopt, "EndDraw 0x8899000c" },
        { "Present ", 0x0u, std::nullopt, "Present 0x0" },
        { "GetBuffer ", 0x1u, std::nullopt, "GetBuffer 0x1" },
        { "CreateBitmap ", 0x80070057u, std::nullopt, "CreateBitmap 0x80070057" },
        { "SetRoot ", 0x087a0001u, std::nullopt, "SetRoot 0x87a0001" },
        { "CopyFromMemory ", 0xffffffffu, std::nullopt, "CopyFromMemory 0xffffffff" },
        // Device losses carry the removed reason, in the same form, or "n/a" without a device.
        { "Present ", 0x887a0005u, 0x887a0020u, "Present 0x887a0005 deviceRemovedReason=0x887a0020" },
        { "Present ", 0x887a0007u, 0x0u, "Present 0x887a0007 deviceRemovedReason=0x0" },
        { "ResizeBuffers ", 0x887a0005u, std::nullopt, "ResizeBuffers 0x887a0005 deviceRemovedReason=n/a" },
        // Other codes never get the suffix, even when a reason is at hand.
        { "Present(direct) ", 0x887a0006u, 0x887a0020u, "Present(direct) 0x887a0006" },
        { "ResizeBuffers ", 0x887a000au, std::nullopt, "ResizeBuffers 0x887a000a" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatStepErrorWithRemovedReason (c.step, c.code, c.removedReason), juce::String (c.expected))
            << c.expected;

    // The plain formatter leaves the suffix off even for a device loss code.
    EXPECT_EQ (formatStepError ("EndDraw ", 0x887a0005u), "EndDraw 0x887a0005");
    EXPECT_EQ (formatResultCode (0x00000010u), "0x10");
}

TEST (GpuPresenter, ReportsTheLayerUnavailableSoCallersDrawOnTheCpu)
{
    EXPECT_FALSE (isGpuLayerAvailable());
    EXPECT_FALSE (isGpuLayerAvailable()); // cached answer, same result
    EXPECT_EQ (describeGpuAdapter(), "none");
}

TEST (GpuPresenter, AttachWithoutAWindowSaysNoPeer)
{
    // Has a size but is not on the desktop, so it has no native window to attach to.
    juce::Component component;
    component.setSize (100, 50);
    GpuPresenter presenter;
    EXPECT_FALSE (presenter.attach (component));
    EXPECT_FALSE (presenter.isAttached());
    EXPECT_EQ (presenter.lastError(), "no peer");
}

TEST (GpuPresenter, AttachOnAWindowFailsInDeviceSelectionAndKeepsTheDeviceText)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component component;
    component.setSize (120, 80);
    // Declared after the component so that it is destroyed first, while the component still
    // exists.
    sorbel::test::DesktopHost host (component);

    GpuPresenter presenter;
    EXPECT_FALSE (presenter.attach (component));
    EXPECT_FALSE (presenter.isAttached());
    EXPECT_EQ (presenter.lastError(), "D3D11CreateDevice 0x887a0004");

    // A lost device is created again on the next selection, and fails the same way.
    markSharedGpuDeviceLost();
    // No detach() comes between the attempts: a failed attach must leave the presenter ready for
    // another.
    EXPECT_FALSE (presenter.attach (component));
    EXPECT_EQ (presenter.lastError(), "D3D11CreateDevice 0x887a0004");
}

TEST (GpuPresenter, DetachedSurfaceRefusesFramesWithThePresentCodes)
{
    GpuPresenter presenter;
    const juce::Image frame (juce::Image::ARGB, 16, 16, true);

    EXPECT_EQ (presenter.presentFrame (frame), GpuPresentResult::failed);
    EXPECT_EQ (presenter.lastError(), "not attached");

    EXPECT_EQ (presenter.beginDirectFrame (64, 32), nullptr);
    EXPECT_FALSE (presenter.endDirectFrame());
    EXPECT_FALSE (presenter.waitForFrameLatency (50));

    // A refused direct frame leaves the device lock free for every other thread.
    bool otherThreadGotLock = false;
    // The try needs a second thread: JUCE's critical sections are re-entrant, so this thread would
    // get the lock even while still holding it.
    std::thread other ([&] {
        const juce::ScopedTryLock tl (gpuDeviceLock());
        otherThreadGotLock = tl.isLocked();
    });
    // Joining orders the write before the read below, so a plain bool is enough.
    other.join();
    EXPECT_TRUE (otherThreadGotLock);

    EXPECT_FALSE (presenter.submitNativeGeometry (nullptr, 0));
    EXPECT_EQ (presenter.lastError(), "native GPU geometry is not implemented on Windows (Stage B only)");
    EXPECT_EQ (presenter.presentNativeGeometry(), GpuPresentResult::failed);

    presenter.detach();
    presenter.detach();
    EXPECT_FALSE (presenter.isAttached());
}
} // namespace
