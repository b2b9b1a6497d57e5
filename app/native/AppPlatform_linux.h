#pragma once

// Linux follows the Windows build: the menu bar is the only way into advanced mode.
namespace AppPlatform
{
    inline constexpr bool mainWindowHasMenuBar = true;
}
