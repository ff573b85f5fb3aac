// PgfPicture: see PgfPicture.h.
#include "stimulus/PgfPicture.h"

#include <algorithm>
#include <cmath>

#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "hooks/ChirpCalls.h"
#include "display/oscilloscope/Display.h"
#include "hooks/LockInCalls.h"
#include "hooks/PhotometryCalls.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "stimulus/CheckStim.h"
#include "ui/windows/Graphics.h"

namespace PgfPicture {

namespace {

// Applied only while the axis labels are drawn; the curves keep the unscaled levels.
constexpr double kCurrentClampFactor = 1.000000000000001e-9;
// The PgfGridMode value that replaces the labelled grid with a plain zero line and, where wanted,
// the two scale marks.
constexpr uint8_t kNoLabels = 3;
constexpr int32_t kColours = 37;

using Graphics::GraphicsWindow;

// Segments count from 1, which lets callers pass 0 as "no segment highlighted".
StimSegmentRecord* SegmentAt(const void* channel, int32_t n) {
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}

// At least one sweep is assumed, so ranges can be worked out even for a sequence whose
// NumberSweeps is 0; DoDrawChannel still draws no sweeps for it.
int32_t Sweeps(const StimulationRecord* sequence) {
  return std::clamp(sequence->NumberSweeps, 1, StimDecode::MostSweeps);
}

Graphics::RGBColor Colour(const Setup::SettingsRecord::RGB& c) { return Graphics::RGBColor{c.red, c.green, c.blue}; }

bool ScaleMarks(const ChannelRecord* channel) {
  return StimBase::ProgramKind <= StimBase::KindAnalysis && Setup::Settings.PgfGridMode == kNoLabels &&
         (channel->StimToDacFlags & CheckStim::kApplyStimScale) != 0;
}

void NoOutput(GraphicsWindow* window) {
  // Sets a unit square of its own, because no channel range has been worked out when there is no
  // output.
  Graphics::SetScaling(window, 0.0, 0.0, 1.0, 1.0);
  Graphics::Text(window, 0.1, 0.5, "No D/A-output");
}

// A line that would reach beyond `end` ends there at its target level.
struct Pen {
  GraphicsWindow* window;
  // When false the pen still moves, so time and level stay right for whatever follows.
  bool draw;
  double t, level, end;
  bool stopped = false;
  void To(double dt, double target) {
    if (stopped) return;
    double next = t + dt;
    // With t = 0.9, dt = 0.25 and end = 1.0 the line stops at 1.0 but at the full target level,
    // and later calls to To do nothing. The drawing loops rely on this flag to finish.
    if (next >= end) {
      next = end;
      stopped = true;
    }
    if (draw) Graphics::Line(window, t, level, next, target);
    t = next;
    level = target;
  }
  // Works even after the pen has stopped, which the square wave needs for its closing step back to
  // the base level.
  void Vertical(double target) {
    if (draw) Graphics::Line(window, t, level, t, target);
    level = target;
  }
};

// Approximates each cycle by straight lines, starting and ending at v. Both tables' time shares
// add up to one cycle. Above 20 cycles per picture length three lines per cycle replace the seven.
void DrawSine(Pen& pen, double cycle, double v, double a, double pictureLength) {
  static const double kSteps[7][2] = {{1.0 / 8, 0.707}, {1.0 / 8, 1.0},  {1.0 / 8, 0.707}, {2.0 / 8, -0.707},
                                      {1.0 / 8, -1.0},  {1.0 / 8, -0.707}, {1.0 / 8, 0.0}};
  static const double kCoarse[3][2] = {{0.25, 1.0}, {0.5, -1.0}, {0.25, 0.0}};
  const bool coarse = pictureLength / cycle > 20.0;
  while (!pen.stopped) {
    const double before = pen.t;
    if (coarse) {
      for (const auto& s : kCoarse) pen.To(s[0] * cycle, v + s[1] * a);
    } else {
      for (const auto& s : kSteps) pen.To(s[0] * cycle, v + s[1] * a);
    }
    if (!(pen.t > before)) break;  // steps below the resolution of t
  }
}

}  // namespace

// Only DacKind 1 has a holding level here; other kinds and a null channel give 0. Wavelength
// channels take the photometry resting value instead of the channel's own holding.
double GetHolding(int32_t sweep, StimulationRecord* sequence, ChannelRecord* channel) {
  if (channel == nullptr || channel->DacKind != 1) return 0.0;
  if ((channel->StimToDacFlags & CheckStim::kWavelength) != 0) return PhotometryCalls::GetResting();
  return StimDecode::ChannelHolding(sweep, sequence, channel, channel->Holding);
}

// Fills r and sets the window scaling that the drawing code depends on. Without a sequence or
// segments it returns false and leaves the window's scaling alone.
bool GetRange(StimulationRecord* sequence, ChannelRecord* channel, GraphicsWindow* window, bool scaleMarks,
              bool oneSweep, bool lastSweep, Range& r) {
  r = Range{};
  const int32_t segments = Tree::Entries(channel);
  if (sequence == nullptr || segments < 1) return false;
  const int32_t n = Sweeps(sequence);
  const int32_t rangeSweep = lastSweep ? n : 1;
  // The holding after a sweep is that of the sweep that follows. With 5 sweeps this is sweep 6
  // when the last or all are shown, and sweep 2 when only the first is.
  const int32_t holdingSweep = lastSweep ? n + 1 : (oneSweep ? 2 : n + 1);
  StimSegmentRecord* last = SegmentAt(channel, segments);
  const bool continuous = last->SegmentClass == Stim::Continuous;
  const double lastDuration = continuous ? StimDecode::SegmentDuration(rangeSweep, sequence, channel, last) : 0.0;

  double skipped = 0.0;
  r.lead = StimDecode::DataDelay(rangeSweep, sequence, skipped) - skipped;
  r.length = StimDecode::PGF_CartoonLength(sequence);
  StimSegmentRecord* start = SegmentAt(channel, sequence->DataStartSegment);
  // If the data start lies in a segment that is not stored, that segment's duration is replaced by
  // the start time within it. A lead of 10 ms with a 10 ms segment and a start time of 2 ms
  // becomes 2 ms; it never goes below 0.
  if (sequence->DataStartSegment > 0 && start != nullptr && start->StoreKind == Stim::NotStored) {
    r.lead = std::max(0.0, r.lead - StimDecode::SegmentDuration(rangeSweep, sequence, channel, start) +
                               sequence->DataStartTime);
  }
  r.holdingAfter = GetHolding(holdingSweep, sequence, channel);
  StimDecode::GetVoltRange(sequence, channel, r.holdingAfter, r.lowest, r.highest);
  switch (channel->DacKind) {
    case 1:
      r.lowest = std::min(r.lowest, r.holdingAfter);
      r.highest = std::max(r.highest, r.holdingAfter);
      // Widens the range so that the marks DoDrawChannel puts at -0.05 and 0.05 are inside the
      // picture.
      if (scaleMarks) {
        r.lowest = std::min(r.lowest, -0.05);
        r.highest = std::max(r.highest, 0.05);
      }
      break;
    case 2:
      r.highest = std::max(r.highest, 1.0);
      r.lowest = 0.0;
      break;
    case 3:
      r.highest = 1.0;
      r.lowest = -1.0;
      break;
    default:
      break;
  }
  // The negated comparison also catches a NaN length. One sample interval then keeps the
  // horizontal scale from collapsing to zero width.
  if (!(r.length > 0.0)) r.length = sequence->SampleInterval;
  // A final continuous segment adds at most a tenth of the length: 1 s followed by a 5 s segment
  // gives 1.1 s.
  if (continuous) r.length += std::min(lastDuration, 0.1 * r.length);
  // A flat stimulus still gets a span of 0.001, so the vertical scale has a height.
  if (!(r.highest - r.lowest >= 0.001)) r.highest = r.lowest + 0.001;
  // Three percent is left free on each side. Levels from -0.08 to 0.02 give a margin of 0.003,
  // hence a bottom of -0.083 and a top of 0.023.
  const double margin = 0.03 * (r.highest - r.lowest);
  r.top = r.highest + margin;
  r.bottom = r.lowest - margin;
  r.right = 1.03 * r.length;
  r.left = -0.03 * r.length;
  Graphics::SetScaling(window, r.left, r.bottom, r.right, r.top);
  return true;
}

// Walks the segments, carrying time t and the level the previous one ended at, so each curve joins
// the one before. GetRange must have filled r and set the scaling first.
void DrawSweep(StimulationRecord* sequence, int32_t sweep, ChannelRecord* channel, GraphicsWindow* window,
               const Range& r, int32_t highlighted, int32_t colourIndex, bool mainSweep) {
  // Table entry 2 is kept for the highlighted segment, so colour index 2 moves to 3 and the
  // following ones shift likewise, while index 1 stays.
  const int32_t k = colourIndex > 1 && colourIndex < 32 ? colourIndex + 1 : colourIndex;
  const auto& table = mainSweep ? Setup::Settings.TraceRGB : Setup::Settings.DimmedTraceRGB;
  const Graphics::RGBColor own = Colour(table[std::clamp(k, 0, kColours - 1)]);
  const Graphics::RGBColor marked = Colour(table[2]);
  const double interval = sequence->SampleInterval;
  const double T = r.length;
  double level = GetHolding(sweep, sequence, channel);
  double t = 0.0;
  const int32_t segments = Tree::Entries(channel);
  for (int32_t i = 1; i <= segments; ++i) {
    StimSegmentRecord* segment = SegmentAt(channel, i);
    const double d = StimDecode::SegmentDuration(sweep, sequence, channel, segment);
    const double v = StimDecode::SegmentVoltage(sweep, sequence, channel, segment, channel->Holding);
    if (i == highlighted) {
      Graphics::SetRGBForeColor(window, marked);
    } else if (segment->StoreKind == Stim::FirstSweep || segment->StoreKind == Stim::LastSweep) {
      Graphics::SetRGBForeColor(window, Graphics::Green);
    } else {
      Graphics::SetRGBForeColor(window, own);
    }
    // A segment that is not stored takes no time on the axis: t stays put and only the level
    // changes. Its place is marked by a red vertical line, once, with sweep 1, and only strictly
    // inside the picture.
    if (segment->StoreKind == Stim::NotStored) {
      if (sweep == 1 && t > 0.0 && t < 0.999 * T) {
        Graphics::SetRGBForeColor(window, Graphics::Red);
        Graphics::Line(window, t, r.bottom, t, r.top);
      }
      level = v;
      continue;
    }
    // A segment shorter than half a sample is passed over without changing t or level. Before a
    // ramp or continuous segment it is kept, because its level is where the next curve starts.
    if (d < 0.5 * interval && i < segments) {
      const uint8_t next = SegmentAt(channel, i + 1)->SegmentClass;
      if (next != Stim::Ramp && next != Stim::Continuous) continue;
    }
    // A segment outside the template is not drawn, yet its time and level still advance, so later
    // segments keep their place.
    const bool draw = StimDecode::SegmentInTemplate(sweep, sequence, segment);
    const double end = t + d;
    // The pen stops one sample before the segment's end, while t is set to the full end
    // afterwards.
    Pen pen{window, draw, t, level, end - interval};
    switch (segment->SegmentClass) {
      case Stim::Constant:
        if (draw) {
          Graphics::Line(window, t, level, t, v);
          Graphics::Line(window, t, v, end, v);
        }
        level = v;
        t = end;
        break;
      case Stim::Ramp:
        // The slope begins at the level left by the previous segment, so the ramp's own voltage is
        // its end point.
        if (draw) Graphics::Line(window, t, level, end, v);
        level = v;
        t = end;
        break;
      case Stim::Continuous:
        if (draw) {
          Graphics::SetRGBForeColor(window, Graphics::Magenta);
          Graphics::Line(window, t, level, t, v);
          // Runs to the right end of the picture instead of the segment's own duration, which
          // GetRange allowed only limited room.
          Graphics::Line(window, t, v, T, v);
        }
        level = v;
        t = T;
        break;
      case Stim::Sine: {
        pen.Vertical(v);
        const double cycle = LockInCalls::GetSineCycleDuration(channel, d);
        const double a = LockInCalls::GetSineAmplitude(channel);
        if (cycle > 0.0 && pen.t < pen.end) {
          // Too many cycles could not be told apart and would cost many lines, so a filled block
          // spanning the amplitude stands for them.
          if ((pen.end - pen.t) / cycle > kMostCycles) {
            if (draw) Graphics::FilledRectangle(window, pen.t, v - std::fabs(a), pen.end, v + std::fabs(a));
          } else {
            DrawSine(pen, cycle, v, a, T);
          }
        }
        level = pen.level;
        t = end;
        break;
      }
      // Each cycle holds the high level for its share of the time, then the low one, and
      // SquareStep shifts both and the base afterwards. With v = 0, a step of 0.005 and three
      // cycles begun, the segment ends at a base of 0.015.
      case Stim::Square: {
        const double cycle = LockInCalls::GetSquareCycleDuration(channel, d);
        const double share = LockInCalls::GetDurationFactor(channel);
        const double sign = StimDecode::SegmentBaseSign(sweep, sequence, segment);
        double high = v + sign * LockInCalls::GetSquarePosAmplitude(channel);
        double low = v + sign * LockInCalls::GetSquareNegAmplitude(channel);
        double base = v;
        const double step = sign * channel->SquareStep;
        if (cycle > 0.0 && pen.t < pen.end) {
          const double cycles = (pen.end - pen.t) / cycle;
          if (cycles > kMostCycles) {
            const double shift = step * std::floor(cycles);
            // The step may go up or down, so the block's limits come from both levels at the start
            // and after the whole shift.
            const double most = std::max({high, low, high + shift, low + shift});
            const double least = std::min({high, low, high + shift, low + shift});
            if (draw) Graphics::FilledRectangle(window, pen.t, least, pen.end, most);
            base += shift;
            pen.level = base;
          } else {
            while (!pen.stopped) {
              const double before = pen.t;
              pen.Vertical(high);
              pen.To(share * cycle, high);
              // A low phase shorter than one sample is left out, so the next cycle follows
              // directly on the high phase.
              if ((1.0 - share) * cycle >= interval) {
                pen.Vertical(low);
                pen.To((1.0 - share) * cycle, low);
              }
              high += step;
              low += step;
              base += step;
              if (!(pen.t > before)) break;  // steps below the resolution of t
            }
          }
        }
        // The next segment starts from the shifted base, not from the segment voltage v.
        pen.Vertical(base);
        level = base;
        t = end;
        break;
      }
      case Stim::Chirp: {
        if (draw) {
          Graphics::Line(window, t, level, t, v);
          Graphics::Line(window, t, v, end, v);
        }
        const double a = ChirpCalls::GetAmplitude(channel);
        if (a != 0.0 && draw) {
          // A symbolic wave of five lines, not the real frequencies. The shares add up to
          // 10.15625, so the divisor makes them fill the duration exactly. A falling chirp begins
          // with the short steps, a rising one takes the list backwards.
          static const double kRising[5] = {0.5, 1.5, 2.25, 3.375, 2.53125};
          static const double kLevels[5] = {1.0, -1.0, 1.0, -1.0, 0.0};
          const bool falling = channel->ChirpStartFreq > channel->ChirpEndFreq;
          double x = t, y = v;
          for (int32_t j = 0; j < 5; ++j) {
            const double share = (falling ? kRising[j] : kRising[4 - j]) / 10.15625;
            const double nx = x + share * d;
            const double ny = v + kLevels[j] * a;
            Graphics::Line(window, x, y, nx, ny);
            x = nx;
            y = ny;
          }
        }
        level = v;
        t = end;
        break;
      }
      default:
        break;
    }
  }
  // Only the sequence's final sweep shows the return to holding, from the end of the last segment
  // to the end of the picture.
  if (sweep == sequence->NumberSweeps) {
    Graphics::SetRGBForeColor(window, Graphics::Yellow);
    Graphics::Line(window, t, level, t, r.holdingAfter);
    Graphics::Line(window, t, r.holdingAfter, T, r.holdingAfter);
  }
}

// Paints in layers, each over the one before: output limits, data lead, grid, then sweeps. The
// background flag covers only lead and grid, so the limit areas appear on every call that passes
// their test.
void DoDrawChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t highlighted, int32_t colourIndex,
                   bool oneSweep, bool lastSweep, bool drawSweeps, bool drawBackground, GraphicsWindow* window,
                   bool scaleMarks) {
  Range r;
  if (!GetRange(sequence, channel, window, scaleMarks, oneSweep, lastSweep, r)) return;
  const uint16_t flags = channel->StimToDacFlags;
  if (!StimBase::State.ShowReplaySeq && channel->DacKind == 1 && (flags & CheckStim::kWavelength) == 0 &&
      (flags & CheckStim::kDaScaling) == 0) {
    const int32_t dac = channel->DacChannel;
    // A channel outside 0 to 7, or a zero or non-finite factor, counts as a scale of 1, which
    // keeps the division below valid.
    double scale = dac >= 0 && dac < 8 ? std::fabs(Digitizer::IO.Dac[dac].Factor) : 1.0;
    if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
    // The voltage limit is converted to stimulus units: 10 V with a factor of 100 gives 0.1, and a
    // multiplier of 2 below halves it to 0.05. Levels beyond it on either side get a red area.
    double limit = StimBase::State.MaxOutVolts / scale;
    if ((flags & CheckStim::kApplyStimScale) != 0 && channel->AmplMode == 2) {
      const double multiplier = Qor9n::GetCCMultiplier(dac);
      if (multiplier > 0.0) limit /= multiplier;
    }
    Graphics::SetRGBForeColor(window, Graphics::Red);
    if (r.highest > limit) Graphics::FilledRectangle(window, r.left, limit, r.right, r.top);
    if (r.lowest < -limit) Graphics::FilledRectangle(window, r.left, r.bottom, r.right, -limit);
  }
  const double T = r.length;
  if (drawBackground) {
    if (r.lead > 0.0) {
      Graphics::SetRGBForeColor(window, Graphics::Yellow);
      Graphics::FilledRectangle(window, 0.0, r.bottom, r.lead, r.top);
    }
    const Graphics::RGBColor grid = Colour(Setup::Settings.GridRGB);
    if (Setup::Settings.PgfGridMode == kNoLabels) {
      Graphics::SetRGBForeColor(window, grid);
      Graphics::SetLineType(window, 2);
      Graphics::Line(window, r.left, 0.0, r.right, 0.0);
      // The line type has to go back to 0, or the marks and sweeps would be drawn in the zero
      // line's style.
      Graphics::SetLineType(window, 0);
      if (scaleMarks) {
        Graphics::Line(window, -0.02 * T, 0.05, -0.01 * T, 0.05);
        Graphics::Line(window, -0.02 * T, -0.05, -0.01 * T, -0.05);
      }
    } else {
      if (StimBase::ProgramKind <= StimBase::KindAnalysis && channel->AmplMode == 2 &&
          (flags & CheckStim::kApplyStimScale) != 0) {
        // Scales the axis only for the labels; the scaling after DrawLabels must restore the real
        // range before anything else is drawn.
        Graphics::SetScaling(window, r.left, r.bottom * kCurrentClampFactor, r.right, r.top * kCurrentClampFactor);
      }
      Display::DrawLabels(window, "s", channel->DacUnit, Setup::Settings.PgfGridMode, grid);
      Graphics::SetScaling(window, r.left, r.bottom, r.right, r.top);
      double dx = 0.0, dy = 0.0;
      Graphics::GetResolution(window, dx, dy);
      Graphics::SetRGBForeColor(window, Graphics::White);
      // Paints over what the grid left in the side margins, keeping a distance dx outside 0 and T.
      Graphics::FilledRectangle(window, r.left, r.bottom, -dx, r.top);
      Graphics::FilledRectangle(window, T + dx, r.bottom, r.right, r.top);
    }
  }
  if (drawSweeps && sequence->NumberSweeps >= 1) {
    const int32_t n = Sweeps(sequence);
    // The dimmed sweeps come first so that the main one lies on top. A channel that is the same in
    // all sweeps needs only the main one.
    if (!oneSweep && !CheckStim::ChannelIsFixed(channel)) {
      for (int32_t s = 2; s <= n; ++s) DrawSweep(sequence, s, channel, window, r, highlighted, colourIndex, false);
    }
    DrawSweep(sequence, lastSweep ? n : 1, channel, window, r, highlighted, colourIndex, true);
    // A short dash in the right margin shows a following holding level that differs from the
    // channel's set one.
    if (r.holdingAfter != channel->Holding) Graphics::Line(window, T, r.holdingAfter, 1.01 * T, r.holdingAfter);
  }
}

void DrawChannel(StimulationRecord* sequence, ChannelRecord* channel, GraphicsWindow* window, bool oneSweep,
                 bool lastSweep) {
  Graphics::ClearWindow(window);
  if (sequence == nullptr || channel == nullptr) return;
  if (channel->DacKind != 0) {
    DoDrawChannel(sequence, channel, channel->RelevantYSegment, 1, oneSweep, lastSweep, true, true, window,
                  ScaleMarks(channel));
  } else {
    NoOutput(window);
  }
}

// The active channel is drawn twice: first only its background, then, after the other channels,
// its sweeps, so they lie on top. Each pass sets its own channel's scaling, so curves of different
// channels share the time direction but not a common level scale.
void DrawStimulation(StimulationRecord* sequence, ChannelRecord* active, GraphicsWindow* window, bool oneSweep,
                     bool lastSweep) {
  Graphics::ClearWindow(window);
  if (sequence == nullptr || active == nullptr) return;
  bool nothingDrawn = true;
  const bool activeOutput = active->DacKind != 0;
  const bool scaleMarks = activeOutput && ScaleMarks(active);
  if (activeOutput) {
    DoDrawChannel(sequence, active, 0, 1, true, false, false, true, window, scaleMarks);
    nothingDrawn = false;
  }
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, i));
    if (channel == active || channel->DacKind == 0) continue;
    // If the active channel has no output, the first other channel with one supplies the
    // background. Index i + 1 starts at 2, leaving 1 to the active channel.
    DoDrawChannel(sequence, channel, 0, i + 1, oneSweep, lastSweep, true, nothingDrawn, window, scaleMarks);
    nothingDrawn = false;
  }
  if (activeOutput) {
    DoDrawChannel(sequence, active, active->RelevantYSegment, 1, oneSweep, lastSweep, true, false, window,
                  scaleMarks);
  }
  if (nothingDrawn) NoOutput(window);
}

// Modes 0 to 2 show the active channel and 3 to 5 all channels, each in the order all sweeps,
// first sweep, last sweep. Another mode leaves an empty window.
void DrawMode(StimulationRecord* sequence, ChannelRecord* active, GraphicsWindow* window, int32_t mode) {
  if (mode >= 0 && mode <= 2) {
    DrawChannel(sequence, active, window, mode != 0, mode == 2);
  } else if (mode >= 3 && mode <= 5) {
    DrawStimulation(sequence, active, window, mode != 3, mode == 5);
  } else {
    Graphics::ClearWindow(window);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a repeated or nested call returns at once.
  done = true;
  Graphics::ModuleInit();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  Digitizer::ModuleInit();
  Display::ModuleInit();
  LockInCalls::ModuleInit();
  ChirpCalls::ModuleInit();
  PhotometryCalls::ModuleInit();
  Qor9n::ModuleInit();
}

}  // namespace PgfPicture
