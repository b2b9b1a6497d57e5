# kvu ends an update where the definitions say that it has ended, whatever the state is called:
# a verdict state (a versionNumber Check that goes nowhere) and where a firmware send's button
# leads (a cancelled send), both renamed, in a StateMachines.xml beside a copy of kvu.
source "$(dirname "$0")/../support/lib.sh"
set -euo pipefail
cli_workspace "$@"

mkdir -p "$work/bin"
cp "$KVU" "$work/bin/kvu"

# definitions TARGET: the simulated device's answer leads from "Looking" to TARGET.
definitions() {
    cat > "$work/bin/StateMachines.xml" << XML
<FirmwareUpdaters>
  <FirmwareUpdater deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" fileNamePattern="orvane44-fw-"
                   SHA256Check="true" consoleMode="false" initialState="Looking" timeout="45" timeoutState="Looking">
    <State name="Looking" pollingMode="MIDI Device inquiry">
      <PollingState value="Device detected" gotoState="$1"/>
    </State>
    <State name="Sending" pollingMode="MIDI ports">
      <Button name="InstallCancel" text="Cancel" state="enabled" gotoState="Stopped by the user"/>
      <SendSysEx messageKind="orvane44-fw2-\$(version)" packetSize="256" waitTime="0"/>
    </State>
    <State name="Stopped by the user" pollingMode="none">
      <TextField name="InstructionsField" text="Stopped."/>
    </State>
    <State name="All done" pollingMode="none">
      <Check name="versionNumber" value="false"><TextField name="InstructionsField" text="Not the version sent."/></Check>
      <Check name="versionNumber" value="true"><TextField name="InstructionsField" text="Done."/></Check>
    </State>
    <State name="Still here" pollingMode="none">
      <TextField name="InstructionsField" text="Waiting."/>
    </State>
  </FirmwareUpdater>
</FirmwareUpdaters>
XML
}

# TARGET | status | seconds | text: the simulated device runs 1.3.1, its demo package is 1.3.2;
# in a state that ends nothing kvu waits until it is stopped (timeout's status 124).
while IFS='|' read -r target status seconds text; do
    definitions "$target"
    expect_status "$status" timeout "$seconds" "$work/bin/kvu" update --simulate --yes < /dev/null
    contains "$work/out" "$text"
    echo "ok: $target"
done << 'CASES'
All done|1|60|Not the version sent.
Stopped by the user|1|60|Stopped.
Still here|124|10|Waiting.
CASES
