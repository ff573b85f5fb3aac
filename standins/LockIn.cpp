// LockIn (stand-in): see LockIn.h.
#include "standins/LockIn.h"
#include "standins/StandinCalls.h"

#include <string>

#include "base/Strings.h"

#include "base/Bytes.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "stimulus/PgfBase.h"

namespace LockIn {

namespace {
// Answers lock-in questions about stimulus channels and traces, passes the series' parameter block
// through the byte codec, and carries the lock-in settings to and from their keys in the settings
// file. The two predicates here decide which channel fields count: when both kinds are 2, the
// square queries take their values from the sine fields. Amplitudes pass through
// PgfBase::SubstituteParameter, while the cycle and duration queries read fields directly. The
// validation, event and window calls compute nothing; they return fixed or settable answers, keep
// the last event, or count and record the call.
bool UsesDurationFactor(const Stim::ChannelRecord* c) {
  return c->SquareKind != 2 && c->SquareDurFactor >= 0.001;
}
// Both kinds have to be 2. With SineKind 2 and SquareKind 0 the square queries stay on the square
// fields.
bool UsesSineParameters(const Stim::ChannelRecord* c) { return c->SineKind == 2 && c->SquareKind == 2; }
}  // namespace

// The offsets fix the layout on file, independent of the struct's own layout, so a new field needs
// an offset of its own and the existing ones must not move. The reals lie 8 bytes apart.
void ProcessParams(LockInSeriesParams& block, int32_t base) {
  Bytes::ProcessLReal(base + 0, block.IntPhase);
  Bytes::ProcessLReal(base + 8, block.IntAttenuation);
  Bytes::ProcessLReal(base + 16, block.PLPhase);
  Bytes::ProcessLReal(base + 24, block.PLFactorD);
  Bytes::ProcessLReal(base + 32, block.PLFactorF);
  Bytes::ProcessLReal(base + 40, block.TotPhaseShift);
  Bytes::ProcessLReal(base + 48, block.TotAttenuation);
  // The last real ends at byte 55 and the flags start at 64, so no step touches bytes 56 to 63.
  // With base 100 this flag is at 164.
  Bytes::ProcessBool(base + 64, block.MeasuredValid);
  Bytes::ProcessBool(base + 65, block.PLPhaseValid);
  Bytes::ProcessByte(base + 66, block.LMode);
  Bytes::ProcessByte(base + 67, block.Calibration);
}

void InitSeriesParams(Vivero::SeriesRecord* series) {
  if (series == nullptr) return;
  series->LockInParams = LockInSeriesParams{};
  // Has to follow the clearing, which would set it back to 0.0.
  series->LockInParams.TotAttenuation = 1.0;
}

double GetDurationFactor(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.5;
  // With SquareKind 0, a factor of 0.3 is returned as it is and 0.0005 gives 0.5. There is no
  // upper limit, so 1.5 also passes through.
  return UsesDurationFactor(channel) ? channel->SquareDurFactor : 0.5;
}

double GetSineAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  // The channel's own field is handed over, not a copy, so a substitution can change the record.
  // GetSquareNegAmplitude uses a copy where that must not happen.
  return PgfBase::SubstituteParameter(channel->SineAmplitude, channel->SineAmplSource);
}

double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  // With SineCycle 0.01 and a segment of 0.5, SineKind 1 gives 0.5, while kinds 0 and 2 give 0.01.
  return (channel->SineKind != 0 && channel->SineKind != 2) ? segmentDuration : channel->SineCycle;
}

double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  // Tested first because SquareKind 2 also passes the next test and would end at SquareCycle.
  if (UsesSineParameters(channel)) return channel->SineCycle;
  if (channel->SquareKind != 0 && channel->SquareKind != 2) return segmentDuration;
  return channel->SquareCycle;
}

double GetSquarePosAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  if (UsesSineParameters(channel)) return GetSineAmplitude(channel);
  return PgfBase::SubstituteParameter(channel->SquarePosAmplitude, channel->SquarePosSource);
}

// Picks one of three sources: the negated sine amplitude, the negative field, or the negated
// positive field. A null channel gives 0.0.
double GetSquareNegAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  if (UsesSineParameters(channel)) return -GetSineAmplitude(channel);
  // The negative field is returned with the sign it holds. The branch is skipped for SquareKind 2
  // and for a factor below 0.001; both then mirror the positive amplitude.
  if (UsesDurationFactor(channel)) {
    return PgfBase::SubstituteParameter(channel->SquareNegAmplitude, channel->SquareNegSource);
  }
  // The positive amplitude taken through the negative source: substituted in
  // a copy, so that the positive field keeps its own source's value.
  double positive = channel->SquarePosAmplitude;
  // The sign is turned after the substitution: a result of 0.02 is returned as -0.02.
  return -PgfBase::SubstituteParameter(positive, channel->SquareNegSource);
}

bool IsLockInChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->AdcKind == 4 && channel->AdcChannel >= 1 && channel->AdcChannel <= 14;
}

bool IsLockInTrace(const Vivero::TraceRecord* trace) {
  // DataKind is a set of bits, so 6 qualifies as well as 4, whereas IsLockInChannel compares
  // AdcKind as a whole.
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 1 && trace->SourceNumber <= 14;
}

// IsLockInTrace comes first because it rejects null before SourceNumber is read.
bool IsLockInAverage(const Vivero::TraceRecord* trace) { return IsLockInTrace(trace) && trace->SourceNumber == 7; }

void GetName(int32_t kind, char* text, int32_t capacity) {
  // Stays in place for kinds outside 1 to 14, such as 0, 15 or a negative number. Kind 7 becomes
  // "LockIn_7".
  std::string name = "-";
  if (kind == 1) {
    name = "LockIn_CM";
  } else if (kind == 14) {
    name = "LockIn_Imp|Z|";
  } else if (kind > 1 && kind < 14) {
    name = "LockIn_" + std::to_string(kind);
  }
  Strings::AssignStd(Strings::Str(text, capacity), name);
}

bool LockInChannelValid = true;
bool PgfCheckAnswer = true;
int32_t PgfCheckCalls = 0;

bool IsLockInStimulus(const Stim::ChannelRecord* channel) {
  // Tests one bit among others: flags of 12 qualify, flags of 7 do not.
  return channel != nullptr && (channel->StimToDacFlags & 8) != 0;
}

// Looks at SineKind alone, unlike GetSquareCycleDuration: with SineKind 2 and SquareKind 0 this
// gives SineCycle, that one SquareCycle. There is no fallback to a segment duration either.
double GetLockInCycle(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return channel->SineKind == 2 ? channel->SineCycle : channel->SquareCycle;
}

double GetLockInTheoAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  // On the second path SineKind is not 2, so GetSquarePosAmplitude cannot turn back to the sine
  // amplitude and reads the square field.
  return channel->SineKind == 2 ? GetSineAmplitude(channel) : GetSquarePosAmplitude(channel);
}

bool ValidLockInChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*repair*/) {
  return LockInChannelValid;
}

void GetStimDefaults(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel) {
  if (channel != nullptr) channel->CompressionFactor = 1;
}

bool PgfCheck(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*quiet*/) {
  // Counted before answering, so refused checks are included.
  ++PgfCheckCalls;
  return PgfCheckAnswer;
}

void ModuleInit() {}

bool Verify(Stim::StimulationRecord* /*stimulation*/, Stim::ChannelRecord* /*source*/, Stim::ChannelRecord* /*channel*/) {
  return true;
}
void StoreValues(int32_t /*amplifierSeries*/) {}
void FillTraceFields(Vivero::TraceRecord* /*trace*/) {}

}  // namespace LockIn

// The lock-in section of the settings file (stand-in values: its own record
// with the subsystem's defaults of the acquisition editions).
#include "base/TextFile.h"
#include "config/SetupFile.h"

namespace LockIn {

namespace {

// The values behind the "LockIn_" keys. kLockInKeys names each field together with a kind, so a
// change of type here needs the matching kind there: int8_t goes with Int8, char with UInt8,
// int16_t with Int16.
struct LockInSettings {
  char ID[16], CalibSequence[32];
  double IntAttenuation, IntPhase, ManualPhaseShift, Cycle, Interval, SamplingOffset;
  int32_t ReadChannel;
  bool WriteFlag;
  int8_t Calibration, LMode, AmplType;
  double QorF2Bandw, QorF2Freq;
  bool QorStimFiltOn;
  char QorAmpl, QorF2Resp, QorF1, QorMux, QorGain;
  double YRange_CM, YRange_GM, YRange_GS, YRange_RealY, YRange_ImagY, YRange_DC, YRange_CV, YRange_GP,
      YRange_AdmitY, YRange_RealZ, YRange_ImagZ, YRange_ImpZ, YRange_Phase;
  bool CreateCM, CreateGM, CreateGS, CreateRealY, CreateImagY, CreateDC, CreateAvg, CreateCV, CreateGP,
      CreateAdmitY, CreateRealZ, CreateImagZ, CreateImpZ, CreatePhase;
  uint16_t AmplifierSet;
  double Vrev;
  int16_t Skip;
  bool SetVrev, SetSkip, PhaseRange180;
  char ParentTrace;
  double ManualAttenuation, TotPhaseShift, TotAttenuation;
  int16_t PointsToAverage;
};

LockInSettings Defaults() {
  // Zeroes everything first, so the lines below list only the defaults that differ from 0, false
  // or empty text.
  LockInSettings s{};
  Strings::Assign(s.ID, "LockIn2");
  s.IntAttenuation = 1.0;
  s.Interval = 1.0;
  s.ReadChannel = -1;
  s.QorF2Bandw = 2300.0;
  s.QorF2Freq = 3000.0;
  // The number 5, not the digit character; its key is read and written as UInt8.
  s.QorMux = 5;
  s.YRange_CM = s.YRange_CV = 4e-11;
  s.YRange_GM = s.YRange_DC = 4e-9;
  s.YRange_GS = s.YRange_GP = 4e-7;
  s.YRange_RealY = s.YRange_ImagY = s.YRange_AdmitY = 2e-7;
  s.YRange_RealZ = s.YRange_ImagZ = s.YRange_ImpZ = 1.0;
  s.YRange_Phase = 180.0;
  s.CreateCM = true;
  // All 16 bits are on, so the set starts with every member included.
  s.AmplifierSet = 0xFFFF;
  s.ManualAttenuation = 1.0;
  return s;
}
// The one copy that ProcessSettings works on; it holds the defaults until something changes it.
LockInSettings lockInSettings = Defaults();

using L = LockInSettings;
// Ties each key to a field and to the kind that governs its conversion. The row order is the order
// of the keys in the section, so moving a row changes the file. A field without a row is not
// carried by ProcessSettings.
const SetupKeys::Key kLockInKeys[] = {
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
    SETUP_KEY(L, "LockIn_QorF2Bandw", QorF2Bandw, Real),
    SETUP_KEY(L, "LockIn_QorF2Freq", QorF2Freq, Real),
    SETUP_KEY(L, "LockIn_QorStimFiltOn", QorStimFiltOn, Bool),
    SETUP_KEY(L, "LockIn_QorAmpl", QorAmpl, UInt8),
    SETUP_KEY(L, "LockIn_QorF2Resp", QorF2Resp, UInt8),
    SETUP_KEY(L, "LockIn_QorF1", QorF1, UInt8),
    SETUP_KEY(L, "LockIn_QorMux", QorMux, UInt8),
    SETUP_KEY(L, "LockIn_QorGain", QorGain, UInt8),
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

}  // namespace

// The argument is ignored: the pass already in progress in SetupFile decides between reading and
// writing. The row count comes from the table itself, so an added key is picked up without further
// changes.
bool ProcessSettings(bool) {
  return SetupFile::ProcessKeys({kLockInKeys, static_cast<int32_t>(std::size(kLockInKeys))}, &lockInSettings);
}

}  // namespace LockIn

#include "protocols/ProtBase.h"

namespace LockIn {

namespace {
// All zero until the first event; EventCount tells that state apart from an event whose parameters
// are zero.
ProtBase::LockInParams lastEvent{};
int32_t events = 0;
}  // namespace

void ExecuteLockIn(const ProtBase::LockInParams& params) {
  lastEvent = params;
  ++events;
}
// Refers to the single stored record, so the next ExecuteLockIn changes what the caller sees. Copy
// it to compare two events.
const ProtBase::LockInParams& LastEvent() { return lastEvent; }
int32_t EventCount() { return events; }
bool InitializeAnswer = true;
bool Initialize(bool /*flag*/) {
  // Recorded before the answer is given, so a refused start leaves a trace too.
  StandinCalls::Record("LockIn::Initialize");
  return InitializeAnswer;
}
void Configure() { StandinCalls::Record("LockIn::Configure"); }
void Hide() { StandinCalls::Record("LockIn::Hide"); }

}  // namespace LockIn
