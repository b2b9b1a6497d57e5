#include "SyntheticSysex.h"

std::vector<juce::uint8> makeSysexStream (size_t size, size_t messageLength, int seed)
{
    jassert (messageLength > 0);
    std::vector<juce::uint8> b (size);
    juce::Random random (seed);

    for (size_t i = 0; i < size; ++i)
    {
        // Every byte draws, so that a stream of one message is its seed's draws between F0 and F7.
        const auto drawn = (juce::uint8) random.nextInt (0x80);
        const auto inMessage = i % messageLength;
        b[i] = inMessage == 0 ? 0xF0
             : (inMessage == messageLength - 1 || i == size - 1) ? 0xF7
             : drawn;
    }

    return b;
}

juce::MemoryBlock makeSysexBlock (size_t size, size_t messageLength, int seed)
{
    const auto bytes = makeSysexStream (size, messageLength, seed);
    return { bytes.data(), bytes.size() };
}
