// TestSequence: see TestSequence.h.
#include "amplifier/control/TestSequence.h"

#include <string>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "files/DataFile.h"
#include "numerics/VectorReal.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "protocols/ProtocolPool.h"
#include "protocols/ProtRun.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace TestSequence {

namespace {

// Starts the test sequence or protocol set for the present amplifier board, checks such an entry,
// and derives a resistance from a recorded sweep. A board number outside 0 to 7 falls back to
// entry 0. An entry that begins with '#' goes to the protocol pool, any other is looked up as a
// stimulation sequence. For the resistance, the means of two neighbouring segments and the voltage
// step between them go to StimSeal::CalcRmemb. Reading samples and starting a series run through
// the replaceable pointers ReadSamples and StartSeries.
int32_t PresentBoard() {
  const int32_t b = Q9Types::State.Board;
  return b >= 0 && b < 8 ? b : 0;
}

bool IsProtocolName(Strings::CStr name) { return name.p[0] == '#'; }

// The trace's own samples when it holds the range, else the data file's.
bool FileSamples(SweepRecord* sweep, TraceRecord* trace, int32_t first, int32_t count, const float*& samples) {
  // DataPtr points at sample DataFirst, not at sample 0. With DataFirst 100 and DataCount 50, a
  // request for 30 samples from 120 ends at 150 and is served from DataPtr + 20; one from 121 goes
  // to the file.
  if (trace->DataPtr != nullptr && first >= trace->DataFirst &&
      first + count <= trace->DataFirst + trace->DataCount) {
    samples = trace->DataPtr + (first - trace->DataFirst);
    return true;
  }
  float* loaded = nullptr;
  if (!DataFile::LoadTempTrace(sweep, trace, 0, loaded, count, first, false, false) || loaded == nullptr) return false;
  // A trace that owns samples hands them over from its first held sample.
  samples = trace->DataOwned != nullptr ? loaded + (first - trace->DataFirst) : loaded;
  return true;
}

// Mean of the second half of segment k of the sweep, or FALSE for a segment
// of one point or less.
bool SecondHalfMean(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* sequence, ChannelRecord* stimulus,
                    int32_t k, double& mean) {
  int32_t first = 0, count = 0;
  StimDecode::SegmentPoints(sweep->SweepCount, sequence, stimulus, trace->XInterval, k, first, count);
  // A sweep can hold fewer points than its sequence describes. With 1000 points and a segment
  // starting at 1200 the count becomes -200, which the next test rejects.
  if (first + count > trace->DataPoints) count = trace->DataPoints - first;
  if (count <= 1) return false;
  const float* samples = nullptr;
  // Only the later half counts, which leaves out the settling just after the step. For 101 points
  // half is 50: samples first + 50 to first + 99 are averaged and the odd last one is dropped.
  const int32_t half = count / 2;
  if (!ReadSamples(sweep, trace, first + half, half, samples) || samples == nullptr) return false;
  mean = VectorReal::Mean(samples, half, true);
  return true;
}

void Tell(std::string message, bool beep) {
  if (beep) Alert::Beep();
  Alert::OK(Strings::CStr::Of(message));
}

}  // namespace

// A replacement must return a pointer to sample `first` itself, since SecondHalfMean averages from
// there.
SampleReader ReadSamples = &FileSamples;

Strings::CStr PresentEntry() { return Strings::CStr(Setup::Settings.TestSeries[PresentBoard()]); }

bool ExecuteTestProtocol() {
  // The name is passed with its '#'. ValidTestSeq makes the same call with false as the second
  // argument.
  if (ProtocolPool::TestProtocol(PresentEntry(), true)) return true;
  Alert::OK("Test Dovur Protocol not found!");
  return false;
}

namespace {
bool StartWithoutWaiting(StimulationRecord* sequence) { return ProtRun::StartSeq(sequence, false, false); }
}  // namespace
StartSeriesProc StartSeries = &StartWithoutWaiting;

bool ExecuteTestSeq() {
  const Strings::CStr name = PresentEntry();
  if (IsProtocolName(name)) return ExecuteTestProtocol();
  StimulationRecord* sequence = PgfProcs::FindSequence(name);
  if (sequence == nullptr) {
    Alert::OK("Test Dovur Sequence not found!");
    return false;
  }
  bool& treeInfo = Setup::Settings.ShowTreeInfo;
  const bool saved = treeInfo;
  // The tree display is off only while the series is being started. The user's setting is put back
  // whether or not the start succeeds, so no return may be added between here and the restore.
  treeInfo = false;
  const bool started = StartSeries(sequence);
  treeInfo = saved;
  return started;
}

bool ValidTestSeq(Strings::CStr name) {
  if (IsProtocolName(name)) {
    if (ProtocolPool::TestProtocol(name, false)) return true;
    TermIO::WriteAlertLine("  ## Test Dovur Protocol not found ##  ");
    return false;
  }
  std::string message = "  ##  Test Dovur Sequence";
  StimulationRecord* sequence = PgfProcs::FindSequence(name);
  if (sequence == nullptr) {
    message += " not found! ##  ";
    // In selection mode 1 a missing sequence is refused without a message; the caller learns of it
    // only from the result.
    if (ModDialog::GetSelectionMode() != 1) TermIO::WriteAlertLine(Strings::CStr::Of(message));
    return false;
  }
  if (Tree::Entries(sequence) == 0) {
    Tell(message + " has no Segments! ##  ", true);
    return false;
  }
  if (CheckStim::ContinuousSegmentInSequence(sequence)) {
    Tell(message + " cannot have Continuous Segment! ##  ", true);
    return false;
  }
  return true;
}

bool ValidDovurSeq() { return ValidTestSeq(PresentEntry()); }

// Each failed condition on the way returns quietly, before the controls are updated.
void RmembFromTestSeq(SweepRecord* sweep) {
  if (sweep == nullptr) return;
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  auto* sequence =
      h.StimRoot != nullptr ? static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex)) : nullptr;
  if (sequence == nullptr) return;
  const Setup::SettingsRecord& c = Setup::Settings;
  const int32_t monitor = StimBase::State.RecordingMode == 4 ? c.VoltageIn : c.CurrentIn;
  TraceRecord* trace = nullptr;
  ChannelRecord* recording = nullptr;
  ChannelRecord* stimulus = nullptr;
  // Tree entries count from 1, and the loop stops at the first trace that fits.
  for (int32_t i = 1; i <= Tree::Entries(sweep) && trace == nullptr; ++i) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, i));
    ChannelRecord* ad = StimDecode::GetTraceADSource(t, sequence);
    ChannelRecord* da = StimDecode::GetTraceDASource(t, sequence);
    // The null tests stand first because the other conditions read both channel records.
    if (ad == nullptr || da == nullptr || ad->AdcKind != 1 || da->DacKind != 1 ||
        (da->StimToDacFlags & CheckStim::kApplyStimScale) == 0 || ad->AdcChannel != monitor)
      continue;
    trace = t;
    recording = ad;
    stimulus = da;
  }
  if (trace == nullptr) return;
  // ZeroSegment counts from 0 and tree entries from 1: a value of 2 makes segment 3 the baseline
  // and segment 4 the step. Zero or a negative value gives segments 1 and 2.
  const int32_t k = recording->ZeroSegment > 0 ? recording->ZeroSegment + 1 : 1;
  double m1 = 0, m2 = 0;
  if (!SecondHalfMean(sweep, trace, sequence, stimulus, k, m1)) return;
  if (!SecondHalfMean(sweep, trace, sequence, stimulus, k + 1, m2)) return;
  auto* s1 = static_cast<StimSegmentRecord*>(Tree::Get(stimulus, k));
  auto* s2 = static_cast<StimSegmentRecord*>(Tree::Get(stimulus, k + 1));
  if (s1 == nullptr || s2 == nullptr) return;
  // The amplitude is the signed step from baseline to test segment, both worked out for this
  // sweep's number. From -0.080 V to -0.070 V it is +0.010 V.
  const double amplitude = StimDecode::SegmentVoltage(sweep->SweepCount, sequence, stimulus, s2, stimulus->Holding) -
                           StimDecode::SegmentVoltage(sweep->SweepCount, sequence, stimulus, s1, stimulus->Holding);
  double r = 0;
  if (!StimSeal::CalcRmemb(m1, m2, amplitude, Lookups::Named(Lookups::kGLeak).Value, recording->AdcChannel,
                           c.VoltageIn, c.CurrentIn, true, r))
    return;
  IOControls::UpdateAll(r, false, true, false, false);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  StimBase::ModuleInit();
  StimDecode::ModuleInit();
  StimSeal::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace TestSequence
