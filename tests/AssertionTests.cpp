// The tests are built with jassert live: a failed one fails the running test, whichever
// thread it fires on. Were jassert compiled out, or its report lost, these would fail.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <thread>

// JUCE's leak detector reports, at exit, each class with objects left: as a failed jassert.
#if ! JUCE_CHECK_MEMORY_LEAKS
 #error "The tests are built with JUCE's leak detector on"
#endif

TEST (AssertionTest, AFailedAssertionFailsTheTestOnAnyThread)
{
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE Assertion failure in AssertionTests.cpp");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassert (1 + 1 == 3); }).join(),
                                            "JUCE Assertion failure in AssertionTests.cpp");
}
