/*
 * Draws a fraction read from a double that the owner keeps, and repaints only when the drawn
 * fraction moves. progressChanged either starts the timer, whose rise steps the bar towards the
 * value, or shows the value at once.
 */
#include "QuietProgressBar.h"

QuietProgressBar::QuietProgressBar (double& progressToShow)
    : juce::ProgressBar (progressToShow),
      progress (progressToShow),
      told (progressToShow),
      shown (juce::jlimit (0.0, 1.0, progressToShow))
{
}

QuietProgressBar::~QuietProgressBar()
{
    riser.stopTimer();
}

void QuietProgressBar::progressChanged()
{
    const double value = progress;

    if (juce::approximatelyEqual (value, told))
        return;

    told = value;

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    // As JUCE's bar: up towards a value below the end, straight to any other.
    if (shown < value && shown >= 0.0 && value < 1.0)
    {
        // A running timer needs no restart: rise reads the value anew at each tick and so heads
        // for the latest one.
        if (! riser.isTimerRunning())
        {
            lastRise = juce::Time::getMillisecondCounter();
            riser.startTimer (riseIntervalMs);
        }

        return;
    }

    riser.stopTimer();
    show (value);
}

void QuietProgressBar::rise()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The step follows the time really elapsed, so late ticks keep the pace: 30 ms give 0.0008 *
    // 30 = 0.024 of the bar.
    const double step = risePerMs * (double) (now - lastRise);
    lastRise = now;

    const double value = progress;
    const double next = shown < value && value < 1.0 ? juce::jmin (shown + step, value) : value;

    if (juce::approximatelyEqual (next, value))
        riser.stopTimer();

    show (next);
}

void QuietProgressBar::show (double fraction)
{
    if (juce::approximatelyEqual (fraction, shown))
        return;

    shown = fraction;
    repaint();
}

void QuietProgressBar::paint (juce::Graphics& g)
{
    getLookAndFeel().drawProgressBar (g, *this, getWidth(), getHeight(), shown, {});
}
