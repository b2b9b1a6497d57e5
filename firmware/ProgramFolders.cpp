#include "ProgramFolders.h"

juce::StringArray ProgramFolders::getPackageFolders()
{
    juce::StringArray folders;

   #if JUCE_MAC
    folders.add (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName()
                   + "/Contents/Resources/dist");
   #else
    folders.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName());
   #endif

    // A package found later replaces one of the same version found earlier: the user's
    // own folders come after the system's.
   #if JUCE_LINUX
    folders.add (juce::File ("/usr/share").getChildFile (dataFolderName).getChildFile ("firmware").getFullPathName());
   #endif
    folders.add (getUserFirmwareFolder().getFullPathName());
    folders.add (juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName());
    return folders;
}

juce::File ProgramFolders::getUserFirmwareFolder()
{
   #if JUCE_LINUX
    // The XDG rule: a relative $XDG_DATA_HOME is invalid and is ignored; so is one that
    // starts with "~", which no shell expanded and which juce::File would.
    const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto dataHome = xdgDataHome.startsWithChar ('/')
                            ? juce::File (xdgDataHome)
                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
   #elif JUCE_MAC
    const auto dataHome = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
   #else
    const auto dataHome = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif

    return dataHome.getChildFile (dataFolderName).getChildFile ("firmware");
}

juce::File ProgramFolders::getDefinitionsFile()
{
   #if JUCE_MAC
    auto onDesktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("StateMachines.xml");

    if (onDesktop.exists())
        return onDesktop;

    return juce::File::getSpecialLocation (juce::File::currentApplicationFile)
             .getChildFile ("Contents/Resources/StateMachines.xml");
   #else
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
             .getParentDirectory().getChildFile ("StateMachines.xml");
   #endif
}
