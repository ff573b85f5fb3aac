#include "config/window/SetupDialogFiles.h"

#include <string>

#include "amplifier/control/Amplifier.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/SetupProcs.h"
#include "hooks/SettingsCalls.h"
#include "files/FileIO.h"
#include "analysis/editor/OnlineDialog.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "stimulus/PgfProcs.h"
#include "lab/solutions/SolFile.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/TermIO.h"

namespace SetupDialogFiles {

namespace {

using DialogTypes::DialogItem;
using DialogTypes::NoArgProc;
using Strings::CStr;
using Strings::Str;

constexpr int32_t kPathLength = 256;
using PathField = char[kPathLength];

// Items of the Files pane.
enum : int32_t {
  kHomePath = 78,
  kDataPath = 80,
  kPgfFile = 82,
  kAnalysisFile = 84,
  kSolFile = 86,
  kProtFile = 88,
  kBatchPathClear = 90,
  kBatchPath = 91,
  kEquFileClear = 93,
  kEquationsFile = 94,
  kDiaFilesPathClear = 96,
  kDiaFilesPath = 97,
  kTempPathClear = 101,
  kTempPath = 102,
  kIGainTableTitle = 99,
  kIGainTable = 100,
  kSolBase = 109,
  kAutoName = 110,
  kNameDescr = 111,
  kStartProtocol = 113,
};

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }

// What a hidden path's button shows instead of the path.
char hiddenText[80] = "HIDDEN";

bool ShiftHeld() { return (ANSITerm::KeyDown() & DialogTypes::ModShift) != 0; }

// With Shift held the path is edited as text; TRUE when that was the case
// (whether the edit was accepted is in `accepted`).
bool EditedAsText(PathField& field, const char* prompt, bool* accepted = nullptr) {
  if (!ShiftHeld()) return false;
  const bool ok = Alert::EditBigString(CStr::Z(prompt), Str(field, kPathLength), true);
  if (accepted != nullptr) *accepted = ok;
  ModDialog::UpdateItem(D(), ModDialog::GetActiveItem(D()));
  return true;
}

// The folder chooser on an expanded copy of the path; on OK the field
// becomes the chosen folder.
bool ChooseFolder(PathField& field, const char* prompt) {
  char copy[kPathLength];
  // A path too long to complete opens the chooser without a proposal.
  (void)IOBase::ExtendFileName(CStr(field, kPathLength), Str(copy, sizeof copy));
  if (!FileSelect::Select(Str(copy, sizeof copy), "*.*", FileSelect::kFolder, CStr::Z(prompt))) return false;
  Strings::Assign(Str(field, kPathLength), CStr(copy, sizeof copy));
  return true;
}

void ExpandInPlace(PathField& field) {
  char copy[kPathLength];
  // A path too long to complete stays as typed; using it is refused later.
  if (IOBase::ExtendFileName(CStr(field, kPathLength), Str(copy, sizeof copy)))
    Strings::Assign(Str(field, kPathLength), CStr(copy, sizeof copy));
}

// A folder path: Shift edits it as text, else the folder chooser.
void FolderPath(int32_t item, PathField& field, const char* shiftPrompt, const char* chooserPrompt) {
  if (EditedAsText(field, shiftPrompt)) return;
  (void)ChooseFolder(field, chooserPrompt);  // FALSE: cancelled, the field as it was
  ModDialog::UpdateItem(D(), item);
}

void ChangeCommonPath() {
  PathField& field = S().CommonPath;
  bool accepted = false;
  if (EditedAsText(field, "Common Path:", &accepted)) {
    // A typed common folder becomes current as a chosen one does: what is
    // stored by a bare name now lies where the next start, which makes the
    // common folder current, reads it.
    if (accepted) (void)IOFiles::SetDirectory(CStr(field, kPathLength));  // a folder the user just chose in the selector
    return;
  }
  ExpandInPlace(field);
  // Cancelled (or the selector's error said): the path stays and no folder is entered.
  if (!FileSelect::Select(Str(field, kPathLength), "*.*", FileSelect::kFolder, "Select Common Path:")) {
    ModDialog::UpdateItem(D(), kHomePath);
    return;
  }
  (void)IOFiles::SetDirectory(CStr(field, kPathLength));  // a folder the user just chose in the selector
  ModDialog::UpdateItem(D(), kHomePath);
  SettingsCalls::RemoteFoldersChanged();
}

void ChangeTempPath() { FolderPath(kTempPath, S().TempPath, "Temp. Path:", "Select Temporary Path:"); }
void ChangeDataPath() {
  FolderPath(kDataPath, S().DataFile, "Select Data Path:", "Select Data Path:");
  SettingsCalls::RemoteFoldersChanged();
}
void ChangeBatchCommPath() {
  FolderPath(kBatchPath, S().BatchCommPath, "Batch Path", "Select \"Batch\" Path:");
  SettingsCalls::RemoteFoldersChanged();
}

// Layouts are stored in the folder the configuration names, however it was
// set: typed, chosen or cleared (the current folder). The next start reads
// them from there.
void UseLayoutFolder() {
  Strings::Assign(Str(IODialog::DiaFilesPath, sizeof IODialog::DiaFilesPath), CStr(S().DiaFilesPath, kPathLength));
}

void ChangeDiaFilesPath() {
  PathField& field = S().DiaFilesPath;
  if (EditedAsText(field, "\"*.dia\" Files Path")) {
    UseLayoutFolder();
    return;
  }
  if (ChooseFolder(field, "Select \"*.dia\" Files Path:")) UseLayoutFolder();
  ModDialog::UpdateItem(D(), kDiaFilesPath);
}

// The template pool, analysis and protocol files are loaded by their own
// windows' loaders, which choose the file; with Shift the name is edited as
// text.
void ChangePgfPath() {
  if (!EditedAsText(S().PgfFile, "Pgf File:")) PgfProcs::DoLoadAndUpdate();
  SettingsCalls::RemoteFoldersChanged();
}
void ChangeOnlinePath() {
  // A file not loaded is reported by the load; the methods in use stay.
  if (!EditedAsText(S().OnlineFile, "Analysis File:")) (void)OnlineDialog::Load(true);
  SettingsCalls::RemoteFoldersChanged();
}
void ChangeProtocolFile() {
  if (!EditedAsText(S().ProtocolFile, "Protocol File:")) {
    (void)ProtDialog::Load(true, false);  // a pool not loaded is reported by the load; the old one stays
    ModDialog::UpdateItem(D(), kProtFile);
  }
  SettingsCalls::RemoteFoldersChanged();
}

void ChangeSolBase() {
  if (EditedAsText(S().SolBaseFile, "Solution File:")) return;
  if (SolFile::ChangeFile()) {
    if (!S().SolBaseOn) {
      S().SolBaseOn = true;
      if (!SolFile::Activate()) S().SolBaseOn = false;
    }
    SetupDialog::RecreateIODialog = true;
  }
  ModDialog::UpdateItem(D(), kSolFile);
  ModDialog::UpdateItem(D(), kSolBase);
}

// An equations file that cannot be loaded is not kept.
void LoadEquationsOrClear() {
  if (!SetupProcs::LoadEquations()) S().EquationsFile[0] = 0;
  ModDialog::UpdateItem(D(), kEquationsFile);
}

void ChangeEquationsFile() {
  PathField& field = S().EquationsFile;
  bool accepted = false;
  if (EditedAsText(field, "Equations File", &accepted)) {
    if (accepted) LoadEquationsOrClear();
    return;
  }
  ExpandInPlace(field);
  if (FileSelect::Select(Str(field, kPathLength), "*.txt", FileSelect::kOpen, "Equations file")) LoadEquationsOrClear();
  ModDialog::UpdateItem(D(), kEquationsFile);
}

void ClearPath(PathField& field, int32_t item) {
  field[0] = 0;
  ModDialog::UpdateItem(D(), item);
}
void ClearBatchPath() {
  ClearPath(S().BatchCommPath, kBatchPath);
  SettingsCalls::RemoteFoldersChanged();
}
void ClearDiaFiles() {
  ClearPath(S().DiaFilesPath, kDiaFilesPath);
  UseLayoutFolder();
}
void ClearTempPath() { ClearPath(S().TempPath, kTempPath); }
void ClearEquFile() {
  SetupProcs::CloseEquations();
  ClearPath(S().EquationsFile, kEquationsFile);
}

void ActivateSolBase() {
  if (SolFile::Activate()) {
    SetupDialog::RecreateIODialog = true;
  } else {
    ModDialog::RestoreLastValue(D());
  }
  ModDialog::UpdateItem(D(), kSolFile);
}

void CheckAutoname() {
  if (S().AutoName) CheckNameDescr();
}

// The button shows the field and runs the procedure, unless the path lies
// in a hidden folder (`shown` is the path looked at, the field by default).
void FillPathProc(PathField& field, int32_t item, NoArgProc proc, const char* shown = nullptr) {
  DialogItem* it = DialogTypes::ItemOf(D(), item);
  if (it == nullptr) return;
  const bool hidden = FileIO::IsHidden(CStr(shown != nullptr ? shown : field, kPathLength), true);
  it->part.caption.captionPtr = hidden ? hiddenText : field;
  it->length = static_cast<int16_t>(hidden ? sizeof hiddenText : kPathLength);
  ModDialogUt::FillProcField(D(), item, nullptr, hidden ? nullptr : proc, nullptr);
  it->enabled = !hidden;
}

}  // namespace

void DefinePathProcs() {
  Setup::SettingsRecord& s = S();
  FillPathProc(s.CommonPath, kHomePath, &ChangeCommonPath);
  // An experiment open from a hidden folder hides the data path as well.
  const TreeDefs::TreeHandle& data = StimBase::State.DataFile;
  const bool hiddenData = data.DataFileRec.isOpen && data.DataFileName[0] != 0 &&
                          FileIO::IsHidden(CStr(data.DataFileName, sizeof data.DataFileName), true);
  FillPathProc(s.DataFile, kDataPath, &ChangeDataPath, hiddenData ? data.DataFileName : nullptr);
  FillPathProc(s.PgfFile, kPgfFile, &ChangePgfPath);
  FillPathProc(s.OnlineFile, kAnalysisFile, &ChangeOnlinePath);
  FillPathProc(s.SolBaseFile, kSolFile, &ChangeSolBase);
  FillPathProc(s.ProtocolFile, kProtFile, &ChangeProtocolFile);
  FillPathProc(s.BatchCommPath, kBatchPath, &ChangeBatchCommPath);
  FillPathProc(s.EquationsFile, kEquationsFile, &ChangeEquationsFile);
  FillPathProc(s.DiaFilesPath, kDiaFilesPath, &ChangeDiaFilesPath);
  FillPathProc(s.TempPath, kTempPath, &ChangeTempPath);
  // The current-gain lookup table serves only an amplifier the program
  // does not control: for any other it stays out of reach.
  for (int32_t item : {kIGainTable, kIGainTableTitle}) {
    if (DialogItem* it = DialogTypes::ItemOf(D(), item)) it->enabled = it->enabled && Amplifier::AmplifierKind == 4;
  }
}

void FillProcs() {
  Setup::SettingsRecord& s = S();
  ModDialogUt::FillProcField(D(), kBatchPathClear, nullptr, &ClearBatchPath, nullptr);
  ModDialogUt::FillProcField(D(), kEquFileClear, nullptr, &ClearEquFile, nullptr);
  ModDialogUt::FillProcField(D(), kDiaFilesPathClear, nullptr, &ClearDiaFiles, nullptr);
  ModDialogUt::FillProcField(D(), kTempPathClear, nullptr, &ClearTempPath, nullptr);
  ModDialogUt::FillProcField(D(), kSolBase, &s.SolBaseOn, &ActivateSolBase, nullptr);
  ModDialogUt::FillProcField(D(), kAutoName, &s.AutoName, &CheckAutoname, nullptr);
  ModDialogUt::FillProcField(D(), kNameDescr, nullptr, &CheckNameDescr, nullptr);
  ModDialogUt::FillEdittextField(D(), kNameDescr, s.NameDescr, static_cast<int16_t>(sizeof s.NameDescr - 1));
  ModDialogUt::FillProcField(D(), kStartProtocol, nullptr, &DoStartProtocol, nullptr);
  ModDialogUt::FillEdittextField(D(), kStartProtocol, s.StartProtocol, static_cast<int16_t>(sizeof s.StartProtocol - 1));
  DefinePathProcs();
}

void CheckNameDescr() {
  Setup::SettingsRecord& s = S();
  const Str descriptor(s.NameDescr, sizeof s.NameDescr);
  if (s.NameDescr[0] == 0) Strings::Assign(descriptor, "[USER]_[DATE2]_[001]");
  char name[256];
  bool hasCounter = false, tooLong = false;
  const CStr user(s.Username, sizeof s.Username);
  if (!FileIO::GetAutoName(Str(name, sizeof name), user, descriptor, 0, false, hasCounter, tooLong)) {
    std::string text = "Incorrect name descriptor: ";
    text += Alert::LF;
    text += Alert::LF;
    text += Strings::ToStd(CStr(name, sizeof name));
    Alert::OK(CStr::Of(text));
    s.AutoName = false;
  } else {
    TermIO::WriteLine(CStr::Of("Name descriptor: \"" + Strings::ToStd(descriptor) + "\" "));
    TermIO::WriteLine(CStr::Of("    => Filename: \"" + Strings::ToStd(CStr(name, sizeof name)) + "\" "));
  }
  ModDialog::UpdateItem(D(), kAutoName);
}

void DoStartProtocol() {
  Setup::SettingsRecord& s = S();
  const Str name(s.StartProtocol, sizeof s.StartProtocol);
  PgfProcs::TrimName(name);
  int32_t protocol = 0;
  if (s.StartProtocol[0] == 0 || ProtProcs::FindProtocolByName(name, protocol, 0)) return;
  const std::string text = "Startup Protocol \"" + Strings::ToStd(name) + "\" not found!";
  if (Alert::Choice(CStr::Of(text), "Clear", "Keep", "", 1) == 1) {
    s.StartProtocol[0] = 0;
    ModDialog::UpdateItem(D(), kStartProtocol);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
  FileIO::ModuleInit();
  ProtProcs::ModuleInit();
}

}  // namespace SetupDialogFiles
