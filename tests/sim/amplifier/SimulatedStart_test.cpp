#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/base/FileFaults.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor8Ampl.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvMeasure.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "platform/HostLibrary.h"
#include "records/StimBase.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/ProbeCells.h"
#include "sim/amplifier/SimQor8.h"
#include "sim/amplifier/SivrSim.h"
#include "sim/hid/SimQor800.h"
#include "sim/mdk88/SimRig.h"
#include "sim/start/SimCellFile.h"
#include "sim/start/SimFixture.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "lab/probes/ProbeSelector.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ModMenus.h"
#include "tests/shell/MenuPickSupport.h"

namespace simulatedstarttest {

// What the edition's start procedure found.
struct StartSeen {
  bool called = false, amplifier = false, rig = false, loaded = false, noAlert = false, hardware = false;
  int32_t reported = 0;  // Notebook lines with the calibration date
  int32_t kind = -1, status = -1, boards = -1;
  char letter = 0;
  uint8_t activeAmpl = 0;
  int16_t amplBoards = 0;
  double monitor = 0, expected = 1;
  bool onCell = false;
  double boardMoved = 0;  // the board's clock over a wait of the program's
};
StartSeen gStartSeen;

bool StartEditionStart() {
  gStartSeen.called = true;
  gStartSeen.amplifier = SimStart::AmplifierStarted();
  gStartSeen.rig = SimRig::IsInstalled();
  gStartSeen.kind = Vrl::GetBoardType();
  gStartSeen.status = Vrl::Status();
  gStartSeen.boards = Q9Base::Q9Boards;
  gStartSeen.letter = Q9Base::BoardVersion;
  gStartSeen.loaded = Q9Init::ScaleFileLoaded && Q9Init::CFastFileLoaded;
  gStartSeen.noAlert = Alert::Questions().empty() && Alert::Messages().empty();
  gStartSeen.activeAmpl = Setup::Settings.ActiveAmpl;
  gStartSeen.amplBoards = Setup::Settings.AmplBoards;
  // The current monitor answers with the model cell through the board's gain.
  int32_t imon = Q9Types::State.ImonAdc;
  gStartSeen.monitor = Vrl::ReadAdcReal(imon);
  gStartSeen.expected = AmplCell::CellCurrent() * AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  gStartSeen.onCell = AmplCell::OnCell();
  // While a series acquires, the board's clock follows the program's
  // running clock: a wait of the program's moves it as much.
  HostLibrary::Library* simulator = HostLibrary::Load(VRL_SIM_LIBRARY);
  if (auto boardNow = reinterpret_cast<VrlSim_Now_t>(HostLibrary::Find(simulator, "VrlSim_Now"))) {
    const bool acquiring = StimBase::State.Acquiring;
    StimBase::State.Acquiring = true;
    Vrl::GetReadAvailable();
    const double before = boardNow();
    RealTime::SleepSeconds(0.05);
    Vrl::GetReadAvailable();
    gStartSeen.boardMoved = boardNow() - before;
    StimBase::State.Acquiring = acquiring;
  }
  HostLibrary::Unload(simulator);
  // the program's start-up step for the hardware finds the amplifier again
  // and reports its calibration
  if (gStartSeen.amplifier) gStartSeen.hardware = Amplifier::InitializeHardware(true, false);
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("Calibration date of QOR10_Plus: ", 0) == 0 && l.text.size() > 32) ++gStartSeen.reported;
  }
  return true;
}

class SimulatedStartTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    gStartSeen = {};
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
  }
  void TearDown() override {
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    FileTestFolder::TearDown();
  }
  char saved_[sizeof MacEnv::CommandLine];
};

TEST_F(SimulatedStartTest, SimulateFindsAModel10WithOneBoardItsCalibrationAndTheCell) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  ASSERT_TRUE(SimStart::Wrap(&StartEditionStart)());
  ASSERT_TRUE(gStartSeen.called);
  EXPECT_TRUE(gStartSeen.amplifier);
  EXPECT_TRUE(gStartSeen.rig);
  EXPECT_EQ(gStartSeen.kind, VrlBase::kVrl18);
  EXPECT_EQ(gStartSeen.status, 1);
  EXPECT_EQ(gStartSeen.boards, 1);
  EXPECT_EQ(gStartSeen.letter, 'Q');
  EXPECT_TRUE(gStartSeen.loaded);  // from the board's EEPROM
  EXPECT_TRUE(gStartSeen.noAlert);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  EXPECT_TRUE(gStartSeen.hardware);
  EXPECT_EQ(gStartSeen.reported, 1) << "the calibration date, once";
  EXPECT_EQ(gStartSeen.activeAmpl, 2);
  EXPECT_EQ(gStartSeen.amplBoards, 1);
  // sealed on the cell: the pipette offset drives its current through the seal alone
  EXPECT_TRUE(gStartSeen.onCell);
  EXPECT_GT(std::abs(gStartSeen.expected), 1e-4);
  EXPECT_NEAR(gStartSeen.monitor, gStartSeen.expected, 2.0 / 3200);
  EXPECT_GE(gStartSeen.boardMoved, 0.05);
  // Afterwards the amplifier and the front are down and the rig is removed.
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_FALSE(SimRig::IsInstalled());
  EXPECT_FALSE(SimStart::AmplifierStarted());
}

// An experiment named on the command line beside "-SIMULATE": the start
// leaves the simulated rig on (the experiment opens beside it, as File ▸
// Open does).
bool gHardwareOff = true;
bool CommandLineFileStart() {
  StimBase::InitVersion();  // reads the command line as the program's start does
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  gHardwareOff = StimBase::State.HardwareOff;
  return true;
}

TEST_F(SimulatedStartTest, AnExperimentOnTheCommandLineLeavesTheSimulatedRigOn) {
  const bool saved = StimBase::State.HardwareOff;
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                P("Cell_001.dat").c_str());
  ASSERT_TRUE(SimStart::Wrap(&CommandLineFileStart)());
  EXPECT_FALSE(gHardwareOff);
  StimBase::State.HardwareOff = saved;
}

// A first run on the simulated rig takes the default settings without a
// user's answer; that answer is for the settings question alone. A run
// whose start reads the named settings file, missing, gets "Set Defaults"
// (running on defaults, not cancelled); a start that reads no settings
// file, or a question after the settings were read, gets its own answer
// (here the default of an unattended question), not the one meant for the
// settings.
struct SettingsSeen {
  bool read = false, loaded = false, cancelled = false;
  int32_t laterAnswer = 0;
};
SettingsSeen gSettingsSeen;
bool gReadSettings = false;

bool MissingSettingsStart() {
  if (gReadSettings) {
    gSettingsSeen.read = true;
    bool pending = false;
    gSettingsSeen.loaded = SetupProcs::LoadSetupFile(true, gSettingsSeen.cancelled, pending);
  }
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  gSettingsSeen.laterAnswer = Alert::Choice("Keep the sweep?", "Keep", "Discard", "Ask Later", 1);
  Alert::Unattended = unattended;
  return true;
}

TEST_F(SimulatedStartTest, TheAnswerForAMissingSettingsFileAnswersOnlyThatQuestion) {
  const std::string missing = P("missing.set");
  char savedFile[sizeof StimBase::SettingsFile];
  std::memcpy(savedFile, StimBase::SettingsFile, sizeof savedFile);
  Strings::AssignStd(Strings::Str(StimBase::SettingsFile, sizeof StimBase::SettingsFile), missing);
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                missing.c_str());
  for (bool read : {true, false}) {
    SCOPED_TRACE(read ? "the start reads the settings" : "the start reads no settings");
    gReadSettings = read;
    gSettingsSeen = {};
    Alert::ClearQuestions();
    ASSERT_TRUE(SimStart::Wrap(&MissingSettingsStart)());
    EXPECT_EQ(gSettingsSeen.read, read);
    EXPECT_FALSE(gSettingsSeen.loaded);
    EXPECT_FALSE(gSettingsSeen.cancelled) << "\"Set Defaults\": the run goes on";
    EXPECT_EQ(gSettingsSeen.laterAnswer, 1) << "the later question's own default, \"Keep\"";
    EXPECT_EQ(Alert::Questions().size(), read ? 2u : 1u);
  }
  Alert::QueueAnswers({});
  std::memcpy(StimBase::SettingsFile, savedFile, sizeof savedFile);
}

// A cell file on the command line gives the run its cell: the model cell
// takes the file's values, and what the rig records is that cell's current.
// A file with a wrong line is named in the Notebook and the run keeps the
// default cell (sealed on the cell).
struct CellFileSeen {
  AmplCell::Params cell;
  double current = 0;  // the monitor's current at 50 mV on the stimulus, less that at 0 mV
};
CellFileSeen gCellFileSeen;

bool CellFileStart() {
  gCellFileSeen.cell = AmplCell::Settings();
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  auto settled = [&](double command) {
    Vrl::SetDacReal(s.StimDac, command * s.StimDacScale);
    double volts = 0;
    for (int32_t i = 0; i < 2000; ++i) volts = Vrl::ReadAdcReal(s.ImonAdc);
    return volts / AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  };
  const double zero = settled(0);
  gCellFileSeen.current = settled(0.05) - zero;
  Vrl::SetDacReal(s.StimDac, 0.0);
  return true;
}

TEST_F(SimulatedStartTest, ACellFileGivesTheRunItsCell) {
  Put("rig.cell",
        "# a cell of my own\n"
        "Rs = 10e6\n"
        "rm = 1e9   # any case\n"
        "Cm = 33e-12\n"
        "Seal = 2e9\n"
        "CPipette = 4e-12\n"
        "TauPipette = 1.5e-6\n"
        "CSlow2 = 8e-12\n"
        "RSlow2 = 30e6\n"
        "Offset = 0\n"
        "Noise = 1e-12\n"
        "Patch = WholeCell\n"
        "\n"
        "Rsol = 50e3\n"
        "Resistor = 50e6\n");
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                P("rig.cell").c_str());
  gCellFileSeen = {};
  ASSERT_TRUE(SimStart::Wrap(&CellFileStart)());
  const AmplCell::Params& c = gCellFileSeen.cell;
  EXPECT_EQ(c.rAccess, 10e6);
  EXPECT_EQ(c.rMembrane, 1e9);
  EXPECT_EQ(c.cMembrane, 33e-12);
  EXPECT_EQ(c.rSeal, 2e9);
  EXPECT_EQ(c.cPipette, 4e-12);
  EXPECT_EQ(c.tauPipette, 1.5e-6);
  EXPECT_EQ(c.cSlow2, 8e-12);
  EXPECT_EQ(c.rSlow2, 30e6);
  EXPECT_EQ(c.pipetteOffset, 0.0);
  EXPECT_EQ(c.noise, 1e-12);
  EXPECT_FALSE(c.onCell);
  EXPECT_EQ(c.calibrationResistor, 50e6);
  // 50 mV through the 50 MOhm resistor: 1 nA, within the noise and a unit
  EXPECT_NEAR(gCellFileSeen.current, 0.05 / 50e6, 0.01e-9);

  // A wrong line: named, and the default cell.
  Put("bad.cell", "Rs = 10e6\nCm = 33 pF\n");
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                P("bad.cell").c_str());
  NotebookCapture::ClearLines();
  gCellFileSeen = {};
  ASSERT_TRUE(SimStart::Wrap(&CellFileStart)());
  EXPECT_EQ(gCellFileSeen.cell.rAccess, AmplCell::Params().rAccess);
  EXPECT_TRUE(gCellFileSeen.cell.onCell);
  bool named = false;
  for (const auto& l : NotebookCapture::Lines())
    named |= l.text == "Cell file " + P("bad.cell") + ": line 2: \"33 pF\" is not a number; the default cell is used.";
  EXPECT_TRUE(named);
}

// A cell file a user's machine damaged, started with "-SIMULATE": the
// Notebook names the file and what is wrong with it, and the run takes the
// default cell (sealed on the cell) whole, never part of the file's
// values; the file is left as the fault left it. The good file's middle
// lies inside a key, so that the cut leaves a line that names none.
TEST_F(SimulatedStartTest, AFaultyCellFileGivesTheDefaultCell) {
  const std::string path = P("faulty.cell");
  const std::string good =
      "Rs = 10e6\n"
      "Rm = 1e9\n"
      "Cm = 33e-12\n"
      "Patch = WholeCell\n"
      "Resistor = 50e6\n";
  ASSERT_EQ(good.substr(good.size() / 2 - 2, 3), "\nPa") << "the cut falls inside a key";
  const struct {
    filefaults::Fault fault;
    std::string reason;
  } cases[] = {
      {filefaults::Fault::Missing, "cannot be read"},
      {filefaults::Fault::Unreadable, "cannot be read"},
      {filefaults::Fault::Empty, "is empty"},
      {filefaults::Fault::CutShort, "line 4: \"P\" is not \"Key = value\""},
      {filefaults::Fault::Damaged, "line 3: "},
  };
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"", path.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(path, good);
    const std::string left = filefaults::Inject(path, c.fault);
    NotebookCapture::ClearLines();
    gCellFileSeen = {};
    ASSERT_TRUE(SimStart::Wrap(&CellFileStart)());
    const AmplCell::Params& cell = gCellFileSeen.cell;
    const AmplCell::Params defaults;
    EXPECT_EQ(cell.rAccess, defaults.rAccess);
    EXPECT_EQ(cell.rMembrane, defaults.rMembrane);
    EXPECT_EQ(cell.cMembrane, defaults.cMembrane);
    EXPECT_EQ(cell.calibrationResistor, defaults.calibrationResistor);
    EXPECT_TRUE(cell.onCell);
    std::string said;
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.rfind("Cell file ", 0) == 0 || l.text.rfind("Simulated cell", 0) == 0) said += l.text;
    EXPECT_EQ(said.rfind("Cell file " + path + ": " + c.reason, 0), 0u) << said;
    EXPECT_NE(said.find("; the default cell is used."), std::string::npos) << said;
    EXPECT_TRUE(filefaults::Content(path) == left) << "the file as the fault left it";
    EXPECT_EQ(filefaults::Exists(path), c.fault != filefaults::Fault::Missing);
  }
}

// The cell file's lines, one rule each: what is read and what is refused.
TEST(SimCellFileTest, LinesAreReadOrRefusedWithTheirNumber) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  } cases[] = {
      {"Patch = OnCell\nNoise=2e-12\n", true, ""},
      {"Rs = 1e6\nRs 2e6\n", false, "line 2: \"Rs 2e6\" is not \"Key = value\""},
      {"Rs = 0\n", false, "line 1: Rs must be above 0"},
      {"Seal = 0\nResistor = -1\n", false, "line 2: Resistor must not be below 0"},
      {"Cm = 1,5e-11\n", false, "line 1: \"1,5e-11\" is not a number"},
      {"Patch = inside\n", false, "line 1: Patch is \"OnCell\" or \"WholeCell\", not \"inside\""},
      {"Capacity = 1\n", false, "line 1: unknown key \"Capacity\""},
      {"Offset = 0.5\n", false, "line 1: Offset must lie within -0.2 and 0.2 V"},
      {"Electrodes = Cell\nElectrodes = inside\n", false,
       "line 2: Electrodes is \"Bath\", \"Cell\" or \"Out\", not \"inside\""},
      {"Roocyte = 1e6\nRcel = 0\n", false, "line 2: Rcel must be above 0"},
      {"Probe = 3\nProbe = 1.5\n", false, "line 2: Probe is a whole number, 0 or above"},
      // An outside amplifier's front panel: only the settings it has.
      {"OutsideGain = 1000\nOutsideFilter = 50000\n", true, ""},
      {"OutsideGain = 0.05\nOutsideGain = 3\n", false,
       "line 2: OutsideGain is one of 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000 mV/pA"},
      {"OutsideFilter = 3000\n", false, "line 1: OutsideFilter is one of 1000, 2000, 5000, 10000, 50000 Hz"},
      // The rig's clock while a series records: a word, not a number.
      {"Clock = fast\nClock = Wall\n", true, ""},
      {"Clock = Fast\nClock = 1\n", false, "line 2: Clock is \"Wall\" or \"Fast\", not \"1\""},
      // The boards' calibration date: a text as long as the record's field.
      {"Calibrated = 17-Dec-2026 0530\n", true, ""},
      {"Calibrated = 17-Dec-2026 05:30\n", false, "line 1: Calibrated is a date of 1 to 16 characters"},
      {"Calibrated =\n", false, "line 1: Calibrated is a date of 1 to 16 characters"},
      // Each number refuses a word, a comma decimal, a value beyond a real
      // or beyond its field, and a text longer than any number.
      {"Rs = abc\n", false, "line 1: \"abc\" is not a number"},
      {"Rm = 1,5\n", false, "line 1: \"1,5\" is not a number"},
      {"Cm = 1e999\n", false, "line 1: \"1e999\" is not a number"},
      {"Noise = 2e-12abc\n", false, "line 1: \"2e-12abc\" is not a number"},
      {"Probe = 1e300\n", false, "line 1: Probe is a whole number, 0 or above"},
      {"Probe = 3000000000\n", false, "line 1: Probe is a whole number, 0 or above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SimCellFile::Cells cells;
    std::string error;
    EXPECT_EQ(SimCellFile::Parse(c.text, cells, error), c.ok);
    EXPECT_EQ(error, c.error);
    if (!c.ok) {
      EXPECT_FALSE(cells.fastClock) << "left as it was";
      EXPECT_EQ(cells.patch.rAccess, AmplCell::Params().rAccess) << "left as it was";
    }
  }
  // The clock's word in any case, the last one given taken.
  for (const auto& [text, fast] : {std::pair{"Clock = FAST\n", true}, std::pair{"Clock = Fast\nClock = wall\n", false}}) {
    SimCellFile::Cells cells;
    std::string error;
    ASSERT_TRUE(SimCellFile::Parse(text, cells, error)) << error;
    EXPECT_EQ(cells.fastClock, fast) << text;
  }
  // The electrochemical cell's values, the noise on both cells.
  SimCellFile::Cells cells;
  cells.electrochemical = SimStart::ElectrochemicalCell();
  std::string error;
  ASSERT_TRUE(SimCellFile::Parse("Rct = 2e6\nCdl=1e-6\nEoc = -0.1\nNoise = 3e-12\n", cells, error)) << error;
  EXPECT_EQ(cells.electrochemical.rAccess, SimStart::kCellRs);
  EXPECT_EQ(cells.electrochemical.rMembrane, 2e6);
  EXPECT_EQ(cells.electrochemical.cMembrane, 1e-6);
  EXPECT_EQ(cells.electrochemical.eoc, -0.1);
  EXPECT_EQ(cells.electrochemical.rSeal, 0.0);
  EXPECT_EQ(cells.electrochemical.noise, 3e-12);
  EXPECT_EQ(cells.patch.noise, 3e-12);
}

// The cell file's "Rack2." keys: the second rack's cell, its keys those of
// the patch-clamp cell, read apart from the first cell's and refused with
// their names.
TEST(SimCellFileTest, TheSecondRacksKeysGiveACellOfItsOwn) {
  SimCellFile::Cells cells;
  std::string error;
  ASSERT_TRUE(SimCellFile::Parse("Rs = 20e6\nrack2.rs = 10e6\nRack2.Patch = WholeCell\nRack2.Resistor = 50e6\n"
                                 "Rack2.Noise = 1e-12\nNoise = 2e-12\n",
                                 cells, error))
      << error;
  EXPECT_TRUE(cells.secondRackGiven);
  EXPECT_EQ(cells.patch.rAccess, 20e6);
  EXPECT_EQ(cells.secondRack.rAccess, 10e6);
  EXPECT_FALSE(cells.secondRack.onCell);
  EXPECT_EQ(cells.secondRack.calibrationResistor, 50e6);
  EXPECT_EQ(cells.patch.calibrationResistor, 0.0) << "the second rack's resistor is its own";
  EXPECT_EQ(cells.secondRack.noise, 1e-12);
  EXPECT_EQ(cells.patch.noise, 2e-12);
  EXPECT_EQ(cells.secondRack.rMembrane, AmplCell::Params().rMembrane) << "a key left out keeps the default";
  SimCellFile::Cells first;
  ASSERT_TRUE(SimCellFile::Parse("Rs = 20e6\n", first, error));
  EXPECT_FALSE(first.secondRackGiven);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"Rack2.Rs = 0\n", "line 1: Rack2.Rs must be above 0"},
      {"Rack2.Patch = inside\n", "line 1: Rack2.Patch is \"OnCell\" or \"WholeCell\", not \"inside\""},
      {"Rs = 1e6\nRack2.Rsol = 1e5\n", "line 2: unknown key \"Rack2.Rsol\""},
      {"Rack2.Probe = 1\n", "line 1: unknown key \"Rack2.Probe\""},
      {"Rack3.Rs = 1e6\n", "line 1: unknown key \"Rack3.Rs\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    SimCellFile::Cells kept;
    EXPECT_FALSE(SimCellFile::Parse(c.text, kept, error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(kept.secondRackGiven) << "left as it was";
  }
}

// A cell file's second rack's cell at the start: a configuration naming the
// model 10 with a board in the second rack (as the start-up dialog's boards
// list stores it) gets the Vrl1600's second rack switched on with a board in
// it, found by the program's own start-up, and that board's headstage
// carries the second cell; the first rack's board keeps the first (what
// each records: shell_tests, TwoRackStart). Where
// the configuration has no board in a second rack the file is refused in
// one line and the run takes the default cell.
struct SecondRackCase {
  const char* name;
  uint8_t choice;     // the configuration's amplifier
  int16_t boards2;    // "AmplBoard2"
  bool found;         // two racks found, the file taken
};
SecondRackCase gRackCase{};
struct SecondRackSeen {
  int32_t boards = -1, secondRackBoards = -1;
  AmplCell::Params first, second;
};
SecondRackSeen gRackSeen;

bool SecondRackStart() {
  Setup::SettingsRecord& c = Setup::Settings;
  const Setup::SettingsRecord saved = c;
  c.ActiveAmpl = c.OldAmpl = gRackCase.choice;
  c.AmplBoards = static_cast<int16_t>(1 + gRackCase.boards2);
  c.AmplBoard2 = gRackCase.boards2;
  c.Probes = 1;
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  gRackSeen.boards = Q9Base::Q9Boards;
  gRackSeen.secondRackBoards = Q9Base::SecondRackBoards;
  AmplCell::Select(1);
  gRackSeen.second = AmplCell::Settings();
  AmplCell::Select(0);
  gRackSeen.first = AmplCell::Settings();
  c = saved;
  return true;
}

TEST_F(SimulatedStartTest, ASecondRacksCellNeedsABoardThereAndHasAHeadstageOfItsOwn) {
  // a resistor of 20 MOhm on the first rack's headstage, of 50 MOhm on the second's
  Put("racks.cell", "Resistor = 20e6\nRack2.Resistor = 50e6\nRack2.Rs = 10e6\n");
  const SecondRackCase cases[] = {
      {"model 10, a board in the second rack", 3, 1, true},
      {"model 10, none in the second rack", 3, 0, false},
      {"model 10 Plus, which has no second rack", 2, 1, false},
  };
  const std::string refusal = "Cell file " + P("racks.cell") +
                              ": it describes a second rack's cell (\"Rack2.\"), but the configuration has no board "
                              "in a second rack; the default cell is used.";
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                P("racks.cell").c_str());
  const uint8_t kind = StimBase::State.AmplifierKind;
  for (const SecondRackCase& c : cases) {
    SCOPED_TRACE(c.name);
    gRackCase = c;
    gRackSeen = {};
    NotebookCapture::ClearLines();
    Alert::ClearQuestions();
    ASSERT_TRUE(SimStart::Wrap(&SecondRackStart)());
    for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
    int32_t refused = 0, twoRacks = 0;
    std::string said;
    for (const auto& l : NotebookCapture::Lines()) {
      said += l.text + "\n";
      refused += l.text == refusal;
      twoRacks += l.text.find("with a board in each of two racks and a model cell on each found.") != std::string::npos;
    }
    EXPECT_EQ(refused, c.found ? 0 : 1) << said;
    EXPECT_EQ(twoRacks, c.found ? 1 : 0) << said;
    if (c.found) {
      EXPECT_EQ(gRackSeen.boards, 2);
      EXPECT_EQ(gRackSeen.secondRackBoards, 1);
      EXPECT_EQ(gRackSeen.first.calibrationResistor, 20e6);
      EXPECT_EQ(gRackSeen.second.calibrationResistor, 50e6);
      EXPECT_EQ(gRackSeen.second.rAccess, 10e6);
    } else {
      EXPECT_EQ(gRackSeen.secondRackBoards, 0);
      EXPECT_EQ(gRackSeen.first.calibrationResistor, 0.0) << "the default cell";
      EXPECT_EQ(gRackSeen.first.rAccess, AmplCell::Params().rAccess);
      EXPECT_TRUE(gRackSeen.first.onCell);
    }
  }
  StimBase::State.AmplifierKind = kind;
}

// A configuration naming an amplifier of the model-8 line keeps it: the
// simulated start puts that amplifier on the rig instead of the model 10
// Plus board, and the amplifier's own start-up finds it in remote control.
struct LineCase {
  uint8_t choice;
  char version;
  int32_t kind;
};
LineCase gLine{};
bool gLineFound = false, gLineRemote = false, gLineDialog = true;
int32_t gLineKind = -1;
uint8_t gLineChoice = 0;

bool Model8LineStart() {
  const Setup::SettingsRecord saved = Setup::Settings;
  Setup::Settings.ActiveAmpl = gLine.choice;
  Setup::Settings.AmplVersion = gLine.version;
  // a stimulus output and a voltage input the interface does not loop back
  // to each other: the rig's cabling joins them through the amplifier
  Setup::Settings.HoldOut = 3;
  Setup::Settings.VoltageIn = 5;
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  gLineDialog = showStartDialog;
  gLineKind = StimBase::State.AmplifierKind;
  gLineChoice = Setup::Settings.ActiveAmpl;
  Alert::QueueAnswers({1});  // should the start-up ask, it is given up
  // as the program's amplifier start-up calls it: no button text of its own
  gLineFound = Qor8::Initialize(true, nullptr);
  if (gLine.kind == Qor8::kModel800) {
    gLineFound = gLineFound && Qor800Ampl::Active;
    gLineRemote = SimQor800::State().remote;
  } else {
    gLineFound = gLineFound && Qor8Ampl::Active;
    gLineRemote = SimQor8::Remote();
  }
  Qor8::ShutdownHardware();
  Qor8::Shutdown();
  Setup::Settings = saved;
  return true;
}

TEST_F(SimulatedStartTest, AConfiguredModel8Or800IsPutOnTheRigAndFound) {
  const uint8_t kind = StimBase::State.AmplifierKind;
  for (const LineCase& c : {LineCase{5, 'B', Qor8::kModel8}, LineCase{6, 'C', Qor8::kModel800}}) {
    SCOPED_TRACE(c.version);
    gLine = c;
    gLineFound = gLineRemote = false;
    Alert::ClearQuestions();
    std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
    ASSERT_TRUE(SimStart::Wrap(&Model8LineStart)());
    EXPECT_FALSE(gLineDialog);
    EXPECT_EQ(gLineChoice, c.choice);
    EXPECT_EQ(gLineKind, c.kind);
    EXPECT_TRUE(gLineFound);
    EXPECT_TRUE(gLineRemote);
    for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
    EXPECT_FALSE(SimRig::IsInstalled());
  }
  Alert::QueueAnswers({});
  StimBase::State.AmplifierKind = kind;
}

TEST_F(SimulatedStartTest, WithoutTheOptionTheAmplifierIsSkippedAndTheInterfaceStaysClosed) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO");
  ASSERT_TRUE(SimStart::Wrap(&StartEditionStart)());
  EXPECT_TRUE(gStartSeen.called);
  EXPECT_FALSE(gStartSeen.amplifier);
  EXPECT_FALSE(gStartSeen.rig);
  EXPECT_EQ(gStartSeen.status, 0);
}

}  // namespace
using namespace simulatedstarttest;

namespace simulatedstarttest {

// The simulated Mdk 8+8 carries the two-electrode clamp: a configuration
// that asks for it keeps it, and its start-up finds the unit and its
// calibration of the day; the "Sivr90" menu's Initialize starts it again.
TEST(SimulatedClampTest, TheClampWaitsOnTheMdk88) {
  SimRig::Install({.units = 1, .virtualClock = false, .hid = false});
  SimStart::AttachTwoElectrodeClamp();
  const Setup::SettingsRecord saved = Setup::Settings;
  const uint8_t kind = StimBase::State.AmplifierKind;
  Setup::Settings.ActiveAmpl = 0;
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  EXPECT_FALSE(showStartDialog);
  EXPECT_EQ(Setup::Settings.ADBoard, VrlBase::kMdk88);
  EXPECT_EQ(StimBase::State.AmplifierKind, Amplifier::kSivr);

  SvInit::ModuleInit();
  SvInit::InitAllModules();
  char text[256] = "";
  EXPECT_EQ(SvInit::InitDevice(true, true, text), SvInit::kOk) << text;
  // all eight characters of the unit's serial (the field has no 0 byte then)
  EXPECT_EQ(std::string(SvTypes::State.SerialNumber, sizeof SvTypes::State.SerialNumber), "SV900001");
  EXPECT_EQ(std::strlen(SvTypes::State.CalibDate), 11u);
  EXPECT_EQ(SvTypes::State.ImonAdc, 5);
  // the clamp's registers as the start-up leaves them
  const std::vector<uint16_t> started(SivrSim::Registers(), SivrSim::Registers() + SivrSim::kRegisters);
  // the cell behind the clamp: its current electrode's resistance through
  // the unit's converters
  SvMeasure::ModuleInit();
  SvPanel::SetSaveMode(true);
  SvMeasure::Rcel();
  EXPECT_TRUE(SvTypes::State.RcelReady);
  EXPECT_NEAR(SvTypes::State.RcelValue, SivrSim::Constants().rcel, 0.02 * SivrSim::Constants().rcel);
  // its test input hangs on the unit's test output, the program's DA 10,
  // which the hardware leak compensation plays
  SvPanel::SetSaveMode(false);
  SvPanel::SetTestStimMode(2);  // the test stimulus is the test DA
  SvPanel::Flush();
  // (a step between two levels: the converters' own offsets drop out)
  Vrl::SetDacReal(10, -1.25);
  const double low = SivrSim::MuxInput(SivrSim::kTestStim);
  Vrl::SetDacReal(10, 0.5);
  EXPECT_NEAR(SivrSim::MuxInput(SivrSim::kTestStim) - low, 1.75, 1e-3);
  Vrl::SetDacReal(10, 0.0);
  // The menu's "Initialize Sivr90" asks, starts the clamp again and leaves
  // its registers as the start-up did; the test stimulus is off again.
  EXPECT_NE(std::vector<uint16_t>(SivrSim::Registers(), SivrSim::Registers() + SivrSim::kRegisters), started);
  SivrDialog::InstallMenu(true);
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  ModMenus::ExecuteMenuProc(SivrDialog::SivrMenu, menutest::Item(SivrDialog::SivrMenu, "Initialize Sivr90"));
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions()[0].text, "Initialize the Sivr ?");
  EXPECT_EQ(std::vector<uint16_t>(SivrSim::Registers(), SivrSim::Registers() + SivrSim::kRegisters), started);
  EXPECT_EQ(std::string(SvTypes::State.SerialNumber, sizeof SvTypes::State.SerialNumber), "SV900001");
  Alert::QueueAnswers({});
  SivrDialog::ShutdownMenu();
  SvPanel::Shutdown();
  KdrlBoards::SetProperties(false, false);
  KdrlBoards::ClearCache();
  Vrl::Shutdown();
  Mdk88Interface::Shutdown();
  SimRig::Remove();
  Alert::SetShownProc(nullptr);  // the clamp's operator
  SvInit::InitAllModules();
  Setup::Settings = saved;
  StimBase::State.AmplifierKind = kind;
}

}  // namespace

namespace simulatedstarttest {

// The potentiostat edition's simulated start: once the configuration is
// loaded the headstage carries the electrochemical cell (no seal, no
// pipette, its open-circuit potential); the acquisition edition keeps the
// patch-clamp cell.
struct CellSeen {
  double rSeal = -1, cPipette = -1, eoc = -1, rAccess = -1;
};
CellSeen gCell;

bool EditionWithConfiguration() {
  Setup::Settings.ActiveAmpl = 2;
  bool showStartDialog = true;
  SimStart::AfterConfiguration(showStartDialog);
  const AmplCell::Params& p = AmplCell::Settings();
  gCell = {p.rSeal, p.cPipette, p.eoc, p.rAccess};
  return true;
}

TEST_F(SimulatedStartTest, ThePotentiostatEditionMeasuresAnElectrochemicalCell) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Galvi -NOLOGO -SIMULATE");
  const uint8_t saved = StimBase::ProgramKind;
  for (uint8_t kind : {StimBase::KindPotentiostat, StimBase::KindAcquisition}) {
    StimBase::ProgramKind = kind;
    gCell = {};
    ASSERT_TRUE(SimStart::Wrap(&EditionWithConfiguration)());
    const bool electrochemical = kind == StimBase::KindPotentiostat;
    EXPECT_EQ(gCell.rSeal, electrochemical ? 0.0 : AmplCell::Params().rSeal) << int(kind);
    EXPECT_EQ(gCell.cPipette, electrochemical ? 0.0 : AmplCell::Params().cPipette) << int(kind);
    EXPECT_EQ(gCell.eoc, electrochemical ? SimStart::kCellEoc : 0.0) << int(kind);
    EXPECT_EQ(gCell.rAccess, electrochemical ? SimStart::kCellRs : AmplCell::Params().rAccess) << int(kind);
  }
  StimBase::ProgramKind = saved;
}

}  // namespace

namespace simulatedstarttest {

// A configuration asking for probe selectors: the simulated start makes the
// unit two boards behind selectors of that many positions, reads their
// identifications from the selectors' EEPROMs, and every (board, position)
// answers with its own cell on its board's monitor.
struct ProbeSeen {
  bool dialog = true;
  int32_t boards = -1, selectors = -1;
  bool multi = false, alerts = true;
  // the program state's multi-board flags after the start-up and after
  // the program's own start-up step
  bool multiBoard[2] = {}, multiAmplifier[2] = {};
  int32_t calibrated = 0;  // probes reported with their calibration date
  std::string selectorNumber;
  // The monitor's reading for 0.1 V on the board's stimulus DA, times the
  // probe's cell resistance: the same for every probe when each answers,
  // the command at the pipette (a tenth of the DA's volts: 0.01 V).
  double scaled[2][4] = {};
};
ProbeSeen gProbe;

bool ProbeUnitStart() {
  const Setup::SettingsRecord saved = Setup::Settings;
  Setup::Settings.ActiveAmpl = 2;
  Setup::Settings.Probes = 4;
  Alert::ClearMessages();
  Alert::ClearQuestions();
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;  // a start-up that fails does not ask again and again
  SimStart::AfterConfiguration(gProbe.dialog);
  gProbe.multiBoard[0] = StimBase::State.MultiBoard;
  gProbe.multiAmplifier[0] = StimBase::State.MultiAmplifier;
  // the program's start-up step for the hardware finds the unit again and
  // reports the probes' calibration (the simulated start's own finding
  // reports none)
  Amplifier::InitializeHardware(true, false);
  gProbe.multiBoard[1] = StimBase::State.MultiBoard;
  gProbe.multiAmplifier[1] = StimBase::State.MultiAmplifier;
  Alert::Unattended = unattended;
  for (const auto& l : NotebookCapture::Lines()) gProbe.calibrated += l.text.rfind("   QOR10_Plus_", 0) == 0 ? 1 : 0;
  gProbe.boards = Q9Base::Q9Boards;
  gProbe.selectors = Q9Base::MaxSelectors;
  gProbe.multi = Q9Base::IsQor9N;
  gProbe.selectorNumber = Q9Base::SelectorNumber;
  gProbe.alerts = !Alert::Messages().empty() || !Alert::Questions().empty();
  for (int32_t b = 0; b < 2; ++b) {
    const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
    if (s == nullptr) continue;
    Q9Panel::SetQ9Board(b);
    for (int32_t p = 1; p <= 4; ++p) {
      Q9Panel::SetSelector(p);
      Vrl::SetDacReal(s->StimDac, 0.1);
      const double current = Vrl::ReadAdcReal(s->ImonAdc) / AmplCell::CurrentGain(AmplSim::Registers(0, b));
      gProbe.scaled[b][p - 1] = current * ProbeCells::Resistance(b, p);
    }
    Vrl::SetDacReal(s->StimDac, 0.0);
  }
  Q9Panel::SetQ9Board(0);
  // the start made the selectors' window; the program's end would close it
  ProbeSelector::Shutdown();
  Setup::Settings = saved;
  return true;
}

TEST_F(SimulatedStartTest, ProbeSelectorsMakeATwoBoardUnitWithACellPerProbe) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gProbe = {};
  ASSERT_TRUE(SimStart::Wrap(&ProbeUnitStart)());
  EXPECT_FALSE(gProbe.dialog);
  EXPECT_EQ(gProbe.boards, 2);
  EXPECT_EQ(gProbe.selectors, 4);
  EXPECT_TRUE(gProbe.multi);
  for (int32_t step = 0; step < 2; ++step) {
    EXPECT_TRUE(gProbe.multiBoard[step]) << step;
    EXPECT_TRUE(gProbe.multiAmplifier[step]) << step;
  }
  EXPECT_EQ(gProbe.selectorNumber.rfind("SIM00", 0), 0u) << gProbe.selectorNumber << ": read from a selector";
  EXPECT_EQ(gProbe.calibrated, 8) << "every probe's calibration of the day, once";
  EXPECT_FALSE(gProbe.alerts);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  for (int32_t b = 0; b < 2; ++b) {
    for (int32_t p = 0; p < 4; ++p) {
      EXPECT_NEAR(gProbe.scaled[b][p], 0.01, 0.0005) << "board " << b + 1 << " position " << p + 1;
    }
  }
  EXPECT_FALSE(SimRig::IsInstalled());
}

// "Calibrate" and "Full Test" of the amplifier menu on the simulated board,
// with nobody but the simulated rig's operator at the fixture: both run to
// their end. The buttons: Yes to proceed, Continue to the shield and the
// model-circuit requests, Done to the "External Test" dialog (the toolkit's
// responder; the operator has plugged the loops it lists) and to the
// sample-and-hold cable, Ok to the report, No to printing.
struct MenuRun {
  bool calibrated = false, calibrationEnded = false, report = false, reinitialised = false;
  bool cellBack = false, fixtureRequests = false, connectionFailed = false;
  bool sealedBefore = false, sealedAfter = false;  // the model cell's patch intact
  std::string notebook, connections;
  std::string protocol;  // the self-test protocol the full test wrote ("" when it wrote none)
  double monitor = 0, expected = 1;
};
MenuRun gRun;
// where the run's protocol goes (each test its own folder)
std::string gProtocolFolder;

// A fresh folder for the run's protocol (removed by the returned guard).
struct ProtocolFolder {
  ProtocolFolder() {
    char templ[] = "/tmp/tvnselftestXXXXXX";
    if (::mkdtemp(templ) != nullptr) gProtocolFolder = std::string(templ) + "/";
  }
  ~ProtocolFolder() {
    std::error_code ec;
    if (!gProtocolFolder.empty()) std::filesystem::remove_all(gProtocolFolder, ec);
    gProtocolFolder.clear();
  }
};

// The entries a protocol marks as failed, each as its block's key line in
// lower case, "#" and the line's place in the block (0 the key line
// itself), and ":" with each failed value's name (written in capitals) when
// the line names them: "output amp#4:gain" is the gain of the fourth line
// under "Output Amp" (a line whose failed values have no name of their own,
// a one-letter name or none, is the entry itself: "noise#5").
std::set<std::string> FailedEntries(const std::string& protocol) {
  std::set<std::string> failed;
  std::istringstream lines(protocol);
  std::string line, key;
  int32_t index = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      key.clear();
      continue;
    }
    if (line[0] != ' ') {
      key = line.substr(0, line.find("  "));
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      index = 0;
    } else {
      ++index;
    }
    if (line.find("FAILED") == std::string::npos) continue;
    const std::string entry = key + "#" + std::to_string(index);
    bool named = false;
    std::istringstream words(index == 0 ? std::string() : line);
    std::string word;
    while (words >> word) {
      if (word.size() < 2 || word == "FAILED") continue;
      bool capitals = true;
      for (char c : word) capitals &= c >= 'A' && c <= 'Z';
      if (!capitals) continue;
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      failed.insert(entry + ":" + word);
      named = true;
    }
    if (!named) failed.insert(entry);
  }
  return failed;
}

// The entries a healthy simulated board fails in the full test: none (the
// board model and the range file's limits agree; see the notes on the
// calibration of the simulated board in docs/SIMULATED-RIG.md). A fault run may fail only its own
// entries and these.
// (the protocol's count of failed values, at most)
constexpr int32_t kFailedAtMost = 0;
const std::set<std::string> kStillFailing = {};

// The lines of a protocol's block: from its key line to the empty line
// that ends it.
std::string ProtocolBlock(const std::string& protocol, const std::string& key) {
  const size_t from = protocol.find("\n" + key + "\n");
  if (from == std::string::npos) return "";
  const size_t to = protocol.find("\n\n", from + 1);
  return protocol.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

bool PressFirstButton(ToolkitDialogs::DialogRef, int16_t, int16_t& itemHit, void*) {
  itemHit = 1;
  return true;
}

bool Said(const std::string& text) {
  for (const std::string& m : Alert::Messages())
    if (m == text) return true;
  return false;
}

// A 1024x768 headless screen whose dialogs are answered with their first
// button, and the calibration menu on the self-test ranges; FALSE when the
// screen cannot start.
bool OpenTheCalibrationMenu() {
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) return false;
  ToolkitDialogs::SetResponder(&PressFirstButton, nullptr);
  QorInit::AddCalibrationMenu();
  Strings::AssignStd(Q9CalibMenu::RangesName, SELFTEST_RANGES);
  if (!gProtocolFolder.empty()) Strings::AssignStd(Q9CalibMenu::ProtocolPath, gProtocolFolder);
  return true;
}

// FALSE: the full test alone, as a new user runs it on a board that has
// only the calibration it came with.
bool gCalibrateFirst = true;

bool CalibrateAndTestFromTheMenu() {
  if (!OpenTheCalibrationMenu()) return false;
  gRun.sealedBefore = AmplCell::OnCell();
  if (gCalibrateFirst) {
    Alert::QueueAnswers({1, 3, 3});
    ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, 1);
    for (const std::string& m : Alert::Messages()) gRun.notebook += "! " + m + "\n";
    gRun.calibrated = Said("Calibration successful.");
    gRun.calibrationEnded = gRun.calibrated || Said("Some errors occurred during the calibration!");
  }
  Alert::ClearMessages();
  Alert::QueueAnswers({1, 3, 3, 3, 3, 3, 3, 3, 0});
  const auto testStart = std::filesystem::file_time_type::clock::now();
  ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, 2);
  // a board with failed entries gets its protocol written beside the
  // calibration record
  const std::filesystem::path written = std::string(Q9CalibMenu::ProtocolPath) + "Selftest.txt";
  std::error_code ec;
  if (std::filesystem::exists(written, ec) && std::filesystem::last_write_time(written, ec) >= testStart) {
    std::ifstream in(written, std::ios::binary);
    gRun.protocol.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  gRun.reinitialised = Said("Amplifier re-initialized!");
  for (const Alert::Question& q : Alert::Questions()) {
    if (q.text.rfind("Status of ", 0) == 0) {
      gRun.report = true;
      const size_t at = q.text.find("Connections:");
      if (at != std::string::npos) gRun.connections = q.text.substr(at, q.text.find('\r', at) - at);
    }
    gRun.fixtureRequests |= q.text.find("10 MOhm position") != std::string::npos;
    gRun.connectionFailed |= q.text == "Connection test failed:";
  }
  for (const auto& l : NotebookCapture::Lines()) gRun.notebook += l.text + "\n";
  for (const Alert::Question& q : Alert::Questions()) gRun.notebook += "? " + q.text + "\n";
  for (const std::string& m : Alert::Messages()) gRun.notebook += "! " + m + "\n";
  // the cell is back on the probe: the current monitor shows it again
  gRun.cellBack = SimFixture::CellOnProbe();
  gRun.sealedAfter = AmplCell::OnCell();
  Q9Panel::SetRange(1);
  KdrlBoards::FlushCache();
  gRun.monitor = Vrl::ReadAdcReal(Q9Types::State.ImonAdc);
  gRun.expected = AmplCell::CellCurrent() * AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ToolkitScreen::Stop();
  return true;
}

TEST_F(SimulatedStartTest, CalibrateAndFullTestRunToTheirEndFromTheMenu) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gRun = {};
  const ProtocolFolder folder;
  ASSERT_FALSE(gProtocolFolder.empty());
  ASSERT_TRUE(SimStart::Wrap(&CalibrateAndTestFromTheMenu)());
  EXPECT_TRUE(gRun.calibrated) << gRun.notebook;
  EXPECT_TRUE(gRun.calibrationEnded);
  EXPECT_EQ(gRun.notebook.find("StimDac to Vref gain"), std::string::npos);
  EXPECT_TRUE(gRun.fixtureRequests);
  EXPECT_TRUE(gRun.report) << gRun.notebook;
  // the operator plugged the loop cables the "External Test" dialog listed
  EXPECT_FALSE(gRun.connectionFailed) << gRun.notebook;
  EXPECT_NE(gRun.connections.find("OK"), std::string::npos) << gRun.notebook;
  EXPECT_EQ(gRun.connections.find("NOT"), std::string::npos) << gRun.connections;
  EXPECT_TRUE(gRun.reinitialised);
  EXPECT_TRUE(gRun.cellBack);
  // the sealed patch went off the probe and came back sealed (its current
  // at the holding potential is small)
  EXPECT_TRUE(gRun.sealedBefore);
  EXPECT_TRUE(gRun.sealedAfter);
  EXPECT_NEAR(gRun.monitor, gRun.expected, 2.0 / 3200);
  // a healthy board fails no entry but those still listed (a board that
  // fails nothing has no protocol written)
  const std::set<std::string> failed = FailedEntries(gRun.protocol);
  for (const std::string& entry : failed) EXPECT_EQ(kStillFailing.count(entry), 1u) << entry << "\n" << gRun.protocol;
  if (kStillFailing.empty()) {
    EXPECT_TRUE(gRun.protocol.empty()) << gRun.protocol;
  } else {
    const size_t at = gRun.protocol.find("Failed parameters: ");
    ASSERT_NE(at, std::string::npos) << gRun.protocol;
    EXPECT_LE(std::atoi(gRun.protocol.c_str() + at + 19), kFailedAtMost) << gRun.protocol;
  }
  // the self-test entries of the board's filter 1 and of the time-constant
  // network read through it: the step response, the -3 dB frequencies of
  // the four settings and the network's time constants lie within the
  // shipped limits, the board model's filters being what its calibration
  // constants say (a board that fails nothing has no protocol written)
  if (!gRun.protocol.empty()) {
    std::ifstream in(SELFTEST_RANGES, std::ios::binary);
    const std::string ranges((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string limits = ProtocolBlock(ranges, "Filter1 Response");
    const std::string block = ProtocolBlock(gRun.protocol, "Filter1 Response");
    ASSERT_FALSE(block.empty()) << gRun.protocol;
    ASSERT_FALSE(limits.empty()) << ranges;
    std::istringstream lines(block), limitLines(limits);
    std::string line, limit;
    std::getline(lines, line);  // the key
    std::getline(lines, line);
    EXPECT_EQ(line.find("FAILED"), std::string::npos) << "the step response\n" << block;
    int32_t corners = 0;
    while (std::getline(lines, line)) {
      if (line.rfind(" Fo", 0) != 0 && line.rfind(" FO", 0) != 0) continue;
      while (std::getline(limitLines, limit) && limit.rfind(" Fo", 0) != 0) {
      }
      double fo = 0, low = 0, high = 0;
      ASSERT_EQ(std::sscanf(line.c_str() + 3, "%lf", &fo), 1) << line;
      ASSERT_EQ(std::sscanf(limit.c_str() + 3, "%lf/%lf", &low, &high), 2) << limit;
      EXPECT_GE(fo, low) << "setting " << corners;
      EXPECT_LE(fo, high) << "setting " << corners;
      ++corners;
    }
    EXPECT_EQ(corners, 4) << block;
    const std::string taus = ProtocolBlock(gRun.protocol, "Slow Tau");
    ASSERT_FALSE(taus.empty()) << gRun.protocol;
    EXPECT_EQ(taus.find("FAILED"), std::string::npos) << taus;
  }
}

// A new user's first Full Test, without calibrating first, on the board's
// own calibration (the one its EEPROM came with): the healthy board fails
// nothing, so no protocol is written. The cell sealed on the probe before
// the test is taken off for it and put back: the test's pulses, which go to
// the fixture, leave the patch intact.
TEST_F(SimulatedStartTest, FullTestWithoutCalibratingFirstPassesAndKeepsTheSeal) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  gRun = {};
  gCalibrateFirst = false;
  const ProtocolFolder folder;
  ASSERT_FALSE(gProtocolFolder.empty());
  const bool ran = SimStart::Wrap(&CalibrateAndTestFromTheMenu)();
  gCalibrateFirst = true;
  ASSERT_TRUE(ran);
  EXPECT_TRUE(gRun.report) << gRun.notebook;
  EXPECT_TRUE(gRun.protocol.empty()) << gRun.protocol;
  EXPECT_TRUE(gRun.cellBack);
  EXPECT_TRUE(gRun.sealedBefore);
  EXPECT_TRUE(gRun.sealedAfter);
}

// A broken part of the simulated board fails the entries of the test that
// covers it and no others, in Calibrate and Full Test from the menu as for
// the healthy board: the fault is built into the board, the run's protocol
// fails the fault's entries (which a healthy board passes) and otherwise
// only those a healthy board still fails.
void ExpectOnlyItsEntriesFail(SimFixture::BoardFault breakIt, const std::set<std::string>& failing) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gRun = {};
  const ProtocolFolder folder;
  ASSERT_FALSE(gProtocolFolder.empty());
  SimFixture::SetBoardFault(breakIt);
  const bool ran = SimStart::Wrap(&CalibrateAndTestFromTheMenu)();
  SimFixture::SetBoardFault(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(gRun.report) << gRun.notebook;
  const std::set<std::string> failed = FailedEntries(gRun.protocol);
  for (const std::string& entry : failing) {
    EXPECT_EQ(kStillFailing.count(entry), 0u) << entry << ": fails on a healthy board too";
    EXPECT_EQ(failed.count(entry), 1u) << entry << "\n" << gRun.protocol;
  }
  for (const std::string& entry : failed)
    EXPECT_TRUE(failing.count(entry) == 1 || kStillFailing.count(entry) == 1) << entry << "\n" << gRun.protocol;
}

// The x10 stage of the output amplifier at 80 % of its gain: the fourth
// gain of "Output Amp".
TEST_F(SimulatedStartTest, AnOutputStageOffItsGainFailsOnlyItsEntry) {
  ExpectOnlyItsEntriesFail([](BoardSim::Board& b) { b.outGain[3] *= 0.8; }, {"output amp#4:gain"});
}

// Filter 2's second section 30 % below its corner: the corners "F2 Response"
// measures through it, both Q settings at 500 Hz and at 5 kHz.
TEST_F(SimulatedStartTest, AFilter2SectionOffItsCornerFailsOnlyItsCorners) {
  ExpectOnlyItsEntriesFail([](BoardSim::Board& b) { b.f2Section2Off = 0.7; },
                           {"f2 response#2:fo", "f2 response#3:fo", "f2 response#5:fo", "f2 response#6:fo"});
}

// A request to shield the probe answered with Abort ends Calibrate or Full
// Test at once (no end message): the operator, who took the cell off on
// reading the request, puts it back, and the current monitor shows the cell
// again. Run from the menu of the simulated start, both commands.
struct AbortRun {
  bool asked[2] = {false, false};
  bool cellBack[2] = {false, false};
  double monitor[2] = {0, 0}, expected[2] = {1, 1};
};
AbortRun gAbort;

bool AbortAtTheShieldRequest() {
  if (!OpenTheCalibrationMenu()) return false;
  const int32_t items[2] = {1, 2};  // Calibrate, Full Test
  for (int32_t i = 0; i < 2; ++i) {
    Alert::ClearQuestions();
    // Yes to proceed, Abort to the shield request
    Alert::QueueAnswers({1, 1});
    ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, items[i]);
    for (const Alert::Question& q : Alert::Questions())
      gAbort.asked[i] |= q.text.find("Please remove anything from the probe") != std::string::npos;
    gAbort.cellBack[i] = SimFixture::CellOnProbe();
    Q9Panel::SetRange(1);
    KdrlBoards::FlushCache();
    gAbort.monitor[i] = Vrl::ReadAdcReal(Q9Types::State.ImonAdc);
    gAbort.expected[i] = AmplCell::CellCurrent() * AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ToolkitScreen::Stop();
  return true;
}

TEST_F(SimulatedStartTest, AShieldRequestAnsweredAbortPutsTheCellBack) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
  gAbort = {};
  ASSERT_TRUE(SimStart::Wrap(&AbortAtTheShieldRequest)());
  const char* names[2] = {"Calibrate", "Full Test"};
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(gAbort.asked[i]);
    EXPECT_TRUE(gAbort.cellBack[i]);
    EXPECT_GT(std::abs(gAbort.expected[i]), 1e-4);
    EXPECT_NEAR(gAbort.monitor[i], gAbort.expected[i], 2.0 / 3200);
  }
}

}  // namespace
