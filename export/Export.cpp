// Export: see Export.h.
#include "export/Export.h"

#include "base/Decode.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/ExpIgor.h"
#include "export/ExpMatLab.h"
#include "export/ExpPrinter.h"
#include "export/ExpBravikV8.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "hooks/MenuBar.h"
#include "export/ExpPict.h"
#include "export/OnlineExport.h"
#include "export/MatFile.h"
#include "hooks/ExportCalls.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Export {

namespace {

// A refusal: kept in ExpBase::Error without touching a running export's.
void Refuse(Strings::CStr text, bool modal) { ExpBase::ErrorMessage(text, false, modal); }

void RunWriter(int32_t format) {
  switch (format) {
    case 0: ExpASCII::DoExport(); break;
    case 1: ExpIgor::DoExport(); break;
    case 2: ExpMatLab::DoExport(); break;
    case 3: ExpPict::DoExport(); break;
    case 4: ExpPrinter::Print(); break;
    case 5: ExpBravikV8::DoExport(); break;
    default: break;
  }
}

// The export wiped the Oscilloscope and the file writers replay their
// sweeps without drawing them: the last sweep (or trace) exported is drawn
// again, in the user's window, so the display does not stay blank. A
// full-sweep export drew its pages in the export's window, which the display
// then forgets.
void ShowLastExported(bool full) {
  const Display::LastDrawn last = Display::Last;
  if (full) Display::Last.Valid = false;
  if (StimBase::State.Acquiring || !last.Valid || last.Sweep == nullptr) return;
  Display::Erase(true, true);
  if (last.SweepComplete && ExpBase::TargetLevel < 4) {
    // drawing only: a sweep that is not drawn changes nothing stored
    (void)Display::Sweep(last.Group, last.Series, last.Sweep, true, false, false);
  } else if (last.Trace != nullptr) {
    // drawing only: a trace that is not drawn changes nothing stored
    (void)Display::Trace(last.Group, last.Series, last.Sweep, last.Trace, true);
  }
}

}  // namespace

ReplacementProc Replacement = nullptr;

bool DoExport() {
  if (Replacement != nullptr) return Replacement();
  if (ExpBase::Exporting) {
    // The running export keeps its own error text: the refusal goes to the
    // Notebook, and to a modal alert while alerts are allowed, only.
    static const char kBusy[] = "Cannot export while exporting... ";
    TermIO::WriteAlertLine(Strings::CStr::Z(kBusy));
    if (StimBase::State.ShowAlerts) Alert::OK(Strings::CStr::Z(kBusy));
    return false;
  }
  // A name the caller put into ExpBase::FileName is for this export only,
  // also when it is refused before a writer takes the name: the next export
  // from the menu names its file after the data file again.
  struct CallersNameUsed {
    ~CallersNameUsed() { ExpBase::IsProtExport = false; }
  } callersNameUsed;
  ExpBase::Error[0] = 0;
  ExpBase::StartTime = 0.0;
  Setup::SettingsRecord& s = Setup::Settings;
  StimBase::StateRecord& st = StimBase::State;
  if (!s.ExportSweep && s.ExportOnline == 0) {
    Refuse("Neither Traces nor Analysis to export!", true);
    return false;
  }
  TreeHandle& h = st.DataFile;
  if (h.TreeView != nullptr) TreeTools::GetRelatives(h, h.Target);
  if (h.Group == nullptr || h.Series == nullptr || h.Sweep == nullptr ||
      h.Trace == nullptr || h.Stimulation == nullptr) {
    Refuse(" ## No valid Target selected for export ## ", false);
    return false;
  }
  ExpBase::Username[0] = 0;
  const int32_t format = s.ExportTarget;
  const bool full = st.ExportFull;
  const double startTime = s.StartTime;
  const double endTime = s.EndTime;
  const double fixedXmin = s.FixedXmin;
  const double fixedXmax = s.FixedXmax;
  const double pageNumber = st.PageNumber;
  if (full) {
    if (format == 3) {
      Refuse("\"Export Full Sweeps\" not available for PICT !", true);
      return false;
    }
    s.StartTime = 0.0;
    s.EndTime = 1.0;
    // A fixed window is the page: it starts at the sweep's start with its
    // width kept, as each next page does, so the pages cover every sample
    // once from the first.
    if (s.FixedXWidth) {
      s.FixedXmax = fixedXmax - fixedXmin;
      s.FixedXmin = 0.0;
    }
    if (!s.OverlayTraces && h.TargetLevel < 4 && format != 0 && format != 2 && format != 5) {
      TermIO::WriteAlertLine("\"Export Full Sweeps\" requires \"Overlay Traces\" on.");
      s.OverlayTraces = true;
    }
    Display::Last.Valid = false;
    ExpASCII::BeginFullPages();
  }
  ExpBase::Exporting = true;
  ExpBase::TargetLevel = h.TargetLevel;
  ExpBase::IOHandle.isOpen = false;
  ExpBase::DiscardOutput();
  ExpBase::SkippedSweeps = ExpBase::ReadableSweeps = 0;
  ExpBase::WritingOK = true;
  ExpBase::NewSeries = true;
  ExpBase::OldAsyncUpdates = ModDialogLoop::AllowAsyncUpdates;
  const bool asyncUpdates = ExpBase::OldAsyncUpdates;
  // The printer draws at once; a file writer wipes when its file is
  // named, so that a refused name leaves the windows as they were.
  ExpBase::WipePending = format != 4;
  if (!ExpBase::WipePending) Display::Wipe();
  OnlineExport::ResetSomethingToExport();

  RunWriter(format);
  const bool wiped = !ExpBase::WipePending;
  ExpBase::WipePending = false;
  if (ExpBase::SkippedSweeps > 0) {
    // Each skipped sweep is named in the Notebook already.
    char line[96] = "Export: ";
    Decode::Integer(ExpBase::SkippedSweeps, line, 0);
    Strings::Concat(line, Strings::CStr::Z(ExpBase::SkippedSweeps == 1 ? " sweep" : " sweeps"));
    Strings::Concat(line, Strings::CStr::Z(ExpBase::ReadableSweeps > 0 ? " skipped, the others written."
                                                                      : " skipped, none written."));
    TermIO::WriteAlertLine(line);
  }

  // A writer that left its file open did not finish it.
  // abandons the unfinished file: the failure behind it is reported by the export
  (void)ExpBase::CloseFile(false);
  if (full) {
    // The pages moved the window: the user's comes back.
    ExpASCII::EndFullPages();
    s.StartTime = startTime;
    s.EndTime = endTime;
    s.FixedXmin = fixedXmin;
    s.FixedXmax = fixedXmax;
    st.PageNumber = pageNumber;
    Display::UpdatePageNumber();
  }
  if (wiped) ShowLastExported(full);
  ExpBase::Exporting = false;
  DialogUt::RestoreAsyncUpdates(asyncUpdates);
  MenuBar::Update();
  return ExpBase::Error[0] == 0;
}

void DoPrint() {
  Setup::SettingsRecord& s = Setup::Settings;
  const int8_t target = s.ExportTarget;
  const int8_t online = s.ExportOnline;
  const bool sweep = s.ExportSweep;
  s.ExportTarget = 4;
  s.ExportOnline = 1;
  s.ExportSweep = true;
  // the export reports its own failure (alert and Notebook line)
  (void)DoExport();
  s.ExportTarget = target;
  s.ExportOnline = online;
  s.ExportSweep = sweep;
  MenuBar::Update();
}

void Shutdown() {
  // abandons the unfinished file: the failure behind it is reported by the export
  if (ExpBase::IOHandle.isOpen) (void)ExpBase::CloseFile();
}

void InitAllModules() {
  ExpBase::InitModule();
  ExpPrinter::InitModule();
}

void InstallExportCalls() {
  ExportCalls::SetProcs(ExportCalls::Procs{
      .SelectFile = ExpASCII::SelectFile,
      .AddWork = ExpASCII::AddWork,
      .ConcatNDigits = ExpASCII::ConcatNDigits,
      .GetDataOffsets = [](Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                           int32_t& first, int32_t& count) {
        return ExpASCII::GetDataOffsets(series, sweep, trace, first, count);
      },
      .CountNotebookLines = ExpASCII::CountNotebookLines,
      .AppendLongrealArrayTags = MatFile::AppendLongrealArrayTags,
      .AppendLongReal = MatFile::AppendLongReal,
      .WriteScratch = MatFile::WriteScratch,
      .MakeGraphName = OnlineExport::MakeGraphName,
      .AddFunctionName = OnlineExport::AddFunctionName,
      .AppendWaveEnd = OnlineExport::AppendWaveEnd,
      .PrintGraphs = ExpPrinter::PrintGraphs,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallExportCalls();
  ExpBase::ModuleInit();
  ExpASCII::ModuleInit();
  ExpMatLab::ModuleInit();
  ExpIgor::ModuleInit();
  ExpPict::ModuleInit();
  OnlineExport::ModuleInit();
  ExpPrinter::ModuleInit();
}

}  // namespace Export
