#pragma once

#include "lang/Translations.h"
#include <juce_gui_basics/juce_gui_basics.h>

/**
    The content of the preferences dialog: the "Advanced Mode" and "Keep a detailed log"
    toggles with "Cancel" and "OK" and, given languages to choose from, the language choice in a column to their right (it
    takes effect at the next start). The dialog window that shows it ends with 1 for "OK"
    and 0 otherwise.
*/
class PreferencesDialog : public juce::Component,
                          public juce::Button::Listener
{
public:
    /** languages: those to choose from, with the one in use; none leaves the column out. Each
        is shown by its own name, in a typeface of the ones the languages name when there is one. */
    explicit PreferencesDialog (bool toggleEnabled, juce::Array<Translations::Language> languages = {},
                                const juce::String& currentLanguage = {});
    ~PreferencesDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Sets the toggle without a change notification. */
    void setAdvancedMode (bool on);
    bool getAdvancedMode() const noexcept     { return advancedMode; }

    /** Sets the detailed-log toggle without a change notification; its state is read with
        getDetailedLog once the dialog has ended. */
    void setDetailedLog (bool on);
    bool getDetailedLog() const;

    /** The code of the language chosen; the current one until the user picks another. */
    juce::String getLanguage() const;

    static constexpr int width = 320, height = 128;
    static constexpr int languageColumnWidth = 200;   // added to the width by the language choice

private:
    void applyButtonColours();

    bool advancedMode = false;
    std::unique_ptr<juce::ToggleButton> advancedModeToggle;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::ToggleButton> detailedLogToggle;

    juce::Array<Translations::Language> languages;
    juce::String currentLanguage;
    std::unique_ptr<juce::Label> languageCaption;
    std::unique_ptr<juce::LookAndFeel> languageBoxLook;   // before the box, which uses it
    std::unique_ptr<juce::ComboBox> languageBox;
    std::unique_ptr<juce::Label> languageNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesDialog)
};
