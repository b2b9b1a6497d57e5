// The main window as start-up builds it around a panel that finds a package.
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include <gtest/gtest.h>

using MainWindow = KavrinFirmwareUpdaterApplication::MainWindow;

TEST (MainWindow, TitleColourButtonsSizeAndPlace)
{
    const auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");

    {
        MainWindow window ("Orvane 44 CV Firmware Updater", "Orvane 44 CV");

        EXPECT_EQ (window.getName(), juce::String ("Orvane 44 CV Firmware Updater"));
        EXPECT_EQ (window.getBackgroundColour(), juce::Colours::lightgrey);
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isUsingNativeTitleBar());

        // Minimise and close only, and never resizable by the user.
        const auto flags = window.getDesktopWindowStyleFlags();
        EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
        EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
        EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
        EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);
        EXPECT_FALSE (window.isResizable());

        // The panel at 640 x 320 under a 24-pixel menu bar whose model leads to it, the whole
        // centred on the screen.
        auto* panel = dynamic_cast<MainComponent*> (window.getContentComponent());
        ASSERT_NE (panel, nullptr);
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
        ASSERT_NE (bar, nullptr);
        auto* menu = dynamic_cast<MainWindow::MenuBar*> (bar->getModel());
        ASSERT_NE (menu, nullptr);
        EXPECT_EQ (menu->mainComponent, panel);

        EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, 640, 24));
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 24, 640, 320));
        EXPECT_EQ (window.getHeight(), 320 + 24);
        EXPECT_EQ (window.getWidth(), 640);

        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        EXPECT_LE (std::abs (window.getBounds().getCentreX() - area.getCentreX()), 1);
        EXPECT_LE (std::abs (window.getBounds().getCentreY() - area.getCentreY()), 1);

        // The window follows the panel into advanced mode and back.
        panel->setAdvancedMode (true);
        EXPECT_EQ (window.getHeight(), 408 + 24);
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 24, 640, 408));
        panel->setAdvancedMode (false);
        EXPECT_EQ (window.getHeight(), 320 + 24);
    }

    package.deleteFile();
}
