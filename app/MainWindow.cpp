#include "MainWindow.h"

#if JUCE_MAC
namespace
{
    /** The macOS application menu's one item of the program's own, "Save support report...";
        the window has no menu bar there. */
    class ApplicationMenu : public juce::MenuBarModel
    {
    public:
        explicit ApplicationMenu (MainComponent& p) : panel (p)
        {
            items.addItem (KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::supportReportItem,
                           juce::translate ("Save support report..."));
        }

        juce::StringArray getMenuBarNames() override                    { return {}; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }

        void menuItemSelected (int menuItemID, int) override
        {
            if (menuItemID == KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::supportReportItem)
                panel.saveSupportReport();
        }

        const juce::PopupMenu& getItems() const    { return items; }

    private:
        MainComponent& panel;
        juce::PopupMenu items;
    };
}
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

    if constexpr (AppPlatform::mainWindowHasMenuBar)
    {
        // The bar takes its height from the content, so the window grows by it.
        menuBar.mainComponent = panel;
        menuBar.applicationName = name;
        setMenuBar (&menuBar, menuBarHeight);
        centreWithSize (getWidth(), getHeight() + menuBarHeight);
    }
    else
    {
        centreWithSize (getWidth(), getHeight());
    }

   #if JUCE_MAC
    auto menu = std::make_unique<ApplicationMenu> (*panel);
    juce::MenuBarModel::setMacMainMenu (menu.get(), &menu->getItems());
    appMenu = std::move (menu);
   #endif

    setVisible (true);
}

KavrinFirmwareUpdaterApplication::MainWindow::~MainWindow()
{
    if constexpr (AppPlatform::mainWindowHasMenuBar)
        setMenuBar (nullptr, 0);

   #if JUCE_MAC
    juce::MenuBarModel::setMacMainMenu (nullptr);
   #endif
    appMenu.reset();

    clearContentComponent();
}

MainComponent& KavrinFirmwareUpdaterApplication::MainWindow::getPanel() const
{
    auto* panel = dynamic_cast<MainComponent*> (getContentComponent());
    jassert (panel != nullptr);
    return *panel;
}

void KavrinFirmwareUpdaterApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
juce::StringArray KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuBarNames()
{
    return { juce::translate ("Preferences") };
}

juce::PopupMenu KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuForIndex (int, const juce::String&)
{
    juce::PopupMenu menu;
    menu.addItem (aboutItem, juce::translate ("About %1").replace ("%1", applicationName), true, false);
    menu.addSeparator();
    menu.addItem (preferencesItem, juce::translate ("Preferences..."), true, false);
    menu.addItem (firmwareFolderItem, juce::translate ("Firmware folder"), true, false);
    menu.addSeparator();
    menu.addItem (supportReportItem, juce::translate ("Save support report..."), true, false);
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
    else if (menuItemID == supportReportItem)
        mainComponent->saveSupportReport();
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
