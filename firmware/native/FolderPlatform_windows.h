#pragma once

// Windows: beside the executable, and the user's application data folder.
namespace FolderPlatform
{
    inline juce::File getShippedPackageFolder()     { return getExecutableFolder(); }
    inline juce::File getShippedDefinitionsFile()   { return getExecutableFolder().getChildFile ("StateMachines.xml"); }

    inline juce::StringArray getSystemPackageFolders (const juce::String&)   { return {}; }

    inline juce::File getUserDataHome()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }
}
