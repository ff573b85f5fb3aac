// The remote command dispatcher and its command procedures, driven through
// a running bidirectional receiver link: each test writes blocks into
// "Q9Batch.In" as a partner does and reads the answers from "Q9Batch.Out".
#include "remote/TvnComm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/RealTime.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "config/Setup.h"
#include "lockin/LockInCalc.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnCommIO.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "records/TreeFiles.h"
#include "stimulus/PgfPool.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtMacros.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtProcs.h"
#include "ui/windows/Alert.h"
#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineDialog.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"

namespace {

using RemoteTest::Block;
using RemoteTest::ReadBytes;
using RemoteTest::VirtualTime;
using RemoteTest::WriteBytes;

bool glp = false;
bool IsGlp() { return glp; }
std::string loggedUser, loggedPassword;
bool AcceptAlice(Strings::CStr user, Strings::CStr password) {
  loggedUser = Strings::ToStd(user);
  loggedPassword = Strings::ToStd(password);
  return loggedUser == "alice" && loggedPassword == "secret";
}

// The settings and state a test changes, put back afterwards.
struct SavedSettings {
  Setup::SettingsRecord settings = Setup::Settings;
  StimBase::StateRecord state = StimBase::State;
  ~SavedSettings() {
    Setup::Settings = settings;
    StimBase::State = state;
  }
};

class RemoteCommandTest : public ::testing::Test {
 protected:
  RemoteTest::TempFolder dir;
  SavedSettings saved;
  std::string in, out;
  int32_t signature = 10;

  void SetUp() override {
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    TvnComm::SetLoginProcs(&IsGlp, &AcceptAlice);
    glp = false;
    VirtualTime() = RealTime::FromDate("2026/03/04 10:00:00");
    auto& s = Setup::Settings;
    std::filesystem::create_directories(dir.path / "data");
    std::filesystem::create_directories(dir.path / "pool");
    std::filesystem::create_directories(dir.path / "batch");
    Strings::AssignStd(s.DataFile, dir.File("data/exp.dat"));
    Strings::AssignStd(s.PgfFile, dir.File("pool/pool.pgf"));
    Strings::AssignStd(s.ProtocolFile, dir.File("pool/prot.pro"));
    Strings::AssignStd(s.OnlineFile, dir.File("pool/method.onl"));
    s.CommonPath[0] = 0;
    Strings::AssignStd(s.BatchCommPath, dir.File("batch") + "/");
    s.BatchCommKind = 1;
    s.BatchCommPolling = false;
    s.BatchCommSync = false;
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
    StimBase::State.RemoteActive = true;
    StimBase::State.LoginRequired = false;
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = StimBase::State.ActionRunning = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    in = dir.File("batch/Q9Batch.In");
    out = dir.File("batch/Q9Batch.Out");
    WriteBytes(in, "");
    NotebookCapture::ClearLines();
    ASSERT_TRUE(TvnComm::Startup());
  }
  void TearDown() override {
    TvnComm::Close();
    TvnComm::InitModules();
    TvnComm::SetLoginProcs(nullptr, nullptr);
    BatchComm::SetClock(nullptr);
    // The partner's send modes stay with the analysis after the link.
    OnlineBase::SendOnlineAnalysis = OnlineBase::SendOfflineAnalysis = 0;
    // The pools a partner's line loaded go with the test: a later test
    // that starts the buffer heap afresh would leave them dangling.
    PgfPool::Shutdown();
    pooltest::DisposePool();
  }
  // Sends one block and returns the answer lines of the block that follows.
  std::vector<std::string> Exchange(const std::vector<std::string>& lines) {
    return RemoteTest::ExchangeBlock(in, out, signature, lines);
  }
  std::string Ask(const std::string& line) { return RemoteTest::FirstAnswer(Exchange({line})); }
};

TEST_F(RemoteCommandTest, KeywordsMatchWithTheirExactLength) {
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"Query", "Query_Idle"},
      {"query", "error_not_found: \"query\""},
      {"SweepInfo x", "error_not_found: \"SweepInfo \""},
      {"SweepInfo", "SweepInfo error_file_not_open"},
      {"SweepInfoExt", "SweepInfoExt error_file_not_open"},
      {"GetLoginKey", "error_not_found: \"GetLoginKey\""},  // not a command outside GLP mode
      {"ImagingGetVersion", "ImagingGetVersion  1, 9"},    // the second command set
      {"ImagingGetVersionX", "error_not_found: \"ImagingGetVersionX\""},
      {"DisableUserActions", "(none)"},
      {"EnableUserActions", "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
}

TEST_F(RemoteCommandTest, TheQueryWordFollowsTheProgramState) {
  struct Case {
    void (*set)(StimBase::StateRecord&);
    const char* word;
  } cases[] = {
      {[](StimBase::StateRecord& s) { s.ProgramStatus = StimBase::StatusQuit; }, "Query_Quitting"},
      {[](StimBase::StateRecord& s) { s.Acquiring = true; }, "Query_Acquiring"},
      {[](StimBase::StateRecord& s) {
         s.Acquiring = true;
         s.ProgramStatus = StimBase::StatusWait;
       },
       "Query_Aq_Waiting"},
      {[](StimBase::StateRecord& s) { s.ProtocolRunning = true; }, "Query_Executing"},
      {[](StimBase::StateRecord& s) { s.ActionRunning = true; }, "Query_Running"},
      {[](StimBase::StateRecord& s) {
         s.ActionRunning = true;
         s.ProgramStatus = StimBase::StatusWait;
       },
       "Query_Ru_Waiting"},
      {[](StimBase::StateRecord&) {}, "Query_Idle"},
  };
  for (const Case& c : cases) {
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = StimBase::State.ActionRunning = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    c.set(StimBase::State);
    BatchComm::OutputString[0] = 0;
    TvnComm::AppendQuery();
    EXPECT_STREQ(BatchComm::OutputString, c.word);
  }
}

TEST_F(RemoteCommandTest, EveryLineLeavesItsValueForProtocols) {
  TvnCommIO::LastValue = 7.0;
  Ask("Echo nothing numeric");
  EXPECT_EQ(TvnCommIO::LastValue, 7.0);
  Ask("Time 12:30:05");
  EXPECT_DOUBLE_EQ(TvnCommIO::LastValue, 12 * 3600 + 30 * 60 + 5);
  Ask("Reply_Value 2.5e-3");
  EXPECT_DOUBLE_EQ(TvnCommIO::LastValue, 0.0025);
  NotebookCapture::ClearLines();
  Ask("error_range 5");
  EXPECT_EQ(TvnCommIO::LastValue, 0.0);
  EXPECT_TRUE(RemoteTest::NotebookHas(" ## Batch Communication ERROR ## "));
  EXPECT_TRUE(RemoteTest::NotebookHas(" ## \"error_range 5\". ## "));
  EXPECT_STREQ(TvnCommIO::LastInput, "error_range 5");
}

// A partner's answer whose number cannot be read ("5e": an exponent without
// digits; "1e999": beyond any real) leaves no value: a protocol's Value
// event that takes the partner's value then fails and says so, and the
// value it sets keeps what it held; 0 would be a value the partner never
// sent. A readable answer after it is taken again.
TEST_F(RemoteCommandTest, AnAnswerWhoseNumberCannotBeReadDrivesNoValueEvent) {
  ProtBase::ValueParams event{};
  event.ValueTarget = ProtBase::FirstValueTarget + 3;
  event.ValueOperation = ProtBase::ValueOperations.batch;
  double& target = Setup::Settings.Value[3];
  for (const char* answer : {"Reply_Value 5e", "Reply_Value 1e999"}) {
    SCOPED_TRACE(answer);
    target = 4.5;
    NotebookCapture::ClearLines();
    Ask(answer);
    EXPECT_TRUE(RemoteTest::NotebookHas(" ## Batch Communication: value not read ## "));
    EXPECT_FALSE(ProtMacros::ExecuteValueEvent(event));
    EXPECT_EQ(target, 4.5);
    EXPECT_TRUE(RemoteTest::NotebookHas("Failed - no value read from the batch partner."));
  }
  Ask("Reply_Value 2.5");
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(event));
  EXPECT_EQ(target, 2.5);
}

TEST_F(RemoteCommandTest, ParametersSettingsAndUserValues) {
  auto& s = Setup::Settings;
  StimBase::State.AdcValues[0] = 1.5;
  s.Value[31] = -2.0;
  const std::string reply = Ask("GetParameters AD-0, Value-31 CurrentSweep DataFile");
  ASSERT_EQ(reply.rfind("GetParameters ", 0), 0u) << reply;
  const std::string values = reply.substr(14);
  EXPECT_EQ(std::count(values.begin(), values.end(), ','), 3) << reply;
  EXPECT_EQ(values.find(", "), std::string::npos) << "the separators are single commas";
  EXPECT_NE(values.find("\"\""), std::string::npos) << "no file open: two quotes";
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"GetParameters AD-16", "error_range"},
      {"GetParameters AD-0 Value-32", "error_range"},
      {"GetParameters Digital-1", "error_range"},
      {"GetParameters Online-", "error_syntax: GetParameters : \"GetParameters \""},
      {"GetParameters Online-2147483647", "error_range"},  // the largest index, and beyond it
      {"GetParameters Online-99999999999", "error_range"},
      {"GetParameters AD-1x", "error_syntax: GetParameters : \"GetParameters \""},
      {"GetParameters Nothing", "error_syntax: GetParameters : \"GetParameters \""},
      {"SetValue 32 1", "error_range: \"SetValue \""},
      {"SetValue x", "error_syntax: \"SetValue \""},
      {"SetValue 3 2m", "SetValue  Done"},
      {"SendOnlineAnalysis ALL", "(none)"},
      {"SendOfflineAnalysis MAYBE", "error_syntax: \"SendOfflineAnalysis \""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
  EXPECT_DOUBLE_EQ(s.Value[3], 0.002);
  EXPECT_EQ(s.Value[31], -2.0);
  EXPECT_EQ(Ask("GetParameters Digital").rfind("GetParameters ", 0), 0u);
  const std::string settings = Ask("GetSettings");
  EXPECT_EQ(settings.rfind("GetSettings  ActiveAmpl=", 0), 0u) << settings;
  EXPECT_NE(settings.find(", StoreOnExit="), std::string::npos);
  EXPECT_NE(settings.find(std::string(", BatchCommPath=\"") + s.BatchCommPath + "\""), std::string::npos);
}

// Without a series or a sweep their times are the value "error_nil"; the
// other names are still answered.
TEST_F(RemoteCommandTest, TimesWithoutSeriesOrSweepAreErrorNilValues) {
  StimBase::State.AdcValues[0] = 1.5;
  ASSERT_EQ(StimBase::State.DataFile.Series, nullptr);
  ASSERT_EQ(StimBase::State.DataFile.Sweep, nullptr);
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"GetParameters SeriesDate, AD-0", "GetParameters error_nil, 1.50000E+00"},
      {"GetParameters AD-0 SeriesTime", "GetParameters  1.50000E+00,error_nil"},
      {"GetParameters SweepTime,SweepTimer,AD-0", "GetParameters error_nil,error_nil, 1.50000E+00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
}

// Only the end of the line ends the names: one that cannot be read (an open
// quote, a word longer than a name holds) is a syntax error, not the end of
// a shorter list.
TEST_F(RemoteCommandTest, AnUnreadableParameterNameIsASyntaxError) {
  StimBase::State.AdcValues[0] = 1.5;
  const std::string refused = "error_syntax: GetParameters  1.50000E+00: \"GetParameters \"";
  for (const std::string& line : std::vector<std::string>{"GetParameters AD-0 \"junk", "GetParameters AD-0 \"",
                                 "GetParameters AD-0 " + std::string(130, 'A')})
    EXPECT_EQ(Ask(line), refused) << line.substr(0, 40);
  EXPECT_EQ(Ask("GetParameters AD-0 , "), "GetParameters  1.50000E+00");
}

// The lock-in answers the calibration in force (phase, then attenuation)
// only while it is valid; the amplifier answers its version text quoted.
TEST_F(RemoteCommandTest, LockInCalibrationAndAmplifierDescription) {
  LockInCalc::LockInCriticalParams& cal = LockInCalc::CriticalParams;
  const LockInCalc::LockInCriticalParams saved = cal;
  cal.CalAttenuation = 0.5;
  cal.CalPhase = -12.25;
  cal.MeasuredValid = false;
  cal.CalculatedValid = false;
  EXPECT_EQ(Ask("GetParameters LockIn"), "GetParameters 0.0, 0.0");
  for (bool measured : {true, false}) {
    cal.MeasuredValid = measured;
    cal.CalculatedValid = !measured;
    const std::string reply = Ask("GetParameters LockIn");
    ASSERT_EQ(reply.rfind("GetParameters ", 0), 0u) << reply;
    const std::string values = reply.substr(14);
    const size_t comma = values.find(',');
    ASSERT_NE(comma, std::string::npos) << reply;
    EXPECT_DOUBLE_EQ(std::stod(values.substr(0, comma)), -12.25) << reply;
    EXPECT_DOUBLE_EQ(std::stod(values.substr(comma + 1)), 0.5) << reply;
  }
  cal = saved;
  char version[81] = {};
  Qor9Menus::GetVersionInfo(version);
  EXPECT_EQ(Ask("GetParameters Amplifier"), std::string("GetParameters \"") + version + "\"");
}

TEST_F(RemoteCommandTest, WindowCommandsAnswerDoneAndRefuseBadPositions) {
  EXPECT_EQ(Ask("ShowWindow Oscilloscope NoSuchWindow"), "ShowWindow  Done");
  EXPECT_EQ(Ask("CloseWindow NoSuchWindow"), "CloseWindow  Done");
  EXPECT_EQ(Ask("SetWindow NoSuchWindow 40 10 300 500"), "(none)");
  EXPECT_EQ(TvnCommIO::TargetHeight, 300);
  EXPECT_EQ(Ask("SetWindow Notebook 40 10 300 -500"), "error_syntax: SetWindow  : \"SetWindow \"");
}

// A pool that fails to load leaves the configured path naming the pool
// still in memory: the next save or start-up must not use the failed name.
TEST_F(RemoteCommandTest, FailedPoolLoadsKeepTheConfiguredPath) {
  RemoteTest::WriteBytes(dir.File("pool/broken.pro"), "not a protocol pool\n");
  RemoteTest::WriteBytes(dir.File("pool/broken.onl"), "not an analysis\n");
  struct Case {
    std::string line;
    char* configured;
  } cases[] = {
      {"OpenProtFile missing.pro", Setup::Settings.ProtocolFile},
      {"OpenProtFile broken.pro", Setup::Settings.ProtocolFile},
      {"OpenOnlineFile broken.onl", Setup::Settings.OnlineFile},
      {"OpenPgfFile missing.pgf", Setup::Settings.PgfFile},
  };
  for (const Case& c : cases) {
    const std::string before = c.configured;
    EXPECT_EQ(Ask(c.line), "error_open_failed") << c.line;
    EXPECT_EQ(std::string(c.configured), before) << c.line;
  }
  OnlineDialog::Shutdown();
}

// A partner that asks for a protocol file that is not there gets its answer
// at once: the program notes the failure and does not wait on a modal alert.
TEST_F(RemoteCommandTest, MissingProtocolFileIsNotedWithoutAnAlert) {
  StimBase::State.ShowAlerts = true;
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  EXPECT_EQ(Ask("OpenProtFile missing.pro"), "error_open_failed");
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << "alert shown: " << m;
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines())
    noted = noted || (l.alert && l.text.rfind("## ", 0) == 0 && l.text.find("missing.pro\". ## ") != std::string::npos);
  EXPECT_TRUE(noted);
  EXPECT_TRUE(StimBase::State.ShowAlerts) << "alerts are allowed again after the command";
}

// A partner's protocol file is the one loaded, also in the amplifier-only
// edition with a board, where the first start takes the ready-made pool of
// the amplifier.
TEST_F(RemoteCommandTest, OpenProtFileLoadsThePartnersFileNotTheReadyMadeOne) {
  const bool amplOnly = StimBase::AmplOnly;
  const uint8_t programKind = StimBase::ProgramKind;
  StimBase::AmplOnly = true;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::State.NoBoard = false;
  auto& s = Setup::Settings;
  s.ADBoard = 1;
  s.ActiveAmpl = 4;
  Strings::AssignStd(s.CommonPath, dir.path.string() + "/");
  std::filesystem::create_directories(dir.path / "Setup_Protocols");
  const std::string header = "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n\n";
  RemoteTest::WriteBytes(dir.File("Setup_Protocols/Setup_Qor9.pro"), header + "PROTOCOL  \"Ready\"\n");
  RemoteTest::WriteBytes(dir.File("pool/mine.pro"), header + "PROTOCOL  \"Mine\"\n");
  const std::string answer = Ask("OpenProtFile mine.pro");
  EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
  const ProtBase::ProtocolRecord* first = ProtProcs::ProtocolAt(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->Name), "Mine");
  EXPECT_EQ(std::string(s.ProtocolFile), dir.File("pool/mine.pro"));
  StimBase::AmplOnly = amplOnly;
  StimBase::ProgramKind = programKind;
}

// What a remote command may touch: the folders of the configured paths.
TEST_F(RemoteCommandTest, FileCommandsStayInsideTheConfiguredFolders) {
  RemoteTest::TempFolder outside;
  RemoteTest::WriteBytes(outside.File("victim.dat"), "keep");
  std::filesystem::create_symlink(outside.path, dir.path / "data" / "link");
  auto listing = [&]() {
    std::vector<std::string> names;
    for (const auto& root : {dir.path / "data", dir.path / "pool", outside.path})
      for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        names.push_back(e.path().string() + ":" + (e.is_regular_file() ? ReadBytes(e.path().string()) : ""));
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string dataFile = Setup::Settings.DataFile;
  const auto before = listing();
  struct Case {
    std::string line;
    std::string answer;
  } cases[] = {
      {"OpenFile NEW \"" + outside.File("victim.dat") + "\"", "error_open_denied"},
      {"OpenFile MODIFY \"" + dir.File("data/../../") + outside.path.filename().string() + "/victim.dat\"",
       "error_open_denied"},
      {"OpenFile NEW \"" + dir.File("data/link/victim.dat") + "\"", "error_open_denied"},
      {"OpenPgfFile /etc/passwd", "error_open_denied"},
      {"OpenProtFile \"" + outside.File("p.pro") + "\"", "error_open_denied"},
      {"OpenOnlineFile \"" + outside.File("m.onl") + "\"", "error_open_denied"},
      {"Export OVERWRITE \"" + outside.File("victim.dat") + "\"",
       "Export error: the file lies outside the configured folders"},
      {"OpenFile SOMETIMES x.dat", "error_syntax: \"OpenFile \""},
      {"OpenFile READ", "error_syntax: \"OpenFile \""},
      {"FileOpened READ, \"" + outside.File("victim.dat") + "\"", "(none)"},  // not a synchronising receiver
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
  EXPECT_EQ(listing(), before);
  EXPECT_STREQ(Setup::Settings.DataFile, dataFile.c_str());

  // A bare name goes into the folder of the configured path; a missing
  // file fails to open but the completed path stays.
  EXPECT_EQ(Ask("OpenFile READ other.dat"), "error_open_failed");
  EXPECT_EQ(std::string(Setup::Settings.DataFile), dir.File("data/other.dat"));
  // An analysis file: a missing one fails and leaves the default analysis;
  // a stored method becomes the analysis in use.
  EXPECT_EQ(Ask("OpenOnlineFile missing.onl"), "error_open_failed");
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "Def-1");
  OnlineDialog::Shutdown();
  {
    analysistest::Analysis analysis;
    analysis.Create();
    analysis.Add(10);
    Strings::Assign(analysis.method->Name, "IV");
    ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(dir.File("pool/iv.onl")), nullptr, analysis.tree, true), 0);
  }
  EXPECT_EQ(Ask("OpenOnlineFile iv.onl"), "(none)");
  EXPECT_EQ(std::string(Setup::Settings.OnlineFile), dir.File("pool/iv.onl"));
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  OnlineDialog::Shutdown();
  // During an acquisition every open command is refused.
  StimBase::State.Acquiring = true;
  for (const char* line : {"OpenFile READ x.dat", "OpenPgfFile x.pgf", "OpenProtFile x.pro", "OpenOnlineFile x.onl"})
    EXPECT_EQ(Ask(line), "error_open_denied") << line;
  StimBase::State.Acquiring = false;
  // The export of a bare name goes to the data file's folder.
  ExpBase::FileName[0] = 0;
  Export::Replacement = [] { return true; };  // the export itself is tested in its own folder
  EXPECT_EQ(Ask("Export NOOVERWRITE result.asc"), "Export Done");
  Export::Replacement = nullptr;
  EXPECT_EQ(std::string(ExpBase::FileName), dir.File("data/result.asc"));
  EXPECT_FALSE(ExpBase::AutoOverwrite);
  EXPECT_TRUE(ExpBase::IsProtExport);
}

// The writers run the event loop and so this link: an "Export " that arrives
// while an export runs is refused by the real export's front without touching
// the running export's file, switches or error text.
TEST_F(RemoteCommandTest, AnExportRequestDuringAnExportLeavesTheRunningOneAlone) {
  ASSERT_EQ(Export::Replacement, nullptr);
  const std::string running = dir.File("data/running.asc");
  Strings::AssignStd(ExpBase::FileName, running);
  ExpBase::AutoOverwrite = false;
  ExpBase::IsProtExport = false;
  Strings::Assign(ExpBase::Error, "");
  ExpBase::Exporting = true;
  for (const char* line : {"Export OVERWRITE x.asc", "Export NOOVERWRITE \"other.asc\""}) {
    EXPECT_EQ(Ask(line), "Export error: Cannot export while exporting... ") << line;
    EXPECT_EQ(std::string(ExpBase::FileName), running) << line;
    EXPECT_FALSE(ExpBase::AutoOverwrite) << line;
    EXPECT_FALSE(ExpBase::IsProtExport) << line;
    EXPECT_STREQ(ExpBase::Error, "") << line;
  }
  ExpBase::Exporting = false;
  ExpBase::FileName[0] = 0;
}

TEST_F(RemoteCommandTest, AReceiverFollowsItsDriversDataFile) {
  auto& s = Setup::Settings;
  s.BatchCommSync = true;
  EXPECT_EQ(Ask("FileOpened READ, \"" + dir.File("pool/pool.pgf") + "\""), "FileOpened  Ok");
  EXPECT_EQ(Ask("FileOpened NEW, \"" + dir.File("data/new.DAT") + "\""), "FileOpened  Done");
  EXPECT_TRUE(TvnCommIO::OpenFilePending);
  EXPECT_EQ(std::string(s.DataFile), dir.File("data/new.DAT"));
  EXPECT_EQ(Ask("FileOpened BOGUS, x.dat"), "error_syntax: FileOpened  : \"FileOpened \"");
  // The announced file does not exist: the delayed open fails.
  EXPECT_EQ(Ask("FileUpdated"), "error_file_not_open");
  // While acquiring, the work waits for a later pass.
  StimBase::State.Acquiring = true;
  EXPECT_EQ(Ask("FileClosed"), "(none)");
  EXPECT_TRUE(TvnCommIO::CloseFilePending);
  EXPECT_EQ(Ask("FileUpdated"), "(none)");
  EXPECT_TRUE(TvnCommIO::UpdateFilePending);
  StimBase::State.Acquiring = false;
  TvnComm::Process();
  EXPECT_FALSE(TvnCommIO::UpdateFilePending);
  EXPECT_FALSE(TvnCommIO::CloseFilePending);
}

// A sync receiver that also reads slave traces has the slave's data file
// open between its words; every file word lets it go, so 50 words with a
// read between each leave the process's descriptors as they were.
TEST_F(RemoteCommandTest, FileWordsCloseTheSlavesDataFile) {
  Setup::Settings.BatchCommSync = true;
  WriteBytes(dir.File("data/slave.dat"), std::string(64, 'x'));
  auto descriptors = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::string words[3] = {"FileOpened NEW, \"" + dir.File("data/new.DAT") + "\"", "FileClosed", "FileUpdated"};
  Ask(words[0]);  // the data-file side's own files are in place before counting
  Ask(words[1]);
  const int before = descriptors();
  for (int i = 0; i < 50; ++i) {
    // The slave's file as the next slave read opens it.
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(dir.File("data/slave.dat")), nullptr,
                              IOBase::OpenRead | IOBase::OpenShared, TvnCommIO::ExtFileHandle[0]));
    Ask(words[i % 3]);
    EXPECT_FALSE(TvnCommIO::ExtFileHandle[0].isOpen) << words[i % 3];
  }
  Ask(words[1]);
  EXPECT_EQ(descriptors(), before);
}

TEST(RemoteNotifications, ReachTheConnectionsOfTheLink) {
  SavedSettings saved;
  TvnCommIO::ModuleInit();
  TvnCommIO::InitModule();
  {
    RemoteTest::PollingLink sender(2, 3);
    StimBase::State.CommSlave = 0;
    TvnCommIO::DataFileClosed();
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(sender.Pending(c), std::vector<std::string>{"FileClosed"}) << c;
    EXPECT_TRUE(sender.Pending(3).empty());
    TvnCommIO::FileOpened("/data/hidden$/x.pgf", false);
    EXPECT_EQ(sender.Pending(1).back(), "FileOpened read, \"x.pgf\"");
    TvnCommIO::FileOpened("/data/y.onl", true);
    EXPECT_EQ(sender.Pending(1).back(), "FileOpened modify, \"/data/y.onl\"") << "unique: replaces the older one";
    EXPECT_EQ(sender.Pending(1).size(), 2u);
  }
  {
    RemoteTest::PollingLink receiver(1, 4);
    StimBase::State.CommSlave = 2;
    TvnCommIO::DataFileUpdated();
    for (int32_t c = 0; c < 4; ++c)
      EXPECT_EQ(receiver.Pending(c).size(), c == 2 ? 1u : 0u) << "only the target connection " << c;
    Setup::Settings.BatchCommSync = false;
    TvnCommIO::DataFileClosed();
    Setup::Settings.BatchCommSync = true;
    TvnCommIO::SuppressWrite = true;
    TvnCommIO::DataFileClosed();
    TvnCommIO::SuppressWrite = false;
    EXPECT_EQ(receiver.Pending(2), std::vector<std::string>{"FileUpdated"});
  }
}

TEST_F(RemoteCommandTest, GlpLoginWithAKeyThatLivesOneMinute) {
  glp = true;
  StimBase::State.LoginRequired = true;
  EXPECT_EQ(Ask("GetSettings"), "error_NoLogin");
  EXPECT_EQ(Ask("Logout"), "error_NoLogin");
  EXPECT_EQ(Ask("Query"), "Query_NoLogin");
  const std::string keyAnswer = Ask("GetLoginKey");
  ASSERT_EQ(keyAnswer.rfind("GetLoginKey ", 0), 0u) << keyAnswer;
  const uint16_t key = static_cast<uint16_t>(std::stoi(keyAnswer.substr(12)));
  EXPECT_EQ(key, TvnComm::LoginKey);
  EXPECT_LT(key, 65336);
  const std::string user = TvnComm::Encrypt("alice", key);
  const std::string password = TvnComm::Encrypt("secret", key);
  for (char ch : user + password) {
    EXPECT_GE(ch, 64);
    EXPECT_LE(ch, 79);
  }
  EXPECT_EQ(Ask("Login " + user + " " + TvnComm::Encrypt("wrong", key)), "Login failed");
  EXPECT_EQ(Ask("Login " + user + " " + password), "Login Succeeded");
  EXPECT_EQ(loggedUser, "alice");
  EXPECT_EQ(Ask("Login " + user), "error_syntax: \"Login \"");
  VirtualTime() += 61.0;
  EXPECT_EQ(Ask("Login " + user + " " + password), "Login invalid");
}

TEST(RemoteLogin, DecryptUnmasksEvenAndOddBytesWithTheKeysTwoBytes) {
  TvnComm::LoginKey = 0x1234;
  // 'A' ^ 0x34 = 0x75 -> "EG"; 'B' ^ 0x12 = 0x50 -> "@E".
  EXPECT_EQ(TvnComm::Encrypt("AB", 0x1234), "EG@E");
  char text[16] = "EG@E";
  int32_t n = 4;
  TvnComm::Decrypt(text, n);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(text, "AB");
  // A lone last character gives only its low four bits.
  char odd[16] = "EGK";
  n = 3;
  TvnComm::Decrypt(odd, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(static_cast<uint8_t>(odd[1]), (11 ^ 0x12));
  TvnComm::LoginKey = 0;
}

}  // namespace

namespace {

TEST(RemotePaths, OnlyBelowTheConfiguredFoldersAfterResolving) {
  SavedSettings saved;
  RemoteTest::TempFolder dir;
  char defaultDir[IOBase::PathCapacity] = {};
  Strings::Assign(defaultDir, IOBase::DefaultDir);
  Strings::AssignStd(IOBase::DefaultDir, dir.File("home") + "/");
  std::filesystem::create_directories(dir.path / "home");
  std::filesystem::create_directories(dir.path / "data");
  std::filesystem::create_directories(dir.path / "other");
  std::filesystem::create_symlink(dir.path / "other", dir.path / "data" / "escape");
  auto& s = Setup::Settings;
  Strings::AssignStd(s.DataFile, dir.File("data/exp.dat"));
  Strings::Assign(s.PgfFile, "pool.pgf");  // a bare name: the default folder
  s.ProtocolFile[0] = s.OnlineFile[0] = s.CommonPath[0] = s.BatchCommPath[0] = 0;
  TvnCommIO::ResolveRoots();  // as the link's start does
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {dir.File("data/new.dat"), true},
      {dir.File("data/sub/new.dat"), true},
      {dir.File("data/../other/x.dat"), false},
      {dir.File("data/escape/x.dat"), false},
      {dir.File("other/x.dat"), false},
      {dir.File("data"), false},
      {"x.pgf", true},  // completed against the default folder
      {"../x.pgf", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TvnCommIO::PathAllowed(Strings::CStr::Of(c.path)), c.allowed) << c.path;
  Strings::Assign(IOBase::DefaultDir, defaultDir);
}

}  // namespace
