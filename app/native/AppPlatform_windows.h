/*
 * Gives the main window its menu bar on Windows.
 */
#pragma once

namespace AppPlatform
{
    inline constexpr bool mainWindowHasMenuBar = true;
}
