#pragma once

/**
    The CoreMIDI calls and types that the macOS output uses.

    On a Mac they come from the system's own header. Elsewhere this header declares the same
    names as Apple documents them, and no more, so that the output and its packet lists compile
    and are tested on Linux against a stand-in of those functions (the tests' fake endpoint);
    no build but the tests' defines them there.
*/
#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_MAC
 #include <CoreMIDI/CoreMIDI.h>
#else
 #include <cstdint>

extern "C"
{
    // MacTypes.h and CoreFoundation, as far as the calls below need them.
    typedef std::uint8_t Byte;
    typedef std::uint16_t UInt16;
    typedef std::int32_t SInt32;
    typedef std::uint32_t UInt32;
    typedef std::uint64_t UInt64;
    typedef SInt32 OSStatus;
    typedef unsigned long ItemCount;
    typedef unsigned long ByteCount;

    typedef const void* CFTypeRef;
    typedef const struct __CFString* CFStringRef;
    typedef const struct __CFAllocator* CFAllocatorRef;
    typedef UInt32 CFStringEncoding;

    enum { noErr = 0 };
    enum { kCFStringEncodingUTF8 = 0x08000100 };

    CFStringRef CFStringCreateWithCString (CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
    void CFRelease (CFTypeRef cf);

    // MIDIServices.h
    typedef UInt32 MIDIObjectRef;
    typedef MIDIObjectRef MIDIClientRef;
    typedef MIDIObjectRef MIDIPortRef;
    typedef MIDIObjectRef MIDIEndpointRef;
    typedef UInt64 MIDITimeStamp;
    typedef SInt32 MIDIUniqueID;
    typedef SInt32 MIDIObjectType;

    enum
    {
        kMIDIObjectType_Destination = 3,
        kMIDIObjectNotFound = -10842
    };

    struct MIDINotification;
    typedef void (*MIDINotifyProc) (const MIDINotification* message, void* refCon);

   #pragma pack(push, 4)
    struct MIDIPacket
    {
        MIDITimeStamp timeStamp;
        UInt16 length;
        Byte data[256];
    };

    struct MIDIPacketList
    {
        UInt32 numPackets;
        MIDIPacket packet[1];
    };
   #pragma pack(pop)

    extern const CFStringRef kMIDIPropertyOffline;

    OSStatus MIDIClientCreate (CFStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon, MIDIClientRef* outClient);
    OSStatus MIDIOutputPortCreate (MIDIClientRef client, CFStringRef portName, MIDIPortRef* outPort);
    OSStatus MIDIPortDispose (MIDIPortRef port);
    OSStatus MIDIObjectFindByUniqueID (MIDIUniqueID inUniqueID, MIDIObjectRef* outObject, MIDIObjectType* outObjectType);
    OSStatus MIDIObjectGetIntegerProperty (MIDIObjectRef obj, CFStringRef propertyID, SInt32* outValue);

    MIDIPacket* MIDIPacketListInit (MIDIPacketList* pktlist);
    MIDIPacket* MIDIPacketListAdd (MIDIPacketList* pktlist, ByteCount listSize, MIDIPacket* curPacket,
                                   MIDITimeStamp time, ByteCount nData, const Byte* data);
    OSStatus MIDISend (MIDIPortRef port, MIDIEndpointRef dest, const MIDIPacketList* pktlist);
}
#endif
