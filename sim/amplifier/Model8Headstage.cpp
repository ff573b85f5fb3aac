// Model8Headstage: see Model8Headstage.h.
#include "sim/amplifier/Model8Headstage.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "sim/amplifier/AmplSim.h"

namespace Model8Headstage {

namespace {

// The four-pole Bessel low pass as two second-order sections, each by its
// pole pair -a +- j b for a corner (-3 dB) of 1 rad/s.
constexpr double kPoles[2][2] = {{1.37006, 0.41025}, {0.99520, 1.25710}};
constexpr double kTwoPi = 6.283185307179586;
// s, a pause longer than this leaves the filter settled at its input.
constexpr double kSettledAfter = 0.05;
// Most output values kept between two readings of the current output.
constexpr size_t kMaxChanges = 1 << 16;

// The register image the cell's network is built from: every compensation
// off, the pipette offset DAC at its middle (no offset of its own), and the
// current-clamp offset at the zero of the CC gain the image selects.
constexpr int32_t kCCSwitch = 33, kCCBit = 8, kVpOffsetDac = 16, kCCOffsetDac = 15;
constexpr uint16_t kMiddle = 2048;

struct Section {
  double y = 0, v = 0;  // the output and its slope
};

struct Change {
  double time, volts;
};

struct Headstage {
  bool attached = false;
  FrontProc front = nullptr;
  double dacUnitsPerVolt = 3200, adcUnitsPerVolt = 3200, delay = 0;
  int32_t commandOutput = -1;
  double heldVolts = 0;    // the command output's value in force at `cellTime`
  std::deque<Change> changes;
  double cellTime = -1;    // the cell has been moved on to this time
  bool currentClamp = false;
  Section sections[2];
  bool filterAtRest = true;
  double lastCurrent = 0;  // A, after the filter, at `cellTime`
  uint16_t registers[AmplSim::kRegisters] = {};
};

Headstage gHead;

// Advances one section over `h` with its input `u` held: the exact solution
// of y'' + 2a y' + (a^2 + b^2) y = (a^2 + b^2) u.
void Advance(Section& s, double a, double b, double u, double h) {
  const double d0 = s.y - u, v0 = s.v;
  const double e = std::exp(-a * h), c = std::cos(b * h), sn = std::sin(b * h) / b;
  const double w2 = a * a + b * b;
  s.y = u + e * (c * d0 + sn * (a * d0 + v0));
  s.v = e * (c * v0 + sn * (-w2 * d0 - a * v0));
}

// The current (A) through the filter over `h`, held.
double Filter(double current, double h, double hz) {
  if (gHead.filterAtRest || h > kSettledAfter || !(hz > 0)) {
    for (Section& s : gHead.sections) s = {current, 0};
    gHead.filterAtRest = false;
    return current;
  }
  const double w = kTwoPi * hz;
  // pieces short against the corner, so that the second section sees the
  // first's output as it moves
  const int32_t pieces = std::clamp(static_cast<int32_t>(std::ceil(h * hz * 8)), 1, 256);
  const double piece = h / pieces;
  for (int32_t k = 0; k < pieces; ++k) {
    Advance(gHead.sections[0], kPoles[0][0] * w, kPoles[0][1] * w, current, piece);
    Advance(gHead.sections[1], kPoles[1][0] * w, kPoles[1][1] * w, gHead.sections[0].y, piece);
  }
  return gHead.sections[1].y;
}

// The command (V in voltage clamp, A in current clamp) of an output value.
double Command(double volts, const Front& f) {
  return volts * (f.currentClamp ? f.ccSensitivity : f.vcSensitivity);
}

// The cell moved on by `h` at the output's value `volts`; the current
// after the filter.
double StepCell(double volts, double h, const Front& f) {
  if (f.currentClamp != gHead.currentClamp) {
    gHead.currentClamp = f.currentClamp;
    gHead.registers[kCCSwitch] = f.currentClamp ? kCCBit : 0;
  }
  // the monitor's volts are a model-10 board's: the cell's own current is read
  (void)AmplCell::Step(Command(volts, f), h, gHead.registers);
  return Filter(AmplCell::CellCurrent(), h, f.filterHz);
}

}  // namespace

void Attach(const AmplCell::Params& cell, FrontProc front, double dacUnitsPerVolt, double adcUnitsPerVolt,
            double delay) {
  gHead = Headstage{};
  gHead.front = front;
  gHead.dacUnitsPerVolt = dacUnitsPerVolt > 0 ? dacUnitsPerVolt : 3200;
  gHead.adcUnitsPerVolt = adcUnitsPerVolt > 0 ? adcUnitsPerVolt : 3200;
  gHead.delay = delay;
  gHead.registers[kVpOffsetDac] = kMiddle;
  gHead.registers[kCCOffsetDac] = kMiddle;
  AmplCell::Params p = cell;
  // in current clamp the command given is the injected current itself
  p.ccScale = 1;
  for (double& zero : p.ccOffsetZeros) zero = kMiddle;
  AmplCell::Reset(p);
  gHead.attached = true;
}

void Detach() { gHead = Headstage{}; }

bool Attached() { return gHead.attached; }

void SetCommandOutput(int32_t output) {
  if (output == gHead.commandOutput) return;
  gHead.commandOutput = output;
  gHead.changes.clear();
}

void Output(int32_t output, int16_t value, double time) {
  if (!gHead.attached || output != gHead.commandOutput) return;
  gHead.changes.push_back({time, value / gHead.dacUnitsPerVolt});
  if (gHead.changes.size() > kMaxChanges) {
    gHead.heldVolts = gHead.changes.front().volts;
    gHead.changes.pop_front();
  }
}

int16_t CurrentOutput(double time) {
  if (!gHead.attached || gHead.front == nullptr) return 0;
  const Front f = gHead.front();
  // the input reads the output one DA-to-AD delay behind
  const double target = time - gHead.delay;
  if (gHead.cellTime < 0) gHead.cellTime = target - 1e-4;
  double& current = gHead.lastCurrent;
  // each stretch at the value the output held through it
  while (!gHead.changes.empty() && gHead.changes.front().time <= target) {
    const Change c = gHead.changes.front();
    gHead.changes.pop_front();
    if (c.time > gHead.cellTime) {
      current = StepCell(gHead.heldVolts, c.time - gHead.cellTime, f);
      gHead.cellTime = c.time;
    }
    gHead.heldVolts = c.volts;
  }
  if (target > gHead.cellTime) {
    current = StepCell(gHead.heldVolts, target - gHead.cellTime, f);
    gHead.cellTime = target;
  }
  const double volts = std::clamp(current * f.gain, -10.0, 10.0);
  return static_cast<int16_t>(std::clamp(std::round(volts * gHead.adcUnitsPerVolt), -32768.0, 32767.0));
}

}  // namespace Model8Headstage
