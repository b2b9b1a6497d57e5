#pragma once

/**
    How each platform's build opens a port of the system that JUCE lists; the listing itself
    is the same everywhere (SystemMidiPorts.cpp). One file per platform in native/ defines,
    in namespace SystemMidiPortsPlatform:

    - openInput (device, clientName, callback): the input of this listed device, delivering
      its complete messages to the callback; null when it can't be opened.
    - openOutput (device, clientName): the output of this listed device; null when it can't
      be opened.

    clientName is what the system lists for the process's own clients, where it needs any.
*/
#include "midi/MidiPorts.h"
#include <juce_audio_devices/juce_audio_devices.h>

namespace SystemMidiPortsPlatform
{
    std::unique_ptr<MidiPorts::Input> openInput (const juce::MidiDeviceInfo& device,
                                                 const juce::String& clientName,
                                                 MidiPorts::InputCallback& callback);

    std::unique_ptr<MidiPorts::Output> openOutput (const juce::MidiDeviceInfo& device,
                                                   const juce::String& clientName);
}
