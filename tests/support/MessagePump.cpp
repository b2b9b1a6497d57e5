#include "MessagePump.h"

namespace test_support
{
    bool pumpUntil (std::function<bool()> done, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }
}
