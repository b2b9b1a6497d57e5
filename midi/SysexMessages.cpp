/*
 * Builds the outgoing messages and interprets the replies. A reply is wrapped in a Body, classify
 * picks its kind, and the kind decides whether decodeIdentityReply or decodePanelState may read
 * it. Identity replies go on to the decoder in their model's row, one of those at the end.
 * Positions count from the byte after F0.
 */
#include "SysexMessages.h"
#include <map>

namespace SysexMessages
{
namespace
{
    // createSysExMessage adds F0 and F7 itself, so the bodies given here leave them out.
    juce::MidiMessage wrap (std::initializer_list<juce::uint8> body)
    {
        return juce::MidiMessage::createSysExMessage (body.begin(), (int) body.size());
    }

    int highByte (unsigned short deviceID)     { return deviceID >> 8; }
    // SysEx data bytes must stay below 0x80, hence the mask; 0x000C gives 0C.
    int lowSevenBits (unsigned short deviceID) { return deviceID & 0x7f; }

    // Leaves byte 6 to the caller, because application and bootloader replies differ there. A body
    // too short for position 5 gives -1, which equals no high byte.
    bool isIdentityReplyHeader (const Body& body, unsigned short deviceID)
    {
        return body.startsWith ({ 0x7e, 0x7f, 0x06, 0x02, manufacturerID })
            && body[5] == highByte (deviceID);
    }

    bool holdsPositions (const Body& body, int lastPosition)
    {
        // Positions start at 0, so holding position 12 takes 13 bytes.
        return body.size() > lastPosition;
    }

    // 000C and 000B share the release and pre-release forms; they differ in where the
    // marker and the number of the old "1.0.x" form sit.
    juce::String applicationVersion (const Body& b, int markerPosition, int numberPosition)
    {
        // A pre-release: bytes 9 to 12 of 02 01 04 00 give "1.4.0p2". Callers check the length
        // first, since a missing byte would read as -1 and be printed.
        if (b[9] != 0)
            return juce::String::formatted ("%d.%d.%dp%d", b[10], b[11], b[12], b[9]);

        // With the marker at 12, bytes 10 to 12 of 00 05 3F give "1.0.5"; the general form below
        // would make them "0.5.63".
        if (b[10] == 0 && b[markerPosition] == 0x3f)
            return juce::String::formatted ("1.0.%d", b[numberPosition]);

        return juce::String::formatted ("%d.%d.%d", b[10], b[11], b[12]);
    }
}

juce::MidiMessage identityRequest()     { return wrap ({ 0x7e, 0x7f, 0x06, 0x01 }); }
juce::MidiMessage alternativeInquiry()  { return wrap ({ manufacturerID, 0x0c, 0x16, 0x01 }); }

juce::MidiMessage panelStateInquiry (unsigned short deviceID)
{
    juce::uint8 body[15] = {};
    body[0] = manufacturerID;
    body[1] = (juce::uint8) lowSevenBits (deviceID);
    body[2] = 0x31;
    return juce::MidiMessage::createSysExMessage (body, (int) sizeof (body));
}

juce::MidiMessage eraseCommand (unsigned short deviceID)
{
    return wrap ({ manufacturerID, (juce::uint8) lowSevenBits (deviceID), 0x11 });
}

juce::MidiMessage panelUpdateStateCommand (unsigned short deviceID)
{
    return wrap ({ manufacturerID, (juce::uint8) lowSevenBits (deviceID), 0x31, 0x00 });
}

//==============================================================================
Body::Body (const juce::MidiMessage& m) : message (m)
{
    const int rawSize = message.getRawDataSize();

    // Leaves the size at 0, so every position reads as -1.
    if (rawSize < 1 || message.getRawData()[0] != 0xf0)
        return;

    // Same bytes as getSysExData for a complete message; a message cut before its F7 keeps all its bytes.
    sysEx = true;
    numBytes = rawSize - 1;

    if (numBytes > 0 && message.getRawData()[rawSize - 1] == 0xf7)
        --numBytes;
}

int Body::operator[] (int position) const noexcept
{
    // The 1 skips F0. No byte equals -1, so comparing a missing position simply fails, and many
    // tests need no length check.
    return position >= 0 && position < numBytes ? (int) message.getRawData()[1 + position] : -1;
}

bool Body::startsWith (std::initializer_list<int> bytes) const noexcept
{
    int position = 0;

    for (auto b : bytes)
        if ((*this)[position++] != b)
            return false;

    return true;
}

//==============================================================================
Kind classify (const Body& body, unsigned short deviceID)
{
    if (! body.isSysEx())
        return Kind::none;

    if (isIdentityReplyHeader (body, deviceID) && body[6] == lowSevenBits (deviceID))
        return Kind::identityReply;

    // This test and the next ignore deviceID: such replies are recognised whichever device is
    // polled.
    if (body.startsWith ({ manufacturerID, 0x0c, 0x16 }))
        return Kind::alternativeReply;

    // The size test guarantees the code byte that decodePanelState reads.
    if (body.startsWith ({ manufacturerID, 0x0c, 0x31, 0x01 }) && body.size() > 4)
        return Kind::panelStateReply;

    // Reached only if byte 6 was not the polled device's own; null for an ID of no model.
    const auto* model = DeviceModels::findByID (deviceID);

    if (model != nullptr && model->bootloaderAnswersIdentity
         && isIdentityReplyHeader (body, deviceID) && body[6] == 0x0f)
        return Kind::bootloaderIdentity;

    return Kind::none;
}

std::optional<Identity> decodeIdentityReply (const Body& body, unsigned short deviceID)
{
    const auto* model = DeviceModels::findByID (deviceID);
    // The decoders look only at positions 7 and up, so classify must have accepted the header
    // before.
    return model != nullptr ? model->decodeIdentity (body) : std::nullopt;
}

std::optional<PollResult::Result> decodePanelState (const Body& body)
{
    using R = PollResult::Result;

    static const std::map<int, R> statesByCode {
        { 0x00, R::panelNoUpdate },
        { 0x01, R::panelErased },
        { 0x02, R::panelFirmwareSending },
        { 0x03, R::panelFirmwareSucceeded },
        { 0x04, R::panelNoUpdate },
        { 0x05, R::panelUpdateFailed }
    };

    // Codes 00 and 04 share a state; a missing byte reads as -1 and finds no row.
    const auto found = statesByCode.find (body[4]);
    return found != statesByCode.end() ? std::optional<R> (found->second) : std::nullopt;
}
}

//==============================================================================
// The decoders of the models' rows (DeviceModels.h).
std::optional<SysexMessages::Identity> IdentityDecoders::tarvex (const SysexMessages::Body& b)
{
    if (! SysexMessages::holdsPositions (b, 10) || b[7] != 0 || b[8] != 0)
        return std::nullopt;

    // Two seven-bit halves, low one first: 49 01 (hex) gives 73 + 128 = 201, hence "2.0.1". The
    // first number may exceed 9.
    const int u = b[9] + 128 * b[10];
    return SysexMessages::Identity { juce::String::formatted ("%d.%d.%d", u / 100, (u / 10) % 10, u % 10), false };
}

std::optional<SysexMessages::Identity> IdentityDecoders::orvane44 (const SysexMessages::Body& b)
{
    if (! SysexMessages::holdsPositions (b, 12) || b[7] != 0 || b[8] != 0)
        return std::nullopt;

    // Marker at 12, number at 11; lumenta has them the other way round.
    return SysexMessages::Identity { SysexMessages::applicationVersion (b, 12, 11), false };
}

std::optional<SysexMessages::Identity> IdentityDecoders::lumenta (const SysexMessages::Body& b)
{
    // Needs no length check, as a missing byte equals neither 0 nor 1.
    const bool bootloaderMember = b[7] == 0x00 && b[8] == 0x01;
    // Without this case, these bytes would pass the checks below and read as version "0.100.0".
    const bool bootloaderRevision = SysexMessages::holdsPositions (b, 12)
                                     && b[7] == 0 && b[8] == 0 && b[9] == 0
                                     && b[10] == 0 && b[11] == 0x64 && b[12] == 0;

    // Must precede the family check, which would reject member 00 01. The version stays empty for
    // a bootloader.
    if (bootloaderMember || bootloaderRevision)
        return SysexMessages::Identity { {}, true };

    if (! SysexMessages::holdsPositions (b, 12) || b[7] != 0 || b[8] != 0)
        return std::nullopt;

    return SysexMessages::Identity { SysexMessages::applicationVersion (b, 11, 12), false };
}
