// Chirp (stand-in): see Chirp.h.
#include "standins/Chirp.h"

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

}  // namespace Chirp
