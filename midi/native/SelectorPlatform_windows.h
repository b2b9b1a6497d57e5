#pragma once

// The Windows build follows pinned inputs by position, logs every pinned scan, and lets
// a Tarvex whose pinned output has gone be searched for again.
namespace SelectorPlatform
{
    inline constexpr bool followsPinnedInputByPosition = true;
    inline constexpr bool searchesAgainForLostTarvexOutput = true;

    inline bool logsInputScanFor (unsigned short)   { return true; }
}
