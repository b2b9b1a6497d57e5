#pragma once

#include <juce_graphics/juce_graphics.h>
#include <thread>

/**
    Builds JUCE's list of the system's typefaces on a thread of its own while the message
    thread starts the application. On Linux JUCE makes that list at the first use of any
    font, the program's embedded one included, by opening every installed font file; made
    on the message thread, it held up the window by tens of milliseconds. Elsewhere the
    list costs the start nothing and this does nothing (native/StartupFonts_<platform>.cpp).

    The list is JUCE's single-threaded singleton: from the construction of this object until
    wait() has returned, no other thread may use a font.
*/
class StartupFonts
{
public:
    /** Starts building the list. Call on the message thread, before any font is used. */
    StartupFonts();

    /** Waits for the list if it is still being built (see wait). */
    ~StartupFonts();

    /** Returns once the list is built; from then on fonts may be used. Message thread;
        may be called more than once. */
    void wait();

private:
    std::thread builder;

    JUCE_DECLARE_NON_COPYABLE (StartupFonts)
};
