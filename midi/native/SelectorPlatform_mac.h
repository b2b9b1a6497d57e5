#pragma once

#include "midi/DeviceModels.h"

// The macOS build follows pinned inputs by name and logs the pinned scan of a Tarvex only.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = false;
    inline constexpr bool searchesAgainForLostTarvexOutput = false;

    inline bool logsInputScanFor (unsigned short deviceID)   { return deviceID == DeviceModels::tarvex.deviceID; }
}
