#include "midi/SystemMidiPortsPlatform.h"
#include "clock/Clock.h"
#include <atomic>
#include <mutex>

namespace
{
    // The engine's polls, the window's lists and an input's thread handing on a reply list
    // the ports, at times at once; JUCE's ALSA listing makes and drops a client through a
    // static that it doesn't guard, so the listings of the process take turns.
    std::mutex listingLock;
    std::atomic<juce::int64> numListings { 0 };

    juce::Array<juce::MidiDeviceInfo> listInputs()
    {
        const std::lock_guard<std::mutex> sl (listingLock);
        SystemMidiPortsPlatform::countListing();
        return juce::MidiInput::getAvailableDevices();
    }

    juce::Array<juce::MidiDeviceInfo> listOutputs()
    {
        const std::lock_guard<std::mutex> sl (listingLock);
        SystemMidiPortsPlatform::countListing();
        return juce::MidiOutput::getAvailableDevices();
    }

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;

        for (auto& d : devices)
            names.add (d.name);

        return names;
    }

    /** The operating system's MIDI ports, in the order that JUCE lists them. */
    class SystemMidiPorts : public MidiPorts
    {
    public:
        SystemMidiPorts (juce::String name, SystemListing l) : clientName (std::move (name)), listing (l) {}

        /** True where the lists are followed (the follower is set up here if it isn't yet).
            A follower that can't start yet (no sequencer) keeps the lists fixed until its next
            try, a second later at the earliest: until then nothing can change that a look
            would see, so a change is as good as announced, and a watcher may wait for it (a
            wait for a change never outlasts a second) instead of looking many times a second. */
        bool announcesChanges() override
        {
            return getFollowed() != nullptr
                    || (listing == SystemListing::followed && SystemMidiPortsPlatform::followsPorts());
        }

        juce::StringArray getInputNames() override  { return namesOf (inputs()); }
        juce::StringArray getOutputNames() override { return namesOf (outputs()); }

        std::unique_ptr<Input> openInput (int index, InputCallback& callback) override
        {
            const auto devices = inputs();

            if (! juce::isPositiveAndBelow (index, devices.size()))
                return {};

            return SystemMidiPortsPlatform::openInput (devices.getReference (index), clientName, callback);
        }

        juce::Array<juce::MidiDeviceInfo> getOutputDevices() override   { return outputs(); }

        std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) override
        {
            const auto devices = outputs();

            if (! juce::isPositiveAndBelow (index, devices.size()))
                return failWith (failure, OpenFailure::gone);

            const auto& device = devices.getReference (index);
            auto why = OpenFailure::none;
            auto output = SystemMidiPortsPlatform::openOutput (device, clientName, why);

            if (output != nullptr || why != OpenFailure::none)
                return succeed (failure, std::move (output), why);

            // The platform could not say: a port that has left the lists since is gone.
            bool listed = false;

            for (auto& d : outputs())
                listed |= d.identifier == device.identifier;

            return failWith (failure, listed ? OpenFailure::other : OpenFailure::gone);
        }

    private:
        juce::Array<juce::MidiDeviceInfo> inputs()
        {
            if (auto* f = getFollowed())
                return f->getInputs();

            return unfollowed (inputsListed, listInputs);
        }

        juce::Array<juce::MidiDeviceInfo> outputs()
        {
            if (auto* f = getFollowed())
                return f->getOutputs();

            return unfollowed (outputsListed, listOutputs);
        }

        /** A list that should be followed but can't be (no sequencer yet): listed at most once
            per retry period and kept in between, so that a program left waiting for a device
            doesn't look for the system's MIDI many times a second. Listed at each use where the
            lists are meant to be. */
        struct Listed
        {
            juce::Array<juce::MidiDeviceInfo> devices;
            Clock::Micros at = 0;
            bool valid = false;
        };

        juce::Array<juce::MidiDeviceInfo> unfollowed (Listed& listed, juce::Array<juce::MidiDeviceInfo> (*list)())
        {
            if (listing != SystemListing::followed || ! SystemMidiPortsPlatform::followsPorts())
                return list();

            const std::lock_guard<std::mutex> sl (listedLock);
            const auto now = clock.now();

            if (! listed.valid || now - listed.at >= retryUs)
            {
                listed.devices = list();
                listed.at = now;
                listed.valid = true;
            }

            return listed.devices;
        }

        /** The follower, set up at the first listing; null where there is none. A set-up that
            failed (no sequencer yet) is tried again a second later at the earliest, so that
            the lists at each use cost no more than they did before. */
        SystemMidiPortsPlatform::FollowedPorts* getFollowed()
        {
            if (listing != SystemListing::followed)
                return nullptr;

            const std::lock_guard<std::mutex> sl (followLock);

            if (followed == nullptr)
            {
                const auto now = clock.now();

                if (tried && now - lastTry < retryUs)
                    return nullptr;

                tried = true;
                lastTry = now;
                followed = SystemMidiPortsPlatform::followPorts (clientName, [this] { sendChangeNotice(); });
            }

            // Never reset once made: it lives as long as these ports, and is stopped before
            // their listeners go.
            return followed.get();
        }

        static constexpr Clock::Micros retryUs = 1000 * 1000;

        // The system's own time: these ports wait on the system's MIDI, never on a test's clock.
        const SystemClock clock;

        const juce::String clientName;   // what the system's lists show for the ports' own clients
        const SystemListing listing;

        std::mutex listedLock;           // guards inputsListed and outputsListed
        Listed inputsListed, outputsListed;

        std::mutex followLock;
        std::unique_ptr<SystemMidiPortsPlatform::FollowedPorts> followed;
        bool tried = false;
        Clock::Micros lastTry = 0;
    };
}

void SystemMidiPortsPlatform::countListing()
{
    ++numListings;
}

std::shared_ptr<MidiPorts> MidiPorts::createSystemPorts (const juce::String& clientName, SystemListing listing)
{
    return std::make_shared<SystemMidiPorts> (clientName, listing);
}

juce::int64 MidiPorts::getNumSystemListings()
{
    return numListings.load();
}
