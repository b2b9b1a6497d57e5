#pragma once

#include "midi/MidiPorts.h"
#include <atomic>

namespace test_support
{
    /** Counts the change notices of a set of ports while it listens: from its making until
        stop() or its end. */
    class PortNotices : public MidiPorts::ChangeListener
    {
    public:
        explicit PortNotices (MidiPorts& p) : ports (p)     { ports.addChangeListener (this); }
        ~PortNotices() override                             { stop(); }

        /** Stops listening; no notice is counted after it returns. */
        void stop()
        {
            if (listening.exchange (false))
                ports.removeChangeListener (this);
        }

        int count() const noexcept                          { return notices.load(); }

        void midiPortsChanged() override                    { ++notices; }

    private:
        MidiPorts& ports;
        std::atomic<bool> listening { true };
        std::atomic<int> notices { 0 };
    };
}
