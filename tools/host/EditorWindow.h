#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The window a host puts a plug-in's editor in. The editor of a hosted VST3 plug-in is JUCE's
// host-side view: a component that embeds the plug-in's own native window (on Linux an X window
// reparented through XEmbed). The window here has no title bar or frame and is placed by the
// host, not the window manager, at the display's top-left corner, so that the editor's pixels
// are all on screen and nothing covers them. Needs a display; message thread.
namespace sorbel::host
{
class EditorWindow
{
public:
    // Creates the plug-in's editor (createEditorIfNeeded) and shows it. isOpen() is false when
    // the plug-in has no editor or the editor could not be made.
    explicit EditorWindow (juce::AudioPluginInstance& instance);

    // Closes the window and deletes the editor, as a host does when the user closes it.
    ~EditorWindow();

    bool isOpen() const noexcept { return editor != nullptr; }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    // The editor's pixels as the display shows them, at the editor's size, read back from the X
    // server (the plug-in draws into its own window, which a component snapshot of the host side
    // cannot see). An invalid image when there is no display, no open editor or the read fails.
    juce::Image capture() const;

    // The same pixels as capture(), read through a connection and a shared-memory buffer that the
    // process keeps (made by prepareSharedCapture or the first call): a read costs the server's
    // copy of the window, where capture() opens a connection and fills megabytes of new memory
    // each time. For a benchmark that reads the window every few milliseconds while it opens (on
    // the message thread the editor paints on). The picture is overwritten by the next call;
    // without the server's shared memory this is capture().
    juce::Image captureShared() const;

    // Makes captureShared's connection and buffers (as large as the screen) and reads once, so
    // that no read pays for them.
    static void prepareSharedCapture();

    // Runs the message loop until the editor's picture holds at least `minColours` distinct
    // colours (on a grid of every 4th pixel) or `timeoutMs` has passed, and returns the last
    // picture read. A window nobody drew into reads back as one fill, and so does one the X server
    // has just cleared after a resize (an editor that settles its size repaints after it): only a
    // picture taken once the plug-in has drawn again shows the editor. On a loaded machine the
    // plug-in's first paint can take seconds.
    juce::Image captureWhenDrawn (int timeoutMs, int minColours = drawnColours) const;

    // captureWhenDrawn, saying only whether the picture was drawn in time.
    bool waitUntilDrawn (int timeoutMs, int minColours = drawnColours) const;

    // A left click at a point of the editor (editor pixels, from its top-left corner), as the X
    // server delivers a user's click: the pointer moves there, and a press and a release go to
    // the plug-in's own window under the point. False when there is no open editor or no window
    // under the point. Runs the message loop for a moment after the click.
    // `mods` are the keys held (Shift, Ctrl, Alt), as the X server reports them with the buttons;
    // a Shift-click presses the display's own Shift key and button (the X server's test extension).
    bool click (juce::Point<int> inEditor, juce::ModifierKeys mods = {}) const;

    // A left-button drag from one point of the editor to another in `steps` moves, made with the
    // display's own pointer (the X server's test extension): false when the server lacks it.
    bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 12) const;

    class Pointer;

    // A left button held down on a point of the editor until release() or the end of the object:
    // what the plug-in does while a user holds a control (a knob's listen, for one).
    class Hold
    {
    public:
        explicit Hold (std::unique_ptr<Pointer>);
        ~Hold();
        void release();

        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        std::unique_ptr<Pointer> pointer;
    };

    // The press of a Hold; nullptr when there is no open editor or no window under the point.
    std::unique_ptr<Hold> press (juce::Point<int> inEditor) const;

    // A key pressed and released (an X keysym, e.g. XK_Down) in the plug-in's window, where the
    // plug-in's focused or modal component (an open menu) receives it. Runs the message loop for
    // `thenRunMs` afterwards (0: returns as soon as the key is sent, for a benchmark that times
    // what the key sets off).
    bool pressKey (unsigned long keysym, int thenRunMs = 60) const;

    // The top-level windows the X server shows (viewable children of the root window); an open
    // popup menu is one more. -1 without a display.
    static int shownTopLevelWindows();

    // Runs the message loop until more than `shownBefore` top-level windows show (a menu the
    // last click opened has appeared) or `timeoutMs` has passed; says whether they did. On a
    // loaded machine a menu can take far longer to show than a user would notice.
    static bool waitForMoreTopLevelWindows (int shownBefore, int timeoutMs);

    // A drawn editor has text, edges and controls: many colours, not a fill.
    static constexpr int drawnColours = 16;

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

private:
    class Frame;

    bool shiftClick (juce::Point<int> inEditor) const;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Frame> frame;
};

// True when an X display is set (DISPLAY); an editor cannot open without one.
bool hasDisplay();

// Installs an X error handler that lets the process go on, as JUCE's own applications have and a
// host is expected to have for the plug-ins it loads: Xlib's default one ends the process on any
// error. Without a window manager JUCE's windows (the host's and the plug-in's) set properties
// through atoms the window manager would have made (BadAtom); under a reparenting one a frame
// can vanish between two queries (BadWindow). Neither harms the window. Call once at start.
void tolerateXErrors();
} // namespace sorbel::host
