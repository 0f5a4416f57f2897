#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>

namespace sorbel::test
{
// The test script starts a pool of displays, one for each test running at a time, and CTest
// hands each test one of them (resource "displays", ids "dNN" for display ":NN"). A test on a
// display of its own sees no other test's windows, focus changes or pointer moves. Call before
// JUCE opens the display; without an allotment DISPLAY stays as it is.
inline void useAllottedDisplay()
{
    const char* count = std::getenv ("CTEST_RESOURCE_GROUP_COUNT");
    if (count == nullptr)
        return;

    for (int group = 0; group < std::atoi (count); ++group)
    {
        const auto variable = "CTEST_RESOURCE_GROUP_" + std::to_string (group) + "_DISPLAYS";
        const char* allotted = std::getenv (variable.c_str()); // "id:d91,slots:1"
        if (allotted == nullptr)
            continue;

        const std::string text (allotted);
        const auto start = text.find ("id:d");
        if (start == std::string::npos)
            continue;
        const auto end = text.find (',', start);
        const auto number = text.substr (start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
        if (number.empty() || number.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        setenv ("DISPLAY", (":" + number).c_str(), 1);
        return;
    }
}

// Puts the display's pointer in the screen's bottom-right corner, away from the windows tests
// open, so that a new window is not entered by a pointer an earlier test left over that place
// (hover readouts, tips and highlights would be drawn into what the test reads). Tests that
// move the pointer do it themselves. Only on an allotted display: on a shared one the move would
// cross other tests' windows. Call with JUCE's GUI initialised.
inline void parkPointer()
{
    if (std::getenv ("DISPLAY") == nullptr || std::getenv ("CTEST_RESOURCE_GROUP_COUNT") == nullptr)
        return;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (1, 1));
}
} // namespace sorbel::test
