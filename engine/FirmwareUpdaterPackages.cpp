// The updater's firmware packages: found and verified by firmware/, selected here.
#include "FirmwareUpdater.h"
#include "firmware/FirmwareFileNames.h"
#include "firmware/FirmwarePackage.h"

namespace
{
    using Instructions = FirmwareUpdater::InstructionList;

    /** Adds the message kind of every SendSysEx of the list that sends a package member, also
        of those inside Checks. */
    using State = FirmwareUpdater::StatesMachine::State;

    void addSentMessageKinds (const Instructions& instructions, bool (*sendsMember) (const State::SendSysExInstruction&),
                              juce::StringArray& kinds)
    {
        for (const auto& instruction : instructions)
        {
            if (auto* send = dynamic_cast<const State::SendSysExInstruction*> (instruction.get()))
            {
                if (sendsMember (*send))
                    kinds.addIfNotAlreadyThere (send->_messageKind);
            }
            else if (auto* check = dynamic_cast<const State::CheckInstruction*> (instruction.get()))
            {
                addSentMessageKinds (check->_instructions, sendsMember, kinds);
            }
        }
    }
}

void FirmwareUpdater::collectAvailableFirmwares (juce::StringArray& paths)
{
    // The archive is read only here: every package is kept as the bytes that were verified.
    if (auto archive = FirmwareCollection::openApplicationArchive())
        findFirmwareStreams (*archive, _firmwarePackages);

    findFirmwareStreams (paths, _firmwarePackages);
}

void FirmwareUpdater::findFirmwareStreams (PackagesInMemory& packages, FirmwarePackages& packagesFound)
{
    FirmwareCollection::addFromMemory (packages, getPackageNeeds(), packagesFound);
}

void FirmwareUpdater::findFirmwareStreams (juce::ZipFile& archive, FirmwarePackages& packagesFound)
{
    FirmwareCollection::addFromArchive (archive, getPackageNeeds(), packagesFound);
}

void FirmwareUpdater::findFirmwareStreams (juce::StringArray& paths, FirmwarePackages& packagesFound)
{
    FirmwareCollection::addFromPaths (paths, getPackageNeeds(), packagesFound);
}

FirmwareCollection::Needs FirmwareUpdater::getPackageNeeds() const
{
    FirmwareCollection::Needs needs { getDeviceShortName (_deviceName), {} };

    // Every state's sends, reachable or not: a package is refused for a member that the
    // machine could ask for, before any update begins, instead of failing in the middle of one.
    if (const auto* machine = getStatesMachine())
        for (const auto& [name, state] : machine->_states)
            addSentMessageKinds (state->_instructions, sendsFirmwareMember, needs.sentMessageKinds);

    return needs;
}

int FirmwareUpdater::checkFirmwareFile (juce::File const& file)
{
    return FirmwarePackage::verify (file).version;
}

int FirmwareUpdater::checkFirmwareFile (juce::InputStream& stream)
{
    return FirmwarePackage::verify (stream).version;
}

//==============================================================================
juce::StringArray FirmwareUpdater::getAvailableFirmwares() const
{
    juce::StringArray versions;

    for (const auto& package : _firmwarePackages)
        versions.add (MIDIPortsSelector::intVersionToString (package.first));

    return versions;
}

juce::String FirmwareUpdater::getLatestAvailableFirmware() const
{
    if (_firmwarePackages.empty())
        return {};

    return MIDIPortsSelector::intVersionToString (_firmwarePackages.rbegin()->first);
}

std::shared_ptr<const VerifiedPackage> FirmwareUpdater::getAvailableFirmware (const juce::String& version) const
{
    const auto found = _firmwarePackages.find (MIDIPortsSelector::stringVersionToInt (version));
    return found != _firmwarePackages.end() ? found->second : nullptr;
}

bool FirmwareUpdater::selectFirmware (juce::String version)
{
    auto package = getAvailableFirmware (version);

    if (package == nullptr)
        return false;

    // The engine thread takes both together, under the same lock, when a send begins.
    const juce::ScopedLock sl (_lock);
    _selectedFirmware = std::move (package);
    _selectedFirmwareVersion = version;
    return true;
}

juce::String FirmwareUpdater::getSelectedFirmwareVersion() const
{
    const juce::ScopedLock sl (_lock);
    return _selectedFirmwareVersion;
}
