// The window in each language: the choice kept in the preferences file, the panel's texts
// and the definitions' translated where the language has them and shown as written
// otherwise, a bad definitions document told in the language, no text wider or taller than
// its component in normal and advanced mode and in the dialogs, and the Japanese window
// drawn in a typeface that has every glyph. Screenshots of each language go into the build
// folder's "screenshots".
#include "PanelFixture.h"
#include "app/AboutBox.h"
#include "app/AlertText.h"
#include "app/LanguageChoice.h"
#include "app/PreferencesDialog.h"
#include "app/UpdaterLookAndFeel.h"
#include "emulator/VirtualMidiPorts.h"
#include "midi/MidiAccess.h"
#include "support/BrokenDefinitions.h"
#include "support/BuildPaths.h"

namespace language_test
{
    static UpdaterLookAndFeel& programLook()
    {
        return dynamic_cast<UpdaterLookAndFeel&> (juce::LookAndFeel::getDefaultLookAndFeel());
    }

    /** A language's texts and typeface, as the application installs them at start, for as
        long as it lives. */
    class LanguageInUse
    {
    public:
        explicit LanguageInUse (const juce::String& code)
        {
            const auto loaded = Translations::load (code, {});
            typefaceFound = programLook().useLanguageTypeface (loaded.getTypefaces());
            Translations::install (loaded);
        }

        ~LanguageInUse()
        {
            juce::LocalisedStrings::setCurrentMappings (nullptr);
            programLook().useLanguageTypeface ({});
        }

        bool typefaceFound = false;

        JUCE_DECLARE_NON_COPYABLE (LanguageInUse)
    };

    /** Whether JUCE draws a text whole in its room: on one line, condensed at most to the
        widget's minimum horizontal scale (beyond it JUCE cuts the text with an ellipsis), when
        the room has one line; else wrapped at the room's width within its height. */
    static bool fits (const juce::String& text, const juce::Font& font, juce::Rectangle<int> room, float minimumScale)
    {
        const auto lines = juce::jmax (1, (int) ((float) room.getHeight() / font.getHeight()));

        if (lines == 1)
            return ! text.containsChar ('\n') && font.getStringWidthFloat (text) * minimumScale <= (float) room.getWidth();

        juce::GlyphArrangement wrapped;
        wrapped.addJustifiedText (font, text, 0.0f, font.getAscent(), (float) room.getWidth(), juce::Justification::left);
        const auto bounds = wrapped.getBoundingBox (0, -1, false);
        return bounds.getRight() <= (float) room.getWidth() + 0.5f && bounds.getBottom() <= (float) room.getHeight();
    }

    /** Each text of the visible widgets, at any depth, with the font and room its widget draws it in. */
    struct Shown
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<int> room;
        juce::String widget;
        float minimumScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();   // JUCE's drawFittedText's default
    };

    static void collectShown (juce::Component& parent, std::vector<Shown>& shown)
    {
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible())
                continue;

            const auto name = child->getName() + "@" + child->getBounds().toString();

            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
            {
                shown.push_back ({ label->getText(), label->getFont(),
                                   label->getBorderSize().subtractedFrom (label->getLocalBounds()), name,
                                   label->getMinimumHorizontalScale() });
            }
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            {
                // LookAndFeel_V2::drawToggleButton: the tick box, then the text in JUCE's default typeface.
                const auto fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
                shown.push_back ({ toggle->getButtonText(), juce::Font (fontSize),
                                   toggle->getLocalBounds().withTrimmedLeft (juce::roundToInt (fontSize * 1.1f) + 5).withTrimmedRight (2),
                                   name });
            }
            else if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                // LookAndFeel_V2::drawButtonText's indents; one line is what the program's buttons have room for.
                const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f),
                                               2 + juce::jmin (button->getHeight(), button->getWidth()) / 4);
                shown.push_back ({ button->getButtonText(), font,
                                   button->getLocalBounds().reduced (indent, 0).withHeight ((int) font.getHeight() + 1), name });
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // Every item, in the box's label (LookAndFeel_V2::positionComboBoxText) inside its border.
                const juce::Rectangle<int> room (1, 1, box->getWidth() + 3 - box->getHeight() - 10, box->getHeight() - 4);

                for (int i = 0; i < box->getNumItems(); ++i)
                    shown.push_back ({ box->getItemText (i), box->getLookAndFeel().getComboBoxFont (*box), room, name });

                continue;   // its label shows one of the items
            }

            collectShown (*child, shown);
        }
    }

    /** The texts of the component that do not fit their widget. */
    static juce::StringArray clippedTexts (juce::Component& component)
    {
        std::vector<Shown> shown;
        collectShown (component, shown);
        juce::StringArray clipped;

        for (const auto& s : shown)
            if (! fits (s.text, s.font, s.room, s.minimumScale))
                clipped.add (s.widget + ": \"" + s.text + "\" (" + juce::String (s.font.getStringWidthFloat (s.text), 1)
                             + " px wide in " + s.room.toString() + ")");

        return clipped;
    }

    /** The characters of the component's texts that their font's typeface has no glyph for. */
    static juce::String missingGlyphs (juce::Component& component)
    {
        std::vector<Shown> shown;
        collectShown (component, shown);
        juce::String missing;

        for (const auto& s : shown)
        {
            // A typeface draws a character it lacks as its ".notdef" box: the outline it gives a
            // character of Unicode's last private use plane, which no typeface here has.
            const auto typeface = s.font.getTypefacePtr();
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (s.text + juce::String::charToString (0x10fffd), glyphs, offsets);

            juce::Path box;
            typeface->getOutlineForGlyph (glyphs.getLast(), box);

            auto c = s.text.getCharPointer();

            for (int i = 0; i < glyphs.size() - 1 && ! c.isEmpty(); ++i)
            {
                const auto character = c.getAndAdvance();
                juce::Path outline;

                if (juce::CharacterFunctions::isWhitespace (character))
                    continue;

                if (glyphs[i] != (int) character || ! typeface->getOutlineForGlyph (glyphs[i], outline) || outline == box)
                    missing << juce::String::charToString (character);
            }
        }

        return missing;
    }

    /** The display scalings the texts must fit at: Windows offers these for the displays of
        most laptops, and the window program follows them (JUCE's per-monitor scaling). */
    constexpr float scalings[] = { 1.0f, 1.25f, 1.5f, 2.0f };

    /** For as long as it lives, JUCE lays everything out at this display scaling: the displays'
        areas in logical pixels shrink by it, as on a Windows display set to it. */
    struct DisplayScaling
    {
        explicit DisplayScaling (float scale)    { juce::Desktop::getInstance().setGlobalScaleFactor (scale); }
        ~DisplayScaling()                        { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
        JUCE_DECLARE_NON_COPYABLE (DisplayScaling)
    };

    /** Whether an alert with an icon shows its title and message whole: its text laid out as
        JUCE 7.0.5 lays it out (AlertWindow::updateLayout) and drawn where it draws it
        (LookAndFeel_V2::drawAlertBox: beside the 80-pixel icon, within 10-pixel edges, above
        the buttons), on the display that JUCE centres it on. Empty when it fits, else why not. */
    static juce::String alertClipping (juce::AlertWindow& alert, const juce::String& message)
    {
        auto& look = alert.getLookAndFeel();
        const auto font = look.getAlertWindowMessageFont();
        const auto wid = juce::jmax (font.getStringWidth (message), font.getStringWidth (alert.getName()));
        const auto sw = (int) std::sqrt (font.getHeight() * (float) wid);
        const auto w = juce::jmin (300 + sw * 2, (int) ((float) alert.getParentWidth() * 0.7f));

        juce::AttributedString text;
        text.append (alert.getName(), look.getAlertWindowTitleFont());
        text.append ("\n\n" + message, font);
        text.setJustification (juce::Justification::topLeft);
        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (text, (float) w);

        const auto right = 10.0f + 80.0f + layout.getWidth();
        const auto bottom = 10.0f + layout.getHeight();
        int buttonsTop = alert.getHeight();

        for (auto* child : alert.getChildren())
            if (dynamic_cast<juce::Button*> (child) != nullptr)
                buttonsTop = juce::jmin (buttonsTop, child->getY());

        juce::String clipping;

        if (right > (float) alert.getWidth() - 1.0f)
            clipping << "lines end at " << right << " in a window " << alert.getWidth() << " wide; ";

        if (bottom > (float) buttonsTop)
            clipping << "text ends at " << bottom << " below the buttons at " << buttonsTop << "; ";

        return clipping;
    }

    /** The program's notices of missing MIDI access on Windows, as they are shown there. */
    static std::vector<MidiAccess::Notice> windowsNotices()
    {
        MidiAccess::Survey twoInUse;
        twoInUse.inputs = 2;
        twoInUse.unopened = { "Orvane 44 CV MIDI 1", "Loopback MIDI Port 2" };

        return { MidiAccess::describe (MidiAccess::Problem::noInputs, {}, MidiAccess::windowsRules),
                 MidiAccess::describe (MidiAccess::Problem::portsInUse, twoInUse, MidiAccess::windowsRules) };
    }

    static void keepScreenshot (juce::Component& component, const juce::String& name)
    {
        const auto folder = test_support::buildFolder().getChildFile ("screenshots");
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out));
    }

    /** The texts that the built-in definitions give the panel's instructions. */
    static juce::StringArray builtInInstructions()
    {
        juce::StringArray texts;
        const auto definitions = juce::parseXML (test_support::sourceFolder().getChildFile ("resources/StateMachines.xml"));

        if (definitions == nullptr)
            return texts;

        std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
        {
            for (auto* child : element.getChildIterator())
            {
                if (child->hasTagName ("TextField") && child->getStringAttribute ("name") == "InstructionsField")
                    texts.addIfNotAlreadyThere (child->getStringAttribute ("text") + child->getAllSubText());

                collect (*child);
            }
        };

        collect (*definitions);
        texts.removeEmptyStrings();
        return texts;
    }
}

class LanguageWindowTest : public gui_test::PanelTest,
                           public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        language = std::make_unique<language_test::LanguageInUse> (GetParam());
        gui_test::PanelTest::SetUp();
    }

    void TearDown() override
    {
        gui_test::PanelTest::TearDown();
        language.reset();
    }

    std::unique_ptr<language_test::LanguageInUse> language;
};

class LanguagePanelTest : public gui_test::PanelTest {};

//==============================================================================
TEST (LanguageChoice, KeptInThePreferencesFileAndChosenAtStart)
{
    const auto file = test_support::homeFolder().getChildFile ("language-choice/preferences.xml");
    file.getParentDirectory().deleteRecursively();

    EXPECT_EQ (LanguageChoice::loadPreference (file), "");
    ASSERT_TRUE (LanguageChoice::savePreference (file, "ja"));
    EXPECT_EQ (LanguageChoice::loadPreference (file), "ja");
    ASSERT_TRUE (LanguageChoice::savePreference (file, "de"));
    EXPECT_EQ (LanguageChoice::loadPreference (file), "de");

    ASSERT_TRUE (file.replaceWithText ("not a preferences file"));
    EXPECT_EQ (LanguageChoice::loadPreference (file), "");
    file.getParentDirectory().deleteRecursively();

    struct Row { const char* preference; const char* system; const char* chosen; };

    const Row rows[] = {
        { "",   "de", "de" },   // the system's language
        { "fr", "de", "fr" },   // the user's choice over it
        { "en", "ja", "en" },   // English chosen on a Japanese system
        { "it", "es", "es" },   // a language no longer on offer
        { "",   "pt", "en" },   // a system language without a translation
        { "",   "",   "en" },
    };

    const auto available = Translations::getBuiltInLanguages();

    for (const auto& row : rows)
        EXPECT_EQ (LanguageChoice::chooseAtStart (row.preference, row.system, available), row.chosen)
            << row.preference << "|" << row.system;
}

TEST_F (LanguagePanelTest, GermanTextsAndAUsersOwnTextAsWritten)
{
    // The panel was made in English; a language takes effect at the next start, and the
    // definitions' texts as they arrive.
    const language_test::LanguageInUse german ("de");

    panel->updateTextField ("InstructionsField", "\nUpdate cancelled.\n      ", true);
    EXPECT_EQ (label ("InstructionsField").getText(), "\nUpdate abgebrochen.\n      ");

    panel->updateTextField ("InstructionsField", "Turn the Morph knob fully left.", true);   // a user's own definitions
    EXPECT_EQ (label ("InstructionsField").getText(), "Turn the Morph knob fully left.");

    panel->updateTextField ("InstalledVersion", "No device", true);
    EXPECT_EQ (label ("InstalledVersion").getText(), juce::CharPointer_UTF8 ("Kein Ger\xc3\xa4t"));

    panel->updateButton ("InstallCancel", "Install", true);
    EXPECT_EQ (installButton().getButtonText(), "Installieren");
    EXPECT_EQ (installButton().getName(), "InstallCancel");   // what a click hands the engine

    panel->downloadingProgress (0.42);
    EXPECT_EQ (label ("Installing").getText(), "Installation 42%");
}

TEST (LanguageAlerts, ABadDocumentIsToldInTheUsersLanguageWithItsNamesAsWritten)
{
    const language_test::LanguageInUse german ("de");
    const auto definitions = MainComponent::getDefinitionsFile();
    ASSERT_FALSE (definitions.exists());
    ASSERT_TRUE (definitions.replaceWithText (BrokenDefinitions::withStates (R"(<State name="Idle" pollingMode="none" timeoutState="Cancel"/>)")));

    juce::StringArray alerts;
    {
        gui_test::ModalDriver driver ([&] (juce::Component& modal)
        {
            alerts.add (modal.getDescription());
            modal.exitModalState (0);
        });
        MainComponent panel ("Orvane 44 CV");
    }
    definitions.deleteFile();

    EXPECT_EQ (alerts, juce::StringArray (juce::CharPointer_UTF8 ("Fehlerhaftes XML-Dokument. Zustand 'Idle': Der in timeoutState genannte "
                                                                  "Zustand 'Cancel' existiert nicht.\n\nDas Programm wird beendet.")));
}

TEST (LanguagePorts, TheAnyPortItemIsTranslatedAndPassedOnAsTheSelectorsName)
{
    auto ports = std::make_shared<VirtualMidiPorts>();
    ports->addInput ("Keys A");
    ports->addInput ("Keys B");
    MidiPorts::install (ports);

    const language_test::LanguageInUse german ("de");
    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    std::unique_ptr<MainComponent> panel;
    {
        gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
        panel = std::make_unique<MainComponent> ("Orvane 44 CV");
    }

    panel->setAdvancedMode (true);
    auto* inputs = gui_test::findChild<juce::ComboBox> (*panel, "MIDI Inputs");
    ASSERT_NE (inputs, nullptr);
    EXPECT_EQ (inputs->getItemText (0), "Automatisch");

    auto& selector = panel->getUpdater()->_MIDISelector;
    inputs->setText ("Keys B", juce::sendNotificationSync);
    EXPECT_EQ (selector.getSelectedInputName(), "Keys B");

    inputs->setText ("Automatisch", juce::sendNotificationSync);
    EXPECT_EQ (selector.getSelectedInputIndex(), -1);

    panel.reset();
    MidiPorts::install (nullptr);
    package.deleteFile();
}

//==============================================================================
TEST_P (LanguageWindowTest, EveryTextFitsItsWidgetInBothModesAndTheDialogsAtEveryScaling)
{
    const juce::String code (GetParam());
    ASSERT_TRUE (language->typefaceFound) << "no typeface of " << code << " is installed (tools/setup.sh installs them)";
    ASSERT_TRUE (gui_test::deliverPostedMessages());

    for (const auto scale : language_test::scalings)
    {
        const auto percent = juce::String (juce::roundToInt (scale * 100.0f)) + " %";
        SCOPED_TRACE (percent);
        const language_test::DisplayScaling scaling (scale);
        const bool atOneToOne = juce::approximatelyEqual (scale, 1.0f);

        // The longest texts the panel shows: every instruction, the progress at 100 %, the button's two words.
        panel->setAdvancedMode (false);
        panel->updateTextField ("Installing", {}, true);
        panel->downloadingProgress (1.0);

        for (const auto& instruction : language_test::builtInInstructions())
        {
            panel->updateTextField ("InstructionsField", instruction, true);
            EXPECT_EQ (language_test::clippedTexts (*panel).joinIntoString ("\n"), juce::String()) << instruction;
        }

        panel->updateTextField ("InstructionsField", language_test::builtInInstructions()[0], true);

        for (auto* buttonText : { "Install", "Cancel" })
        {
            panel->updateButton ("InstallCancel", buttonText, true);
            EXPECT_EQ (language_test::clippedTexts (*panel).joinIntoString ("\n"), juce::String());
        }

        if (atOneToOne)
            language_test::keepScreenshot (*panel, "language-" + code + "-normal");

        panel->setAdvancedMode (true);
        panel->stateChanged ("none", "Idle, no device");
        EXPECT_EQ (language_test::clippedTexts (*panel).joinIntoString ("\n"), juce::String());

        if (atOneToOne)
            language_test::keepScreenshot (*panel, "language-" + code + "-advanced");

        PreferencesDialog preferences (true, Translations::getBuiltInLanguages(), code);
        EXPECT_EQ (language_test::clippedTexts (preferences).joinIntoString ("\n"), juce::String());

        if (atOneToOne)
            language_test::keepScreenshot (preferences, "language-" + code + "-preferences");

        AboutBox about;
        about.setVersion ("1.3.1");
        EXPECT_EQ (language_test::clippedTexts (about).joinIntoString ("\n"), juce::String());

        // The notices of missing MIDI access, on the display they are centred on.
        for (const auto& notice : language_test::windowsNotices())
        {
            auto alert = AlertText::createWarning (notice.title, notice.message);
            const auto shown = alert->getDescription().fromFirstOccurrenceOf (alert->getName() + ". ", false, false);
            EXPECT_EQ (language_test::alertClipping (*alert, shown), juce::String()) << notice.title;
            EXPECT_EQ (shown.removeCharacters ("\n "), notice.message.removeCharacters ("\n ")) << "nothing is lost to the wrapping";
        }

        // Nothing of the script is left to a typeface without its glyphs.
        if (atOneToOne)
        {
            for (auto* component : std::initializer_list<juce::Component*> { panel.get(), &preferences, &about })
                EXPECT_EQ (language_test::missingGlyphs (*component), juce::String());
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Languages, LanguageWindowTest, ::testing::Values ("en", "de", "fr", "es", "ja"),
                          [] (const auto& row) { return std::string (row.param); });

TEST (LanguageGlyphs, JapaneseInTheEmbeddedTypefaceWouldShowAsBoxes)
{
    // What the glyph check catches: Roboto, the program's own typeface, has no Japanese.
    const juce::String japanese (juce::CharPointer_UTF8 ("\xe8\xa8\x80\xe8\xaa\x9e"));
    juce::Component parent;
    parent.setSize (200, 40);
    juce::Label shown ({}, japanese);
    shown.setFont (UpdaterLookAndFeel::getFont (15.0f));
    shown.setBounds (0, 0, 200, 24);
    parent.addAndMakeVisible (shown);

    EXPECT_EQ (language_test::missingGlyphs (parent), japanese);
}

TEST (NoticeScaling, JucesOwnAlertCutsTheNoticesLinesWhereTheDisplayIsNarrowInLogicalPixels)
{
    // What the wrapped notice mends: JUCE's alert given the message as it is cuts the ends of
    // its lines once 70 % of the display's logical width no longer holds the text, the icon
    // and the margins (this test's display, 1280 pixels wide, at 150 %).
    const language_test::DisplayScaling scaling (1.5f);
    const auto notice = language_test::windowsNotices().front();
    juce::AlertWindow plain (notice.title, notice.message, juce::MessageBoxIconType::WarningIcon);
    plain.addButton ("OK", 0);
    EXPECT_NE (language_test::alertClipping (plain, notice.message), juce::String());

    auto wrapped = AlertText::createWarning (notice.title, notice.message);
    EXPECT_EQ (language_test::alertClipping (*wrapped, wrapped->getDescription().fromFirstOccurrenceOf (wrapped->getName() + ". ", false, false)),
               juce::String());
}
