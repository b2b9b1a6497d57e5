// The package file on the desktop is rewritten in place while the program runs: the device
// must receive exactly the bytes that were verified at start-up, never the new ones. Runs the
// test build of the program, whose MIDI leads to an emulated device.
#include "GuiTestSupport.h"
#include "support/TestPackages.h"
#include <gtest/gtest.h>

namespace
{
    juce::MemoryBlock memberOf (const juce::File& package, const juce::String& name)
    {
        juce::ZipFile zip (package);
        juce::MemoryBlock bytes;

        if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (zip.getIndexOfFileName (name)) })
            in->readIntoMemoryBlock (bytes);

        return bytes;
    }

    /** Same length, other bytes: SysEx-framed, so the rewritten package is as valid as the first. */
    juce::MemoryBlock otherBytes (const juce::MemoryBlock& original)
    {
        juce::MemoryBlock other (original);

        for (size_t i = 1; i + 1 < other.getSize(); ++i)
            other[i] = (char) ((other[i] + 0x2b) & 0x7f);

        return other;
    }
}

TEST (RewrittenPackage, TheDeviceReceivesTheBytesVerifiedAtStartUp)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto streams = home.getChildFile ("simulated-device-streams");
    const auto state = home.getChildFile ("simulated-window-state");
    streams.deleteRecursively();
    state.deleteFile();

    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    const auto verified = memberOf (package, "orvane44-fw2-1.3.2.syx");
    ASSERT_GT (verified.getSize(), 2u);

    // The replacement: a valid package of the same version whose members differ.
    auto elsewhere = home.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    auto replacement = gui_test::writePackage (elsewhere, "1.3.2", [&] (const juce::String& kind)
                                               { return otherBytes (memberOf (package, "orvane44-" + kind + "-1.3.2.syx")); });
    juce::MemoryBlock replacementBytes;
    ASSERT_TRUE (replacement.loadFileAsData (replacementBytes));

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (KVU_SIMULATED_PROGRAM, 0));

    auto field = [&] (const juce::String& id)
    {
        for (auto line : juce::StringArray::fromLines (state.loadFileAsString()))
            if (line.startsWith (id + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return juce::String();
    };

    ASSERT_TRUE (gui_test::pumpUntil ([&] { return field ("InstalledVersion") == "1.3.1"; }, 30000))
        << "the device was not found: " << state.loadFileAsString();

    ASSERT_TRUE (TestPackages::overwriteInPlace (package, replacementBytes));
    ASSERT_FALSE (memberOf (package, "orvane44-fw2-1.3.2.syx") == verified);

    home.getChildFile ("simulated-device-command").replaceWithText ("bootloader");
    const auto dsp = streams.getChildFile ("1.syx");
    ASSERT_TRUE (gui_test::pumpUntil ([&] { return dsp.existsAsFile(); }, 90000))
        << "no firmware stream reached the device: " << state.loadFileAsString();

    juce::MemoryBlock received;
    ASSERT_TRUE (dsp.loadFileAsData (received));
    EXPECT_TRUE (received == juce::MemoryBlock (verified.getData(), verified.getSize() - 2))   // less the unsent tail
        << received.getSize() << " bytes received of " << verified.getSize() - 2;

    home.getChildFile ("simulated-device-command").replaceWithText ("quit");
    EXPECT_TRUE (program.waitForProcessToFinish (15000));
    package.deleteFile();
    elsewhere.deleteRecursively();
}
