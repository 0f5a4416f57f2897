#include "ui/style/GpuPresenter.h"

#include "ui/style/GpuErrorText.h"

#include <mutex>

namespace sorbel
{
namespace
{
// The process's own device, shared by every surface that could not adopt JUCE's. A failed
// creation leaves its text and stays failed until the device is marked lost.
struct SharedGpuDevice
{
    juce::String errorText;
    bool ok = false;
    bool lost = false;
};

std::mutex sharedDeviceLock;
std::unique_ptr<SharedGpuDevice> sharedDevice;

// Creating a Direct3D device on this platform fails the way a machine without a hardware
// driver fails: the driver type is unsupported.
void createSharedDevice (SharedGpuDevice& device)
{
    device.ok = false;
    device.lost = false;
    device.errorText = sorbel::gpu::formatStepError ("D3D11CreateDevice ", sorbel::gpu::dxgiErrorUnsupported);
}
} // namespace

struct GpuPresenter::Surface
{
    mutable juce::SpinLock errorLock;
    juce::String lastError;
    bool attached = false;
    bool hasDevice = false;

    void setError (const juce::String& text)
    {
        const juce::SpinLock::ScopedLockType sl (errorLock);
        lastError = text;
    }

    juce::String getError() const
    {
        const juce::SpinLock::ScopedLockType sl (errorLock);
        return lastError;
    }

    // Device selection: JUCE's adapter first, else the shared own device.
    bool ensureDevice()
    {
        if (hasDevice)
            return true;

        // JUCE 7 on this platform renders in software and offers no GPU adapter to adopt.
        setError ("JUCE adapter unavailable, falling back to own device");

        const std::lock_guard<std::mutex> sl (sharedDeviceLock);
        if (sharedDevice == nullptr || sharedDevice->lost)
        {
            if (sharedDevice == nullptr)
                sharedDevice = std::make_unique<SharedGpuDevice>();
            createSharedDevice (*sharedDevice);
        }

        if (sharedDevice->ok)
        {
            hasDevice = true;
            return true;
        }

        setError (sharedDevice->errorText);
        return false;
    }

    void teardown()
    {
        attached = false;
        hasDevice = false;
    }
};

bool isGpuLayerAvailable()
{
    static const bool available = []
    {
        const juce::ScopedLock sl (gpuDeviceLock());
        GpuPresenter::Surface probe;
        return probe.ensureDevice();
    }();
    return available;
}

juce::String describeGpuAdapter()
{
    const juce::ScopedLock sl (gpuDeviceLock());
    GpuPresenter::Surface probe;
    if (! probe.ensureDevice())
        return "none";
    return "unknown";
}

juce::CriticalSection& gpuDeviceLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void markSharedGpuDeviceLost()
{
    const std::lock_guard<std::mutex> sl (sharedDeviceLock);
    if (sharedDevice != nullptr)
        sharedDevice->lost = true;
}

GpuPresenter::GpuPresenter() : surface (std::make_unique<Surface>()) {}

GpuPresenter::~GpuPresenter()
{
    detach();
}

bool GpuPresenter::attach (juce::Component& component)
{
    const juce::ScopedLock sl (gpuDeviceLock());
    if (surface->attached)
        surface->teardown();

    auto* peer = component.getPeer();
    if (peer == nullptr)
    {
        surface->setError ("no peer");
        return false;
    }
    if (peer->getNativeHandle() == nullptr)
    {
        surface->setError ("no HWND");
        return false;
    }
    if (! surface->ensureDevice())
        return false;

    // Device selection never succeeds on this platform, so nothing below is reached; the bounds
    // check stays so the order of the texts matches the layer's other builds.
    const auto bounds = peer->getComponent().getLocalArea (&component, component.getLocalBounds());
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        surface->setError ("empty bounds");

    jassertfalse;
    surface->teardown();
    return false;
}

void GpuPresenter::resize (juce::Component&)
{
    // Never attached on this platform: nothing to follow.
}

void GpuPresenter::detach()
{
    const juce::ScopedLock sl (gpuDeviceLock());
    if (surface->attached || surface->hasDevice)
        surface->teardown();
}

GpuPresentResult GpuPresenter::presentFrame (const juce::Image& image)
{
    const juce::ScopedLock sl (gpuDeviceLock());
    if (! surface->attached)
    {
        surface->setError ("not attached");
        return GpuPresentResult::failed;
    }
    if (! image.isValid())
    {
        surface->setError ("invalid frame");
        return GpuPresentResult::failed;
    }
    return GpuPresentResult::notShown;
}

juce::Graphics* GpuPresenter::beginDirectFrame (int, int)
{
    // Without an attached surface and a direct context no frame opens, and the lock is left.
    const juce::ScopedLock sl (gpuDeviceLock());
    return nullptr;
}

bool GpuPresenter::endDirectFrame()
{
    return false; // no frame is ever open
}

bool GpuPresenter::waitForFrameLatency (int)
{
    return false;
}

bool GpuPresenter::submitNativeGeometry (const void*, int)
{
    surface->setError ("native GPU geometry is not implemented on Windows (Stage B only)");
    return false;
}

GpuPresentResult GpuPresenter::presentNativeGeometry()
{
    surface->setError ("native GPU geometry is not implemented on Windows (Stage B only)");
    return GpuPresentResult::failed;
}

juce::String GpuPresenter::lastError() const
{
    return surface->getError();
}

bool GpuPresenter::isAttached() const
{
    const juce::ScopedLock sl (gpuDeviceLock());
    return surface->attached;
}
} // namespace sorbel
