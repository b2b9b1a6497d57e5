/*
 * Gathers language files into one text per language, hands that text to JUCE as the program's
 * mappings, and looks up definition texts there. A caller's wish, which may come from the
 * environment or a Windows language ID, is reduced to a bare code that choose matches against the
 * available languages. load then joins the built-in text and the folder files for that code, and
 * install replaces JUCE's current mappings with the result. Those mappings are the one changing
 * state here: translateDefinitionText reads them through juce::translate, so its answers depend on
 * what was installed last.
 */
#include "Translations.h"
#include "BinaryData.h"

#include <map>
#include <optional>

namespace
{
    struct BuiltIn
    {
        const char* code;
        const char* data;
        int size;
    };

    // English is the sources' own; every other built-in language is a file in resources/translations.
    const BuiltIn builtInFiles[] = {
        { "de", BinaryData::de_txt, BinaryData::de_txtSize },
        { "fr", BinaryData::fr_txt, BinaryData::fr_txtSize },
        { "es", BinaryData::es_txt, BinaryData::es_txtSize },
        { "ja", BinaryData::ja_txt, BinaryData::ja_txtSize } };

    // Null means no embedded file, which holds for English as well as for unknown codes, so load
    // carries on with the folders in either case.
    const BuiltIn* findBuiltIn (const juce::String& code)
    {
        for (const auto& file : builtInFiles)
            if (code == file.code)
                return &file;

        return nullptr;
    }

    juce::String textOf (const BuiltIn& file)
    {
        return juce::String::fromUTF8 (file.data, file.size);
    }

    constexpr const char* thisPlatform()
    {
       #if JUCE_WINDOWS
        return "windows";
       #elif JUCE_MAC
        return "mac";
       #else
        return "linux";
       #endif
    }

    /** The value of the first line "<key>: value" of a translation file, as LocalisedStrings reads it. */
    juce::String headerValue (const juce::String& fileText, const juce::String& key)
    {
        juce::StringArray lines;
        lines.addLines (fileText);

        // The first match ends the search even if its value is empty, so callers can't tell an
        // empty header from a missing one.
        for (auto& line : lines)
            if (auto trimmed = line.trim(); trimmed.startsWithIgnoreCase (key + ":"))
                return trimmed.substring (key.length() + 1).trim();

        return {};
    }

    juce::StringArray typefacesIn (const juce::String& fileText)
    {
        // With "typeface windows: Yu Gothic UI, Meiryo" the split leaves a blank before "Meiryo",
        // which trim removes; a doubled comma leaves an empty name, which is dropped.
        auto names = juce::StringArray::fromTokens (headerValue (fileText, juce::String ("typeface ") + thisPlatform()), ",", {});
        names.trim();
        names.removeEmptyStrings();
        return names;
    }

    juce::String nameOf (const juce::String& fileText, const juce::String& code)
    {
        const auto name = headerValue (fileText, "language");
        return name.isNotEmpty() ? name : code;
    }

    /** A file's name as a language code: "de.txt" is German, "pt_br.txt" nothing. */
    bool isCodeFileName (const juce::String& stem)
    {
        // The lower length limit also keeps out the empty string, which containsOnly accepts.
        return stem.length() >= 2 && stem.length() <= 3 && stem.containsOnly ("abcdefghijklmnopqrstuvwxyz");
    }

    /** Where a version number stands in a text: its first run of digits and dots. */
    juce::Range<int> findVersionNumber (const juce::String& text)
    {
        const int start = text.indexOfAnyOf ("0123456789");

        if (start < 0)
            return {};

        int end = start;

        while (end < text.length() && (juce::CharacterFunctions::isDigit (text[end]) || text[end] == '.'))
            ++end;

        // A full stop after the number belongs to the sentence: in "Update to 1.2.3." the run is
        // 10 to 16 and the result 10 to 15. The run begins with a digit, so at least that digit
        // remains.
        while (end > start && text[end - 1] == '.')
            --end;

        return { start, end };
    }

    /** The translation of a text, or nothing when the installed language has none. */
    std::optional<juce::String> lookUp (const juce::String& text)
    {
        static const juce::String notFound (juce::CharPointer_UTF8 ("\xef\xbf\xbf"));   // U+FFFF, never in a text
        // The marker as fallback tells a missing entry from one whose translation equals its
        // source text.
        auto result = juce::translate (text, notFound);

        if (result == notFound)
            return std::nullopt;

        return result;
    }
}

//==============================================================================
std::unique_ptr<juce::LocalisedStrings> Translations::Loaded::createMappings() const
{
    if (fileText.isEmpty())
        return nullptr;

    return std::make_unique<juce::LocalisedStrings> (fileText, false);
}

// In a joined text the first header wins, so a built-in file's typeface line takes precedence over
// one in a folder file.
juce::StringArray Translations::Loaded::getTypefaces() const
{
    return typefacesIn (fileText);
}

//==============================================================================
juce::Array<Translations::Language> Translations::getBuiltInLanguages()
{
    juce::Array<Language> languages;
    languages.add ({ english, "English", {} });

    for (const auto& file : builtInFiles)
        languages.add ({ file.code, nameOf (textOf (file), file.code), typefacesIn (textOf (file)) });

    return languages;
}

juce::Array<Translations::Language> Translations::getAvailableLanguages (const juce::Array<juce::File>& folders)
{
    auto languages = getBuiltInLanguages();

    for (const auto& folder : folders)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.txt");
        // Sorting makes the order of the list independent of the order in which the file system
        // returns the files.
        std::sort (files.begin(), files.end());

        for (const auto& file : files)
        {
            const auto code = file.getFileNameWithoutExtension();
            // The check runs against the growing list, so a code found in two folders takes its
            // name and typefaces from the earlier folder.
            const auto known = std::any_of (languages.begin(), languages.end(), [&] (auto& l) { return l.code == code; });

            if (isCodeFileName (code) && ! known)
                languages.add ({ code, nameOf (file.loadFileAsString(), code), typefacesIn (file.loadFileAsString()) });
        }
    }

    return languages;
}

Translations::Loaded Translations::load (const juce::String& code, const juce::Array<juce::File>& folders)
{
    Loaded loaded { code, {} };

    if (const auto* file = findBuiltIn (code))
        loaded.fileText = textOf (*file);

    // Read in order: a line of a later file replaces the same text's line of an earlier one.
    for (const auto& folder : folders)
        if (const auto file = folder.getChildFile (code + ".txt"); isCodeFileName (code) && file.existsAsFile())
            loaded.fileText << "\n" << file.loadFileAsString();

    return loaded;
}

void Translations::install (const Loaded& language)
{
    // JUCE takes ownership of the released object and deletes the previous one; null leaves no
    // mappings.
    juce::LocalisedStrings::setCurrentMappings (language.createMappings().release());
}

juce::String Translations::choose (const juce::String& wished, const juce::Array<Language>& available)
{
    const auto code = languageOfLocaleName (wished);

    for (const auto& language : available)
        if (language.code == code)
            return code;

    return english;
}

//==============================================================================
juce::String Translations::languageOfLocaleName (const juce::String& localeName)
{
    // "de_DE.UTF-8" is cut at the underscore to "de", and "C.UTF-8" at the dot to "c", which names
    // no language.
    const auto language = localeName.trim().initialSectionNotContaining ("_-.@").toLowerCase();

    if (language == "c" || language == "posix" || language.length() < 2 || language.length() > 3
        || ! language.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return {};

    return language;
}

juce::String Translations::languageOfWindowsLanguageId (int languageId)
{
    // The primary languages of winnt.h (LANG_GERMAN and so on): the region lies in the upper bits.
    static const std::map<int, const char*> primaryLanguages {
        { 0x04, "zh" }, { 0x07, "de" }, { 0x09, "en" }, { 0x0a, "es" }, { 0x0c, "fr" }, { 0x10, "it" },
        { 0x11, "ja" }, { 0x12, "ko" }, { 0x13, "nl" }, { 0x15, "pl" }, { 0x16, "pt" }, { 0x19, "ru" },
        { 0x1d, "sv" } };

    // Masking drops the region: 0x0407 and 0x0c07 both give 0x07, "de".
    const auto found = primaryLanguages.find (languageId & 0x3ff);
    return found != primaryLanguages.end() ? juce::String (found->second) : juce::String();
}

juce::String Translations::languageOfEnvironment (const std::function<juce::String (const char*)>& getVariable)
{
    // The first non-empty variable decides even if it names no language: with LC_ALL set to "C",
    // LANG is not consulted.
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto value = getVariable (name); value.isNotEmpty())
            return languageOfLocaleName (value);

    return {};
}

//==============================================================================
juce::String Translations::translateDefinitionText (const juce::String& text)
{
    // The definitions' blanks and line ends around a text are the document's layout, not words.
    const auto normalised = text.replace ("\r\n", "\n");
    int start = 0, end = normalised.length();

    while (start < end && juce::CharacterFunctions::isWhitespace (normalised[start]))
        ++start;

    while (end > start && juce::CharacterFunctions::isWhitespace (normalised[end - 1]))
        --end;

    // Text of blanks alone has nothing to look up and keeps its original line ends.
    if (start == end)
        return text;

    const auto words = normalised.substring (start, end);
    auto translated = lookUp (words);

    // The exact words are tried first, so an entry with fixed digits wins over a template.
    if (! translated.has_value())
    {
        // The engine has put the device's version in place of "?(version)": look up the template.
        const auto version = findVersionNumber (words);

        if (version.isEmpty())
            return text;

        const auto number = words.substring (version.getStart(), version.getEnd());

        // "Update to 1.2.3." is looked up as "Update to ?(version).", then 1.2.3 goes back
        // wherever the translation has the placeholder. Only the first number is replaced; later
        // ones stay part of the key.
        if (const auto found = lookUp (words.replaceSection (version.getStart(), version.getLength(), "?(version)")))
            translated = found->replace ("?(version)", number);
        else
            return text;
    }

    return normalised.substring (0, start) + *translated + normalised.substring (end);
}
