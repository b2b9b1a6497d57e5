/*
 * Computes the macOS paths from the bundle, the desktop and the user's Library folder, afresh at
 * each call.
 */
#pragma once

// macOS: inside the application bundle, a definitions file on the desktop first, and
// the user's Application Support folder.
namespace FolderPlatform
{
    inline juce::File getShippedPackageFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile).getChildFile ("Contents/Resources/dist");
    }

    inline juce::File getShippedDefinitionsFile()
    {
        auto onDesktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("StateMachines.xml");

        // Tested at each call, so a file put on the desktop later is found by the next call.
        if (onDesktop.exists())
            return onDesktop;

        return juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                 .getChildFile ("Contents/Resources/StateMachines.xml");
    }

    inline juce::StringArray getSystemPackageFolders (const juce::String&)   { return {}; }

    inline juce::File getUserDataHome()
    {
        // JUCE gives ~/Library for this location on macOS, hence the extra step down to
        // Application Support.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
    }
}
