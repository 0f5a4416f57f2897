#include "diagnostics/EventLog.h"

namespace sorbel
{
namespace
{
constexpr const char* phaseNames[] = { "latency report", "state save", "state load", "prepareToPlay",
                                       "editor create", "editor destroy", "settings apply", "knob gesture" };

// Replaces the name after each occurrence of the marker by "***". A name runs up to the next
// path separator (or, when `inText`, also a double quote or a line end) or the end of the text.
// Neither a blank nor an apostrophe ends it: user names hold both ("Sean O'Brien"), and no part
// of a name may be left behind.
juce::String maskNamesAfter (juce::String text, const juce::String& marker, bool inText)
{
    int from = 0;

    for (;;)
    {
        const auto found = text.indexOf (from, marker);
        if (found < 0)
            return text;

        // "/home//ann" is the same folder as "/home/ann": doubled separators lead to the name.
        auto nameStart = found + marker.length();
        while (nameStart < text.length() && (text[nameStart] == '/' || text[nameStart] == '\\'))
            ++nameStart;
        auto nameEnd = nameStart;

        while (nameEnd < text.length())
        {
            const auto c = text[nameEnd];
            if (c == '/' || c == '\\' || (inText && (c == '"' || c == '\n' || c == '\r')))
                break;
            ++nameEnd;
        }

        if (nameEnd > nameStart)
            text = text.replaceSection (nameStart, nameEnd - nameStart, "***");

        from = nameStart + 3;
    }
}

// The folders whose next component is a user's name: home folders on every system, and where
// removable drives are mounted per user (/media/<user>, /run/media/<user>) or users are kept on
// servers (/srv/users/<user>).
juce::String maskUserFolders (juce::String text, bool inText)
{
    for (const auto* marker : { "/Users/", "\\Users\\", "/home/", "/media/", "/srv/users/" })
        text = maskNamesAfter (text, marker, inText);
    return text;
}

bool isAddressCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.' || c == '_';
}
} // namespace

//==================================================================================================
void EventLog::append (const juce::String& text)
{
    const juce::ScopedLock scope (lock);
    lines.push_back (juce::Time::getCurrentTime().formatted ("%H:%M:%S ") + text);

    while (lines.size() > maxLines)
        lines.pop_front();
}

juce::String EventLog::getText() const
{
    juce::String text;
    const juce::ScopedLock scope (lock);

    for (const auto& line : lines)
        text << line << "\n";

    return text;
}

juce::StringArray EventLog::getLines() const
{
    juce::StringArray result;
    const juce::ScopedLock scope (lock);

    for (const auto& line : lines)
        result.add (line);

    return result;
}

EventLog& getEventLog()
{
    static EventLog log;
    return log;
}

void appendEventLog (const juce::String& text)
{
    getEventLog().append (text);
}

//==================================================================================================
juce::String maskUserProfilePath (const juce::String& path)
{
    auto result = path;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    // Only the home folder itself or what lies inside it: "/home/al" is no prefix of "/home/alice".
    const auto inHome = home.isNotEmpty()
                        && (result == home || (result.startsWith (home) && (result[home.length()] == '/' || result[home.length()] == '\\')));
    if (inHome)
        result = "~" + result.substring (home.length());

    return maskUserFolders (result, false);
}

juce::String anonymiseText (const juce::String& text)
{
    auto result = maskUserFolders (text, true);

    int at = result.indexOfChar ('@');

    while (at >= 0)
    {
        auto localStart = at;
        while (localStart > 0 && isAddressCharacter (result[localStart - 1]))
            --localStart;

        auto domainEnd = at + 1;
        while (domainEnd < result.length() && isAddressCharacter (result[domainEnd]))
            ++domainEnd;

        const auto domain = result.substring (at + 1, domainEnd);

        if (localStart < at && domain.isNotEmpty() && domain.containsChar ('.'))
        {
            result = result.replaceSection (localStart, domainEnd - localStart, "[email]");
            at = result.indexOfChar (localStart + 7, '@');
        }
        else
        {
            at = result.indexOfChar (at + 1, '@');
        }
    }

    return result;
}

juce::String describeActivityFlags (int mask)
{
    if (mask == 0)
        return "none";

    juce::StringArray names;
    for (int bit = 1; bit <= 8; ++bit)
        if ((mask & (1 << bit)) != 0)
            names.add (phaseNames[bit - 1]);

    return names.joinIntoString (" + ");
}

juce::String describeActivityPhase (int phase)
{
    return (phase >= 1 && phase <= 8) ? juce::String (phaseNames[phase - 1]) : juce::String ("none");
}

juce::String describeInputEventType (int type)
{
    switch (type)
    {
        case 1:  return "leftMouseDown";
        case 2:  return "leftMouseUp";
        case 5:  return "mouseMoved";
        case 6:  return "leftMouseDragged";
        case 10: return "keyDown";
        case 11: return "keyUp";
        case 22: return "scrollWheel";
        default: return "type " + juce::String (type);
    }
}
} // namespace sorbel
