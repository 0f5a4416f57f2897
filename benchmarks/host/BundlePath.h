#pragma once

// The SORBEL.vst3 this build made. Defined in BundlePath.cpp, the one file compiled with the
// build's own path: on every benchmark file's command line it gave each of them a different
// compiler-cache key in every clone.
const char* builtBundlePath();
