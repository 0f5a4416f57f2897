/*
 * Hands out two folder paths fixed at compile time by macros.
 */
#include "support/TestPaths.h"

using namespace sorbel;

namespace sorbel::test
{
const char* testDataFolder()
{
    return SORBEL_TEST_DATA_DIR;
}

const char* sourceFolder()
{
    return SORBEL_SOURCE_DIR;
}
} // namespace sorbel::test
