#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    JUCE's progress bar, drawn by the look-and-feel and told to assistive technology as
    JUCE's is (a progress bar whose value is the fraction done), that repaints only when its
    value changes. JUCE's looks at its value every 30 ms for as long as it is visible, and
    repaints each time once it is full: a window that shows one kept its process awake.

    The bar shows the value it was made with, read at each progressChanged(); it moves up
    towards a new value below the end at most 0.8 of the bar a second, as JUCE's does, and
    jumps to any other. It shows no text (the panel prints the percentage beside it).

    Message thread, like the component.
*/
class QuietProgressBar : public juce::ProgressBar
{
public:
    /** Shows this value, from 0 to 1; it must outlive the bar. */
    explicit QuietProgressBar (double& progressToShow);
    ~QuietProgressBar() override;

    /** Shows the value anew, after its owner changed it. */
    void progressChanged();

    /** Returns the fraction that the bar shows now (behind the value while it moves up). */
    double getShownProgress() const noexcept   { return shown; }

protected:
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override   {}   // JUCE's bar starts its 30 ms timer here

private:
    /** Steps the shown fraction up towards the value. */
    class Rise : public juce::Timer
    {
    public:
        explicit Rise (QuietProgressBar& b) : bar (b) {}
        void timerCallback() override   { bar.rise(); }

    private:
        QuietProgressBar& bar;
    };

    void rise();
    void show (double fraction);

    static constexpr int riseIntervalMs = 30;
    static constexpr double risePerMs = 0.0008;

    double& progress;
    double told;    // the value at the last progressChanged()
    double shown;
    juce::uint32 lastRise = 0;
    Rise riser { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuietProgressBar)
};
