// ExpMatLab: see ExpMatLab.h.
#include "export/ExpMatLab.h"

#include <set>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "config/Setup.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/MatFile.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "export/OnlineExport.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Mouse.h"

namespace ExpMatLab {

namespace {

// Walks the selected part of the data tree and hands each trace that passes the mark and
// visibility tests to MatFile, which keeps the output file open meanwhile. DoExport enters at the
// function for the target level, and groups and series descend through ForAll with WriteSeries and
// DoWriteSweep as callbacks. Each step returns false on failure and true for items it skips.
// Analysis results follow the samples of their series, the visible trace buffers come last, and
// one combined result decides how the file is closed.
bool MarkedOnly() { return StimBase::State.OnlyMarked; }

// A trace left out by the settings or its mark counts as success, so the walk goes on; false comes
// only from a failed write.
bool WriteTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  if (!Setup::Settings.ExportSweep || (MarkedOnly() && !Tree::GetMark(trace))) return true;
  Mouse::SetWaitOrWatchCursor();
  char name[64] = "Trace_";
  TreeTools::AppendLabel(trace, name);
  return MatFile::WriteTrace(name, group, series, sweep, trace);
}

bool DoWriteSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  // With MarkedIteration set the sweep's own mark is not tested here; WriteTrace still tests the
  // mark of each trace.
  if (MarkedOnly() && !StimBase::State.MarkedIteration && !Tree::GetMark(sweep)) return true;
  Mouse::SetWaitOrWatchCursor();
  // An unreadable sweep is skipped, not failed. DoExport asks OnlySkipped afterwards, so an export
  // that met nothing but such sweeps still ends as an error.
  if (!ExpASCII::SweepReadable(sweep)) return true;
  ExpASCII::SetStartPage(sweep, nullptr);
  if (!TreeProcs::ReplaySweep(group, series, sweep)) return false;
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, i));
    if (ExpASCII::ShowTrace(trace) && !WriteTrace(group, series, sweep, trace)) return false;
  }
  return true;
}

// Entry for a sweep target. It tests the series' mark itself, because no walk over the series has
// run before it.
bool WriteSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  if (MarkedOnly() && !Tree::GetMark(series)) return true;
  if (!DoWriteSweep(group, series, sweep, nullptr)) return false;
  if (Setup::Settings.ExportOnline == 1 && OnlineExport::ParametricPlotToExport()) {
    return OnlineExport::Export(series, 0);
  }
  return true;
}

bool WriteSeries(GroupRecord* group, SeriesRecord* series, void*) {
  TreeProcs::MoveSelection(group, series, 2);
  if (!ForAll::InSeries(group, series, &DoWriteSweep, nullptr)) return false;
  // Reached only when all sweeps of the series were walked without failure.
  if (OnlineExport::ExportOnline(series, 1)) return OnlineExport::Export(series, 1);
  return true;
}

bool WriteGroup(GroupRecord* group, void*) {
  TreeProcs::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  return ForAll::InGroup(group, &WriteSeries, nullptr);
}

// The visible trace buffers, each under its trace's label made a legal
// name, unique among the buffers ("_2", "_3" appended to repeats). FALSE
// when one of them could not be written whole.
bool WriteTraceBuffers() {
  bool ok = true;
  const TreeHandle& h = StimBase::State.DataFile;
  std::set<std::string> used;
  for (int32_t b = 0; b < TraceBuffer::Count; ++b) {
    const int32_t count = TraceBuffer::Index(b);
    if (!TraceBuffer::Visible(count) || !TraceBuffer::Loaded(count)) continue;
    TraceRecord* trace = TraceBuffer::Trace(b);
    if (trace == nullptr) continue;
    char name[32] = {};
    Strings::Assign(name, Strings::CStr(trace->Label));
    MatFile::LegalName(name);
    std::string unique = Strings::ToStd(Strings::CStr(name));
    // The suffix goes on the original name, not on the last try: a third buffer labelled Ipsc
    // finds Ipsc and Ipsc_2 taken and becomes Ipsc_3.
    for (int32_t n = 2; used.count(unique) != 0; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      // Cuts the label so that the result stays within 31 characters: "_2" leaves room for 29 of
      // them, "_10" for 28.
      unique = Strings::ToStd(Strings::CStr(name)).substr(0, 31 - suffix.size()) + suffix;
    }
    used.insert(unique);
    // A failure is remembered but the loop goes on, so the remaining buffers are still tried.
    if (!MatFile::WriteTrace(Strings::CStr::Of(unique), h.Group, h.Series, h.Sweep, trace)) ok = false;
  }
  return ok;
}

}  // namespace

void DoExport() {
  const int32_t cursor = Mouse::GetCursorShape();
  if (!ExpASCII::SelectFile("MAT file", ".mat")) return;
  // Opened before StartRunning, so a failed open can return with no running state to undo.
  if (!MatFile::Open(ExpBase::FileName)) {
    ExpBase::ErrorMessage("Opening MAT-file", true, true);
    return;
  }
  RunControl::StartRunning("exporting");
  TreeProcs::MoveTreeLevel();
  DialogUt::BlockAsyncUpdates(ExpBase::OldAsyncUpdates);
  DialogUt::UpdateAll();
  TreeHandle& h = StimBase::State.DataFile;
  bool ok = false;
  switch (ExpBase::TargetLevel) {
    case 0: ok = ForAll::InRoot(h.ViveroRoot, &WriteGroup, nullptr); break;
    case 1: ok = WriteGroup(h.Group, nullptr); break;
    case 2: ok = WriteSeries(h.Group, h.Series, nullptr); break;
    case 3: ok = WriteSweep(h.Group, h.Series, h.Sweep); break;
    case 4: ok = WriteTrace(h.Group, h.Series, h.Sweep, h.Trace); break;
    // Leaves ok false, so an illegal level still passes through Close and the common ending below.
    default: ExpBase::ErrorMessage("illegal Tree level.", false, false); break;
  }
  if (ok && ExpBase::TargetLevel >= 0 && ExpBase::TargetLevel <= 2 && OnlineExport::ExportOnline(nullptr, 2)) {
    ok = OnlineExport::Export(nullptr, 2);
  }
  // A buffer that could not be written (its samples unreadable, or a failed
  // write anywhere) fails the export: the file is not kept half made.
  const bool buffers = WriteTraceBuffers();
  // Every sweep of the target skipped: the file holds none of its samples.
  ok = ok && buffers && !MatFile::Error && !ExpBase::OnlySkipped();
  // A file that is no longer open counts as closed; otherwise Close is told whether the content is
  // complete.
  const bool closed = ExpBase::IOHandle.isOpen ? MatFile::Close(ok) : true;
  if (!ok || !closed) {
    ExpBase::ErrorMessage("Problems generating MAT-file.", false, true);
  } else {
    TreeProcs::MoveLeft(ExpBase::TargetLevel);
  }
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MatFile::ModuleInit();
}

}  // namespace ExpMatLab
