// A receiver configured to synchronise follows the data file of the program
// that drives it: it opens the announced experiment read-only, refreshes it
// and closes it, and while acquiring it does so on a later pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
#include "tests/files/FilesTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"

namespace {

class SyncReceiverTest : public FilesTest {
 protected:
  std::string experiment;

  TreeHandle& H() { return StimBase::State.DataFile; }

  // The driving program's experiment: one series of `sweeps` sweeps.
  void WriteExperiment(const std::string& path, int32_t sweeps) {
    Strings::AssignStd(Setup::Settings.DataFile, path);
    StimBase::State.MaxSamplePoints = 1000;
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 2, false));
    auto* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
    Tree::Create(H().StimTree, H().StimRoot);
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    ampl->SeriesNumber = Tree::Entries(H().AmplRoot);
    series->AmplStateSeries = ampl->SeriesNumber;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
    for (int32_t n = 1; n <= sweeps; ++n) {
      SweepRecord* sweep = nullptr;
      ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, n));
      sweep->StimIndex = Tree::Entries(H().StimRoot);
      TraceRecord* trace = nullptr;
      ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, 1));
      std::vector<float> values(8, static_cast<float>(n));
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = trace->LoadedFactor = 1.0;
      trace->DataPoints = trace->DataCount = 8;
      trace->DataPtr = values.data();
      ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      trace->DataPtr = nullptr;
      ASSERT_TRUE(FileIO::AppendSweep(group, series, sweep, false));
    }
    FileIO::CloseFiles(true);
  }
  int32_t OpenSweeps() {
    if (!H().DataFileRec.isOpen || H().ViveroRoot == nullptr) return -1;
    int32_t count = 0;
    for (void* s = Tree::SearchFirst(H().ViveroRoot, 3); s != nullptr && Tree::GetLevel(s) == 3; s = Tree::NextSister(s))
      ++count;
    return count;
  }
  std::string Answer(const std::string& line) {
    BatchComm::SetLine(Strings::CStr::Of(line));
    EXPECT_TRUE(TvnComm::Process_TvnCommands()) << line;
    return BatchComm::OutputString;
  }

  void SetUp() override {
    FilesTest::SetUp();
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    experiment = P("Driver.dat");
    // The same experiment a sweep later, kept aside.
    std::filesystem::create_directories(P("later"));
    WriteExperiment(P("later/Driver.dat"), 2);
    if (HasFatalFailure()) return;
    WriteExperiment(experiment, 1);
    if (HasFatalFailure()) return;
    auto& s = Setup::Settings;
    Strings::AssignStd(s.DataFile, P("Own.dat"));
    s.BatchCommKind = 1;
    s.BatchCommSync = true;
    StimBase::State.RemoteActive = true;
  }
  void TearDown() override {
    FileIO::CloseFiles(false);
    TvnComm::InitModules();
    FilesTest::TearDown();
  }
};

TEST_F(SyncReceiverTest, OpensRefreshesAndClosesTheDriversExperiment) {
  EXPECT_EQ(Answer("FileOpened READ, \"" + experiment + "\""), "FileOpened  Done");
  ASSERT_EQ(OpenSweeps(), 1);
  EXPECT_FALSE(H().Writable);
  // The driver records a second sweep; the refresh shows it.
  for (const auto& e : std::filesystem::directory_iterator(P("later")))
    std::filesystem::copy_file(e.path(), P(e.path().filename().string()),
                               std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Answer("FileUpdated"), "");
  EXPECT_EQ(OpenSweeps(), 2);
  EXPECT_FALSE(H().Writable);

  // While acquiring, closing waits for a pass of remote control.
  StimBase::State.Acquiring = true;
  EXPECT_EQ(Answer("FileClosed"), "");
  EXPECT_TRUE(TvnCommIO::CloseFilePending);
  EXPECT_EQ(OpenSweeps(), 2) << "still open";
  StimBase::State.Acquiring = false;
  TvnComm::Process();
  EXPECT_FALSE(TvnCommIO::CloseFilePending);
  EXPECT_EQ(OpenSweeps(), -1) << "closed";
}

TEST_F(SyncReceiverTest, ANewFileIsOpenedOnlyAtItsFirstUpdate) {
  EXPECT_EQ(Answer("FileOpened NEW, \"" + experiment + "\""), "FileOpened  Done");
  EXPECT_EQ(OpenSweeps(), -1);
  EXPECT_TRUE(TvnCommIO::OpenFilePending);
  EXPECT_EQ(Answer("FileUpdated"), "");
  EXPECT_EQ(OpenSweeps(), 1);
  EXPECT_FALSE(H().Writable);
}

// The driver keeps its data in a folder of its own, which this program's
// configuration names as its common folder: the experiment there is
// followed. A polling link puts its reply prefix before the answer's head.
TEST_F(SyncReceiverTest, TheDriversExperimentIsFollowedBelowTheCommonFolder) {
  RemoteTest::TempFolder driverData;
  const std::string driven = driverData.File("Driver.dat");
  WriteExperiment(driven, 1);
  if (HasFatalFailure()) return;
  Strings::AssignStd(Setup::Settings.DataFile, P("Own.dat"));
  Strings::AssignStd(Setup::Settings.CommonPath, driverData.path.string() + "/");
  TvnCommIO::ResolveRoots();  // as the link's start does
  RemoteTest::PollingLink link(1, 1);
  const struct {
    std::string line, answer;
  } kAnswers[] = {
      {"FileOpened READ, \"" + driven + "\"", "Reply_FileOpened  Done"},
      {"FileOpened READ, \"" + driverData.File("Driver.pgf") + "\"", "Reply_FileOpened  Ok"},
  };
  for (const auto& c : kAnswers) EXPECT_EQ(Answer(c.line), c.answer) << c.line;
  EXPECT_EQ(OpenSweeps(), 1);
  EXPECT_FALSE(H().Writable);
}

}  // namespace

namespace {

TEST_F(SyncReceiverTest, TheDataFileLayerAnnouncesItsExperimentToPartners) {
  RemoteTest::PollingLink link(2, 2);
  Strings::AssignStd(Setup::Settings.DataFile, experiment);
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false));
  FileIO::CloseFiles(false);
  const std::vector<std::string> expected = {"FileOpened read, \"" + experiment + "\"", "FileClosed"};
  EXPECT_EQ(link.Pending(0), expected);
  EXPECT_EQ(link.Pending(1), expected);
  // The remote-control code's own opening is not echoed back.
  ASSERT_TRUE(TvnCommIO::OpenDataFile());
  EXPECT_EQ(link.Pending(0), expected);
}

}  // namespace

namespace {

// A partner reads the announced path up to its next double quote: a path
// that holds one would reach it cut, and it would follow another file. The
// opening is not announced, and the Notebook says why.
TEST_F(SyncReceiverTest, APathWithADoubleQuoteIsNotAnnouncedCut) {
  RemoteTest::PollingLink link(2, 2);
  const std::string quoted = P("say \"hi\", then.dat");
  std::filesystem::copy_file(experiment, quoted);
  Strings::AssignStd(Setup::Settings.DataFile, quoted);
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false));
  FileIO::CloseFiles(false);
  for (int32_t c : {0, 1}) {
    for (const std::string& line : link.Pending(c)) EXPECT_EQ(line.rfind("FileOpened", 0), std::string::npos) << line;
  }
  EXPECT_TRUE(RemoteTest::NotebookHas("holds a double quote"));
}

}  // namespace
