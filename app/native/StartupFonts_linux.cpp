// Linux: JUCE's FreeType list of the system's typefaces, built off the message thread.
#include "../StartupFonts.h"

#if JUCE_LINUX

StartupFonts::StartupFonts()
    : builder ([] { juce::Font::findAllTypefaceNames(); })
{
}

StartupFonts::~StartupFonts()
{
    wait();
}

void StartupFonts::wait()
{
    if (builder.joinable())
        builder.join();
}

#endif
