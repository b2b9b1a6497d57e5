#pragma once

#include "midi/DeviceModels.h"

// The Linux build follows pinned inputs by name, logs every pinned scan, and leaves a lost
// pinned output pinned.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = false;

    inline bool logsInputScanFor (const DeviceModel*)                { return true; }
    inline bool searchesAgainForLostOutputOf (const DeviceModel*)    { return false; }
}
