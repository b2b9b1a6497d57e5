// Windows and macOS: a window can always be shown, MIDI needs no permission, and the
// system opens a folder in its file manager.
#include "../AppPlatform.h"

bool AppPlatform::canShowWindows (const juce::String&)
{
    return true;
}

void AppPlatform::explainMissingMidiAccess() {}

bool AppPlatform::openInFileManager (const juce::File& folder)
{
    return folder.startAsProcess();
}
