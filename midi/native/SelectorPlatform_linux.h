#pragma once

// The Linux build follows pinned inputs by name and logs every pinned scan.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = false;
    inline constexpr bool searchesAgainForLostTarvexOutput = false;

    inline bool logsInputScanFor (unsigned short)   { return true; }
}
