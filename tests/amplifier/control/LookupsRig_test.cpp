// The outside amplifier (the Axon200B, choice 8) on the simulated Mdk 8+8
// unit: its gain and bandwidth telegraphs arrive on AD-3 and AD-4, and the
// amplifier monitor turns them into the current monitor's scaling and the
// bandwidth through the amplifier's table files. The built-in tables filled
// for the amplifier are replaced by the files its parameters name, or left
// unusable when a file is missing: the telegraph then stays unconverted.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "acquisition/devices/SoundDevices.h"
#include "acquisition/interface/mdk88/Mdk88Firmware.h"
#include "shell/TvnInitialize.h"
#include "records/StimBase.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "files/FileIO.h"
#include "sim/amplifier/OutsideAmp.h"
#include "tests/protocols/RigMachinery.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "ui/dialogs/ModDialog.h"

namespace {

// The amplifier's telegraph outputs, in volts, on the unit's inputs 3 (gain)
// and 4 (bandwidth); every other input reads what the unit reads.
std::atomic<double> gGainVolts{0}, gBandwidthVolts{0};
int16_t Telegraphs(void*, int32_t, int32_t input, int16_t value, double) {
  if (input == 3) return static_cast<int16_t>(std::lround(gGainVolts.load() * 3200));
  if (input == 4) return static_cast<int16_t>(std::lround(gBandwidthVolts.load() * 3200));
  return value;
}

// The telegraphs and what they stand for.
struct Reading {
  double gainVolts, bandwidthVolts;
  double amperesPerVolt, hertz;
};

class LookupsRig : public Mdk88Fixture {
 protected:
  void SetUp() override {
    Mdk88Fixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedKind = StimBase::ProgramKind;
    savedAmplOnly = StimBase::AmplOnly;
    savedActive = AmplSettings::ActiveAmpl;
    savedOld = AmplInit::OldAmpl;
    savedDefault = AmplSettings::DefaultConfig;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.AnalysisEdition = false;
    StimBase::State.NoHardware = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    Lookups::ResetParams();
    // The folder of the settings, without a "LookupTables" folder.
    Strings::Assign(Setup::Settings.CommonPath, Strings::CStr::Of(dir_ + "/"));
    Setup::Settings.ADBoard = VrlBase::kMdk88;
    AmplSettings::ActiveAmpl = AmplInit::OldAmpl = 4;  // a model 9 was configured before
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::SetEnableVrl(true);
    SimMdk88::SetDeviceInput(&Telegraphs, nullptr);
    // A unit with the program's firmware, as on the rig: the interface's
    // start has nothing to update.
    SimMdk88::UnitConfig unit = Unit("100001000000000");
    unit.firmwareVersion = Mdk88Firmware::kVersion;
    SimMdk88::AddUnit(unit);
    // The unit counts on the virtual clock, which moves along with the
    // host's while the test runs.
    ticking = true;
    ticker = std::thread([this] {
      while (ticking) {
        SimClock::Advance(0.001);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kMdk88)) << VrlBase::ErrorText;
  }
  void TearDown() override {
    BravikQor9::CloseWindow();
    ModDialog::Shutdown(Qor9Base::Dialog);
    SivrAlert::Shutdown();
    // The menu of the amplifier a test changed to goes while that amplifier
    // is still the configured one: restoring the configuration below would
    // leave it installed, its handle kept past the menu bar it hangs on.
    AmplMenus::Shutdown();
    Amplifier::ShutdownHardware();
    ticking = false;
    if (ticker.joinable()) ticker.join();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    StimBase::ProgramKind = savedKind;
    StimBase::AmplOnly = savedAmplOnly;
    AmplSettings::ActiveAmpl = savedActive;
    AmplInit::OldAmpl = savedOld;
    AmplSettings::DefaultConfig = savedDefault;
    Amplifier::ActiveAmplToAmplKind();
    for (Digitizer::LookupTable* t : {&Digitizer::IO.IGainTable, &Digitizer::IO.AdcTables[4]})
      Digitizer::ResetTable(*t);
    Mdk88Fixture::TearDown();
  }

  // The amplifier monitor's pass with the telegraphs at these voltages.
  static void Monitor(double gainVolts, double bandwidthVolts) {
    gGainVolts = gainVolts;
    gBandwidthVolts = bandwidthVolts;
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, true, false, false);
  }
  static double CurrentFactor() { return std::fabs(Digitizer::IO.Adc[Setup::Settings.CurrentIn].Factor); }
  static double Bandwidth() { return Lookups::Named(Lookups::kBandwidth).Value; }

  void Expect(const Reading& r) {
    SCOPED_TRACE(testing::Message() << r.gainVolts << " V gain, " << r.bandwidthVolts << " V bandwidth");
    Monitor(r.gainVolts, r.bandwidthVolts);
    EXPECT_NEAR(StimBase::State.AdcValues[3], r.gainVolts, 0.01);
    EXPECT_NEAR(CurrentFactor(), r.amperesPerVolt, 1e-6 * r.amperesPerVolt);
    EXPECT_DOUBLE_EQ(Bandwidth(), r.hertz);
  }
  static bool Noted(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }

  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  uint8_t savedKind = 0, savedActive = 0, savedOld = 0;
  bool savedAmplOnly = false, savedDefault = false;
  std::atomic<bool> ticking{false};
  std::thread ticker;
};

TEST_F(LookupsRig, TheOutsideAmplifiersTelegraphsThroughItsTableFiles) {
  ASSERT_EQ(Amplifier::ChangeAmplifier(8), 8);
  ASSERT_EQ(Vrl::Status(), 1);
  EXPECT_STREQ(Lookups::IGain().Text, "IGainTable_Axon200B");
  EXPECT_EQ(Lookups::IGain().Source, 3);
  EXPECT_EQ(Lookups::Named(Lookups::kBandwidth).Source, 4);
  // No table file: the user is told, and neither table is evaluated.
  EXPECT_TRUE(Noted("table NOT loaded: \"IGainTable_Axon200B\"."));
  EXPECT_TRUE(Noted("table NOT loaded: \"BandwidthTable_Axon200B\"."));
  EXPECT_FALSE(Digitizer::IO.IGainTable.Valid);
  EXPECT_FALSE(Digitizer::IO.AdcTables[4].Valid);
  // The telegraph volts are no gain or bandwidth: the values stay as they
  // were, marked unconverted.
  const double gainBefore = Lookups::IGain().Value, bandwidthBefore = Bandwidth();
  Monitor(2.5, 7.5);
  EXPECT_EQ(Bandwidth(), bandwidthBefore);
  EXPECT_EQ(Lookups::IGain().Value, gainBefore);
  EXPECT_TRUE(Lookups::IGain().Unconverted);
  EXPECT_TRUE(Lookups::Named(Lookups::kBandwidth).Unconverted);

  // The next start with the same amplifier: still no table.
  AmplSettings::DefaultConfig = false;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
  EXPECT_TRUE(Noted("table NOT loaded: \"IGainTable_Axon200B\"."));
  EXPECT_FALSE(Digitizer::IO.IGainTable.Valid);

  // Table files in the table folder: their rows are used. Gains in mV/pA
  // against telegraph volts, bandwidths in Hz.
  std::filesystem::create_directories(P("LookupTables"));
  Put("LookupTables/IGainTable_Axon200B", "FACTOR = 1e9\n5 100\n-10 2\n");
  Put("LookupTables/BandwidthTable_Axon200B", "6 3000\n-10 700\n");
  NotebookCapture::ClearLines();
  ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
  EXPECT_TRUE(Noted("table loaded: \"IGainTable_Axon200B\"."));
  EXPECT_TRUE(Noted("table loaded: \"BandwidthTable_Axon200B\"."));
  {
    SCOPED_TRACE("the files' rows");
    Expect({2.5, 7.5, 1 / (1e9 * 2), 3000});
    Expect({6.5, 4.0, 1 / (1e9 * 100), 700});
  }
}

// Program start with the Mdk 8+8 unit's sound configured ("Sound" 2): the
// configuration's start comes before the interface is open and cannot
// install it; the amplifier's start opens the interface and installs it.
TEST_F(LookupsRig, StartUpInstallsTheUnitsSound) {
  ASSERT_EQ(Amplifier::ChangeAmplifier(8), 8);
  // The program's start-up wires the settings to the sound devices and the
  // interface (with the rest of its table).
  TvnInitialize::InstallSettingsCalls();
  Vrl::Shutdown();
  SoundDevices::Install(0);
  Setup::Settings.SoundMode = 2;
  SetupProcs::OpenSound();
  EXPECT_EQ(SoundDevices::GetType(), SoundDevices::kNone);
  EXPECT_TRUE(Amplifier::InitializeHardware(true, false));
  EXPECT_EQ(Vrl::Status(), 1);
  EXPECT_EQ(SoundDevices::GetType(), SoundDevices::kMdk88);
  EXPECT_EQ(Setup::Settings.SoundMode, 2);
  SoundDevices::Install(0);
}

// The outside amplifier on the unit's lines with the model cell, cabled as
// the configuration for it says: its command input on the holding output,
// its current output on the current input, its gain telegraph on AD-3.
// Each recorded sweep steps the command from 0 to 50 mV and back; the
// Axon200B's own gain table (mV/pA against telegraph volts) is the file the
// user puts into the table folder.
constexpr double kStep = 0.05;    // V at the pipette
constexpr double kCell = 500e6;   // ohm
constexpr double kInterval = 1e-4;
constexpr const char* kAxonTable =
    "FACTOR = 1e9\n6.3 500\n5.8 200\n5.3 100\n4.8 50\n4.3 20\n3.8 10\n3.3 5\n2.8 2\n2.3 1\n1.8 0.5\n"
    "1.3 0.2\n0.8 0.1\n-10 0.05\n";

double RigsClock() { return 1000.0 + SimClock::Now(); }
void PassOnTheRigsClock(double seconds) {
  if (seconds > 0) SimClock::Advance(seconds);
}

class OutsideAmplifierRig : public LookupsRig {
 protected:
  void SetUp() override {
    LookupsRig::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(P("LookupTables"));
    Put("LookupTables/IGainTable_Axon200B", kAxonTable);
    ASSERT_EQ(Amplifier::ChangeAmplifier(8), 8);
    const Setup::SettingsRecord& c = Setup::Settings;
    OutsideAmp::Attach({c.HoldOut, c.CurrentIn, 3, 3200}, {5, 0.02, kCell});
    SimMdk88::SetDeviceInput(&OutsideAmp::Input, nullptr);
    SimMdk88::SetDeviceAnalog(&OutsideAmp::Analog, nullptr);
  }
  void TearDown() override {
    SimMdk88::SetDeviceAnalog(nullptr, nullptr);
    rigtest::gClock = &rigtest::BoardClock;
    rigtest::gWait = &rigtest::BoardWait;
    LookupsRig::TearDown();
  }

  // The monitor's pass as the periodic task makes it.
  static void Pass() {
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, true, false, false);
  }
  static int Notes(const std::string& text) {
    int n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  // One sweep recorded through a protocol into a new experiment file: the
  // current trace's samples in amperes, as the file holds them.
  std::vector<double> RecordedCurrent(const char* name) {
    rigtest::gClock = &RigsClock;
    rigtest::gWait = &PassOnTheRigsClock;
    rigtest::RigMachinery run;
    std::vector<double> samples;
    const Setup::SettingsRecord& c = Setup::Settings;
    if (run.StartMachinery(20000) && run.NewSequencePool()) {
      Setup::Settings.ADBoard = VrlBase::kMdk88;
      StimBase::State.NoBoard = false;
      auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Create(run.stimTree, PgfBase::PgfPoolRoot));
      Strings::Assign(seq->EntryName, "Step");
      seq->NumberSweeps = 1;
      seq->SampleInterval = kInterval;
      seq->NoStartWait = true;
      seq->Checking = true;
      auto* ch = rigtest::AddRecordingChannel(run.stimTree, seq, static_cast<int16_t>(c.HoldOut),
                                              static_cast<int16_t>(c.CurrentIn), 0.0, "A");
      run.AddSteps(ch, {{0.0, 0.005}, {kStep, 0.005}, {0.0, 0.005}});
      Strings::AssignStd(Setup::Settings.DataFile, P(name));
      if (FileIO::OpenFiles(false, false, 2, false) && run.NewProtocol("Once")) {
        Strings::Assign(run.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
        EXPECT_TRUE(run.RunProtocol());
        auto* series = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
        auto* sweep = series != nullptr ? static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1)) : nullptr;
        auto* trace = sweep != nullptr ? static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, 1)) : nullptr;
        if (trace != nullptr) {
          FileIO::FlushDataFile();
          std::ifstream in(StimBase::State.DataFile.DataFileName, std::ios::binary);
          const std::string bytes((std::istreambuf_iterator<char>(in)), {});
          samples = tracesamples::Decode(bytes, trace);
        }
      }
    }
    run.StopMachinery();
    rigtest::gClock = &rigtest::BoardClock;
    rigtest::gWait = &rigtest::BoardWait;
    return samples;
  }

  // The recorded current is the model cell's: 0 A, then the step over the
  // resistor, then 0 A again (a sample off each edge left out).
  static void ExpectTheCellsCurrent(const std::vector<double>& current) {
    ASSERT_EQ(current.size(), 150u);
    for (size_t i = 0; i < current.size(); ++i) {
      if (i % 50 == 0 || i % 50 == 49) continue;
      const double cell = i >= 50 && i < 100 ? kStep / kCell : 0.0;
      ASSERT_NEAR(current[i], cell, 0.01 * kStep / kCell) << "sample " << i;
    }
  }
};

// The gain table that loaded converts the telegraph; when it goes missing
// (the file moved away before the tables are loaded again), the gain in
// effect stays the last one converted, the Notebook says once that the
// reading is not converted, and the recorded current is still the cell's.
// With the file back the telegraph is converted again.
TEST_F(OutsideAmplifierRig, AMissingGainTableKeepsTheLastGain) {
  ASSERT_TRUE(Noted("table loaded: \"IGainTable_Axon200B\"."));
  constexpr double kGain = 1 / (5 * 1e9);  // 5 mV/pA in A/V
  Pass();
  EXPECT_NEAR(StimBase::State.AdcValues[3], OutsideAmp::GainTelegraphVolts(5), 0.01);
  EXPECT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain);
  EXPECT_FALSE(Lookups::IGain().Unconverted);
  {
    SCOPED_TRACE("table loaded");
    ExpectTheCellsCurrent(RecordedCurrent("loaded"));
  }

  std::filesystem::rename(P("LookupTables/IGainTable_Axon200B"), P("IGainTable_Axon200B.moved"));
  AmplSettings::DefaultConfig = false;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
  ASSERT_TRUE(Noted("table NOT loaded: \"IGainTable_Axon200B\"."));
  const std::string note = "Current Gain: table \"IGainTable_Axon200B\" not loaded, the reading stays unconverted";
  for (int pass = 0; pass < 3; ++pass) {
    Pass();
    EXPECT_NEAR(StimBase::State.AdcValues[3], OutsideAmp::GainTelegraphVolts(5), 0.01);
    EXPECT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain) << "pass " << pass;
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, kGain);
  }
  EXPECT_TRUE(Lookups::IGain().Unconverted);
  EXPECT_EQ(Notes(note), 1) << "said once";
  {
    SCOPED_TRACE("table missing");
    ExpectTheCellsCurrent(RecordedCurrent("missing"));
  }
  EXPECT_EQ(Notes(note), 1) << "said once";

  // The file back, the gain knob turned: converted again.
  std::filesystem::rename(P("IGainTable_Axon200B.moved"), P("LookupTables/IGainTable_Axon200B"));
  ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
  OutsideAmp::SetGain(20);
  Pass();
  EXPECT_FALSE(Lookups::IGain().Unconverted);
  EXPECT_NEAR(CurrentFactor(), 1 / (20 * 1e9), 1e-9 / (20 * 1e9));
}


// A gain table whose numbers cannot stand for a gain, read when the
// amplifier starts again: a factor or a value that is a word, digits run
// into a word, a number beyond a real, not a number at all ("NAN", "INF"),
// or a 0 that would make an infinite gain of the inverse table. The table
// is refused with its message and left unused; the gain in effect stays the
// last one converted, never one read from a part of the file.
TEST_F(OutsideAmplifierRig, AGainTableWithANumberNoGainCanHaveIsRefusedAtStart) {
  ASSERT_TRUE(Noted("table loaded: \"IGainTable_Axon200B\"."));
  constexpr double kGain = 1 / (5 * 1e9);  // 5 mV/pA in A/V
  Pass();
  ASSERT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain);
  const std::string rows = "5.8 200\n5.3 100\n4.8 50\n4.3 20\n3.8 10\n3.3 5\n2.8 2\n-10 0.05\n";
  const char* factorError = "Loading table: error while converting \"FACTOR\"!";
  struct Case {
    std::string text;
    const char* alert;
  };
  const Case cases[] = {
      {"FACTOR = abc\n" + rows, factorError},
      {"FACTOR = 2e9abc\n" + rows, factorError},
      {"FACTOR = 1e999\n" + rows, factorError},
      {"FACTOR = NAN\n" + rows, factorError},
      {"FACTOR = INF\n" + rows, factorError},
      {"FACTOR = 0\n" + rows, factorError},
      {"FACTOR = 1e9\n6.3 500\n" + rows + "3.0 abc\n", "Loading table: conversion error in line 11"},
      {"FACTOR = 1e9\n6.3 0\n" + rows, "Loading table: conversion error in line 2"},
      {"FACTOR = 1e9\n6.3 NAN\n" + rows, "Loading table: conversion error in line 2"},
      {"FACTOR = 1e9\nINF 500\n" + rows, "Loading table: conversion error in line 2"},
      {"FACTOR = 1e9\n6.3 1e999\n" + rows, "Loading table: conversion error in line 2"},
      {"FACTOR = 1e9\n6.3 " + std::string(200, '9') + "\n" + rows, "Loading table: conversion error in line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Put("LookupTables/IGainTable_Axon200B", c.text);
    AmplSettings::DefaultConfig = false;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
    EXPECT_TRUE(Noted("table NOT loaded: \"IGainTable_Axon200B\"."));
    bool told = false;
    for (const std::string& m : Alert::Messages()) told |= m.find(c.alert) != std::string::npos;
    EXPECT_TRUE(told) << (Alert::Messages().empty() ? "no alert" : Alert::Messages().front());
    EXPECT_FALSE(Digitizer::IO.IGainTable.Valid);
    Pass();
    EXPECT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain);
    EXPECT_DOUBLE_EQ(Lookups::IGain().Value, kGain);
  }
}
// The Axon200B's gain table as a user writes it for the amplifier's
// telegraph (0.5 V for its lowest gain): its last row at 0.3 V.
constexpr const char* kTableDownTo03 =
    "FACTOR = 1e9\n6.3 500\n5.8 200\n5.3 100\n4.8 50\n4.3 20\n3.8 10\n3.3 5\n2.8 2\n2.3 1\n1.8 0.5\n"
    "1.3 0.2\n0.8 0.1\n0.3 0.05\n";

// The gain telegraph's cable pulled between series: its input reads 0 V,
// below every row of the loaded table. The gain in effect stays the last
// one converted (before: the last row's 0.05 mV/pA, and every current
// recorded then a hundred times too large), the Notebook says once that
// the reading lies below every row, and the recorded current is still the
// cell's. Plugged in again, the telegraph is converted again.
TEST_F(OutsideAmplifierRig, ATelegraphBelowEveryRowKeepsTheLastGain) {
  Put("LookupTables/IGainTable_Axon200B", kTableDownTo03);
  ASSERT_TRUE(AmplInit::InitializeHardware(true, true));
  ASSERT_TRUE(Digitizer::IO.IGainTable.Valid);
  constexpr double kGain = 1 / (5 * 1e9);  // 5 mV/pA in A/V
  Pass();
  ASSERT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain);
  {
    SCOPED_TRACE("telegraph cabled");
    ExpectTheCellsCurrent(RecordedCurrent("cabled"));
  }

  OutsideAmp::SetTelegraphPulled(true);
  NotebookCapture::ClearLines();
  const std::string note = "Current Gain: the reading lies below every row of table \"IGainTable_Axon200B\"";
  for (int pass = 0; pass < 3; ++pass) {
    Pass();
    EXPECT_NEAR(StimBase::State.AdcValues[3], 0.0, 0.01);
    EXPECT_NEAR(CurrentFactor(), kGain, 1e-9 * kGain) << "pass " << pass;
  }
  EXPECT_TRUE(Lookups::IGain().Unconverted);
  EXPECT_EQ(Notes(note), 1) << "said once";
  {
    SCOPED_TRACE("telegraph pulled");
    ExpectTheCellsCurrent(RecordedCurrent("pulled"));
  }
  EXPECT_EQ(Notes(note), 1) << "said once";

  OutsideAmp::SetTelegraphPulled(false);
  OutsideAmp::SetGain(20);
  Pass();
  EXPECT_FALSE(Lookups::IGain().Unconverted);
  EXPECT_NEAR(CurrentFactor(), 1 / (20 * 1e9), 1e-9 / (20 * 1e9));
}

}  // namespace
