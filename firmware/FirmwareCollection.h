#pragma once

#include "VerifiedPackage.h"
#include "log/TranslatableText.h"

#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <vector>

/*
    Finding the verified firmware packages of one device: in memory, in the application's
    appended archive, in files and in folders. Every package is read whole and verified
    (FirmwarePackage::readVerified); only what passed, and holds every member the device's
    sends read (Needs), is kept, one package per version. A refused package hands its reason
    to kvu_log.

    The add functions may be called on any thread, each with streams of its own: they
    keep no state.
*/
namespace FirmwareCollection
{
    /** The accepted packages by version: a later one of the same version replaces an earlier one. */
    using Packages = std::map<int, std::shared_ptr<const VerifiedPackage>>;

    /** Whole packages (.mfw bytes) held in memory instead of in a file. */
    using PackagesInMemory = std::vector<juce::MemoryBlock>;

    /** What a package must be to be of use to one device. */
    struct Needs
    {
        /** The short name a package file or archive member must carry for the device
            (getDeviceShortName); packages held in memory have no name and need none. */
        juce::String shortName;

        /** The message kinds of the device's firmware sends: each names a member
            (getFirmwareMemberName, with the package's version text) that the package must
            hold, or it is refused. */
        juce::StringArray sentMessageKinds;
    };

    /** The reason a verified package is of no use to the device, or the empty text when it
        holds every member that the device's sends read. */
    TranslatableText findMissingMember (const VerifiedPackage& package, const Needs& needs);

    /** Adds every package held in memory that passes, in order; each is read into bytes of
        its own, so the packages need not outlive the collection. */
    void addFromMemory (const PackagesInMemory& packages, const Needs& needs, Packages& collected);

    /** Adds every member of the archive whose name ends in .mfw (in any case) and contains
        the short name, and that claims no more than FirmwarePackage::maxPackageBytes, in the
        archive's order. A member whose name is not valid UTF-8 is passed over. */
    void addFromArchive (juce::ZipFile& archive, const Needs& needs, Packages& collected);

    /** Adds a package file, whatever its name, or of a folder every file directly in it that
        matches *.mfw and whose own name contains the short name (addFromFiles). A path that
        does not exist adds nothing, and is no refusal. */
    void addFromFileOrFolder (const juce::File& fileOrFolder, const Needs& needs, Packages& collected);

    /** Adds each file of the list whose name contains the short name, in order; folders (and
        links to them) are passed over, so nothing is searched below the list. */
    void addFromFiles (const juce::Array<juce::File>& files, const Needs& needs, Packages& collected);

    /** Every absolute path of the list, as a file or a folder; other entries are passed over. */
    void addFromPaths (const juce::StringArray& paths, const Needs& needs, Packages& collected);

    /** Returns the application file's appended archive when it has one that can be read,
        else null. A folder (an application bundle) carries its packages as files instead.
        Message thread: it reads FirmwarePackage::ApplicationFile. */
    std::unique_ptr<juce::ZipFile> openApplicationArchive();
}
