// Photometry (stand-in): the photometry and imaging names that the channel
// lists and trace names use. Stand-in until photometry and imaging exist;
// the names follow that subsystem's rule.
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

// A photometry channel: its photometry index is 1 to 5.
bool IsPhotoChannel(const Stim::ChannelRecord* channel);
// An imaging trace: a computed trace (data-kind bit 2) of trace kind 31..60.
bool IsImagingTrace(const Vivero::TraceRecord* trace);

// "Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca" for kinds 1 to
// 5, "Image_W1" .. "Image_Ca" for 11 to 15; higher kinds repeat in steps of
// 5; other kinds "-".
void GetName(int32_t kind, Strings::Str text);
// An imaging channel: PhotoChannel 11..15.
bool IsImagingChannel(const Stim::ChannelRecord* channel);
// TRUE when the channel is not a photometry channel, or is one and the
// settable `PhotoRefusal` is empty; else FALSE with that text.
bool ValidPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool repair,
                       Strings::Str text);
extern char PhotoRefusal[128];
// Checks a photometry stimulus output; FALSE with the settable
// `StimRefusal` when it is not empty.
bool ValidStimChannel(Stim::ChannelRecord* channel, Strings::Str text);
extern char StimRefusal[128];
// Makes the channel photometry or imaging trace `kind` (1..5): a virtual
// trace with that photometry channel. Refused (FALSE, channel unchanged)
// while the settable `PhotoChannelRefused` is TRUE.
bool SetPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t kind, bool checking);
extern bool PhotoChannelRefused;
// The configured photometry unit text (settable `Unit`; may begin with a
// blank or be empty).
void GetUnit(char* text, int32_t capacity);
extern char Unit[16];

// The DA output value of the configured photometry device for a wavelength,
// and the device's resting wavelength (0 without a device). The stand-in
// answers wavelength x WavelengthVoltsPerNm and RestingWavelength (settable).
double WavelengthToVolts(double wavelength);
// What the configured photometry or imaging device offers: a resting
// wavelength, a shutter, a speed setting (settable `Resting`, `Shutter`,
// `Speed`; all TRUE by default).
bool HasResting();
bool HasShutter();
bool HasSpeed();
extern bool Resting, Shutter, Speed;
// The resting wavelength of the photometry device; 0 without one.
double GetResting();
extern double WavelengthVoltsPerNm;  // default 0.01
extern double RestingWavelength;     // default 0

// Adapts the photometry part of a sequence before a series (the stand-in
// accepts every sequence) and fills a new photometry trace (nothing).
bool AdjustStimulus(Stim::StimulationRecord* stimulation, Strings::Str message);
void FillTraceFields(void* series, void* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation,
                     Stim::ChannelRecord* channel);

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
// Photometry traces keep the samples they have (no photometry device).
inline void ComputePhotoTraces(Stim::StimulationRecord* /*stimulation*/, Stim::ChannelRecord* /*channel*/,
                               void* /*series*/, void* /*sweep*/, Vivero::TraceRecord* /*trace*/,
                               int32_t& /*points*/, bool /*flag*/) {}

// The excitation wavelength of an imaging trace for a sweep: the settable
// `ImagingWavelength` (NaN by default: no imaging application tells it).
double ImagingTraceWavelength(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* stimulation);
extern double ImagingWavelength;
// Tells the imaging application which target and frame the scan cursor
// selects. The stand-in counts the calls and keeps the last X value.
void ImagingTargetSelected(const Vivero::TraceRecord* trace, double x);
extern int32_t TargetSelections;
extern double LastTargetX;

void ModuleInit();

}  // namespace Photometry

namespace Photometry {

// The photometry section of the settings file: the keys beginning with "Photo_",
// in their fixed order, written or read by the pass in progress (TRUE
// writes); TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);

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

// The protocol's Photometry and Pallix (camera) events. The stand-in keeps
// the parameters of the last event of each kind and counts them.
void ExecuteEvent(const ProtBase::PhotometryParams& params);
void ExecutePallixEvent(const ProtBase::PallixParams& params);
const ProtBase::PhotometryParams& LastEvent();
const ProtBase::PallixParams& LastPallixEvent();
int32_t EventCount();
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
