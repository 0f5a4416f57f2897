#include "state/PresetFiles.h"

#include <gtest/gtest.h>

namespace
{
using sorbel::state::makeSafeFileName;

struct SafeNameCase
{
    const char* name; // UTF-8
    const char* expected;
};

const SafeNameCase safeNameCases[] = {
    { "My Master", "My Master" },
    { "a/b:c", "a-b-c" },
    { "1\\2*3?4\"5<6>7|8", "1-2-3-4-5-6-7-8" },
    { "tab\there\x01", "tab-here-" },
    { "  padded  ", "padded" },
    { "ends with dots...", "ends with dots" },
    { "dots and blanks . . .", "dots and blanks" },
    { ".hidden", ".hidden" },
    { "v1.2 final", "v1.2 final" },
    { "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xaa", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x99\xaa" },
    { "con", "con_" },
    { "CON", "CON_" },
    { "lPt9", "lPt9_" },
    { "Com1", "Com1_" },
    { "nul ", "nul_" },
    { "aux.", "aux_" },
    { "prn", "prn_" },
    { "console", "console" },
    { "lpt10", "lpt10" },
    { "com0", "com0" },
    { "con.txt", "con.txt" },
    { "..", "" },
    { " . ", "" },
    { "   ", "" },
    { "", "" },
};

TEST (SafeFileName, CleansNamesForEverySystem)
{
    for (const auto& c : safeNameCases)
        EXPECT_EQ (makeSafeFileName (juce::String::fromUTF8 (c.name)), juce::String::fromUTF8 (c.expected))
            << "name: \"" << c.name << '"';
}
} // namespace
