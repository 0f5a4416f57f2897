#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The GPU presentation layer: views that draw large pictures many times a second (the analyser,
// the image view) can show them through a GPU swap chain placed over their area instead of through
// the window's paint. This platform has no such presentation path, so the layer reports itself
// unavailable: device selection fails with the same texts and result codes the layer gives on a
// machine without a usable GPU, and every caller takes its CPU drawing path. The interface is kept
// whole so that callers are written once, with their fallback counting and their log lines.
//
// Every call into the GPU objects, by any view and any thread, happens under gpuDeviceLock().

// Result codes of GpuPresenter::presentFrame.
namespace sorbel
{
enum class GpuPresentResult : int
{
    shown = 0,    // the frame is on screen
    notShown = 1, // busy or occluded: try again with the next frame
    failed = 2    // lastError() says why
};

// Whether a GPU device can be selected; decided once per process. Any thread.
bool isGpuLayerAvailable();

// The adapter's description, "none" without a device, "unknown" when the adapter cannot be asked.
// Any thread.
juce::String describeGpuAdapter();

// The process-wide lock around every GPU call, created on first use. Any thread.
juce::CriticalSection& gpuDeviceLock();

// Marks the process's own shared device lost, if there is one, so the next device selection
// builds a new one. Any thread.
void markSharedGpuDeviceLost();

// One view's presentation surface. Not copyable; owned by the view. Calls may come from the
// view's render thread or the message thread; each takes gpuDeviceLock() itself.
class GpuPresenter
{
public:
    GpuPresenter();
    ~GpuPresenter();

    // Binds the surface to the component's window; false with lastError() set when it cannot.
    bool attach (juce::Component& component);

    // Follows the component's position and size. Message thread.
    void resize (juce::Component& component);

    // Tears the surface down; harmless when detached.
    void detach();

    // Uploads and shows a finished picture (premultiplied ARGB, drawn 1:1).
    GpuPresentResult presentFrame (const juce::Image& image);

    // Opens a frame drawn directly into the swap chain (physical pixels); null when it cannot.
    // Between a non-null result and endDirectFrame() the calling thread holds gpuDeviceLock().
    juce::Graphics* beginDirectFrame (int width, int height);

    // Shows the direct frame; false without an open frame or when presenting failed.
    bool endDirectFrame();

    // Waits up to max(1, timeoutMs) for the swap chain to take a new frame; false at once when
    // the surface has no waitable swap chain.
    bool waitForFrameLatency (int timeoutMs);

    // Native geometry is not offered: both set lastError() and fail.
    bool submitNativeGeometry (const void* geometry, int count);
    GpuPresentResult presentNativeGeometry();

    // The text of the last failure (a success does not clear it). Any thread.
    juce::String lastError() const;

    bool isAttached() const;

    struct Surface;

private:
    std::unique_ptr<Surface> surface;

    JUCE_DECLARE_NON_COPYABLE (GpuPresenter)
};
} // namespace sorbel
