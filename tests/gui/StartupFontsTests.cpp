// The typeface list that the application builds ahead of its first window: ended at once
// (the program quits without a display, or for another instance) or waited for, it leaves
// the process whole and the window's fonts usable. Under the thread build this also checks
// the hand-over of JUCE's list from the builder to the message thread.
#include "app/StartupFonts.h"
#include "app/UpdaterLookAndFeel.h"
#include <gtest/gtest.h>

TEST (StartupFonts, EndedUnbuiltOrWaitedForLeavesTheFontsUsable)
{
    {
        StartupFonts endedAtOnce;
    }

    StartupFonts fonts;
    fonts.wait();
    fonts.wait();

    EXPECT_FALSE (juce::Font::findAllTypefaceNames().isEmpty());

    // The panel's embedded typeface and the system's, which the menu bar and buttons use.
    EXPECT_GT (UpdaterLookAndFeel::getFont (15.0f).getStringWidthFloat ("1.3.2"), 0.0f);
    EXPECT_GT (juce::Font (15.0f).getStringWidthFloat ("Preferences"), 0.0f);
}
