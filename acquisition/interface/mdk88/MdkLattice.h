// MdkLattice: the command that uploads a logic configuration into an
// Mdk 8+8 unit's programmable logic, with its firmware check. The upload
// steps are Mdk88Tools' (FPGA_Upload_*); on this platform preparing an
// upload fails, so the command ends with that message before any progress
// dialog opens.
#pragma once

#include "base/Strings.h"

namespace MdkLattice {

extern double StartTime;
extern double BlinkTime;

// TRUE when the open unit's firmware allows a logic upload (above 7).
bool CheckFirmware();
bool UploadFPGA(Strings::CStr fileName);
// Asks for a logic file ("*.QOR") and uploads it; cancelling ends the command.
void GetAndUploadFPGA();

void ModuleInit();

}  // namespace MdkLattice
