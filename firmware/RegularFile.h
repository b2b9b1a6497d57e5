#pragma once

#include <juce_core/juce_core.h>

/** True for a regular file. Files from outside (definitions, packages) are read only when
    this holds: a FIFO or a device of that name could block or never end when read.
    A link counts as what it leads to. Any thread. */
bool isRegularFile (const juce::File& file);
