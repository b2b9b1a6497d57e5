/*
 * Splits what the commands tell: JSON documents go to stdout, errors and MIDI notices to stderr
 * after "kvu: ". A notice with an empty title means there is nothing to tell; checkMidiAccess()
 * can return one, and printNotice() and noticeJson() test for it. Other helpers align captions on
 * a terminal and turn a port argument into a port name.
 */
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

    // The var returned below shares ownership of this reference-counted object, so nothing here
    // deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("title", notice.title);
    object->setProperty ("message", notice.message);
    return juce::var (object);
}

namespace
{
    /** The columns a text takes on a terminal: two for each wide (East Asian) character. */
    int columnsOf (const juce::String& text)
    {
        int columns = 0;

        for (auto c : text)
        {
            const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) || (c >= 0xac00 && c <= 0xd7a3)
                           || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60)
                           || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x20000 && c <= 0x3fffd);
            columns += wide ? 2 : 1;
        }

        return columns;
    }
}

juce::StringArray Kvu::lineUp (const juce::StringArray& captions)
{
    // "Device:" and "Mode:" take 7 and 5 columns, so width becomes 8 and they get 1 and 3 blanks.
    int width = 0;

    for (const auto& caption : captions)
        width = juce::jmax (width, columnsOf (caption) + 1);

    juce::StringArray padded;

    for (const auto& caption : captions)
        padded.add (caption + juce::String::repeatedString (" ", width - columnsOf (caption)));

    return padded;
}

juce::String Kvu::portName (const juce::String& nameOrNumber, const juce::StringArray& names)
{
    // An exact name wins over a number, so a port called "2" is found by its name first.
    if (nameOrNumber == MIDIPortsSelector::anyPortName || names.contains (nameOrNumber))
        return nameOrNumber;

    const auto number = nameOrNumber.getIntValue();

    // The digits test keeps out text such as "2nd", which getIntValue() reads as 2. Zero needs its
    // own test because isPositiveAndNotGreaterThan() accepts it.
    if (nameOrNumber.containsOnly ("0123456789") && juce::isPositiveAndNotGreaterThan (number, names.size()) && number > 0)
        return names[number - 1];

    return {};
}
