// PhotometryPgf: the photometry and imaging content of stimulus sequences:
// the cycle queries (cycle length and duration, time positions, frames per
// cycle, imaging wavelengths) that the photometry channels and the imaging
// link read, the expansion of a photometry wavelength channel into its
// cycles before a series, and the imaging camera and wavelength channels.
//
// Segments are numbered from 1; in imaging mode one start segment precedes
// the cycles. PhotometryPgfDialog.cpp holds the Photometry/Imaging
// Parameters dialog.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
struct StimSegmentRecord;
}  // namespace Stim
namespace Tree {
struct TreeDescriptor;
}

namespace PhotometryPgf {

// Imaging mode: ImagingKind non-zero or Pallix; photometry mode: PhotoKind
// non-zero and not imaging mode; wavelength control: ImagingKind neither 0
// nor 5 and no Pallix.
bool ImagingMode();
bool PhotometryMode();
bool WavelengthControl();
// 1 in imaging mode, else 0.
int32_t GetStartSegments();

Stim::StimSegmentRecord* Segment(Stim::ChannelRecord* channel, int32_t n);
int32_t SegmentCount(const Stim::ChannelRecord* channel);

// The first channel with an output and `bit` in StimToDacFlags (position
// 1-based); FALSE when there is none.
bool GetTargetDASource(Stim::StimulationRecord* sequence, uint16_t bit, Stim::ChannelRecord*& channel,
                       int32_t& position);
// Sum of the sweep-1 durations of segments 2 to 10, up to a missing one.
double GetCycleDuration(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// The length of one photometry cycle. With report, a failure shows its
// alert and increments and scan rates are cleared with a Notebook line; the
// failure text goes into `text` in any case.
bool GetCycleLength(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool report, double& length,
                    Strings::Str text);
bool GetCycleLength(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool report, double& length);
double GetTimePosition(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t n);
void GetImagingCompressionFields(Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera,
                                 double cycleDuration, int32_t kind, int32_t& factor, int32_t& offset);
int32_t GetFramesPerCycle(Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera);
// The wavelength a segment of the wavelength channel plays: its number, or
// the resting wavelength or pool parameter it names (the pool's sequence
// keeps the name; the series' copy takes the value when the series starts).
double PlayedWavelength(const Stim::StimSegmentRecord& segment);
int32_t GetImagingWavelength(Stim::StimulationRecord* sequence, int32_t kind);
bool DurationNotZero(Stim::ChannelRecord* channel, int32_t n);
bool EnoughSegments(Stim::ChannelRecord* channel);
bool PhotoAdaptLength(const Stim::ChannelRecord* channel);
double RoundToSampleInterval(const Stim::StimulationRecord* sequence, double x);

// Cycles of a photometry or imaging channel: 0 when the cycle length is not
// valid or not above 0 ("too few cycles"); with adapt, the longest other
// output over the cycle length (stored into PhotoCycles).
int32_t GetMaxCycles(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);
// The longest output of the sequence, leaving out the wavelength channels
// (and in imaging mode the camera channels) that adapt to it.
double MaxChannelLength(Stim::StimulationRecord* sequence);

// Expansion of the photometry wavelength channel into its cycles; the
// messages go into `message`.
bool AdjustSegments(Tree::TreeDescriptor* tree, Stim::ChannelRecord* channel, int32_t total, int32_t n);
bool ExpandPhotoChannel(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence,
                        Stim::ChannelRecord* channel, Strings::Str message);
bool ExpandPhotoStimuli(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence, bool inPool,
                        Strings::Str message);
// Before a series: photometry expands the wavelength channel of the
// sequence in the experiment's stimulus tree.
bool AdjustStimulus(Stim::StimulationRecord* sequence, Strings::Str message);

// ---- imaging channels ----

// The camera's readout mode and binning modes (set by the imaging
// application): overlap readout on, 5 modes labelled "      1" .. "      5"
// after InitImaging.
extern bool IsOverlapReadout;
extern int32_t binningCount;
extern char binningLabel[5][8];
void DoEnableOverlapReadout(bool on);
// count clipped to 1..5 (0 or less: 1); the parameters dialog's binning
// list is made again from the labels.
void UpdateBinningModes(int32_t count);
// Index 0..4; the first 7 characters of `count` given.
void SetBinningLabel(int32_t index, const char* label, int32_t count);
void InitImaging();

// The imaging parameters read back from a sequence (readout 0.1 s when the
// sequence has no camera channel).
struct ImagingParams {
  double deadTime = 0.0;
  double resting = 0.0;
  double wavelength[3] = {};
  double startWait = 0.0;
  double exposure[3] = {};
  double readout = 0.1;
  double cycle = 0.0;
  bool adapt = false;
  int32_t cycles = 0, roiCount = 0, binning = 0, rows = 0;
};
[[nodiscard]] bool GetImagingParameters(Stim::StimulationRecord* sequence, bool replay, ImagingParams& params);
// Builds the camera channel (and, with wavelength control, the wavelength
// channel) of ten segments each: a start wait, then per exposure a dead
// time, the exposure and the gap to the next one. FALSE (with the alert
// when `report`) for a first exposure of no length, a third without a
// second, or no room for a channel or segment.
bool SetImagingParameters(Stim::StimulationRecord* sequence, double wl1, double wl2, double wl3, double startWait,
                          double et1, double et2, double et3, double readout, double cycleTime, bool adapt,
                          int32_t cycles, int32_t roiCount, int32_t binning, int32_t rowsToRead,
                          bool setWavelengths, bool report);
Stim::ChannelRecord* FindEmptyOrCreateNewChannel(Stim::StimulationRecord* sequence, bool report);
bool FindOrCreateSegment(Stim::ChannelRecord* channel, int32_t n, bool report, Stim::StimSegmentRecord*& segment);
// The ROI channels of the camera channel's ROIs (at most 6): wavelength
// kinds 11..13 for the exposures that last, ratio (14) and calcium (15)
// when wanted and exposures 1 and 2 last.
bool AppendRoiChannels(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera,
                       int32_t cameraPosition, int32_t n, Strings::Str message);
void SetImagingCompressionFields(Stim::StimulationRecord* sequence, Stim::ChannelRecord* camera,
                                 Stim::ChannelRecord* channel, double cycleDuration);
bool AdjustImagingStimuli(Stim::StimulationRecord* sequence, Strings::Str message);
// Expands the imaging channels of the sequence in the template pool.
bool ExpandImaging(Stim::StimulationRecord* sequence, Strings::Str message);
void RemoveImagingRoiChannels(Tree::TreeDescriptor* tree, Stim::StimulationRecord* sequence);
void RemoveExcess(Stim::StimulationRecord* sequence, uint16_t bit, int32_t keep);
void RemoveImaging(Stim::StimulationRecord* sequence);

// Hands the photometry panel to the template editor (PgfDialog::SetPanelProcs);
// ModuleInit does it.
void InstallPanel();
void ModuleInit();

// ---- the Photometry/Imaging Parameters dialog ----
//
// Beside the template editor: in photometry mode it edits the cycle fields
// of the editor's current channel and expands it; in imaging mode it holds
// the imaging parameters of the current sequence and builds the camera,
// wavelength and ROI channels with Prime.

inline constexpr int32_t kDialogItems = 39;
enum DialogItemNumber : int32_t {
  kDone = 1, kCancel, kPrime, kCheck, kExpand, kTruncate,
  kMaxCycles, kSegmentNo, kStartWaitTime, kWavelength1, kWavelength2, kWavelength3,
  kExposureTime1, kExposureTime2, kExposureTime3, kReadoutTime, kCycleTime, kAdaptMax,
  kRoiNo, kDeadtime, kBinIndex, kRowsToRead, kResting,
  kMaxCyclesH, kSegmentNoH, kStartWaitTimeH, kWavelength1H, kWavelength2H, kWavelength3H,
  kExposureTime1H, kExposureTime2H, kExposureTime3H, kReadoutTimeH, kCycleTimeH,
  kRoiNoH, kDeadtimeH, kBinIndexH, kRowsToReadH, kRestingH,
};

// The four cycle values of the edited channel when the window was shown.
struct OldParams {
  int32_t cycles = 0, segments = 0, rois = 0;
  uint8_t adapt = 0;
};
// The imaging items' values (they reach the sequence only through Prime).
struct DialogValues {
  double deadTime = 0, resting = 0, wavelength[3] = {}, startWait = 0, exposure[3] = {}, readout = 0, cycle = 0;
  int32_t cycles = 1, rois = 0, rows = 0;
  uint8_t adapt = 0, binIndex = 0;
};

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kDialogItems + 1];
extern Stim::StimulationRecord* TheSequence;
extern Stim::ChannelRecord* TheDASource;
extern OldParams OldPhotoParams;
extern bool ShowingReplaySeq;
// TRUE while the window is open from the editor (cleared by Cancel or when
// the editor is active again).
extern bool InPgfExtension;
extern double BlinkTime;
extern int32_t DialogHeight;  // 352 imaging, 148 photometry
extern DialogValues Values;

// The window for the editor's current sequence ("No valid channel is
// selected." without a channel).
void Show();
bool InitDialog();
void HandleDone();
// Closes as Cancel: the four cycle values go back into the channel.
void DoCancel();
void DoPrime();
void DoExpand();
void Truncate();
void CheckNumberOfSegments();
void DoCheckAdapt();
void CheckAdapt();
// Whether adapting to the longest channel may stay on; refused (with the
// alert when `report`) for one output, all outputs wavelength channels, or
// a sweep shorter than one cycle (a cycle of no length included).
bool CheckAllowAdapt(bool report);
double SweepLengthWithoutWavelength(Stim::StimulationRecord* sequence);
void UpdateChecks();
// The editor and the window after the sequence's channels changed.
void UpdateAll();
bool ScanItems(int32_t item);
void AfterFilterEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool HideDialog(int32_t item);
bool BroadcastCall(int32_t message);
// The binning list again: an empty title and the labels of the modes the
// imaging application offers (`binningCount`); redrawn while shown.
void FillBinningList();
void InitModule();
void Shutdown();

}  // namespace PhotometryPgf
