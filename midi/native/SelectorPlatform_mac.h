#pragma once

#include "midi/DeviceModels.h"

// The macOS build follows pinned inputs by name, logs the pinned scan only of the models
// whose row asks for it, and leaves a lost pinned output pinned.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = false;

    inline bool logsInputScanFor (const DeviceModel* model)          { return model != nullptr && model->pinnedScanAlwaysLogged; }
    inline bool searchesAgainForLostOutputOf (const DeviceModel*)    { return false; }
}
