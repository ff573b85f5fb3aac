// SvProtocol: the self-test results of the Sivr90 two-electrode clamp and
// their text forms: a range file (the limits every self-test value is
// compared with) and a test protocol (the measured values of one unit),
// both in the notation of the test-protocol text layer (Protocol). Also
// the listing of the clamp's register image for "List State".
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Protocol.h"
#include "base/Strings.h"

namespace SvProtocol {

using Protocol::FQRecord;
using Protocol::TestValueRecord;
using Protocol::TransferRecord;

struct SvTestResultsRecord {
  char AmplName[16];
  char SerialNumber[16];
  char VersionChar[2];
  TransferRecord MuxTransfer;
  TransferRecord StimFilter[11];
  FQRecord StimFilterFQ[11];
  TestValueRecord Offsets1[5][3];  // V-pel, I-cel, V-cel, I-comp, V-comp at codes 1, 2048, 4095
  TestValueRecord Offsets2[3];
  TestValueRecord Offsets3[3];
  TransferRecord ClampCtrlError;
  TransferRecord ClampController[32];
  TransferRecord CompController[32];
  TestValueRecord IcelProbeGain;
  TestValueRecord VcpipCompGain[2];
  TransferRecord ProbeCurrentSense[2];
  TestValueRecord Rpel;
  TransferRecord Clamp;
  TransferRecord IcelFilter[2][8];
  FQRecord IcelFilterFQ[2][8];
  TransferRecord CompCurrentScale[3];
  TransferRecord CompCtrlController[2];
};

// Controller entries written to and read from the file.
inline constexpr int32_t kFileControllers = 8;
inline constexpr const char* kVersion = "Version 1.0";

extern SvTestResultsRecord Results;

// Name, serial number and version character from the working state.
void FillInfo();
// A test protocol (`protocol`) or a range file; an empty name writes to the
// other routes of the text layer only. TRUE when no file error arose.
bool Write(Strings::CStr fileName, bool toPrinter, bool protocol, int32_t unused);
// The limits of every section of a range file. FALSE when the file cannot
// be opened, its version is refused or a section or its end is missing;
// the limits read before stay.
bool Read(Strings::CStr fileName);
// The register image to the Notebook.
void WriteState();

void InitModule();
void ModuleInit();

}  // namespace SvProtocol
