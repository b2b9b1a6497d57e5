// Linux: an X display is needed, the ALSA sequencer may be out of the user's reach, and
// folders open with xdg-open.
#include "../AppPlatform.h"
#include "log/Logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String groupName (gid_t gid)
    {
        if (auto* group = getgrgid (gid))
            return group->gr_name;

        return juce::String ((int) gid);
    }

    // Why this user cannot open the ALSA sequencer, the one way to MIDI devices on Linux,
    // and what to do about it; empty when it opens.
    juce::String describeSequencerProblem (const juce::File& sequencer)
    {
        const auto path = sequencer.getFullPathName();
        struct stat info;

        if (stat (path.toRawUTF8(), &info) != 0)
            return "The ALSA sequencer " + path + " is missing: the snd-seq kernel module is not loaded"
                   " (or this system has no sound support), so no MIDI device can appear.\n\n"
                   "Load the module (as root: modprobe snd-seq), then start the updater again.";

        const int fd = open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
        {
            close (fd);
            return {};
        }

        const auto error = errno;
        const juce::String reason (std::strerror (error));

        if (error == EACCES || error == EPERM)
        {
            const auto group = groupName (info.st_gid);
            return "This user may not open the ALSA sequencer " + path + " (" + reason + "), so no MIDI device can appear.\n\n"
                   "Add the user to the group \"" + group + "\" that owns " + path
                   + " (as root: usermod -a -G " + group + " <user>), log in again, then start the updater again.";
        }

        return "The ALSA sequencer " + path + " cannot be opened (" + reason + "), so no MIDI device can appear.\n\n"
               "Load the snd-seq kernel module (as root: modprobe snd-seq), then start the updater again.";
    }
}

bool AppPlatform::canShowWindows (const juce::String& applicationName)
{
    // Without an X server JUCE finds no screen, and a window cannot even be placed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;

    const auto* display = std::getenv ("DISPLAY");
    std::cerr << applicationName << ": cannot open the X display "
              << (display != nullptr ? juce::String (display).quoted() : juce::String ("(DISPLAY is not set)"))
              << std::endl;
    return false;
}

void AppPlatform::explainMissingMidiAccess()
{
    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        return;

    // When the sequencer cannot be opened, no device can ever appear and the window would
    // wait for one in silence.
    const auto problem = describeSequencerProblem (juce::File ("/dev/snd/seq"));

    if (problem.isEmpty())
        return;

    showMidiNotice ("No MIDI Access", problem);
}

bool AppPlatform::openInFileManager (const juce::File& folder)
{
    // xdg-open gets the path as an argument of its own, where JUCE's startAsProcess would
    // hand it to a shell inside double quotes, which leave $, ` and \ active. Like
    // startAsProcess, the opener is not waited for: it may last as long as the file manager.
    const auto paths = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (auto& path : paths)
    {
        const auto opener = juce::File::createFileWithoutCheckingPath (path).getChildFile ("xdg-open");

        if (path.startsWithChar ('/') && access (opener.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            juce::ChildProcess process;
            return process.start (juce::StringArray { opener.getFullPathName(), folder.getFullPathName() }, 0);
        }
    }

    return false;
}

void AppPlatform::keepWindowsPainted() {}   // X11 paints what JUCE invalidates
