#include "SysexSender.h"
#include <cmath>

SysexSender::SysexSender (MidiPorts::Output& o, const juce::MemoryBlock& d,
                          float w, unsigned int p, int t)
    : juce::Thread ("SysexSender"),
      output (o), data (d), waitTime (w), packetSize (p), omittedTailBytes (t)
{
    jassert (packetSize > 0);
    startThread();
}

SysexSender::~SysexSender()
{
    stopThread (5000);
}

int SysexSender::getPauseMs (unsigned int length, float waitTime)
{
    const auto transmission = std::trunc ((float) length * 0.384f);
    return (int) std::trunc (transmission + waitTime);
}

void SysexSender::run()
{
    finished = false;
    bytesSent = 0;

    const auto step = (juce::int64) juce::jmax (1u, packetSize);
    auto remaining = (juce::int64) data.getSize() - omittedTailBytes;
    juce::int64 offset = 0;

    while (remaining > 0)
    {
        // Less than two full packets left: they go out as one, so no short packet trails.
        const auto length = (remaining < step || remaining - step < step) ? remaining : step;

        if (sendBlock (static_cast<const unsigned char*> (data.getData()), (unsigned int) offset, (unsigned int) length))
            break;

        offset += step;
        remaining -= length;
    }

    finished = true;
    progressEvent.signal();
}

bool SysexSender::sendBlock (const unsigned char* bytes, unsigned int offset, unsigned int length)
{
    // Raw bytes: the packet may begin or end anywhere inside a SysEx message.
    output.sendBytesNow (bytes + offset, length);

    // The pause gives the device the packet's time on the line. A stop request cuts it
    // short; the packet has gone out all the same, so it is counted.
    const auto end = juce::Time::getMillisecondCounterHiRes() + getPauseMs (length, waitTime);

    while (! threadShouldExit())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0)
            break;

        wait ((int) std::ceil (left));
    }

    bytesSent += length;
    progressEvent.signal();
    return threadShouldExit();
}

void SysexSender::waitForProgress (int timeoutMs)
{
    if (! finished)
        progressEvent.wait (timeoutMs);
}
