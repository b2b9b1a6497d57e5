#include "MainWindow.h"

KavrinFirmwareUpdaterApplication::MainWindow::MainWindow (juce::String name, juce::String deviceName)
    : juce::DocumentWindow (name,
                            juce::Colours::lightgrey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    auto* panel = new MainComponent (deviceName);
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
    return menu;
}

void KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::menuItemSelected (int menuItemID, int)
{
    if (mainComponent == nullptr)
        return;

    if (menuItemID == aboutItem)
        mainComponent->showAboutBox();
    else if (menuItemID == preferencesItem)
        mainComponent->showPreferences();
}
