#pragma once

#include "lang/Translations.h"
#include <juce_gui_basics/juce_gui_basics.h>

/**
    The content of the preferences dialog: the "Advanced Mode" toggle, given languages to
    choose from the language row (the choice takes effect at the next start), and "Cancel"
    and "OK". The dialog window that shows it ends with 1 for "OK" and 0 otherwise.
*/
class PreferencesDialog : public juce::Component,
                          public juce::Button::Listener
{
public:
    /** languages: those to choose from, with the one in use; none leaves the row out. Each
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

    /** The code of the language chosen; the current one until the user picks another. */
    juce::String getLanguage() const;

    static constexpr int width = 320, height = 96;
    static constexpr int languageRowHeight = 56;   // added to the height by the language row

private:
    void applyButtonColours();

    bool advancedMode = false;
    std::unique_ptr<juce::ToggleButton> advancedModeToggle;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> okButton;

    juce::Array<Translations::Language> languages;
    juce::String currentLanguage;
    std::unique_ptr<juce::Label> languageCaption;
    std::unique_ptr<juce::LookAndFeel> languageBoxLook;   // before the box, which uses it
    std::unique_ptr<juce::ComboBox> languageBox;
    std::unique_ptr<juce::Label> languageNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesDialog)
};
