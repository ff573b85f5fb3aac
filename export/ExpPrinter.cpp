// ExpPrinter: see ExpPrinter.h.
#include "export/ExpPrinter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "base/IOBase.h"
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
#include "ui/windows/Mouse.h"
#include "ui/windows/Printer.h"

namespace ExpPrinter {

// Prints the selected tree target, the analysis graphs or one single graph into a grid of cells on
// printer pages. The tree functions raise NewPageRequired when they want a fresh cell, and the
// next trace to be drawn calls NextPage, which opens the job on first use and moves PrinterWindow
// onto the cell. On the way back up, the level that owns the cell adds title and frame. Print,
// PrintGraphs and PrintActiveGraph all start with ResetState and finish with PrintPage(true),
// which closes the job. The module state is shared, so a second print is refused while one is
// open.
Graphics::GraphicsWindow* PrinterWindow = nullptr;
// Number of the next cell to fill on the current sheet, counted from 1. With 2 rows and 3 columns
// it runs from 1 to 6, and at 7 NextPage first turns the sheet.
int32_t PageIndex = 1;
// A request for a new cell, which need not mean a new sheet. NextPage clears it.
bool NewPageRequired = false;
// True while the current cell still lacks its frame. NextPage raises it and PrintFrame lowers it,
// even with frames switched off, so an outer level does not finish the same cell twice.
bool NewFrameRequired = false;
// Tells OfflineAnalysis that a new series begins. PrintSeries raises it, and the first sweep that
// is not skipped lowers it once analysed.
bool NewAnalSeries = false;
// Set when the user cancelled or an error was already shown; it keeps the general "Error while
// printing." from following.
bool Aborted = false;
// 0 prints traces without analysis, 1 analyses without putting traces on paper, 2 does both and
// prints a series' own graphs after its traces.
uint8_t PrintPhase = 0;
bool PropertiesSet = false;

namespace {

// The current cell in page coordinates (the parent's 0..1).
double cellX0 = 0, cellY0 = 0, cellX1 = 1, cellY1 = 1;

Setup::SettingsRecord& Set() { return Setup::Settings; }
Setup::PrinterParamsRecord& Params() { return Setup::Settings.PrinterParams; }
// The four margins are fractions of the page, stored in the order left, right, top, bottom.
double LeftMargin() { return Params().Margins[0]; }
double RightMargin() { return Params().Margins[1]; }
double TopMargin() { return Params().Margins[2]; }
double BottomMargin() { return Params().Margins[3]; }
// Rows and columns of 0 or less from a settings file would divide by zero.
int32_t Rows() { return std::max<int32_t>(Params().Values[0], 1); }
int32_t Columns() { return std::max<int32_t>(Params().Values[1], 1); }

const Graphics::RGBColor kBlack = {0, 0, 0};

// Remembers the rectangle, because PrintHeader later shrinks the cell relative to it. The scaling
// is set to 0..1 again after each move, so drawing coordinates are relative to the cell.
void PlaceCell(double x0, double y0, double x1, double y1) {
  cellX0 = x0;
  cellY0 = y0;
  cellX1 = x1;
  cellY1 = y1;
  Graphics::ResizeWindow(PrinterWindow, x0, y0, x1, y1);
  Graphics::SetScaling(PrinterWindow, 0.0, 0.0, 1.0, 1.0);
}

std::string DataFileBody() {
  char name[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(StimBase::State.DataFile.DataFileName), name);
  IOBase::StripExtension(name);
  return name;
}

int32_t TargetLevel() { return ExpBase::TargetLevel; }

// StimIndex counts from 1; a smaller value or a missing stimulus tree gives null, which is passed
// on to the analysis as it is.
StimulationRecord* StimulationOf(const SweepRecord* sweep) {
  TreeHandle& h = StimBase::State.DataFile;
  if (sweep == nullptr || h.StimRoot == nullptr || sweep->StimIndex < 1) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
}

// Graph kinds: 0 all graphs, 1 those not overlaid across series (printed
// after each series), 2 those overlaid (printed once at the end).
bool WindowCounts(int32_t window, int32_t kind) {
  if (kind == 2) return OnlineExport::OverlayInGraphs(window, true);
  if (kind == 1) return OnlineExport::OverlayInGraphs(window, false);
  return true;
}

// Whether window 1 or 2 holds active graphs of the kind to print.
bool ActiveOnlineGraphs(int32_t kind, bool& window1, bool& window2) {
  // Cleared first, so both outputs are defined on the early return too.
  window1 = window2 = false;
  if (!OnlineExport::SomethingToExport(kind)) return false;
  bool used1 = false, used2 = false;
  OnlineRun::SetActive(used1, used2);
  window1 = used1 && WindowCounts(1, kind);
  window2 = used2 && WindowCounts(2, kind);
  return window1 || window2;
}

// The analysis graphs of the kind, a cell per analysis window; the Root's
// window bytes restrict what is drawn and are always put back.
bool PrintOnline(SeriesRecord* series, int32_t kind) {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  // Without an analysis there is nothing to print, which is not a failure.
  if (root == nullptr) return true;
  uint8_t saved[OnlineGraphs16];
  std::copy(root->GraphWindow, root->GraphWindow + OnlineGraphs16, saved);
  // Slot 0 stands for no window and stays false, so a graph's window byte 1 or 2 can be used as
  // the index directly.
  const bool overlaid[3] = {false, kind == 2 && OnlineExport::OverlayInGraphs(1, true),
                            kind == 2 && OnlineExport::OverlayInGraphs(2, true)};
  const bool plain[3] = {false, kind == 1 && OnlineExport::OverlayInGraphs(1, false),
                         kind == 1 && OnlineExport::OverlayInGraphs(2, false)};
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
    const uint8_t w = root->GraphWindow[g];
    // Only an active graph that is assigned to a window and has a newest entry of 0 or above is a
    // candidate for drawing.
    const bool holds = d.Active && w != 0 && d.Newest >= 0;
    bool keep = holds;
    if (holds && (w == 1 || w == 2)) {
      if (kind == 2) keep = overlaid[w];
      if (kind == 1) keep = plain[w];
    }
    // A window byte of 0 takes the graph out of this print; the saved bytes come back at the end.
    if (!keep) root->GraphWindow[g] = 0;
  }
  if (series != nullptr) Strings::Assign(ExpBase::Username, Strings::CStr(series->UserName));
  bool ok = true;
  bool window1 = false, window2 = false;
  if (ActiveOnlineGraphs(kind, window1, window2)) {
    StimBase::State.Printing = true;
    OnlineGraphs::StartPrinting();
    for (int32_t w : {1, 2}) {
      // If window 1 found no page, window 2 is not tried. The loop runs out instead of returning,
      // so that EndPrinting, the Printing flag and the saved window bytes are still dealt with
      // below.
      if ((w == 1 && !window1) || (w == 2 && (!window2 || !ok))) continue;
      if (!NextPage()) {
        ok = false;
        continue;
      }
      PrintFrame();
      // Comes after the frame on purpose: the frame encloses the full cell, then the header
      // shrinks the cell so that the graph is drawn below the comment.
      if (series != nullptr) PrintHeader("", Strings::CStr(series->Comment), true);
      OnlineRun::PrintGraph(series, PrinterWindow, w);
    }
    OnlineGraphs::EndPrinting();
    StimBase::State.Printing = false;
  }
  std::copy(saved, saved + OnlineGraphs16, root->GraphWindow);
  return ok;
}

// The graph selected in the Analysis window, alone in its cell.
bool DoPrintActiveGraph(const char* message) {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  const int32_t active = OnlineBase::ActiveGraphIndex;
  // The selected graph must be active and assigned to a window, otherwise no job is opened at all.
  if (root == nullptr || !OnlineGraphs::GraphActive(active) || root->GraphWindow[active] == 0) {
    ExpBase::ErrorMessage(Strings::CStr::Z(message), false, true);
    Aborted = true;  // said already: no "Error while printing." after it
    return false;
  }
  OnlineGraphDescriptor* descr = OnlineGraphs::GraphDescr;
  // One entry that is switched on is enough to mark the graph as active for drawing.
  for (const OnlineEntryRecord& e : OnlineBase::OnlineMethod->Graph[active].Entry) {
    if (e.On) descr[active].Active = true;
  }
  uint8_t saved[OnlineGraphs16];
  std::copy(root->GraphWindow, root->GraphWindow + OnlineGraphs16, saved);
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (g == active) continue;
    root->GraphWindow[g] = 0;
    descr[g].Active = false;
  }
  OnlineGraphs::StartPrinting();
  const bool ok = NextPage();
  if (ok) {
    PrintFrame();
    // The window number is taken from the saved copy, the state before the other graphs were taken
    // out.
    OnlineRun::PrintGraph(nullptr, PrinterWindow, saved[active]);
  }
  OnlineGraphs::EndPrinting();
  std::copy(saved, saved + OnlineGraphs16, root->GraphWindow);
  return ok;
}

// The module state at the start of a print.
void ResetState() {
  // A pending cell request makes the first drawn trace call NextPage, and the null window makes
  // that call open the job. Callers must have checked that no print is open, since the pointer is
  // dropped here without closing anything.
  PrinterWindow = nullptr;
  NewPageRequired = true;
  NewFrameRequired = false;
  NewAnalSeries = true;
  Aborted = false;
}

bool PrintTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  TreeProcs::MoveSelection(sweep, trace, 4);
  // A trace that is not printed is still loaded, and a failed load stops the walk.
  if (!Display::IsVisible(trace) || (StimBase::State.OnlyMarked && !Tree::GetMark(trace))) {
    return Display::LoadTrace(series, sweep, trace, true);
  }
  Strings::Assign(ExpBase::Username, Strings::CStr(series->UserName));
  // A trace has a cell to itself when it is the target or when traces are not overlaid.
  const bool own = TargetLevel() == 4 || !Set().OverlayTraces;
  if (own) NewPageRequired = true;
  // The trace goes to the screen first; in phase 1 that is all that happens to it.
  if (!Display::Trace(group, series, sweep, trace, true)) return false;
  if (PrintPhase == 1) return true;
  // Only a trace target goes round this loop again, once per page of the sweep. For higher targets
  // the function returns after one drawing and PrintSweep turns the pages.
  for (;;) {
    // Kept before NextPage clears the flag, because DoTrace has to know whether it draws into a
    // fresh cell.
    const bool newCell = NewPageRequired;
    if (NewPageRequired && !NextPage()) return false;
    StimBase::State.Printing = true;
    const bool drawn = Display::DoTrace(PrinterWindow, group, series, sweep, trace, newCell, true, false);
    StimBase::State.Printing = false;
    if (!drawn || TargetLevel() != 4) return true;
    if (NewFrameRequired && own) {
      PrintTitleAndComment(group, series, sweep, trace, 4);
      PrintFrame();
    }
    if (!ExpASCII::SetNextPage(sweep, trace)) return true;
    // Overlaid pages stay in the same cell; otherwise each page gets a new cell and a cleared
    // screen.
    if (!Set().OverlayPages) {
      NewPageRequired = true;
      Display::Erase(true, false);
    }
    if (!Display::Trace(group, series, sweep, trace, true) || RunControl::Aborted()) return false;
  }
}

bool PrintSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetCursorShape(Mouse::kWatch);
  TreeProcs::MoveSelection(series, sweep, 3);
  // An unmarked sweep is still visited when something below it is marked.
  if (StimBase::State.OnlyMarked && !ExpBase::HasMarkedChildren(sweep) && !Tree::GetMark(sweep)) return true;
  const bool own = TargetLevel() == 3 || !Set().OverlaySweeps;
  if (own) NewPageRequired = true;
  ExpASCII::SetStartPage(sweep, nullptr);
  OsciDialog::UpdateStatistics(group, series, sweep, nullptr, Tree::Entries(series));
  // Results are gathered in phases 1 and 2 only, and not for a single sweep or trace.
  bool analyse = PrintPhase != 0 && TargetLevel() <= 2;
  for (;;) {
    if (!ForAll::InSweep(group, series, sweep, &PrintTrace, nullptr, false)) return false;
    Display::Last.SweepComplete = true;
    if (PrintPhase != 1 && NewFrameRequired && own) {
      PrintTitleAndComment(group, series, sweep, nullptr, 3);
      PrintFrame();
    }
    // The analysis graphs gather the sweep's results (once a sweep, not
    // once a page).
    if (analyse) OnlineRun::OfflineAnalysis(series, sweep, StimulationOf(sweep), NewAnalSeries, true);
    analyse = false;
    NewAnalSeries = false;
    // Sweeps that share a cell print just their start page. Further pages follow only in a full
    // export of a sweep with its own cell.
    if (PrintPhase == 1 || !own || !StimBase::State.ExportFull) break;
    // The first trace stands for the whole sweep when the next page is chosen; a sweep without
    // traces ends here.
    TraceRecord* first = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    if (first == nullptr || !ExpASCII::SetNextPage(sweep, first)) break;
    if (!Set().OverlayPages) {
      NewPageRequired = true;
      Display::Erase(true, false);
    }
  }
  NewAnalSeries = false;
  return true;
}

bool PrintSeries(GroupRecord* group, SeriesRecord* series, void*) {
  TreeProcs::MoveSelection(group, series, 2);
  if (StimBase::State.OnlyMarked && !ExpBase::HasMarkedChildren(series) && !Tree::GetMark(series)) return true;
  NewAnalSeries = true;
  if (!Set().OverlayAll) NewPageRequired = true;
  if (!ForAll::InSeries(group, series, &PrintSweep, nullptr)) return false;
  // A cell shared by several series is left open for the group or root to finish, unless the
  // series itself is the target. A cell already framed by its sweep is not touched again.
  if (NewFrameRequired && PrintPhase != 1 && (!Set().OverlayAll || TargetLevel() == 2)) {
    PrintTitleAndComment(group, series, nullptr, nullptr, 2);
    PrintFrame();
  }
  bool window1 = false, window2 = false;
  // The graphs belonging to this series alone follow its traces. Those overlaid across series wait
  // until Print has finished the tree walk.
  if ((PrintPhase == 1 || PrintPhase == 2) && ActiveOnlineGraphs(1, window1, window2)) {
    NewPageRequired = true;
    if (!PrintOnline(series, 1)) return false;
    if (NewFrameRequired && (!Set().OverlayAll || TargetLevel() == 2)) PrintFrame();
  }
  return true;
}

bool PrintGroup(GroupRecord* group, void*) {
  TreeProcs::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  if (StimBase::State.OnlyMarked && !ExpBase::HasMarkedChildren(group) && !Tree::GetMark(group)) return true;
  if (!Set().OverlayAll) NewPageRequired = true;
  if (!ForAll::InGroup(group, &PrintSeries, nullptr)) return false;
  if (NewFrameRequired && (!Set().OverlayAll || TargetLevel() == 1)) {
    // In phase 1 no traces are on paper, so the cell gets a frame but no title.
    if (PrintPhase != 1) PrintTitleAndComment(group, nullptr, nullptr, nullptr, 1);
    PrintFrame();
  }
  return true;
}

bool PrintRoot() {
  if (!ForAll::InRoot(StimBase::State.DataFile.ViveroRoot, &PrintGroup, nullptr)) return false;
  // A cell still unframed here was left open by the levels below, as happens when all series are
  // overlaid.
  if (NewFrameRequired) {
    if (PrintPhase != 1) PrintTitleAndComment(nullptr, nullptr, nullptr, nullptr, 0);
    PrintFrame();
  }
  return true;
}

}  // namespace

// Rows, columns, font and size pass through 32-bit locals and are written back only when the
// dialog succeeded, so a cancel keeps the stored values of these four.
bool PagePropertiesTraces() {
  Setup::PrinterParamsRecord& p = Params();
  int32_t rows = p.Values[0], columns = p.Values[1], font = p.Font, size = p.FontSize;
  double analysisHeight = 0.0;
  if (!Printer::GetSettings(true, false, "Print Frame", "Print Comment", p.PrintFrame, p.PrintComment, rows, columns,
                            font, size, p.Margins[0], p.Margins[1], p.Margins[2], p.Margins[3], analysisHeight)) {
    return false;
  }
  p.Values[0] = static_cast<int16_t>(rows);
  p.Values[1] = static_cast<int16_t>(columns);
  p.Font = static_cast<int16_t>(font);
  p.FontSize = static_cast<int16_t>(size);
  PropertiesSet = true;
  return true;
}

// Opens job, page and window in this order. Each failure closes what was already opened, in
// reverse, and leaves PrinterWindow null, so PrintPage(true) has nothing more to close.
bool StartPrinting() {
  // A print the user starts asks the page properties and shows the print
  // dialog; protocols and remote commands (alerts off) print with the
  // stored properties and no dialog at all.
  const bool dialogs = StimBase::State.ShowAlerts;
  if (dialogs && !PagePropertiesTraces()) {
    Aborted = true;
    return false;
  }
  // When a quiet job fails, Aborted stays false and the caller reports the error.
  if (!(dialogs ? Printer::NewJob() : Printer::NewQuietJob())) {
    Aborted = dialogs;  // a cancelled dialog stays silent
    return false;
  }
  if (!Printer::StartPage(Display::GetOnScreenWindow())) {
    (void)Printer::CloseJob();  // the failure is reported by the caller; nothing was printed
    return false;
  }
  // This first rectangle is provisional: NextPage, which calls this function, places the window on
  // its cell right afterwards.
  PrinterWindow = Graphics::CreateWindow(Printer::PageWindow(), 0.1, 0.0, 1.0, 1.0);
  if (PrinterWindow == nullptr) {
    (void)Printer::ClosePage();  // the failure is reported by the caller; nothing was printed
    (void)Printer::CloseJob();  // the failure is reported by the caller; nothing was printed
    return false;
  }
  PageIndex = 1;
  return true;
}

// Cells fill row by row from the top left, with y growing upwards. Example with 2 rows, 2 columns,
// all margins 0.1 and GlpMode off: index 3 gives k 2, column 0, row 1, w and h 0.4, so x runs from
// 0.1 to 0.476 and y from 0.116 to 0.5.
void CellRectangle(int32_t index, double& x0, double& y0, double& x1, double& y1) {
  const int32_t rows = Rows(), columns = Columns();
  // An index below 1 is taken as the first cell, and the remainder by rows keeps one beyond the
  // grid on the page.
  const int32_t k = std::max(index, 1) - 1;
  const int32_t column = k % columns, row = (k / columns) % rows;
  const double w = (1.0 - LeftMargin() - RightMargin()) / columns;
  double h = (1.0 - TopMargin() - BottomMargin()) / rows;
  // Rows are stacked from the top, so this leaves 4 percent of the usable height free at the
  // bottom, where PrintPage writes the user name.
  if (StimBase::State.GlpMode) h *= 0.96;
  // The gap between neighbours is taken out of the cell itself; a single column or row uses its
  // full share.
  const double width = columns > 1 ? 0.94 * w : w;
  const double height = rows > 1 ? 0.96 * h : h;
  x0 = LeftMargin() + w * column;
  y1 = 1.0 - TopMargin() - h * row;
  x1 = x0 + width;
  y0 = y1 - height;
}

bool NextPage() {
  if (PrinterWindow == nullptr && !StartPrinting()) return false;
  // A full sheet is ejected before the rectangle is computed, because PrintPage sets PageIndex
  // back to 1 and the new cell must be the first one.
  if (PageIndex > Rows() * Columns() && !PrintPage(false)) return false;
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  CellRectangle(PageIndex, x0, y0, x1, y1);
  ++PageIndex;
  PlaceCell(x0, y0, x1, y1);
  NewPageRequired = false;
  NewFrameRequired = true;
  return true;
}

bool PrintPage(bool last) {
  const bool open = PrinterWindow != nullptr;
  // PageIndex above 1 means at least one cell of this sheet was used. The window is widened to the
  // whole area inside the margins so that the name lands in its lower left corner; it is not moved
  // back, as the next cell or the closing of the job follows.
  if (open && StimBase::State.GlpMode && PageIndex > 1) {
    PlaceCell(LeftMargin(), BottomMargin(), 1.0 - RightMargin(), 1.0 - TopMargin());
    Graphics::SetFont(PrinterWindow, Params().Font, Params().FontSize, 0);
    Graphics::SetRGBForeColor(PrinterWindow, kBlack);
    Graphics::Text(PrinterWindow, 0.0, 0.0, Strings::CStr(ExpBase::Username));
  }
  bool ok = true;
  if (open) {
    if (last) ok = FinishPrinting();
    else ok = Printer::NewPage();
  }
  PageIndex = 1;
  return ok;
}

// The window is removed before its page is closed. CloseJob stands first in the last expression so
// that the job is closed even when closing the page failed.
bool FinishPrinting() {
  if (PrinterWindow == nullptr) return true;
  Graphics::RemoveWindow(PrinterWindow);
  PrinterWindow = nullptr;
  const bool ended = Printer::ClosePage();
  return Printer::CloseJob() && ended;
}

void PrintHeader(Strings::CStr title, Strings::CStr comment, bool shrink) {
  if (PrinterWindow == nullptr) return;
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  Graphics::GetScaling(PrinterWindow, x0, y0, x1, y1);
  double step = 1.3 * Graphics::TextHeight(PrinterWindow);
  // Makes the lines run from the top edge into the cell whichever way the y axis points.
  if (y0 > y1) step = -step;
  const double x = x0 + 0.1 * (x1 - x0);
  double y = y1;
  Graphics::SetRGBForeColor(PrinterWindow, kBlack);
  if (Strings::Length(title) > 0) {
    y -= step;
    Graphics::Text(PrinterWindow, x, y, title);
  }
  if (Params().PrintComment && Strings::Length(comment) > 0) {
    y -= step;
    Graphics::Text(PrinterWindow, x, y, comment);
    if (shrink) {
      y -= 0.5 * step;
      // The share of the cell height left below the text. With y from 0 to 1, a step of 0.05 and a
      // comment but no title, y ends at 0.925, so the cell keeps its lower 92.5 percent.
      const double f = (y - y0) / (y1 - y0);
      PlaceCell(cellX0, cellY0, cellX1, cellY0 + f * (cellY1 - cellY0));
    }
  }
}

void TargetTitle(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t level,
                 Strings::Str title, Strings::Str comment) {
  const std::string body = DataFileBody();
  Strings::AssignStd(title, body.empty() ? std::string("Root_") : body + "_");
  // Records below the wanted level are passed as null, so a series title carries no sweep or trace
  // number even if the caller has them.
  DialogUt::AppendTargetID(title, level >= 1 ? group : nullptr, level >= 2 ? series : nullptr,
                           level >= 3 ? sweep : nullptr, level >= 4 ? trace : nullptr);
  // When each page has its own cell, the page number tells the titles apart: page 3 adds "/3".
  if (StimBase::State.ExportFull && !Set().OverlayPages) {
    Strings::Concat(title, "/");
    Strings::Concat(title, Strings::CStr::Of(std::to_string(std::lround(StimBase::State.PageNumber))));
  }
  Strings::Assign(comment, "");
  // A group shows its own text; series, sweeps and traces all show the comment of the series, and
  // the root shows none.
  if (level == 1 && group != nullptr) Strings::Assign(comment, Strings::CStr(group->GroupText));
  if (level >= 2 && series != nullptr) Strings::Assign(comment, Strings::CStr(series->Comment));
}

void PrintTitleAndComment(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                          int32_t level) {
  char title[128] = {}, comment[128] = {};
  TargetTitle(group, series, sweep, trace, level, title, comment);
  PrintHeader(title, comment, false);
}

void PrintFrame() {
  if (PrinterWindow != nullptr && Params().PrintFrame) {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    Graphics::GetScaling(PrinterWindow, x0, y0, x1, y1);
    Graphics::SetRGBForeColor(PrinterWindow, kBlack);
    Graphics::Rectangle(PrinterWindow, x0, y0, x1, y1);
  }
  NewFrameRequired = false;
}

void Print() {
  if (PrinterWindow != nullptr || StimBase::State.Printing) {
    ExpBase::ErrorMessage("Cannot print: already printing.", false, true);
    return;
  }
  // Must come after the check above, since resetting would lose the window of a print in progress.
  ResetState();
  const int32_t cursor = Mouse::GetCursorShape();
  Setup::SettingsRecord& s = Set();
  const bool traces = s.ExportSweep;
  const bool analysis = OnlineBase::OnlineRoot != nullptr && TargetLevel() <= 2 && s.ExportOnline != 0;
  if (!traces && !analysis) {
    ExpBase::ErrorMessage("Neither Traces nor Analysis to print!", false, true);
    return;
  }
  // Saved because a full export forces traces to share a cell while each sweep gets its own; the
  // user's choice returns after the print.
  const bool overlayTraces = s.OverlayTraces, overlaySweeps = s.OverlaySweeps, overlayAll = s.OverlayAll;
  if (StimBase::State.ExportFull) {
    s.OverlayTraces = true;
    s.OverlaySweeps = false;
    s.OverlayAll = false;
    OsciDialog::UpdateOverlays();
  }
  RunControl::StartRunning("printing");
  TreeProcs::MoveTreeLevel();
  bool asyncUpdates = false;
  DialogUt::BlockAsyncUpdates(asyncUpdates);
  DialogUt::UpdateAll();
  TreeHandle& h = StimBase::State.DataFile;
  // Phase 1 analyses without drawing traces; phase 2 prints the traces and
  // after each series its graphs that are not overlaid across series.
  const uint8_t treePhase = !traces ? 1 : s.OverlayAll ? 0 : analysis ? 2 : 0;
  PrintPhase = 0;
  bool ok = false, graphs = false;
  switch (TargetLevel()) {
    case 0:
    case 1:
      graphs = true;
      PrintPhase = treePhase;
      ok = TargetLevel() == 0 ? PrintRoot() : PrintGroup(h.Group, nullptr);
      if (ok && analysis && PrintPhase != 1) {
        PrintPhase = 1;
        ok = TargetLevel() == 0 ? PrintRoot() : PrintGroup(h.Group, nullptr);
      }
      break;
    case 2:
      graphs = true;
      // A single series is walked once, so traces and analysis are handled in the same pass.
      PrintPhase = !traces ? 1 : analysis ? 2 : 0;
      ok = PrintSeries(h.Group, h.Series, nullptr);
      break;
    // Sweep and trace targets keep phase 0 from above and print no analysis graphs.
    case 3: ok = PrintSweep(h.Group, h.Series, h.Sweep, nullptr); break;
    case 4:
      ExpASCII::SetStartPage(h.Sweep, h.Trace);
      ok = PrintTrace(h.Group, h.Series, h.Sweep, h.Trace, nullptr);
      break;
    default:
      Aborted = true;
      ExpBase::ErrorMessage("Illegal tree level.", false, true);
      break;
  }
  bool window1 = false, window2 = false;
  // Graphs overlaid across series are complete only after the whole walk, so they are printed last
  // and not after a failure.
  if (ok && graphs && ActiveOnlineGraphs(2, window1, window2)) ok = PrintOnline(h.Series, 2);
  // A print that never opened a cell still closes whatever it opened.
  const bool ended = PrintPage(true);
  ok = ok && ended;
  s.OverlayTraces = overlayTraces;
  s.OverlaySweeps = overlaySweeps;
  s.OverlayAll = overlayAll;
  if (StimBase::State.ExportFull) OsciDialog::UpdateOverlays();
  RunControl::StopRunning();
  DialogUt::RestoreAsyncUpdates(asyncUpdates);
  Mouse::SetCursorShape(cursor);
  if (ok) {
    TreeProcs::MoveLeft(TargetLevel());
  } else if (!Aborted) {
    ExpBase::ErrorMessage("Error while printing.", false, true);
  } else if (ExpBase::Error[0] == 0) {
    // A cancelled dialog shows nothing, but the print did not happen: the
    // export's answer must not be "Done".
    Strings::Assign(ExpBase::Error, "Printing cancelled.");
  }
}

void PrintGraphs() {
  if (PrinterWindow != nullptr || StimBase::State.Printing) {
    ExpBase::ErrorMessage("Cannot print: already printing.", false, true);
    return;
  }
  Setup::SettingsRecord& s = Set();
  const int8_t exportOnline = s.ExportOnline;
  // Forced on so that the graphs can be printed whatever the export setting is; every way out
  // below puts the old value back.
  s.ExportOnline = 1;
  if (!OnlineExport::SomethingToExport(0)) {
    ExpBase::ErrorMessage("Cannot print: nothing to export.", false, true);
    s.ExportOnline = exportOnline;
    return;
  }
  const int32_t cursor = Mouse::GetCursorShape();
  RunControl::StartRunning("printing");
  bool asyncUpdates = false;
  DialogUt::BlockAsyncUpdates(asyncUpdates);
  ResetState();
  // Draws the results already held by the analysis, all graphs of both windows, without walking
  // the tree or analysing again.
  bool ok = PrintOnline(StimBase::State.DataFile.Series, 0);
  const bool ended = PrintPage(true);
  ok = ok && ended;
  RunControl::StopRunning();
  DialogUt::RestoreAsyncUpdates(asyncUpdates);
  Mouse::SetCursorShape(cursor);
  if (!ok && !Aborted) ExpBase::ErrorMessage("Error while printing.", false, true);
  s.ExportOnline = exportOnline;
}

void PrintActiveGraph() {
  Setup::SettingsRecord& s = Set();
  const int8_t exportOnline = s.ExportOnline;
  s.ExportOnline = 1;
  const std::string index = std::to_string(OnlineBase::ActiveGraphIndex);
  if (!OnlineExport::SomethingToExport(0)) {
    ExpBase::ErrorMessage(Strings::CStr::Of("Cannot print graph " + index + ": nothing to export."), false, true);
  } else if (PrinterWindow != nullptr || StimBase::State.Printing) {
    ExpBase::ErrorMessage("Cannot print: already printing.", false, true);
  } else {
    const int32_t cursor = Mouse::GetCursorShape();
    RunControl::StartRunning("printing");
    bool asyncUpdates = false;
    DialogUt::BlockAsyncUpdates(asyncUpdates);
    ResetState();
    // DoPrintActiveGraph does not set this flag itself, unlike PrintOnline, so it is held from
    // here until the job is closed.
    StimBase::State.Printing = true;
    // Handed down because the check for an active graph happens inside; that function shows the
    // text and sets Aborted, so no second message follows.
    const std::string message = "Cannot print graph " + index + ": nothing to process.";
    bool ok = DoPrintActiveGraph(message.c_str());
    const bool ended = PrintPage(true);
    ok = ok && ended;
    StimBase::State.Printing = false;
    RunControl::StopRunning();
    DialogUt::RestoreAsyncUpdates(asyncUpdates);
    Mouse::SetCursorShape(cursor);
    if (!ok && !Aborted) ExpBase::ErrorMessage("Error while printing.", false, true);
  }
  s.ExportOnline = exportOnline;
}

void InitModule() {
  // a job left open by an earlier run is only ended: its failure was reported when it ran
  if (PrinterWindow != nullptr) (void)FinishPrinting();
  PrinterWindow = nullptr;
  PropertiesSet = false;
}

void ModuleInit() {
  static bool done = false;
  // A repeated call must not reach InitModule, which would end a job in progress.
  if (done) return;
  done = true;
  ExpASCII::ModuleInit();
  Printer::ModuleInit();
  InitModule();
}

}  // namespace ExpPrinter
