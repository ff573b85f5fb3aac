// What a partner of the batch link can reach: its blocks go into
// "Q9Batch.In" of a running receiver, the answers come from "Q9Batch.Out".
// Nothing it writes may touch a file outside the configured folders (a
// canary folder outside them is compared byte for byte before and after),
// replace a recorded experiment, or pass as a name it did not write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "stimulus/PgfProcs.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"

namespace {

using RemoteTest::Block;
using RemoteTest::VirtualTime;
namespace fs = std::filesystem;

class PartnerBoundaryTest : public FilesTest {
 protected:
  RemoteTest::TempFolder outside;  // the canary: never below a configured folder
  std::string in, out;
  int32_t signature = 10;

  void SetUp() override {
    FilesTest::SetUp();
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    VirtualTime() = RealTime::FromDate("2026/03/04 10:00:00");
    for (const char* folder : {"data", "pool", "batch"}) fs::create_directories(P(folder));
    auto& s = Setup::Settings;
    Strings::AssignStd(s.DataFile, P("data/exp.dat"));
    Strings::AssignStd(s.PgfFile, P("pool/pool.pgf"));
    Strings::AssignStd(s.ProtocolFile, P("pool/prot.pro"));
    Strings::AssignStd(s.OnlineFile, P("pool/method.onl"));
    Strings::AssignStd(s.BatchCommPath, P("batch") + "/");
    s.BatchCommKind = 1;
    // Tree files written "After Sweeps": RecordSeries appends each sweep's
    // records as the sweep cycle does then.
    s.FileFlush = 2;
    StimBase::State.RemoteActive = true;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    for (const char* name : {"victim.dat", "victim.pgf", "victim.asc", "victim.out", "x.pro"})
      RemoteTest::WriteBytes(outside.File(name), std::string("canary ") + name);
    in = P("batch/Q9Batch.In");
    out = P("batch/Q9Batch.Out");
    RemoteTest::WriteBytes(in, "");
  }
  void TearDown() override {
    TvnComm::Close();
    TvnComm::InitModules();
    BatchComm::SetClock(nullptr);
    PgfDialog::Dialog.open = false;
    PgfPool::Shutdown();
    FilesTest::TearDown();
  }
  bool StartLink() { return TvnComm::Startup(); }

  // One block of the partner and the answer lines of the block after it.
  std::vector<std::string> Exchange(const std::vector<std::string>& lines) {
    return RemoteTest::ExchangeBlock(in, out, signature, lines);
  }
  std::string Ask(const std::string& line) { return RemoteTest::FirstAnswer(Exchange({line})); }

  // Every entry of the canary folder with its bytes.
  std::vector<std::string> Canary() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside.path))
      names.push_back(e.path().string() + ":" + (e.is_regular_file() ? RemoteTest::ReadBytes(e.path().string()) : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  // An experiment of one series with `sweeps` sweeps, closed again.
  void WriteExperiment(const std::string& path, int32_t sweeps) {
    Strings::AssignStd(Setup::Settings.DataFile, path);
    StimBase::State.MaxSamplePoints = 1000;
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 2, false));
    RecordSeries(sweeps);
    FileIO::CloseFiles(true);
  }
  // One series of `sweeps` sweeps of 8 samples (sweep n holds n) appended to
  // the open experiment, as the sweep cycle stores them.
  void RecordSeries(int32_t sweeps) {
    TreeHandle& h = StimBase::State.DataFile;
    StimBase::State.MaxSamplePoints = 1000;
    auto* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, group, series, 0));
    Tree::Create(h.StimTree, h.StimRoot);
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(h.AmplTree, h.AmplRoot));
    ampl->SeriesNumber = Tree::Entries(h.AmplRoot);
    series->AmplStateSeries = ampl->SeriesNumber;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(h.AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
    for (int32_t n = 1; n <= sweeps; ++n) {
      SweepRecord* sweep = nullptr;
      ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, n));
      sweep->StimIndex = Tree::Entries(h.StimRoot);
      TraceRecord* trace = nullptr;
      ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, trace, 1));
      std::vector<float> values(8, static_cast<float>(n));
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = trace->LoadedFactor = 1.0;
      trace->DataPoints = trace->DataCount = 8;
      trace->DataPtr = values.data();
      ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      trace->DataPtr = nullptr;
      ASSERT_TRUE(FileIO::AppendSweep(group, series, sweep, false));
    }
  }
  int32_t OpenSweeps() {
    TreeHandle& h = StimBase::State.DataFile;
    if (!h.DataFileRec.isOpen || h.ViveroRoot == nullptr) return -1;
    int32_t count = 0;
    for (void* s = Tree::SearchFirst(h.ViveroRoot, 3); s != nullptr && Tree::GetLevel(s) == 3; s = Tree::NextSister(s))
      ++count;
    return count;
  }
};

// Links put into the configured folders by another program: one that points
// nowhere, configured paths re-pointed after the link started, a pool file
// that is a link. Each attack is refused with an error word and the canary
// folder outside is left as it was.
TEST_F(PartnerBoundaryTest, LinksLeadNowhereOutsideTheConfiguredFolders) {
  // The protocol path reaches its folder through a link that points inside
  // when the link starts.
  fs::create_directories(P("protocols"));
  fs::create_directory_symlink(P("protocols"), P("plink"));
  Strings::AssignStd(Setup::Settings.ProtocolFile, P("plink/prot.pro"));
  ASSERT_TRUE(StartLink());
  fs::remove(P("plink"));
  fs::create_directory_symlink(outside.path, P("plink"));
  fs::create_symlink(outside.File("new.dat"), P("data/dang.dat"));
  fs::create_symlink(outside.File("new.asc"), P("data/dang.asc"));
  fs::create_symlink(outside.File("victim.pgf"), P("pool/linked.pgf"));
  PgfPool::ModuleInit();
  ASSERT_TRUE(PgfPool::GenDefPool());
  const auto before = Canary();

  const std::string refusedExport = "Export error: the file lies outside the configured folders";
  struct Case {
    std::string line;
    std::string answer;
  } cases[] = {
      {"OpenFile NEW dang.dat", "error_open_denied"},
      {"OpenFile MODIFY \"" + P("data/dang.dat") + "\"", "error_open_denied"},
      {"Export OVERWRITE dang.asc", refusedExport},
      {"Export NOOVERWRITE \"" + P("data/dang.asc") + "\"", refusedExport},
      {"OpenProtFile x.pro", "error_open_denied"},
      {"Export OVERWRITE \"" + P("plink/victim.asc") + "\"", refusedExport},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
  EXPECT_STREQ(Setup::Settings.ProtocolFile, P("plink/prot.pro").c_str()) << "a refused path is not stored";

  // The pool written back where the configured pool file is a link.
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool/linked.pgf"));
  EXPECT_EQ(Ask("SavePgfPool"), "error_open_denied");
  EXPECT_EQ(Canary(), before);
  EXPECT_TRUE(fs::is_symlink(P("pool/linked.pgf")));
}

// Whether a name behind a link exists outside is never told to the partner:
// the existence checks of "OpenFile" come after the path was confined, so a
// file through a folder link that leads out gets the same answer whether it
// exists there or not, and nothing outside changes.
TEST_F(PartnerBoundaryTest, ThePartnerLearnsNothingOfFilesBehindALink) {
  ASSERT_TRUE(StartLink());
  fs::create_directory_symlink(outside.path, P("data/out"));
  const auto before = Canary();
  for (const char* mode : {"NEW", "MODIFY", "READ"}) {
    const std::string there = Ask(std::string("OpenFile ") + mode + " \"" + P("data/out/victim.dat") + "\"");
    const std::string missing = Ask(std::string("OpenFile ") + mode + " \"" + P("data/out/nothing.dat") + "\"");
    EXPECT_EQ(there, "error_open_denied") << mode;
    EXPECT_EQ(missing, there) << mode;
  }
  EXPECT_EQ(Canary(), before);
}

// Files of the process open below `folder` (resolved).
int OpenFilesBelow(const fs::path& folder) {
  const std::string below = fs::canonical(folder).string() + "/";
  int count = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(below, 0) == 0) ++count;
  }
  return count;
}

// A synchronising receiver follows the experiment its driver announces only
// below the configured folders: one below the common folder is opened
// read-only; an absolute path outside, a folder link and a file link that
// lead outside are refused with "error_open_denied" and a Notebook line that
// names the folder to configure (a link that leads nowhere is refused too),
// the followed experiment stays open and nothing outside is opened.
TEST_F(PartnerBoundaryTest, APartnersExperimentIsFollowedOnlyBelowTheConfiguredFolders) {
  fs::create_directories(P("common/driver"));
  WriteExperiment(P("common/driver/Driver.dat"), 2);
  if (HasFatalFailure()) return;
  WriteExperiment(outside.File("Far.dat"), 3);
  if (HasFatalFailure()) return;
  Strings::AssignStd(Setup::Settings.DataFile, P("data/exp.dat"));
  Strings::AssignStd(Setup::Settings.CommonPath, P("common") + "/");
  Setup::Settings.BatchCommSync = true;
  fs::create_directory_symlink(outside.path, P("common/far"));
  fs::create_symlink(outside.File("Far.dat"), P("common/driver/Linked.dat"));
  ASSERT_TRUE(StartLink());

  EXPECT_EQ(Ask("FileOpened READ, \"" + P("common/driver/Driver.dat") + "\""), "FileOpened  Done");
  ASSERT_EQ(OpenSweeps(), 2);
  EXPECT_FALSE(StimBase::State.DataFile.Writable);
  // A link that leads nowhere is refused too, but its folder is configured.
  fs::create_symlink(outside.File("Gone.dat"), P("common/driver/Gone.dat"));
  const auto before = Canary();
  const std::string configure =
      " lies outside the configured folders; configure its folder \"" + fs::canonical(outside.path).string() +
      "/\" as \"CommonPath\". ## ";
  const struct {
    std::string path, said;
  } cases[] = {
      {outside.File("Far.dat"), configure},
      {P("common/far/Far.dat"), configure},
      {P("common/driver/Linked.dat"), configure},
      {P("common/driver/Gone.dat"), " is refused. ## "},
  };
  for (const auto& [path, said] : cases) {
    NotebookCapture::ClearLines();
    for (const char* mode : {"READ", "MODIFY", "NEW"})
      EXPECT_EQ(Ask(std::string("FileOpened ") + mode + ", \"" + path + "\""), "error_open_denied") << mode << " " << path;
    EXPECT_TRUE(NotebookHas(" ## The partner's file \"" + path + "\"" + said)) << path;
    EXPECT_EQ(Ask("FileUpdated"), "(none)") << path;
    EXPECT_EQ(OpenSweeps(), 2) << "the followed experiment stays: " << path;
    EXPECT_EQ(OpenFilesBelow(outside.path), 0) << path;
  }
  EXPECT_EQ(fs::path(StimBase::State.DataFile.DataFileName), fs::canonical(P("common/driver/Driver.dat")));
  EXPECT_EQ(Canary(), before);
}

// A path through a link that stays inside is stored as the file it names,
// so that re-pointing the link later moves nothing.
TEST_F(PartnerBoundaryTest, OpenedPathsAreStoredResolved) {
  fs::create_directories(P("data/real"));
  fs::create_directory_symlink(P("data/real"), P("data/sub"));
  ASSERT_TRUE(StartLink());
  EXPECT_EQ(Ask("OpenFile NEW \"" + P("data/sub/new.dat") + "\""), "(none)");
  const fs::path expected = fs::canonical(P("data/real")) / "new.dat";
  EXPECT_EQ(fs::path(Setup::Settings.DataFile), expected);
  EXPECT_EQ(fs::path(StimBase::State.DataFile.DataFileName), expected);
  FileIO::CloseFiles(false);
}

// The batch files themselves: an out-file that is a link when the link
// starts is not followed.
TEST_F(PartnerBoundaryTest, ALinkedOutFileKeepsTheLinkFromStarting) {
  fs::create_symlink(outside.File("victim.out"), out);
  const auto before = Canary();
  EXPECT_FALSE(StartLink());
  EXPECT_EQ(Canary(), before);
}

// "OpenFile NEW" over a recorded experiment and "OpenFile READ" of a file
// that is not there: refused before the open experiment is touched.
TEST_F(PartnerBoundaryTest, RecordedExperimentsAreNeverReplaced) {
  WriteExperiment(P("data/keep.dat"), 2);
  if (HasFatalFailure()) return;
  WriteExperiment(P("data/other.dat"), 1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartLink());
  EXPECT_EQ(Ask("OpenFile READ keep.dat"), "(none)");
  ASSERT_EQ(OpenSweeps(), 2);
  EXPECT_EQ(Ask("OpenFile NEW keep.dat"), "error_open_failed");
  EXPECT_EQ(Ask("OpenFile READ missing.dat"), "error_open_failed");
  EXPECT_EQ(fs::path(StimBase::State.DataFile.DataFileName), fs::canonical(P("data/keep.dat")))
      << "the open experiment stays open";
  EXPECT_EQ(OpenSweeps(), 2);
  // Another experiment open: the same refusal, and keep.dat still holds its
  // two sweeps afterwards.
  EXPECT_EQ(Ask("OpenFile MODIFY other.dat"), "(none)");
  EXPECT_EQ(Ask("OpenFile NEW \"keep\""), "error_open_failed");
  EXPECT_EQ(OpenSweeps(), 1);
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, P("data/keep.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false));
  EXPECT_EQ(OpenSweeps(), 2);
}

// A name is taken whole or the line is refused: a quote inside a quoted
// name, a name longer than 255 characters, anything behind the name.
TEST_F(PartnerBoundaryTest, NamesAreTakenWholeOrRefused) {
  ASSERT_TRUE(StartLink());
  const std::string dataFile = Setup::Settings.DataFile;
  struct Case {
    std::string line;
    std::string answer;
  } cases[] = {
      {"Export OVERWRITE \"a\"b.asc\"", "error_syntax: \"Export \""},
      {"Export OVERWRITE a.asc b.asc", "error_syntax: \"Export \""},
      {"Export OVERWRITE " + std::string(300, 'n') + ".asc", "error_syntax: \"Export \""},
      {"OpenFile NEW \"a\"b.dat\"", "error_syntax: \"OpenFile \""},
      {"OpenFile NEW " + std::string(260, 'n') + ".dat", "error_syntax: \"OpenFile \""},
      {"OpenProtFile \"p\"q.pro\"", "error_syntax: \"OpenProtFile \""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line.substr(0, 40);
  EXPECT_EQ(std::string(Setup::Settings.DataFile), dataFile);
  EXPECT_FALSE(Exists("data/a.asc"));
  EXPECT_FALSE(Exists("data/a.dat"));
}

// A pool that was not loaded because the template editor is open is a
// refusal the partner can tell from a success.
TEST_F(PartnerBoundaryTest, AnOpenTemplateEditorRefusesThePool) {
  ASSERT_TRUE(StartLink());
  PgfDialog::Dialog.open = true;
  EXPECT_EQ(Ask("OpenPgfFile other.pgf"), "OpenPgfFile  PgfWindow is open");
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("pool/pool.pgf"));
}

// The experiment a partner opened is closed later by the user: a member
// name, or the experiment's folder, swapped for a link to outside in the
// meantime is refused with a message, nothing is written outside, and the
// recorded sweeps are all in the data file.
TEST_F(PartnerBoundaryTest, AClosingExperimentWritesNoMemberThroughALink) {
  struct Case {
    const char* what;
    std::string folder;  // the experiment's folder below data/
    std::function<void()> swap;
    std::string readBack;  // where the data file is afterwards
  } cases[] = {
      {"a member name", "data/m",
       [&] {
         fs::remove(P("data/m/fresh.pul"));
         fs::create_symlink(outside.File("victim.pgf"), P("data/m/fresh.pul"));
       },
       "data/m/fresh.dat"},
      {"the folder", "data/f",
       [&] {
         fs::rename(P("data/f"), P("data/moved"));
         fs::create_directory_symlink(outside.path, P("data/f"));
       },
       "data/moved/fresh.dat"},
  };
  ASSERT_TRUE(StartLink());
  for (const Case& c : cases) {
    fs::create_directories(P(c.folder));
    EXPECT_EQ(Ask("OpenFile NEW \"" + P(c.folder + "/fresh.dat") + "\""), "(none)") << c.what;
    ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen) << c.what;
    RecordSeries(3);
    if (HasFatalFailure()) return;
    const auto before = Canary();
    c.swap();
    FileIO::DoClose();  // the user's "Close", long after the command
    EXPECT_EQ(Canary(), before) << c.what;
    EXPECT_TRUE(NotebookHas("Error storing \"")) << c.what;
    Strings::AssignStd(Setup::Settings.DataFile, P(c.readBack));
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << c.what;
    EXPECT_EQ(OpenSweeps(), 3) << c.what;
    FileIO::CloseFiles(false);
    NotebookCapture::ClearLines();
  }
}

// The pool file the user moves elsewhere through the editor's own file
// choice (Save As) stays the partner's to save: the folders follow the
// configured paths whoever changes them.
std::string gChosenFolder;
bool ChooseNewPool(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select new ", 0) == 0) {
    ToolkitDialogs::SetDialogItemString(d, 5, gChosenFolder);  // the folder field
    ToolkitDialogs::SetDialogItemString(d, 6, "mine.pgf");
    itemHit = ToolkitDialogs::GetDialogDefaultItem(d);
  } else {
    itemHit = 1;
  }
  return true;
}

TEST_F(PartnerBoundaryTest, APoolTheUserMovedElsewhereIsSavedForThePartner) {
  ASSERT_TRUE(StartLink());
  PgfPool::ModuleInit();
  ASSERT_TRUE(PgfPool::GenDefPool());
  fs::create_directories(P("elsewhere"));
  gChosenFolder = P("elsewhere");
  const std::string chosenPool = P("elsewhere/mine.pgf");
  StimBase::State.ShowAlerts = true;
  ToolkitDialogs::SetResponder(&ChooseNewPool, nullptr);
  const bool chosen = PgfProcs::ChangeFiles(true);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  StimBase::State.ShowAlerts = false;
  ASSERT_TRUE(chosen);
  ASSERT_STREQ(Setup::Settings.PgfFile, chosenPool.c_str());
  EXPECT_EQ(Ask("SavePgfPool"), "SavePgfPool  Done");
  EXPECT_TRUE(fs::exists(chosenPool));
}

}  // namespace
