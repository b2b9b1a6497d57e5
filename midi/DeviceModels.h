#pragma once

#include <juce_core/juce_core.h>

/**
    The device models this program knows by more than their definitions: the few facts
    the engine, the MIDI layer and the package names need beside a machine.
*/
struct DeviceModel
{
    const char* name;             // the configured device name and the machine's device attribute
    const char* shortName;        // what the model's package file names begin with
    unsigned short deviceID;      // the ID whose SysEx answers the MIDI layer decodes
    int omittedTailBytes;         // trailing firmware bytes a send leaves out
};

namespace DeviceModels
{
    inline constexpr DeviceModel orvane44 { "Orvane 44 CV", "orvane", 0x000C, 2 };
    inline constexpr DeviceModel lumenta  { "Lumenta",      "lumta",  0x000B, 2 };
    inline constexpr DeviceModel tarvex   { "Tarvex",       "tarvex", 0x0008, 0 };

    inline constexpr DeviceModel all[] { orvane44, lumenta, tarvex };

    /** The model of this exact name, or null. */
    inline const DeviceModel* find (const juce::String& name)
    {
        for (const auto& model : all)
            if (name == model.name)
                return &model;

        return nullptr;
    }

    /** The trailing bytes a send leaves out for this device: 2 unless its model says otherwise. */
    inline int omittedTailBytesFor (const juce::String& name)
    {
        const auto* model = find (name);
        return model != nullptr ? model->omittedTailBytes : 2;
    }
}
