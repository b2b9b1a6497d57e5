#pragma once

// What the fuzz targets share: a lean definitions document, a scratch folder of the
// process's own, and a program file without an appended archive.
#include "engine/FirmwareUpdater.h"
#include "firmware/FirmwarePackage.h"

#include <cstdlib>
#include <unistd.h>

// libFuzzer's entry points, defined by each target.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace FuzzSupport
{
    /** The smallest document the parser accepts for the Orvane 44 CV: targets that fuzz the
        packages construct an updater from it, so each run costs what the packages cost. */
    inline const char* minimalDefinitions()
    {
        return R"(<FirmwareUpdaters>)"
               R"(<FirmwareUpdater deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" )"
               R"(fileNamePattern="orvane44-fw-" SHA256Check="true" consoleMode="false" )"
               R"(initialState="Idle" timeout="45" timeoutState="Idle">)"
               R"(<State name="Idle" pollingMode="none"/>)"
               R"(</FirmwareUpdater>)"
               R"(</FirmwareUpdaters>)";
    }

    inline const juce::String deviceName { "Orvane 44 CV" };

    /** A folder for this process's files (parallel fuzzing jobs each have their own), removed at exit. */
    inline juce::File scratchFolder()
    {
        // Never destroyed: the clean-up at exit runs after the statics are gone.
        static const juce::File* folder = []
        {
            auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getChildFile ("kvu-fuzz-" + juce::String ((int) getpid())));
            f->deleteRecursively();
            f->createDirectory();
            std::atexit ([] { scratchFolder().deleteRecursively(); });
            return f;
        }();

        return *folder;
    }

    /** Makes the updater look for its appended archive in this file for the life of the process
        (the fuzzer's own executable would otherwise be read by every construction). */
    inline void setApplicationFile (const juce::File& file)
    {
        static std::unique_ptr<FirmwarePackage::ApplicationFile::ScopedOverride> current;
        current.reset();
        current = std::make_unique<FirmwarePackage::ApplicationFile::ScopedOverride> (file);
    }

    inline void withoutApplicationArchive()
    {
        setApplicationFile (scratchFolder().getChildFile ("no-program"));
    }

    /** Stops the run with a message: libFuzzer keeps the input that got here. */
    [[noreturn]] inline void fail (const juce::String& what)
    {
        fprintf (stderr, "FINDING: %s\n", what.toRawUTF8());
        std::abort();
    }

    /** The targets are built with JUCE's assertions live (JUCE_LOG_ASSERTIONS): one that
        fires on outside input is a finding like a crash. */
    class FailingAssertions : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                fail (message);
        }
    };

    inline const bool assertionsAreFindings = []
    {
        // Never destroyed: a logger destroyed while current asserts, at exit.
        juce::Logger::setCurrentLogger (new FailingAssertions());
        return true;
    }();
}
