#pragma once

#include "ui/raster/OffThreadGraphics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// A component part whose picture the gauge service draws on its own thread. The component mixes
// this in, implements advanceFrame and renderFrame, and in its paint calls paintFrontImage,
// which copies the last finished image while the service is active and otherwise leaves the
// component to paint itself (usually by calling its own renderFrame on the message thread).
//
// Thread rules: the message thread sets sizes, the underlay painter and change counts and runs
// paint; the "SORBEL gauges" thread runs pullValues, advanceFrame, the underlay painter and
// renderFrame. Every field both threads touch is an atomic or sits behind a lock of its own.
namespace sorbel
{
class GaugeService;

class ThreadedGauge : public juce::AsyncUpdater
{
public:
    using UnderlayPainter = std::function<void (juce::Graphics&, juce::Rectangle<int>)>;

    // The owner is the component whose picture this is; it must outlive the gauge part.
    explicit ThreadedGauge (juce::Component& owner);

    // The service must have stopped drawing this gauge (the editor shuts it down first).
    ~ThreadedGauge() override;

    // Message thread: repaints what changed in the owner after a hand-off (from the service's
    // pick-up at the window's refresh, or from the message a hand-off posts where none comes).
    void handleAsyncUpdate() override;

    // Message thread: the parts of the owner (component units) whose picture changed since the
    // last call, as a few rectangles (a meter's narrow peak column apart from the rows its bar's
    // top moved through), moved into `area` (whose earlier contents go) and emptied here; the
    // last handed-off image (null before the first) and its scale.
    void takeChangedArea (juce::RectangleList<int>& area);
    juce::Image getFrontImage (float* scale = nullptr, juce::Point<float>* phase = nullptr) const;

    // Service thread, first in each of the gauge's frames: copy what the picture needs from the
    // message-thread side (through atomics or locks of the subclass's own).
    virtual void pullValues() {}

    // Service thread, after pullValues: advance animation, consume dirty flags; returns whether
    // anything the picture shows may have changed. A frame in which it returns false, no
    // markChanged came, and size and skin stay the same is not drawn: the last image stays.
    virtual bool advanceFrame() = 0;

    // Draws the picture into the area (origin 0, 0, logical size) in component units. Service
    // thread while worker-rendered; the owner may call it from paint otherwise.
    virtual void renderFrame (juce::Graphics& g, juce::Rectangle<int> area) = 0;

    // Message thread: the editor tick calls it every tick and owners when their value changed;
    // copy message-thread state into what renderFrame reads.
    virtual void noteValueChanged() {}

    // Which part of the picture a renderFrame call draws. A gauge whose picture starts with parts
    // that seldom change (backgrounds, frames) names them with a static-layer key; the service
    // then draws them once into an image of their own and starts each frame's image as a copy of
    // it, and renderFrame draws the rest over it. The picture is the one drawn whole: the copy
    // holds exactly what the underlay (if any) and those first drawing steps leave in a new
    // cleared image.
    enum class LayerPass
    {
        whole,       // everything (the owner's own paint, and gauges without a static layer)
        staticOnly,  // only the parts the key covers, into a new cleared image (over the underlay)
        dynamicOnly  // everything after them, over a copy of the static layer
    };

    // Service thread, after advanceFrame: a key of everything the static layer depends on (size
    // and scale included, and the skin where an underlay paints in the skin's colours), or 0
    // when the gauge has none. A gauge that returns a key here must draw nothing in the dynamic
    // pass that it drew in the static one. The underlay, when there is one, is drawn into the
    // static layer first.
    virtual std::uint64_t staticLayerKey (juce::Rectangle<int> area, float scale)
    {
        juce::ignoreUnused (area, scale);
        return 0;
    }

    // A moving part of a layered picture, in the image's pixels: every pixel the part draws in
    // the dynamic pass lies inside `pixels` (empty when it draws nothing), and `key` stands for
    // what it draws there, so that two frames whose part has the same key draw the same at every
    // pixel inside both rectangles. A part whose pixels depend on where its rectangle lies (a
    // gradient that stretches with its bar) keeps that in its key.
    struct MovingPart
    {
        juce::Rectangle<int> pixels;
        std::uint64_t key = 0;
    };
    using MovingParts = std::vector<MovingPart>;

    // Service thread, after staticLayerKey returned a key and before the dynamic pass: the parts
    // that pass is about to draw, the same number in the same order every frame, everything it
    // draws besides them keyed in a part that covers the whole picture. The values the dynamic
    // pass draws must be the ones read here. The hand-off then searches two frames drawn over the
    // same static layer for changed pixels only where their parts differ (each part's old and new
    // rectangles, or where they differ when the key stayed). False (the default): the whole
    // image is searched.
    virtual bool movingParts (juce::Rectangle<int> area, float scale, MovingParts& parts)
    {
        juce::ignoreUnused (area, scale, parts);
        return false;
    }

    // Service thread, after the dynamic pass: a key of what the gauge keeps from frame to frame
    // that decides how its parts are drawn where that can move a pixel by a level (a bar's
    // gradient drawn once into an image or filled as it goes), or 0. Frames drawn in different
    // states are searched whole.
    virtual std::uint64_t drawingState() { return 0; }

    // Where the pictures of two frames with these parts can differ, in pixels, cut to the bounds,
    // as a few boxes: each part's two rectangles where their keys differ, else the pixels inside
    // one of them only; all of the bounds when the lists differ in length. Any thread.
    static void changedPartsArea (const MovingParts& before, const MovingParts& after, juce::Rectangle<int> bounds,
                                  juce::RectangleList<int>& area);

    // A few rectangles that may overlap, at most `capacity`: adding one that a held one contains
    // changes nothing, the held ones it contains go, and one more than fits joins all into their
    // bounds. Never allocates. Any thread (the caller guards it).
    struct FewRectangles
    {
        static constexpr size_t capacity = 8;
        std::array<juce::Rectangle<int>, capacity> rects;
        size_t count = 0;

        void add (juce::Rectangle<int> r) noexcept;
        void clear() noexcept { count = 0; }
        bool isEmpty() const noexcept { return count == 0; }
        const juce::Rectangle<int>* begin() const noexcept { return rects.data(); }
        const juce::Rectangle<int>* end() const noexcept { return rects.data() + count; }
    };

    // Any thread, from renderFrame: the pass being drawn.
    LayerPass currentLayerPass() const noexcept { return layerPass.load (std::memory_order_relaxed); }

    // Service thread (or a test while no service draws the gauge): an image of pw x ph pixels
    // that nobody else holds (a new one, or one of the gauge's earlier ones released by all
    // others) holding the picture of a lw x lh gauge drawn at the scale with its origin at the
    // phase (pixels), as the service hands it off (the underlay, or the static layer's copy,
    // then renderFrame).
    juce::Image renderImage (int lw, int lh, int pw, int ph, float scale, juce::Point<float> phase = {});

    // Message thread: a backdrop painted under the gauge's picture in every worker frame.
    void setUnderlayPainter (UnderlayPainter painter);

    // Message thread: a component laid over the owner (the input fader over the input meters)
    // that is repainted, and the callback run, after each image the service hands off. Either
    // may be null; a companion deleted meanwhile is skipped.
    void setCompanion (juce::Component* component, std::function<void()> callback);

    // Message thread, from the owner's paint. False while the owner paints itself; otherwise
    // draws the last handed-off image (black until the first one) and returns true.
    bool paintFrontImage (juce::Graphics& g);

    // Message thread, every editor tick: notes a change of the owner's window. Gauges are never
    // presented through the GPU layer, so nothing else happens whatever `allowed` says.
    void updateGpuAttachment (bool allowed);

    // Gauges are never attached to the GPU layer: nothing to detach.
    void detachGpu (bool repaint);

    // Message thread (the editor tick): the owner's size in component units, the image size in
    // physical pixels, the pixels per unit and where the owner's origin lies within the image's
    // first pixel (0..1 each way). The service reads them at its next frame. A picture drawn at
    // the scale and phase of the owner's place in the window is copied there pixel for pixel;
    // any other is resampled. An opaque owner's pictures that fill whole pixels are drawn
    // without alpha, so that its paint copies them into the window instead of blending them.
    void setRenderSize (int logicalWidth, int logicalHeight, int pixelWidth, int pixelHeight, float renderScale,
                        juce::Point<float> phase = {});

    // Any thread: the logical height last set by setRenderSize (0 before the first).
    int getLogicalHeight() const;

    // Any thread: everything setRenderSize last set, read together.
    struct RenderSize
    {
        int logicalWidth = 0, logicalHeight = 0, pixelWidth = 0, pixelHeight = 0;
        float scale = 1.0f;
        juce::Point<float> phase;
    };
    RenderSize getRenderSize() const;

    // Any thread: something that affects the picture changed.
    void markChanged() noexcept { changeCounter.fetch_add (1); }

    juce::Component& getOwner() const noexcept { return owner; }
    bool isWorkerRendering() const noexcept { return workerRendering.load(); }
    int getChangeCounter() const noexcept { return changeCounter.load(); }
    int getLastSeenCounter() const noexcept { return lastSeenCounter.load(); }
    int getFramesDrawn() const noexcept { return framesDrawn.load(); }
    int getFramesPresented() const noexcept { return framesPresented.load(); }
    int getFramesSkipped() const noexcept { return framesSkipped.load(); }
    int getFramesHandedOff() const noexcept { return framesHandedOff.load(); }
    int getFramesComparedInPart() const noexcept { return framesComparedInPart.load(); } // where the parts moved

    // The bounds of the pixels that differ between two images of one size and format (all of
    // `after` when they cannot be compared; empty when equal). Any thread.
    static juce::Rectangle<int> changedPixels (const juce::Image& before, const juce::Image& after);

    // The same, searched only inside the area (pixels outside it are taken as equal), as one box
    // per rectangle of the area that holds differing pixels (the bounds of those inside it),
    // added to `changed` (which is not emptied first).
    static void changedPixels (const juce::Image& before, const juce::Image& after, const juce::RectangleList<int>& area,
                               juce::RectangleList<int>& changed);
    bool hasGpuFallenBack() const noexcept { return gpuFellBack.load(); }

    // What the editor tick last measured of the owner (the gauge never reads it).
    struct MeasureCache
    {
        juce::Rectangle<int> ownerBounds, screenBounds;
        int unchangedTicks = 0;
    };
    MeasureCache measureCache;

private:
    friend class GaugeService;

    // Service thread. handOff says whether it handed a new picture to the owner (whose repaint
    // the service then leaves to the window's next refresh or posts).
    void drawFrame();
    bool handOff();

    // Right after a frame is drawn (the service thread, or the message thread under the service
    // lock): where the new image differs from the front image, into changedPixelArea, for the
    // hand-off that follows.
    void findChanges();

    // Under the service lock (the message thread's frame at a new size): draws the picture as the
    // last frame left it, without advancing it, when its size or scale is no longer the one last
    // drawn; the change stays marked, so the next service frame draws it again as usual.
    void drawFrameAtNewSize();

    // Message thread (the service's activate and deactivate).
    // Turning it on also makes the next hand-off repaint the whole owner, which painted itself
    // meanwhile.
    void setWorkerRendering (bool on) noexcept
    {
        if (on)
            wholeRepaintDue.store (true);
        workerRendering.store (on);
    }

    juce::Component& owner;
    std::atomic<bool> workerRendering { false };
    std::atomic<bool> wholeRepaintDue { true };
    std::atomic<int> changeCounter { 0 };
    std::atomic<int> lastSeenCounter { -1 };

    mutable juce::SpinLock sizeLock;
    int logicalWidth = 0, logicalHeight = 0;
    int pixelWidth = 0, pixelHeight = 0;
    float renderScale = 1.0f;
    juce::Point<float> renderPhase;

    // Whether the owner is opaque, noted with the size: its picture then needs no alpha.
    std::atomic<bool> opaqueOwner { false };

    // Called on the service thread while the message thread may replace it.
    juce::CriticalSection underlayLock;
    UnderlayPainter underlayPainter;
    std::uint64_t underlayGeneration = 0;

    // Message thread only.
    juce::Component::SafePointer<juce::Component> companion;
    std::function<void()> companionCallback;

    // Service thread only (or a test's renderImage while no service draws the gauge).
    sorbel::GlyphShapeCache glyphShapes;
    sorbel::GradientRowCache gradientRows;
    sorbel::TextLineCache textLines;
    juce::Image backImage;
    float frameScale = 1.0f;
    juce::Point<float> framePhase;
    bool framePending = false;
    juce::Image staticLayer;
    std::uint64_t staticLayerKeyDrawn = 0;

    // Images drawn earlier, used again once nobody else holds them (the one on screen, one the
    // message thread may still be painting and the one being drawn): no allocation per frame.
    std::array<juce::Image, 3> recycled;
    juce::Image recycledImage (juce::Image::PixelFormat format, int pw, int ph);

    // What a frame image holds, for a gauge that names its moving parts: the static layer it was
    // drawn over (0: unknown, or drawn without one), the drawing state and the parts drawn over
    // it. One for the image drawn last, one for the back image and one for the front image.
    struct FrameRecord
    {
        std::uint64_t layer = 0, state = 0;
        MovingParts parts;
    };
    FrameRecord renderedRecord, backRecord, frontRecord;
    std::uint64_t staticLayerGeneration = 0;
    juce::RectangleList<int> compareArea;

    // What the last drawn image was drawn for.
    struct DrawnState
    {
        int lw = 0, lh = 0, pw = 0, ph = 0;
        float scale = 0.0f;
        juce::Point<float> phase;
        int theme = -1;
        bool operator== (const DrawnState& o) const noexcept
        {
            return lw == o.lw && lh == o.lh && pw == o.pw && ph == o.ph && scale == o.scale && phase == o.phase && theme == o.theme;
        }
    };
    DrawnState drawnState;

    // Written by the service thread around its renderFrame calls.
    std::atomic<LayerPass> layerPass { LayerPass::whole };

    mutable juce::SpinLock frontLock;
    juce::Image frontImage;
    float frontScale = 1.0f;
    juce::Point<float> frontPhase;

    FewRectangles changedArea; // component units, not yet repainted

    // The service thread's, or the message thread's under the service lock: the pixels
    // findChanges found changed, for the back image (valid while
    // changesFound).
    juce::RectangleList<int> changedPixelArea;
    bool changesFound = false;

    // Message thread only: the area being repainted (kept, so that its storage is reused).
    juce::RectangleList<int> repaintArea;

    std::atomic<bool> gpuFellBack { false };
    juce::ComponentPeer* lastPeer = nullptr; // message thread only
    std::atomic<int> framesPresented { 0 };
    std::atomic<int> framesDrawn { 0 };
    std::atomic<int> framesSkipped { 0 };
    std::atomic<int> framesHandedOff { 0 };
    std::atomic<int> framesComparedInPart { 0 };

    JUCE_DECLARE_NON_COPYABLE (ThreadedGauge)
};
} // namespace sorbel
