#pragma once

// Linux: beside the executable, the system's /usr/share, and the XDG data folder.
namespace FolderPlatform
{
    inline juce::File getShippedPackageFolder()     { return getExecutableFolder(); }
    inline juce::File getShippedDefinitionsFile()   { return getExecutableFolder().getChildFile ("StateMachines.xml"); }

    inline juce::StringArray getSystemPackageFolders (const juce::String& dataFolderName)
    {
        return { juce::File ("/usr/share").getChildFile (dataFolderName).getChildFile ("firmware").getFullPathName() };
    }

    inline juce::File getUserDataHome()
    {
        // The XDG rule: a relative $XDG_DATA_HOME is invalid and is ignored; so is one that
        // starts with "~", which no shell expanded and which juce::File would.
        const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        return xdgDataHome.startsWithChar ('/')
                 ? juce::File (xdgDataHome)
                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    }
}
