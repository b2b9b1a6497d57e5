// kvu check-package and kvu check-definitions: the program's own checks, with their verdicts
// printed instead of acted on.
#include "Kvu.h"
#include "firmware/FirmwareFileNames.h"
#include "midi/FirmwareVersion.h"
#include "firmware/FirmwarePackage.h"
#include "midi/DeviceModels.h"

#include <iostream>

namespace
{
    juce::File fileArgument (const juce::String& path)
    {
        // getChildFile() returns an absolute path as it is and resolves a relative one against the
        // working directory, so both forms can be typed.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Builds a JSON object in one expression; the properties keep the order of the list, and so
    // appear in that order in the output.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : properties)
            o->setProperty (name, value);

        // The var takes a counted reference to the object, which is deleted with its last var, so
        // nothing here frees it.
        return juce::var (o);
    }

    //==============================================================================
    /** The device a package is for: the model whose short name its manifest's name, or
        else its file name, carries. */
    juce::String packageDevice (const FirmwarePackage::Verification& verification, const juce::String& fileName)
    {
        // All models are tried on the manifest's name before the file name is looked at, so a
        // renamed package is still reported by its manifest. Within one text, the first match in
        // the order of DeviceModels::all wins, which matters if one short name contains another.
        for (const auto& text : { verification.manifestName, fileName })
            for (const auto& model : DeviceModels::all)
                if (text.contains (model.shortName))
                    return model.name;

        return "unknown";
    }

    // Reads the version from the manifest's name only. Unlike packageDevice(), it doesn't fall
    // back on the file name; a negative result means that no version was found.
    juce::String versionText (const FirmwarePackage::Verification& verification)
    {
        const auto version = versionFromFileName (verification.manifestName);
        return version >= 0 ? FirmwareVersion::toText (version) : juce::String ("unknown");
    }

    // Builds the one report that both output forms use: checkPackage() collects it for the JSON
    // and printPackage() reads it back by property name, so a property renamed here must be
    // renamed there too.
    juce::var packageReport (const juce::String& path, const FirmwarePackage::Verification& verification)
    {
        juce::Array<juce::var> members;

        for (const auto& member : verification.members)
            members.add (object ({ { "name", member.name }, { "size", member.size }, { "sha256", member.sha256 } }));

        // "file" repeats the path as typed, so a script can match reports to its arguments. The
        // device is looked for in the bare file name, so that a folder's name can't decide it.
        return object ({ { "file", path },
                         { "device", packageDevice (verification, fileArgument (path).getFileName()) },
                         { "version", versionText (verification) },
                         { "manifest", verification.manifestName },
                         { "members", members },
                         { "ok", verification.isAccepted() },
                         { "reason", verification.refusal.toEnglish() } });   // scripts read English
    }

    /** A value of a report in the user's language: "unknown" translated, anything else as it is. */
    juce::String shown (const juce::var& value)
    {
        // NEEDS_TRANS only marks the word for translation and leaves it in English, which the
        // comparison needs: packageDevice() and versionText() write "unknown" untranslated into
        // the report.
        const juce::String unknown (NEEDS_TRANS ("unknown"));
        return value.toString() == unknown ? juce::translate (unknown) : value.toString();
    }

    /** A package's report, with the reason of its refusal (if any) in the user's language. */
    void printPackage (const juce::var& report, const TranslatableText& refusal)
    {
        // The indices used below follow this order: 0 device, 1 version, 2 manifest, 3 member.
        const auto captions = Kvu::lineUp ({ juce::translate ("device:"), juce::translate ("version:"),
                                             juce::translate ("manifest:"), juce::translate ("member:") });

        std::cout << report["file"].toString() << "\n"
                  << "  " << captions[0] << shown (report["device"]) << "\n"
                  << "  " << captions[1] << shown (report["version"]) << "\n";

        if (report["manifest"].toString().isNotEmpty())
            std::cout << "  " << captions[2] << report["manifest"].toString() << "\n";

        // packageReport() always stores an array here, empty if there are no members, so the
        // pointer from getArray() can be dereferenced.
        for (const auto& member : *report["members"].getArray())
            std::cout << "  " << captions[3] << juce::translate ("%1, %2 bytes, sha256 %3")
                                                    .replace ("%2", member["size"].toString())
                                                    .replace ("%3", member["sha256"].toString().isEmpty() ? juce::translate ("unknown") : member["sha256"].toString())
                                                    .replace ("%1", member["name"].toString())   // last: a name may hold "%2"
                      << "\n";

        // The refusal comes as a parameter because the report's own "reason" is already fixed in
        // English.
        if (report["ok"])
            std::cout << "  " << juce::translate ("ok") << "\n";
        else
            std::cout << "  " << juce::translate ("refused: %1").replace ("%1", refusal.toUserLanguage()) << "\n";

        // Flushed for each package, so its verdict is visible while the next one is still being
        // verified.
        std::cout << std::flush;
    }

    //==============================================================================
    /** The machines of a document that the program has accepted, in document order. */
    juce::Array<juce::var> machinesOf (const FirmwareUpdater& updater)
    {
        juce::Array<juce::var> machines;

        for (const auto& machine : updater.getDefinedMachines())
            machines.add (object ({ { "deviceName", machine.deviceName }, { "consoleMode", machine.consoleMode } }));

        return machines;
    }

    // Prints the summary built by checkDefinitions(). "machines" and "states" must hold arrays,
    // since the results of getArray() are dereferenced directly.
    void printDefinitions (const juce::var& summary)
    {
        // The document's names (consoleMode, MIDIDeviceID, timeoutState) and values stay as written there.
        const auto consoleText = [] (const juce::var& v) { return juce::String (v ? "true" : "false"); };

        std::cout << juce::translate ("Machines:") << "\n";

        for (const auto& machine : *summary["machines"].getArray())
            std::cout << "  " << machine["deviceName"].toString() << " (consoleMode " << consoleText (machine["consoleMode"]) << ")\n";

        std::cout << juce::translate ("Machine of %1 (consoleMode %2): MIDIDeviceID %3, timeout %4 s, timeoutState '%5'")
                         .replace ("%1", summary["device"].toString())
                         .replace ("%2", consoleText (summary["consoleMode"]))
                         .replace ("%3", summary["MIDIDeviceID"].toString())
                         .replace ("%4", summary["timeout"].toString())
                         .replace ("%5", summary["timeoutState"].toString()) << "\n"
                  << juce::translate ("Initial state: %1").replace ("%1", summary["initialState"].toString()) << "\n"
                  << juce::translate ("States (%1):").replace ("%1", juce::String (summary["states"].size())) << "\n";

        // One state per line, in the order of the machine's _stateOrder.
        for (const auto& state : *summary["states"].getArray())
            std::cout << "  " << state.toString() << "\n";

        std::cout << std::flush;
    }
}

//==============================================================================
int Kvu::checkPackage (const Arguments& args)
{
    if (args.operands.isEmpty())
        throw Arguments::UsageError { juce::translate ("check-package needs at least one package file") };

    const bool json = args.has ("--json");
    juce::Array<juce::var> reports;
    // Starts true and can only turn false, so one refused package among three makes the whole
    // command return failed, wherever it stands in the list.
    bool allAccepted = true;

    for (const auto& path : args.operands)
    {
        // Verified before the verdicts are combined, so a refusal doesn't stop the loop and the
        // remaining packages are still checked and reported.
        const auto verification = FirmwarePackage::verify (fileArgument (path));
        allAccepted = allAccepted && verification.isAccepted();
        reports.add (packageReport (path, verification));

        // Text is printed package by package, whereas JSON waits for the end of the loop so that
        // the output is a single document.
        if (! json)
            printPackage (reports.getLast(), verification.refusal);
    }

    // The reports are wrapped in a "packages" array even when there is only one, so scripts can
    // read one shape.
    if (json)
        printJson (object ({ { "packages", reports } }));

    return allAccepted ? ExitStatus::ok : ExitStatus::failed;
}

int Kvu::checkDefinitions (const Arguments& args)
{
    // Thrown outside the try block below, so a wrong command line reaches the caller as a
    // UsageError and isn't reported as a bad document.
    if (args.operands.size() != 1)
        throw Arguments::UsageError { juce::translate ("check-definitions needs one definitions file") };

    const auto file = fileArgument (args.operands[0]);
    const auto device = args.value ("--device", deviceName);
    const bool console = args.has ("--console");
    const bool json = args.has ("--json");

    try
    {
        juce::StringArray noPackages;
        FirmwareUpdater::SystemCollaborators collaborators;
        // Constructing the updater is the check itself: a document it refuses throws, and control
        // goes to the catch below. The collaborators and the empty package list are declared
        // first, so they outlive the updater.
        const FirmwareUpdater updater (file, device, console, collaborators.with(), noPackages);

        const auto machines = machinesOf (updater);
        const auto* machine = updater.getStatesMachine();

        // Reached only if the constructor didn't throw, hence the fixed "ok". The device ID is
        // written as at least four uppercase hex digits, so 0x1A becomes "001A"; it is a string in
        // the JSON, not a number.
        const auto summary = object ({ { "ok", true },
                                       { "device", device },
                                       { "consoleMode", console },
                                       { "machines", machines },
                                       { "MIDIDeviceID", juce::String::formatted ("%04X", (unsigned int) updater.getMIDIDeviceID()) },
                                       { "timeout", updater.getTimeout() },
                                       { "timeoutState", updater.getTimeoutState() },
                                       { "initialState", machine->_initialState },
                                       { "states", machine->_stateOrder } });

        if (json)
            printJson (summary);
        else
            printDefinitions (summary);

        return ExitStatus::ok;
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        // The alert's text, exactly: the program shows it under "Bad XML Document" and quits.
        // Scripts read it in English.
        if (json)
            printJson (object ({ { "ok", false }, { "message", e.message } }));
        else
            std::cout << e.text.toUserLanguage() << std::endl;

        // In JSON a failure carries only "ok" and "message", so a script has to test "ok" before
        // reading the other properties. Only FirmwareUpdaterException is handled here; any other
        // exception passes to the caller.
        return ExitStatus::failed;
    }
}
