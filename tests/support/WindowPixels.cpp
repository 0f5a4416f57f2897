// Xlib's macros (None, Bool, Status) clash with names in the rest of the tests: its headers stay
// in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/WindowPixels.h"

using namespace sorbel;

namespace sorbel::test
{
namespace
{
// Xlib through JUCE's own symbols (the tests do not link libX11), loaded with its display.
juce::X11Symbols& xlib()
{
    juce::XWindowSystem::getInstance();
    return *juce::X11Symbols::getInstance();
}
} // namespace

juce::Image readWindowPixels (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();
    if (peer == nullptr)
        return {};

    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    const auto bounds = peer->getBounds();
    auto* display = xlib().xOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    // The window's own connection may still hold the last paint's requests.
    if (auto* own = juce::XWindowSystem::getInstance()->getDisplay())
        xlib().xSync (own, False);
    xlib().xSync (display, False);

    juce::Image result;
    const auto width = static_cast<unsigned> (bounds.getWidth()), height = static_cast<unsigned> (bounds.getHeight());
    if (auto* image = xlib().xGetImage (display, window, 0, 0, width, height, AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), false);
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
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
} // namespace sorbel::test
