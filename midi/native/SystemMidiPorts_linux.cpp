// Linux: the ports on the ALSA sequencer through the process's own clients, whose threads end
// when asked and whose packets arrive byte-exact.
#include "midi/SystemMidiPortsPlatform.h"

#if JUCE_LINUX
#include "midi/native/AlsaInput_linux.h"
#include "midi/native/AlsaPortFollower_linux.h"
#include "midi/native/AlsaSysexOutput_linux.h"

std::unique_ptr<MidiPorts::Input> SystemMidiPortsPlatform::openInput (const juce::MidiDeviceInfo& device,
                                                                      const juce::String& clientName,
                                                                      MidiPorts::InputCallback& callback)
{
    // JUCE's ALSA input may kill its reading thread when the last input closes.
    return AlsaInput::open (device.identifier, device.name, clientName, callback);
}

std::unique_ptr<MidiPorts::Output> SystemMidiPortsPlatform::openOutput (const juce::MidiDeviceInfo& device,
                                                                        const juce::String& clientName,
                                                                        MidiPorts::OpenFailure&)
{
    // JUCE's ALSA output would swallow packets cut through SysEx messages.
    return AlsaSysexOutput::open (device.identifier, device.name, clientName);
}

bool SystemMidiPortsPlatform::followsPorts()
{
    return true;   // from the sequencer's System Announce port
}

std::unique_ptr<SystemMidiPortsPlatform::FollowedPorts> SystemMidiPortsPlatform::followPorts (const juce::String& clientName,
                                                                                   std::function<void()> listsChanged)
{
    // A listing through JUCE opens and closes a sequencer client, which every client of the
    // system hears of; the engine lists at every look at a send's ports.
    return AlsaPortFollower::open (clientName, std::move (listsChanged));
}

#endif
