// The main panel with the real engine behind it: what it shows after start-up, where
// everything lies, and how it takes the engine's reports and the user's choices.
#include "PanelFixture.h"
#include "app/QuietProgressBar.h"
#include "app/UpdaterLookAndFeel.h"
#include "emulator/VirtualMidiPorts.h"

using gui_test::PanelTest;

//==============================================================================
TEST_F (PanelTest, StartsInNormalModeOfferingTheLatestFirmware)
{
    // SetUp collected these titles while the panel was being built and its modal driver ended
    // there, so an empty list means that construction raised no alert. On failure the titles are
    // printed.
    EXPECT_TRUE (alertTitles.isEmpty()) << alertTitles.joinIntoString (", ");
    ASSERT_NE (panel->getUpdater(), nullptr);

    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 640, 320));
    EXPECT_FALSE (panel->isAdvancedMode());
    EXPECT_EQ (label ("device").getText(), "ORVANE 44 CV");
    EXPECT_EQ (label ("AvailableVersion").getText(), "1.3.2");
    EXPECT_EQ (label ("Installing").getText(), "Installing 0%");
    EXPECT_EQ (installButton().getButtonText(), "Cancel");
    EXPECT_FALSE (installButton().isEnabled());
    EXPECT_EQ (panel->getProgress(), 0.0);

    // "Auto" has the ID -1 because a juce::ComboBox reports 0 when nothing is selected, and the
    // IDs from 1 upwards go to the system's ports, as the PanelPorts test below shows.
    for (auto* name : { "MIDI Inputs", "MIDI Outputs" })
    {
        auto& box = comboBox (name);
        EXPECT_EQ (box.getText(), "Auto");
        EXPECT_EQ (box.getItemText (0), "Auto");
        EXPECT_EQ (box.getItemId (0), -1);
    }

    // SetUp writes 1.3.1 before 1.3.2, so finding 1.3.2 first shows that the box lists the newest
    // version first and not in order of writing. The IDs follow the rows, as row index plus one.
    auto& firmware = comboBox ("Firmware versions");
    ASSERT_EQ (firmware.getNumItems(), 2);
    EXPECT_EQ (firmware.getItemText (0), "1.3.2");
    EXPECT_EQ (firmware.getItemId (0), 1);
    EXPECT_EQ (firmware.getItemText (1), "1.3.1");
    EXPECT_EQ (firmware.getItemId (1), 2);
    EXPECT_EQ (firmware.getText(), "1.3.2");
    // The box and the engine hold the selection separately, so both are checked: the text shown
    // must also be the version the engine would install.
    EXPECT_EQ (panel->getUpdater()->getSelectedFirmwareVersion(), "1.3.2");
}

TEST_F (PanelTest, SixteenWidgetsInTableOrderWithTheirNamesIdsFontsAndBounds_ThenTheReportButton)
{
    // key: how the tests find the widget (its ID, else its name, else its text).
    struct Row { const char* key; const char* name; const char* id; float font; int justification; juce::Rectangle<int> bounds; };
    using J = juce::Justification;

    // Rows stand in child order, which the loop below checks through the row index. The key takes
    // whichever route widget() needs: "InstalledVersion" is an ID, "device" a name, and "FIRMWARE
    // UPDATER" the text of the label named "Title". A font of 0 marks a widget whose font is not
    // compared, and the justification is compared for labels and combo boxes only.
    const Row table[] = {
        { "InstructionsField", "InstructionsField", "InstructionsField", 15, J::topLeft,     { 288,  72, 328, 232 } },
        { "Progress bar",      "Progress bar",      "",                   0, 0,              {  24, 280, 240,  24 } },
        { "device",            "device",            "",                  28, J::topLeft,     {  19,  67, 240,  24 } },
        { "FIRMWARE UPDATER",  "Title",             "",                  24, J::topRight,    { 424,  21, 199,  24 } },
        { "Installed version", "InstalledVersionCaption", "",                  15, J::centredLeft, {  19, 112, 104,  24 } },
        { "Available version", "AvailableVersionCaption", "",                  15, J::centredLeft, {  19, 144, 104,  24 } },
        { "InstalledVersion",  "InstalledVersion",  "InstalledVersion",  15, J::centred,     { 136, 112, 120,  24 } },
        { "AvailableVersion",  "AvailableVersion",  "AvailableVersion",  15, J::centred,     { 136, 144, 120,  24 } },
        { "Installing",        "Installing",        "Installing",        15, J::centredLeft, {  19, 248, 120,  24 } },
        { "InstallCancel",     "InstallCancel",     "InstallCancel",      0, 0,              { 168, 248,  96,  24 } },
        { "MIDI Input",        "MidiInputCaption",  "",                  15, J::centredLeft, {  19, 336,  77,  24 } },
        { "MIDI Output",       "MidiOutputCaption", "",                  15, J::centredLeft, {  19, 368,  77,  24 } },
        { "MIDI Inputs",       "MIDI Inputs",       "",                   0, J::centred,     { 104, 336, 160,  24 } },
        { "MIDI Outputs",      "MIDI Outputs",      "",                   0, J::centred,     { 104, 368, 160,  24 } },
        { "Firmware version",  "FirmwareVersionCaption", "",                  15, J::centredLeft, { 283, 336, 101,  24 } },
        { "Firmware versions", "Firmware versions", "",                   0, J::centred,     { 392, 336, 120,  24 } },
    };

    // The support report's button, hidden until an update fails or is cancelled, comes last.
    ASSERT_EQ (panel->getNumChildComponents(), 17);
    // Being the last child, at index 16, the button leaves the sixteen widgets of the table at
    // indices 0 to 15. The row numbers in the engine test further down rely on those positions
    // too.
    auto& report = widget ("SupportReport");
    EXPECT_EQ (panel->getIndexOfChildComponent (&report), 16);
    EXPECT_EQ (report.getBounds(), juce::Rectangle<int> (24, 208, 240, 24));
    EXPECT_FALSE (report.isVisible());
    // One typeface serves all label heights, so the pointer taken at 15 also has to match the
    // labels of 24 and 28. Comparing pointers checks for the same typeface object and not merely
    // for an equal name.
    const auto typeface = UpdaterLookAndFeel::getFont (15.0f).getTypefacePtr();

    for (int index = 0; index < 16; ++index)
    {
        const auto& expected = table[index];
        SCOPED_TRACE (expected.key);
        // When no widget or more than one answers to the key, widget() throws, which ends the test
        // as a failure and does not let it go on with the wrong component.
        auto& c = widget (expected.key);

        EXPECT_EQ (panel->getIndexOfChildComponent (&c), index);
        EXPECT_EQ (c.getName(), expected.name);
        EXPECT_EQ (c.getComponentID(), expected.id);
        EXPECT_EQ (c.getBounds(), expected.bounds);
        // isVisible() reads the component's own flag, not whether it can be seen. The selector
        // rows at y 336 and 368 therefore count as visible in normal mode, although the panel ends
        // at 320 and clips them.
        EXPECT_TRUE (c.isVisible());

        if (auto* l = dynamic_cast<juce::Label*> (&c))
        {
            EXPECT_FLOAT_EQ (l->getFont().getHeight(), expected.font);
            EXPECT_EQ (l->getFont().getTypefacePtr(), typeface);
            EXPECT_EQ (l->getJustificationType().getFlags(), expected.justification);
            EXPECT_FALSE (l->isEditable());
        }

        if (auto* x = dynamic_cast<juce::ComboBox*> (&c))
        {
            EXPECT_EQ (x->getJustificationType().getFlags(), expected.justification);
            // getLookAndFeel() also finds one inherited from a parent, so this holds whether the
            // look was set on the box or further up.
            EXPECT_NE (dynamic_cast<UpdaterLookAndFeel*> (&x->getLookAndFeel()), nullptr);
        }

        // Only the selector rows lie below the normal panel's edge.
        EXPECT_EQ (expected.bounds.getY() >= 320, index >= 10);
    }

    for (auto* key : { "InstructionsField", "InstalledVersion", "AvailableVersion" })
    {
        EXPECT_EQ (label (key).findColour (juce::Label::backgroundColourId), juce::Colours::white);
        EXPECT_EQ (label (key).findColour (juce::Label::outlineColourId), juce::Colours::black);
    }

    // Advanced mode only makes the panel taller. The lowest selector row ends at 368 + 24 = 392,
    // which fits in 408 but not in 320.
    panel->setAdvancedMode (true);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 640, 408));

    for (int index = 10; index < 16; ++index)
        EXPECT_TRUE (panel->getLocalBounds().contains (widget (table[index].key).getBounds())) << table[index].key;
}

TEST_F (PanelTest, WidgetsCarryTheColoursOfTheTable)
{
    struct Row { std::vector<const char*> widgets; int colourId; juce::Colour colour; };
    // Both colours have zero alpha and so draw nothing, but juce::Colour compares all four
    // channels. The two are not interchangeable in the table: a highlight of 0x00000000 would
    // fail.
    const juce::Colour transparent (0x00000000), noHighlight (0x001111ee);

    const std::vector<const char*> fields { "InstructionsField", "InstalledVersion", "AvailableVersion" };
    const std::vector<const char*> labels { "InstructionsField", "device", "FIRMWARE UPDATER", "Installed version",
                                            "Available version", "InstalledVersion", "AvailableVersion", "Installing",
                                            "MIDI Input", "MIDI Output", "Firmware version" };
    // This is the labels list without "device", "Installed version" and "Available version", for
    // which the highlight colour is not checked.
    const std::vector<const char*> highlighted { "InstructionsField", "FIRMWARE UPDATER", "InstalledVersion",
                                                 "AvailableVersion", "Installing", "MIDI Input", "MIDI Output",
                                                 "Firmware version" };

    // A JUCE colour ID is only a number that a component stores, so a label can carry the IDs of
    // juce::TextEditor, and those are looked up on the label itself.
    const Row table[] = {
        { fields,                              juce::Label::backgroundColourId,          juce::Colours::white },
        { fields,                              juce::Label::outlineColourId,             juce::Colours::black },
        { labels,                              juce::TextEditor::textColourId,           juce::Colours::black },
        { labels,                              juce::TextEditor::backgroundColourId,     transparent },
        { highlighted,                         juce::TextEditor::highlightColourId,      noHighlight },
        { { "InstallCancel" },                 juce::TextButton::buttonColourId,         juce::Colours::lightgrey },
        { { "InstallCancel" },                 juce::TextButton::buttonOnColourId,       juce::Colours::grey },
        { { "Progress bar" },                  juce::ProgressBar::foregroundColourId,    juce::Colours::grey },
        { { "MIDI Inputs", "MIDI Outputs", "Firmware versions" },
                                               juce::ComboBox::buttonColourId,           juce::Colours::lightgrey },
    };

    for (const auto& row : table)
        for (auto* key : row.widgets)
        {
            SCOPED_TRACE (juce::String (key).toStdString() + ", colour id 0x"
                          + juce::String::toHexString (row.colourId).toStdString());
            // findColour() falls back to the look-and-feel when the widget has no colour of its
            // own, so the comparison below could pass by a matching default. This check makes sure
            // that the colour was set on the widget.
            EXPECT_TRUE (widget (key).isColourSpecified (row.colourId));
            EXPECT_EQ (widget (key).findColour (row.colourId), row.colour);
        }

    // The other labels have no background of their own.
    for (auto* key : { "device", "FIRMWARE UPDATER", "Installed version", "Available version", "Installing",
                       "MIDI Input", "MIDI Output", "Firmware version" })
        EXPECT_FALSE (widget (key).isColourSpecified (juce::Label::backgroundColourId)) << key;
}

TEST_F (PanelTest, EngineReachesOnlyAddressableWidgetsOfTheRightClass)
{
    enum Kind { field, button };
    // The flag means visible for a field and enabled for a button. changedRow counts the panel's
    // children from 1, so that 0 can say that nothing may change: 9 is "Installing", at index 8 of
    // the table above.
    struct Case { Kind kind; const char* name; const char* text; bool flag; int changedRow; Look after; };

    // The cases run on one panel and build on each other. The first hides "Installing", and the
    // second has to bring it back with a new text.
    const Case cases[] = {
        { field,  "Installing",        "",             false, 9,  { "", false, true } },
        { field,  "Installing",        "Installing 5%", true, 9,  { "Installing 5%", true, true } },
        { field,  "InstructionsField", "Hold the key\nand power on.", true, 1, { "Hold the key\nand power on.", true, true } },
        { field,  "InstalledVersion",  "1.2.0",        true,  7,  { "1.2.0", true, true } },
        { field,  "AvailableVersion",  "9.9.9",        false, 8,  { "9.9.9", false, true } },
        { button, "InstallCancel",     "Install",      true,  10, { "Install", true, true } },
        { button, "InstallCancel",     "Cancel",       false, 10, { "Cancel", true, false } },
        // Not reached: no identifier, another class, or no such name.
        { field,  "device",            "X", true,  0, {} },
        { field,  "InstalledVersionCaption", "X", true, 0, {} },
        { field,  "InstallCancel",     "X", false, 0, {} },
        { field,  "",                  "X", false, 0, {} },
        { field,  "Progress bar",      "X", false, 0, {} },
        { button, "InstructionsField", "X", false, 0, {} },
        { button, "Installing",        "X", false, 0, {} },
        { button, "MIDI Inputs",       "X", false, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " <- " + c.text);
        // The look is taken afresh before each call and only the named row is replaced. Comparing
        // the whole list afterwards also catches a call that reaches a second widget or the wrong
        // one.
        auto expected = look();

        if (c.changedRow > 0)
            expected[(size_t) c.changedRow - 1] = c.after;

        if (c.kind == field)
            panel->updateTextField (c.name, c.text, c.flag);
        else
            panel->updateButton (c.name, c.text, c.flag);

        EXPECT_TRUE (look() == expected);
    }
}

TEST_F (PanelTest, SelectorsFollowTheEngineState)
{
    // Each state that closes the selectors follows one that opens them, so a report that the panel
    // ignored would leave them open and fail. The last name differs from a known one only by its
    // trailing space, and that is enough to close them.
    const std::pair<const char*, bool> states[] = {
        { "Idle, no device", true },
        { "Firmware erase", false },
        { "Idle, device detected", true },
        { "DSP download", false },
        { "Idle, bootloader detected", true },
        { "Panel download", false },
        { "Download complete", true },
        { "idle, no device", false },          // exact names only
        { "Error, no device", true },
        { "Error, device detected", true },
        { "Error, bootloader detected", true },
        { "Error, no device ", false },
    };

    juce::String previous ("none");

    for (auto [state, enabled] : states)
    {
        SCOPED_TRACE (state);
        // The state is handed straight to the panel, without the engine making the transition, so
        // names that no machine defines can be tried as well.
        panel->stateChanged (previous, state);
        previous = state;

        EXPECT_EQ (panel->areSelectorsEnabled(), enabled);
        for (auto* name : { "MIDI Inputs", "MIDI Outputs", "Firmware versions" })
            EXPECT_EQ (comboBox (name).isEnabled(), enabled);
    }
}

TEST_F (PanelTest, ProgressShowsWholePercentsAndMovesTheBar)
{
    // 0.456 gives 45.6 and shows 46, so the percentage is rounded and not cut off, while 0.004
    // gives 0.4 and shows 0. The step from 1.0 back to 0.004 checks that the text can also go
    // down.
    const std::pair<double, const char*> cases[] = {
        { 0.456, "Installing 46%" }, { 0.0, "Installing 0%" }, { 1.0, "Installing 100%" },
        { 0.004, "Installing 0%" }, { 0.5, "Installing 50%" },
    };

    for (auto [fraction, text] : cases)
    {
        panel->downloadingProgress (fraction);
        EXPECT_EQ (label ("Installing").getText(), text);
        // The text is rounded but the bar's value is not: after 0.456 the panel has to return
        // 0.456, not 0.46.
        EXPECT_DOUBLE_EQ (panel->getProgress(), fraction);
    }
}

TEST (PanelProgressBar, MovesUpTowardsAValueBelowTheEndAndStraightToAnyOther)
{
    // The bar keeps a reference to this variable and reads new values through it, so the variable
    // is declared first and outlives the bar.
    double progress = 0.0;
    QuietProgressBar bar (progress);
    struct Case { double value; bool movesUp; };
    // Each case starts from the value before it. From 0, 0.5 is higher and below 1, so the bar
    // climbs; 0.2 is lower and 1.0 is the end, so both are shown at once. The second 0.3 equals
    // what is already shown, so there is nothing to climb.
    const Case cases[] = { { 0.5, true }, { 0.2, false }, { 1.0, false }, { 0.0, false }, { 0.3, true }, { 0.3, false } };

    for (auto [value, movesUp] : cases)
    {
        SCOPED_TRACE (value);
        progress = value;
        bar.progressChanged();

        // No messages have run since progressChanged(), so a climbing bar has to be still short of
        // the value here. Pumping first would let it arrive and hide the difference.
        if (movesUp)
            EXPECT_LT (bar.getShownProgress(), value);
        else
            EXPECT_DOUBLE_EQ (bar.getShownProgress(), value);

        // Pumping lets the climb finish, so that the next case starts from a settled bar. The
        // value is captured as v because a C++17 lambda cannot capture a structured binding by its
        // name.
        EXPECT_TRUE (test_support::pumpUntil ([&, v = value] { return juce::approximatelyEqual (bar.getShownProgress(), v); }))
            << "the bar shows " << bar.getShownProgress();
    }
}

TEST_F (PanelTest, PrintGoesToStandardOutputOnly)
{
    const auto before = look();

    // Each call writes its text and a line break, so the empty text still gives an empty line. The
    // second argument differs between the two calls and leaves no mark in the output.
    testing::internal::CaptureStdout();
    panel->print ("Firmware erase started", false);
    panel->print ("", true);
    // Fetching the text also ends the capture, so this comes before the checks; their own failure
    // messages then reach the real output.
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_EQ (out, "Firmware erase started\n\n");
    EXPECT_TRUE (look() == before);
}

TEST_F (PanelTest, ChoicesReachTheEngineOnlyInAdvancedMode)
{
    auto& firmware = comboBox ("Firmware versions");
    auto* updater = panel->getUpdater();
    ASSERT_NE (updater, nullptr);

    // The construction's own notifications arrive now and change nothing.
    ASSERT_TRUE (gui_test::deliverPostedMessages());
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.3.2");

    // A synchronous notification calls the listeners before setText() returns, so the engine can
    // be checked at once. Outside advanced mode the box changes, but the engine and the label keep
    // 1.3.2.
    firmware.setText ("1.3.1", juce::sendNotificationSync);
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.3.2");
    EXPECT_EQ (label ("AvailableVersion").getText(), "1.3.2");
    // The box goes back to 1.3.2 because a combo box sends no notification for an item it already
    // shows. Without this, choosing 1.3.1 in advanced mode would change nothing and the engine
    // would not hear of it.
    firmware.setText ("1.3.2", juce::sendNotificationSync);

    panel->setAdvancedMode (true);
    firmware.setText ("1.3.1", juce::sendNotificationSync);
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.3.1");
    EXPECT_EQ (label ("AvailableVersion").getText(), "1.3.1");

    // Leaving advanced mode does not undo the choice. The engine stays on 1.3.1, and the box's
    // later move to 1.3.2 is ignored again.
    panel->setAdvancedMode (false);
    firmware.setText ("1.3.2", juce::sendNotificationSync);
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "1.3.1");
    EXPECT_EQ (label ("AvailableVersion").getText(), "1.3.1");
}

TEST_F (PanelTest, EngineStartsAtItsInitialStateAndRestartsOnAModeChange)
{
    // The first report may arrive only once messages run, so the test pumps for it. "none" as the
    // previous state marks a start of the engine, and the checks below look for that mark to
    // recognise a restart.
    ASSERT_TRUE (test_support::pumpUntil ([this] { return ! panel->reports.isEmpty(); }));
    EXPECT_TRUE (panel->reports[0].startsWith ("none -> "));

    // The report of the first start has to go, or it would be taken for a restart below.
    panel->reports.clear();
    panel->setAdvancedMode (false);   // unchanged: no restart
    // The condition is never true, so this pumps for its whole time limit and gives an unwanted
    // restart the chance to show. The result says nothing and is dropped.
    test_support::pumpUntil ([] { return false; }, 300);
    // Only a fresh start is ruled out; ordinary state changes may have been reported in the
    // meantime.
    EXPECT_FALSE (panel->reports.joinIntoString ("|").contains ("none -> "));

    panel->setAdvancedMode (true);
    EXPECT_TRUE (test_support::pumpUntil ([this] { return panel->reports.joinIntoString ("|").contains ("none -> "); }));
}

TEST (PanelPorts, BoxesListTheSystemPortsAfterAutoAndPassChoicesInAdvancedModeOnly)
{
    // The virtual ports are installed before the panel is built, so that its boxes list these
    // names and not the ports of the machine running the tests.
    auto ports = std::make_shared<VirtualMidiPorts>();
    ports->addInput ("Keys A");
    ports->addInput ("Keys B");
    ports->addOutput ("Synth X");
    MidiPorts::install (ports);

    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    std::unique_ptr<MainComponent> panel;
    {
        // The driver is needed only while the constructor runs, to close any alert that would
        // otherwise wait for a user. The panel is declared outside the block so that it outlives
        // the driver.
        gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
        panel = std::make_unique<MainComponent> ("Orvane 44 CV");
    }

    auto* inputs = gui_test::findChild<juce::ComboBox> (*panel, "MIDI Inputs");
    auto* outputs = gui_test::findChild<juce::ComboBox> (*panel, "MIDI Outputs");
    ASSERT_NE (inputs, nullptr);
    ASSERT_NE (outputs, nullptr);

    // Walks the menu itself because the item functions of juce::ComboBox skip separators, and the
    // line after "Auto" is part of what is checked. An entry reads as text=ID, a separator as "-".
    auto items = [] (juce::ComboBox& box)
    {
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            result.add (it.getItem().isSeparator ? "-" : it.getItem().text + "=" + juce::String (it.getItem().itemID));
        return result;
    };

    // Inputs and outputs are numbered separately, each from 1, so "Keys A" and "Synth X" both have
    // the ID 1.
    EXPECT_EQ (items (*inputs), juce::StringArray ({ "Auto=-1", "-", "Keys A=1", "Keys B=2" }));
    EXPECT_EQ (items (*outputs), juce::StringArray ({ "Auto=-1", "-", "Synth X=1" }));

    // This refers to a member of the panel's engine, so it may be used only until panel.reset()
    // below.
    auto& selector = panel->getUpdater()->_MIDISelector;
    inputs->setText ("Keys B", juce::sendNotificationSync);
    EXPECT_NE (selector.getSelectedInputName(), "Keys B");
    // Back to "Auto" so that choosing "Keys B" again in advanced mode is a real change and sends a
    // notification.
    inputs->setText ("Auto", juce::sendNotificationSync);

    panel->setAdvancedMode (true);
    inputs->setText ("Keys B", juce::sendNotificationSync);
    outputs->setText ("Synth X", juce::sendNotificationSync);
    EXPECT_EQ (selector.getSelectedInputName(), "Keys B");
    EXPECT_EQ (selector.getSelectedOutputName(), "Synth X");

    inputs->setText ("Auto", juce::sendNotificationSync);
    EXPECT_EQ (selector.getSelectedInputIndex(), -1);

    // The panel and its engine go first, while the virtual ports are still installed, and only
    // then are the ports taken away.
    panel.reset();
    MidiPorts::install (nullptr);
    package.deleteFile();
}

TEST (PanelClicks, TheInstallButtonPassesItsNameWhateverItReads)
{
    // Two states that offer the button under either text and go to each other on a click.
    struct Definitions
    {
        // The destructor deletes the file even when an ASSERT leaves the test early, so these
        // definitions do not carry over into tests that expect the built-in ones.
        juce::File file = MainComponent::getDefinitionsFile();
        ~Definitions() { file.deleteFile(); }
    } definitions;

    ASSERT_FALSE (definitions.file.exists());
    // Both buttons have the name "InstallCancel" and differ in their text. If a click passed on
    // the text, it would match no button in either state and the machine would stay where it is.
    // The file has to be written before the panel is built, which starts in "Offer".
    ASSERT_TRUE (definitions.file.replaceWithText (R"(<FirmwareUpdaters>
  <FirmwareUpdater deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" fileNamePattern="orvane44-fw-"
                   SHA256Check="true" consoleMode="false" initialState="Offer" timeout="45" timeoutState="Offer">
    <State name="Offer" pollingMode="MIDI Device inquiry">
      <Button name="InstallCancel" text="Install" state="enabled" gotoState="Running"/>
    </State>
    <State name="Running" pollingMode="MIDI Device inquiry">
      <Button name="InstallCancel" text="Cancel" state="enabled" gotoState="Offer"/>
    </State>
  </FirmwareUpdater>
</FirmwareUpdaters>
)"));

    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    std::unique_ptr<gui_test::RecordingPanel> panel;
    {
        gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
        panel = std::make_unique<gui_test::RecordingPanel>();
        EXPECT_EQ (alerts.getNumHandled(), 0) << alerts.getTitles().joinIntoString (", ");
    }

    auto* button = gui_test::findChild<juce::TextButton> (*panel, "InstallCancel");
    ASSERT_NE (button, nullptr);

    auto lastReport = [&panel] { return panel->reports.isEmpty() ? juce::String() : panel->reports[panel->reports.size() - 1]; };

    // The third step repeats the first, which shows that the way back through "Cancel" leaves the
    // button working.
    const std::pair<const char*, const char*> steps[] = {
        { "Install", "Offer -> Running" }, { "Cancel", "Running -> Offer" }, { "Install", "Offer -> Running" } };

    // Both conditions are needed. RecordingPanel notes the report before the panel handles it, and
    // a click on a button that is still disabled would be lost.
    ASSERT_TRUE (test_support::pumpUntil ([&] { return lastReport() == "none -> Offer" && button->isEnabled(); }))
        << panel->reports.joinIntoString ("|");

    for (auto [shown, report] : steps)
    {
        SCOPED_TRACE (report);
        EXPECT_EQ (button->getButtonText(), shown);
        // triggerClick() only posts the click, so nothing happens until messages are pumped.
        button->triggerClick();
        EXPECT_TRUE (test_support::pumpUntil ([&, report = report] { return lastReport() == report; }))
            << panel->reports.joinIntoString ("|");
        // The next round expects the other text, which may come after the report. The result is
        // not checked here, because the text comparison at the top of the next round does that.
        test_support::pumpUntil ([&, shown = shown] { return button->getButtonText() != shown; }, 2000);
    }

    panel.reset();
    package.deleteFile();
}

TEST (PanelRoles, TheSelectorsFollowRolesTheDefinitionsSayUnderAnyName)
{
    // A machine whose verdict state has a name of its own: the selectors open there, as in
    // the built-in "Download complete", and stay closed in a state that merely waits.
    const std::pair<const char*, bool> cases[] = { { "All done", true }, { "Looking", false } };

    for (const auto& roleCase : cases)
    {
        const char* const initial = roleCase.first;
        const bool enabled = roleCase.second;
        SCOPED_TRACE (initial);

        // Declared inside the loop so that the file is gone at the end of each round. The second
        // round needs that, since it first asserts that no file exists.
        struct Definitions
        {
            juce::File file = MainComponent::getDefinitionsFile();
            ~Definitions() { file.deleteFile(); }
        } definitions;

        ASSERT_FALSE (definitions.file.exists());
        // replace() is case-sensitive, so it changes only the INITIAL placeholder and not the
        // attribute name initialState. "All done" differs from "Looking" by its checks of
        // versionNumber, and only the state with those checks has to open the selectors.
        ASSERT_TRUE (definitions.file.replaceWithText (juce::String (R"(<FirmwareUpdaters>
  <FirmwareUpdater deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" fileNamePattern="orvane44-fw-"
                   SHA256Check="true" consoleMode="false" initialState="INITIAL" timeout="45" timeoutState="Looking">
    <State name="Looking" pollingMode="none">
      <TextField name="InstructionsField" text="Looking."/>
    </State>
    <State name="All done" pollingMode="none">
      <Check name="versionNumber" value="false"><TextField name="InstructionsField" text="Failed."/></Check>
      <Check name="versionNumber" value="true"><TextField name="InstructionsField" text="Done."/></Check>
    </State>
  </FirmwareUpdater>
</FirmwareUpdaters>
)").replace ("INITIAL", initial)));

        auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
        std::unique_ptr<gui_test::RecordingPanel> panel;
        {
            gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
            panel = std::make_unique<gui_test::RecordingPanel>();
            EXPECT_EQ (alerts.getNumHandled(), 0) << alerts.getTitles().joinIntoString (", ");
        }

        // contains() compares whole entries at any position, so the start is found even if further
        // reports have followed it.
        ASSERT_TRUE (test_support::pumpUntil ([&] { return panel->reports.contains ("none -> " + juce::String (initial)); }))
            << panel->reports.joinIntoString ("|");
        EXPECT_EQ (panel->areSelectorsEnabled(), enabled);

        panel.reset();
        package.deleteFile();
    }
}

//==============================================================================
TEST_F (PanelTest, OffersTheSupportReportAfterAFailedOrCancelledUpdateUntilTheNextBegins)
{
    auto& report = widget ("SupportReport");
    // The cast to a reference throws if the widget is not a text button, so this line checks the
    // class along with the text.
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (report).getButtonText(), "Save support report...");

    // state entered, then whether the button shows; the device reports no version of the
    // selected package here, so the verdict of "Download complete" is a failure.
    const std::pair<const char*, bool> steps[] = {
        { "Idle, no device",           false },
        { "DSP download",              false },
        { "Update cancelled",          true  },
        { "Idle, no device",           true  },   // the machine's own way back keeps it
        { "Waiting for erase",         false },   // a new update begins
        { "Error, no device",          true  },
        { "Idle, device detected",     true  },
        { "DSP download",              false },
        { "Download complete",         true  },
    };

    const char* previous = "none";

    for (const auto& [state, shown] : steps)
    {
        // The outcome depends on the states before as well as on the one entered: "Idle, no
        // device" hides the button at first but keeps it after "Update cancelled". The steps
        // therefore have to run in this order on one panel.
        panel->stateChanged (previous, state);
        EXPECT_EQ (report.isVisible(), shown) << state;
        previous = state;
    }
}

TEST_F (PanelTest, SupportReportShowsThePanelsPackagesAndWritesOneFile)
{
    // This test runs no update of its own, yet the heading for the last update has to be there
    // like the others.
    const auto text = panel->makeSupportReport();

    for (const auto* part : { "== Program", "Version: ", "== System", "MIDI: ", "== MIDI ports", "== Firmware packages",
                              "== Last update", "== Log" })
        EXPECT_TRUE (text.contains (part)) << part << "\n" << text;

    // The packages of the fixture, under the home folder, each with its verification.
    EXPECT_TRUE (text.contains ("accepted, version 1.3.2")) << text;
    // The older package is listed too, although 1.3.2 is the one selected, so the report covers
    // the packages found and not only the one in use.
    EXPECT_TRUE (text.contains ("accepted, version 1.3.1")) << text;
    // The report is meant to be passed on, and the full path of the home folder would usually give
    // away the user's account name.
    EXPECT_FALSE (text.contains (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName())) << text;

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvu-panel-report.txt");
    ASSERT_TRUE (panel->writeSupportReport (file));
    // The heading begins with the device name the panel was built with. Only the start is
    // compared, so the rest of the report is free to vary.
    EXPECT_TRUE (file.loadFileAsString().startsWith ("Orvane 44 CV firmware updater: support report"));
    file.deleteFile();
}
