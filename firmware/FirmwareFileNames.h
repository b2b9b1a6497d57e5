#pragma once

#include <juce_core/juce_core.h>

/*
    The naming rules of firmware packages: file names give extensions and versions,
    device names give the short name a package file must carry, and the send
    instructions name the firmware members they read.

    The folder separator is the platform's (juce::File::getSeparatorChar()). Every
    function here only computes from its arguments: any thread.
*/

/** The name without any folder part and without its extension. A full stop at the
    first position of the name (".sha") is not taken as an extension. */
juce::String getFileNameWithoutExtension (juce::String const& name);

/** The extension with its full stop (".sha", ".MFW"), or the empty text when the name
    has none or its last full stop lies in a folder part. */
juce::String getFileExtension (juce::String const& name);

/** The version number carried by a file name (orvane44-1.3.2.sha gives 1030299), or -1
    when the name carries none. */
int versionFromFileName (juce::String const& name);

/** The short name that package files of a built-in device model must contain
    ("orvane" for "Orvane 44 CV"); empty for any other device, which imposes none.
    This, from the device model, is the only rule for which package files belong to a
    device: a definitions document's fileNamePattern is not consulted. */
juce::String getDeviceShortName (juce::String const& deviceName);

/** The firmware member that a send instruction reads: its message kind with every
    "$(version)" replaced by the selected version text, followed by ".syx". */
juce::String getFirmwareMemberName (juce::String const& messageKind, juce::String const& version);
