// Each platform's folder rules, checked on any platform: where the shipped packages and the
// definitions file lie, which system folders are searched, and the user's data folder.
#include "firmware/FolderPlatform.h"
#include <gtest/gtest.h>

namespace
{
    juce::File special (juce::File::SpecialLocationType type)   { return juce::File::getSpecialLocation (type); }
}

// Each lookup takes the rules as an argument, so a build on one system can check the tables of the
// others. The expected paths come from this machine's own special folders.
TEST (FolderRules, EachPlatformsTableSaysWhereTheProgramLooks)
{
    const auto executableFolder = special (juce::File::currentExecutableFile).getParentDirectory();
    const auto application = special (juce::File::currentApplicationFile);

    struct Case
    {
        const char* name;
        // A reference, so the lookups get the platform's own table and not a copy.
        const FolderPlatform::Rules& rules;
        juce::File shipped, definitions;
        // The expected folders joined with ";", so an empty string means that no system folder is
        // searched.
        juce::String systemFolders;
        juce::File dataHome;
    };

    const Case cases[] = {
        { "Windows", FolderPlatform::windowsRules, executableFolder, executableFolder.getChildFile ("StateMachines.xml"),
          "", special (juce::File::userApplicationDataDirectory) },
       #if ! JUCE_WINDOWS   // POSIX paths
        { "Linux", FolderPlatform::linuxRules, executableFolder, executableFolder.getChildFile ("StateMachines.xml"),
          "/usr/share/orvane44cv-firmware-updater/firmware", special (juce::File::userHomeDirectory).getChildFile (".local/share") },
       #endif
        { "macOS", FolderPlatform::macRules, application.getChildFile ("Contents/Resources/dist"),
          application.getChildFile ("Contents/Resources/StateMachines.xml"), "",
          special (juce::File::userApplicationDataDirectory).getChildFile ("Application Support") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (FolderPlatform::getShippedPackageFolder (c.rules), c.shipped);
        // The macOS row expects the file inside the application, which holds only while no
        // StateMachines.xml lies on the desktop.
        EXPECT_EQ (FolderPlatform::getShippedDefinitionsFile (c.rules), c.definitions);
        // The name given here becomes the middle part of the Linux path, between /usr/share and
        // firmware.
        EXPECT_EQ (FolderPlatform::getSystemPackageFolders ("orvane44cv-firmware-updater", c.rules).joinIntoString (";"), c.systemFolders);
        EXPECT_EQ (FolderPlatform::getUserDataHome (c.rules), c.dataHome);
    }
}

TEST (FolderRules, OnlyMacOSTakesADefinitionsFileFromTheDesktopFirst)
{
    auto onDesktop = special (juce::File::userDesktopDirectory).getChildFile ("StateMachines.xml");
    ASSERT_TRUE (onDesktop.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (onDesktop.replaceWithText ("<FirmwareUpdaters/>"));

    EXPECT_EQ (FolderPlatform::getShippedDefinitionsFile (FolderPlatform::macRules), onDesktop);
    // Asked while the file is still there, so a Windows lookup that tried the desktop would fail
    // here.
    EXPECT_NE (FolderPlatform::getShippedDefinitionsFile (FolderPlatform::windowsRules), onDesktop);

    // Left behind, the file would change what the macOS row of the table test finds. The two
    // checks above are EXPECTs, so this line is reached even when they fail.
    onDesktop.deleteFile();
}

// Compares addresses, so rules() must return the very table and not an equal copy. A build that is
// neither Windows nor macOS gets the Linux one.
TEST (FolderRules, ThisBuildTakesItsOwnPlatformsTable)
{
   #if JUCE_WINDOWS
    EXPECT_EQ (&FolderPlatform::rules(), &FolderPlatform::windowsRules);
   #elif JUCE_MAC
    EXPECT_EQ (&FolderPlatform::rules(), &FolderPlatform::macRules);
   #else
    EXPECT_EQ (&FolderPlatform::rules(), &FolderPlatform::linuxRules);
   #endif
}
