// LockInCalc: module state, the settings section, the parent-trace test and
// the Y ranges of the result traces. The demodulation is in
// LockInCalcCompute.cpp, the result traces and the continuous mode in
// LockInCalcTraces.cpp, validation and calibration in LockInCalcCheck.cpp,
// the filter models in LockInCalcFilters.cpp.
#include "lockin/LockInCalc.h"

#include <cstring>
#include <iterator>

#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupKeys.h"
#include "amplifier/control/Amplifier.h"
#include "files/DataFile.h"
#include "lockin/LockInQ9.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace LockInCalc {

namespace {

// The single settings record of the module. DoInitSettings writes it directly while the other
// functions here go through LockInPtr, so both see the same values only while that pointer holds
// this address; InitModule sets it again.
LockInSettings settings{};
// Flags of a recorded trace: taken from the amplifier's current or its
// voltage monitor.
constexpr uint16_t kImonFlag = 1u << 3, kVmonFlag = 1u << 4;
// The per-sweep context: static, with its reference tables and mean cycle.
LockInContextRecord defaultContext{};

// Asked anew at each use, so a changed ProgramKind takes effect at the next call. The chart
// program counts as a potentiostat for the defaults and the mode.
bool PotentiostatKind() {
  return StimBase::ProgramKind == StimBase::KindPotentiostat || StimBase::ProgramKind == StimBase::KindChart;
}

using L = LockInSettings;
// One table serves both reading and writing, so a field is kept across runs only if it has a row
// here. The last argument must fit the field's type. AmplBoard and AmplName have no row.
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(L, "LockIn_ID", ID, Text),
    SETUP_KEY(L, "LockIn_CalibSequence", CalibSequence, Text),
    SETUP_KEY(L, "LockIn_IntAttenuation", IntAttenuation, Real),
    SETUP_KEY(L, "LockIn_IntPhase", IntPhase, Real),
    SETUP_KEY(L, "LockIn_ManualPhaseShift", ManualPhaseShift, Real),
    SETUP_KEY(L, "LockIn_Cycle", Cycle, Real),
    SETUP_KEY(L, "LockIn_Interval", Interval, Real),
    SETUP_KEY(L, "LockIn_SamplingOffset", SamplingOffset, Real),
    SETUP_KEY(L, "LockIn_ReadChannel", ReadChannel, Int32),
    SETUP_KEY(L, "LockIn_WriteFlag", WriteFlag, Bool),
    SETUP_KEY(L, "LockIn_Calibration", Calibration, Int8),
    SETUP_KEY(L, "LockIn_LMode", LMode, Int8),
    SETUP_KEY(L, "LockIn_AmplType", AmplType, Int8),
    SETUP_KEY(L, "LockIn_QorF2Bandw", Qor.F2Bandw, Real),
    SETUP_KEY(L, "LockIn_QorF2Freq", Qor.F2Freq, Real),
    SETUP_KEY(L, "LockIn_QorStimFiltOn", Qor.StimFiltOn, Bool),
    SETUP_KEY(L, "LockIn_QorAmpl", Qor.Ampl, UInt8),
    SETUP_KEY(L, "LockIn_QorF2Resp", Qor.F2Resp, UInt8),
    SETUP_KEY(L, "LockIn_QorF1", Qor.F1, UInt8),
    SETUP_KEY(L, "LockIn_QorMux", Qor.Mux, UInt8),
    SETUP_KEY(L, "LockIn_QorGain", Qor.Gain, UInt8),
    SETUP_KEY(L, "LockIn_YRange_CM", YRange_CM, Real),
    SETUP_KEY(L, "LockIn_YRange_GM", YRange_GM, Real),
    SETUP_KEY(L, "LockIn_YRange_GS", YRange_GS, Real),
    SETUP_KEY(L, "LockIn_YRange_RealY", YRange_RealY, Real),
    SETUP_KEY(L, "LockIn_YRange_ImagY", YRange_ImagY, Real),
    SETUP_KEY(L, "LockIn_YRange_DC", YRange_DC, Real),
    SETUP_KEY(L, "LockIn_YRange_CV", YRange_CV, Real),
    SETUP_KEY(L, "LockIn_YRange_GP", YRange_GP, Real),
    SETUP_KEY(L, "LockIn_YRange_AdmitY", YRange_AdmitY, Real),
    SETUP_KEY(L, "LockIn_YRange_RealZ", YRange_RealZ, Real),
    SETUP_KEY(L, "LockIn_YRange_ImagZ", YRange_ImagZ, Real),
    SETUP_KEY(L, "LockIn_YRange_ImpZ", YRange_ImpZ, Real),
    SETUP_KEY(L, "LockIn_YRange_Phase", YRange_Phase, Real),
    SETUP_KEY(L, "LockIn_CreateCM", CreateCM, Bool),
    SETUP_KEY(L, "LockIn_CreateGM", CreateGM, Bool),
    SETUP_KEY(L, "LockIn_CreateGS", CreateGS, Bool),
    SETUP_KEY(L, "LockIn_CreateRealY", CreateRealY, Bool),
    SETUP_KEY(L, "LockIn_CreateImagY", CreateImagY, Bool),
    SETUP_KEY(L, "LockIn_CreateDC", CreateDC, Bool),
    SETUP_KEY(L, "LockIn_CreateAvg", CreateAvg, Bool),
    SETUP_KEY(L, "LockIn_CreateCV", CreateCV, Bool),
    SETUP_KEY(L, "LockIn_CreateGP", CreateGP, Bool),
    SETUP_KEY(L, "LockIn_CreateAdmitY", CreateAdmitY, Bool),
    SETUP_KEY(L, "LockIn_CreateRealZ", CreateRealZ, Bool),
    SETUP_KEY(L, "LockIn_CreateImagZ", CreateImagZ, Bool),
    SETUP_KEY(L, "LockIn_CreateImpZ", CreateImpZ, Bool),
    SETUP_KEY(L, "LockIn_CreatePhase", CreatePhase, Bool),
    SETUP_KEY(L, "LockIn_AmplifierSet", AmplifierSet, Set16),
    SETUP_KEY(L, "LockIn_Vrev", Vrev, Real),
    SETUP_KEY(L, "LockIn_Skip", Skip, Int16),
    SETUP_KEY(L, "LockIn_SetVrev", SetVrev, Bool),
    SETUP_KEY(L, "LockIn_SetSkip", SetSkip, Bool),
    SETUP_KEY(L, "LockIn_PhaseRange180", PhaseRange180, Bool),
    SETUP_KEY(L, "LockIn_ParentTrace", ParentTrace, UInt8),
    SETUP_KEY(L, "LockIn_ManualAttenuation", ManualAttenuation, Real),
    SETUP_KEY(L, "LockIn_TotPhaseShift", TotPhaseShift, Real),
    SETUP_KEY(L, "LockIn_TotAttenuation", TotAttenuation, Real),
    SETUP_KEY(L, "LockIn_PointsToAverage", PointsToAverage, Int16),
};
// Adding or removing a row stops the build until this count is changed as well, which catches a
// row lost by accident.
static_assert(std::size(kKeys) == 59);

// Sets defaults in two layers. With `all`, the identity, calibration, amplifier and mode fields
// are reset first; the Y ranges, Create flags, reversal, skip and averaging fields are reset on
// every call. The result points to the static record, so the caller must not free it.
LockInSettings* DoInitSettings(bool all) {
  LockInSettings& s = settings;
  if (all) {
    // One of the two IDs that Initialize accepts, so settings made here survive a later Initialize
    // as long as the active amplifier stays the same.
    Strings::Assign(s.ID, "LockIn2");
    s.CalibSequence[0] = 0;
    s.IntAttenuation = 1.0;
    s.IntPhase = 0.0;
    s.ManualPhaseShift = 0.0;
    s.Cycle = 0.0;
    s.Interval = 1.0;
    s.SamplingOffset = 0.0;
    s.ReadChannel = -1;
    // Initialize compares this copy with the active amplifier, and a difference there discards the
    // whole record.
    s.AmplType = Setup::Settings.ActiveAmpl;
    s.AmplBoard = Setup::Settings.AmplVersion;
    s.Calibration = LockInQ9::DefaultCalibration();
    s.AmplifierSet = 0xFFFF;
    s.ParentTrace = 0;
    s.ManualAttenuation = 1.0;
    s.TotPhaseShift = 0.0;
    s.TotAttenuation = 0.0;
    // Must follow the general Calibration default above, which the potentiostat replaces with the
    // manual one.
    if (PotentiostatKind()) {
      s.LMode = ModeSpectroscopy;
      s.Calibration = CalManual;
    } else {
      s.LMode = ModeOff;
    }
    // The name is derived from type and board, so both have to be assigned before this call.
    Amplifier::ToAmplifierName(s.AmplType, s.AmplBoard, s.AmplName);
  }
  s.WriteFlag = false;
  s.YRange_CM = s.YRange_CV = 4e-11;
  s.YRange_GM = s.YRange_DC = 4e-9;
  s.YRange_GS = s.YRange_GP = 4e-7;
  s.YRange_RealY = s.YRange_ImagY = s.YRange_AdmitY = 2e-7;
  s.YRange_RealZ = s.YRange_ImagZ = s.YRange_ImpZ = 1.0;
  s.YRange_Phase = 180.0;
  s.CreateCM = true;
  s.CreateGM = s.CreateGS = s.CreateRealY = s.CreateImagY = s.CreateDC = s.CreateAvg = s.CreateCV = s.CreateGP =
      s.CreateAdmitY = s.CreateRealZ = s.CreateImagZ = s.CreateImpZ = s.CreatePhase = false;
  s.Vrev = 0.0;
  s.Skip = 0;
  s.SetVrev = s.SetSkip = false;
  s.PointsToAverage = 0;
  // Runs after the general defaults because it overrides them: CM, the only result switched on
  // above, goes off, and Real(Y) and Imag(Y) come on instead.
  if (PotentiostatKind()) {
    s.PhaseRange180 = true;
    s.CreateCM = s.CreateGM = s.CreateGS = s.CreateDC = s.CreateAvg = false;
    s.CreateRealY = s.CreateImagY = true;
  } else {
    s.PhaseRange180 = false;
  }
  return &s;
}

}  // namespace

LockInSettings* LockInPtr = &settings;
LockInCriticalParams CriticalParams{};
bool ExtendedFields = false;
bool CalibrationFlag = false;
int32_t ExecutionMode = 0;
int32_t PLPhaseComp = 2;
// A reference to the static record, so other modules work on the same context and its tables
// without a copy.
LockInContextRecord& DefaultContext = defaultContext;

// The direction is that of the settings pass already in progress, which is why the argument is
// ignored.
bool LoadAndStoreParams(bool /*toDisk*/) {
  return SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, LockInPtr);
}

// Resets only the second layer of defaults: ID, calibration, amplifier, mode, phase and
// attenuation values keep what they hold.
LockInSettings* InitSettings() { return DoInitSettings(false); }

// ModuleInit comes first because the defaults set at the end read Setup and ask LockInQ9 for its
// default calibration.
void InitModule() {
  ModuleInit();
  LockInPtr = &settings;
  ExtendedFields = false;
  CalibrationFlag = false;
  ExecutionMode = 0;
  PLPhaseComp = 2;
  CriticalParams = LockInCriticalParams{};
  FinishContinuous();
  DoInitSettings(true);
}

// Keeps the loaded settings only if their ID is known and they were made for the active amplifier.
// Otherwise everything returns to defaults, Y ranges and Create flags included. LockInQ9 is told
// which of the two happened.
void Initialize(bool activated) {
  LockInSettings& s = *LockInPtr;
  const bool known = std::strcmp(s.ID, "LockIn2") == 0 || std::strcmp(s.ID, "LOCK9.15") == 0;
  if (known && s.AmplType == Setup::Settings.ActiveAmpl) {
    LockInQ9::Initialize(false);
    // A zero or negative factor is replaced by the neutral 1.0.
    if (s.ManualAttenuation <= 0.0) s.ManualAttenuation = 1.0;
  } else {
    DoInitSettings(true);
    LockInQ9::Initialize(true);
  }
  if (PotentiostatKind()) {
    ExtendedFields = false;
  } else {
    ExtendedFields = true;
    // Only when the option was just switched on and AmplifierKind is 0; in other cases the mode
    // stays as loaded, or Off after a reset.
    if (activated && Amplifier::AmplifierKind == 0) s.LMode = ModeSineDC;
    // IsParentTrace tests a fixed trace number before anything else, so a leftover number would
    // override the choice by monitor flag.
    if (s.Calibration != CalManual) s.ParentTrace = 0;
  }
  // Comes last, once mode, calibration and parent trace are settled.
  LockInQ9::GetLockInParams();
}

// Decides whether a trace is an input of the demodulation. Lock-in results are refused first, so a
// result is not demodulated again. Then the first rule that applies decides: a fixed trace number,
// the monitor flag, or, with manual calibration, the links of the sequence's lock-in entries.
bool IsParentTrace(Stim::StimulationRecord* sequence, const Vivero::TraceRecord* trace) {
  if (trace == nullptr || LockIn::IsLockInTrace(trace)) return false;
  const LockInSettings& s = *LockInPtr;
  // With ParentTrace 3, only a trace whose TraceCount is 3 passes, whatever monitor it was
  // recorded from.
  if (s.ParentTrace > 0) return trace->TraceCount == static_cast<uint8_t>(s.ParentTrace);
  if (s.Calibration != CalManual) {
    // The monitor that answers the lock-in's stimulus: in current clamp the
    // voltage monitor (the cell's potential under the injected sine), else
    // the current monitor. The other monitor of the same sweep only shows
    // the stimulus and is no input.
    const bool currentClamp = trace->RecordingMode == 4;
    // For example, in RecordingMode 4 a DataKind with only bit 3 set fails and one with bit 4 set
    // passes; in the other modes it is the reverse.
    return (trace->DataKind & (currentClamp ? kVmonFlag : kImonFlag)) != 0;
  }
  if (sequence == nullptr) return false;
  // Children are numbered from 1, and the null after the last one ends the loop. One lock-in entry
  // linked to the trace's source channel is enough.
  for (int32_t n = 1;; ++n) {
    auto* c = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, n));
    if (c == nullptr) return false;
    if (LockIn::IsLockInChannel(c) && c->LinkedChannel == trace->SourceChannel) return true;
  }
}

// Maps a result kind to a dense index 0..12 whose order differs from the kind numbers: KindRealY
// (4) gives 0 and KindCM (1) gives 7. KindAvg and unknown numbers give -1, so test the result
// before indexing with it.
int32_t KindSlot(int32_t kind) {
  switch (kind) {
    case LockIn::KindRealY: return 0;
    case LockIn::KindImagY: return 1;
    case LockIn::KindAdmitY: return 2;
    case LockIn::KindPhase: return 3;
    case LockIn::KindRealZ: return 4;
    case LockIn::KindImagZ: return 5;
    case LockIn::KindImpZ: return 6;
    case LockIn::KindCM: return 7;
    case LockIn::KindGM: return 8;
    case LockIn::KindGS: return 9;
    case LockIn::KindDC: return 10;
    case LockIn::KindCV: return 11;
    case LockIn::KindGP: return 12;
    default: return -1;
  }
}

// Copies the configured range for the trace's result kind. KindAvg and unknown kinds have none,
// and their YRange stays as it was.
void SetYrange(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return;
  const LockInSettings& s = *LockInPtr;
  const double* range = nullptr;
  switch (trace->SourceNumber) {
    case LockIn::KindCM: range = &s.YRange_CM; break;
    case LockIn::KindGM: range = &s.YRange_GM; break;
    case LockIn::KindGS: range = &s.YRange_GS; break;
    case LockIn::KindRealY: range = &s.YRange_RealY; break;
    case LockIn::KindImagY: range = &s.YRange_ImagY; break;
    case LockIn::KindDC: range = &s.YRange_DC; break;
    case LockIn::KindCV: range = &s.YRange_CV; break;
    case LockIn::KindGP: range = &s.YRange_GP; break;
    case LockIn::KindAdmitY: range = &s.YRange_AdmitY; break;
    case LockIn::KindPhase: range = &s.YRange_Phase; break;
    case LockIn::KindRealZ: range = &s.YRange_RealZ; break;
    case LockIn::KindImagZ: range = &s.YRange_ImagZ; break;
    case LockIn::KindImpZ: range = &s.YRange_ImpZ; break;
    default: break;
  }
  if (range != nullptr) trace->YRange = *range;
}

// DataPtr must hold DataPoints samples in memory when this is called. LockInCV meets this by
// pointing it at a buffer of that length before its StoreTrace gets here.
void ComputeYrange(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return;
  trace->YRangeKnown = false;
  DataFile::GetTraceYrange(trace, trace->DataPtr, trace->DataPoints);
}

// The flag is set before the calls, so a module that leads back here returns at once instead of
// recursing.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  Tree::ModuleInit();
  DataFile::ModuleInit();
  LockInQ9::ModuleInit();
}

}  // namespace LockInCalc
