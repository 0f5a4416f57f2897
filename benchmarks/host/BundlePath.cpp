/*
 * Turns the compile-time macro SORBEL_VST3_BUNDLE into a function callers can link against.
 */
#include "BundlePath.h"

const char* builtBundlePath()
{
    return SORBEL_VST3_BUNDLE;
}
