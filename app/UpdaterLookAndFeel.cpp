/*
 * Supplies the fonts, colours and drawing that JUCE asks for when it paints the program's widgets.
 * One lazily made singleton holds the embedded typeface, the language's typeface if there is one,
 * and the results of earlier searches. useLanguageTypeface() fills it through findTypeface();
 * getFont() and getTypefaceForFont() read it. A font already given to a label does not follow a
 * later change, so the language has to be chosen before widgets are styled. The drawing overrides
 * hand the work to a JUCE base class, and those for controls add the focus outline on top.
 */
#include "UpdaterLookAndFeel.h"
#include "AppPlatform.h"
#include "BinaryData.h"

#include <map>

const juce::Colour UpdaterLookAndFeel::backgroundColour (0xffd0d0d0);

namespace
{
    // The family name inside the embedded font file.
    const juce::String embeddedTypefaceName ("Roboto");

    /** The embedded typeface, made once and released with JUCE's own singletons when JUCE
        shuts down: a plain static would outlive JUCE and its glyphs the leak detector. */
    class EmbeddedTypeface : public juce::DeletedAtShutdown
    {
    public:
        // Resets JUCE's pointer to the instance, which would otherwise still point at the deleted
        // object.
        ~EmbeddedTypeface() override    { clearSingletonInstance(); }

        const juce::Typeface::Ptr typeface
            = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoMedium_ttf,
                                                      (size_t) BinaryData::RobotoMedium_ttfSize);

        juce::Typeface::Ptr languageTypeface;   // a typeface that takes its place (useLanguageTypeface); message thread
        // Failed searches are kept too, as null, so a font installed while the program runs is not
        // noticed.
        std::map<juce::String, juce::Typeface::Ptr> foundTypefaces;   // findTypeface's, by name; message thread

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedTypeface)
    };

    JUCE_IMPLEMENT_SINGLETON (EmbeddedTypeface)
}

UpdaterLookAndFeel::UpdaterLookAndFeel()
{
    // Menus: black on white, the chosen item on the program's grey.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::white);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, backgroundColour);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::black);

    // styleLabel() leaves a label's own text colour alone; its black comes from here.
    setColour (juce::Label::textColourId, juce::Colours::black);

    // V2's outline of a combo box that has the keyboard focus, with V2's combo box.
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xffbbbbff));
}

UpdaterLookAndFeel::~UpdaterLookAndFeel() = default;

//==============================================================================
bool UpdaterLookAndFeel::useLanguageTypeface (const juce::StringArray& typefaceNames)
{
    auto& chosen = EmbeddedTypeface::getInstance()->languageTypeface;
    // Cleared before the search, so that a failed one falls back to the embedded typeface and not
    // to the previous language's.
    chosen = nullptr;
    setDefaultSansSerifTypeface (nullptr);   // JUCE's own choice

    if (typefaceNames.isEmpty())
        return true;

    chosen = findTypeface (typefaceNames);

    if (chosen == nullptr)
        return false;

    setDefaultSansSerifTypeface (chosen);
    return true;
}

juce::Typeface::Ptr UpdaterLookAndFeel::findTypeface (const juce::StringArray& typefaceNames)
{
    auto& found = EmbeddedTypeface::getInstance()->foundTypefaces;
    // Uses JUCE's list of system fonts, so StartupFonts::wait() must have returned before this is
    // called.
    const auto installed = juce::Font::findAllTypefaceNames();

    for (auto& name : typefaceNames)
    {
        // Found once: a collection is read from disk whole.
        if (found.count (name) == 0)
        {
            // A typeface JUCE lists, or one in a font collection it does not read (Linux's .ttc files).
            found[name] = installed.contains (name) ? juce::Typeface::createSystemTypefaceFor (juce::Font (name, 15.0f, juce::Font::plain))
                                                    : AppPlatform::loadTypefaceFromCollection (name);
        }

        if (found[name] != nullptr)
            return found[name];
    }

    return nullptr;
}

juce::Font UpdaterLookAndFeel::getFont (float height)
{
    if (const auto& typeface = EmbeddedTypeface::getInstance()->languageTypeface)
    {
        juce::Font font (typeface);
        font.setHeight (height);
        return font;
    }

    // Should JUCE look this font up again by its family name, getTypefaceForFont() answers with
    // the same typeface object.
    juce::Font font (EmbeddedTypeface::getInstance()->typeface);
    font.setHeight (height);
    font.setStyleFlags (juce::Font::plain);
    return font;
}

void UpdaterLookAndFeel::styleLabel (juce::Label& label, float fontHeight, juce::Justification justification)
{
    label.setEditable (false, false, false);
    label.setFont (getFont (fontHeight));
    label.setJustificationType (justification);
    // The TextEditor colours are those a label passes to the editor it opens, so they matter only
    // if a caller makes the label editable later.
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
}

void UpdaterLookAndFeel::styleField (juce::Label& label)
{
    label.setColour (juce::Label::backgroundColourId, juce::Colours::white);
    label.setColour (juce::Label::outlineColourId, juce::Colours::black);
    styleUnhighlighted (label);
}

void UpdaterLookAndFeel::styleUnhighlighted (juce::Label& label)
{
    // The alpha byte is 00, so the highlight is fully transparent whatever the other three bytes
    // say.
    label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x001111ee));
}

void UpdaterLookAndFeel::styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::grey);
}

void UpdaterLookAndFeel::styleComboBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::buttonColourId, juce::Colours::lightgrey);
}

void UpdaterLookAndFeel::styleProgressBar (juce::ProgressBar& bar)
{
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::grey);
}

//==============================================================================
juce::Font UpdaterLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A box 16 pixels high gets 13.6; one of 20 would get 17 and is held to 15. The limit takes
    // over at a height of about 17.6.
    return getFont (juce::jmin ((float) box.getHeight() * 0.85f, 15.0f));
}

juce::Font UpdaterLookAndFeel::getPopupMenuFont()
{
    return getFont (17.0f);
}

juce::Typeface::Ptr UpdaterLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Tested first, so a font that names the embedded typeface keeps it even while a language's
    // typeface is in use.
    if (font.getTypefaceName() == embeddedTypefaceName)
        return EmbeddedTypeface::getInstance()->typeface;

    // Matched by name here because a typeface loaded from a font collection is not in JUCE's own
    // list, where the base class would look for it.
    if (const auto& typeface = EmbeddedTypeface::getInstance()->languageTypeface)
        if (font.getTypefaceName() == typeface->getName())
            return typeface;

    return LookAndFeel_V3::getTypefaceForFont (font);
}

const juce::Colour UpdaterLookAndFeel::focusOutlineColour (0xff1a5fb4);

void UpdaterLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // Names V2 outright to step past the V3 version this class inherits.
    LookAndFeel_V2::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);

    // True also when a child of the box has the focus, such as its text label; the buttons below
    // ask only about themselves.
    if (box.hasKeyboardFocus (true))
        drawFocusOutline (g, box.getLocalBounds());
}

void UpdaterLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                               bool highlighted, bool down)
{
    LookAndFeel_V3::drawButtonBackground (g, button, background, highlighted, down);

    // JUCE paints a text button's caption after its background, so the caption lies over the
    // outline.
    if (button.hasKeyboardFocus (false))
        drawFocusOutline (g, button.getLocalBounds());
}

void UpdaterLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    LookAndFeel_V3::drawToggleButton (g, button, highlighted, down);

    if (button.hasKeyboardFocus (false))
        drawFocusOutline (g, button.getLocalBounds());
}

void UpdaterLookAndFeel::drawFocusOutline (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (focusOutlineColour);
    // The line is centred on its path, so a 2 pixel line needs the path 1 pixel inside the edge to
    // avoid being clipped. For bounds of 100 by 24 the path is 98 by 22, starting at (1, 1), and
    // the line reaches exactly to the edge.
    g.drawRoundedRectangle (bounds.toFloat().reduced (1.0f), 3.0f, 2.0f);
}

void UpdaterLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    LookAndFeel_V2::drawPopupMenuBackground (g, width, height);
}

juce::Path UpdaterLookAndFeel::getTickShape (float height)
{
    return LookAndFeel_V2::getTickShape (height);
}
