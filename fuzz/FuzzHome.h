#pragma once

#include <cstdlib>

// Nothing of the user's may be read or written by a fuzzer: the start-up defaults and settings
// folders point at a fresh temporary home. Call once, before the processor is built.
inline void useFreshTemporaryHome()
{
    char folder[] = "/tmp/sorbel-fuzz-home-XXXXXX";
    if (mkdtemp (folder) != nullptr)
    {
        setenv ("HOME", folder, 1);
        setenv ("XDG_CONFIG_HOME", folder, 1);
        unsetenv ("XDG_DOCUMENTS_DIR");
    }
}
