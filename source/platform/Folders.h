#pragma once

#include <juce_core/juce_core.h>

// Where SORBEL keeps user files on this platform. Message thread or any thread; no caching,
// so tests can point HOME and the XDG variables elsewhere.
namespace sorbel
{
// The user's documents folder: XDG_DOCUMENTS_DIR when set (from the environment or from
// ~/.config/user-dirs.dirs), else ~/Documents.
juce::File getDocumentsFolder();

// The user's desktop folder: XDG_DESKTOP_DIR when set (as above), else ~/Desktop. It may not
// exist: many Linux systems have none.
juce::File getDesktopFolder();

// The per-user settings folder "VELT Audio/SORBEL" under the user's configuration folder
// (XDG_CONFIG_HOME, else ~/.config).
juce::File getSettingsFolder();

// The folder "VELT Audio/SORBEL" under the documents folder: presets, snap groups, start-up defaults.
juce::File getUserDataFolder();

// The user's home folder: HOME when set, else what the system account says.
juce::File getHomeFolder();
} // namespace sorbel
