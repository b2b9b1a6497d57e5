// Linux: an X display is needed, and folders open with xdg-open. (The ALSA sequencer's
// problems are the MIDI layer's to tell: MidiAccess::check.)
#include "../AppPlatform.h"
#include "OnDemandRepaints_linux.h"
#include "log/Logging.h"

#include <iostream>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

bool AppPlatform::canShowWindows (const juce::String& applicationName)
{
    // Without an X server JUCE finds no screen, and a window cannot even be placed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return true;

    const auto* display = std::getenv ("DISPLAY");
    std::cerr << applicationName << ": cannot open the X display "
              << (display != nullptr ? juce::String (display).quoted() : juce::String ("(DISPLAY is not set)"))
              << std::endl;
    return false;
}

bool AppPlatform::openInFileManager (const juce::File& folder)
{
    // xdg-open gets the path as an argument of its own, where JUCE's startAsProcess would
    // hand it to a shell inside double quotes, which leave $, ` and \ active. Like
    // startAsProcess, the opener is not waited for: it may last as long as the file manager.
    const auto paths = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (auto& path : paths)
    {
        const auto opener = juce::File::createFileWithoutCheckingPath (path).getChildFile ("xdg-open");

        if (path.startsWithChar ('/') && access (opener.getFullPathName().toRawUTF8(), X_OK) == 0)
        {
            juce::ChildProcess process;
            return process.start (juce::StringArray { opener.getFullPathName(), folder.getFullPathName() }, 0);
        }
    }

    return false;
}

void AppPlatform::keepWindowsPainted()
{
    new OnDemandRepaints();   // a DeletedAtShutdown: JUCE deletes it after the windows
}

juce::Typeface::Ptr AppPlatform::loadTypefaceFromCollection (const juce::String& family)
{
    // JUCE reads .ttf, .otf, .pfb and .pcf files, and a typeface from memory as the file's
    // first face: a collection serves when its first face is the family's regular one, as
    // the Japanese face is in Debian's Noto Sans CJK.
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return nullptr;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::File found;

    for (const auto& folder : { juce::File ("/usr/share/fonts"), juce::File ("/usr/local/share/fonts"),
                                home.getChildFile (".local/share/fonts"), home.getChildFile (".fonts") })
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.ttc;*.otc", juce::File::findFiles))
        {
            FT_Face face = nullptr;

            if (FT_New_Face (library, entry.getFile().getFullPathName().toRawUTF8(), 0, &face) != 0)
                continue;

            const bool matches = face->family_name != nullptr && family == juce::String::fromUTF8 (face->family_name)
                                  && (face->style_flags & (FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC)) == 0;
            FT_Done_Face (face);

            if (matches)
            {
                found = entry.getFile();
                break;
            }
        }

        if (found != juce::File())
            break;
    }

    FT_Done_FreeType (library);
    juce::MemoryBlock data;

    if (found == juce::File() || ! found.loadFileAsData (data))
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
