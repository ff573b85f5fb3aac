#include "sim/start/SimStart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/VrlPollWait.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Qor9Init.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/others/QorInit.h"
#include "base/Checksum.h"
#include "base/RealTime.h"
#include "base/SingleBlockFile.h"
#include "platform/HostLibrary.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "records/StimBase.h"
#include "base/TellTaleFile.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimRun.h"
#include "protocols/ProtRun.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/PathSim.h"
#include "sim/amplifier/PhotoRig.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/Model8Headstage.h"
#include "sim/amplifier/OutsideAmp.h"
#include "sim/amplifier/ProbeCells.h"
#include "sim/amplifier/SimQor8.h"
#include "sim/amplifier/SivrSim.h"
#include "ui/windows/Alert.h"
#include "sim/hid/SimQor800.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "sim/start/SimCellFile.h"
#include "sim/start/SimFixture.h"
#include "sim/vrl/VrlSimControl.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"

namespace SimStart {

namespace {

constexpr uint8_t kTwoElectrodeChoice = 0;  // the configuration's amplifier choice of the clamp

// The start's word on the rig it found, on the terminal and in the
// Notebook. The amplifier found before the configuration is read may leave
// again when the configuration names another (AfterConfiguration): its
// line waits until then, so that the one line said names the rig the run
// has.
std::string gFoundLine;

void Say(const std::string& line) {
  TermIO::WriteLine(Strings::CStr::Of(line));
  std::fprintf(stderr, "-SIMULATE: %s\n", line.c_str());  // also for a run without a window
}

void SayWhatWasFound() {
  if (!gFoundLine.empty()) Say(gFoundLine);
  gFoundLine.clear();
}

// The rig's cables from the outputs to the inputs the amplifier leaves
// free: each analog input reads the output of its own number (modulo 4) as
// the user numbers them. The interface's own loop-back goes by the board's
// input order, which the program's channel mapping interleaves behind the
// model-10 board (AD-1 is the board's input 4): there AD-1 read DA-0. The
// last value of each output, and the board inputs of the amplifier's
// monitors, which the cell answers.
int16_t gLastOutput[4] = {};
int32_t gMonitorInputs[3] = {-1, -1, -1};

bool IsMonitorInput(int32_t input) {
  return std::find(std::begin(gMonitorInputs), std::end(gMonitorInputs), input) != std::end(gMonitorInputs);
}

// AD-1 is the exception: it carries the photometry set-up's photodiode
// (PhotoRig), which sees the light of the monochromator that DA-1 drives.
constexpr int32_t kPhotodiodeInput = 1, kMonochromatorOutput = 1;

int16_t Photodiode(int32_t output) {
  const double control = gLastOutput[output] / VrlBase::DacUnitsPerVolt[kMonochromatorOutput];
  const double units = std::round(PhotoRig::Detector(control) * VrlBase::AdcUnitsPerVolt[kPhotodiodeInput]);
  return static_cast<int16_t>(std::clamp(units, -32768.0, 32767.0));
}

int16_t CabledRigInput(int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input >= 0 && input < 8 && !IsMonitorInput(input)) {
    for (int32_t n = 0; n < 8; ++n) {
      if (Vrl::AdcMappings[n] != input) continue;
      const int32_t output = Vrl::DacMappings[n % 4];
      if (output < 0 || output >= 4) return loopback;
      return n == kPhotodiodeInput ? Photodiode(output) : gLastOutput[output];
    }
  }
  return AmplCell::Input(kind, input, loopback, time);
}

// The interface's analog outputs reach the model cell (a zap breaks in),
// the board model behind the board (its calibration and self-test) and
// the rig's cables.
void AnalogOutputs(void* context, int32_t kind, int32_t output, int16_t value, double time) {
  if (output >= 0 && output < 4) gLastOutput[output] = value;
  // While the fixture is on the probe the cell is off it: the outputs reach
  // the fixture only (a self-test's pulses break no sealed patch).
  if (SimFixture::CellOnProbe()) AmplCell::AnalogOutput(context, kind, output, value, time);
  BoardSim::AnalogOutput(context, kind, output, value, time);
}

MacEnv::StartProc gNext = nullptr;
char gLibrary[256] = {};
bool gAmplifier = false;
// The configuration's choices of the model-8 line (its "ActiveAmpl" values).
constexpr uint8_t kModel8Choice = 5, kModel8SecondChoice = 6;
// The choices from which on the program controls no amplifier (model 7, the
// outside amplifiers, a generic one), and the value of no choice at all.
constexpr uint8_t kFirstUncontrolledChoice = 7, kNoChoice = 10;

// The control calls of the board simulator that the start needs.
struct BoardSimulator {
  VrlSim_Reset_t reset = nullptr;
  VrlSim_SetVirtualClock_t setVirtualClock = nullptr;
  VrlSim_Advance_t advance = nullptr;
  VrlSim_Now_t now = nullptr;
  VrlSim_FollowClock_t followClock = nullptr;
  VrlSim_SetDigitalListener_t setListener = nullptr;
  VrlSim_SetInputSource_t setSource = nullptr;
  VrlSim_SetAnalogListener_t setAnalogListener = nullptr;
  VrlSim_SetRacks_t setRacks = nullptr;
  VrlSim_SetStartListener_t setStartListener = nullptr;
  bool Complete() const {
    return reset && setVirtualClock && advance && now && followClock && setListener && setSource;
  }
};
BoardSimulator gSim;

// The board's clock and the program's. While no series acquires, the
// board's clock steps kIdleStep at each look at its sample count, which
// lets the amplifier's bursts and automatic compensations complete at once
// and alike on every machine. While a series acquires, it follows the
// program's sweep clock (the wall clock, or whatever clock the sweep cycle
// was given) and nothing else: a sweep takes the time it records, a
// recording stopped at a moment holds the samples up to that moment, and a
// look that finds the program's clock where it was finds no new samples
// (the program goes on with its pass instead of being handed time that has
// not passed). Each look catches up at most kMaxCatchUp: a machine slower
// than real time at simulating the samples (the model cell runs once per
// sample) lets the board fall behind instead of having ever more to produce
// at each look, and a pass away for seconds (a dialog) costs a quarter of a
// second of samples, not all of them.
constexpr double kMaxCatchUp = 0.25;
constexpr double kIdleStep = 1e-3;

// The clock the board follows: kIdleStep a look while no series acquires,
// the program's sweep clock while one does. A series' first look takes
// note of the program's clock without moving (the board's start does too).
double gBoardClock = 0.0;
double gLastProgramTime = 0.0;
bool gFollowingSeries = false;
// "Clock = Fast" (a cell file's): the program's clocks are the simulator's
// (FastClock), the wall clock plus the time it skipped: each look at the
// board's sample count while a series acquires skips kFastStep, and a wait
// of the program's sweep cycle skips its time instead of passing it. The
// board follows that clock as it follows the wall clock otherwise, so a
// series' samples come as fast as the program reads them, at most
// kFastStep of them a look; the program's waits outside a series (the
// dialogs, the windows, the protocols' events between series) pass in wall
// time.
constexpr double kFastStep = 0.1;
bool gFast = false;
double gSkipped = 0.0;
double FastClock() { return RealTime::GetTime() + gSkipped; }
void FastWait(double seconds) {
  if (seconds > 0) gSkipped += seconds;
}
struct ProgramClocks {
  StimRun::ClockProc stimClock = nullptr;
  StimRun::WaitProc stimWait = nullptr;
  ProtRun::ClockProc protClock = nullptr;
  GapFree::ClockProc gapFreeClock = nullptr;
  GapFree::WaitProc gapFreeWait = nullptr;
};
ProgramClocks gProgramClocks;
// The program's clocks on the simulator's, for the run; Restore gives their
// own back.
void UseTheFastClock() {
  gProgramClocks = {StimRun::Clock, StimRun::Wait, ProtRun::Clock, GapFree::Clock, GapFree::Wait};
  gSkipped = 0.0;
  gFast = true;
  StimRun::Clock = &FastClock;
  StimRun::Wait = &FastWait;
  ProtRun::Clock = &FastClock;
  GapFree::Clock = &FastClock;
  GapFree::Wait = &FastWait;
}
void RestoreTheProgramsClocks() {
  if (!gFast) return;
  StimRun::Clock = gProgramClocks.stimClock;
  StimRun::Wait = gProgramClocks.stimWait;
  ProtRun::Clock = gProgramClocks.protClock;
  GapFree::Clock = gProgramClocks.gapFreeClock;
  GapFree::Wait = gProgramClocks.gapFreeWait;
  gFast = false;
}

double BoardClock(void*) {
  if (!StimBase::State.Acquiring || StimRun::Clock == nullptr) {
    gFollowingSeries = false;
    gBoardClock += kIdleStep;
    return gBoardClock;
  }
  if (gFast && gFollowingSeries) gSkipped += kFastStep;
  const double t = StimRun::Clock();
  if (gFollowingSeries && t > gLastProgramTime) gBoardClock += t - gLastProgramTime;
  gLastProgramTime = t;
  gFollowingSeries = true;
  return gBoardClock;
}

void SteppingClock() {
  gSim.followClock(nullptr, nullptr, 0.0);
  gSim.setVirtualClock(1, kIdleStep);
}

// The board's clock moves by the clock it follows only (BoardClock): its
// own step is off.
void FollowTheProgramsClock() {
  gSim.setVirtualClock(1, 0.0);
  gFollowingSeries = false;
  gSim.followClock(&BoardClock, nullptr, kMaxCatchUp);
}

std::string LibraryPath() {
  if (gLibrary[0] != 0) return gLibrary;
  std::string home;
  if (!HostSystem::HomeFolder(home)) return "libVrl.so";
  return home + (home.empty() || home.back() != '/' ? "/" : "") + "libVrl.so";
}

// Loads the board simulator (the same copy the front loads afterwards) and
// binds its control calls.
HostLibrary::Library* gLoaded = nullptr;

bool LoadBoardSimulator(const std::string& path) {
  HostLibrary::Library* library = HostLibrary::Load(path.c_str());
  if (library == nullptr) return false;
  gLoaded = library;
  gSim.reset = reinterpret_cast<VrlSim_Reset_t>(HostLibrary::Find(library, "VrlSim_Reset"));
  gSim.setVirtualClock = reinterpret_cast<VrlSim_SetVirtualClock_t>(HostLibrary::Find(library, "VrlSim_SetVirtualClock"));
  gSim.advance = reinterpret_cast<VrlSim_Advance_t>(HostLibrary::Find(library, "VrlSim_Advance"));
  gSim.now = reinterpret_cast<VrlSim_Now_t>(HostLibrary::Find(library, "VrlSim_Now"));
  gSim.followClock = reinterpret_cast<VrlSim_FollowClock_t>(HostLibrary::Find(library, "VrlSim_FollowClock"));
  gSim.setListener =
      reinterpret_cast<VrlSim_SetDigitalListener_t>(HostLibrary::Find(library, "VrlSim_SetDigitalListener"));
  gSim.setSource = reinterpret_cast<VrlSim_SetInputSource_t>(HostLibrary::Find(library, "VrlSim_SetInputSource"));
  gSim.setAnalogListener =
      reinterpret_cast<VrlSim_SetAnalogListener_t>(HostLibrary::Find(library, "VrlSim_SetAnalogListener"));
  gSim.setRacks = reinterpret_cast<VrlSim_SetRacks_t>(HostLibrary::Find(library, "VrlSim_SetRacks"));
  gSim.setStartListener =
      reinterpret_cast<VrlSim_SetStartListener_t>(HostLibrary::Find(library, "VrlSim_SetStartListener"));
  return gSim.Complete() && gSim.setAnalogListener != nullptr && gSim.setStartListener != nullptr;
}

// The run's cells: the defaults (the patch-clamp cell sealed on the cell),
// or what a cell file on the command line (ending ".cell") gives.
SimCellFile::Cells gCells;
std::string gCellFile;  // the cell file named on the command line (empty: none)

// The rig's cabling for an amplifier of the model-8 line, as its manual
// asks: the configured stimulus output drives the amplifier's external
// command input, its voltage monitor goes to the configured voltage input
// and its current output to the configured current input. The interface
// simulator loops each output back to fixed inputs; the cabling keeps the
// last value of each output and hands the stimulus output's value to the
// amplifier's simulator as what its monitor input sees. The headstage
// (Model8Headstage) carries the run's cell: the stimulus output's values
// drive it, and the current input reads its current output.
struct Cabling {
  int32_t vmonInput = -1;
  int16_t outputs[4] = {};
  VrlSim_InputSource device = nullptr;
  void (*attachMonitor)(int32_t input) = nullptr;  // tells the amplifier where its monitor goes
};
Cabling gCabling;

void CabledOutput(void*, int32_t, int32_t channel, int16_t value, double time) {
  if (channel >= 0 && channel < 4) gCabling.outputs[channel] = value;
  Model8Headstage::Output(channel, value, time);
}

// The channels are read from the configuration at each sample: the
// amplifier's start-up may choose them after the cables were laid.
int16_t CabledInput(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  const Setup::SettingsRecord& c = Setup::Settings;
  const int32_t stim = c.HoldOut >= 0 && c.HoldOut < VrlBase::kDacCodes ? Vrl::DacMappings[c.HoldOut] : -1;
  const int32_t vmon = c.VoltageIn >= 0 && c.VoltageIn < VrlBase::kAdcCodes ? Vrl::AdcMappings[c.VoltageIn] : -1;
  const int32_t imon = c.CurrentIn >= 0 && c.CurrentIn < VrlBase::kAdcCodes ? Vrl::AdcMappings[c.CurrentIn] : -1;
  if (vmon != gCabling.vmonInput) {
    gCabling.vmonInput = vmon;
    if (gCabling.attachMonitor != nullptr) gCabling.attachMonitor(vmon);
  }
  Model8Headstage::SetCommandOutput(stim);
  if (input == imon && input != vmon && Model8Headstage::Attached()) return Model8Headstage::CurrentOutput(time);
  if (input == vmon && stim >= 0 && stim < 4) loopback = gCabling.outputs[stim];
  return gCabling.device != nullptr ? gCabling.device(context, kind, input, loopback, time) : loopback;
}

// What the amplifier of the model-8 line holds for its headstage.
Model8Headstage::Front Model8Front() {
  Model8Headstage::Front f;
  f.gain = SimQor8::CurrentGain();
  f.filterHz = SimQor8::FilterHz();
  f.currentClamp = SimQor8::CurrentClamp();
  f.vcSensitivity = SimQor8::VCSensitivity();
  f.ccSensitivity = SimQor8::CCSensitivity();
  return f;
}

// The model 800's: its gain in mV/pA, its filter in Hz, "cc" its current
// clamp; its external command at 0.1 V per volt in voltage clamp, in
// current clamp 10 nA per volt up to 0.2 mV/pA and 100 pA per volt above.
Model8Headstage::Front Model800Front() {
  const SimQor800::Settings& a = SimQor800::State();
  Model8Headstage::Front f;
  f.gain = a.gain * 1e9;
  f.filterHz = a.filter;
  f.currentClamp = a.mode == "cc";
  f.vcSensitivity = 0.1;
  f.ccSensitivity = a.gain <= 0.2 ? 1e-8 : 1e-10;
  return f;
}

void CableModel8Line(VrlSim_InputSource device, VrlSim_DigitalListener listener, void (*attachMonitor)(int32_t),
                     Model8Headstage::FrontProc front) {
  gCabling = Cabling{};
  // The run's cell on the headstage, read through the Vrl18's converters.
  AmplCell::Params cell = gCells.patch;
  const PathSim::Timing timing = PathSim::TimingOfKind(VrlBase::kVrl18);
  cell.delay = timing.delay;
  cell.inputTau = timing.inputTau;
  cell.outputTau = timing.outputTau;
  Model8Headstage::Attach(cell, front, VrlBase::DacUnitsPerVolt[0], VrlBase::AdcUnitsPerVolt[0],
                          std::max(timing.delay, 0.0));
  gCabling.device = device;
  gCabling.attachMonitor = attachMonitor;
  gSim.setListener(listener, nullptr);
  gSim.setAnalogListener(&CabledOutput, nullptr);
  gSim.setSource(&CabledInput, nullptr);
}

void AttachModel800Monitor(int32_t input) { SimQor800::AttachStimPath(input); }
void AttachModel8Monitor(int32_t input) { SimQor8::SetVMonitor(input, 1.0); }

void TakeTheSecondCellOff();

// The board found at start leaves the command port: its fixture and the
// model cells' answers go, and the amplifier is shut down.
void TakeTheBoardOff() {
  gFoundLine.clear();
  TakeTheSecondCellOff();
  SimFixture::Remove();
  QorInit::ShutdownHardware();
  AmplSim::SetAnswer(nullptr);
}

// Nothing listens to the interface's outputs or answers its inputs: they
// read their loop-back.
void UnplugTheInterface() {
  gSim.setListener(nullptr, nullptr);
  gSim.setSource(nullptr, nullptr);
  gSim.setAnalogListener(nullptr, nullptr);
  gSim.setStartListener(nullptr, nullptr);
}

// The amplifier's waits move the simulator's clock instead of the host's.
void Wait(double seconds) {
  if (gSim.advance != nullptr && seconds > 0) gSim.advance(seconds);
}

// While no series acquires, the board's clock moves on by its step at
// every look at its sample count (SteppingClock, BoardClock): the time
// between two looks of a burst passes in that step, and the next look
// follows at once. While one acquires, the board follows the program's
// sweep clock, so the wait passes on that clock.
void BetweenLooks(double seconds) {
  if (StimBase::State.Acquiring && StimRun::Wait != nullptr) StimRun::Wait(seconds);
}

// The boards of the model-9/10 line the simulated rig can carry, each on
// the interface it is cabled to (the configuration's choice, the
// amplifier's kind, the interface and the version letter of its board).
struct Board {
  uint8_t choice;
  Q9Types::Q9AmplKind kind;
  VrlBase::BoardType interface;
  char letter;
};
constexpr Board kModel10Plus{2, Q9Types::kModel10Plus, VrlBase::kVrl18, 'Q'};
constexpr Board kModel10{3, Q9Types::kModel10, VrlBase::kVrl1600, 'U'};
// The model 9 on its Vrl16: a board without an EEPROM, whose letter the
// start-up measures ('B': neither the x64 stage nor the probe-offset DAC on
// the channels it looks at) and whose calibration it reads from files.
constexpr Board kModel9{4, Q9Types::kModel9, VrlBase::kVrl16, 'B'};

// The simulated boards' filter 2 is the later design (its frequency
// linear in the section DACs), which their calibration records say.
constexpr uint8_t kFilter2Design = 2;

// The Vrl1600's racks as the board simulator has them, Mdk 1600 racks
// (their serial numbers' upper 16 bits 840), and the serial number of the
// model-10 board in the second rack.
constexpr uint32_t kRack1Serial = 840u << 16 | 17, kRack2Serial = 840u << 16 | 18;
constexpr const char* kSecondRackSerial = "100002";
// The second rack's multiplexer input: AD-15 (its board's AD-7 + 8), which
// the interface's remapping of the rack's inputs leaves in its place.
constexpr int32_t kSecondRackMuxInput = 15;

// The calibration date of the rig's boards: the cell file's, whole (it may
// fill the record's sixteen bytes), or the day of the run.
void DateTheCalibration() {
  char(&date)[sizeof Q9Scale::Scale.CalibrationDate] = Q9Scale::Scale.CalibrationDate;
  if (gCells.calibrated.empty()) {
    RealTime::ToAltDate(RealTime::GetTime(), date, false, false);
    return;
  }
  std::memset(date, 0, sizeof date);
  std::memcpy(date, gCells.calibrated.data(), std::min(gCells.calibrated.size(), sizeof date));
}

// A calibration file image as a writer on the cell file's calibration day
// left it: that date (its first 12 characters, zero-filled) in the header,
// and the header's check sum over the image again.
void DateTheFile(std::vector<uint8_t>& image) {
  constexpr size_t kDate = 30, kSum = 276;
  if (gCells.calibrated.empty() || image.size() < static_cast<size_t>(SingleBlockFile::HeaderSize)) return;
  std::memset(image.data() + kDate, 0, SingleBlockFile::DateLength);
  std::memcpy(image.data() + kDate, gCells.calibrated.data(),
              std::min(gCells.calibrated.size(), static_cast<size_t>(SingleBlockFile::DateLength)));
  std::memset(image.data() + kSum, 0, 4);
  const uint32_t sum = Checksum::Sum8(image.data(), static_cast<int32_t>(image.size()));
  std::memcpy(image.data() + kSum, &sum, 4);  // in this machine's byte order, as the file's writer
}

// The model 10 Plus boards of the unit (one, or two behind probe
// selectors of `positions` positions): the version text (with the board
// count when there are more) and the calibration records, made now from
// the nominal calibration and dated today, on every board; each selector's
// identification in its EEPROM. With `secondRack`, one board of the same
// letter in the interface's second rack, a unit of its own (serial number
// kSecondRackSerial), its EEPROM holding the same records.
void BuildBoards(int32_t boards, int32_t positions, char letter = 'Q', bool secondRack = false) {
  AmplSim::Reset();
  AmplSim::SetBoardsPresent(0, boards);
  AmplSim::SetBoardsPresent(1, secondRack ? 1 : 0);
  std::string version = std::string("100001") + letter;
  if (boards > 1) version += static_cast<char>('0' + boards);
  Q9Scale::LoadDefaults();
  DateTheCalibration();
  Q9Scale::Scale.Filter2Kind = kFilter2Design;
  // The one board stands at the fixture's board model: its record has the
  // filter-2 offset DAC code that nulls that board's monitors, as a
  // factory calibration of the board finds it.
  if (boards == 1) Q9Scale::Scale.Filter2OffsetDac = Q9Scale::Scale.Filter2OffsetDac2 = SimFixture::kFilter2OffsetNull;
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  std::vector<uint8_t> scale(Q9EEPROM::kScaleRecordBytes), cfast(Q9EEPROM::kCFastRecordBytes);
  Q9EEPROM::BuildScaleRecord(scale.data());
  Q9EEPROM::BuildCFastRecord(cfast.data());
  for (int32_t b = 0; b < boards; ++b) {
    AmplSim::StoreVersion(0, b, version.c_str());
    // the simulated board's own page sizes: a record built to fit
    (void)AmplSim::StoreRecord(0, b, 4, scale.data(), static_cast<int32_t>(scale.size()), false);
    // the simulated board's own page sizes: a record built to fit
    (void)AmplSim::StoreRecord(0, b, 20, cfast.data(), static_cast<int32_t>(cfast.size()), false);
    if (positions > 1) {
      // serial number, version letter, one block, positions
      const int32_t p = std::clamp(positions, 0, 99);
      const std::string id = "SIM00" + std::to_string((b + 1) % 10) + "A01x" + static_cast<char>('0' + p / 10) +
                             static_cast<char>('0' + p % 10);
      AmplSim::SetSelectorId(0, b, id.c_str());
    }
  }
  if (secondRack) {
    AmplSim::StoreVersion(1, 0, (std::string(kSecondRackSerial) + letter).c_str());
    // Both built to fit the simulated board's own page sizes, as the first rack's.
    (void)AmplSim::StoreRecord(1, 0, 4, scale.data(), static_cast<int32_t>(scale.size()), false);  // fits
    (void)AmplSim::StoreRecord(1, 0, 20, cfast.data(), static_cast<int32_t>(cfast.size()), false);  // fits
  }
  Q9Scale::LoadDefaults();
}

// Behind probe selectors the amplifier takes each probe's calibration from
// files ("SCALE-<serial>.QOR", ".QO2" for the second board, "_<position>"
// from position 2 on; "CFAST-..." alike), and so does a board without an
// EEPROM (the model 9's, without a serial number: "SCALE.QOR"): the
// nominal calibration of the day for the board's letter, written by the
// program's own file writer into a folder of the run's own that the
// start-up is pointed to and that goes when the simulated rig does.
std::filesystem::path gCalibrationFolder;

void WriteCalibrationFiles(int32_t boards, int32_t positions, const std::string& serial, char letter) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  for (int32_t n = 0; n < 1000 && gCalibrationFolder.empty(); ++n) {
    const fs::path candidate = base / ("torvane-simulated-probes-" + std::to_string(n));
    if (fs::create_directory(candidate, error)) gCalibrationFolder = candidate;
  }
  if (gCalibrationFolder.empty()) return;
  Q9Scale::LoadDefaults();
  DateTheCalibration();
  Strings::AssignStd(Q9Scale::Scale.CalibrationSerial, serial);
  Q9Scale::Scale.CalibrationBoardVersion = static_cast<uint8_t>(letter);
  Q9Scale::Scale.Filter2Kind = kFilter2Design;
  const uint8_t* image = nullptr;
  int32_t length = 0;
  std::vector<uint8_t> scale, cfast;
  if (Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length)) scale.assign(image, image + length);
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  if (Q9ScaleFiles::CFastToFile(Q9Auto::CFastTable, image, length)) cfast.assign(image, image + length);
  DateTheFile(scale);
  DateTheFile(cfast);
  Q9Scale::LoadDefaults();
  for (int32_t b = 0; b < boards; ++b) {
    for (int32_t p = 1; p <= positions; ++p) {
      std::string extension = b == 0 ? ".QOR" : ".QO" + std::to_string(b + 1);
      if (p > 1) extension += "_" + std::to_string(p);
      const std::string serialPart = serial.empty() ? "" : "-" + serial;
      for (const auto& [stem, bytes] : {std::pair{"SCALE", &scale}, std::pair{"CFAST", &cfast}}) {
        std::ofstream out(gCalibrationFolder / (stem + serialPart + extension), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      }
    }
  }
  Strings::AssignStd(Q9Init::ScaleFileName, (gCalibrationFolder / "SCALE").string());
}

void RemoveCalibrationFiles() {
  if (gCalibrationFolder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(gCalibrationFolder, error);
  gCalibrationFolder.clear();
}

int32_t MappedAdc(int32_t adc) { return adc >= 0 && adc < VrlBase::kAdcCodes ? Vrl::AdcMappings[adc] : -1; }
int32_t MappedDac(int32_t dac) { return dac >= 0 && dac < VrlBase::kDacCodes ? Vrl::DacMappings[dac] : -1; }


// The run's cells take the current path of a board of version `letter`
// (filter 1's design by the letter, the output stage of a model 9) and the
// converters' timing of the interface it is cabled to (its DA-to-AD delay
// and its input and output filters).
void FitCellToBoard(AmplCell::Params& cell, char letter, bool model9, int32_t interfaceKind) {
  const PathSim::Timing timing = PathSim::TimingOfKind(interfaceKind);
  cell.filterGeneration = AmplCell::FilterGenerationOf(letter);
  cell.model9 = model9;
  cell.delay = timing.delay;
  cell.inputTau = timing.inputTau;
  cell.outputTau = timing.outputTau;
}

void FitCellsToBoard(char letter, bool model9, int32_t interfaceKind) {
  for (AmplCell::Params* cell : {&gCells.patch, &gCells.electrochemical})
    FitCellToBoard(*cell, letter, model9, interfaceKind);
}

// The model cell on the headstage of the board whose state `s` is: its
// current path is that board's (filter 1's design by its version letter,
// the output stage of a model 9), the converters' timing that of the
// interface the board is cabled to (its DA-to-AD delay and its input and
// output filters); the cell answers the interface input that carries the
// board's current monitor (the Vrl18 samples its inputs in its own order)
// and takes the stimulus DA's volts through the board's stimulus scaling.
// The monitor's AD channel.
int32_t PutCellOnBoard(const Q9Types::Q9StateRecord& s) {
  FitCellsToBoard(static_cast<char>(s.BoardVersion), s.AmplKind == Q9Types::kModel9, s.ADBoard);
  AmplCell::Reset(gCells.patch);
  const int32_t imon = s.ImonAdc >= 0 && s.ImonAdc < VrlBase::kAdcCodes ? s.ImonAdc : 0;
  const double commandPerDacVolt = s.StimDacScale != 0 ? 1 / s.StimDacScale : 0.1;
  AmplCell::Attach(Vrl::AdcMappings[imon], VrlBase::AdcUnitsPerVolt[imon], commandPerDacVolt,
                   VrlBase::MinSamplingTime);
  const int32_t stim = s.StimDac >= 0 && s.StimDac < VrlBase::kDacCodes ? s.StimDac : 0;
  AmplCell::AttachCommandOutput(MappedDac(stim), VrlBase::DacUnitsPerVolt[stim]);
  return imon;
}

// The second rack's cell (the cell file's "Rack2." keys) on the headstage
// of the board in the interface's second rack, whose state `s` is: a cell
// of its own (AmplCell's second headstage) with that board's current path
// and the interface's timing, answering that board's current monitor,
// multiplexer and voltage monitor and driven by its stimulus output, as the
// first rack's cell is by its board's.
void PutSecondCellOnBoard(const Q9Types::Q9StateRecord& s) {
  AmplCell::Params cell = gCells.secondRack;
  FitCellToBoard(cell, static_cast<char>(s.BoardVersion), s.AmplKind == Q9Types::kModel9, s.ADBoard);
  AmplCell::Select(1);
  AmplCell::Reset(cell);
  const int32_t imon = s.ImonAdc >= 0 && s.ImonAdc < VrlBase::kAdcCodes ? s.ImonAdc : 0;
  const double commandPerDacVolt = s.StimDacScale != 0 ? 1 / s.StimDacScale : 0.1;
  AmplCell::Attach(MappedAdc(imon), VrlBase::AdcUnitsPerVolt[imon], commandPerDacVolt, VrlBase::MinSamplingTime);
  AmplCell::AttachMux(MappedAdc(s.MuxAdc));
  AmplCell::AttachVmon(MappedAdc(s.VmonAdc), s.VmonFactor > 0 ? 1 / s.VmonFactor : 10);
  const int32_t stim = s.StimDac >= 0 && s.StimDac < VrlBase::kDacCodes ? s.StimDac : 0;
  AmplCell::AttachCommandOutput(MappedDac(stim), VrlBase::DacUnitsPerVolt[stim]);
  AmplCell::PlaceOnBoard(0, 1);  // the rack's one board
  AmplCell::Select(0);
  AmplSim::SetMuxInput2(MappedAdc(s.MuxAdc));
}

// No cell on a second rack's headstage.
void TakeTheSecondCellOff() {
  AmplCell::Select(1);
  AmplCell::Detach();
  AmplCell::Select(0);
}

// The probe unit's cells: each board's stimulus output drives the cell at
// its selector's position, whose current its current monitor shows and
// whose potential its voltage monitor shows. The outputs'
// last values are kept for the boards' multiplexers as well.
int16_t gOutputs[8] = {};
int32_t gStimOutput[ProbeCells::kBoards] = {-1, -1, -1, -1};
bool gModelCellOnProbe = false;  // the cell file put the patch cell on a probe

void ToProbeCells(void* context, int32_t kind, int32_t channel, int16_t value, double time) {
  if (channel >= 0 && channel < 8) gOutputs[channel] = value;
  ProbeCells::AnalogOutput(channel, value);
  if (gModelCellOnProbe) AmplCell::AnalogOutput(context, kind, channel, value, time);
}

// The multiplexer of the latched board: channel 10 shows its stimulus
// output (the path the start-up measures on every board); the other
// channels are left to the boards' own answers.
bool ProbeUnitMux(int32_t, int32_t board, const uint16_t* registers, double, double& volts) {
  if ((registers[41] & 0xF) != 10 || board < 0 || board >= ProbeCells::kBoards) return false;
  const int32_t out = gStimOutput[board];
  volts = out >= 0 && out < 8 ? gOutputs[out] / VrlBase::AdcUnitsPerVolt[0] : 0.0;
  return true;
}

// Before the start-up walks the boards: each board's stimulus output as
// the interface's channel defaults give it (a board state of its own).
void WireProbeUnit(int32_t boards) {
  std::fill(gOutputs, gOutputs + 8, 0);
  for (int32_t b = 0; b < ProbeCells::kBoards; ++b) {
    gStimOutput[b] = -1;
    if (b >= boards) continue;
    Q9Types::Q9StateRecord s{};
    s.Board = static_cast<uint8_t>(b);
    s.BoardVersion = 'Q';
    const bool multi = Q9Base::IsQor9N;
    Q9Base::IsQor9N = boards > 1;
    Q9Panel::FillAdcAndDac(s);
    Q9Base::IsQor9N = multi;
    gStimOutput[b] = MappedDac(s.StimDac);
  }
  gSim.setAnalogListener(&ToProbeCells, nullptr);
  AmplSim::SetMuxModel(&ProbeUnitMux);
}

void AttachProbeCells(int32_t boards) {
  ProbeCells::Reset();
  ProbeCells::BoardWiring wiring[ProbeCells::kBoards] = {};
  for (int32_t b = 0; b < boards && b < ProbeCells::kBoards; ++b) {
    const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
    if (s == nullptr) s = &Q9Types::State;
    wiring[b] = {MappedDac(s->StimDac), MappedAdc(s->ImonAdc), MappedAdc(s->VmonAdc)};
    gStimOutput[b] = wiring[b].stimulusOutput;
  }
  ProbeCells::Configure(boards, wiring, VrlBase::AdcUnitsPerVolt[0]);
  // The cell file's probe holds the patch cell: on its board's headstage.
  gModelCellOnProbe = false;
  const int32_t probe = gCells.probe - 1;
  if (probe >= 0 && boards > 0 && probe / boards < ProbeCells::kPositions) {
    const int32_t board = probe % boards;
    const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
    const Q9Types::Q9StateRecord& state = s != nullptr ? *s : Q9Types::State;
    PutCellOnBoard(state);
    AmplCell::AttachVmon(MappedAdc(state.VmonAdc), state.VmonFactor > 0 ? 1 / state.VmonFactor : 10);
    AmplCell::PlaceOnBoard(board);
    ProbeCells::SetModelCell(board, probe / boards + 1);
    gModelCellOnProbe = true;
  }
  ProbeCells::Attach();
}


// The cells of a run without a cell file: the patch-clamp cells sealed on
// their cells.
SimCellFile::Cells DefaultCells() {
  SimCellFile::Cells cells;
  cells.patch.onCell = true;
  cells.secondRack.onCell = true;
  cells.electrochemical = ElectrochemicalCell();
  return cells;
}

void ChooseCells() {
  gCells = DefaultCells();
  gCellFile.clear();
  char file[256] = {};
  if (!MacEnv::GetFileFromCommandLine(file, ".cell")) return;
  const std::string path = MacRoman::ToUtf8(Strings::ToStd(file));
  gCellFile = path;
  std::string error;
  std::string line;
  if (SimCellFile::Read(path, gCells, error)) {
    line = "Simulated cell from " + path + ".";
  } else {
    line = "Cell file " + path + ": " + error + "; the default cell is used.";
  }
  TermIO::WriteLine(Strings::CStr::Of(MacRoman::FromUtf8(line)));
  std::fprintf(stderr, "-SIMULATE: %s\n", line.c_str());
}

// The amplifier start-up of the program on the simulated boards of
// `board`'s kind; TRUE when the amplifier was found. With probe selectors
// (model 10 Plus only), two boards and a cell per probe; else one board and
// the model cell. With `secondRack` (the model 10 on its Vrl1600) the
// interface's second rack is switched on with a board of its own in it,
// which the start-up looks for there as at a rig, and the second rack's
// cell on its headstage.
bool StartAmplifier(bool& exitProgram, const Board& board = kModel10Plus, int32_t positions = 0,
                    bool secondRack = false) {
  const int32_t boards = positions > 1 ? 2 : 1;
  QorInit::ModuleInit();
  QorInit::InitModules();
  TakeTheSecondCellOff();
  if (gSim.setRacks != nullptr) gSim.setRacks(secondRack ? 2 : 1, kRack1Serial, kRack2Serial);
  BuildBoards(boards, positions, board.letter, secondRack);
  gSim.setListener(&AmplSim::Listener, nullptr);
  gSim.setSource(&AmplSim::InputSource, nullptr);
  gSim.setStartListener(&AmplSim::Started, nullptr);
  AmplSim::SetMuxInput(7);  // the Vrl18's mux input
  if (secondRack) AmplSim::SetMuxInput2(kSecondRackMuxInput);
  if (boards > 1) {
    WireProbeUnit(boards);
    WriteCalibrationFiles(boards, positions, "100001", board.letter);
  }
  if (board.kind == Q9Types::kModel9) {
    // No EEPROM: the start-up measures the letter and looks for the
    // calibration in the scale files of a board without a serial number.
    AmplSim::SetEepromKind(0, 0, 0);
    WriteCalibrationFiles(boards, 1, "", board.letter);
  }
  Setup::SettingsRecord& c = Setup::Settings;
  c.ADBoard = board.interface;
  c.ActiveAmpl = c.OldAmpl = board.choice;
  StimBase::State.AmplifierKind = 0;
  Q9Base::ADBoard = board.interface;
  // The boards' waits and the automatic compensations' time-outs run on the
  // board's clock, as the board's own time passes on a rig.
  KdrlBoards::SetWaitHandler(&Wait);
  KdrlBoards::SetClockHandler(gSim.now);
  // so do the self-test's timings (the current-clamp tracking rates are
  // voltage changes over the board's time)
  TestIO::SetClock(gSim.now);
  bool skip = false;
  exitProgram = false;
  // the program's own start-up finds the amplifier again and reports its
  // calibration: once in the Notebook
  Qor9Init::CalibrationReport = false;
  QorInit::InitializeAndCheckForLife(board.kind, true, skip, exitProgram);
  Qor9Init::CalibrationReport = true;
  if (skip) return false;
  QorInit::FinishInitialization();
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  char line[128] = "Simulated ";
  Strings::Concat(line, Q9Base::Title);
  if (boards > 1) {
    AttachProbeCells(boards);
    const std::string rest = " with " + std::to_string(Q9Base::Q9Boards) + " boards behind probe selectors of " +
                             std::to_string(Q9Base::MaxSelectors) + " positions found.";
    Strings::Concat(line, Strings::CStr::Of(rest));
    gFoundLine = line;
    return true;
  }
  const int32_t imon = PutCellOnBoard(s);
  // The monitor multiplexer carries the current signal the automatic
  // compensations measure (channel 14), and the voltage monitor its input.
  AmplSim::SetMuxInput(MappedAdc(s.MuxAdc));
  AmplCell::AttachMux(MappedAdc(s.MuxAdc));
  AmplCell::AttachVmon(MappedAdc(s.VmonAdc), s.VmonFactor > 0 ? 1 / s.VmonFactor : 10);
  // The board the start-up found in the second rack carries the second
  // rack's cell.
  const Q9Types::Q9StateRecord* second =
      secondRack && Q9Base::SecondRackBoards > 0 ? Q9Select::GetStateAdr(Q9Base::FirstRackBoards) : nullptr;
  if (second != nullptr) PutSecondCellOnBoard(*second);
  std::fill(std::begin(gLastOutput), std::end(gLastOutput), 0);
  PhotoRig::PlaceFilter(0.0);  // the beam clear
  gMonitorInputs[0] = Vrl::AdcMappings[imon];
  gMonitorInputs[1] = MappedAdc(s.MuxAdc);
  gMonitorInputs[2] = MappedAdc(s.VmonAdc);
  AmplSim::SetAnswer(&CabledRigInput);
  // Every value of the stimulus output reaches the headstage, also a zap's;
  // the board model behind the board hears the outputs too, for the
  // board's calibration and self-test, with the operator at its fixture
  // (SimFixture).
  gSim.setAnalogListener(&AnalogOutputs, nullptr);
  SimFixture::Install();
  Strings::Concat(line, Strings::CStr::Z(second != nullptr
                                              ? " with a board in each of two racks and a model cell on each found."
                                              : " with one board and a model cell found."));
  gFoundLine = line;
  return true;
}

// The model 10 USB: one model-10 board in the case of an Mdk 8+8 unit,
// its lines cabled inside the case: the command words and the EEPROM's
// lines on the unit's amplifier digital output, the EEPROM's data-out on
// its amplifier digital input (bit 12), the board's stimulus input on DAC
// 3, its current monitor on ADC 6, its voltage monitor on ADC 5 and its
// multiplexer on ADC 7, the unit's multiplexer line.
constexpr uint8_t kModel10UsbChoice = 1;  // the configuration's amplifier choice
constexpr int32_t kUsbStimDac = 3, kUsbImonAdc = 6, kUsbVmonAdc = 5, kUsbMuxAdc = 7;
constexpr double kUsbUnitsPerVolt = 3200;  // the unit's lines, 10.24 V over 32768
bool gUsbBoard = false;

// The board letters of the model 10 USB; another letter (or none) in the
// configuration gives a 'T' board.
char UsbBoardLetter(char configured) {
  return std::strchr("HNRTY", configured) != nullptr && configured != 0 ? configured : 'T';
}

// Puts the model 10 USB board, its EEPROM holding the version text and the
// nominal calibration of the day, on the first unit's lines in the place of
// the two-electrode clamp, and the run's cell on its headstage.
void AttachUsbBoard(char letter) {
  BuildBoards(1, 0, letter);
  SimMdk88::SetDeviceListener(&AmplSim::Mdk88Listener, nullptr);
  SimMdk88::SetDeviceInput(&AmplSim::Mdk88InputSource, nullptr);
  SimMdk88::SetDeviceAnalog(&AmplCell::Mdk88Analog, nullptr);
  SimMdk88::SetDeviceStart(&AmplSim::Mdk88Started, nullptr);
  AmplSim::SetMuxInput(kUsbMuxAdc);
  FitCellsToBoard(letter, false, VrlBase::kMdk88);
  AmplCell::Reset(StimBase::ProgramKind == StimBase::KindPotentiostat ? gCells.electrochemical : gCells.patch);
  // the headstage's command: 0.1 V per stimulus-DAC volt
  AmplCell::Attach(kUsbImonAdc, kUsbUnitsPerVolt, 0.1, VrlBase::MinSamplingTime);
  AmplCell::AttachMux(kUsbMuxAdc);
  AmplCell::AttachVmon(kUsbVmonAdc, 10);
  AmplCell::AttachCommandOutput(kUsbStimDac, kUsbUnitsPerVolt);
  // the stimulus output stands at 0 V until the program sets it
  AmplCell::AnalogOutput(nullptr, AmplSim::kMdk88, kUsbStimDac, 0, SimClock::Now());
  gUsbBoard = true;
}

void DetachUsbBoard() {
  if (!gUsbBoard) return;
  QorInit::ShutdownHardware();
  SimMdk88::SetDeviceListener(nullptr, nullptr);
  SimMdk88::SetDeviceInput(nullptr, nullptr);
  SimMdk88::SetDeviceAnalog(nullptr, nullptr);
  SimMdk88::SetDeviceStart(nullptr, nullptr);
  AmplSim::SetAnswer(nullptr);
  gUsbBoard = false;
}

// An amplifier the program does not control, as the configuration for it
// expects it cabled (OutsideAmp): its command input on the configured
// stimulus output ("HoldOut"), its current output on the configured
// current input ("CurrentIn"), its gain telegraph on AD-3 and its filter
// telegraph on AD-4 (where the configuration of the outside amplifiers
// reads them), and the run's cell at its headstage. Its external command
// sensitivity is the configuration's stimulus scale and its front panel
// the cell file's ("OutsideGain", "OutsideFilter"), as the user set them at
// the rig. The channels are looked up at each sample: the user may choose
// others while the program runs.
constexpr int32_t kGainTelegraphAdc = 3, kFilterTelegraphAdc = 4;

OutsideAmp::Wiring OutsideWiring() {
  const Setup::SettingsRecord& c = Setup::Settings;
  OutsideAmp::Wiring w;
  w.commandOutput = MappedDac(c.HoldOut);
  w.currentInput = MappedAdc(c.CurrentIn);
  w.telegraphInput = MappedAdc(kGainTelegraphAdc);
  w.filterInput = MappedAdc(kFilterTelegraphAdc);
  w.unitsPerVolt = VrlBase::AdcUnitsPerVolt[0];
  return w;
}

bool SameWiring(const OutsideAmp::Wiring& a, const OutsideAmp::Wiring& b) {
  return a.commandOutput == b.commandOutput && a.currentInput == b.currentInput &&
         a.telegraphInput == b.telegraphInput && a.filterInput == b.filterInput;
}

OutsideAmp::Wiring gOutsideWiring;

void FollowTheConfiguredChannels() {
  const OutsideAmp::Wiring w = OutsideWiring();
  if (SameWiring(w, gOutsideWiring)) return;
  gOutsideWiring = w;
  OutsideAmp::Rewire(w);
}

int16_t OutsideAmplifierInput(void* context, int32_t kind, int32_t input, int16_t loopback, double time) {
  FollowTheConfiguredChannels();
  return OutsideAmp::Input(context, kind, input, loopback, time);
}

void OutsideAmplifierOutput(void* context, int32_t kind, int32_t output, int16_t value, double time) {
  FollowTheConfiguredChannels();
  OutsideAmp::Analog(context, kind, output, value, time);
}

// The resistance the run's cell puts at the outside amplifier's headstage:
// the cell file's resistor, else the cell settled (its capacitances
// charged): the seal alone on the cell, the seal parallel to the access and
// membrane resistances in the whole-cell configuration (no seal: 0).
double SettledResistance(const AmplCell::Params& cell) {
  if (cell.calibrationResistor > 0) return cell.calibrationResistor;
  if (cell.onCell) return cell.rSeal;
  const double inside = cell.rAccess + cell.rMembrane;
  return cell.rSeal > 0 ? cell.rSeal * inside / (cell.rSeal + inside) : inside;
}

// The names of the acquisition editions' Hardware pane.
std::string UncontrolledName(uint8_t choice) {
  if (StimBase::ProgramKind != StimBase::KindAcquisition && StimBase::ProgramKind != StimBase::KindChart)
    return "amplifier";
  switch (choice) {
    case kFirstUncontrolledChoice: return "QOR7 Amplifier";
    case kFirstUncontrolledChoice + 1: return "Axon-200B Amplifier";
    case kFirstUncontrolledChoice + 2: return "Telegraphing Amplifier";
    default: return "amplifier";
  }
}

// Cables the configured outside amplifier and the run's cell to the
// interface, in the patch-clamp editions on an interface of the board
// simulator; the start's line on what the rig has.
std::string CableTheOutsideAmplifier(const Setup::SettingsRecord& c) {
  const std::string name = UncontrolledName(c.ActiveAmpl);
  const std::string notSimulated = "The configured " + name + " is not simulated: ";
  const bool patchClamp =
      StimBase::ProgramKind == StimBase::KindAcquisition || StimBase::ProgramKind == StimBase::KindChart;
  if (!patchClamp) {
    return notSimulated +
           "the program does not control it, and no amplifier or cell is cabled to the interface's inputs.";
  }
  if (c.ADBoard != VrlBase::kVrl16 && c.ADBoard != VrlBase::kVrl18 && c.ADBoard != VrlBase::kVrl1600)
    return notSimulated + "the simulated rig cables it to a Vrl16, Vrl18 or Vrl1600 only.";
  const OutsideAmp::Kind kind = c.ActiveAmpl == kFirstUncontrolledChoice ? OutsideAmp::kModel7 : OutsideAmp::kStepped;
  const SimCellFile::OutsidePanel& panel = gCells.outside;
  if (!OutsideAmp::HasGain(panel.gainMvPerPa, kind)) {
    char gain[32] = {};
    const auto written = std::to_chars(gain, gain + sizeof gain - 1, panel.gainMvPerPa);
    *written.ptr = 0;
    return notSimulated + "the cell file's OutsideGain of " + gain + " mV/pA is no gain it has.";
  }
  OutsideAmp::Params params;
  params.gainMvPerPa = panel.gainMvPerPa;
  params.filterHz = panel.filterHz;
  params.commandScale = c.VCStimScale > 0 ? c.VCStimScale : 0.1;
  params.rCell = SettledResistance(gCells.patch);
  params.kind = kind;
  gOutsideWiring = OutsideWiring();
  OutsideAmp::Attach(gOutsideWiring, params);
  gSim.setSource(&OutsideAmplifierInput, nullptr);
  gSim.setAnalogListener(&OutsideAmplifierOutput, nullptr);
  std::string line = "Simulated " + name + " with a model cell: its command from DA-" + std::to_string(c.HoldOut) +
                     ", its current on AD-" + std::to_string(c.CurrentIn) + ", its gain telegraph on AD-" +
                     std::to_string(kGainTelegraphAdc);
  if (kind == OutsideAmp::kStepped) line += " and its filter telegraph on AD-" + std::to_string(kFilterTelegraphAdc);
  return line + ".";
}

void StopAmplifier() {
  // The model 800 leaves the USB with the rig, before the program's own
  // shutdown (which runs after the start procedure) would hand it back to
  // its front panel: that is done here, while it still answers, instead of
  // the program waiting out its time-out for a reply that cannot come.
  if (gCabling.device == &SimQor800::InputSource) Qor800Ampl::ShutdownHardware();
  TakeTheBoardOff();
  KdrlBoards::SetWaitHandler(nullptr);
  KdrlBoards::SetClockHandler(nullptr);
  TestIO::SetClock(nullptr);
  AmplSim::SetMuxModel(nullptr);
  ProbeCells::Reset();
  RemoveCalibrationFiles();
  UnplugTheInterface();
  gCabling = Cabling{};
  Model8Headstage::Detach();
}

}  // namespace

namespace {

// The operator at the clamp's model cell reads each alert as it comes up and
// moves the electrode switches it asks for (the calibration's requests).
void ClampOperator() { SivrSim::Operate(Alert::LastShown()); }

// The clamp's stimulus input sits on the first unit's fourth DA converter.
constexpr int32_t kClampStimDac = 3;

// The stimulus line at the program's 0 V: the interface's driver takes the
// offset the unit records for the converter out in whole codes, cut toward
// zero, and the converter puts out what is left of it.
double ClampStimulusAtZero() {
  if (SimMdk88::UnitCount() == 0) return 0;
  const auto sent = static_cast<int16_t>(std::trunc(-SimMdk88::DacOffsetCodes(0, kClampStimDac)));
  return SimMdk88::DacLineVolts(0, kClampStimDac, sent);
}

}  // namespace

void AttachTwoElectrodeClamp() {
  SivrSim::Reset();
  Alert::SetShownProc(&ClampOperator);
  SimMdk88::SetDeviceListener(&SivrSim::Mdk88Listener, nullptr);
  SimMdk88::SetDeviceInput(&SivrSim::Mdk88Input, nullptr);
  SimMdk88::SetDeviceAnalog(&SivrSim::Mdk88Analog, nullptr);
  // the unit's cables: stimulus on DAC 3, the test input on the Mdk 8+8's
  // test output (the program's DA 10, the unit's fifth converter), V-mon,
  // I-mon, V-cel and the multiplexer on AD 4..7
  SivrSim::SetCabling({kClampStimDac, 4, 4, 6, 5, 7});
  SvEEPROM::ModuleInit();
  SvTypes::SvAmplDescrRecord d{};
  Strings::Assign(d.SerialNumber, "SV900001");
  d.Version = 'A';
  d.StimDac = kClampStimDac;
  d.LeakDac = 10;
  d.VmonAdc = 4;
  d.ImonAdc = 5;
  d.VcelAdc = 6;
  d.CelShuntResistor = 51000;
  d.IcelInputResistance = 1339313;
  d.ClampCtrlMinGain = 1;
  d.CompCtrlMinGain = 1;
  d.CompShuntResistor = 10000;
  d.InputResCompFactor = 26.275;
  std::vector<uint8_t> image(SvEEPROM::kScaleSize);
  SvEEPROM::PackAmplDescr(d, image.data());
  std::copy(image.begin(), image.begin() + SvEEPROM::kDescrSize, SivrSim::EepromMemory());
  // the nominal calibration, dated today, with the unit's own V-pel path
  // and I-cel filter (its factory calibration: the nominal record's V-pel
  // gain of 100 and filter constants are not this unit's; every V-mon
  // reading and R-pel, and every current bandwidth, would be off)
  SvTypes::SvScaleRecord scale{};
  SvScale::SetDefaults(scale);
  scale.VpelFilterGain = SivrSim::Constants().vpelFilterGain;
  scale.VpelFilterOffset = SivrSim::Constants().vpelFilterOffset;
  // and its I-cel filter: codes per hertz of the -3 dB corner of the two
  // sections, the second 1.125 times the first (y = (f / f1)^2 solves
  // (1 + y) (1 + y / a) = 2, a = 1.125^2), each trim x code / (2 pi
  // 2.56 MHz C) of its range's capacitor
  const double a = 1.125 * 1.125;
  const double cascade = std::sqrt((-(a + 1) + std::sqrt((a + 1) * (a + 1) + 4 * a)) / 2);
  const double capacitors[2] = {1e-7, 8.2e-10};
  for (int32_t r = 0; r < 2; ++r) {
    const double hertzPerCode =
        cascade * SivrSim::Constants().icelFilterTrim[r] / (2 * 3.141592653589793 * 2.56e6 * capacitors[r]);
    scale.kIcelFilterFreq[r] = 1 / hertzPerCode;
  }
  // and the stimulus path's offset as the calibration measures it against
  // this unit (the set point with the stimulus DA at 0 V, per filter): the
  // part of the unit's DA offset its driver leaves, which the nominal
  // record's 0 would inject in current clamp at every holding (about 6 nA
  // at 0 nA)
  const SivrSim::Circuit& unit = SivrSim::Constants();
  const double setPointAtZero = unit.stimGain * ClampStimulusAtZero() + unit.stimOffset;
  for (double& offset : scale.StimFilterOffset) offset = -setPointAtZero;
  RealTime::ToAltDate(RealTime::GetTime(), scale.CalibDate, false, false);
  Strings::Assign(scale.SerialNumber, "SV900001");
  SvEEPROM::PackScale(scale, image.data());
  std::copy(image.begin(), image.end(), SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage);
}

void PlaceClampCell(const SimCellFile::ClampCell& cell) {
  SivrSim::Circuit& unit = SivrSim::Constants();
  unit.rcel = cell.rcel;
  unit.rpel = cell.rpel;
  unit.rm = cell.rm;
  SivrSim::SetElectrodes(cell.electrodes, cell.electrodes);
}

MacEnv::StartProc Wrap(MacEnv::StartProc start) {
  gNext = start;
  return &Start;
}

bool Requested() { return Strings::SearchCap(MacEnv::CommandLine, "-SIMULATE", 0) >= 0; }

void SetBoardSimulator(Strings::CStr path) { Strings::Assign(gLibrary, path); }

bool AmplifierStarted() { return gAmplifier; }

namespace {

// A cell file whose second rack's cell has no board to sit on (the
// configuration names none in a second rack) is refused whole, as a file
// with a wrong line is: the run takes the default cells, and the cell on
// the headstage of the board found at start goes back to them.
void RefuseTheCellFile() {
  const std::string line = "Cell file " + gCellFile +
                           ": it describes a second rack's cell (\"Rack2.\"), but the configuration has no "
                           "board in a second rack; the default cell is used.";
  TermIO::WriteLine(Strings::CStr::Of(MacRoman::FromUtf8(line)));
  std::fprintf(stderr, "-SIMULATE: %s\n", line.c_str());
  // the default cells, with the current path and the converters' timing
  // the cells were fitted to
  const SimCellFile::Cells fitted = gCells;
  gCells = DefaultCells();
  for (const auto& [to, from] : {std::pair{&gCells.patch, &fitted.patch},
                                 std::pair{&gCells.electrochemical, &fitted.electrochemical}}) {
    to->filterGeneration = from->filterGeneration;
    to->model9 = from->model9;
    to->delay = from->delay;
    to->inputTau = from->inputTau;
    to->outputTau = from->outputTau;
  }
  if (gAmplifier) {
    AmplCell::Select(0);
    AmplCell::Reset(gCells.patch);
  }
  PlaceClampCell(gCells.clamp);
  RestoreTheProgramsClocks();
}

}  // namespace

void AfterConfiguration(bool& showStartDialog) {
  Setup::SettingsRecord& c = Setup::Settings;
  // A data file named on the command line switches the acquisition hardware
  // off for the run (the file is opened to be looked at). "-SIMULATE" on the
  // same command line asks for the simulated rig, so the rig stays on and the
  // file opens beside it, as File ▸ Open does; "ForceVrl.Off" still keeps
  // the hardware off.
  if (SimRig::IsInstalled() && StimBase::State.HardwareOff && !StimBase::State.GlpMode &&
      !TellTaleFile::Exists("ForceVrl.Off")) {
    StimBase::State.HardwareOff = false;
  }
  const bool potentiostat = StimBase::ProgramKind == StimBase::KindPotentiostat;
  // The configuration names a board in the Vrl1600's second rack (as the
  // start-up dialog's boards list stores it): the model 10, one board.
  const bool secondRack = SimRig::IsInstalled() && gAmplifier && c.ActiveAmpl == kModel10.choice &&
                          c.AmplBoard2 > 0 && c.Probes <= 1 && !potentiostat;
  if (gCells.secondRackGiven && !secondRack) RefuseTheCellFile();
  if (SimRig::IsInstalled() && c.ActiveAmpl == kTwoElectrodeChoice) {
    // The configuration asks for the two-electrode clamp: it waits on the
    // simulated Mdk 8+8's amplifier port.
    c.ADBoard = VrlBase::kMdk88;
    gFoundLine.clear();
    Say("Simulated Sivr90 on the Mdk 8+8 unit's amplifier port with its model cell.");
    Amplifier::ActiveAmplToAmplKind();
    showStartDialog = false;
    return;
  }
  if (SimRig::IsInstalled() && c.ActiveAmpl == kModel10UsbChoice && StimBase::ProgramKind != StimBase::KindAnalysis) {
    // The configuration asks for the model 10 USB: its board sits in the
    // simulated Mdk 8+8 unit, in the two-electrode clamp's place, and the
    // model 10 Plus board leaves the Vrl18. The program's start-up finds it.
    // (The analysis program, which always names the first choice, has no
    // hardware to start.)
    if (gAmplifier) {
      TakeTheBoardOff();
      UnplugTheInterface();
    }
    AttachUsbBoard(UsbBoardLetter(static_cast<char>(c.AmplVersion)));
    gFoundLine.clear();
    Say("Simulated QOR10_USB board in the Mdk 8+8 unit with a model cell.");
    c.ADBoard = VrlBase::kMdk88;
    Q9Base::ADBoard = VrlBase::kMdk88;
    c.OldAmpl = c.ActiveAmpl;
    Amplifier::ActiveAmplToAmplKind();
    showStartDialog = false;
    return;
  }
  if (!gAmplifier) return;
  if (c.ActiveAmpl >= kFirstUncontrolledChoice && c.ActiveAmpl != kNoChoice) {
    // The configuration names an amplifier the program does not control: a
    // rig with one has no board on the interface's command port, so the
    // model 10 Plus board and its model cell leave, and the configured
    // interface stays, with that amplifier and the run's cell cabled to it
    // where the rig can (CableTheOutsideAmplifier). The start says which.
    TakeTheBoardOff();
    UnplugTheInterface();
    Say(CableTheOutsideAmplifier(c));
    Amplifier::ActiveAmplToAmplKind();
    showStartDialog = false;
    return;
  }
  if ((c.ActiveAmpl == kModel10.choice || c.ActiveAmpl == kModel9.choice) && c.Probes <= 1 && !potentiostat) {
    // The configuration names the model 10: the rig carries that board in
    // place of the model 10 Plus, cabled as it is at a rig (on a Vrl1600,
    // with the version letter the configuration names, 'S' or 'U'), with
    // the model cell on its headstage, and the amplifier is found again.
    // The model 9 is a board without an EEPROM on a Vrl16: the start-up
    // measures its letter and reads its calibration from the scale files.
    // A configuration that names a board in the second rack has the
    // Vrl1600's second rack switched on, with a model 10 of the same letter
    // and the second rack's cell in it.
    Board board = c.ActiveAmpl == kModel9.choice ? kModel9 : kModel10;
    if (board.kind == Q9Types::kModel10 && (c.AmplVersion == 'S' || c.AmplVersion == 'U'))
      board.letter = static_cast<char>(c.AmplVersion);
    TakeTheBoardOff();
    bool exitProgram = false;
    SteppingClock();
    if (!StartAmplifier(exitProgram, board, 0, secondRack)) {
      std::fprintf(stderr, "-SIMULATE: the simulated board of the configured amplifier was not found.\n");
    }
    FollowTheProgramsClock();
    SayWhatWasFound();
    Amplifier::ActiveAmplToAmplKind();
    showStartDialog = false;
    return;
  }
  c.ADBoard = VrlBase::kVrl18;
  Q9Base::ADBoard = VrlBase::kVrl18;
  if (c.ActiveAmpl == kModel8Choice || c.ActiveAmpl == kModel8SecondChoice) {
    // The configuration asks for an amplifier of the model-8 line: the model
    // 10 Plus board leaves the rig and that amplifier's simulator takes its
    // place, the model 800 on the simulated USB, the model 8 on the
    // interface's main digital port. The program's start-up then finds it.
    TakeTheBoardOff();
    if (Q9Base::Qor8Kind(static_cast<char>(c.AmplVersion)) == 2) {
      SimQor800::Reset();
      SimQor800::Add();
      CableModel8Line(&SimQor800::InputSource, nullptr, &AttachModel800Monitor, &Model800Front);
      // The simulated unit is powered and ready: the driver need not wait
      // for it to power up before every connection attempt.
      Qor800Ampl::PowerUpPeriod = 0;
      Say("Simulated QOR800 on the USB, cabled to the interface, with a model cell.");
    } else {
      SimQor8::Reset();
      CableModel8Line(&SimQor8::VrlInput, &SimQor8::VrlListener, &AttachModel8Monitor, &Model8Front);
      Say("Simulated QOR8 on the interface's main digital port, cabled to the interface, with a model cell.");
    }
    Amplifier::ActiveAmplToAmplKind();
    showStartDialog = false;
    return;
  }
  if (c.Probes > 1 && !potentiostat) {
    // The configuration asks for probe selectors: the unit becomes two
    // boards, each behind a selector of that many positions, with a cell
    // per probe, and the amplifier is found again.
    const int32_t positions = std::min<int32_t>(c.Probes, ProbeCells::kPositions);
    TakeTheBoardOff();
    bool exitProgram = false;
    SteppingClock();
    if (!StartAmplifier(exitProgram, kModel10Plus, positions)) {
      std::fprintf(stderr, "-SIMULATE: the simulated probe selectors were not found.\n");
    }
    FollowTheProgramsClock();
  }
  c.ActiveAmpl = c.OldAmpl = kModel10Plus.choice;
  SayWhatWasFound();
  Amplifier::ActiveAmplToAmplKind();
  showStartDialog = false;
  // The potentiostat edition measures an electrochemical cell.
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) AmplCell::Reset(gCells.electrochemical);
}

AmplCell::Params ElectrochemicalCell() {
  return AmplCell::Electrochemical(kCellRs, kCellRct, kCellCdl, kCellEoc);
}

bool Start() {
  if (!Requested()) return gNext != nullptr && gNext();
  SimRig::Install({});
  ChooseCells();
  if (gCells.fastClock) UseTheFastClock();
  AttachTwoElectrodeClamp();
  PlaceClampCell(gCells.clamp);
  Vrl::ModuleInit();
  Vrl::InitModule();
  std::string path = LibraryPath();
  bool exitProgram = false;
  gAmplifier = false;
  if (LoadBoardSimulator(path)) {
    gSim.reset();
    SteppingClock();
    VrlPollWait::SetHandler(&BetweenLooks);
    VrlFramework::SetLibraryPath(Strings::CStr::Of(path));
    gAmplifier = StartAmplifier(exitProgram);
    if (!gAmplifier) std::fprintf(stderr, "-SIMULATE: the simulated amplifier was not found.\n");
    FollowTheProgramsClock();
  } else if (Vrl::InitInterface(VrlBase::kMdk88)) {
    TermIO::WriteLine("Simulated Mdk 8+8 unit opened.");
  }
  bool ran = !exitProgram && gNext != nullptr && gNext();
  DetachUsbBoard();
  if (gSim.Complete()) StopAmplifier();
  Vrl::Shutdown();
  VrlPollWait::SetHandler(nullptr);
  HostLibrary::Unload(gLoaded);  // the front keeps its own reference while it needs one
  gLoaded = nullptr;
  gSim = BoardSimulator();
  gAmplifier = false;
  SimRig::Remove();
  RestoreTheProgramsClocks();
  Alert::SetShownProc(nullptr);  // the clamp's operator leaves with the rig
  return ran;
}

}  // namespace SimStart
