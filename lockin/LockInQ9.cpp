// LockInQ9: see LockInQ9.h.
#include "lockin/LockInQ9.h"

#include "amplifier/q9core/Q9Panel.h"

#include <cmath>
#include <cstring>
#include <string>

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/Decode.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace LockInQ9 {

bool AlertGLeak = true;
bool AlertRsOn = true;

namespace {

constexpr double kDeg = 57.29577951308233;
constexpr double kTwoPi = 6.283185307179585;
constexpr double kPi = 3.141592653589793;

LockInCalc::LockInSettings& S() { return *LockInCalc::LockInPtr; }
LockInCalc::LockInCriticalParams& P() { return LockInCalc::CriticalParams; }

// Halves away from zero.
int64_t Nearest(double x) { return static_cast<int64_t>(std::llround(x)); }

void BeepOkAlert(const char* text, bool strict) {
  if (!strict) SetMode(LockInCalc::ModeOff);
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(text));
}

std::string ChannelName(const Q9Types::Q9StateRecord& state, int32_t channel) {
  if (channel == state.ImonAdc) return "Imon2";
  if (channel == state.MuxAdc) return "Imon1";
  return "AD-" + std::to_string(channel);
}

void BeepBigAlert(const std::string& l1, const std::string& l2, const std::string& l3, bool strict) {
  std::string l4;
  if (!strict && S().Calibration != LockInCalc::CalManual) {
    S().Calibration = LockInCalc::CalCalculated;
    P().CalculatedValid = false;
    l4 = "Calculated Calibration is used!";
  }
  Alert::Beep();
  Alert::Big(Strings::CStr::Z(l1.c_str()), Strings::CStr::Z(l2.c_str()), Strings::CStr::Z(l3.c_str()),
             Strings::CStr::Z(l4.c_str()));
}

const char* Filter1Name(int32_t f) {
  switch (f) {
    case 0: return "Bessel 100 kHz";
    case 1: return "Bessel 30 kHz";
    case 2: return "Bessel 10 kHz";
    case 3: return "HQ 30 kHz";
    default: return "undefined";
  }
}

const char* Filter2Name(int32_t r) { return r == 2 ? "Bypass" : r == 0 ? "Bessel" : "Butterworth"; }

std::string Bandwidth(double hz) {
  char text[32] = {};
  Decode::Fixed(static_cast<double>(Nearest(hz / 100.0)) / 10.0, text, 5, 1);
  return std::string(text) + " kHz";
}

// Imon2 is the filtered current monitor (through filter 2), the board's
// ImonAdc input; Imon1 is the monitor multiplexer's input, MuxAdc.
bool Imon2(const Q9Types::Q9StateRecord& state, int32_t channel) { return channel == state.ImonAdc; }

// Phase corrections (degrees per Hz) by filter generation and gain range.
double PhaseCorrection(int32_t generation, int32_t gain) {
  static const double kTable[4][3] = {
      {-0.0005, -0.0015, -0.0028}, {0.0, -0.0008, -0.0016}, {-0.0007, -0.0005, -0.0018}, {-0.0024, -0.0009, -0.0016}};
  if (generation < 0 || generation > 3) generation = 0;
  if (gain < 0 || gain > 2) return 0.0;
  return kTable[generation][gain];
}

}  // namespace

void Initialize(bool reset) {
  AlertGLeak = true;
  AlertRsOn = true;
  if (reset) {
    LockInCalc::LockInQorParams& q = S().Qor;
    q.F2Bandw = 2300.0;
    q.F2Freq = 3000.0;
    q.StimFiltOn = false;
    q.Ampl = 0;
    q.F2Resp = 0;
    q.F1 = 0;
    q.Mux = 5;
    q.Gain = 0;
  }
}

uint8_t DefaultCalibration() {
  return Amplifier::AmplifierKind == 0 ? LockInCalc::CalCalculated : LockInCalc::CalMeasured;
}

void GetLockInParams() {
  const LockInCalc::LockInSettings& s = S();
  LockInCalc::LockInCriticalParams& p = P();
  p.CalAttenuation = s.IntAttenuation;
  p.CalPhase = s.IntPhase;
  p.CalCycle = s.Cycle;
  p.CalInterval = s.Interval;
  p.CalReadChannel = s.ReadChannel;
  p.Qor.F2Bandw = s.Qor.F2Bandw;
  p.Qor.F2Freq = s.Qor.F2Freq;
  p.Qor.StimFiltOn = s.Qor.StimFiltOn;
  p.Qor.Ampl = s.Qor.Ampl;
  p.Qor.F2Resp = s.Qor.F2Resp;
  p.Qor.F1 = s.Qor.F1;
  p.Qor.Mux = s.Qor.Mux;
}

void GetQ9LStateParams() {
  if (Amplifier::AmplifierKind != 0) return;
  const Q9Types::Q9StateRecord& st = Q9Types::State;
  LockInCalc::LockInQorParams& q = S().Qor;
  q.Mux = static_cast<char>(st.MuxChannel);
  q.F1 = static_cast<char>(st.Filter1);
  q.Ampl = static_cast<char>(st.Board);
  q.F2Resp = static_cast<char>(st.Filter2Response);
  q.F2Bandw = st.ImonBandwidth;
  q.F2Freq = st.Filter2Frequency;
  q.StimFiltOn = st.StimFilter;
}

bool CheckExternalCalibParams() {
  if (Amplifier::AmplifierKind != 0) return true;
  Q9Types::Q9StateRecord& st = Q9Types::State;
  if (st.CSlowRange != 0) {
    Alert::Beep();
    if (!Alert::YesNo("C-slow must be off. Turn C-slow off and continue ?", true)) return false;
    st.CSlowRange = 0;
    BravikQor9::SetCSlowRange();
  }
  const int32_t read = StimBase::State.ReadChannel;
  if (read != st.ImonAdc && read != st.MuxAdc) {
    Alert::Beep();
    Alert::OK("Please select \"IMON1\" or \"IMON2\"!");
    return false;
  }
  return true;
}

int32_t FilterGeneration(const Q9Types::Q9StateRecord& state) {
  switch (state.BoardVersion) {
    case 'E': case 'F': case 'G': return 1;
    case 'I': case 'K': return 2;
    case 'H': case 'J': case 'L': case 'M': case 'N': case 'O': case 'Q': case 'R': case 'S': case 'T': case 'U':
    case 'Y': return 3;
    default: return 0;
  }
}

int32_t GetAmplIndex(const Q9Types::Q9StateRecord* state) {
  if (state == nullptr) state = &Q9Types::State;
  return state->Board + 1;
}

bool ValidAmplIndex(const Q9Types::Q9StateRecord* state, int32_t n) { return n != GetAmplIndex(state); }

void SetMode(uint8_t mode) {
  const uint8_t old = S().LMode;
  S().LMode = mode;
  if (mode == LockInCalc::ModePWLinear && Amplifier::AmplifierKind != 0) {
    Alert::Beep();
    Alert::OK("This mode can be used only with the QOR9/QOR10 amplifiers");
    S().LMode = old;
  }
}

bool CheckSeries(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimChannel,
                 Stim::ChannelRecord* inputChannel) {
  if (!StimBase::State.MultiBoard) {
    return LockInCalc::ValidSeries(sequence, stimChannel, inputChannel, &Q9Types::State,
                                   Q9Types::State.AmplKind >= 2, true, 0);
  }
  for (int32_t i = 0; i < Q9Types::State.BoardCount; ++i) {
    const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(i);
    if (st == nullptr || inputChannel == nullptr) continue;
    // The board's monitor that feeds the lock-in: a current monitor, or in
    // current clamp the voltage monitor.
    const int32_t adc = inputChannel->AdcChannel;
    const bool currentClamp = stimChannel != nullptr && stimChannel->AmplMode == 2;
    if (inputChannel->AdcKind == 1 &&
        (adc == st->MuxAdc || adc == st->ImonAdc || (currentClamp && adc == st->VmonAdc))) {
      if (!LockInCalc::ValidSeries(sequence, stimChannel, inputChannel, st, true, true, 0)) return false;
    }
  }
  return true;
}

bool ValidQ9Params(const Q9Types::Q9StateRecord& state, int32_t channel, bool /*checkAmpl*/, bool strict,
                   int32_t amplIndex) {
  LockInCalc::LockInSettings& s = S();
  LockInCalc::LockInCriticalParams& p = P();
  if (s.LMode == LockInCalc::ModeOnCell && state.CSlowRange != 0) {
    BeepOkAlert("CSlow must be off for LockIn-\"Oncell\" mode!", strict);
    return false;
  }
  if (!(state.GLeak == 0.0)) {
    if (strict) {
      BeepOkAlert("QOR Leak compensation cannot be used with the LockIn!", strict);
      return false;
    }
    if (AlertGLeak || !ValidAmplIndex(&state, amplIndex)) {
      BeepOkAlert("QOR Leak compensation should not be used with the LockIn!", strict);
      AlertGLeak = false;
    }
  } else {
    AlertGLeak = true;
  }
  if (state.CSlowRange == 0 && state.RsOn) {
    if (!strict && (AlertRsOn || !ValidAmplIndex(&state, amplIndex))) {
      BeepOkAlert("QOR Rs-Comp should not be used with CSlow off!", strict);
      AlertRsOn = false;
    }
  } else {
    AlertRsOn = true;
  }
  if (s.LMode == LockInCalc::ModePWLinear && LockInCalc::PLPhaseComp != 0 && state.CSlowRange == 0 && strict) {
    BeepOkAlert("Please perform an AutoCSlow Calibration first!", strict);
    return false;
  }
  const bool exempt = Imon2(state, channel) && state.MuxChannel == 11;
  auto hundreds = [](double hz) { return Nearest(hz / 100.0); };
  if (s.Calibration == LockInCalc::CalCalculated) {
    const bool calOnImon2 = Imon2(state, p.CalReadChannel);
    if (p.CalReadChannel != channel) {
      p.CalculatedValid = false;
    } else if (p.Qor.F1 != static_cast<char>(state.Filter1)) {
      if (!exempt) p.CalculatedValid = false;
    } else if (p.Qor.StimFiltOn != state.StimFilter) {
      if (!exempt) p.CalculatedValid = false;
    } else if (p.Qor.F2Resp != static_cast<char>(state.Filter2Response)) {
      if (calOnImon2) p.CalculatedValid = false;
    } else if (hundreds(p.Qor.F2Bandw) != hundreds(state.ImonBandwidth)) {
      if (calOnImon2) p.CalculatedValid = false;
    } else if (p.Qor.Gain != static_cast<char>(state.Range)) {
      p.CalculatedValid = false;
    }
  }
  const bool measured = s.Calibration == LockInCalc::CalMeasured;
  auto act = [&](const std::string& l1, const std::string& l2, const std::string& l3) {
    p.MeasuredValid = false;
    if (measured) BeepBigAlert(l1, l2, l3, strict);
  };
  const bool readOnImon2 = Imon2(state, s.ReadChannel);
  auto tau = [](bool on) { return std::string(on ? "20 \xB5s" : " 2 \xB5s"); };
  if (s.ReadChannel != channel) {
    act("LockIn ERROR in Read Channel. ", "Selected Read Channel:    " + ChannelName(state, channel),
        "Calibrated Read Channel: " + ChannelName(state, s.ReadChannel));
  } else if (s.Qor.F1 != static_cast<char>(state.Filter1)) {
    if (!exempt) {
      act("LockIn ERROR in Filter 1 Setting. ", std::string("Selected Setting:    ") + Filter1Name(state.Filter1),
          std::string("Calibrated Setting: ") + Filter1Name(s.Qor.F1));
    }
  } else if (s.Qor.StimFiltOn != state.StimFilter) {
    if (!exempt) {
      act("LockIn ERROR in Stim Filter Time Constant. ", "Selected Time Constant:    " + tau(state.StimFilter),
          "Calibrated Time Constant: " + tau(s.Qor.StimFiltOn));
    }
  } else if (s.Qor.F2Resp != static_cast<char>(state.Filter2Response)) {
    if (readOnImon2) {
      act("LockIn ERROR in Filter 2 Response. ",
          std::string("Selected Response:    ") + Filter2Name(state.Filter2Response),
          std::string("Calibrated Response: ") + Filter2Name(s.Qor.F2Resp));
    }
  } else if (hundreds(s.Qor.F2Bandw) != hundreds(state.ImonBandwidth)) {
    if (readOnImon2) {
      act("LockIn ERROR in Filter 2 Bandwidth. ", "Selected Bandwidth:    " + Bandwidth(state.ImonBandwidth),
          "Calibrated Bandwidth: " + Bandwidth(s.Qor.F2Bandw));
    }
  }
  if (s.Calibration != LockInCalc::CalMeasured) return true;
  return p.MeasuredValid;
}

void CurrentPath(const Q9Types::Q9StateRecord& state, int32_t adcChannel, double f0, double& phase,
                 double& attenuation) {
  double phi2 = 0.0, a2 = 1.0;
  // Filter 2 acts on the filtered monitor with a Bessel (0) or Butterworth
  // (1) response; bypassed (2) or moved to the voltage monitor (3, 4) it
  // leaves the current alone.
  if (Imon2(state, adcChannel) && state.Filter2Response <= 1 && state.Filter2Frequency > 0.0) {
    // Each section where its DAC's whole code puts it: at 3 kHz the codes
    // miss by up to 1.2 %, 0.75 degrees at 2 kHz.
    // The codes are those of the board the input belongs to, from its own
    // calibration: on a unit of several boards that is not always the
    // active one.
    double f1 = state.Filter2Frequency, f2 = state.Filter2Frequency;
    const Q9Scale::Q9ScaleRecord* scale = Q9Select::GetScaleAdr(state.Board, state.Selector);
    if (scale == nullptr || !Q9Panel::Filter2SectionFrequencies(*scale, state.Filter2Frequency,
                                                                state.Filter2Response, state.Filter2Kind, f1, f2))
      f1 = f2 = state.Filter2Frequency;
    if (state.Filter2Response == 0) {
      phi2 = LockInCalc::BesselPhase4P(f0 / f1, f0 / f2);
      a2 = LockInCalc::BesselAtt4P(f0 / f1, f0 / f2);
    } else {
      phi2 = LockInCalc::ButterworthPhase(f0 / f1, f0 / f2);
      a2 = LockInCalc::ButterworthAtt(f0 / f1, f0 / f2);
    }
  }
  if (state.Filter2Kind < 2) phi2 -= 0.005 * f0;
  const int32_t generation = FilterGeneration(state);
  double phi1 = 0.0, a1 = 1.0;
  if (generation == 3) {
    const int32_t set = state.Filter1 == 0 ? 3 : state.Filter1 == 1 ? 1 : state.Filter1 == 2 ? 0 : 2;
    LockInCalc::BesselPhaseAndAtt5P(f0, set, phi1, a1);
  } else {
    const bool model9 = state.AmplKind == Q9Types::kModel9;
    double r = 12000, c1 = 8.3e-11, c2 = 1.82e-9, tau = model9 ? 1.5e-6 : 2.5e-6;
    if (state.Filter1 == 0) {
      r = 10000, c1 = 7.2e-11, c2 = 1e-10, tau = 0.0;
    } else if (state.Filter1 == 1) {
      r = 10000, c1 = 2e-10, c2 = 4.7e-10;
    } else if (state.Filter1 == 2) {
      r = 16000, c1 = 5.2e-10, c2 = 1e-9, tau = 1e-5;
    }
    phi1 = LockInCalc::GeneralPhase(r, c1, c2, tau, f0);
    a1 = LockInCalc::GeneralAtt(r, c1, c2, tau, f0);
  }
  // the gain range (low, medium, high), not the output gain within it
  phase = -phi1 - phi2 + PhaseCorrection(generation, state.Range) * f0;
  attenuation = a2 * a1;
}

bool KnownCurrentPath(const Q9Types::Q9StateRecord& state, int32_t adcChannel) {
  if (state.Filter1 > 3 || state.Range > 2) return false;
  return !Imon2(state, adcChannel) || state.Filter2Response <= 4;
}

bool CalculatedCalibration(const Q9Types::Q9StateRecord* state, Stim::StimulationRecord* sequence,
                           Stim::ChannelRecord* stimChannel, Stim::ChannelRecord* inputChannel,
                           Vivero::TraceRecord* /*trace*/) {
  LockInCalc::LockInSettings& s = S();
  LockInCalc::LockInCriticalParams& p = P();
  if (state == nullptr || state->Mode == 3) {
    s.Calibration = LockInCalc::CalMeasured;
    Alert::Beep();
    Alert::OK("You can use the Internal Calibration only with the QOR9/QOR10 amplifiers");
    return false;
  }
  if (inputChannel == nullptr || inputChannel->AdcKind != 1) {
    Alert::Beep();
    Alert::OK("You must use a trace with an analog ADC as input trace");
    return false;
  }
  if (sequence == nullptr || stimChannel == nullptr) return false;
  // Another writer's state may hold a filter or range byte no setting has:
  // the models are never run with a substitute for it.
  if (!KnownCurrentPath(*state, inputChannel->AdcChannel)) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(kUnknownPathText));
    return false;
  }
  double d = 0.0, ta = 0.0, tb = 0.0;
  if (state->InputFilterTau != 0.0) {
    d = state->DacToAdcDelay;
    ta = state->InputFilterTau;
    tb = state->OutputFilterTau;
  } else {
    double correction = 0.0;
    // an unknown board kind gives zero corrections, the values used without them
    (void)Q9AD::GetCorrections(state->ADBoard, d, ta, tb, correction);
  }
  // The filters, the interface and the sample's hold act on the wave as it
  // plays: a whole number of samples a cycle, which is another frequency
  // than the stored cycle's when that is no whole number of samples.
  const double interval = sequence->SampleInterval;
  const double cycle = LockIn::GetPlayedLockInCycle(stimChannel, interval);
  p.CalInterval = interval;
  p.CalCycle = cycle;
  p.CalReadChannel = inputChannel->AdcChannel;
  p.Qor.Ampl = static_cast<char>(state->Board);
  p.Qor.Mux = static_cast<char>(state->MuxChannel);
  p.Qor.F1 = static_cast<char>(state->Filter1);
  p.Qor.F2Freq = state->Filter2Frequency;
  p.Qor.F2Bandw = state->ImonBandwidth;
  p.Qor.F2Resp = static_cast<char>(state->Filter2Response);
  p.Qor.StimFiltOn = state->StimFilter;
  const double ts = state->StimFilter ? 1.05e-5 : 5e-7;
  const double f0 = 1.0 / cycle;
  const double w0 = kTwoPi / cycle;
  double path = 0.0, pathAtt = 1.0;
  CurrentPath(*state, inputChannel->AdcChannel, f0, path, pathAtt);
  const double dt = inputChannel->AdcTimeOffset - stimChannel->DacTimeOffset + d;
  double n = cycle / interval;
  // A state from a version-8 block: the channel ratio of the sequence, used
  // only when both counts are known.
  if (state->StateId[5] == '8' && sequence->ActualDacChannels > 0 && sequence->ActualAdcChannels > 0) {
    n = n * sequence->ActualDacChannels / sequence->ActualAdcChannels;
  }
  const double o = state->AmplKind == Q9Types::kModel9 ? -2.0 : state->AmplKind == Q9Types::kModel10Plus ? -3.0 : 0.0;
  const double phase = 360.0 + path - 180.0 / n - 114.5915590261647 * std::atan(w0 * ts) -
                       kDeg * std::atan(w0 * tb) - kDeg * std::atan(w0 * ta) + kDeg * w0 * dt + o;
  const double att = pathAtt * ChirpReal::TimeConstant(ts, w0) * ChirpReal::TimeConstant(ts, w0) *
                     ChirpReal::TimeConstant(tb, w0) * ChirpReal::TimeConstant(ta, w0) * std::sin(kPi / n) /
                     (kPi / n);
  p.CalAttenuation = att;
  p.CalPhase = phase;
  p.CalculatedValid = true;
  p.Qor.Gain = static_cast<char>(state->Range);
  if (s.WriteFlag) {
    TermIO::WriteLine("");
    TermIO::WriteLine("         Calculated LockIn Calibration:");
    char a[32] = {}, b[32] = {};
    Decode::Fixed(phase, a, 6, 1);
    Decode::Fixed(att, b, 6, 3);
    const std::string line = std::string("  Est. Int. Phase:") + a + "\xA1   Est. Att.:" + b;
    TermIO::WriteLine(Strings::CStr::Z(line.c_str()));
  }
  return true;
}

void GetQ9ComputeParams(const Q9Types::Q9StateRecord* state, bool& isQ9, double& rsFraction, double& gMembrane,
                        double& cSlow, double& gSeries, bool& cSlowOn, bool& rsOn) {
  isQ9 = state != nullptr && state->AmplKind >= 2 && state->AmplKind != Q9Types::kTwoElectrode;
  if (isQ9) {
    rsFraction = state->RsFraction;
    gMembrane = state->GMembrane;
    cSlowOn = state->CSlowRange != 0;
    rsOn = state->RsOn;
    return;
  }
  rsFraction = 1.0;
  gMembrane = 0.0;
  cSlowOn = false;
  rsOn = false;
  if (LockInCalc::CalibrationFlag) {
    cSlow = 0.0;
    gSeries = 1e-15;
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Types::ModuleInit();
  ChirpReal::ModuleInit();
}

}  // namespace LockInQ9
