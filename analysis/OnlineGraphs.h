// OnlineGraphs: the 16 graph slots of the analysis with their run-time
// state (axis limits in use, the result ring, the restart and drawing
// flags), and the two analysis windows ("Analysis Window 1" and "Analysis
// Window 2") that draw them: the graphs of a window are stacked in one
// column of equal cells (with two or more amplifiers, window 1 holds one
// row per amplifier of graphs side by side), each with its axes from the
// method's graph record. A slot without a drawing area is stored and scaled, not drawn.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/windows/Graph.h"

// One side of a stored parametric entry: what recomputes its array.
struct OnlineEntrySource {
  int32_t TraceCount;
  int32_t AvgPoints;
  int32_t FirstSample;
  int32_t SampleCount;
  char ParseText[64];
  uint8_t Kind;
  uint8_t DoFit;
};

// One entry of a stored sweep: X and Y of a scalar graph, or the sweep and
// the two sources of a parametric graph.
struct OnlineResultEntry {
  double X;
  double Y;
  int32_t Group, Series, Sweep;
  OnlineEntrySource XSource, YSource;
};

struct OnlineResultSlot {
  OnlineResultEntry Entry[4];
};

struct OnlineGraphDescriptor {
  double XMin, XMax, YMin, YMax;
  double NormMax[4], NormMin[4];
  uint8_t NormMode;  // the normalisation the stored Y values are in (0: raw)
  double HistoRange[4];
  char XUnit[16], YUnit[16];
  Graphics::GraphicsWindow* PlotWindow;  // the graph's cell in its window; nil: not drawn
  Graph::GraphRecord Graph;              // the axes and the plotting area in the cell
  OnlineResultSlot* Values;
  int32_t ValuesSize;  // slots allocated
  int32_t Newest;      // ring index of the newest stored sweep; -1 empty
  int32_t Highest;     // highest ring index used since the restart; -1 empty
  int32_t WrapPage;     // the page of a wrapping time axis that XMin..XMax show
  int32_t MethodIndex;  // the number (from 1) of the method that drew the results; 0 none
  int32_t GroupIndex, SeriesIndex;
  bool Active, Restart, Erased, Wrapped, Rescale, NewScale, Draw, DrawAll;
};

namespace OnlineGraphs {

extern OnlineGraphDescriptor GraphDescr[OnlineGraphs16];

// TRUE when an analysis with an active method is in use, the Root places
// the graph in a window and the method's graph is on.
bool GraphActive(int32_t graph);

// The two windows (dialog names "Analysis1" and "Analysis2"); item 2 is
// the drawing area.
extern DialogTypes::DialogRecord GraphDialog1, GraphDialog2;
inline constexpr int32_t GraphItem = 2;
// Item 1: the window-switch list, out of sight but while macros are recorded.
inline constexpr int32_t WindowSwitchItem = 1;

// Creates both windows at their saved places; FALSE (with an alert) when
// one cannot be made.
bool Initialize();
// Shuts every graph down and closes both windows.
void Shutdown();
// Lays the graphs of the requested windows out in cells and creates their
// axes: in the windows' drawing areas (output nil), or in the extent of an
// output window (a print cell or a picture), without erasing it.
void GraphInit(Graphics::GraphicsWindow* output, bool window1, bool window2);
// Around drawing the graphs on a print: StartPrinting keeps the 16
// descriptors and detaches them from the screen, so that the graphs can be
// laid out on the print; EndPrinting removes the print's graphs and puts
// the kept descriptors back (the screen's graphs in their old cells, no
// new layout).
void StartPrinting();
void EndPrinting();
// TRUE when a requested window must be laid out again (forced, marked, or
// an active graph without its cell); its graphs are then marked for a
// restart.
bool RecreateGraphs(bool force, bool window1, bool window2);
// The window's layout is rebuilt at the next drawing.
void MarkAsChanged(int32_t window);
// Copies the method's axis settings of graph g into its slot.
void InitGraphProperties(const OnlineMethodRecord* method, int32_t graph);
void SetGraphScale(int32_t graph);
// Whether the axis units graph g was last labelled with differ from those of
// the function its first switched-on entry shows now.
bool UnitsChanged(int32_t graph);
// The colour of an entry: the trace's colour when it follows its trace,
// else its own.
Graphics::RGBColor EntryColor(int32_t graph, int32_t entry);
// Copies the graphs of window 1 or 2 as a picture (to the clipboard, or to
// a picture file with the shift key held), named after the data file, the
// window and the current group and series; nothing without a current group
// and series.
void ToClipboard(int32_t window);
// A click in a window's drawing area: while the button is held, the mouse
// position in the graph under it (and its difference to the start) is
// written to the Notebook, each new position replacing the line (one
// written after another Notebook line starts a line again); at most
// every 0.1 s and only when the mouse moved by a pixel. The drag's event
// poll may lay the window out again (a sweep's drawing, a redraw, a new
// size or font): each position is read in the graph as it is laid out
// then, and the drag ends when the graph leaves the window, is not drawn,
// or shows another method's graph or other units.
void DoMeasure(int32_t window);
// The last line of the measure drag.
extern char MeasureText[200];
// The mouse in target's coordinates (press: of the click's event); TRUE
// when inside target. The clock and the event poll of the drag. Settable
// for tests.
using ReadProc = bool (*)(bool press, Graphics::GraphicsWindow* target, double& x, double& y, uint16_t& state);
extern ReadProc ReadMouse;
using ClockProc = double (*)();
extern ClockProc Clock;
using PollProc = void (*)();
extern PollProc Poll;

// Writes the names of the entries' functions into graph g: the Y
// functions from the top down, the X functions from near the bottom up, in
// the entries' colours, as the axes' "Labels" ask.
void DrawLabels(int32_t graph);
// A new size of window 1 or 2 (its item procedure for the window itself):
// the drawing area follows the window, the graphs are laid out again and
// redrawn; a window lower than 20 pixels is left alone.
void ResizeWindow(int32_t window);
// Erases the drawing areas of both windows.
void ClearGraphs();
// The larger of width and height of the window's drawing area; 0 when the
// graph is in no open window.
int32_t WindowMaxSize(int32_t graph);

void InitModule();
void ModuleInit();

}  // namespace OnlineGraphs
