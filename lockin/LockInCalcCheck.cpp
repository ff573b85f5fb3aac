// LockInCalc: series validation, calibration commands and the Notebook
// report of a computation (see LockInCalc.h).
#include <cmath>
#include <string>

#include "amplifier/q9core/Q9Types.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "hooks/RunControl.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "lockin/LockInDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace LockInCalc {

namespace {

// The pointer is followed at each call without a null test, so LockInPtr must be set before any
// function here runs.
LockInSettings& S() { return *LockInPtr; }

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Callers rule out NaN and infinity
// first, because llround has no defined result for them.
int64_t Nearest(double x) { return static_cast<int64_t>(std::llround(x)); }

// 1 / cycle as a whole number for the alert; "none" for a cycle that gives
// no frequency.
std::string Frequency(double cycle) {
  const double f = 1.0 / cycle;
  // A cycle of 0 gives infinity and ends here. The limit lies just below the largest int64_t
  // (about 9.22e18), so Nearest cannot overflow. A cycle of 0.003 s passes and reads "333".
  if (!std::isfinite(f) || std::fabs(f) > 9.0e18) return "none";
  return std::to_string(Nearest(f));
}

StartSeqProc startSeq = nullptr;
// Cleared by ExternalCalibration before the run, set through NoteCalibrationStored once
// ComputeResultsOnce has written new means, and read by CheckCalibration to decide between keeping
// and restoring.
bool calibrationStored = false;

// The settings an external calibration commits before its series runs,
// kept to be put back when the run does not give a calibration.
struct Saved {
  // ExternalCalibration fills these members by position from a braced list, so their order must
  // match that list; two exchanged doubles would still compile.
  double Interval, Cycle;
  LockInQorParams Qor;
  int32_t ReadChannel;
  LockInCriticalParams Critical;
};
Saved saved{};

// IntAttenuation and IntPhase are not put back: ComputeResultsOnce writes them only on the path
// that also calls NoteCalibrationStored.
void Restore() {
  S().Interval = saved.Interval;
  S().Cycle = saved.Cycle;
  S().Qor = saved.Qor;
  S().ReadChannel = saved.ReadChannel;
  CriticalParams = saved.Critical;
}

// TRUE means only that the series started. On FALSE the callers must take back the ExecutionMode
// and flags they set beforehand.
bool StartSeries(Stim::StimulationRecord* sequence) {
  // The amplifier-only edition runs no series: a run that never starts
  // must not pass for a calibration.
  if (StimBase::AmplOnly || startSeq == nullptr) {
    Alert::Beep();
    Alert::OK("LockIn: no series can be run in this edition.");
    return false;
  }
  return startSeq(sequence);
}

}  // namespace

void SetStartSeqProc(StartSeqProc proc) { startSeq = proc; }
void NoteCalibrationStored() { calibrationStored = true; }

// More than a test: it sets the validity flags in CriticalParams, may clear the stimulus trace
// request, may switch the calibration kind and may ask for a new PL phase. TRUE also covers the
// cases with nothing to check, such as mode off or a channel without a wave.
bool ValidSeries(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimChannel,
                 Stim::ChannelRecord* inputChannel, const Q9Types::Q9StateRecord* amplState, bool checkAmpl,
                 bool strict, int32_t amplIndex) {
  LockInSettings& s = S();
  LockInCriticalParams& p = CriticalParams;
  // A running calibration passes unchecked, since it is about to replace the very values the
  // checks below compare with.
  if (s.LMode == ModeOff || stimChannel == nullptr || sequence == nullptr ||
      (!stimChannel->SineWave && !stimChannel->SquareWave) || CalibrationFlag) {
    return true;
  }
  p.MeasuredValid = true;
  const double cycle = LockIn::GetLockInCycle(stimChannel);
  const double ratio = cycle / sequence->SampleInterval;
  // A calibration fits the wave as it plays: a whole number of samples a
  // cycle, both for the series and for the run the calibration was made
  // with (two stored cycles that play the same wave fit, one stored cycle
  // played at two intervals may not).
  const double played = LockIn::GetPlayedLockInCycle(stimChannel, sequence->SampleInterval);
  // A cycle of 1 ms at 25 us gives 40 points, at 20 us it gives 50. An undefined ratio becomes 0,
  // which is a multiple of 4, so the stimulus trace check has to test the ratio itself as well.
  const int64_t ppc = std::isfinite(ratio) ? Nearest(ratio) : 0;
  if (stimChannel->LockInVChannel > 0) {
    if (s.Calibration != CalManual) {
      // The request is removed from the stimulus record itself, so the same series no longer fails
      // here when it is checked again.
      stimChannel->LockInVChannel = 0;
      Alert::Beep();
      Alert::OK("\"Stimulus trace\" allowed only with manual calibration.");
      return false;
    }
    if (!std::isfinite(ratio) || ppc % 4 != 0) {
      Alert::Beep();
      Alert::OK("\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
      return false;
    }
  }
  if (s.Calibration == CalCalculated) {
    const double calRatio = p.CalCycle / p.CalInterval;
    if (!std::isfinite(calRatio) || Nearest(calRatio) != ppc) p.CalculatedValid = false;
    // Written as "not less than" so that a NaN also counts as a mismatch. The tolerance is 1 us of
    // cycle length: 1.0000 ms against 1.0005 ms fits, against 1.002 ms it does not.
    if (!(std::fabs(LockIn::PlayedCycle(p.CalCycle, p.CalInterval) - played) < 1e-6)) {
      p.CalculatedValid = false;
      p.PLPhaseValid = false;
      // 2 makes SetupPWLinear recompute the phase and carry on. A 1 set by SetPLPhase must stay,
      // because that run is to stop after the phase.
      if (PLPhaseComp == 0) PLPhaseComp = 2;
    }
  }
  const double calibrated = LockIn::PlayedCycle(s.Cycle, s.Interval);
  if (!(std::fabs(calibrated - played) < 1e-6)) {
    p.MeasuredValid = false;
    if (s.Calibration == CalMeasured) {
      p.PLPhaseValid = false;
      if (PLPhaseComp == 0) PLPhaseComp = 2;
      const std::string l2 = "Selected Sine Frequency:    " + Frequency(played) + " Hz";
      const std::string l3 = "Calibrated Sine Frequency: " + Frequency(calibrated) + " Hz";
      std::string l4;
      // A tolerant check falls back to the calculated calibration, whose old values are marked
      // invalid. The change is made in the settings and outlasts this call; it also lets the
      // series pass the measured test below. A strict check leaves the kind alone and fails there.
      if (!strict) {
        l4 = "Calculated Calibration is used!";
        s.Calibration = CalCalculated;
        p.CalculatedValid = false;
      }
      Alert::Beep();
      Alert::Big("LockIn ERROR in Sine Frequency. ", Strings::CStr::Z(l2.c_str()), Strings::CStr::Z(l3.c_str()),
                 Strings::CStr::Z(l4.c_str()));
    }
  }
  if (s.Calibration == CalMeasured && !p.MeasuredValid) return false;
  if (!checkAmpl) return true;
  // A measured calibration that reaches this line is still valid, so a series without an amplifier
  // state is accepted.
  if (amplState == nullptr) return s.Calibration == CalMeasured ? p.MeasuredValid : true;
  const int32_t channel = inputChannel != nullptr ? inputChannel->AdcChannel : -1;
  if (!LockInQ9::ValidQ9Params(*amplState, channel, true, strict, amplIndex)) return false;
  return s.Calibration == CalMeasured ? p.MeasuredValid : true;
}

// Walks the channel's segments: index counts from 1, goes in as the first candidate and comes back
// one past the segment found, so repeated calls with the same variable visit each usable segment
// once. When the list runs out, segment is nil and the result FALSE.
bool GetNextSegment(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                    Stim::ChannelRecord* scaleChannel, Stim::StimSegmentRecord*& segment, int32_t sweep,
                    int32_t& index, int32_t& points, int32_t& first, uint8_t& segClass) {
  if (sequence == nullptr || channel == nullptr) return false;
  // Segments before the data start are passed over: with a start at 3, a first call with index 1
  // looks at segment 3.
  if (sequence->DataStartSegment > 0 && index <= sequence->DataStartSegment) index = sequence->DataStartSegment;
  // Points are counted at the recorded channel's own interval. With a factor of 4 at 50 us the
  // interval is 200 us, so 100 ms are 500 points and not 2000, which keeps first and points in
  // step with the compressed trace.
  const int32_t factor = scaleChannel != nullptr && scaleChannel->CompressionFactor > 1 ? scaleChannel->CompressionFactor : 1;
  const double interval = sequence->SampleInterval * factor;
  for (;; ++index) {
    segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, index));
    if (segment == nullptr) return false;
    // Segments that are not stored or have no points in this sweep are skipped without a word to
    // the caller, so they take up no result points.
    if (StimDecode::SegmentStored(segment) &&
        StimDecode::SegmentPoints(sweep, sequence, channel, interval, index, first, points) > 0) {
      break;
    }
  }
  segClass = segment->SegmentClass;
  // The break leaves the loop before its own increment; without this line the next call would
  // return the same segment again.
  ++index;
  return true;
}

// Writes the overrides into the stimulus record, where NextSegment reads the reversal potential
// and DoSkipAverages the skip, so it has to run before the computation it is meant for.
void UpdateVrevAndSkip(Stim::ChannelRecord* stimChannel) {
  if (stimChannel == nullptr) return;
  if (S().SetVrev) stimChannel->LockInVReversal = S().Vrev;
  if (S().SetSkip) stimChannel->LockInSkip = S().Skip;
}

// A calculated calibration is only marked invalid here, not computed. A manual one needs nothing,
// as CalculateCoeffs takes its phase and attenuation straight from the settings.
void InternalCalibration() {
  switch (S().Calibration) {
    case CalCalculated: CriticalParams.CalculatedValid = false; break;
    case CalMeasured: LockInQ9::GetLockInParams(); break;
    default: break;
  }
}

bool ValidCalibrationSequence(Stim::StimulationRecord* sequence, bool showMessage) {
  bool valid = false;
  if (sequence != nullptr && sequence->LockInWaves) {
    auto* first = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1));
    if (first != nullptr && LockIn::IsLockInStimulus(first)) {
      Stim::StimSegmentRecord* segment = nullptr;
      int32_t index = 1, points = 0, start = 0;
      uint8_t cls = 0;
      // One call only: the first stored segment with points in sweep 1 decides, and its class must
      // match the channel's wave. A later sine segment is not looked at.
      if (GetNextSegment(sequence, first, first, segment, 1, index, points, start, cls)) {
        valid = (cls == Stim::Sine && first->SineWave) || (cls == Stim::Square && first->SquareWave);
      }
    }
  }
  if (!valid && showMessage) {
    Alert::Beep();
    Alert::Choice("There has to be at least one stored Sine Segment in the 1. Channel for a calibration!", "OK", "", "",
                  1);
  }
  return valid;
}

// Starts the run and returns; the result comes later through ComputeResultsOnce, and
// CheckCalibration closes the run. Checks and questions come first, so up to the copy into saved a
// plain return is enough; after it, a failure must also call Restore.
void ExternalCalibration(Stim::StimulationRecord* sequence) {
  LockInSettings& s = S();
  if (s.LMode != ModeSineDC) {
    Alert::Beep();
    Alert::OK("Please select the LockIn Mode \"Sine + dc\"!");
    return;
  }
  auto* first = sequence != nullptr ? static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1)) : nullptr;
  auto* segment = first != nullptr ? static_cast<Stim::StimSegmentRecord*>(Tree::Get(first, 1)) : nullptr;
  // A nil sequence or channel also ends here through the nil segment, so first can be used without
  // a test from here on.
  if (segment == nullptr || !StimDecode::SegmentStored(segment)) {
    Alert::Beep();
    Alert::OK("\"Non-stored\" segments cannot be used.");
    return;
  }
  // The limit is a little under the 100 ms of the message: 99.5 ms passes, 98 ms asks.
  if (StimDecode::SegmentDuration(1, sequence, first, segment) < 0.099) {
    Alert::Beep();
    if (!Alert::YesNo("Segment Duration should be > 100 ms for a calibration. Continue anyway?", true)) return;
  }
  if (!LockInQ9::CheckExternalCalibParams()) return;
  Alert::Beep();
  const std::string t2 = std::string("         Recommended settings:") + Alert::LF + "resistor: 10 MOhm,";
  const std::string t3 =
      std::string("V-membrane: -40mV  (1mV if gain=50mV/pA)") + Alert::LF + "Sinew. Amplitude: 20mV  (1mV if gain=50mV/pA)";
  Alert::Big("Before calibrating, you should adjust Voffset to zero and turn off capacitance compensation.",
             Strings::CStr::Z(t2.c_str()), Strings::CStr::Z(t3.c_str()), "Sinewave Duration:  >= 100ms");
  if (!Alert::YesNo("A new external calibration will be performed. Do you want to continue?", true)) return;
  // The analog input is checked before anything is committed, so that a
  // refused run leaves the calibration in force as it was.
  if (first->AdcKind != 1) {
    Alert::OK("The 1. trace must use an analog ADC");
    return;
  }
  saved = {s.Interval, s.Cycle, s.Qor, s.ReadChannel, CriticalParams};
  // Interval and cycle become the calibrated pair that ValidSeries later compares a series with.
  s.Interval = sequence->SampleInterval;
  s.Cycle = LockIn::GetLockInCycle(first);
  LockInQ9::GetQ9LStateParams();
  LockInQ9::GetLockInParams();
  (void)LockInDialog::HideDialog(0);  // hiding a window cannot fail
  RunControl::BringToFront();
  ExecutionMode = 1;
  // Set before the start, because the computation of the run depends on it: CalculateCoeffs then
  // uses phase 0 and attenuation 1, so the result is the raw response.
  CalibrationFlag = true;
  s.ReadChannel = first->AdcChannel;
  calibrationStored = false;
  if (!StartSeries(sequence)) {
    ExecutionMode = 0;
    CalibrationFlag = false;
    Restore();
  }
}

// With PLPhaseComp at 1 and the piecewise-linear mode, SetupPWLinear stores the phase and factors
// and returns FALSE, so Compute ends before it demodulates anything.
void SetPLPhase(Stim::StimulationRecord* sequence) {
  (void)LockInDialog::HideDialog(0);  // hiding a window cannot fail
  RunControl::BringToFront();
  ExecutionMode = 2;
  PLPhaseComp = 1;
  if (!StartSeries(sequence)) {
    ExecutionMode = 0;
    PLPhaseComp = 0;
  }
}

// Closes a run of either kind. An external calibration that stored no means is put back in both
// branches, while stored means are kept.
void CheckCalibration() {
  if (StimBase::State.ProgramStatus < StimBase::StatusBreak) {
    if (ExecutionMode == 2) {
      LockInDialog::BringToFront();
    } else if (ExecutionMode == 1) {
      if (calibrationStored) {
        CriticalParams.MeasuredValid = true;
        LockInQ9::GetLockInParams();
      } else {
        Restore();
      }
      LockInDialog::BringToFront();
    }
  } else if (ExecutionMode == 1 && !calibrationStored) {
    Restore();
  }
  // Reset on each call, whatever the outcome, so that the next series is computed with the
  // calibration again; a pending phase recomputation is dropped too.
  ExecutionMode = 0;
  PLPhaseComp = 0;
  CalibrationFlag = false;
  calibrationStored = false;
}

// Expects the sums already turned into means, as ComputeResultsOnce does just before the call.
void TerminalReport(LockInContextRecord& c) {
  const LockInSettings& s = S();
  if (!s.WriteFlag) return;
  const char* unit = c.CurrentClamp ? "\xBD " : "S ";
  if (CalibrationFlag) {
    TermIO::WriteLine("");
    TermIO::WriteLine("             LockIn External Calibration:");
  }
  TermIO::WriteString("  A: ");
  TermIO::WriteEngineering(c.SumRe, 8, 7);
  TermIO::WriteString(Strings::CStr::Z(unit));
  TermIO::WriteString("  B: ");
  TermIO::WriteEngineering(c.SumIm, 8, 7);
  TermIO::WriteString(Strings::CStr::Z(unit));
  if (s.LMode == ModeSineDC) {
    TermIO::WriteString("  b: ");
    TermIO::WriteEngineering(c.CurrentClamp ? 1.0 / c.SumDC : c.SumDC, 8, 7);
    TermIO::WriteString(Strings::CStr::Z(unit));
  }
  if (CalibrationFlag) {
    TermIO::WriteLn();
    TermIO::WriteString("  Rcal:");
    // The calibration resistor from the mean dc conductance: 100 nS prints as 10 MOhm.
    TermIO::WriteEngineering(1.0 / c.SumDC, 8, 7);
    TermIO::WriteString("\xBD ");
    TermIO::WriteString("  Int. Phase:");
    TermIO::WriteRealFixed(CriticalParams.CalPhase, 6, 1);
    TermIO::WriteString("\xA1");
    TermIO::WriteString("   Att.:");
    TermIO::WriteRealFixed(CriticalParams.CalAttenuation, 6, 3);
    TermIO::WriteLn();
    TermIO::WriteLine("");
    // ComputeResultsOnce returns before this report when a calibration gives no usable result, so
    // the line is reached only after the new values were stored.
    TermIO::WriteAlertLine("External Calibration successful!");
    return;
  }
  TermIO::WriteString("  Phase:");
  TermIO::WriteRealFixed(c.Phase, 6, 1);
  TermIO::WriteString("\xA1");
  TermIO::WriteLn();
  if (StimBase::ProgramKind == StimBase::KindPotentiostat || StimBase::ProgramKind == StimBase::KindChart) {
    TermIO::WriteLine("");
    return;
  }
  bool written = true;
  switch (s.LMode) {
    case ModeSineDC:
      TermIO::WriteString("  RS:");
      // The reciprocal of the mean conductance, not the mean resistance: blocks of 100 nS and 50
      // nS average to 75 nS and print 13.3 MOhm, not 15 MOhm.
      TermIO::WriteEngineering(1.0 / c.SumGs, 8, 7);
      TermIO::WriteString("\xBD ");
      // At the reversal potential NextSegment sets the dc factor to NaN, so a membrane resistance
      // cannot be given. VDiff is that of the last segment set up.
      if (c.VDiff == 0.0) {
        TermIO::WriteString("  RM: (hold=0) ");
      } else {
        TermIO::WriteString("  RM:");
        TermIO::WriteEngineering(1.0 / c.SumGm, 8, 7);
        TermIO::WriteString("\xBD ");
      }
      TermIO::WriteString("  CM:");
      TermIO::WriteEngineering(c.SumCm, 8, 8);
      TermIO::WriteString("F ");
      break;
    // No series value here: BlockValues leaves gs at NaN in this mode.
    case ModeOnCell:
      TermIO::WriteString("  GM:");
      TermIO::WriteEngineering(c.SumGm, 8, 7);
      TermIO::WriteString("S");
      TermIO::WriteString("  CM:");
      TermIO::WriteEngineering(c.SumCm, 8, 7);
      TermIO::WriteString("F");
      break;
    case ModePWLinear:
      TermIO::WriteString("  dGS:");
      TermIO::WriteEngineering(c.SumGs, 8, 7);
      TermIO::WriteString("S");
      TermIO::WriteString("  dGM:");
      TermIO::WriteEngineering(c.SumGm, 8, 7);
      TermIO::WriteString("S");
      TermIO::WriteString("  dCM:");
      TermIO::WriteEngineering(c.SumCm, 8, 7);
      TermIO::WriteString("F");
      break;
    // Other modes print no values and so no amplifier number either; the line is still ended
    // below.
    default: written = false; break;
  }
  if (written && Setup::Settings.AmplBoards > 1) {
    TermIO::WriteString("  Ampl-");
    TermIO::WriteString(Strings::CStr::Z(std::to_string(c.AmplIndex).c_str()));
  }
  TermIO::WriteLn();
}

}  // namespace LockInCalc
