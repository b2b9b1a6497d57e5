#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The program's look: the embedded typeface, the grey ground of its panel and dialogs,
    the style of its labels, fields and buttons, and the font and colours of its combo
    boxes and menus (JUCE draws them, with the colours set here under JUCE's colour IDs).

    One instance, owned by the application, is JUCE's default look-and-feel while any of
    the program's windows exists: the main window with its menu, its dialogs and alerts,
    and the simulated device's window. It must stay alive until it is no longer the
    default (see juce::LookAndFeel::setDefaultLookAndFeel).

    Built on JUCE's V3 look, which the program's windows have always had; its combo boxes
    and menus are JUCE's V2 ones (the box, the menu's ground and its tick), as the panel's
    selectors have always been drawn.

    Message thread only, like every look-and-feel.
*/
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    UpdaterLookAndFeel();
    ~UpdaterLookAndFeel() override;

    /** The embedded typeface at this height, plain, or the language's typeface where
        useLanguageTypeface has chosen one. Every font of the embedded typeface shares one
        typeface object, made at the first call and released when JUCE shuts down. */
    static juce::Font getFont (float height);

    /** For a language whose script the embedded typeface lacks (Japanese): of the typefaces
        it names, the first one installed becomes the program's, for getFont and for every
        text JUCE draws in its default typeface (alerts, buttons). An empty list keeps the
        embedded one.

        @returns false when the list names typefaces and none of them is installed: the
                 language's texts would show as boxes, and the caller should not use it.

        Message thread, before the first window is made.
    */
    bool useLanguageTypeface (const juce::StringArray& typefaceNames);

    /** Of these typefaces, the first one installed (in JUCE's list, or in a font collection
        it does not read: AppPlatform::loadTypefaceFromCollection); null for none. Message thread. */
    static juce::Typeface::Ptr findTypeface (const juce::StringArray& typefaceNames);

    /** The ground behind the panel and its dialogs. */
    static const juce::Colour backgroundColour;

    /** A read-only label: black text on a clear ground in the embedded typeface at this height. */
    static void styleLabel (juce::Label& label, float fontHeight, juce::Justification justification);

    /** A label shown as a field: a white box with a black outline, never highlighted. */
    static void styleField (juce::Label& label);

    /** A label that never shows a highlight, should it ever be edited. */
    static void styleUnhighlighted (juce::Label& label);

    /** A push button: light grey, grey while on. */
    static void styleButton (juce::TextButton& button);

    /** A combo box with a light grey button. */
    static void styleComboBox (juce::ComboBox& box);

    /** A progress bar filled in grey. */
    static void styleProgressBar (juce::ProgressBar& bar);

    //==============================================================================
    /** The embedded typeface, at most 15 pixels high and no higher than the box allows. */
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    /** The embedded typeface at 17 pixels, for the items of every menu. */
    juce::Font getPopupMenuFont() override;

    /** The embedded typeface for a font that names it; the system's choice otherwise. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    /** JUCE's V2 combo box, outlined while it has the keyboard focus. */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    /** JUCE's V3 button, outlined while it has the keyboard focus (drawFocusOutline). */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;

    /** JUCE's V3 toggle, outlined while it has the keyboard focus. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    /** The outline around the control that the keyboard talks to: a dark blue frame two
        pixels wide, seen on the grey ground and on white. */
    static void drawFocusOutline (juce::Graphics&, juce::Rectangle<int> bounds);
    static const juce::Colour focusOutlineColour;

    /** JUCE's V2 menu ground: white, finely lined, outlined. */
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    /** JUCE's V2 tick, beside a menu's chosen item. */
    juce::Path getTickShape (float height) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdaterLookAndFeel)
};
