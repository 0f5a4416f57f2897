#include "state/PresetFiles.h"

#include <gtest/gtest.h>

using namespace sorbel;

namespace
{
using sorbel::makeSafeFileName;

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
    { "~home", "-home" },
    { "~", "-" },
    { "  ~/x", "--x" },
    { "a~b", "a~b" },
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
juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
}

// With the longer extension (13 bytes) a name fits the 255 bytes of a file name at 242 bytes; a
// longer one is cut at a character, and what the cut leaves at the end is cleaned again.
TEST (SafeFileName, LongNamesAreCutAtACharacterToFitWithTheirExtension)
{
    struct Case
    {
        const char* what;
        juce::String name, expected;
    };
    const Case cases[] = {
        { "242 bytes stay", repeated ("a", 242), repeated ("a", 242) },
        { "243 bytes", repeated ("a", 243), repeated ("a", 242) },
        { "300 bytes", repeated ("a", 300), repeated ("a", 242) },
        { "two-byte letters", repeated ("\xc3\xa9", 121) + "x", repeated ("\xc3\xa9", 121) },
        { "a letter across the bound", repeated ("a", 241) + juce::String::fromUTF8 ("\xc3\xa9"), repeated ("a", 241) },
        { "three-byte signs", repeated ("\xe2\x82\xac", 80) + "abc", repeated ("\xe2\x82\xac", 80) + "ab" },
        { "a cut that ends in a dot and a blank", repeated ("a", 240) + " .bbbb", repeated ("a", 240) },
    };

    for (const auto& c : cases)
    {
        const auto safe = sorbel::makeSafeFileNameExplained (c.name);
        EXPECT_EQ (safe.name, c.expected) << c.what;
        EXPECT_LE (static_cast<int> (safe.name.getNumBytesAsUTF8()) + 13, 255) << c.what;
        EXPECT_EQ (safe.changes.isEmpty(), c.name == c.expected) << c.what;
    }
}

// Every change but blanks at the ends is told, so the user learns the name the file was given.
TEST (SafeFileName, SaysWhatWasChanged)
{
    struct Case
    {
        const char* name;
        const char* told; // a word of the explanation; nullptr when nothing is told
    };
    const Case cases[] = {
        { "My Master", nullptr },
        { "  padded  ", nullptr },
        { "a/b", "cannot hold" },
        { "~home", "home folder" },
        { "ends with dots...", "dots" },
        { "con", "device" },
    };

    for (const auto& c : cases)
    {
        const auto changes = sorbel::makeSafeFileNameExplained (c.name).changes;
        if (c.told == nullptr)
            EXPECT_TRUE (changes.isEmpty()) << c.name;
        else
            EXPECT_TRUE (changes.joinIntoString (" ").contains (c.told)) << c.name << ": " << changes.joinIntoString (" ");
    }
}
} // namespace
