// Stand-in; see Photometry.h.
#include "standins/Photometry.h"

#include "records/Stim.h"
#include "records/Vivero.h"

#include <string>

namespace Photometry {

bool IsPhotoChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->PhotoChannel >= 1 && channel->PhotoChannel <= 5;
}

bool IsImagingTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 31 && trace->SourceNumber <= 60;
}

void GetName(int32_t kind, Strings::Str text) {
  static const char* const kTails[5] = {"W1", "W2", "W3", "R", "Ca"};
  if (kind >= 1 && kind <= 5) {
    Strings::AssignStd(text, std::string("Photo_") + kTails[kind - 1]);
  } else if (kind >= 11) {
    Strings::AssignStd(text, std::string("Image_") + kTails[(kind - 11) % 5]);
  } else {
    Strings::Assign(text, "-");
  }
}

char PhotoRefusal[128] = {};
char StimRefusal[128] = {};

bool IsImagingChannel(const Stim::ChannelRecord* channel) {
  return channel != nullptr && channel->PhotoChannel >= 11 && channel->PhotoChannel <= 15;
}

bool ValidPhotoChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel, bool /*repair*/,
                       Strings::Str text) {
  Strings::Clear(text);
  if (!IsPhotoChannel(channel) || Strings::Length(PhotoRefusal) == 0) return true;
  Strings::Assign(text, PhotoRefusal);
  return false;
}

bool ValidStimChannel(Stim::ChannelRecord* /*channel*/, Strings::Str text) {
  Strings::Clear(text);
  if (Strings::Length(StimRefusal) == 0) return true;
  Strings::Assign(text, StimRefusal);
  return false;
}

double Resting = 0.0;
double GetResting() { return Resting; }

char Unit[16] = {};
void GetUnit(char* text, int32_t capacity) { Strings::Assign(Strings::Str(text, capacity), Unit); }

void ModuleInit() {}

}  // namespace Photometry
