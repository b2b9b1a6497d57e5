// Test entry point: points HOME at a fresh temporary folder before JUCE starts, so no
// test ever touches the real user's desktop, home or log folder, and makes the main
// thread the message thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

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

            const auto trace = juce::SystemStats::getStackBacktrace();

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

// Declared for the ALSA tests, which rename it (main=kvuTestMain) to run it in their test bed.
int main (int argc, char** argv);

int main (int argc, char** argv)
{
    std::string base = "/tmp";
    if (const char* t = std::getenv ("KVU_TEST_TMP"))
    {
        base = t;
        juce::File (base).createDirectory();
    }

    std::string pattern = base + "/kvu-home-XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back (0);

    if (mkdtemp (buffer.data()) == nullptr)
        return 2;

    const juce::File home (buffer.data());
    setenv ("HOME", buffer.data(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DESKTOP_DIR");
    unsetenv ("XDG_DATA_HOME");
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
