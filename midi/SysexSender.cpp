#include "SysexSender.h"
#include "ThreadStop.h"
#include <cmath>

SysexSender::SysexSender (Clock& c, MidiPorts::Output& o, const juce::MemoryBlock& d,
                          float w, unsigned int p, int t, std::function<void()> progress)
    : ClockedThread ("SysexSender", c),
      output (o), data (d), waitTime (w), packetSize (p), omittedTailBytes (t),
      progressEvent (c), onProgress (std::move (progress))
{
    jassert (packetSize > 0);
    startThread();
}

SysexSender::~SysexSender()
{
    stopThreadWithoutForce (*this, 5000);
}

int SysexSender::getPauseMs (unsigned int length, float waitTime)
{
    const auto transmission = std::trunc ((float) length * 0.384f);
    // waitTime is any finite number the definitions give: a pause beyond an int is the longest one.
    const auto pause = std::trunc (transmission + waitTime);
    return (int) juce::jmin ((double) pause, (double) std::numeric_limits<int>::max());
}

void SysexSender::runClocked()
{
    finished = false;
    outputBroken = false;
    bytesSent = 0;

    unsigned int offset = 0;

    for (const auto length : getPacketLengths (data.getSize(), packetSize, omittedTailBytes))
    {
        if (sendBlock (static_cast<const unsigned char*> (data.getData()), offset, length))
            break;

        offset += length;
    }

    finished = true;
    signalProgress();
}

bool SysexSender::sendBlock (const unsigned char* bytes, unsigned int offset, unsigned int length)
{
    // Raw bytes: the packet may begin or end anywhere inside a SysEx message.
    output.sendBytesNow (bytes + offset, length);

    // A broken output takes no more: the rest of the stream would be dropped at the pace.
    if (output.isBroken())
    {
        outputBroken = true;
        return true;
    }

    // The pause gives the device the packet's time on the line. A stop request cuts it
    // short; the packet has gone out all the same, so it is counted.
    const auto end = Clock::after (getClock().now(), getPauseMs (length, waitTime));

    while (! threadShouldExit() && getClock().now() < end)
        wait ((double) (end - getClock().now()) / 1000.0);

    bytesSent += length;
    signalProgress();
    return threadShouldExit();
}

void SysexSender::signalProgress()
{
    progressEvent.signal();

    if (onProgress)
        onProgress();
}

void SysexSender::waitForProgress (int timeoutMs)
{
    if (! finished)
        progressEvent.wait (timeoutMs);
}

std::vector<unsigned int> SysexSender::getPacketLengths (size_t streamSize, unsigned int packetSize,
                                                         int omittedTailBytes)
{
    const auto step = (juce::int64) juce::jmax (1u, packetSize);
    auto remaining = (juce::int64) streamSize - omittedTailBytes;
    std::vector<unsigned int> lengths;

    while (remaining > 0)
    {
        const auto length = (remaining < step || remaining - step < step) ? remaining : step;
        lengths.push_back ((unsigned int) length);
        remaining -= length;
    }

    return lengths;
}
