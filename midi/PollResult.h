#pragma once

#include <juce_core/juce_core.h>

/**
    The outcome of one poll of the device, and the texts by which the definitions name
    each outcome. It lives apart from the selector so that the message codec and the
    definitions reader can use it without the port scanner.

    MIDIPortsSelector derives from it, so the outcomes keep their names there
    (MIDIPortsSelector::Result, MIDIPortsSelector::deviceDetected, ...).
*/
struct PollResult
{
    enum Result
    {
        noResult = 0,
        noDevice,
        deviceDetected,
        bootloaderDetected,
        panelModeDetected,
        panelNoUpdate,
        panelErased,
        panelFirmwareSending,
        panelFirmwareSucceeded,
        panelUpdateFailed
    };

    /** The text by which the definitions name a result ("device detected", ...); empty for
        noResult. Any thread. */
    static juce::String resultToString (Result result);

    /** The result a definitions text names, compared without regard to case; noResult for
        a text that names none (the empty text included). Any thread. */
    static Result resultFromString (const juce::String& text);
};
