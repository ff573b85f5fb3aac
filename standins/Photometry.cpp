// Stand-in; see Photometry.h (the imaging link, events and window).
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
ProtBase::PallixParams lastPallix{};
int32_t pallixEvents = 0;
}  // namespace

void ExecutePallixEvent(const ProtBase::PallixParams& params) {
  lastPallix = params;
  ++pallixEvents;
}
const ProtBase::PallixParams& LastPallixEvent() { return lastPallix; }
int32_t PallixEventCount() { return pallixEvents; }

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
