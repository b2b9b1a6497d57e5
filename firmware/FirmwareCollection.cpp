// Collecting the verified firmware packages, listing their versions and selecting one.
#include "../engine/FirmwareUpdater.h"
#include "FirmwareFileNames.h"
#include "FirmwarePackage.h"
#include "../log/Logging.h"

namespace
{
    /** One stream per version: a later package replaces an earlier one of the same version,
        and the displaced stream is closed. */
    void addUnderVersion (FirmwareUpdater::FirmwareStreams& streams, int version,
                          std::unique_ptr<juce::InputStream> stream)
    {
        jassert (version >= 0 && stream != nullptr);
        streams[version] = std::move (stream);
    }

    /** A package is kept as the bytes that were verified, never reopened: a file rewritten
        after start-up cannot change what a send reads. A refused one leaves its reason in the log. */
    template <typename Source>
    void addIfVerified (FirmwareUpdater::FirmwareStreams& streams, Source& package, const juce::String& packageName)
    {
        FirmwarePackage::Verification verification;

        if (auto held = FirmwarePackage::readVerified (package, verification))
            addUnderVersion (streams, verification.version, std::move (held));
        else
            kvu_log ("Firmware package '" + packageName + "' refused: " + verification.refusal);
    }
}

void FirmwareUpdater::collectAvailableFirmwares (juce::StringArray& paths)
{
    const auto applicationFile = FirmwarePackage::ApplicationFile::get();

    // A folder (an application bundle) carries its packages as files instead.
    if (applicationFile.existsAsFile())
    {
        juce::FileInputStream probe (applicationFile);

        if (probe.openedOk() && FirmwarePackage::hasReadableDirectory (probe))
        {
            _applicationArchive = std::make_unique<juce::ZipFile> (applicationFile);
            findFirmwareStreams (*_applicationArchive, _firmwareStreams);
        }
    }

    findFirmwareStreams (paths, _firmwareStreams);
}

void FirmwareUpdater::findFirmwareStreams (PackagesInMemory& packages, FirmwareStreams& streams)
{
    for (size_t i = 0; i < packages.size(); ++i)
    {
        // Read into a copy of its own, held for the life of the updater like a file's bytes.
        juce::MemoryInputStream package (packages[i], false);
        addIfVerified (streams, package, "held in memory #" + juce::String (i + 1));
    }
}

void FirmwareUpdater::findFirmwareStreams (juce::ZipFile& archive, FirmwareStreams& streams)
{
    const auto shortName = getDeviceShortName (_deviceName);

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);

        if (! FirmwarePackage::hasReadableName (*entry)
             || getFileExtension (entry->filename).toLowerCase() != ".mfw"
             || ! entry->filename.contains (shortName)
             || entry->uncompressedSize > FirmwarePackage::maxPackageBytes)
            continue;

        std::unique_ptr<juce::InputStream> package (archive.createStreamForEntry (i));

        if (package == nullptr)
            continue;

        addIfVerified (streams, *package, entry->filename);
    }
}

void FirmwareUpdater::findFirmwareStreams (juce::File const& fileOrFolder, FirmwareStreams& streams)
{
    if (fileOrFolder.isDirectory())
        findFirmwareStreams (fileOrFolder.findChildFiles (juce::File::findFiles, false, "*.mfw"), streams);
    else if (fileOrFolder.exists())     // a folder of the list that is not there is no refusal
        addIfVerified (streams, fileOrFolder, fileOrFolder.getFullPathName());
}

void FirmwareUpdater::findFirmwareStreams (juce::Array<juce::File> const& files, FirmwareStreams& streams)
{
    const auto shortName = getDeviceShortName (_deviceName);

    for (const auto& file : files)
    {
        // Only files are candidates: a folder (or a link to one) is never searched from
        // here, so a link that loops back to its own folder cannot recurse.
        if (file.getFileName().contains (shortName) && ! file.isDirectory())
            findFirmwareStreams (file, streams);
    }
}

void FirmwareUpdater::findFirmwareStreams (juce::StringArray& paths, FirmwareStreams& streams)
{
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            findFirmwareStreams (juce::File (path), streams);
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
