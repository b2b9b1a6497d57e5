/*
 * Stands in for an Orvane 44 CV and its user: it generates synthetic firmware packages from a
 * version number, has an emulated device receive them on in-process ports, and lets a caller work
 * the power, cable, front panel and faults. The constructor and setVersions tell the device which
 * stream lengths and version to expect, taken from the same table as the package. setPower and
 * setCablePlugged both go through switchTo, which turns their changes into plugIn or unplug. The
 * ports are installed before the device appears and handed back after it has gone.
 */
#include "Simulation.h"
#include "package/PackageWriter.h"
#include "midi/DeviceModels.h"

namespace
{
    using StreamKind = EmulatedDevice::StreamKind;

    // The demo members: the DSP firmware, the panel erase stream (two messages, as in the
    // real packages) and the panel firmware. The updater paces 256-byte packets at about
    // 100 ms (their time on a MIDI line), so 40 KiB take some 16 s; with the device's
    // restarts and the updater's own waits a whole update takes about a minute.
    struct DemoMember
    {
        const char* stem;
        StreamKind kind;
        size_t size;
    };

    // The package members and the lengths the device expects both come from this table, so a size
    // changed here changes both sides. The first entry also decides where unplugDuringSend pulls
    // the cable.
    constexpr DemoMember demoMembers[] = {
        { "orvane44-fw2-", StreamKind::dsp,           40 * 1024 },
        { "orvane44-fw3-", StreamKind::panelErase,    1016 },
        { "orvane44-fw4-", StreamKind::panelFirmware, 40 * 1024 } };

    // The 1016-byte member is exactly two such messages; a 40960-byte one is 80 whole messages
    // (40640 bytes) and a last one of 320.
    constexpr size_t demoMessageLength = 508;
    constexpr size_t omittedTailBytes = (size_t) DeviceModels::orvane44.omittedTailBytes;

    // Later than the updater waits for any answer, shorter than its state time-outs.
    constexpr int lateReplyMs = 1500;

    // Thresholds rather than exact ends: a knob at 0.01 counts as down and a wheel at 0.96 as
    // fully up, while 0.03 and 0.94 do not.
    constexpr float knobMinimum = 0.02f, wheelFullyUp = 0.95f;

    juce::String versionText (const Simulation::Version& version)
    {
        return MIDIPortsSelector::intVersionToString (MIDIPortsSelector::stringVersionToInt (version.toString()));
    }

    /** SysEx messages of demoMessageLength bytes back to back: F0, the non-commercial ID 7D,
        "DEMO", then 7-bit bytes from a generator seeded by the member, F7; the last message
        is ended by the member's last byte. */
    juce::MemoryBlock makeDemoBytes (size_t size, juce::int64 seed)
    {
        static const juce::uint8 header[] = { 0xF0, 0x7D, 'D', 'E', 'M', 'O' };
        juce::Random random (seed);
        juce::MemoryBlock bytes (size);
        auto* b = static_cast<juce::uint8*> (bytes.getData());

        for (size_t i = 0; i < size; ++i)
        {
            const auto inMessage = i % demoMessageLength;
            // The header is tested before the end, so a member must not end within the first six
            // bytes of a message, or its last byte would not be F7. With 40960 bytes the last
            // index, 40959, is byte 319 of its message and gets F7 there. The random bytes stay
            // below 128, so none of them can pass for a status byte.
            b[i] = inMessage < std::size (header) ? header[inMessage]
                 : (inMessage == demoMessageLength - 1 || i == size - 1) ? (juce::uint8) 0xF7
                 : (juce::uint8) (random.nextInt (128));
        }

        return bytes;
    }
}

//==============================================================================
bool Simulation::FrontPanel::isBootloaderGesture() const
{
    return filterCutoff <= knobMinimum && fineTune <= knobMinimum && pitchWheel >= wheelFullyUp;
}

//==============================================================================
Simulation::Simulation() : Simulation (Versions {}) {}

Simulation::Simulation (Versions v)
    : ports (std::make_shared<VirtualMidiPorts>()),
      device (std::make_unique<EmulatedDevice> (ports, EmulatedDevice::Model::orvane44)),
      versions (v)
{
    MidiPorts::install (ports);

    auto timing = device->getTiming();
    timing.restartMs = restartMs;
    timing.streamPauseMs = 2000;    // a loaded machine may pause a send for a while
    device->setTiming (timing);

    // Timing, version and expected lengths are all set before plugIn, because from then on the
    // device can be found on the ports and written to.
    device->setVersion (versions.installed);
    expectDemoStreams();
    device->plugIn();
}

Simulation::~Simulation()
{
    // The device goes first, while its ports are still the installed ones; left to the member's
    // own destruction it would go only after the install below.
    device.reset();
    MidiPorts::install (nullptr);
}

//==============================================================================
std::map<juce::String, juce::MemoryBlock> Simulation::makeDemoMembers (const Version& version)
{
    std::map<juce::String, juce::MemoryBlock> members;
    // The version's integer seeds the first member and each further member takes the next number,
    // so equal versions give equal bytes while the two 40 KiB members are generated from different
    // seeds.
    juce::int64 seed = MIDIPortsSelector::stringVersionToInt (version.toString());

    for (auto& member : demoMembers)
        members[member.stem + versionText (version) + ".syx"] = makeDemoBytes (member.size, seed++);

    return members;
}

juce::MemoryBlock Simulation::makeDemoPackage (const Version& version)
{
    std::vector<PackageWriter::Member> members;

    for (auto& [name, bytes] : makeDemoMembers (version))
        members.push_back ({ name, bytes });

    juce::MemoryBlock package;
    const auto result = PackageWriter::buildPackage ("orvane44-" + versionText (version) + ".sha", members, package);
    jassertquiet (result.wasOk());
    return package;
}

FirmwareUpdater::PackagesInMemory Simulation::getPackagesInMemory() const
{
    FirmwareUpdater::PackagesInMemory packages;
    packages.push_back (makeDemoPackage (versions.offered));
    return packages;
}

void Simulation::expectDemoStreams()
{
    // The device knows a stream is complete by its length, and then restarts at once as
    // the real one does. Streams of a package from disk of another length end with the
    // next command or a pause instead.
    for (auto& member : demoMembers)
        device->setExpectedStreamLength (member.kind, member.size - omittedTailBytes);

    // The demo bytes are random and hold no version, so the device has to be told which one to
    // report after an update.
    device->setVersionAfterUpdate (versions.offered);
}

void Simulation::setVersions (Versions v)
{
    versions = v;
    device->setVersion (versions.installed);
    expectDemoStreams();

    // A device that is off or unplugged is not restarted; the new version waits for its next
    // start.
    if (isPowerOn() && isCablePlugged())
        device->restart();
}

Simulation::Versions Simulation::getVersions() const
{
    return versions;
}

//==============================================================================
void Simulation::setFrontPanel (const FrontPanel& panel)
{
    frontPanel = panel;
}

Simulation::FrontPanel Simulation::getFrontPanel() const
{
    return frontPanel;
}

// Const with a mutable field, because the getters need it too. The test requires the power to be
// on: with the power off, switchTo has unplugged the device although the cable may still be in.
void Simulation::reconcileCable() const
{
    // The unplugDuringSend fault pulls the cable from the device's side.
    if (powerOn && cablePlugged && ! device->getStatus().pluggedIn)
        cablePlugged = false;
}

void Simulation::setPower (bool on)
{
    const auto boot = frontPanel.isBootloaderGesture() ? Boot::bootloader : Boot::normal;

    // Started without its cable, the device runs as it started until the cable comes.
    if (on && ! powerOn && ! isCablePlugged())
        bootAtCableOut = boot;

    // If the power is on already, boot has no effect: the connection is the same before and after,
    // so switchTo neither plugs in nor unplugs.
    switchTo (on, isCablePlugged(), boot);
}

bool Simulation::isPowerOn() const
{
    return powerOn;
}

void Simulation::setCablePlugged (bool plugged)
{
    switchTo (powerOn, plugged, bootAtCableOut);
}

// Compares the connection before and after, which exists while power and cable are both there.
// Pulling the cable in bootloader mode notes Boot::bootloader and unplugs; putting it back plugs
// in with that mode. Switching the power off notes nothing, since the front panel decides the next
// start.
void Simulation::switchTo (bool power, bool cable, Boot bootWhenConnected)
{
    // Worked out before the fields change, and through isCablePlugged, so that a device whose
    // cable a fault has pulled is not unplugged a second time.
    const bool wasConnected = powerOn && isCablePlugged();
    const bool connected = power && cable;

    // A running device that loses only its cable keeps its mode for when it comes back.
    if (wasConnected && power && ! cable)
        bootAtCableOut = device->getMode() == EmulatedDevice::Mode::bootloader ? Boot::bootloader : Boot::normal;

    powerOn = power;
    cablePlugged = cable;

    if (connected && ! wasConnected)
        device->plugIn (bootWhenConnected);
    else if (wasConnected && ! connected)
        device->unplug();

    if (changeListener)
        changeListener();
}

void Simulation::setChangeListener (std::function<void()> listener)
{
    changeListener = listener;
    device->setStatusListener (std::move (listener));
}

bool Simulation::isCablePlugged() const
{
    reconcileCable();
    return cablePlugged;
}

// Puts the gesture on the front panel just for the moment when setPower reads it, then restores
// the caller's controls. The values 0, 0 and 1 pass isBootloaderGesture; the default panel, with
// its knobs at 0.5, does not.
void Simulation::powerCycle (Boot boot, int offMs)
{
    const auto panel = frontPanel;
    setPower (false);
    juce::Thread::sleep (offMs);

    frontPanel = boot == Boot::bootloader ? FrontPanel { 0.0f, 0.0f, 1.0f } : FrontPanel {};

    setPower (true);
    frontPanel = panel;
}

void Simulation::setFault (Fault fault, bool on)
{
    faults[fault] = on;

    switch (fault)
    {
        case Fault::stopAnswering:
        case Fault::garbageReplies:
            // Both faults share one setting of the device, so it is worked out from both flags
            // each time: switching stopAnswering off while garbageReplies is on leaves garbage,
            // not none. This relies on the new flag having been stored above.
            device->setReplyFault (isFaultOn (Fault::stopAnswering) ? EmulatedDevice::ReplyFault::silent
                                 : isFaultOn (Fault::garbageReplies) ? EmulatedDevice::ReplyFault::garbage
                                 : EmulatedDevice::ReplyFault::none);
            break;

        case Fault::answerLate:
        {
            auto timing = device->getTiming();
            timing.replyDelayMs = on ? lateReplyMs : 0;
            device->setTiming (timing);
            break;
        }

        case Fault::dropPacket:
            if (on)
                device->dropNextPacket();
            break;

        case Fault::unplugDuringSend:
            // A third of the 40960-byte DSP member is 13653 bytes.
            device->unplugDuringStream (on ? demoMembers[0].size / 3 : 0);
            break;
    }
}

bool Simulation::isFaultOn (Fault fault) const
{
    // A fault that was never set has no entry and counts as off.
    const auto found = faults.find (fault);
    return found != faults.end() && found->second;
}

//==============================================================================
juce::String Simulation::getKindName (EmulatedDevice::StreamKind kind)
{
    switch (kind)
    {
        case StreamKind::dsp:           return "dsp";
        case StreamKind::panelErase:    return "panelErase";
        case StreamKind::panelFirmware: return "panelFirmware";
        case StreamKind::firmware:      return "firmware";
        case StreamKind::ignored:       break;
    }

    return "ignored";
}

juce::StringArray Simulation::getDisplayText() const
{
    if (! powerOn)
        return { "Power off" };

    // One snapshot serves all the status lines, so they agree with each other while the device's
    // threads carry on. The first match below wins: receiving comes before erasing and restarting,
    // and those before the mode.
    const auto status = device->getStatus();
    juce::StringArray lines;

    if (status.receiving)
    {
        const auto what = status.streamKind == StreamKind::dsp ? "DSP firmware"
                        : status.streamKind == StreamKind::panelErase ? "panel erase"
                        : status.streamKind == StreamKind::panelFirmware ? "panel firmware"
                        : "data";
        auto line = juce::String ("Receiving ") + what + ": " + juce::String ((juce::int64) status.streamBytes) + " bytes";

        // An expected length of 0 means unknown and would divide by zero. Multiplying first keeps
        // the integer percentage: 10240 of 40960 bytes gives 25.
        if (status.expectedBytes > 0)
            line << " (" << juce::String ((int) (100 * status.streamBytes / status.expectedBytes)) << "%)";

        lines.add (line);
    }
    else if (status.away == EmulatedDevice::Away::erasing)
    {
        lines.add ("Erasing...");
    }
    else if (status.away == EmulatedDevice::Away::restarting)
    {
        lines.add ("Restarting...");
    }
    else if (status.mode == EmulatedDevice::Mode::bootloader)
    {
        lines.add ("Bootloader " + status.bootloaderVersion.toString());
    }
    else
    {
        lines.add ("Running " + status.version.toString());
    }

    static const std::map<int, const char*> panelStates = {
        { 0, "ready" }, { 1, "erased" }, { 2, "receiving" }, { 3, "updated" }, { 5, "update failed" } };

    const auto panel = panelStates.find (status.panelState);
    lines.add ("Panel: " + juce::String (panel != panelStates.end() ? panel->second : "unknown")
               + " (" + juce::String::toHexString (status.panelState).paddedLeft ('0', 2) + ")");

    if (! isCablePlugged())
        lines.add ("USB unplugged");

    return lines;
}

juce::Result Simulation::writeStreams (const juce::File& folder) const
{
    if (! folder.createDirectory())
        return juce::Result::fail (juce::translate ("Cannot create %1").replace ("%1", folder.getFullPathName()));

    // The numbers follow the order of the device's list, from 01. A failed write ends the loop and
    // leaves the files already written in place.
    const auto streams = device->getStreams();

    for (size_t i = 0; i < streams.size(); ++i)
    {
        const auto& stream = streams[i];
        const auto file = folder.getChildFile (juce::String ((int) i + 1).paddedLeft ('0', 2) + "-"
                                               + getKindName (stream.kind) + ".syx");

        if (file.getSize() == (juce::int64) stream.bytes.size())
            continue;   // streams never change once ended

        if (! file.replaceWithData (stream.bytes.data(), stream.bytes.size()))
            return juce::Result::fail (juce::translate ("Cannot write %1").replace ("%1", file.getFullPathName()));
    }

    return juce::Result::ok();
}
