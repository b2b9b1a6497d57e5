#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/**
    The programs' texts in the user's language.

    English is written in the sources and needs no file. Every other language is a file in
    juce::LocalisedStrings' format ("english" = "translation" lines, with "language:" and
    "countries:" lines), built into the programs for German, French, Spanish and Japanese. A
    file named <code>.txt in one of the translation folders (beside the program, the user's
    data folder: ProgramFolders::getTranslationFolders) adds a language or overrides entries of
    a built-in one, so that a distributor can add a language without a build.

    A file may name the typefaces that draw its script, per platform, in lines JUCE's reader
    ignores: "typeface linux: Noto Sans CJK JP", "typeface windows: Yu Gothic UI, Meiryo",
    "typeface mac: Hiragino Sans" (the first one installed is taken).

    Once a language is installed (install()), juce::translate gives its texts: the fixed
    texts of the sources (JUCE's own "OK" and "Cancel" included) go through it; the texts of
    the definitions go through translateDefinitionText. The English texts come out exactly
    as written when no language, or English, is installed.

    Everything here may be called on any thread, except install(), which changes what
    juce::translate returns: call it at start, before any window or engine thread exists.
*/
class Translations
{
public:
    /** The code every program falls back to: the sources' own language. */
    static constexpr const char* english = "en";

    struct Language
    {
        juce::String code;             // ISO 639-1, lower case: "de"
        juce::String name;             // as its speakers write it: "Deutsch"
        juce::StringArray typefaces;   // that its file names for this platform (Loaded::getTypefaces)
    };

    /** A language's texts, as loaded from its built-in file and the translation folders. */
    struct Loaded
    {
        juce::String code;
        juce::String fileText;   // the built-in text, then each file found, in order; empty for plain English

        /** The mappings for juce::LocalisedStrings::setCurrentMappings; null for plain English. */
        std::unique_ptr<juce::LocalisedStrings> createMappings() const;

        /** The typefaces the file names for this platform, in order of preference. */
        juce::StringArray getTypefaces() const;
    };

    //==============================================================================
    /** The languages built into the programs: English first, then the translated ones. */
    static juce::Array<Language> getBuiltInLanguages();

    /** The built-in languages followed by those that files in the folders add, each once. */
    static juce::Array<Language> getAvailableLanguages (const juce::Array<juce::File>& folders);

    /** Loads a language: its built-in text (if any), then <code>.txt from each folder, whose
        entries replace earlier ones. An unknown code with no file loads plain English. */
    static Loaded load (const juce::String& code, const juce::Array<juce::File>& folders);

    /** Makes the language's texts those of juce::translate, replacing any installed before;
        plain English removes them. Call before any window or engine thread exists. */
    static void install (const Loaded& language);

    /** Of the languages on offer, the one to use for a wish (a code, or a locale name): the
        wished one, or its language without region; else English. */
    static juce::String choose (const juce::String& wished, const juce::Array<Language>& available);

    //==============================================================================
    /** The language of a POSIX locale name ("de_DE.UTF-8", "fr_CA@euro") or a BCP 47 tag
        ("de-DE", "ja"): its lower-case language part. Empty for "", "C" and "POSIX". */
    static juce::String languageOfLocaleName (const juce::String& localeName);

    /** The language of a Windows LANGID, as GetUserDefaultUILanguage returns it: its primary
        language (the low ten bits); empty for one the programs do not know. */
    static juce::String languageOfWindowsLanguageId (int languageId);

    /** The language the POSIX environment asks for: the first of LC_ALL, LC_MESSAGES and LANG
        that is set and not empty (as setlocale reads them for messages). */
    static juce::String languageOfEnvironment (const std::function<juce::String (const char*)>& getVariable);

    /** The system's display language (Windows: the user's UI language, not the formats
        locale; Linux: the environment; macOS: the first preferred language); empty when it
        says none. native/SystemLanguage_<platform>.cpp. */
    static juce::String getSystemLanguage();

    //==============================================================================
    /** A text from the definitions (an instruction, a field, a button) in the installed
        language: looked up without its surrounding blanks and line ends, which stay as
        written; a version number filled in for "?(version)" is looked up as the template.
        Returned as it is when the installed language has no entry for it. */
    static juce::String translateDefinitionText (const juce::String& text);
};
