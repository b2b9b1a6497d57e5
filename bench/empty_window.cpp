// An empty JUCE window and nothing else, left alone: what JUCE itself costs while a window
// idles. bench/window_idle.sh measures it beside the updater's window, as the floor that no
// change of the updater's can go below. Runs until it is ended (a signal or the window's close).
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class EmptyWindow : public juce::DocumentWindow
    {
    public:
        EmptyWindow() : DocumentWindow ("Empty JUCE window", juce::Colours::white, allButtons)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new juce::Component(), false);
            centreWithSize (300, 200);
            setVisible (true);
        }

        void closeButtonPressed() override   { juce::JUCEApplication::quit(); }
    };

    class EmptyApplication : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override     { return "Empty JUCE window"; }
        const juce::String getApplicationVersion() override  { return "1"; }
        bool moreThanOneInstanceAllowed() override           { return true; }
        void initialise (const juce::String&) override       { window = std::make_unique<EmptyWindow>(); }
        void shutdown() override                             { window = nullptr; }

    private:
        std::unique_ptr<EmptyWindow> window;
    };
}

START_JUCE_APPLICATION (EmptyApplication)
