// A firmware package (.mfw): read and verified as a stream, as every package is. A package
// that passes is also collected from a file in a package folder, as start-up does: the
// updater must offer exactly the version the stream gave, from the file's own stream.
#include "FuzzSupport.h"

namespace
{
    juce::File packageFile()
    {
        return FuzzSupport::scratchFolder().getChildFile ("packages").getChildFile ("orvane44-fuzz.mfw");
    }

    void collectFromFolder (const uint8_t* data, size_t size, int version)
    {
        const auto file = packageFile();

        if (! file.replaceWithData (data, size))
            FuzzSupport::fail ("cannot write " + file.getFullPathName());

        juce::StringArray folders (file.getParentDirectory().getFullPathName());
        FirmwareUpdater::SystemCollaborators collaborators;
        FirmwareUpdater updater (juce::String (FuzzSupport::minimalDefinitions()), FuzzSupport::deviceName,
                                 false, collaborators.with(), folders);

        const auto expected = MIDIPortsSelector::intVersionToString (version);

        if (updater.getAvailableFirmwares() != juce::StringArray (expected))
            FuzzSupport::fail ("the stream gave " + expected + ", the folder "
                               + updater.getAvailableFirmwares().joinIntoString (", "));

        if (! updater.selectFirmware (expected) || updater.getSelectedFirmwareVersion() != expected)
            FuzzSupport::fail ("the offered version " + expected + " cannot be selected");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::withoutApplicationArchive();
    packageFile().getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    const auto version = FirmwareUpdater::checkFirmwareFile (stream);

    if (version >= 0)
        collectFromFolder (data, size, version);

    return 0;
}
