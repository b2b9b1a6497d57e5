// kvu report: the support report the window saves, on stdout or into a file.
#include "Kvu.h"
#include "MessageLoop.h"
#include "engine/SupportReport.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"

#include <iostream>

int Kvu::report (const Arguments& args)
{
    if (args.operands.size() > 1)
        throw Arguments::UsageError { juce::translate ("one FILE at most") };

    // The ports are listed as the other commands list them, on a message thread of kvu's own.
    MessageLoop loop;

    const TranscriptStore store (TranscriptStore::getDefaultFolder());
    SupportReport::Sources sources;
    sources.program = "kvu";
    sources.deviceName = deviceName;
    sources.packageFolders = ProgramFolders::getPackageFolders();
    SupportReport::addTranscripts (sources, nullptr, store);

    // The log kvu writes with --log, else the window's.
    const auto ownLog = kvu_log_current_file();
    sources.logFile = ownLog != juce::File() ? ownLog : kvu_log_file (deviceName);

    const auto text = SupportReport::make (sources);

    if (args.operands.isEmpty())
    {
        std::cout << text << std::flush;
        return ExitStatus::ok;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.operands[0]);

    if (! SupportReport::write (text, file))
        return fail (juce::translate ("the report cannot be written to %1").replace ("%1", file.getFullPathName().quoted()), ExitStatus::failed);

    return ExitStatus::ok;
}
