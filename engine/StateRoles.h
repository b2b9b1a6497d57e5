#pragma once

#include "FirmwareUpdater.h"

/**
    What a state of the definitions means to the front ends beyond what its instructions
    show: whether the window lets the user choose ports, firmware and the mode in it, whether
    an update has come to its end there (where kvu ends), and whether its texts ask the user
    to restart the device into its bootloader (where kvu's simulated hands act), and whether
    the device's flash is being erased or written in it (where quitting asks first).

    Roles are read from the definitions wherever they say them, so that a state renamed or
    added in StateMachines.xml reaches the window and kvu alike:
    - the verdict: a state that holds a versionNumber Check and goes nowhere by itself (no
      GotoState, also not inside its Checks) shows the update's outcome and ends it;
    - cancelled: where a click leads from a state that sends a firmware member (a SendSysEx
      whose messageKind holds "$(version)"), that is, where a cancelled send ends;
    - writes the device: a state with any SendSysEx (a firmware member or an erase).
    The roles that the definitions cannot say stand in one table, named by state (namedRoles()).

    Everything here keeps no state: any thread.
*/
struct StateRoles
{
    enum class Ending
    {
        none,
        verdict,      // succeeded when the device reports the version sent (FirmwareUpdater::deviceReportsSelectedFirmware)
        cancelled,
        failed
    };

    bool choosesPorts = false;          // the window's port, firmware and mode selectors are enabled
    bool asksForBootloader = false;     // the texts ask for the device's restart into its bootloader
    Ending ending = Ending::none;       // an update has come to its end in this state
    bool writesDevice = false;          // a firmware send or an erase runs in this state

    /** True when an update has come to its end in this state. */
    bool endsUpdate() const noexcept    { return ending != Ending::none; }

    /** Returns the roles of a state of a machine: those its definitions say, joined with those
        the table names.

        @param machine    the machine the state belongs to (FirmwareUpdater::getStatesMachine())
        @param stateName  the state's name, as stateChanged() reports it; a name the machine
                          does not hold gets the table's roles alone
    */
    static StateRoles of (const FirmwareUpdater::StatesMachine& machine, const juce::String& stateName);

    /** One row of the table of roles that the definitions cannot say. */
    struct Named
    {
        const char* name;           // the state's name, or the start of its name when isPrefix
        bool isPrefix;
        bool choosesPorts, asksForBootloader;
        Ending ending;

        bool matches (const juce::String& stateName) const
        {
            return isPrefix ? stateName.startsWith (name) : stateName == name;
        }
    };

    /** The one table of the roles named by state, for both front ends. */
    static const std::vector<Named>& namedRoles();
};
