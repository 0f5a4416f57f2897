#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// How the editor asks the user for a file. JUCE's own chooser, used where the desktop has no
// chooser program, looks up the user's folders while it is built through a reader of
// ~/.config/user-dirs.dirs that takes whatever the path gives: a FIFO there stops the message
// thread, a link to a device grows memory until the host dies. So where there is no chooser
// program the editor shows its own window, whose folders all come from SORBEL's bounded reading
// of that file (platform/Folders). Message thread only.
namespace sorbel
{
// A folder offered in the chooser's folder box.
struct ChooserPlace
{
    juce::String name;
    juce::File folder;
};

// "/", the home folder, and the desktop and documents folders when they exist.
std::vector<ChooserPlace> chooserPlaces();

// The folder a chooser opens on for a start file or folder: the nearest existing folder at or
// above it, else the home folder.
juce::File chooserStartFolder (const juce::File& start);

struct FileRequest
{
    juce::String title;
    juce::File start;      // a folder, or a file whose folder is shown and whose name is offered
    juce::String patterns; // "*.sorbelpreset;*.xml"
    bool save = false;     // a name may be typed; an existing file is replaced only when asked twice
};

// One chooser on screen. Deleting it closes the chooser without calling back.
class FileChooserSession
{
public:
    virtual ~FileChooserSession() = default;
};

// Shows the desktop's chooser program when there is one, else SORBEL's chooser window. done gets
// the chosen file, or a null file when the user cancelled; never more than once.
std::unique_ptr<FileChooserSession> launchFileChooser (const FileRequest& request, std::function<void (const juce::File&)> done);

// SORBEL's chooser: the folder box with the places, Up, the matching entries of the folder, the
// name field, and OK ("Open" or "Save") and Cancel.
class FileChooserPanel : public juce::Component, private juce::FileBrowserListener
{
public:
    FileChooserPanel (const FileRequest& request, std::function<void (const juce::File&)> done);
    ~FileChooserPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    // Shows a folder's entries.
    void showFolder (const juce::File& folder);
    // What OK does: a folder typed or chosen is opened; a file is handed back (a missing file in
    // open mode, and an existing one in save mode until OK is pressed again, only say so).
    void accept();
    void cancel();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    const juce::String& getNotice() const noexcept { return notice; }
    juce::DirectoryContentsList& getList() noexcept { return list; }

private:
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}
    void finish (const juce::File& chosen);
    void setNotice (const juce::String& text);

    const bool saveMode;
    std::function<void (const juce::File&)> onDone;
    std::vector<ChooserPlace> places;
    juce::File folder, confirmedTarget;
    juce::String notice;

    juce::WildcardFileFilter filter;
    juce::TimeSliceThread listThread { "SORBEL file list" };
    juce::DirectoryContentsList list { &filter, listThread };
    juce::FileListComponent listView { list };
    juce::ComboBox placesBox;
    juce::TextButton upButton { "Up" }, okButton, cancelButton { "Cancel" };
    juce::TextEditor nameField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChooserPanel)
};
} // namespace sorbel
