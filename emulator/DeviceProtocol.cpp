/*
 * Builds the SysEx messages an emulated device sends and classifies the ones it receives, as
 * functions whose results depend on their arguments alone, apart from the random source handed to
 * garbage(). recognise() turns a complete message into a command for one model, and
 * identityReply() picks the manufacturer, family and revision bytes by model and mode and has
 * identity() assemble them. The file-local helpers keep numbers within seven bits, because a byte
 * of 80 or above would not be data inside a SysEx message. Version carries a firmware version
 * between its text, its fields and the two wire layouts.
 */
#include "DeviceProtocol.h"
#include <map>

namespace
{
    constexpr juce::uint8 ourManufacturer = 0x04;

    // A manufacturer ID from the range set aside for non-commercial use, so the
    // other maker's device never shares ours.
    constexpr juce::uint8 otherManufacturer = 0x7d;

    // Drops the bits above the seventh without a warning: 200 (C8) becomes 48.
    juce::uint8 low7 (int value)   { return (juce::uint8) (value & 0x7f); }

    // Revision bytes 9 to 12 of the Identity Reply of the Orvane 44 CV and the Lumenta.
    // The two short forms differ: the Orvane 44 CV puts the marker 3F last and the
    // number before it; the Lumenta the other way round.
    DeviceProtocol::Bytes revisionBytes (DeviceProtocol::Model model, const DeviceProtocol::Version& v)
    {
        // A pre-release number takes precedence over shortForm. Version 1.3.2p5 gives 05 01 03 02.
        if (v.pre >= 0)
            return { low7 (v.pre), low7 (v.major), low7 (v.minor), low7 (v.patch) };

        if (v.shortForm)
        {
            if (model == DeviceProtocol::Model::lumenta)
                return { 0x00, 0x00, 0x3f, low7 (v.patch) };

            return { 0x00, 0x00, low7 (v.patch), 0x3f };
        }

        // The leading 00 marks a release: 1.3.2 gives 00 01 03 02.
        return { 0x00, low7 (v.major), low7 (v.minor), low7 (v.patch) };
    }

    // The Tarvex reports one 14-bit number: major, minor and patch as its decimal digits.
    DeviceProtocol::Bytes tarvexRevisionBytes (const DeviceProtocol::Version& v)
    {
        // A minor or patch above 9 would carry into the next digit, so that 1.2.10 and 1.3.0 would
        // both read 130.
        jassert (v.pre < 0 && v.minor < 10 && v.patch < 10);
        const int u = v.major * 100 + v.minor * 10 + v.patch;
        jassert (u < (1 << 14));
        // The low seven bits go first: 2.1.5 is 215, sent as 57 01 (57 hex is 87, and 87 + 128 =
        // 215).
        return { low7 (u), low7 (u >> 7), 0x00, 0x00 };
    }

    // The family goes out high byte first, unlike the Tarvex's revision number. With four revision
    // bytes the reply is 15 bytes long.
    DeviceProtocol::Bytes identity (juce::uint8 manufacturer, int family, juce::uint8 member1,
                                    juce::uint8 member2, const DeviceProtocol::Bytes& revision)
    {
        DeviceProtocol::Bytes m { DeviceProtocol::sysexStart, 0x7e, 0x7f, 0x06, 0x02, manufacturer,
                                  (juce::uint8) ((family >> 8) & 0x7f), low7 (family), member1, member2 };
        for (auto b : revision)
            m.push_back (b);

        m.push_back (DeviceProtocol::sysexEnd);
        return m;
    }

    // Five bytes is the shortest such message (F0, manufacturer, device ID, op, F7). The size is
    // tested first, so the indexing stays inside the message. The caller checks F0 and F7.
    bool isAddressed (const DeviceProtocol::Bytes& m, int deviceId, juce::uint8 op)
    {
        return m.size() >= 5 && m[1] == ourManufacturer && m[2] == low7 (deviceId) && m[3] == op;
    }
}

//==============================================================================
DeviceProtocol::Version DeviceProtocol::Version::release (int major, int minor, int patch)
{
    return { major, minor, patch, -1, false };
}

DeviceProtocol::Version DeviceProtocol::Version::preRelease (int major, int minor, int patch, int pre)
{
    return { major, minor, patch, pre, false };
}

DeviceProtocol::Version DeviceProtocol::Version::shortRelease (int n)
{
    return { 1, 0, n, -1, true };
}

DeviceProtocol::Version DeviceProtocol::Version::parse (const juce::String& text)
{
    // Splits at every dot and every p, so "1.3.2p5" gives 1, 3, 2 and 5.
    const auto numbers = juce::StringArray::fromTokens (text, ".p", {});
    jassert (numbers.size() == 3 || numbers.size() == 4);

    Version v;
    v.major = numbers[0].getIntValue();
    v.minor = numbers[1].getIntValue();
    v.patch = numbers[2].getIntValue();
    // -1 rather than 0 stands for a release, because 0 is a pre-release number of its own to
    // operator==.
    v.pre = numbers.size() == 4 ? numbers[3].getIntValue() : -1;
    return v;
}

juce::String DeviceProtocol::Version::toString() const
{
    auto text = juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);

    // Revision byte 9 holds the pre-release number, and 00 there means a release:
    // a pre-release 0 cannot be told from its release on the wire.
    return pre > 0 ? text + "p" + juce::String (pre) : text;
}

bool DeviceProtocol::Version::operator== (const Version& other) const
{
    // Stricter than the text or the wire: 1.1.0 and its pre-release 0 send the same bytes and read
    // the same, yet are unequal here. So are 1.0.7 and its short form, which share only the text.
    return major == other.major && minor == other.minor && patch == other.patch
        && pre == other.pre && shortForm == other.shortForm;
}

//==============================================================================
const DeviceProtocol::ModelFacts& DeviceProtocol::facts (Model model)
{
    // Filled on the first call; C++ makes that initialisation safe between threads. A new model
    // needs a row here, or at() throws.
    static const std::map<Model, ModelFacts> table {
        { Model::orvane44,   { "Orvane 44 CV",       0x000c, true } },
        { Model::lumenta,    { "Lumenta",            0x000b, false } },
        { Model::tarvex,     { "Tarvex",             0x0008, false } },
        { Model::otherMaker, { "Other Maker Device", 0x000c, false } }
    };

    return table.at (model);
}

std::optional<DeviceProtocol::Command> DeviceProtocol::recognise (Model model, const Bytes& m)
{
    if (m.size() < 2 || m.front() != DeviceProtocol::sysexStart || m.back() != DeviceProtocol::sysexEnd)
        return {};

    // Compared as a whole, so a request with a device number other than 7F is not recognised. It
    // comes before the model tests because every model answers it.
    if (m == Bytes { DeviceProtocol::sysexStart, 0x7e, 0x7f, 0x06, 0x01, DeviceProtocol::sysexEnd })
        return Command::identityRequest;

    if (model == Model::otherMaker)
        return {};

    const int id = facts (model).deviceId;

    // With size 5 nothing may stand between the op and F7: F0 04 0B 11 F7 erases a Lumenta.
    if (isAddressed (m, id, 0x11) && m.size() == 5)
        return Command::erase;

    if (! facts (model).hasPanel)
        return {};

    if (m == Bytes { DeviceProtocol::sysexStart, ourManufacturer, 0x0c, 0x16, 0x01, DeviceProtocol::sysexEnd })
        return Command::alternativeInquiry;

    // isAddressed() has ensured at least five bytes, so the range from the fifth byte up to F7 is
    // valid, though it may be empty. The length then tells the two commands apart: 17 bytes hold
    // twelve zeros, 6 bytes hold one.
    if (isAddressed (m, id, 0x31) && std::all_of (m.begin() + 4, m.end() - 1, [] (auto b) { return b == 0; }))
    {
        if (m.size() == 17)
            return Command::panelStateInquiry;

        if (m.size() == 6)
            return Command::panelUpdateState;
    }

    return {};
}

//==============================================================================
DeviceProtocol::Bytes DeviceProtocol::identityReply (Model model, Mode mode, const Version& application,
                                                     const Version& bootloader, bool olderBootloaderIdentity)
{
    const int id = facts (model).deviceId;
    const bool inBootloader = mode == Mode::bootloader;

    switch (model)
    {
        case Model::orvane44:
            return identity (ourManufacturer, id, 0x00, 0x00,
                             revisionBytes (model, inBootloader ? bootloader : application));

        case Model::lumenta:
            if (! inBootloader)
                return identity (ourManufacturer, id, 0x00, 0x00, revisionBytes (model, application));

            if (olderBootloaderIdentity)
                return identity (ourManufacturer, id, 0x00, 0x00, { 0x00, 0x00, 0x64, 0x00 });

            // Member byte 01 is what sets this bootloader apart from the application. The version
            // is rebuilt as a plain release, which drops any pre-release number and short form.
            return identity (ourManufacturer, id, 0x00, 0x01, revisionBytes (model, Version::release (bootloader.major, bootloader.minor, bootloader.patch)));

        case Model::tarvex:
            // The bootloader identifies itself by its own family code, 0F.
            return identity (ourManufacturer, inBootloader ? 0x000f : id, 0x00, 0x00,
                             tarvexRevisionBytes (inBootloader ? bootloader : application));

        case Model::otherMaker:
            // This model has no bootloader identity: it reports the application's version in
            // either mode.
            return identity (otherManufacturer, id, 0x00, 0x00, revisionBytes (model, application));
    }

    jassertfalse;
    return {};
}

DeviceProtocol::Bytes DeviceProtocol::alternativeReply()
{
    return { DeviceProtocol::sysexStart, ourManufacturer, 0x0c, 0x16, 0x02, DeviceProtocol::sysexEnd };
}

DeviceProtocol::Bytes DeviceProtocol::panelStateReply (int code)
{
    return { DeviceProtocol::sysexStart, ourManufacturer, 0x0c, 0x31, 0x01, low7 (code), DeviceProtocol::sysexEnd };
}

DeviceProtocol::Bytes DeviceProtocol::truncated (const Bytes& reply)
{
    // A 15-byte identity reply keeps its first 7 bytes and becomes 8 with F7. The minimum of 1
    // keeps F0 for very short replies.
    Bytes cut (reply.begin(), reply.begin() + (std::ptrdiff_t) std::max<size_t> (1, reply.size() / 2));
    cut.push_back (DeviceProtocol::sysexEnd);
    return cut;
}

DeviceProtocol::Bytes DeviceProtocol::garbage (const Bytes& reply, juce::Random& random)
{
    Bytes noise { DeviceProtocol::sysexStart };

    // Leaves room for F7: a 15-byte reply stops at 14 here. Values stay below 80, so no random
    // byte can end the message early.
    while (noise.size() + 1 < std::max<size_t> (2, reply.size()))
        noise.push_back ((juce::uint8) random.nextInt (0x80));

    noise.push_back (DeviceProtocol::sysexEnd);
    return noise;
}
