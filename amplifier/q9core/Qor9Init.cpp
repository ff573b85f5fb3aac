#include "amplifier/q9core/Qor9Init.h"

#include <cmath>

#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Decode.h"
#include "base/GLP.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/TermIO.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Qor9Base.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"

namespace Qor9Init {

bool CalibrationReport = true;

namespace {
bool gInitialized = false;
}

int32_t LoadFile(Strings::Str name, const uint8_t*& data, int32_t& length) {
  data = Q9Init::FileBuffer;
  IOBase::ByteFile file;
  if (!IOBytes::Open(name, nullptr, IOBase::OpenRead, file)) {
    int32_t code = IOFiles::GetError();
    return code != 0 ? code : -1;
  }
  char message[300] = {};
  int32_t result = 0;
  int32_t size = 0;
  if (!IOBytes::GetLength(file, size)) {
    Strings::Assign(message, "Loading ");
    result = IOFiles::GetError();
  } else if (size > Q9Init::kFileBufferSize) {
    Strings::Assign(message, "This is not a SCALE file (file too long): ");
    result = 16;
  } else if (size > 0) {
    int32_t count = size;
    if (!IOBytes::Read(file, count, Q9Init::FileBuffer) || count != size) {
      Strings::Assign(message, "Reading ");
      result = IOFiles::GetError();
      if (result == 0) result = -1;
    }
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (result == 0) {
    length = size;
    char full[256] = {};
    if (IOBase::ExtendFileName(name, full)) Strings::Assign(name, full);
    return 0;
  }
  Strings::Concat(message, name);
  Alert::IOError(message);
  return result;
}

bool LocateScaleFile(Strings::Str name) {
  char defaultName[256] = {};
  Q9Init::DefaultScaleName(defaultName, false);
  char base[32] = {};
  Strings::Assign(base, Strings::CStr::Z(defaultName + Q9Init::BeginningOfName(defaultName)));
  char prompt[96] = "Find \"";
  Strings::Concat(prompt, base);
  Strings::Concat(prompt, "\" to load:");
  char path[256] = {};
  (void)IOBase::ExtendFileName(name, path);  // a name too long to complete opens the chooser without a proposal
  if (!FileSelect::Select(path, Q9ScaleFiles::ScaleSearch, FileSelect::kOpen, prompt)) return false;
  Strings::Assign(name, path);
  return true;
}

int32_t LoadScaleFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask) {
  if (ask && !LocateScaleFile(name)) return 3;
  return LoadFile(name, data, length);
}

int32_t LoadCFastFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool) {
  return LoadFile(name, data, length);
}

namespace {
// The line of the calibration report being built.
char gReport[512];
}  // namespace

bool WriteCalibrationDate(Strings::CStr date) {
  if (date.p[0] == 0) {
    Strings::Concat(gReport, " unavailable - should be recalibrated.");
    return false;
  }
  Strings::Concat(gReport, ": ");
  Strings::Concat(gReport, date);
  if (GLP::Check && !GLP::Enforce) {
    char checked[17];  // a date may fill its sixteen-byte field whole
    Strings::Assign(checked, date);
    double days = 0;
    if (!GLP::CheckExpiration(checked, days)) {
      Strings::Concat(gReport, ", too old - is ");
      Decode::Integer(LongMath::ToInt32Sat(std::round(days)), gReport, 0);
      Strings::Concat(gReport, " days old, max. is ");
      Decode::Integer(LongMath::ToInt32Sat(std::round(GLP::CalibExpiry)), gReport, 0);
      Strings::Concat(gReport, " days.");
      return false;
    }
  }
  return true;
}

namespace {

// Puts the prefix in front of the text.
void Prefix(Strings::Str text, const char* prefix) {
  char rest[256];
  Strings::Assign(rest, text);
  Strings::Assign(text, Strings::CStr::Z(prefix));
  Strings::Concat(text, rest);
}

// The calibration report after start-up: one date, the date of the active
// board and position, or a line per board and position.
void ReportCalibration(bool currentBoardOnly, int32_t cursorShape) {
  Strings::Assign(gReport, "Calibration date of ");
  Strings::Concat(gReport, Q9Base::Title);
  bool allDated = true;
  if (Q9Base::Q9Boards <= 1 && Q9Base::MaxSelectors <= 1) {
    allDated = WriteCalibrationDate(Q9Types::State.CalibrationDate);
  } else if (currentBoardOnly) {
    Strings::Concat(gReport, "_");
    Decode::Integer(Q9Types::State.Board + 1, gReport, 0);
    if (Q9Types::State.Selector != 0) {
      Strings::Concat(gReport, "_");
      Decode::Integer(Q9Types::State.Selector, gReport, 0);
    }
    allDated = WriteCalibrationDate(Q9Types::State.CalibrationDate);
  } else {
    Strings::Concat(gReport, ": ");
    TermIO::WriteLine(gReport);
    for (int32_t b = 0; b < Q9Base::Q9Boards; ++b) {
      int32_t positions = Q9Base::MaxSelectors < 2 ? 1 : Q9Base::MaxSelectors;
      for (int32_t p = 1; p <= positions; ++p) {
        Q9Types::Q9StateRecord* record =
            Q9Base::MaxSelectors < 2 ? Q9Select::GetStateAdr(b) : Q9Select::GetSelectorStateAdr(b, p);
        if (record == nullptr) continue;
        Strings::Assign(gReport, "   ");
        Strings::Concat(gReport, Q9Base::Title);
        Strings::Concat(gReport, "_");
        Decode::Integer(b + 1, gReport, 0);
        if (Q9Base::MaxSelectors >= 2) {
          Strings::Concat(gReport, "_");
          Decode::Integer(p, gReport, 0);
        }
        allDated = WriteCalibrationDate(record->CalibrationDate) && allDated;
        TermIO::WriteLine(gReport);
      }
    }
    gReport[0] = 0;
  }
  if (gReport[0] != 0) TermIO::WriteLine(gReport);
  if (!allDated) {
    Mouse::SetCursorShape(cursorShape);
    Alert::Beep();
    char text[128];
    Strings::Assign(text, Strings::CStr::Z(Q9Base::IsQor9N ? "At least one" : "The"));
    Strings::Concat(text, " calibration file is outdated. The amplifier should be recalibrated.");
    Alert::OK(text);
  }
}

// The retry alert of the start-up loops (button 3 "Repeat", the default
// outside enforced GLP mode and unattended runs); TRUE when the loop is to run again: "Repeat",
// or button 2 offering the unit found (the device number is emptied, so the
// check takes the unit present). Otherwise button 2 continues with the
// calibration loaded (calibration-only failures) or leaves the amplifier
// (shut down unless in tester mode), and any other answer leaves the program.
bool AskAgain(Strings::CStr message, Strings::CStr button1, const char* button2, bool useLastFound,
              bool calibrationOnly, bool& skipAmplifier, bool& exitProgram) {
  // Nobody to answer (an unattended run): repeating would only ask again and
  // again; the second button (the demo mode, continuing) is the default then.
  const int32_t defaultButton = GLP::Enforce ? 0 : Alert::Unattended ? 2 : 3;
  int32_t answer = Alert::Choice(message, button1, Strings::CStr::Z(button2), "Repeat", defaultButton);
  // No dialog could be shown (no screen yet, or nobody there): the default
  // "Repeat" would meet the same failure for ever; the amplifier is left as
  // by the second button.
  if (answer == 3 && Alert::ChoiceDefaulted) answer = 2;
  if (answer == 3) return true;
  if (answer == 2 && useLastFound) {
    Strings::Clear(Q9Base::DeviceNumber);
    return true;
  }
  if (answer == 2 && calibrationOnly) return false;
  if (answer == 2) {
    skipAmplifier = true;
    if (!Q9Base::TesterMode) Q9Init::Shutdown();
    return false;
  }
  exitProgram = skipAmplifier = true;
  return false;
}

}  // namespace

void InitializeAndCheckForLife(int32_t kind, bool currentBoardOnly, bool allowSecondRack, bool loadCalibration,
                               bool offerExit, bool& skipAmplifier, bool& exitProgram) {
  skipAmplifier = exitProgram = false;
  const int32_t cursorShape = Mouse::GetCursorShape();
  char message[256] = {};
  for (;;) {
    int32_t first = 0, last = 0, result = 0;
    bool useLastFound = false;
    if (CheckDeviceNumber(kind, 0, message, useLastFound)) {
      result = Q9Init::InitializeAndCheckForLife(message, first, last, kind, currentBoardOnly, allowSecondRack,
                                                 loadCalibration, &LoadScaleFile, &LoadCFastFile);
    } else {
      result = 29;
      Prefix(message, kind == Q9Types::kModel10Usb ? "QOR10_USB error: " : "Mdk 8+8 error: ");
    }
    if (result == 0) break;
    bool calibrationOnly = result == 3 || result == 4;
    const char* button1 = offerExit ? "Exit" : "";
    const char* button2 = "\"Demo\" Mode";
    if (GLP::Enforce) button2 = offerExit ? "" : "Continue";
    else if (useLastFound) button2 = "Use Last Found";
    else if (Q9Base::TesterMode) button2 = "Cancel";
    else if (calibrationOnly) button2 = "Continue";
    if (!AskAgain(message, Strings::CStr::Z(button1), button2, useLastFound, calibrationOnly, skipAmplifier,
                  exitProgram))
      break;
    MacEnv::UpdateLogo();
  }
  if (Q9Init::ScaleFileLoaded && CalibrationReport) ReportCalibration(currentBoardOnly, cursorShape);
  if (!skipAmplifier) Check_Mdk88_Firmware(skipAmplifier, exitProgram);
  Mouse::SetCursorShape(cursorShape);
}

bool CheckDeviceNumber(int32_t kind, int32_t interfaceKind, Strings::Str message, bool& useLastFound) {
  useLastFound = false;
  if (kind != Q9Types::kModel10Usb && interfaceKind != VrlBase::kMdk88) return true;
  if (Vrl::Status() != 0 && Vrl::GetBoardType() != VrlBase::kMdk88) return true;
  if (Q9Base::DeviceNumber[0] == 0 && GLP::Enforce) {
    Strings::Assign(message, "Mdk 8+8 error: Undefined Device Serial Number.");
    return false;
  }
  Q9Init::Shutdown();
  int32_t result = Mdk88Interface::CheckDeviceNumber(Q9Base::DeviceNumber, message);
  if (result == 0) return true;
  useLastFound = result == -9;
  return false;
}

void Check_Mdk88_Firmware(bool& skipAmplifier, bool& exitProgram) {
  if (!Mdk88Tools::FirmwareNeedsUpdating()) return;
  if (GLP::Check) {
    Alert::OK("The firmware of the Mdk 8+8 needs to be updated.");
    skipAmplifier = exitProgram = true;
    return;
  }
  // only a copy kept as text: a failure is said by the file module and the start goes on
  (void)Mdk88Tools::SaveCalibInfoAsASCII("", false);  // the unit's calibration kept as text first
  char message[512] = {};
  if (Mdk88Tools::UpdateFirmware(message, exitProgram)) return;
  if (exitProgram) {
    Strings::Concat(message, Alert::LF);
    Strings::Concat(message, Alert::LF);
    Strings::Concat(message, "You now have to power the Mdk 8+8 off,");
    Strings::Concat(message, "then on again!");
    Strings::Concat(message, Alert::LF);
    Strings::Concat(message, MacEnv::ShortName);
    Strings::Concat(message, " will now quit.");
  }
  Alert::Choice(message, "OK", "", "", 1);
  skipAmplifier = exitProgram;
}

void InitializeInterface(int32_t kind, int32_t interfaceKind, bool allowSecondRack, bool ask, Strings::CStr button1,
                         bool& skipAmplifier, bool& exitProgram) {
  skipAmplifier = exitProgram = false;
  for (;;) {
    MacEnv::UpdateLogo();
    KdrlBoards::Wait(2.0);
    bool useLastFound = false;
    if (CheckDeviceNumber(kind, interfaceKind, VrlBase::ErrorText, useLastFound)) {
      if (Q9Init::InitializeInterface(kind, interfaceKind, allowSecondRack)) break;
    } else {
      Prefix(VrlBase::ErrorText, "Mdk 8+8 error: ");
    }
    if (!ask) break;
    const char* button2 = "\"Demo\" Mode";
    if (GLP::Enforce) button2 = "";
    else if (useLastFound) button2 = "Use Last Found";
    else if (kind >= 3) button2 = "";
    else if (Q9Base::TesterMode) button2 = "Cancel";
    if (!AskAgain(VrlBase::ErrorText, button1, button2, useLastFound, false, skipAmplifier, exitProgram)) break;
  }
  if (!skipAmplifier) Check_Mdk88_Firmware(skipAmplifier, exitProgram);
}

void FinishInitialization(bool forced, char letter, int32_t firstRackBoards, int32_t secondRackBoards) {
  Q9Init::FinishInitialization(forced, letter, firstRackBoards, secondRackBoards);
}

void SetQorScreenPath() {
  char path[256] = {};
  IOFiles::GetDirectory(path);
  int32_t length = Strings::Length(path);
  if (length < 2) return;
  path[length - 1] = 0;  // the trailing separator
  char parent[256] = {};
  if (IOBase::ExtractPath(path, parent) <= 0) return;
  Strings::Concat(parent, "QorScreen:");
  (void)IOFiles::SetDirectory(parent);  // a missing folder shows when a file in it is opened, which reports it
}

void InitAllModules() {
  Qor9Base::ModuleInit();
  Qor9Base::InitModule();
  Q9Init::InitAllModules();
}

void Shutdown() {
  ModSound::Off();
  Q9Init::Shutdown();
  Q9Select::Shutdown();
}

void SetQorType(int32_t kind, int32_t interfaceKind) { Q9AD::SetQorType(kind, interfaceKind); }

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  IOBytes::ModuleInit();
  Alert::ModuleInit();
  Q9Init::ModuleInit();
}

}  // namespace Qor9Init
