// The simulated rig of the calibration and full-test runs: a model 10 Plus
// board on the Vrl18 that starts from its EEPROM, with the board model's
// off-nominal true constants behind its multiplexer, the operator script
// that sets the probe's fixture as each request asks, and the virtual
// clock that the waits move.
#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <sstream>
#include <string>
#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9calibration/Q9Protocol.h"
#include "amplifier/q9calibration/Q9TestExternal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Files.h"
#include "amplifier/q9core/Qor9Init.h"
#include "base/IOFiles.h"
#include "sim/start/SimFixture.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/CCSim.h"
#include "tests/amplifier/q9calibration/ProbeOperator.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"

namespace {

VrlSim* gSim = nullptr;
// The operator types "q" at the wait with this number (0: never).
int32_t gAbortAtWait = 0;
int32_t gWaits = 0;
// The operator sets the probe's fixture as each request asks.
ProbeOperator::Operator gOperator;
void Advance(double seconds) {
  if (++gWaits == gAbortAtWait) TestBase::Aborted = true;
  gOperator.Act();
  gSim->Advance(seconds);
}
double SimNow() { return gSim->Now(); }

class Q9CalibRigTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    gSim = &sim;
    Qor9Init::ModuleInit();
    Q9Select::ModuleInit();
    Q9Init::InitAllModules();
    Q9Select::Shutdown();
    Q9CalibMenu::ModuleInit();
    Q9CalibMenu::InitTesterModules();
    // each poll of the sample count moves the clock 10 ms: a run, with the
    // HF compensation's several hundred acquisitions, takes seconds of
    // wall time
    sim.SetVirtualClock(1, 1e-2);
    AmplSim::SetMuxInput(7);
    Alert::ClearQuestions();
    Alert::ClearMessages();
    gOperator = ProbeOperator::Operator{};
    // the requests name the interface's ADCs by their numbers
    gOperator.adcInputs = Vrl::AdcMappings;
    gOperator.adcInputCount = VrlBase::kAdcCodes;
    NotebookCapture::ClearLines();
    dir_ = std::filesystem::temp_directory_path() / ("q9calib_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    IOFiles::GetDirectory(savedDir_);
    EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(dir_.string() + "/")));
    Strings::AssignStd(Q9Init::ScaleFileName, dir_.string() + "/");
    Strings::AssignStd(Q9Init::CFastFileName, dir_.string() + "/");
    // The amplifier's start-up waits for the board to settle (four seconds
    // in all): on the board model the virtual clock stands still over them,
    // as it did over the same waits in real time, and only the wall clock
    // would pass. The runs' waits move the virtual clock.
    KdrlBoards::SetWaitHandler([](double) {});
    ASSERT_TRUE(StartBoard("4711AAQ"));
    KdrlBoards::SetWaitHandler(&Advance);
    TestIO::SetClock(&SimNow);
    // the automatic compensations' time-outs run on the simulator's clock
    KdrlBoards::SetClockHandler(&SimNow);
    Q9CalibMenu::Install(true, nullptr, nullptr);
    // the shipped range file; the Vrl18's timing corrections are its own
    // built-in ones (the board model has the interface's timing)
    Strings::AssignStd(Q9CalibMenu::RangesName, TorvaneBuiltPath("SELFTEST_RANGES"));
    ADMeasure::TestWriteMode = 1;
  }
  void TearDown() override {
    // a run's last report line may be left open (the probe-offset search
    // leaves its result line for what follows): ended here, not in the
    // next test's Notebook
    TestIO::WriteLn();
    Alert::QueueAnswers({});
    // the start-up loaded the Vrl18's timing corrections, the range file
    // its own: the measuring toolkit goes back to its initial state
    ADMeasure::InitModule();
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    KdrlBoards::SetClockHandler(nullptr);
    sim.SetAnalogListener(nullptr, nullptr);
    BoardSim::Reset();
    Q9CalibMenu::ShutdownTesterModules();
    Q9Init::Shutdown();
    Q9Select::Shutdown();
    EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Z(savedDir_)));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Q9Fixture::TearDown();
  }
  // A board whose EEPROM holds the version (its last letter the board
  // version) and a dated nominal record, found by the amplifier's start-up,
  // with the board model behind it.
  bool StartBoard(const char* version) {
    WriteVersion(version);
    WriteCalibration();
    bool skip = false, exitProgram = false;
    Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
    if (skip) return false;
    AttachBoardModel();
    return true;
  }
  void WriteCalibration() {
    Q9Scale::LoadDefaults();
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    Q9Scale::Scale.CFastFactor = 160.5;
    uint8_t* m = AmplSim::EepromMemory(0, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
  }
  void AttachBoardModel() {
    // The board model wired as the state's board (the Vrl18 samples its
    // inputs in its own order: the monitors answer on the inputs the state's
    // ADC codes map to), healthy, with its current clamp and its probe's
    // parts' noise (the C-fast table's generation checks that it lies
    // between a ninth of its limit and the limit).
    SimFixture::ConfigureBoardModel();
    truth = BoardTruth::Offset(0x0A5, 0.06, 17);
    BoardTruth::Apply(0, 0, truth);
    BoardSim::Attach();
    sim.SetAnalogListener(&BoardSim::AnalogOutput, nullptr);
  }
  std::string Notebook() const {
    std::string all;
    for (const auto& l : NotebookCapture::Lines()) all += l.text + "\n";
    return all;
  }
  bool Wrote(const std::string& line) const { return Notebook().find(line) != std::string::npos; }
  // No temporary scale file is left in the folder.
  void ExpectNoTempFileLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find("_temp"), std::string::npos) << entry.path();
  }
  bool Said(const std::string& message) const {
    for (const std::string& m : Alert::Messages())
      if (m == message) return true;
    return false;
  }
  // The record the board's EEPROM holds now.
  Q9Scale::Q9ScaleRecord Stored() {
    const Q9Scale::Q9ScaleRecord working = Q9Scale::Scale;
    char error[256] = "";
    EXPECT_TRUE(Q9EEPROM::ReadScale(error)) << error;
    const Q9Scale::Q9ScaleRecord stored = Q9Scale::Scale;
    Q9Scale::Scale = working;
    return stored;
  }
  // "Scale from/to Disk": the amplifier's scale and C-fast files, written
  // where the defaults name them, are what it starts from.
  bool ScaleFromDisk() {
    Q9Base::ScaleFromDisk = true;
    Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
    Q9Init::DefaultCFastName(Q9Init::CFastFileName, Strings::CStr::Z(Q9Init::ScaleFileName), false);
    return Qor9Files::SaveScaleFile() && Qor9Files::SaveCFastFile();
  }
  void MarkTestsOff() { std::ofstream(dir_ / "QorTest.Off") << ""; }
  // What the board injects for a capacitance set through the panel (the
  // words reach the board when the command cache is played): C-slow in a
  // C-slow range (1 the small, 2 the 1 pF, 3 the 10 pF capacitor), C-fast
  // with range 0.
  struct Injection {
    const char* name;
    int32_t cslowRange;
    double farads;
  };
  static double Injected(const Injection& c) {
    Q9Panel::SetCFast(0, 0);
    Q9Panel::SetCSlowRange(c.cslowRange);
    if (c.cslowRange != 0) Q9Panel::SetCSlow(c.farads);
    else Q9Panel::SetCFast(c.farads, 0);
    KdrlBoards::FlushCache();
    return c.cslowRange != 0 ? BoardSim::CSlowInjected(0, 0) : BoardSim::CFastInjected(0, 0);
  }
  // C-fast injects in proportion to the 1 pF capacitor over the amplitude
  // constant, C-slow to a capacitor times its constant: set off so that no
  // error cancels another.
  void CapacitancesOffNominal() {
    truth.cFastAmp = 170.667 * 1.06;
    truth.cInj1pF = 1e-12 * 0.94;
    truth.cInj10pF = 1e-11 * 0.95;
    truth.cSlow = 10000 * 0.93;
    BoardTruth::Apply(0, 0, truth);
  }
  std::filesystem::path dir_;
  char savedDir_[256] = "";
  BoardTruth::Truth truth;
};

}  // namespace
