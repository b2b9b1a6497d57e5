// The programs' texts in the user's language: every text that reaches the window or kvu has
// an entry in every built-in translation (read from the sources and the built-in
// definitions, so that a new text without one fails here), no words of kvu bypass the
// translation, the entries keep their placeholders, the system's language is read as each
// platform gives it, and files beside the program or in the user's folder add and override
// languages; the definitions' errors and packages' refusals are told in the user's language
// with their names as written, and in English to the log.
#include "lang/Translations.h"
#include "engine/FirmwareUpdater.h"
#include "firmware/FirmwareCollection.h"
#include "log/Logging.h"
#include "log/TranslatableText.h"
#include "midi/MIDIPortsSelector.h"
#include "support/BrokenDefinitions.h"
#include "support/BuildPaths.h"
#include "support/IdleCollaborators.h"
#include "support/PackageCases.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace
{
    /** A string literal of a source text, adjacent literals joined and escapes read as the
        compiler does, and whether it is the argument of a translate, TRANS or NEEDS_TRANS. */
    struct Literal
    {
        juce::String text;
        bool translated;
    };

    /** The string literals of a source text, in order; comments and character literals are skipped. */
    std::vector<Literal> literalsOf (const juce::String& source)
    {
        std::vector<Literal> found;
        const auto text = source.toStdString();
        const auto blank = [&] (size_t at) { return std::isspace ((unsigned char) text[at]) != 0; };
        size_t i = 0;

        while (i < text.size())
        {
            if (text.compare (i, 2, "//") == 0)
            {
                i = text.find ('\n', i);
                continue;
            }

            if (text.compare (i, 2, "/*") == 0)
            {
                i = text.find ("*/", i + 2);
                i = i == std::string::npos ? i : i + 2;
                continue;
            }

            if (text[i] == '\'')
            {
                for (++i; i < text.size() && text[i] != '\''; ++i)
                    if (text[i] == '\\')
                        ++i;

                ++i;
                continue;
            }

            if (text[i] != '"')
            {
                ++i;
                continue;
            }

            // The call the literal is the argument of: the name before the "(" before it.
            auto end = i;

            while (end > 0 && blank (end - 1))
                --end;

            bool translated = false;

            if (end > 0 && text[end - 1] == '(')
            {
                for (--end; end > 0 && blank (end - 1);)
                    --end;

                auto start = end;

                while (start > 0 && (std::isalnum ((unsigned char) text[start - 1]) || text[start - 1] == '_'))
                    --start;

                const auto name = text.substr (start, end - start);
                translated = name == "translate" || name == "TRANS" || name == "NEEDS_TRANS";
            }

            std::string literal;

            while (i < text.size() && text[i] == '"')
            {
                for (++i; i < text.size() && text[i] != '"'; ++i)
                {
                    if (text[i] != '\\')
                    {
                        literal += text[i];
                        continue;
                    }

                    const auto escaped = text[++i];
                    literal += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                }

                for (++i; i < text.size() && blank (i);)
                    ++i;
            }

            found.push_back ({ juce::String::fromUTF8 (literal.c_str()), translated });
        }

        return found;
    }

    /** The texts of every translate ("..."), TRANS ("...") and NEEDS_TRANS ("...") of a source text. */
    juce::StringArray literalsToTranslate (const juce::String& source)
    {
        juce::StringArray found;

        for (const auto& literal : literalsOf (source))
            if (literal.translated)
                found.addIfNotAlreadyThere (literal.text);

        return found;
    }

    /** Whether a literal reads as words to a person: two words side by side, or a caption
        ("device:"). Command lines ("kvu ports [--json]", " build [--manifest NAME.sha] ...")
        are typed as they are, and the program's name also starts its "kvu: " before each
        message and its threads' names. */
    bool readsAsWords (const juce::String& text)
    {
        static const std::regex words ("[A-Za-z]{2,}[:,;]? +[A-Za-z]{2,}|[A-Za-z]{3,}:(\\s|$)");
        return ! text.startsWith ("kvu") && ! text.contains ("[--") && std::regex_search (text.toStdString(), words);
    }

    /** The texts of the built-in definitions that the front ends show: each TextField's,
        Button's and Print's text attribute and a TextField's own text, without the blanks
        around it. Fields that only show the version are left out. */
    juce::StringArray definitionTexts (const juce::XmlElement& element)
    {
        juce::StringArray texts;

        for (auto* child : element.getChildIterator())
        {
            if (child->hasTagName ("TextField") || child->hasTagName ("Button") || child->hasTagName ("Print"))
            {
                for (auto text : { child->getStringAttribute ("text"),
                                   child->hasTagName ("TextField") ? child->getAllSubText() : juce::String() })
                {
                    text = text.replace ("\r\n", "\n").trim();

                    if (text.replace ("?(version)", {}).containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
                        texts.addIfNotAlreadyThere (text);
                }
            }

            texts.addArray (definitionTexts (*child));
        }

        texts.removeDuplicates (false);
        return texts;
    }

    /** Every text of the sources and of the built-in definitions that the programs translate. */
    juce::StringArray textsThatReachTheUser()
    {
        const auto sources = test_support::sourceFolder();
        juce::StringArray texts;

        // engine and firmware: the templates of the definitions' errors and of packages' refusals.
        for (auto folder : { "app", "cli", "emulator", "midi", "package", "engine", "firmware", "log" })
            for (const auto& file : sources.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
                texts.addArray (literalsToTranslate (file.loadFileAsString()));

        const auto definitions = juce::parseXML (sources.getChildFile ("resources/StateMachines.xml"));
        EXPECT_NE (definitions, nullptr);

        if (definitions != nullptr)
            texts.addArray (definitionTexts (*definitions));

        // Texts that reach the window through a name: JUCE's alerts' button, the selector's "any port".
        texts.addArray ({ "OK", MIDIPortsSelector::anyPortName });
        texts.removeDuplicates (false);
        return texts;
    }

    /** The placeholders of a text ("%1", "?(version)"), in order. */
    std::multiset<juce::String> placeholdersOf (const juce::String& text)
    {
        std::multiset<juce::String> found;

        for (int i = text.indexOfChar ('%'); i >= 0; i = text.indexOfChar (i + 1, '%'))
            if (juce::CharacterFunctions::isDigit (text[i + 1]))
                found.insert (text.substring (i, i + 2));

        for (int i = text.indexOf ("?(version)"); i >= 0; i = text.indexOf (i + 1, "?(version)"))
            found.insert ("?(version)");

        return found;
    }

    /** Installs a language for one test and removes it after, whatever the test did. */
    class InstalledLanguage
    {
    public:
        explicit InstalledLanguage (const juce::String& fileText)
        {
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (fileText, false));
        }

        explicit InstalledLanguage (const Translations::Loaded& language)   { Translations::install (language); }
        ~InstalledLanguage()                                                 { juce::LocalisedStrings::setCurrentMappings (nullptr); }

        JUCE_DECLARE_NON_COPYABLE (InstalledLanguage)
    };

    /** A folder of translation files for one test. */
    struct TranslationFolder
    {
        explicit TranslationFolder (const juce::String& name)
            : folder (test_support::homeFolder().getChildFile ("translations-" + name))
        {
            folder.deleteRecursively();
            folder.createDirectory();
        }

        ~TranslationFolder()   { folder.deleteRecursively(); }

        void write (const juce::String& fileName, const juce::String& text) const
        {
            ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text, false, false, "\n"));
        }

        juce::File folder;
    };
}

//==============================================================================
TEST (TranslationCoverage, EveryTextThatReachesTheUserHasAnEntryInEveryLanguage)
{
    const auto texts = textsThatReachTheUser();

    // The scan itself: a window text, kvu's texts (an update's, its help's, a check's), a
    // notice template, an instruction, a definitions error and a package's refusal.
    for (auto* known : { "Advanced Mode", "(Press c or Ctrl-C to cancel.)", "usage: %1", "refused: %1", "%1 and %2",
                         "Exit status: 0 done, 1 the operation failed, 2 usage error, 3 no device found.",
                         "Drop a packet", "Install", "Update completed successfully.",
                         "State '%1' is duplicated.", "The app will quit.", "firmware member '%1' is not listed in the manifest",
                         "firmware member '%1', which the updater sends, is not in the package" })
        EXPECT_TRUE (texts.contains (known)) << known;

    EXPECT_GT (texts.size(), 100);

    for (const auto& language : Translations::getBuiltInLanguages())
    {
        if (language.code == Translations::english)
            continue;

        SCOPED_TRACE (language.code.toStdString());
        const auto mappings = Translations::load (language.code, {}).createMappings();
        ASSERT_NE (mappings, nullptr);
        const auto& entries = mappings->getMappings();

        for (const auto& text : texts)
            EXPECT_TRUE (entries.containsKey (text)) << "no entry for \"" << text << "\"";

        // An entry no source shows any more is a text that changed without its translations.
        for (const auto& key : entries.getAllKeys())
            EXPECT_TRUE (texts.contains (key)) << "an entry for a text nothing shows: \"" << key << "\"";

        for (const auto& key : entries.getAllKeys())
            EXPECT_EQ (placeholdersOf (key), placeholdersOf (entries[key])) << "placeholders of \"" << key << "\"";
    }
}

TEST (TranslationCoverage, TheScanReadsLiteralsAsTheCompilerDoes)
{
    const auto found = literalsToTranslate ("juce::translate (\"One\\n\\n\" \"two \\\"2\\\"\"); TRANS(\"Three\");\n"
                                            "myTranslate (\"not this\"); juce::translate (name); NEEDS_TRANS (\"Four\")\n"
                                            "// translate (\"a comment\")\n/* translate (\"another\") */ c = '\"'; TRANS (\"Five\")");
    EXPECT_EQ (found, juce::StringArray ({ "One\n\ntwo \"2\"", "Three", "Four", "Five" }));

    // What reads as words to a person, and what is for scripts and the program.
    for (auto* words : { "unknown option %1", "  device:   ", "commands:\n", "Exit status: 0 done" })
        EXPECT_TRUE (readsAsWords (words)) << words;

    for (auto* other : { "--json", "kvu ports [--simulate] [--json]", " build [--manifest NAME.sha] PACKAGE.mfw", "kvu: ",
                         "package.mfw", "%04X", " (consoleMode ", "MIDIDeviceID" })
        EXPECT_FALSE (readsAsWords (other)) << other;
}

TEST (TranslationCoverage, EveryTextOfKvuGoesThroughTheTranslation)
{
    // A message printed from a plain literal would reach every user in English (kvu package's too).
    for (auto folder : { "cli", "package" })
        for (const auto& file : test_support::sourceFolder().getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
            for (const auto& literal : literalsOf (file.loadFileAsString()))
                EXPECT_FALSE (! literal.translated && readsAsWords (literal.text)) << file.getFileName() << ": \"" << literal.text << "\"";
}

//==============================================================================
TEST (SystemLanguage, LocaleNamesTagsAndWindowsLanguageIds)
{
    struct Row { const char* localeName; const char* language; };

    const Row locales[] = {
        { "de_DE.UTF-8", "de" }, { "de_AT@euro", "de" }, { "fr_CA.ISO-8859-1", "fr" }, { "ja_JP.eucJP", "ja" },
        { "es", "es" }, { "ES_es", "es" }, { "de-DE", "de" }, { "zh-Hans-CN", "zh" }, { "C", "" },
        { "C.UTF-8", "" }, { "POSIX", "" }, { "", "" }, { "x", "" }, { "en_US.UTF-8", "en" } };

    for (const auto& row : locales)
        EXPECT_EQ (Translations::languageOfLocaleName (row.localeName), row.language) << row.localeName;

    // The primary language is the LANGID's low ten bits; the region above them does not matter.
    struct Id { int languageId; const char* language; };

    const Id ids[] = {
        { 0x0407, "de" }, { 0x0c07, "de" }, { 0x040c, "fr" }, { 0x0c0c, "fr" }, { 0x0c0a, "es" }, { 0x080a, "es" },
        { 0x0411, "ja" }, { 0x0409, "en" }, { 0x0809, "en" }, { 0x0416, "pt" }, { 0x0000, "" }, { 0x0401, "" } };

    for (const auto& id : ids)
        EXPECT_EQ (Translations::languageOfWindowsLanguageId (id.languageId), id.language) << id.languageId;
}

TEST (SystemLanguage, TheEnvironmentsFirstVariableSetWins)
{
    struct Row { const char* lcAll; const char* lcMessages; const char* lang; const char* language; };

    const Row rows[] = {
        { "",            "",            "de_DE.UTF-8", "de" },
        { "",            "fr_FR.UTF-8", "de_DE.UTF-8", "fr" },
        { "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "ja" },
        { "",            "C",           "de_DE.UTF-8", "" },     // messages in C: English, whatever LANG says
        { "C.UTF-8",     "",            "es_ES.UTF-8", "" },
        { "",            "",            "",            "" },
    };

    for (const auto& row : rows)
    {
        const auto language = Translations::languageOfEnvironment ([&] (const char* name)
        {
            const juce::String variable (name);
            return juce::String (variable == "LC_ALL" ? row.lcAll : variable == "LC_MESSAGES" ? row.lcMessages
                                                                  : variable == "LANG" ? row.lang : "");
        });

        EXPECT_EQ (language, row.language) << row.lcAll << "|" << row.lcMessages << "|" << row.lang;
    }
}

TEST (SystemLanguage, AWishIsTakenWhenOnOfferElseEnglish)
{
    const auto builtIn = Translations::getBuiltInLanguages();

    struct Row { const char* wished; const char* chosen; };

    const Row rows[] = { { "de_CH.UTF-8", "de" }, { "ja", "ja" }, { "fr-CA", "fr" }, { "es_MX", "es" },
                         { "pt_BR.UTF-8", "en" }, { "C", "en" }, { "", "en" } };

    for (const auto& row : rows)
        EXPECT_EQ (Translations::choose (row.wished, builtIn), row.chosen) << row.wished;
}

//==============================================================================
TEST (TranslationFiles, BuiltInLanguagesWithTheirOwnNamesAndTypefaces)
{
    juce::StringArray codes, names;

    for (const auto& language : Translations::getBuiltInLanguages())
    {
        codes.add (language.code);
        names.add (language.name);
    }

    EXPECT_EQ (codes, juce::StringArray ({ "en", "de", "fr", "es", "ja" }));
    EXPECT_EQ (names.joinIntoString ("|"), juce::String (juce::CharPointer_UTF8 ("English|Deutsch|Fran\xc3\xa7" "ais|Espa\xc3\xb1ol|"
                                                                            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")));

    // Only Japanese needs a typeface of its own; English has no file at all.
    EXPECT_FALSE (Translations::load ("ja", {}).getTypefaces().isEmpty());
    EXPECT_TRUE (Translations::load ("de", {}).getTypefaces().isEmpty());
    EXPECT_EQ (Translations::load ("en", {}).createMappings(), nullptr);

   #if JUCE_LINUX
    EXPECT_EQ (Translations::load ("ja", {}).getTypefaces(), juce::StringArray ("Noto Sans CJK JP"));
   #endif
}

TEST (TranslationFiles, FilesInTheFoldersOverrideEntriesAndAddLanguages)
{
    const TranslationFolder beside ("beside"), user ("user");
    beside.write ("de.txt", "language: Deutsch\n\"Cancel\" = \"Stopp\"\n\"Install\" = \"Aufspielen\"\n");
    user.write ("de.txt", "\"Install\" = \"Einspielen\"\n");
    user.write ("it.txt", "language: Italiano\ncountries: it\n\"Cancel\" = \"Annulla\"\n");
    user.write ("notes.txt", "\"Cancel\" = \"nothing\"\n");   // not a language's file

    const juce::Array<juce::File> folders { beside.folder, user.folder };

    {
        const InstalledLanguage german (Translations::load ("de", folders));
        EXPECT_EQ (juce::translate ("Cancel"), "Stopp");                  // the file beside the program
        EXPECT_EQ (juce::translate ("Install"), "Einspielen");            // the user's, read last
        EXPECT_EQ (juce::translate ("Advanced Mode"), "Erweiterter Modus");   // built in, not overridden
    }

    const auto available = Translations::getAvailableLanguages (folders);
    ASSERT_EQ (available.size(), 6);
    EXPECT_EQ (available.getLast().code, "it");
    EXPECT_EQ (available.getLast().name, "Italiano");
    EXPECT_EQ (Translations::choose ("it_IT.UTF-8", available), "it");

    {
        const InstalledLanguage italian (Translations::load ("it", folders));
        EXPECT_EQ (juce::translate ("Cancel"), "Annulla");
        EXPECT_EQ (juce::translate ("Advanced Mode"), "Advanced Mode");   // untranslated: English
    }

    EXPECT_EQ (juce::translate ("Cancel"), "Cancel");
}

//==============================================================================
TEST (DefinitionTexts, TranslatedWithoutTheirLayoutAndShownAsWrittenOtherwise)
{
    // With no language installed every text comes back exactly as written.
    for (auto* text : { "\n  Update successful.\n      ", "Cancel", "", "   " })
        EXPECT_EQ (Translations::translateDefinitionText (text), text);

    const InstalledLanguage language ("\"Update successful.\" = \"Erfolg.\"\n"
                                      "\"Two lines\\n\\nof text\" = \"Zwei Zeilen\\n\\nText\"\n"
                                      "\"Installed: ?(version)\" = \"Installiert: ?(version)\"\n"
                                      "\"Now ?(version).\" = \"Jetzt ?(version).\"\n");

    struct Row { const char* shown; const char* expected; };

    const Row rows[] = {
        { "Update successful.",                  "Erfolg." },
        { "\n   Update successful.\n         ",  "\n   Erfolg.\n         " },    // the document's layout stays
        { "\r\nTwo lines\r\n\r\nof text\r\n",    "\nZwei Zeilen\n\nText\n" },    // a file written on Windows
        { "Installed: 1.3.2",                    "Installiert: 1.3.2" },          // the version filled into the template
        { "Now 12.0.10.",                        "Jetzt 12.0.10." },             // the sentence's full stop is no part of it
        { "Installed: 12.0.10.",                 "Installed: 12.0.10." },
        { "Installed: ",                         "Installed: " },
        { "1.2 is newer than 1.1",               "1.2 is newer than 1.1" },       // one version at most
        { "A text of the user's own definitions", "A text of the user's own definitions" },
        { "  update successful.  ",              "  update successful.  " },      // case matters
    };

    for (const auto& row : rows)
        EXPECT_EQ (Translations::translateDefinitionText (juce::CharPointer_UTF8 (row.shown)),
                   juce::String (juce::CharPointer_UTF8 (row.expected))) << row.shown;
}

//==============================================================================
TEST (TranslatableTexts, ValuesArePutInAsTheyAreAndLinesTranslatedOneByOne)
{
    struct Row { const char* templateText; juce::StringArray values; const char* filled; };

    const Row rows[] = {
        { "State '%1' is duplicated.", { "Idle" },           "State 'Idle' is duplicated." },
        { "%2 before %1",              { "a", "b" },         "b before a" },
        { "'%1' and '%2'",             { "%2", "x" },        "'%2' and 'x'" },       // a value is never read again
        { "%1%",                       { "42" },             "42%" },
        { "%3 and %",                  { "a" },              "%3 and %" },           // no value: left as written
        { "%0%",                       { "a" },              "%0%" },
        { "",                          { "a" },              "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (TranslatableText::fillIn (row.templateText, row.values), row.filled) << row.templateText;

    TranslatableText text (NEEDS_TRANS ("State '%1' is duplicated."), { "Cancel" });
    text += TranslatableText ("Two %1", { "x\ny" });
    text.addBlankLine() += TranslatableText (NEEDS_TRANS ("The app will quit."));

    const auto english = "State 'Cancel' is duplicated.\nTwo x\ny\n\nThe app will quit.";
    EXPECT_EQ (text.toEnglish(), english);
    EXPECT_EQ (text.toUserLanguage(), english);
    EXPECT_TRUE (TranslatableText().isEmpty());
    EXPECT_EQ (TranslatableText().toUserLanguage(), "");

    // A state named like a text the program translates keeps its name; a line without an
    // entry stays English.
    const InstalledLanguage german (Translations::load ("de", {}));
    EXPECT_EQ (text.toUserLanguage(), "Zustand 'Cancel' ist doppelt vorhanden.\nTwo x\ny\n\nDas Programm wird beendet.");
    EXPECT_EQ (text.toEnglish(), english);
}

TEST (TranslatableTexts, EveryDefinitionsErrorIsToldInTheLanguageLineByLine)
{
    const InstalledLanguage german (Translations::load ("de", {}));

    for (const auto& c : BrokenDefinitions::brokenDocuments())
    {
        SCOPED_TRACE (c.what);

        try
        {
            juce::StringArray noFolders;
            FirmwareUpdater updater (c.text, BrokenDefinitions::device, false, test_support::idleCollaborators(), noFolders);
            ADD_FAILURE() << "accepted";
        }
        catch (const FirmwareUpdater::FirmwareUpdaterException& e)
        {
            EXPECT_EQ (e.message, c.message);
            EXPECT_EQ (e.text.toEnglish(), c.message);

            // Every line but the blank one translated: each template reaches the translation.
            const auto english = juce::StringArray::fromLines (e.message);
            const auto shown = juce::StringArray::fromLines (e.text.toUserLanguage());
            ASSERT_EQ (shown.size(), english.size()) << e.text.toUserLanguage();

            for (int i = 0; i < english.size(); ++i)
                EXPECT_TRUE (english[i].isEmpty() ? shown[i].isEmpty() : shown[i] != english[i]) << english[i];
        }
    }

    // The names inside, as the document writes them.
    struct Row { const char* what; juce::String text; const char* shown; };

    const Row rows[] = {
        { "a Button's target", BrokenDefinitions::withStates (R"(<State name="Idle" pollingMode="none"><Button name="actionButton" text="Install" gotoState="Install"/></State>)"),
          "Zustand 'Idle': Der in gotoState von Button 'actionButton' genannte Zustand 'Install' existiert nicht.\n\nDas Programm wird beendet." },
        { "two attributes", BrokenDefinitions::document (BrokenDefinitions::machine ("deviceName=\"Orvane 44 CV\" communicationMode=\"MIDI\" "
                                                                                    "fileNamePattern=\"x\" initialState=\"Idle\" timeout=\"4\" "
                                                                                    "timeoutState=\"Idle\" MIDIDeviceID=\"0x1\"",
                                                                                    BrokenDefinitions::twoStates)),
          "MIDIDeviceID muss aus 4 Hexadezimalziffern bestehen.\nMIDIDeviceID darf nur Hexadezimalziffern enthalten.\n\nDas Programm wird beendet." },
        { "no machine", BrokenDefinitions::document (""),
          "Kein <FirmwareUpdater>-Element f\xc3\xbcr 'Orvane 44 CV' mit consoleMode = false.\n\nDas Programm wird beendet." },
    };

    for (const auto& row : rows)
    {
        try
        {
            juce::StringArray noFolders;
            FirmwareUpdater updater (row.text, BrokenDefinitions::device, false, test_support::idleCollaborators(), noFolders);
            ADD_FAILURE() << row.what << ": accepted";
        }
        catch (const FirmwareUpdater::FirmwareUpdaterException& e)
        {
            EXPECT_EQ (e.text.toUserLanguage(), juce::String (juce::CharPointer_UTF8 (row.shown))) << row.what;
        }
    }
}

TEST (TranslatableTexts, EveryRefusalIsToldInTheLanguageAndLoggedInEnglish)
{
    const InstalledLanguage german (Translations::load ("de", {}));
    const auto refused = PackageCases::refusedCases();

    for (const auto& [reason, bytes] : refused)
    {
        SCOPED_TRACE (reason);
        juce::MemoryInputStream in (bytes, false);
        const auto verification = FirmwarePackage::verify (in);
        EXPECT_EQ (verification.refusal.toEnglish(), reason);
        EXPECT_NE (verification.refusal.toUserLanguage(), reason);
    }

    const auto unlistedBytes = PackageCases::archive ({ PackageCases::textMember (PackageCases::manifestName, ""), PackageCases::a });
    juce::MemoryInputStream unlisted (unlistedBytes, false);
    EXPECT_EQ (FirmwarePackage::verify (unlisted).refusal.toUserLanguage(),
               juce::String (juce::CharPointer_UTF8 ("Firmware-Bestandteil 'a.syx' ist nicht im Manifest aufgef\xc3\xbchrt")));

    // The log is for support: English, whatever the user reads.
    juce::StringArray logged;
    const auto previous = kvu_log_set_sink ([&] (const juce::String& text) { logged.add (text); });
    FirmwareCollection::Packages collected;
    FirmwareCollection::addFromMemory ({ refused.front().second }, {}, collected);
    kvu_log_set_sink (previous);

    EXPECT_TRUE (collected.empty());
    EXPECT_EQ (logged, juce::StringArray ("Firmware package 'held in memory #1' refused: " + refused.front().first));
}
