/*
 * Plays a MIDI device on virtual ports: it answers the host's commands, takes in firmware streams,
 * and disappears and returns as it restarts. Bytes from the host pass through receiveFromHost() to
 * the stream receiver, which calls back into Device; Device changes its state and has its owner
 * queue replies, restarts and pause checks on the Worker. That state is guarded by one
 * non-recursive lock, which may be held while the Worker's mutex is taken, never the other way
 * round. Queued port changes, replies and pause checks carry a cycle number and lapse once it has
 * moved on. Status changes are told after the lock is released.
 */
#include "EmulatedDevice.h"
#include "clock/ClockedThread.h"
#include "SysexStreamReceiver.h"
#include "midi/ThreadStop.h"
#include <atomic>

namespace
{
    // How long a user's action waits for the worker to carry it out: far more than the
    // microseconds it takes, so reaching it means the worker is stuck.
    constexpr int userActionTimeoutMs = 5000;
}

//==============================================================================
/** Runs the device's timed actions (answers, port changes, pause checks) one after the
    other in order of their due time, on one thread, waiting without spinning. */
class EmulatedDevice::Worker : private ClockedThread
{
public:
    explicit Worker (Clock& clock) : ClockedThread ("EmulatedDevice", clock)
    {
        // Started in the constructor's body, when the mutex and the queue that runClocked() uses
        // already exist.
        startThread();
    }

    ~Worker() override
    {
        // The thread has to end while the mutex and the queue still exist, so this cannot be left
        // to the base class, whose destructor only asserts it.
        stop();
    }

    Clock& getClock() const noexcept    { return ClockedThread::getClock(); }

    // Callable from any thread, also from within an action, since actions run with the mutex
    // released. After stop() the action is dropped.
    void post (Clock::Micros due, std::function<void()> action)
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);

            if (stopping)
                return;

            // The sequence number keeps actions with the same due time in the order they were
            // posted, and keeps their keys distinct. sync() depends on that order.
            queue.emplace (std::make_pair (due, nextSequence++), std::move (action));
        }

        // Needed even when the thread is already waiting for a later action: waiting for one due
        // in 300 ms, it must look again when one due in 1 ms comes in.
        notify();
    }

    /** Returns once everything due by now has run. */
    void sync()
    {
        // On the worker itself, for example in a status listener that calls unplug(), waiting
        // would block the very thread that has to signal.
        if (juce::Thread::getCurrentThread() == this)
            return;

        // Shared with the action, which may still run after the wait below has timed out. This
        // event counts real time: an enrolled caller stays at work as far as a virtual clock
        // knows, so that clock stands still meanwhile.
        auto done = std::make_shared<juce::WaitableEvent>();
        post (getClock().now(), [done] { done->signal(); });
        const bool ran = done->wait (userActionTimeoutMs);
        jassertquiet (ran);
    }

    /** Drops what is still due and ends the thread once its current action is done. */
    void stop()
    {
        {
            const std::lock_guard<std::mutex> sl (mutex);
            // Set before the thread is asked to end, so that no action can be queued afterwards
            // and the loop leaves at its next check.
            stopping = true;
            queue.clear();
        }

        stopThreadWithoutForce (*this, userActionTimeoutMs);
    }

private:
    void runClocked() override
    {
        // Held except while waiting or running an action. After each of those the loop starts
        // over, because the queue may have changed in between.
        std::unique_lock<std::mutex> sl (mutex);

        while (! stopping)
        {
            if (queue.empty())
            {
                // post() needs the mutex to add the action that ends this wait.
                sl.unlock();
                wait (-1.0);   // a post() or stop() wakes it; one that came before is kept
                sl.lock();
                continue;
            }

            const auto first = queue.begin();

            // A copy: stop() may clear the queue while this waits with the lock released.
            const auto due = first->first.first;
            const auto now = getClock().now();

            if (due > now)
            {
                sl.unlock();
                // Microseconds to milliseconds, fraction kept: 2500 becomes 2.5. Being woken early
                // does no harm, as the loop compares the times again.
                wait ((double) (due - now) / 1000.0);
                sl.lock();
                continue;
            }

            // Taken out of the queue before it runs, so that a stop() or post() during the action
            // cannot touch it.
            auto action = std::move (first->second);
            queue.erase (first);

            // Actions take the device's lock, and other threads call post() while holding that
            // lock. Keeping the mutex here could deadlock the two, and an action that posts would
            // block on itself.
            sl.unlock();
            action();
            sl.lock();
        }
    }

    std::mutex mutex;
    // Sorted by due time, then by order of posting, so begin() is the next action to run.
    std::map<std::pair<Clock::Micros, juce::uint64>, std::function<void()>> queue;
    juce::uint64 nextSequence = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};

//==============================================================================
/** The device's own state and its reactions to what arrives; used under the lock. */
class EmulatedDevice::Device : public SysexStreamReceiver::Listener
{
public:
    Device (EmulatedDevice& o) : owner (o), model (o.model) {}

    bool isCommand (const Bytes& message) override
    {
        // Depends on the model only. Whether the current mode acts on the command is decided in
        // commandReceived().
        return DeviceProtocol::recognise (model, message).has_value();
    }

    void commandReceived (const Bytes& message) override
    {
        // Dereferenced without a check: this relies on being given only messages that isCommand()
        // accepts.
        const auto command = *DeviceProtocol::recognise (model, message);
        // Recorded even if the device then stays silent because of its mode or a reply fault.
        commands.push_back (command);
        const bool inApplication = mode == Mode::application;

        switch (command)
        {
            case Command::identityRequest:
                owner.reply (DeviceProtocol::identityReply (model, mode, version, bootloaderVersion,
                                                            olderBootloaderIdentity));
                break;

            case Command::alternativeInquiry:
                // The bootloader's silence here is what tells it from the application.
                if (inApplication)
                    owner.reply (DeviceProtocol::alternativeReply());
                break;

            case Command::panelStateInquiry:
            case Command::panelUpdateState:
                if (inApplication)
                    owner.reply (DeviceProtocol::panelStateReply (panelState));
                break;

            case Command::erase:
                if (! inApplication)
                {
                    // From now on a normal boot ends in the bootloader too, see modeAfter(), until
                    // a complete stream makes the application valid again.
                    applicationValid = false;

                    // With a time of 0 the erase is done at once and the ports stay. Otherwise
                    // they go immediately and come back in bootloader mode after eraseMs.
                    if (timing.eraseMs > 0)
                    {
                        away = Away::erasing;
                        owner.scheduleRestart (Boot::bootloader, 0, timing.eraseMs);
                    }
                }
                break;
        }
    }

    size_t streamStarted() override
    {
        // Fixed for the whole stream, and read before panelState changes below: the panel firmware
        // is told from the erase by a panelState of 1.
        streamKind = kindOfNextStream();

        if (streamKind == StreamKind::panelFirmware)
            panelState = 2;

        // Set first, because watchForPause() counts the pause from it.
        lastByte = owner.now();
        owner.watchForPause();

        const auto expected = expectedLengths.find (streamKind);
        // 0 stands for a length that is not known.
        return expected != expectedLengths.end() ? expected->second : 0;
    }

    void streamEnded (const Bytes& bytes, StreamEnd end) override
    {
        const auto expected = expectedLengths.find (streamKind);
        // A known length must match exactly, however the stream ended: with 1000 expected and
        // every 100th byte dropped, 990 arrive and the stream is incomplete. Without one, any end
        // but an interruption counts as complete.
        const bool complete = expected != expectedLengths.end() && expected->second > 0
                                ? bytes.size() == expected->second
                                : end != StreamEnd::interrupted;

        streams.push_back ({ streamKind, mode, bytes, end, complete });
        // The waiter wakes here but needs the lock, so waitForStreams() returns only after the
        // state below has been updated as well.
        owner.changed.signal();

        switch (streamKind)
        {
            case StreamKind::dsp:
            case StreamKind::firmware:
                // After an incomplete stream the device stays in its bootloader and keeps running,
                // so the transfer can be tried again.
                applicationValid = complete;

                if (complete)
                    installNewVersion();
                break;

            case StreamKind::panelErase:
                // 1 makes the next stream count as panel firmware. After 5 the next one is taken
                // as an erase again, see kindOfNextStream().
                panelState = complete ? 1 : 5;
                break;

            case StreamKind::panelFirmware:
                panelState = complete ? 3 : 5;

                if (complete)
                    installNewVersion();
                break;

            case StreamKind::ignored:
                break;
        }
    }

    Mode modeAfter (Boot boot) const
    {
        // The bootloader is also the fallback when a normal boot finds no valid application.
        return boot == Boot::normal && applicationValid ? Mode::application : Mode::bootloader;
    }

    // Device calls the owner's methods with the owner's lock already held, so those must not take
    // it.
    EmulatedDevice& owner;
    const Model model;

    Timing timing;
    Version version, bootloaderVersion;
    // While empty, an update leaves the version as it is.
    std::optional<Version> versionAfterUpdate;
    bool olderBootloaderIdentity = false;
    bool applicationValid = true;
    int panelState = 0;
    // A missing kind and a length of 0 mean the same: not known.
    std::map<StreamKind, size_t> expectedLengths;
    ReplyFault fault = ReplyFault::none;
    int dropEveryNth = 0;
    bool dropPacket = false;
    size_t unplugAfterStreamBytes = 0;
    // The fixed seed makes the garbage replies the same in every run.
    juce::Random random { 1 };
    Away away = Away::none;

    Mode mode = Mode::application;
    // Stays true through a restart, while attached and running go false and come back.
    bool plugged = false;       // the user has plugged it in
    bool attached = false;      // its ports are in the lists
    bool running = false;       // powered up and taking messages
    int cycle = 0;              // counts power-ups and power-downs; stale actions are dropped
    int inputPosition = -1, outputPosition = -1;

    SysexStreamReceiver receiver { *this };
    StreamKind streamKind = StreamKind::ignored;
    Clock::Micros lastByte = 0;
    // True while a pause check is queued, so that a stream does not queue one for each packet.
    bool pauseWatched = false;
    // Counted since the last power-up, dropped bytes included.
    juce::uint64 bytesReceived = 0;

    std::vector<Stream> streams;
    std::vector<Command> commands;

private:
    StreamKind kindOfNextStream() const
    {
        const bool inBootloader = mode == Mode::bootloader;

        switch (model)
        {
            case Model::orvane44:
                if (inBootloader)
                    return StreamKind::dsp;

                return panelState == 1 ? StreamKind::panelFirmware : StreamKind::panelErase;

            case Model::lumenta:
            case Model::tarvex:
                // In application mode the stream is still received and recorded, but changes
                // nothing.
                return inBootloader ? StreamKind::firmware : StreamKind::ignored;

            case Model::otherMaker:
                break;
        }

        return StreamKind::ignored;
    }

    void installNewVersion()
    {
        // The new version can be read at once, though the device reports it to the host only after
        // the restart.
        if (versionAfterUpdate.has_value())
            version = *versionAfterUpdate;

        away = Away::restarting;
        // The device stops listening now, but its ports stay for finishMs. With 200 and 1500 ms
        // they go after 200 ms and return after 1700 ms.
        owner.scheduleRestart (Boot::normal, timing.finishMs, timing.restartMs);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Device)
};

//==============================================================================
EmulatedDevice::EmulatedDevice (std::shared_ptr<VirtualMidiPorts> p, Model m, juce::String name)
    : model (m),
      portName (name.isNotEmpty() ? name : DeviceProtocol::facts (m).name + " MIDI 1"),
      identifier (makeIdentifier()),
      ports (std::move (p)),
      changed (ports->getClock()),
      device (std::make_unique<Device> (*this)),
      worker (std::make_unique<Worker> (ports->getClock()))
{
    jassert (ports != nullptr);
}

juce::String EmulatedDevice::makeIdentifier()
{
    // Like a USB device's instance path: its own, and the same after every restart.
    static std::atomic<int> serial { 0 };
    // The atomic count gives devices created on different threads different identifiers within the
    // process.
    return "emulated-usb:" + juce::String (++serial);
}

EmulatedDevice::~EmulatedDevice()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Bytes that still arrive are ignored from here on, and the raised cycle makes the queued
        // actions lapse.
        device->running = false;
        ++device->cycle;
    }

    // Called without the lock, which the action in progress may need to finish. Afterwards no
    // other thread changes the port ids.
    worker->stop();

    if (outputId != 0)
    {
        ports->setReceiver (outputId, [] (const juce::uint8*, size_t) {});
        ports->removePort (outputId);
    }

    if (inputId != 0)
        ports->removePort (inputId);

    worker.reset();
}

//==============================================================================
void EmulatedDevice::plugIn (Boot boot, int inputPosition, int outputPosition)
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (device->plugged)
            return;

        device->plugged = true;
        device->inputPosition = inputPosition;
        device->outputPosition = outputPosition;
        // Posted under the lock, so that the order of the actions in the queue matches the order
        // of their cycle numbers.
        worker->post (now(), [this, c = ++device->cycle, boot] { attach (c, boot); });
    }

    // Outside the lock, because attach() takes it on the worker. The ports are there when this
    // returns.
    worker->sync();
    tellStatusChange();
}

void EmulatedDevice::unplug()
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (! device->plugged)
            return;

        device->plugged = false;
        device->running = false;
        // The new cycle number also cancels a restart under way, whose attach() would otherwise
        // bring the ports back.
        worker->post (now(), [this, c = ++device->cycle] { detach (c); });
    }

    worker->sync();
    tellStatusChange();
}

void EmulatedDevice::restart (Boot boot)
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (! device->plugged)
            return;

        device->away = Away::restarting;
        // sync() below waits for the ports to go but not for their return, unless restartMs is 0.
        // waitUntilPresent() is there for that.
        scheduleRestart (boot, 0, device->timing.restartMs);
    }

    worker->sync();
    tellStatusChange();
}

bool EmulatedDevice::waitUntilPresent (bool present, int timeoutMs)
{
    return waitForChange (timeoutMs, [&] { return device->attached == present; });
}

Clock::Micros EmulatedDevice::now() const
{
    return ports->getClock().now();
}

// isDone is called with the lock held: it may read the device directly but must not call a method
// that locks.
bool EmulatedDevice::waitForChange (int timeoutMs, const std::function<bool()>& isDone)
{
    // Fixed once, so that changes which do not satisfy isDone cannot prolong the wait.
    const auto deadline = Clock::after (now(), timeoutMs);

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (isDone())
                return true;
        }

        // Every change signals; past the deadline the state is looked at once more.
        if (! changed.waitUntil (deadline) && now() >= deadline)
        {
            const std::lock_guard<std::mutex> sl (lock);
            return isDone();
        }
    }
}

void EmulatedDevice::flush()
{
    // In this order, since the worker hands due replies to the ports. Replies whose delay has not
    // run out are not waited for.
    worker->sync();
    ports->waitUntilDelivered();
}

//==============================================================================
void EmulatedDevice::scheduleRestart (Boot boot, int delayMs, int awayMs)
{
    // The caller holds the lock. Bytes from the host are ignored from this moment, even if the
    // ports stay for a while.
    device->running = false;
    // Both actions share the one new number, so the detach() does not invalidate the attach() that
    // follows it. Replies still queued under the old number are lost, as when a device loses
    // power.
    const int c = ++device->cycle;
    const auto start = now() + (Clock::Micros) delayMs * 1000;

    worker->post (start, [this, c] { detach (c); });
    worker->post (start + (Clock::Micros) awayMs * 1000, [this, c, boot] { attach (c, boot); });
}

void EmulatedDevice::attach (int c, Boot boot)
{
    int inputPosition, outputPosition;

    {
        const std::lock_guard<std::mutex> sl (lock);

        if (c != device->cycle || device->attached)
            return;

        // Decided at power-up and not when the restart was requested, so it goes by whether the
        // application is valid now.
        device->mode = device->modeAfter (boot);
        device->away = Away::none;
        device->receiver.reset();
        device->bytesReceived = 0;
        // Set before the output exists, so that a message sent as soon as the port appears is not
        // lost.
        device->running = true;
        inputPosition = device->inputPosition;
        outputPosition = device->outputPosition;
    }

    // The lock is released here because receiveFromHost() takes it and may be called once the
    // output exists. The port ids need no lock: the worker alone uses them until the destructor
    // has stopped it.
    inputId = ports->addInput (portName, inputPosition, identifier);
    outputId = ports->addOutput (portName,
                                 [this] (const juce::uint8* data, size_t size) { receiveFromHost (data, size); },
                                 outputPosition, identifier);

    {
        const std::lock_guard<std::mutex> sl (lock);
        // Set only after both ports exist, so waitUntilPresent (true) never returns with just one
        // of them.
        device->attached = true;
        changed.signal();
    }

    tellStatusChange();
}

void EmulatedDevice::detach (int c)
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        // A newer power-up or power-down has taken over.
        if (c != device->cycle)
            return;

        device->running = false;
        device->receiver.reset();
    }

    // The lock must be free here: swapping the receiver waits for a host's call in progress, and
    // that call may itself be waiting for the lock.
    if (outputId != 0)
    {
        // Once the receiver is swapped no call from the host is in progress any more.
        ports->setReceiver (outputId, [] (const juce::uint8*, size_t) {});
        ports->removePort (outputId);
        outputId = 0;
    }

    if (inputId != 0)
    {
        ports->removePort (inputId);
        inputId = 0;
    }

    {
        const std::lock_guard<std::mutex> sl (lock);
        device->attached = false;
        changed.signal();
    }

    tellStatusChange();
}

void EmulatedDevice::sendToHost (int c, const Bytes& message)
{
    {
        const std::lock_guard<std::mutex> sl (lock);

        // A reply does not outlive its power cycle: one still queued when the device restarts or
        // is unplugged is dropped.
        if (c != device->cycle || ! device->running)
            return;
    }

    if (inputId != 0)
        ports->sendToInput (inputId, message);
}

// Called with the lock held. The fault is applied when the command arrives, so changing it later
// does not affect a reply already queued.
void EmulatedDevice::reply (const Bytes& message)
{
    auto& d = *device;
    Bytes answer;

    switch (d.fault)
    {
        case ReplyFault::none:      answer = message; break;
        case ReplyFault::silent:    return;
        case ReplyFault::truncated: answer = DeviceProtocol::truncated (message); break;
        case ReplyFault::garbage:   answer = DeviceProtocol::garbage (message, d.random); break;
    }

    worker->post (now() + (Clock::Micros) d.timing.replyDelayMs * 1000,
                  [this, c = d.cycle, answer] { sendToHost (c, answer); });
}

// Runs on the thread that delivers the host's data. The lock ends before tellStatusChange(), which
// takes it again.
void EmulatedDevice::receiveFromHost (const juce::uint8* data, size_t size)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        takeFromHost (data, size);
    }

    tellStatusChange();
}

void EmulatedDevice::takeFromHost (const juce::uint8* data, size_t size)
{
    auto& d = *device;

    // Waits for a packet in the middle of a stream, then drops that one. The loss counts neither
    // as received bytes nor as activity for the pause check.
    if (d.dropPacket && d.running && d.receiver.isInStream())
    {
        d.dropPacket = false;
        return;
    }

    // running is tested for each byte because feed() can lead to a restart. The rest of the packet
    // is then lost.
    for (size_t i = 0; i < size && d.running; ++i)
    {
        ++d.bytesReceived;

        // With 100, the bytes 100, 200 and so on since power-up never reach the receiver, commands
        // included.
        if (d.dropEveryNth > 0 && d.bytesReceived % (juce::uint64) d.dropEveryNth == 0)
            continue;

        d.receiver.feed (data[i]);
    }

    if (d.running && d.receiver.isInStream())
    {
        d.lastByte = now();
        watchForPause();

        // Tested once per packet: with a limit of 1000 and packets of 300 bytes it takes effect at
        // 1200.
        if (d.unplugAfterStreamBytes > 0 && d.receiver.getStreamSize() >= d.unplugAfterStreamBytes)
        {
            // As unplug(), but from the sender's thread: the worker takes the ports away.
            d.unplugAfterStreamBytes = 0;
            d.plugged = false;
            d.running = false;
            worker->post (now(), [this, c = ++d.cycle] { detach (c); });
        }
    }
}

void EmulatedDevice::watchForPause()
{
    auto& d = *device;

    if (d.pauseWatched)
        return;

    d.pauseWatched = true;
    // Due when the pause would be complete if nothing more came. Later bytes only move lastByte,
    // and checkPauseUnderLock() queues another check if it finds the pause too short.
    worker->post (d.lastByte + (Clock::Micros) d.timing.streamPauseMs * 1000,
                  [this, c = d.cycle] { checkPause (c); });
}

void EmulatedDevice::checkPause (int c)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        checkPauseUnderLock (c);
    }

    tellStatusChange();
}

void EmulatedDevice::checkPauseUnderLock (int c)
{
    auto& d = *device;
    // Cleared first, or the watchForPause() below would return without queueing the next check.
    d.pauseWatched = false;

    if (c != d.cycle || ! d.running || ! d.receiver.isInStream())
        return;

    // With a pause of 300 ms and the last byte at 250, the check at 300 finds only 50 ms of
    // silence and queues the next for 550.
    if (now() - d.lastByte >= (Clock::Micros) d.timing.streamPauseMs * 1000)
        d.receiver.endStream (StreamEnd::pause);
    else
        watchForPause();
}

//==============================================================================
#define KVU_DEVICE_SETTER(function, Type, member) \
    void EmulatedDevice::function (Type value) \
    { \
        { const std::lock_guard<std::mutex> sl (lock); device->member = value; } \
        tellStatusChange(); \
    }

// Returns a copy made while the lock is held, so the caller can keep it while the device goes on
// changing.
#define KVU_DEVICE_GETTER(function, Type, expression) \
    Type EmulatedDevice::function() const { const std::lock_guard<std::mutex> sl (lock); return expression; }

// Values that are not part of Status, such as the timing or the reply fault, can be set without
// the listener being called, as the status then compares equal.
KVU_DEVICE_SETTER (setTiming, const Timing&, timing)
KVU_DEVICE_SETTER (setVersion, const Version&, version)
KVU_DEVICE_SETTER (setBootloaderVersion, const Version&, bootloaderVersion)
KVU_DEVICE_SETTER (setVersionAfterUpdate, const Version&, versionAfterUpdate)
KVU_DEVICE_SETTER (setOlderBootloaderIdentity, bool, olderBootloaderIdentity)
KVU_DEVICE_SETTER (setPanelState, int, panelState)
KVU_DEVICE_SETTER (setReplyFault, ReplyFault, fault)
KVU_DEVICE_SETTER (setDropEveryNthByte, int, dropEveryNth)

KVU_DEVICE_GETTER (getTiming, EmulatedDevice::Timing, device->timing)
KVU_DEVICE_GETTER (isPresent, bool, device->attached)
KVU_DEVICE_GETTER (getMode, EmulatedDevice::Mode, device->mode)
KVU_DEVICE_GETTER (getVersion, EmulatedDevice::Version, device->version)
KVU_DEVICE_GETTER (hasValidApplication, bool, device->applicationValid)
KVU_DEVICE_GETTER (getPanelState, int, device->panelState)
KVU_DEVICE_GETTER (getStreams, std::vector<EmulatedDevice::Stream>, device->streams)
KVU_DEVICE_GETTER (getCommands, std::vector<EmulatedDevice::Command>, device->commands)

#undef KVU_DEVICE_SETTER
#undef KVU_DEVICE_GETTER

void EmulatedDevice::setExpectedStreamLength (StreamKind kind, size_t numBytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    // The receiver is given the length as a stream starts, but streamEnded() looks it up again, so
    // a change during a stream still decides whether that stream is complete.
    device->expectedLengths[kind] = numBytes;
}

void EmulatedDevice::dropNextPacket()
{
    const std::lock_guard<std::mutex> sl (lock);
    device->dropPacket = true;
}

void EmulatedDevice::unplugDuringStream (size_t afterBytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Works once, and 0 switches it off.
    device->unplugAfterStreamBytes = afterBytes;
}

EmulatedDevice::Status EmulatedDevice::getStatus() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return readStatus();
}

// The caller holds the lock.
EmulatedDevice::Status EmulatedDevice::readStatus() const
{
    const auto& d = *device;
    Status status;
    status.pluggedIn = d.plugged;
    status.present = d.attached;
    status.mode = d.mode;
    status.version = d.version;
    status.bootloaderVersion = d.bootloaderVersion;
    status.panelState = d.panelState;
    status.away = d.away;
    status.receiving = d.running && d.receiver.isInStream();
    // Outside a stream these fields take fixed values, so that remnants of the last stream do not
    // count as a change.
    status.streamKind = status.receiving ? d.streamKind : StreamKind::ignored;
    status.streamBytes = status.receiving ? d.receiver.getStreamSize() : 0;
    status.expectedBytes = status.receiving ? d.receiver.getExpectedLength() : 0;
    // Makes the end of each stream a change of its own.
    status.numStreams = d.streams.size();
    return status;
}

bool EmulatedDevice::Status::operator== (const Status& o) const
{
    // Decides what the listener hears of: a field missing here would change without a call.
    return pluggedIn == o.pluggedIn && present == o.present && mode == o.mode && version == o.version
        && bootloaderVersion == o.bootloaderVersion && panelState == o.panelState && away == o.away
        && receiving == o.receiving && streamKind == o.streamKind && streamBytes == o.streamBytes
        && expectedBytes == o.expectedBytes && numStreams == o.numStreams;
}

void EmulatedDevice::setStatusListener (std::function<void()> listener)
{
    const std::lock_guard<std::mutex> sl (lock);
    statusListener = std::move (listener);
    // The starting point for comparisons: the new listener is called for later changes only, not
    // for the present state.
    toldStatus = readStatus();
}

void EmulatedDevice::tellStatusChange()
{
    std::function<void()> listener;

    {
        const std::lock_guard<std::mutex> sl (lock);

        if (! statusListener)
            return;

        const auto status = readStatus();

        // Compared and stored under one lock, so when two threads come here after the same change,
        // only one of them reports it.
        if (status == toldStatus)
            return;

        toldStatus = status;
        listener = statusListener;
    }

    // Called without the lock, so the listener may use getStatus() and may find a newer state
    // there. It runs on whichever thread made the change: the host's sender, the worker or the
    // caller of a setter.
    listener();
}

bool EmulatedDevice::waitForStreams (size_t count, int timeoutMs)
{
    // Counts all streams since the device was created, incomplete and ignored ones included, so to
    // wait for another one, add it to the number already there.
    return waitForChange (timeoutMs, [&] { return device->streams.size() >= count; });
}

int EmulatedDevice::countCommands (Command command) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) std::count (device->commands.begin(), device->commands.end(), command);
}
