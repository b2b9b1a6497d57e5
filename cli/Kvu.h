#pragma once

#include "Arguments.h"
#include "engine/FirmwareUpdater.h"

/** What the commands of kvu share. */
namespace Kvu
{
    /** The device this build updates, as the window's build configures it. */
    extern const juce::String deviceName;

    juce::String versionText();

    /** "kvu: message" on stderr; returns status. */
    int fail (const juce::String& message, int status);

    /** One JSON document on stdout. */
    void printJson (const juce::var& document);

    /** The definitions the program reads: the external StateMachines.xml (beside the
        program) when it exists, otherwise the built-in document. Throws FirmwareUpdaterException as the
        window's start-up does. */
    std::unique_ptr<FirmwareUpdater> createUpdater (FirmwareUpdaterCallback* callback, juce::StringArray packageFolders,
                                                    FirmwareUpdater::PackagesInMemory packages = {});

    /** A port given as its name or as its number in the list (from 1, as the selector
        numbers them); "Auto" stays. Empty when there is no such port. */
    juce::String portName (const juce::String& nameOrNumber, const juce::StringArray& names);

    /** Pins the ports that --input and --output name; false (with the message printed) when
        one of them does not exist. */
    bool choosePorts (const Arguments& args, MIDIPortsSelector& selector);

    //==============================================================================
    // The commands; each returns an exit status.
    int ports (const Arguments&);
    int identify (const Arguments&);
    int checkPackage (const Arguments&);
    int checkDefinitions (const Arguments&);
    int update (const Arguments&);
}
