#pragma once

#include <juce_core/juce_core.h>

/**
    Where the program looks for what is not built into it: the firmware packages and an
    external definitions document. The window and the terminal program look in the same
    places, each from its own executable. Every function here may be called on any thread.
*/
namespace ProgramFolders
{
    /** The name of the program's folders under the data folders. */
    constexpr const char* dataFolderName = "orvane44cv-firmware-updater";

    /** Returns the folders searched for firmware packages, in order (a package in a later
        folder replaces one of the same version in an earlier one): the shipped folder, the
        system's shared folders, the user's own folder (getUserFirmwareFolder) and the desktop.
        They need not exist. */
    juce::StringArray getPackageFolders();

    /** Returns the program's own folder for the user's firmware packages, which may not exist yet:
        on Linux "firmware" in its folder under the XDG data folder ($XDG_DATA_HOME, or
        ~/.local/share when that is unset or not absolute); elsewhere under the user's
        application data folder. */
    juce::File getUserFirmwareFolder();

    /** Returns the external definitions file that start-up uses when it exists. */
    juce::File getDefinitionsFile();

    /** Returns the folders whose translation files add or override languages, in order (a
        later folder's entries win): "translations" beside the executable, in the program's
        folder under the system's shared data folder (where the platform has one) and in its
        folder under the user's data folder. They need not exist. */
    juce::Array<juce::File> getTranslationFolders();

    /** Returns the file that keeps the window's preferences (its language) in the program's
        folder under the user's data folder; neither need exist yet. */
    juce::File getPreferencesFile();

    /** Returns the folder that keeps the transcripts of the last updates, for support reports
        ("transcripts" in the program's folder under the user's data folder); it may not exist yet. */
    juce::File getTranscriptFolder();
}
