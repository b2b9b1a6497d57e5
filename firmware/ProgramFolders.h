#pragma once

#include <juce_core/juce_core.h>

/**
    Where the program looks for what is not built into it: the firmware packages and an
    external definitions document. The window and the terminal program look in the same
    places, each from its own executable.
*/
namespace ProgramFolders
{
    /** The name of the program's folders under the data folders. */
    constexpr const char* dataFolderName = "orvane44cv-firmware-updater";

    /** The folders searched for firmware packages, in order. */
    juce::StringArray getPackageFolders();

    /** The program's own folder for the user's firmware packages, which may not exist yet:
        on Linux "firmware" in its folder under the XDG data folder ($XDG_DATA_HOME, or
        ~/.local/share when that is unset or not absolute); elsewhere under the user's
        application data folder. */
    juce::File getUserFirmwareFolder();

    /** The external definitions file that start-up uses when it exists. */
    juce::File getDefinitionsFile();
}
