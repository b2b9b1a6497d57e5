#pragma once

/**
    The few choices in which the application of each platform's build differs. The
    constants live in native/AppPlatform_<platform>.h, the functions in the matching
    native/AppPlatform_<platform>.cpp, which the build picks for its platform.

    - mainWindowHasMenuBar: the main window carries the "Preferences" menu bar, the only
      way into advanced mode; without it the window is as high as its panel.
*/
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #include "native/AppPlatform_windows.h"
#elif JUCE_MAC
 #include "native/AppPlatform_mac.h"
#else
 #include "native/AppPlatform_linux.h"
#endif

namespace AppPlatform
{
    /** False, once the reason has gone to the standard error, when this session cannot
        show a window at all. */
    bool canShowWindows (const juce::String& applicationName);

    /** Where the system's MIDI may be out of the user's reach, says why, once, over the
        window and in the log (MidiAccess::check, whose reason kvu gives too). Does nothing
        when the application is already quitting. Shared by the platforms (AppPlatform.cpp). */
    void explainMissingMidiAccess();

    /** The notice of explainMissingMidiAccess, shared by the platforms: the message in
        the log (its paragraphs as one line) and in an alert of its own. */
    void showMidiNotice (const juce::String& title, const juce::String& message);

    /** Where JUCE's list of the system's typefaces leaves out font collections (Linux: .ttc
        files, in which Debian ships its CJK fonts), loads the regular face of this family
        from the first collection in the system's or the user's font folders whose first face
        it is; null when there is none, and on the other platforms. Message thread. */
    juce::Typeface::Ptr loadTypefaceFromCollection (const juce::String& family);

    /** Shows a folder in the desktop's file manager; false when it could not be started. */
    bool openInFileManager (const juce::File& folder);

    /** Where the system may leave a window's repaints undone (Windows under Wine), makes
        sure that the application's windows show what they draw; where JUCE paints on a timer
        whether anything changed or not (Linux), paints only what changed; until JUCE shuts
        down. Call once, on the message thread, before the first window is made. Does
        nothing elsewhere. */
    void keepWindowsPainted();
}
