#include "amplifier/q9core/Qor9Files.h"

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Init.h"
#include "base/IOBytes.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"

namespace Qor9Files {

namespace {

char gSaveFailure[128] = {};
bool gEepromFailed = false, gFileFailed = false, gFileWritten = false;

enum class Kind { Scale, CFast };

// Reads the named file whole into the file buffer (the start-up loader: a
// missing file is FALSE without a message, other failures show their alert).
bool ReadFile(Strings::Str name, int32_t& length) {
  length = 0;
  const uint8_t* data = nullptr;
  return name.p[0] != 0 && Qor9Init::LoadFile(name, data, length) == 0;
}

void ShowConflict(Strings::CStr kind, Strings::CStr serial, char letter) {
  char message[256];
  Q9Init::ConflictError(kind, serial, letter, message);
  Strings::Concat(message, Alert::LF);
  Alert::Beep();
  Alert::OK(message);
}

// keepPanel: only the calibration record changes (a switch of the stimulus
// range, whose caller sends the panel again), as from the EEPROM; else a
// file loaded from disk starts the panel from its defaults.
bool LoadScale(bool keepPanel) {
  bool ok = false;
  if (Q9EEPROM::IsReadTarget()) {
    char message[128];
    ok = Q9EEPROM::ReadScale(message);
  } else {
    int32_t length = 0;
    if (!ReadFile(Q9Init::ScaleFileName, length)) return false;
    char serial[16] = {};
    char letter = 0;
    ok = keepPanel ? Q9Init::ReloadScaleFile(Q9Init::FileBuffer, length, serial, letter)
                   : Q9Init::CheckScaleFile(Q9Init::FileBuffer, length, serial, letter);
    if (!ok) ShowConflict("SCALE", serial, letter);
  }
  if (ok) Q9Types::State.RefGainTrimDac = Q9Scale::Scale.RefGainTrimDac;
  return ok;
}

bool LoadCFast() {
  if (Q9EEPROM::IsReadTarget()) {
    char message[128];
    return Q9EEPROM::ReadCFast(message);
  }
  int32_t length = 0;
  if (!ReadFile(Q9Init::CFastFileName, length)) return false;
  bool ok = Q9Init::CheckCFastFile(Q9Init::FileBuffer, length);
  if (!ok) ShowConflict("CFAST", "", 0);
  return ok;
}

// Saves to the EEPROM when it is the write target, and to the file when it
// is not or when calibration comes from disk. TRUE only when every write
// made succeeded; the failed target is kept for the message.
bool Save(Kind kind) {
  Strings::Clear(gSaveFailure);
  gEepromFailed = gFileFailed = gFileWritten = false;
  const bool eeprom = Q9EEPROM::IsWriteTarget();
  const bool file = !eeprom || Q9Base::ScaleFromDisk;
  bool ok = true;
  if (eeprom) {
    char message[128];
    if (!(kind == Kind::Scale ? Q9EEPROM::WriteScale(message) : Q9EEPROM::WriteCFast(message))) {
      ok = false;
      gEepromFailed = true;
      Strings::Assign(gSaveFailure, "the EEPROM did not take the record");
    }
  }
  if (file) {
    const uint8_t* image = nullptr;
    int32_t length = 0;
    bool built = kind == Kind::Scale ? Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length)
                                     : Q9ScaleFiles::CFastToFile(Q9Auto::CFastTable, image, length);
    char* name = kind == Kind::Scale ? Q9Init::ScaleFileName : Q9Init::CFastFileName;
    if (!built || !IOBytes::SaveFile(Strings::CStr::Z(name), nullptr, length, image)) {
      if (ok) Strings::Assign(gSaveFailure, "the file was not written");
      else Strings::Assign(gSaveFailure, "neither the EEPROM nor the file took the record");
      ok = false;
      gFileFailed = true;
    } else {
      gFileWritten = true;
    }
  }
  return ok;
}

bool ChooseFile(Strings::Str name, Strings::CStr pattern, int32_t mode, Strings::CStr prompt) {
  return FileSelect::Select(name, pattern, mode, prompt);
}

// "Load the " / "Save the modified " with "Extended " in the extended stimulus range.
void Question(Strings::Str text, Strings::CStr start, Strings::CStr end) {
  Strings::Assign(text, start);
  if (Q9Types::State.VrefX2 || Q9Base::ForceVrefX2) Strings::Concat(text, "Extended ");
  Strings::Concat(text, end);
}

// The prompt "Find "<name>" to load:" for the chooser of a file to open.
void FindPrompt(Strings::CStr name, Strings::Str prompt) {
  Strings::Assign(prompt, "Find \"");
  Strings::Concat(prompt, Strings::CStr::Z(name.p + Q9Init::BeginningOfName(name)));
  Strings::Concat(prompt, "\" to load:");
}

// One alert per target that failed: the EEPROM's as an OK alert, the file's
// with the last file error.
void ReportSaveFailure(Strings::CStr eepromText, Strings::CStr fileText) {
  if (gEepromFailed) {
    char text[256];
    Strings::Assign(text, eepromText);
    if (gFileWritten) {
      Strings::Concat(text, Alert::LF);
      Strings::Concat(text, "The file was written, the EEPROM was not.");
    }
    Alert::OK(text);
  }
  if (gFileFailed) Alert::IOError(fileText);
}

}  // namespace

bool LoadScaleFile() {
  Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
  return LoadScale(true);
}

bool LoadCFastFile() {
  Q9Init::DefaultCFastName(Q9Init::CFastFileName, "", false);
  return LoadCFast();
}

bool SaveScaleFile() { return Save(Kind::Scale); }
bool SaveCFastFile() { return Save(Kind::CFast); }

const char* LastSaveFailure() { return gSaveFailure; }

namespace {

// The texts of one record kind's ask-and-load and ask-and-save dialogues.
struct Texts {
  Kind kind;
  const char* pattern;
  const char* savePrompt;
  const char* saved;
  const char* loadErrorEEPROM;
  const char* loadErrorFile;
  const char* saveErrorEEPROM;
  const char* saveErrorFile;
};
const Texts kScaleTexts = {Kind::Scale,
                           Q9ScaleFiles::ScaleSearch,
                           "SCALE File to write:",
                           "SCALE record saved.",
                           "Error loading SCALE record!",
                           "Error loading SCALE file:",
                           "Error saving SCALE record!",
                           "Error saving SCALE file:"};
const Texts kCFastTexts = {Kind::CFast,
                           Q9ScaleFiles::CFastSearch,
                           "C-Fast Table to write:",
                           "Modified C-Fast table saved.",
                           "Error loading CFAST table!",
                           "Error loading CFAST table:",
                           "Error saving C-Fast table!",
                           "Error saving C-Fast table:"};

// The default file name of the kind into its name variable; the variable.
char* DefaultName(Kind kind) {
  if (kind == Kind::Scale) {
    Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
    return Q9Init::ScaleFileName;
  }
  Q9Init::DefaultCFastName(Q9Init::CFastFileName, "", false);
  return Q9Init::CFastFileName;
}

// What a load changes before it knows whether the file is good.
struct Kept {
  Q9Scale::Q9ScaleRecord scale;
  Q9Types::Q9CFastTable cfast;
  Q9Types::Q9StateRecord state;
  Q9Types::Q9BoardState board;
  bool scaleLoaded, cfastLoaded;
};

Kept Keep() {
  return {Q9Scale::Scale, Q9Auto::CFastTable, Q9Types::State, Q9Base::BoardState, Q9Init::ScaleFileLoaded,
          Q9Init::CFastFileLoaded};
}

// Puts it back; the panel, which the failed scale load sent with defaults,
// is sent again.
void Restore(const Kept& kept, bool resendPanel) {
  Q9Scale::Scale = kept.scale;
  Q9Auto::CFastTable = kept.cfast;
  Q9Types::State = kept.state;
  Q9Base::BoardState = kept.board;
  Q9Init::ScaleFileLoaded = kept.scaleLoaded;
  Q9Init::CFastFileLoaded = kept.cfastLoaded;
  if (!resendPanel) return;
  Q9Panel::LoadTheState();
  Q9Types::State.RefGainTrimDac = kept.state.RefGainTrimDac;  // as a load sets it, after the panel
}

// Asks the question; from disk the user then chooses the file (Find "<name>"
// to load:), then the record is loaded and a failure is reported.
bool AskAndLoad(Strings::CStr question, bool eeprom, const Texts& t) {
  if (!Alert::YesNo(question, true)) return false;
  if (!eeprom) {
    char* name = DefaultName(t.kind);
    char prompt[300];
    FindPrompt(Strings::CStr::Z(name), prompt);
    if (!ChooseFile(Strings::Str(name, 256), Strings::CStr::Z(t.pattern), FileSelect::kOpen, prompt)) return false;
  }
  // The converters clear their record before they read, and the scale file's
  // check starts the panel from its defaults: a load that fails gives back
  // the calibration, table and panel in use, so that the amplifier never
  // runs on defaults the user did not ask for.
  const Kept kept = Keep();
  if (t.kind == Kind::Scale ? LoadScale(false) : LoadCFast()) return true;
  Restore(kept, t.kind == Kind::Scale);
  if (eeprom) Alert::OK(Strings::CStr::Z(t.loadErrorEEPROM));
  else Alert::IOError(Strings::CStr::Z(t.loadErrorFile));
  return false;
}

// The same for saving: the question follows the read target, the save the write target.
bool AskAndSave(Strings::CStr question, bool eeprom, const Texts& t) {
  if (!Alert::YesNo(question, true)) return false;
  if (!eeprom) {
    char* name = DefaultName(t.kind);
    if (!ChooseFile(Strings::Str(name, 256), Strings::CStr::Z(t.pattern), FileSelect::kSave,
                    Strings::CStr::Z(t.savePrompt)))
      return false;
  }
  if (Save(t.kind)) {
    Alert::OK(Strings::CStr::Z(t.saved));
    return true;
  }
  ReportSaveFailure(Strings::CStr::Z(t.saveErrorEEPROM), Strings::CStr::Z(t.saveErrorFile));
  return false;
}

}  // namespace

bool AskAndLoadScaleFile() {
  char text[128];
  const bool eeprom = Q9EEPROM::IsReadTarget();
  Question(text, "Load the ", Strings::CStr::Z(eeprom ? "SCALE record?" : "SCALE file from disk?"));
  return AskAndLoad(text, eeprom, kScaleTexts);
}

bool AskAndSaveScaleFile() {
  char text[128];
  const bool eeprom = Q9EEPROM::IsReadTarget();
  Question(text, "Save the modified ", Strings::CStr::Z(eeprom ? "SCALE record?" : "SCALE file to disk?"));
  return AskAndSave(text, eeprom, kScaleTexts);
}

bool AskAndLoadCFastFile() {
  const bool eeprom = Q9EEPROM::IsReadTarget();
  return AskAndLoad(Strings::CStr::Z(eeprom ? "Load the C-FAST table?" : "Load the C-FAST table from disk?"), eeprom,
                    kCFastTexts);
}

bool AskAndSaveCFastFile() {
  const bool eeprom = Q9EEPROM::IsReadTarget();
  return AskAndSave(
      Strings::CStr::Z(eeprom ? "Save the modified C-FAST table?" : "Save the modified C-FAST table to disk?"), eeprom,
      kCFastTexts);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Alert::ModuleInit();
  Q9Auto::ModuleInit();
  Q9Base::ModuleInit();
  Q9EEPROM::ModuleInit();
  Q9Error::ModuleInit();
  Q9Init::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Scale::ModuleInit();
  Q9ScaleFiles::ModuleInit();
  Q9Types::ModuleInit();
  FileSelect::ModuleInit();
  IOBytes::ModuleInit();
  Qor9Init::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace Qor9Files
