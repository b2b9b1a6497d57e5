/*
 * Builds the program's window around one MainComponent and turns menu picks and shortcut keys into
 * calls on that panel. The constructor gives the window ownership of the panel, while both menu
 * models only point to it, so the destructor detaches the menus before it lets the panel go.
 * Shortcut keys are posted to the message queue as item ids and end in MenuBar::menuItemSelected,
 * the method that also handles picks from the bar. The same keyFor supplies the keys that are
 * matched and the shortcut text that the menu shows.
 */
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
            // The text is translated once, here, so the language must be set before the window is
            // made.
            items.addItem (KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::supportReportItem,
                           juce::translate ("Save support report..."));
        }

        // No names means no extra titles in the menu bar; the item reaches the application menu
        // through getItems instead.
        juce::StringArray getMenuBarNames() override                    { return {}; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }

        void menuItemSelected (int menuItemID, int) override
        {
            if (menuItemID == KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::supportReportItem)
                panel.saveSupportReport();
        }

        const juce::PopupMenu& getItems() const    { return items; }

    private:
        // Not owned: the window's destructor deletes this model before the panel.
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
    // The window now owns the panel and takes its size from it; the plain pointer stays valid for
    // the menu set-up below.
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
    // JUCE keeps only a plain pointer to the model, so appMenu must hold it until the destructor
    // has called setMacMainMenu (nullptr).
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
    // The constructor sets the content and the destructor clears it, so the reference is good only
    // between the two.
    auto* panel = dynamic_cast<MainComponent*> (getContentComponent());
    jassert (panel != nullptr);
    return *panel;
}

void KavrinFirmwareUpdaterApplication::MainWindow::closeButtonPressed()
{
    // Closing is only a request to the application, which decides whether to quit; the window does
    // not delete itself.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

bool KavrinFirmwareUpdaterApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // The support report is left out because keyFor gives it no key.
    for (const int item : { MenuBar::aboutItem, MenuBar::preferencesItem, MenuBar::firmwareFolderItem })
    {
        if (key == MenuBar::keyFor (item))
        {
            // After this key's handling: the item may run a modal dialog.
            juce::Component::SafePointer<MainWindow> safeThis (this);
            // The window may be gone when the message runs; the SafePointer is then null and
            // nothing happens.
            juce::MessageManager::callAsync ([safeThis, item] { if (safeThis != nullptr) safeThis->menuBar.menuItemSelected (item, 0); });
            return true;
        }
    }

    if constexpr (AppPlatform::mainWindowHasMenuBar)
    {
        // Alt with the menu's first letter in the language shown, and Alt+P in every language.
        const auto letter = juce::CharacterFunctions::toLowerCase (menuBar.getMenuBarNames()[0][0]);
        const auto pressed = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
        const bool altLetter = key.getModifiers().isAltDown() && (pressed == letter || pressed == 'p');

        if (key.isKeyCode (juce::KeyPress::F10Key) || altLetter)
        {
            if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (getMenuBarComponent()))
            {
                bar->showMenu (0);
                return true;
            }
        }
    }

    return juce::DocumentWindow::keyPressed (key);
}

//==============================================================================
juce::KeyPress KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::keyFor (int itemId)
{
    switch (itemId)
    {
        case aboutItem:            return juce::KeyPress (juce::KeyPress::F1Key);
        case preferencesItem:      return juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0);
        case firmwareFolderItem:   return juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0);
        // An invalid key has an empty description, so the item's entry shows no shortcut.
        default:                   return {};
    }
}

juce::StringArray KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuBarNames()
{
    return { juce::translate ("Preferences") };
}

juce::PopupMenu KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::getMenuForIndex (int, const juce::String&)
{
    const auto item = [] (int id, const juce::String& text)
    {
        juce::PopupMenu::Item entry (text);
        entry.setID (id);
        entry.shortcutKeyDescription = keyFor (id).getTextDescriptionWithIcons();
        return entry;
    };

    juce::PopupMenu menu;
    // The name goes in after translation, so the lookup key stays fixed and a language can place
    // %1 where its grammar needs it.
    menu.addItem (item (aboutItem, juce::translate ("About %1").replace ("%1", applicationName)));
    menu.addSeparator();
    menu.addItem (item (preferencesItem, juce::translate ("Preferences...")));
    menu.addItem (item (firmwareFolderItem, juce::translate ("Firmware folder")));
    menu.addSeparator();
    menu.addItem (item (supportReportItem, juce::translate ("Save support report...")));
    return menu;
}

void KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::menuItemSelected (int menuItemID, int)
{
    // Handled before the null check, since opening the folder needs no panel.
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
    // Succeeds too when the folder already exists.
    const auto created = folder.createDirectory();

    // The folder is opened only if it exists. Either failure leads to the message below, which
    // gives the path to find by hand; the error text comes first only when creation failed.
    if (created.wasOk() && openFolder (folder))
        return;

    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon,
                                       juce::translate ("Firmware folder"),
                                       (created.failed() ? created.getErrorMessage() + "\n\n" : juce::String())
                                         + juce::translate ("Firmware packages (.mfw) put into this folder are offered at the next start:")
                                         + "\n\n" + folder.getFullPathName());
}
