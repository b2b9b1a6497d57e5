#include "OnDemandRepaints_linux.h"

// With XSHM a peer leaves its repaints pending until the server has taken the last image,
// which it tells in an event that would not wake this: the program is built without it.
static_assert (! JUCE_USE_XSHM, "OnDemandRepaints paints only when woken: build JUCE without XSHM");

namespace juce
{
    // JUCE's hook through which a peer tells its OpenGL contexts of each Expose of its window
    // (juce_linux_Windowing.cpp): the listener's handleCommandMessage (0), before the exposed
    // area is added to what the peer has pending.
    void juce_LinuxAddRepaintListener (ComponentPeer*, Component*);
    void juce_LinuxRemoveRepaintListener (ComponentPeer*, Component*);
}

namespace
{
    // A peer stops its timer for any rate that rounds below zero (Timer::startTimerHz).
    constexpr double stoppedRate = -1.0;
}

//==============================================================================
OnDemandRepaints::OnDemandRepaints()
{
    takeOverDisplays();
    startTimer (frameMs);
}

OnDemandRepaints::~OnDemandRepaints()
{
    stopTimer();

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::juce_LinuxRemoveRepaintListener (juce::ComponentPeer::getPeer (i), &exposeListener);
}

void OnDemandRepaints::wake()
{
    pending = true;

    // Not restarted while running at the frame rate: a stream of repaints must not put off the frame.
    if (getTimerInterval() != frameMs)
        startTimer (frameMs);
}

void OnDemandRepaints::timerCallback()
{
    takeOverDisplays();
    const bool everyWindowWatched = watch.watchEveryWindow();
    pending = false;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::juce_LinuxAddRepaintListener (juce::ComponentPeer::getPeer (i), &exposeListener);   // added once to each peer

    // Painting may dispatch messages that close a window: the peers are counted anew each time.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();

    // Repaints asked for while painting, or a window that tells nothing, keep the frames going;
    // otherwise nothing runs until the next wake.
    if (! pending && everyWindowWatched)
        stopTimer();
}

void OnDemandRepaints::takeOverDisplays()
{
    // Desktop owns its displays and lets them be read only; a peer reads the rate at each of
    // its bounds, and JUCE reads it from X anew when the scale changes.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    int fastestFrameMs = 0;

    for (auto& display : displays.displays)
    {
        if (display.verticalFrequencyHz == stoppedRate)
            continue;

        // As the peer does: 100 Hz where the display names no rate.
        const auto hz = juce::roundToInt (display.verticalFrequencyHz.value_or (0.0));
        const int displayFrameMs = 1000 / (hz > 0 ? hz : 100);
        fastestFrameMs = fastestFrameMs > 0 ? juce::jmin (fastestFrameMs, displayFrameMs) : displayFrameMs;
        display.verticalFrequencyHz = stoppedRate;
    }

    if (fastestFrameMs > 0)
        frameMs = fastestFrameMs;
}
