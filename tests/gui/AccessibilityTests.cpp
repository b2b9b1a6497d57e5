// What assistive technology reads of every window: each element's role, title (what it is)
// and value (what it shows), walked through JUCE's accessibility tree as a screen reader
// does on Windows and macOS. Linux has the tree without a bridge, which is enough to check it.
#include "PanelFixture.h"
#include "app/AboutBox.h"
#include "app/PreferencesDialog.h"
#include "app/SimulatedDeviceWindow.h"
#include "emulator/Simulation.h"

namespace
{
    /** JUCE builds a component's accessibility tree only while it is in a window of its own. */
    struct OnDesktop
    {
        explicit OnDesktop (juce::Component& c) : component (c)
        {
            component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            component.setVisible (true);
        }

        ~OnDesktop()    { component.removeFromDesktop(); }

        juce::Component& component;
        JUCE_DECLARE_NON_COPYABLE (OnDesktop)
    };

    /** Every row of the tree names what its element is: a role and a title that is not a
        placeholder of the designer's. */
    void expectEveryRowNamed (const juce::StringArray& rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row);
            const auto role = row.upToFirstOccurrenceOf (" | ", false, false);
            const auto title = row.fromFirstOccurrenceOf (" | ", false, false).upToFirstOccurrenceOf (" | ", false, false);
            EXPECT_NE (role, "unspecified");
            EXPECT_NE (role, "other");
            EXPECT_TRUE (title.trim().isNotEmpty());
            EXPECT_FALSE (title.startsWith ("new "));
        }
    }

    /** Each expected row is read, whole or (ending with "...") by its start. */
    void expectRows (const juce::StringArray& rows, std::initializer_list<const char*> expected)
    {
        for (juce::String wanted : expected)
        {
            const bool prefix = wanted.endsWith ("...");
            const auto start = wanted.dropLastCharacters (prefix ? 3 : 0);
            bool found = false;

            for (const auto& row : rows)
                found = found || (prefix ? row.startsWith (start) : row == wanted);

            EXPECT_TRUE (found) << wanted << "\nin:\n" << rows.joinIntoString ("\n");
        }
    }
}

class PanelAccessibilityTest : public gui_test::PanelTest {};

TEST_F (PanelAccessibilityTest, EveryWidgetOfThePanelSaysWhatItIsAndWhatItShows)
{
    ASSERT_TRUE (test_support::pumpUntil ([this] { return label ("InstructionsField").getText().isNotEmpty(); }, 10000));
    // JUCE 7 leaves disabled controls and those outside the window out of the tree: the
    // selectors are uncovered (advanced mode) and the button enabled, as the engine does.
    panel->setAdvancedMode (true);
    panel->stateChanged ("none", "Idle, no device");
    panel->updateButton ("InstallCancel", "Cancel", true);
    panel->downloadingProgress (0.25);   // as the engine reports a quarter sent
    const OnDesktop shown (*panel);

    const auto rows = gui_test::accessibleRows (*panel);
    expectEveryRowNamed (rows);
    expectRows (rows, {
        "label | Instructions | To update a Orvane 44 CV, connect it to this computer using the USB port....",
        "progressBar | Installation progress | ...",
        "label | Device | ORVANE 44 CV",
        "label | FIRMWARE UPDATER | FIRMWARE UPDATER",
        "label | Installed version | No device",
        "label | Available version | 1.3.2",
        "button | Cancel | ...",
        "comboBox | MIDI Input | Auto",
        "comboBox | MIDI Output | Auto",
        "comboBox | Firmware version | 1.3.2",
    });

    // Progress is the bar's value, which follows the engine's reports.
    ASSERT_TRUE (test_support::pumpUntil ([this]
    {
        auto* bar = gui_test::findChild<juce::ProgressBar> (*panel);
        auto* handler = bar != nullptr ? bar->getAccessibilityHandler() : nullptr;
        return handler != nullptr && juce::approximatelyEqual (handler->getValueInterface()->getCurrentValue(), 0.25);
    }));
}

TEST (DialogAccessibility, ThePreferencesTheAboutBoxAndTheDevicePanelSayWhatEachControlIs)
{
    PreferencesDialog preferences (true, Translations::getBuiltInLanguages(), "de");
    preferences.setAdvancedMode (true);
    const OnDesktop preferencesShown (preferences);
    auto rows = gui_test::accessibleRows (preferences);
    expectEveryRowNamed (rows);
    expectRows (rows, {
        "toggleButton | Advanced Mode | ...",
        "button | Cancel | ...",
        "button | OK | ...",
        "comboBox | Language | Deutsch",
        "label | The language changes at the next start. | The language changes at the next start.",
    });

    AboutBox about;
    about.setVersion ("1.2.3");
    const OnDesktop aboutShown (about);
    rows = gui_test::accessibleRows (about);
    expectEveryRowNamed (rows);
    expectRows (rows, { "label | Kavrin Firmware Updater | Kavrin Firmware Updater", "label | Version | 1.2.3" });

    auto simulation = std::make_unique<Simulation>();
    auto window = std::make_unique<SimulatedDeviceWindow> (*simulation);
    rows = gui_test::accessibleRows (*window);
    expectEveryRowNamed (rows);
    expectRows (rows, {
        "group | Simulated Orvane 44 CV | ",
        "button | Power | on",
        "slider | Filter Cutoff | 0.5...",
        "slider | Fine Tune | 0.5...",
        "slider | Pitch Wheel | at rest",
        "button | USB | plugged in",
        "staticText | Display | ...",
    });

    // The panel's keys make the gesture, and the tree follows what the controls show.
    for (auto key : { 'c', 't', 'w' })
        window->keyPressed (juce::KeyPress (key, {}, key));

    rows = gui_test::accessibleRows (*window);
    expectRows (rows, { "slider | Filter Cutoff | 0.0...", "slider | Fine Tune | 0.0...", "slider | Pitch Wheel | held up" });

    window.reset();
    simulation.reset();
}
