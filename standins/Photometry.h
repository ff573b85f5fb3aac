// Photometry (stand-in): the imaging application's link, the protocol
// events and the Photometry/Imaging window, which are not built yet. The
// parameters, devices, channels, virtual traces and channel checks are the
// real module (photometry/Photometry.h, which includes this header).
#pragma once

#include <cstdint>
#include <vector>

#include "base/Strings.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}
namespace Vivero {
struct TraceRecord;
}

namespace Photometry {

// The imaging link's part in the sweep cycle: no imaging application is
// driven, so every frame has always arrived and there is nothing to process.
inline void ImagingSweepStart() {}
inline bool ImagingSweepAcquired(bool /*wait*/) { return true; }
inline bool ImagingProcessData(bool /*flag*/) { return true; }
inline bool ImagingSeriesAcquired() { return true; }
inline void ImagingStopAcquisition() {}
// Copies newly arrived imaging frames into the target arrays (by trace
// count): none arrive, so 0 points.
inline int32_t ImagingProcessChunk(float* const* /*targets*/, int32_t /*count*/) { return 0; }
inline bool UseForImaging(const Stim::StimulationRecord* /*stimulation*/) { return false; }
// The excitation wavelength of an imaging trace for a sweep: the settable
// `ImagingWavelength` (NaN by default: no imaging application tells it).
double ImagingTraceWavelength(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* stimulation);
extern double ImagingWavelength;
// Tells the imaging application which target and frame the scan cursor
// selects. The stand-in counts the calls and keeps the last X value.
void ImagingTargetSelected(const Vivero::TraceRecord* trace, double x);
extern int32_t TargetSelections;
extern double LastTargetX;

}  // namespace Photometry

namespace Photometry {

// The periodic task of the main event filter; nothing to do in the stand-in.
void PeriodicTask();

}  // namespace Photometry

namespace ProtBase {
struct PhotometryParams;
struct PallixParams;
}

namespace Photometry {

// The protocol's Pallix (camera) event. The stand-in keeps the parameters
// of the last event and counts them.
void ExecutePallixEvent(const ProtBase::PallixParams& params);
const ProtBase::PallixParams& LastPallixEvent();
int32_t PallixEventCount();
// The Photometry window to the front, photometry off, and the start of the
// imaging application's link (answer `ImagingStartAnswer`, TRUE); each call
// is recorded in StandinCalls.
void Configure();
void Deactivate();
extern bool ImagingStartAnswer;
bool ImagingStart(bool flag);

// ---- the imaging application's data (remote commands) ----
// This program's imaging protocol version: 1, 9.
void ImagingGetVersion(int32_t& major, int32_t& minor);
// The partner's version: a major version below 1 warns and switches imaging
// off ("ImagingKind" := 0). Recorded as "Photometry::QuorlinCheckVersion M.m".
void QuorlinCheckVersion(int32_t major, int32_t minor);
// ROI values and histograms of the imaging application. The stand-in keeps
// the arguments and values of the last call and answers `DataAnswer` (TRUE
// by default); FALSE puts `DataMessage` into message. Group 0 with series 0
// (a reset of the ROI collection) is always accepted.
struct RoiCall {
  int32_t group = 0, series = 0, roiCount = 0, offset = 0;
  bool offline = false;
  std::vector<float> values;
};
struct HistoCall {
  int32_t numbers[8] = {};
  double value = 0.0;
  std::vector<int32_t> counts;
};
extern RoiCall LastRoi;
extern HistoCall LastHisto;
extern int32_t DataCalls;
extern bool DataAnswer;
extern char DataMessage[128];
bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                         int32_t valueCount, const float* values, Strings::Str message);
bool ImagingSetHisto(int32_t firstSeries, int32_t secondSeries, int32_t total, int32_t first, int32_t perSweep,
                     int32_t inBlock, int32_t xStep, int32_t points, double value, const int32_t* counts,
                     Strings::Str message);
// The ROI value range (kept in RoiRange, NaN at start).
void ImagingSetRoiRange(double range);
extern double RoiRange;
// The ROI count of a sequence's camera channel: recorded as
// "Photometry::ImagingSetSeqROI <name> <count>", answer `SeqRoiAnswer`.
bool ImagingSetSeqROI(Stim::StimulationRecord* sequence, int32_t count);
extern bool SeqRoiAnswer;
// Back to the start values of the imaging data above.
void ResetImagingData();

}  // namespace Photometry
