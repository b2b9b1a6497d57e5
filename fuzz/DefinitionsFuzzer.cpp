// The definitions document: the bytes of a StateMachines.xml file, decoded by the reader, then
// vetted and parsed by the updater's constructor for the Orvane 44 CV, with consoleMode false
// and true. A document is either read into a machine or refused with the parser's message;
// the waits of an accepted machine are turned into milliseconds as the engine turns them.
#include "FuzzSupport.h"
#include "engine/DefinitionsText.h"
#include "midi/SysexSender.h"

namespace
{
    using State = FirmwareUpdater::StatesMachine::State;

    void useWaits (const FirmwareUpdater::InstructionList& instructions)
    {
        for (const auto& instruction : instructions)
        {
            if (auto* wait = dynamic_cast<const State::WaitInstruction*> (instruction.get()))
                juce::ignoreUnused (FirmwareUpdater::getWaitMilliseconds (wait->_timeSeconds));
            else if (auto* send = dynamic_cast<const State::SendSysExInstruction*> (instruction.get()))
                juce::ignoreUnused (SysexSender::getPauseMs ((unsigned int) send->_packetSize, send->_waitTimeMs));
            else if (auto* check = dynamic_cast<const State::CheckInstruction*> (instruction.get()))
                useWaits (check->_instructions);
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::withoutApplicationArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = DefinitionsText::fromBytes (data, size);
    juce::StringArray noPackageFolders;

    for (const bool consoleMode : { false, true })
    {
        try
        {
            FirmwareUpdater::SystemCollaborators collaborators;
            FirmwareUpdater updater (text, FuzzSupport::deviceName, consoleMode, collaborators.with(), noPackageFolders);
            const auto* machine = updater.getStatesMachine();

            if (machine == nullptr || machine->getState (machine->_initialState) == nullptr
                 || machine->getState (updater.getTimeoutState()) == nullptr)
                FuzzSupport::fail ("a machine was accepted without its initial or time-out state");

            for (const auto& state : machine->_states)
                useWaits (state.second->_instructions);
        }
        catch (const FirmwareUpdater::FirmwareUpdaterException& e)
        {
            if (! e.message.endsWith ("\nThe app will quit."))
                FuzzSupport::fail ("a refusal without its closing line: " + e.message);
        }
    }

    return 0;
}
