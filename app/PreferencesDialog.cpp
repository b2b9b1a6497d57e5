/*
 * Builds the content of a modal dialog and gives the user's choices back through getters; nothing
 * here stores them. The constructor makes the controls, the setters put the present settings into
 * them, and buttonClicked ends the modal state of the surrounding dialog window, after which the
 * getters still answer for as long as the component exists. The language controls are made only
 * when languages are passed, so code that runs later tests languageBox for null before it touches
 * them.
 */
#include "PreferencesDialog.h"
#include "Accessibility.h"
#include "UpdaterLookAndFeel.h"

namespace
{
    /** The language box's look: each language's name, in its own script, in a typeface that
        has it (one that a language names covers the Latin names too). */
    class LanguageBoxLook : public UpdaterLookAndFeel
    {
    public:
        explicit LanguageBoxLook (juce::Typeface::Ptr t) : typeface (std::move (t)) {}

        juce::Font getComboBoxFont (juce::ComboBox& box) override    { return withHeight (UpdaterLookAndFeel::getComboBoxFont (box).getHeight()); }
        juce::Font getPopupMenuFont() override                       { return withHeight (UpdaterLookAndFeel::getPopupMenuFont().getHeight()); }

    private:
        // Takes over only the height that the program's look chose, so the box and its list keep
        // their usual text size while the typeface changes.
        juce::Font withHeight (float height) const
        {
            juce::Font font (typeface);
            font.setHeight (height);
            return font;
        }

        juce::Typeface::Ptr typeface;
    };
}

PreferencesDialog::PreferencesDialog (bool toggleEnabled, juce::Array<Translations::Language> choices,
                                      const juce::String& current)
    : languages (std::move (choices)), currentLanguage (current)
{
    advancedModeToggle = std::make_unique<juce::ToggleButton> ("AdvancedMode");
    advancedModeToggle->setButtonText (juce::translate ("Advanced Mode"));
    advancedModeToggle->addListener (this);
    advancedModeToggle->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    advancedModeToggle->setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
    advancedModeToggle->setEnabled (toggleEnabled);
    // The focus order is numbered apart from the order of the children: advanced mode 1, language
    // 2, detailed log 3, Cancel 4, OK 5. Without languages the 2 is simply left out.
    advancedModeToggle->setExplicitFocusOrder (1);
    addAndMakeVisible (advancedModeToggle.get());

    cancelButton = std::make_unique<juce::TextButton> ("Cancel");
    cancelButton->setButtonText (juce::translate ("Cancel"));
    cancelButton->setExplicitFocusOrder (4);
    cancelButton->addListener (this);
    addAndMakeVisible (cancelButton.get());

    okButton = std::make_unique<juce::TextButton> ("OK");
    okButton->setButtonText (juce::translate ("OK"));
    okButton->setExplicitFocusOrder (5);
    okButton->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));   // the default button; Escape cancels (the dialog window's)
    okButton->addListener (this);
    addAndMakeVisible (okButton.get());

    // After the buttons among the children; read after the advanced mode and the language.
    detailedLogToggle = std::make_unique<juce::ToggleButton> ("DetailedLog");
    // This toggle gets no listener, since getDetailedLog reads it directly. With one, a click
    // would reach buttonClicked, which takes any button but the advanced toggle for an answer and
    // would end the dialog with 0.
    detailedLogToggle->setButtonText (juce::translate ("Keep a detailed log"));
    detailedLogToggle->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    detailedLogToggle->setExplicitFocusOrder (3);
    addAndMakeVisible (detailedLogToggle.get());

    if (! languages.isEmpty())
    {
        languageCaption = std::make_unique<Accessibility::Label> ("LanguageCaption", juce::translate ("Language"));
        UpdaterLookAndFeel::styleLabel (*languageCaption, 15.0f, juce::Justification::centredLeft);
        addAndMakeVisible (languageCaption.get());

        // Each language by its own name, so that a user can find theirs in any language.
        languageBox = std::make_unique<Accessibility::ComboBox> ("Language");
        languageBox->setTitle (juce::translate ("Language"));
        languageBox->setExplicitFocusOrder (2);
        UpdaterLookAndFeel::styleComboBox (*languageBox);

        juce::StringArray typefaces;

        // The typefaces of all the languages go into one list, because the one box has to show all
        // their names together.
        for (const auto& language : languages)
            typefaces.addArray (language.typefaces);

        // When no typeface is found the box keeps the look it inherits.
        if (auto typeface = UpdaterLookAndFeel::findTypeface (typefaces))
        {
            languageBoxLook = std::make_unique<LanguageBoxLook> (typeface);
            languageBox->setLookAndFeel (languageBoxLook.get());
        }

        // Item ids are the index plus one, because a ComboBox uses id 0 for "nothing selected":
        // the first language has id 1, and getLanguage subtracts the one again.
        for (int i = 0; i < languages.size(); ++i)
            languageBox->addItem (languages[i].name, i + 1);

        // A current code that matches no entry leaves the box without a selection; getLanguage
        // then still returns that code.
        for (int i = 0; i < languages.size(); ++i)
            if (languages[i].code == currentLanguage)
                languageBox->setSelectedId (i + 1, juce::dontSendNotification);

        addAndMakeVisible (languageBox.get());

        languageNote = std::make_unique<Accessibility::Label> ("LanguageNote", juce::translate ("The language changes at the next start."));
        UpdaterLookAndFeel::styleLabel (*languageNote, 13.0f, juce::Justification::centredLeft);
        addAndMakeVisible (languageNote.get());
    }

    applyButtonColours();
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // Comes last because setting the size calls resized, which places controls that must exist by
    // then. The dialog is 320 wide, or 320 + 200 = 520 with the language column.
    setSize (languages.isEmpty() ? width : width + languageColumnWidth, height);
}

juce::String PreferencesDialog::getLanguage() const
{
    // With nothing selected the id is 0 and the index -1, which fails the range check, so the
    // current language is returned.
    if (languageBox != nullptr)
        if (const auto index = languageBox->getSelectedId() - 1; juce::isPositiveAndBelow (index, languages.size()))
            return languages[index].code;

    return currentLanguage;
}

PreferencesDialog::~PreferencesDialog()
{
    // The box must let go of its look before that look is deleted; JUCE does not keep a
    // look-and-feel alive for the components that use it.
    if (languageBox != nullptr)
        languageBox->setLookAndFeel (nullptr);
}

void PreferencesDialog::applyButtonColours()
{
    // Runs from the constructor and again at each paint, so both buttons must have been made
    // before the first call.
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
    // With languages to choose from the dialog is shown in one of them: its toggle gets room
    // for the longer words of some. The language column stands to the right of the dialog's
    // own, which keeps its place.
    advancedModeToggle->setBounds (languageBox != nullptr ? juce::Rectangle<int> (40, 16, 240, 24)
                                                          : juce::Rectangle<int> (100, 16, 120, 24));
    detailedLogToggle->setBounds (languageBox != nullptr ? juce::Rectangle<int> (40, 48, 240, 24)
                                                         : juce::Rectangle<int> (100, 48, 200, 24));
    cancelButton->setBounds (58, 88, 96, 24);
    okButton->setBounds (168, 88, 96, 24);

    if (languageBox != nullptr)
    {
        // The column begins where the dialog's own 320 pixels end: the caption and box run from
        // 328 to 512, which leaves 8 pixels free on either side.
        languageCaption->setBounds (width + 8, 8, languageColumnWidth - 16, 20);
        languageBox->setBounds (width + 8, 30, languageColumnWidth - 16, 24);
        languageNote->setBounds (width, 58, languageColumnWidth - 4, 34);
    }
}

void PreferencesDialog::setAdvancedMode (bool on)
{
    // The field is set by hand because the toggle sends no notification here, so buttonClicked
    // does not run to update it.
    advancedMode = on;
    advancedModeToggle->setToggleState (on, juce::dontSendNotification);
}

void PreferencesDialog::setDetailedLog (bool on)
{
    detailedLogToggle->setToggleState (on, juce::dontSendNotification);
}

bool PreferencesDialog::getDetailedLog() const
{
    return detailedLogToggle->getToggleState();
}

void PreferencesDialog::buttonClicked (juce::Button* button)
{
    if (button == advancedModeToggle.get())
    {
        // Only records the new state; the dialog stays open until Cancel or OK.
        advancedMode = advancedModeToggle->getToggleState();
        return;
    }

    const int result = button == okButton.get() ? 1 : 0;

    // Outside a DialogWindow there is no modal state to end, and the click does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
