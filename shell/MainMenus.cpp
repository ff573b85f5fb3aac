// MainMenus: see MainMenus.h.
#include "shell/MainMenus.h"
#include "hooks/MenuBar.h"

#include <bit>
#include <initializer_list>

#include "base/Decode.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/TraceProperty.h"
#include "files/FileIO.h"
#include "numerics/equations/Calculator.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/MenuProcs.h"
#include "shell/ControlDialog.h"
#include "program/Ulmaro.h"
#include "program/Login.h"
#include "export/Export.h"
#include "electrochem/MethodDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "protocols/editor/ProtDialog.h"
#include "replay/TreeProcs.h"
#include "shell/WindowSwitch.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace MainMenus {

// Builds the program's menus, carries out many of their items and keeps check marks, titles and
// enabling in step with the settings and the data file. InstallMenus appends the items and records
// their numbers; a chosen item runs its procedure, which reads ModMenus::SelectedItem where
// several items share it, changes Setup::Settings and usually ends in Update. InitModule must run
// before the menus are installed, because it clears the recorded numbers. Quitting goes from the
// questions through the chosen saves and the closing of the experiment to Terminate. Other modules
// reach these procedures through MenuBar, which also holds MainMenu.
int32_t& MainMenu = MenuBar::MainMenu;
// Menu numbers are 0 until the menu is created, and Update tests for 0 before it touches a menu.
// An edition that leaves a menu out therefore needs no special case there.
int32_t HelpMenu = 0;
int32_t ReplayMenu = 0, DisplayMenu = 0, ProtocolMenu = 0;
int32_t FileFlushMenu = 0, RefSeriesMenu = 0, GridModeMenu = 0, GrafModeMenu = 0;
int32_t ExpTargetMenu = 0, ExpModeMenu = 0, ASCIIFormMenu = 0, ImportMenu = 0, ExportMenu = 0;
// Item numbers that split a menu into groups. The first belongs to the Protocols menu and the
// others to the Export Format submenu, where the numbers shift by one when the optional sixth
// format is present, so they are recorded while building and not fixed as constants.
int32_t FirstExecuteIndex = 0, TimeModeIndex = 0, IgorModeIndex = 0, IgorLastModeIndex = 0, BravikTracesIndex = 0;
// Filled in InstallReplayMenu only when the tell-tale file exists. An empty text means that the
// format is not offered, and UpdateExportTarget tests for this.
char BravikV8Format[32] = {};
char SetBravikV8Format[32] = {};

namespace {
// "Show PGF-Template": the menu item has no answer to give.
void ShowReplayTemplate() { (void)WindowSwitch::ToReplayPGF(); }
// The program's table: the procedures of the modules above the menus.
ShellCalls ProgramCalls() {
  // Fills the table through which the menus call the modules above them. The users of an entry
  // test it for null first, so a null entry leaves out that feature and does not count as an error
  // when installing.
  ShellCalls calls{};
  calls.AppendSwitchMenu = &WindowSwitch::AppendSwitchMenu;
  calls.AssignFunctionKeys = &WindowSwitch::AssignFunctionKeys;
  calls.ToReplayPGF = &ShowReplayTemplate;
  calls.ExecProtocol = &ControlDialog::ExecProtocol;
  calls.AppendMacros = &ControlDialog::AppendMacros;
  calls.IsQMAdmin = &Login::IsQMAdmin;
  calls.AddLoginMenu = &Login::AddMenu;
  calls.InstallAddOnMenu = &Ulmaro::InstallMenu;
  calls.UpdateAddOnMenu = &Ulmaro::UpdateMenu;
  calls.InstallBufferMenu = &TraceBuffer::InstallMenu;
  return calls;
}
}  // namespace

// A plain variable, so single entries can be replaced. A replacement for an entry used while
// building must be in place before InstallMenus runs.
ShellCalls Calls = ProgramCalls();

// Puts back every entry at once, including those that were replaced.
void ResetCalls() { Calls = ProgramCalls(); }

namespace {

using ModMenus::ItemProc;

// The number of slots in the Protocols menu, fixed when the menu is built. InsertProtocolNames
// walks the same range, so protocols beyond the 28th have no menu item.
constexpr int32_t kProtocolItems = 28;
constexpr int32_t kIconConfigOn = 5;   // broadcast: item configuration on
constexpr int32_t kIconConfigOff = 6;  // broadcast: item configuration off

Setup::SettingsRecord& S() { return Setup::Settings; }

// ---- item numbers, recorded while building ----

struct FileItems {
  // Item numbers start at 1, and 0 means not built. In the amplifier-only editions these stay 0,
  // and UpdateFileMenu returns before using them.
  int32_t newFile, openModify, merge, update, close, toPPC, toIntel;
};
FileItems fileItems{};

int32_t iconConfigItem = 0;
int32_t showTooltipsItem = 0;
int32_t scientItem = 0, autoStoreItem = 0;
int32_t recordExecuteItem = 0;

struct ReplayItems {
  // The members refSeries and exportFormat are items of the Replay menu that carry submenus. The
  // number for the protocol method stays 0 in the chart edition, which gets no such item.
  int32_t show, showPgf, copyPgf, method, refSeries, remove, print, exportIt, exportFull, exportFormat;
  int32_t showTarget, printTarget, exportTarget, exportFullTarget, zeroOffset, avgSweep, avgSeries, duplicate,
      compress, collapse, deleteTarget;
};
ReplayItems replay{};

// "ExportMode" items.
constexpr int32_t kModeTraces = 1, kModeStimulus = 2, kModeGraphs = 3, kModeNotebook = 4;

// ---- the Display menu ----

void ToggleAutoShow();
void ToggleShowLeak();
void ToggleZeroLine();
void ToggleSubtractLeak();
void ToggleSubtractZero();
void ToggleSubRefSeries();
void ToggleSubTBuffers();
void ToggleDimming();
void ToggleOverlayPages();
void ToggleOverlayTraces();
void ToggleAutoYScale();
void ToggleFreezeZero();
void ToggleShowTree();

// One row describes one item: its title, its procedure, the setting that its check mark shows and
// what the building loop must do around it.
struct DisplayRow {
  const char* title;
  ItemProc proc;
  bool Setup::SettingsRecord::*setting;  // nil: no check mark
  bool separatorAfter;
  bool leakItem;  // only in the acquisition and analysis editions
};

// The order of the rows is the order in the menu. A row can be added or moved without renumbering,
// since its item number is recorded under the row's own index and its setting is found through the
// member pointer. The toggles are declared above so that their addresses can be taken here.
const DisplayRow kDisplayRows[] = {
    {"Auto Show", &ToggleAutoShow, &Setup::SettingsRecord::AutoShow, false, false},
    {"Trace Properties", &TraceProperty::Show, nullptr, false, false},
    {"Show Leak Traces", &ToggleShowLeak, &Setup::SettingsRecord::ShowLeak, false, true},
    {"Show Zero Line", &ToggleZeroLine, &Setup::SettingsRecord::ZeroLine, true, false},
    {"Subtract Leak Traces", &ToggleSubtractLeak, &Setup::SettingsRecord::SubtractLeak, false, true},
    {"Subtract Zero Offset", &ToggleSubtractZero, &Setup::SettingsRecord::SubtractZero, false, false},
    {"Subtract Ref. Series", &ToggleSubRefSeries, &Setup::SettingsRecord::SubRefSeries, false, false},
    {"Subtract Trace Buffers", &ToggleSubTBuffers, &Setup::SettingsRecord::SubTBuffers, true, false},
    {"Dimmed Overlay", &ToggleDimming, &Setup::SettingsRecord::GrayBackTrace, false, false},
    {"Overlay Pages", &ToggleOverlayPages, &Setup::SettingsRecord::OverlayPages, false, false},
    {"Overlay Traces", &ToggleOverlayTraces, &Setup::SettingsRecord::OverlayTraces, false, false},
    {"Overlay Sweeps", &ToggleOverlaySweeps, &Setup::SettingsRecord::OverlaySweeps, false, false},
    {"Overlay Series", &ToggleOverlayAll, &Setup::SettingsRecord::OverlayAll, true, false},
    {"Auto Y-scale", &ToggleAutoYScale, &Setup::SettingsRecord::AutoYScaling, false, false},
    {"Fixed Y-scale", &ToggleFixedYScale, &Setup::SettingsRecord::FixedYScale, false, false},
    {"Fixed X-width", &ToggleFixedXWidth, &Setup::SettingsRecord::FixedXWidth, false, false},
    {"Freeze Zero Line", &ToggleFreezeZero, &Setup::SettingsRecord::FreezeZeroLine, true, false},
};
constexpr int32_t kDisplayRowCount = static_cast<int32_t>(sizeof kDisplayRows / sizeof kDisplayRows[0]);
// Runs parallel to kDisplayRows. An entry is 0 when its row was left out of this edition.
int32_t displayItems[kDisplayRowCount] = {};
int32_t showTreeItem = 0;

// ---- conditions of the enabling rules ----

struct Conditions {
  bool fileOpen, modify, glp, writable, deletable, analysisStore, native, deleted, refSet, statusWait;
};

Conditions Current() {
  const StimBase::StateRecord& state = StimBase::State;
  const TreeHandle& h = state.DataFile;
  Conditions c{};
  c.fileOpen = h.DataFileRec.isOpen;
  // Write access counts only while a file is open; a Writable left over from an earlier file
  // enables nothing.
  c.modify = c.fileOpen && h.Writable;
  c.glp = state.GlpMode;
  // GLP mode takes away writing but not the modify flag, so "Update File" can stay enabled where
  // merging and converting are not.
  c.writable = c.fileOpen && c.modify && !c.glp;
  // An open temporary file is enough for deleting, even if no data file is open for writing. GLP
  // mode does not enter into this rule.
  c.deletable = (c.fileOpen && c.modify) || h.TempFileRec.isOpen;
  c.analysisStore = c.fileOpen && h.AnalysisFile;
  c.native = h.NativeOrder;
  c.deleted = h.NeedsCompaction;
  // The reference series is known by its pointer, which ToggleSubRefSeries tests in the same way
  // before it allows the subtraction.
  c.refSet = h.RefSeries != nullptr;
  c.statusWait = state.ProgramStatus == StimBase::StatusWait;
  return c;
}

bool AmplifierOnly() { return StimBase::AmplOnly; }

// Appends a submenu's items, each with the same procedure.
void AppendAll(int32_t menu, std::initializer_list<const char*> titles, ItemProc proc) {
  // Items are appended in the order given, and the shared procedure tells them apart by
  // ModMenus::SelectedItem. The order of the titles is thus part of the meaning of each procedure.
  for (const char* title : titles) {
    const int32_t item = AppendAndGetIndex(menu, Strings::CStr::Z(title));
    // A title that starts with a dash is a separator. It gets no procedure but still takes up an
    // item number, so the items after it count one higher.
    if (proc != nullptr && title[0] != '-') ModMenus::SetItemProc(menu, item, proc);
  }
}

// Returns the item's number for later checking and enabling. With a null procedure the item is
// appended without an action.
int32_t AppendWithProc(int32_t menu, const char* title, ItemProc proc) {
  const int32_t item = AppendAndGetIndex(menu, Strings::CStr::Z(title));
  if (proc != nullptr) ModMenus::SetItemProc(menu, item, proc);
  return item;
}

// A submenu hung on an item of its parent (not inserted into the bar).
int32_t Submenu(int32_t parent, const char* itemTitle, const char* name) {
  // The item is appended to the parent first because AttachMenu needs its number. Only the
  // submenu's number is returned; a caller that needs the parent's item reads CountItems(parent)
  // straight after this call, before anything else is appended.
  const int32_t item = AppendAndGetIndex(parent, Strings::CStr::Z(itemTitle));
  int32_t sub = 0;
  ModMenus::CreateMenu(sub, Strings::CStr::Z(name));
  ModMenus::AttachMenu(sub, parent, item);
  return sub;
}

// ---- File menu ----

void FileUpdate() {
  FileIO::DoUpdate();
  FileIO::WriteFreeSpace();
}

void NewGroup() {
  // The free space is reported only after the group was really made; the same holds for
  // NewExperiment below.
  if (FileIO::NewGroup()) FileIO::WriteFreeSpace();
}

void NewExperiment() {
  if (FileIO::NewExperiment()) FileIO::WriteFreeSpace();
}

void ConvertToPPC() { FileIO::DoConvertToPPC(); }
void ConvertToIntel() { FileIO::DoConvertToIntel(); }

// Translates the item into the stored mode: item 1 gives 0, item 2 gives 1 and item 3 gives 2. Any
// other number falls back to 0.
void SetFlushMode() {
  const int32_t item = ModMenus::SelectedItem;
  const int8_t mode = item == 3 ? 2 : item == 2 ? 1 : 0;
  const bool changed = mode != S().FileFlush;
  S().FileFlush = mode;
  // Going over to a mode that writes during recording brings the file up to date at once, provided
  // data are being stored and the tree holds something. Choosing the current mode again, or going
  // back to 0, writes nothing.
  if (changed && mode != 0 && FileIO::Storing() && !FileIO::ViveroTreeIsEmpty()) FileIO::DoUpdate();
  UpdateFileMenu();
}

// Returns false only if the menu could not be created. The amplifier-only editions get just the
// quit entry and succeed without creating the menu here.
bool InstallFileMenu() {
  if (AmplifierOnly()) {
    ModMenus::AddQuitMenu(&VerifyShutdown, &SystemShutdown);
    return true;
  }
  int32_t& file = ModMenus::FileMenu;
  ModMenus::CreateMenu(file, "File");
  if (file == 0) return false;
  const bool analysis = StimBase::ProgramKind == StimBase::KindAnalysis;
  // The analysis edition shows another title, but the procedure behind it is the same.
  fileItems.newFile = AppendWithProc(file, analysis ? "Modify Analysis..." : "New...", &FileIO::DoNew);
  AppendWithProc(file, "Open Read Only...", &FileIO::DoOpenReadOnly);
  fileItems.openModify = AppendWithProc(file, "Open Modify...", &FileIO::DoOpenModify);
  fileItems.merge = AppendWithProc(file, "Merge...", &FileIO::DoMerge);
  fileItems.update = AppendWithProc(file, "Update File", &FileUpdate);
  fileItems.close = AppendWithProc(file, "Close", &FileIO::DoClose);
  ModMenus::SetItemProc(file, AppendAndGetIndex(file, "File Status"), &FileIO::DoInfo);
  AppendAndGetIndex(file, "-");
  AppendWithProc(file, "New Group", &NewGroup);
  AppendWithProc(file, "New Experiment", &NewExperiment);
  AppendAndGetIndex(file, "-");
  FileFlushMenu = Submenu(file, "Write Tree Files", "WriteTrees");
  AppendAll(FileFlushMenu, {"After Update File", "After Series", "After Sweeps"}, &SetFlushMode);
  fileItems.toPPC = AppendWithProc(file, "Convert To PPC Format", &ConvertToPPC);
  fileItems.toIntel = AppendWithProc(file, "Convert To Intel Format", &ConvertToIntel);
  AppendAndGetIndex(file, "-");
  AppendWithProc(file, "Page Setup...", &MenuProcs::PageSetup);
  AppendWithProc(file, "Page Properties Notebook...", &MenuProcs::PageMargins);
  AppendWithProc(file, "Page Properties Traces...", &MenuProcs::PagePropertiesTraces);
  // The login hook comes at this point so that whatever it adds stands between the page items and
  // the quit entry.
  if (Calls.AddLoginMenu != nullptr) Calls.AddLoginMenu();
  ModMenus::AddQuitMenu(&VerifyShutdown, &SystemShutdown);
  ModMenus::AppendMenu(file);
  // The first enabling needs the item numbers, so it has to follow the building.
  UpdateFileMenu();
  return true;
}

// ---- Windows menu ----

void EnableIconConfiguration() {
  // The reference writes straight through to ModDialogTools::ConfigMode, so the new mode is
  // already in force while the windows handle the broadcast.
  uint8_t& mode = ModDialogTools::ConfigMode;
  if (mode != 0) {
    // Leaving the configuration is not broadcast while a recording is active, though the mode
    // itself is still switched off. Entering it is broadcast in either case.
    mode = 0;
    // the answer only says whether a window ended the broadcast
    if (!ModDialog::RecordingActive) (void)ModDialog::DoBroadcast(kIconConfigOff);
  } else {
    mode = 1;
    // the answer only says whether a window ended the broadcast
    (void)ModDialog::DoBroadcast(kIconConfigOn);
  }
  Update();
}

void StoreFront() { DialogUt::StoreFront(); }

bool InstallWindowsMenu() {
  // Starts with the icon configuration off, so the mode and the unchecked new item agree.
  ModDialogTools::ConfigMode = 0;
  ModMenus::CreateMenu(MainMenu, "Windows");
  if (MainMenu == 0) return false;
  // The window switch items come first and their number is not known here, which is why the later
  // item is recorded by its number and not assumed.
  if (Calls.AppendSwitchMenu != nullptr) Calls.AppendSwitchMenu();
  AppendAndGetIndex(MainMenu, "-");
  AppendWithProc(MainMenu, "Close Front Window", &DialogUt::CloseFront);
  AppendWithProc(MainMenu, "Save Front Dialog", &StoreFront);
  AppendWithProc(MainMenu, "Bring All to Front", &ModWindow::AllToFront);
  iconConfigItem = AppendWithProc(MainMenu, "Enable Icon Configuration", &EnableIconConfiguration);
  ModMenus::AppendMenu(MainMenu);
  return true;
}

// ---- Replay menu ----

void ExportFullSweep() {
  // The export takes no argument for whole sweeps and reads this flag instead. It is raised only
  // for the duration of the call, so the plain "Export" item is not affected.
  StimBase::State.ExportFull = true;
  // the export reports its own failure (alert and Notebook line)
  (void)Export::DoExport();
  StimBase::State.ExportFull = false;
}

// A Replay action on the marked targets and their children; full: whole sweeps.
void OnMarked(void (*action)(), bool full) {
  // Without a mark nothing runs and no flag is changed. Otherwise the flags in the shared state
  // narrow the ordinary action to the marked targets, which lets the same print, export and delete
  // procedures serve both groups of items. The flags are cleared after the action, ExportFull too,
  // even if this call had not set it.
  if (!TreeProcs::TargetHasMarks()) return;
  StimBase::StateRecord& state = StimBase::State;
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  if (full) state.ExportFull = true;
  action();
  state.OnlyMarked = false;
  state.MarkedIteration = false;
  state.ExportFull = false;
}

void PrintMarked() { OnMarked(&Export::DoPrint, false); }
// The menu's export: the dispatcher reports its own failures.
// the export reports its own failure (alert and Notebook line)
void ExportTargets() { (void)Export::DoExport(); }
void ExportMarked() { OnMarked(&ExportTargets, false); }
void ExportFullMarked() { OnMarked(&ExportTargets, true); }
// The removal brings the menus up to date itself.
void DeleteMarked() { OnMarked(&TreeProcs::DeleteIt, false); }

// Passes the item number on as the kind of source: 1 for ASCII, 2 for binary and 3 for an Igor
// wave. ExportTrace does likewise, with 4 for a stimulus template file.
void ImportTrace() { TreeProcs::ImportTrace(ModMenus::SelectedItem); }
void ExportTrace() { TreeProcs::ExportTrace(ModMenus::SelectedItem); }

void ToReplayPGF() {
  if (Calls.ToReplayPGF != nullptr) Calls.ToReplayPGF();
}

void SetExportTarget() {
  Setup::SettingsRecord& s = S();
  // The stored target is the item number less one, so ASCII is 0, Printer is 4 and the optional
  // sixth format is 5.
  s.ExportTarget = static_cast<int8_t>(ModMenus::SelectedItem - 1);
  switch (s.ExportTarget) {
    case 0:
    case 2:
      // For ASCII and MatLab the traces are switched on when neither the stimulus nor an analysis
      // is selected for export.
      if (s.ExportOnline == 0 && !s.ExportStimulus) s.ExportSweep = true;
      break;
    // PICT takes no stimulus but leaves the choice between traces and analysis as it was.
    case 3: s.ExportStimulus = false; break;
    case 4:
      s.ExportStimulus = false;
      if (s.ExportOnline == 0) s.ExportSweep = true;
      break;
    case 5:
      // The optional format exports traces alone, so the other two choices are cleared. This
      // matches UpdateExportMode, which disables them for target 5.
      s.ExportSweep = true;
      s.ExportStimulus = false;
      s.ExportOnline = 0;
      break;
    default: break;
  }
  // "Analysis - Notebook" goes with ASCII only.
  if (s.ExportTarget != 0 && s.ExportOnline == 2) s.ExportOnline = 0;
  Update();
}

void SetTimeMode() {
  // The four time modes stand next to each other. With five formats and a separator before them
  // TimeModeIndex is 7, so choosing item 9 stores mode 2; with a sixth format both numbers rise by
  // one and the mode stays the same.
  S().ExportTime = static_cast<int8_t>(ModMenus::SelectedItem - TimeModeIndex);
  Update();
}

void SetIgorModes() {
  Setup::SettingsRecord& s = S();
  // The first three items are alternatives and set IgorMode, while the other three are switches
  // that change independently of it.
  switch (ModMenus::SelectedItem - IgorModeIndex) {
    case 0: s.IgorMode = 0; break;
    case 1: s.IgorMode = 1; break;
    case 2: s.IgorMode = 2; break;
    case 3:
      s.IgorGraph = !s.IgorGraph;
      // A layout needs the graph, so switching graphs off takes the layout with it. The next case
      // keeps the same rule from the other side: switching a layout on switches graphs on.
      if (!s.IgorGraph) s.IgorLayout = false;
      break;
    case 4:
      s.IgorLayout = !s.IgorLayout;
      if (s.IgorLayout) s.IgorGraph = true;
      break;
    case 5: s.IgorOneGraph = !s.IgorOneGraph; break;
    default: break;
  }
  Update();
}

void SetExportSweep() { ToggleBoolean(S().ExportSweep); }
void SetExportStimulus() { ToggleBoolean(S().ExportStimulus); }
void SetExportOnlineGraphs() {
  // ExportOnline holds 0 for none, 1 for graphs and 2 for the notebook. Because one number holds
  // the choice, graphs and notebook exclude each other; choosing the active one again goes back to
  // 0. It is not a bool, so Update is called here directly.
  S().ExportOnline = S().ExportOnline == 1 ? 0 : 1;
  Update();
}
void SetExportOnlineNotebook() {
  S().ExportOnline = S().ExportOnline == 2 ? 0 : 2;
  Update();
}

// Builds the menu with its submenus and records the numbers that the update procedures need. The
// submenus depend on the order of their titles, since their procedures and check marks work by
// item number.
bool InstallReplayMenu() {
  ModMenus::CreateMenu(ReplayMenu, "Replay");
  const int32_t m = ReplayMenu;
  if (m == 0) return false;
  replay.show = AppendWithProc(m, "Show", &MenuProcs::ShowTarget);
  replay.showPgf = AppendWithProc(m, "Show PGF-Template", &ToReplayPGF);
  replay.copyPgf = AppendWithProc(m, "Copy PGF to PGF-Pool", &MenuProcs::CopyToPool);
  replay.method = 0;
  if (StimBase::ProgramKind != StimBase::KindChart) {
    replay.method = AppendWithProc(m, "Show Protocol Method", &MethodDialog::Show);
  }
  RefSeriesMenu = Submenu(m, "Reference Series", "RefSeries");
  // The submenu's item is the last one in the Replay menu at this moment, so the count is its
  // number. Anything appended before this line would shift it.
  replay.refSeries = ModMenus::CountItems(m);
  AppendWithProc(RefSeriesMenu, "Set", &MenuProcs::SetRefSeries);
  AppendWithProc(RefSeriesMenu, "Off", &MenuProcs::RefSeriesOff);
  AppendAndGetIndex(m, "-");
  replay.remove = AppendWithProc(m, "Delete", &TreeProcs::DeleteIt);
  AppendAndGetIndex(m, "-");
  replay.print = AppendWithProc(m, "Print", &Export::DoPrint);
  replay.exportIt = AppendWithProc(m, "Export", &ExportTargets);
  replay.exportFull = AppendWithProc(m, "Export Full Sweep", &ExportFullSweep);

  ExpTargetMenu = Submenu(m, "Export Format", "ExportTarget");
  replay.exportFormat = ModMenus::CountItems(m);
  // The file's existence is tested once, while building. Creating or removing it later changes
  // nothing until the menus are built again.
  const bool v8 = TellTaleFile::Exists("BravikExport.On");
  BravikV8Format[0] = 0;
  SetBravikV8Format[0] = 0;
  if (v8) {
    Strings::Assign(BravikV8Format, Strings::CStr::Z(StimBase::ProgramKind == StimBase::KindPotentiostat
                                                         ? "PotBravik v8.6"
                                                         : "BRAVIK v8.6"));
    Strings::Assign(SetBravikV8Format, "Set ");
    Strings::Concat(SetBravikV8Format, BravikV8Format);
    Strings::Concat(SetBravikV8Format, " Traces");
  }
  // The order must agree with the cases in SetExportTarget and with kFormats in UpdateReplay,
  // because the position of a title is the stored target.
  AppendAll(ExpTargetMenu, {"ASCII", "Igor Pro", "MatLab", "PICT", "Printer"}, &SetExportTarget);
  // Has to follow the five fixed formats directly, so that it becomes item 6 and target 5.
  if (v8) AppendWithProc(ExpTargetMenu, BravikV8Format, &SetExportTarget);
  AppendAndGetIndex(ExpTargetMenu, "-");
  // Only the first item of the group is recorded; the three appended next are reached as
  // TimeModeIndex plus 1 to 3.
  TimeModeIndex = AppendWithProc(ExpTargetMenu, "Trace Time relative to Sweep", &SetTimeMode);
  AppendAll(ExpTargetMenu,
            {"Trace Time relative to Series", "Trace Time relative to Timer", "Relative Trace Time"}, &SetTimeMode);
  AppendAndGetIndex(ExpTargetMenu, "-");
  // With five formats this is item 12: items 7 to 10 are the time modes and 11 is the separator.
  // The group then ends at item 17.
  IgorModeIndex = AppendWithProc(ExpTargetMenu, "Igor - Allow Raw Data Access", &SetIgorModes);
  AppendAll(ExpTargetMenu,
            {"Igor - Create Binary Wave", "Igor - Create Text Wave", "Igor - Make Graphs", "Igor - Make Layouts",
             "Igor - One Graph per Full Sweep"},
            &SetIgorModes);
  IgorLastModeIndex = ModMenus::CountItems(ExpTargetMenu);
  BravikTracesIndex = 0;
  if (v8) {
    AppendAndGetIndex(ExpTargetMenu, "-");
    BravikTracesIndex = AppendWithProc(ExpTargetMenu, SetBravikV8Format, &MenuProcs::SetBravikTraces);
  }

  ExpModeMenu = Submenu(m, "Export Mode", "ExportMode");
  // The four items must keep the order of kModeTraces to kModeNotebook, which are fixed numbers
  // from 1 to 4.
  AppendWithProc(ExpModeMenu, "Traces", &SetExportSweep);
  AppendWithProc(ExpModeMenu, "Stimulus", &SetExportStimulus);
  AppendWithProc(ExpModeMenu, "Analysis - Graphs", &SetExportOnlineGraphs);
  AppendWithProc(ExpModeMenu, "Analysis - Notebook", &SetExportOnlineNotebook);

  ASCIIFormMenu = Submenu(m, "ASCII Text Format", "ASCIIForm");
  // The separator counts as item 4, so Update finds "Include headers" at item 5.
  AppendAll(ASCIIFormMenu, {"Space separator", "Comma separator", "TAB separator", "-", "Include headers"},
            &MenuProcs::SetASCIIFormat);
  AppendAndGetIndex(m, "-");
  ImportMenu = Submenu(m, "Import Trace", "Import");
  AppendAll(ImportMenu, {"from ASCII file", "from Binary file", "from Igor Wave"}, &ImportTrace);
  ExportMenu = Submenu(m, "Export Trace", "Export");
  AppendAll(ExportMenu, {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"},
            &ExportTrace);
  AppendAndGetIndex(m, "-");
  AppendWithProc(m, "With Marked Target and Children", &ModDialogUt::NoProc);
  // The items from here on work on marked targets. Print, export and delete go through OnMarked,
  // while the others call their procedures directly.
  replay.showTarget = AppendWithProc(m, "  Show Target", &MenuProcs::ShowMarked);
  replay.printTarget = AppendWithProc(m, "  Print Target", &PrintMarked);
  replay.exportTarget = AppendWithProc(m, "  Export Target", &ExportMarked);
  replay.exportFullTarget = AppendWithProc(m, "  Export Full Target", &ExportFullMarked);
  replay.zeroOffset = AppendWithProc(m, "  Recompute Zero Offset", &TreeProcs::ZeroOffset);
  replay.avgSweep = AppendWithProc(m, "  Average Sweep", &TreeProcs::AverageSweep);
  replay.avgSeries = AppendWithProc(m, "  Average Series", &TreeProcs::AverageSeries);
  replay.duplicate = AppendWithProc(m, "  Duplicate Target", &TreeProcs::Duplicate);
  replay.compress = AppendWithProc(m, "  Compress Target", &TreeProcs::Compress);
  replay.collapse = AppendWithProc(m, "  Collapse Target", &TreeProcs::Collapse);
  replay.deleteTarget = AppendWithProc(m, "  Delete Target", &DeleteMarked);
  ModMenus::AppendMenu(m);
  return true;
}

// ---- Display menu ----

void ToggleAutoShow() { ToggleBoolean(S().AutoShow); }
void ToggleShowLeak() { ToggleBoolean(S().ShowLeak); }
void ToggleShowTree() { ToggleBoolean(S().ShowTreeInfo); }
// Changes only how existing traces are drawn. The toggles for subtraction below pass true to
// Repaint where the purely visual ones pass false.
void ToggleDimming() {
  ToggleBoolean(S().GrayBackTrace);
  MenuProcs::Repaint(false);
}
void ToggleZeroLine() {
  ToggleBoolean(S().ZeroLine);
  MenuProcs::Repaint(false);
}
void ToggleSubtractLeak() {
  ToggleBoolean(S().SubtractLeak);
  MenuProcs::Repaint(true);
}
void ToggleSubtractZero() {
  ToggleBoolean(S().SubtractZero);
  MenuProcs::Repaint(true);
}
void ToggleSubTBuffers() {
  ToggleBoolean(S().SubTBuffers);
  MenuProcs::Repaint(true);
}
void ToggleOverlayPages() {
  ToggleBoolean(S().OverlayPages);
  OsciDialog::UpdateOverlays();
}
void ToggleOverlayTraces() {
  ToggleBoolean(S().OverlayTraces);
  // Switching the overlay of traces off also clears the overlays of sweeps and series. Switching
  // it on leaves both as they are.
  if (!S().OverlayTraces) {
    S().OverlayAll = false;
    S().OverlaySweeps = false;
  }
  OsciDialog::UpdateOverlays();
}
void ToggleFreezeZero() {
  ToggleBoolean(S().FreezeZeroLine);
  OsciDialog::ConfigureFreezeZero();
}

void ToggleSubRefSeries() {
  Setup::SettingsRecord& s = S();
  // Switching off is possible at any time, but switching on needs a reference series. Without one
  // the setting stays off and the user is told why.
  if (s.SubRefSeries) {
    s.SubRefSeries = false;
  } else if (StimBase::State.DataFile.RefSeries != nullptr) {
    s.SubRefSeries = true;
  } else {
    Alert::OK("No Reference Series selected to be subtracted!");
  }
  // The flag is assigned directly and not through ToggleBoolean, so the check mark has to be
  // updated here.
  Update();
  MenuProcs::Repaint(true);
}

// Automatic y scaling on or off, without the repaint.
void FlipAutoYScale() {
  // Automatic and fixed scaling exclude each other: with Fixed on and Auto off, this leaves Fixed
  // off and Auto on. The repaint is left to the callers, so ToggleFixedYScale can use this step
  // and still repaint once.
  if (S().FixedYScale) ToggleBoolean(S().FixedYScale);
  ToggleBoolean(S().AutoYScaling);
  OsciDialog::ConfigureTrace();
}

void ToggleAutoYScale() {
  FlipAutoYScale();
  MenuProcs::Repaint(false);
}

void SetGridMode() {
  const int32_t item = ModMenus::SelectedItem;
  // The submenu holds two groups under headings. Items 2 to 5 give oscilloscope modes 0 to 3 and
  // items 8 to 11 give the same modes for the PGF editor, so item 4 is oscilloscope mode 2. Items
  // 1, 6 and 7 are headings and a separator and change nothing.
  if (item >= 2 && item <= 5) {
    S().GridMode = static_cast<int8_t>(item - 2);
    MenuProcs::Repaint(false);
  } else if (item >= 8 && item <= 11) {
    S().PgfGridMode = static_cast<int8_t>(item - 8);
    PgfDialog::UpdateWindow();
  }
  Update();
}

void SetGrafMode() {
  const int32_t item = ModMenus::SelectedItem;
  // Graph3D is a set of bits, one for each item. Item 1 flips bit 0 and item 2 flips bit 1, so a
  // value of 1 becomes 3 when the second item is chosen. The limit of 16 keeps the shift within
  // the 16-bit setting.
  if (item >= 1 && item <= 16) S().Graph3D = static_cast<uint16_t>(S().Graph3D ^ (1u << (item - 1)));
  MenuProcs::Repaint(false);
}

bool InstallDisplayMenu() {
  ModMenus::CreateMenu(DisplayMenu, "Display");
  const int32_t m = DisplayMenu;
  if (m == 0) return false;
  const uint8_t kind = StimBase::ProgramKind;
  // Leak traces are offered only in these two editions; elsewhere their two rows are skipped.
  const bool leak = kind == StimBase::KindAcquisition || kind == StimBase::KindAnalysis;
  for (int32_t i = 0; i < kDisplayRowCount; ++i) {
    const DisplayRow& row = kDisplayRows[i];
    // Cleared first, so a skipped row does not keep a number from an earlier installation.
    displayItems[i] = 0;
    if (row.leakItem && !leak) continue;
    displayItems[i] = AppendWithProc(m, row.title, row.proc);
    if (row.separatorAfter) AppendAndGetIndex(m, "-");
  }
  GridModeMenu = Submenu(m, "Labeling", "Labeling");
  // Headings and separator are part of the numbering that SetGridMode and Update use. A title
  // added in the middle would shift the modes.
  AppendAll(GridModeMenu,
            {"Oscilloscope:", "   Labels Only", "   Grid + Labels", "   Grid + Values", "   No Labels", "-",
             "PGF-Editor Cartoon:", "   Labels Only [Pgf]", "   Grid + Labels [Pgf]", "   Grid + Values [Pgf]",
             "   No Labels [Pgf]"},
            &SetGridMode);
  GrafModeMenu = Submenu(m, "3D Mode", "GrafMode");
  AppendAll(GrafModeMenu, {"3D Graph - On", "3D Graph - Color"}, &SetGrafMode);
  AppendAndGetIndex(m, "-");
  showTreeItem = AppendWithProc(m, "Show Tree Info", &ToggleShowTree);
  ModMenus::AppendMenu(m);
  return true;
}

// ---- Notebook menu ----

void ToggleUnits() {
  Setup::SettingsRecord& s = S();
  ToggleBoolean(s.ScientUnits);
  // The Configuration window shows NotebookDigits less 6 (scientific) or 3
  // characters as 1 to 24 digits; the value stays in that range.
  const int32_t others = s.ScientUnits ? 6 : 3;
  // The width changes by the difference of the two allowances, which keeps the number of digits
  // shown. A width of 9 in plain notation means 6 digits; it becomes 12 in scientific notation,
  // again 6 digits.
  int32_t digits = s.NotebookDigits + (s.ScientUnits ? 3 : -3);
  // Keeps at least one digit and at most 24, so the width ends between 7 and 30 in scientific
  // notation and between 4 and 27 in plain notation.
  if (digits < others + 1) digits = others + 1;
  if (digits > others + 24) digits = others + 24;
  s.NotebookDigits = static_cast<int16_t>(digits);
  // Called after the width is stored, so the Calculator takes over the notation and the matching
  // width together.
  Calculator::SetFormatting();
  Calculator::Update();
}

void ToggleAutoStore() {
  Setup::SettingsRecord& s = S();
  ToggleBoolean(s.NotebookAutoStore);
  // Without an open data file only the setting changes. With one, switching on loads the notebook
  // at once, and switching off drops the file name and the title so that the window is no longer
  // tied to a file.
  if (!StimBase::State.DataFile.DataFileRec.isOpen) return;
  if (s.NotebookAutoStore) {
    FileIO::LoadNotebook();
  } else {
    TermWindow::FileName[0] = 0;
    TermWindow::SetDefaultTitle();
  }
}

bool InstallNotebookMenu() {
  TermWindow::InstallMenu(false, false);
  // The menu was created by TermWindow::CreateMenu in InstallMenus; this function only adds to it.
  // A number of 0 means that the creation failed.
  if (TermWindow::Menu == 0) return false;
  WindowSwitch::DeactivateNotebook();
  AppendAndGetIndex(TermWindow::Menu, "-");
  scientItem = AppendWithProc(TermWindow::Menu, "Scientific Notation", &ToggleUnits);
  autoStoreItem = 0;
  // The amplifier-only editions have no data files to store a notebook with, so the item is left
  // out and its number stays 0.
  if (!AmplifierOnly()) autoStoreItem = AppendWithProc(TermWindow::Menu, "Auto Store", &ToggleAutoStore);
  // The zoom items belong to the terminal window's own menu. Their procedures are replaced here
  // with the ones in MenuProcs.
  ModMenus::SetItemProc(TermWindow::Menu, TermWindow::iZoomIn, &MenuProcs::ZoomIn);
  ModMenus::SetItemProc(TermWindow::Menu, TermWindow::iZoomOut, &MenuProcs::ZoomOut);
  return true;
}

// ---- Protocols menu ----

void AppendMacros() {
  if (Calls.AppendMacros != nullptr) Calls.AppendMacros();
}

void ToggleRecordExecute() {
  ToggleBoolean(MacrosTools::ExecuteWhileRecord);
  MacrosTools::SetExecuteMode();
}

void ExecuteMenuProtocol() {
  // Turns the item number into a protocol number that starts at 1. The first slot is item 4, so
  // choosing item 6 runs protocol 3.
  const int32_t n = ModMenus::SelectedItem - FirstExecuteIndex + 1;
  char error[129] = {};
  if (Calls.ExecProtocol == nullptr) {
    Strings::Assign(error, "Protocols cannot be executed.");
    Alert::OK(error);
    return;
  }
  // The callee writes its message into the buffer, whose size is passed along. It is shown only on
  // failure, so a text left by a successful run is ignored.
  if (!Calls.ExecProtocol(n, Strings::Str(error, sizeof error))) Alert::OK(error);
}

bool InstallProtocolMenu() {
  ModMenus::CreateMenu(ProtocolMenu, "Protocols");
  const int32_t m = ProtocolMenu;
  if (m == 0) return false;
  AppendWithProc(m, "Append Macros File", &AppendMacros);
  recordExecuteItem = AppendWithProc(m, "Execute while Recording", &ToggleRecordExecute);
  // The slot group starts two items on, because the separator appended next takes the number in
  // between.
  FirstExecuteIndex = recordExecuteItem + 2;
  AppendAndGetIndex(m, "-");
  for (int32_t n = 1; n <= kProtocolItems; ++n) {
    char title[32] = "Execute Protocol ";
    Decode::Integer(n, title, 0);
    AppendWithProc(m, title, &ExecuteMenuProtocol);
  }
  ModMenus::AppendMenu(m);
  // The numbered titles above only create the slots. This call replaces them with protocol names
  // where there are any and disables the empty slots.
  InsertProtocolNames();
  return true;
}

// ---- Help menu ----

void ToggleShowHelp() {
  HelpDialog::Toggle();
  Update();
}

// SaveKeys reports a file it could not write
void SaveKeys() { (void)DialogUt::SaveKeys(); }

// ---- updating ----

void CheckBy(int32_t menu, int32_t item, bool on) { ModMenus::CheckItem(menu, item, on); }

// Enables the Replay items from the snapshot and writes the current format into the title of the
// submenu's item.
void UpdateReplay(const Conditions& c) {
  const Setup::SettingsRecord& s = S();
  const int32_t m = ReplayMenu;
  // The whole menu is shut while the program has the wait status. The items are still set below,
  // so they are right when it opens again.
  ModMenus::EnableMenu(m, !c.statusWait);
  for (int32_t item : {replay.show, replay.showTarget, replay.showPgf, replay.copyPgf, replay.method,
                       replay.zeroOffset, replay.avgSweep, replay.avgSeries, replay.duplicate, replay.compress,
                       replay.collapse, replay.refSeries, replay.print, replay.printTarget, replay.exportIt,
                       replay.exportTarget}) {
    ModMenus::EnableItem(m, item, c.fileOpen);
  }
  // Deleting follows its own rule and is kept out of the list above, since it is also possible
  // with only a temporary file open.
  ModMenus::EnableItem(m, replay.remove, c.deletable);
  ModMenus::EnableItem(m, replay.deleteTarget, c.deletable);
  // Exporting full sweeps is not offered for target 3, PICT.
  const bool full = c.fileOpen && s.ExportTarget != 3;
  ModMenus::EnableItem(m, replay.exportFull, full);
  ModMenus::EnableItem(m, replay.exportFullTarget, full);
  static const char* const kFormats[5] = {"ASCII", "Igor Pro", "MatLab", "PICT", "Printer"};
  char text[64] = "Export Format: ";
  // The range is tested before the table is indexed, so a target outside 0 to 5 just leaves the
  // title without a format name.
  if (s.ExportTarget >= 0 && s.ExportTarget <= 4) {
    Strings::Concat(text, Strings::CStr::Z(kFormats[s.ExportTarget]));
  } else if (s.ExportTarget == 5) {
    Strings::Concat(text, BravikV8Format);
  }
  ModMenus::SetItemText(m, replay.exportFormat, text);
}

void UpdateExportTarget() {
  const Setup::SettingsRecord& s = S();
  const int32_t m = ExpTargetMenu;
  // The formats end two items before the time modes, as the separator lies between. With
  // TimeModeIndex at 7 this covers items 1 to 5, and exactly the one at the target plus one is
  // checked.
  for (int32_t n = 1; n <= TimeModeIndex - 2; ++n) CheckBy(m, n, n == s.ExportTarget + 1);
  for (int32_t k = 0; k < 4; ++k) CheckBy(m, TimeModeIndex + k, k == s.ExportTime);
  for (int32_t k = 0; k < 3; ++k) CheckBy(m, IgorModeIndex + k, k == s.IgorMode);
  CheckBy(m, IgorModeIndex + 3, s.IgorGraph);
  CheckBy(m, IgorModeIndex + 4, s.IgorLayout);
  CheckBy(m, IgorModeIndex + 5, s.IgorOneGraph);
  // The trace item exists only when the optional format was installed, which the text shows. Its
  // title is rebuilt from the base text on each update, so the trace numbers in brackets are
  // replaced and do not pile up.
  if (BravikV8Format[0] != 0) {
    char text[80] = {};
    Strings::Assign(text, SetBravikV8Format);
    Strings::Concat(text, " (");
    Decode::Integer(s.ExpTrace1, text, 0);
    Strings::Concat(text, ",");
    Decode::Integer(s.ExpTrace2, text, 0);
    Strings::Concat(text, ")");
    ModMenus::SetItemText(m, BravikTracesIndex, text);
    ModMenus::EnableItem(m, BravikTracesIndex, s.ExportTarget == 5);
  }
}

void UpdateExportMode() {
  const Setup::SettingsRecord& s = S();
  const int32_t target = s.ExportTarget;
  // What a target can take decides which items are enabled: the stimulus goes with ASCII, Igor and
  // MatLab, graphs with everything except the sixth format, and the notebook with ASCII alone.
  // Trace times go with the same three as the stimulus, and the Igor items with target 1.
  const bool stimulus = target >= 0 && target <= 2;
  const bool graphs = target >= 0 && target <= 4;
  const bool notebook = target == 0;
  const bool times = target >= 0 && target <= 2;
  const bool igor = target == 1;
  const int32_t m = ExpModeMenu;
  ModMenus::EnableItem(m, kModeStimulus, stimulus);
  ModMenus::EnableItem(m, kModeGraphs, graphs);
  ModMenus::EnableItem(m, kModeNotebook, notebook);
  for (int32_t k = 0; k < 4; ++k) ModMenus::EnableItem(ExpTargetMenu, TimeModeIndex + k, times);
  // An index of 0 means that the submenu was not built, in which case the loop does not run.
  for (int32_t item = IgorModeIndex; item != 0 && item <= IgorLastModeIndex; ++item) {
    ModMenus::EnableItem(ExpTargetMenu, item, igor);
  }
  // The check marks follow the settings even where an item is disabled, and the last two show the
  // single ExportOnline value.
  CheckBy(m, kModeTraces, s.ExportSweep);
  CheckBy(m, kModeStimulus, s.ExportStimulus);
  CheckBy(m, kModeGraphs, s.ExportOnline == 1);
  CheckBy(m, kModeNotebook, s.ExportOnline == 2);
}

}  // namespace

// ---- public ----

int32_t AppendAndGetIndex(int32_t menu, Strings::CStr text) {
  // An appended item goes to the end, so the count after appending is its number. This holds only
  // while one text adds exactly one item.
  ModMenus::AppendItem(menu, text);
  return ModMenus::CountItems(menu);
}

void ToggleBoolean(bool& flag) {
  // Flips the caller's setting in place and refreshes all the check marks. Any redrawing that the
  // setting needs is left to the caller.
  flag = !flag;
  Update();
}

void ToggleOverlaySweeps() {
  ToggleBoolean(S().OverlaySweeps);
  // The series overlay does not outlast the sweeps overlay. Switching sweeps on does not bring it
  // back.
  if (!S().OverlaySweeps) S().OverlayAll = false;
  OsciDialog::UpdateOverlays();
}

void ToggleOverlayAll() {
  ToggleBoolean(S().OverlayAll);
  OsciDialog::UpdateOverlays();
}

void ToggleFixedXWidth() {
  Setup::SettingsRecord& s = S();
  ToggleBoolean(s.FixedXWidth);
  // The range is captured only at the moment of switching on. Switching off leaves the old limits
  // stored, and they are overwritten the next time.
  if (s.FixedXWidth) {
    // The window trace count 1 is drawn in (seconds), not the relative
    // window's fractions of the page.
    const StimBase::StateRecord& state = StimBase::State;
    s.FixedXmin = state.TraceDisplay[1].XLeft + state.XCorrection;
    s.FixedXmax = state.TraceDisplay[1].XRight + state.XCorrection;
  }
  OsciDialog::ConfigureXWidth();
  MenuProcs::Repaint(false);
}

void ToggleFixedYScale() {
  // Fixed scaling pushes automatic scaling out first. If Auto was on and Fixed off, the step ends
  // with Auto off, and the next line switches Fixed on.
  if (S().AutoYScaling) FlipAutoYScale();
  ToggleBoolean(S().FixedYScale);
  OsciDialog::ConfigureFixedYScale();
  MenuProcs::Repaint(false);
}

void InitModule() {
  // MainMenu is a reference, so this clears the number held in MenuBar as well. Clearing forgets
  // the numbers only; it does not remove an installed menu.
  MainMenu = HelpMenu = ReplayMenu = DisplayMenu = ProtocolMenu = 0;
  FileFlushMenu = RefSeriesMenu = GridModeMenu = GrafModeMenu = 0;
  ExpTargetMenu = ExpModeMenu = ASCIIFormMenu = ImportMenu = ExportMenu = 0;
  FirstExecuteIndex = TimeModeIndex = IgorModeIndex = IgorLastModeIndex = BravikTracesIndex = 0;
  BravikV8Format[0] = 0;
  SetBravikV8Format[0] = 0;
  fileItems = FileItems{};
  replay = ReplayItems{};
  for (int32_t& item : displayItems) item = 0;
  iconConfigItem = showTooltipsItem = scientItem = autoStoreItem = recordExecuteItem = showTreeItem = 0;
}

// Builds the menus in a fixed order and stops at the first one that cannot be created. Menus made
// before the failure stay, so false means a partly built menu bar.
bool InstallMenus() {
  // Initialize reports its failure ("Trace properties dialog not initialized!")
  (void)TraceProperty::Initialize();
  if (!InstallFileMenu()) return false;
  // Only creates the terminal window's menu; InstallNotebookMenu fills it further down and fails
  // if the number is still 0.
  TermWindow::CreateMenu();
  if (!InstallWindowsMenu()) return false;
  if (!AmplifierOnly()) {
    if (!InstallReplayMenu() || !InstallDisplayMenu()) return false;
    // A missing hook is passed over, while a hook that is present and answers false stops the
    // installation. The add-on hook below follows the same rule but also runs in the
    // amplifier-only editions.
    if (Calls.InstallBufferMenu != nullptr && !Calls.InstallBufferMenu()) return false;
  }
  if (Calls.InstallAddOnMenu != nullptr && !Calls.InstallAddOnMenu()) return false;
  if (!InstallNotebookMenu()) return false;
  if (!AmplifierOnly() && !InstallProtocolMenu()) return false;
  CopyToClipboard::DisableEditMenu();
  return true;
}

void InitializeHelp() {
  const int32_t help = ModMenus::CreateHelpMenu();
  // Without a help menu HelpMenu stays 0, and Update then leaves its item alone.
  if (help == 0) return;
  HelpMenu = help;
  showTooltipsItem = AppendWithProc(help, "Show Tooltips", &ToggleShowHelp);
  AppendWithProc(help, "Show Keys", &DialogUt::ShowKeys);
  AppendWithProc(help, "Hide Keys", &DialogUt::HideKeys);
  AppendWithProc(help, "List Keys", &DialogUt::ListKeys);
  AppendWithProc(help, "Save Keys", &SaveKeys);
  AppendWithProc(help, "List All Items", &MacrosTools::ListItems);
  AppendWithProc(help, "List All Macro Items", &MacrosTools::ListMacroItems);
  ModMenus::AppendMenu(help);
  // Tooltips can be switched on only if a help file was loaded. This is decided here once and not
  // repeated in Update.
  ModMenus::EnableItem(help, showTooltipsItem, HelpDialog::FileLoaded());
  Update();
}

void InstallNotebookWindow() {
  Setup::SettingsRecord& s = S();
  const Setup::WDescr& d = s.NotebookWDescr;
  ModWindow::WindowParameters parameters;
  parameters.top = d.top;
  parameters.left = d.left;
  parameters.bottom = d.bottom;
  parameters.right = d.right;
  parameters.fontNumber = d.font;
  parameters.fontSize = d.size;
  // Window positions that were never stored are defaults and may not fit this screen. They are
  // clipped and written back, so the settings describe the window as it is opened. Stored
  // positions are used unchanged.
  if (s.Header.NeverStored) {
    ModWindow::ClipToMainScreen(parameters);
    s.NotebookWDescr = Setup::WDescr{parameters.top,   parameters.left,       parameters.bottom,
                                     parameters.right, parameters.fontNumber, parameters.fontSize};
  }
  TermWindow::Install(parameters, s.TermWasVisible);
}

void UpdateFileMenu() {
  // These editions have no items here to enable; the recorded numbers would all be 0.
  if (AmplifierOnly()) return;
  const int32_t file = ModMenus::FileMenu;
  const Conditions c = Current();
  ModMenus::EnableItem(file, fileItems.newFile, true);
  ModMenus::EnableItem(file, fileItems.openModify, !c.glp);
  ModMenus::EnableItem(file, fileItems.merge, c.writable);
  // An open analysis file can be updated even if the data file was opened read-only.
  ModMenus::EnableItem(file, fileItems.update, c.fileOpen && (c.modify || c.analysisStore));
  ModMenus::EnableItem(file, fileItems.close, c.fileOpen);
  // The item converting to the machine's own byte order is needed only for
  // a foreign file or after deletions (which the conversion compacts).
  const bool littleEndian = std::endian::native == std::endian::little;
  const bool toOwn = c.writable && (!c.native || c.deleted);
  // On a little-endian machine the Intel format is its own. A writable native file without
  // deletions then has "Convert To Intel Format" disabled and "Convert To PPC Format" enabled; on
  // a big-endian machine the two change places.
  ModMenus::EnableItem(file, fileItems.toPPC, littleEndian ? c.writable : toOwn);
  ModMenus::EnableItem(file, fileItems.toIntel, littleEndian ? toOwn : c.writable);
  // Mode 0 belongs to item 1, the reverse of the translation in SetFlushMode.
  for (int32_t mode = 0; mode <= 2; ++mode) CheckBy(FileFlushMenu, mode + 1, S().FileFlush == mode);
}

// Brings the marks and enabling of the installed menus into line with the settings. It works from
// the present state alone, so it can be called at any time and any number of times. The File menu
// is not covered and needs UpdateFileMenu.
void Update() {
  const Setup::SettingsRecord& s = S();
  const Conditions c = Current();
  if (MainMenu != 0) CheckBy(MainMenu, iconConfigItem, ModDialogTools::ConfigMode == 1);
  if (HelpMenu != 0) CheckBy(HelpMenu, showTooltipsItem, HelpDialog::DoShow());
  if (ReplayMenu != 0) UpdateReplay(c);
  if (RefSeriesMenu != 0) CheckBy(RefSeriesMenu, 1, c.refSet);
  if (ExpTargetMenu != 0) UpdateExportTarget();
  if (ExpModeMenu != 0) UpdateExportMode();
  if (ASCIIFormMenu != 0) {
    // Only the first character of the separator decides, so at most one of the three items is
    // checked and another separator leaves them all unchecked.
    const char first = s.ASCIISeparator[0];
    CheckBy(ASCIIFormMenu, 1, first == ' ');
    CheckBy(ASCIIFormMenu, 2, first == ',');
    CheckBy(ASCIIFormMenu, 3, first == '\t');
    CheckBy(ASCIIFormMenu, 5, s.ASCIIHeaders);
  }
  if (ImportMenu != 0) {
    // Importing adds to the file and needs write access, whereas exporting below needs only an
    // open file.
    for (int32_t item = 1; item <= 3; ++item) ModMenus::EnableItem(ImportMenu, item, c.writable);
  }
  if (ExportMenu != 0) {
    for (int32_t item = 1; item <= 4; ++item) ModMenus::EnableItem(ExportMenu, item, c.fileOpen);
  }
  if (DisplayMenu != 0) {
    for (int32_t i = 0; i < kDisplayRowCount; ++i) {
      // The member pointer picks the setting out of the record, so a new row is checked correctly
      // without a change here. Rows without a setting carry no mark.
      if (kDisplayRows[i].setting != nullptr) CheckBy(DisplayMenu, displayItems[i], s.*kDisplayRows[i].setting);
    }
    CheckBy(DisplayMenu, showTreeItem, s.ShowTreeInfo);
  }
  TraceBuffer::UpdateMenu();
  if (GridModeMenu != 0) {
    // The offsets 2 and 8 are the first items below the two headings, as in SetGridMode. Mode 1 of
    // the oscilloscope is therefore shown at item 3.
    for (int32_t item = 2; item <= 5; ++item) CheckBy(GridModeMenu, item, item == s.GridMode + 2);
    for (int32_t item = 8; item <= 11; ++item) CheckBy(GridModeMenu, item, item == s.PgfGridMode + 8);
  }
  if (GrafModeMenu != 0) {
    // Reads the bit that SetGrafMode flips for the same item. Further bits in Graph3D have no item
    // here and are not shown.
    for (int32_t item = 1; item <= 2; ++item) CheckBy(GrafModeMenu, item, (s.Graph3D >> (item - 1)) & 1u);
  }
  if (TermWindow::Menu != 0) {
    CheckBy(TermWindow::Menu, scientItem, s.ScientUnits);
    CheckBy(TermWindow::Menu, autoStoreItem, s.NotebookAutoStore);
  }
  if (ProtocolMenu != 0) CheckBy(ProtocolMenu, recordExecuteItem, MacrosTools::ExecuteWhileRecord);
  if (Calls.UpdateAddOnMenu != nullptr) Calls.UpdateAddOnMenu();
  // Comes last, after all marks and enabling are set, so the menus are adjusted to the finished
  // state.
  ModMenus::AdjustMenus(true);
}

void InsertProtocolNames() {
  if (ProtocolMenu == 0) return;
  for (int32_t n = 1; n <= kProtocolItems; ++n) {
    // Before protocols are loaded there is no root, and each slot is treated as empty. The titles
    // are rewritten each time, so a slot whose protocol has gone returns to its number.
    const auto* protocol = ProtBase::ProtocolRoot == nullptr
                               ? nullptr
                               : static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
    // The prefix takes 8 of the 32 characters, which leaves 24 for the protocol's name.
    char text[33] = "Execute ";  // the whole item text keeps 32 characters
    if (protocol != nullptr) {
      Strings::Concat(text, protocol->Name);
    } else {
      Decode::Integer(n, text, 0);
    }
    const int32_t item = FirstExecuteIndex + n - 1;
    ModMenus::SetItemText(ProtocolMenu, item, text);
    // An empty slot cannot be chosen, so ExecuteMenuProtocol is not asked for a protocol that is
    // not there.
    ModMenus::EnableItem(ProtocolMenu, item, protocol != nullptr);
  }
}

// ---- quitting ----

namespace {

// Asks one modified-file question; FALSE when cancelled.
bool AskSave(const char* text, Strings::CStr cancelTitle, bool& save) {
  // Save is the default answer. The flag is set only by Save and left as it was by the second
  // button; any other answer means cancelled.
  const int32_t answer = Alert::Choice(Strings::CStr::Z(text), "Save", "Don't Save", cancelTitle, 1);
  if (answer == 1) {
    save = true;
  } else if (answer != 2) {
    return false;
  }
  return true;
}

// An unattended quit cannot confirm a name for a settings file that could
// not be read at start: it leaves the file alone and goes on quitting.
bool StoreConfiguration() {
  // Storing is always tried first. Its failure counts as success only if the settings were unread
  // at the start and nobody is there to answer.
  return SetupProcs::StoreSettings(false, false) || (SetupProcs::SettingsUnread && Alert::Unattended);
}

}  // namespace

// The entries are null until ResetQuitSaves fills them, and SaveChosen skips a null entry. Being a
// table, it lets a single save be exchanged without touching the questions.
QuitSaveTable QuitSaves{};

void ResetQuitSaves() {
  QuitSaves.pool = &MenuProcs::SavePgfPool;
  QuitSaves.protocols = &ProtDialog::Save;
  QuitSaves.analysis = &OnlineProcs::Save;
  QuitSaves.solutions = &MenuProcs::SaveSolFile;
  QuitSaves.configuration = &StoreConfiguration;
}

namespace {

// What the modified-file questions chose to save.
struct SaveChoice {
  bool pool = false, protocols = false, analysis = false, solutions = false, configuration = false;
};

// The questions about a modified pool, protocols, analysis and solution
// base; FALSE when one was cancelled.
bool AskModifiedFiles(Strings::CStr cancelTitle, SaveChoice& choice) {
  const StimBase::StateRecord& state = StimBase::State;
  // The tree and root pointers are tested before the Modified flag is read, because there may be
  // no protocols loaded.
  const bool protocolModified = ProtBase::ProtocolTree != nullptr && ProtBase::ProtocolRoot != nullptr &&
                                ProtBase::ProtocolRoot->Modified && !state.ProtReadOnly;
  // The order of the tests matters: the question appears only for a file that was modified and may
  // be written. No file is saved in this function, so cancelling a later question leaves nothing
  // half done.
  if (state.PoolModified && !state.PoolReadOnly && !AskSave("The PGF-pool was modified:", cancelTitle, choice.pool)) {
    return false;
  }
  if (protocolModified && !AskSave("The Protocol was modified:", cancelTitle, choice.protocols)) return false;
  if (state.MethodsModified && !state.MethodsReadOnly &&
      !AskSave("The Analysis was modified:", cancelTitle, choice.analysis)) {
    return false;
  }
  if (state.SolutionsModified && !state.SolutionsReadOnly &&
      !AskSave("The Solution Base was modified:", cancelTitle, choice.solutions)) {
    return false;
  }
  return true;
}

// The chosen saves in their order; with cancel allowed a failed save stops
// the rest and gives FALSE.
bool SaveChosen(SaveChoice choice, bool cancelAllowed) {
  if (choice.configuration && StimBase::State.SetupReadOnly) {
    // A locked configuration cannot be stored: say so and go on quitting
    // rather than refuse to quit until a setting is changed.
    TermIO::WriteAlertLine("Configuration is locked: settings not saved.");
    choice.configuration = false;
  }
  // Pairs each choice with its save procedure in the order of execution. The configuration comes
  // last, after the saves of the other files.
  const struct {
    bool flag;
    bool (*save)();
  } saves[5] = {{choice.pool, QuitSaves.pool},
                {choice.protocols, QuitSaves.protocols},
                {choice.analysis, QuitSaves.analysis},
                {choice.solutions, QuitSaves.solutions},
                {choice.configuration, QuitSaves.configuration}};
  for (const auto& step : saves) {
    if (!step.flag || step.save == nullptr) continue;
    // When cancelling is not allowed, a failed save is passed over and the remaining files are
    // still saved. Otherwise the saves already made stay in place and the later ones are not
    // tried.
    if (!step.save() && cancelAllowed) return false;
  }
  return true;
}

}  // namespace

// Asks what to save, saves it and answers whether quitting may go on. The action is the verb used
// in the message and on the buttons, such as "Exit".
bool AskToQuit(Strings::CStr action, bool cancelAllowed) {
  // For this user quitting goes ahead at once: no questions are asked and nothing is saved here,
  // the configuration included.
  if (Calls.IsQMAdmin != nullptr && Calls.IsQMAdmin()) return true;
  const Setup::SettingsRecord& s = S();
  const StimBase::StateRecord& state = StimBase::State;
  SaveChoice choice;
  // Stands as it is when no questions are asked. Otherwise the answer to the dialog below replaces
  // it.
  choice.configuration = s.StoreOnExit;
  const Strings::CStr cancelTitle = cancelAllowed ? Strings::CStr("Cancel") : Strings::CStr("");
  // Without this setting the modified files are not asked about either, so only the configuration
  // can be saved.
  if (s.VerifyExit) {
    // A settings file that could not be read is stored only when asked for.
    const int32_t defaultButton = s.StoreOnExit && !SetupProcs::SettingsUnread ? 1 : 2;
    Alert::Beep();
    char message[256] = {};
    Strings::Assign(message, action);
    Strings::Concat(message, " ");
    Strings::Concat(message, StimBase::ProgramName);
    Strings::Concat(message, ":");
    // Holds 16 characters and the end mark. "Save and " takes 9 of them, which leaves 7 for the
    // action; "Exit" brings the text to 13.
    char saveTitle[17] = {};
    // With a locked configuration the message ends after the program's name and does not offer to
    // save it.
    if (!state.SetupReadOnly) {
      Strings::Assign(saveTitle, "Save and ");
      Strings::Concat(saveTitle, action);
      Strings::Concat(message, Alert::LF);
      Strings::Concat(message, "- ");
      Strings::Concat(message, action);
      Strings::Concat(message, ":");
      Strings::Concat(message, Alert::LF);
      Strings::Concat(message, StimBase::AmplOnly ? Strings::CStr("    don't save Configuration file.")
                                                  : Strings::CStr("    save modified files first."));
      Strings::Concat(message, Alert::LF);
      Strings::Concat(message, "- ");
      Strings::Concat(message, saveTitle);
      Strings::Concat(message, ":");
      Strings::Concat(message, Alert::LF);
      Strings::Concat(message, StimBase::AmplOnly ? Strings::CStr("    save Configuration file.")
                                                  : Strings::CStr("    save Configuration file as well."));
    }
    // Button 1 quits and stores the configuration, button 2 quits without storing it, and anything
    // else gives up the quit before a file is touched.
    const int32_t answer = Alert::Choice(message, saveTitle, action, cancelTitle, defaultButton);
    if (answer == 1) {
      choice.configuration = true;
    } else if (answer == 2) {
      choice.configuration = false;
    } else {
      return false;
    }
    if (!AskModifiedFiles(cancelTitle, choice)) return false;
  }
  return SaveChosen(choice, cancelAllowed);
}

bool SaveModifiedFiles() {
  // The configuration is not asked about and stays unchosen, so this saves only the pool,
  // protocols, analysis and solutions.
  SaveChoice choice;
  return AskModifiedFiles("Cancel", choice) && SaveChosen(choice, true);
}

namespace {
// Quitting closes the experiment. While someone can answer, it is closed
// here, before the program ends: a close that cannot store it keeps it open
// and says so, and the quit is refused, so that the user can make room and
// quit again rather than lose the sweeps held in memory. A running series
// is ended first, as every quit does.
bool ExperimentClosedForQuit() {
  // With nobody to answer, or with no file open, there is nothing to hold the quit back.
  if (Alert::Unattended || !StimBase::State.DataFile.DataFileRec.isOpen) return true;
  EndAcquisition();
  FileIO::CloseFiles(true);
  // The open flag is read again after the close and serves as its result: still open means that
  // the close failed and the quit is refused.
  return !StimBase::State.DataFile.DataFileRec.isOpen;
}
}  // namespace

void VerifyShutdown() {
  // The order is part of the rule: the questions come first, the experiment is closed only after
  // they are passed, and the program ends only when both have succeeded. A refusal at either step
  // leaves it running.
  if (AskToQuit("Exit", true) && ExperimentClosedForQuit()) Terminate();
}

void EndAcquisition() {
  const StimBase::StateRecord& state = StimBase::State;
  // Nothing is stopped and the status is not touched when neither a protocol nor an acquisition is
  // running, so calling this twice does no harm.
  if (!state.ProtocolRunning && !state.Acquiring) return;
  // Copied before the change, because state refers to the live record and would show the break
  // status afterwards.
  const uint8_t status = state.ProgramStatus;
  ControlDialog::SetStatus(StimBase::StatusBreak);
  // A running protocol is stopped as a whole, even if it is acquiring at the time; only an
  // acquisition without a protocol is stopped by itself.
  if (state.ProtocolRunning) {
    ProtRun::StopProtocol();
  } else {
    ProtRun::StopSeq();
  }
  // A quit already under way stays one.
  if (status >= StimBase::StatusQuit) ControlDialog::SetStatus(status);
}

// Ends the program without asking or saving. A caller that wants the questions must go through
// VerifyShutdown, which has usually ended the acquisition already when it arrives here.
void Terminate() {
  EndAcquisition();
  // Set after the acquisition has ended, since EndAcquisition puts the break status in place while
  // it stops a run.
  ControlDialog::SetStatus(StimBase::StatusQuit);
  ModDialogLoop::Terminate();
}

void SystemShutdown() {
  // A quit from the system does not pass the disabled user actions. It is refused with a line in
  // the terminal window, before any question appears.
  if (StimBase::State.UserActionsDisabled) {
    TermIO::WriteAlertLine("User actions are disabled!");
    return;
  }
  VerifyShutdown();
}

void InstallMenuBar() {
  // Hands MenuBar the addresses of these procedures, so modules that know only MenuBar can update
  // the menus, repaint or quit.
  MenuBar::SetProcs(MenuBar::Procs{
      .Update = Update,
      .UpdateFileMenu = UpdateFileMenu,
      .InsertProtocolNames = InsertProtocolNames,
      .VerifyShutdown = VerifyShutdown,
      .Terminate = Terminate,
      .SaveModifiedFiles = SaveModifiedFiles,
      .Repaint = MenuProcs::Repaint,
      .ToggleFixedYScale = ToggleFixedYScale,
      .ModuleInit = ModuleInit,
  });
}

// Prepares the modules that the menus call and leaves the menu numbers cleared. It does not build
// any menu; InstallMenus does that later.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  // The hooks go in first, so they are already in place while the other modules are initialised.
  InstallMenuBar();
  Setup::ModuleInit();
  StimBase::ModuleInit();
  ModMenus::ModuleInit();
  TermWindow::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogLoop::ModuleInit();
  MacrosTools::ModuleInit();
  HelpDialog::ModuleInit();
  DialogUt::ModuleInit();
  FileIO::ModuleInit();
  OsciDialog::ModuleInit();
  TraceProperty::ModuleInit();
  SetupProcs::ModuleInit();
  ControlDialog::ModuleInit();
  WindowSwitch::ModuleInit();
  // Gives the table its real save procedures. As this runs only once, an entry exchanged
  // afterwards is not overwritten by a later ModuleInit.
  ResetQuitSaves();
  InitModule();
}

}  // namespace MainMenus
