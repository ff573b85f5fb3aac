// CursorUt: see CursorUt.h.
#include "display/oscilloscope/CursorUt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/MenuBar.h"
#include "hooks/RunControl.h"
#include "analysis/OnlineBase.h"
#include "hooks/OnlineCalls.h"
#include "hooks/PhotometryCalls.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace CursorUt {

// The bounds are fractions of the reference span that ReferenceSpan works out: 0 is its start, 1
// its end, and values outside 0..1 are possible when a cursor is dragged beyond it. These are
// working copies; the pointers below tell where the values are kept.
double LeftBound = 0, RightBound = 1;
int32_t SegOffset = 0;
// GetTrace aims these at the variables the current properties procedure names, for instance the
// bounds of an analysis function. DrawCursors writes the working copies back through them, so the
// targets must outlive the cursors' use.
double* LeftBoundPtr = &LeftBound;
double* RightBoundPtr = &RightBound;
int32_t* SegOffsetPtr = &SegOffset;
// Whole-trace sample indices of the two bounds. BoundToScreenX fills them for parametric traces,
// and StepBound then steps from them.
int32_t LeftBoundIndex = 0, RightBoundIndex = 0;
// Added to the cursors' screen position on time traces; taken from the result of the function the
// cursors are anchored to, else 0.
double CursorOffset = 0;
// A screen position: the displayed X value is MeasureXpos plus XCorrection().
double MeasureXpos = 0, MeasureYpos = 0;
// The distance from the press to the current position in a Measure drag, set just before
// UpdateMeasure is called.
double MeasuredX = 0, MeasuredY = 0;
int32_t ScanIndex = 0;
bool ResetMeasurePos = true;
char NotebookText[80] = {};
char ScanLabel[80] = {};
// The trace the cursors work on. GetTrace sets it, and clears it when it fails; the helpers below
// use it without a test, so a successful GetTrace must come first.
TraceRecord* TracePtr = nullptr;
// The trace of the last mouse click; DoShowCursors compares with it to see whether a stored
// position still belongs to the trace.
TraceRecord* LastTrace = nullptr;
// Index into the display, colour, gain and offset tables: 0 is the master entry of stacked
// channels, values above 32 belong to the trace buffers.
int32_t ScaleIndex = 0;
// With stacked channels, the band that was pressed, counted from 1 at the top. For a lasso without
// stacking it holds the trace count instead.
int32_t StartViewport = 1;
bool CalledFromOnline = false;
// While set, dragging the bounds is refused and the lasso does not start;
// ResetCursorPropertiesProc clears it.
bool CursorBoundsFixed = false;
// The lasso's saved Y scaling. Despite the name the four rows hold FixedYmin, FixedYmax, DispGain
// and DispOffset, in that order.
double OldFixedYmin[4][37] = {};
Hook UpdateBounds = nullptr, UpdateMeasure = nullptr, Notification = nullptr, IntToNotebook = nullptr;
PropertiesProc SetCursorProperties = &SetOnlineCursorProperties;

namespace {

using Graphics::GraphicsWindow;
using ToolkitTypes::RGBColor;

// Without a window the outputs are left as they were, so callers set them to 0 beforehand.
bool DefaultRead(bool press, GraphicsWindow* target, double& x, double& y, uint16_t& state) {
  GraphicsWindow* on = Display::GetOnScreenWindow();
  if (on == nullptr || target == nullptr) return false;
  return press ? Mouse::ReadEvent(on, target, x, y, state) : Mouse::Read(on, target, x, y, state);
}
double DefaultClock() { return RealTime::GetTime(); }
// the answer only says whether an event was handled
void DefaultPoll() { (void)ModDialogLoop::Poll(); }

// The bounds in the module's own variables: 0, 1 and segment offset 0.
void UseOwnBounds(double*& left, double*& right, int32_t*& segOffset) {
  LeftBound = 0;
  RightBound = 1;
  SegOffset = 0;
  left = &LeftBound;
  right = &RightBound;
  segOffset = &SegOffset;
}

void DefaultUpdateMeasure() {}
void DefaultNotification() {}
void Call(Hook hook) {
  if (hook != nullptr) hook();
}

constexpr uint16_t kShift = Mouse::kButtonShift, kCaps = Mouse::kButtonCapsLock, kOption = Mouse::kButtonOption,
                   kControl = Mouse::kButtonControl, kCommand = Mouse::kButtonCommand;

StimBase::StateRecord& State() { return StimBase::State; }
Setup::SettingsRecord& S() { return Setup::Settings; }
bool& CursorsOn() { return StimBase::State.DragCursors; }
bool& MeasureOn() { return StimBase::State.MeasureCursors; }
bool& ScanOn() { return StimBase::State.ScanCursors; }
bool Stacked() { return S().MultiChannels > 1; }
// Keeps table lookups in range for any count, at the price that an out-of-range index silently
// uses the first or last entry.
int32_t Clamp(int32_t c) { return std::clamp(c, 0, StimBase::TraceDisplaySlots - 1); }
const StimBase::TraceDisplayEntry& EntryOf(int32_t c) { return State().TraceDisplay[Clamp(c)]; }
RGBColor Colour(const Setup::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

// The surfaces scaled to the world window of ScaleIndex (and its 3-D shift).
void ResetCoords() {
  const StimBase::TraceDisplayEntry& e = EntryOf(ScaleIndex);
  for (GraphicsWindow* w : {Display::GetOnScreenWindow(), Display::GetOffScreenSurface()}) {
    if (w == nullptr) continue;
    Graphics::SetScaling(w, e.XLeft, e.YBottom, e.XRight, e.YTop);
    Display::Set3DCoords(Display::Last.Series, Display::Last.Sweep, TracePtr, w);
  }
}

void UnitCoords() {
  for (GraphicsWindow* w : {Display::GetOnScreenWindow(), Display::GetOffScreenSurface()}) {
    if (w != nullptr) Graphics::SetScaling(w, 0, 0, 1, 1);
  }
}

GraphicsWindow* Surface() { return Display::GetOnScreenWindow(); }

double XCorrection() { return Display::GetXcoordCorrection(TracePtr); }

// The samples start at the trace's DataFirst, so a whole-trace index must have DataFirst taken off
// before it is used here.
const float* Samples() {
  return TracePtr != nullptr ? Display::GetTraceData(Display::Last.Series, Display::Last.Sweep, TracePtr, false)
                             : nullptr;
}

// The stimulation of the sweep shown last (nil without a stimulus tree).
StimulationRecord* ShownStimulation() {
  const SweepRecord* sweep = Display::Last.Sweep;
  void* root = State().DataFile.StimRoot;
  return sweep != nullptr && root != nullptr ? static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex))
                                             : nullptr;
}

// The X trace of the cursor trace (itself for an X trace) and its samples.
const TraceRecord* XTraceOf(const TraceRecord* t) {
  if (Display::IsParametricXTrace(t)) return t;
  // The trace's own parent is searched; a trace without a parent is looked up in the shown sweep.
  return Display::GetParametricXTrace(Tree::GetParent(t) != nullptr ? Tree::GetParent(t) : Display::Last.Sweep, t);
}

// The X trace's sample at a (whole-trace) index; NaN when not loaded.
double XTraceSample(int32_t index) {
  const TraceRecord* xt = XTraceOf(TracePtr);
  const float* xs = xt != nullptr ? Display::GetTraceData(Display::Last.Series, Display::Last.Sweep, xt, false)
                                  : nullptr;
  // Whole-trace index to position in the loaded part: with DataFirst 1000, index 1005 reads xs[5].
  // Without an X trace k is -1, which the next line turns into NaN.
  const int32_t k = xt != nullptr ? index - xt->DataFirst : -1;
  return xs != nullptr && k >= 0 && k < xt->DataCount ? xs[k] : LongMath::NaN;
}

// Appends to out, which must be an 80-character buffer holding a terminated text; it does not
// clear it first.
void Number(double value, bool scientific, int32_t digits, char* out) {
  char text[40] = {};
  if (scientific) {
    Decode::Scientific(value, text, digits);
  } else {
    Decode::Engineering(value, text, digits);
  }
  Strings::Concat(Strings::Str(out, 80), text);
}

void Append(char* out, const char* text) { Strings::Concat(Strings::Str(out, 80), Strings::CStr::Z(text)); }
void AppendUnit(char* out, const char (&unit)[8]) { Strings::Concat(Strings::Str(out, 80), Strings::CStr(unit)); }

// The reference span of the cursors: the whole trace, or the function's
// stimulus segment. False when nothing can be drawn: in every mode the
// cursors need the stimulus channels that record and drive the trace (a
// trace buffer's trace carries those of the trace that fed it and finds them
// in the shown sweep's stimulation).
bool ReferenceSpan(double& segStart, double& span) {
  segStart = 0;
  span = 0;
  StimulationRecord* stimulation = ShownStimulation();
  ChannelRecord* ad = stimulation != nullptr ? StimDecode::GetTraceADSource(TracePtr, stimulation) : nullptr;
  ChannelRecord* da = stimulation != nullptr ? StimDecode::GetTraceDASource(TracePtr, stimulation) : nullptr;
  if (ad == nullptr || da == nullptr) return false;
  // Measure and Scan modes need no span, so it stays 0 here. Code that divides by span or places
  // bounds must run in Cursors mode.
  if (!CursorsOn()) return true;
  const OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr || f->CursorSource == 1) {
    // The whole trace, as the analysis measures it, not the part of it that
    // the display holds.
    span = TracePtr->DataPoints;
    return true;
  }
  // Read again through the pointers, because the function's record can have changed since GetTrace
  // copied its values.
  LeftBound = *LeftBoundPtr;
  RightBound = *RightBoundPtr;
  SegOffset = *SegOffsetPtr;
  const SweepRecord* sweep = Display::Last.Sweep;
  const bool xSegment = CalledFromOnline && !OnlineCalls::UseYSegment(*f);
  // Segments count from 1. A relevant segment of 3 with offset -1 gives 2, and for kind 84 one
  // less, 1. The X or Y choice must match the one in SetOnlineCursorProperties, which picks the
  // offset field in the same way.
  int32_t segment = (xSegment ? ad->RelevantXSegment : ad->RelevantYSegment) + SegOffset - (f->Kind == 84 ? 1 : 0);
  // Tested before the segment length is asked for, since the offset can lead before the first or
  // past the last segment.
  if (segment < 1 || segment > Tree::Entries(da)) {
    TermIO::WriteAlertLine("  ## Relevant segment out of bounds. ## ");
    return false;
  }
  // Sweeps of a stimulation count from 1.
  const int32_t s = Tree::GetEntry(sweep);
  int32_t first = 0;
  double duration = 0;
  StimDecode::SegmentLength(s, stimulation, ad, TracePtr->XInterval, segment, first, duration);
  // These kinds span two neighbouring segments, so the next one's length is added. When the
  // segment is the last one, it stands alone.
  if (f->Kind >= 85 && f->Kind <= 95 && segment + 1 <= Tree::Entries(da)) {
    int32_t next = 0;
    double more = 0;
    StimDecode::SegmentLength(s, stimulation, ad, TracePtr->XInterval, segment + 1, next, more);
    duration += more;
  }
  // Written as negated comparisons so that NaN is refused too; the interval is a divisor two lines
  // below, and the span a divisor in ScreenXToBound.
  if (!(duration > 0) || !(TracePtr->XInterval > 0)) return false;
  // Both results are in samples. A segment starting at sample 100 and lasting 0.05 s at an
  // interval of 0.001 s gives segStart 100 and span 50, so bound 0.5 lies at sample 125.
  segStart = first;
  span = duration / TracePtr->XInterval;
  return true;
}

// Places a label near (x, y) inside the window (world units).
void DrawText(GraphicsWindow* w, double x, double y, double dx, double dy, const char* text) {
  const StimBase::TraceDisplayEntry& e = EntryOf(ScaleIndex);
  const double width = Graphics::TextWidth(w, Strings::CStr::Z(text));
  const double h = std::fabs(Graphics::TextHeight(w));
  double tx = 0;
  // Three cases: close to the left edge the label starts just inside it, with enough room it goes
  // right of the point, otherwise left of it. A label too wide for the left side is pushed back to
  // the left edge.
  if (e.XLeft > x - dx) {
    tx = e.XLeft + dx;
  } else if (e.XRight >= x + dx + width) {
    tx = x + dx;
  } else {
    tx = x - dx - width;
    if (e.XLeft > tx - dx) tx = e.XLeft + dx;
  }
  // Above the point when about three text heights are free there, otherwise below. The tests that
  // follow pull a label back that would still cross the top or bottom edge.
  double ty = e.YTop >= y + dy + 3.2 * h ? y + dy : y - dy - h;
  if (e.YTop < ty + dy + h) {
    ty = e.YTop - dy - h;
  } else if (e.YBottom > ty - dy) {
    ty = e.YBottom + dy;
  }
  Graphics::Text(w, tx, ty, Strings::CStr::Z(text));
}

void DrawCursors(GraphicsWindow* w, double yLow, double yHigh, double segStart, double span) {
  // Dragging one cursor past the other exchanges their roles, so left stays the smaller bound.
  // This must come before the calls below, as BoundToScreenX tells the two sides apart by
  // comparing with LeftBound.
  if (LeftBound > RightBound) std::swap(LeftBound, RightBound);
  const double l = BoundToScreenX(LeftBound, segStart, span);
  const double r = BoundToScreenX(RightBound, segStart, span);
  *LeftBoundPtr = LeftBound;
  *RightBoundPtr = RightBound;
  *SegOffsetPtr = SegOffset;
  // Called after the values are stored, so that the hook finds the new bounds in their targets.
  Call(UpdateBounds);
  Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
  Graphics::Line(w, l, yLow, l, yHigh);
  Graphics::Line(w, r, yLow, r, yHigh);
}

void DrawCross(GraphicsWindow* w, double x, double y, const Setup::RGB& colour) {
  const StimBase::TraceDisplayEntry& e = EntryOf(ScaleIndex);
  Graphics::SetRGBForeColor(w, Colour(colour));
  Graphics::Line(w, x, e.YBottom, x, e.YTop);
  Graphics::Line(w, e.XLeft, y, e.XRight, y);
}

// The scan text's tail: the excitation wavelength of an imaging trace, or
// the stimulus amplitude at the scanned index of a time trace.
void AppendScanStimulus(char* text) {
  const SweepRecord* sweep = Display::Last.Sweep;
  const int32_t s = sweep != nullptr ? Tree::GetEntry(sweep) : 1;
  StimulationRecord* stimulation = ShownStimulation();
  // An imaging trace shows its wavelength in place of an amplitude, and returns before the tests
  // for a time trace.
  if (PhotometryCalls::IsImagingTrace(TracePtr)) {
    const double wavelength = PhotometryCalls::ImagingTraceWavelength(TracePtr, s, stimulation);
    Append(text, "(");
    Number(wavelength, false, 7, text);
    Append(text, ")");
    return;
  }
  // An index stands for a moment of the stimulus on a plain time trace alone, hence the unit must
  // be exactly "s" and the trace not parametric.
  if (std::strcmp(TracePtr->XUnit, "s") != 0 || Display::IsParametricTrace(TracePtr) || stimulation == nullptr) {
    return;
  }
  double amplitude = LongMath::NaN;
  char unit[16] = {};
  // Without a valid amplitude nothing is appended, so the text has no empty brackets.
  if (!StimDecode::IndexToAmplitude(TracePtr, stimulation, s, ScanIndex, amplitude, unit) ||
      !LongMath::IsValidNumber(amplitude)) {
    return;
  }
  Append(text, "(");
  Number(amplitude, false, 7, text);
  Append(text, unit);
  Append(text, ")");
}

void DrawScanMarker(GraphicsWindow* w, double xLow, double xHigh, double dx, double dy, double px, double py,
                    const char* prefix) {
  // Changes ScanIndex itself, so a step beyond the window or the loaded samples stops at the edge
  // and does not build up.
  ClipScanIndex(xLow, xHigh);
  double xValue = 0;
  if (ScanOn() && Display::IsParametricYTrace(TracePtr)) {
    // The X value comes from the X trace's sample, not from the index. The correction is taken off
    // for the screen position, so that adding it again gives the sample's value.
    xValue = XTraceSample(ScanIndex);
    MeasureXpos = xValue - XCorrection();
  } else {
    MeasureXpos = IndexToScreenX(ScanIndex);
    xValue = MeasureXpos + XCorrection();
  }
  const int32_t k = ScanIndex - TracePtr->DataFirst;
  const float* data = Samples();
  // Catches a trace without loaded samples; clipping leaves ScanIndex at DataFirst there, so k is
  // 0 but not below DataCount.
  if (k < 0 || data == nullptr || k >= TracePtr->DataCount) {
    TermIO::WriteAlertLine("  ## error: data point not loaded! ## ");
    return;
  }
  MeasureYpos = data[k];
  // An invalid sample still gets a marker, drawn at Y = 0, and its value is shown without a unit.
  const bool valid = LongMath::IsValidNumber(MeasureYpos);
  char text[80] = {};
  Append(text, prefix);
  char number[24] = {};
  Decode::Integer(ScanIndex, number, 0);
  Append(text, number);
  Append(text, ":  ");
  Number(xValue, false, 7, text);
  AppendUnit(text, TracePtr->XUnit);
  Append(text, ",  ");
  Number(MeasureYpos, false, 7, text);
  if (valid) AppendUnit(text, TracePtr->YUnit);
  Append(text, "  ");
  AppendScanStimulus(text);
  Strings::Assign(ScanLabel, Strings::CStr::Z(text));
  const double y = valid ? MeasureYpos : 0.0;
  // Picks a colour entry other than the trace's own: entry 2 for scale index 0 or 1, entry 1 for
  // the rest.
  const int32_t crossColour = ScaleIndex <= 1 ? 2 : 1;
  Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[crossColour]));
  // px and py are the size of one pixel in world units, so the marker keeps its size of four
  // pixels to each side at any scaling.
  Graphics::Line(w, MeasureXpos - 4 * px, y, MeasureXpos + 4 * px, y);
  Graphics::Line(w, MeasureXpos, y - 4 * py, MeasureXpos, y + 4 * py);
  Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
  DrawText(w, MeasureXpos, y, dx, dy, text);
  PhotometryCalls::ImagingTargetSelected(TracePtr, xValue);
}

// The Y value of a screen Y: clamped into the start band with stacked
// channels in Cursors or Measure mode.
double ScreenYToValue(double y) {
  if (!Stacked() || !(CursorsOn() || MeasureOn())) return y;
  // The window is cut into n bands of height h, with band 1 at the top. For n = 4 and entries from
  // 0 to 4, h is 1 and band 1 starts at 3: a Y of 3.5 is kept and 1.2 becomes 3.
  const int32_t n = S().MultiChannels;
  const StimBase::TraceDisplayEntry& e = EntryOf(n);
  const double h = (e.YTop - e.YBottom) / n;
  const double low = EntryOf(StartViewport).YBottom + h * (n - StartViewport);
  return std::clamp(y, low, low + h);
}

void MeasureText(double x, double y, double xs, double ys, char* text) {
  const bool sci = S().ScientUnits;
  // A digits setting of zero or less falls back to 7.
  const int32_t digits = S().NotebookDigits > 0 ? S().NotebookDigits : 7;
  const char* sep = S().ASCIISeparator[0] != 0 ? S().ASCIISeparator : " ";
  char separator[8] = {};
  Strings::Assign(separator, Strings::CStr(S().ASCIISeparator));
  // An empty separator setting becomes a blank, so that the values do not run together.
  if (separator[0] == 0) Strings::Assign(separator, " ");
  (void)sep;
  // The helpers append to what is there, so the buffer has to be emptied first.
  text[0] = 0;
  Append(text, "   ");
  Number(x + XCorrection(), sci, digits, text);
  AppendUnit(text, TracePtr->XUnit);
  Append(text, separator);
  Number(ScreenYToValue(y), sci, digits, text);
  AppendUnit(text, TracePtr->YUnit);
  Append(text, separator);
  Append(text, " diff: ");
  // With a tab as separator the label gets a column of its own, so the differences stay in
  // separate columns when pasted into a table.
  if (std::strcmp(separator, "\t") == 0) Append(text, separator);
  // A difference needs no X correction, because it would cancel out between the two positions.
  Number(x - xs, sci, digits, text);
  AppendUnit(text, TracePtr->XUnit);
  Append(text, separator);
  // Both ends are clamped into the start band before subtracting, so with stacked channels the
  // difference cannot exceed one band's height.
  Number(ScreenYToValue(y) - ScreenYToValue(ys), sci, digits, text);
  AppendUnit(text, TracePtr->YUnit);
}

// Follows the mouse from press to release and redraws the active mode's cursors on each real
// movement. HandleCursors calls it after GetTrace has chosen the trace; the cursor shape it
// changes is put back by HandleMouseClick.
void Drag() {
  GraphicsWindow* w = Surface();
  if (w == nullptr || TracePtr == nullptr) return;
  Mouse::SetCrossCursor();
  double segStart = 0, span = 0;
  if (!ReferenceSpan(segStart, span)) return;
  double xs = 0, ys = 0;
  uint16_t state = 0;
  // The press position stays in xs, ys for the whole drag: Measure mode takes its differences from
  // there.
  if (!ReadMouse(true, w, xs, ys, state)) return;
  const StimBase::TraceDisplayEntry& e = EntryOf(ScaleIndex);
  // Starting from the window's corner lets the first reading count as a movement, so a press
  // without motion draws as well, unless it lies within a pixel of that corner.
  double lastX = e.XLeft, lastY = e.YBottom;
  double px = 0, py = 0;
  Graphics::GetResolution(w, px, py);
  const double dx = 0.01 * (e.XRight - e.XLeft), dy = 0.03 * (e.YTop - e.YBottom);
  for (;;) {
    OsciDialog::UpdateWindow();
    Poll();
    double x = 0, y = 0;
    const bool inside = ReadMouse(false, w, x, y, state);
    // Tested ahead of any assignment to the bounds, so a fixed function keeps its values and the
    // drag ends after one message.
    if (CursorBoundsFixed && CursorsOn()) {
      TermIO::WriteAlertLine("Bounds of this analysis function cannot be changed.");
      break;
    }
    if (State().ProgramStatus >= 5) break;
    // The release ends the drag where the button came up: a poll of the
    // event loop above may have taken the last movement and the release
    // together (a quick drag, a busy machine), and that position counts.
    const bool released = state == 0;
    // Positions outside, or less than a pixel from the last one in both directions, are not drawn.
    // A release still has to end the loop here, or it would go on without a button held. The Y
    // resolution may be negative, hence the fabs.
    if (!inside || (std::fabs(x - lastX) < px && std::fabs(y - lastY) < std::fabs(py))) {
      if (released) break;
      continue;
    }
    lastX = x;
    lastY = y;
    OsciDialog::UpdateWindow();
    char text[80] = "   ";
    ScanIndex = ScreenXToIndex(x);
    ClipScanIndex(e.XLeft, e.XRight);
    MeasureXpos = x;
    MeasureYpos = y;
    if (CursorsOn()) {
      // The bound on the same side of the midpoint as the mouse moves. With bounds 0.2 and 0.6 the
      // middle is 0.4: b = 0.5 gives 1.0 > 0.8 and moves the right one, b = 0.3 moves the left
      // one.
      const double b = ScreenXToBound(x, segStart, span);
      if (2 * b > LeftBound + RightBound) {
        RightBound = b;
      } else {
        LeftBound = b;
      }
      text[0] = 0;
      // Shows the distance from the start of the reference span, followed by the same position in
      // percent of it: b = 0.25 reads 25%.
      Number(x - BoundToScreenX(0, segStart, span), false, 7, text);
      AppendUnit(text, TracePtr->XUnit);
      Append(text, "  =  ");
      Number(100 * b, false, 6, text);
      Append(text, "%  ");
      DrawCursors(w, e.YBottom, e.YTop, segStart, span);
      DrawText(w, x, y, dx, dy, text);
    } else if (MeasureOn()) {
      MeasureText(x, y, xs, ys, text);
      // Copied before the trailing blanks are added, as DefaultToNotebook writes this text out
      // unchanged.
      Strings::Assign(NotebookText, Strings::CStr::Z(text));
      Append(text, "  ");
      // The dimmed cross marks the press position, the bright one the current position.
      DrawCross(w, xs, ys, S().DimmedTraceRGB[Clamp(ScaleIndex)]);
      DrawCross(w, x, y, S().TraceRGB[Clamp(ScaleIndex)]);
      Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
      DrawText(w, 0, y, dx, dy, text);
      // Differences of the plain screen positions; the text above uses Y values clamped to the
      // band.
      MeasuredX = x - xs;
      MeasuredY = y - ys;
      Call(UpdateMeasure);
    } else if (ScanOn()) {
      MeasureXpos = IndexToScreenX(ScanIndex);
      DrawScanMarker(w, e.XLeft, e.XRight, dx, dy, px, py, "   ");
    }
    if (released) break;
  }
  ResetCoords();
}

// ---- lasso ----

double oldX[4] = {};
// Saved along with the scaling, since both scrolling and zooming during a lasso can move the page.
double oldPage = 1;

// Takes the state from before the lasso, so RestoreScaling also undoes widening steps made while
// the button was held. Entry 0 is the master, 1 to 36 the single entries.
void SaveScaling() {
  const Setup::SettingsRecord& s = S();
  for (int32_t i = 0; i < 37; ++i) {
    OldFixedYmin[0][i] = s.FixedYmin[i];
    OldFixedYmin[1][i] = s.FixedYmax[i];
    OldFixedYmin[2][i] = s.DispGain[i];
    OldFixedYmin[3][i] = s.DispOffset[i];
  }
  oldX[0] = s.FixedXmin;
  oldX[1] = s.FixedXmax;
  oldX[2] = s.StartTime;
  oldX[3] = s.EndTime;
  oldPage = State().PageNumber;
}

// Puts back the settings alone; the caller has to reconfigure and repaint.
void RestoreScaling() {
  Setup::SettingsRecord& s = S();
  for (int32_t i = 0; i < 37; ++i) {
    s.FixedYmin[i] = OldFixedYmin[0][i];
    s.FixedYmax[i] = OldFixedYmin[1][i];
    s.DispGain[i] = OldFixedYmin[2][i];
    s.DispOffset[i] = OldFixedYmin[3][i];
  }
  s.FixedXmin = oldX[0];
  s.FixedXmax = oldX[1];
  s.StartTime = oldX[2];
  s.EndTime = oldX[3];
  State().PageNumber = oldPage;
}

// Line type and colour are set back at the end, so later drawing does not inherit the band's
// style.
void DrawRubberBand(GraphicsWindow* w, double x0, double y0, double x1, double y1) {
  Graphics::SetRGBForeColor(w, RGBColor{65535, 0, 0});
  Graphics::SetLineType(w, 2);
  Graphics::Rectangle(w, x0, y0, x1, y1);
  Graphics::SetLineType(w, 0);
  Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
}

// One step of widening while the mouse is outside the area; true when
// something changed.
bool ScrollStep(double x, double y, double& x0, bool xFrozen, bool all) {
  Setup::SettingsRecord& s = S();
  bool changed = false;
  // Positions are in unit coordinates, 0 to 1 across the window, with a small margin before
  // widening starts.
  if (y < 0.005 || y > 1.005) {
    const int32_t from = all ? 1 : ScaleIndex, to = all ? 36 : ScaleIndex;
    for (int32_t i = std::max(from, 0); i <= to; ++i) {
      if (s.FixedYScale) {
        // A tenth of the range is added at both ends: 0..10 becomes -1..11. The span is read
        // first, as both limits change.
        const double span = s.FixedYmax[i] - s.FixedYmin[i];
        s.FixedYmin[i] -= 0.1 * span;
        s.FixedYmax[i] += 0.1 * span;
      } else {
        // Without a fixed scale the widening is done by a 10% smaller gain; a gain of 0 counts as
        // 1, otherwise it would stay 0.
        s.DispGain[i] = 0.9 * (s.DispGain[i] != 0 ? s.DispGain[i] : 1.0);
      }
    }
    if (!all) OsciDialog::HandleMultiChannels();
    changed = true;
  }
  if (!xFrozen && (x < 0.005 || x > 1.005)) {
    double& page = State().PageNumber;
    if (s.FixedXWidth) {
      const double m = 0.1 * (s.FixedXmax - s.FixedXmin);
      if (x > 1.005) {
        s.FixedXmax += m;
      } else {
        s.FixedXmin -= m;
      }
      if (s.FixedXmin < 0) {
        const double w = s.FixedXmax - s.FixedXmin;
        // The left edge can go back no further than the start of page 1: on page 1 the limit is 0,
        // on page 3 it is minus two window widths.
        s.FixedXmin = std::max(s.FixedXmin, w * (1 - page));
        page += s.FixedXmin / w;
        s.FixedXmax += s.FixedXmin;
        s.FixedXmin = 0;
      }
    } else {
      const double m = 0.1 * (s.EndTime - s.StartTime);
      if (x > 1.005) {
        // The window grows by a tenth to the right, so the press corner shrinks by the same factor
        // to stay on its data: 0.55 becomes 0.5. Once it gets within 0.05 of the edge it snaps
        // there, and the window grows on that side as well.
        x0 /= 1.1;
        if (x0 < 0.05) {
          s.StartTime -= m;
          x0 = 0;
        }
        s.EndTime += m;
      } else {
        // The mirror case: the corner moves right as the window grows to the left, 0.5 becoming
        // 0.55, and snaps to 1 near the right edge.
        x0 += 0.1 * (1 - x0);
        if (x0 > 0.95) {
          s.EndTime += m;
          x0 = 1;
        }
        x0 = std::min(x0, 1.0);
        s.StartTime -= m;
      }
      if (s.StartTime < 0) {
        s.StartTime = std::max(s.StartTime, 1 - page);
        page += s.StartTime;
        s.EndTime += s.StartTime;
        s.StartTime = 0;
      }
    }
    // Pages count from 1, so scrolling back stops at the first one.
    page = std::max(page, 1.0);
    changed = true;
  }
  return changed;
}

// Unit coordinates are set again after the repaint, because the lasso reads the mouse and draws
// its band in them.
void RedrawLast() {
  Repaint(true);
  UnitCoords();
}

}  // namespace

// Mouse, clock and event loop are used through these pointers in Drag and ChangeCoords, so other
// procedures can take their place. They must not be null, as the calls do not test them.
ReadProc ReadMouse = &DefaultRead;
ClockProc Clock = &DefaultClock;
PollProc Poll = &DefaultPoll;

// The default properties procedure: ties the cursors to the selected analysis function. The hooks
// are filled in before the function is looked up, so they are valid even when the answer is false.
bool SetOnlineCursorProperties(double*& left, double*& right, int32_t*& segOffset, Hook& updateBounds,
                               Hook& updateMeasure, Hook& notification, Hook& toNotebook, char* buttonText,
                               int32_t& traceCount, double& cursorOffset) {
  // The caller's buffer needs room for at least 12 characters; null skips the text.
  if (buttonText != nullptr) std::strcpy(buttonText, "To Notebook");
  updateBounds = &OnlineCalls::UpdateBounds;
  updateMeasure = &DefaultUpdateMeasure;
  notification = &DefaultNotification;
  toNotebook = &DefaultToNotebook;
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) {
    // Without a function the pointers still get valid targets, the module's own bounds.
    UseOwnBounds(left, right, segOffset);
    traceCount = 0;
    cursorOffset = 0;
    return false;
  }
  if (CursorsOn()) {
    // Cursors belong to the function, so its Y trace is used; the other modes follow the trace
    // selected in the oscilloscope window.
    traceCount = f->YTrace;
  } else {
    traceCount = OsciDialog::SelectedTrace;
    const TraceRecord* target = State().DataFile.Trace;
    // When a trace is the target in the data tree, its count replaces the selection. Counts above
    // 32, the trace buffers, are left alone.
    if (traceCount <= 32 && State().DataFile.TargetLevel == 4 && target != nullptr) traceCount = target->TraceCount;
  }
  OnlineFunctionRecord* reference = nullptr;
  // The offset is the anchor function's result; without an anchor, or when it cannot be found, it
  // is 0.
  cursorOffset = f->CursorAnker > 0 && OnlineCalls::GetFunction(f->CursorAnker, reference) ? reference->ResultTime : 0;
  // These point into the function's record itself, so moving a cursor edits the function directly.
  left = &f->LBound;
  right = &f->RBound;
  segOffset = CalledFromOnline && !OnlineCalls::UseYSegment(*f) ? &f->XOffs : &f->YOffs;
  return true;
}

void SetCursorPropertiesProc(PropertiesProc proc) {
  // Null is ignored and the present procedure stays, so the pointer can be called without a test.
  if (proc != nullptr) SetCursorProperties = proc;
}

void ResetCursorPropertiesProc() {
  // The outgoing owner's hook is called first, while its settings are still in place.
  Call(Notification);
  SetCursorProperties = &SetOnlineCursorProperties;
  CursorBoundsFixed = false;
}

// Chooses the trace for the current mode and loads the bounds. The properties procedure proposes a
// trace count, which is then adapted to stacked channels, parametric pairs and trace buffers.
// TracePtr and the bound pointers are set at the very end, so a failure leaves TracePtr null and
// the old pointers standing.
bool GetTrace() {
  TracePtr = nullptr;
  double* left = nullptr;
  double* right = nullptr;
  int32_t* seg = nullptr;
  int32_t count = 0;
  char button[80] = {};
  if (!SetCursorProperties(left, right, seg, UpdateBounds, UpdateMeasure, Notification, IntToNotebook, button, count,
                           CursorOffset)) {
    TermIO::WriteAlertLine("  ## Cannot select: no analysis function selected. ## ");
    return false;
  }
  const SweepRecord* sweep = Display::Last.Sweep;
  TraceRecord* trace = nullptr;
  if (Stacked()) {
    // Measure and Scan work on the band that was pressed, Cursors keep the function's trace, and
    // with no mode on, as for the lasso, the first trace is taken.
    if (MeasureOn() || ScanOn()) {
      count = StartViewport;
    } else if (!CursorsOn()) {
      count = 1;
    }
    // A count missing from the shown sweep falls back to the sweep's first trace.
    if (!Display::TraceCountToTrace(sweep, count, trace) && sweep != nullptr && Tree::Entries(sweep) > 0) {
      trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
      count = trace->TraceCount;
    }
  }
  ScaleIndex = count;
  if (Display::Last.Valid) {
    if (trace == nullptr && !Display::TraceCountToTrace(sweep, count, trace)) return false;
    // An X trace has no curve of its own to put cursors on, so its Y partner takes over: searched
    // first under the trace's own parent, then in the shown sweep.
    if (count <= 32 && trace != nullptr && Display::IsParametricXTrace(trace)) {
      const void* own = Tree::GetParent(trace) != nullptr ? Tree::GetParent(trace) : sweep;
      TraceRecord* y = Display::GetParametricYTrace(own, trace);
      if (y == nullptr || Display::IsParametricXTrace(y)) y = Display::GetParametricYTrace(sweep, trace);
      if (y == nullptr) return false;
      TraceRecord* shown = nullptr;
      // The partner must also be found in the shown sweep, otherwise there would be no displayed
      // curve for the cursors.
      if (!Display::TraceCountToTrace(sweep, y->TraceCount, shown)) {
        char name[80] = {};
        DialogUt::TraceMenuIndex_to_Name(y->TraceCount - 1, "", name);
        char text[160] = "  ## Parametric X-trace \"";
        Strings::Concat(text, name);
        Strings::Concat(text, "\" is missing matching Y-trace. ## ");
        TermIO::WriteAlertLine(text);
        return false;
      }
      trace = y;
    }
    if (trace != nullptr) ScaleIndex = Display::GetScaleIndex(trace);
  }
  // Trace buffers do not depend on a valid last sweep, so this stands outside the block above and
  // replaces whatever trace it found. Their scale index is the count itself.
  if (count > 32) {
    trace = TraceBuffer::Trace(TraceBuffer::Target(count));
    if (trace == nullptr || TraceBuffer::NoData(TraceBuffer::Target(count))) return false;
    ScaleIndex = count;
  }
  if (trace == nullptr || !Display::CanBeVisible(trace)) return false;
  TracePtr = trace;
  LeftBoundPtr = left;
  RightBoundPtr = right;
  SegOffsetPtr = seg;
  LeftBound = *left;
  RightBound = *right;
  SegOffset = *seg;
  // The stacked lasso works on master entry 0, as ChangeCoords expects.
  if (Stacked() && !CursorsOn() && !MeasureOn() && !ScanOn()) ScaleIndex = 0;
  return true;
}

// Turns a bound into a screen X. On a time trace this is linear: interval 0.001, segStart 100,
// span 50 and bound 0.5 give 0.125 plus CursorOffset. On a parametric trace the bound selects a
// sample, whose X value is the position, and its index is remembered for StepBound.
double BoundToScreenX(double bound, double segStart, double span) {
  if (TracePtr == nullptr) return 0;
  if (Display::IsParametricTrace(TracePtr)) {
    const TraceRecord* xt = XTraceOf(TracePtr);
    if (xt == nullptr || xt->DataCount < 1) return 0;
    // Whole-trace indices, within the samples the X trace holds.
    const int32_t index = std::clamp(LongMath::ToInt32Sat(std::round(segStart + span * bound)), xt->DataFirst,
                                     xt->DataFirst + xt->DataCount - 1);
    (bound == LeftBound ? LeftBoundIndex : RightBoundIndex) = index;
    const float* xs = Display::GetTraceData(Display::Last.Series, Display::Last.Sweep, xt, false);
    return xs != nullptr ? xs[index - xt->DataFirst] - XCorrection() : 0;
  }
  return TracePtr->XInterval * (segStart + span * bound) + CursorOffset;
}

// The inverse of BoundToScreenX for time traces: 0.125 with interval 0.001, segStart 100 and span
// 50 gives back 0.5. A zero span or interval yields 0 to avoid the division.
double ScreenXToBound(double x, double segStart, double span) {
  if (TracePtr == nullptr || !(TracePtr->XInterval > 0) || span == 0) return 0;
  return ((x - CursorOffset) / TracePtr->XInterval - segStart) / span;
}

int32_t ScreenXToIndex(double x) {
  if (TracePtr == nullptr || !(TracePtr->XInterval > 0)) return 0;
  // Rounds to the nearest sample and saturates, so a far-off X cannot overflow the index;
  // ClipScanIndex then brings it into range.
  return LongMath::ToInt32Sat(std::round((x - TracePtr->XStart) / TracePtr->XInterval));
}

double IndexToScreenX(int32_t index) {
  return TracePtr != nullptr ? TracePtr->XStart + index * TracePtr->XInterval : 0;
}

void ClipScanIndex(double xLow, double xHigh) {
  if (TracePtr == nullptr || !(TracePtr->XInterval > 0)) return;
  const double c = ScanOn() ? 0 : XCorrection();
  const int32_t low = LongMath::ToInt32Sat(std::trunc((xLow + c) / TracePtr->XInterval));
  const int32_t high = LongMath::ToInt32Sat(std::round((xHigh + c) / TracePtr->XInterval));
  // std::clamp needs its lower limit not above the upper one, hence the max. The second clamp
  // below has a similar guard: with no samples held the index becomes DataFirst.
  ScanIndex = std::clamp(ScanIndex, low, std::max(low, high));
  // A whole-trace index, within the samples held (a later page of a long
  // trace holds only its part).
  const int32_t held = TracePtr->DataFirst;
  ScanIndex = std::clamp(ScanIndex, held, held + std::max(TracePtr->DataCount - 1, 0));
}

// Moves one bound by a key step. A time trace moves by pixels, a parametric one by samples, since
// its X values need not rise with the index.
void StepBound(double& bound, int32_t& index, double px, int32_t step, double segStart, double span) {
  if (Display::IsParametricTrace(TracePtr)) {
    const TraceRecord* xt = XTraceOf(TracePtr);
    const int32_t held = xt != nullptr ? xt->DataFirst : 0;
    const int32_t n = xt != nullptr ? xt->DataCount : 0;
    // Starts from the index BoundToScreenX stored when the cursors were last drawn, so they must
    // have been drawn on this trace before.
    index = std::clamp(index + step, held, held + std::max(n - 1, 0));
    bound = span != 0 ? (index - segStart) / span : 0;
    return;
  }
  // Converted to the screen, moved and converted back. The factor makes the step slightly more
  // than a pixel, which keeps rounding from swallowing it.
  bound = ScreenXToBound(BoundToScreenX(bound, segStart, span) + 1.0001 * step * px, segStart, span);
}

// With drawOnly false the mouse takes over and the steps are ignored. Otherwise the meaning of the
// steps depends on the mode: the two bounds for Cursors, X and Y for Measure, and their sum in
// samples for Scan.
void HandleCursors(int32_t leftStep, int32_t rightStep, bool drawOnly, bool updateOnly) {
  if (TracePtr == nullptr) return;
  if (!drawOnly) {
    Drag();
    return;
  }
  GraphicsWindow* w = Surface();
  if (w == nullptr) return;
  double segStart = 0, span = 0;
  if (!ReferenceSpan(segStart, span)) return;
  // Has to come before the resolution is read below, because the pixel size in world units depends
  // on the scaling.
  ResetCoords();
  const StimBase::TraceDisplayEntry& e = EntryOf(ScaleIndex);
  const double dx = 0.01 * (e.XRight - e.XLeft), dy = 0.03 * (e.YTop - e.YBottom);
  Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
  double px = 0, py = 0;
  Graphics::GetResolution(w, px, py);
  OsciDialog::UpdateWindow();
  if (CursorsOn()) {
    if (leftStep != 0) StepBound(LeftBound, LeftBoundIndex, px, leftStep, segStart, span);
    if (rightStep != 0) StepBound(RightBound, RightBoundIndex, px, rightStep, segStart, span);
    DrawCursors(w, e.YBottom, e.YTop, segStart, span);
  } else if (MeasureOn()) {
    // After a reset the cross starts in the middle of the window, and keeps its position from then
    // on.
    if (ResetMeasurePos) {
      MeasureXpos = 0.5 * (e.XLeft + e.XRight);
      MeasureYpos = 0.5 * (e.YBottom + e.YTop);
      ResetMeasurePos = false;
    }
    MeasureXpos += leftStep * px;
    // The absolute value makes a positive step go up in Y whatever the sign of the resolution.
    MeasureYpos += rightStep * std::fabs(py);
    char text[80] = {};
    if (!updateOnly) {
      Append(text, "   ");
      Number(MeasureXpos + XCorrection(), false, 7, text);
      AppendUnit(text, TracePtr->XUnit);
      Append(text, ",  ");
      Number(ScreenYToValue(MeasureYpos), false, 7, text);
      AppendUnit(text, TracePtr->YUnit);
      Strings::Assign(NotebookText, Strings::CStr::Z(text));
    } else {
      // An update shows the last text again, so the differences from a finished drag are not
      // replaced by a plain position.
      Strings::Assign(text, Strings::CStr::Z(NotebookText));
    }
    Append(text, "  ");
    DrawCross(w, MeasureXpos, MeasureYpos, S().TraceRGB[Clamp(ScaleIndex)]);
    Graphics::SetRGBForeColor(w, Colour(S().TraceRGB[Clamp(ScaleIndex)]));
    DrawText(w, 0, MeasureYpos, dx, dy, text);
    Call(UpdateMeasure);
  } else if (ScanOn()) {
    ScanIndex += leftStep + rightStep;
    DrawScanMarker(w, e.XLeft, e.XRight, dx, dy, px, std::fabs(py), "");
  }
  ResetCoords();
}

bool DoShowCursors(bool updateOnly) {
  if (!GetTrace()) return false;
  // A stored position means nothing on another trace, so it is set back to 0 before drawing.
  if (TracePtr != LastTrace) {
    MeasureXpos = MeasureYpos = 0;
    ScanIndex = 0;
  }
  HandleCursors(0, 0, true, updateOnly);
  return true;
}

void ShowCursors(bool fromOnline) {
  // Must be set before GetTrace runs, as it decides between the function's X and Y segment offset.
  CalledFromOnline = fromOnline;
  // without a trace there are no cursors to show: nothing to do
  (void)DoShowCursors(false);
}

// without a trace there are no cursors to show: nothing to do
void UpdateCursors() { (void)DoShowCursors(true); }
// Takes effect at the next drawing in Measure mode, not at once.
void ResetMeasure() { ResetMeasurePos = true; }
// The four movers do not choose a trace again; they work on the one from the last GetTrace and do
// nothing if it is null.
void MoveLeftBoundLeft() { HandleCursors(-1, 0, true, false); }
void MoveLeftBoundRight() { HandleCursors(1, 0, true, false); }
// In Scan mode the left pair moves by single samples and this pair by ten.
void MoveRightBoundLeft() { HandleCursors(0, ScanOn() ? -10 : -1, true, false); }
void MoveRightBoundRight() { HandleCursors(0, ScanOn() ? 10 : 1, true, false); }
// Goes through the hook that the properties procedure set, so the current owner of the cursors
// decides what is written.
void ToNotebook() { Call(IntToNotebook); }

void DefaultToNotebook() {
  if (!GetTrace()) return;
  if (MeasureOn()) {
    TermIO::WriteLine(Strings::CStr::Z(NotebookText));
  } else if (ScanOn()) {
    char text[80] = {};
    // The trace-menu entry of the trace count: after the shown traces and
    // "-" come the trace buffers.
    const int32_t count = TracePtr->TraceCount;
    // Menu entries count from 0 and trace counts from 1, so trace 3 is entry 2; a count of 0 is
    // held at entry 0.
    const int32_t entry = count > 32 ? TraceBuffer::TraceCountToTraceSelection(count) : std::max(count - 1, 0);
    DialogUt::TraceMenuIndex_to_Name(entry, "", text);
    Append(text, "[");
    char number[24] = {};
    Decode::Integer(ScanIndex, number, 0);
    Append(text, number);
    Append(text, "]:  ");
    double xValue = MeasureXpos + XCorrection();
    if (Display::IsParametricYTrace(TracePtr)) {
      // For a parametric Y trace the X value is read from the X trace again, as in DrawScanMarker,
      // so the written line agrees with the one on screen.
      xValue = XTraceSample(ScanIndex);
    }
    Number(xValue, false, 7, text);
    AppendUnit(text, TracePtr->XUnit);
    Append(text, ",  ");
    Number(MeasureYpos, false, 7, text);
    AppendUnit(text, TracePtr->YUnit);
    TermIO::WriteLine(Strings::CStr::Z(text));
  }
}

void HandleMouseClick() {
  if (StimBase::AmplOnly) return;
  if (State().Acquiring || State().ProtocolRunning) {
    TermIO::WriteAlertLine("Dragging not allowed while acquiring. ");
    return;
  }
  // Kept because dragging and the lasso switch to a cross; restored at the end.
  const int32_t shape = Mouse::GetCursorShape();
  if (CursorsOn() || MeasureOn() || ScanOn()) {
    StartViewport = 1;
    if (Stacked()) {
      // The band under the press, with the surface scaled to entry n.
      const int32_t n = S().MultiChannels;
      const StimBase::TraceDisplayEntry& e = EntryOf(n);
      GraphicsWindow* w = Surface();
      double x = 0, y = 0;
      uint16_t state = 0;
      // The press can be matched to a band once the window is scaled to entry n, whose range
      // covers the n bands.
      if (w != nullptr) Graphics::SetScaling(w, e.XLeft, e.YBottom, e.XRight, e.YTop);
      if (w != nullptr && ReadMouse(true, w, x, y, state)) {
        const double h = (e.YTop - e.YBottom) / n;
        int32_t viewport = 0;
        for (int32_t k = 1; k <= n; ++k) {
          // k counts bands from the bottom, the viewport from the top. With n = 3, height 1 and a
          // bottom of 0, a press at 2.5 stops at k = 3 and gives viewport 1. A press above the top
          // finds no band and is taken as 1.
          if (e.YBottom + k * h >= y) {
            viewport = n - k + 1;
            break;
          }
        }
        StartViewport = std::max(viewport, 1);
      }
    }
    ScaleIndex = StartViewport;
    if (GetTrace()) HandleCursors(0, 0, false, false);
  } else {
    int32_t count = 1;
    if (!Stacked()) {
      count = OsciDialog::SelectedTrace;
      // A trace buffer whose TBufScale entry is not 0 cannot be scaled by the lasso. Buffers 33 to
      // 36 map to entries 0 to 3.
      if (count > 32 && count <= 36 && S().TBufScale[count - 33] != 0) return;
    }
    StartViewport = count;
    // The start and stop calls enclose ChangeCoords from outside, so its many early returns cannot
    // leave the run state set.
    RunControl::StartRunning("lasso-ing");
    UnitCoords();
    ChangeCoords();
    ResetCoords();
    RunControl::StopRunning();
  }
  // From now on DoShowCursors keeps the positions as long as the same trace is chosen.
  LastTrace = TracePtr;
  OsciDialog::UpdateWindow();
  Mouse::SetCursorShape(shape);
}

void AutoYScalingAlert() {
  const int32_t answer = Alert::Choice(
      "You cannot change the Y-scale while \"Auto Y-scale\" is active. Would you like to switch to \"Fixed "
      "Y-scale\" and try again?",
      "Yes", "No", "", 1);
  // Switches the scale mode but does not resume the lasso, which has to be drawn again.
  if (answer == 1) MenuBar::ToggleFixedYScale();
}

void Repaint(bool erase) {
  if (erase) Display::Erase(true, true);
  Display::LastSweep();
}

// Zooms entry i to the part between bottom and top, given as fractions of the window's height.
// With automatic scaling the values stay as they are.
void ComputeDispGainAndOffset(int32_t i, double top, double bottom) {
  Setup::SettingsRecord& s = S();
  if (i < 0 || i >= StimBase::TraceDisplaySlots) return;
  if (s.FixedYScale) {
    const double r = s.FixedYmax[i] - s.FixedYmin[i];
    // The maximum is computed first because it needs the old minimum. A range of 0..10 with bottom
    // 0.6 and top 0.8 becomes 6..8.
    s.FixedYmax[i] = s.FixedYmin[i] + r * top;
    s.FixedYmin[i] = s.FixedYmin[i] + r * bottom;
  } else if (!s.AutoYScaling) {
    const double g = s.DispGain[i] != 0 ? s.DispGain[i] : 1.0;
    const double o = s.DispOffset[i];
    // f is how far the lasso's centre lies from the window's centre, a its height. From 0.5 to 1
    // with gain 1 and offset 0, f is 0.25 and a is 0.5: the gain becomes 2 and the offset -0.25,
    // or -0.5 with the zero line frozen.
    double f = (top + bottom) / 2 - 0.5;
    double a = top - bottom;
    if (s.MultiChannels > 1) {
      f /= s.MultiChannels;
      a *= s.MultiChannels;
    }
    // A lasso without height would mean an endless gain, so gain and offset are left unchanged.
    if (a != 0) {
      s.DispGain[i] = g / a;
      s.DispOffset[i] = s.FreezeZeroLine ? (o - f) / g * (g / a) : o - f / g;
    }
  }
  OsciDialog::HandleMultiChannels();
}

// The lasso: follows a rectangle drawn with the mouse and zooms to it, widening the view while the
// mouse is held outside. The corners are in unit coordinates, so they serve directly as fractions
// of the present ranges.
void ChangeCoords() {
  ScaleIndex = StartViewport;
  // With stacked channels the trace gives the master entry 0, from which
  // the channels' scaling is derived afterwards.
  if (!GetTrace()) return;
  Mouse::SetCursorShape(CursorBoundsFixed ? Mouse::kArrow : Mouse::kCross);
  Repaint(false);
  GraphicsWindow* w = Surface();
  if (w == nullptr) return;
  UnitCoords();
  // The start of the lasso; it must last half a second to count, which keeps a plain click from
  // zooming.
  double t0 = Clock();
  // Saved before the loop, because widening steps change the settings while the button is still
  // down.
  SaveScaling();
  // Start: the press and its modifiers.
  double px = 0, py = 0;
  Graphics::GetResolution(w, px, py);
  py = std::fabs(py);
  if (CursorBoundsFixed || RunControl::Aborted()) return;
  double x0 = 0, y0 = 0;
  uint16_t pressState = 0;
  if (!ReadMouse(true, w, x0, y0, pressState)) return;
  if (pressState == kCaps) pressState = 1;
  double lastX = x0, lastY = y0, x = x0, y = y0;
  // Widening begins a third of a second after the start, then repeats at intervals of at least 0.2
  // s, so a brief slip over the edge does nothing.
  double nextScroll = t0 + 0.333;
  bool changed = false, cancel = false, xFrozen = false, all = false;
  for (;;) {
    OsciDialog::UpdateWindow();
    Poll();
    if (State().ProgramStatus >= 5) return;
    uint16_t state = 0;
    const bool inside = ReadMouse(false, w, x, y, state);
    // Option or Command, like an abort, drops the lasso; a state of 0 means the button was
    // released and the rectangle is complete.
    cancel = RunControl::Aborted() || (state & (kOption | kCommand)) != 0;
    if (cancel || state == 0) break;
    if ((state & kControl) != 0 && Clock() >= t0 + 0.5) {
      Mouse::SelectCrossCursor(0, true);
      // Restarting the clock also restarts the half second that the lasso must last.
      t0 = Clock();
    }
    // Caps lock or continuous recording limits the zoom to Y.
    xFrozen = (state & kCaps) != 0 || Continuous::Running();
    // Shift extends the Y zoom to entries 1 to 36, but not with stacked channels, which take their
    // scaling from the master entry.
    all = (state & kShift) != 0 && S().MultiChannels <= 1;
    if (x != lastX || y != lastY) {
      if (S().AutoYScaling) {
        AutoYScalingAlert();
        return;
      }
      OsciDialog::UpdateWindow();
      DrawRubberBand(w, x0, y0, x + px, y - py);
      lastX = x;
      lastY = y;
      changed = true;
    }
    if (inside || Clock() < nextScroll || S().AutoYScaling) continue;
    if (ScrollStep(x, y, x0, xFrozen, all)) {
      // Repaints and returns to unit coordinates, so the band has to be drawn again afterwards, in
      // that order.
      RedrawLast();
      DrawRubberBand(w, x0, y0, x + px, y - py);
      nextScroll = Clock() + 0.2;
      Display::UpdatePageNumber();
      OsciDialog::ConfigureTrace();
      changed = true;
    }
  }
  if (S().AutoYScaling) return;
  // The rectangle can be drawn in any direction; after the swaps x0, y0 is the lower left corner,
  // as the calculations below need.
  if (x < x0) std::swap(x, x0);
  if (y < y0) std::swap(y, y0);
  // Also takes back any widening. If something had changed, the repaint at the end shows the
  // restored view.
  if (cancel || Clock() - t0 < 0.5) {
    RestoreScaling();
  } else if (x - x0 > 3 * px && y - y0 > 3 * py) {
    changed = true;
    Setup::SettingsRecord& s = S();
    // With a corner outside the window the X range is left alone, while the Y zoom still follows.
    if (!xFrozen && x0 >= 0 && x0 <= 1 && x >= 0 && x <= 1) {
      if (s.FixedXWidth) {
        const double wdt = s.FixedXmax - s.FixedXmin;
        // The right limit comes first because both need the old left one: 0..100 with corners 0.2
        // and 0.5 becomes 20..50.
        s.FixedXmax = s.FixedXmin + wdt * x;
        s.FixedXmin = std::max(s.FixedXmin + wdt * x0, 0.0);
      } else {
        const double start = s.StartTime, wdt = s.EndTime - start, nw = wdt * (x - x0);
        s.StartTime = start + wdt * x0;
        double& page = State().PageNumber;
        if (page > 1) {
          // Counts the start from page 1, then turns it into a page of the new width. With a
          // window of 0..1 on page 3 and corners 0.5 and 0.75, the start is 2.5 and the new width
          // 0.25, so the page becomes 11 and the window 0..0.25.
          s.StartTime += wdt * (page - 1);
          if (s.StartTime >= nw) {
            page = s.StartTime / nw + 1;
            s.StartTime = 0;
          }
        }
        s.StartTime = std::max(s.StartTime, 0.0);
        s.EndTime = s.StartTime + nw;
      }
    }
    if (all) {
      for (int32_t i = 1; i <= 36; ++i) ComputeDispGainAndOffset(i, y, y0);
    } else {
      ComputeDispGainAndOffset(ScaleIndex, y, y0);
    }
  }
  if (changed) {
    // Page number and trace configuration are renewed before the repaint, so that it draws with
    // the new scaling.
    Display::UpdatePageNumber();
    OsciDialog::ConfigureTrace();
    Repaint(true);
  }
}

// Returns the module to its starting state, with the cursors on its own bounds. It can be run
// again at any time that no drag is in progress.
void InitModule() {
  CalledFromOnline = false;
  MeasureXpos = MeasureYpos = 0;
  MeasuredX = MeasuredY = 0;
  ScanIndex = 0;
  ScaleIndex = 0;
  LeftBoundIndex = RightBoundIndex = 0;
  CursorOffset = 0;
  UseOwnBounds(LeftBoundPtr, RightBoundPtr, SegOffsetPtr);
  TracePtr = nullptr;
  LastTrace = nullptr;
  StartViewport = 1;
  ResetMeasurePos = true;
  NotebookText[0] = 0;
  UpdateBounds = &OnlineCalls::UpdateBounds;
  UpdateMeasure = &DefaultUpdateMeasure;
  Notification = &DefaultNotification;
  IntToNotebook = &DefaultToNotebook;
  // Calls Notification, which is why the default that does nothing is put in place above; a former
  // owner's hook is not called here.
  ResetCursorPropertiesProc();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the call below, so a module initialisation that leads back here returns at once.
  done = true;
  Display::ModuleInit();
}

}  // namespace CursorUt
