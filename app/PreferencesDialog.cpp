#include "PreferencesDialog.h"
#include "UpdaterLookAndFeel.h"

PreferencesDialog::PreferencesDialog (bool toggleEnabled)
{
    advancedModeToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    advancedModeToggle->setButtonText (juce::translate ("Advanced Mode"));
    advancedModeToggle->addListener (this);
    advancedModeToggle->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    advancedModeToggle->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
    advancedModeToggle->setEnabled (toggleEnabled);
    addAndMakeVisible (advancedModeToggle.get());

    cancelButton = std::make_unique<juce::TextButton> ("new button");
    cancelButton->setButtonText (juce::translate ("Cancel"));
    cancelButton->setExplicitFocusOrder (1);
    cancelButton->addListener (this);
    addAndMakeVisible (cancelButton.get());

    okButton = std::make_unique<juce::TextButton> ("new button");
    okButton->setButtonText (juce::translate ("OK"));
    okButton->setExplicitFocusOrder (2);
    okButton->addListener (this);
    addAndMakeVisible (okButton.get());

    applyButtonColours();
    setSize (width, height);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::applyButtonColours()
{
    for (auto* button : { cancelButton.get(), okButton.get() })
        UpdaterLookAndFeel::styleButton (*button);
}

void PreferencesDialog::paint (juce::Graphics& g)
{
    g.fillAll (UpdaterLookAndFeel::backgroundColour);
    applyButtonColours();
}

void PreferencesDialog::resized()
{
    advancedModeToggle->setBounds (100, 16, 120, 24);
    cancelButton->setBounds (58, 56, 96, 24);
    okButton->setBounds (168, 56, 96, 24);
}

void PreferencesDialog::setAdvancedMode (bool on)
{
    advancedMode = on;
    advancedModeToggle->setToggleState (on, juce::dontSendNotification);
}

void PreferencesDialog::buttonClicked (juce::Button* button)
{
    if (button == advancedModeToggle.get())
    {
        advancedMode = advancedModeToggle->getToggleState();
        return;
    }

    const int result = button == okButton.get() ? 1 : 0;

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
