#pragma once

#include "Accessibility.h"
#include "QuietProgressBar.h"
#include "engine/FirmwareUpdater.h"
#include "engine/UpdateTranscript.h"
#include "firmware/ProgramFolders.h"
#include "lang/Translations.h"
#include <juce_gui_extra/juce_gui_extra.h>

/**
    The window's one panel: it owns the updater, shows what the engine reports, and passes
    the user's clicks and (in advanced mode) choices back to it. Its look is the program's
    (UpdaterLookAndFeel), which the application sets as JUCE's default before making it.

    For assistive technology every widget has a title that says what it is and a value that
    says what it shows (Accessibility); each new instruction and the end of an update are
    announced (setAnnouncer). From the keyboard: Tab walks the Install/Cancel button and the
    selectors, Enter clicks an offered Install (never a Cancel), Space the focused button.
*/
class MainComponent : public juce::Component,
                      public FirmwareUpdaterCallback,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener
{
public:
    /** packagesInMemory: offered beside the packages found on disk; only the simulated
        device's demo package comes this way. */
    explicit MainComponent (juce::String deviceName, FirmwareUpdater::PackagesInMemory packagesInMemory = {});
    ~MainComponent() override;

    static const char* const kavrinLogo_png;
    static const int kavrinLogo_pngSize;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void stateChanged (juce::String previousState, juce::String newState) override;
    void updateTextField (juce::String name, juce::String text, bool visible) override;
    void updateButton (juce::String name, juce::String text, bool enabled) override;
    void print (juce::String text, bool flag) override;
    void downloadingProgress (double progress) override;
    void instructionsDone (juce::String stateName) override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Where the new instructions and the end of an update are said; the screen reader's
        (Accessibility::ScreenReaderAnnouncer) until another is given. The announcer must
        outlive the panel or be replaced first. Message thread. */
    void setAnnouncer (Accessibility::Announcer& newAnnouncer) noexcept   { announcer = &newAnnouncer; }

    /** Normal mode is 640 x 320; advanced mode uncovers the selector rows at 640 x 408. */
    void setAdvancedMode (bool on);

    /** The menu's two dialogs; each returns when its dialog has closed. The preferences
        dialog offers the languages given here and keeps a new choice in the preferences
        file (ProgramFolders::getPreferencesFile) for the next start. */
    void showAboutBox();
    void showPreferences();

    /** "Save support report...": asks for a file (asynchronously) and writes the support report
        there (makeSupportReport); an alert says when it could not be written. Message thread. */
    void saveSupportReport();

    /** The support report as it stands now (SupportReport::make): this window's ports, packages,
        last update and log. Message thread. */
    juce::String makeSupportReport() const;

    /** Writes the support report into a file; false, with an alert, when it could not be written.
        Message thread. */
    bool writeSupportReport (const juce::File& file);

    /** The button that offers the report after a failed or cancelled update, shown until the
        next update begins. */
    juce::Button* getSupportReportButton() const noexcept    { return reportButton.get(); }

    /** The languages the preferences dialog offers, with the one the program speaks; none
        (the default) leaves the dialog's language row out. */
    void setLanguageChoices (juce::Array<Translations::Language> languages, const juce::String& current);

    //==============================================================================
    FirmwareUpdater* getUpdater() const noexcept     { return updater.get(); }
    bool isAdvancedMode() const noexcept             { return advancedMode; }
    bool areSelectorsEnabled() const noexcept        { return selectorsEnabled; }
    double getProgress() const noexcept              { return progress; }

    /** True while the engine is in a state that erases or writes the device's flash
        (StateRoles::writesDevice): quitting then asks first. Message thread. */
    bool isWritingDevice() const noexcept            { return writingDevice; }

    /** The program's folders and files (see ProgramFolders), for the window and its tests. */
    static juce::StringArray getPackageFolders();
    static juce::File getUserFirmwareFolder();
    static juce::File getDefinitionsFile();
    static constexpr const char* dataFolderName = ProgramFolders::dataFolderName;

    static constexpr int width = 640, normalHeight = 320, advancedHeight = 408;

    /** The item of the port boxes that stands for the selector's "any port". */
    static constexpr int anyPortItemId = -1;

private:
    void createWidgets();
    void createUpdater();
    void fillWidgets();
    void startEngineOrQuit();
    void fillPortBox (juce::ComboBox& box, const juce::StringArray& names);
    void fillFirmwareBox();

    juce::Label* addLabel (std::unique_ptr<juce::Label>& member, const juce::String& name,
                           const juce::String& text, float fontHeight, juce::Justification justification);
    juce::ComboBox* addComboBox (std::unique_ptr<juce::ComboBox>& member, const juce::String& name);

    /** Every child in table order, with its fixed bounds. */
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> getLayout() const;

    //==============================================================================
    juce::String deviceName;
    FirmwareUpdater::PackagesInMemory packagesInMemory;   // handed to the updater at start-up
    FirmwareUpdater::PackagesInMemory reportedPackages;   // the same, for the support report
    const TranscriptStore transcripts { TranscriptStore::getDefaultFolder() };
    UpdateRecorder recorder { transcripts };     // before the updater, which hands it every state
    FirmwareUpdater::SystemCollaborators collaborators;   // before the updater, which works with them
    std::unique_ptr<FirmwareUpdater> updater;   // null after invalid definitions
    bool advancedMode = false;
    bool selectorsEnabled = false;
    bool writingDevice = false;
    bool installOffered = false;   // the button offers Install (not Cancel) and leads somewhere
    juce::String lastAnnounced;
    juce::String currentState;

    Accessibility::ScreenReaderAnnouncer screenReader;
    Accessibility::Announcer* announcer = &screenReader;
    double progress = 0.0;
    juce::Array<Translations::Language> languages;
    juce::String chosenLanguage;   // the language in use, or the one chosen for the next start

    std::unique_ptr<juce::Label> instructionsField;
    std::unique_ptr<QuietProgressBar> progressBar;
    std::unique_ptr<juce::Label> deviceLabel;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> installedVersionCaption;
    std::unique_ptr<juce::Label> availableVersionCaption;
    std::unique_ptr<juce::Label> installedVersionField;
    std::unique_ptr<juce::Label> availableVersionField;
    std::unique_ptr<juce::Label> installingLabel;
    std::unique_ptr<juce::TextButton> installCancelButton;
    std::unique_ptr<juce::Label> midiInputCaption;
    std::unique_ptr<juce::Label> midiOutputCaption;
    std::unique_ptr<juce::ComboBox> midiInputsBox;
    std::unique_ptr<juce::ComboBox> midiOutputsBox;
    std::unique_ptr<juce::Label> firmwareVersionCaption;
    std::unique_ptr<juce::ComboBox> firmwareVersionsBox;
    std::unique_ptr<juce::TextButton> reportButton;
    std::unique_ptr<juce::FileChooser> reportChooser;   // while "Save support report..." asks

    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
