#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/**
    What the program's windows tell assistive technology beyond JUCE's defaults.

    JUCE titles a label and a combo box by the text they show, so that "1.3.1" or "Auto" is
    all a screen reader would say of them. The classes here say what a control is in its title
    ("Installed version", "MIDI Input") and what it shows in its value ("1.3.1"). Without a
    title of its own (Component::setTitle) a control is titled by what it shows, as JUCE does.

    Message thread only, like the components.
*/
namespace Accessibility
{
    /** A read-only text value: what the component shows now. */
    class ShownText : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ShownText (std::function<juce::String()> shownText) : shown (std::move (shownText)) {}

        bool isReadOnly() const override                        { return true; }
        juce::String getCurrentValueAsString() const override   { return shown(); }
        void setValueAsString (const juce::String&) override    {}

    private:
        std::function<juce::String()> shown;
    };

    /** A handler titled by the component's title (else by what it shows), valued by what it shows. */
    class TitledHandler : public juce::AccessibilityHandler
    {
    public:
        TitledHandler (juce::Component& componentToWrap, juce::AccessibilityRole roleOfComponent,
                       juce::AccessibilityActions actionsOfComponent, std::function<juce::String()> shownText)
            : juce::AccessibilityHandler (componentToWrap, roleOfComponent, std::move (actionsOfComponent),
                                          { std::make_unique<ShownText> (shownText) }),
              shown (std::move (shownText))
        {
        }

        juce::String getTitle() const override
        {
            const auto title = getComponent().getTitle();
            return title.isNotEmpty() ? title : shown();
        }

    private:
        std::function<juce::String()> shown;
    };

    /** A label: its title says what it is, its value what it shows. */
    class Label : public juce::Label
    {
    public:
        using juce::Label::Label;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            // Without the blank lines and indents that the definitions' texts carry.
            return std::make_unique<TitledHandler> (*this, juce::AccessibilityRole::label, juce::AccessibilityActions(),
                                                    [this] { return getText().trim(); });
        }
    };

    /** A combo box: its title says what is chosen in it, its value the choice. */
    class ComboBox : public juce::ComboBox
    {
    public:
        using juce::ComboBox::ComboBox;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            auto actions = juce::AccessibilityActions()
                               .addAction (juce::AccessibilityActionType::press,    [this] { showPopup(); })
                               .addAction (juce::AccessibilityActionType::showMenu, [this] { showPopup(); });

            return std::make_unique<TitledHandler> (*this, juce::AccessibilityRole::comboBox, std::move (actions),
                                                    [this] { return getText(); });
        }
    };

    //==============================================================================
    /**
        Where the window says what happens to a user who cannot see it: each new instruction
        and the end of an update. The window is given one; tests give a recorder.
    */
    class Announcer
    {
    public:
        virtual ~Announcer() = default;

        /** Says the text. Message thread. */
        virtual void announce (const juce::String& text) = 0;
    };

    /** Hands each text to the system's screen reader (juce::AccessibilityHandler::postAnnouncement:
        UI Automation on Windows, NSAccessibility on macOS, nothing on Linux, where JUCE 7 has
        no bridge). */
    class ScreenReaderAnnouncer : public Announcer
    {
    public:
        void announce (const juce::String& text) override
        {
            juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high);
        }
    };
}
