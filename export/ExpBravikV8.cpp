// ExpBravikV8: see ExpBravikV8.h.
#include "export/ExpBravikV8.h"

#include <string>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "config/Setup.h"
#include "files/Convert9to8.h"
#include "export/DataFileV8.h"
#include "files/FileIO.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/StimFileV8.h"
#include "records/TreeFileModule.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/ViveroFile.h"
#include "records/ViveroFileV8.h"
#include "hooks/RunControl.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "hooks/ReplayRoute.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Mouse.h"

namespace ExpBravikV8 {

namespace {

// The version-8 trees of the running export.
Tree::TreeDescriptor* ViveroV8Tree = nullptr;
Tree::TreeDescriptor* StimV8Tree = nullptr;
ViveroV8::ViveroV8Root* ViveroV8Root = nullptr;
StimV8::StimV8Root* StimV8Root = nullptr;

void Report(Strings::CStr text) { ErrorMessage(text, false, false); }

bool CreateTrees() {
  ViveroV8Tree = Tree::Define("OldViveroBuf.KD", ViveroV8::Levels, ViveroV8::RamSizes, ViveroFileV8::FileSizes,
                              ViveroFileV8::FileToRam, ViveroFileV8::RamToFile, TreeFileModule::RecordInit);
  StimV8Tree = Tree::Define("OldStimBuf.KD", StimV8::Levels, StimV8::RamSizes, StimFileV8::FileSizes,
                            StimFileV8::FileToRam, StimFileV8::RamToFile, TreeFileModule::RecordInit);
  return ViveroV8Tree != nullptr && StimV8Tree != nullptr && Convert9to8::ConvertStimRoot(StimV8Tree, StimV8Root);
}

bool Skipped(const void* node) { return StimBase::State.OnlyMarked && !ExpBase::HasMarkedChildren(node); }

bool WriteSweep(SweepRecord* sweep, ViveroV8::ViveroV8Series* series, int32_t stimulation, bool withSecond) {
  if (Skipped(sweep)) return true;
  Mouse::SetWaitOrWatchCursor();
  auto* owner = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  if (!ReplayRoute::DisplaySweep(static_cast<GroupRecord*>(Tree::GetParent(owner)), owner, sweep)) return false;
  ViveroV8::ViveroV8Sweep* made = nullptr;
  return Convert9to8::ConvertViveroSweep(sweep, stimulation, ViveroV8Tree, series, made) &&
         DataFileV8::StoreSweepData(sweep, made, withSecond);
}

// The version-8 series and stimulation the sweeps of a series go to.
struct SeriesTarget {
  ViveroV8::ViveroV8Series* series;
  int32_t stimulation;
  bool withSecond;
};

bool WriteWalkedSweep(GroupRecord* /*group*/, SeriesRecord* /*series*/, SweepRecord* sweep, void* data) {
  const auto* target = static_cast<const SeriesTarget*>(data);
  return WriteSweep(sweep, target->series, target->stimulation, target->withSecond);
}

// The series with its sweeps (only the one sweep when given). The sweeps
// are walked as every export walks them: the Control window's Stop or
// Break ends the walk after the sweep it is at, Wait holds it there.
bool WriteSeries(SeriesRecord* series, ViveroV8::ViveroV8Group* group, SweepRecord* only) {
  ReplayRoute::MoveSelection(Tree::GetParent(series), series, 2);
  if (Skipped(series)) return true;
  SeriesTarget target{nullptr, 0, false};
  if (!Convert9to8::ConvertViveroSeries(series, ViveroV8Tree, group, StimV8Tree, StimV8Root, target.series,
                                        target.stimulation, target.withSecond)) {
    return false;
  }
  if (only != nullptr) return WriteSweep(only, target.series, target.stimulation, target.withSecond);
  return ForAll::InSeries(static_cast<GroupRecord*>(Tree::GetParent(series)), series, &WriteWalkedSweep, &target);
}

bool WriteGroup(GroupRecord* group, SeriesRecord* onlySeries, SweepRecord* onlySweep) {
  ReplayRoute::MoveSelection(Tree::GetParent(group), group, 1);
  if (Skipped(group)) return true;
  ViveroV8::ViveroV8Group* made = nullptr;
  if (!Convert9to8::ConvertViveroGroup(group, ViveroV8Tree, ViveroV8Root, made)) return false;
  if (onlySeries != nullptr) return WriteSeries(onlySeries, made, onlySweep);
  for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
    if (!WriteSeries(static_cast<SeriesRecord*>(Tree::Get(group, s)), made, nullptr)) return false;
  }
  return true;
}

bool Walk() {
  TreeHandle& h = StimBase::State.DataFile;
  if (!Convert9to8::ConvertViveroRoot(h.ViveroRoot, ViveroV8Tree, ViveroV8Root)) return false;
  TreeTools::GetRelatives(h, h.Target);
  switch (ExpBase::TargetLevel) {
    case 0:
      for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
        if (!WriteGroup(static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, g)), nullptr, nullptr)) return false;
      }
      return true;
    case 1: return h.Group != nullptr && WriteGroup(h.Group, nullptr, nullptr);
    case 2: return h.Group != nullptr && h.Series != nullptr && WriteGroup(h.Group, h.Series, nullptr);
    case 3:
    case 4:
      return h.Group != nullptr && h.Series != nullptr && h.Sweep != nullptr && WriteGroup(h.Group, h.Series, h.Sweep);
    default: ErrorMessage("illegal tree level.", false, false); return false;
  }
}

// The export name with another extension.
std::string Sibling(const char* extension) {
  char path[256] = {};
  FileIO::WithExtension(ExpBase::FileName, Strings::CStr::Z(extension), path);
  return path;
}

// TRUE when both names lead to the same file.
bool SameFile(const std::string& a, Strings::CStr b) {
  char first[256] = {};
  char second[256] = {};
  Strings::AssignStd(first, a);
  Strings::Assign(second, b);
  FileIO::GetFullPath(first);
  FileIO::GetFullPath(second);
  return Strings::View(Strings::CStr(first)) == Strings::View(Strings::CStr(second));
}

// What the export's file set would write over, or nil: the open
// experiment's data file (the export would truncate it, and its members of
// the same stem would be rewritten), or the configured stimulus pool (the
// ".pgf" of the set).
const char* WritesOver(const std::string& dat) {
  const auto& h = StimBase::State.DataFile;
  if (h.DataFileRec.isOpen && SameFile(dat, Strings::CStr(h.DataFileName))) {
    return "cannot write over the open experiment's files.";
  }
  if (Setup::Settings.PgfFile[0] != 0 && SameFile(Sibling(".pgf"), Strings::CStr(Setup::Settings.PgfFile))) {
    return "cannot write over the PGF pool file.";
  }
  return nullptr;
}

// The version-8 tree written whole into a new file beside the one of the
// export's name with the extension, which it replaces at its commit.
bool WriteTree(const char* extension, Tree::TreeDescriptor* tree, IOBytes::Replacement& replacement) {
  int32_t length = 0;
  return IOBytes::BeginReplace(Strings::CStr::Of(Sibling(extension)), nullptr, replacement) &&
         TreeFiles::StoreToBundle(replacement.file, 0, tree, length) == 0;
}

}  // namespace

void ErrorMessage(Strings::CStr text, bool withFileError, bool asAlert) {
  std::string message = StimBase::ProgramKind == StimBase::KindPotentiostat ? "PotBravik v8.6 Export: "
                                                                            : "Bravik v8.6 Export: ";
  message += Strings::View(text);
  if (message.size() > 79) message.resize(79);
  ExpBase::ErrorMessage(Strings::CStr::Of(message), withFileError, asAlert);
}

void DoExport() {
  ViveroV8Tree = StimV8Tree = nullptr;
  ViveroV8Root = nullptr;
  StimV8Root = nullptr;
  const bool subtractLeak = Setup::Settings.SubtractLeak, subtractZero = Setup::Settings.SubtractZero;
  Setup::Settings.SubtractLeak = true;
  Setup::Settings.SubtractZero = false;
  const Convert9to8::ReportProc report = Convert9to8::Report;
  Convert9to8::Report = &Report;
  const int32_t cursor = Mouse::GetCursorShape();
  // Unless the caller named the file set, it is the data file's name with
  // "V8": never the data file itself, which has the same extension.
  // A choice cancelled or refused gives the flag back, so that the next
  // export of another format is not held to the "V8" name.
  const bool protExport = ExpBase::IsProtExport;
  if (!ExpBase::IsProtExport || ExpBase::FileName[0] == 0) {
    FileIO::WithExtension(StimBase::State.DataFile.DataFileName, "", ExpBase::FileName);
    Strings::Concat(ExpBase::FileName, "V8");
    ExpBase::IsProtExport = true;
  }
  if (!ExpASCII::SelectFile("BravikV8 file", ".dat")) {
    ExpBase::IsProtExport = protExport;
  } else {
    const std::string dat = Sibling(".dat");
    if (const char* refusal = WritesOver(dat); refusal != nullptr) {
      ErrorMessage(Strings::CStr::Z(refusal), false, true);
    } else if (!DataFileV8::Open(Strings::CStr::Of(dat))) {
      ErrorMessage("Opening dat-file", true, true);
    } else {
      RunControl::StartRunning("exporting");
      const int32_t level = StimBase::State.DataFile.TargetLevel;
      ReplayRoute::MoveTreeLevel();
      // The export dispatcher gives the old state back.
      DialogUt::BlockAsyncUpdates(ExpBase::OldAsyncUpdates);
      DialogUt::UpdateAll();
      bool ok = CreateTrees();
      if (!ok) {
        ErrorMessage("could not create v8 trees.", false, false);
      } else if (!Walk()) {
        ok = false;
        ErrorMessage("problems during export.", false, false);
      }
      // The trees are written only after every sweep was stored. The three
      // files are written beside those of the name and take their places
      // only once all three are whole: a full disk or a refused write keeps
      // an earlier export of the name as it was, never a set whose trees
      // point into samples of another export.
      IOBytes::Replacement pul, pgf;
      if (ok && !WriteTree(".pul", ViveroV8Tree, pul)) {
        ok = false;
        ErrorMessage("problems saving pul file.", false, false);
      } else if (ok && !WriteTree(".pgf", StimV8Tree, pgf)) {
        ok = false;
        ErrorMessage("problems saving pgf file.", false, false);
      }
      if (!DataFileV8::Close(ok)) ok = false;
      if (ok && !IOBytes::CommitReplace(pul)) {
        ok = false;
        ErrorMessage("problems saving pul file.", false, false);
      } else if (ok && !IOBytes::CommitReplace(pgf)) {
        ok = false;
        ErrorMessage("problems saving pgf file.", false, false);
      }
      IOBytes::AbandonReplace(pul);
      IOBytes::AbandonReplace(pgf);
      if (ok) {
        ReplayRoute::MoveLeft(level);
      } else {
        ErrorMessage("problems generating dat-file.", false, true);
      }
      RunControl::StopRunning();
    }
    Mouse::SetCursorShape(cursor);
  }
  Setup::Settings.SubtractLeak = subtractLeak;
  Setup::Settings.SubtractZero = subtractZero;
  Convert9to8::Report = report;
  Tree::Shutdown(ViveroV8Tree);
  Tree::Shutdown(StimV8Tree);
  ViveroV8Root = nullptr;
  StimV8Root = nullptr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  DataFileV8::ModuleInit();
  Convert9to8::ModuleInit();
  ForAll::ModuleInit();
  TreeFiles::ModuleInit();
  TreeTools::ModuleInit();
  StimFileV8::ModuleInit();
  ViveroFileV8::ModuleInit();
}

}  // namespace ExpBravikV8
