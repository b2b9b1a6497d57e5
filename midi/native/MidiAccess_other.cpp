// Windows and macOS: no sequencer device stands between the programs and the ports.
#include "midi/MidiAccess.h"

#if ! JUCE_LINUX

juce::String MidiAccess::describeSequencerProblem (const juce::File&)
{
    return {};
}

void MidiAccess::routeSystemMessagesToLog()
{
}

#endif
