// OsciProcs: see OsciProcs.h.
#include "display/oscilloscope/OsciProcs.h"

#include <algorithm>
#include <cmath>

#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/TraceProperty.h"
#include "files/DataFile.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/RunControl.h"
#include "hooks/MenuBar.h"
#include "hooks/ReplayRoute.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OsciProcs {

namespace {

// This clock and the empty wait below are the defaults behind Clock and Wait; DoMove goes through
// those pointers, so replacing them changes how its button repeat is timed.
double ProgramClock() { return RealTime::GetTime(); }
void NoWait() {}

constexpr int32_t kYScale = 21;
constexpr int32_t kYOffset = 23;
constexpr int32_t kPage = 31;

// These accessors return references to the shared records, so an assignment through S(), State()
// or Last() takes effect for the whole program at once.
Setup::SettingsRecord& S() { return Setup::Settings; }
StimBase::StateRecord& State() { return StimBase::State; }
Display::LastDrawn& Last() { return Display::Last; }

// With the window closed this does nothing, so the scaling functions can change settings without
// checking for an open dialog.
void RedrawItem(int32_t item) {
  if (OsciDialog::Dialog.open) ModDialog::UpdateItem(OsciDialog::Dialog, item);
}
void RedrawYItems() {
  RedrawItem(kYScale);
  RedrawItem(kYOffset);
}
void SetCurrentItem(int32_t item) {
  if (OsciDialog::Dialog.open) OsciDialog::Dialog.editItem = static_cast<int16_t>(item);
}

// A single unstored trace makes the whole sweep fail, and DoDrawLast then draws nothing of it; a
// sweep with no entries passes.
bool AllStored(const SweepRecord* sweep) {
  const int32_t n = Tree::Entries(sweep);
  for (int32_t k = 1; k <= n; ++k) {
    if (!Tree::GetStore(Tree::Get(sweep, k))) return false;
  }
  return true;
}

// The trace of count c in the last sweep; nil when none.
TraceRecord* LastTraceOf(int32_t c) {
  TraceRecord* t = nullptr;
  return Display::TraceCountToTrace(Last().Sweep, c, t) ? t : nullptr;
}

// The Y range of the trace's samples on the page (its stored Y min, max and
// valid flag are kept); false when invalid.
bool PageRange(TraceRecord* trace, double& min, double& max) {
  int32_t first = 0, count = 0;
  if (Display::GetDataRange(trace, first, count) <= 1 || trace->DataPtr == nullptr) return false;
  const double yMin = trace->YMin, yMax = trace->YMax;
  const bool known = trace->YRangeKnown;
  // The flag is cleared so that afterwards it tells whether these samples gave a range, rather
  // than repeating what was known about the trace before.
  trace->YRangeKnown = false;
  DataFile::GetTraceYrange(trace, trace->DataPtr + first, count);
  const bool valid = trace->YRangeKnown;
  min = trace->YMin;
  max = trace->YMax;
  trace->YMin = yMin;
  trace->YMax = yMax;
  trace->YRangeKnown = known;
  return valid;
}

// Finds the range of the selected trace on the current page, widens it over the series where
// asked, and hands it to SetTraceMinMax. The trace must have more than one sample on the page and
// its data in memory, otherwise nothing is changed.
void AutoYScale(bool series) {
  if (Continuous::AutoYScaleSweep()) return;
  if (!Last().Valid || Last().Sweep == nullptr) return;
  // During acquisition a request for the series falls back to the range of the last sweep, so no
  // other sweeps are loaded.
  const bool wholeSeries = series && !State().Acquiring;
  const int32_t c = OsciDialog::SelectedTrace;
  TraceRecord* trace = LastTraceOf(c);
  if (trace == nullptr) return;
  int32_t first = 0, count = 0;
  if (Display::GetDataRange(trace, first, count) <= 1 || trace->DataPtr == nullptr) return;
  S().AutoGain[c] = 1.0;
  S().AutoOffset[c] = 0.0;
  double min = 0, max = 0;
  if (!PageRange(trace, min, max)) return;
  SeriesRecord* lastSeries = Last().Series;
  if ((wholeSeries || S().AutoYScaling) && lastSeries != nullptr && c >= 1 && c <= 32) {
    // The same trace is found in other sweeps by its position within its sweep; a trace without a
    // parent has no position, so its trace count serves instead.
    const int32_t position = Tree::GetParent(trace) != nullptr ? Tree::GetEntry(trace) : c;
    const int32_t sweeps = Tree::Entries(lastSeries);
    for (int32_t k = 1; k <= sweeps; ++k) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(lastSeries, k));
      if (sweep == nullptr || position > Tree::Entries(sweep)) continue;
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, position));
      if (t == nullptr) continue;
      // When only the last sweep is scaled, this loop runs just under AutoYScaling, and lo and hi
      // keep the displayed trace's range, which is then stored into the matching trace of each
      // sweep.
      double lo = min, hi = max;
      if (wholeSeries) {
        if (!Display::LoadTrace(lastSeries, sweep, t, true) || !PageRange(t, lo, hi)) continue;
      }
      // Without AutoYScaling the sweeps' ranges are gathered into one min and max. With it, each
      // trace keeps its own range, which must be stored before FindSeriesYrange is called below.
      if (!S().AutoYScaling) {
        Display::MinMax(lo, min, max);
        Display::MinMax(hi, min, max);
      } else {
        t->YMin = lo;
        t->YMax = hi;
        t->YRangeKnown = true;
      }
    }
    if (wholeSeries) Display::FlushTrace(c);
  }
  if (S().AutoYScaling && lastSeries != nullptr) {
    Display::FindSeriesYrange(lastSeries, trace);
    min = trace->SeriesYmin;
    max = trace->SeriesYmax;
  }
  // The upper limit goes first. This call fills the gain, offset and fixed limits together,
  // whichever scaling mode is on.
  SetTraceMinMax(trace, max, min, c);
  if (wholeSeries && S().OverlaySweeps) {
    Display::Erase(true, true);
    Display::LastSeries();
  } else {
    DrawLast();
  }
}

// Moves one step per click and repeats while the button stays down. A step is a whole page with
// OverlayPages, otherwise a tenth of a page; with OverlayPages there is no repeat.
void DoMove(bool right) {
  if (State().Acquiring) {
    TermIO::WriteAlertLine("Cannot move page while acquiring!");
    return;
  }
  const double step = S().OverlayPages ? 1.0 : 0.1;
  // The button is sampled before the first redraw, so a click already released by then moves
  // exactly one step, however long the drawing takes.
  const bool held = ButtonHeld();
  Display::AbsolutePageNumber();
  Display::UpdatePageNumber();
  double t = Clock();
  for (;;) {
    if (right) {
      if (EndOfPage()) {
        Alert::Beep();
        break;
      }
      State().PageNumber += step;
    } else {
      State().PageNumber -= step;
    }
    // Page 1 is the lower limit: moving left from 1.05 gives 0.95, which becomes 1.0 and ends the
    // repeat.
    State().PageNumber = std::max(State().PageNumber, 1.0);
    // With OverlayPages the old page is not erased, so successive pages are drawn on top of each
    // other.
    DoDrawLast(!S().OverlayPages, true);
    const bool atEnd = right ? EndOfPage() : State().PageNumber <= 1.0;
    if (S().OverlayPages || atEnd || !held) break;
    bool released = false;
    // Drawing time counts towards the 0.2 s interval: a redraw of 0.15 s leaves 0.05 s to wait,
    // and one longer than 0.2 s leaves none. Releasing the button or aborting ends the move.
    while (Clock() < t + 0.2) {
      if (!ButtonHeld() || RunControl::Aborted()) {
        released = true;
        break;
      }
      Wait();
    }
    if (released || !ButtonHeld()) break;
    t += 0.2;
  }
  Display::UpdatePageNumber();
  SetCurrentItem(kPage);
}

}  // namespace

ClockProc Clock = &ProgramClock;
WaitProc Wait = &NoWait;
ButtonProc ButtonHeld = &ToolkitEvents::StillDown;

void DoDrawLast(bool erase, bool flush) {
  // A frozen display draws nothing, so the freeze must go first; no redraw is asked for because
  // one follows here.
  OsciDialog::Unfreeze(false);
  TraceProperty::SyncTBufScale();
  // While acquiring, the old traces are at most erased; stored data is not redrawn.
  if (State().Acquiring) {
    if (erase) Display::Erase(true, true);
    return;
  }
  if (flush) Display::FlushTraces();
  if (erase) Display::Erase(true, true);
  const bool colourPlot = (S().Graph3D & 2) != 0;
  // A complete sweep is redrawn whole when the target lies above trace level or bit 2 of Graph3D
  // is set; otherwise just the last trace is drawn. A sweep refused by AllStored does not fall
  // through to the single trace.
  if (Last().SweepComplete && (State().DataFile.TargetLevel < 4 || colourPlot)) {
    if (AllStored(Last().Sweep)) {
      if (colourPlot && S().OverlaySweeps && ModDialog::GetSelectionMode() == 1) {
        Display::LastSeries();
      } else {
        Display::LastSweep();
      }
    }
  } else if (Last().Valid && Last().Trace != nullptr &&
             (Tree::GetParent(Last().Trace) == nullptr || Tree::GetStore(Last().Trace))) {
    Display::LastTrace();
  }
  Display::UpdatePageNumber();
}

void DrawLast() { DoDrawLast(true, false); }
void ReloadLast() { DoDrawLast(true, true); }
// drawing only: nothing is stored or changed by the repaint
void Repaint() { (void)ReplayRoute::ShowSelection(false); }

void ResetX() {
  Setup::SettingsRecord& s = S();
  const bool wasFixed = s.FixedXWidth;
  if (wasFixed) {
    // The dialog's result becomes the new FixedXWidth, so Cancel turns the fixed window off and
    // the DrawLast below runs with the automatic one.
    s.FixedXWidth = InputDialog::Two("X-coords (Cancel = auto):", "X-min:", &s.FixedXmin, InputDialog::KindReal64,
                                     "X-max:", &s.FixedXmax, InputDialog::KindReal64);
  } else {
    s.StartTime = 0.0;
    s.EndTime = 1.0;
    State().DisplayStart = 0.0;
    State().DisplayEnd = 1.0;
  }
  State().PageNumber = 1.0;
  DrawLast();
  if (wasFixed && !s.FixedXWidth) {
    // Cancelled: the automatic window just drawn becomes the fixed one.
    const StimBase::TraceDisplayEntry& e = State().TraceDisplay[1];
    // The limits can be read only after DrawLast, and XCorrection is added back to turn the
    // displayed edges into X-min and X-max. The second DrawLast then shows the trace with them.
    s.FixedXWidth = true;
    s.FixedXmin = e.XLeft + State().XCorrection;
    s.FixedXmax = e.XRight + State().XCorrection;
    OsciDialog::ConfigureXWidth();
    DrawLast();
  } else {
    Display::UpdatePageNumber();
  }
}

void ResetY() {
  Setup::SettingsRecord& s = S();
  const bool all = ShiftKey();
  // With Shift every slot is reset, otherwise only the entry which the Y items edit.
  const int32_t from = all ? 0 : OsciDialog::SelectedIndex();
  const int32_t to = all ? StimBase::TraceDisplaySlots - 1 : from;
  for (int32_t c = from; c <= to; ++c) {
    if (s.FixedYScale) {
      if (const TraceRecord* t = LastTraceOf(c)) {
        // YRange is half the full span: with YRange 10 and YOffset 2 the limits become 8 and -12.
        // A slot without a trace in the last sweep keeps its limits.
        s.FixedYmax[c] = t->YRange - t->YOffset;
        s.FixedYmin[c] = -t->YRange - t->YOffset;
      }
    } else if (s.AutoYScaling) {
      s.AutoGain[c] = 1.0;
      s.AutoOffset[c] = 0.0;
    } else {
      s.DispGain[c] = 1.0;
      s.DispOffset[c] = 0.0;
    }
  }
  // The entries must be distributed over the channels before drawing, or stacked channels would be
  // drawn with the old scaling.
  OsciDialog::HandleMultiChannels();
  DrawLast();
  RedrawYItems();
}

// Shifts the offset or limits of the active scaling mode so that x lies in the middle, leaving the
// gain alone. With stacked channels entry 0 is edited, whatever c was given.
void SetTraceCenter(const TraceRecord* trace, double x, int32_t c) {
  if (trace == nullptr) return;
  Setup::SettingsRecord& s = S();
  if (s.MultiChannels > 1) c = 0;
  if (c < 0 || c >= StimBase::TraceDisplaySlots) return;
  if (s.AutoYScaling) {
    const double span = trace->SeriesYmax - trace->SeriesYmin;
    // The offset is half the distance from x to the middle of the series range, as a fraction of
    // its span: for 0 to 10 and x = 2.5 it is 0.125.
    if (span != 0.0) s.AutoOffset[c] = 0.5 * ((trace->SeriesYmax + trace->SeriesYmin) * 0.5 - x) / span;
  } else if (s.FixedYScale) {
    // The span is kept: limits -10 and 10 with x = 4 become -6 and 14.
    const double shift = x - 0.5 * (s.FixedYmin[c] + s.FixedYmax[c]);
    s.FixedYmin[c] += shift;
    s.FixedYmax[c] += shift;
  } else if (trace->YRange != 0.0) {
    // For YRange 10 and x = 4 this gives -0.2. With FreezeZeroLine the stored offset includes the
    // gain, so a DispGain of 2 makes it -0.4.
    const double v = -x * 0.5 / trace->YRange;
    s.DispOffset[c] = s.FreezeZeroLine ? v * s.DispGain[c] : v;
  }
  OsciDialog::HandleMultiChannels();
  RedrawYItems();
}

// Takes the upper limit a before the lower limit b and sets all three scaling modes at once, so
// the result holds after a change of mode.
void SetTraceMinMax(const TraceRecord* trace, double a, double b, int32_t c) {
  if (trace == nullptr) return;
  Setup::SettingsRecord& s = S();
  double k = 1.0;
  if (s.MultiChannels > 1) {
    c = 0;
    k = 1.0 / s.MultiChannels;
  }
  if (c < 0 || c >= StimBase::TraceDisplaySlots) return;
  // A margin of 5 % is added at each end: for a = 10 and b = 0, g is 0.5 and h is 11. With YRange
  // 11 the gain is 2, and the offset is about -0.227, or -0.455 with FreezeZeroLine. Stacked
  // channels scale the offset by k.
  const double g = 0.05 * (a - b);
  const double h = (a + g) - (b - g);
  s.AutoGain[c] = 1.0;
  s.AutoOffset[c] = 0.0;
  if (h != 0.0) {
    s.DispGain[c] = 2.0 * trace->YRange / h;
    const double l = -(a + b) / (2.0 * h);
    const double gain = s.DispGain[c] != 0.0 ? s.DispGain[c] : 1.0;
    s.DispOffset[c] = s.FreezeZeroLine ? k * l : k * l / gain;
  }
  s.FixedYmax[c] = a + g;
  s.FixedYmin[c] = b - g;
  OsciDialog::HandleMultiChannels();
  RedrawYItems();
}

void AutoCenter() {
  // Shift counts only without stacked channels, since these share entry 0 and centring each trace
  // in turn would leave just the last result.
  const bool all = S().MultiChannels <= 1 && ShiftKey();
  if (Continuous::AutoCenter(all)) return;
  if (!Last().Valid || Last().Sweep == nullptr) return;
  // With all, the traces of the last sweep; else the selected trace count,
  // a trace buffer (33..36) as well.
  const int32_t first = all ? 1 : OsciDialog::SelectedTrace;
  const int32_t last = all ? 32 : OsciDialog::SelectedTrace;
  for (int32_t c = std::max(first, 1); c <= last && c <= 36; ++c) {
    TraceRecord* t = LastTraceOf(c);
    if (t == nullptr || !Display::IsVisible(t)) continue;
    SetTraceCenter(t, Display::CenterOffset(t, 1.0), c);
  }
  SetCurrentItem(kYOffset);
  RedrawYItems();
  DrawLast();
}

void AutoYScaleSweep() { AutoYScale(false); }
void AutoYScaleSeries() { AutoYScale(true); }

// Besides answering, this pulls PageNumber back to the last page, but never below 1: with a last
// page of 3.5, page 4 becomes 3.5 and the result is true, while 3.4 stays and gives false. Without
// valid drawn data it reports the end, which stops MoveRight.
bool EndOfPage() {
  if (!Last().Valid) return true;
  const double last = Display::GetLastPage(Last().Series, Last().Sweep);
  if (State().PageNumber < last) return false;
  State().PageNumber = std::max(last, 1.0);
  return true;
}

void SetPage() {
  if (State().Acquiring) {
    TermIO::WriteAlertLine("Cannot set page while acquiring!");
    return;
  }
  Display::AbsolutePageNumber();
  Display::UpdatePageNumber();
  if (Last().Valid) {
    // only the page number it sets is wanted here
    (void)EndOfPage();
    DrawLast();
  }
}

void MoveLeft() { DoMove(false); }
void MoveRight() { DoMove(true); }

void UpdateOverlays() {
  Setup::SettingsRecord& s = S();
  // The order carries the modes downward: OverlayAll switches on OverlaySweeps, which in turn
  // switches on OverlayTraces.
  if (s.OverlayAll) s.OverlaySweeps = true;
  if (s.OverlaySweeps) s.OverlayTraces = true;
  if (Continuous::Running() && !s.OverlaySweeps && !OsciDialog::Frozen()) Display::Erase(false, true);
  UpdateMenus();
  RedrawItem(16);
  RedrawItem(15);
}

void SwitchToWindow() {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(OsciDialog::Dialog, 43);
  if (it != nullptr) WindowTargets::ListSwitch(static_cast<int32_t>(DialogTypes::ValueAsReal(*it)));
}

namespace {

bool TargetsComplete() {
  const TreeDefs::TreeHandle& h = State().DataFile;
  return h.Group != nullptr && h.Series != nullptr && h.Sweep != nullptr && h.Trace != nullptr;
}
// ToClipboard names the copy and DrawToClipboard chooses what to draw by these same two tests, so
// both must stay in step for the name to match the picture.
bool SeriesOverlaid() { return S().OverlaySweeps && Display::DisplayLevel < 3; }
bool SweepOverlaid() { return S().OverlayTraces && Display::DisplayLevel < 4; }

}  // namespace

void SetCopyToClipboard() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, false, nullptr); }

void ToClipboard() {
  if (CopyToClipboard::OptionCopyDialog() || Display::DisplayWiped || !TargetsComplete()) return;
  const TreeDefs::TreeHandle& h = State().DataFile;
  char name[256] = {};
  CopyToClipboard::DefaultName(name);
  Strings::Concat(name, "_");
  // The name goes down only to the level being copied: series for overlaid sweeps, sweep for
  // overlaid traces, otherwise the single trace.
  if (SeriesOverlaid()) {
    DialogUt::AppendTargetID(name, h.Group, h.Series, nullptr, nullptr);
  } else if (SweepOverlaid()) {
    DialogUt::AppendTargetID(name, h.Group, h.Series, h.Sweep, nullptr);
  } else {
    DialogUt::AppendTargetID(name, h.Group, h.Series, h.Sweep, h.Trace);
  }
  Graphics::GraphicsWindow* on = Display::GetOnScreenWindow();
  bool saved = false;
  if (on == nullptr || !CopyToClipboard::SetOutput(on, saved, name)) return;
  DrawToClipboard();
  // Output must be reset with the saved state from SetOutput before the erase and repaint, so that
  // these go to the screen again.
  CopyToClipboard::ResetOutput(on, saved);
  Display::Erase(true, true);
  Repaint();
}

void DrawToClipboard() {
  if (Display::DisplayWiped || !TargetsComplete()) return;
  Display::LastDrawn& last = Last();
  last.Valid = false;
  // The flag must be set only around the drawing calls; an early return added in between would
  // leave it on for later screen drawing.
  State().DrawingToClipboard = true;
  if (SeriesOverlaid() && last.Series != nullptr) {
    const int32_t n = Tree::Entries(last.Series);
    for (int32_t k = 1; k <= n; ++k) {
      // The first sweep that DoSweep refuses ends the series, so the later ones are not drawn.
      if (!Display::DoSweep(last.Group, last.Series, static_cast<SweepRecord*>(Tree::Get(last.Series, k)), true, true,
                            false, false)) {
        break;
      }
    }
  } else if (SweepOverlaid()) {
    // drawing only: a sweep that is not drawn changes nothing stored
    (void)Display::Sweep(last.Group, last.Series, last.Sweep, true, false, false);
  } else {
    // drawing only: a trace that is not drawn changes nothing stored
    (void)Display::Trace(last.Group, last.Series, last.Sweep, last.Trace, true);
  }
  State().DrawingToClipboard = false;
}

bool ShiftKey() {
  uint8_t code = 0, character = 0, modifiers = 0;
  ModDialog::GetActiveKey(code, character, modifiers);
  // Bit 2 of the modifiers stands for Shift.
  return (modifiers & 2) != 0;
}

void UpdateMenus() { MenuBar::Update(); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Display::ModuleInit();
}

}  // namespace OsciProcs
