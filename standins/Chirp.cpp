// Chirp (stand-in): see Chirp.h.
#include "standins/Chirp.h"

#include <string>

#include "base/Strings.h"

#include "records/Stim.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/PgfBase.h"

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

bool CheckChannelAnswer = true;

bool IsQuadratic(const Stim::ChannelRecord* channel) { return channel != nullptr && channel->ChirpKind == 2; }

bool CheckChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* /*channel*/, bool /*quiet*/) {
  return CheckChannelAnswer;
}

bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool /*flag*/, char* text,
                       int32_t capacity) {
  Strings::Str out(text, capacity);
  Strings::Clear(out);
  auto* link = (sequence != nullptr && channel != nullptr)
                   ? static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, channel->LinkedChannel))
                   : nullptr;
  if (link == nullptr) {
    Strings::Assign(out, "Chirp: there is no LINK channel.");
    return false;
  }
  if (link->CompressionFactor != 1) {
    Strings::Assign(out, "Chirp: LINK channel must have a CompressionFactor = 1.");
    return false;
  }
  if (IsQuadratic(link) && (link->StimToDacFlags & 64) == 0) {
    Strings::Assign(out, "Chirp: the LINK output must be used for Spectroscopy.");
    return false;
  }
  return true;
}

void GetStimDefaults(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel) {
  if (channel != nullptr) channel->CompressionFactor = 1;
}

void ModuleInit() {}

}  // namespace Chirp
