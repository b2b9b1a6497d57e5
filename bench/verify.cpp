// Verification of a package the size of the one the program carries (three members,
// 1.6 MB): time per verification beside sha256sum over the same member bytes, and the
// peak memory that verifying adds; then the same with the members' bytes kept, as the
// collection verifies each package once. Synthetic bytes only.
//
//   bench_verify            builds the package in a temporary folder and measures
//   bench_verify --verify F measures verifying package F alone (run by the first form in a
//                           fresh process, so building the package does not count in its peak)
#include "firmware/FirmwarePackage.h"
#include "support/TestPackages.h"

#include <iostream>

namespace
{
    juce::int64 statusKiB (const char* field)
    {
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith (field))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    int verifyOnly (const juce::File& package)
    {
        const auto peakBefore = statusKiB ("VmHWM");
        constexpr int runs = 20;
        int version = -1;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < runs; ++i)
            version = FirmwarePackage::verify (package).version;   // what checkFirmwareFile returns

        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / runs;
        const auto peakAfter = statusKiB ("VmHWM");

        std::cout << "checkFirmwareFile:     " << juce::String (elapsed, 2) << " ms per package (mean of "
                  << runs << "), version " << version << "\n"
                  << "peak memory:           " << peakBefore << " KiB before, " << peakAfter
                  << " KiB after (+" << (peakAfter - peakBefore) << " KiB)\n";

        // What the collection does once per package: verify and keep the members' bytes, which
        // every send reads from then on.
        std::shared_ptr<const VerifiedPackage> kept;
        const auto keptStart = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < runs; ++i)
        {
            FirmwarePackage::Verification verification;
            kept.reset();   // one package held at a time, as the collection holds one of a version
            kept = FirmwarePackage::readVerified (package, verification);
        }

        const auto keptElapsed = (juce::Time::getMillisecondCounterHiRes() - keptStart) / runs;
        const auto peakKept = statusKiB ("VmHWM");
        juce::int64 keptBytes = 0;

        if (kept != nullptr)
            for (const auto& member : kept->getMembers())
                keptBytes += member.getSize();

        std::cout << "readVerified:          " << juce::String (keptElapsed, 2) << " ms per package (mean of "
                  << runs << "), " << keptBytes << " member bytes kept; peak memory +" << (peakKept - peakAfter)
                  << " KiB over checkFirmwareFile's\n";
        return version >= 0 && kept != nullptr ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--verify")
        return verifyOnly (juce::File (juce::String::fromUTF8 (argv[2])));

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();

    const std::pair<const char*, size_t> members[] = {
        { "orvane44-fw2-1.3.2.syx", 359740 },
        { "orvane44-fw3-1.3.2.syx", 1016 },
        { "orvane44-fw4-1.3.2.syx", 1230983 },
    };

    std::vector<PackageWriter::Member> packageMembers;

    for (const auto& [name, size] : members)
    {
        const auto bytes = TestPackages::syntheticFirmware (size, (int) size);
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        packageMembers.push_back ({ name, bytes });
    }

    juce::MemoryBlock packageBytes;

    if (PackageWriter::buildPackage ("orvane44-1.3.2.sha", packageMembers, packageBytes).failed())
        return 1;

    const auto package = folder.getChildFile ("orvane44-1.3.2.mfw");
    package.replaceWithData (packageBytes.getData(), packageBytes.getSize());

    std::cout << "package:               " << package.getSize() << " bytes, 3 stored members\n" << std::flush;

    juce::ChildProcess verifier;
    verifier.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                        "--verify", package.getFullPathName() });
    std::cout << verifier.readAllProcessOutput() << std::flush;
    verifier.waitForProcessToFinish (60000);

    // sha256sum over the same member bytes, one process per run as a user would run it.
    constexpr int runs = 20;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < runs; ++i)
    {
        juce::ChildProcess sum;
        sum.start (juce::StringArray { "sha256sum", "--binary",
                                       folder.getChildFile (members[0].first).getFullPathName(),
                                       folder.getChildFile (members[1].first).getFullPathName(),
                                       folder.getChildFile (members[2].first).getFullPathName() });
        sum.readAllProcessOutput();
        sum.waitForProcessToFinish (60000);
    }

    std::cout << "sha256sum (3 members): " << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / runs, 2)
              << " ms per run (mean of " << runs << ", process start included)\n";

    folder.deleteRecursively();
    return verifier.getExitCode() == 0 ? 0 : 1;
}
