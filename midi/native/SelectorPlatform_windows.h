#pragma once

#include "midi/DeviceModels.h"

// The Windows build follows pinned inputs by position, logs every pinned scan, and lets a
// model whose row asks for it be searched for again when its pinned output has gone.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = true;

    inline bool logsInputScanFor (const DeviceModel*)                { return true; }
    inline bool searchesAgainForLostOutputOf (const DeviceModel* model)   { return model != nullptr && model->lostOutputSearchedAgain; }
}
