// Stand-in; see Photometry.h.
#include "standins/Photometry.h"
#include "standins/StandinCalls.h"

#include "records/Stim.h"
#include "records/Vivero.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"

#include <cstring>
#include <limits>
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

bool PhotoChannelRefused = false;

bool SetPhotoChannel(Stim::StimulationRecord* /*sequence*/, Stim::ChannelRecord* channel, int32_t kind,
                     bool /*checking*/) {
  if (PhotoChannelRefused || channel == nullptr) return false;
  channel->AdcKind = 4;
  channel->AdcChannel = 0;
  channel->PhotoChannel = kind;
  return true;
}

double GetResting() { return RestingWavelength; }

char Unit[16] = {};
void GetUnit(char* text, int32_t capacity) { Strings::Assign(Strings::Str(text, capacity), Unit); }

void ModuleInit() {}

double WavelengthVoltsPerNm = 0.01;
double RestingWavelength = 0.0;

bool Resting = true;
bool Shutter = true;
bool Speed = true;
bool HasResting() { return Resting; }
bool HasShutter() { return Shutter; }
bool HasSpeed() { return Speed; }

double WavelengthToVolts(double wavelength) { return wavelength * WavelengthVoltsPerNm; }

bool AdjustStimulus(Stim::StimulationRecord* /*stimulation*/, Strings::Str message) {
  Strings::Clear(message);
  return true;
}
void FillTraceFields(void* /*series*/, void* /*sweep*/, Vivero::TraceRecord* /*trace*/,
                     Stim::StimulationRecord* /*stimulation*/, Stim::ChannelRecord* /*channel*/) {}

}  // namespace Photometry

// The photometry section of the settings file (stand-in values: its own
// record, defaults zero).
#include "base/TextFile.h"
#include "config/SetupFile.h"

namespace Photometry {

namespace {

struct PhotoSettings {
  int16_t Version;
  double FOffset, FSlope, DegreeOffset, MinVolt, MaxVolt, Resting, WaveLength0, WaveLength1, WaveLength2, Volt1,
      Volt2;
  int16_t Adc1Signal, Adc2Signal, DacFilter, FilterPos, Speed;
};
PhotoSettings photoSettings{};

using P = PhotoSettings;
const SetupKeys::Key kPhotoKeys[] = {
    SETUP_KEY(P, "Photo_Version", Version, Int16),         SETUP_KEY(P, "Photo_FOffset", FOffset, Real),
    SETUP_KEY(P, "Photo_FSlope", FSlope, Real),            SETUP_KEY(P, "Photo_DegreeOffset", DegreeOffset, Real),
    SETUP_KEY(P, "Photo_MinVolt", MinVolt, Real),          SETUP_KEY(P, "Photo_MaxVolt", MaxVolt, Real),
    SETUP_KEY(P, "Photo_Resting", Resting, Real),          SETUP_KEY(P, "Photo_WaveLength0", WaveLength0, Real),
    SETUP_KEY(P, "Photo_WaveLength1", WaveLength1, Real),  SETUP_KEY(P, "Photo_WaveLength2", WaveLength2, Real),
    SETUP_KEY(P, "Photo_Volt1", Volt1, Real),              SETUP_KEY(P, "Photo_Volt2", Volt2, Real),
    SETUP_KEY(P, "Photo_Adc1Signal", Adc1Signal, Int16),   SETUP_KEY(P, "Photo_Adc2Signal", Adc2Signal, Int16),
    SETUP_KEY(P, "Photo_DacFilter", DacFilter, Int16),     SETUP_KEY(P, "Photo_FilterPos", FilterPos, Int16),
    SETUP_KEY(P, "Photo_Speed", Speed, Int16),
};

}  // namespace

bool ProcessSettings(bool) {
  return SetupFile::ProcessKeys({kPhotoKeys, static_cast<int32_t>(std::size(kPhotoKeys))}, &photoSettings);
}

}  // namespace Photometry

namespace Photometry {

void PeriodicTask() {}

double ImagingWavelength = std::numeric_limits<double>::quiet_NaN();
double ImagingTraceWavelength(const Vivero::TraceRecord* /*trace*/, int32_t /*sweep*/,
                              Stim::StimulationRecord* /*stimulation*/) {
  return ImagingWavelength;
}

int32_t TargetSelections = 0;
double LastTargetX = 0.0;
void ImagingTargetSelected(const Vivero::TraceRecord* /*trace*/, double x) {
  ++TargetSelections;
  LastTargetX = x;
}

}  // namespace Photometry

#include "protocols/ProtBase.h"

namespace Photometry {

namespace {
ProtBase::PhotometryParams lastEvent{};
ProtBase::PallixParams lastPallix{};
int32_t events = 0;
int32_t pallixEvents = 0;
}  // namespace

void ExecuteEvent(const ProtBase::PhotometryParams& params) {
  lastEvent = params;
  ++events;
}
void ExecutePallixEvent(const ProtBase::PallixParams& params) {
  lastPallix = params;
  ++pallixEvents;
}
const ProtBase::PhotometryParams& LastEvent() { return lastEvent; }
const ProtBase::PallixParams& LastPallixEvent() { return lastPallix; }
int32_t EventCount() { return events; }
int32_t PallixEventCount() { return pallixEvents; }

}  // namespace Photometry

namespace Photometry {

void Configure() { StandinCalls::Record("Photometry::Configure"); }
void Deactivate() { StandinCalls::Record("Photometry::Deactivate"); }
bool ImagingStartAnswer = true;
bool ImagingStart(bool /*flag*/) {
  StandinCalls::Record("Photometry::ImagingStart");
  return ImagingStartAnswer;
}

// ---- the imaging application's data ----

RoiCall LastRoi;
HistoCall LastHisto;
int32_t DataCalls = 0;
bool DataAnswer = true;
char DataMessage[128] = {};
double RoiRange = std::numeric_limits<double>::quiet_NaN();
bool SeqRoiAnswer = true;

void ImagingGetVersion(int32_t& major, int32_t& minor) {
  major = 1;
  minor = 9;
}

void QuorlinCheckVersion(int32_t major, int32_t minor) {
  StandinCalls::Record(("Photometry::QuorlinCheckVersion " + std::to_string(major) + "." + std::to_string(minor)).c_str());
  if (major < 1) {
    TermIO::WriteAlertLine("The imaging application is too old: imaging is switched off.");
    Setup::Settings.ImagingKind = 0;
  }
}

bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                         int32_t valueCount, const float* values, Strings::Str message) {
  ++DataCalls;
  LastRoi = RoiCall{group, series, roiCount, offset, offline, std::vector<float>(values, values + valueCount)};
  if (group == 0 && series == 0) return true;
  if (!DataAnswer) Strings::Assign(message, DataMessage);
  return DataAnswer;
}

bool ImagingSetHisto(int32_t firstSeries, int32_t secondSeries, int32_t total, int32_t first, int32_t perSweep,
                     int32_t inBlock, int32_t xStep, int32_t points, double value, const int32_t* counts,
                     Strings::Str message) {
  ++DataCalls;
  LastHisto = HistoCall{{firstSeries, secondSeries, total, first, perSweep, inBlock, xStep, points},
                        value,
                        std::vector<int32_t>(counts, counts + static_cast<int64_t>(inBlock) * points)};
  if (!DataAnswer) Strings::Assign(message, DataMessage);
  return DataAnswer;
}

void ImagingSetRoiRange(double range) { RoiRange = range; }

bool ImagingSetSeqROI(Stim::StimulationRecord* sequence, int32_t count) {
  StandinCalls::Record(("Photometry::ImagingSetSeqROI " + std::string(sequence->EntryName, strnlen(sequence->EntryName, 32)) +
                        " " + std::to_string(count))
                           .c_str());
  return SeqRoiAnswer;
}

void ResetImagingData() {
  LastRoi = RoiCall{};
  LastHisto = HistoCall{};
  DataCalls = 0;
  DataAnswer = true;
  DataMessage[0] = 0;
  RoiRange = std::numeric_limits<double>::quiet_NaN();
  SeqRoiAnswer = true;
}

}  // namespace Photometry
