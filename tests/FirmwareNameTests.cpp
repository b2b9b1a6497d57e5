// File-name rules of firmware packages: extensions, versions, short names, member names.
#include "firmware/FirmwareFileNames.h"

#include <gtest/gtest.h>

namespace
{
    // One row drives three functions, so the expected values also show how they relate: the
    // version is read from what is left once folder and extension are gone.
    struct NameCase
    {
        const char* name;
        const char* withoutExtension;
        const char* extension;
        // Two decimal digits each for minor, patch and p number follow the major number, with 99
        // where there is no p: 1.3.2 is 1 * 1000000 + 3 * 10000 + 2 * 100 + 99 = 1030299, and
        // 1.3.2p1 is 1030201, so a p version sorts below the plain one. -1 means that the name has
        // no version.
        int version;
    };

    // Dots in a folder's name yield neither extension nor version. Text after a dash counts as a
    // version even without digits: orvane44-beta reads as 0.0.0, which gives 99. A name passed
    // without its extension loses its last part instead: orvane44-1.3.2 reads as 1.3, which gives
    // 1030099.
    const NameCase nameCases[] = {
        { "orvane44-1.3.2.sha",          "orvane44-1.3.2",       ".sha",  1030299 },
        { "orvane44-1.3.2p1.sha",        "orvane44-1.3.2p1",     ".sha",  1030201 },
        { "orvane44-fw.1.3.2.sha",       "orvane44-fw.1.3.2",    ".sha",  1030299 },
        { "fw.1.3.2.sha",                "fw.1.3.2",             ".sha",  1030299 },
        { "firmware.sha",                "firmware",             ".sha",  -1 },
        { "orvane44-beta.sha",           "orvane44-beta",        ".sha",  99 },
        { "orvane44-1.3.2.MFW",          "orvane44-1.3.2",       ".MFW",  1030299 },
        { "orvane44-1.3.2",              "orvane44-1.3",         ".2",    1030099 },
        { "noextension",                 "noextension",          "",      -1 },
        { ".sha",                        ".sha",                 ".sha",  -1 },
        { "",                            "",                     "",      -1 },
        { "a-b-2.0.0.sha",               "a-b-2.0.0",            ".sha",  2000099 },
        { "lumta-fw-1.1.0p0.syx",        "lumta-fw-1.1.0p0",     ".syx",  1010000 },
        { "dir/orvane44-1.3.2.sha",      "orvane44-1.3.2",       ".sha",  1030299 },
        { "some.dir/orvane44-1.3.2.sha", "orvane44-1.3.2",       ".sha",  1030299 },
        { "some.dir/noextension",        "noextension",          "",      -1 },
        { "some-1.2.dir/firmware",       "firmware",             "",      -1 },
        { "dir/.sha",                    ".sha",                 ".sha",  -1 },
        { "orvane44-.sha",               "orvane44-",            ".sha",  99 },
    };
}

TEST (FirmwareNames, ExtensionsAndVersionsFollowTheNamingRules)
{
    for (const auto& c : nameCases)
    {
        // A failed check below shows the values but not the row, so the trace adds the name.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (getFileNameWithoutExtension (c.name), juce::String (c.withoutExtension));
        EXPECT_EQ (getFileExtension (c.name), juce::String (c.extension));
        EXPECT_EQ (versionFromFileName (c.name), c.version);
    }
}

TEST (FirmwareNames, ShortNamesOfTheBuiltInModelsOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Orvane 44 CV", "orvane" },
        { "Tarvex",       "tarvex" },
        { "Lumenta",      "lumta" },
        { "orvane 44 cv", "" },       // device names are compared exactly
        { "Other",        "" },
        { "",             "" },
    };

    for (const auto& [device, shortName] : cases)
        EXPECT_EQ (getDeviceShortName (device), juce::String (shortName)) << device;
}

TEST (FirmwareNames, MemberNamesPutTheVersionInPlaceOfItsMarker)
{
    // The marker is replaced wherever it occurs, and .syx is added even to a kind without a
    // marker. The version goes in as text, so a p suffix survives.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "orvane44-fw2-$(version)", "1.3.2",   "orvane44-fw2-1.3.2.syx" },
        { "orvane44-fw3-$(version)", "1.3.2p1", "orvane44-fw3-1.3.2p1.syx" },
        { "$(version)-$(version)",   "2.0.0",   "2.0.0-2.0.0.syx" },
        { "plain",                   "1.0.0",   "plain.syx" },
    };

    for (const auto& [kind, version, member] : cases)
        EXPECT_EQ (getFirmwareMemberName (kind, version), juce::String (member)) << kind;
}
