// The program-wide records (state, digitizer) and the data-tree iteration.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "records/Digitizer.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// Checks how the program-wide state, the digitizer channels and the data-tree walks behave,
// working on the global records themselves. InitModule reads ProgramKind and the current folder,
// and InitVersion reads the MacEnv strings, so each test sets those inputs before the call and
// then inspects StimBase. These globals outlive a test, which is why both fixtures put back what
// they changed before the base fixture removes the temporary folder. The walks report through
// captureless callbacks that receive their result object as a void pointer.
class ProgramStateTest : public RecordsTest {
 protected:
  void TearDown() override {
    // The kind goes back to 0 before InitModule runs, because the defaults it fills in depend on
    // the kind.
    StimBase::ProgramKind = 0;
    StimBase::InitModule();
    Strings::Clear(MacEnv::CommandLine);
    RecordsTest::TearDown();
  }
};

TEST_F(ProgramStateTest, InitModuleSetsTheDefaults) {
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::InitModule();
  const auto& s = StimBase::State;
  EXPECT_EQ(s.MaxSamplePoints, 500000);
  EXPECT_EQ(s.MaxStimPoints, 2000000);
  EXPECT_EQ(s.DacsAllocated, 5);
  EXPECT_EQ(s.TraceDisplay[36].FirstPoint, -1);
  EXPECT_EQ(s.DisplayEnd, 1.0);
  EXPECT_EQ(s.RecordingMode, 3);
  EXPECT_EQ(s.MaxInVolts, 10.24);
  EXPECT_EQ(s.TestDovurInterval, 2e-5);
  EXPECT_TRUE(s.ResistanceRestart[7]);
  EXPECT_TRUE(s.ShowAlerts);
  EXPECT_FALSE(s.GlpMode);
  EXPECT_EQ(s.AmplifierKind, 0);
  EXPECT_TRUE(s.DataFile.FileState) << "the handle is cleared";
  EXPECT_EQ(s.DataFile.FileKind, 2);
  EXPECT_GT(s.TimerStart, 0.0);

  // Only the kind changes between these calls: acquisition gave AmplifierKind 0 above, chart gives
  // 4.
  StimBase::ProgramKind = StimBase::KindChart;
  StimBase::InitModule();
  EXPECT_EQ(StimBase::State.AmplifierKind, 4) << "no controllable amplifier";
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  StimBase::InitModule();
  EXPECT_FALSE(StimBase::State.SlowAcquisition) << "the marker file decides outside GLP mode";
}

// The service switches of the program state come from marker files in the
// program's folder, each announced on the Notebook.
TEST_F(ProgramStateTest, MarkerFilesInTheProgramsFolderSwitchTheServiceOptions) {
  struct Case {
    const char* marker;
    // A pointer to member lets one loop check a different flag of the state for each marker name.
    bool StimBase::StateRecord::*flag;
  } cases[] = {
      {"ForceVrl.Off", &StimBase::StateRecord::HardwareOff},
      {"AllowTestDac.On", &StimBase::StateRecord::AllowTestDac},
      {"AllowSlowAq.On", &StimBase::StateRecord::SlowAcquisition},
  };
  std::filesystem::create_directory(P("program"));
  // InitModule finds the markers through the current folder, so the switch to it must come before
  // the first call in the loop.
  ASSERT_EQ(IOBase::SetDirectory(S(P("program") + "/")), 0);
  StimBase::ProgramKind = StimBase::KindAcquisition;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // This first call runs with no marker present and sets the baseline, so a true flag after the
    // second call can come only from the file.
    StimBase::InitModule();
    EXPECT_FALSE(StimBase::State.*c.flag) << "without the marker";
    // The file is left empty: its presence alone turns the option on.
    std::ofstream(P("program/") + c.marker).close();
    // Drops whatever the baseline call wrote, so that the count of one line below covers the
    // second call alone.
    NotebookCapture::ClearLines();
    StimBase::InitModule();
    EXPECT_TRUE(StimBase::State.*c.flag);
    ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
    EXPECT_EQ(NotebookCapture::Lines()[0].text, std::string("TellTaleFile: \"") + c.marker + "\"");
    EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
    // A marker left behind would be announced again in the next case and break its count of one
    // line.
    std::filesystem::remove(P("program/") + c.marker);
  }
}

TEST_F(ProgramStateTest, InitVersionTakesTheVersionTextAndTheSettingsFile) {
  Strings::Assign(MacEnv::LongName, "Amvero");
  // The text is taken when the version starts with the long name followed by a word in "v". The
  // second case lacks the "v" and the third lacks the name, so both leave TextVersion as it was.
  struct Case {
    const char* version;
    const char* text;
  } cases[] = {
      {"Amvero v1.2.3, 01-Dec-2026", "v1.2.3, 01-Dec-2026"},
      {"Amvero 1.2.3", "keep"},
      {" v1.2.3", "keep"},
  };
  for (const auto& c : cases) {
    // A known text is stored first, so that an untouched TextVersion can be told from a cleared
    // one.
    Strings::Assign(StimBase::TextVersion, "keep");
    Strings::Assign(MacEnv::Version, Strings::CStr::Z(c.version));
    Strings::Clear(StimBase::SettingsFile);
    StimBase::InitVersion();
    EXPECT_STREQ(StimBase::TextVersion, c.text) << c.version;
  }
  EXPECT_STREQ(StimBase::ProgramName, "Amvero");
  EXPECT_STREQ(StimBase::SettingsFile, "Amvero.set");
  EXPECT_FALSE(StimBase::State.NoHardware);

  // A command line naming just a data file turns HardwareOff on, while the settings name still
  // falls back to the program name plus ".set".
  StimBase::State.HardwareOff = false;
  Strings::Clear(StimBase::SettingsFile);
  Strings::Assign(MacEnv::CommandLine, "\"exp.dat\"");
  StimBase::InitVersion();
  EXPECT_TRUE(StimBase::State.HardwareOff);
  EXPECT_STREQ(StimBase::SettingsFile, "Amvero.set");

  std::filesystem::create_directory(P("conf"));
  const std::string set = P("conf") + "/my.set";
  Strings::Clear(StimBase::SettingsFile);
  // With two quoted names, the ".set" one becomes the settings file, keeping its full path.
  Strings::AssignStd(MacEnv::CommandLine, "\"" + set + "\", \"exp.dat\"");
  StimBase::InitVersion();
  EXPECT_EQ(std::string(StimBase::SettingsFile), set);
  EXPECT_EQ(std::string(IOBase::DefaultDir), P("conf") + "/") << "its folder is the default folder";

  // A relative name is taken from the folder it was given in, so the file
  // is still found after its folder became the current one.
  std::filesystem::create_directory(P("conf") + "/inner");
  // Builds on the block above, which left "conf/" as the default folder: "inner/rel.set" therefore
  // resolves to "conf/inner/rel.set", and the default folder moves on to "conf/inner/".
  Strings::Clear(StimBase::SettingsFile);
  Strings::Assign(MacEnv::CommandLine, "\"inner/rel.set\"");
  StimBase::InitVersion();
  EXPECT_EQ(std::string(StimBase::SettingsFile), P("conf") + "/inner/rel.set");
  EXPECT_EQ(std::string(IOBase::DefaultDir), P("conf") + "/inner/");
}

TEST_F(ProgramStateTest, DigitizerChannelsStartWithNothingShown) {
  Digitizer::ModuleInit();
  // Comparing bits pins the exact double, nine steps short of the most negative finite value; a
  // decimal literal would hide so small a difference.
  EXPECT_EQ(std::bit_cast<uint64_t>(Digitizer::IO.Adc[0].LastValue), 0xFFEFFFFFFFFFFFF6ULL);
  // The rounded literal is about 1.3e301 away from the stored value, hence a tolerance as large as
  // 1e302.
  EXPECT_NEAR(Digitizer::IO.Dac[7].LastValue, -1.797693e308, 1e302);
  EXPECT_EQ(Digitizer::IO.Dac[0].HoldMode, 3);
  EXPECT_EQ(Digitizer::IO.IGainTable.Factor, 1.0);
  EXPECT_EQ(Digitizer::IO.AdcTables[15].Last, -1);
  EXPECT_FALSE(Digitizer::IO.DacTables[0].Valid);
}

// Builds one series of three sweeps with two traces each, the counts that the expected lists below
// rest on.
class ForAllTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    TreeTools::ClearTreeHandle(h);
    ASSERT_TRUE(TreeTools::CreateTrees(h));
    SeriesRecord* s = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, s, 0));
    series = s;
    for (int i = 0; i < 3; ++i) {
      SweepRecord* w = nullptr;
      ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, s, w, 0));
      for (int t = 0; t < 2; ++t) {
        TraceRecord* tr = nullptr;
        ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, w, tr, 0));
      }
    }
  }
  // A leftover mark filter or stop status in the shared state would change the walks of later
  // tests.
  void TearDown() override {
    StimBase::State.OnlyMarked = false;
    StimBase::State.MarkedIteration = false;
    StimBase::State.ProgramStatus = 0;
    TreeTools::DeleteTrees(h);
    RecordsTest::TearDown();
  }
  // Returns the SweepCount of each visited sweep in visiting order; the callback always returns
  // true, so it never ends the walk itself.
  std::vector<int32_t> Sweeps() {
    std::vector<int32_t> seen;
    ForAll::InSeries(h.Group, series, [](GroupRecord*, SeriesRecord*, SweepRecord* w, void* f) {
      static_cast<std::vector<int32_t>*>(f)->push_back(w->SweepCount);
      return true;
    }, &seen);
    return seen;
  }
  TreeHandle h{};
  SeriesRecord* series = nullptr;
};

TEST_F(ForAllTest, MarkedOnlyIterationSkipsUnmarkedNodes) {
  EXPECT_EQ(Sweeps(), (std::vector<int32_t>{1, 2, 3}));
  Tree::SetMark(Tree::Get(series, 2), true);
  StimBase::State.OnlyMarked = true;
  EXPECT_EQ(Sweeps(), (std::vector<int32_t>{2}));
  // OnlyMarked is still true here, yet all three sweeps come back: MarkedIteration lifts the
  // filter.
  StimBase::State.MarkedIteration = true;
  EXPECT_EQ(Sweeps(), (std::vector<int32_t>{1, 2, 3}));

  std::vector<int32_t> ids;
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  // The last argument reverses the order. The traces carry no marks and are visited because
  // MarkedIteration is still set.
  ForAll::InSweep(h.Group, series, sweep, [](GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord* t, void* d) {
    static_cast<std::vector<int32_t>*>(d)->push_back(t->TraceID);
    return true;
  }, &ids, true);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 1})) << "backwards";
}

TEST_F(ForAllTest, IterationStopsOnFalseAndOnAStoppedProgram) {
  int32_t calls = 0;
  EXPECT_FALSE(ForAll::InSeries(h.Group, series, [](GroupRecord*, SeriesRecord*, SweepRecord*, void* c) {
    // The first call gives 1 < 2 and goes on, the second gives 2 < 2 and ends the walk, so the
    // third sweep is not visited and InSeries returns false.
    return ++*static_cast<int32_t*>(c) < 2;
  }, &calls));
  EXPECT_EQ(calls, 2);
  calls = 0;
  // The status is set before the walk, yet one sweep is still handled, so the stop takes effect
  // after a callback. As this callback returns true, the false result comes from the status.
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  EXPECT_TRUE(ForAll::Stopped());
  EXPECT_FALSE(ForAll::InSeries(h.Group, series, [](GroupRecord*, SeriesRecord*, SweepRecord*, void* c) {
    ++*static_cast<int32_t*>(c);
    return true;
  }, &calls));
  EXPECT_EQ(calls, 1) << "stops after the first sweep";
  // The stop status is not reset before this walk, but with a single group InRoot still visits it
  // and returns true.
  int32_t groups = 0;
  EXPECT_TRUE(ForAll::InRoot(h.ViveroRoot, [](GroupRecord*, void* g) {
    ++*static_cast<int32_t*>(g);
    return true;
  }, &groups));
  EXPECT_EQ(groups, 1);
}

}  // namespace
