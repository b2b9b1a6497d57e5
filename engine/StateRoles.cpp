// The roles of the states for the front ends: read from the definitions, else from one table.
#include "StateRoles.h"

namespace
{
    using State = FirmwareUpdater::StatesMachine::State;

    /** Whether the instructions (the Checks' own included) go to another state by themselves. */
    bool leavesByItself (const FirmwareUpdater::InstructionList& instructions)
    {
        for (const auto& instruction : instructions)
        {
            if (dynamic_cast<const State::GotoStateInstruction*> (instruction.get()) != nullptr)
                return true;

            if (auto* check = dynamic_cast<const State::CheckInstruction*> (instruction.get()))
                if (leavesByItself (check->_instructions))
                    return true;
        }

        return false;
    }

    bool showsVerdict (const State& state)
    {
        bool checksVersion = false;

        for (const auto& instruction : state._instructions)
            if (auto* check = dynamic_cast<const State::CheckInstruction*> (instruction.get()))
                checksVersion = checksVersion || check->_name == "versionNumber";

        return checksVersion && ! leavesByItself (state._instructions);
    }

    bool sendsFirmware (const State& state)
    {
        for (const auto& instruction : state._instructions)
            if (auto* send = dynamic_cast<const State::SendSysExInstruction*> (instruction.get()))
                if (send->_messageKind.contains ("$(version)"))
                    return true;

        return false;
    }

    bool sendsAnything (const State& state)
    {
        for (const auto& instruction : state._instructions)
            if (dynamic_cast<const State::SendSysExInstruction*> (instruction.get()) != nullptr)
                return true;

        return false;
    }

    /** Where the buttons of the states that send firmware lead. */
    bool endsCancelledSend (const FirmwareUpdater::StatesMachine& machine, const juce::String& stateName)
    {
        for (const auto& [name, state] : machine._states)
        {
            if (! sendsFirmware (*state))
                continue;

            for (const auto& instruction : state->_instructions)
                if (auto* button = dynamic_cast<const State::ButtonInstruction*> (instruction.get()))
                    if (button->_gotoState == stateName)
                        return true;
        }

        return false;
    }
}

const std::vector<StateRoles::Named>& StateRoles::namedRoles()
{
    // Nothing in the definitions tells an idle state from a waiting one, nor an error state
    // from an idle one, nor which texts ask for the bootloader gesture. The window's selectors
    // go by the exact names; any state whose name begins with "Error" ends an update.
    static const std::vector<Named> table {
        //  name                          prefix  choosesPorts  asksForBootloader  ending
        { "Idle, no device",              false,  true,         false,             Ending::none },
        { "Idle, device detected",        false,  true,         true,              Ending::none },
        { "Idle, bootloader detected",    false,  true,         false,             Ending::none },
        { "Error, no device",             false,  true,         false,             Ending::none },
        { "Error, device detected",       false,  true,         false,             Ending::none },
        { "Error, bootloader detected",   false,  true,         false,             Ending::none },
        { "Error",                        true,   false,        false,             Ending::failed },
    };

    return table;
}

StateRoles StateRoles::of (const FirmwareUpdater::StatesMachine& machine, const juce::String& stateName)
{
    StateRoles roles;

    if (const auto* state = machine.getState (stateName))
    {
        roles.writesDevice = sendsAnything (*state);

        if (showsVerdict (*state))
        {
            // The update is over: the user may choose ports and firmware for the next one.
            roles.ending = Ending::verdict;
            roles.choosesPorts = true;
        }
        else if (endsCancelledSend (machine, stateName))
        {
            roles.ending = Ending::cancelled;
        }
    }

    for (const auto& row : namedRoles())
    {
        if (! row.matches (stateName))
            continue;

        roles.choosesPorts = roles.choosesPorts || row.choosesPorts;
        roles.asksForBootloader = roles.asksForBootloader || row.asksForBootloader;

        if (row.ending != Ending::none)
            roles.ending = row.ending;
    }

    return roles;
}
