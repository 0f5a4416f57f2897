#pragma once

namespace sorbel::test
{
// The folder of the recordings some tests compare against (tests/data of the source tree).
// Defined in TestPaths.cpp, the one file compiled with the build's own paths: a path in every
// test file's compile command gave each of them a different cache key in every clone.
const char* testDataFolder();

// The source/ folder of the tree this build was configured from.
const char* sourceFolder();
} // namespace sorbel::test
