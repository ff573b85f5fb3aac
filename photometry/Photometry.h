// Photometry: the photometry parameter record and its settings keys, the
// excitation devices on the interface's outputs (monochromators, filter
// changers, shutter) with the wavelength calibration, the photometry and
// imaging channels and their virtual traces (wavelength, ratio, calcium),
// and the checks of photometry channels in stimulus sequences.
//
// The parameters are one record (`Params`), loaded and saved with the
// settings file. Device kinds: 0 off, 1 grating monochromator (arcsine or
// linear calibration), 2 filter changer, 3 filter wheel with speed, 4 linear
// monochromator, 5 no device (imaging only). `Setup::Settings.ImagingKind`
// takes precedence over `PhotoKind`.
//
// The imaging application link (PhotometryImaging.cpp) drives Quorlin and
// Pallix over the batch link; PhotometryWindow.cpp is the Photometry/Imaging
// window.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace ProtBase {
struct PhotometryParams;
struct PallixParams;
}  // namespace ProtBase
namespace Vivero {
struct GroupRecord;
struct TraceRecord;
struct SeriesRecord;
struct SweepRecord;
}  // namespace Vivero

namespace Photometry {

// ---- parameters and settings ----

struct PhotometryParams {
  double FOffset;
  double FSlope;
  double DegreeOffset;
  double MinVolt;
  double MaxVolt;
  double Resting;
  double WaveLength0;
  double WaveLength1;
  double WaveLength2;
  double Volt1;
  double Volt2;
  double WaitPeriod;
  int16_t Adc1Signal;
  int16_t Adc2Signal;
  int16_t DacFilter;
  int16_t FilterPos;
  int16_t Speed;
  uint8_t Device;
  uint8_t Shutter;
  char Unit[9];  // 8 characters and the terminator
  int16_t Version;
  int16_t CameraTrigger;
  double DeadTime;
  double Rmax;
  double Rmin;
  double Kd;
  double RoiRange;
  double Background1;
  double Background2;
  double Background3;
  bool CreateW1;
  bool CreateW2;
  bool CreateW3;
  bool CreateRatio;
  bool CreateCa;
  char CalibrationMode;  // 0 arcsine, 1 linear
};

// Channel numbers that mean "off".
inline constexpr int16_t AdcOff = 17;
inline constexpr int16_t DacOff = 9;

// The live record and the undo copy of the window.
extern PhotometryParams& Params;
extern PhotometryParams OldParams;
extern char Title[32];
extern uint8_t DebugMode;
extern int32_t WindowMenuIndex;

// The defaults of a device kind (0..5).
void InitParams(PhotometryParams& params, int32_t kind);
// The "Photo_" keys of the settings file, in their fixed order, in the
// direction of the pass in progress; TRUE when the pass has no error. After
// reading, channel numbers outside their ranges are said in the Notebook
// (see ValidateChannels).
bool ProcessSettings(bool toDisk);
// Checks the channel numbers: `DacFilter` 0..7 or 9, `Adc1Signal`/
// `Adc2Signal` 0..15 or 17, `CameraTrigger` 0..7 or 11..26. Each other
// number is said in the Notebook and kept: it names no output (none is
// driven or read on it), and no channel is chosen in its place. TRUE when
// every number is in its range.
[[nodiscard]] bool ValidateChannels(PhotometryParams& params);
// The configured device kind: ImagingKind when non-zero, else PhotoKind.
int32_t ConfiguredKind();
void GetTitle();
void TracesToCreate(bool& ratio, bool& calcium);
void InitModule();
// Hands the procedures the modules below call to PhotometryCalls (ModuleInit does it).
void InstallPhotometryCalls();

void ModuleInit();

// ---- devices and wavelength calibration ----

double ArcSin(double wavelength);
// Output value of the device for a wavelength (kind 1 clipped to
// MinVolt..MaxVolt; kinds 2, 3 the digital word; kinds 0, 5 unchanged). For
// kind 1 in arcsine mode a wavelength outside the grating's range gives NaN.
double WavelengthToVolts(double wavelength);
double VoltsToWavelength(double volts);
// The digital word of a filter position (kinds 2 and 3) over the port's
// present state.
uint16_t SutterPosToBits(int32_t position);
bool HasResting();
double GetResting();
bool HasShutter();
bool HasSpeed();
void GetUnit(char* text, int32_t capacity);
double GetDeadTime();
void GetFilterDac(Stim::ChannelRecord* channel);
void GetCameraDac(Stim::ChannelRecord* channel);

// The excitation voltage (the window's voltage item) and the shutter switch.
extern double FilterVolts;
extern bool ShutterOpen;
extern double NextDisplayAD;
extern double Adc1Value, Adc2Value;

// Device actions. SetWavelength refuses a wavelength without an output value
// (FALSE, nothing written, an alert line).
[[nodiscard]] bool SetWavelength();
void UpdateWavelength();
void ShowWavelength();
void ResetDacs();
void DoSetFilterDac();
void SetFilterDac();
// The excitation DA channel changes from `previous` to `DacFilter`.
void ChangeFilterDac(int32_t previous);
[[nodiscard]] bool InitFilterDac();
void SetSpeedAndFilterPos();
void DoSetFilterPos();
void DoSetResting();
void SetResting();
void SetShutter();
void OpenShutter();
void CloseShutter();
void SetShutterType(int32_t type);
void ReadAndDisplayAD(bool read);
// Calibration scan: scan 0 or 1; the voltage of the largest emission into
// `result` (unchanged when none was found). The 400 readings are kept and
// drawn with the result text into the window's scan graph.
void GetMaximum(int32_t scan, double& result);
extern float ScanReadings[400];
extern char ScanText[32];
void DoScan1();
void DoScan2();
// The calibration factors from the two points; FALSE (nothing changed) when
// the two voltages are equal or the result is not a number.
[[nodiscard]] bool ComputeFactors();

// The protocol's "Photometry" event: speed, resting wavelength, going to
// rest, shutter, then the wavelength (or filter position), in this order;
// nothing for kinds 0 and 5.
void ExecuteEvent(const ProtBase::PhotometryParams& event);

// ---- channels and virtual traces ----

bool IsPhotoChannel(const Stim::ChannelRecord* channel);
bool IsImagingChannel(const Stim::ChannelRecord* channel);
bool IsImagingTrace(const Vivero::TraceRecord* trace);
void GetName(int32_t kind, Strings::Str text);
int32_t GetCyclesPerSweep(const Stim::ChannelRecord* channel);
bool AdjustStimulus(Stim::StimulationRecord* stimulation, Strings::Str message);
void FillTraceFields(void* series, void* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation,
                     Stim::ChannelRecord* channel);
void FillImagingTraceFields(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                            Stim::StimulationRecord* stimulation, Stim::ChannelRecord* camera, int32_t region,
                            int32_t kind, double xStart, double xInterval, int32_t traceKind);
void ComputePhotoTraces(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* channel, void* series,
                        void* sweep, Vivero::TraceRecord* trace, int32_t& count, bool noLoad);
void ComputeCa(const float* w1, const float* w2, float* result, int32_t count);
void StoreParams(Vivero::SeriesRecord* series);

// ---- recomputation of marked targets ----

// Set while the imaging link reloads ROIs or transfers histograms.
extern bool ReloadingRois;
extern bool TransferringHistograms;
// The tests of a recomputation, in order, each with its message: another
// task, no data file, ROIs or histograms in transfer, no marks, a selection
// below series level; a read-only file asks whether to go on.
bool AllowNewAction();
// The window's compute buttons: every photometry and imaging trace of the
// marked sweeps under the selected root, group or series again, with the
// backgrounds stored with its series added back before the present ones
// are subtracted; each trace is written back to the data file.
void RecomputeMarked();
// Writes a trace to the data file (in place with `replace`); FALSE with
// "<title>: could not store Trace" in text.
bool StoreToDisk(Vivero::TraceRecord* trace, bool replace, Strings::Str text);

// ---- channel checks ----

bool SetPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t kind, bool alert);
bool ValidPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool search,
                       Strings::Str text);
bool CheckPhotoChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool properties,
                       bool search, Strings::Str text);
bool FindDASource(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, Stim::ChannelRecord*& da,
                  bool& tooFew, bool search, Strings::Str text);
bool ValidDASource(Stim::ChannelRecord* channel, bool& tooFew, Strings::Str text);
bool ValidADSource(const Stim::ChannelRecord* channel, int32_t kind);
bool ValidStimChannel(Stim::ChannelRecord* channel, Strings::Str text);
// FALSE with the cycle-length text when the cycle has no valid length (the
// channel's compression is then left as it was).
bool SetPhotoDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, Strings::Str text);
double GetTotDuration(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, int32_t n);

// ---- imaging application link ----
//
// Quorlin (the imaging application) and Pallix (the documentation camera)
// are driven with text lines over the batch link: this program is the
// polling sender; lines go out through TvnCommIO::WriteToOutFile and the
// partner's commands come back through the remote dispatcher.

// One transfer of ROI values from the imaging application (`Roi`), or the
// state of the built-in data generator of the debug levels (`DebugRoi`).
struct RoiTransfer {
  float Values[256];
  void* TempBuffer;       // the named buffer "ImigingTempBuffer" (nil: none)
  float* TempData;        // its block: 5 rows of TempCapacity values
  int32_t TempCapacity;
  int32_t Group;
  int32_t Series;
  int32_t RoiCount;
  int32_t Pending;
  int32_t Processed;
  int32_t Received;
  bool Offline;
};
extern RoiTransfer Roi;
extern RoiTransfer DebugRoi;
// Link supervision: 0 off, 1 started, 2 running, 3 broken.
extern uint8_t ImagingCommMode;
extern double ImagingReadTime;

// Imaging configured (ImagingKind non-zero); the documentation camera
// configured ("Pallix").
bool ImagingActive();
bool PallixActive();

// Launches "<name>.app" from the default folder (the name from the first
// line of "ImagingName.On", else "Quorlin"); a failed launch offers "Quit"
// (at start-up) and "Stop Imaging". FALSE means quit (or no buffer).
bool ImagingStart(bool atStartup);
bool PallixStart(bool atStartup);
// This program's link version: 1, 9.
void ImagingGetVersion(int32_t& major, int32_t& minor);
// Refuses a partner below 1.9 ("Quorlin Version: 1x8 is too old. ...") and
// switches imaging off.
void QuorlinCheckVersion(int32_t major, int32_t minor);
// The main event filter's pass: pending data, the reload operation, the
// debug generator and the 10-second supervision with its keep-alive.
void PeriodicTask();
// The partner ended the link: "Quit", "Stop Imaging" or "Restart Imaging".
void ImagingTerminated();

// Camera commands (nothing while neither imaging nor Pallix is on, or
// while acquiring).
void ImagingSetExposure(double exposure);
void ImagingSetBinning(int32_t binning);
void ImagingSetFileFormat(int32_t format);
void ImagingTakeSnapshot();
void ImagingStartLive();
void ImagingStopLive();
void ImagingStartTriggered();
void ImagingStopTriggered();
void ImagingSetFramerate(double rate);
void ImagingStartVideo();
void ImagingStopVideo();
// The protocol's Pallix event: exposure, binning, then the action.
void ExecutePallixEvent(const ProtBase::PallixParams& params);

// The debug levels' data generator.
void FillDebugData();
void AddDebugData(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                  Stim::StimulationRecord* sequence, bool offline, int32_t& counter);

// ---- acquisition hand-shake and ROI data ----

bool UseForImaging(Stim::StimulationRecord* sequence);
int32_t GetRoiCount(const Stim::ChannelRecord* channel);
// "ImagingStartSeq" before a sequence with a camera channel starts.
bool ImagingSendStartCommand(Stim::StimulationRecord* sequence);
void ImagingSweepStart();
bool ImagingAllFramesAcquired(bool byProcessed);
// TRUE when the sweep may end: all its frames arrived, or the deadline
// (sweep time + stimulus length + WaitPeriod) has passed.
bool ImagingSweepAcquired(bool byProcessed);
bool ImagingSeriesAcquired();
// Drops pending values and sends "ImagingBreak".
void ImagingStopAcquisition();
void ImagingTargetSelected(const Vivero::TraceRecord* trace, double time);
bool ImagingSetSeqROI(Stim::StimulationRecord* sequence, int32_t count);
void ImagingSetRoiRange(double range);
// One "ImagingSetSeriesROI" message; FALSE with a result word (nothing of
// the transfer changed).
[[nodiscard]] bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                                       int32_t valueCount, const float* values, Strings::Str result);
bool GetTargetPtrs(int32_t group, int32_t series, Vivero::GroupRecord*& groupPtr, Vivero::SeriesRecord*& seriesPtr,
                   Stim::StimulationRecord*& sequence, Stim::ChannelRecord*& channel, int32_t& position,
                   Strings::Str result);
bool CopyImagingDataToTarget(Vivero::SeriesRecord* series, Stim::StimulationRecord* sequence,
                             Stim::ChannelRecord* channel, int32_t position, int32_t roiCount, bool inAcquisition,
                             bool useBuffers, float* const* buffers, int32_t bufferCount, int32_t& copied,
                             Strings::Str result);
int32_t ImagingProcessChunk(float* const* buffers, int32_t count);
bool ImagingProcessData(bool inAcquisition);
double ImagingTraceWavelength(const Vivero::TraceRecord* trace, int32_t sweep, Stim::StimulationRecord* sequence);

// ---- ROI traces, recomputation and histograms ----

bool CreateTempBuffer(int32_t capacity);
void DeleteTempBuffer();
bool AppendRoiTraces(Vivero::SeriesRecord* series, Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                     int32_t position, int32_t roiCount, Strings::Str text);
void FillRoiTrace(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence,
                  Stim::ChannelRecord* channel, int32_t roi, int32_t column);
extern Vivero::SeriesRecord* Reload_SeriesPtr;
extern int32_t Reload_StartLevel;
extern int32_t Reload_SeriesImages;
extern uint8_t Reload_Operation;
extern uint8_t Reload_Status;
extern Vivero::SeriesRecord* Histo_SeriesPtr;
extern Stim::StimulationRecord* Histo_SeqPtr;
// The window's "ReloadROI" and "ImagingHisto" buttons.
void ReloadROI();
void GetHistograms();
// A recomputation or histogram transfer is under way.
bool OperationRunning();
void ProcessReloadOperation();
bool GetNextSeries();
bool RequestSeriesROI(Vivero::SeriesRecord* series, int32_t& frames);
bool RequestHistograms(Vivero::SeriesRecord* series, int32_t& frames);
void TerminateReloading();
bool ImagingSetHisto(int32_t group, int32_t series, int32_t total, int32_t first, int32_t perImage,
                     int32_t inMessage, int32_t binWidth, int32_t bins, double yRange, const int32_t* counts,
                     Strings::Str result);
// The link's part of the end of the program or of imaging: the temporary
// buffer deleted, supervision off.
void ShutdownLink();
void InitImagingLink();

// ---- the Photometry/Imaging window ----
//
// The configured device's settings, the calcium constants and backgrounds,
// the emission inputs (photometry) or the camera trigger and virtual traces
// (imaging), the shutter, the excitation output and, for the grating
// monochromator, the two-point calibration in a second pane. Items 1..70;
// its layout follows the mode and the device kind.

inline constexpr int32_t kWindowItems = 70;
// The list items' values (entry numbers from 0, which are the channel
// numbers of the channel lists).
struct ListEntries {
  uint8_t calibration, shutter, adc1, adc2, dac, camera, window;
};
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kWindowItems + 1];
extern int32_t DialogWidth;   // 518
extern int32_t DialogHeight;  // by device kind
extern int32_t ZoomHeight;    // with the calibration pane (kind 1)
extern ListEntries Lists;

// Creates the window when photometry, imaging or Pallix is configured;
// TRUE also when nothing had to be done.
[[nodiscard]] bool Initialize(bool resetSize);
// The window-switch procedure: (re)configures and shows the window; a new
// device kind rebuilds it with that kind's defaults.
void Configure();
// Photometry or imaging switched off: the window and the parameters dialog
// go, the device kind becomes 5.
void Deactivate();
// The window closed (the device sent to rest first); Shutdown also ends the
// imaging link's supervision and frees its buffer.
void CloseWindow();
void Shutdown();
// The window's entry in the window-switch list at `count` (incremented).
void AddWindow(int32_t& count);
void HandleDone();
bool HideDialog();
void HandleUndo();
void SetDefaults();
// The camera trigger list: the stimulus output, the monochromator's output
// and (filter devices) digital lines are refused with their alert.
void ChangeCameraTrigger();
void ActivateAdc2();
void ChangeCalibMode();
void UpdateChannelLists();
void UpdateDialog();
// Redraws one item of the window with its current value (when the window
// is built): what a protocol event changes is shown at once.
void RedrawValue(int32_t item);
void SetPane(int32_t item);
void SetPaneAndWindowSize(int32_t item);
void ShowCalibration();
void HideCalibration();
// Redraws the scan graph (item 1) when shown: cleared, framed, and the
// last scan's text and readings.
void UpdateWindow();
void BeforeEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
void Activate();
void HandleDeactivate();
bool BroadcastCall(int32_t message);
void SwitchToWindow();

}  // namespace Photometry
