/*
 * Asks the user for a file and hands the answer to one callback, a null file meaning cancelled.
 * launchFileChooser picks between the desktop's chooser program and a modal window holding
 * FileChooserPanel, and returns a session that owns whichever was opened, so the caller has to
 * keep it until the answer comes. In the panel, the box, Up, double-clicks and typed paths all
 * change folder through showFolder, while files pass through accept to finish, which also serves
 * cancel.
 */
#include "ui/editor/FileChooserWindow.h"

#include "platform/Folders.h"

namespace sorbel
{
namespace
{
constexpr int panelWidth = 620, panelHeight = 440, margin = 10, rowHeight = 26;

// The desktop's chooser program, run by JUCE as a separate process: whatever it reads, it reads
// in its own process, and JUCE's side of it asks only for the home folder.
class ProgramSession : public FileChooserSession
{
public:
    ProgramSession (const FileRequest& request, std::function<void (const juce::File&)> done)
        : chooser (request.title, request.start, request.patterns, true)
    {
        const int flags = (request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                                        : juce::FileBrowserComponent::openMode)
                          | juce::FileBrowserComponent::canSelectFiles;
        // launchAsync returns at once, so the chooser has to live on as a member until the answer
        // arrives. A cancelled dialog gives a null getResult, which is passed on as it is.
        chooser.launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& c) { done (c.getResult()); });
    }

private:
    juce::FileChooser chooser;
};

class PanelWindow : public juce::DocumentWindow
{
public:
    PanelWindow (const FileRequest& request, std::function<void (const juce::File&)> done)
        : juce::DocumentWindow (request.title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        // The window takes its size from the panel, which has set its own by the end of its
        // constructor.
        setContentOwned (new FileChooserPanel (request, std::move (done)), true);
        setResizable (true, false);
        setResizeLimits (420, 300, 4096, 4096);
        setAlwaysOnTop (true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        toFront (true);
        // Takes the focus, has no modal callback and does not delete itself when dismissed: the
        // window is a member of its PanelSession, so deleting itself would free it twice.
        enterModalState (true, nullptr, false);
    }

    void closeButtonPressed() override
    {
        // Closing the window counts as Cancel, so the caller still gets its null file.
        if (auto* panel = dynamic_cast<FileChooserPanel*> (getContentComponent()))
            panel->cancel();
    }
};

class PanelSession : public FileChooserSession
{
public:
    PanelSession (const FileRequest& request, std::function<void (const juce::File&)> done)
        : window (request, std::move (done))
    {
    }

private:
    PanelWindow window;
};

bool hasChooserProgram()
{
   #if JUCE_LINUX || JUCE_BSD
    return juce::FileChooser::isPlatformDialogAvailable();
   #else
    return true;
   #endif
}
} // namespace

std::vector<ChooserPlace> chooserPlaces()
{
    // These two are listed without a check. If the home folder is missing, showFolder climbs to
    // the nearest folder that exists.
    std::vector<ChooserPlace> places { { "/", juce::File ("/") }, { "Home folder", sorbel::getHomeFolder() } };
    for (const auto& [name, folder] : { std::pair<const char*, juce::File> { "Desktop", sorbel::getDesktopFolder() },
                                        std::pair<const char*, juce::File> { "Documents", sorbel::getDocumentsFolder() } })
        if (folder.isDirectory())
            places.push_back ({ name, folder });
    return places;
}

juce::File chooserStartFolder (const juce::File& start)
{
    // Climbs until a folder exists: for /a/gone/x.xml with only /a present it tries the file, then
    // /a/gone, and returns /a. A null start skips the loop and gets the home folder.
    for (auto f = start; f != juce::File(); f = f.getParentDirectory())
    {
        if (f.isDirectory())
            return f;
        // The root is its own parent, so without this the loop would not end there.
        if (f.getParentDirectory() == f)
            break;
    }
    const auto home = sorbel::getHomeFolder();
    return home.isDirectory() ? home : juce::File ("/");
}

std::unique_ptr<FileChooserSession> launchFileChooser (const FileRequest& request, std::function<void (const juce::File&)> done)
{
    if (hasChooserProgram())
        return std::make_unique<ProgramSession> (request, std::move (done));
    return std::make_unique<PanelSession> (request, std::move (done));
}

//==================================================================================================
FileChooserPanel::FileChooserPanel (const FileRequest& request, std::function<void (const juce::File&)> done)
    : saveMode (request.save), onDone (std::move (done)), places (chooserPlaces()),
      filter (request.patterns.isNotEmpty() ? request.patterns : juce::String ("*"), "*", request.title)
{
    listThread.startThread (juce::Thread::Priority::low);

    // Ids start at 1 because a ComboBox keeps 0 for "nothing selected"; onChange takes the 1 off
    // again, so id 1 is places[0].
    for (size_t i = 0; i < places.size(); ++i)
        placesBox.addItem (places[i].name, static_cast<int> (i) + 1);
    placesBox.onChange = [this]
    {
        const int index = placesBox.getSelectedId() - 1;
        if (index >= 0 && static_cast<size_t> (index) < places.size())
            showFolder (places[static_cast<size_t> (index)].folder);
    };
    addAndMakeVisible (placesBox);

    upButton.onClick = [this] { showFolder (folder.getParentDirectory()); };
    addAndMakeVisible (upButton);

    listView.addListener (this);
    addAndMakeVisible (listView);

    nameField.setMultiLine (false);
    nameField.onReturnKey = [this] { accept(); };
    // An edit withdraws the permission to replace a file, so the second Save must follow the first
    // with the name untouched.
    nameField.onTextChange = [this] { confirmedTarget = juce::File(); setNotice ({}); };
    addAndMakeVisible (nameField);

    okButton.setButtonText (saveMode ? "Save" : "Open");
    okButton.onClick = [this] { accept(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    // A start that names a file offers its name (the log's default name) in its folder.
    const bool startIsFolder = request.start.isDirectory();
    showFolder (chooserStartFolder (startIsFolder ? request.start : request.start.getParentDirectory()));
    if (! startIsFolder && request.start != juce::File())
        nameField.setText (request.start.getFileName(), false);

    setSize (panelWidth, panelHeight);
}

FileChooserPanel::~FileChooserPanel()
{
    // Taken apart in order: no more callbacks into this panel, then the list leaves the thread,
    // then the thread stops, with up to two seconds to finish its slice.
    listView.removeListener (this);
    list.clear();
    listThread.stopThread (2000);
}

void FileChooserPanel::showFolder (const juce::File& newFolder)
{
    // The folder asked for may have gone since it was listed, so the nearest existing one is shown
    // instead.
    folder = chooserStartFolder (newFolder);
    list.setDirectory (folder, true, true);
    // Shows the full path, not the place's name, and without notification, as onChange would call
    // showFolder again.
    placesBox.setText (folder.getFullPathName(), juce::dontSendNotification);
    upButton.setEnabled (folder.getParentDirectory() != folder);
    confirmedTarget = juce::File();
    setNotice ({});
}

void FileChooserPanel::accept()
{
    const auto typed = nameField.getText().trim();
    if (typed.isEmpty())
    {
        setNotice ("Choose or type a file name.");
        return;
    }

    const auto target = juce::File::isAbsolutePath (typed) ? juce::File (typed) : folder.getChildFile (typed);
    // Tested before the mode, so a folder's name is opened even when saving and is never handed
    // back as the file to write.
    if (target.isDirectory())
    {
        nameField.clear();
        showFolder (target);
        return;
    }

    if (! saveMode)
    {
        if (target.existsAsFile())
            finish (target);
        else
            setNotice ("No such file here.");
        return;
    }

    // The first Save on an existing file finds another confirmedTarget, stores this one and warns;
    // the second finds them equal and goes on to finish.
    if (target.exists() && target != confirmedTarget)
    {
        confirmedTarget = target;
        setNotice ("\"" + target.getFileName() + "\" exists: press Save again to replace it.");
        return;
    }
    finish (target);
}

void FileChooserPanel::cancel()
{
    finish (juce::File());
}

void FileChooserPanel::finish (const juce::File& chosen)
{
    // The answer may close what owns this panel: nothing here is touched after it.
    auto done = std::move (onDone);
    // A moved-from std::function may still hold something; emptied, it makes a second finish call
    // nobody.
    onDone = nullptr;
    // A panel that is in no window is its own top-level component and has nothing to close.
    // Otherwise the window is only hidden, since the session owns it, and this comes before the
    // callback, which may delete both.
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
    {
        window->exitModalState (0);
        window->setVisible (false);
    }
    if (done)
        done (chosen);
}

void FileChooserPanel::selectionChanged()
{
    const auto selected = listView.getSelectedFile (0);
    // Selecting a folder leaves the typed name alone. setText sends no onTextChange here, but
    // accept compares targets, so choosing another existing file after a warning brings a new
    // warning.
    if (selected.existsAsFile())
        nameField.setText (selected.getFileName(), false);
}

void FileChooserPanel::fileDoubleClicked (const juce::File& file)
{
    if (file.isDirectory())
    {
        showFolder (file);
        return;
    }
    nameField.setText (file.getFileName(), false);
    // In save mode a double-click on an existing file therefore only warns at first. The callback
    // may have deleted the panel by the time accept returns, so nothing follows it.
    accept();
}

void FileChooserPanel::setNotice (const juce::String& text)
{
    // Each keystroke clears the notice, so an unchanged text must not cost a repaint.
    if (text != notice)
    {
        notice = text;
        repaint();
    }
}

void FileChooserPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    if (notice.isNotEmpty())
    {
        g.setColour (findColour (juce::Label::textColourId));
        g.setFont (14.0f);
        // Fills the bottom row left of the buttons. At the starting width of 620, OK begins at
        // 420, so the text is 400 wide and ends a margin before it.
        g.drawText (notice, margin, getHeight() - margin - rowHeight, okButton.getX() - 2 * margin, rowHeight,
                    juce::Justification::centredLeft, true);
    }
}

void FileChooserPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    auto top = area.removeFromTop (rowHeight);
    upButton.setBounds (top.removeFromRight (60));
    top.removeFromRight (margin);
    placesBox.setBounds (top);
    area.removeFromTop (margin);

    auto bottom = area.removeFromBottom (rowHeight);
    cancelButton.setBounds (bottom.removeFromRight (90));
    bottom.removeFromRight (margin);
    okButton.setBounds (bottom.removeFromRight (90));
    area.removeFromBottom (margin);
    nameField.setBounds (area.removeFromBottom (rowHeight));
    area.removeFromBottom (margin);
    // The list gets what the fixed rows leave: at 620 by 440 that is 420 inside the margins, less
    // three rows of 26 and three gaps of 10, so 312.
    listView.setBounds (area);
}
} // namespace sorbel
