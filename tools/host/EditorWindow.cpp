#include "EditorWindow.h"
#include "MessagePump.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace sorbel;

namespace sorbel::host
{
namespace
{
// Grabs a rectangle of an X window through a connection of our own: the window ID is the
// server's, so any client may read it. The plug-in draws through its own connection; a round
// trip on ours after the host's message loop has run makes its drawing visible first.
juce::Image grabWindow (unsigned long window, juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    XSync (display, False);

    // XGetImage fails (an X error) on a rectangle that is not wholly on screen: a handler that
    // only notes the error keeps this process alive.
    static bool failed = false;
    failed = false;
    const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { failed = true; return 0; });

    auto* image = XGetImage (display, static_cast<Window> (window), area.getX(), area.getY(),
                             static_cast<unsigned> (area.getWidth()), static_cast<unsigned> (area.getHeight()),
                             AllPlanes, ZPixmap);
    XSync (display, False);
    XSetErrorHandler (previous);

    if (image != nullptr && ! failed)
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        const auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
        {
            if (mask == 0)
                return 0;
            int shift = 0;
            while (((mask >> shift) & 1) == 0)
                ++shift;
            const auto range = mask >> shift;
            return static_cast<juce::uint8> (((pixel & mask) >> shift) * 255 / range);
        };

        // The common 24-bit display keeps each pixel in 32 bits with 8-bit channels in these
        // masks: read them directly (a benchmark reads pictures every few milliseconds, and a
        // read pixel by pixel cost tens of them); any other layout goes through Xlib.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
                            && image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff;

        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::uint8*> (image->data) + y * image->bytes_per_line;
            for (int x = 0; x < area.getWidth(); ++x)
            {
                if (direct)
                {
                    const auto* p = row + 4 * x;
                    reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->setARGB (255, p[2], p[1], p[0]);
                    continue;
                }
                const auto pixel = XGetPixel (image, x, y);
                pixels.setPixelColour (x, y, juce::Colour (channel (pixel, image->red_mask),
                                                           channel (pixel, image->green_mask),
                                                           channel (pixel, image->blue_mask)));
            }
        }
    }

    if (image != nullptr)
        XDestroyImage (image);

    XCloseDisplay (display);
    return result;
}

// captureShared's reader: a connection of its own, an image in shared memory and a picture, each
// as large as the screen, kept for the process and read into again and again.
class SharedGrabber
{
public:
    static SharedGrabber& get()
    {
        static SharedGrabber grabber;
        return grabber;
    }

    bool isValid() const noexcept { return image != nullptr; }

    // The area of the window, or an invalid image when the read fails or the area is larger
    // than the screen.
    juce::Image grab (unsigned long window, juce::Rectangle<int> area)
    {
        if (! isValid() || area.getWidth() > image->width || area.getHeight() > image->height || area.isEmpty())
            return {};

        // The server reads exactly the image's size from the window: an image of the area's size
        // over the same shared memory.
        const auto screen = DefaultScreen (display);
        auto* read = XShmCreateImage (display, DefaultVisual (display, screen), static_cast<unsigned> (DefaultDepth (display, screen)),
                                      ZPixmap, segment.shmaddr, &segment, static_cast<unsigned> (area.getWidth()),
                                      static_cast<unsigned> (area.getHeight()));
        if (read == nullptr)
            return {};

        static bool failed = false;
        failed = false;
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { failed = true; return 0; });
        const auto got = XShmGetImage (display, static_cast<Window> (window), read, area.getX(), area.getY(), AllPlanes);
        XSync (display, False);
        XSetErrorHandler (previous);
        const auto stride = read->bytes_per_line;
        read->data = nullptr; // the segment's, not the image's
        XDestroyImage (read);
        if (! got || failed)
            return {};

        const juce::Image::BitmapData pixels (picture, 0, 0, area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::uint8*> (segment.shmaddr) + y * stride;
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto* p = row + 4 * x;
                reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->setARGB (255, p[2], p[1], p[0]);
            }
        }
        return picture.getClippedImage (area.withZeroOrigin());
    }

    SharedGrabber (const SharedGrabber&) = delete;
    SharedGrabber& operator= (const SharedGrabber&) = delete;

private:
    SharedGrabber()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr || ! XShmQueryExtension (display))
            return;

        const auto screen = DefaultScreen (display);
        auto* shm = XShmCreateImage (display, DefaultVisual (display, screen), static_cast<unsigned> (DefaultDepth (display, screen)),
                                     ZPixmap, nullptr, &segment, static_cast<unsigned> (DisplayWidth (display, screen)),
                                     static_cast<unsigned> (DisplayHeight (display, screen)));
        // The reads convert the common 24-bit layout (32 bits a pixel, 8-bit channels) directly.
        if (shm == nullptr || shm->bits_per_pixel != 32 || shm->byte_order != LSBFirst || shm->red_mask != 0xff0000
            || shm->green_mask != 0x00ff00 || shm->blue_mask != 0x0000ff)
        {
            if (shm != nullptr)
                XDestroyImage (shm);
            return;
        }

        segment.shmid = shmget (IPC_PRIVATE, static_cast<size_t> (shm->bytes_per_line * shm->height), IPC_CREAT | 0600);
        segment.shmaddr = segment.shmid >= 0 ? static_cast<char*> (shmat (segment.shmid, nullptr, 0)) : reinterpret_cast<char*> (-1);
        if (segment.shmaddr == reinterpret_cast<char*> (-1) || ! XShmAttach (display, &segment))
        {
            if (segment.shmid >= 0)
                shmctl (segment.shmid, IPC_RMID, nullptr);
            XDestroyImage (shm);
            return;
        }
        XSync (display, False);
        shmctl (segment.shmid, IPC_RMID, nullptr); // freed once both sides have let go
        segment.readOnly = False;
        shm->data = segment.shmaddr;
        image = shm;

        // Every page touched now, on both sides, so that no later read pays for it.
        std::fill (segment.shmaddr, segment.shmaddr + image->bytes_per_line * image->height, 0);
        picture = juce::Image (juce::Image::RGB, image->width, image->height, true);
        picture.clear (picture.getBounds(), juce::Colours::black); // new memory reads as zero untouched
        XShmGetImage (display, DefaultRootWindow (display), image, 0, 0, AllPlanes);
        XSync (display, False);
    }

    ~SharedGrabber()
    {
        if (image != nullptr)
        {
            XShmDetach (display, &segment);
            XSync (display, False);
            image->data = nullptr;
            XDestroyImage (image);
            shmdt (segment.shmaddr);
        }
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
    XShmSegmentInfo segment {};
    XImage* image = nullptr;
    juce::Image picture;
};
} // namespace

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

void tolerateXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

// The host's top-level window: sized by the editor, as a host's plug-in window follows the
// size the plug-in asks for.
class EditorWindow::Frame : public juce::Component, private juce::ComponentListener
{
public:
    explicit Frame (juce::AudioProcessorEditor& e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        setSize (editor.getWidth(), editor.getHeight());

        // A temporary window is placed by its owner, not by the window manager, and gets no frame.
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setTopLeftPosition (0, 0);
        setVisible (true);
        toFront (false);
    }

    ~Frame() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (editor.getWidth(), editor.getHeight());
    }

    juce::AudioProcessorEditor& editor;
};

EditorWindow::EditorWindow (juce::AudioPluginInstance& instance)
{
    if (! hasDisplay() || ! instance.hasEditor())
        return;

    editor.reset (instance.createEditorIfNeeded());

    if (editor != nullptr)
        frame = std::make_unique<Frame> (*editor);
}

EditorWindow::~EditorWindow()
{
    // The window goes first, so the editor leaves the screen before the plug-in tears it down.
    frame.reset();
    editor.reset();
}

juce::Image EditorWindow::capture() const
{
    if (frame == nullptr || editor == nullptr)
        return {};

    auto* peer = frame->getPeer();
    if (peer == nullptr)
        return {};

    const auto area = frame->getLocalArea (editor.get(), editor->getLocalBounds());
    return grabWindow (reinterpret_cast<unsigned long> (peer->getNativeHandle()), area);
}

juce::Image EditorWindow::captureShared() const
{
    if (frame == nullptr || editor == nullptr || frame->getPeer() == nullptr)
        return {};

    auto& grabber = SharedGrabber::get();
    if (! grabber.isValid())
        return capture();

    const auto area = frame->getLocalArea (editor.get(), editor->getLocalBounds());
    return grabber.grab (reinterpret_cast<unsigned long> (frame->getPeer()->getNativeHandle()), area);
}

void EditorWindow::prepareSharedCapture()
{
    if (hasDisplay())
        juce::ignoreUnused (SharedGrabber::get());
}

namespace
{
// Distinct colours on a grid of every 4th pixel, counted up to `enough`.
int countColours (const juce::Image& picture, int enough)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < picture.getHeight(); y += 4)
        for (int x = 0; x < picture.getWidth(); x += 4)
            if (colours.insert (picture.getPixelAt (x, y).getARGB()).second
                && static_cast<int> (colours.size()) >= enough)
                return enough;

    return static_cast<int> (colours.size());
}
} // namespace

juce::Image EditorWindow::captureWhenDrawn (int timeoutMs, int minColours) const
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    juce::Image picture;

    for (;;)
    {
        runMessageLoopFor (100);
        picture = capture();

        if (picture.isValid() && countColours (picture, minColours) >= minColours)
            return picture;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return picture;
    }
}

// A connection of our own to the X server aimed at the plug-in's window under a point of the
// editor: the deepest window there (the plug-in's own, embedded in the host's), the point in it
// and on the root window. Events sent through it reach the plug-in as a user's would.
class EditorWindow::Pointer
{
public:
    Pointer (const juce::Component& frame, const juce::Component& editor, juce::Point<int> inEditor)
    {
        auto* peer = frame.getPeer();
        if (peer == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        root = DefaultRootWindow (display);
        const auto top = static_cast<Window> (reinterpret_cast<unsigned long> (peer->getNativeHandle()));
        const auto atFrame = frame.getLocalPoint (&editor, inEditor);
        target = locate (top, atFrame);
    }

    ~Pointer()
    {
        if (display != nullptr)
        {
            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    bool isValid() const noexcept { return display != nullptr && target != 0; }

    void sendButton (int type, unsigned int state, long mask)
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = root;
        event.xbutton.subwindow = None;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = rootX;
        event.xbutton.y_root = rootY;
        event.xbutton.state = state;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        if (type == MotionNotify)
            event.xmotion.is_hint = NotifyNormal;
        XSendEvent (display, target, True, mask, &event);
        XFlush (display);
    }

    void sendKey (unsigned long keysym)
    {
        XEvent event {};
        event.xkey.display = display;
        event.xkey.window = target;
        event.xkey.root = root;
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.x = x;
        event.xkey.y = y;
        event.xkey.x_root = rootX;
        event.xkey.y_root = rootY;
        event.xkey.keycode = XKeysymToKeycode (display, static_cast<KeySym> (keysym));
        event.xkey.same_screen = True;
        event.xkey.type = KeyPress;
        XSendEvent (display, target, True, KeyPressMask, &event);
        event.xkey.type = KeyRelease;
        XSendEvent (display, target, True, KeyReleaseMask, &event);
        XFlush (display);
    }

private:
    Window locate (Window top, juce::Point<int> atTop)
    {
        Window window = top;
        x = atTop.x;
        y = atTop.y;
        for (int depth = 0; depth < 16; ++depth)
        {
            Window child = 0;
            int sameX = 0, sameY = 0;
            if (! XTranslateCoordinates (display, window, window, x, y, &sameX, &sameY, &child) || child == 0)
                break;
            int childX = 0, childY = 0;
            Window unused = 0;
            XTranslateCoordinates (display, window, child, x, y, &childX, &childY, &unused);
            window = child;
            x = childX;
            y = childY;
        }
        Window unused = 0;
        XTranslateCoordinates (display, window, root, x, y, &rootX, &rootY, &unused);
        XWarpPointer (display, None, root, 0, 0, 0, 0, rootX, rootY);
        return window;
    }

    Display* display = nullptr;
    Window root = 0, target = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
};

namespace
{
unsigned int xModifiers (juce::ModifierKeys mods)
{
    return (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u) | (mods.isAltDown() ? Mod1Mask : 0u);
}
} // namespace

bool EditorWindow::click (juce::Point<int> inEditor, juce::ModifierKeys mods) const
{
    if (frame == nullptr || editor == nullptr)
        return false;
    if (mods.isShiftDown())
        return shiftClick (inEditor);
    Pointer pointer (*frame, *editor, inEditor);
    if (! pointer.isValid())
        return false;

    const auto keys = xModifiers (mods);
    pointer.sendButton (MotionNotify, keys, PointerMotionMask);
    runMessageLoopFor (40);
    pointer.sendButton (ButtonPress, keys, ButtonPressMask);
    runMessageLoopFor (40);
    pointer.sendButton (ButtonRelease, keys | Button1Mask, ButtonReleaseMask);
    runMessageLoopFor (60);
    return true;
}

bool EditorWindow::shiftClick (juce::Point<int> inEditor) const
{
    // As a drag (below): the plug-in may read the keys and buttons from the X server itself, so
    // the Shift key and the button are really pressed, through the test extension.
    if (frame->getPeer() == nullptr)
        return false;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const auto shift = XKeysymToKeycode (display, XK_Shift_L);
    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) || shift == 0)
    {
        XCloseDisplay (display);
        return false;
    }

    const auto top = static_cast<Window> (reinterpret_cast<unsigned long> (frame->getPeer()->getNativeHandle()));
    const auto atFrame = frame->getLocalPoint (editor.get(), inEditor);
    int rootX = 0, rootY = 0;
    Window unused = 0;
    XTranslateCoordinates (display, top, DefaultRootWindow (display), atFrame.x, atFrame.y, &rootX, &rootY, &unused);

    const auto step = [display] (auto&& action)
    {
        action();
        XFlush (display);
        runMessageLoopFor (40);
    };
    step ([&] { XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime); });
    step ([&] { XTestFakeKeyEvent (display, shift, True, CurrentTime); });
    step ([&] { XTestFakeButtonEvent (display, 1, True, CurrentTime); });
    step ([&] { XTestFakeButtonEvent (display, 1, False, CurrentTime); });
    step ([&] { XTestFakeKeyEvent (display, shift, False, CurrentTime); });
    XSync (display, False);
    XCloseDisplay (display);
    runMessageLoopFor (60);
    return true;
}

bool EditorWindow::drag (juce::Point<int> from, juce::Point<int> to, int steps) const
{
    if (frame == nullptr || editor == nullptr || frame->getPeer() == nullptr)
        return false;

    // Sent events would do for a click, not for a drag: the plug-in's windowing layer, whenever
    // anything has asked for the pointer's live state, reads the buttons from the X server
    // again at the next motion, sees none pressed, and turns the drag into a hover. So the
    // pointer itself is moved and pressed, through the X server's test extension.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display);
        return false;
    }

    const auto top = static_cast<Window> (reinterpret_cast<unsigned long> (frame->getPeer()->getNativeHandle()));
    const auto root = DefaultRootWindow (display);
    const auto moveTo = [&] (juce::Point<int> inEditor)
    {
        const auto atFrame = frame->getLocalPoint (editor.get(), inEditor);
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates (display, top, root, atFrame.x, atFrame.y, &rootX, &rootY, &unused);
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        XFlush (display);
    };

    moveTo (from);
    runMessageLoopFor (60);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    runMessageLoopFor (60);
    steps = juce::jmax (1, steps);
    for (int step = 1; step <= steps; ++step)
    {
        moveTo (from + (to - from) * step / steps);
        runMessageLoopFor (40);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    runMessageLoopFor (100);
    return true;
}

EditorWindow::Hold::Hold (std::unique_ptr<Pointer> p) : pointer (std::move (p)) {}

EditorWindow::Hold::~Hold()
{
    release();
}

void EditorWindow::Hold::release()
{
    if (pointer == nullptr)
        return;
    pointer->sendButton (ButtonRelease, Button1Mask, ButtonReleaseMask);
    pointer.reset();
    runMessageLoopFor (60);
}

std::unique_ptr<EditorWindow::Hold> EditorWindow::press (juce::Point<int> inEditor) const
{
    if (frame == nullptr || editor == nullptr)
        return {};
    auto pointer = std::make_unique<Pointer> (*frame, *editor, inEditor);
    if (! pointer->isValid())
        return {};
    pointer->sendButton (MotionNotify, 0, PointerMotionMask);
    runMessageLoopFor (40);
    pointer->sendButton (ButtonPress, 0, ButtonPressMask);
    runMessageLoopFor (60);
    return std::make_unique<Hold> (std::move (pointer));
}

bool EditorWindow::pressKey (unsigned long keysym, int thenRunMs) const
{
    if (frame == nullptr || editor == nullptr)
        return false;
    Pointer pointer (*frame, *editor, { 1, 1 });
    if (! pointer.isValid())
        return false;
    pointer.sendKey (keysym);
    if (thenRunMs > 0)
        runMessageLoopFor (thenRunMs);
    return true;
}

int EditorWindow::shownTopLevelWindows()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;

    XSync (display, False);
    // A window may go away between the query and the look at it: note the error and skip it.
    static bool failed = false;
    const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { failed = true; return 0; });

    int shown = 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            failed = false;
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && ! failed
                && attributes.map_state == IsViewable)
                ++shown;
        }
        if (children != nullptr)
            XFree (children);
    }
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return shown;
}

bool EditorWindow::waitForMoreTopLevelWindows (int shownBefore, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    for (;;)
    {
        runMessageLoopFor (50);
        if (shownTopLevelWindows() > shownBefore)
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
    }
}

bool EditorWindow::waitUntilDrawn (int timeoutMs, int minColours) const
{
    const auto picture = captureWhenDrawn (timeoutMs, minColours);
    return picture.isValid() && countColours (picture, minColours) >= minColours;
}
} // namespace sorbel::host
