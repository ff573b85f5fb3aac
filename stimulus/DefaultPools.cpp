// DefaultPools: see DefaultPools.h.
#include "stimulus/DefaultPools.h"

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"

namespace DefaultPools {

namespace {

// The amplifiers' default wiring on the interface, as their start-up sets
// the configuration's stimulus output and monitor inputs: a single model
// 9/10 board (and the models 7, 8 and 800) stimulates through DA-3 and
// gives its current monitor on AD-6; a multi-board unit's first two boards
// use DA-3/AD-6 and DA-2/AD-4; the two-electrode clamp stimulates through
// DA-3 and gives its current (I-mon) on AD-5 and the membrane potential
// (V-mon) on AD-4.
constexpr int16_t kStimDac = 3, kImonAdc = 6;
constexpr int16_t kSecondStimDac = 2, kSecondImonAdc = 4;
constexpr int16_t kSivrImonAdc = 5, kSivrVmonAdc = 4;

// A patch-clamped cell's pace: 50 kHz, short segments. An oocyte's under
// the two-electrode clamp: 10 kHz, long steps and a rest between sweeps.
struct Pace {
  double interval;     // s
  double before, step, after;  // s, the IV's three segments
  double sweepInterval;        // s, the IV's
};
constexpr Pace kCellPace = {20e-6, 0.01, 0.05, 0.01, 0.0};
constexpr Pace kOocytePace = {100e-6, 0.1, 0.5, 0.1, 1.0};

// The clamp modes of a channel.
constexpr uint8_t kVoltageClamp = 1, kCurrentClamp = 2;

Tree::TreeDescriptor* PoolTree() { return PgfBase::PgfPoolTree; }

StimulationRecord* NewSequence(const char* name, double interval, int32_t sweeps, double sweepInterval) {
  auto* sequence = static_cast<StimulationRecord*>(Tree::Create(PoolTree(), PgfBase::PgfPoolRoot));
  if (sequence == nullptr) return nullptr;
  PgfPool::FillDefaultStimulation(sequence, Strings::CStr::Z(name));
  sequence->SampleInterval = interval;
  sequence->NumberSweeps = sweeps;
  sequence->SweepInterval = sweepInterval;
  return sequence;
}

// A channel of the sequence recording AD `adc` in `unit`: with `dac` >= 0
// it drives that stimulus output through the amplifier's stimulus scale in
// the clamp mode `mode`, relative to the holding when asked, and its own
// trace is linked to it; without a DA (-1) it records beside `link`.
ChannelRecord* NewChannel(StimulationRecord* sequence, int16_t dac, uint8_t mode, bool relative, int16_t adc,
                          const char* unit, int32_t link) {
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(PoolTree(), sequence));
  if (channel == nullptr) return nullptr;
  PgfPool::FillDefaultChannel(channel);
  channel->AdcChannel = adc;
  Strings::Assign(channel->AdcUnit, Strings::CStr::Z(unit));
  channel->LinkedChannel = link;
  // The step is the segment the analysis and the editor look at.
  channel->RelevantXSegment = 2;
  channel->RelevantYSegment = 2;
  if (dac < 0) {
    // No output: no holding and no leak levels, as the validator keeps such
    // a channel.
    channel->DacKind = 0;
    channel->DacChannel = 0;
    channel->StimToDacFlags = 0;
    channel->AmplMode = 0;
    channel->LeakHolding = 0.0;
    return channel;
  }
  channel->DacChannel = dac;
  channel->AmplMode = mode;
  Strings::Assign(channel->DacUnit, Strings::CStr::Z(mode == kCurrentClamp ? "A" : "V"));
  channel->StimToDacFlags = static_cast<uint16_t>(CheckStim::kApplyStimScale | (relative ? CheckStim::kRelative : 0));
  return channel;
}

// A constant, stored segment: at the holding level, or at `level` plus
// `increment` for each further sweep.
bool AddSegment(const StimulationRecord* sequence, ChannelRecord* channel, bool atHolding, double level,
                double increment, double duration) {
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(PoolTree(), channel));
  if (segment == nullptr) return false;
  PgfPool::FillDefaultStimSegment(sequence, segment);
  segment->SegmentClass = Stim::Constant;
  segment->VoltageSource = atHolding ? 1 : 0;
  segment->Voltage = atHolding ? 0.0 : level;
  segment->DeltaVIncrement = atHolding ? 0.0 : increment;
  segment->Duration = duration;
  return true;
}

// Holding, a step (level, increment), holding.
bool AddStep(const StimulationRecord* sequence, ChannelRecord* channel, double level, double increment,
             double before, double step, double after) {
  return channel != nullptr && AddSegment(sequence, channel, true, 0, 0, before) &&
         AddSegment(sequence, channel, false, level, increment, step) &&
         AddSegment(sequence, channel, true, 0, 0, after);
}

// One stimulated channel per amplifier output (dacs/adcs), each stepping
// as told, and the monitors `monitors` of unit `monitorUnit` recorded
// beside the first.
struct Outputs {
  const int16_t* dacs;
  const int16_t* adcs;
  int32_t count;
  const char* unit;  // of the stimulated channels' traces
};

bool AddSequence(const char* name, const Pace& pace, int32_t sweeps, double sweepInterval, const Outputs& outputs,
                 uint8_t mode, bool relative, double level, double increment, double before, double step,
                 double after, int16_t monitor, const char* monitorUnit) {
  StimulationRecord* sequence = NewSequence(name, pace.interval, sweeps, sweepInterval);
  if (sequence == nullptr) return false;
  for (int32_t i = 0; i < outputs.count; ++i) {
    ChannelRecord* channel =
        NewChannel(sequence, outputs.dacs[i], mode, relative, outputs.adcs[i], outputs.unit, i + 1);
    if (!AddStep(sequence, channel, level, increment, before, step, after)) return false;
  }
  if (monitor >= 0) {
    ChannelRecord* channel = NewChannel(sequence, -1, 0, false, monitor, monitorUnit, 1);
    if (!AddStep(sequence, channel, 0, 0, before, step, after)) return false;
  }
  // The outputs and inputs as the sweep generator counts them at every
  // check of the sequence (each DA and AD channel is a distinct one).
  sequence->ActualDacChannels = outputs.count;
  sequence->ActualAdcChannels = outputs.count + (monitor >= 0 ? 1 : 0);
  return true;
}

bool AddTestAndIV(const Pace& pace, const Outputs& outputs, int16_t monitor, const char* monitorUnit) {
  return AddSequence("Test", pace, 1, 0.0, outputs, kVoltageClamp, true, kTestStep, 0.0, kTestSegment, kTestSegment,
                     kTestSegment, monitor, monitorUnit) &&
         AddSequence("IV", pace, kIVSweeps, pace.sweepInterval, outputs, kVoltageClamp, false, kIVFirst,
                     kIVIncrement, pace.before, pace.step, pace.after, monitor, monitorUnit);
}

}  // namespace

const char* FileName(Kind kind) {
  switch (kind) {
    case Kind::Multi:
      return "DefPgf_Multi.pgf";
    case Kind::Sivr:
      return "DefPgf_Sivr.pgf";
    case Kind::Single:
      break;
  }
  return "DefPgf_Single.pgf";
}

bool Make(Kind kind) {
  // The default pool's root (parameters, names) with its one "Test", which
  // the ready-made "Test" replaces.
  if (!PgfPool::GenDefPool()) return false;
  void* generated = Tree::Get(PgfBase::PgfPoolRoot, 1);
  Tree::Delete(PoolTree(), generated);
  bool ok = false;
  switch (kind) {
    case Kind::Single: {
      const int16_t dacs[] = {kStimDac}, adcs[] = {kImonAdc};
      ok = AddTestAndIV(kCellPace, {dacs, adcs, 1, "A"}, -1, "");
      break;
    }
    case Kind::Multi: {
      const int16_t dacs[] = {kStimDac, kSecondStimDac}, adcs[] = {kImonAdc, kSecondImonAdc};
      ok = AddTestAndIV(kCellPace, {dacs, adcs, 2, "A"}, -1, "");
      break;
    }
    case Kind::Sivr: {
      const int16_t dacs[] = {kStimDac}, imon[] = {kSivrImonAdc}, vmon[] = {kSivrVmonAdc};
      ok = AddTestAndIV(kOocytePace, {dacs, imon, 1, "A"}, kSivrVmonAdc, "V") &&
           // Current clamp, the mode the clamp starts in: -40 nA to +40 nA
           // from the holding current, the membrane potential recorded with
           // the injected current beside it. A current-clamp level through
           // the stimulus scale is kept in nA (the stimulus takes it times
           // 1e-9 as amperes).
           AddSequence("CC", kOocytePace, kCCSweeps, kOocytePace.sweepInterval, {dacs, vmon, 1, "V"}, kCurrentClamp, true,
                       kCCFirst, kCCIncrement, kOocytePace.before, kOocytePace.step, kOocytePace.after, kSivrImonAdc,
                       "A");
      break;
    }
  }
  CheckStim::ComputeFixed(PgfBase::PgfPoolRoot);
  return ok;
}

}  // namespace DefaultPools
