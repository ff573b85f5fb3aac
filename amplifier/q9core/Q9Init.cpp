#include "amplifier/q9core/Q9Init.h"

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9Base.h"
#include <algorithm>
#include <cstring>
#include <cmath>
#include <string>

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9CSlowFit.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Selector.h"
#include "amplifier/q9core/Q9Set.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/ADMeasure.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "base/GLP.h"
#include "base/TellTaleFile.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Decode.h"

namespace Q9Init {

bool ScaleFileLoaded = false, CFastFileLoaded = false;
uint8_t FileBuffer[kFileBufferSize];

namespace {

bool gInitialized = false;

constexpr const char* kTexts[34] = {"no error",
                                    "",
                                    "unknow error",
                                    "no SCALE file loaded",
                                    "no CFAST table loaded",
                                    "no mux-gain",
                                    "mux-gain not OK",
                                    "EEPROM-string faulty",
                                    "QOR9/n EEPROM-string faulty",
                                    "serial number conflict",
                                    "board version conflict",
                                    "version conflict (1)",
                                    "version conflict (2)",
                                    "incorrect version",
                                    "unknown version (faulty?)",
                                    "RAM-block too short",
                                    "wrong file length",
                                    "wrong file ID",
                                    "timeout",
                                    "no convergence",
                                    "cache error",
                                    "EEPROM cache error",
                                    "AD/DA-board not initialized",
                                    "AD/DA acquisition error",
                                    "error in Q9Measure",
                                    "range error",
                                    "clipping indicator cannot be cleared",
                                    "error while selecting amplifier board",
                                    "error while activating probe selector",
                                    "fatal error in user function",
                                    "CRC error",
                                    "file too old",
                                    "not implemented",
                                    "unknow error"};

void Append(Strings::Str text, const char* piece) { Strings::Concat(text, Strings::CStr::Z(piece)); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void ErrorText(Strings::Str text) {
  uint8_t code = Q9Error::Error;
  if (code == 1) {
    Vrl::ConcatErrorText(text);
    return;
  }
  Append(text, kTexts[code < 33 ? code : 33]);
}

void ConflictError(Strings::CStr kind, Strings::CStr fileSerial, char fileVersion, Strings::Str text) {
  Strings::Clear(text);
  char letter[2] = {fileVersion, 0};
  char connected[2] = {Q9Base::BoardVersion, 0};
  switch (Q9Error::Error) {
    case 0: Append(text, "Error not defined (\"no error\"."); break;
    case 9:
      Append(text, "The Serial No (");
      Strings::Concat(text, fileSerial);
      Append(text, ") in this ");
      Strings::Concat(text, kind);
      Append(text, " file does not match the connected QOR9 (");
      Strings::Concat(text, Q9Base::SerialNumber);
      Append(text, ")!");
      break;
    case 10:
      Append(text, "The board version (");
      Strings::Concat(text, letter);
      Append(text, ") in this ");
      Strings::Concat(text, kind);
      Append(text, " file does not match the connected QOR9 (");
      Strings::Concat(text, connected);
      Append(text, ")!");
      break;
    case 15: Append(text, "Code error (block too small)."); break;
    case 16:
      Append(text, "This is not a ");
      Strings::Concat(text, kind);
      Append(text, " file (file length mismatch).");
      break;
    case 17:
      Append(text, "This is not a ");
      Strings::Concat(text, kind);
      Append(text, " file (wrong file ID).");
      break;
    case 30:
      Append(text, "CRC value of ");
      Strings::Concat(text, kind);
      Append(text, " file is incorrect.");
      break;
    case Q9Error::kBadValue:
      Append(text, "A value in this ");
      Strings::Concat(text, kind);
      Append(text, " file cannot be used.");
      break;
    case 31:
      Append(text, "date of ");
      Strings::Concat(text, kind);
      Append(text, " file is too old.");
      break;
    default:
      Append(text, "Unexpected error: ");
      Decode::Integer(Q9Error::Error, text, 0);  // appends
      Append(text, " (");
      Strings::Concat(text, kind);
      Append(text, ").");
      break;
  }
}

int32_t BeginningOfName(Strings::CStr text) {
  for (int32_t i = Strings::Length(text); i > 0; --i) {
    char c = text.p[i - 1];
    if (c == '/' || c == ':' || c == '\\') return i;
  }
  return 0;
}

void AppendFileExtension(Strings::Str text) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  int32_t b = s.Board;
  int32_t boards = Q9Panel::GetActiveQ9Boards();
  if (Q9Base::SecondRackBoards > 0) {
    // Racks of one serial number are one unit, its boards numbered through
    // both racks; by its index within the second rack, that rack's first
    // board would share the name of board 0. The start-up notes the second
    // rack's serial number only after its board's calibration is loaded:
    // until then the serial number read from the latched board stands in.
    const char* second = Q9Base::SerialNumber2[0] != 0 ? Q9Base::SerialNumber2 : Q9Base::SerialNumber;
    if (Strings::Equal(Q9Base::SerialNumber1, Strings::CStr(second, sizeof Q9Base::SerialNumber2)))
      boards = Q9Base::FirstRackBoards + Q9Base::SecondRackBoards;
    else
      b = Q9Panel::GetBoardToSet(s.Board);
  }
  if (boards < 2 || Q9Base::EmulateQor9N || b == 0) {
    Append(text, ".QOR");
  } else {
    Append(text, ".QO");
    Decode::Integer(b + 1, text, 0);
  }
  if (s.Selector > 1) {
    Append(text, "_");
    Decode::Integer(s.Selector, text, 0);
  }
}

void SerializedName(Strings::Str text, Strings::CStr stem, bool rangeMarker, bool shortForm) {
  int32_t folder = BeginningOfName(text);
  char name[64] = {};
  Strings::Assign(name, stem);
  if (Q9Base::SerialNumber[0] != 0) {
    if (shortForm) name[2] = 0;
    else Append(name, "-");
    Strings::Concat(name, Q9Base::SerialNumber);
  }
  if (rangeMarker) Append(name, "_Ext");
  AppendFileExtension(name);
  if (folder + Strings::Length(name) > text.cap - 1) {
    Strings::Clear(text);
    return;
  }
  text.p[folder] = 0;
  Strings::Concat(text, name);
}

void DefaultScaleName(Strings::Str text, bool shortForm) {
  SerializedName(text, "SCALE", Q9Types::State.VrefX2 || Q9Base::ForceVrefX2, shortForm);
}

void DefaultCFastName(Strings::Str text, Strings::CStr scaleName, bool shortForm) {
  if (scaleName.p[0] != 0) {
    if (Strings::Length(scaleName) > text.cap - 1) {
      Strings::Clear(text);
      return;
    }
    Strings::Assign(text, scaleName);
    int32_t start = BeginningOfName(text);
    int32_t length = Strings::Length(text);
    if (length - start >= 2 && text.p[start] == 'S' && text.p[start + 1] == 'C') {
      text.p[start] = 'C';
      text.p[start + 1] = 'F';
      if (length - start >= 5 && text.p[start + 2] == 'A') {
        text.p[start + 3] = 'S';
        text.p[start + 4] = 'T';
      }
      for (int32_t i = start; i + 4 <= length; ++i) {
        if (text.p[i] == '_' && Upper(text.p[i + 1]) == 'E' && Upper(text.p[i + 2]) == 'X' &&
            Upper(text.p[i + 3]) == 'T') {
          char extension[16] = {};
          AppendFileExtension(extension);
          if (i + Strings::Length(extension) > text.cap - 1) {
            Strings::Clear(text);
            return;
          }
          text.p[i] = 0;
          Strings::Concat(text, extension);
          break;
        }
      }
      return;
    }
  }
  SerializedName(text, "CFAST", false, shortForm);
}

// ---- calibration at start-up

char ScaleFileName[256] = {}, CFastFileName[256] = {};

namespace {

void Claim(int32_t& first, Strings::Str message, int32_t code, const char* text) {
  if (first != 0) return;
  first = code;
  Strings::Assign(message, Strings::CStr::Z(text));
}

// One attempt with one form of the name; the code is also left in Q9Error::Error.
int32_t Attempt(LoadProc proc, bool cfast, Strings::Str name, Strings::CStr scaleName, Strings::Str message,
                int32_t& first, bool shortForm, bool ask) {
  // A missing procedure, like every failure below, is the cycle's first
  // failure only while no earlier failure owns the code and the message.
  if (proc == nullptr) {
    Claim(first, message, 29, cfast ? "fatal error (LoadCFastProc=NIL)" : "fatal error (LoadScaleProc=NIL)");
    Q9Error::Error = 29;
    return 29;
  }
  const uint8_t* data = nullptr;
  int32_t length = -1;
  if (cfast) DefaultCFastName(name, scaleName, shortForm);
  else DefaultScaleName(name, shortForm);
  int32_t result = 0;
  if (proc(name, data, length, ask) != 0) {
    result = cfast ? 4 : 3;
  } else if (data != nullptr && length >= 0) {
    // A file that does not fit is a failure of the cycle: its sentence
    // becomes the message and its code the first failure while no earlier
    // failure owns them.
    char conflict[256] = {};
    result = cfast ? CheckAndLoadCFastTable(data, length, conflict) : CheckAndLoadScaleRecord(data, length, conflict);
    if (result != 0 && first == 0) {
      first = result;
      Strings::Assign(message, conflict);
    }
  } else {
    Claim(first, message, 29, "fatal error in user function");
    result = 29;
  }
  Q9Error::Error = static_cast<uint8_t>(result);
  return result;
}

}  // namespace

void GetDefaults() {
  Q9Scale::LoadDefaults();
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Panel::GetDefaultState(s.Board, s.EEPROMKind, s.Selector, s.VrefX2, s.CFastHigh, s.RefGainTrimOn);
}

bool CheckScaleFile(const uint8_t* data, int32_t length, Strings::Str fileSerial, char& fileVersion) {
  GetDefaults();
  Q9Base::Initialized = true;
  bool ok = Q9ScaleFiles::FileToScale(data, length, &Q9Scale::Scale, static_cast<int32_t>(sizeof Q9Scale::Scale),
                                      Q9Base::SerialNumber, Q9Base::BoardVersion, fileSerial, fileVersion);
  if (!ok) Q9Scale::LoadDefaults();  // a failed read leaves the record cleared: the defaults stand in
  Q9Panel::LoadTheState();
  if (!ok) return false;
  if (Q9Base::SerialNumber[0] != 0) Strings::Assign(Q9Scale::Scale.CalibrationSerial, Q9Base::SerialNumber);
  ScaleFileLoaded = true;
  return true;
}

bool ReloadScaleFile(const uint8_t* data, int32_t length, Strings::Str fileSerial, char& fileVersion) {
  Q9Scale::LoadDefaults();
  Q9Base::Initialized = true;
  if (!Q9ScaleFiles::FileToScale(data, length, &Q9Scale::Scale, static_cast<int32_t>(sizeof Q9Scale::Scale),
                                 Q9Base::SerialNumber, Q9Base::BoardVersion, fileSerial, fileVersion)) {
    Q9Scale::LoadDefaults();
    return false;
  }
  if (Q9Base::SerialNumber[0] != 0) Strings::Assign(Q9Scale::Scale.CalibrationSerial, Q9Base::SerialNumber);
  ScaleFileLoaded = true;
  return true;
}

bool CheckCFastFile(const uint8_t* data, int32_t length) {
  CFastFileLoaded = Q9ScaleFiles::FileToCFast(data, length, &Q9Auto::CFastTable,
                                              static_cast<int32_t>(sizeof Q9Auto::CFastTable));
  return CFastFileLoaded;
}

int32_t CheckAndLoadScaleRecord(const uint8_t* data, int32_t length, Strings::Str message) {
  char serial[16] = {};
  char letter = 0;
  if (CheckScaleFile(data, length, serial, letter)) return 0;
  uint8_t code = Q9Error::Error;
  ConflictError("SCALE", serial, letter, message);
  return code;
}

int32_t CheckAndLoadCFastTable(const uint8_t* data, int32_t length, Strings::Str message) {
  if (CheckCFastFile(data, length)) return 0;
  uint8_t code = Q9Error::Error;
  ConflictError("CFAST", "", 0, message);
  return code;
}

int32_t LoadScaleFile(LoadProc proc, Strings::Str name, Strings::Str message, int32_t& first, bool& shortForm) {
  int32_t result = 3;
  if (name.p[0] != 0) {
    for (bool form : {false, true}) {
      result = Attempt(proc, false, name, "", message, first, form, false);
      if (result != 3) {
        shortForm = form;
        return result;
      }
    }
  }
  for (bool form : {false, true}) {
    Strings::Clear(name);
    result = Attempt(proc, false, name, "", message, first, form, false);
    if (result != 3) {
      shortForm = form;
      return result;
    }
  }
  Strings::Clear(name);
  result = Attempt(proc, false, name, "", message, first, false, true);
  shortForm = false;
  if (result == 3) Claim(first, message, 3, "No SCALE file loaded.");
  return result;
}

int32_t LoadCFastFile(LoadProc proc, Strings::CStr scaleName, Strings::Str message, int32_t& first, bool shortForm) {
  Strings::Clear(CFastFileName);
  int32_t result = Attempt(proc, true, CFastFileName, scaleName, message, first, shortForm, false);
  if (result == 4) Claim(first, message, 4, "No CFAST file loaded.");
  return result;
}

namespace {

void DoLoadScaleFilesBusy(Strings::Str message, int32_t& first, int32_t& last, LoadProc scaleProc,
                          LoadProc cfastProc) {
  if (Q9EEPROM::IsReadTarget()) {
    // Both records are read whatever the other gave: a C-fast table is of
    // use without the calibration record. The failure is the first one of
    // the cycle while no earlier failure owns it: the EEPROM layer's text (of
    // the first record that failed) becomes the message then, and later
    // failures of the cycle change only the last code.
    char scaleReason[256] = {}, cfastReason[256] = {};
    const bool scale = Q9EEPROM::ReadScale(scaleReason);
    const bool cfast = Q9EEPROM::ReadCFast(cfastReason);
    if (scale && cfast) return;
    last = 3;
    if (first == 0) {
      first = 3;
      Strings::Assign(message, scale ? cfastReason : scaleReason);
    }
    return;
  }
  // Only a failure sets the last code: a board that loads after an earlier
  // board failed leaves that failure the result.
  bool shortForm = false;
  int32_t result = LoadScaleFile(scaleProc, ScaleFileName, message, first, shortForm);
  if (result == 0) {
    // A date of sixteen characters fills the state's field whole.
    std::memset(Q9Types::State.CalibrationDate, 0, sizeof Q9Types::State.CalibrationDate);
    Strings::Substring(Q9Types::State.CalibrationDate, Q9Scale::Scale.CalibrationDate, 0,
                       std::min<int32_t>(Strings::Length(Q9Scale::Scale.CalibrationDate),
                                         sizeof Q9Types::State.CalibrationDate));
    result = LoadCFastFile(cfastProc, ScaleFileName, message, first, shortForm);
  }
  if (result != 0) last = result;
}

}  // namespace

void DoLoadScaleFiles(Strings::Str message, int32_t& first, int32_t& last, LoadProc scaleProc, LoadProc cfastProc) {
  Mouse::SetWaitCursor();
  DoLoadScaleFilesBusy(message, first, last, scaleProc, cfastProc);
  Mouse::SetWaitCursor();
}

// ---- board version

bool DoDebug = false;

namespace {

const char* MarkerOfInterface() {
  switch (Q9Base::ADBoard) {
    case 3: return "Q10USBVersion.On";
    case 2: return "Q10Version.On";
    case 1: return "Q10+Version.On";
    default: return "Q9Version.On";
  }
}

void Debug(const char* head, Strings::CStr text) {
  if (!DoDebug) return;
  char line[128];
  Strings::Assign(line, Strings::CStr::Z(head));
  Strings::Concat(line, "\"");
  Strings::Concat(line, text);
  Strings::Concat(line, "\"");
  TermIO::WriteLine(line);
}

}  // namespace

bool ReadFileVersion(Strings::Str text) {
  Strings::Clear(text);
  Q9Base::EmulateQor9N = false;
  if (GLP::Enforce) return false;
  if (!TellTaleFile::FirstLine(Strings::CStr::Z(MarkerOfInterface()), text)) return false;
  if (Strings::Length(text) >= 9 && text.p[8] == 'x') {
    Q9Base::EmulateQor9N = true;
    text.p[8] = 0;
  }
  Debug("FileVersion: ", text);
  return true;
}

bool HasChipSelectForEEPROM() {
  char text[64];
  if (ReadFileVersion(text)) return Strings::Length(text) >= 7 && text[6] > 'D';
  Q9Types::Q9StateRecord& s = Q9Types::State;
  int32_t mux = s.MuxChannel;
  Q9Panel::SetMux(1);
  // A refused read (NaN, reported by the front) is outside both windows:
  // no chip select is assumed.
  double v = std::fabs(Q9AD::ReadAdcReal(s.MuxAdc, 1));
  if (DoDebug) {
    char line[64] = "CSEEPROM: ";
    Decode::Engineering(v, line, 8);
    Append(line, "V");
    TermIO::WriteLine(line);
  }
  bool result = false;
  if (v >= 4 && v <= 6) {
    Q9Panel::SetMux(5);
    result = std::fabs(Q9AD::ReadAdcReal(s.MuxAdc, 1)) < 1;
  }
  Q9Panel::SetMux(mux);
  return result;
}

char ADBoardToVersion(int32_t kind) {
  switch (kind) {
    case 1: return 'K';
    case 2: return 'I';
    case 3: return 'T';
    default: return 'C';
  }
}

bool KnownVersion(char letter) {
  if (letter == ',' || letter == ' ' || letter == 0) return false;
  for (const char* c = Q9Base::KnownVersions; *c != 0; ++c)
    if (*c == letter) return true;
  return false;
}

bool BoardVersionToHardwareVersion(char letter, uint16_t& word) {
  uint16_t w = 0;
  switch (letter) {
    case 'A': w = 48; break;
    case 'B': w = 50; break;
    case 'C': w = 30; break;
    case 'D': w = 62; break;
    case 'E': w = 510; break;
    case 'F': case 'G': case 'H': case 'I': case 'J': case 'K': case 'L': w = 1022; break;
    case 'M': case 'N': case 'O': w = 8190; break;
    case 'P': w = 49; break;
    case 'Q': case 'R': case 'S': w = 16382; break;
    case 'T': case 'U': case 'Y': w = 32766; break;
    case 'Z': w = 46; break;
    default: Q9Error::Error = 14; return false;
  }
  if (Q9Base::IsQor9N && !Q9Base::EmulateQor9N) w = static_cast<uint16_t>(w | 64);
  word = w;
  return true;
}

bool ValidVersionForAdBoard(char& letter) {
  const char* valid = "ABCDPZ";
  char replacement = 'D';
  const char* name = "Vrl-16.";
  switch (Q9Base::ADBoard) {
    case 1: valid = "GKLMQ"; replacement = 'Q'; name = "Vrl-18."; break;
    case 2: valid = "EFIJOSU"; replacement = 'S'; name = "Mdk 1600."; break;
    case 3: valid = "HNRTY"; replacement = 'R'; name = "Mdk 8+8."; break;
    default: break;
  }
  for (const char* c = valid; *c != 0; ++c)
    if (*c == letter) return true;
  char message[96] = "Incorrect Version \"";
  char one[2] = {letter, 0};
  Strings::Concat(message, one);
  Strings::Concat(message, "\" for the ");
  Strings::Concat(message, Strings::CStr::Z(name));
  Alert::OK(message);
  letter = replacement;
  return true;
}

namespace {

// One read of the board's version string: TRUE for a well-formed string (7 or
// 8 characters, a known letter, a board count 1..4); answered tells whether
// the EEPROM gave a string at all.
bool DoReadFromEEPROM(Strings::Str text, bool& answered) {
  answered = false;
  Strings::Clear(text);
  KdrlEEPROM::Error = 0;
  if (!Q9EEPROM::ReadVersion(text)) return false;
  answered = true;
  const int32_t n = Strings::Length(text);
  if (n != 7 && n != 8) return false;
  if (!KnownVersion(text.p[6])) return false;
  return n == 7 || (text.p[7] >= '1' && text.p[7] <= '4');
}

}  // namespace

bool ReadFromEEPROM(Strings::Str text, char& letter, bool& answered) {
  Strings::Clear(text);
  letter = 0;
  answered = false;
  Q9Base::UseSelectProc = HasChipSelectForEEPROM();
  char version[64] = {};
  bool fromFile = ReadFileVersion(version);
  if (!fromFile) {
    bool ok = DoReadFromEEPROM(version, answered);
    // The Vrl1600's EEPROM line is read a second time when the first read
    // failed or gave a string that does not hold together.
    if (Q9Base::ADBoard == 2 && (!ok || version[0] == 0)) {
      if (Q9Base::TesterMode) TermIO::WriteLine("Reading EEPROM with slow sampling ");
      ok = DoReadFromEEPROM(version, answered);
    }
    if (!ok && !answered) {
      uint8_t e = KdrlEEPROM::Error;
      Q9Error::Error = e == 0 ? 0 : e == 1 ? 18 : e == 2 ? 21 : e == 3 ? 22 : e == 4 ? 23 : 33;
      return false;
    }
  }
  int32_t length = Strings::Length(version);
  if (length == 0) {
    letter = ADBoardToVersion(Q9Base::ADBoard);
    return true;
  }
  if (length < 7 || length > 8) {
    Q9Error::Error = 7;
    return false;
  }
  if (!KnownVersion(version[6])) {
    Q9Error::Error = 14;
    return false;
  }
  int32_t n = 1;
  if (length == 8) {
    if (version[7] < '1' || version[7] > '4') {
      Q9Error::Error = 8;
      return false;
    }
    n = version[7] - '0';
  }
  if (Q9Base::IsSecondRack) {
    Q9Base::SecondRackBoards = n;
    Q9Base::QuadroRack2 = n == 4;
  } else {
    Q9Base::FirstRackBoards = n;
    Q9Base::QuadroRack1 = n == 4;
  }
  Q9Base::Q9Boards = Q9Base::FirstRackBoards + Q9Base::SecondRackBoards;
  Q9Base::IsQor9N = Q9Types::State.IsQor9N = Q9Base::Q9Boards > 1;
  Q9Types::State.BoardCount = static_cast<int16_t>(Q9Base::Q9Boards);
  letter = version[6];
  answered = !(fromFile && letter < 'C');
  version[6] = 0;  // the serial number
  Strings::Assign(text, version);
  (void)ValidVersionForAdBoard(letter);  // a letter that does not fit is replaced after an alert: always TRUE
  return true;
}

void SetAdcAndDacFields() {
  Q9Types::State.BoardVersion = Q9Base::BoardVersion;
  Q9Panel::FillAdcAndDac(Q9Types::State);
}

void ForceState(uint16_t word, char letter) {
  Q9Base::HardwareVersion = word;
  Q9Base::BoardVersion = letter;
  Q9Panel::CopyQ9BaseFields();
  SetAdcAndDacFields();
}

namespace {

// The version string of the active board; the interface kind's default letter
// when it cannot be read or nothing answered.
void ReadLetterFromEEPROM(Strings::Str text, bool& answered) {
  char letter = 0;
  const bool ok = ReadFromEEPROM(text, letter, answered);
  if (!ok || !answered) letter = ADBoardToVersion(Q9Base::ADBoard);
  Q9Base::BoardVersion = letter;
  if (!DoDebug) return;
  char line[128];
  if (ok) {
    Strings::Assign(line, "read:     \"");
    Strings::Concat(line, text);
    char tail[8] = {'"', ',', ' ', '"', letter, '"', 0};
    Append(line, tail);
  } else {
    Strings::Assign(line, "failed - ");
    Append(line, answered ? " TRUE" : "FALSE");
    Append(line, " \"");
    Strings::Concat(line, text);
    Append(line, "\"");
  }
  TermIO::WriteLine(line);
}

double MuxMean(int32_t count, double interval) {
  double mean = 0, rms = 0;
  Q9Measure::MeanAndRms(Q9Types::State.MuxAdc, interval, count, mean, rms, 1);
  return mean;
}

// A board on the Vrl16 without an EEPROM tells its version by how it answers:
// a mux gain of x64 from the test DAC (mux channel 13), the probe offset DAC
// on mux channel 7, the stimulus on mux channel 9. FALSE for a board that has
// the x64 gain but no offset response (no version letter fits it).
bool MeasureBoardVersion(Strings::Str text, bool& answered) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Base::BoardVersion = 'A';
  Q9Set::InitHardware();
  Q9Panel::SetMux(13);
  Q9Set::MuxGainx64(true);
  Q9Panel::SetTestDacOut(false);
  const double gain = Q9Measure::Gain(s.TestDac, s.MuxAdc, 0.1, true, 1);
  Q9Panel::SetTestDacOut(true);
  Q9Set::MuxGainx64(false);
  Q9Panel::SetMux(5);
  Q9Panel::SetTestDacPath(1);
  Q9Panel::SetMux(7);
  Q9Panel::SetFilter1(2);
  Q9Panel::SetTestDacOut(false);
  Q9AD::SetDacReal(s.TestDac, 0, true);
  Q9Set::ProbeOffsetDac(4095);
  const double high = MuxMean(512, 5e-5);
  Q9Set::ProbeOffsetDac(0);
  const double low = MuxMean(512, 5e-5);
  Q9Panel::SetTestDacOut(true);
  const bool x64 = gain > 50;
  if (low <= -0.6 && high > 0.6) {
    Q9Base::BoardVersion = x64 ? 'P' : 'A';
    return true;
  }
  if (x64) {
    Q9Base::BoardVersion = 'f';
    return false;
  }
  Q9Panel::SetMux(9);
  Q9AD::SetDacReal(s.StimDac, 1, false);
  KdrlBoards::Wait(0.1);
  const double a = MuxMean(256, 1e-4);
  Q9AD::SetDacReal(s.StimDac, -1, false);
  KdrlBoards::Wait(0.1);
  const double b = MuxMean(256, 1e-4);
  Q9AD::SetDacReal(s.StimDac, 0, false);
  if ((b - a) / 2 < 0.5) Q9Base::BoardVersion = MuxGainOK() ? 'B' : ADBoardToVersion(Q9Base::ADBoard);
  else ReadLetterFromEEPROM(text, answered);
  return true;
}

}  // namespace

void DoMeasuredBoardVersion(uint16_t& word, Strings::Str text, bool& answered) {
  Strings::Clear(text);
  answered = false;
  bool hasWord = true;
  char marker[64];
  if (ReadFileVersion(marker) || HasChipSelectForEEPROM()) {
    Q9Set::InitHardware();
    ReadLetterFromEEPROM(text, answered);
  } else if (Q9Base::ADBoard == VrlBase::kVrl16) {
    hasWord = MeasureBoardVersion(text, answered);
  } else {
    Q9Base::BoardVersion = ADBoardToVersion(Q9Base::ADBoard);
    return;
  }
  // An EEPROM that could not be read has already given way to the default
  // letter; only a malformed or unknown version string stays an error.
  uint8_t kept = Q9Error::Error;
  Q9Error::Error = 0;
  // a letter it does not know sets error 14, kept below
  if (hasWord) (void)BoardVersionToHardwareVersion(Q9Base::BoardVersion, word);
  if (Q9Error::Error == 0) Q9Error::Error = kept == 14 || kept == 7 || kept == 8 ? kept : 0;
}

char MeasuredBoardVersion(uint16_t& word) {
  const char kept = Q9Base::BoardVersion;
  char text[16];
  bool answered = false;
  DoMeasuredBoardVersion(word, text, answered);
  const char letter = Q9Base::BoardVersion;
  Q9Base::BoardVersion = kept;
  return letter;
}

bool GetVersion() {
  if (Vrl::Status() < 1) return true;
  Q9Error::Error = 0;
  bool answered = false;
  DoMeasuredBoardVersion(Q9Base::HardwareVersion, Q9Base::SerialNumber, answered);
  char v = Q9Base::BoardVersion;
  if (v == 'A' || v == 'B' || v == 'P') {
    // boards without a serial number
  } else if (v >= 'A' && v <= 'Z' && v != 'V' && v != 'W' && v != 'X') {
    if (answered) Strings::Assign(Q9Scale::Scale.CalibrationSerial, Q9Base::SerialNumber);
    else if (Q9Error::Error == 0) Q9Error::Error = 11;
  } else {
    Q9Error::Error = 14;
  }
  Q9Types::State.MuxRouting = Q9Panel::IsQuadro();
  return Q9Error::Error == 0;
}

// ---- board check cycle

namespace {

void Fail(int32_t& first, int32_t& last, Strings::Str message, int32_t code, const char* text) {
  last = code;
  Claim(first, message, code, text);
}

}  // namespace

double GetMuxGain() {
  Q9Panel::SetMux(10);
  Q9Panel::SetQTestDac(false);
  Q9Panel::SetQMuxAdc(1);
  double g = ADMeasure::Gain(Q9Types::State.StimDac, Q9Types::State.MuxAdc, 1.0, 1e-4);
  Q9Panel::SetMux(5);
  if (DoDebug) {
    char line[64] = "MuxGain:  ";
    Decode::Engineering(g, line, 8);
    TermIO::WriteLine(line);
  }
  return std::fabs(g);
}

bool MuxGainOK() {
  double g = GetMuxGain();
  return g >= 0.8 && g <= 1.2;
}

bool MuxGainResponding() {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.MuxRouting = true;
  bool chipSelect = HasChipSelectForEEPROM();
  if (chipSelect) Q9Base::BoardVersion = ADBoardToVersion(Q9Base::ADBoard);
  else Q9Base::UseSelectProc = false;
  SetAdcAndDacFields();
  bool responding = GetMuxGain() >= 0.1;
  if (!responding && Q9Base::BoardVersion < 'E') {
    Q9Base::IsQor9N = s.IsQor9N = true;
    SetAdcAndDacFields();
    responding = GetMuxGain() >= 0.1;
    if (!responding) Q9Base::IsQor9N = false;
  }
  s.IsQor9N = Q9Base::IsQor9N;
  SetAdcAndDacFields();
  bool result = responding && (Q9Base::BoardVersion >= 'E' ? chipSelect : !chipSelect);
  if (result) Q9Panel::SetQ9Board(s.Board);
  else Q9Error::Error = 5;
  return result;
}

bool TestClipping() {
  Q9AD::SetDacReal(Q9Types::State.StimDac, 0, false);
  Q9Panel::SetRange(0);
  Q9Panel::SetGain(0);
  KdrlBoards::Wait(0.05);
  if (!Q9Panel::IsClipping()) return true;
  KdrlBoards::Wait(0.05);
  return !Q9Panel::IsClipping();
}

void SetGlobalProperties() {
  bool cache = true, trace = false;
  if (!GLP::Enforce) {
    cache = !(TellTaleFile::Exists("VrlCache.Off") && !TellTaleFile::Exists("VrlCache.On"));
    trace = TellTaleFile::Exists("QorWriteCache.On");
    DoDebug = TellTaleFile::Exists("QorProtocol.On");
    Q9Base::EmulateQuadro = TellTaleFile::Exists("QorQuadro.On");
  }
  KdrlBoards::SetProperties(cache, trace);
}

bool DoInitInterface(int32_t kind, int32_t interfaceKind, bool reinitialise) {
  Q9Set::SendToHardware = true;
  Q9Error::Error = 0;
  int32_t board = Q9Types::State.Board;
  char* rackSerial = Q9Panel::GetBoardToSet(board) == board ? Q9Base::SerialNumber1 : Q9Base::SerialNumber2;
  for (char* t : {rackSerial, static_cast<char*>(Q9Base::SerialNumber), static_cast<char*>(Q9Base::ExtEEPROMVersion1),
                  static_cast<char*>(Q9Base::ExtEEPROMVersion2)})
    for (int32_t i = 0; i < 16; ++i) t[i] = 0;
  Q9Base::StrobeInterval = 5e-6;
  SetGlobalProperties();
  if (!Q9AD::InitInterface(kind, interfaceKind, reinitialise)) {
    Q9Error::Error = 1;
    return false;
  }
  SetGlobalProperties();  // the interface start cleared the link's state
  InitHardware();
  int32_t last = Q9Base::SecondRackBoards > 0 ? 7 : 3;
  for (int32_t b = 0; b <= last; ++b) {
    Q9Panel::SetQ9BoardLatch(b);
    Q9Panel::SetTestDacPath(0);
  }
  Q9Panel::SetQ9BoardLatch(Q9Types::State.Board);
  return true;
}

bool InitInterface(int32_t kind, int32_t interfaceKind) { return DoInitInterface(kind, interfaceKind, true); }

bool ActivateSelector(Strings::Str message, bool keepPosition) {
  if (Q9Base::MaxSelectors <= 0) return true;
  int32_t position = Q9Types::State.Selector;
  bool ok = Q9Selector::ActivateSelector(message);
  if (ok) {
    Q9Base::ScaleFromDisk = true;
  } else {
    char text[256];
    Strings::Assign(text, "QOR9 initialization failed: ");
    Strings::Concat(text, message);
    Strings::Assign(message, text);
  }
  // The selector positions' files carry the position after the extension.
  Strings::Assign(Q9ScaleFiles::ScaleSearch, "SC*.QO*");
  Strings::Assign(Q9ScaleFiles::CFastSearch, "CF*.QO*");
  Q9Panel::SetSelector(keepPosition ? position : 1);
  return ok;
}

void InitializeSelectors(Strings::Str message, int32_t& first, int32_t& last, bool loadCalibration,
                         LoadProc scaleProc, LoadProc cfastProc) {
  if (Q9Base::MaxSelectors < 2) return;
  for (int32_t p = 2; p <= Q9Base::MaxSelectors; ++p) {
    Q9Panel::SetSelector(p);
    if (loadCalibration && last == 0 && Vrl::Status() != 0) DoLoadScaleFiles(message, first, last, scaleProc, cfastProc);
    InitHardware();
  }
  Q9Panel::SetSelector(1);
}

bool ActivateNextBoard(Strings::Str message, int32_t& first, int32_t& last, int32_t& board, bool allowSecondRack) {
  ++board;
  if (board > 7) return false;
  bool probing = false;
  if (board >= Q9Base::Q9Boards) {
    if (Q9Base::ADBoard <= 1 || (VrlBase::NumberAdcChannels <= 8 && !Q9Base::EmulateQuadro)) {
      Q9Base::SecondRackBoards = 0;
      return false;
    }
    if (!allowSecondRack || Q9Base::IsSecondRack) return false;
    probing = true;
    Q9Base::SecondRackBoards = 1;
    Q9Base::RemapRack2 = Q9Base::ADBoard == 2;
    ++Q9Base::Q9Boards;
    Vrl::SetRemap(Q9Base::RemapRack1, Q9Base::RemapRack2);
  }
  Q9Panel::SetQ9Board(board);
  SetAdcAndDacFields();
  if (Q9Types::State.Board == board) {
    InitHardware();
    if (!probing) return true;
    --Q9Base::Q9Boards;
    if (MuxGainResponding()) return true;
    // No amplifier in the second rack: its extension board still names it.
    Q9Base::SecondRackBoards = 0;
    Q9Base::RemapRack2 = false;
    Q9Panel::SetQ9Board(0);
    char version[16] = {};
    char letter = 0;
    if (IsMdkBoard(version, letter, true, true)) Strings::Assign(Q9Base::ExtEEPROMVersion2, version);
    return false;
  }
  if (probing) --Q9Base::Q9Boards;
  Q9Error::Error = 27;
  Fail(first, last, message, 27, "QOR9 malfunction: amplifier board cannot be selected.");
  return false;
}

namespace {

// The timing lines of the board checks (marker "VrlTest.On"): each step's
// time since the line before, on the board link's clock.
struct CheckTiming {
  bool on = false;
  double start = 0, previous = 0;
  void Start() {
    on = TellTaleFile::Exists("VrlTest.On");
    if (!on) return;
    TermIO::WriteLine("QOR-initialization timing:");
    start = previous = KdrlBoards::Now();
  }
  void Line(const char* label, bool total = false) {
    if (!on) return;
    const double now = KdrlBoards::Now();
    char line[80];
    Strings::Assign(line, Strings::CStr::Z(label));
    Decode::Engineering(now - (total ? start : previous), line, 8);
    Append(line, "s");
    TermIO::WriteLine(line);
    previous = now;
  }
};

}  // namespace

int32_t DoInitializeAndCheckForLife(Strings::Str message, int32_t& first, int32_t& last, int32_t kind,
                                    bool currentBoardOnly, bool allowSecondRack, bool reinitialise,
                                    bool loadCalibration, LoadProc scaleProc, LoadProc cfastProc) {
  bool wasOpen = Vrl::Status() != 0;
  // The checks take seconds: the wait cursor shows, stepped at every step.
  Mouse::SetWaitCursor();
  Q9AD::SetQorType(kind, Q9Base::ADBoard);
  // The boards need their settling time after power-up and after every
  // step below (on the simulated rig the waits pass on its clock).
  if (!wasOpen) KdrlBoards::Wait(2.0);
  first = last = 0;
  if (Q9Base::MapActiveBoard != 0) {
    currentBoardOnly = true;
    reinitialise = false;
  }
  int32_t board = 0;
  if (currentBoardOnly) {
    board = Q9Types::State.Board;
    SetAdcAndDacFields();
  } else {
    Q9Base::FirstRackBoards = 1;
    Q9Base::SecondRackBoards = 0;
    Q9Base::IsSecondRack = false;
    Q9Base::AllowSecondRack = allowSecondRack;
    Q9Base::ExtEEPROMVersion1[0] = Q9Base::ExtEEPROMVersion2[0] = 0;
  }
  int32_t start = board;
  Q9Panel::SetQ9Board(start);
  GetDefaults();
  Strings::Assign(message, "QOR9 initialized.");
  CheckTiming timing;
  timing.Start();
  if (!DoInitInterface(Q9Base::AmplKind, Q9Base::ADBoard, reinitialise)) {
    last = Q9Error::Error;
    Strings::Assign(message, "QOR9 initialization failed: ");
    ErrorText(message);
    LoadDefaults();
    return last;
  }
  if (!ActivateSelector(message, currentBoardOnly)) {
    last = 28;
    return last;
  }
  timing.Line("          init AD-board: ");
  Mouse::SetWaitCursor();
  bool walked = false;
  for (;;) {
    KdrlBoards::Wait(1.0);
    Mouse::SetWaitCursor();
    int32_t index = Q9Panel::GetBoardToSet(board);
    if (!MuxGainResponding()) {
      const char* text = Q9Base::Crn14Active && Q9Base::ADBoard == 0 && !Q9Base::IsQor9N
                             ? "QOR9 NOT responding! Please, check QOR9 and Crn14 power and connections."
                             : "QOR9 NOT responding! Please, check  power and connections.";
      Fail(first, last, message, Q9Error::Error, text);
    }
    timing.Line("               mux gain: ");
    Mouse::SetWaitCursor();
    KdrlBoards::Wait(0.1);
    if (!TestClipping()) {
      Q9Error::Error = 26;
      Fail(first, last, message, 26, "QOR9 clipping indicator cannot be cleared.");
    }
    timing.Line("          test clipping: ");
    Mouse::SetWaitCursor();
    if (!GetVersion()) {
      last = Q9Error::Error;
      if (last == 11) {
        Strings::Assign(message, "Cannot read from QOR9! Please, check power and connections.");
      } else {
        Strings::Assign(message, "QOR9: Error reading board version - ");
        Strings::Concat(message, Strings::CStr::Z(last == 14 ? " unknown version" : last == 7 ? " version string faulty" : " unknown error"));
      }
      LoadDefaults();
      return last;
    }
    timing.Line("             GetVersion: ");
    Mouse::SetWaitCursor();
    DefaultScaleName(ScaleFileName, false);
    DefaultCFastName(CFastFileName, ScaleFileName, false);
    if (loadCalibration && last == 0 && Vrl::Status() != 0) DoLoadScaleFiles(message, first, last, scaleProc, cfastProc);
    InitHardware();
    timing.Line("          init hardware: ");
    Mouse::SetWaitCursor();
    KdrlBoards::Wait(1.0);
    if (!MuxGainOK()) {
      Q9Error::Error = 6;
      Fail(first, last, message, 6, "QOR9 malfunction: Mux-gain is unreasonable.");
    }
    KdrlBoards::Wait(0.1);
    Mouse::SetWaitCursor();
    if (index == board) {
      if (Q9Base::SerialNumber1[0] == 0) Strings::Assign(Q9Base::SerialNumber1, Q9Base::SerialNumber);
    } else if (Q9Base::SerialNumber2[0] == 0) {
      Strings::Assign(Q9Base::SerialNumber2, Q9Base::SerialNumber);
    }
    if (currentBoardOnly) break;
    InitializeSelectors(message, first, last, loadCalibration, scaleProc, cfastProc);
    walked = true;
    if (!ActivateNextBoard(message, first, last, board, allowSecondRack)) break;
  }
  if (walked) {
    Q9Panel::SetQ9Board(start);
    timing.Line("                  total: ", true);
  }
  return last;
}

int32_t InitializeAndCheckForLife(Strings::Str message, int32_t& first, int32_t& last, int32_t kind,
                                  bool currentBoardOnly, bool allowSecondRack, bool loadCalibration,
                                  LoadProc scaleProc, LoadProc cfastProc) {
  DoInitializeAndCheckForLife(message, first, last, kind, currentBoardOnly, allowSecondRack, true, loadCalibration,
                              scaleProc, cfastProc);
  ReplaceAmplType(message);
  FinishInitialization(false, Q9Base::BoardVersion, Q9Base::FirstRackBoards, Q9Base::SecondRackBoards);
  return last;
}

int32_t LoadScaleFiles(Strings::Str message, int32_t& first, int32_t& last, LoadProc scaleProc, LoadProc cfastProc) {
  Q9Panel::SetQ9Board(0);
  DefaultScaleName(ScaleFileName, false);
  DefaultCFastName(CFastFileName, ScaleFileName, false);
  first = last = 0;
  Strings::Assign(message, "Scale files loaded.");
  int32_t board = 0;
  do {
    DoLoadScaleFiles(message, first, last, scaleProc, cfastProc);
    InitHardware();
    InitializeSelectors(message, first, last, true, scaleProc, cfastProc);
  } while (ActivateNextBoard(message, first, last, board, false));
  ReplaceAmplType(message);
  Q9Panel::SetQ9Board(0);
  return last;
}

void ReplaceAmplType(Strings::Str message) {
  if (Q9Base::BoardVersion == 0) {
    switch (Q9Base::ADBoard) {
      case 3: Q9Base::AmplKind = 5; break;
      case 2: Q9Base::AmplKind = 3; break;
      case 1: Q9Base::AmplKind = 4; break;
      default: break;
    }
    Q9Base::GetName(Q9Base::AmplKind, Q9Base::Title);
  }
  if (Q9Base::AmplKind == Q9Types::kModel9) return;
  std::string text(message.p);
  size_t at = text.find("QOR9");
  if (at == std::string::npos) return;
  text.replace(at, 4, Q9Base::Title);
  Strings::AssignStd(message, text);
}

void FinishInitialization(bool forced, char letter, int32_t firstRackBoards, int32_t secondRackBoards) {
  int32_t start = Q9Types::State.Board;
  char forcedLetter = 0;
  if (forced && letter != 0) {
    firstRackBoards = std::max(firstRackBoards, 1);
    Q9Base::BoardVersion = forcedLetter = letter;
    Q9Base::FirstRackBoards = firstRackBoards;
    Q9Base::SecondRackBoards = secondRackBoards;
    Q9Base::QuadroRack1 = firstRackBoards == 4;
    Q9Base::QuadroRack2 = secondRackBoards == 4;
    Q9Base::Q9Boards = firstRackBoards + secondRackBoards;
    Q9Base::IsQor9N = Q9Types::State.IsQor9N = Q9Base::Q9Boards > 1;
    Q9Types::State.MuxRouting = Q9Panel::IsQuadro();
    // The version marker names the emulated unit's serial number.
    char marker[64] = {};
    if (ReadFileVersion(marker)) {
      marker[6] = 0;
      Strings::Assign(Q9Base::SerialNumber, marker);
      Strings::Assign(Q9Scale::Scale.CalibrationSerial, marker);
    }
  }
  if (Vrl::Status() == 0) {
    // No interface: the stored unit's second rack needs the channels of both racks.
    if (Q9Base::SecondRackBoards > 0) {
      VrlBase::NumberDacChannels = 8;
      VrlBase::NumberAdcChannels = 16;
      Q9Base::IsQor9N = Q9Types::State.IsQor9N = Q9Base::Q9Boards > 1;
      Q9Base::RemapRack2 = Q9Base::ADBoard == 2;
      Vrl::SetRemap(Q9Base::RemapRack1, Q9Base::RemapRack2);
    }
    Q9AD::SetInitParameters();
  }
  if (TellTaleFile::Exists("Q9CCHigh.On")) forcedLetter = 'Z';
  if (forcedLetter != 0) {
    uint16_t word = Q9Base::HardwareVersion;
    // the forced letters are all known ones; the error is cleared below either way
    (void)BoardVersionToHardwareVersion(forcedLetter, word);
    Q9Error::Error = 0;
    if (forcedLetter == 'A' || forcedLetter == 'B' || forcedLetter == 'P') {
      // boards without a serial number
      Strings::Clear(Q9Base::SerialNumber);
      Strings::Clear(Q9Scale::Scale.CalibrationSerial);
    }
    for (int32_t b = 0; b < Q9Base::Q9Boards; ++b) {
      ForceState(word, forcedLetter);
      Q9Panel::SetQ9Board(b);
      ForceState(word, forcedLetter);
      if (Vrl::Status() == 0) Q9Panel::LoadTheState();
      if (forcedLetter == 'Z') Q9Panel::SetCCRange(1, false);
    }
  }
  if (Q9Base::AmplKind == Q9Types::kModel9 && Q9Base::IsQor9N && !Q9Base::Crn14Active) Q9Base::MaxDigBitOut = 7;
  for (int32_t b = 0; b < Q9Base::Q9Boards; ++b) {
    Q9Panel::CopyQ9BaseFields();
    Q9Panel::SetQ9Board(b);
    Q9Panel::Reset();
    Q9Types::Q9BoardState& side = Q9Base::BoardState;
    side.OsciChannelCC = Q9Types::State.HasInternalVmon ? Q9Types::State.VmonAdc : -2;
    side.OsciChannelVC = side.OsciChannel = Q9Types::State.ImonAdc;
  }
  if (Q9Base::Q9Boards > 1) Q9Panel::SetQ9Board(start);
  if (Vrl::Status() == 0) {
    char scratch[256] = {};
    // without an interface only the selector state is set; nothing can fail to report
    (void)ActivateSelector(scratch, false);
  }
  Q9Panel::Flush();
  Q9Error::Error = 0;
  KdrlEEPROM::Error = 0;
}

// ---- interface without an amplifier

bool IsQor10() {
  bool send = Q9Set::SendToHardware;
  Q9Set::SendToHardware = true;
  Q9Panel::SetQ9BoardLatch(Q9Types::State.Board);  // the probe needs a board on the latch
  bool answer = HasChipSelectForEEPROM();
  Q9Set::SendToHardware = send;
  return answer;
}

bool ReadExtEEPROM(Strings::Str text, bool secondRack, bool report) {
  Strings::Clear(text);
  if (Q9Base::ADBoard == 3) {
    // The Mdk 8+8 unit carries no extension EEPROM: its unit serial number
    // (unit 1 for the first rack, 2 for the second) names it, the eighth
    // character moved into the letters ('0'..'9' become 'A'..'J').
    char serial[64] = {};
    Mdk88Interface::GetUnitSerialNumber(secondRack ? 2 : 1, serial);
    if (Strings::Length(serial) < 8) return false;
    char derived[8] = {};
    for (int32_t i = 0; i < 6; ++i) derived[i] = serial[i];
    derived[6] = static_cast<char>(serial[7] + 17);
    Strings::Assign(text, derived);
    return true;
  }
  if (DoDebug && TellTaleFile::FirstLine("Mdk1600Version.On", text)) return true;
  bool send = Q9Set::SendToHardware;
  Q9Set::SendToHardware = true;
  Q9Types::Q9StateRecord& s = Q9Types::State;
  int16_t portIn = s.PortInChannel, command = s.CommandPort;
  if (secondRack) {
    s.PortInChannel = 20;
    s.CommandPort = 12;
  }
  Q9Panel::SetQ9BoardLatch(8);
  Vrl::SetSecondQorPort(secondRack);
  char version[10] = {};
  char reason[64] = {};
  bool accepted = false;
  auto select = [](bool on) { Q9Set::ExtensionEEPROMSelect(on); };
  for (int32_t attempt = 0; attempt < 2 && !accepted; ++attempt) {
    if (!KdrlEEPROM::ReadVersionString(version, select, true, 0, s.PortInChannel, s.CommandPort)) {
      Strings::Assign(reason, " error: initialization failed. ");
    } else if (version[0] == 0) {
      Strings::Assign(reason, " error: error reading version. ");
    } else if (Strings::Length(version) != 7) {
      Q9Error::Error = 7;
      Strings::Assign(reason, " error: version string faulty (1). ");
    } else if (version[0] != '9' || version[1] != '0') {
      Q9Error::Error = 8;
      Strings::Assign(reason, " error: version string faulty (2). ");
    } else if (version[6] != 'A') {
      Q9Error::Error = 14;
      Strings::Assign(reason, " error: unknown version. ");
    } else {
      accepted = true;
    }
  }
  if (!accepted && report) {
    Strings::Assign(VrlBase::ErrorText, Strings::CStr::Z(Q9Base::ADBoard == 2 ? "Mdk 1600" : "unknown"));
    Strings::Concat(VrlBase::ErrorText, reason);
    Vrl::WriteError();
  }
  if (accepted) Strings::Assign(text, version);
  Vrl::SetSecondQorPort(false);
  s.PortInChannel = portIn;
  s.CommandPort = command;
  Q9Panel::SetQ9BoardLatch(s.Board);
  Q9Set::SendToHardware = send;
  return accepted;
}

bool IsMdkBoard(Strings::Str text, char& letter, bool secondRack, bool report) {
  Strings::Clear(text);
  letter = 0;
  if (Q9Base::ADBoard == 3) return ReadExtEEPROM(text, secondRack, report);
  if (Q9Base::ADBoard != 2 || (secondRack && VrlBase::NumberAdcChannels < 9)) return false;
  bool ok = Vrl::GetVrl1600SerialNumber(secondRack, text);
  if (!ok) {
    if (secondRack || Q9Base::AmplKind < 2) KdrlBoards::InitMdkExtBoard(Q9Types::State.CommandPort);
    ok = ReadExtEEPROM(text, secondRack, report);
    if (ok && Strings::Length(text) >= 7) {
      letter = text.p[6];
      text.p[6] = 0;
    }
  }
  if (secondRack) Q9Base::RemapRack2 = false;
  else Q9Base::RemapRack1 = false;
  Vrl::SetRemap(Q9Base::RemapRack1, Q9Base::RemapRack2);
  return ok;
}

bool InitializeInterface(int32_t kind, int32_t interfaceKind, bool allowSecondRack) {
  Q9Base::BoardVersion = 0;
  Q9Base::ExtEEPROMVersion1[0] = Q9Base::ExtEEPROMVersion2[0] = 0;
  bool readExtension = Q9Base::ADBoard == 2 || Q9Base::ADBoard == 3;
  bool ok = Q9AD::InitInterface(kind, interfaceKind, true);
  if (ok) {
    // The mux goes to AD-7 only for the amplifier in use (a model 10 USB):
    // a routing left by an earlier session is undone here.
    Q9Panel::MapMuxAdc(true);
    int32_t model = Q9Base::ADBoard == 3 ? 5 : Q9Base::ADBoard == 2 ? 3 : Q9Base::ADBoard == 1 ? 4 : 2;
    Q9Base::AmplKind = Q9Types::State.AmplKind = static_cast<uint8_t>(model);
    Q9Base::BoardVersion = ADBoardToVersion(Q9Base::ADBoard);
    SetAdcAndDacFields();
    if (IsQor10()) {
      char scratch[256];
      int32_t first = 0, last = 0;
      if (DoInitializeAndCheckForLife(scratch, first, last, model, false, allowSecondRack, false, false, nullptr,
                                      nullptr) == 0) {
        readExtension = false;
        Strings::Assign(Q9Base::ExtEEPROMVersion1, Q9Base::SerialNumber1);
        if (Q9Base::SerialNumber2[0] != 0) Strings::Assign(Q9Base::ExtEEPROMVersion2, Q9Base::SerialNumber2);
      } else {
        ok = Q9AD::InitInterface(kind, interfaceKind, true);
      }
    }
    Q9Base::AmplKind = Q9Types::State.AmplKind = static_cast<uint8_t>(kind);
    Q9Base::IsQor9N = Q9Types::State.IsQor9N = false;
    if (readExtension) {
      if (IsMdkBoard(Q9Base::ExtEEPROMVersion1, Q9Base::BoardVersion, false, false)) {
        char letter = Q9Base::BoardVersion;
        if (IsMdkBoard(Q9Base::ExtEEPROMVersion2, letter, true, true) && letter != 0) Q9Base::BoardVersion = letter;
      } else {
        char scratch = 0;
        if (IsMdkBoard(Q9Base::ExtEEPROMVersion1, scratch, false, true)) Q9Base::BoardVersion = scratch;
      }
    }
  }
  KdrlBoards::FlushCache();
  return ok;
}

void InitAllModules() {
  ScaleFileLoaded = CFastFileLoaded = false;
  Strings::Clear(ScaleFileName);
  Strings::Clear(CFastFileName);
  Strings::Assign(Q9ScaleFiles::ScaleSearch, "SC*.QO?");
  Strings::Assign(Q9ScaleFiles::CFastSearch, "CF*.QO?");
  GLP::InitModule();
  VrlBase::InitModule();
  Vrl::InitModule();
  KdrlBoards::InitModule();
  KdrlEEPROM::InitModule();
  Q9Base::InitModule();
  Q9Select::InitModule();
  Q9Set::InitModule();
  Q9Panel::InitModule();
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  Q9Auto::InitModule();
  Q9CSlowFit::InitModule();
  GetDefaults();
  // an unknown board kind gives zero corrections, the values used without them
  (void)Q9AD::GetCorrections(Q9Base::ADBoard, ADMeasure::DacToAdcDelay, ADMeasure::InputFilterTau,
                             ADMeasure::OutputFilterTau, ADMeasure::SampleCorrection);
}

void InitHardware() {
  bool timed = Q9Base::TimedRangeSwitch;
  Q9Base::TimedRangeSwitch = false;
  Q9Panel::LoadTheState();
  Q9Base::TimedRangeSwitch = timed;
}

void LoadDefaults() {
  GetDefaults();
  Q9Panel::LoadTheState();
}

void Shutdown() {
  if (Q9Base::Initialized) {
    for (int32_t b = Q9Base::Q9Boards - 1; b >= 0; --b) {
      Q9Panel::SetQ9Board(b);
      Q9Panel::SetMode(Q9Types::kVoltageClamp);
    }
    Q9Base::Initialized = false;
  }
  Q9AD::Shutdown();
}

void CopySafeState(Q9Types::Q9StateRecord& record) {
  record = Q9Types::State;
  record.VHold = 0;
  record.Mode = Q9Types::kVoltageClamp;
  record.RsOn = false;
  record.TestDacPath = 0;
  record.MuxChannel = 5;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Base::ModuleInit();
  Q9Panel::ModuleInit();
  Decode::ModuleInit();
}

}  // namespace Q9Init
