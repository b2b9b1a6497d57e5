#include "AppPlatform.h"
#include "log/Logging.h"

void AppPlatform::showMidiNotice (const juce::String& title, const juce::String& message)
{
    kvu_log_notice (message.replace ("\n\n", " "));

    // An alert of its own: the window's texts belong to the definitions, which go on
    // showing what they show while no device can appear.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, juce::translate (title), message);
}
