// Placeholder: instruction execution.
#include "FirmwareUpdater.h"

void FirmwareUpdater::processInstructions (const InstructionList&) {}
void FirmwareUpdater::updateTextField (void*) {}
void FirmwareUpdater::updateButton (void*) {}
void FirmwareUpdater::print (void*) {}
