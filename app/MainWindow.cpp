#include "MainWindow.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

KavrinFirmwareUpdaterApplication::MainWindow::MainWindow (juce::String name, juce::String deviceName,
                                                          FirmwareUpdater::PackagesInMemory packagesInMemory)
    : juce::DocumentWindow (name,
                            juce::Colours::lightgrey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    auto* panel = new MainComponent (deviceName, std::move (packagesInMemory));
    setUsingNativeTitleBar (true);
    setContentOwned (panel, true);
    setResizable (false, false);

   #if JUCE_MAC
    centreWithSize (getWidth(), getHeight());
   #else
    // Linux follows the Windows build: the menu bar is the only way into advanced mode.
    // The bar takes its height from the content, so the window grows by it.
    menuBar.mainComponent = panel;
    menuBar.applicationName = name;
    setMenuBar (&menuBar, menuBarHeight);
    centreWithSize (getWidth(), getHeight() + menuBarHeight);
   #endif

    setVisible (true);
}

KavrinFirmwareUpdaterApplication::MainWindow::~MainWindow()
{
   #if ! JUCE_MAC
    setMenuBar (nullptr, 0);
   #endif
    clearContentComponent();
}

void KavrinFirmwareUpdaterApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
juce::StringArray KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuBarNames()
{
    return { "Preferences" };
}

juce::PopupMenu KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuForIndex (int, const juce::String&)
{
    juce::PopupMenu menu;
    menu.addItem (aboutItem, "About " + applicationName, true, false);
    menu.addSeparator();
    menu.addItem (preferencesItem, "Preferences...", true, false);
    menu.addItem (firmwareFolderItem, "Firmware folder", true, false);
    return menu;
}

void KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::menuItemSelected (int menuItemID, int)
{
    if (menuItemID == firmwareFolderItem)
        return showFirmwareFolder();

    if (mainComponent == nullptr)
        return;

    if (menuItemID == aboutItem)
        mainComponent->showAboutBox();
    else if (menuItemID == preferencesItem)
        mainComponent->showPreferences();
}

void KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::showFirmwareFolder()
{
    const auto folder = MainComponent::getUserFirmwareFolder();
    const auto created = folder.createDirectory();

    if (created.wasOk() && openFolder (folder))
        return;

    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon,
                                       juce::translate ("Firmware folder"),
                                       (created.failed() ? created.getErrorMessage() + "\n\n" : juce::String())
                                         + juce::translate ("Firmware packages (.mfw) put into this folder are offered at the next start:")
                                         + "\n\n" + folder.getFullPathName());
}

bool KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::openInFileManager (const juce::File& folder)
{
   #if JUCE_LINUX
    // xdg-open gets the path as an argument of its own, where JUCE's startAsProcess would
    // hand it to a shell inside double quotes, which leave $, ` and \ active. Like
    // startAsProcess, the opener is not waited for: it may last as long as the file manager.
    const auto paths = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (auto& path : paths)
    {
        const auto opener = juce::File::createFileWithoutCheckingPath (path).getChildFile ("xdg-open");

        if (path.startsWithChar ('/') && access (opener.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            juce::ChildProcess process;
            return process.start (juce::StringArray { opener.getFullPathName(), folder.getFullPathName() }, 0);
        }
    }

    return false;
   #else
    return folder.startAsProcess();
   #endif
}
