#pragma once

#include <juce_events/juce_events.h>
#include <functional>

// The updater reports on the message thread, which in a test is the test's own thread: a
// test that waits for a report runs the message loop meanwhile.
namespace test_support
{
    /** Runs the message loop until done() holds; false when timeoutMs ran out first. */
    bool pumpUntil (std::function<bool()> done, int timeoutMs = 5000);

    /** Runs the message loop for this long: for what must not arrive. */
    void pumpFor (int milliseconds);
}
