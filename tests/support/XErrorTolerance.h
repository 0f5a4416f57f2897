#pragma once

#include <dlfcn.h>

namespace sorbel::test
{
// Xlib's default error handler ends the process on any X error. JUCE installs a forgiving one
// only in a standalone application; inside a host (and in these test binaries) the host's own
// handler is expected. Without one, the window tests die at random on a loaded machine: a
// reparenting window manager destroys its frame between JUCE's tree queries (BadWindow on
// X_QueryTree). This installs the same forgiving handler JUCE's applications use. Call it after
// JUCE's GUI initialisation; without libX11 it does nothing.
inline void tolerateXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr)
        library = dlopen ("libX11.so.6", RTLD_LAZY);
    if (library == nullptr)
        return;

    if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
        setHandler ([] (void*, void*) { return 0; });
}
} // namespace sorbel::test
