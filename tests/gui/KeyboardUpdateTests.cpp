// A whole --simulate update from the keyboard alone, as the program's two windows receive
// keys from the windowing system (through their peers, to the focused component), with the
// announcements a screen reader would have said recorded through the window's announcer. A
// quit request mid-send is answered "Keep updating" with Escape, and the update runs to its end.
#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "app/QuitQuestion.h"
#include "app/SimulatedDeviceWindow.h"
#include "emulator/Simulation.h"
#include <gtest/gtest.h>

namespace
{
    struct RecordingAnnouncer : public Accessibility::Announcer
    {
        void announce (const juce::String& text) override    { said.add (text); }
        juce::StringArray said;
    };

    /** Gives the window the keyboard focus, as a click on it or Alt+Tab would. */
    bool focus (juce::Component& window)
    {
        return test_support::pumpUntil ([&window]
        {
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
                if (focused == &window || window.isParentOf (focused))
                    return true;

            window.toFront (true);
            window.grabKeyboardFocus();
            return false;
        }, 5000);
    }

    /** A JUCE popup menu is modal while open; its window is called "menu". */
    bool menuIsOpen()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal->getName() == "menu";
    }

    bool press (const juce::KeyPress& key)
    {
        return test_support::pumpUntil ([&key] { return gui_test::pressKey (key); }, 2000);
    }

    bool press (char character)
    {
        return press (juce::KeyPress (character, {}, character));
    }
}

TEST (KeyboardUpdate, AWholeSimulatedUpdateFromTheKeyboardIsAnnouncedStepByStep)
{
    auto simulation = std::make_unique<Simulation>();
    RecordingAnnouncer announcer;
    auto window = std::make_unique<KavrinFirmwareUpdaterApplication::MainWindow> ("Orvane 44 CV Firmware Updater", "Orvane 44 CV", simulation->getPackagesInMemory());
    window->getPanel().setAnnouncer (announcer);
    auto device = std::make_unique<SimulatedDeviceWindow> (*simulation);
    device->setTopLeftPosition (window->getRight() + 16, window->getY());

    const auto asksForGesture = [&] { return announcer.said.joinIntoString ("|").contains ("To begin installing firmware on the Orvane 44 CV"); };
    ASSERT_TRUE (test_support::pumpUntil (asksForGesture, 15000)) << announcer.said.joinIntoString ("\n");

    // The menu: F10 opens it, Escape closes it; F1 and Ctrl+, open their dialogs, which Escape closes.
    ASSERT_TRUE (focus (*window));
    ASSERT_TRUE (press (juce::KeyPress (juce::KeyPress::F10Key)));
    ASSERT_TRUE (test_support::pumpUntil (menuIsOpen));
    ASSERT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (test_support::pumpUntil ([] { return ! menuIsOpen(); }));

    {
        int escapesTaken = 0;
        gui_test::ModalDriver dialogs ([&] (juce::Component&) { escapesTaken += gui_test::pressKey (juce::KeyPress (juce::KeyPress::escapeKey)) ? 1 : 0; });
        ASSERT_TRUE (focus (*window));
        ASSERT_TRUE (press (juce::KeyPress (juce::KeyPress::F1Key)));
        ASSERT_TRUE (test_support::pumpUntil ([&] { return dialogs.getNumHandled() == 1 && juce::Component::getCurrentlyModalComponent() == nullptr; }));
        ASSERT_TRUE (focus (*window));
        ASSERT_TRUE (press (juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0)));
        ASSERT_TRUE (test_support::pumpUntil ([&] { return dialogs.getNumHandled() == 2 && juce::Component::getCurrentlyModalComponent() == nullptr; }));
        EXPECT_EQ (dialogs.getTitles(), juce::StringArray ({ "About", "Preferences" }));
        EXPECT_EQ (escapesTaken, 2);
        EXPECT_FALSE (window->getPanel().isAdvancedMode());   // Escape changed nothing
    }

    // The gesture with the device window's own keys: knobs down, wheel up, power off and on.
    ASSERT_TRUE (focus (*device));
    for (auto key : { 'c', 't', 'w', 'p' })
        ASSERT_TRUE (press (key)) << key;
    test_support::pumpFor (300);
    ASSERT_TRUE (press ('p'));
    ASSERT_TRUE (press ('w'));

    // A quit request mid-send asks, as the application's does; Escape keeps updating.
    int quits = 0;
    QuitQuestion question ([&] { return window->getPanel().isWritingDevice(); }, "Orvane 44 CV", [&] { ++quits; });
    ASSERT_TRUE (test_support::pumpUntil ([&] { return window->getPanel().isWritingDevice(); }, 30000));
    question.requestQuit();
    ASSERT_TRUE (test_support::pumpUntil ([&] { return question.isAsking() && juce::Component::getCurrentlyModalComponent() != nullptr; }));
    ASSERT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (test_support::pumpUntil ([&] { return ! question.isAsking(); }));

    ASSERT_TRUE (test_support::pumpUntil ([&] { return announcer.said.joinIntoString ("|").contains ("Installed version: "); }, 120000))
        << announcer.said.joinIntoString ("\n");

    // Each new instruction once, in the update's order, and its end with the version installed.
    const juce::StringArray steps { "To begin installing firmware on the Orvane 44 CV", "Preparing to install ...",
                                    "Installing firmware...", "Preparing for second installation phase ...",
                                    "Beginning second installation phase ...", "Installing second phase firmware ...",
                                    "Completing installation ...", "Installation successful.\n\nInstalled version: 1.3.2" };
    int next = 0;

    for (const auto& text : announcer.said)
        if (next < steps.size() && text.startsWith (steps[next]))
            ++next;

    EXPECT_EQ (next, steps.size()) << announcer.said.joinIntoString ("\n--\n");
    EXPECT_EQ (announcer.said[announcer.said.size() - 1], "Installation successful.\n\nInstalled version: 1.3.2");
    EXPECT_EQ (quits, 0);

    for (int i = 1; i < announcer.said.size(); ++i)
        EXPECT_NE (announcer.said[i], announcer.said[i - 1]);

    window.reset();
    device.reset();
    simulation.reset();
}
