#pragma once

/**
    The few choices in which the selector of each platform's build differs, one file per
    platform in native/. Each defines, in namespace SelectorPlatform:

    - followsPinnedInputByPosition: a pinned input is the port at its pinned position, under
      whatever name it has there now; otherwise it is the port of its pinned name, wherever
      that is now (positions change when other devices come and go).
    - logsInputScanFor (model): whether an inquiry on a pinned input is logged, for the model
      of the device ID inquired (null: none of DeviceModels).
    - searchesAgainForLostOutputOf (model): whether a device of this model whose pinned output
      has gone is searched for on every output again.

    What sets a model apart here is a flag of its row in DeviceModels.
*/
#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include "midi/native/SelectorPlatform_windows.h"
#elif JUCE_MAC
 #include "midi/native/SelectorPlatform_mac.h"
#else
 #include "midi/native/SelectorPlatform_linux.h"
#endif
