#pragma once

#include "../WindowRepaintWatch.h"

/**
    Linux: hands the windows' repaints to X when something in them has changed, instead of
    at every tick of JUCE's per-window timer.

    JUCE 7's LinuxComponentPeer paints what was invalidated from a timer at its display's
    refresh rate (100 Hz where the display names none, as under Xvfb), for as long as the
    window exists: with JUCE's timer thread that is about 550 wake-ups a second of a window
    that shows nothing new. The peer takes the rate from Displays::Display::verticalFrequencyHz
    each time it takes its bounds, and stops its timer for a rate below zero. This sets every
    display's rate below zero (before the first window) and paints on a timer of its own at
    the display's real rate, running only while a window has something to paint: it is woken
    by each repaint of a window and each change of the keyboard focus (WindowRepaintWatch),
    and by every Expose of a window, through the listener JUCE keeps for OpenGL contexts.
    Between frames no timer runs at all; new windows are taken on at each frame (see
    WindowRepaintWatch for why a frame follows each).

    A window whose component carries another cached image is painted at every frame while it
    exists, as JUCE would. Should JUCE read the displays anew (a change of scale), a window
    that takes its bounds before the next frame runs JUCE's timer again until it next does.

    Message thread. Make one, before the first window (AppPlatform::keepWindowsPainted); it is
    a DeletedAtShutdown, which JUCE deletes after the windows.
*/
class OnDemandRepaints : public juce::DeletedAtShutdown,
                         private juce::Timer
{
public:
    OnDemandRepaints();
    ~OnDemandRepaints() override;

    /** Paints what the windows have pending at the next frame. Message thread. */
    void wake();

private:
    class ExposeListener : public juce::Component
    {
    public:
        explicit ExposeListener (OnDemandRepaints& o) : owner (o) {}
        void handleCommandMessage (int) override   { owner.wake(); }

    private:
        OnDemandRepaints& owner;
    };

    void timerCallback() override;

    /** Takes over each display's rate that JUCE has read anew. */
    void takeOverDisplays();

    int frameMs = 10;   // JUCE's 100 Hz, until a display names its rate
    bool pending = true;
    ExposeListener exposeListener { *this };
    WindowRepaintWatch watch { [this] { wake(); } };

    JUCE_DECLARE_NON_COPYABLE (OnDemandRepaints)
};
