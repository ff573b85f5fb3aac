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

void ModuleInit() {}

double WavelengthVoltsPerNm = 0.01;
double RestingWavelength = 0.0;

double WavelengthToVolts(double wavelength) { return wavelength * WavelengthVoltsPerNm; }
double GetResting() { return RestingWavelength; }

bool AdjustStimulus(Stim::StimulationRecord* /*stimulation*/, Strings::Str message) {
  Strings::Clear(message);
  return true;
}
void FillTraceFields(void* /*series*/, void* /*sweep*/, Vivero::TraceRecord* /*trace*/,
                     Stim::StimulationRecord* /*stimulation*/, Stim::ChannelRecord* /*channel*/) {}

}  // namespace Photometry
