#include "AppPlatform.h"
#include "AlertText.h"
#include "log/Logging.h"
#include "midi/MidiAccess.h"

void AppPlatform::explainMissingMidiAccess()
{
    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    // The reason kvu gives too: the window would otherwise wait for a device in silence.
    const auto notice = MidiAccess::check (MidiAccess::platformRules());

    if (notice.title.isNotEmpty())
        showMidiNotice (notice.title, notice.message);
}

void AppPlatform::showMidiNotice (const juce::String& title, const juce::String& message)
{
    kvu_log_notice (message.replace ("\n\n", " "));

    // An alert of its own: the window's texts belong to the definitions, which go on
    // showing what they show while no device can appear. Its lines are wrapped to fit the
    // display at any scaling (AlertText).
    AlertText::createWarning (juce::translate (title), message).release()->enterModalState (true, nullptr, true);
}
