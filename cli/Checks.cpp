// kvu check-package and kvu check-definitions: the program's own checks, with their verdicts
// printed instead of acted on.
#include "Kvu.h"
#include "engine/DefinitionsText.h"
#include "firmware/FirmwareFileNames.h"
#include "midi/FirmwareVersion.h"
#include "firmware/FirmwarePackage.h"
#include "midi/DeviceModels.h"

#include <iostream>

namespace
{
    juce::File fileArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }

    //==============================================================================
    /** The device a package is for: the model whose short name its manifest's name, or
        else its file name, carries. */
    juce::String packageDevice (const FirmwarePackage::Verification& verification, const juce::String& fileName)
    {
        for (const auto& text : { verification.manifestName, fileName })
            for (const auto& model : DeviceModels::all)
                if (text.contains (model.shortName))
                    return model.name;

        return "unknown";
    }

    juce::String versionText (const FirmwarePackage::Verification& verification)
    {
        const auto version = versionFromFileName (verification.manifestName);
        return version >= 0 ? FirmwareVersion::toText (version) : juce::String ("unknown");
    }

    juce::var packageReport (const juce::String& path, const FirmwarePackage::Verification& verification)
    {
        juce::Array<juce::var> members;

        for (const auto& member : verification.members)
            members.add (object ({ { "name", member.name }, { "size", member.size }, { "sha256", member.sha256 } }));

        return object ({ { "file", path },
                         { "device", packageDevice (verification, fileArgument (path).getFileName()) },
                         { "version", versionText (verification) },
                         { "manifest", verification.manifestName },
                         { "members", members },
                         { "ok", verification.isAccepted() },
                         { "reason", verification.refusal } });
    }

    void printPackage (const juce::var& report)
    {
        std::cout << report["file"].toString() << "\n"
                  << "  device:   " << report["device"].toString() << "\n"
                  << "  version:  " << report["version"].toString() << "\n";

        if (report["manifest"].toString().isNotEmpty())
            std::cout << "  manifest: " << report["manifest"].toString() << "\n";

        for (const auto& member : *report["members"].getArray())
            std::cout << "  member:   " << member["name"].toString() << ", " << member["size"].toString() << " bytes, sha256 "
                      << (member["sha256"].toString().isEmpty() ? juce::String ("unknown") : member["sha256"].toString()) << "\n";

        if (report["ok"])
            std::cout << "  ok\n";
        else
            std::cout << "  refused: " << report["reason"].toString() << "\n";

        std::cout << std::flush;
    }

    //==============================================================================
    /** The machines of a document that the program has accepted, in document order. */
    juce::Array<juce::var> machinesOf (const juce::File& file, std::unique_ptr<juce::XmlElement>& root)
    {
        juce::Array<juce::var> machines;
        root = juce::parseXML (DefinitionsText::vetted (DefinitionsText::fromFile (file)));

        if (root != nullptr)
            for (auto* machine : root->getChildWithTagNameIterator ("FirmwareUpdater"))
                machines.add (object ({ { "deviceName", machine->getStringAttribute ("deviceName") },
                                        { "consoleMode", machine->getStringAttribute ("consoleMode") == "true" } }));

        return machines;
    }

    /** The states of the machine the program built, in document order. */
    juce::StringArray stateNames (const juce::XmlElement* root, const FirmwareUpdater& updater, const juce::String& device, bool console)
    {
        juce::StringArray names;

        if (root != nullptr)
            for (auto* machine : root->getChildWithTagNameIterator ("FirmwareUpdater"))
                if (machine->getStringAttribute ("deviceName") == device && (machine->getStringAttribute ("consoleMode") == "true") == console)
                    for (auto* state : machine->getChildWithTagNameIterator ("State"))
                        if (updater.getStatesMachine()->getState (state->getStringAttribute ("name")) != nullptr)
                            names.addIfNotAlreadyThere (state->getStringAttribute ("name"));

        return names;
    }

    void printDefinitions (const juce::var& summary)
    {
        const auto consoleText = [] (const juce::var& v) { return v ? "true" : "false"; };

        std::cout << "Machines:\n";

        for (const auto& machine : *summary["machines"].getArray())
            std::cout << "  " << machine["deviceName"].toString() << " (consoleMode " << consoleText (machine["consoleMode"]) << ")\n";

        std::cout << "Machine of " << summary["device"].toString() << " (consoleMode " << consoleText (summary["consoleMode"]) << "):"
                  << " MIDIDeviceID " << summary["MIDIDeviceID"].toString()
                  << ", timeout " << summary["timeout"].toString() << " s"
                  << ", timeoutState '" << summary["timeoutState"].toString() << "'\n"
                  << "Initial state: " << summary["initialState"].toString() << "\n"
                  << "States (" << summary["states"].size() << "):\n";

        for (const auto& state : *summary["states"].getArray())
            std::cout << "  " << state.toString() << "\n";

        std::cout << std::flush;
    }
}

//==============================================================================
int Kvu::checkPackage (const Arguments& args)
{
    if (args.operands.isEmpty())
        throw Arguments::UsageError { "check-package needs at least one package file" };

    const bool json = args.has ("--json");
    juce::Array<juce::var> reports;
    bool allAccepted = true;

    for (const auto& path : args.operands)
    {
        const auto verification = FirmwarePackage::verify (fileArgument (path));
        allAccepted = allAccepted && verification.isAccepted();
        reports.add (packageReport (path, verification));

        if (! json)
            printPackage (reports.getLast());
    }

    if (json)
        printJson (object ({ { "packages", reports } }));

    return allAccepted ? ExitStatus::ok : ExitStatus::failed;
}

int Kvu::checkDefinitions (const Arguments& args)
{
    if (args.operands.size() != 1)
        throw Arguments::UsageError { "check-definitions needs one definitions file" };

    const auto file = fileArgument (args.operands[0]);
    const auto device = args.value ("--device", deviceName);
    const bool console = args.has ("--console");
    const bool json = args.has ("--json");

    try
    {
        juce::StringArray noPackages;
        FirmwareUpdater::SystemCollaborators collaborators;
        const FirmwareUpdater updater (file, device, console, collaborators.with(), noPackages);

        std::unique_ptr<juce::XmlElement> root;
        const auto machines = machinesOf (file, root);
        const auto* machine = updater.getStatesMachine();

        const auto summary = object ({ { "ok", true },
                                       { "device", device },
                                       { "consoleMode", console },
                                       { "machines", machines },
                                       { "MIDIDeviceID", juce::String::formatted ("%04X", (unsigned int) updater.getMIDIDeviceID()) },
                                       { "timeout", updater.getTimeout() },
                                       { "timeoutState", updater.getTimeoutState() },
                                       { "initialState", machine->_initialState },
                                       { "states", stateNames (root.get(), updater, device, console) } });

        if (json)
            printJson (summary);
        else
            printDefinitions (summary);

        return ExitStatus::ok;
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        // The alert's text, exactly: the program shows it under "Bad XML Document" and quits.
        if (json)
            printJson (object ({ { "ok", false }, { "message", e.message } }));
        else
            std::cout << e.message << std::endl;

        return ExitStatus::failed;
    }
}
