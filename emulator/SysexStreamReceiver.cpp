#include "SysexStreamReceiver.h"
#include "DeviceProtocol.h"

SysexStreamReceiver::SysexStreamReceiver (Listener& l) : listener (l) {}

void SysexStreamReceiver::feed (juce::uint8 byte)
{
    // A real-time byte (clock, active sensing: another program on a shared port) may come
    // between any two bytes, also inside a SysEx message; a device's MIDI parser takes it
    // apart from the message around it.
    if (byte >= 0xF8)
        return;

    if (inStream)
    {
        appendToStream (byte);
        return;
    }

    if (byte == DeviceProtocol::sysexStart)
    {
        // A new status byte ends whatever unfinished message came before it.
        pending.assign (1, byte);
        return;
    }

    if (pending.empty())
        return;

    pending.push_back (byte);

    if (byte == DeviceProtocol::sysexEnd)
    {
        Bytes message;
        message.swap (pending);

        if (listener.isCommand (message))
            listener.commandReceived (message);
        else if (message.size() > DeviceProtocol::longestCommand)
        {
            pending.swap (message);
            startStream();
        }

        return;
    }

    if (pending.size() > DeviceProtocol::longestCommand)
        startStream();
}

void SysexStreamReceiver::startStream()
{
    inStream = true;
    stream.clear();
    lastMessageStart = 0;
    expectedLength = listener.streamStarted();

    Bytes first;
    first.swap (pending);

    for (auto b : first)
        if (inStream)
            appendToStream (b);
}

void SysexStreamReceiver::appendToStream (juce::uint8 byte)
{
    stream.push_back (byte);

    if (byte == DeviceProtocol::sysexStart)
        lastMessageStart = stream.size() - 1;

    if (byte == DeviceProtocol::sysexEnd && stream.size() - lastMessageStart <= DeviceProtocol::longestCommand)
    {
        const Bytes last (stream.begin() + (std::ptrdiff_t) lastMessageStart, stream.end());

        if (listener.isCommand (last))
        {
            stream.resize (lastMessageStart);
            endStream (StreamEnd::command);
            listener.commandReceived (last);
            return;
        }
    }

    if (expectedLength > 0 && stream.size() >= expectedLength)
        endStream (StreamEnd::expectedLength);
}

void SysexStreamReceiver::endStream (StreamEnd end)
{
    if (! inStream)
        return;

    inStream = false;
    Bytes finished;
    finished.swap (stream);
    listener.streamEnded (finished, end);
}

void SysexStreamReceiver::reset()
{
    pending.clear();
    endStream (StreamEnd::interrupted);
}
