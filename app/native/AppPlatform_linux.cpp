// Linux: an X display is needed, and folders open with xdg-open. (The ALSA sequencer's
// problems are the MIDI layer's to tell: MidiAccess::check.)
#include "../AppPlatform.h"
#include "log/Logging.h"

#include <iostream>
#include <unistd.h>

bool AppPlatform::canShowWindows (const juce::String& applicationName)
{
    // Without an X server JUCE finds no screen, and a window cannot even be placed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;

    const auto* display = std::getenv ("DISPLAY");
    std::cerr << applicationName << ": cannot open the X display "
              << (display != nullptr ? juce::String (display).quoted() : juce::String ("(DISPLAY is not set)"))
              << std::endl;
    return false;
}

bool AppPlatform::openInFileManager (const juce::File& folder)
{
    // xdg-open gets the path as an argument of its own, where JUCE's startAsProcess would
    // hand it to a shell inside double quotes, which leave $, ` and \ active. Like
    // startAsProcess, the opener is not waited for: it may last as long as the file manager.
    const auto paths = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (auto& path : paths)
    {
        const auto opener = juce::File::createFileWithoutCheckingPath (path).getChildFile ("xdg-open");

        if (path.startsWithChar ('/') && access (opener.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            juce::ChildProcess process;
            return process.start (juce::StringArray { opener.getFullPathName(), folder.getFullPathName() }, 0);
        }
    }

    return false;
}

void AppPlatform::keepWindowsPainted() {}   // X11 paints what JUCE invalidates
