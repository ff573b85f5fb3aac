// LockIn (stand-in): see LockIn.h.
#include "standins/LockIn.h"

#include <string>

#include "base/Strings.h"

#include "base/Bytes.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "stimulus/PgfBase.h"

namespace LockIn {

namespace {
bool UsesDurationFactor(const Stim::ChannelRecord* c) {
  return c->SquareKind != 2 && c->SquareDurFactor >= 0.001;
}
bool UsesSineParameters(const Stim::ChannelRecord* c) { return c->SineKind == 2 && c->SquareKind == 2; }
}  // namespace

void ProcessParams(LockInSeriesParams& block, int32_t base) {
  Bytes::ProcessLReal(base + 0, block.IntPhase);
  Bytes::ProcessLReal(base + 8, block.IntAttenuation);
  Bytes::ProcessLReal(base + 16, block.PLPhase);
  Bytes::ProcessLReal(base + 24, block.PLFactorD);
  Bytes::ProcessLReal(base + 32, block.PLFactorF);
  Bytes::ProcessLReal(base + 40, block.TotPhaseShift);
  Bytes::ProcessLReal(base + 48, block.TotAttenuation);
  Bytes::ProcessBool(base + 64, block.MeasuredValid);
  Bytes::ProcessBool(base + 65, block.PLPhaseValid);
  Bytes::ProcessByte(base + 66, block.LMode);
  Bytes::ProcessByte(base + 67, block.Calibration);
}

void InitSeriesParams(Vivero::SeriesRecord* series) {
  if (series == nullptr) return;
  series->LockInParams = LockInSeriesParams{};
  series->LockInParams.TotAttenuation = 1.0;
}

double GetDurationFactor(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.5;
  return UsesDurationFactor(channel) ? channel->SquareDurFactor : 0.5;
}

double GetSineAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return PgfBase::SubstituteParameter(channel->SineAmplitude, channel->SineAmplSource);
}

double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  return (channel->SineKind != 0 && channel->SineKind != 2) ? segmentDuration : channel->SineCycle;
}

double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  if (UsesSineParameters(channel)) return channel->SineCycle;
  if (channel->SquareKind != 0 && channel->SquareKind != 2) return segmentDuration;
  return channel->SquareCycle;
}

double GetSquarePosAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  if (UsesSineParameters(channel)) return GetSineAmplitude(channel);
  return PgfBase::SubstituteParameter(channel->SquarePosAmplitude, channel->SquarePosSource);
}

double GetSquareNegAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  if (UsesSineParameters(channel)) return -GetSineAmplitude(channel);
  if (UsesDurationFactor(channel)) {
    return PgfBase::SubstituteParameter(channel->SquareNegAmplitude, channel->SquareNegSource);
  }
  // The positive amplitude taken through the negative source: substituted in
  // a copy, so that the positive field keeps its own source's value.
  double positive = channel->SquarePosAmplitude;
  return -PgfBase::SubstituteParameter(positive, channel->SquareNegSource);
}

bool IsLockInChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->AdcKind == 4 && channel->AdcChannel >= 1 && channel->AdcChannel <= 14;
}

bool IsLockInTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 1 && trace->SourceNumber <= 14;
}

void GetName(int32_t kind, char* text, int32_t capacity) {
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
  return channel != nullptr && (channel->StimToDacFlags & 8) != 0;
}

double GetLockInCycle(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return channel->SineKind == 2 ? channel->SineCycle : channel->SquareCycle;
}

double GetLockInTheoAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return channel->SineKind == 2 ? GetSineAmplitude(channel) : GetSquarePosAmplitude(channel);
}

bool ValidLockInChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*repair*/) {
  return LockInChannelValid;
}

void GetStimDefaults(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel) {
  if (channel != nullptr) channel->CompressionFactor = 1;
}

bool PgfCheck(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*quiet*/) {
  ++PgfCheckCalls;
  return PgfCheckAnswer;
}

void ModuleInit() {}

}  // namespace LockIn
