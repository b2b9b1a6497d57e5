/*
 * Translates poll outcomes to and from their texts through one constant table, looked up by key
 * one way and searched by text the other, so both directions agree.
 */
#include "PollResult.h"

namespace
{
    const std::map<PollResult::Result, juce::String>& resultNames()
    {
        // Built once, at the first call, and only read afterwards, so threads need no lock.
        // noResult has no row, hence its empty text.
        static const std::map<PollResult::Result, juce::String> names {
            { PollResult::noDevice,               "no device" },
            { PollResult::deviceDetected,         "device detected" },
            { PollResult::bootloaderDetected,     "bootloader detected" },
            { PollResult::panelModeDetected,      "panel mode detected" },
            { PollResult::panelNoUpdate,          "panel no update" },
            { PollResult::panelErased,            "panel erased" },
            { PollResult::panelFirmwareSending,   "panel firmware sending" },
            { PollResult::panelFirmwareSucceeded, "panel firmware succeeded" },
            { PollResult::panelUpdateFailed,      "panel update failed" }
        };

        return names;
    }
}

juce::String PollResult::resultToString (Result result)
{
    const auto found = resultNames().find (result);
    return found != resultNames().end() ? found->second : juce::String();
}

PollResult::Result PollResult::resultFromString (const juce::String& text)
{
    // No two names match when case is ignored, so the map's order doesn't affect the answer.
    for (const auto& [result, name] : resultNames())
        if (name.equalsIgnoreCase (text))
            return result;

    return noResult;
}
