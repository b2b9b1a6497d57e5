#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

/**
    Tells its owner when a window of the program may have something to paint, for a painter
    that runs only then instead of on a timer of its own.

    It learns of that from:
      - every repaint of a window's components: the window's component carries a
        CachedComponentImage of this class, which JUCE tells of each invalidation of the
        window (it paints nothing itself: a desktop window paints directly);
      - each change of the keyboard focus, which a window made by the program (an alert, a
        dialog) brings with it.
    JUCE tells of no new window: watchEveryWindow takes on those made since it last ran; the
    owner calls it at each of its frames. A window made in answer to the user (a menu, a
    list) comes with the repaint of what was clicked or typed into, so a frame follows it.

    Message thread. Destroyed, it takes its images off the windows still there.
*/
class WindowRepaintWatch : private juce::FocusChangeListener
{
public:
    /** @param onChange  called on the message thread at each invalidation of a watched
                         window and each change of the keyboard focus; it must not paint
                         (JUCE calls it from inside Component::repaint) */
    explicit WindowRepaintWatch (std::function<void()> onChange);
    ~WindowRepaintWatch() override;

    /** Watches each window not watched yet. Returns false while a window's component carries
        a cached image of another's: it cannot be watched, and must be painted at every frame
        as JUCE would. */
    bool watchEveryWindow();

private:
    class Watcher;

    void globalFocusChanged (juce::Component*) override   { onChange(); }

    const std::function<void()> onChange;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;

    JUCE_DECLARE_NON_COPYABLE (WindowRepaintWatch)
};
