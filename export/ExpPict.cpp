// ExpPict: see ExpPict.h.
#include "export/ExpPict.h"

#include <string>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/OnlineExport.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"

namespace ExpPict {

namespace {

Setup::SettingsRecord& Set() { return Setup::Settings; }

// The folder the pictures go to (with its separator).
std::string Folder;

// head, "_" and the target id (the records' own counts, as in the other
// exports' names), ".Pict".
std::string PictureName(const std::string& head, const GroupRecord* group, const SeriesRecord* series,
                        const SweepRecord* sweep = nullptr, const TraceRecord* trace = nullptr) {
  char id[64] = {};
  DialogUt::AppendTargetID(id, group, series, sweep, trace);
  return Folder + head + "_" + id + ".Pict";
}

// TRUE when the window is (or was brought) to the front.
bool ForceToFront(DialogTypes::DialogRecord& dialog) {
  if (dialog.open && dialog.active) return true;
  if (!dialog.open || !ModDialog::BringToFront(dialog)) return false;
  ModDialog::Update(dialog);
  return true;
}

// A plus in the grid colour at the second corner of the surface's coordinates.
void DrawPositioningMarker(Graphics::GraphicsWindow* surface) {
  const Setup::RGB grid = Set().GridRGB;
  Graphics::SetRGBForeColor(surface, Graphics::RGBColor{grid.red, grid.green, grid.blue});
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  Graphics::GetScaling(surface, x0, y0, x1, y1);
  Graphics::SetMarker(surface, Graphics::MarkerPlus);
  Graphics::Marker(surface, x1, y1);
}

// Records what draw() puts on the surface into the picture file; TRUE when
// the drawing succeeded and the file was written.
template <typename Draw>
bool Record(Graphics::GraphicsWindow* surface, const std::string& file, Draw draw) {
  if (surface == nullptr || !Graphics::SetOutputDevice(surface, Graphics::DevicePictureFile, file.c_str())) {
    return false;
  }
  const bool drawn = draw();
  if (drawn) DrawPositioningMarker(surface);
  // Back to the screen: this writes the file.
  const bool written = Graphics::SetOutputDevice(surface, Graphics::DeviceScreen, nullptr);
  return drawn && written;
}

bool MarkedOnly() { return StimBase::State.OnlyMarked; }

bool WriteSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetWaitOrWatchCursor();
  if (MarkedOnly() && !ExpBase::HasMarkedChildren(sweep)) return true;
  if (!ExpASCII::SweepReadable(sweep)) return true;
  if (!TreeProcs::DisplaySweep(group, series, sweep)) return false;
  if (!Set().ExportSweep) return true;
  const std::string file = PictureName(ExpBase::FileBody, group, series, sweep);
  if (!ForceToFront(OsciDialog::Dialog)) return false;
  return Record(Display::GetOnScreenWindow(), file, [&] {
    Display::Last.Valid = false;  // nothing of an earlier sweep
    return Display::Sweep(group, series, sweep, true, false, false);
  });
}

bool WriteTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  if (!Set().ExportSweep || (MarkedOnly() && !Tree::GetMark(trace)) || !Display::IsVisible(trace)) return true;
  if (!Display::Trace(group, series, sweep, trace, true)) return false;
  const std::string file = PictureName(ExpBase::FileBody, group, series, sweep, trace);
  if (!ForceToFront(OsciDialog::Dialog)) return false;
  return Record(Display::GetOnScreenWindow(), file,
                [&] { return Display::Trace(group, series, sweep, trace, true); });
}

// Analysis window 1 or 2 of a series, when it was plotted.
bool ExportOnline(GroupRecord* group, SeriesRecord* series, int32_t graph) {
  if (graph != 1 && graph != 2) return false;
  if (!OnlineRun::HasGraph(graph - 1)) return true;
  DialogTypes::DialogRecord& dialog = graph == 1 ? OnlineGraphs::GraphDialog1 : OnlineGraphs::GraphDialog2;
  if (!ForceToFront(dialog)) return false;
  DialogTypes::DialogItem* item = DialogTypes::ItemOf(dialog, OnlineGraphs::GraphItem);
  Graphics::GraphicsWindow* surface = item != nullptr ? item->part.window.graphics : nullptr;
  const std::string file = PictureName(graph == 1 ? "Analysis1" : "Analysis2", group, series);
  return Record(surface, file, [graph] {
    OnlineRun::DrawLast(graph);
    return true;
  });
}

bool WriteSeries(GroupRecord* group, SeriesRecord* series, void*) {
  TreeProcs::MoveSelection(group, series, 2);
  if (!ForAll::InSeries(group, series, &WriteSweep, nullptr)) return false;
  if (!OnlineExport::ExportOnline(series, 1)) return true;
  return ExportOnline(group, series, 1) && ExportOnline(group, series, 2);
}

bool WriteGroup(GroupRecord* group, void*) {
  TreeProcs::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  return ForAll::InGroup(group, &WriteSeries, nullptr);
}

}  // namespace

void DoExport() {
  const int32_t cursor = Mouse::GetCursorShape();
  if (!ExpASCII::SelectFile("PICT folder", "")) return;
  Setup::SettingsRecord& s = Set();
  const bool grayBack = s.GrayBackTrace, overlayTraces = s.OverlayTraces, overlaySweeps = s.OverlaySweeps,
             overlayAll = s.OverlayAll;
  s.GrayBackTrace = s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = false;
  char folder[256] = {};
  // The chosen name is the folder's, without an extension to cut: that of
  // a data file "Cell.2.dat" is "Cell.2" (cut again, every "Cell.N" would
  // share the folder "Cell").
  Strings::Assign(folder, Strings::CStr(ExpBase::FileName));
  Strings::Concat(folder, Strings::CStr(IOBase::Separator));
  Folder = folder;
  bool shown = false;
  if (!IOFiles::CreateDirectory(folder) || !IOFiles::SetDirectory(folder)) {
    ExpBase::ErrorMessage("Creating folder", true, true);
  } else {
    RunControl::StartRunning("exporting");
    shown = true;
    TreeProcs::MoveTreeLevel();
    DialogUt::BlockAsyncUpdates(ExpBase::OldAsyncUpdates);
    DialogUt::UpdateAll();
    TreeHandle& h = StimBase::State.DataFile;
    bool ok = false;
    switch (ExpBase::TargetLevel) {
      case 0: ok = ForAll::InRoot(h.ViveroRoot, &WriteGroup, nullptr); break;
      case 1: ok = WriteGroup(h.Group, nullptr); break;
      case 2: ok = WriteSeries(h.Group, h.Series, nullptr); break;
      case 3: ok = WriteSweep(h.Group, h.Series, h.Sweep, nullptr); break;
      case 4: ok = WriteTrace(h.Group, h.Series, h.Sweep, h.Trace); break;
      default: ExpBase::ErrorMessage("Illegal Tree level.", false, false); break;
    }
    if (ok && ExpBase::TargetLevel >= 0 && ExpBase::TargetLevel <= 2) ok = OnlineExport::Export(nullptr, 2);
    // Every sweep of the target skipped: no picture shows a sample of it.
    ok = ok && !ExpBase::OnlySkipped();
    if (ok) {
      TreeProcs::MoveLeft(ExpBase::TargetLevel);
    } else {
      ExpBase::ErrorMessage("Problems generating PICT files.", false, true);
    }
    if (!IOFiles::SetDirectory(Strings::CStr(s.CommonPath))) ExpBase::ErrorMessage("Setting path", true, true);
  }
  s.GrayBackTrace = grayBack;
  s.OverlayTraces = overlayTraces;
  s.OverlaySweeps = overlaySweeps;
  s.OverlayAll = overlayAll;
  if (shown) RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ExpASCII::ModuleInit();
  Display::ModuleInit();
}

}  // namespace ExpPict
