#pragma once

/**
    JUCE's MIDI parser, the one its system inputs run over the bytes a device sends:
    it makes complete messages (running status, SysEx over several reads) from raw bytes.
    JUCE's header has no include guard (JUCE includes it once, in its MIDI module); this one
    lets sources that are compiled together include it more than once.
*/
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>
