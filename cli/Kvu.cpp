#include "Kvu.h"
#include "KvuVersion.h"
#include "midi/DeviceModels.h"

#include <iostream>

const juce::String Kvu::deviceName (DeviceModels::product.name);

juce::String Kvu::versionText()
{
    return "kvu " KVU_APPLICATION_VERSION;
}

int Kvu::fail (const juce::String& message, int status)
{
    std::cerr << "kvu: " << message << std::endl;
    return status;
}

void Kvu::printJson (const juce::var& document)
{
    std::cout << juce::JSON::toString (document, false) << std::endl;
}

MidiAccess::Notice Kvu::checkMidiAccess (const Arguments& args)
{
    if (args.has ("--simulate"))
        return {};

    return MidiAccess::check (MidiAccess::platformRules());
}

void Kvu::printNotice (const MidiAccess::Notice& notice)
{
    if (notice.title.isNotEmpty())
        std::cerr << "kvu: " << notice.title << ": " << notice.message << std::endl;
}

juce::var Kvu::noticeJson (const MidiAccess::Notice& notice)
{
    if (notice.title.isEmpty())
        return {};

    auto* object = new juce::DynamicObject();
    object->setProperty ("title", notice.title);
    object->setProperty ("message", notice.message);
    return juce::var (object);
}

juce::String Kvu::portName (const juce::String& nameOrNumber, const juce::StringArray& names)
{
    if (nameOrNumber == MIDIPortsSelector::anyPortName || names.contains (nameOrNumber))
        return nameOrNumber;

    const auto number = nameOrNumber.getIntValue();

    if (nameOrNumber.containsOnly ("0123456789") && juce::isPositiveAndNotGreaterThan (number, names.size()) && number > 0)
        return names[number - 1];

    return {};
}
