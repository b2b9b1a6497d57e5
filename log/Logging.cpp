#include "Logging.h"
#include "KvuVersion.h"

namespace
{
    const char* const logFolderName = "Kavrin Firmware Updater";
    const juce::int64 logSizeLimit = 1048576;

    // Owned; opened and closed on the message thread while no other thread logs.
    std::unique_ptr<juce::FileLogger> _logger;

    juce::String logFileName (const juce::String& deviceName)
    {
        return "kvu-" + deviceName.toLowerCase().removeCharacters (" ");
    }
}

juce::File kvu_log_file (const juce::String& deviceName)
{
    return juce::FileLogger::getSystemLogFileFolder()
             .getChildFile (logFolderName)
             .getChildFile (logFileName (deviceName));
}

void kvu_log_enable (juce::String deviceName)
{
    const auto welcome = "Kavrin Firmware Updater for " + deviceName + " v" KVU_APPLICATION_VERSION;

    _logger.reset();
    _logger.reset (juce::FileLogger::createDefaultAppLogger (logFolderName,
                                                              logFileName (deviceName),
                                                              welcome,
                                                              logSizeLimit));
}

void kvu_log (const juce::String&)
{
    // Diagnostic lines are deliberately dropped in this build.
}

void kvu_log_stop()
{
    _logger.reset();
}
