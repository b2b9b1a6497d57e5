#pragma once

#include "DeviceModels.h"
#include "PollResult.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <initializer_list>
#include <optional>

/**
    The SysEx messages the selector and the instructions exchange with a device:
    the outgoing messages byte for byte, and the tests and decoding of the replies.

    An incoming message is read only through Body, which never reads past the bytes
    the message holds, so a reply of any length and content is safe to test.

    Everything here only computes, from its arguments alone: any thread.
*/
namespace SysexMessages
{
    /** The manufacturer ID the device-specific messages carry as body byte 0. */
    constexpr int manufacturerID = 0x04;

    /** The device ID of each built-in machine. */
    constexpr unsigned short tarvexID = DeviceModels::tarvex.deviceID;
    constexpr unsigned short lumentaID = DeviceModels::lumenta.deviceID;
    constexpr unsigned short orvane44ID = DeviceModels::orvane44.deviceID;

    /** F0 7E 7F 06 01 F7: the standard Identity Request, to every device on the port. */
    juce::MidiMessage identityRequest();

    /** F0 04 0C 16 01 F7: answered only by the application firmware of 000C. */
    juce::MidiMessage alternativeInquiry();

    /** F0 04 dd 31, twelve 00 bytes, F7: asks the device for the state of its panel update.
        dd is the low seven bits of deviceID, as in the two commands below. */
    juce::MidiMessage panelStateInquiry (unsigned short deviceID);

    /** F0 04 dd 11 F7: erases the panel firmware. */
    juce::MidiMessage eraseCommand (unsigned short deviceID);

    /** F0 04 dd 31 00 F7: the panel update's state command. */
    juce::MidiMessage panelUpdateStateCommand (unsigned short deviceID);

    /** The body of an incoming SysEx message: the bytes after F0, less a closing F7.
        Empty for a message that is not SysEx (or has no bytes at all). */
    class Body
    {
    public:
        /** The body of this message, which it copies. */
        explicit Body (const juce::MidiMessage& message);

        /** Whether the message began with F0; a SysEx message cut before its F7 is one too. */
        bool isSysEx() const noexcept      { return sysEx; }

        /** The number of bytes of the body: those after F0, less a closing F7. */
        int size() const noexcept          { return numBytes; }

        /** The byte at this position, or -1 when the body does not hold it. */
        int operator[] (int position) const noexcept;

        /** True when the body begins with exactly these bytes. */
        bool startsWith (std::initializer_list<int> bytes) const noexcept;

    private:
        juce::MidiMessage message;   // a copy, so a body may outlive the message it was made from
        int numBytes = 0;
        bool sysEx = false;
    };

    /** The kinds of incoming message, in the order in which they are tested. */
    enum class Kind
    {
        none,
        identityReply,          // the Identity Reply of the current device ID
        alternativeReply,       // 04 0C 16 ...
        panelStateReply,        // 04 0C 31 01 code ...
        bootloaderIdentity      // device 0008 only: its bootloader's Identity Reply (byte 6 = 0F)
    };

    /** The first kind, in the order of Kind, that this body matches.

        @param body      the incoming message
        @param deviceID  the device ID the selector polls for now
        @returns that kind; Kind::none for a message of no kind (or of another device ID).
    */
    Kind classify (const Body& body, unsigned short deviceID);

    /** What an accepted Identity Reply says about the device. */
    struct Identity
    {
        juce::String firmwareVersion;
        bool bootloader = false;
    };

    /** The version text and bootloader flag an accepted Identity Reply gives for this device ID,
        read by the decoder of its model's row (DeviceModels).

        @param body      an Identity Reply classified as Kind::identityReply for deviceID
        @param deviceID  the device ID it answered
        @returns nothing when they stay as they were (unknown family member, a device ID of no
                 model, or a reply too short to hold the bytes the decoding reads).
    */
    std::optional<Identity> decodeIdentityReply (const Body& body, unsigned short deviceID);

    /** The panel state a panel-state reply records.

        @param body  a reply classified as Kind::panelStateReply; its byte 4 is the code
        @returns the state of codes 00 to 05; nothing for codes 06 and up.
    */
    std::optional<PollResult::Result> decodePanelState (const Body& body);
}
