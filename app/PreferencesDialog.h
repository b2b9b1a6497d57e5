#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The content of the preferences dialog: the "Advanced Mode" toggle with "Cancel" and
    "OK". The dialog window that shows it ends with 1 for "OK" and 0 otherwise.
*/
class PreferencesDialog : public juce::Component,
                          public juce::Button::Listener
{
public:
    explicit PreferencesDialog (bool toggleEnabled);
    ~PreferencesDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Sets the toggle without a change notification. */
    void setAdvancedMode (bool on);
    bool getAdvancedMode() const noexcept     { return advancedMode; }

    static constexpr int width = 320, height = 96;

private:
    void applyButtonColours();

    bool advancedMode = false;
    std::unique_ptr<juce::ToggleButton> advancedModeToggle;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextButton> okButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencesDialog)
};
