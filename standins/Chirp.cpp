// Chirp (stand-in): see Chirp.h.
#include "standins/Chirp.h"

#include <cmath>
#include <string>

#include "base/Strings.h"

#include "records/Stim.h"
#include "records/Vivero.h"
#include "standins/PgfBase.h"

namespace Chirp {

double GetAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return PgfBase::SubstituteParameter(channel->ChirpAmplitude, channel->ChirpAmplSource);
}

bool IsChirpChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->AdcKind == 4 && channel->AdcChannel >= 21 && channel->AdcChannel <= 28;
}

bool IsChirpTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 21 && trace->SourceNumber <= 28;
}

void GetName(int32_t kind, char* text, int32_t capacity) {
  std::string name = "-";
  if (kind == 21) {
    name = "Chirp_Avg";
  } else if (kind == 28) {
    name = "Chirp_Imp|Z|";
  } else if (kind > 21 && kind < 28) {
    name = "Chirp_" + std::to_string(kind);
  }
  Strings::AssignStd(Strings::Str(text, capacity), name);
}

void ModuleInit() {}

int32_t PreChirpPoints = 0;

void MakeChirpTemplate(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* /*segment*/, int32_t /*sweep*/, double duration, int32_t points,
                       float* target, int32_t& pre) {
  pre = 0;
  if (stimulation == nullptr || channel == nullptr || target == nullptr || points <= 0) return;
  const double dt = stimulation->SampleInterval;
  const double f0 = channel->ChirpStartFreq;
  const double f1 = channel->ChirpEndFreq;
  const double span = duration > 0.0 ? duration : points * dt;
  for (int32_t i = 0; i < points; ++i) {
    const double t = i * dt;
    target[i] = static_cast<float>(std::sin(6.283185307179586 * (f0 * t + (f1 - f0) * t * t / (2.0 * span))));
  }
  if (channel->PreChirp != 0 && PreChirpPoints > 0) {
    pre = PreChirpPoints;
    for (int32_t i = 1; i <= pre; ++i) target[-i] = -1.0f;
  }
}

void FillTraceFields(void* /*series*/, Vivero::TraceRecord* /*trace*/, Stim::StimulationRecord* /*stimulation*/) {}

}  // namespace Chirp
