// A window's repaint on this platform: JUCE's peer paints the repaint region into one image and
// puts each rectangle of it on the window with XShm, and paints again only once the server has
// said (a completion event) that it has read the image. The server carries out one connection's
// requests in order, so only the last put of a repaint asks for that event (the build's JUCE patch):
// one event per repaint where there was one per rectangle, each of which could wake the message
// thread. Every rectangle still reaches the window. Before the next paint the peer takes the
// completions it waits for off the queue, and looks no further once it has them all (a look that
// finds nothing reads the connection and flushes it, at every refresh).

// Before Xlib's headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

// The peer's X helpers (XWindowSystem), which juce_gui_basics.h declares only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessagePump.h"
#include "ui/style/UiTestSupport.h"

#include <vector>

using namespace sorbel;

namespace
{
// Xlib through JUCE's own symbols (the tests do not link libX11), loaded with its display.
juce::X11Symbols& xlib()
{
    juce::XWindowSystem::getInstance();
    return *juce::X11Symbols::getInstance();
}

// The window's pixels as the X server holds them, read through a connection of the test's own.
juce::Image readWindow (::Window window, int width, int height)
{
    auto* display = xlib().xOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    xlib().xSync (display, False);
    juce::Image result;
    if (auto* image = xlib().xGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                result.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel & image->red_mask) >> 16),
                                                       static_cast<juce::uint8> ((pixel & image->green_mask) >> 8),
                                                       static_cast<juce::uint8> (pixel & image->blue_mask)));
            }
        xlib().xDestroyImage (image);
    }
    xlib().xCloseDisplay (display);
    return result;
}

bool displayHasShm()
{
    auto* display = xlib().xOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    const bool shm = xlib().xShmQueryVersion (display, &major, &minor, &pixmaps) != 0;
    xlib().xCloseDisplay (display);
    return shm;
}

struct Canvas : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour);
        ++paints;
    }
    juce::Colour colour { 0xff204060 };
    int paints = 0;
};

// A canvas on the desktop in a window of its own, with its first paint and every completion
// event that paint asked for done, and the repaint its mapping asked for too (ready () is false
// when the window or that never came). Until then the peer holds the whole window to paint, and a
// test's repaint would take it along; on a busy machine the first paint can come late.
struct ShownCanvas
{
    // The canvas takes its place before it goes on the desktop.
    explicit ShownCanvas (juce::Rectangle<int> bounds) : host ((canvas.setBounds (bounds), canvas)) {}

    bool ready()
    {
        peer = canvas.getPeer();
        if (peer == nullptr)
            return false;
        window = reinterpret_cast<::Window> (peer->getNativeHandle());
        if (! sorbel::test::pumpUntil ([this] { return canvas.paints > 0 && settled(); }))
            return false;
        // The window was mapped before that paint's puts, so the server's call to draw it (an
        // expose event) came before the paint's completion event: its repaint is held now.
        peer->performAnyPendingRepaintsNow();
        return sorbel::test::pumpUntil ([this] { return settled(); });
    }
    bool settled() const { return x->getNumPaintsPendingForWindow (window) == 0; }

    Canvas canvas;
    sorbel::test::DesktopHost host;
    juce::ComponentPeer* peer = nullptr;
    ::Window window = 0;
    juce::XWindowSystem* x = juce::XWindowSystem::getInstance();
};

TEST (WindowRepaint, ARepaintOfSeveralRectanglesWaitsForOneCompletionEventAndReachesTheWindowWhole)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    if (! displayHasShm())
        GTEST_SKIP() << "the display has no shared-memory images";

    ShownCanvas shown ({ 60, 60, 240, 160 });
    ASSERT_TRUE (shown.ready());
    auto& canvas = shown.canvas;
    auto* peer = shown.peer;
    const auto window = shown.window;
    auto* x = shown.x;
    const auto settled = [&] { return shown.settled(); };

    // Four rectangles apart from each other: the repaint region keeps them apart.
    const std::vector<juce::Rectangle<int>> rectangles { { 10, 10, 30, 20 }, { 100, 40, 50, 30 }, { 20, 100, 60, 40 }, { 180, 120, 40, 30 } };
    canvas.colour = juce::Colour (0xffd03020);
    for (const auto& r : rectangles)
        canvas.repaint (r);
    peer->performAnyPendingRepaintsNow();

    // Asked for right after the puts, before the message loop reads any event.
    EXPECT_EQ (x->getNumPaintsPendingForWindow (window), 1) << "one completion event for the whole repaint";
    ASSERT_TRUE (sorbel::test::pumpUntil (settled)) << "the completion event arrives";

    const auto picture = readWindow (window, canvas.getWidth(), canvas.getHeight());
    ASSERT_TRUE (picture.isValid());
    for (const auto& r : rectangles)
        for (int py = r.getY(); py < r.getBottom(); ++py)
            for (int px = r.getX(); px < r.getRight(); ++px)
                ASSERT_EQ (picture.getPixelAt (px, py).getARGB(), canvas.colour.getARGB()) << "rectangle " << r.toString() << " at " << px << ", " << py;
    // Between the rectangles the window keeps the earlier picture.
    EXPECT_EQ (picture.getPixelAt (5, 5).getARGB(), 0xff204060u);
    EXPECT_EQ (picture.getPixelAt (120, 130).getARGB(), 0xff204060u);
}

// Counts the looks for one event type of one window on the queue (Xlib's own look runs as ever).
struct CheckTypedWindowEventCount
{
    CheckTypedWindowEventCount() : original (xlib().xCheckTypedWindowEvent)
    {
        calls = 0;
        real = original;
        xlib().xCheckTypedWindowEvent = [] (::Display* d, ::Window w, int type, XEvent* e) -> Bool
        {
            ++calls;
            return real (d, w, type, e);
        };
    }
    ~CheckTypedWindowEventCount() { xlib().xCheckTypedWindowEvent = original; }

    juce::X11Symbols::XCheckTypedWindowEvent original;
    static inline int calls = 0;
    static inline juce::X11Symbols::XCheckTypedWindowEvent real = nullptr;
};

TEST (WindowRepaint, TheRefreshTakesTheCompletionItWaitsForAndLooksNoFurther)
{
    if (! sorbel::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    if (! displayHasShm())
        GTEST_SKIP() << "the display has no shared-memory images";

    ShownCanvas shown ({ 60, 60, 200, 120 });
    ASSERT_TRUE (shown.ready());
    auto& canvas = shown.canvas;
    auto* peer = shown.peer;
    const auto window = shown.window;
    auto* x = shown.x;

    for (int frame = 0; frame < 3; ++frame)
    {
        canvas.colour = juce::Colour (0xff000000u | static_cast<juce::uint32> (0x305070 + frame * 0x102030));
        canvas.repaint (10, 10, 40, 30);
        canvas.repaint (120, 60, 50, 40);
        peer->performAnyPendingRepaintsNow();
        ASSERT_EQ (x->getNumPaintsPendingForWindow (window), 1);
        // The puts sent and the server's answer read into the queue, where the next refresh finds
        // the completion (no message is dispatched meanwhile).
        xlib().xSync (x->getDisplay(), False);

        CheckTypedWindowEventCount looks;
        x->processPendingPaintsForWindow (window);
        EXPECT_EQ (x->getNumPaintsPendingForWindow (window), 0) << "frame " << frame;
        EXPECT_EQ (CheckTypedWindowEventCount::calls, 1) << "frame " << frame << ": one look for the one completion";

        // With none outstanding, a refresh does not look at all.
        CheckTypedWindowEventCount idle;
        x->processPendingPaintsForWindow (window);
        EXPECT_EQ (CheckTypedWindowEventCount::calls, 0) << "frame " << frame;
    }

    // The last picture reached the window.
    const auto picture = readWindow (window, canvas.getWidth(), canvas.getHeight());
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getPixelAt (20, 20).getARGB(), canvas.colour.getARGB());
    EXPECT_EQ (picture.getPixelAt (140, 80).getARGB(), canvas.colour.getARGB());
}
} // namespace
