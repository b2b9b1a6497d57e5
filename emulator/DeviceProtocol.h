#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/**
    The device side of the SysEx conversation: the answers each model sends and the
    commands it understands, byte for byte, as the devices themselves do it. The
    emulator builds its answers here and never through the updater's own message code,
    so that it can catch the updater's mistakes instead of sharing them.

    Every message is a complete SysEx message, F0 ... F7, as a vector of bytes.
    Nothing here keeps state: every call may be made on any thread.
*/
struct DeviceProtocol
{
    using Bytes = std::vector<juce::uint8>;

    /** The bytes that open and close every SysEx message. */
    static constexpr juce::uint8 sysexStart = 0xf0, sysexEnd = 0xf7;

    enum class Model
    {
        orvane44,     // device ID 000C: DSP firmware plus a panel with its own update
        lumenta,      // device ID 000B
        tarvex,       // device ID 0008
        otherMaker    // a device of another manufacturer that also answers Identity Requests
    };

    enum class Mode
    {
        application,
        bootloader
    };

    /** A firmware version as the device reports it. */
    struct Version
    {
        int major = 1, minor = 0, patch = 0;
        int pre = -1;              // pre-release number; -1 for a release
        bool shortForm = false;    // 1.0.n sent in the older "1.0.n" form of the revision bytes

        /** Returns the release major.minor.patch. */
        static Version release (int major, int minor, int patch);

        /** Returns pre-release number pre of major.minor.patch. */
        static Version preRelease (int major, int minor, int patch, int pre);

        /** 1.0.n in the short form that older application firmware reports. */
        static Version shortRelease (int n);

        /** Returns the version a text names: "1.3.2" or "1.3.2p5". A text of another shape
            is a programmer's error (asserted). */
        static Version parse (const juce::String& text);

        /** The text the updater should decode from this version: "1.3.2", "1.3.2p5", "1.0.7";
            a pre-release 0 reads as its release ("1.1.0"). */
        juce::String toString() const;

        /** True when every field, the short form included, is the same. */
        bool operator== (const Version& other) const;
    };

    /** What a model is called and the device ID it answers to. */
    struct ModelFacts
    {
        juce::String name;
        int deviceId;
        bool hasPanel;             // answers the alternative and the panel-state inquiries
    };

    /** Returns the name, device ID and panel of a model. */
    static const ModelFacts& facts (Model model);

    /** Commands a device understands. */
    enum class Command
    {
        identityRequest,           // F0 7E 7F 06 01 F7
        alternativeInquiry,        // F0 04 0C 16 01 F7
        panelStateInquiry,         // F0 04 dd 31, twelve 00, F7
        panelUpdateState,          // F0 04 dd 31 00 F7
        erase                      // F0 04 dd 11 F7
    };

    /** Returns the command this complete message is for this model, if it is one. Commands
        addressed to another device ID are not this model's. */
    static std::optional<Command> recognise (Model model, const Bytes& message);

    /** The longest command a device understands, in bytes on the wire. Firmware
        messages are longer than this, which is how a device tells them apart. */
    static constexpr size_t longestCommand = 17;

    //==============================================================================
    // Answers.

    /** Returns the Identity Reply of a model in a mode.

        @param model                    the model that answers
        @param mode                     the mode it runs in
        @param application              the application's version, reported in application mode
        @param bootloader               the bootloader's own version, reported in bootloader mode
        @param olderBootloaderIdentity  for the Lumenta's bootloader: its older identity
                                        (revision 00 00 64 00)
    */
    static Bytes identityReply (Model model, Mode mode, const Version& application,
                                const Version& bootloader, bool olderBootloaderIdentity = false);

    /** Returns the Orvane 44 CV application's answer to the alternative inquiry. */
    static Bytes alternativeReply();

    /** Returns the Orvane 44 CV application's panel state answer for a code 00 to 7F. */
    static Bytes panelStateReply (int code);

    /** Returns a reply cut to half its length and closed with F7: too short for what it claims to be. */
    static Bytes truncated (const Bytes& reply);

    /** Returns a SysEx message of the same length whose body is random 7-bit bytes drawn
        from random, which must not be used by another thread meanwhile. */
    static Bytes garbage (const Bytes& reply, juce::Random& random);
};
