#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/** What the process's own ALSA sequencer clients have in common. */
namespace AlsaSequencer
{
    /** A port of the sequencer, as JUCE's device identifiers name it: "client-port". */
    struct PortAddress
    {
        int client = 0, port = 0;

        /** The address in such an identifier; nothing unless both parts are plain numbers. */
        static std::optional<PortAddress> fromIdentifier (const juce::String& identifier)
        {
            const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
            const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);

            if (client.isEmpty() || ! client.containsOnly ("0123456789")
                || port.isEmpty() || ! port.containsOnly ("0123456789"))
                return {};

            return PortAddress { client.getIntValue(), port.getIntValue() };
        }
    };

    /** A new client of the sequencer under this name, opened non-blocking (a full pool
        comes back as -EAGAIN and an empty input as nothing: no call ever waits); null
        when the sequencer can't be opened. */
    inline snd_seq_t* openClient (int streams, const juce::String& clientName)
    {
        snd_seq_t* seq = nullptr;

        if (snd_seq_open (&seq, "default", streams, SND_SEQ_NONBLOCK) < 0 || seq == nullptr)
            return nullptr;

        snd_seq_set_client_name (seq, clientName.toRawUTF8());
        return seq;
    }

    /** The one object of this type that the callers of the process share: made by make()
        when nobody holds one, so that it goes when the last holder lets go. The ports of
        the process come and go at every poll; a client each time would announce itself
        to every other client of the system again and again. */
    template <typename Object>
    std::shared_ptr<Object> shared (const std::function<std::shared_ptr<Object>()>& make)
    {
        static std::mutex sharedLock;
        static std::weak_ptr<Object> current;

        const std::lock_guard<std::mutex> sl (sharedLock);

        if (auto object = current.lock())
            return object;

        auto object = make();
        current = object;
        return object;
    }
}

#endif
