// The user's firmware folder under the XDG data folder: where it lies, that the panel's
// start-up takes packages from it together with those beside the program, and the menu
// entry that opens it.
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "support/TestPackages.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
    const juce::File home()        { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }
    // This is the folder of the real test binary, not one under the home folder, so a test that
    // writes here has to delete each of its files.
    const juce::File besideProgram() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(); }

    /** Sets XDG_DATA_HOME (or unsets it, for a null value) while it lives. */
    struct ScopedDataHome
    {
        // setenv copies the text, so the pointer may come from a temporary string, as it does in
        // the tests below. The last argument lets it replace a value that is already set.
        explicit ScopedDataHome (const char* value)
        {
            if (value != nullptr)
                setenv ("XDG_DATA_HOME", value, 1);
            else
                unsetenv ("XDG_DATA_HOME");
        }

        // Leaves the variable unset instead of restoring an earlier value, so these scopes must
        // not be nested.
        ~ScopedDataHome()   { unsetenv ("XDG_DATA_HOME"); }
    };

    /** A package of this version whose first firmware member differs from its manifest line. */
    juce::MemoryBlock unverifiedPackage (const juce::String& version)
    {
        auto members = TestPackages::orvaneMembers (version);
        // The manifest is made from the original members and only then is the first member's data
        // replaced. Its size stays the same, so the content alone disagrees with the manifest. In
        // the other order the manifest would describe the new data and the package would verify.
        const auto manifest = PackageWriter::makeManifest (members);
        members[0].data = TestPackages::syntheticFirmware (members[0].data.getSize(), 12345);
        // Inserted last, at the front: from here on index 0 is the manifest and no longer the
        // first firmware member.
        members.insert (members.begin(), { "orvane44-" + version + ".sha",
                                           juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()) });

        juce::MemoryBlock package;
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded and the block is returned as it is.
        EXPECT_TRUE (PackageWriter::writeArchive (members, 0, package).wasOk());
        return package;
    }
}

//==============================================================================
TEST (FirmwareFolders, TheUserFolderFollowsAnAbsoluteXdgDataHomeAndIsSearchedAfterTheSystemFolder)
{
    const auto fallback = home().getChildFile (".local/share/orvane44cv-firmware-updater/firmware");

    struct Case { const char* dataHome; juce::File expected; };
    // Only a path starting with a slash counts. "~/data" must give the fallback too, although
    // juce::File itself would take the ~ as the home folder.
    const Case cases[] = {
        { nullptr,             fallback },
        { "",                  fallback },
        { "relative/data",     fallback },
        { "~/data",            fallback },
        { "/srv/user data",    juce::File ("/srv/user data/orvane44cv-firmware-updater/firmware") },
    };

    for (auto& c : cases)
    {
        // Made inside the loop, so the variable is unset again before the next row sets its own
        // value.
        ScopedDataHome dataHome (c.dataHome);
        SCOPED_TRACE (c.dataHome == nullptr ? "(unset)" : c.dataHome);

        EXPECT_EQ (MainComponent::getUserFirmwareFolder().getFullPathName(), c.expected.getFullPathName());
        // The order is part of the check, as the lists are compared as joined text: beside the
        // program, the system folder, the user's folder, then the desktop.
        const juce::StringArray folders { besideProgram().getFullPathName(),
                                          "/usr/share/orvane44cv-firmware-updater/firmware",
                                          c.expected.getFullPathName(),
                                          gui_test::desktop().getFullPathName() };
        EXPECT_EQ (MainComponent::getPackageFolders().joinIntoString ("\n"), folders.joinIntoString ("\n"));
    }
}

TEST (FirmwareFolders, PackagesInTheUserFolderAndBesideTheProgramAreBothFoundAndTheNewestVerifiedOneOffered)
{
    // Lies under the test's home folder and is absolute, as the variable must be to be followed.
    const auto dataHome = home().getChildFile ("data");
    ScopedDataHome scoped (dataHome.getFullPathName().toRawUTF8());
    const auto userFolder = dataHome.getChildFile ("orvane44cv-firmware-updater/firmware");

    struct Case
    {
        const char* name;
        juce::StringArray beside, inUserFolder;   // verified package versions
        const char* unverifiedIn;                 // where an unverified 1.4.0 lies
        juce::StringArray listed;
        const char* offered;
    };

    // In both rows the unverified 1.4.0 is the highest version present, yet it may be neither
    // listed nor offered. The newest verified package lies in the user's folder in the first row
    // and beside the program in the second, so neither folder wins by its place.
    const Case cases[] = {
        { "newest in the user folder",   { "1.3.1" }, { "1.3.2" }, "user",   { "1.3.1", "1.3.2" }, "1.3.2" },
        { "newest beside the program",   { "1.3.3" }, { "1.3.2" }, "beside", { "1.3.2", "1.3.3" }, "1.3.3" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Array<juce::File> written;

        for (auto& version : c.beside)
            written.add (TestPackages::writeFile (besideProgram().getChildFile ("orvane44-" + version + ".mfw"),
                                                  TestPackages::orvanePackage (version)));
        for (auto& version : c.inUserFolder)
            written.add (TestPackages::writeFile (userFolder.getChildFile ("orvane44-" + version + ".mfw"),
                                                  TestPackages::orvanePackage (version)));

        // Wrapped in a juce::String to compare the text; == on two char pointers would compare
        // addresses.
        const auto unverifiedFolder = juce::String (c.unverifiedIn) == "user" ? userFolder : besideProgram();
        written.add (TestPackages::writeFile (unverifiedFolder.getChildFile ("orvane44-1.4.0.mfw"), unverifiedPackage ("1.4.0")));

        juce::StringArray alerts;
        // Built only after the packages are written, since the constructor is what looks for them,
        // and kept past the driver's block for the checks.
        std::unique_ptr<MainComponent> panel;
        {
            gui_test::ModalDriver driver ([&] (juce::Component& modal) { alerts.add (modal.getDescription()); modal.exitModalState (0); });
            panel = std::make_unique<MainComponent> ("Orvane 44 CV");
        }

        // No alert is expected even with the unverified package there. If one came, the driver
        // would end it and its text would be shown with the failure.
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (", ");
        ASSERT_NE (panel->getUpdater(), nullptr);
        EXPECT_EQ (panel->getUpdater()->getAvailableFirmwares().joinIntoString (" "), c.listed.joinIntoString (" "));
        EXPECT_EQ (panel->getUpdater()->getSelectedFirmwareVersion(), juce::String (c.offered));
        EXPECT_EQ (gui_test::findChild<juce::Label> (*panel, "AvailableVersion")->getText(), juce::String (c.offered));

        // The panel goes before its package files, and the files go before the next row. A 1.3.1
        // left from the first row would turn up in the second row's list.
        panel.reset();
        for (auto& f : written)
            f.deleteFile();
    }

    dataHome.deleteRecursively();
}

//==============================================================================
TEST (FirmwareFolderMenu, CreatesTheUserFolderAndOpensIt)
{
    const auto dataHome = home().getChildFile ("menu-data");
    ScopedDataHome scoped (dataHome.getFullPathName().toRawUTF8());
    const auto folder = dataHome.getChildFile ("orvane44cv-firmware-updater/firmware");

    KavrinFirmwareUpdaterApplication::MainWindow::MenuBar menu;
    juce::Array<juce::File> opened;
    // Stands in for the system's file manager. It reports whether the folder exists at the moment
    // of the call, so a folder not yet made would count as a failed opening and raise an alert.
    menu.openFolder = [&] (const juce::File& f) { opened.add (f); return f.isDirectory(); };

    // No panel is needed: the folder does not depend on one.
    for (int i = 0; i < 2; ++i)
    {
        gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
        menu.menuItemSelected (KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::firmwareFolderItem, 0);
        EXPECT_EQ (alerts.getNumHandled(), 0);
    }

    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0].getFullPathName(), folder.getFullPathName());
    EXPECT_EQ (opened[1], opened[0]);
    dataHome.deleteRecursively();
}

TEST (FirmwareFolderMenu, TellsThePathWhenTheFolderCannotBeMadeOrOpened)
{
    // A plain file where the data folder should be: no folder can be made under it.
    const auto blocked = home().getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    // Nothing exists here yet, so the folder can be made and only the opening fails.
    const auto openable = home().getChildFile ("openable");

    struct Case { juce::File dataHome; bool openerWorks; bool openerCalled; };
    // In the first row the opener would succeed but must not be reached, because making the folder
    // fails before it. In the second it is called and returns false. Both ways end in one alert.
    const Case cases[] = {
        { blocked,  true,  false },
        { openable, false, true  },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.dataHome.getFullPathName());
        ScopedDataHome scoped (c.dataHome.getFullPathName().toRawUTF8());

        KavrinFirmwareUpdaterApplication::MainWindow::MenuBar menu;
        bool called = false;
        menu.openFolder = [&] (const juce::File&) { called = true; return c.openerWorks; };

        juce::StringArray alerts;
        gui_test::ModalDriver driver ([&] (juce::Component& modal) { alerts.add (modal.getName() + ": " + modal.getDescription()); modal.exitModalState (0); });
        menu.showFirmwareFolder();

        EXPECT_EQ (called, c.openerCalled);
        // Stops the test unless there was exactly one alert, since the checks below read the
        // first.
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_TRUE (alerts[0].startsWith ("Firmware folder: ")) << alerts[0];
        // The message must close with a blank line and the full path, also where the folder could
        // not be made, so that the user can find the place by hand.
        EXPECT_TRUE (alerts[0].endsWith ("\n\n" + c.dataHome.getFullPathName() + "/orvane44cv-firmware-updater/firmware")) << alerts[0];
    }

    blocked.deleteFile();
    openable.deleteRecursively();
}
