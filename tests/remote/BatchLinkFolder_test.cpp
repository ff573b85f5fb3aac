// The batch folder of a receiver link, as the user meets it: the link
// started while its partner has not created "Q9Batch.In" yet, the
// Configuration window's "Batch Path" changed while the link is on, and the
// batch files failing as a user's machine fails them (a block emptied, cut
// short or damaged, a folder that cannot be written, a disk that fills
// while the program answers). The
// partner's side is the batch partner library; the link runs on the
// virtual clock, one pass of the main event filter per simulated second.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "shell/TvnInitialize.h"
#include "sim/batch/BatchPartner.h"
#include "tests/base/FileFaults.h"
#include "tests/base/SmallDisk.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/dialogs/ModDialog.h"

namespace {

namespace TD = ToolkitDialogs;
using RemoteTest::VirtualTime;

constexpr int16_t kBatchPathItem = 91;   // the "Batch Path" button
constexpr int16_t kBatchPathClear = 90;  // its clear button
constexpr int16_t kFolderChooser = 3901;

// The folder chooser answers with `chosen`.
bool ChooseFolder(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  if (templateId == kFolderChooser) TD::SetDialogItemText(d, 5, static_cast<std::string*>(user)->c_str());
  itemHit = 1;
  return true;
}

class BatchLinkFolderTest : public configtest::ConfigFixture {
 protected:
  std::string first, second, chosen;

  // The edition the test program runs as, given back after the test (the
  // configuration fixture leaves the amplifier-only edition behind, whose
  // settings start without a solution base).
  bool savedAmplOnly = false;
  uint8_t savedKind = 0;
  char savedName[sizeof StimBase::ProgramName] = {};

  void SetUp() override {
    savedAmplOnly = StimBase::AmplOnly;
    savedKind = StimBase::ProgramKind;
    std::memcpy(savedName, StimBase::ProgramName, sizeof savedName);
    ConfigFixture::SetUp();
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    TvnInitialize::InstallSettingsCalls();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    TD::SetResponder(&ChooseFolder, &chosen);
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    VirtualTime() = 1000.0;
    first = folder + "first/";
    second = folder + "second/";
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    auto& s = Setup::Settings;
    s.BatchCommKind = 1;
    s.BatchCommPolling = false;
    s.BatchCommAddresses = s.BatchCommTarget = 0;
    Strings::AssignStd(s.BatchCommPath, first);
    StimBase::State.LoginRequired = false;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    TvnComm::Close();
    TvnComm::InitModules();
    BatchComm::SetClock(nullptr);
    TD::SetResponder(nullptr, nullptr);
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
    StimBase::AmplOnly = savedAmplOnly;
    StimBase::ProgramKind = savedKind;
    std::memcpy(StimBase::ProgramName, savedName, sizeof savedName);
  }

  // Seconds of the running program: one pass of the main event filter's
  // remote task per second.
  static void RunSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      VirtualTime() += 1.0;
      TvnComm::PeriodicTask();
    }
  }
  static int LinesWith(const std::string& text) {
    int n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Notebook lines that are exactly `text` (what "WriteToNotebook" writes,
  // not the traffic's trace of the line).
  static int LinesEqual(const std::string& text) {
    int n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text == text ? 1 : 0;
    return n;
  }
  // The partner in `batchFolder` sends "GetTime" with the signature; TRUE
  // when the program's out-file there holds the answer to it after a few
  // seconds.
  static bool Answered(const std::string& batchFolder, int32_t signature) {
    BatchPartner::Partner partner({batchFolder, true, false, 1, true});
    if (!partner.Send({"GetTime"}, signature)) return false;
    RunSeconds(3);
    const BatchPartner::Block answer = partner.Read();
    return answer.complete && answer.signature == signature && !answer.lines.empty();
  }
  // The Configuration window's "Batch Path" button, the chooser answering
  // with `path`.
  void ChooseBatchPath(const std::string& path) {
    chosen = path;
    ModDialog::Execute(SetupDialog::Dialog, kBatchPathItem);
    ASSERT_EQ(std::string(Setup::Settings.BatchCommPath), path);
  }
};

// The partner has not created its files when the link starts: with one
// connection the in-file, with several (the partner makes both) here the
// out-file. The start says once which file it waits for, with no error; the
// link then looks for it every second without a Notebook line each time,
// and answers the block the partner writes once it is there. The first
// case comes again: a restarted link says so again, once.
TEST_F(BatchLinkFolderTest, APartnersMissingFileIsAwaitedWithOneLineAndNoError) {
  struct Case {
    const char* what;
    int32_t connections;  // polling with more than one
    const char* awaited;
  } cases[] = {
      {"one connection", 1, "Q9Batch.In"},
      {"two connections, the out-file missing", 2, "Q9Batch.Out"},
      {"one connection again", 1, "Q9Batch.In"},
  };
  int32_t signature = 40;
  for (const Case& c : cases) {
    auto& s = Setup::Settings;
    s.BatchCommPolling = c.connections > 1;
    s.BatchCommAddresses = static_cast<uint8_t>(c.connections - 1);
    s.BatchCommTarget = c.connections > 1 ? 1 : 0;
    std::filesystem::remove(first + "Q9Batch.In");
    std::filesystem::remove(first + "Q9Batch.Out");
    // With several connections the partner got as far as its in-file.
    if (c.connections > 1) {
      RemoteTest::WriteBytes(first + "Q9Batch.In", "");
      std::filesystem::resize_file(first + "Q9Batch.In", c.connections * BatchPartner::RegionSize);
    }
    NotebookCapture::ClearLines();
    TvnComm::Activate();
    RunSeconds(30);
    EXPECT_EQ(LinesWith(std::string("Batch processing waits for \"") + first + c.awaited + "\"."), 1) << c.what;
    EXPECT_EQ(LinesWith("failed to start"), 0) << c.what;
    EXPECT_EQ(LinesWith("Error"), 0) << c.what;
    EXPECT_FALSE(TvnComm::Running()) << c.what;
    BatchPartner::Partner partner({first, true, c.connections > 1, c.connections, true});
    ASSERT_TRUE(partner.Prepare()) << c.what;
    signature += 2;
    ASSERT_TRUE(partner.Send({"GetTime"}, signature)) << c.what;
    RunSeconds(3);
    const BatchPartner::Block answer = partner.Read();
    EXPECT_TRUE(answer.complete && answer.signature == signature && !answer.lines.empty()) << c.what;
    EXPECT_EQ(LinesWith("File \"" + first + "Q9Batch.In\" found, "), 1) << c.what;
    EXPECT_EQ(LinesWith("batch processing started."), 1) << c.what;
    TvnComm::Close();
  }
}

// A batch file removed or replaced while the link runs (a user cleaning
// the batch folder, a partner that deletes and makes its files anew): the
// link notices it at its next pass, says so, opens the file at its place
// again and answers the next block there; the partner never waits for an
// answer written into a file nobody can read. A folder in the out-file's
// place is an error until it goes; then the link answers again.
TEST_F(BatchLinkFolderTest, ABatchFileRemovedOrReplacedWhileRunningIsOpenedAgain) {
  TvnComm::Activate();
  ASSERT_TRUE(Answered(first, 10));
  ASSERT_TRUE(TvnComm::Running());
  struct Case {
    const char* what;
    const char* file;
    bool folderInPlace;
  } cases[] = {
      {"out-file removed", "Q9Batch.Out", false},
      {"in-file removed and made anew by the partner", "Q9Batch.In", false},
      {"out-file replaced by a folder", "Q9Batch.Out", true},
      {"out-file removed a second time", "Q9Batch.Out", false},
  };
  int32_t signature = 10;
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    std::filesystem::remove(first + c.file);
    if (c.folderInPlace) {
      std::filesystem::create_directories(first + c.file);
      RunSeconds(3);
      EXPECT_EQ(LinesWith("Error opening \"" + first + c.file + "\""), 1) << c.what;
      std::filesystem::remove(first + c.file);
    }
    signature += 2;
    EXPECT_TRUE(Answered(first, signature)) << c.what;
    EXPECT_EQ(LinesWith("\"" + first + c.file + "\" is no longer in its place"), 1) << c.what;
    EXPECT_EQ(LinesWith("batch processing started."), 1) << c.what;
    // The link goes on answering in the file it opened again.
    signature += 2;
    EXPECT_TRUE(Answered(first, signature)) << c.what;
  }
}

// Other failures of the in-file are errors: a folder in its place.
TEST_F(BatchLinkFolderTest, AnInFileThatCannotBeOpenedIsAnError) {
  std::filesystem::create_directories(first + "Q9Batch.In");
  TvnComm::Activate();
  RunSeconds(5);
  EXPECT_EQ(LinesWith("Error opening \"" + first + "Q9Batch.In\""), 1);
  EXPECT_EQ(LinesWith("Batch processing failed to start."), 1);
  EXPECT_EQ(LinesWith("waits for"), 0);
}

// A retry that fails otherwise than before is reported: here the in-file
// appears, but the out-file cannot be made (its name is taken by a folder).
TEST_F(BatchLinkFolderTest, ARetryThatFailsAnotherWayIsReported) {
  TvnComm::Activate();
  std::filesystem::create_directories(first + "Q9Batch.Out");
  BatchPartner::Partner partner({first, true, false, 1, true});
  ASSERT_TRUE(partner.Send({"GetTime"}, 12));
  RunSeconds(5);
  EXPECT_EQ(LinesWith("Error opening \"" + first + "Q9Batch.Out\""), 1);
  EXPECT_FALSE(TvnComm::Running());
}

// A running link follows a new "Batch Path": the partner in the old folder
// is told "Terminated", the partner in the new folder is answered, and
// blocks left in the old folder are not read any more.
TEST_F(BatchLinkFolderTest, ANewBatchPathMovesTheRunningLink) {
  BatchPartner::Partner old({first, true, false, 1, true});
  ASSERT_TRUE(old.Prepare());
  TvnComm::Activate();
  ASSERT_TRUE(TvnComm::Running());
  ASSERT_TRUE(Answered(first, 10));
  BatchPartner::Partner partner({second, true, false, 1, true});
  ASSERT_TRUE(partner.Prepare());
  NotebookCapture::ClearLines();

  ChooseBatchPath(second);
  if (HasFatalFailure()) return;
  EXPECT_EQ(LinesWith("Batch processing started as receiver."), 1);
  EXPECT_TRUE(TvnComm::Running());
  EXPECT_EQ(std::string(BatchComm::InFile), second + "Q9Batch.In");
  EXPECT_TRUE(Answered(second, 20));
  EXPECT_FALSE(Answered(first, 30)) << "the old folder is not read any more";

  // Choosing the same folder again leaves the link as it is.
  NotebookCapture::ClearLines();
  ChooseBatchPath(second);
  EXPECT_EQ(LinesWith("Batch processing started"), 0);
  EXPECT_TRUE(Answered(second, 40));
}

// A link still waiting for its partner's in-file waits in the new folder.
TEST_F(BatchLinkFolderTest, AWaitingLinkWaitsInTheNewBatchPath) {
  TvnComm::Activate();
  EXPECT_FALSE(TvnComm::Running());
  ChooseBatchPath(second);
  if (HasFatalFailure()) return;
  RunSeconds(3);
  EXPECT_TRUE(Answered(second, 12));
  EXPECT_FALSE(Answered(first, 14));
}

// The clear button empties the path: the link moves to the default folder
// (the common folder, the current one), as at a start with an empty path.
TEST_F(BatchLinkFolderTest, ClearingTheBatchPathMovesTheLinkToTheDefaultFolder) {
  BatchPartner::Partner old({first, true, false, 1, true});
  ASSERT_TRUE(old.Prepare());
  TvnComm::Activate();
  ASSERT_TRUE(TvnComm::Running());
  ModDialog::Execute(SetupDialog::Dialog, kBatchPathClear);
  EXPECT_EQ(Setup::Settings.BatchCommPath[0], 0);
  EXPECT_EQ(std::string(BatchComm::InFile), "Q9Batch.In");
  EXPECT_FALSE(Answered(first, 10));
}

// Switched off, the link stays off when the path changes.
TEST_F(BatchLinkFolderTest, ALinkThatIsOffStaysOff) {
  Setup::Settings.BatchCommKind = 0;
  StimBase::State.RemoteActive = false;
  BatchPartner::Partner partner({second, true, false, 1, true});
  ASSERT_TRUE(partner.Prepare());
  ChooseBatchPath(second);
  EXPECT_EQ(LinesWith("Batch processing started"), 0);
  EXPECT_FALSE(TvnComm::Running());
  EXPECT_EQ(std::filesystem::file_size(second + "Q9Batch.Out"), 0u) << "no block written";
}

// A stop in each state of a receiver link: the user switching the link off
// (the Configuration window's "Disable", which also runs when the program
// quits) while it waits for the partner's file or while it is connected and
// idle, and the partner's own "Terminate". The stop takes effect at once
// (no pass of the link follows it), says "Batch processing stopped." once,
// and the link switched on again starts clean: a block that lay in the
// partner's file before that start (left there while the link was off) is
// old and does not run; the partner's next block is answered.
TEST_F(BatchLinkFolderTest, AStopInEachStateOfTheLinkEndsItAndTheNextLinkStartsClean) {
  struct Case {
    const char* state;
    bool partnerFiles;  // the partner has made its files before the stop
    bool partnerEnds;   // the stop is the partner's "Terminate"
  } cases[] = {
      {"waiting for the partner's file, switched off", false, false},
      {"connected and idle, switched off", true, false},
      {"connected, the partner ends the link", true, true},
      {"waiting for the partner's file again, switched off", false, false},
  };
  auto& s = Setup::Settings;
  int32_t signature = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::filesystem::remove(first + "Q9Batch.In");
    std::filesystem::remove(first + "Q9Batch.Out");
    s.BatchCommKind = 1;
    TvnComm::Activate();
    RunSeconds(3);
    BatchPartner::Partner partner({first, true, false, 1, true});
    if (c.partnerFiles) {
      ASSERT_TRUE(partner.Prepare());
      signature += 2;
      ASSERT_TRUE(Answered(first, signature));
    } else {
      ASSERT_FALSE(TvnComm::Running());
    }
    NotebookCapture::ClearLines();
    if (c.partnerEnds) {
      signature += 2;
      ASSERT_TRUE(partner.Send({"Terminate"}, signature));
      RunSeconds(2);
      EXPECT_FALSE(StimBase::State.RemoteActive);
    } else {
      s.BatchCommKind = 0;
      TvnComm::Activate();
    }
    EXPECT_FALSE(TvnComm::Running());
    EXPECT_EQ(LinesEqual("Batch processing stopped."), 1);
    // While the link is off a block comes into the partner's file.
    signature += 2;
    ASSERT_TRUE(partner.Send({"WriteToNotebook stale-block"}, signature));
    RunSeconds(3);
    EXPECT_EQ(LinesEqual("stale-block"), 0) << "nothing runs while the link is off";
    // Switched on again: the old block stays unrun; the next is answered.
    NotebookCapture::ClearLines();
    s.BatchCommKind = 1;
    TvnComm::Activate();
    RunSeconds(3);
    EXPECT_TRUE(TvnComm::Running());
    EXPECT_EQ(LinesEqual("stale-block"), 0) << "a block from before the start is old";
    signature += 2;
    ASSERT_TRUE(partner.Send({"WriteToNotebook fresh-block"}, signature));
    RunSeconds(3);
    EXPECT_EQ(LinesEqual("fresh-block"), 1);
    const BatchPartner::Block answer = partner.Read();
    EXPECT_TRUE(answer.complete && answer.signature == signature);
    s.BatchCommKind = 0;
    TvnComm::Activate();
  }
}

}  // namespace

// A block of the partner's in-file that a fault reached before the program
// read it, with one connection and in the second region of two: no piece of
// a line the fault cut or damaged runs, the whole lines around it do (the
// block has no check sum: a whole line is all a reader can tell), and a
// block the partner writes afterwards is answered as ever. A cut line (no
// line end where the file stops) is refused with "error_range"; a line
// whose command word was damaged with "error_not_found"; a damaged header
// is a syntax error, and its block is not answered.
TEST_F(BatchLinkFolderTest, AFaultyBlockRunsNoPieceOfALineTheFaultReached) {
  using filefaults::Fault;
  // The half-way cut falls inside the second line's word, the damage in
  // the middle over the second line's command word (with one connection)
  // or the second region's header (with two).
  const std::vector<std::string> cutLines = {"WriteToNotebook first-line-runs",
                                             "WriteToNotebook second-line-of-the-block-with-a-long-word-in-it",
                                             "WriteToNotebook third-line-runs"};
  const std::vector<std::string> damagedLines = {"WriteToNotebook first-line-runs", "WriteToNotebook second-line-xyz",
                                                 "WriteToNotebook third-line-runs"};
  struct Case {
    Fault fault;
    int32_t connections;
    bool firstRuns;       // the line before the fault runs
    bool thirdRuns;       // the whole line behind the damage runs
    bool answered;        // the block is answered (its signature, '+')
    const char* refusal;  // the answer's refusal of the faulty line
    const char* notebook;
  } cases[] = {
      {Fault::Empty, 1, false, false, false, nullptr, nullptr},
      {Fault::CutShort, 1, true, false, true, "error_range", nullptr},
      {Fault::Damaged, 1, true, true, true, "error_not_found", nullptr},
      {Fault::Empty, 2, false, false, false, nullptr, nullptr},
      {Fault::CutShort, 2, false, false, false, nullptr, nullptr},
      {Fault::Damaged, 2, false, false, false, nullptr, "## syntax error in command header! ##"},
  };
  int32_t signature = 40;
  for (const Case& c : cases) {
    const std::string what = std::string(filefaults::NameOf(c.fault)) + ", " + std::to_string(c.connections);
    const bool multi = c.connections > 1;
    auto& s = Setup::Settings;
    s.BatchCommPolling = multi;
    s.BatchCommAddresses = static_cast<uint8_t>(c.connections - 1);
    s.BatchCommTarget = multi ? 2 : 0;
    const int32_t connection = multi ? 1 : 0;
    std::filesystem::remove(first + "Q9Batch.In");
    std::filesystem::remove(first + "Q9Batch.Out");
    BatchPartner::Partner partner({first, true, multi, c.connections, true});
    ASSERT_TRUE(partner.Prepare()) << what;
    TvnComm::Activate();
    RunSeconds(2);
    ASSERT_TRUE(TvnComm::Running()) << what;
    NotebookCapture::ClearLines();

    signature += 2;
    const auto& lines = c.fault == Fault::CutShort ? cutLines : damagedLines;
    ASSERT_TRUE(partner.Send(lines, signature, connection)) << what;
    filefaults::Inject(first + "Q9Batch.In", c.fault);
    RunSeconds(3);
    EXPECT_EQ(LinesEqual("first-line-runs"), c.firstRuns ? 1 : 0) << what;
    // No piece of the second line: neither cut nor damaged.
    for (const auto& l : NotebookCapture::Lines())
      EXPECT_NE(l.text.rfind("second-line", 0), 0u) << what << ": " << l.text;
    EXPECT_EQ(LinesEqual("third-line-runs"), c.thirdRuns ? 1 : 0) << what;
    const BatchPartner::Block answer = partner.Read(connection);
    EXPECT_EQ(answer.complete && answer.signature == signature, c.answered) << what;
    if (c.refusal != nullptr) {
      ASSERT_EQ(answer.lines.size(), 1u) << what;
      EXPECT_EQ(answer.lines[0].rfind(c.refusal, 0), 0u) << what << ": " << answer.lines[0];
    }
    if (c.notebook != nullptr) {
      EXPECT_GE(LinesWith(c.notebook), 1) << what;
    }
    EXPECT_TRUE(TvnComm::Running()) << what;

    // The partner's next block is answered.
    signature += 2;
    ASSERT_TRUE(partner.Send({"WriteToNotebook after-the-fault", "GetTime"}, signature, connection)) << what;
    RunSeconds(3);
    const BatchPartner::Block next = partner.Read(connection);
    EXPECT_TRUE(next.complete && next.signature == signature && next.lines.size() == 1) << what;
    EXPECT_EQ(LinesEqual("after-the-fault"), 1) << what;
    TvnComm::Close();
  }
}

// The batch folder on a small disk of its own: turned read-only before the
// link starts, the out-file cannot be made, the start says why and runs
// none of the partner's lines; once it can be written the link starts.
// Filling up while the program answers a block, the answer is not marked
// complete: the partner never reads a block with answers missing as the
// program's whole answer. With room again the next block is answered.
TEST_F(BatchLinkFolderTest, AFolderThatCannotBeWrittenOrFillsUpNeverGivesAHalfAnswer) {
  smalldisk::SmallDisk disk;
  const std::string small = folder + "small/";
  std::string why;
  if (!disk.Mount(small, "16k", why)) {
    GTEST_SKIP() << why;
  }
  Strings::AssignStd(Setup::Settings.BatchCommPath, small);
  BatchPartner::Partner partner({small, true, false, 1, true});

  // Read-only.
  ASSERT_TRUE(partner.Send({"WriteToNotebook refused-line"}, 20));
  ASSERT_TRUE(disk.SetReadOnly(true, why)) << why;
  NotebookCapture::ClearLines();
  TvnComm::Activate();
  RunSeconds(5);
  EXPECT_EQ(LinesWith("Error opening \"" + small + "Q9Batch.Out\": disk is write protected."), 1);
  EXPECT_EQ(LinesWith("Batch processing failed to start."), 1);
  EXPECT_EQ(LinesWith("refused-line"), 0);
  EXPECT_FALSE(TvnComm::Running());
  EXPECT_FALSE(filefaults::Exists(small + "Q9Batch.Out"));
  ASSERT_TRUE(disk.SetReadOnly(false, why)) << why;
  TvnComm::Activate();
  RunSeconds(2);
  ASSERT_TRUE(TvnComm::Running());

  // Full: the in-file's block (no answers) takes the room its later blocks
  // of the same size need; the disk then fills, and the answer to the next
  // block (one refusal a line, longer than a page) finds no room.
  std::vector<std::string> quiet, unknown;
  for (int i = 0; i < 60; ++i) {
    const std::string word = "word-" + std::to_string(100 + i) + std::string(90, 'x');
    quiet.push_back("WriteToNotebook " + word);
    unknown.push_back("UnknownCommand-" + word + "y");
  }
  ASSERT_TRUE(partner.Send(quiet, 22));
  RunSeconds(2);
  ASSERT_EQ(LinesEqual(quiet.back().substr(16)), 1);
  const std::string filler = disk.Fill();
  NotebookCapture::ClearLines();
  ASSERT_TRUE(partner.Send(unknown, 24));
  RunSeconds(2);
  EXPECT_EQ(LinesWith("Error writing to out-file \"" + small + "Q9Batch.Out\": disk full"), 1);
  const BatchPartner::Block half = partner.Read();
  EXPECT_FALSE(half.complete && half.signature == 24) << half.lines.size() << " answer lines";
  EXPECT_TRUE(TvnComm::Running());

  std::filesystem::remove(filler);
  ASSERT_TRUE(partner.Send({"GetTime"}, 26));
  RunSeconds(2);
  const BatchPartner::Block next = partner.Read();
  EXPECT_TRUE(next.complete && next.signature == 26 && next.lines.size() == 1);
  TvnComm::Close();
}
