#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <vector>

/*
    Finding the verified firmware packages of one device: in memory, in the application's
    appended archive, in files and in folders. Every package is read whole and verified
    (FirmwarePackage::readVerified); only what passed is kept, one stream per version. A
    refused package hands its reason to kvu_log.

    shortName is the short name a package file or archive member must carry for the
    device (getDeviceShortName); packages held in memory have no name and need none.
*/
namespace FirmwareCollection
{
    /** The accepted packages by version: a later one of the same version replaces an earlier one. */
    using Streams = std::map<int, std::unique_ptr<juce::InputStream>>;

    /** Whole packages (.mfw bytes) held in memory instead of in a file. */
    using PackagesInMemory = std::vector<juce::MemoryBlock>;

    void addFromMemory (const PackagesInMemory& packages, Streams& streams);
    void addFromArchive (juce::ZipFile& archive, const juce::String& shortName, Streams& streams);
    void addFromFileOrFolder (const juce::File& fileOrFolder, const juce::String& shortName, Streams& streams);
    void addFromFiles (const juce::Array<juce::File>& files, const juce::String& shortName, Streams& streams);

    /** Every absolute path of the list, as a file or a folder; other entries are passed over. */
    void addFromPaths (const juce::StringArray& paths, const juce::String& shortName, Streams& streams);

    /** The application file's appended archive when it has one that can be read, else null.
        A folder (an application bundle) carries its packages as files instead. */
    std::unique_ptr<juce::ZipFile> openApplicationArchive();
}
