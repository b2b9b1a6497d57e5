#pragma once

/**
    Where each platform's build keeps what the program looks for beside itself and in the
    user's folders. The rules of every platform are data compiled on every platform, so that
    each can be checked anywhere; the build takes its own (rules()). The functions take a
    table, this build's by default:

    - getShippedPackageFolder(): the packages shipped with the program.
    - getShippedDefinitionsFile(): the external definitions file shipped with the program;
      on macOS one on the desktop comes first.
    - getSystemPackageFolders (dataFolderName): the system's shared package folders.
    - getUserDataHome(): the user's data folder, under which the program keeps its own.

    Every function only computes paths from the system's special locations and the
    environment: any thread. None of them creates a folder.
*/
#include "log/PlatformTable.h"

namespace FolderPlatform
{
    /** A path below one of the system's special locations ("" the location itself, ".." its folder). */
    struct Place
    {
        juce::File::SpecialLocationType base;
        const char* path;

        /** Returns the path below the location, on this machine now. */
        juce::File resolve() const   { return juce::File::getSpecialLocation (base).getChildFile (path); }
    };

    struct Rules
    {
        Place shippedPackages;
        const Place* preferredDefinitions;   // taken instead of definitions when it exists; may be null
        Place definitions;
        const char* systemDataFolder;        // the system's shared data ("/usr/share"); null for none
        Place userDataHome;
        bool userDataHomeFollowsXdg;         // an absolute $XDG_DATA_HOME takes its place
    };

    using Location = juce::File::SpecialLocationType;
    inline constexpr Place besideExecutable { Location::currentExecutableFile, ".." };
    inline constexpr Place macDesktopDefinitions { Location::userDesktopDirectory, "StateMachines.xml" };

    // Windows: beside the executable, and the user's (roaming) application data folder.
    inline constexpr Rules windowsRules { besideExecutable, nullptr,
                                          { Location::currentExecutableFile, "../StateMachines.xml" }, nullptr,
                                          { Location::userApplicationDataDirectory, "" }, false };

    // Linux: beside the executable, the system's /usr/share, and the XDG data folder.
    inline constexpr Rules linuxRules { besideExecutable, nullptr,
                                        { Location::currentExecutableFile, "../StateMachines.xml" }, "/usr/share",
                                        { Location::userHomeDirectory, ".local/share" }, true };

    // macOS: inside the application bundle, a definitions file on the desktop first, and the
    // user's Application Support folder.
    inline constexpr Rules macRules { { Location::currentApplicationFile, "Contents/Resources/dist" }, &macDesktopDefinitions,
                                      { Location::currentApplicationFile, "Contents/Resources/StateMachines.xml" }, nullptr,
                                      { Location::userApplicationDataDirectory, "Application Support" }, false };

    /** This build's rules. */
    constexpr const Rules& rules()   { return thisPlatformsTable (windowsRules, macRules, linuxRules); }

    /** The folder of the running executable. */
    inline juce::File getExecutableFolder()   { return besideExecutable.resolve(); }

    /** Returns the folder of the packages shipped with the program. */
    inline juce::File getShippedPackageFolder (const Rules& r = rules())   { return r.shippedPackages.resolve(); }

    /** Returns the external definitions file shipped with the program, or the preferred one
        when the rules name one and it exists. */
    inline juce::File getShippedDefinitionsFile (const Rules& r = rules())
    {
        if (r.preferredDefinitions != nullptr)
            if (auto preferred = r.preferredDefinitions->resolve(); preferred.exists())
                return preferred;

        return r.definitions.resolve();
    }

    /** Returns the system's shared package folders: "firmware" in dataFolderName under the
        system's data folder; none where the rules name no such folder. */
    inline juce::StringArray getSystemPackageFolders (const juce::String& dataFolderName, const Rules& r = rules())
    {
        if (r.systemDataFolder == nullptr)
            return {};

        return { juce::File (r.systemDataFolder).getChildFile (dataFolderName).getChildFile ("firmware").getFullPathName() };
    }

    /** Returns the user's data folder: an absolute $XDG_DATA_HOME where the rules follow
        it, else the rules' own place. */
    inline juce::File getUserDataHome (const Rules& r = rules())
    {
        // The XDG rule: a relative $XDG_DATA_HOME is invalid and is ignored; so is one that
        // starts with "~", which no shell expanded and which juce::File would.
        if (r.userDataHomeFollowsXdg)
            if (const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}); xdgDataHome.startsWithChar ('/'))
                return juce::File (xdgDataHome);

        return r.userDataHome.resolve();
    }
}
