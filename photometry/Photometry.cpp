// Photometry: parameters, devices, virtual traces and channel checks; see
// Photometry.h.
#include "photometry/Photometry.h"
#include "hooks/PhotometryCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupKeys.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "records/ForAll.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "ui/windows/Mouse.h"
#include "protocols/ProtBase.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "records/Digitizer.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/CheckStim.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Photometry {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

namespace {

// The live settings. Params below is a reference to this same record, so a change made through it
// takes effect at the next conversion or output; nothing derived from the settings is cached apart
// from FilterVolts.
PhotometryParams params{};

constexpr double kTwoPi = 6.283185307179585;
// Turns degrees into half the angle in radians, because the grating terms use the cosine of half
// of DegreeOffset: 30 degrees gives cos(15 degrees), about 0.9659.
constexpr double kHalfDegree = 0.008726646259971648;  // pi / 360
constexpr double kGrating = 1666.67;

void Say(Strings::Str text, std::string_view s) { Strings::AssignStd(text, s); }
std::string Num(int64_t v) { return std::to_string(v); }

// Positions count from 1. A LinkedChannel of 0, or one beyond the end of the sequence, gives
// nullptr, so callers can pass a stored link unchecked and test the result.
ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

// Rounds halves away from zero (2.5 becomes 3, -2.5 becomes -3). Infinities and NaN become 0 and
// values beyond the int32 range are cut to its ends first, because converting them directly would
// have no defined result.
int32_t Round(double x) {
  if (!std::isfinite(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(std::lround(x));
}

// Kinds 1 and 4 are driven by a voltage on the DacFilter channel, kinds 2 and 3 by bits of the
// digital port; the switches below split along this line.
int32_t Kind() { return params.Device; }

// The port word of the main digital output as the program holds it.
uint16_t PortState() { return Vrl::GetDigitalOutState(); }

}  // namespace

PhotometryParams& Params = params;
PhotometryParams OldParams{};
char Title[32] = "Photometry/Imaging";
uint8_t DebugMode = 0;
int32_t WindowMenuIndex = -1;
// The voltage the filter output is meant to carry. ResetDacs sends it out and UpdateWavelength
// derives WaveLength0 from it, so set it before calling either.
double FilterVolts = 0.0;
bool ShutterOpen = false;
double NextDisplayAD = 0.0;
double Adc1Value = 0.0;
double Adc2Value = 0.0;
// One reading per voltage step of GetMaximum; the length must match the constant n there.
float ScanReadings[400] = {};
char ScanText[32] = {};

// ---------------------------------------------------------------------------
// Parameters and settings
// ---------------------------------------------------------------------------

void InitParams(PhotometryParams& p, int32_t kind) {
  // Everything is reset first, so a field that a case below does not name falls back to the
  // record's own default rather than keeping the previous device's value.
  p = PhotometryParams{};
  p.Version = 1;
  p.Device = static_cast<uint8_t>(kind);
  p.Rmax = 1.0;
  p.Rmin = 0.0;
  p.Kd = 1.0;
  p.RoiRange = 1.0;
  // Whether wavelength traces are created depends on the configured imaging kind in Setup, not on
  // the kind passed in.
  const bool imaging = Setup::Settings.ImagingKind != 0;
  p.CreateW1 = p.CreateW2 = p.CreateW3 = imaging;
  p.CreateRatio = p.CreateCa = false;
  // GetCameraDac reads 11 and above as digital bits, so 11 is bit 0. Kinds 2 and 3 replace it
  // below with analog channel 1, since bit 0 carries part of their filter position.
  p.CameraTrigger = 11;
  p.Adc2Signal = AdcOff;
  p.Speed = 1;
  p.WaitPeriod = 1.0;
  p.CalibrationMode = 0;
  switch (kind) {
    case 1:
      // FOffset and FSlope fit the two calibration points given here: ComputeFactors with 380 at
      // -4.5 V and 505 at 2.5 V yields a slope of about 0.0725 and an offset of about 1.82.
      p.DeadTime = 0.002;
      p.FOffset = 1.82;
      p.FSlope = 0.0725;
      p.DegreeOffset = 30.0;
      p.MinVolt = -10.0;
      p.MaxVolt = 10.0;
      p.Resting = p.WaveLength0 = 280.0;
      p.WaveLength1 = 380.0;
      p.WaveLength2 = 505.0;
      p.Volt1 = -4.5;
      p.Volt2 = 2.5;
      p.Adc1Signal = 1;
      p.DacFilter = 1;
      Strings::Assign(p.Unit, Strings::CStr::Z(" nm"));
      break;
    case 4:
      // This kind converts linearly, in volts per unit of wavelength: 300 gives -0.021414 * (300 -
      // 450), about 3.21 V. The slope is negative, so longer wavelengths need lower voltages.
      p.DeadTime = 0.02;
      p.FOffset = 450.0;
      p.FSlope = -0.021414;
      p.MinVolt = -10.0;
      p.MaxVolt = 10.0;
      p.Resting = p.WaveLength0 = 300.0;
      p.WaveLength1 = 340.0;
      p.WaveLength2 = 380.0;
      p.Adc1Signal = 1;
      p.DacFilter = 1;
      Strings::Assign(p.Unit, Strings::CStr::Z(" nm"));
      break;
    case 2:
    case 3:
      p.DeadTime = 0.01;
      p.MaxVolt = 15.0;
      // Shutter type 2 is bit 7 of the digital port, which lies above the position and speed bits,
      // so moving the filter leaves the shutter as it is.
      p.Shutter = 2;
      p.CameraTrigger = 1;
      break;
    default:
      p.Adc1Signal = AdcOff;
      p.DacFilter = DacOff;
      break;
  }
}

// Reports bad channel numbers and returns false if there was one, but changes nothing in p. Code
// that uses these numbers must therefore still test their range.
bool ValidateChannels(PhotometryParams& p) {
  bool ok = true;
  // A number that names no channel is not replaced by one that does: a
  // channel the user never chose would take the excitation voltage or the
  // camera pulses. It is kept, names no output (every output takes only a
  // channel in range, and a sequence built with it is refused), and is said.
  auto check = [&ok](const char* key, int16_t v, bool valid) {
    if (valid) return;
    ok = false;
    TermIO::WriteAlertLine(Strings::CStr::Of(std::string("Photometry: the setting \"") + key + "\" " + Num(v) +
                                             " names no channel; none is used until one is chosen."));
  };
  check("Photo_DacFilter", p.DacFilter, (p.DacFilter >= 0 && p.DacFilter <= 7) || p.DacFilter == DacOff);
  check("Photo_Adc1Signal", p.Adc1Signal, (p.Adc1Signal >= 0 && p.Adc1Signal <= 15) || p.Adc1Signal == AdcOff);
  check("Photo_Adc2Signal", p.Adc2Signal, (p.Adc2Signal >= 0 && p.Adc2Signal <= 15) || p.Adc2Signal == AdcOff);
  // 0 to 7 are analog outputs and 11 to 26 are digital bits 0 to 15. The gap from 8 to 10 names no
  // output.
  check("Photo_CameraTrigger", p.CameraTrigger,
        (p.CameraTrigger >= 0 && p.CameraTrigger <= 7) || (p.CameraTrigger >= 11 && p.CameraTrigger <= 26));
  return ok;
}

namespace {

using P = PhotometryParams;
// Each entry ties a key in the settings file to a field and its storage type. The type must agree
// with the field's declaration, and renaming a key loses the value in existing settings files.
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(P, "Photo_Version", Version, Int16),
    SETUP_KEY(P, "Photo_FOffset", FOffset, Real),
    SETUP_KEY(P, "Photo_FSlope", FSlope, Real),
    SETUP_KEY(P, "Photo_DegreeOffset", DegreeOffset, Real),
    SETUP_KEY(P, "Photo_MinVolt", MinVolt, Real),
    SETUP_KEY(P, "Photo_MaxVolt", MaxVolt, Real),
    SETUP_KEY(P, "Photo_Resting", Resting, Real),
    SETUP_KEY(P, "Photo_WaveLength0", WaveLength0, Real),
    SETUP_KEY(P, "Photo_WaveLength1", WaveLength1, Real),
    SETUP_KEY(P, "Photo_WaveLength2", WaveLength2, Real),
    SETUP_KEY(P, "Photo_Volt1", Volt1, Real),
    SETUP_KEY(P, "Photo_Volt2", Volt2, Real),
    SETUP_KEY(P, "Photo_Adc1Signal", Adc1Signal, Int16),
    SETUP_KEY(P, "Photo_Adc2Signal", Adc2Signal, Int16),
    SETUP_KEY(P, "Photo_DacFilter", DacFilter, Int16),
    SETUP_KEY(P, "Photo_FilterPos", FilterPos, Int16),
    SETUP_KEY(P, "Photo_Speed", Speed, Int16),
    SETUP_KEY(P, "Photo_Device", Device, UInt8),
    SETUP_KEY(P, "Photo_Shutter", Shutter, UInt8),
    SETUP_KEY(P, "Photo_Unit", Unit, Text),
    SETUP_KEY(P, "Photo_DeadTime", DeadTime, Real),
    SETUP_KEY(P, "Photo_Rmax", Rmax, Real),
    SETUP_KEY(P, "Photo_Rmin", Rmin, Real),
    SETUP_KEY(P, "Photo_Kd", Kd, Real),
    SETUP_KEY(P, "Photo_Background1", Background1, Real),
    SETUP_KEY(P, "Photo_Background2", Background2, Real),
    SETUP_KEY(P, "Photo_Background3", Background3, Real),
    SETUP_KEY(P, "Photo_CreateW1", CreateW1, Bool),
    SETUP_KEY(P, "Photo_CreateW2", CreateW2, Bool),
    SETUP_KEY(P, "Photo_CreateW3", CreateW3, Bool),
    SETUP_KEY(P, "Photo_CreateRatio", CreateRatio, Bool),
    SETUP_KEY(P, "Photo_CreateCa", CreateCa, Bool),
    SETUP_KEY(P, "Photo_CameraTrigger", CameraTrigger, Int16),
    SETUP_KEY(P, "Photo_CalibrationMode", CalibrationMode, Char),
};
// Kept apart from the main table so that ProcessSettings can tell whether this one key was
// missing.
const SetupKeys::Key kWaitKey[] = {SETUP_KEY(P, "Photo_WaitPeriod", WaitPeriod, Real)};

}  // namespace

// Runs the same tables for loading and saving; the repairs after the second pass apply to loading
// alone. If the main table fails, it returns before WaitPeriod and the repairs are reached.
bool ProcessSettings(bool toDisk) {
  if (!SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &params)) return false;
  // The count of missing keys is noted between the two passes, so a rise after the second one can
  // come from Photo_WaitPeriod alone.
  const int32_t missing = TextFile::ID_NotFound;
  const bool ok = SetupFile::ProcessKeys({kWaitKey, 1}, &params);
  if (!toDisk) {
    // Settings without this key get a wait of 1.0, the same default as InitParams.
    if (TextFile::ID_NotFound > missing) params.WaitPeriod = 1.0;
    // An unknown device number becomes 0, which has no resting position, shutter or output, so the
    // device functions below do nothing for it.
    if (params.Device > 5) params.Device = 0;
    // a channel outside its range is said in the Notebook and names no output; the load goes on
    (void)ValidateChannels(params);
  }
  return ok;
}

// Imaging takes precedence when both kinds are configured; GetTitle and ValidDASource use the same
// order.
int32_t ConfiguredKind() {
  return Setup::Settings.ImagingKind != 0 ? Setup::Settings.ImagingKind : Setup::Settings.PhotoKind;
}

void GetTitle() {
  const char* t = Setup::Settings.ImagingKind != 0 ? "Imaging"
                  : Setup::Settings.PhotoKind != 0 ? "Photometry"
                                                   : "Photometry/Imaging";
  Strings::Assign(Title, Strings::CStr::Z(t));
}

void TracesToCreate(bool& ratio, bool& calcium) {
  ratio = params.CreateRatio;
  calcium = params.CreateCa;
}

void InitModule() {
  Strings::Assign(Title, Strings::CStr::Z("Photometry/Imaging"));
  DebugMode = 0;
  WindowMenuIndex = -1;
  FilterVolts = 0.0;
  ShutterOpen = false;
  NextDisplayAD = 0.0;
  Adc1Value = Adc2Value = 0.0;
  std::fill(std::begin(ScanReadings), std::end(ScanReadings), 0.0f);
  ScanText[0] = 0;
  params = PhotometryParams{};
  // InitParams also looks at Setup::Settings.ImagingKind, so the wavelength flags of this copy
  // reflect the setup at the time of the call.
  InitParams(OldParams, 0);
  ReloadingRois = TransferringHistograms = false;
  InitImagingLink();
}

// Hands this module's functions to the hook table, through which other modules can call them
// without including this one. Designated initializers must follow the order in which Procs
// declares its members, so a new entry belongs at the matching place.
void InstallPhotometryCalls() {
  PhotometryCalls::SetProcs(PhotometryCalls::Procs{
      .AdjustStimulus = AdjustStimulus,
      .ComputePhotoTraces = ComputePhotoTraces,
      .ExecuteEvent = ExecuteEvent,
      .ExecutePallixEvent = ExecutePallixEvent,
      .FillTraceFields = FillTraceFields,
      .GetName = GetName,
      .GetResting = GetResting,
      .GetUnit = GetUnit,
      .HasResting = HasResting,
      .HasShutter = HasShutter,
      .HasSpeed = HasSpeed,
      .ImagingProcessChunk = ImagingProcessChunk,
      .ImagingProcessData = ImagingProcessData,
      .ImagingSendStartCommand = ImagingSendStartCommand,
      .ImagingSeriesAcquired = ImagingSeriesAcquired,
      .ImagingStopAcquisition = ImagingStopAcquisition,
      .ImagingSweepAcquired = ImagingSweepAcquired,
      .ImagingSweepStart = ImagingSweepStart,
      .ImagingTargetSelected = ImagingTargetSelected,
      .ImagingTraceWavelength = ImagingTraceWavelength,
      .IsImagingChannel = IsImagingChannel,
      .IsImagingTrace = IsImagingTrace,
      .IsPhotoChannel = IsPhotoChannel,
      .ProcessSettings = ProcessSettings,
      .SetPhotoChannel = SetPhotoChannel,
      .UseForImaging = UseForImaging,
      .ValidPhotoChannel = ValidPhotoChannel,
      .ValidStimChannel = ValidStimChannel,
      .WavelengthToVolts = WavelengthToVolts,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so that a call coming back here from one of them
  // returns at once instead of recursing.
  done = true;
  // The hooks are installed first, so they are already in place while the modules below
  // initialize.
  InstallPhotometryCalls();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  Vrl::ModuleInit();
  IOControls::ModuleInit();
  Display::ModuleInit();
  SetupFile::ModuleInit();
  PhotometryPgf::ModuleInit();
}

// ---------------------------------------------------------------------------
// Devices and wavelength calibration
// ---------------------------------------------------------------------------

double ArcSin(double wavelength) {
  // Gives the grating angle in radians. The result is NaN when the quotient exceeds 1: with a
  // DegreeOffset of 30 the limit is 1666.67 * 0.9659, about 1609.9. Callers test for this.
  return std::asin(wavelength / (kGrating * std::cos(kHalfDegree * params.DegreeOffset)));
}

// Turns a wavelength into what the device's output channel takes: a voltage for kinds 1 and 4, the
// whole port word for kinds 2 and 3, and the unchanged value for other kinds.
double WavelengthToVolts(double wavelength) {
  switch (Kind()) {
    // No limits are applied here, unlike for kind 1; SetWavelength applies them before anything is
    // sent out.
    case 4: return params.FSlope * (wavelength - params.FOffset);
    case 2:
    // For these kinds the wavelength is a filter position. The port word is returned as a signed
    // 16-bit number, so a word with bit 15 set comes out negative: 0xFF03 gives -253.
    case 3: return static_cast<int16_t>(SutterPosToBits(Round(wavelength)));
    case 1: {
      // In direct calibration mode the line is fitted to the wavelength itself, otherwise to two
      // pi times the grating angle. With the defaults, 380 gives asin(380 / 1609.88) = 0.2383,
      // times two pi 1.497, and (1.497 - 1.82) / 0.0725 is about -4.45 V.
      const double x = params.CalibrationMode != 0 ? wavelength : kTwoPi * ArcSin(wavelength);
      if (std::isnan(x)) return x;  // no grating angle reaches this wavelength
      double v = (x - params.FOffset) / params.FSlope;
      if (v < params.MinVolt) v = params.MinVolt;
      if (v > params.MaxVolt) v = params.MaxVolt;
      return v;
    }
    default: return wavelength;
  }
}

// The inverse of WavelengthToVolts for kinds 1 and 4, so both must change together. A voltage that
// was cut to the limits gives the wavelength really reached, not the one asked for.
double VoltsToWavelength(double volts) {
  switch (Kind()) {
    case 4: return params.FOffset + volts / params.FSlope;
    case 1:
      if (params.CalibrationMode != 0) return params.FOffset + params.FSlope * volts;
      return kGrating * std::cos(kHalfDegree * params.DegreeOffset) *
             std::sin((params.FSlope * volts + params.FOffset) / kTwoPi);
    default: return volts;
  }
}

// Builds the port word from the current port state so that lines not belonging to the filter keep
// their level. The position is masked to four bits, so 17 would select position 1.
uint16_t SutterPosToBits(int32_t position) {
  const uint16_t s = PortState();
  // Kind 3 also carries the speed in bits 4 to 6. Position 5 at speed 2 with bit 7 set gives 0x05
  // | 0x20 | 0x80 = 0xA5; bits 7 and up are kept.
  if (Kind() == 3)
    return static_cast<uint16_t>((position & 15) | ((params.Speed * 16) & 0x70) | (s & 0xFF80));
  return static_cast<uint16_t>((position & 15) | (s & 0xFFF0));
}

// True for the four kinds that can be moved. The device functions also use it as the test for
// having a device to control at all.
bool HasResting() { return Kind() >= 1 && Kind() <= 4; }
double GetResting() { return HasResting() ? params.Resting : 0.0; }
bool HasShutter() { return HasResting() && params.Shutter != 0; }
bool HasSpeed() { return Kind() == 3; }

void GetUnit(char* text, int32_t capacity) {
  Strings::Assign(Strings::Str(text, capacity), Strings::CStr(params.Unit));
}

double GetDeadTime() { return params.DeadTime; }

// Points a stimulus channel at the device's output: the analog filter channel in nm, or the whole
// digital word for kinds 2 and 3, whose values from WavelengthToVolts are port words. For other
// kinds the channel stays unchanged.
void GetFilterDac(ChannelRecord* channel) {
  if (channel == nullptr) return;
  switch (Kind()) {
    case 1:
    case 4:
      channel->DacKind = 1;
      channel->DacChannel = params.DacFilter;
      channel->DacBit = 0;
      Strings::Assign(channel->DacUnit, Strings::CStr::Z("nm"));
      break;
    case 2:
    case 3:
      channel->DacKind = 2;
      channel->DacChannel = 0;
      channel->DacBit = 0;
      Strings::Clear(channel->DacUnit);
      break;
    default: break;
  }
}

// Sets the output of the channel that triggers the camera. With the Pallix setting on, the
// channel's own output is left alone.
void GetCameraDac(ChannelRecord* channel) {
  if (channel == nullptr || Setup::Settings.Pallix) return;
  if (params.CameraTrigger <= 10) {
    channel->DacKind = 1;
    channel->DacChannel = params.CameraTrigger;
    channel->DacBit = 0;
  } else {
    channel->DacKind = 3;
    channel->DacChannel = 0;
    // Trigger numbers from 11 on name single digital bits: 11 becomes bit 0 and 26 becomes bit 15.
    channel->DacBit = static_cast<int16_t>(params.CameraTrigger - 11);
  }
}

namespace {

// ValidateChannels keeps numbers that name no channel, so a number must pass this test before it
// indexes an array or goes to an output.
bool DacIndexes(int32_t channel) { return channel >= 0 && channel <= 7; }
bool AdcIndexes(int32_t channel) { return channel >= 0 && channel <= 15; }

}  // namespace

// Sends the current FilterVolts to the filter channel; it does not set the outputs to zero. With
// the filter channel off or out of range nothing is sent.
void ResetDacs() {
  if (DacIndexes(params.DacFilter)) IOControls::SetDac(params.DacFilter, FilterVolts);
}

// Converts WaveLength0, limits the voltage, sends it out and refreshes the readings. When the
// conversion gives no finite voltage it returns false before FilterVolts or the output is touched.
bool SetWavelength() {
  const double v = WavelengthToVolts(params.WaveLength0);
  if (!std::isfinite(v)) {
    std::string line = std::string(Title) + ": no excitation voltage for this wavelength";
    TermIO::WriteAlertLine(Strings::CStr::Of(line));
    return false;
  }
  // The limits are put in order first because std::clamp requires the lower bound not to exceed
  // the upper, and a user may have entered them the other way round.
  FilterVolts = std::clamp(v, std::min(params.MinVolt, params.MaxVolt), std::max(params.MinVolt, params.MaxVolt));
  ResetDacs();
  ReadAndDisplayAD(true);
  RedrawValue(39);
  return true;
}

// The device actions show the values they change in the window at once
// (a protocol event moves the device while the window stays as it is).
void UpdateWavelength() { params.WaveLength0 = VoltsToWavelength(FilterVolts); }
// Derives the wavelength from the voltage, not the reverse. After a change of calibration the
// output therefore stays where it is and the displayed wavelength follows.
void ShowWavelength() {
  UpdateWavelength();
  RedrawValue(40);
}

void DoSetFilterDac() {
  ResetDacs();
  ReadAndDisplayAD(true);
  ShowWavelength();
}

void SetFilterDac() {
  DoSetFilterDac();
  RedrawValue(39);
}

// Checks that the filter output is not already taken by the holding output or the test trigger. It
// judges the number now in params.DacFilter, so a new channel must be stored there before the
// call.
bool InitFilterDac() {
  const std::string title = Title;
  switch (Kind()) {
    case 1:
    case 4:
      if (params.DacFilter == Setup::Settings.HoldOut) {
        TermIO::WriteAlertLine(Strings::CStr::Of(" ## " + title + "-DAC used for Stim-DAC ## "));
        return false;
      }
      if (Setup::Settings.TestTrigMode == 1 && Setup::Settings.TestTrigChannel == params.DacFilter) {
        TermIO::WriteAlertLine(Strings::CStr::Of(" ## " + title + "-DAC used for Trigger-DAC ## "));
        return false;
      }
      if (DacIndexes(params.DacFilter)) {
        // Factor 1 and offset 0 stop any scaling left on this channel from being added to the
        // filter's own calibration.
        Digitizer::IO.Dac[params.DacFilter].Factor = 1.0;
        Digitizer::IO.Dac[params.DacFilter].Offset = 0.0;
      }
      return true;
    case 2:
    case 3:
      if (Setup::Settings.TestTrigMode == 3 && Setup::Settings.TestTrigBit >= 0 && Setup::Settings.TestTrigBit <= 7) {
        char number[8] = {};
        Decode::Integer(Setup::Settings.TestTrigBit, number, 3);
        TermIO::WriteAlertLine(Strings::CStr::Of(" ## " + title + ": Digital port used for Trigger-out ## "));
        TermIO::WriteAlertLine(Strings::CStr::Of(" ## " + title + ": uses digital lines 0 to 7         ## "));
        TermIO::WriteAlertLine(
            Strings::CStr::Of(std::string(" ##       Trigger-out is digital line") + number + "    ## "));
        return false;
      }
      return true;
    default: return true;
  }
}

// Called after params.DacFilter already holds the new choice; previous is the channel used until
// now. The old output goes to 0 V before the new one is tested, so a refusal has to restore it.
void ChangeFilterDac(int32_t previous) {
  if (previous == params.DacFilter) return;
  const int16_t next = params.DacFilter;
  if (DacIndexes(previous)) IOControls::SetDac(previous, 0.0);
  // DacOff is accepted as a choice: ResetDacs then sends nothing and the filter has no output.
  if ((DacIndexes(next) || next == DacOff) && InitFilterDac()) {
    DoSetFilterDac();
    return;
  }
  // Refused: the excitation stays on the previous channel, and so does its
  // voltage (left at 0 V, the device would sit at another wavelength than
  // the window shows).
  params.DacFilter = static_cast<int16_t>(previous);
  ResetDacs();
}

// Sends position and speed together, then waits DeadTime seconds before returning, so callers
// carry on after the filter's changeover time. Does nothing for the voltage-driven kinds.
void SetSpeedAndFilterPos() {
  if (Kind() != 2 && Kind() != 3) return;
  IOControls::SetDigs(SutterPosToBits(params.FilterPos));
  KdrlBoards::Wait(params.DeadTime);
}

void DoSetFilterPos() {
  SetSpeedAndFilterPos();
  RedrawValue(54);
}

void DoSetResting() {
  switch (Kind()) {
    case 1:
    case 4:
      params.WaveLength0 = params.Resting;
      if (SetWavelength()) params.Resting = params.WaveLength0;
      RedrawValue(40);
      break;
    case 2:
    case 3:
      // For these kinds Resting holds a filter position, not a wavelength, and is rounded to a
      // whole number.
      params.FilterPos = static_cast<int16_t>(Round(params.Resting));
      DoSetFilterPos();
      break;
    default: break;
  }
}

// Going to rest also closes the shutter, so a caller that wants it open must open it afterwards,
// as ExecuteEvent does.
void SetResting() {
  if (!HasResting()) return;
  DoSetResting();
  RedrawValue(28);
  CloseShutter();
}

// Drives the port from the ShutterOpen flag, so OpenShutter and CloseShutter set the flag first.
// With shutter type 0 it returns without output or wait.
void SetShutter() {
  if (!HasResting()) return;
  uint16_t word;
  switch (params.Shutter) {
    // Type 2 changes bit 7 alone and keeps the rest of the port.
    case 2: word = static_cast<uint16_t>(ShutterOpen ? (PortState() | 0x80) : (PortState() & ~0x80)); break;
    // Type 1 sends a complete port word, so this write sets all of the lines, not just the
    // shutter's.
    case 1: word = ShutterOpen ? 170 : 172; break;
    default: return;
  }
  IOControls::SetDigs(word);
  KdrlBoards::Wait(params.DeadTime);
}

void OpenShutter() {
  ShutterOpen = true;
  SetShutter();
  RedrawValue(53);
}

void CloseShutter() {
  ShutterOpen = false;
  SetShutter();
  RedrawValue(53);
}

void SetShutterType(int32_t type) {
  if (type < 0 || type > 2 || type == params.Shutter) return;
  // The shutter is closed while the old type is still in force, since SetShutter picks the lines
  // to drive by params.Shutter. After the change it would address the new type's lines and leave
  // the old shutter open.
  CloseShutter();
  params.Shutter = static_cast<uint8_t>(type);
}

// Refreshes the two input fields. It does nothing without a photometry setup, during acquisition
// or a protocol, or while the hardware is unavailable. With read false it takes the values last
// kept in StimBase::State instead of sampling.
void ReadAndDisplayAD(bool read) {
  if (Setup::Settings.PhotoKind == 0 || StimBase::State.Acquiring || StimBase::State.ProtocolRunning) return;
  if (!StimBase::State.HardwareAccess || StimBase::State.HardwareBlocked) return;
  // The fields show the readings as they come: each new value is drawn. A
  // refused read (NaN, reported by the front) keeps the last reading.
  if (AdcIndexes(params.Adc1Signal)) {
    const double v = read ? Vrl::ReadAdcReal(params.Adc1Signal) : StimBase::State.AdcValues[params.Adc1Signal];
    if (!std::isnan(v)) {
      Adc1Value = v;
      RedrawValue(31);
    }
  }
  if (params.Adc2Signal != AdcOff && AdcIndexes(params.Adc2Signal) && Amplifier::EnableVrl()) {
    const double v = read ? Vrl::ReadAdcReal(params.Adc2Signal) : StimBase::State.AdcValues[params.Adc2Signal];
    if (!std::isnan(v)) {
      Adc2Value = v;
      RedrawValue(34);
    }
  }
  // Sets the earliest time of the next periodic refresh, 0.3 s from now. The early returns above
  // leave the old time in place.
  NextDisplayAD = RealTime::ElapsedSeconds() + 0.3;
}

// Steps the filter voltage from MinVolt to MaxVolt, reads the first input at each step and gives
// the voltage of the largest reading in result. If no maximum is found, result keeps its earlier
// value.
void GetMaximum(int32_t scan, double& result) {
  constexpr int32_t n = 400;
  // Five samples for each of 400 voltages, plus one more, because step i is read at sample 5 * i +
  // 5 and the last step needs index 2000.
  constexpr int32_t samples = 5 * n + 1;
  ResetDacs();
  // The limits are cut to the range of -10 to 10 V in the settings themselves, so the change
  // outlasts the scan.
  if (params.MinVolt < -10.0) params.MinVolt = -10.0;
  if (params.MaxVolt > 10.0) params.MaxVolt = 10.0;
  // With limits of -10 and 10 V a step is 20 / 398, about 0.0503 V. The output loop and the
  // conversion of the maximum back to volts must use the same step.
  const double step = (params.MaxVolt - params.MinVolt) / 398.0;
  std::vector<int16_t> buffer(samples, 0);
  std::vector<int16_t> input(samples, 0);
  // Without an open interface nothing is output or read: the readings stay
  // 0 but for the built-in maximum below.
  const bool canScan = Vrl::Status() != 0 && DacIndexes(params.DacFilter) && AdcIndexes(params.Adc1Signal);
  if (canScan) {
    for (int32_t i = 0; i < n; ++i) {
      double v = params.MinVolt + i * step;
      const int16_t units = static_cast<int16_t>(Vrl::VoltsToDacUnits(params.DacFilter, v));
      for (int32_t k = 0; k < 5; ++k) buffer[5 * i + k] = units;
    }
    // At 1 ms per sample each voltage is held for 5 ms, and the whole scan takes about 2 s.
    double interval = 0.001;
    if (!Vrl::StimAndSample(params.DacFilter, params.Adc1Signal, interval, buffer.data(), samples, input.data(),
                            samples, samples)) {
      // The interface reported the failed scan: no readings, and the
      // result found earlier stays.
      Strings::Assign(ScanText, Strings::CStr::Z("no max found"));
      UpdateWindow();
      return;
    }
  }
  // Takes the sample just after the five of step i, which gives the reading the longest time to
  // follow the new voltage.
  for (int32_t i = 0; i < n; ++i) ScanReadings[i] = static_cast<float>(5 * i + 5 < samples ? input[5 * i + 5] : 0);
  // Without an interface a peak is placed at index 100 for scan 0 and at 300 for scan 1, about
  // -4.97 V and 5.08 V with limits of -10 and 10 V. A larger scan number would fall outside the
  // 400 readings.
  if (Vrl::Status() == 0) ScanReadings[n / 4 * (2 * scan + 1)] = 32000.0f;
  int32_t lo = 0, hi = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (ScanReadings[i] < ScanReadings[lo]) lo = i;
    if (ScanReadings[i] > ScanReadings[hi]) hi = i;
  }
  // Both indexes stay 0 when all readings are equal, which counts as no maximum. A true maximum at
  // the first step is still found, because some lower reading then moves lo.
  if (lo > 0 || hi > 0) {
    result = params.MinVolt + hi * step;
    char text[32] = "max at:";
    Decode::Fixed(result, text, 8, 3);
    Strings::Concat(text, Strings::CStr::Z(" V"));
    Strings::Assign(ScanText, text);
  } else {
    Strings::Assign(ScanText, Strings::CStr::Z("no max found"));
  }
  UpdateWindow();
}


// Fits a straight line through the two calibration points (WaveLength1 at Volt1, WaveLength2 at
// Volt2) and stores its slope and offset. On a refusal the old factors remain.
bool ComputeFactors() {
  if (params.Volt1 == params.Volt2) {
    TermIO::WriteAlertLine(
        Strings::CStr::Of(std::string(Title) + ": both calibration points at the same voltage"));
    return false;
  }
  double slope, offset;
  if (params.CalibrationMode != 0) {
    // Direct mode: 380 at -4.5 V and 505 at 2.5 V give a slope of -125 / -7 = 17.857 and an offset
    // of 380 + 80.357 = 460.357.
    slope = (params.WaveLength1 - params.WaveLength2) / (params.Volt1 - params.Volt2);
    offset = params.WaveLength1 - slope * params.Volt1;
  } else {
    // Grating mode fits two pi times the angle against the voltage. ArcSin uses the current
    // DegreeOffset, so the factors must be computed again after that changes.
    const double a1 = ArcSin(params.WaveLength1);
    const double a2 = ArcSin(params.WaveLength2);
    slope = kTwoPi * (a1 - a2) / (params.Volt1 - params.Volt2);
    offset = kTwoPi * a1 - slope * params.Volt1;
  }
  // Catches wavelengths the grating cannot reach, whose angle is NaN, and two equal wavelengths,
  // whose slope of 0 would later be a divisor in WavelengthToVolts.
  if (!std::isfinite(slope) || !std::isfinite(offset) || slope == 0.0) {
    TermIO::WriteAlertLine(Strings::CStr::Of(std::string(Title) + ": no calibration for these wavelengths"));
    return false;
  }
  params.FSlope = slope;
  params.FOffset = offset;
  ShowWavelength();
  return true;
}

// Carries out the device part of a protocol event in a fixed order: speed, resting value, move to
// rest, shutter, wavelength. The order lets one event set a resting value and go to it at once.
void ExecuteEvent(const ProtBase::PhotometryParams& event) {
  if (!HasResting()) return;
  // Each value the event changes is shown in the window at once.
  if (HasSpeed() && event.PhotoSetSpeed) {
    // The speed is limited to the three bits it has in the port word. It is stored here and
    // reaches the device with the next position that is sent.
    params.Speed = static_cast<int16_t>(std::clamp(event.PhotoSpeed, 0, 7));
    RedrawValue(55);
  }
  if (event.PhotoSetRest) {
    params.Resting = event.PhotoRest;
    RedrawValue(28);
  }
  if (event.PhotoGoToRest) SetResting();
  // This comes after the move to rest, which closes the shutter, so an event can rest the filter
  // and still end with the shutter open. If an event asks for both closing and opening, closing
  // wins.
  if (HasShutter()) {
    if (event.PhotoCloseShutter)
      CloseShutter();
    else if (event.PhotoOpenShutter)
      OpenShutter();
  }
  if (event.PhotoSetWavelength) {
    if (Kind() == 2 || Kind() == 3) {
      params.FilterPos = static_cast<int16_t>(Round(event.PhotoWavelength));
      DoSetFilterPos();
    } else {
      params.WaveLength0 = event.PhotoWavelength;
      (void)SetWavelength();  // a wavelength without a voltage is said in the Notebook; the filter stays where it was
      RedrawValue(40);
    }
  }
}

// ---------------------------------------------------------------------------
// Channels and virtual traces
// ---------------------------------------------------------------------------

bool IsPhotoChannel(const ChannelRecord* channel) {
  // Numbers 1 to 5 stand for W1, W2, W3, ratio and calcium in photometry; 11 to 15 are the same
  // five quantities for imaging.
  return channel != nullptr && channel->PhotoChannel >= 1 && channel->PhotoChannel <= 5;
}

bool IsImagingChannel(const ChannelRecord* channel) {
  return channel != nullptr && channel->PhotoChannel >= 11 && channel->PhotoChannel <= 15;
}

bool IsImagingTrace(const TraceRecord* trace) {
  // SourceNumber holds region and quantity together, five numbers per region from 31 on, which
  // leaves room for six regions. 38 is (38 - 31) / 5 + 1 = region 2 with remainder 2, the third
  // wavelength.
  return trace != nullptr && (trace->DataKind & 4) != 0 && trace->SourceNumber >= 31 && trace->SourceNumber <= 60;
}

namespace {

// The quantity a photometry or imaging trace holds: 0 to 2 the wavelengths
// W1 to W3, 3 the ratio, 4 the calcium; -1 for other channels. An imaging
// trace names its column in its own kind: its source channel may be the
// camera channel (the ROI traces an offline transfer makes point there),
// which says nothing about the column.
int32_t Quantity(const ChannelRecord* channel, const TraceRecord* trace) {
  if (IsPhotoChannel(channel)) return channel->PhotoChannel - 1;
  if (!IsImagingChannel(channel)) return -1;
  // The remainder drops the region: source number 39 gives 8 % 5 = 3, the ratio of region 2.
  if (IsImagingTrace(trace)) return (trace->SourceNumber - 31) % 5;
  return channel->PhotoChannel - 11;
}

}  // namespace

void GetName(int32_t kind, Strings::Str text) {
  static const char* const kTails[5] = {"W1", "W2", "W3", "R", "Ca"};
  while (kind > 15) kind -= 5;
  // Numbers above 15 were first lowered in steps of five, so a later imaging group gets the name
  // of its quantity: 19 becomes 14, "Image_R". Numbers from 6 to 10 have no name.
  if (kind >= 1 && kind <= 5) {
    Strings::AssignStd(text, std::string("Photo_") + kTails[kind - 1]);
  } else if (kind >= 11 && kind <= 15) {
    Strings::AssignStd(text, std::string("Image_") + kTails[kind - 11]);
  } else {
    Strings::Assign(text, Strings::CStr::Z("Unknown_Photomode"));
  }
}

int32_t GetCyclesPerSweep(const ChannelRecord* channel) { return channel == nullptr ? 0 : channel->PhotoCycles; }

bool AdjustStimulus(StimulationRecord* stimulation, Strings::Str message) {
  return PhotometryPgf::AdjustStimulus(stimulation, message);
}

// Writes the parameters used for the computation into the series. Slots 0 to 2 must stay the three
// backgrounds in this order, because RecomputeSeries reads them back by index.
void StoreParams(SeriesRecord* series) {
  if (series == nullptr) return;
  static const char* const kNames[6] = {"Photo1_Background", "Photo2_Background", "Photo3_Background",
                                        "PhotoCa_Kd",        "PhotoCa_Rmin",      "PhotoCa_Rmax"};
  const double values[6] = {params.Background1, params.Background2, params.Background3,
                            params.Kd,          params.Rmin,        params.Rmax};
  for (int32_t i = 0; i < 6; ++i) {
    Strings::Assign(series->AuxParams[i].Name, Strings::CStr::Z(kNames[i]));
    Strings::Clear(series->AuxParams[i].Unit);
    series->AuxValues[i] = values[i];
  }
}

namespace {

void AppendRegion(TraceRecord* trace, int32_t region) {
  Strings::Concat(trace->Label, Strings::CStr::Of("_" + Num(region)));
}

}  // namespace

// Sets up the trace of one region and quantity with one point per camera cycle. Without a camera
// channel the cycle count is 0 and the trace has no points.
void FillImagingTraceFields(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* stimulation,
                            ChannelRecord* camera, int32_t region, int32_t kind, double xStart, double xInterval,
                            int32_t traceKind) {
  const int32_t c = camera != nullptr ? camera->PhotoCycles : 0;
  const int32_t f = PhotometryPgf::GetFramesPerCycle(stimulation, camera);
  const int32_t sweepNumber = sweep != nullptr ? Tree::GetEntry(sweep) : 1;
  // Counts the frames of all earlier sweeps: with 3 frames per cycle and 100 cycles, sweep 2
  // starts at frame 300. Without a sweep record it counts as the first sweep, at offset 0.
  trace->ImagingOffset = f * c * (sweepNumber - 1);
  trace->SourceNumber = static_cast<int16_t>(traceKind);
  trace->DataPoints = c;
  trace->XStart = xStart;
  trace->XInterval = xInterval;
  Strings::Assign(trace->XUnit, Strings::CStr::Z("s"));
  trace->ZeroOffset = 0.0;
  if (kind == 14) {
    Strings::Assign(trace->Label, Strings::CStr::Z("Ratio"));
    Strings::Clear(trace->YUnit);
    trace->YRange = 10.024;
  } else if (kind == 15) {
    Strings::Assign(trace->Label, Strings::CStr::Z("Ca"));
    Strings::Assign(trace->YUnit, Strings::CStr::Z("M"));
    trace->YRange = 0.0001024;
  } else {
    Strings::AssignStd(trace->Label, "W" + Num(PhotometryPgf::GetImagingWavelength(stimulation, kind)));
    Strings::Clear(trace->YUnit);
    // A RoiRange of 0 falls back to 16384. From debug mode 2 on, the range depends on the frames
    // and the region instead of the settings.
    if (DebugMode < 2)
      trace->YRange = params.RoiRange == 0.0 ? 16384.0 : params.RoiRange;
    else
      trace->YRange = 1.024 * (f * c + region);
  }
  AppendRegion(trace, region);
}

// Labels a newly made photometry or imaging trace and sets its axes from the stimulus. Traces of
// other channels are left alone.
void FillTraceFields(void* seriesPtr, void* sweepPtr, TraceRecord* trace, StimulationRecord* stimulation,
                     ChannelRecord* channel) {
  if (trace == nullptr || channel == nullptr) return;
  auto* series = static_cast<SeriesRecord*>(seriesPtr);
  auto* sweep = static_cast<SweepRecord*>(sweepPtr);
  ChannelRecord* da = stimulation != nullptr ? ChannelAt(stimulation, channel->LinkedChannel) : nullptr;
  if (IsImagingChannel(channel)) {
    StoreParams(series);
    ChannelRecord* camera = stimulation != nullptr ? StimDecode::GetTraceDASource(trace, stimulation) : nullptr;
    // The trace's own DA source is preferred; the linked channel stands in when none is found.
    if (camera == nullptr) camera = da;
    // Source numbers run five to a region, so 31 to 35 are region 1 and 36 is (36 - 31) / 5 + 1 =
    // 2.
    const int32_t region = (channel->AdcChannel - 31) / 5 + 1;
    const double dt = stimulation != nullptr ? stimulation->SampleInterval : 0.0;
    // One trace point covers CompressionFactor samples: a factor of 200 at 50 microseconds gives
    // an interval of 10 ms. The start is the negative of the compression offset in seconds.
    FillImagingTraceFields(sweep, trace, stimulation, camera, region, channel->PhotoChannel,
                           -(channel->CompressionOffset * dt), channel->CompressionFactor * dt, channel->AdcChannel);
    return;
  }
  if (!IsPhotoChannel(channel)) return;
  const int32_t kind = channel->PhotoChannel;
  if (kind == 4 || kind == 5) {
    // Ratio and calcium combine a W1 and a W2 reading, so their points are placed midway between
    // the times of those two segments.
    trace->XStart = 0.5 * (PhotometryPgf::GetTimePosition(stimulation, da, 1) +
                           PhotometryPgf::GetTimePosition(stimulation, da, 2));
    if (kind == 4) {
      Strings::Assign(trace->Label, Strings::CStr::Z("Ratio"));
      trace->YRange = 10.024;
    } else {
      Strings::Assign(trace->Label, Strings::CStr::Z("Ca"));
      trace->YRange = 0.0001024;
    }
    return;
  }
  StimSegmentRecord* segment = PhotometryPgf::Segment(da, kind);
  if (segment != nullptr) {
    // The sequence given here is the pool's: the wavelength it played.
    Strings::AssignStd(trace->Label, "W" + Num(Round(PhotometryPgf::PlayedWavelength(*segment))));
  } else
    Strings::Assign(trace->Label, Strings::CStr::Z("W"));
}

namespace {

TraceRecord* TraceAt(SweepRecord* sweep, int32_t n) {
  if (sweep == nullptr || n < 1 || n > Tree::Entries(sweep)) return nullptr;
  return static_cast<TraceRecord*>(Tree::Get(sweep, n));
}

// Finds the first trace of the sweep whose recording channel has this photometry kind. The search
// goes through the stimulus, so the result does not depend on trace labels.
TraceRecord* FindPhotoTrace(StimulationRecord* stimulation, SweepRecord* sweep, int32_t kind) {
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    ChannelRecord* c = StimDecode::GetTraceADSource(t, stimulation);
    if (c != nullptr && c->PhotoChannel == kind) return t;
  }
  return nullptr;
}

TraceRecord* FindImagingTrace(SweepRecord* sweep, int32_t traceKind) {
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (IsImagingTrace(t) && t->SourceNumber == traceKind) return t;
  }
  return nullptr;
}

// Room for n points from `first` on in a trace's memory.
int32_t Room(const TraceRecord* t, int32_t first) {
  if (t->DataPtr == nullptr) return 0;
  // DataCapacity is in bytes, four to a float. When it is 0 the points already counted are the
  // limit, so nothing can be appended to such a trace.
  const int32_t capacity = t->DataCapacity > 0 ? t->DataCapacity / 4 : t->DataCount;
  return std::max(0, capacity - first);
}

}  // namespace

// Computes Kd * (R - Rmin) / (Rmax - R) with R = W1 / W2. With Kd 1, Rmin 0 and Rmax 1, readings
// of 1 and 2 give R = 0.5 and a result of 1. A W2 of 0, or R equal to Rmax, gives a value that is
// not finite.
void ComputeCa(const float* w1, const float* w2, float* result, int32_t count) {
  const double kd = params.Kd, rmin = params.Rmin, rmax = params.Rmax;
  for (int32_t i = 0; i < count; ++i) {
    const double r = static_cast<double>(w1[i]) / static_cast<double>(w2[i]);
    result[i] = static_cast<float>(kd * (r - rmin) / (rmax - r));
  }
}

// Finishes a trace's values: the wavelengths have their background subtracted in place, while
// ratio and calcium are computed from the W1 and W2 traces of the same sweep. For the latter,
// count returns the points written; the trace's DataCount is left to the caller.
void ComputePhotoTraces(StimulationRecord* stimulation, ChannelRecord* channel, void* seriesPtr, void* sweepPtr,
                        TraceRecord* trace, int32_t& count, bool noLoad) {
  if (trace == nullptr || channel == nullptr) return;
  auto* series = static_cast<SeriesRecord*>(seriesPtr);
  auto* sweep = static_cast<SweepRecord*>(sweepPtr);
  const bool imaging = IsImagingChannel(channel);
  const int32_t q = Quantity(channel, trace);
  if (q < 0) return;
  if (q <= 2) {
    const double background = q == 0 ? params.Background1 : q == 1 ? params.Background2 : params.Background3;
    if (trace->DataPtr != nullptr) {
      // For a wavelength, count is the number of points just added at the end. With 100 points and
      // a count of 10, points 90 to 99 are corrected. Passing points that were already corrected
      // would subtract the background twice.
      const int32_t n = std::clamp(count, 0, trace->DataCount);
      for (int32_t i = trace->DataCount - n; i < trace->DataCount; ++i)
        trace->DataPtr[i] = static_cast<float>(trace->DataPtr[i] - background);
    }
    StoreParams(series);
    return;
  }
  TraceRecord* w1 = nullptr;
  TraceRecord* w2 = nullptr;
  if (imaging) {
    // The region counted from 0; its W1 and W2 traces are the first two source numbers of its
    // group of five.
    const int32_t g = (trace->SourceNumber - 31) / 5;
    w1 = FindImagingTrace(sweep, 31 + 5 * g);
    w2 = FindImagingTrace(sweep, 32 + 5 * g);
  } else {
    w1 = FindPhotoTrace(stimulation, sweep, 1);
    w2 = FindPhotoTrace(stimulation, sweep, 2);
  }
  // With noLoad the caller vouches that W1 and W2 are in memory. A trace that fails to load is
  // treated as missing and gets the message below.
  if (!noLoad) {
    if (w1 != nullptr && !Display::LoadTrace(series, sweep, w1, true)) w1 = nullptr;
    if (w2 != nullptr && !Display::LoadTrace(series, sweep, w2, true)) w2 = nullptr;
  }
  const std::string title = Title;
  if (w1 == nullptr || w1->DataPtr == nullptr) {
    TermIO::WriteAlertLine(
        Strings::CStr::Of(title + (imaging ? ": Imaging_W1 trace not found" : ": Photo_W1 trace not found")));
    return;
  }
  if (w2 == nullptr || w2->DataPtr == nullptr) {
    TermIO::WriteAlertLine(
        Strings::CStr::Of(title + (imaging ? ": Imaging_W2 trace not found" : ": Photo_W2 trace not found")));
    return;
  }
  int32_t first;
  // A count other than 0 computes from the first point; a count of 0 asks for what is still
  // missing. With 40 points in the trace, 50 in W1 and 48 in W2, the latter starts at 40 and
  // computes min(10, 8) = 8 points.
  if (count != 0) {
    count = std::min({count, w1->DataCount, w2->DataCount});
    first = 0;
  } else {
    first = trace->DataCount;
    count = w1->DataCount - trace->DataCount;
    count = std::min(count, w2->DataCount - first);
  }
  // Keeps the loops inside the trace's memory and turns a negative count, as when a source is
  // shorter than the trace, into 0.
  count = std::max(0, std::min(count, Room(trace, first)));
  float* out = trace->DataPtr + first;
  const float* a = w1->DataPtr + first;
  const float* b = w2->DataPtr + first;
  if (q == 3) {
    for (int32_t i = 0; i < count; ++i) out[i] = a[i] / b[i];
  } else if (count > 0) {
    ComputeCa(a, b, out, count);
  }
  StoreParams(series);
}

// ---------------------------------------------------------------------------
// Recomputation of marked targets
// ---------------------------------------------------------------------------

bool ReloadingRois = false;
bool TransferringHistograms = false;

// Stores a trace after bringing its Y range up to date with the data. Some failures return false
// with an empty text, so the caller must look at the result and not just at the message.
bool StoreToDisk(TraceRecord* trace, bool replace, Strings::Str text) {
  Strings::Clear(text);
  if (trace == nullptr) return false;
  if (trace->DataPtr != nullptr) DataFile::GetTraceYrange(trace, trace->DataPtr, trace->DataCount);
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  if (temp) {
    // A trace not yet in the temporary file has no earlier copy there to overwrite, so it is
    // stored as new whatever the caller asked.
    if (!trace->InTempFile) replace = false;
    trace->InTempFile = true;
  }
  if (!DataFile::StoreTrace(trace, replace, true, true)) {
    Strings::AssignStd(text, std::string(Title) + ": could not store Trace");
    return false;
  }
  return true;
}

namespace {

// The backgrounds stored with the series being recomputed.
double oldBackgrounds[3] = {};

bool FileOpen() {
  const auto& h = StimBase::State.DataFile;
  return h.DataFileRec.isOpen && h.ViveroRoot != nullptr;
}

StimulationRecord* SequenceOf(const SweepRecord* sweep) {
  const auto& h = StimBase::State.DataFile;
  if (sweep == nullptr || h.StimRoot == nullptr) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
}

// Recomputes one stored trace with the current settings. Traces of other channels and traces
// without points need no work and return true, so that they do not count as a failure of the walk.
bool RecomputeTrace(Vivero::GroupRecord*, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  StimulationRecord* stimulation = SequenceOf(sweep);
  ChannelRecord* channel = StimDecode::GetTraceADSource(trace, stimulation);
  if (channel == nullptr || (!IsPhotoChannel(channel) && !IsImagingChannel(channel))) return true;
  // A trace without points has nothing to recompute.
  if (trace->DataPoints <= 0) return true;
  // The whole trace is recomputed and stored, whatever page of it the
  // oscilloscope shows; ratio and calcium read whole W1 and W2 traces.
  const Display::WholeTrace whole(sweep, trace);
  if (!whole.Loaded()) return false;
  const int32_t q = Quantity(channel, trace);
  if (q >= 0 && q <= 2) {
    // Adding back the old background restores the recorded value before the new one is subtracted:
    // a stored 90 with an old background of 10 becomes 100, and a new background of 25 then gives
    // 75.
    const double back = oldBackgrounds[q];
    for (int32_t i = 0; i < trace->DataCount; ++i) trace->DataPtr[i] = static_cast<float>(trace->DataPtr[i] + back);
  }
  // Holds W1 and W2 whole in memory until the computation is done; clearing the list afterwards
  // releases them before the result is stored.
  std::vector<std::unique_ptr<Display::WholeTrace>> sources;
  if (q >= 3) {
    TraceRecord* w1 = nullptr;
    TraceRecord* w2 = nullptr;
    if (IsImagingChannel(channel)) {
      const int32_t g = (trace->SourceNumber - 31) / 5;
      w1 = FindImagingTrace(sweep, 31 + 5 * g);
      w2 = FindImagingTrace(sweep, 32 + 5 * g);
    } else {
      w1 = FindPhotoTrace(stimulation, sweep, 1);
      w2 = FindPhotoTrace(stimulation, sweep, 2);
    }
    for (TraceRecord* w : {w1, w2}) {
      if (w == nullptr || w->DataPoints <= 0) continue;
      sources.push_back(std::make_unique<Display::WholeTrace>(sweep, w));
      if (!sources.back()->Loaded()) return false;
    }
  }
  // Never 0 at this point, so ComputePhotoTraces starts at the first point instead of appending.
  int32_t count = trace->DataPoints;
  // For ratio and calcium the sources are already held above, so loading is switched off; a load
  // by the display could replace the whole traces with a page.
  ComputePhotoTraces(stimulation, channel, series, sweep, trace, count, q >= 3);
  sources.clear();
  if (count <= 0) return true;
  // The new length may be smaller than before when W1 or W2 has fewer points.
  trace->DataCount = count;
  trace->DataPoints = count;
  char text[128] = {};
  const bool stored = StoreToDisk(trace, true, text);
  Display::FlushTrace(trace->TraceCount);
  if (!stored) {
    if (text[0] != 0) TermIO::WriteAlertLine(text);
    return false;
  }
  return true;
}

bool RecomputeSweep(Vivero::GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetWaitCursor();
  // An unmarked sweep is skipped as a success, so that the walk can go on to the next one.
  if (StimBase::State.OnlyMarked && !Tree::GetMark(sweep)) return true;
  if (!TreeProcs::DisplaySweep(group, series, sweep)) return false;
  return ForAll::InSweep(group, series, sweep, &RecomputeTrace, nullptr, false);
}

bool RecomputeSeries(Vivero::GroupRecord* group, SeriesRecord* series, void*) {
  if (series == nullptr) return true;
  TreeProcs::MoveSelection(group, series, 2);
  // The backgrounds must be copied before the first sweep: ComputePhotoTraces stores the new ones
  // into these same series fields, and later traces would otherwise be restored with the wrong
  // values.
  for (int32_t i = 0; i < 3; ++i) oldBackgrounds[i] = series->AuxValues[i];
  return ForAll::InSeries(group, series, &RecomputeSweep, nullptr);
}

bool RecomputeGroup(Vivero::GroupRecord* group, void*) {
  TreeProcs::MoveSelection(Tree::GetParent(group), group, 1);
  return ForAll::InGroup(group, &RecomputeSeries, nullptr);
}

}  // namespace

// Decides whether a recomputation may start, telling the user the reason for most refusals.
// RecomputeMarked takes TargetLevel, Group and Series from the data file state right after it.
bool AllowNewAction() {
  StimBase::StateRecord& state = StimBase::State;
  if (state.ActionRunning || state.Acquiring || state.ProtocolRunning) {
    TermIO::WriteAlertLine(Strings::CStr::Z("Cannot compute while performing another task such as acquiring! "));
    return false;
  }
  if (!FileOpen()) {
    Alert::OK(Strings::CStr::Z("No open data file!"));
    return false;
  }
  if (ReloadingRois) {
    TermIO::WriteAlertLine(Strings::CStr::Z("Cannot compute while reloading ROIs "));
    return false;
  }
  if (TransferringHistograms) {
    TermIO::WriteAlertLine(Strings::CStr::Z("Cannot compute while transfering histograms "));
    return false;
  }
  if (!TreeProcs::TargetHasMarks()) return false;
  auto& h = state.DataFile;
  TreeTools::GetRelatives(h, h.Target);
  if (h.TargetLevel < 0 || h.TargetLevel > 2) {
    Alert::OK(Strings::CStr::Z("Selection must be Root, Group, or Series."));
    return false;
  }
  // A read-only file does not rule the action out; the user's answer becomes the result.
  if (h.DataFileRec.mode == IOBase::OpenRead)
    return Alert::YesNo(
        Strings::CStr::Z("Data file opened read-only. New ROI values will not be stored. Continue?"), true);
  return true;
}

void RecomputeMarked() {
  if (!AllowNewAction()) return;
  StimBase::StateRecord& state = StimBase::State;
  auto& h = state.DataFile;
  // Level, group and series are copied now because the walk moves the tree selection as it goes.
  const int32_t level = h.TargetLevel;
  Vivero::GroupRecord* group = h.Group;
  SeriesRecord* series = h.Series;
  // RecomputeSweep reads this flag to skip unmarked sweeps. It and MarkedIteration are cleared
  // below on success and failure alike, so do not add an early return in between.
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  const int32_t cursor = Mouse::GetCursorShape();
  RunControl::StartRunning("recalculating");
  Mouse::SetWaitCursor();
  TreeProcs::MoveTreeLevel();
  bool ok = false;
  switch (level) {
    case 0: ok = ForAll::InRoot(h.ViveroRoot, &RecomputeGroup, nullptr); break;
    case 1: ok = RecomputeGroup(group, nullptr); break;
    case 2: ok = RecomputeSeries(group, series, nullptr); break;
    default: Alert::OK(Strings::CStr::Z("Selection must be Root, Group, or Series.")); break;
  }
  if (ok) TreeProcs::MoveLeft(level);
  // No sweep of the walk counts as shown: the target is drawn afresh, as
  // the first display of its series.
  Display::Last.Valid = false;
  Display::Last.SweepComplete = false;
  state.OnlyMarked = false;
  state.MarkedIteration = false;
  Display::FlushTraces();
  Display::Wipe();
  TreeProcs::UpdateTreeWindow();
  (void)TreeProcs::ShowTarget();  // FALSE only when no target is open: nothing to show
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

// ---------------------------------------------------------------------------
// Channel checks
// ---------------------------------------------------------------------------

namespace {

// The reverse of ChannelAt: it compares addresses, not contents, and returns 0 for a channel that
// does not belong to the sequence.
int32_t PositionOf(StimulationRecord* sequence, const ChannelRecord* channel) {
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i)
    if (ChannelAt(sequence, i) == channel) return i;
  return 0;
}

}  // namespace

// Tests whether a channel can drive the cycle: it needs the camera flag for imaging or the
// wavelength flag for photometry, and enough segments. tooFew is set here but not cleared, so the
// caller must clear it first.
bool ValidDASource(ChannelRecord* channel, bool& tooFew, Strings::Str text) {
  const char* mode;
  uint16_t bit;
  if (Setup::Settings.ImagingKind != 0) {
    mode = "Imaging";
    bit = CheckStim::kCameraTrigger;
  } else if (Setup::Settings.PhotoKind != 0) {
    mode = "Photometry";
    bit = CheckStim::kWavelength;
  } else {
    return false;
  }
  Strings::Assign(text, Strings::CStr::Z(mode));
  if (channel == nullptr || (channel->StimToDacFlags & bit) == 0) return false;
  if (PhotometryPgf::EnoughSegments(channel)) {
    Strings::Clear(text);
    return true;
  }
  tooFew = true;
  Say(text, std::string(mode) + ": The stimulus has " + Num(PhotometryPgf::SegmentCount(channel)) +
                " segments but requires at least " + Num(channel->PhotoCycleSegments) + ".");
  return false;
}

// Looks for the DA channel behind a photometry channel, trying the linked one first. A search that
// succeeds also changes the channel's LinkedChannel to the one found.
bool FindDASource(StimulationRecord* sequence, ChannelRecord* channel, ChannelRecord*& da, bool& tooFew, bool search,
                  Strings::Str text) {
  da = nullptr;
  tooFew = false;
  ChannelRecord* linked = ChannelAt(sequence, channel->LinkedChannel);
  if (ValidDASource(linked, tooFew, text)) {
    da = linked;
    return true;
  }
  // If the linked channel is the right one but has too few segments, no search follows: the user
  // gets that message instead of a silent switch to another channel.
  if (!tooFew && search) {
    for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
      // Cleared for each candidate, so that one short channel does not hide the result of the
      // next.
      tooFew = false;
      ChannelRecord* c = ChannelAt(sequence, i);
      if (ValidDASource(c, tooFew, text)) {
        channel->LinkedChannel = i;
        da = c;
        return true;
      }
    }
  }
  if (!tooFew) {
    const std::string word = Setup::Settings.ImagingKind != 0 ? std::string("Wavelength") : std::string(Title);
    Say(text, "DA channel with activated \"use for " + word + "\" not found!");
  }
  return false;
}

bool ValidADSource(const ChannelRecord* channel, int32_t kind) {
  return channel != nullptr && channel->PhotoChannel == kind;
}

// Adds up the first n segments, which gives the end of segment n measured from the start of the
// cycle. It stops at the first segment that does not exist.
double GetTotDuration(StimulationRecord* sequence, ChannelRecord* channel, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    StimSegmentRecord* s = PhotometryPgf::Segment(channel, i);
    if (s == nullptr) break;
    sum += StimDecode::SegmentDuration(1, sequence, channel, s);
  }
  return sum;
}

// Derives the recording settings of a photometry channel from its DA channel, such that each cycle
// yields one compressed point.
bool SetPhotoDefaults(StimulationRecord* sequence, ChannelRecord* channel, Strings::Str text) {
  ChannelRecord* da = ChannelAt(sequence, channel->LinkedChannel);
  const double t = sequence->SampleInterval;
  double length = 0.0;
  if (da == nullptr || !PhotometryPgf::GetCycleLength(sequence, da, false, length, text)) return false;
  // A sample interval of 0 makes the quotient infinite or NaN, which Round turns into 0, so the
  // test below refuses it. A cycle of 20 ms at 0.1 ms gives a factor of 200.
  const int32_t factor = Round(length / t);
  if (!(t > 0.0) || factor < 1) {
    Say(text, std::string(Title) + ": the cycle is shorter than one sample interval.");
    return false;
  }
  channel->CompressionFactor = factor;
  channel->CompressionMode = 3;
  channel->CompressionSkip = 0;
  channel->CompressionOffset = 0;
  Strings::Clear(channel->AdcUnit);
  channel->LeakStoreMode = 0;
  const int32_t kind = channel->PhotoChannel;
  if (kind == 4 || kind == 5) {
    // Ratio and calcium are computed from other traces, so they do not take the photometry input.
    channel->AdcKind = 4;
    channel->AdcChannel = 0;
    if (kind == 5) Strings::Assign(channel->AdcUnit, Strings::CStr::Z("M"));
  } else {
    channel->AdcKind = 1;
    channel->AdcChannel = params.Adc1Signal;
    StimSegmentRecord* s = PhotometryPgf::Segment(da, kind);
    const double d = s != nullptr ? StimDecode::SegmentDuration(1, sequence, da, s) : 0.0;
    const double total = GetTotDuration(sequence, da, kind);
    // Leaves the samples of the segment less its dead time. With two 10 ms segments, a dead time
    // of 2 ms and 0.1 ms samples, (20 - 8) / 0.1 = 120 of the 200 samples are skipped and 80 are
    // used.
    channel->CompressionSkip = Round((length - (d - params.DeadTime)) / t);
    // Shifts the window so that it ends with the segment. In the same example W1 ends at 10 ms and
    // gets (10 - 20) / 0.1 = -100, while W2 ends with the cycle and gets 0.
    channel->CompressionOffset = Round((total - length) / t);
  }
  return true;
}

// Checks a photometry channel and, when it passes, also writes its link and recording settings, so
// the sequence can change even though the name speaks of a check.
bool CheckPhotoChannel(StimulationRecord* sequence, ChannelRecord* channel, bool properties, bool search,
                       Strings::Str text) {
  Strings::Clear(text);
  if (sequence == nullptr || channel == nullptr) return false;
  const int32_t kind = channel->PhotoChannel;
  const int32_t p = PositionOf(sequence, channel);
  if (kind == 4 || kind == 5) {
    int32_t w2 = 0;
    // Ratio and calcium need W1 and W2 earlier in the sequence, in that order. A channel that is
    // not part of the sequence has position 0, so the loop finds nothing and the channel is
    // refused.
    for (int32_t i = 1; i < p && w2 == 0; ++i)
      if (ValidADSource(ChannelAt(sequence, i), 2)) w2 = i;
    if (w2 == 0) {
      Say(text, "Preceding \"Photo_W2\" channel not found!");
      return false;
    }
    bool w1 = false;
    for (int32_t i = 1; i < w2 && !w1; ++i) w1 = ValidADSource(ChannelAt(sequence, i), 1);
    if (!w1) {
      Say(text, "\"Photo_W1\" channel must precede \"Photo_W2\"!");
      return false;
    }
  }
  ChannelRecord* da = nullptr;
  bool tooFew = false;
  if (!FindDASource(sequence, channel, da, tooFew, search, text)) return false;
  if (properties && da->PhotoCycleSegments < 1) {
    Say(text, std::string(Title) + " Properties of the DA-channel are not defined!");
    return false;
  }
  // The number of a wavelength is also the number of its segment, so W3 needs at least three
  // segments.
  if (kind >= 1 && kind <= 3 && PhotometryPgf::SegmentCount(da) < kind) {
    Say(text, "The stimulus has " + Num(PhotometryPgf::SegmentCount(da)) + " segments but \"Photo_W" + Num(kind) +
                  "\" requires at least " + Num(kind) + ".");
    return false;
  }
  channel->LinkedChannel = PositionOf(sequence, da);
  return SetPhotoDefaults(sequence, channel, text);
}

bool ValidPhotoChannel(StimulationRecord* sequence, ChannelRecord* channel, bool search, Strings::Str text) {
  Strings::Clear(text);
  // A channel without a photometry kind has nothing to check and passes.
  if (!IsPhotoChannel(channel)) return true;
  return CheckPhotoChannel(sequence, channel, true, search, text);
}

// Turns a channel into a photometry channel of the given kind, each kind being allowed once per
// sequence, and puts the channel back when the checks refuse it.
bool SetPhotoChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t kind, bool alert) {
  if (kind < 1 || kind > 5 || sequence == nullptr || channel == nullptr) return false;
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    ChannelRecord* c = ChannelAt(sequence, i);
    if (c != channel && ValidADSource(c, kind)) {
      if (alert) Alert::OK(Strings::CStr::Z("Photometry: there is already a Photo Channel of this type!"));
      return false;
    }
  }
  char text[80] = {};
  ChannelRecord* da = nullptr;
  bool tooFew = false;
  if (!FindDASource(sequence, channel, da, tooFew, true, text)) {
    Alert::OK(text);
    return false;
  }
  // Copied after the search, so a link to the DA channel found there remains even when the change
  // is undone.
  const ChannelRecord before = *channel;
  const int32_t cycles = da->PhotoCycles, segments = da->PhotoCycleSegments;
  const uint8_t adapt = da->PhotoAdaptLength;
  // The kind must be stored before the check, which reads it from the channel.
  channel->PhotoChannel = kind;
  const bool fresh = da->PhotoCycleSegments < 1;
  if (fresh) {
    // A DA channel without a cycle definition starts with two segments per cycle, enough for W1
    // and W2. The properties window is shown afterwards so that the user can complete it.
    da->PhotoCycleSegments = 2;
    da->PhotoCycles = 0;
    da->ImagingRows = 0;
    da->ImagingBinning = 0;
    da->PhotoAdaptLength = 1;
  }
  if (CheckPhotoChannel(sequence, channel, false, true, text)) {
    if (fresh) PhotometryPgf::Show();
    return true;
  }
  Alert::OK(text);
  da->PhotoCycles = cycles;
  da->PhotoCycleSegments = segments;
  da->PhotoAdaptLength = adapt;
  *channel = before;
  return false;
}

bool ValidStimChannel(ChannelRecord* channel, Strings::Str text) {
  Strings::Clear(text);
  if (channel == nullptr || (channel->StimToDacFlags & CheckStim::kWavelength) == 0) return false;
  // A channel whose DacKind is 0 skips the output test and is judged by its segments alone.
  if (channel->DacKind != 0) {
    bool ok = true;
    if (Kind() == 1 || Kind() == 4) {
      if (channel->DacKind != 1 || channel->DacChannel != params.DacFilter) {
        // The output is corrected but the call still reports failure, so the user learns of the
        // change. A repeated call finds the right channel and goes on to the segment test.
        channel->DacKind = 1;
        channel->DacChannel = params.DacFilter;
        ok = false;
      }
    } else if (Kind() == 2 || Kind() == 3) {
      if (channel->DacKind != 2) {
        channel->DacKind = 2;
        channel->DacChannel = 0;
        ok = false;
      }
    }
    if (!ok) {
      Say(text, "Photometry: Incorrect DA-channel!");
      return false;
    }
  }
  if (PhotometryPgf::SegmentCount(channel) < channel->PhotoCycleSegments) {
    Say(text, "Photometry: The stimulus has " + Num(PhotometryPgf::SegmentCount(channel)) +
                  " segments but requires at least " + Num(channel->PhotoCycleSegments) + ".");
    return false;
  }
  return true;
}

}  // namespace Photometry
