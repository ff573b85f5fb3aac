/*
 * Holds the working calibration record, fills it with nominal values, judges whether a record can
 * be used, and turns settings into a DAC value plus a switch. ModuleInit loads the defaults once.
 * The two linearising functions keep the chosen segment in the table they are given, so the next
 * search starts where the last one ended and a result can depend on earlier calls. They divide by
 * factors and gains without testing them, so a record from outside has to pass ClampTables and
 * Usable before they work with it.
 */
#include "amplifier/q9core/Q9Scale.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "amplifier/q9core/Q9Init.h"
#include "base/LongMath.h"

namespace Q9Scale {

Q9ScaleRecord Scale{};

namespace {

bool gInitialized = false;
// The tiny excess leaves room for rounding: a quotient that comes out one floating-point step
// above 4095 still counts as inside the segment and rounds to DAC 4095.
constexpr double kDac12Max = 4095.000000000001;

template <typename Table, int N>
void ClampTable(Table& t) {
  // LastSegment is cut first because it then bounds Segment: with N = 32, a table holding 40 and
  // 35 ends with 31 and 31.
  t.LastSegment = std::min<uint16_t>(t.LastSegment, N - 1);
  t.Segment = std::min(t.Segment, t.LastSegment);
}

void OffsetDefaults(Q9OffsetTable& t, int32_t last, double dacMax, double step) {
  t = Q9OffsetTable{};
  t.LastSegment = static_cast<uint16_t>(last);
  for (int32_t i = 0; i <= last; ++i) {
    t.Switches[i] = static_cast<int16_t>(i);
    // With a step of 2048 and a DacMax of 4095 neighbouring segments overlap: 3000 is reached as 0
    // + 3000 or as 2048 + 952.
    t.Offsets[i] = i * step;
  }
  t.DacMax = dacMax;
  t.DacMin = 0;
}

void GainDefaults(Q9GainTable& t, std::initializer_list<int16_t> switches, std::initializer_list<double> gains) {
  t = Q9GainTable{};
  // The list must not be empty, or the size minus one would wrap to 65535.
  t.LastSegment = static_cast<uint16_t>(switches.size() - 1);
  int32_t i = 0;
  for (int16_t s : switches) t.Switches[i++] = s;
  i = 0;
  for (double g : gains) t.Gains[i++] = g;
  t.DacMax = kDac12Max;
  t.DacMin = 3000;
}

}  // namespace

void LoadDefaults() {
  // Copied out first, because the reset below clears the whole record.
  Q9GainTable spare = Scale.SpareTable;
  Scale = Q9ScaleRecord{};
  Scale.SpareTable = spare;
  const uint16_t tRange[3] = {0, 0, 2}, resistor[3] = {0, 2, 3}, hfSwitches[3] = {0, 1, 2};
  const uint16_t hfDac[3] = {4095, 475, 1024}, trim[3] = {3055, 619, 1480};
  const double gain[3] = {5e6, 5e8, 5e10};
  for (int32_t r = 0; r < 3; ++r) {
    Q9RangeCalibration& c = Scale.Ranges[r];
    c.TRangeSwitches = tRange[r];
    c.ProbeResistor = resistor[r];
    c.ProbeOffsetDac = 2048;
    c.TFastDac2 = c.TSlowDac2 = 255;
    c.TFastDac1 = c.TSlowDac1 = 128;
    c.HFCompSwitches = hfSwitches[r];
    c.HFCompDac = hfDac[r];
    c.GainTrimDac = trim[r];
    c.RangeGain = gain[r];
  }
  const double caps[4] = {0, 3e-13, 1e-12, 1e-11}, cslow[4] = {0, 3e-12, 1e-11, 1e-10};
  std::copy(caps, caps + 4, Scale.InjectionCaps);
  std::copy(cslow, cslow + 4, Scale.CSlowRanges);
  Scale.CCStimScales[0] = 1e-9;
  Scale.CCStimScales[1] = 1e-8;
  Scale.Filter2[0] = {false, 0.01417, 0.01589};
  Scale.Filter2[1] = {true, 0.01, 0.01};
  for (int32_t i = 0; i < 16; ++i) Scale.CFastTaus[i] = (i + 1) * 5e-7;
  Scale.CFastFactor = 170.667;
  Scale.CSlowFactor = 10000;
  Scale.GSeriesFactor = 0.41;
  Scale.RsFactor = 20500;
  Scale.RsFractionFactor = 171.85;
  Scale.GLeakFactor = 409.6;
  Scale.StimScaleFactor = -10;
  Scale.StimScaleOffset = 128;
  Scale.VpOffsetScale = 10240;
  Scale.VpOffsetZero = 2048;
  Scale.StimDacScale = 0.1;
  Scale.Filter2OffsetDac = Scale.Filter2OffsetDac2 = 26;
  Scale.TestAdcGain = 1;
  OffsetDefaults(Scale.CSlowTable, 31, kDac12Max, 2048);
  OffsetDefaults(Scale.CFast1Table, 7, 255, 200);
  OffsetDefaults(Scale.CFast2Table, 15, 255, 200);
  GainDefaults(Scale.GSeriesTable, {7, 3, 1, 0}, {0.3, 1, 10, 100});
  GainDefaults(Scale.RsTable, {0, 1}, {1, 10});
  GainDefaults(Scale.GLeakTable, {0, 1}, {1, 10});
  for (double& e : Scale.ExtGainCorrections) e = 1;
  for (uint16_t& d : Scale.CCOffsetDacs) d = 2048;
  Scale.VmonX100Factor = 0.01;
  Scale.RefGainTrimDac = 2550;
  Q9Init::ScaleFileLoaded = false;
}

void ClampTables(Q9ScaleRecord& record) {
  ClampTable<Q9OffsetTable, 32>(record.CSlowTable);
  ClampTable<Q9OffsetTable, 32>(record.CFast1Table);
  ClampTable<Q9OffsetTable, 32>(record.CFast2Table);
  ClampTable<Q9GainTable, 16>(record.GSeriesTable);
  ClampTable<Q9GainTable, 16>(record.RsTable);
  ClampTable<Q9GainTable, 16>(record.GLeakTable);
  ClampTable<Q9GainTable, 16>(record.SpareTable);
}

namespace {

bool Finite(const double* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool NoZero(const double* values, int32_t count) {
  // NaN compares unequal to 0 and passes here, so callers pair this test with Finite.
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == 0) return false;
  return true;
}

template <typename Table, int N>
int32_t SegmentsInUse(const Table& t) {
  // LastSegment is an index, hence the added one; the bound allows for a record that ClampTables
  // has not treated yet.
  return std::min<int32_t>(t.LastSegment, N - 1) + 1;
}

bool OffsetTableUsable(const Q9OffsetTable& t) {
  return std::isfinite(t.DacMax) && std::isfinite(t.DacMin) && Finite(t.Offsets, SegmentsInUse<Q9OffsetTable, 32>(t));
}

bool GainTableUsable(const Q9GainTable& t) {
  const int32_t n = SegmentsInUse<Q9GainTable, 16>(t);
  // Unlike an offset, which may be 0, a gain is a divisor in MulLinearize.
  return std::isfinite(t.DacMax) && std::isfinite(t.DacMin) && Finite(t.Gains, n) && NoZero(t.Gains, n);
}

}  // namespace

bool Usable(const Q9ScaleRecord& r) {
  for (const Q9RangeCalibration& range : r.Ranges)
    if (!std::isfinite(range.RangeGain) || range.RangeGain == 0) return false;
  for (const Q9Filter2Calibration& f : r.Filter2)
    if (!std::isfinite(f.Part1Factor) || !std::isfinite(f.Part2Factor)) return false;
  const double factors[] = {r.CFastFactor,     r.CSlowFactor,     r.GSeriesFactor, r.RsFactor,
                            r.RsFractionFactor, r.GLeakFactor,     r.StimScaleFactor, r.StimScaleOffset,
                            r.VpOffsetScale,    r.VpOffsetZero,    r.StimDacScale,  r.CCStimOffsetCal,
                            r.TestAdcGain,      r.VmonX100Factor,  r.VmonX100Offset};
  const double divisors[] = {r.CFastFactor, r.CSlowFactor, r.GSeriesFactor, r.RsFactor, r.GLeakFactor};
  return Finite(factors, static_cast<int32_t>(std::size(factors))) &&
         NoZero(divisors, static_cast<int32_t>(std::size(divisors))) &&
         Finite(r.InjectionCaps, 4) && Finite(r.CSlowRanges, 4) && Finite(r.CCStimScales, 2) &&
         Finite(r.CFastTaus, 16) && Finite(r.ExtGainCorrections, 3) && Finite(r.VpOffsets, 3) &&
         Finite(r.Filter1Bandwidths, 4) && OffsetTableUsable(r.CSlowTable) && OffsetTableUsable(r.CFast1Table) &&
         OffsetTableUsable(r.CFast2Table) && GainTableUsable(r.GSeriesTable) && GainTableUsable(r.RsTable) &&
         GainTableUsable(r.GLeakTable);
}

// Searches from the segment of the last call: down while the remainder is below DacMin, then up
// while it exceeds DacMax. With offsets 0 and 2048 and a DacMax of 4095, a product of 5000 moves
// from segment 0 to 1 with DAC 2952. A following 3000 stays in segment 1 with DAC 952, although
// from segment 0 it would give DAC 3000.
void AddLinearize(double& value, double factor, Q9OffsetTable& table) {
  ClampTable<Q9OffsetTable, 32>(table);
  double a = value * factor;
  auto rest = [&](int32_t s) { return a - table.Offsets[s]; };
  if (rest(table.Segment) <= table.DacMax)
    while (table.Segment > 0 && rest(table.Segment) < table.DacMin) --table.Segment;
  while (rest(table.Segment) > table.DacMax && table.Segment < table.LastSegment) ++table.Segment;
  double v = rest(table.Segment);
  // The negated comparison also catches NaN, which ends as DAC 0.
  if (v > table.DacMax) v = table.DacMax;
  else if (!(v >= 0)) v = 0;
  table.Dac = static_cast<uint16_t>(std::clamp<int32_t>(LongMath::ToInt32Sat(std::round(v)), 0, 65535));
  table.Switch = table.Switches[table.Segment];
  value = (table.Offsets[table.Segment] + table.Dac) / factor;
}

// Goes down only when the next lower segment would need less than DacMin, which keeps the switch
// from toggling near a limit. With gains 1 and 10 and limits 3000 and 4095, a product of 3500
// stays in segment 1 as DAC 350, or in segment 0 as DAC 3500; 2000 brings segment 1 back to 0.
void MulLinearize(double& value, double factor, Q9GainTable& table) {
  ClampTable<Q9GainTable, 16>(table);
  double a = value * factor;
  auto quotient = [&](int32_t s) { return a / table.Gains[s]; };
  if (quotient(table.Segment) <= table.DacMax)
    while (table.Segment > 0 && quotient(table.Segment - 1) < table.DacMin) --table.Segment;
  while (quotient(table.Segment) > table.DacMax && table.Segment < table.LastSegment) ++table.Segment;
  double v = quotient(table.Segment);
  if (v > table.DacMax) v = table.DacMax;
  else if (!(v >= 0.5)) v = 0;
  table.Dac = static_cast<uint16_t>(std::clamp<int32_t>(LongMath::ToInt32Sat(std::floor(v + 0.5)), 0, 65535));
  table.Switch = table.Switches[table.Segment];
  // Uses the rounded DAC: a product of 3504 at gain 10 gives DAC 350 and comes back as 3500.
  value = table.Dac * table.Gains[table.Segment] / factor;
}

void ModuleInit() {
  // Later calls must not reach LoadDefaults, which would overwrite a calibration loaded meanwhile.
  if (gInitialized) return;
  gInitialized = true;
  LongMath::ModuleInit();
  LoadDefaults();
}

}  // namespace Q9Scale
