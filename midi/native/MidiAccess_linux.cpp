// Linux: every MIDI port goes through the ALSA sequencer, which may be missing or out of the
// user's reach.
#include "midi/MidiAccess.h"

#if JUCE_LINUX

#include "log/Logging.h"
#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Set once, before the first MIDI call; read by alsa-lib's calls from any thread.
    std::atomic<bool> firstMessageToStderr { false };

    extern "C"
    {
        // Installed as alsa-lib's error handler: expands the printf-style arguments itself and
        // logs the text alone, without the source position or error code.
        static void alsaMessageToLog (const char* file, int line, const char* function, int error, const char* format, ...)
        {
            juce::ignoreUnused (file, line, function, error);
            char text[512];
            va_list args;
            va_start (args, format);
            // Cuts a longer message to 511 bytes and its terminator, so text always ends within
            // the buffer.
            vsnprintf (text, sizeof (text), format, args);
            va_end (args);

            // exchange reads and clears the flag in one step: when several threads report at once,
            // only one message reaches stderr.
            if (firstMessageToStderr.exchange (false))
                std::fprintf (stderr, "ALSA lib %s\n", text);

            kvu_log ("ALSA: " + juce::String::fromUTF8 (text));
        }
    }

    juce::String groupName (gid_t gid)
    {
        if (auto* group = getgrgid (gid))
            return group->gr_name;

        // A group ID without an entry in the group database is shown as its number.
        return juce::String ((int) gid);
    }
}

// Returns an empty string when the device opens, otherwise a translated explanation for the user.
// stat tells a missing node from one that exists but refuses.
juce::String MidiAccess::describeSequencerProblem (const juce::File& sequencer)
{
    const auto path = sequencer.getFullPathName();
    struct stat info;

    if (stat (path.toRawUTF8(), &info) != 0)
        return juce::translate ("The ALSA sequencer %1 is missing: the snd-seq kernel module is not loaded"
                                " (or this system has no sound support), so no MIDI device can appear.\n\n"
                                "Load the module (as root: modprobe snd-seq), then start the updater again.").replace ("%1", path);

    // Actually opening it tests the access that counts, including ACLs that the mode bits from
    // stat don't show; the descriptor is closed at once.
    const int fd = open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    if (fd >= 0)
    {
        close (fd);
        return {};
    }

    // Saved first, because later library calls may overwrite errno.
    const auto error = errno;
    const juce::String reason (std::strerror (error));

    if (error == EACCES || error == EPERM)
    {
        const auto group = groupName (info.st_gid);
        return juce::translate ("This user may not open the ALSA sequencer %1 (%2), so no MIDI device can appear.\n\n"
                                "Add the user to the group \"%3\" that owns %1 (as root: usermod -a -G %3 <user>), "
                                "log in again, then start the updater again.")
                   .replace ("%1", path).replace ("%2", reason).replace ("%3", group);
    }

    return juce::translate ("The ALSA sequencer %1 cannot be opened (%2), so no MIDI device can appear.\n\n"
                            "Load the snd-seq kernel module (as root: modprobe snd-seq), then start the updater again.")
               .replace ("%1", path).replace ("%2", reason);
}

void MidiAccess::routeSystemMessagesToLog (SystemMessages first)
{
    // Set before the handler is installed, so that the first message already finds the choice.
    firstMessageToStderr = first == SystemMessages::firstOnStderrToo;
    snd_lib_error_set_handler (alsaMessageToLog);
}

#endif
