#include "ui/editor/DiagnosticLogFile.h"

#include "diagnostics/DiagnosticSeal.h"
#include "diagnostics/EventLog.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "ui/editor/SupportReport.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace sorbel
{
namespace
{
constexpr const char* manualFileName = "SORBEL User Manual.html";

// An ordinary user could replace or change it: not owned by the system, or writable by others.
bool isWritableByUsers (const juce::File& path)
{
    struct stat info {};
    if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return true;
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A regular file (not a link, folder or device) that carries no execute permission: the desktop
// handler opens it as a document, never runs it.
bool isPlainDocument (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
           && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

} // namespace

juce::String composeDiagnosticLog (const juce::String& report, const juce::String& diagnosticData, const juce::String& publicKey)
{
    juce::String text = sorbel::anonymiseText (report);
    text << "\n--- Diagnostic data (encrypted; readable only by VELT Audio support) ---\n";
    // The report promises no names or addresses: the sealed part keeps that promise too.
    text << sorbel::sealDiagnosticText (sorbel::anonymiseText (diagnosticData), publicKey);
    text << "=== END ===\n";
    return text;
}

juce::String provideSupportReportText (MasteringChainEditor& editor)
{
    return composeDiagnosticLog (buildSupportReport (gatherSupportReportInputs (editor)), buildDiagnosticData (editor),
                                 sorbel::getSupportPublicKey());
}

juce::File defaultDiagnosticLogFolder()
{
    // Many Linux systems have no desktop folder: a chooser opened on a missing folder offers a
    // save that can only fail, so the home folder stands in.
    const auto desktop = sorbel::getDesktopFolder();
    return desktop.isDirectory() ? desktop : sorbel::getHomeFolder();
}

juce::File defaultDiagnosticLogFile (juce::Time now)
{
    return defaultDiagnosticLogFolder().getChildFile ("SORBEL_log_" + now.formatted ("%Y%m%d-%H%M%S") + ".txt");
}

juce::String describeWriteFailure (int error)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR: return "no such folder";
        case EACCES:
        case EPERM: return "folder not writable";
        case EROFS: return "read-only disk";
        case EISDIR: return "a folder has that name";
        case ENOSPC:
        case EDQUOT: return "disk full";
        case EFBIG: return "file too large";
        case 0: return "write failed";
        default: return juce::String (std::strerror (error)).toLowerCase();
    }
}

juce::String toCrLfLineEnds (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (static_cast<size_t> (text.getNumBytesAsUTF8()) + static_cast<size_t> (text.length() / 16) + 16);

    juce::juce_wchar previous = 0;
    for (const auto c : text)
    {
        if (c == '\n' && previous != '\r')
            result << '\r';
        result << juce::String::charToString (c);
        previous = c;
    }
    return result;
}

bool writeDiagnosticLog (const juce::File& target, const juce::String& text, juce::String* whyNot)
{
    const auto crlf = toCrLfLineEnds (text);
    int error = 0;
    const auto ok = sorbel::replaceFileAtomically (target, crlf.toRawUTF8(), crlf.getNumBytesAsUTF8(), &error);
    const auto reason = ok ? juce::String() : describeWriteFailure (error);
    appendEventLog (ok ? juce::String ("diagnostic log saved") : "diagnostic log save failed (" + reason + ")");
    if (whyNot != nullptr)
        *whyNot = reason;
    return ok;
}

juce::File getManualFolder()
{
#ifdef SORBEL_MANUAL_DIR
    return juce::File (SORBEL_MANUAL_DIR);
#else
    return juce::File ("/usr/local/share/doc/sorbel");
#endif
}

bool openUserManual (juce::String& message, const ManualOpening& how)
{
    const auto launch = how.launch ? how.launch : sorbel::launchDetached;
    const auto userWritable = how.isUserWritable ? how.isUserWritable : isWritableByUsers;

    const juce::File candidates[] = { how.folder.getChildFile (manualFileName),
                                      how.folder.getChildFile ("Documents").getChildFile (manualFileName) };

    for (const auto& candidate : candidates)
    {
        if (! isPlainDocument (candidate) || userWritable (candidate))
            continue;

        // Every folder on the way counts: whoever can write one of them can swap what lies below.
        bool safePath = true;
        for (auto folder = candidate.getParentDirectory(); safePath; folder = folder.getParentDirectory())
        {
            safePath = ! userWritable (folder);
            if (folder.getParentDirectory() == folder)
                break;
        }
        if (! safePath)
            continue;

        if (launch ({ "xdg-open", candidate.getFullPathName() }))
        {
            appendEventLog ("manual opened");
            return true;
        }
    }

    appendEventLog ("manual not found");
    message = "Manual not found in " + how.folder.getFullPathName() + " - reinstall with Documents";
    return false;
}
} // namespace sorbel
