// The menu, the preferences dialog and the about box, run modally over a panel as the
// user would meet them; and the panel left without an engine by invalid definitions.
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "app/DetailedLogChoice.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"
#include <gtest/gtest.h>

namespace
{
    /** A panel whose start-up found no firmware: it has its updater, never started. */
    class DialogTest : public ::testing::Test
    {
    protected:
        // The driver has to exist before the panel is built: an alert raised inside the
        // constructor runs its own modal loop, and only the driver's timer ends it there. It goes
        // at the end of SetUp, so a test's own driver is the only one alive while that test runs.
        void SetUp() override
        {
            gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (1); });
            panel = std::make_unique<MainComponent> ("Orvane 44 CV");
        }

        // Destroyed with the fixture, after the locals of the test body, so a driver or menu made
        // in a test is gone before the panel it works on.
        std::unique_ptr<MainComponent> panel;
    };

    // The traces below print an ending as its number: 0 is ok, 1 cancel, 2 escape and 3
    // closeButton.
    enum class Ending { ok, cancel, escape, closeButton };

    /** Ends a modal dialog window the way a user would. */
    void end (juce::Component& window, Ending ending)
    {
        // The cast is to a reference, so a modal component that is no DialogWindow throws
        // std::bad_cast instead of being passed over.
        auto& dialog = dynamic_cast<juce::DialogWindow&> (window);

        switch (ending)
        {
            // triggerClick only posts the click, so the dialog is still open when this function
            // returns. The dialog must have a button with this text, as the search result is used
            // without a check.
            case Ending::ok:          gui_test::findButtonWithText (dialog, "OK")->triggerClick(); break;
            case Ending::cancel:      gui_test::findButtonWithText (dialog, "Cancel")->triggerClick(); break;
            // The call goes through the Component base, where keyPressed is public; being virtual,
            // it still reaches the dialog's own handling of the key.
            case Ending::escape:      static_cast<juce::Component&> (dialog).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case Ending::closeButton: dialog.closeButtonPressed(); break;
        }
    }
}

TEST_F (DialogTest, PreferencesChangeTheModeOnlyWithOkWhileSelectorsAreOn)
{
    // The mode is off at the start of each row, so advancedAfter is true only where the toggle was
    // enabled, was clicked and the dialog ended with OK.
    struct Case { const char* state; bool clickToggle; Ending ending; bool toggleEnabled; bool advancedAfter; };

    const Case cases[] = {
        { "Idle, no device",      true,  Ending::ok,          true,  true  },
        { "Idle, no device",      true,  Ending::cancel,      true,  false },
        { "Idle, no device",      true,  Ending::escape,      true,  false },
        { "Idle, no device",      true,  Ending::closeButton, true,  false },
        { "Idle, no device",      false, Ending::ok,          true,  false },
        { "DSP download",         true,  Ending::ok,          false, false },   // a click on a disabled toggle does nothing
        { "Download complete",    true,  Ending::ok,          true,  true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + " ending " + juce::String ((int) c.ending));
        // The rows share one panel and the first row leaves the mode on. Without this reset the
        // second row would open with the toggle on, and its click would turn the mode off.
        panel->setAdvancedMode (false);
        panel->stateChanged ("none", c.state);

        // Both are filled in from the handler. If no dialog appeared, the title would stay empty
        // and the check after the call would fail.
        bool sawEnabled = false;
        juce::String title;

        // Installed before the dialog opens, because showPreferences does not return until
        // something ends the dialog from inside its modal loop.
        gui_test::ModalDriver driver ([&] (juce::Component& window)
        {
            title = window.getName();
            auto* dialog = gui_test::findChild<PreferencesDialog> (window);
            auto* toggle = gui_test::findChild<juce::ToggleButton> (window, "AdvancedMode");
            ASSERT_NE (dialog, nullptr);
            ASSERT_NE (toggle, nullptr);

            // Read before the click, while the dialog is as it was opened; the toggle must also
            // start off, since the mode was just reset.
            sawEnabled = toggle->isEnabled();
            EXPECT_FALSE (toggle->getToggleState());

            if (c.clickToggle)
                toggle->triggerClick();

            // Let the click land before the dialog ends.
            juce::Timer::callAfterDelay (50, [&window, ending = c.ending] { end (window, ending); });
        });

        // Runs the whole dialog, handler and delayed ending included, so the captured values are
        // final when it returns.
        panel->showPreferences();

        EXPECT_EQ (title, "Preferences");
        EXPECT_EQ (sawEnabled, c.toggleEnabled);
        EXPECT_EQ (panel->isAdvancedMode(), c.advancedAfter);
        // The height follows the mode: 408 with advanced mode on, 320 with it off. Checking it
        // shows that the panel was laid out again and did not just store the flag.
        EXPECT_EQ (panel->getHeight(), c.advancedAfter ? 408 : 320);
    }
}

TEST_F (DialogTest, PreferencesOpenShowingTheCurrentMode)
{
    // In this state the toggle is enabled, as the cases of the test above show. During "DSP
    // download" the click below would do nothing and the mode would stay on.
    panel->stateChanged ("none", "Idle, no device");
    panel->setAdvancedMode (true);

    bool shownOn = false;
    gui_test::ModalDriver driver ([&] (juce::Component& window)
    {
        // Without a name findChild gives the first toggle in child order. That is the advanced
        // mode's, at index 0 of the dialog; the detailed log's comes at index 3.
        shownOn = gui_test::findChild<juce::ToggleButton> (window)->getToggleState();
        // The toggle opens on, so this click turns it off: the way back that the cases above do
        // not cover.
        gui_test::findChild<juce::ToggleButton> (window)->triggerClick();
        juce::Timer::callAfterDelay (50, [&window] { end (window, Ending::ok); });
    });

    panel->showPreferences();

    EXPECT_TRUE (shownOn);
    EXPECT_FALSE (panel->isAdvancedMode());
    EXPECT_EQ (panel->getHeight(), 320);
}

TEST_F (DialogTest, DetailedLogTurnsOnAndOffWithOkAndIsKeptForTheNextStart)
{
    // The rows build on each other, each starting from the setting the one before left: off, then
    // on by OK, still on after Cancel, off by OK, and still off after OK without a click.
    // Reordering them changes the expected values.
    struct Case { bool clickToggle; Ending ending; bool detailedAfter; };
    const Case cases[] = {
        { true,  Ending::ok,     true  },
        { true,  Ending::cancel, true  },   // Cancel leaves it on
        { true,  Ending::ok,     false },
        { false, Ending::ok,     false },
    };

    const auto preferences = ProgramFolders::getPreferencesFile();
    // The first row needs the log off and no stored preference, whatever ran earlier in this
    // process.
    preferences.deleteFile();
    kvu_log_set_detailed (false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.ending) + (c.clickToggle ? " clicked" : ""));
        // Starts as the opposite of the current setting, so the comparison below fails if the
        // handler never reached the toggle.
        bool shownAs = ! kvu_log_is_detailed();

        gui_test::ModalDriver driver ([&] (juce::Component& window)
        {
            auto* toggle = gui_test::findChild<juce::ToggleButton> (window, "DetailedLog");
            ASSERT_NE (toggle, nullptr);
            shownAs = toggle->getToggleState();

            if (c.clickToggle)
                toggle->triggerClick();

            juce::Timer::callAfterDelay (50, [&window, ending = c.ending] { end (window, ending); });
        });

        // Taken before the dialog runs, because OK may change the setting that the toggle was
        // opened with.
        const bool before = kvu_log_is_detailed();
        panel->showPreferences();

        EXPECT_EQ (shownAs, before);
        EXPECT_EQ (kvu_log_is_detailed(), c.detailedAfter);
        // The file must agree with the running setting after every row. After Cancel it still
        // holds the true that the first row stored.
        EXPECT_EQ (DetailedLogChoice::loadPreference (preferences), c.detailedAfter);
    }

    // The setting belongs to the whole process and the file outlives the test, so both are put
    // back for the tests that follow.
    kvu_log_set_detailed (false);
    preferences.deleteFile();
}

TEST_F (DialogTest, MenuHoldsTheAboutItemAndPreferences)
{
    // The menu bar is used by itself, without a main window; the panel and the name it needs are
    // set by hand.
    KavrinFirmwareUpdaterApplication::MainWindow::MenuBar menu;
    menu.mainComponent = panel.get();
    menu.applicationName = "Orvane 44 CV Firmware Updater";

    EXPECT_EQ (menu.getMenuBarNames(), juce::StringArray ("Preferences"));

    juce::StringArray items;
    const auto popup = menu.getMenuForIndex (0, "Preferences");
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        // Each item becomes one string of number, colon and text, with marks for a separator, a
        // disabled and a ticked item. A separator has the number 0 and no text, giving "0:-"; a
        // disabled second item would read "2:Preferences... disabled".
        auto& item = it.getItem();
        items.add (juce::String (item.itemID) + ":" + item.text + (item.isSeparator ? "-" : "")
                   + (item.isEnabled ? "" : " disabled") + (item.isTicked ? " ticked" : ""));
    }

    EXPECT_EQ (items, juce::StringArray ({ "1:About Orvane 44 CV Firmware Updater", "0:-", "2:Preferences...",
                                           "3:Firmware folder", "0:-", "4:Save support report..." }));

    // The about item opens the about box, showing the application version.
    juce::StringArray seen;
    gui_test::ModalDriver driver ([&] (juce::Component& window)
    {
        seen.add (window.getName());
        seen.addArray (gui_test::labelTexts (window));
        end (window, Ending::escape);
    });

    menu.menuItemSelected (KavrinFirmwareUpdaterApplication::MainWindow::MenuBar::aboutItem, 0);
    // No item has this number, so it must open nothing: the count below stays at the one about
    // box.
    menu.menuItemSelected (99, 0);   // nothing

    EXPECT_EQ (driver.getNumHandled(), 1);
    // The window's name was added first and the label texts after it, so index 0 is the title.
    EXPECT_EQ (seen[0], "About");
    EXPECT_TRUE (seen.contains ("Kavrin Firmware Updater"));
    EXPECT_TRUE (seen.contains ("1.3.1"));
    EXPECT_FALSE (seen.contains ("v1.0.0"));
}

// Not a DialogTest, because that fixture would build its panel before the invalid definitions are
// in place.
TEST (InvalidDefinitions, LeaveAPanelWithoutEngineThatIgnoresClicksAndChoices)
{
    const auto definitions = MainComponent::getDefinitionsFile();
    // The test writes this file and deletes it again, so it stops here if there is already one,
    // which would otherwise be lost.
    ASSERT_FALSE (definitions.exists());
    ASSERT_TRUE (definitions.replaceWithText ("<Wrong/>"));

    juce::StringArray alerts;
    // Declared outside the block so that the panel outlives the driver, which is needed only while
    // the constructor runs its alert.
    std::unique_ptr<MainComponent> panel;
    {
        gui_test::ModalDriver driver ([&] (juce::Component& modal)
        {
            alerts.add (modal.getDescription());

            // An alert adds two entries: its description, then its icon type, button count and
            // whether one button says OK. Exactly two entries below therefore mean exactly one
            // alert.
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (&modal))
                alerts.add (juce::String ((int) alert->getAlertType()) + " buttons: " + juce::String (alert->getNumButtons())
                            + (gui_test::findButtonWithText (*alert, "OK") != nullptr ? " OK" : ""));

            modal.exitModalState (0);
        });
        panel = std::make_unique<MainComponent> ("Orvane 44 CV");
    }
    // Removed as soon as the panel has read it and before any check can end the test, so that no
    // later panel starts with it.
    definitions.deleteFile();

    const juce::String expectedBox = juce::String ((int) juce::MessageBoxIconType::WarningIcon) + " buttons: 1 OK";
    EXPECT_EQ (alerts, juce::StringArray ("Bad XML Document. <FirmwareUpdaters> must be the root element.\n\nThe app will quit.",
                                          expectedBox));
    EXPECT_EQ (panel->getUpdater(), nullptr);

    // The install button is still there and enabled; nothing it or the boxes do may reach an engine.
    auto* install = gui_test::findChild<juce::TextButton> (*panel, "InstallCancel");
    ASSERT_NE (install, nullptr);
    // The click is only posted here and arrives during deliverPostedMessages below, after the mode
    // and the boxes have changed.
    install->triggerClick();
    panel->setAdvancedMode (true);
    // With a synchronous notification the box calls its listeners before setText returns, so
    // unlike the click these need no message loop.
    for (auto* box : { gui_test::findChild<juce::ComboBox> (*panel, "MIDI Inputs"),
                       gui_test::findChild<juce::ComboBox> (*panel, "Firmware versions") })
        box->setText ("Auto", juce::sendNotificationSync);
    ASSERT_TRUE (gui_test::deliverPostedMessages());   // the click is delivered as a message

    EXPECT_EQ (panel->getUpdater(), nullptr);
    // Changing the mode still works without an engine, as the taller panel shows.
    EXPECT_EQ (panel->getHeight(), 408);
}

TEST (PreferencesDialogLayout, WidgetsWithTheirNamesTextsBoundsFocusOrderAndColours)
{
    // A row's index is also the button's child index in the dialog, so the order of the rows
    // matters.
    struct Row { const char* name; const char* text; juce::Rectangle<int> bounds; int focusOrder; };
    const Row table[] = {
        { "AdvancedMode",      "Advanced Mode", { 100, 16, 120, 24 }, 1 },   // reading order: 2 is the language's,
        { "Cancel",            "Cancel",        {  58, 88,  96, 24 }, 4 },   // 3 the detailed log's
        { "OK",                "OK",            { 168, 88,  96, 24 }, 5 },
    };

    for (bool enabled : { true, false })
    {
        PreferencesDialog dialog (enabled);
        EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 320, 128));
        ASSERT_EQ (dialog.getNumChildComponents(), 4);

        // The detailed log's toggle comes after the buttons, off until set, always enabled.
        auto* detailed = dynamic_cast<juce::ToggleButton*> (gui_test::findButtonWithText (dialog, "Keep a detailed log"));
        ASSERT_NE (detailed, nullptr);
        EXPECT_EQ (dialog.getIndexOfChildComponent (detailed), 3);
        EXPECT_EQ (detailed->getBounds(), juce::Rectangle<int> (100, 48, 200, 24));
        EXPECT_FALSE (detailed->getToggleState());
        EXPECT_TRUE (detailed->isEnabled());
        EXPECT_EQ (detailed->getExplicitFocusOrder(), 3);

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (table[i].text);
            auto* found = gui_test::findButtonWithText (dialog, table[i].text);
            ASSERT_NE (found, nullptr);
            auto& button = *found;
            EXPECT_EQ (dialog.getIndexOfChildComponent (&button), i);
            EXPECT_EQ (button.getName(), table[i].name);
            EXPECT_EQ (button.getButtonText(), table[i].text);
            EXPECT_EQ (button.getBounds(), table[i].bounds);
            EXPECT_EQ (button.getExplicitFocusOrder(), table[i].focusOrder);
            EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colours::lightgrey);
            // Only the first row, the advanced mode's toggle, follows the constructor's argument.
            // With false, i = 0 must be disabled while Cancel and OK stay enabled.
            EXPECT_EQ (button.isEnabled(), i > 0 || enabled);
        }

        auto* toggle = dynamic_cast<juce::ToggleButton*> (gui_test::findButtonWithText (dialog, "Advanced Mode"));
        ASSERT_NE (toggle, nullptr);
        // An ARGB value with alpha 0: the outline colour must be fully transparent.
        EXPECT_EQ (toggle->findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0x00000000));

        for (auto* text : { "Cancel", "OK" })
            EXPECT_EQ (gui_test::findButtonWithText (dialog, text)->findColour (juce::TextButton::buttonOnColourId), juce::Colours::grey);
    }
}
