/*
 * Builds each path anew at every call from this build's FolderPlatform rules and dataFolderName,
 * so nothing is cached. The functions neither create what they name nor promise that it exists.
 */
#include "ProgramFolders.h"
#include "FolderPlatform.h"

juce::StringArray ProgramFolders::getPackageFolders()
{
    // A package found later replaces one of the same version found earlier: the user's
    // own folders come after the system's.
    juce::StringArray folders;
    folders.add (FolderPlatform::getShippedPackageFolder().getFullPathName());
    // An empty array adds nothing, so the list has four entries where the rules name a system
    // folder and three elsewhere.
    folders.addArray (FolderPlatform::getSystemPackageFolders (dataFolderName));
    folders.add (getUserFirmwareFolder().getFullPathName());
    folders.add (juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName());
    return folders;
}

juce::File ProgramFolders::getUserFirmwareFolder()
{
    return FolderPlatform::getUserDataHome().getChildFile (dataFolderName).getChildFile ("firmware");
}

juce::File ProgramFolders::getDefinitionsFile()
{
    return FolderPlatform::getShippedDefinitionsFile();
}

juce::Array<juce::File> ProgramFolders::getTranslationFolders()
{
    // On macOS too this is the executable's own folder, not the bundle's Contents/Resources that
    // holds the packages.
    juce::Array<juce::File> folders { FolderPlatform::getExecutableFolder().getChildFile ("translations") };

    // The rules hold null for Windows and macOS, which leaves two folders there.
    if (const auto* shared = FolderPlatform::rules().systemDataFolder)
        folders.add (juce::File (shared).getChildFile (dataFolderName).getChildFile ("translations"));

    folders.add (FolderPlatform::getUserDataHome().getChildFile (dataFolderName).getChildFile ("translations"));
    return folders;
}

juce::File ProgramFolders::getPreferencesFile()
{
    return FolderPlatform::getUserDataHome().getChildFile (dataFolderName).getChildFile ("preferences.xml");
}

juce::File ProgramFolders::getTranscriptFolder()
{
    return FolderPlatform::getUserDataHome().getChildFile (dataFolderName).getChildFile ("transcripts");
}
