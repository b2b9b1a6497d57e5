/*
 * Pure string rules that let package collection select candidates by name, verification read a
 * version from the manifest's name, and both agree on member names.
 */
#include "FirmwareFileNames.h"
#include "midi/DeviceModels.h"
#include "midi/FirmwareVersion.h"

juce::String getFileNameWithoutExtension (juce::String const& name)
{
    // Without a separator lastIndexOfChar gives -1, so the name starts at 0.
    const auto start = name.lastIndexOfChar (juce::File::getSeparatorChar()) + 1;
    const auto dot = name.lastIndexOfChar ('.');

    if (start < dot)
        return name.substring (start, dot);

    return name.substring (start);
}

juce::String getFileExtension (juce::String const& name)
{
    const auto dot = name.lastIndexOfChar ('.');
    const auto separator = name.lastIndexOfChar (juce::File::getSeparatorChar());

    // Both are -1 when neither character occurs, so the strict comparison yields the empty text.
    if (separator < dot)
        return name.substring (dot);

    return {};
}

int versionFromFileName (juce::String const& name)
{
    const auto base = getFileNameWithoutExtension (name);
    // Without a "-" the whole base comes back, so an unchanged length below means no marker was
    // found.
    const auto version = base.fromLastOccurrenceOf ("-", false, false).replace ("fw.", {});

    // Neither a "-" nor a "fw." marks a version in this name.
    if (version.length() == base.length())
        return -1;

    return FirmwareVersion::toNumber (version);
}

juce::String getDeviceShortName (juce::String const& deviceName)
{
    const auto* model = DeviceModels::find (deviceName);
    return model != nullptr ? juce::String (model->shortName) : juce::String();
}

juce::String getFirmwareMemberName (juce::String const& messageKind, juce::String const& version)
{
    return messageKind.replace ("$(version)", version) + ".syx";
}
