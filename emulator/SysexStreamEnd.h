#pragma once

/** How a firmware stream that an emulated device received came to its end. */
enum class SysexStreamEnd
{
    expectedLength,   // it reached the length the listener expects
    pause,            // no byte arrived for a while
    command,          // a command followed it
    interrupted       // the device went away during it
};
