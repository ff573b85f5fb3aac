// The outside amplifier (the Axon200B, choice 8) on the simulated Mdk 8+8
// unit: its gain and bandwidth telegraphs arrive on AD-3 and AD-4, and the
// amplifier monitor turns them into the current monitor's scaling and the
// bandwidth through the amplifier's table files. The built-in tables filled
// for the amplifier are replaced by the files its parameters name, or left
// unusable when a file is missing: the telegraph then stays unconverted.
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "amplifier/control/AmplInit.h"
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
  Monitor(2.5, 7.5);
  EXPECT_NEAR(Bandwidth(), 7.5, 0.01);  // the telegraph volts themselves
  EXPECT_NEAR(Lookups::IGain().Value, 2.5, 0.01);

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

}  // namespace
