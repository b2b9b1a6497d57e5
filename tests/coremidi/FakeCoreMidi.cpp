/*
 * Answers CoreFoundation and CoreMIDI calls from one record in memory, which tests fill and read
 * back. A test adds endpoints and perhaps a fault; the code under test then finds an endpoint by
 * its unique ID, makes a client and a port, builds a packet list and sends it, and MIDISend copies
 * the list into the record. Clients, ports and endpoints draw their refs from one counter, so no
 * two share a number. The lock is not recursive, so a function that holds it must not call another
 * that takes it. The packet list functions work on the caller's buffer alone and need no lock.
 */
#include "coremidi/FakeCoreMidi.h"
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The CoreFoundation string behind a CFStringRef, as the fake makes it.
struct __CFString
{
    std::string text;
};

namespace
{
    constexpr OSStatus invalidPort = -10831;          // kMIDIInvalidPort
    constexpr OSStatus messageSendRefused = -10838;   // kMIDIMessageSendErr
    constexpr OSStatus unknownProperty = -10835;      // kMIDIUnknownProperty

    struct Endpoint
    {
        MIDIUniqueID uniqueId = 0;
        bool isSource = false;
        // An offline endpoint is still found and still takes sends; only its property tells.
        bool offline = false;
        // The entry stays in the map, but every lookup treats it as missing.
        bool gone = false;
    };

    struct World
    {
        std::mutex lock;
        std::map<MIDIEndpointRef, Endpoint> endpoints;
        std::set<MIDIClientRef> clients;
        std::set<MIDIPortRef> ports;
        juce::StringArray portNames;
        std::vector<FakeCoreMidi::Send> sends;
        FakeCoreMidi::Fault fault;
        int refusedSends = 0;
        // Goes up with each string created and down with each one released. reset() leaves it
        // alone, so it runs on from test to test.
        int liveStrings = 0;
        // Never goes back, not even in reset(), so a ref kept from an earlier test cannot match a
        // new object.
        MIDIObjectRef nextRef = 100;
    };

    World& world()
    {
        // Made at the first call, which C++ guarantees to be safe when two threads arrive
        // together.
        static World w;
        return w;
    }

    // A packet's bytes may run past its declared 256, as far as its list's buffer allows: they
    // are reached from the packet's start, never by indexing the declared array beyond its end.
    Byte* dataOf (MIDIPacket* packet)
    {
        return reinterpret_cast<Byte*> (packet) + offsetof (MIDIPacket, data);
    }

    const Byte* dataOf (const MIDIPacket* packet)
    {
        return reinterpret_cast<const Byte*> (packet) + offsetof (MIDIPacket, data);
    }

    MIDIPacket* nextPacket (MIDIPacket* packet)
    {
        // Rounds the end of the data up to a multiple of 4: an end at 1013 gives 1016, and an end
        // at 1016 stays there. MIDIPacketListAdd and MIDISend both step this way, so the reader
        // lands where the writer wrote.
        const auto end = reinterpret_cast<std::uintptr_t> (dataOf (packet) + packet->length);
        return reinterpret_cast<MIDIPacket*> ((end + 3) & ~std::uintptr_t { 3 });
    }

    const MIDIPacket* nextPacket (const MIDIPacket* packet)
    {
        return nextPacket (const_cast<MIDIPacket*> (packet));
    }

    // Not made with new and not counted, so it must never be passed to CFRelease.
    __CFString offlineProperty { "offline" };
}

extern "C"
{
    const CFStringRef kMIDIPropertyOffline = &offlineProperty;

    CFStringRef CFStringCreateWithCString (CFAllocatorRef, const char* cStr, CFStringEncoding)
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        ++world().liveStrings;
        // Each call makes a string of its own, which the caller must release exactly once: there
        // is no retain count.
        return new __CFString { cStr };
    }

    void CFRelease (CFTypeRef cf)
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        --world().liveStrings;
        delete static_cast<const __CFString*> (cf);
    }

    // The notification callback is not kept, so no change to an endpoint is ever announced to the
    // client.
    OSStatus MIDIClientCreate (CFStringRef, MIDINotifyProc, void*, MIDIClientRef* outClient)
    {
        auto& w = world();
        const std::lock_guard<std::mutex> sl (w.lock);
        *outClient = w.nextRef++;
        w.clients.insert (*outClient);
        return noErr;
    }

    OSStatus MIDIOutputPortCreate (MIDIClientRef client, CFStringRef portName, MIDIPortRef* outPort)
    {
        auto& w = world();
        const std::lock_guard<std::mutex> sl (w.lock);

        if (w.clients.count (client) == 0)
            return invalidPort;

        *outPort = w.nextRef++;
        w.ports.insert (*outPort);
        // The name stays on record after its port is disposed of, until reset().
        w.portNames.add (juce::String::fromUTF8 (portName->text.c_str()));
        return noErr;
    }

    OSStatus MIDIPortDispose (MIDIPortRef port)
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        // Disposing of a port a second time, or after reset(), finds nothing to erase and gives
        // the error.
        return world().ports.erase (port) == 1 ? noErr : invalidPort;
    }

    OSStatus MIDIObjectFindByUniqueID (MIDIUniqueID uniqueId, MIDIObjectRef* outObject, MIDIObjectType* outObjectType)
    {
        const std::lock_guard<std::mutex> sl (world().lock);

        // The map is in order of refs, so of two endpoints with one unique ID the one added first
        // is found. Sources are found too, and the caller has to look at the type.
        for (auto& [ref, endpoint] : world().endpoints)
        {
            if (endpoint.uniqueId == uniqueId && ! endpoint.gone)
            {
                *outObject = ref;
                *outObjectType = endpoint.isSource ? 2 : (MIDIObjectType) kMIDIObjectType_Destination;   // 2: a source
                return noErr;
            }
        }

        return kMIDIObjectNotFound;
    }

    OSStatus MIDIObjectGetIntegerProperty (MIDIObjectRef obj, CFStringRef propertyID, SInt32* outValue)
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        const auto found = world().endpoints.find (obj);

        if (found == world().endpoints.end() || found->second.gone)
            return kMIDIObjectNotFound;

        // The property is known by its address, not its text: a new string reading "offline" is
        // refused.
        if (propertyID != kMIDIPropertyOffline)
            return unknownProperty;

        *outValue = found->second.offline ? 1 : 0;
        return noErr;
    }

    MIDIPacket* MIDIPacketListInit (MIDIPacketList* pktlist)
    {
        pktlist->numPackets = 0;
        return pktlist->packet;
    }

    // Takes the packet returned by the call before, or by MIDIPacketListInit for the first one,
    // and the size of the whole buffer, not of what is left.
    MIDIPacket* MIDIPacketListAdd (MIDIPacketList* pktlist, ByteCount listSize, MIDIPacket* curPacket,
                                   MIDITimeStamp time, ByteCount nData, const Byte* data)
    {
        // Each call starts a packet of its own here: the output adds one to a list.
        auto* packet = pktlist->numPackets == 0 ? curPacket : nextPacket (curPacket);
        const auto* listEnd = reinterpret_cast<const Byte*> (pktlist) + listSize;

        // A packet's length has 16 bits, hence at most 65535 bytes. The data lies behind the
        // packet's header, so its end being within the buffer covers the header too. Nothing has
        // been written yet, so a refusal leaves the list as it was.
        if (nData > 0xffff || dataOf (packet) + nData > listEnd)
            return nullptr;

        packet->timeStamp = time;
        packet->length = (UInt16) nData;
        std::memcpy (dataOf (packet), data, nData);
        ++pktlist->numPackets;
        return packet;
    }

    OSStatus MIDISend (MIDIPortRef port, MIDIEndpointRef dest, const MIDIPacketList* pktlist)
    {
        auto& w = world();
        const std::lock_guard<std::mutex> sl (w.lock);

        if (w.ports.count (port) == 0)
            return invalidPort;

        const auto found = w.endpoints.find (dest);

        if (found == w.endpoints.end() || found->second.gone || found->second.isSource)
            return kMIDIObjectNotFound;

        using Kind = FakeCoreMidi::Fault::Kind;

        // With afterSends = 2, two sends are taken and the third finds two on record and is
        // refused. Refused sends are not recorded, so every later one is refused as well.
        if (w.fault.kind == Kind::sendRefused && w.sends.size() >= w.fault.afterSends)
        {
            ++w.refusedSends;
            return messageSendRefused;
        }

        FakeCoreMidi::Send send { dest, {}, {} };
        const auto* packet = pktlist->packet;

        // Bytes are copied, as the caller may reuse its buffer after the call. After the last
        // packet nextPacket only works out an address, which is not read.
        for (UInt32 i = 0; i < pktlist->numPackets; ++i, packet = nextPacket (packet))
        {
            send.packets.emplace_back (dataOf (packet), dataOf (packet) + packet->length);
            // By value: in a packed list the stamp sits on a 4-byte boundary, as on a Mac.
            const MIDITimeStamp stamp = packet->timeStamp;
            send.timeStamps.push_back (stamp);
        }

        w.sends.push_back (std::move (send));

        // A device pulled after this send: its endpoint stays, offline, or goes.
        if (w.sends.size() == w.fault.afterSends)
        {
            if (w.fault.kind == Kind::offline)  found->second.offline = true;
            if (w.fault.kind == Kind::gone)     found->second.gone = true;
        }

        return noErr;
    }
}

namespace FakeCoreMidi
{
    // Ports are forgotten too, so a port opened before this call is refused by MIDISend
    // afterwards.
    void reset()
    {
        auto& w = world();
        const std::lock_guard<std::mutex> sl (w.lock);
        w.endpoints.clear();
        w.ports.clear();
        w.portNames.clear();
        w.sends.clear();
        w.fault = {};
        w.refusedSends = 0;
    }

    MIDIEndpointRef addEndpoint (MIDIUniqueID uniqueId, bool isSource)
    {
        auto& w = world();
        const std::lock_guard<std::mutex> sl (w.lock);
        const auto ref = w.nextRef++;
        w.endpoints[ref] = Endpoint { uniqueId, isSource, false, false };
        return ref;
    }

    // Sends already on record count towards afterSends: it is measured from reset(), not from this
    // call.
    void setFault (Fault fault)
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        world().fault = fault;
    }

    // Returns a copy, so a test can go through it while further sends arrive.
    std::vector<Send> getSends()
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        return world().sends;
    }

    Bytes getBytesAt (MIDIEndpointRef destination)
    {
        Bytes bytes;

        // getSends() takes the lock and lets it go; locking here as well would block for good.
        for (auto& send : getSends())
            if (send.destination == destination)
                for (auto& packet : send.packets)
                    bytes.insert (bytes.end(), packet.begin(), packet.end());

        return bytes;
    }

    int getRefusedSends()   { const std::lock_guard<std::mutex> sl (world().lock); return world().refusedSends; }
    int getOpenPorts()      { const std::lock_guard<std::mutex> sl (world().lock); return (int) world().ports.size(); }
    int getClientsMade()    { const std::lock_guard<std::mutex> sl (world().lock); return (int) world().clients.size(); }
    int getLiveStrings()    { const std::lock_guard<std::mutex> sl (world().lock); return world().liveStrings; }

    juce::StringArray getPortNames()
    {
        const std::lock_guard<std::mutex> sl (world().lock);
        return world().portNames;
    }
}
