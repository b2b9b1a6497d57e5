// The updater's firmware packages: found and verified by firmware/, selected here.
#include "FirmwareUpdater.h"
#include "firmware/FirmwareFileNames.h"
#include "firmware/FirmwarePackage.h"

void FirmwareUpdater::collectAvailableFirmwares (juce::StringArray& paths)
{
    _applicationArchive = FirmwareCollection::openApplicationArchive();

    if (_applicationArchive != nullptr)
        findFirmwareStreams (*_applicationArchive, _firmwareStreams);

    findFirmwareStreams (paths, _firmwareStreams);
}

void FirmwareUpdater::findFirmwareStreams (PackagesInMemory& packages, FirmwareStreams& streams)
{
    FirmwareCollection::addFromMemory (packages, streams);
}

void FirmwareUpdater::findFirmwareStreams (juce::ZipFile& archive, FirmwareStreams& streams)
{
    FirmwareCollection::addFromArchive (archive, getDeviceShortName (_deviceName), streams);
}

void FirmwareUpdater::findFirmwareStreams (juce::StringArray& paths, FirmwareStreams& streams)
{
    FirmwareCollection::addFromPaths (paths, getDeviceShortName (_deviceName), streams);
}

int FirmwareUpdater::checkFirmwareFile (juce::File const& file)
{
    return FirmwarePackage::verify (file).version;
}

int FirmwareUpdater::checkFirmwareFile (juce::InputStream& stream)
{
    return FirmwarePackage::verify (stream).version;
}

//==============================================================================
juce::StringArray FirmwareUpdater::getAvailableFirmwares() const
{
    juce::StringArray versions;

    for (const auto& package : _firmwareStreams)
        versions.add (MIDIPortsSelector::intVersionToString (package.first));

    return versions;
}

juce::String FirmwareUpdater::getLatestAvailableFirmware() const
{
    if (_firmwareStreams.empty())
        return {};

    return MIDIPortsSelector::intVersionToString (_firmwareStreams.rbegin()->first);
}

bool FirmwareUpdater::selectFirmware (juce::String version)
{
    const auto found = _firmwareStreams.find (MIDIPortsSelector::stringVersionToInt (version));

    if (found == _firmwareStreams.end())
        return false;

    // The engine thread takes both together, under the same lock, when a send begins.
    const juce::ScopedLock sl (_lock);
    _selectedFirmwareStream = found->second.get();
    _selectedFirmwareVersion = version;
    return true;
}

juce::String FirmwareUpdater::getSelectedFirmwareVersion() const
{
    const juce::ScopedLock sl (_lock);
    return _selectedFirmwareVersion;
}
