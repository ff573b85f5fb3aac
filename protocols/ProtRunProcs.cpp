// ProtRunProcs: see ProtRunProcs.h.
#include "protocols/ProtRunProcs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "protocols/ProtMacros.h"
#include "hooks/MenuBar.h"
#include "protocols/ProtRun.h"
#include "lab/serial/SerialDialog.h"
#include "hooks/MethodCalls.h"
#include "hooks/WindowTargets.h"
#include "ui/windows/Alert.h"
#include "base/LongMath.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/MarkerDialog.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/TreeDefs.h"
#include "records/Vivero.h"
#include "hooks/RunControl.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "analysis/OnlineRun.h"
#include "replay/TreeProcs.h"
#include "hooks/RemoteLink.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/TermIO.h"

namespace ProtRunProcs {

void WriteEvent(Strings::CStr text) { TermIO::WriteLine(text); }

namespace {

// The windows' fields that show what the events change: the template
// editor's pool parameter 1 (parameter n at 2 items a step) and the
// oscilloscope's digital filter of the selected trace.
constexpr int32_t kPgfParamItem = 193;
constexpr int32_t kOsciFilterItem = 19;

bool AllowFileAccess(bool seriesOpen) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot access files while acquiring... ");
    return false;
  }
  if (seriesOpen) {
    TermIO::WriteAlertLine("Cannot create a new file within a Series... ");
    return false;
  }
  return true;
}

}  // namespace

// Works in a fixed order: close, open, switch storing, new experiment or group, info. A FALSE from
// a later step does not undo earlier ones, so a file closed here stays closed when the opening
// after it is refused.
bool FileOpEvent(const ProtBase::FileParams& params, bool seriesOpen) {
  StimBase::StateRecord& state = StimBase::State;
  if (params.FileClose) {
    if (state.Acquiring) {
      TermIO::WriteAlertLine("Cannot close files while acquiring... ");
      return false;
    }
    if (seriesOpen) {
      TermIO::WriteAlertLine("Cannot close the file within a Series... ");
      return false;
    }
    FileIO::DoClose();
  }
  // Code 1 switches on and 2 switches off; another value leaves the setting as it is. FileStore is
  // read the same way below.
  if (params.FileBreakStore == 1 || params.FileBreakStore == 2) Setup::Settings.BreakStore = params.FileBreakStore == 1;
  bool open = false;
  uint8_t mode = 2;  // new
  if (params.FileNewFile) {
    if (!AllowFileAccess(seriesOpen)) return false;
    open = true;
  }
  // Storing needs an open file, so START storing opens one even when the event asks for no new
  // file. With AutoName on, no question is asked and the mode stays "new".
  if (params.FileStore == 1 && !StimBase::State.DataFile.DataFileRec.isOpen) {
    if (!AllowFileAccess(seriesOpen)) return false;
    if (!Setup::Settings.AutoName) {
      switch (Alert::Choice("Open Data File:", "New", "Modify", "Abort", 1)) {
        case 1: break;
        case 2: mode = 4; break;
        // Abort, like an answer other than New or Modify, fails the event before StoreData is
        // touched.
        default: return false;
      }
    }
    open = true;
  }
  // `seriesOpen` is fixed for the call, so only the Acquiring half of this second check can answer
  // differently from the first. OpenFiles runs only after it has passed.
  if (open && (!AllowFileAccess(seriesOpen) || !FileIO::OpenFiles(true, true, mode, true))) return false;
  const bool storeChanged = params.FileStore == 1 || params.FileStore == 2;
  // A refused or failed opening has returned by now, so StoreData is switched on only with a file
  // already open or opened just above.
  if (storeChanged) {
    state.StoreData = params.FileStore == 1;
    TermIO::WriteString(Strings::CStr::Z(state.StoreData ? "START storing - " : "END storing - "));
    RunControl::UpdateStore();
  }
  if (params.FileNewExperiment || params.FileNewGroup) {
    // With both flags set the experiment wins and NewGroup is not called. FileUpdate has an effect
    // only inside this block.
    if (!(params.FileNewExperiment ? FileIO::NewExperiment() : FileIO::NewGroup())) return false;
    if (params.FileUpdate) FileIO::DoUpdate();
    const TreeDefs::TreeHandle& h = state.DataFile;
    // The last child of ViveroRoot is taken as the group just made. Positions count from 1, so the
    // test for at least one entry keeps Tree::Get from being asked for position 0.
    if (params.FileName[0] != '\0' && h.ViveroRoot != nullptr && Tree::Entries(h.ViveroRoot) > 0) {
      auto* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
      std::string label = Strings::ToStd(params.FileName);
      if (params.FileNewExperiment) {
        // An experiment's label gets the running number: "Cell" with NextExpNumber 12 becomes
        // "Cell-12". A new group keeps the plain name.
        label += '-';
        label += std::to_string(Setup::Settings.NextExpNumber);
      }
      Strings::AssignStd(group->Label, label);
      TreeProcs::UpdateTreeWindow();
    }
  }
  if (params.FileStatus || storeChanged) FileIO::DoInfo();
  return true;
}

void SweepLabelEvent(const ProtBase::TextParams& params) {
  // Flag1 of 0 stores the text for a sweep still to come; another value relabels the selected
  // sweep at once.
  if (params.Flag1 == 0) {
    Strings::Assign(StimBase::State.NextSweepLabel, params.Text1);
    return;
  }
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  // Level 3 is the sweep. With a group or series selected there is no single sweep to label, and
  // the event does nothing.
  if (h.Sweep == nullptr || h.TargetLevel < 3) return;
  Strings::Assign(h.Sweep->Label, params.Text1);
  TreeProcs::UpdateTreeWindow();
  TreeProcs::UpdateParameters();
}

void ExecuteTestDovur() {
  StimBase::State.MonitorLast = 0.0;
  Amplifier::TestDovur();
}

namespace {

// The Replay selection's record of a level (1 root .. 5 trace); nil for
// another level.
void* SelectionRecord(uint8_t level) {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  switch (level) {
    case 1: return h.Root;
    case 2: return h.Group;
    case 3: return h.Series;
    case 4: return h.Sweep;
    case 5: return h.Trace;
    default: return nullptr;
  }
}

}  // namespace

void ReplayEvent(const ProtBase::ReplayParams& params) {
  // Cleared first, so each early return below leaves it FALSE. It is TRUE only when a record to
  // show was found.
  ProtBase::ReplayNewSelection = false;
  void* record = SelectionRecord(params.ReplayLevel);
  if (record == nullptr) return;
  const uint8_t action = params.ReplayAction;
  // Actions 0 to 2 mean back, stay and forward; 3 to 5 are the same moves followed by drawing the
  // selection.
  const bool back = action == 0 || action == 3;
  const bool forward = action == 2 || action == 5;
  const auto step = [&](void* from) -> void* {
    if (back) return Tree::LastSister(from);
    if (forward) return Tree::NextSister(from);
    return from;
  };
  record = step(record);
  if (record == nullptr) return;
  // The first step is already done, so the search starts at the neighbour and goes on in the same
  // direction to a marked record or the end. When the action stays, the loop must not run, as
  // `step` would return the same record for ever; the record itself then has to be marked.
  if (params.ReplayMarked) {
    while (record != nullptr && !Tree::GetMark(record) && (back || forward)) record = step(record);
    ProtBase::ReplayNewSelection = record != nullptr && Tree::GetMark(record);
  } else {
    ProtBase::ReplayNewSelection = true;
  }
  if (!ProtBase::ReplayNewSelection) return;
  // Wiping waits until a record is found, so a move past the last sister leaves the screen as it
  // was. It also comes before the drawing, which it would otherwise erase.
  if (params.ReplayWipeOsci) Display::Erase(true, true);
  if (params.ReplayWipeAnalysis) OnlineRun::ClearGraphs();
  TreeProcs::NewSelection(record, false);
  // drawing only: the run itself is not changed by the repaint
  if (action >= 3 && action <= 5) (void)TreeProcs::ShowSelection(true);
}

bool LaunchEvent(const ProtBase::TextParams& params) {
  // An event without a program name has nothing to start and counts as done, so it does not report
  // a failure.
  if (params.Text1[0] == '\0') return true;
  char path[256] = {};
  // The start is tried only with a name that could be extended to a path; both failures end in the
  // same alert.
  if (IOBase::ExtendFileName(params.Text1, path) && SysLib::ApplicationStart(path, params.Text2, true)) return true;
  TermIO::WriteAlertLine(Strings::CStr::Of("Lauch failed: \"" + Strings::ToStd(params.Text1) + "\""));
  return false;
}

namespace {

// The data-tree records an export works on: the Replay selection's
// relatives down to its level (0 root .. 4 trace).
struct Target {
  void* records[5];  // root, group, series, sweep, trace
  int32_t level;
};

Target SelectionTarget() {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  return Target{{h.Root, h.Group, h.Series, h.Sweep, h.Trace}, h.TargetLevel};
}

// Reads the numbers of an export target text: up to four, separated by
// blanks or commas, each with an optional sign (a sign makes it relative).
bool ReadTargetNumbers(const std::string& text, std::vector<std::pair<int32_t, bool>>& numbers) {
  size_t i = 0;
  // Reading stops after four numbers, one each for group, series, sweep and trace; text after the
  // fourth is not looked at.
  while (numbers.size() < 4) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    bool relative = false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
      relative = true;
      negative = text[i] == '-';
      ++i;
    }
    int64_t n = 0;
    // The limit on `n` keeps the value within nine significant digits, which fit an int32_t. In
    // "1234567890" the last digit is left over and, being no separator, makes the text unreadable.
    const size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000) n = 10 * n + (text[i++] - '0');
    // Refuses a sign or letter without a number, such as "+" or "x", and a number with something
    // attached, such as "12x".
    if (i == first || (i < text.size() && text[i] != ' ' && text[i] != ',')) return false;
    numbers.emplace_back(static_cast<int32_t>(negative ? -n : n), relative);
  }
  return true;
}

// Walks down from the root by the positions of the target text; FALSE when
// the text cannot be read or a position has no record.
bool FindExportTarget(Strings::CStr text, Target& target) {
  std::vector<std::pair<int32_t, bool>> numbers;
  if (!ReadTargetNumbers(Strings::ToStd(text), numbers) || numbers.empty()) return false;
  void* node = target.records[0];
  if (node == nullptr) return false;
  for (size_t k = 0; k < numbers.size(); ++k) {
    // Still the old selection's record, as each level is replaced only in its own step. Its
    // position then serves as the base within the new parent. With group 1, series 3 and sweep 4
    // selected, "2 0 +1" leads to group 2, its series 3 and that series' sweep 5.
    void* selected = target.records[k + 1];
    int32_t position = selected != nullptr ? Tree::GetEntry(selected) : 0;
    const auto [n, relative] = numbers[k];
    if (relative) {
      position += n;
    } else if (n != 0) {
      position = n;
    }
    if (position < 1 || position > Tree::Entries(node)) return false;
    node = Tree::Get(node, position);
    target.records[k + 1] = node;
  }
  // Below the record found, the first records stand for the selection.
  const int32_t level = static_cast<int32_t>(numbers.size());
  // An empty parent gives nullptr, which passes down to the levels below it.
  for (int32_t k = level + 1; k <= 4; ++k) {
    target.records[k] = target.records[k - 1] != nullptr && Tree::Entries(target.records[k - 1]) > 0
                            ? Tree::Get(target.records[k - 1], 1)
                            : nullptr;
  }
  target.level = level;
  return true;
}

// The export file's folder, or the open data file's.
std::string ExportFolder() {
  char folder[256] = {};
  IOBase::ExtractPath(ExpBase::FileName[0] != '\0' ? Strings::CStr(ExpBase::FileName)
                                                   : Strings::CStr(StimBase::State.DataFile.DataFileName),
                      folder);
  return Strings::ToStd(folder);
}

}  // namespace

// Settles the target, then the file name, then the switches, and runs the export with them. Text2
// names the target, Text1 the file; Flag1 asks for a full export and Flag2 for overwriting.
bool ExportEvent(const ProtBase::TextParams& params) {
  // An export's writers run the event loop, and with it protocols: the
  // running export's file name and switches stay as they are.
  if (ExpBase::Exporting) {
    TermIO::WriteAlertLine("Cannot export while exporting... ");
    return false;
  }
  static const char* const kExtensions[3] = {".asc", ".itx", ".mat"};
  const int32_t format = Setup::Settings.ExportTarget;
  // Formats outside 0 to 2 have no extension here. For them no file name is made, and Text1 goes
  // unused.
  const char* extension = format >= 0 && format <= 2 ? kExtensions[format] : nullptr;
  Target target = SelectionTarget();
  if (params.Text2[0] != '\0') {
    if (!FindExportTarget(params.Text2, target)) {
      TermIO::WriteAlertLine("Export event: error defining target.");
      return false;
    }
    // The export's target becomes the selection itself and remains so after the event; without
    // Text2 the selection is not touched.
    TreeProcs::NewSelection(target.records[target.level], false);
  }
  if (extension != nullptr) {
    if (params.Text1[0] != '\0') {
      char path[256] = {};
      if (!FileIO::MakeAutoName(path, Strings::CStr::Of(ExportFolder()), Strings::CStr::Z(extension), params.Text1,
                                params.Flag2 != 0,
                                true)) {
        return false;
      }
      Strings::Assign(ExpBase::FileName, path);
    } else {
      std::string name = Strings::ToStd(StimBase::State.DataFile.DataFileName);
      // After an earlier export its folder is used again, but the name comes from the data file.
      // With an earlier export in "out/" and the data file "data/cell.dat", the name starts as
      // "out/cell" once the extension is off.
      if (ExpBase::FileName[0] != '\0') {
        char file[256] = {};
        IOBase::ExtractNameFromPath(StimBase::State.DataFile.DataFileName, file);
        name = ExportFolder() + Strings::ToStd(file);
      }
      // Room for a folder and a name of a path each: the length is checked below.
      char stripped[2 * IOBase::PathCapacity] = {};
      Strings::AssignStd(stripped, name);
      IOBase::StripExtension(stripped);
      name = Strings::ToStd(stripped);
      char id[128] = {};
      // A root target is named like its group, so the ID gets at least the group record. Levels
      // below the target are passed as nullptr, although the target may hold their first records.
      const int32_t level = std::max(target.level, 1);
      DialogUt::AppendTargetID(id, static_cast<GroupRecord*>(target.records[1]),
                               level >= 2 ? static_cast<SeriesRecord*>(target.records[2]) : nullptr,
                               level >= 3 ? static_cast<SweepRecord*>(target.records[3]) : nullptr,
                               level >= 4 ? static_cast<TraceRecord*>(target.records[4]) : nullptr);
      // The name with the writer's extension must fit a path whole: cut, the
      // names of two targets would be one file, the later export replacing
      // the earlier one.
      const std::string named = name + "_" + Strings::ToStd(id);
      // The one place kept free is for the terminating zero. A name that just fits is accepted.
      if (named.size() + std::strlen(extension) > static_cast<size_t>(IOBase::PathCapacity - 1)) {
        TermIO::WriteAlertLine(Strings::CStr::Of("Export event: file name too long: " + named + extension));
        return false;
      }
      Strings::AssignStd(ExpBase::FileName, named);
    }
  }
  StimBase::StateRecord& state = StimBase::State;
  // ShowAlerts and AutoOverwrite are the user's and get their old values back after the export.
  // IsProtExport and ExportFull are simply cleared. Nothing may return between the setting and the
  // restoring, or the alerts would stay off.
  const bool interactive = state.ShowAlerts;
  const bool overwrite = ExpBase::AutoOverwrite;
  state.ShowAlerts = false;
  // Only a file named above is the export's; the other formats name their
  // output after the data file, not after an earlier export.
  ExpBase::IsProtExport = extension != nullptr;
  ExpBase::AutoOverwrite = params.Flag2 != 0;
  state.ExportFull = params.Flag1 != 0;
  const bool exported = Export::DoExport();
  state.ShowAlerts = interactive;
  ExpBase::AutoOverwrite = overwrite;
  ExpBase::IsProtExport = false;
  state.ExportFull = false;
  // A failed export ends the run like any failing event.
  return exported;
}

// ExecuteEvent reports success as 0, which becomes TRUE here.
bool TraceBufferEvent(const ProtBase::TraceBufferParams& p) {
  return TraceBuffer::ExecuteEvent(p.TBufFactor, p.TBufOffset, p.TBufEquation, p.TBufSource, p.TBufTarget,
                                   p.TBufOperation, p.TBufReplace, p.TBufScaleBuffer, p.TBufScaling, p.TBufClear,
                                   p.TBufShowOsci, p.TBufAnalysis) == 0;
}

void PgfParamEvent(const ProtBase::PgfParams& params) {
  if (params.PgfParamIndex >= ProtBase::PgfParamCount || PgfBase::PgfPoolRoot == nullptr) return;
  // A reference into the pool, so the operations change the parameter in place and add up over
  // repeats: adding 5 in a loop of three passes raises it by 15.
  double& p = PgfBase::PgfPoolRoot->ParamValues[0][params.PgfParamIndex];
  // An index beyond the user values reads as 0.0: operation 5 then sets the parameter to zero and
  // 6 leaves it alone.
  const double v = params.PgfValueIndex < Setup::UserValues ? Setup::Settings.Value[params.PgfValueIndex] : 0.0;
  // Operations 0 to 4 set, add, subtract, multiply and divide with the event's own number; 5 to 9
  // do the same with the user value.
  switch (params.PgfOperation) {
    case 0: p = params.PgfValue; break;
    case 1: p += params.PgfValue; break;
    case 2: p -= params.PgfValue; break;
    case 3: p *= params.PgfValue; break;
    case 4: p /= params.PgfValue; break;
    case 5: p = v; break;
    case 6: p += v; break;
    case 7: p -= v; break;
    case 8: p *= v; break;
    case 9: p /= v; break;
    default: break;
  }
  // Division is not guarded beforehand; a result that IsValidNumber refuses is replaced by 0.0
  // before the editor shows it.
  if (!LongMath::IsValidNumber(p)) p = 0.0;
  // The template editor's field of that pool parameter.
  ModDialog::UpdateItem(PgfDialog::Dialog, kPgfParamItem + 2 * params.PgfParamIndex);
}

// Builds one line from the label and the item's value and hands it to the batch link, the notebook
// and an alert as asked. An item that cannot be read puts its error text into the line and does
// not stop the run.
bool WriteValueEvent(const ProtBase::WriteValueParams& params) {
  int32_t connection = StimBase::State.CommSlave;
  std::string line = Strings::ToStd(params.WriteLabel);
  const bool linkOn = Setup::Settings.BatchCommKind != 0;
  // Only with the link on, sending and polling is "&" a prefix; otherwise it is written as part of
  // the label.
  if (!line.empty() && line[0] == '&' && linkOn && RemoteLink::GetSender() && RemoteLink::GetPolling()) {
    // "&n": the line goes to batch connection n.
    connection = line.size() > 1 ? line[1] - '0' - 1 : -1;
    // Connections count from 0 here: "&3" gives 2. A lone "&" or a character outside 1 to 4 falls
    // back to connection 0, not to CommSlave.
    if (connection < 0 || connection > 3) connection = 0;
    // Two characters go whatever the second one is, then the leading blanks: "&3 Vm" becomes "Vm",
    // but "&Vm" becomes "m".
    line.replace(0, std::min<size_t>(2, line.size()), std::min<size_t>(2, line.size()), ' ');
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
  }
  if (params.WriteItem[0] != '\0') {
    double number = 0.0;
    bool isNumber = false;
    char text[80] = {};
    char error[80] = {};
    if (!ProtMacros::GetItemValue(params.WriteItem, params.WriteAsText, false, number, isNumber, text, error)) {
      line += Strings::ToStd(error);
    } else if (params.WriteAsText || !isNumber) {
      line += Strings::ToStd(text);
    } else {
      // "NotebookDigits" is the field width, places that are not digits
      // included.
      char value[40] = {};
      const int32_t width = Setup::Settings.NotebookDigits;
      if (Setup::Settings.ScientUnits) {
        Decode::Scientific(number, value, width);
      } else {
        Decode::Engineering(number, value, width);
      }
      line += Strings::ToStd(value);
    }
  }
  if (params.WriteToBatch && linkOn) RemoteLink::WriteToOutFile(Strings::CStr::Of(line), false, connection);
  if (params.WriteToNotebook) {
    if (params.WriteLineFeed) {
      TermIO::WriteLine(Strings::CStr::Of(line));
    } else {
      // Without a line feed the next value follows on the same line, as in "1.2, 3.4, ". The comma
      // goes to the notebook only; the batch link and the alert get the bare line.
      TermIO::WriteString(Strings::CStr::Of(line + ", "));
    }
  }
  // The audit trail of this program takes no line.
  if (params.WriteAlert) Alert::OK(Strings::CStr::Of(line));
  return true;
}

void ExecuteFilter(const ProtBase::FilterParams& params) {
  const auto apply = [&](int32_t traceCount) {
    // DigBandwidth is indexed by trace number from 1, the event's arrays from 0. The range test
    // comes first, as the index is used right after it.
    if (traceCount < 1 || traceCount > ProtBase::TraceCounts || !params.FilterSet[traceCount - 1]) return;
    Setup::Settings.DigBandwidth[traceCount] = params.FilterFrequency[traceCount - 1];
    Display::FlushTrace(traceCount);
    ModDialog::UpdateItem(OsciDialog::Dialog, kOsciFilterItem);
  };
  for (int32_t tc = 1; tc <= Setup::Settings.ShownTraces && tc <= 32; ++tc) apply(tc);
  // Traces 33 to 36 are tried whatever ShownTraces says. With 5 shown traces, 1 to 5 and 33 to 36
  // are set, provided the event has FilterSet for them.
  for (int32_t tc = 33; tc <= 36; ++tc) apply(tc);
}

void SetOsciEvent(const ProtBase::OsciParams& p) {
  Setup::SettingsRecord& s = Setup::Settings;
  bool menus = false;
  if (p.OsciSetTraces) {
    for (int32_t tc = 1; tc <= 32; ++tc) {
      // Two words of 16 bits hold the traces: trace 16 is bit 15 of the first word, trace 17 is
      // bit 0 of the second.
      const bool on = (p.OsciTraces[tc <= 16 ? 0 : 1] >> ((tc - 1) % 16)) & 1;
      // Only bit 0, the shown flag, changes; the other bits of DrawKind keep their values.
      s.DrawKind[tc] = static_cast<uint16_t>(on ? (s.DrawKind[tc] | 1) : (s.DrawKind[tc] & ~1));
    }
    int32_t first = 0;
    // The search also covers traces above 32, which the event cannot switch, so one of those may
    // become the first. With no trace shown the result is 0.
    for (int32_t tc = 1; tc <= ProtBase::TraceCounts && first == 0; ++tc) {
      if ((s.DrawKind[tc] & 1) != 0) first = tc;
    }
    StimBase::State.FirstFlaggedTrace = first;
    menus = true;
  }
  // Codes other than 1 and 2 mean "leave alone": the target keeps its value and FALSE skips the
  // refresh. A valid code refreshes even when the value stays the same.
  const auto onOff = [](uint8_t code, bool& target) {
    if (code != 1 && code != 2) return false;
    target = code == 1;
    return true;
  };
  if (onOff(p.OsciOverlaySweeps, s.OverlaySweeps)) {
    // Overlaying whole series builds on overlaying sweeps, so switching sweeps off takes
    // OverlayAll along. The series code is handled next and can switch it on again within the same
    // event.
    if (!s.OverlaySweeps) s.OverlayAll = false;
    menus = false;
    OsciDialog::UpdateOverlays();
  }
  if (onOff(p.OsciOverlaySeries, s.OverlayAll)) {
    menus = false;
    OsciDialog::UpdateOverlays();
  }
  if (onOff(p.OsciSubtractZero, s.SubtractZero)) {
    menus = true;
    Display::FlushTraces();
  }
  if (onOff(p.OsciSubtractLeak, s.SubtractLeak)) {
    menus = true;
    Display::FlushTraces();
  }
  if (onOff(p.OsciShowLeak, s.ShowLeak)) menus = true;
  if (onOff(p.OsciShowInfo, s.ShowTreeInfo)) menus = true;
  if (p.OsciWipe) Display::Erase(true, true);
  if (p.OsciWipeAnalysis) OnlineRun::ClearGraphs();
  if (p.OsciResetTimer) RunControl::ResetTimer();
  if (menus) MenuBar::Update();
}

bool SolutionsEvent(const ProtBase::SolutionParams& p, Strings::Str error) {
  Setup::SettingsRecord& s = Setup::Settings;
  // The amplifier index is a byte read from files: only the eight entries exist.
  const int32_t entry = s.ShowSol == 2 && p.SolAmplIndex < 8 ? p.SolAmplIndex : 0;
  // The new solutions are in the settings before the marker is written, and the display is updated
  // afterwards even when AddMarker failed; that failure is returned at the end.
  if (p.SolSetInternal) s.IntSols[entry] = p.SolInternal;
  if (p.SolSetExternal) s.ExtSols[entry] = p.SolExternal;
  bool result = true;
  if (p.SolSetText) {
    int32_t index = 0;
    const bool changed = p.SolSetInternal || p.SolSetExternal;
    // The first argument tells a marker for a changed solution (1) from one that only carries text
    // (0). Without SolSetText no marker is made and the event succeeds.
    result = MarkerDialog::AddMarker(changed ? 1 : 0, 0, ProtRun::Clock(), p.SolText, index, error);
  }
  if (p.SolSetInternal || p.SolSetExternal) IOControls::UpdateSolutions(p.SolSetInternal, p.SolSetExternal);
  return result;
}

void SerialEvent(const ProtBase::TextParams& params) { SerialDialog::SendString(params.Text1); }

void WindowSwitchEvent(const ProtBase::SwitchParams& params) { WindowTargets::ListSwitch(params.SwitchTargetIndex); }

namespace {

// An empty text asks whether there is any input; else whether the input
// contains the text.
bool InputContains(Strings::CStr input, Strings::CStr text) {
  if (Strings::Length(text) == 0) return Strings::Length(input) > 0;
  return Strings::Search(input, text, 0) >= 0;
}

}  // namespace

// Unlike the batch and serial conditions, an empty text does not match here, nor does a selection
// above the series level. With `op` 1 both cases therefore give TRUE.
bool IfSeriesNameEvent(Strings::CStr text, uint8_t op) {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  const bool outcome = Strings::Length(text) > 0 && h.Series != nullptr && h.TargetLevel >= 2 &&
                       Strings::Search(h.Series->Label, text, 0) >= 0;
  return op == 1 ? !outcome : outcome;
}

bool IfBatchEvent(Strings::CStr text, uint8_t op) {
  // With an empty text, `op` 1 turns the question into "no input has come".
  const bool outcome = InputContains(RemoteLink::LastInput, text);
  return op == 1 ? !outcome : outcome;
}

bool IfSerialEvent(Strings::CStr text, uint8_t op) {
  // The line tells what the input holds, whichever way the condition asks.
  const bool contains = InputContains(SerialDialog::LastInput, text);
  if (Setup::Settings.SerialWrite) {
    const std::string input = Strings::ToStd(SerialDialog::LastInput);
    std::string line = "Serial-Event: ";
    // For the input "ready" and the text "ok" the line reads: Serial-Event: "ready" contains not
    // "ok".
    if (Strings::Length(text) > 0) {
      line += "\"" + input + "\" contains " + (contains ? "" : "not ") + "\"" + Strings::ToStd(text) + "\".";
    } else if (contains) {
      line += "not empty \"" + input + "\".";
    } else {
      line += "empty.";
    }
    TermIO::WriteLine(Strings::CStr::Of(line));
  }
  return op == 1 ? !contains : contains;
}

// Mode 1 starts the measurement with the fixed command "EIS:"; other modes connect first and send
// the parameters as text. StartThEis gets the event's parameters before either. FALSE means only
// that Thales is not in use.
bool ThalesEisEvent(const ProtBase::ThalesEISParams& p) {
  if (!MethodCalls::Thales_Method::IsUsingThales()) return false;
  MethodCalls::Thales_Method::StartThEis(p);
  char command[256] = {};
  if (p.ThEis_EventMode == 1) {
    TermIO::WriteLine("Run Thales Impedance Spectroscopy (EIS)");
    Strings::Assign(command, "EIS:");
  } else {
    TermIO::WriteLine("Send Parameters to Thales Software");
    MethodCalls::Thales_Method::ThalesConnect();
    MethodCalls::Thales_Method::ParameterText(p, command);
    TermIO::WriteLine(command);
  }
  // 255 is one less than the size of `command`, which leaves its last byte for the terminating
  // zero.
  MethodCalls::Thales_Method::ThalesSend(command, 255);
  return true;
}

bool ThalesEvent(const ProtBase::ThalesParams& p) {
  if (!MethodCalls::Thales_Method::IsUsingThales()) return false;
  // The parts are independent and run in the order connect, disconnect, command. An event with
  // none of them set still succeeds.
  if (p.ThalesConnect) MethodCalls::Thales_Method::ThalesConnect();
  if (p.ThalesDisconnect) MethodCalls::Thales_Method::ThalesDisconnect();
  if (p.ThalesCommand[0] != '\0') {
    MethodCalls::Thales_Method::StartThalesEvent();
    MethodCalls::Thales_Method::ThalesSend(p.ThalesCommand, 127);
  }
  return true;
}

void ModuleInit() {}

}  // namespace ProtRunProcs
