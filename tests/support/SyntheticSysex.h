#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/** A synthetic firmware-like stream, never real firmware: SysEx messages of messageLength
    bytes back to back (F0, 7-bit data bytes drawn from seed, F7), the last one ended by the
    stream's last byte. The one generator of made-up SysEx that the tests and benches use. */
std::vector<juce::uint8> makeSysexStream (size_t size, size_t messageLength = 508, int seed = 0);

/** The same stream in a block. */
juce::MemoryBlock makeSysexBlock (size_t size, size_t messageLength = 508, int seed = 0);
