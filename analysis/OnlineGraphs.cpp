// OnlineGraphs: see OnlineGraphs.h.
#include "analysis/OnlineGraphs.h"

#include <algorithm>
#include <cmath>

#include "analysis/OnlineRun.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "hooks/OnlineCalls.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermWindow.h"
#include "ui/windows/TermIO.h"

namespace OnlineGraphs {

OnlineGraphDescriptor GraphDescr[OnlineGraphs16] = {};
DialogTypes::DialogRecord GraphDialog1{}, GraphDialog2{};

namespace {

using DialogTypes::DialogItem;

bool initialized = false;
DialogTypes::ItemVector GraphVector1[4] = {};
DialogTypes::ItemVector GraphVector2[4] = {};
bool NeedsRecreation[3] = {true, true, true};
// The screen's descriptors while the graphs are laid out on a print.
OnlineGraphDescriptor StoreDescr[OnlineGraphs16] = {};
bool printing = false;

DialogTypes::DialogRecord* GetDialog(int32_t w) {
  DialogTypes::DialogRecord* d = w == 1 ? &GraphDialog1 : w == 2 ? &GraphDialog2 : nullptr;
  return d != nullptr && d->open ? d : nullptr;
}

Graphics::GraphicsWindow* AreaOf(int32_t w) {
  DialogTypes::DialogRecord* d = GetDialog(w);
  DialogItem* item = d != nullptr ? ItemOf(*d, GraphItem) : nullptr;
  return item != nullptr ? item->part.window.graphics : nullptr;
}

void Fill(DialogTypes::DialogRecord& d, int16_t width, int16_t height) {
  // The window-switch list lies left of the window until macro recording or
  // item configuration shows it.
  ModDialogUt::FillTextField(d, WindowSwitchItem, DialogTypes::KindList, "WindowSwitch", true, "", -240, 16, 120,
                             14);
  ModDialogUt::FillTextField(d, GraphItem, DialogTypes::KindGWindow, "GraphWindow", false, "", 0, height, width,
                             height);
}

void CreateMenuLists1() { WindowTargets::CreateMenuList(GraphDialog1, WindowSwitchItem); }
void CreateMenuLists2() { WindowTargets::CreateMenuList(GraphDialog2, WindowSwitchItem); }

void SwitchToWindow(DialogTypes::DialogRecord& d) {
  if (const DialogItem* list = ItemOf(d, WindowSwitchItem)) WindowTargets::ListSwitch(DialogTypes::ValueAsByte(*list));
}
void SwitchToWindow1() { SwitchToWindow(GraphDialog1); }
void SwitchToWindow2() { SwitchToWindow(GraphDialog2); }

int16_t Or(int16_t v, int16_t fallback) { return v > 0 ? v : fallback; }

void FillDialog1() {
  const Setup::SettingsRecord& s = Setup::Settings;
  Fill(GraphDialog1, Or(s.Graph1Width, 400), Or(s.Graph1Height, 300));
}

void FillDialog2() {
  const Setup::SettingsRecord& s = Setup::Settings;
  Fill(GraphDialog2, Or(s.Graph2Width, 400), Or(s.Graph2Height, 300));
}

double NextMeasureTime = 0;
int32_t measuring = 0;  // the window of the drag under way

bool DefaultRead(bool press, Graphics::GraphicsWindow* target, double& x, double& y, uint16_t& state) {
  Graphics::GraphicsWindow* area = AreaOf(measuring);
  if (area == nullptr || target == nullptr) return false;
  return press ? Mouse::ReadEvent(area, target, x, y, state) : Mouse::Read(area, target, x, y, state);
}
double DefaultClock() { return RealTime::GetTime(); }
// the answer only says whether an event was handled
void DefaultPoll() { (void)ModDialogLoop::Poll(); }

void AppendValue(Strings::Str line, double v, bool time, Strings::CStr unit) {
  if (time) {
    char clock[32] = {};
    RealTime::ToTime(v, clock, true);
    Strings::Concat(line, Strings::CStr(clock));
  } else {
    Decode::Engineering(v, line, 7);
  }
  Strings::Concat(line, unit);
}

// The graph a measure drag reads, as it was when the button went down.
struct Measured {
  int32_t graph;
  int32_t window;
  const OnlineMethodRecord* method;
  char xUnit[sizeof(OnlineGraphDescriptor::XUnit)];
  char yUnit[sizeof(OnlineGraphDescriptor::YUnit)];
  bool time;  // X as time of day
};

// The data area of the measured graph as it is laid out now, taken afresh
// on every pass of the drag: whatever the drag's event poll ran (a sweep's
// drawing, a redraw, a new size, new fonts) may have laid the window out
// again, which replaces the graph's windows. Nil when the graph is no
// longer the one pressed: moved out of the window, not laid out, shown for
// another method, or labelled with other units (the start point would not
// be one of its values). A graph erased to be drawn anew (a new series
// wipes it until its first sweep) keeps its area.
Graphics::GraphicsWindow* MeasuredArea(const Measured& m) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr || OnlineBase::OnlineMethod != m.method || root->GraphWindow[m.graph] != m.window) {
    return nullptr;
  }
  const OnlineGraphDescriptor& d = GraphDescr[m.graph];
  if (d.PlotWindow == nullptr || d.Graph.DataWindow == nullptr) return nullptr;
  if (!Strings::Equal(Strings::CStr(d.XUnit), Strings::CStr(m.xUnit)) ||
      !Strings::Equal(Strings::CStr(d.YUnit), Strings::CStr(m.yUnit))) {
    return nullptr;
  }
  return d.Graph.DataWindow;
}

void HandleMeasure(const Measured& m) {
  const double now = Clock();
  if (now < NextMeasureTime) return;
  NextMeasureTime = now + 0.1;
  const Strings::CStr xUnit(m.xUnit), yUnit(m.yUnit);
  bool started = false;
  double x0 = 0, y0 = 0, lastX = 0, lastY = 0;
  uint32_t ownLine = 0;  // the Notebook's line count when the drag's line was last written
  while (!ModDialog::AbortAction) {
    Poll();
    if (StimBase::State.ProgramStatus >= 5) break;
    Graphics::GraphicsWindow* w = MeasuredArea(m);
    if (w == nullptr) break;
    double x = 0, y = 0;
    uint16_t state = 0;
    const bool inside = ReadMouse(false, w, x, y, state);
    if (state == 0) break;
    // The cross-hair, so that the point read is the one under its centre;
    // with control held it steps through its shapes (at most one step every
    // half second). DoMeasure puts the user's cursor back.
    Mouse::SetCursorShape(Mouse::kCross);
    if ((state & Mouse::kButtonControl) != 0) Mouse::SelectCrossCursor(0, true);
    // A graph wiped meanwhile (the start of a series with "Wipe at start",
    // a wipe of the analysis) is read all the same, in the axes it keeps
    // until its next sweep draws it: the place the user lets go at before
    // then is the drag's last reading.
    if (!inside) continue;
    // A pixel of the graph as it is drawn now. The mouse lies on whole
    // pixels, so a move of less than one is one of none; a move of exactly
    // one comes back from the conversion a rounding either side of it.
    double px = 0, py = 0;
    Graphics::GetResolution(w, px, py);
    if (!started) {
      x0 = x;
      y0 = y;
    } else if (std::fabs(x - lastX) < 0.5 * std::fabs(px) && std::fabs(y - lastY) < 0.5 * std::fabs(py)) {
      continue;
    }
    lastX = x;
    lastY = y;
    char line[200] = "  ";
    AppendValue(line, x, m.time, xUnit);
    Strings::Concat(line, ",  ");
    AppendValue(line, y, false, yUnit);
    if (std::fabs((x - x0) / (x + x0)) > 1e-6 || std::fabs((y - y0) / (y + y0)) > 1e-6) {
      Strings::Concat(line, ",   diff: ");
      AppendValue(line, x - x0, m.time, xUnit);
      Strings::Concat(line, ",  ");
      AppendValue(line, y - y0, false, yUnit);
      Strings::Concat(line, "  ");
    }
    Strings::Assign(Strings::Str(MeasureText), Strings::CStr(line));
    // Later positions replace the drag's line; when something else wrote
    // to the Notebook meanwhile (a sweep's results during a recording), the
    // Notebook's last line is not the drag's any more: the position starts
    // a line of its own again, which the next ones replace.
    if (!started || TermIO::LinesAppended != ownLine || TermIO::BufferString[0] != 0) {
      TermIO::WriteLn();
      TermIO::WriteString(line);
      TermIO::Flush();
      ownLine = TermIO::LinesAppended;
      started = true;
    } else {
      TermWindow::ReplaceLastLine(line);
    }
  }
}

// The window procedures' item procedure: the framework calls it with item 0
// for the window itself (a new size).
void ItemProc1(int32_t item) {
  if (item == 0) ResizeWindow(1);
}
void ItemProc2(int32_t item) {
  if (item == 0) ResizeWindow(2);
}
// A click in the drawing area (its item's own procedure) measures.
void DoMeasure1() { DoMeasure(1); }
void DoMeasure2() { DoMeasure(2); }

// The drawing area asks to be drawn (uncovered, shown again): the graphs
// are drawn anew from the stored results.
void UpdateGraph1() {
  if (GraphDialog1.open && GraphDialog1.visible) OnlineRun::DrawLast(1);
}
void UpdateGraph2() {
  if (GraphDialog2.open && GraphDialog2.visible) OnlineRun::DrawLast(2);
}

// Broadcasts to both windows: 1 redraw, 2 the configured colours, 3 the
// configured dialog font (both then redrawn).
bool BroadcastCall(int32_t kind) {
  if (kind >= 1 && kind <= 3) {
    for (int32_t w : {1, 2}) {
      DialogTypes::DialogRecord* d = GetDialog(w);
      if (d == nullptr) continue;
      if (kind == 2) DialogUt::SetColors(*d, nullptr);
      if (kind == 3) DialogUt::SetFont(*d, nullptr);
      // New fonts: the graphs are laid out again in the analysis font.
      if (kind == 3 && OnlineBase::OnlineRoot != nullptr && OnlineBase::OnlineMethod != nullptr) {
        GraphInit(nullptr, w == 1, w == 2);
      }
      ModDialog::Update(*d);
      OnlineRun::DrawLast(w);
    }
  }
  // 5: macro recording or item configuration shows the window-switch
  // lists; 6: they go out of sight again.
  if (kind == 5 || kind == 6) {
    for (int32_t w : {1, 2}) {
      DialogTypes::DialogRecord* d = GetDialog(w);
      DialogItem* list = d != nullptr ? ItemOf(*d, WindowSwitchItem) : nullptr;
      if (list == nullptr || list->kind != DialogTypes::KindList) continue;
      DialogUt::MoveHideIcon(*list, kind == 5);
      if (kind == 5) {
        ModDialog::UpdateItem(*d, WindowSwitchItem);
      } else {
        ModDialog::Update(*d);
        OnlineRun::DrawLast(w);
      }
    }
  }
  return true;
}

void ToClipboard1() { ToClipboard(1); }
void ToClipboard2() { ToClipboard(2); }
// The window in front takes the Edit menu's Copy.
void Activate1() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard1, false, nullptr); }
void Activate2() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard2, false, nullptr); }

bool HideDialog1(int32_t) {
  ModDialog::Hide(GraphDialog1);
  return true;
}

bool HideDialog2(int32_t) {
  ModDialog::Hide(GraphDialog2);
  return true;
}

void ShutdownGraph(int32_t g) {
  OnlineGraphDescriptor& d = GraphDescr[g];
  d.Restart = true;
  if (d.Graph.Window != nullptr) Graph::Delete(d.Graph);
  d.Graph = Graph::GraphRecord{};
  if (d.PlotWindow != nullptr) Graphics::RemoveWindow(d.PlotWindow);
  d.PlotWindow = nullptr;
}

// The amplifiers the analysis is expanded for ("Multi-Channels", as the
// analysis editor and the window list count them): with two or more,
// window 1 holds a row per amplifier of graphs 0 and 1 side by side
// (graphs 2 and 3 in the second row, ...), window 2 nothing.
int32_t Amplifiers() { return Setup::Settings.MultiChannels; }

// Lays graph g out in its cell of window w: on the screen a cell of the
// window's drawing area, on an output window (a print cell or a picture)
// the same cell of that window's extent, a little smaller between rows.
bool SetupGraph(int32_t w, Graphics::GraphicsWindow* output, int32_t g, int32_t position, int32_t columns,
                int32_t rows) {
  ShutdownGraph(g);
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  Graphics::GraphicsWindow* area = output != nullptr ? output : AreaOf(w);
  if (m == nullptr || rows <= 0 || columns <= 0 || area == nullptr) return false;
  int32_t column = 0, row = position;
  if (Amplifiers() >= 2) {
    if (!m->Graph[g].On) return true;
    row = g / 2;
    column = g % 2 == 1 && m->Graph[0].On ? 1 : 0;
  }
  OnlineGraphDescriptor& d = GraphDescr[g];
  if (output == nullptr) {
    const int32_t width = area->right - area->left + 1, height = area->bottom - area->top + 1;
    const double cellWidth = static_cast<double>(width) / columns;
    const double cellHeight = static_cast<double>(height) / rows;
    // The area's coordinates are its pixels, counted from its bottom left.
    Graphics::SetScaling(area, 0, 0, width, height);
    d.PlotWindow = Graphics::CreateWindow(area, column * cellWidth, height - (row + 1) * cellHeight,
                                          (column + 1) * cellWidth, height - row * cellHeight);
  } else {
    // The output keeps its coordinates; the cells are counted from its top
    // like those of the screen.
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    Graphics::GetScaling(area, x0, y0, x1, y1);
    const double cellWidth = (x1 - x0) / columns, cellHeight = (y1 - y0) / rows;
    double left = x0 + column * cellWidth, right = left + cellWidth;
    double top = y1 - row * cellHeight, bottom = top - cellHeight;
    if (rows > 1) {
      left += 0.02 * cellWidth;
      right -= 0.02 * cellWidth;
      top -= 0.02 * cellHeight;
      bottom += 0.02 * cellHeight;
    }
    d.PlotWindow = Graphics::CreateWindow(area, left, bottom, right, top);
  }
  if (d.PlotWindow == nullptr) return false;
  // The cell's coordinates are its pixels, so that the plot area keeps the
  // same margins of text on the screen and on paper.
  const double cellWidth = d.PlotWindow->right - d.PlotWindow->left + 1;
  const double cellHeight = d.PlotWindow->bottom - d.PlotWindow->top + 1;
  Graphics::SetScaling(d.PlotWindow, 3, 0, cellWidth, cellHeight);
  const Setup::SettingsRecord& s = Setup::Settings;
  // The configured analysis font ("OnlineFont"), not the dialog font.
  const int16_t font = s.OnlineFont, size = Or(s.OnlineFontSize, 9);
  Graphics::SetFont(d.PlotWindow, font, size, 0);
  const double h = Graphics::TextHeight(d.PlotWindow);
  const double t = Graphics::TextWidth(d.PlotWindow, "-8.88mA");
  const OnlineGraphRecord& graph = m->Graph[g];
  if (!Graph::Create(d.Graph, d.PlotWindow, 1.8 * t, 2 * h, cellWidth - 0.57 * t, cellHeight - h, 0, 0, 1, 1,
                     graph.XScaling.AxisType, graph.YScaling.AxisType, font, size, font, size)) {
    TermIO::WriteAlertLine("Error: \"Analysis Graph could not be created.\"");
    TermIO::WriteAlertLine("There might be to many graphs in the Analysis Window?");
    TermIO::WriteAlertLine("Increasing the height of the Analysis window might help.");
    Graphics::RemoveWindow(d.PlotWindow);
    d.PlotWindow = nullptr;
    return false;
  }
  // The graph places its title for a cell whose coordinates run from 0 to
  // 1 both ways; its plot area keeps the place it was given in pixels.
  Graphics::SetScaling(d.PlotWindow, 0, 0, 1, 1);
  InitGraphProperties(m, g);
  if (!StimBase::State.Printing && !StimBase::State.DrawingToClipboard) Graphics::ClearWindow(d.PlotWindow);
  NeedsRecreation[w] = false;
  d.Restart = true;
  d.Wrapped = false;
  d.WrapPage = 0;
  d.Rescale = d.NewScale = true;
  return true;
}

}  // namespace

char MeasureText[200] = {};
ReadProc ReadMouse = &DefaultRead;
ClockProc Clock = &DefaultClock;
PollProc Poll = &DefaultPoll;

void DoMeasure(int32_t w) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (int32_t g = 0; root != nullptr && g < OnlineGraphs16 && !ModDialog::AbortAction; ++g) {
    OnlineGraphDescriptor& d = GraphDescr[g];
    if (root->GraphWindow[g] != w || d.Restart || d.PlotWindow == nullptr || d.Graph.DataWindow == nullptr) continue;
    measuring = w;
    double x = 0, y = 0;
    uint16_t state = 0;
    if (!ReadMouse(true, d.Graph.DataWindow, x, y, state)) continue;
    Measured m{g, w, OnlineBase::OnlineMethod, {}, {}, d.Graph.XAxis.LabelFormat == 6};
    Strings::Assign(Strings::Str(m.xUnit), Strings::CStr(d.XUnit));
    Strings::Assign(Strings::Str(m.yUnit), Strings::CStr(d.YUnit));
    // However the drag ends (the release, the graph gone or laid out for
    // another method or other units, quitting), the cursor the user had
    // comes back.
    const int32_t shape = Mouse::GetCursorShape();
    HandleMeasure(m);
    Mouse::SetCursorShape(shape);
    measuring = 0;
    return;
  }
  measuring = 0;
}

bool GraphActive(int32_t g) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  return g >= 0 && g < OnlineGraphs16 && root != nullptr && m != nullptr && root->GraphWindow[g] != 0 &&
         m->Graph[g].On;
}

namespace {

// The axis units of a graph: those of the functions its first switched-on
// entry shows, unless the axis shows no unit.
void GraphUnits(const OnlineGraphRecord& graph, Strings::Str x, Strings::Str y) {
  Strings::Clear(x);
  Strings::Clear(y);
  for (const OnlineEntryRecord& e : graph.Entry) {
    if (!e.On) continue;
    OnlineFunctionRecord *fx = nullptr, *fy = nullptr;
    if (!graph.XScaling.NoUnit && OnlineCalls::GetFunction(e.XFunction, fx)) {
      Strings::Assign(x, Strings::CStr(fx->ResultUnit));
    }
    if (!graph.YScaling.NoUnit && OnlineCalls::GetFunction(e.YFunction, fy)) {
      Strings::Assign(y, Strings::CStr(fy->ResultUnit));
    }
    return;
  }
}

}  // namespace

bool UnitsChanged(int32_t g) {
  const OnlineMethodRecord* active = OnlineBase::OnlineMethod;
  if (active == nullptr || g < 0 || g >= OnlineGraphs16) return false;
  const OnlineGraphDescriptor& d = GraphDescr[g];
  char x[sizeof d.XUnit] = {}, y[sizeof d.YUnit] = {};
  GraphUnits(active->Graph[g], Strings::Str(x), Strings::Str(y));
  return !Strings::Equal(Strings::CStr(x), Strings::CStr(d.XUnit)) ||
         !Strings::Equal(Strings::CStr(y), Strings::CStr(d.YUnit));
}

void InitGraphProperties(const OnlineMethodRecord* method, int32_t g) {
  if (method == nullptr || g < 0 || g >= OnlineGraphs16) return;
  OnlineGraphDescriptor& d = GraphDescr[g];
  const OnlineGraphRecord& graph = method->Graph[g];
  d.XMin = graph.XScaling.Min;
  d.XMax = graph.XScaling.Max;
  d.YMin = graph.YScaling.Min;
  d.YMax = graph.YScaling.Max;
  for (bool isX : {true, false}) {
    const OnlineScalingRecord& s = isX ? graph.XScaling : graph.YScaling;
    Graph::AxisRecord& axis = isX ? d.Graph.XAxis : d.Graph.YAxis;
    axis.LabelFormat = 4;
    axis.Digits = 6;
    axis.TickCount = s.NiceValues ? s.NiceTicCount : s.TicCount;
    axis.TickStyle = s.TicMode;
    axis.Grid = s.Grid;
    axis.GridFactor = s.GridFactor;
  }
  Strings::Assign(Strings::Str(d.Graph.Title.Text), Strings::CStr(graph.Header));
  // Units and label format follow the first switched-on entry of the active
  // method.
  d.XUnit[0] = d.YUnit[0] = 0;
  const OnlineMethodRecord* active = OnlineBase::OnlineMethod;
  if (active == nullptr) return;
  const OnlineGraphRecord& current = active->Graph[g];
  GraphUnits(current, Strings::Str(d.XUnit), Strings::Str(d.YUnit));
  for (const OnlineEntryRecord& e : current.Entry) {
    if (!e.On) continue;
    OnlineFunctionRecord* fx = nullptr;
    (void)OnlineCalls::GetFunction(e.XFunction, fx);  // no function leaves fx null, checked below
    if (fx != nullptr && (fx->Kind == 1 || fx->Kind == 2 || fx->Kind == 3) && d.XMax >= 600) {
      d.Graph.XAxis.LabelFormat = 6;
      if (d.XMax - d.XMin > 3.5) d.Graph.XAxis.Digits = 0;
    }
    break;
  }
  Strings::Assign(Strings::Str(d.Graph.XAxis.Unit), Strings::CStr(d.XUnit));
  Strings::Assign(Strings::Str(d.Graph.YAxis.Unit), Strings::CStr(d.YUnit));
}

void SetGraphScale(int32_t g) { InitGraphProperties(OnlineBase::OnlineMethod, g); }

Graphics::RGBColor EntryColor(int32_t g, int32_t e) {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m == nullptr) return Graphics::Black;
  const OnlineEntryRecord& entry = m->Graph[g].Entry[e];
  OnlineFunctionRecord* fy = nullptr;
  if (entry.TraceColor && OnlineCalls::GetFunction(entry.YFunction, fy) && fy->Kind != 28 && fy->YTrace > 0 &&
      fy->YTrace <= 36) {
    const Setup::RGB c = Setup::Settings.TraceRGB[fy->YTrace];
    return Graphics::RGBColor{c.red, c.green, c.blue};
  }
  return Graphics::RGBColor{entry.Color[0], entry.Color[1], entry.Color[2]};
}

void GraphInit(Graphics::GraphicsWindow* output, bool window1, bool window2) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (OnlineBase::OnlineMethod == nullptr || root == nullptr || OnlineBase::ActiveGraphIndex < 0 ||
      OnlineBase::ActiveGraphIndex > 15) {
    TermIO::WriteAlertLine("Not Active Graph Index");
    return;
  }
  int32_t rows[3] = {0, 0, 0}, columns[3] = {0, 1, 1};
  if (Amplifiers() >= 2) {
    const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
    columns[1] = (m->Graph[0].On ? 1 : 0) + (m->Graph[1].On ? 1 : 0);
    rows[1] = Amplifiers();
  } else {
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (root->GraphWindow[g] == 1 || root->GraphWindow[g] == 2) ++rows[root->GraphWindow[g]];
    }
  }
  int32_t next[3] = {0, 0, 0};
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const int32_t w = root->GraphWindow[g];
    if (!((w == 1 && window1) || (w == 2 && window2))) continue;
    if (!SetupGraph(w, output, g, next[w]++, columns[w], rows[w])) break;
  }
}

bool RecreateGraphs(bool force, bool window1, bool window2) {
  bool answer = force;
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (int32_t w : {1, 2}) {
    if ((w == 1 && !window1) || (w == 2 && !window2)) continue;
    if (NeedsRecreation[w] && GetDialog(w) != nullptr) {
      NeedsRecreation[w] = false;
      if (Graphics::GraphicsWindow* area = AreaOf(w)) Graphics::ClearWindow(area);
      answer = true;
    }
  }
  for (int32_t g = 0; root != nullptr && g < OnlineGraphs16; ++g) {
    const int32_t w = root->GraphWindow[g];
    if (!((w == 1 && window1) || (w == 2 && window2))) continue;
    if (answer || (GraphDescr[g].Active && GraphDescr[g].PlotWindow == nullptr && GetDialog(w) != nullptr)) {
      answer = true;
      GraphDescr[g].Restart = true;
    }
  }
  return answer;
}

void MarkAsChanged(int32_t w) {
  if (w >= 0 && w <= 2) NeedsRecreation[w] = true;
}

void DrawLabels(int32_t g) {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m == nullptr || g < 0 || g >= OnlineGraphs16 || !GraphDescr[g].Active) return;
  Graphics::GraphicsWindow* w = GraphDescr[g].Graph.DataWindow;
  if (w == nullptr) return;
  const OnlineGraphRecord& graph = m->Graph[g];
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  Graphics::GetScaling(w, x0, y0, x1, y1);
  const double step = 1.2 * Graphics::TextHeight(w);
  if (graph.YScaling.Labels) {
    double y = y1;
    for (int32_t e = 0; e < 4; ++e) {
      OnlineFunctionRecord* f = nullptr;
      if (!graph.Entry[e].On || !OnlineCalls::GetFunction(graph.Entry[e].YFunction, f)) continue;
      y -= step;
      char label[64] = {};
      OnlineBase::FunctionLabel(*f, label);
      Graphics::SetRGBForeColor(w, EntryColor(g, e));
      Graphics::Text(w, x0 + 0.2 * (x1 - x0), y, Strings::CStr(label));
    }
  }
  if (graph.XScaling.Labels) {
    double y = y0 + 0.16 * (y1 - y0);
    for (int32_t e = 0; e < 4; ++e) {
      OnlineFunctionRecord* f = nullptr;
      if (!graph.Entry[e].On || !OnlineCalls::GetFunction(graph.Entry[e].XFunction, f)) continue;
      char label[64] = {};
      OnlineBase::FunctionLabel(*f, label);
      Graphics::SetRGBForeColor(w, EntryColor(g, e));
      const Strings::CStr name(label);
      Graphics::Text(w, x1 - 0.02 * (x1 - x0) - Graphics::TextWidth(w, name), y, name);
      y += step;
    }
  }
}

void ToClipboard(int32_t w) {
  if (CopyToClipboard::OptionCopyDialog()) return;
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  Graphics::GraphicsWindow* area = AreaOf(w);
  if (h.Group == nullptr || h.Series == nullptr || area == nullptr) return;
  char name[256] = {};
  CopyToClipboard::DefaultName(name);
  Strings::Concat(name, w == 1 ? "_Anal1_" : "_Anal2_");
  // The group's and the series' numbers, as the Replay tree and the
  // oscilloscope's pictures name them (not their places in the tree).
  Decode::Integer(h.Group->GroupCount, name, 0);
  Strings::Concat(name, "_");
  Decode::Integer(h.Series->SeriesCount, name, 0);
  bool saved = false;
  if (!CopyToClipboard::SetOutput(area, saved, name)) return;
  StimBase::State.DrawingToClipboard = true;
  OnlineRun::DrawLast(w);
  StimBase::State.DrawingToClipboard = false;
  CopyToClipboard::ResetOutput(area, saved);
  OnlineRun::DrawLast(w);
}

void ResizeWindow(int32_t w) {
  DialogTypes::DialogRecord* dialog = GetDialog(w);
  if (dialog == nullptr) return;
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(dialog->macWindow);
  const int32_t width = content.right - content.left, height = content.bottom - content.top;
  if (height < 20) return;
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (int32_t g = 0; root != nullptr && g < OnlineGraphs16; ++g) {
    if (root->GraphWindow[g] == w) ShutdownGraph(g);
  }
  MarkAsChanged(w);
  if (DialogItem* item = ItemOf(*dialog, GraphItem)) {
    item->rect.right = static_cast<int16_t>(item->rect.left + width);
    item->rect.bottom = static_cast<int16_t>(item->rect.top + height);
  }
  ModDialogUt::CreateItemWindow(*dialog, GraphItem);
  Setup::SettingsRecord& s = Setup::Settings;
  (w == 1 ? s.Graph1Width : s.Graph2Width) = static_cast<int16_t>(width);
  (w == 1 ? s.Graph1Height : s.Graph2Height) = static_cast<int16_t>(height);
  if (root != nullptr && OnlineBase::OnlineMethod != nullptr) {
    GraphInit(nullptr, w == 1, w == 2);
    OnlineRun::DrawLast(w);
  }
}

void StartPrinting() {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    OnlineGraphDescriptor& d = GraphDescr[g];
    StoreDescr[g] = d;
    // The screen's windows stay with the saved copy; the print lays the
    // graphs out anew on its own windows.
    d.PlotWindow = nullptr;
    d.Graph.Window = d.Graph.AxisWindow = d.Graph.DataWindow = nullptr;
  }
  printing = true;
}

void EndPrinting() {
  if (!printing) return;
  printing = false;
  for (int32_t g = OnlineGraphs16 - 1; g >= 0; --g) {
    OnlineGraphDescriptor& d = GraphDescr[g];
    if (d.Graph.Window != nullptr) Graph::Delete(d.Graph);
    if (d.PlotWindow != nullptr) Graphics::RemoveWindow(d.PlotWindow);
    // The result ring is the one in use now: a ring grown while printing
    // must not be replaced by the freed one.
    OnlineResultSlot* const values = d.Values;
    const int32_t size = d.ValuesSize, newest = d.Newest, highest = d.Highest;
    const bool moved = values != StoreDescr[g].Values;
    d = StoreDescr[g];
    if (moved) {
      d.Values = values;
      d.ValuesSize = size;
      d.Newest = newest;
      d.Highest = highest;
    }
  }
}

void ClearGraphs() {
  for (int32_t w : {1, 2}) {
    if (Graphics::GraphicsWindow* area = AreaOf(w)) Graphics::ClearWindow(area);
  }
}

int32_t WindowMaxSize(int32_t g) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  Graphics::GraphicsWindow* area = root != nullptr && g >= 0 && g < OnlineGraphs16 ? AreaOf(root->GraphWindow[g]) : nullptr;
  if (area == nullptr) return 0;
  return std::max(std::max(area->right - area->left + 1, 0), area->bottom - area->top + 1);
}

bool Initialize() {
  const Setup::SettingsRecord& s = Setup::Settings;
  const int16_t size = Or(s.DialogFontSize, 9);
  struct Window {
    DialogTypes::DialogRecord* dialog;
    DialogTypes::ItemVector* items;
    const char* title;
    const char* name;
    int16_t left, top, width, height;
    bool show;
    ModDialog::FillProc fill;
    DialogTypes::ItemBoolProc close;
    const char* setupFailed;
    const char* openFailed;
  } windows[2] = {
      {&GraphDialog1, GraphVector1, "Analysis Window 1", "Analysis1", Or(s.Graph1Left, 420), Or(s.Graph1Top, 60),
       Or(s.Graph1Width, 400), Or(s.Graph1Height, 300), s.Graph1Show, &FillDialog1, &HideDialog1,
       "Cannot setup Analysis Graph1", "Cannot initialize Analysis Graph1"},
      {&GraphDialog2, GraphVector2, "Analysis Window 2", "Analysis2", Or(s.Graph2Left, 440), Or(s.Graph2Top, 380),
       Or(s.Graph2Width, 400), Or(s.Graph2Height, 300), s.Graph2Show, &FillDialog2, &HideDialog2,
       "Cannot setup Analysis Graph2", "Cannot initialize Analysis Graph2"},
  };
  for (const Window& w : windows) {
    if (w.dialog->open) continue;
    if (!ModDialogUt::InitializeRecord(w.dialog[0], w.items, 3, false, false, Strings::CStr::Z(w.title),
                                       Strings::CStr::Z(w.name), s.DialogFont, size, 3, w.left,
                                       static_cast<int16_t>(w.top + w.height), w.width, w.height, 900)) {
      Alert::OK(Strings::CStr::Z(w.setupFailed));
      return false;
    }
  }
  for (int32_t k : {1, 0}) {
    const Window& w = windows[k];
    if (w.dialog->open) continue;
    if (!ModDialog::Initialize(*w.dialog, 0, w.fill, k == 0 ? &CreateMenuLists1 : &CreateMenuLists2, false, true,
                               false, w.show, false, Strings::CStr::Z(w.name))) {
      Alert::OK(Strings::CStr::Z(w.openFailed));
      return false;
    }
    ModDialog::SetProcs(*w.dialog, w.dialog->helpProc, k == 0 ? &ItemProc1 : &ItemProc2,
                        k == 0 ? &Activate1 : &Activate2,
                        w.dialog->deactivateProc, w.dialog->beforeFilter, w.dialog->notProcessedFilter,
                        w.dialog->afterFilter, w.dialog->updateProc, w.close, &BroadcastCall,
                        w.dialog->mayExecuteProc);
    if (DialogItem* area = ItemOf(*w.dialog, GraphItem)) {
      // A drawing area takes no clicks unless made executable.
      area->executable = true;
      area->executeProc = k == 0 ? &DoMeasure1 : &DoMeasure2;
      area->updateProc = k == 0 ? &UpdateGraph1 : &UpdateGraph2;
    }
    ModDialogUt::FillProcField(*w.dialog, WindowSwitchItem, nullptr, k == 0 ? &SwitchToWindow1 : &SwitchToWindow2,
                               nullptr);
  }
  NeedsRecreation[1] = NeedsRecreation[2] = true;
  return true;
}

void Shutdown() {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) ShutdownGraph(g);
  if (GraphDialog2.open) ModDialog::Shutdown(GraphDialog2);
  if (GraphDialog1.open) ModDialog::Shutdown(GraphDialog1);
}

void InitModule() {
  for (OnlineGraphDescriptor& d : GraphDescr) {
    d.PlotWindow = nullptr;
    d.Graph = Graph::GraphRecord{};
    d.Active = false;
    d.MethodIndex = 0;
    d.XMin = d.YMin = 0;
    d.XMax = d.YMax = 1;
  }
  NeedsRecreation[0] = NeedsRecreation[1] = NeedsRecreation[2] = true;
  NextMeasureTime = 0;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  Graph::ModuleInit();
  InitModule();
}

}  // namespace OnlineGraphs
