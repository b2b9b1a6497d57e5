// Collecting the verified firmware packages of one device.
#include "FirmwareCollection.h"
#include "FirmwareFileNames.h"
#include "FirmwarePackage.h"
#include "log/Logging.h"

namespace
{
    /** One stream per version: a later package replaces an earlier one of the same version,
        and the displaced stream is closed. */
    void addUnderVersion (FirmwareCollection::Streams& streams, int version,
                          std::unique_ptr<juce::InputStream> stream)
    {
        jassert (version >= 0 && stream != nullptr);
        streams[version] = std::move (stream);
    }

    /** A package is kept as the bytes that were verified, never reopened: a file rewritten
        after start-up cannot change what a send reads. A refused one leaves its reason in the log. */
    template <typename Source>
    void addIfVerified (FirmwareCollection::Streams& streams, Source& package, const juce::String& packageName)
    {
        FirmwarePackage::Verification verification;

        if (auto held = FirmwarePackage::readVerified (package, verification))
            addUnderVersion (streams, verification.version, std::move (held));
        else
            kvu_log ("Firmware package '" + packageName + "' refused: " + verification.refusal);
    }
}

std::unique_ptr<juce::ZipFile> FirmwareCollection::openApplicationArchive()
{
    const auto applicationFile = FirmwarePackage::ApplicationFile::get();

    if (! applicationFile.existsAsFile())
        return {};

    juce::FileInputStream probe (applicationFile);

    if (! probe.openedOk() || ! FirmwarePackage::hasReadableDirectory (probe))
        return {};

    // The program's own archive with a name that cannot be read is damaged as a whole.
    if (const auto unreadable = FirmwarePackage::firstUnreadableName (probe); unreadable >= 0)
    {
        kvu_log ("Application archive not read: the name of member " + juce::String (unreadable + 1) + " is not valid UTF-8");
        return {};
    }

    return std::make_unique<juce::ZipFile> (applicationFile);
}

void FirmwareCollection::addFromMemory (const PackagesInMemory& packages, Streams& streams)
{
    for (size_t i = 0; i < packages.size(); ++i)
    {
        // Read into a copy of its own, held for the life of the collection like a file's bytes.
        juce::MemoryInputStream package (packages[i], false);
        addIfVerified (streams, package, "held in memory #" + juce::String (i + 1));
    }
}

void FirmwareCollection::addFromArchive (juce::ZipFile& archive, const juce::String& shortName, Streams& streams)
{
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

void FirmwareCollection::addFromFileOrFolder (const juce::File& fileOrFolder, const juce::String& shortName, Streams& streams)
{
    if (fileOrFolder.isDirectory())
        addFromFiles (fileOrFolder.findChildFiles (juce::File::findFiles, false, "*.mfw"), shortName, streams);
    else if (fileOrFolder.exists())     // a folder of the list that is not there is no refusal
        addIfVerified (streams, fileOrFolder, fileOrFolder.getFullPathName());
}

void FirmwareCollection::addFromFiles (const juce::Array<juce::File>& files, const juce::String& shortName, Streams& streams)
{
    for (const auto& file : files)
    {
        // Only files are candidates: a folder (or a link to one) is never searched from
        // here, so a link that loops back to its own folder cannot recurse.
        if (file.getFileName().contains (shortName) && ! file.isDirectory())
            addFromFileOrFolder (file, shortName, streams);
    }
}

void FirmwareCollection::addFromPaths (const juce::StringArray& paths, const juce::String& shortName, Streams& streams)
{
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            addFromFileOrFolder (juce::File (path), shortName, streams);
}
