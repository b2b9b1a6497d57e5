// Collecting the verified firmware packages of one device.
#include "FirmwareCollection.h"
#include "FirmwareFileNames.h"
#include "FirmwarePackage.h"
#include "midi/FirmwareVersion.h"
#include "log/Logging.h"

namespace
{
    /** A package is kept as what was verified, never reopened: a file rewritten after start-up
        cannot change what a send reads. A later package replaces an earlier one of its version.
        A refused one leaves its reason in the log. */
    template <typename Source>
    void addIfVerified (FirmwareCollection::Packages& collected, const FirmwareCollection::Needs& needs,
                        Source& source, const juce::String& packageName)
    {
        FirmwarePackage::Verification verification;
        auto package = FirmwarePackage::readVerified (source, verification);
        auto refusal = package != nullptr ? FirmwareCollection::findMissingMember (*package, needs) : verification.refusal;

        if (refusal.isEmpty())
            collected[package->getVersion()] = std::move (package);
        else
            kvu_log ("Firmware package '" + packageName + "' refused: " + refusal.toEnglish());
    }
}

TranslatableText FirmwareCollection::findMissingMember (const VerifiedPackage& package, const Needs& needs)
{
    // The names the window and kvu select the package by.
    const auto version = FirmwareVersion::toText (package.getVersion());

    for (const auto& kind : needs.sentMessageKinds)
    {
        const auto name = getFirmwareMemberName (kind, version);

        if (package.findMember (name) == nullptr)
            return { NEEDS_TRANS ("firmware member '%1', which the updater sends, is not in the package"), { name } };
    }

    return {};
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

void FirmwareCollection::addFromMemory (const PackagesInMemory& packages, const Needs& needs, Packages& collected)
{
    for (size_t i = 0; i < packages.size(); ++i)
    {
        // Its members are kept as bytes of their own, held for the life of the collection like a file's.
        juce::MemoryInputStream package (packages[i], false);
        addIfVerified (collected, needs, package, "held in memory #" + juce::String (i + 1));
    }
}

void FirmwareCollection::addFromArchive (juce::ZipFile& archive, const Needs& needs, Packages& collected)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);

        if (! FirmwarePackage::hasReadableName (*entry)
             || getFileExtension (entry->filename).toLowerCase() != ".mfw"
             || ! entry->filename.contains (needs.shortName)
             || entry->uncompressedSize > FirmwarePackage::maxPackageBytes)
            continue;

        std::unique_ptr<juce::InputStream> package (archive.createStreamForEntry (i));

        if (package == nullptr)
            continue;

        addIfVerified (collected, needs, *package, entry->filename);
    }
}

void FirmwareCollection::addFromFileOrFolder (const juce::File& fileOrFolder, const Needs& needs, Packages& collected)
{
    if (fileOrFolder.isDirectory())
        addFromFiles (fileOrFolder.findChildFiles (juce::File::findFiles, false, "*.mfw"), needs, collected);
    else if (fileOrFolder.exists())     // a folder of the list that is not there is no refusal
        addIfVerified (collected, needs, fileOrFolder, fileOrFolder.getFullPathName());
}

void FirmwareCollection::addFromFiles (const juce::Array<juce::File>& files, const Needs& needs, Packages& collected)
{
    for (const auto& file : files)
    {
        // Only files are candidates: a folder (or a link to one) is never searched from
        // here, so a link that loops back to its own folder cannot recurse.
        if (file.getFileName().contains (needs.shortName) && ! file.isDirectory())
            addFromFileOrFolder (file, needs, collected);
    }
}

void FirmwareCollection::addFromPaths (const juce::StringArray& paths, const Needs& needs, Packages& collected)
{
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            addFromFileOrFolder (juce::File (path), needs, collected);
}
