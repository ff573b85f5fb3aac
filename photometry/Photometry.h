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
// The imaging application's link, the protocol events and the window are
// declared in the stand-in header included at the end until they are built.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
}  // namespace Stim
namespace ProtBase {
struct PhotometryParams;
}
namespace Vivero {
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
  char Unit[8];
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
// reading, channel numbers outside their ranges are replaced by the kind's
// defaults (see ValidateChannels).
bool ProcessSettings(bool toDisk);
// Replaces channel numbers that index nothing: `DacFilter` 0..7 or 9,
// `Adc1Signal`/`Adc2Signal` 0..15 or 17, `CameraTrigger` 0..7 or 11..26;
// anything else gets the default of the record's `Device`. TRUE when
// nothing was replaced.
bool ValidateChannels(PhotometryParams& params);
// The configured device kind: ImagingKind when non-zero, else PhotoKind.
int32_t ConfiguredKind();
void GetTitle();
void TracesToCreate(bool& ratio, bool& calcium);
void InitModule();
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
bool SetWavelength();
void UpdateWavelength();
void ShowWavelength();
void ResetDacs();
void DoSetFilterDac();
void SetFilterDac();
// The excitation DA channel changes from `previous` to `DacFilter`.
void ChangeFilterDac(int32_t previous);
bool InitFilterDac();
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
// `result` (unchanged when none was found). The 400 readings are kept.
void GetMaximum(int32_t scan, double& result);
extern float ScanReadings[400];
extern char ScanText[32];
void DoScan1();
void DoScan2();
// The calibration factors from the two points; FALSE (nothing changed) when
// the two voltages are equal or the result is not a number.
bool ComputeFactors();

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

}  // namespace Photometry

// The imaging application link and the window's procedures (stand-in).
#include "standins/Photometry.h"
