#pragma once

/**
    Where each platform's build keeps what the program looks for beside itself and in the
    user's folders, one file per platform in native/. Each defines, in namespace FolderPlatform:

    - getShippedPackageFolder(): the packages shipped with the program.
    - getShippedDefinitionsFile(): the external definitions file shipped with the program;
      on macOS one on the desktop comes first.
    - getSystemPackageFolders (dataFolderName): the system's shared package folders.
    - getUserDataHome(): the user's data folder, under which the program keeps its own.
*/
#include <juce_core/juce_core.h>

namespace FolderPlatform
{
    /** The folder of the running executable. */
    inline juce::File getExecutableFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }
}

#if JUCE_WINDOWS
 #include "native/FolderPlatform_windows.h"
#elif JUCE_MAC
 #include "native/FolderPlatform_mac.h"
#else
 #include "native/FolderPlatform_linux.h"
#endif
