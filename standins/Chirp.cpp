// Chirp (stand-in): see Chirp.h.
#include "standins/Chirp.h"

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

void ModuleInit() {}

}  // namespace Chirp
