#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** A synthetic firmware-like stream: SysEx messages of messageLength bytes back to back
    (F0, data bytes, F7), the last one ended by the stream's last byte. */
inline std::vector<juce::uint8> makeSysexStream (size_t size, size_t messageLength = 508)
{
    std::vector<juce::uint8> b (size);

    for (size_t i = 0; i < size; ++i)
    {
        const auto inMessage = i % messageLength;
        b[i] = inMessage == 0 ? 0xF0
             : (inMessage == messageLength - 1 || i == size - 1) ? 0xF7
             : (juce::uint8) ((i * 13 + 5) & 0x7F);
    }

    return b;
}
