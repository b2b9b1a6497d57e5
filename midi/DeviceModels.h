#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace SysexMessages
{
    class Body;
    struct Identity;
}

/**
    The device models this program knows by more than their definitions: the few facts
    the engine, the MIDI layer, the package names and the programs need beside a machine,
    one row a model (DeviceModels::all). Everything that differs between models in the
    program's code is read from here.
*/
struct DeviceModel
{
    /** Reads what an accepted Identity Reply of the model says (see SysexMessages::decodeIdentityReply). */
    using IdentityDecoder = std::optional<SysexMessages::Identity> (*) (const SysexMessages::Body&);

    const char* name;             // the configured device name and the machine's device attribute
    const char* shortName;        // what the model's package file names begin with
    unsigned short deviceID;      // the ID whose SysEx answers the MIDI layer decodes
    int omittedTailBytes;         // trailing firmware bytes a send leaves out
    IdentityDecoder decodeIdentity;

    /** Its application answers the alternative inquiry and its bootloader does not: a
        detection is followed by that inquiry, which tells the two apart. */
    bool answersAlternativeInquiry;

    /** The first application version that answers the panel-state inquiry (checked after the
        alternative inquiry); null where none does. */
    const char* panelStateFromVersion;

    /** Its bootloader answers the Identity Request as family member 0F: a detection of the
        bootloader, with no version. */
    bool bootloaderAnswersIdentity;

    /** The detection line of the log also tells whether the bootloader answered. */
    bool logsBootloaderOnDetection;

    /** Where a platform's selector treats models apart (midi/native/SelectorPlatform_*.h): the
        model's pinned input scans are logged also where few are (macOS), and a pinned output
        of the model that has gone is searched for on every output again (Windows). */
    bool pinnedScanAlwaysLogged;
    bool lostOutputSearchedAgain;
};

/** The identity decoders of the models' rows, defined with the messages (SysexMessages.cpp). */
namespace IdentityDecoders
{
    /** Release and pre-release versions, and the old "1.0.x" form (3F at body byte 12, its number at 11). */
    std::optional<SysexMessages::Identity> orvane44 (const SysexMessages::Body& body);

    /** As orvane44 with the old form's 3F at byte 11 and its number at 12; and the bootloader's two replies. */
    std::optional<SysexMessages::Identity> lumenta (const SysexMessages::Body& body);

    /** One number of two 7-bit bytes, three decimal digits: 132 is "1.3.2". */
    std::optional<SysexMessages::Identity> tarvex (const SysexMessages::Body& body);
}

namespace DeviceModels
{
    //                                 name            short     ID      tail  decoder                     alt.   panel from  boot.  log b. scan   output
    inline constexpr DeviceModel orvane44 { "Orvane 44 CV", "orvane", 0x000C, 2, IdentityDecoders::orvane44, true,  "1.1.0p0", false, false, false, false };
    inline constexpr DeviceModel lumenta  { "Lumenta",      "lumta",  0x000B, 2, IdentityDecoders::lumenta,  false, nullptr,   false, true,  false, false };
    inline constexpr DeviceModel tarvex   { "Tarvex",       "tarvex", 0x0008, 0, IdentityDecoders::tarvex,   false, nullptr,   true,  false, true,  true };

    inline constexpr DeviceModel all[] { orvane44, lumenta, tarvex };

    /** The model the program and kvu update, and name in their texts. */
    inline constexpr const DeviceModel& product = orvane44;

    /** The model of this exact name, or null. Any thread. */
    inline const DeviceModel* find (const juce::String& name)
    {
        for (const auto& model : all)
            if (name == model.name)
                return &model;

        return nullptr;
    }

    /** The model of this device ID, or null. Any thread. */
    inline const DeviceModel* findByID (unsigned short deviceID)
    {
        for (const auto& model : all)
            if (deviceID == model.deviceID)
                return &model;

        return nullptr;
    }

    /** The trailing bytes a send leaves out for this device: 2 unless its model says otherwise. Any thread. */
    inline int omittedTailBytesFor (const juce::String& name)
    {
        const auto* model = find (name);
        return model != nullptr ? model->omittedTailBytes : 2;
    }
}
