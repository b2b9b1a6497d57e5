// A program file with an application archive appended: the updater finds the archive at the
// file's end, opens the packages it holds for the Orvane 44 CV and verifies each of them,
// reading every package from inside the archive. Whatever is offered can be selected.
#include "FuzzSupport.h"

namespace
{
    juce::File programFile()
    {
        return FuzzSupport::scratchFolder().getChildFile ("program");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::setApplicationFile (programFile());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! programFile().replaceWithData (data, size))
        FuzzSupport::fail ("cannot write " + programFile().getFullPathName());

    juce::StringArray noPackageFolders;
    FirmwareUpdater::SystemCollaborators collaborators;
    FirmwareUpdater updater (juce::String (FuzzSupport::minimalDefinitions()), FuzzSupport::deviceName,
                             false, collaborators.with(), noPackageFolders);

    for (const auto& version : updater.getAvailableFirmwares())
        if (! updater.selectFirmware (version))
            FuzzSupport::fail ("the offered version " + version + " cannot be selected");

    return 0;
}
