#pragma once

#include "engine/FirmwareUpdater.h"

namespace test_support
{
    /** The system clock and one selector for the updaters of a test program that only read
        their definitions and packages and never start their engine. Nothing in it runs a
        thread, so it may go with the program's other statics at exit. */
    inline FirmwareUpdater::Collaborators idleCollaborators (FirmwareUpdaterCallback* callback = nullptr)
    {
        static FirmwareUpdater::SystemCollaborators shared;
        return shared.with (callback);
    }
}
