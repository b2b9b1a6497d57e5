// The product's diagnostic lines, caught on their way to the log: the linker sends every
// call of kvu_log in the product's objects here (--wrap) before the real one.
#include "AlsaTestBed.h"
#include "log/Logging.h"

namespace
{
    std::mutex lineLock;
    juce::StringArray lines;
}

extern "C" void __real__Z7kvu_logRKN4juce6StringE (const juce::String& line);
extern "C" void __wrap__Z7kvu_logRKN4juce6StringE (const juce::String& line);

extern "C" void __wrap__Z7kvu_logRKN4juce6StringE (const juce::String& line)
{
    {
        const std::lock_guard<std::mutex> sl (lineLock);
        lines.add (line);
    }

    __real__Z7kvu_logRKN4juce6StringE (line);
}

juce::StringArray LogLines::get()
{
    const std::lock_guard<std::mutex> sl (lineLock);
    return lines;
}

void LogLines::clear()
{
    const std::lock_guard<std::mutex> sl (lineLock);
    lines.clear();
}

bool LogLines::waitFor (const juce::String& part, int timeoutMs)
{
    return test_support::pumpUntil ([&] { return get().joinIntoString ("\n").contains (part); }, timeoutMs);
}
