/*
 * Shows the course of an update and passes the user's choices on to the engine. The constructor
 * makes the widgets, then the updater, fills the lists and starts the engine; when that throws,
 * the updater is dropped and a quit requested, which is why the later handlers check it for null.
 * The engine then reports states, texts, buttons and progress, and names the widgets it means by
 * component ID. Clicks and selector choices go the other way. The roles of the reported state
 * decide when the selectors are enabled and when a support report is offered.
 */
#include "MainComponent.h"
#include "engine/StateRoles.h"
#include "engine/SupportReport.h"
#include "firmware/ProgramFolders.h"
#include "AboutBox.h"
#include "PreferencesDialog.h"
#include "UpdaterLookAndFeel.h"
#include "LanguageChoice.h"
#include "DetailedLogChoice.h"
#include "lang/Translations.h"
#include "log/Logging.h"
#include "BinaryData.h"

#include <iostream>

const char* const MainComponent::kavrinLogo_png   = BinaryData::kavrinLogo_png;
const int MainComponent::kavrinLogo_pngSize       = BinaryData::kavrinLogo_pngSize;

namespace
{
    // Goes through systemRequestedQuit rather than quit, so that the application can still put its
    // own question first. Does nothing without an application object.
    void requestQuit()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    /** The Install/Cancel button: Space clicks it, Enter only while it offers Install, so that
        an Enter pressed once too often never cancels the send that the first one started. */
    class InstallCancelButton : public juce::TextButton
    {
    public:
        // The function is asked at each key press, so the button follows the present state without
        // being told of changes.
        InstallCancelButton (const juce::String& name, std::function<bool()> offersInstall)
            : juce::TextButton (name), acceptsEnter (std::move (offersInstall)) {}

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key.isKeyCode (juce::KeyPress::spaceKey) || (key.isKeyCode (juce::KeyPress::returnKey) && acceptsEnter()))
            {
                if (isEnabled())
                    triggerClick();

                // A disabled button leaves the key unclaimed, and JUCE then offers it to the
                // parent component.
                return isEnabled();
            }

            return false;
        }

    private:
        std::function<bool()> acceptsEnter;
    };

    // Only the "%1" is replaced and the last percent sign stays: a percentage of 42 gives
    // "Installing 42%".
    juce::String installingText (double fraction)
    {
        return juce::translate ("Installing %1%").replace ("%1", juce::String (FirmwareUpdater::getProgressPercent (fraction)));
    }
}

//==============================================================================
MainComponent::MainComponent (juce::String name, FirmwareUpdater::PackagesInMemory packages)
    : deviceName (name),
      packagesInMemory (std::move (packages)),
      reportedPackages (packagesInMemory)
{
    createWidgets();
    // Not through juce::ImageCache: for as long as the logo is shown, its cache would look at
    // it every 2 s, waking the idle program for nothing.
    logo = juce::ImageFileFormat::loadFrom (kavrinLogo_png, kavrinLogo_pngSize);
    // The height of advanced mode at first; setAdvancedMode (false) in fillWidgets then sets the
    // normal one.
    setSize (width, advancedHeight);

    try
    {
        // The order matters: fillWidgets asks the updater for its ports and versions, and the
        // engine may start reporting to the widgets as soon as it runs.
        createUpdater();
        fillWidgets();
        startEngineOrQuit();
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        // Only code 0 gets an alert here; with any other code the program quits without one.
        if (e.code == 0)
            juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon,
                                               juce::translate ("Bad XML Document"),
                                               e.text.toUserLanguage());

        // The window can still take clicks until the quit is carried out. With a null updater the
        // handlers below keep them from the engine.
        updater.reset();
        requestQuit();
    }
}

MainComponent::~MainComponent()
{
    // The engine goes first: it may be waiting for this panel to take a report, and
    // none of its reports may reach a widget that is gone.
    updater.reset();

    instructionsField.reset();
    progressBar.reset();
    deviceLabel.reset();
    titleLabel.reset();
    installedVersionCaption.reset();
    availableVersionCaption.reset();
    installedVersionField.reset();
    availableVersionField.reset();
    installingLabel.reset();
    installCancelButton.reset();
    midiInputCaption.reset();
    midiOutputCaption.reset();
    midiInputsBox.reset();
    midiOutputsBox.reset();
    firmwareVersionCaption.reset();
    firmwareVersionsBox.reset();
    reportButton.reset();
}

//==============================================================================
juce::Label* MainComponent::addLabel (std::unique_ptr<juce::Label>& member, const juce::String& name,
                                      const juce::String& text, float fontHeight,
                                      juce::Justification justification)
{
    // The member owns the label and the returned pointer is only borrowed: a second call for the
    // same member deletes the first label.
    member = std::make_unique<Accessibility::Label> (name, text);
    UpdaterLookAndFeel::styleLabel (*member, fontHeight, justification);
    addAndMakeVisible (member.get());
    return member.get();
}

juce::ComboBox* MainComponent::addComboBox (std::unique_ptr<juce::ComboBox>& member, const juce::String& name)
{
    member = std::make_unique<Accessibility::ComboBox> (name);
    member->setEditableText (false);
    member->setJustificationType (juce::Justification::centred);
    member->setTextWhenNothingSelected ({});
    member->setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));
    member->addListener (this);
    UpdaterLookAndFeel::styleComboBox (*member);
    addAndMakeVisible (member.get());
    return member.get();
}

void MainComponent::createWidgets()
{
    using J = juce::Justification;

    addLabel (instructionsField, "InstructionsField", {}, 15.0f, J::topLeft);

    progressBar = std::make_unique<QuietProgressBar> (progress);
    progressBar->setName ("Progress bar");
    UpdaterLookAndFeel::styleProgressBar (*progressBar);
    addAndMakeVisible (progressBar.get());

    addLabel (deviceLabel, "device", deviceName.toUpperCase(), 28.0f, J::topLeft);
    addLabel (titleLabel, "Title", juce::translate ("FIRMWARE UPDATER"), 24.0f, J::topRight);
    addLabel (installedVersionCaption, "InstalledVersionCaption", juce::translate ("Installed version"), 15.0f, J::centredLeft);
    addLabel (availableVersionCaption, "AvailableVersionCaption", juce::translate ("Available version"), 15.0f, J::centredLeft);
    addLabel (installedVersionField, "InstalledVersion", {}, 15.0f, J::centred);
    addLabel (availableVersionField, "AvailableVersion", {}, 15.0f, J::centred);
    addLabel (installingLabel, "Installing", installingText (0.0), 15.0f, J::centredLeft);

    // Reads installOffered at the time of the key press, as updateButton last set it.
    installCancelButton = std::make_unique<InstallCancelButton> ("InstallCancel", [this] { return installOffered; });
    installCancelButton->setButtonText (juce::translate ("Cancel"));
    installCancelButton->addListener (this);
    UpdaterLookAndFeel::styleButton (*installCancelButton);
    addAndMakeVisible (installCancelButton.get());

    addLabel (midiInputCaption, "MidiInputCaption", juce::translate ("MIDI Input"), 15.0f, J::centredLeft);
    addLabel (midiOutputCaption, "MidiOutputCaption", juce::translate ("MIDI Output"), 15.0f, J::centredLeft);
    addComboBox (midiInputsBox, "MIDI Inputs");
    addComboBox (midiOutputsBox, "MIDI Outputs");
    addLabel (firmwareVersionCaption, "FirmwareVersionCaption", juce::translate ("Firmware version"), 15.0f, J::centredLeft);
    addComboBox (firmwareVersionsBox, "Firmware versions");

    // Offered at the end of an update that failed or was cancelled (stateChanged).
    reportButton = std::make_unique<juce::TextButton> ("SupportReport");
    reportButton->setButtonText (juce::translate ("Save support report..."));
    reportButton->addListener (this);
    UpdaterLookAndFeel::styleButton (*reportButton);
    // Added without being made visible, unlike the other widgets.
    addChildComponent (reportButton.get());

    for (auto* box : { instructionsField.get(), installedVersionField.get(), availableVersionField.get() })
        UpdaterLookAndFeel::styleField (*box);

    for (auto* label : { titleLabel.get(), installingLabel.get(), midiInputCaption.get(),
                         midiOutputCaption.get(), firmwareVersionCaption.get() })
        UpdaterLookAndFeel::styleUnhighlighted (*label);

    // What each widget is, for assistive technology; the captions' words name their fields.
    instructionsField->setTitle (juce::translate ("Instructions"));
    progressBar->setTitle (juce::translate ("Installation progress"));
    deviceLabel->setTitle (juce::translate ("Device"));
    installedVersionField->setTitle (juce::translate ("Installed version"));
    availableVersionField->setTitle (juce::translate ("Available version"));
    midiInputsBox->setTitle (juce::translate ("MIDI Input"));
    midiOutputsBox->setTitle (juce::translate ("MIDI Output"));
    firmwareVersionsBox->setTitle (juce::translate ("Firmware version"));

    // The keyboard walks the controls in reading order: the button, then the selectors.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // Counted up before use, so the first control gets 1: JUCE takes 0 as no explicit order. The
    // report button is given none and so comes after these four.
    int order = 0;

    for (auto* control : std::initializer_list<juce::Component*> { installCancelButton.get(), midiInputsBox.get(),
                                                                   midiOutputsBox.get(), firmwareVersionsBox.get() })
    {
        control->setWantsKeyboardFocus (true);
        control->setExplicitFocusOrder (++order);
    }
}

//==============================================================================
// Start-up: the definitions, the engine, the lists, then the engine thread.

juce::StringArray MainComponent::getPackageFolders()     { return ProgramFolders::getPackageFolders(); }
juce::File MainComponent::getUserFirmwareFolder()         { return ProgramFolders::getUserFirmwareFolder(); }
juce::File MainComponent::getDefinitionsFile()            { return ProgramFolders::getDefinitionsFile(); }

void MainComponent::createUpdater()
{
    // The packages are moved into the updater, so packagesInMemory must not be read after this.
    // The support report uses reportedPackages, the copy made in the constructor.
    updater = FirmwareUpdater::createForProgram (deviceName, collaborators.with (this), getPackageFolders(), std::move (packagesInMemory));
    // The updater gets a pointer to a member of this panel, one more reason for the destructor to
    // end it before the members go.
    updater->setRecorder (&recorder);
}

void MainComponent::fillWidgets()
{
    deviceLabel->setText (deviceName.toUpperCase(), juce::dontSendNotification);
    setAdvancedMode (false);

    // updateTextField and updateButton find their widgets by these IDs, which are the names given
    // in createWidgets. The engine must use the same names, and a widget left out of this list,
    // such as the device label, is out of its reach.
    for (auto* widget : std::initializer_list<juce::Component*> { instructionsField.get(), installedVersionField.get(),
                                                                  availableVersionField.get(), installingLabel.get(),
                                                                  installCancelButton.get() })
        widget->setComponentID (widget->getName());

    // Keeps JUCE from squeezing the letters together when a text is too long for the field.
    instructionsField->setMinimumHorizontalScale (1.0f);
    availableVersionField->setText (updater->getLatestAvailableFirmware(), juce::dontSendNotification);

    progressBar->setPercentageDisplay (false);
    progress = 0.0;
    // The bar is told after the value has changed, here as in downloadingProgress; setting
    // progress alone does not tell it.
    progressBar->progressChanged();
    installingLabel->setText (installingText (progress), juce::dontSendNotification);

    // Stays disabled until the engine's first updateButton that enables it.
    installCancelButton->setEnabled (false);

    fillPortBox (*midiInputsBox, updater->getAvailableMidiInputs());
    fillPortBox (*midiOutputsBox, updater->getAvailableMidiOutputs());
    fillFirmwareBox();
}

void MainComponent::fillPortBox (juce::ComboBox& box, const juce::StringArray& names)
{
    // The selector's own name for "any port" is shown in the user's language and passed on
    // as it is (comboBoxChanged).
    box.addItem (juce::translate (MIDIPortsSelector::anyPortName), anyPortItemId);
    box.addSeparator();

    // Ids start at 1 because JUCE keeps 0 for "nothing selected". anyPortItemId must lie outside 1
    // to names.size(), or comboBoxChanged would take a real port for "any port".
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);

    // setText selects the item that has this text, so the selected id becomes anyPortItemId. The
    // notification comes later through the message loop, and comboBoxChanged drops it while the
    // panel is in normal mode.
    box.setText (juce::translate (MIDIPortsSelector::anyPortName), juce::sendNotificationAsync);
}

void MainComponent::fillFirmwareBox()
{
    auto versions = updater->getAvailableFirmwares();

    // Runs backwards, so that the last version stands at the top with id 1. Of three versions,
    // versions[2] gets id 1, versions[1] id 2 and versions[0] id 3.
    for (int i = versions.size(); --i >= 0;)
        firmwareVersionsBox->addItem (versions[i], versions.size() - i);

    // Only shows the choice: in normal mode comboBoxChanged does not pass it on, and
    // startEngineOrQuit selects the engine's firmware itself.
    if (! versions.isEmpty())
        firmwareVersionsBox->setText (versions[versions.size() - 1], juce::sendNotificationAsync);
}

void MainComponent::startEngineOrQuit()
{
    if (! updater->getAvailableFirmwares().isEmpty())
    {
        // Selected before the start, so that the engine has its firmware from its first state on.
        updater->selectFirmware (updater->getLatestAvailableFirmware());
        updater->start();
        return;
    }

    juce::AlertWindow alert (juce::translate ("Error..."),
                             juce::translate ("No firmware file was found.\n\nThe application will quit."),
                             juce::MessageBoxIconType::WarningIcon);
    alert.addButton (juce::translate ("OK"), 1);
    // Holds up the constructor until the user has closed the alert; the quit is requested only
    // then. The updater exists in this case but is not started.
    alert.runModalLoop();

    requestQuit();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (UpdaterLookAndFeel::backgroundColour);

    g.setColour (juce::Colours::black);
    // The rule runs from x 24 to 616, the right edge of the instructions field (288 + 328).
    g.fillRect (24, 56, 592, 1);

    // The whole picture is scaled into 131 x 38 pixels, whatever its own size.
    g.drawImage (logo, 24, 11, 131, 38, 0, 0, logo.getWidth(), logo.getHeight(), false);
}

// The one table of positions, in pixels from the panel's top left corner. The rows from y 336 down
// are the selectors and their captions, which only the advanced height uncovers. Instructions and
// progress bar end on the same line, y 304 (72 + 232 and 280 + 24). A new widget needs a row here,
// or it keeps empty bounds and does not show.
std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> MainComponent::getLayout() const
{
    return { { instructionsField.get(),       { 288,  72, 328, 232 } },
             { progressBar.get(),             {  24, 280, 240,  24 } },
             { deviceLabel.get(),             {  19,  67, 240,  24 } },
             { titleLabel.get(),              { 424,  21, 199,  24 } },
             { installedVersionCaption.get(), {  19, 112, 104,  24 } },
             { availableVersionCaption.get(), {  19, 144, 104,  24 } },
             { installedVersionField.get(),   { 136, 112, 120,  24 } },
             { availableVersionField.get(),   { 136, 144, 120,  24 } },
             { installingLabel.get(),         {  19, 248, 120,  24 } },
             { installCancelButton.get(),     { 168, 248,  96,  24 } },
             { midiInputCaption.get(),        {  19, 336,  77,  24 } },
             { midiOutputCaption.get(),       {  19, 368,  77,  24 } },
             { midiInputsBox.get(),           { 104, 336, 160,  24 } },
             { midiOutputsBox.get(),          { 104, 368, 160,  24 } },
             { firmwareVersionCaption.get(),  { 283, 336, 101,  24 } },
             { firmwareVersionsBox.get(),     { 392, 336, 120,  24 } },
             { reportButton.get(),            {  24, 208, 240,  24 } } };
}

void MainComponent::resized()
{
    for (auto& [component, bounds] : getLayout())
        if (component != nullptr)
            component->setBounds (bounds);
}

//==============================================================================
// Reports of the engine, on the message thread.

void MainComponent::stateChanged (juce::String previousState, juce::String newState)
{
    kvu_log ("State '" + newState + "' (from State '" + previousState + "')");
    // Kept for updateButton, which is told a button's name but not the state. The engine therefore
    // has to report a state before that state's buttons.
    currentState = newState;

    // Whether the user may choose here is the state's role, the same one kvu reads.
    const auto roles = updater != nullptr ? StateRoles::of (*updater->getStatesMachine(), newState) : StateRoles();
    // Holds until the next state is reported; the preferences dialog is given it too.
    selectorsEnabled = roles.choosesPorts;
    writingDevice = roles.writesDevice;

    for (auto* box : { midiInputsBox.get(), midiOutputsBox.get(), firmwareVersionsBox.get() })
        box->setEnabled (selectorsEnabled);

    // The report is offered where an update failed or was cancelled, until the next one begins.
    if (updater != nullptr)
    {
        // A verdict ending leaves the result to the device: it counts as failed unless the device
        // reports the selected firmware.
        const bool failed = roles.ending == StateRoles::Ending::failed || roles.ending == StateRoles::Ending::cancelled
                             || (roles.ending == StateRoles::Ending::verdict && ! updater->deviceReportsSelectedFirmware());

        // A state that has not failed but lets the user choose ports changes nothing. So after a
        // failure the button stays through the return to such a state, and goes at the first state
        // without that choice.
        if (failed)
            reportButton->setVisible (true);
        else if (! roles.choosesPorts)
            reportButton->setVisible (false);
    }
}

void MainComponent::updateTextField (juce::String name, juce::String text, bool visible)
{
    // A name that no child has as its ID, or that belongs to another kind of widget, is ignored
    // without a message.
    if (auto* label = dynamic_cast<juce::Label*> (findChildWithID (name)))
    {
        label->setText (Translations::translateDefinitionText (text), juce::dontSendNotification);
        label->setVisible (visible);
    }
}

void MainComponent::updateButton (juce::String name, juce::String text, bool enabled)
{
    if (auto* button = dynamic_cast<juce::TextButton*> (findChildWithID (name)))
    {
        button->setButtonText (Translations::translateDefinitionText (text));
        button->setEnabled (enabled);

        if (button == installCancelButton.get())
        {
            const auto state = updater != nullptr ? updater->getStatesMachine()->getState (currentState) : nullptr;
            // Compares the text as the engine gave it, not the translated one on the button, so
            // the test holds in every language. An enabled "Install" whose state has a target for
            // this button gives true; "CANCEL", a disabled button or an empty target gives false.
            installOffered = enabled && ! text.equalsIgnoreCase ("Cancel")
                               && state != nullptr && state->getButtonTarget (name).isNotEmpty();

            // An offered Install takes the focus where nothing of the window has it, so that
            // Enter answers it.
            if (enabled && isShowing() && ! hasKeyboardFocus (true))
                button->grabKeyboardFocus();
        }
    }
}

void MainComponent::print (juce::String text, bool)
{
    // The flag is not used: each text gets a line of its own and is flushed at once.
    std::cout << text << std::endl;
}

void MainComponent::instructionsDone (juce::String stateName)
{
    // Said once the state's texts are all in: its instruction when that changed, and at the
    // end of an update the installed version the device reports.
    auto text = instructionsField->isVisible() ? instructionsField->getText().trim() : juce::String();
    const auto ended = updater != nullptr && StateRoles::of (*updater->getStatesMachine(), stateName).endsUpdate();

    // With the instruction "Done." and version 1.3.1 the text becomes "Done.", a blank line and
    // "Installed version: 1.3.1". Without an instruction the version stands alone, with no blank
    // line before it.
    if (ended && installedVersionField->getText().isNotEmpty())
        text << (text.isEmpty() ? "" : "\n\n") << juce::translate ("Installed version") << ": " << installedVersionField->getText();

    // An empty text leaves lastAnnounced as it is: an instruction that comes back after a state
    // with nothing to say is not said again.
    if (text.isEmpty() || text == lastAnnounced)
        return;

    lastAnnounced = text;
    announcer->announce (text);
}

void MainComponent::downloadingProgress (double fraction)
{
    installingLabel->setText (installingText (fraction), juce::dontSendNotification);
    progress = fraction;
    progressBar->progressChanged();
}

//==============================================================================
// The user's clicks and choices. Nothing reaches the engine after invalid definitions.

void MainComponent::buttonClicked (juce::Button* button)
{
    // The engine knows the button by its name, which stays the same while its text changes between
    // states. The report button needs no engine and works without an updater.
    if (button == installCancelButton.get() && updater != nullptr)
        updater->buttonClicked (button->getName());
    else if (button == reportButton.get())
        saveSupportReport();
}

// JUCE passes a key from the focused component up through its parents until one returns true, so
// only an Enter that the focused control did not take arrives here.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Enter is the default button's, Install's only, wherever the focus is in the panel.
    if (key.isKeyCode (juce::KeyPress::returnKey) && installOffered && installCancelButton->isEnabled())
    {
        // Takes the same path as a mouse click and ends in buttonClicked.
        installCancelButton->triggerClick();
        return true;
    }

    return false;
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    // Choices made by the program at start-up end here, as the panel is in normal mode then.
    // Switching to advanced mode does not send them again: the engine hears of a box when its
    // choice next changes.
    if (! advancedMode || updater == nullptr)
        return;

    auto text = box->getText();

    // Told by the id, since the shown text is translated; the engine gets the selector's own name.
    // The firmware box is left out because its ids are counted separately.
    if (box != firmwareVersionsBox.get() && box->getSelectedId() == anyPortItemId)
        text = MIDIPortsSelector::anyPortName;

    if (box == midiInputsBox.get())
    {
        updater->selectMidiInputName (text);
    }
    else if (box == midiOutputsBox.get())
    {
        updater->selectMidiOutputName (text);
    }
    else if (box == firmwareVersionsBox.get())
    {
        // The "Available version" field shows the chosen version from here on, not necessarily the
        // latest.
        updater->selectFirmware (text);
        availableVersionField->setText (text, juce::dontSendNotification);
    }
}

void MainComponent::setAdvancedMode (bool on)
{
    advancedMode = on;

    if (updater != nullptr)
        updater->setAdvancedMode (on);

    // The layout does not change with the mode; the height alone shows or hides the selector rows.
    setSize (width, advancedMode ? advancedHeight : normalHeight);

    // The selectors lie below the window in normal mode: the keyboard passes them by there.
    for (auto* box : { midiInputsBox.get(), midiOutputsBox.get(), firmwareVersionsBox.get() })
        box->setWantsKeyboardFocus (advancedMode);

    // The window follows the new size only once the windowing system has resized it;
    // paint the uncovered strip after that, or it stays unpainted.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    // The panel may be gone by the time the message is handled; the SafePointer is null then and
    // nothing is painted.
    juce::MessageManager::callAsync ([safeThis] { if (safeThis != nullptr) safeThis->repaint(); });
}

//==============================================================================
// The menu's dialogs.

void MainComponent::showAboutBox()
{
    // May live on the stack because showModalDialog returns only after the dialog has closed.
    AboutBox box;
    box.setVersion (AboutBox::getApplicationVersion());

    juce::DialogWindow::showModalDialog (juce::translate ("About"), &box, this, UpdaterLookAndFeel::backgroundColour,
                                         true, false, false);
}

void MainComponent::setLanguageChoices (juce::Array<Translations::Language> choices, const juce::String& current)
{
    // Only kept for the preferences dialog; no text in the window changes.
    languages = std::move (choices);
    chosenLanguage = current;
}

void MainComponent::showPreferences()
{
    PreferencesDialog dialog (selectorsEnabled, languages, chosenLanguage);
    // The dialog starts from the settings in force, so that the comparisons below find only what
    // the user changed.
    dialog.setAdvancedMode (advancedMode);
    dialog.setDetailedLog (kvu_log_is_detailed());

    const auto result = juce::DialogWindow::showModalDialog (juce::translate ("Preferences"), &dialog, this,
                                                             UpdaterLookAndFeel::backgroundColour, true, false, false);

    // Any result but 1 drops what was chosen in the dialog.
    if (result != 1)
        return;

    setAdvancedMode (dialog.getAdvancedMode());

    // The detailed log starts or stops at once, and stays so at the next start.
    if (const auto detailed = dialog.getDetailedLog(); detailed != kvu_log_is_detailed())
    {
        // Switched before it is saved: when the file cannot be written, the choice still holds
        // until the program ends.
        kvu_log_set_detailed (detailed);

        if (! DetailedLogChoice::savePreference (ProgramFolders::getPreferencesFile(), detailed))
            kvu_log ("The detailed log preference could not be written to " + ProgramFolders::getPreferencesFile().getFullPathName());
    }

    // The texts already shown (and the engine's, mid-update) stay as they are: the new
    // language is the next start's.
    if (const auto language = dialog.getLanguage(); language != chosenLanguage)
    {
        // Taken over at once, so that the dialog, when opened again, shows the new choice while
        // the window still speaks the old language.
        chosenLanguage = language;

        if (! LanguageChoice::savePreference (ProgramFolders::getPreferencesFile(), language))
            kvu_log ("The language preference could not be written to " + ProgramFolders::getPreferencesFile().getFullPathName());
    }
}

//==============================================================================
// The support report.

juce::String MainComponent::makeSupportReport() const
{
    SupportReport::Sources sources;
    sources.program = juce::JUCEApplicationBase::getInstance() != nullptr
                          ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                          : juce::String ("Orvane 44 CV Firmware Updater");
    sources.deviceName = deviceName;
    sources.simulated = ! reportedPackages.empty();   // only the simulated device brings a package in memory
    sources.packageFolders = getPackageFolders();
    sources.packagesInMemory = reportedPackages;
    // After invalid definitions there is no updater; the report is made all the same, with an
    // empty version.
    sources.selectedVersion = updater != nullptr ? updater->getSelectedFirmwareVersion() : juce::String();
    sources.lastDetection = collaborators.selector.getLastDetection();
    SupportReport::addTranscripts (sources, &recorder, transcripts);

    const auto logFile = kvu_log_current_file();
    // When the log names no current file, the report is given the path that belongs to the
    // device's name.
    sources.logFile = logFile != juce::File() ? logFile : kvu_log_file (deviceName);
    return SupportReport::make (sources);
}

bool MainComponent::writeSupportReport (const juce::File& file)
{
    if (SupportReport::write (makeSupportReport(), file))
        return true;

    // Does not wait for the user: false is returned while the alert is still open.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            juce::translate ("Save support report"),
                                            juce::translate ("The support report could not be written to this file:")
                                              + "\n\n" + file.getFullPathName());
    return false;
}

void MainComponent::saveSupportReport()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Held in a member because launchAsync returns while the dialog is still open, and a chooser
    // that is destroyed takes its dialog with it.
    reportChooser = std::make_unique<juce::FileChooser> (juce::translate ("Save support report"),
                                                         folder.getChildFile (SupportReport::suggestedFileName()), "*.txt");

    juce::Component::SafePointer<MainComponent> safeThis (this);
    reportChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safeThis] (const juce::FileChooser& chooser)
                                {
                                    const auto file = chooser.getResult();

                                    // A cancelled dialog gives an empty File and nothing is
                                    // written. The panel is checked first, since it may have been
                                    // deleted while the dialog was open.
                                    if (safeThis != nullptr && file != juce::File())
                                        safeThis->writeSupportReport (file);
                                });
}
