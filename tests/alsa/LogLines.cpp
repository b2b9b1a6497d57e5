// The product's diagnostic lines, received through kvu_log's sink from the start of the program.
#include "AlsaTestBed.h"
#include "log/Logging.h"

namespace
{
    std::mutex lineLock;
    juce::StringArray lines;

    // Declared after the lock and the list, so both are constructed before the sink can use them.
    struct SinkSetter
    {
        SinkSetter()
        {
            kvu_log_set_sink ([] (const juce::String& line)
            {
                const std::lock_guard<std::mutex> sl (lineLock);
                lines.add (line);
            });
        }
    } sinkSetter;
}

juce::StringArray LogLines::get()
{
    const std::lock_guard<std::mutex> sl (lineLock);
    // The copy is made before the lock is released.
    return lines;
}

void LogLines::clear()
{
    const std::lock_guard<std::mutex> sl (lineLock);
    lines.clear();
}

bool LogLines::waitFor (const juce::String& part, int timeoutMs)
{
    // Lines already held count too, so call clear() first to wait for a new one. Each check
    // searches a fresh copy, without holding the lock during the search.
    return test_support::pumpUntil ([&] { return get().joinIntoString ("\n").contains (part); }, timeoutMs);
}
