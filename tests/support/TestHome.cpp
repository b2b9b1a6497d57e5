// Test entry point: points HOME at a fresh temporary folder before JUCE starts, so no
// test ever touches the real user's desktop, home or log folder, and makes the main
// thread the message thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <iostream>

namespace
{
    /** Hears of every failed jassert (the tests are built with JUCE_LOG_ASSERTIONS) and
        fails the test that is running, on whichever thread it fired. One that fires
        outside any test, such as JUCE's leak detector at exit, fails the whole run. */
    class FailingAssertions : public juce::Logger
    {
    public:
        void logMessage (const juce::String& message) override
        {
            if (! message.startsWith ("JUCE Assertion failure"))
            {
                std::cerr << message << std::endl;
                return;
            }

           #if JUCE_MINGW
            // JUCE has no backtrace for MinGW: its getStackBacktrace asserts there, which
            // would land here again, without end, until the stack overflows.
            const juce::String trace;
           #else
            const auto trace = juce::SystemStats::getStackBacktrace();
           #endif

            if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            {
                ADD_FAILURE() << message << "\n" << trace;
                return;
            }

            std::cerr << message << " outside any test\n" << trace << std::endl;
            std::_Exit (1);
        }
    };
}

namespace
{
    void setVariable (const char* name, const juce::String& value)
    {
       #if JUCE_WINDOWS
        _putenv_s (name, value.toRawUTF8());
       #else
        setenv (name, value.toRawUTF8(), 1);
       #endif
    }

    void unsetVariable (const char* name)
    {
       #if JUCE_WINDOWS
        _putenv_s (name, "");   // an empty value removes it
       #else
        unsetenv (name);
       #endif
    }

    /** A new folder of this process's own under KVU_TEST_TMP (when it is an absolute path
        here) or the system's temporary folder. */
    juce::File makeTemporaryHome()
    {
        const auto base = juce::SystemStats::getEnvironmentVariable ("KVU_TEST_TMP", {});
        auto parent = juce::File::isAbsolutePath (base) ? juce::File (base)
                                                         : juce::File::getSpecialLocation (juce::File::tempDirectory);
        parent.createDirectory();

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // createDirectory succeeds on a folder that exists: the name must be new.
            auto home = parent.getChildFile ("kvu-home-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

            if (! home.exists() && home.createDirectory().wasOk())
                return home;
        }

        return {};
    }
}

// Declared for the ALSA tests, which rename it (main=kvuTestMain) to run it in their test bed.
int main (int argc, char** argv);

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();

    if (home == juce::File())
        return 2;

    // On Windows JUCE asks the system for the user's folders, and HOME leaves them alone:
    // there the tests run under Wine, whose prefix is a temporary folder.
    setVariable ("HOME", home.getFullPathName());
    unsetVariable ("XDG_CONFIG_HOME");
    unsetVariable ("XDG_DESKTOP_DIR");
    unsetVariable ("XDG_DATA_HOME");
    home.getChildFile ("Desktop").createDirectory();

    ::testing::InitGoogleTest (&argc, argv);

    // Never deleted: the leak detector's assertions come after main has returned.
    juce::Logger::setCurrentLogger (new FailingAssertions());

    int result;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
