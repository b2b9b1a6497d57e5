#pragma once

// The window goes without the menu bar on macOS.
namespace AppPlatform
{
    inline constexpr bool mainWindowHasMenuBar = false;
}
