// Traces read from slave programs: this program as a polling sender asks
// the partner (BatchPartner playing the slave, served between the passes of
// the wait on virtual time) for its sweep description and data file and
// copies the samples straight from that file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "sim/batch/BatchPartner.h"
#include "tests/remote/RemoteTestSupport.h"
#include "files/FileIO.h"
#include "records/TreeTools.h"
#include "tests/files/FilesTestSupport.h"

namespace {

using RemoteTest::VirtualTime;

BatchPartner::Partner* slave = nullptr;
void ServeSlave() {
  VirtualTime() += 0.05;
  if (slave != nullptr) slave->Serve(0);
}

class SlaveTraceTest : public ::testing::Test {
 protected:
  RemoteTest::TempFolder dir;
  Setup::SettingsRecord settings = Setup::Settings;
  StimBase::StateRecord state = StimBase::State;
  BatchPartner::Options options;
  std::unique_ptr<BatchPartner::Partner> partner;
  std::vector<float> buffer = std::vector<float>(64, -1.0f);
  Vivero::TraceRecord trace{};

  void SetUp() override {
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    TvnComm::SetIdleProc(&ServeSlave);
    VirtualTime() = 5000.0;
    std::filesystem::create_directories(dir.path / "data");
    std::filesystem::create_directories(dir.path / "batch");
    auto& s = Setup::Settings;
    Strings::AssignStd(s.DataFile, dir.File("data/local.dat"));
    s.PgfFile[0] = s.ProtocolFile[0] = s.OnlineFile[0] = s.CommonPath[0] = 0;
    Strings::AssignStd(s.BatchCommPath, dir.File("batch") + "/");
    s.BatchCommKind = 2;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 0;
    StimBase::State.RemoteActive = true;
    StimBase::State.MaxSamplePoints = 1000;
    options.folder = dir.File("batch") + "/";
    options.driving = false;
    options.polling = true;
    partner = std::make_unique<BatchPartner::Partner>(options);
    ASSERT_TRUE(partner->Prepare());
    slave = partner.get();
    auto& f = partner->fixture;
    f.dataFile = dir.File("data/slave.dat");
    f.traces = {BatchPartner::SlaveTrace{3, {}, 2e-5, 1.0, 128}};
    for (int i = 0; i < 40; ++i) f.traces[0].samples.push_back(0.25f * static_cast<float>(i) - 3.0f);
    ASSERT_TRUE(TvnComm::Startup());
    trace.DataPtr = buffer.data();
    trace.DataCapacity = static_cast<int32_t>(buffer.size() * sizeof(float));
    trace.DataFormat = 2;
    trace.TraceCount = 1;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    slave = nullptr;
    TvnCommIO::Close();
    TvnComm::Close();
    TvnComm::InitModules();
    TvnComm::SetIdleProc(nullptr);
    BatchComm::SetClock(nullptr);
    Setup::Settings = settings;
    StimBase::State = state;
  }
  // Fetches the slave's table and copies its trace 3 into the local trace.
  bool Copy() {
    TvnCommIO::SlaveTable table{};
    if (!TvnCommIO::ReadTraceInfo(0, table)) return false;
    return TvnCommIO::ReadExternalTrace(table, nullptr, nullptr, &trace, 0, 3, false);
  }
};

TEST_F(SlaveTraceTest, SamplesOfEitherByteOrderArriveUnchanged) {
  for (bool little : {true, false}) {
    TvnCommIO::Close();
    TvnCommIO::DetachExtFile();
    partner->fixture.littleEndian = little;
    ASSERT_TRUE(partner->fixture.Write());
    ASSERT_TRUE(Copy()) << (little ? "little" : "big") << RemoteTest::NotebookHas("");
    ASSERT_EQ(trace.DataPoints, 40);
    EXPECT_EQ(trace.DataCount, 40);
    EXPECT_DOUBLE_EQ(trace.XInterval, 2e-5);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(buffer[static_cast<size_t>(i)], partner->fixture.traces[0].samples[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(buffer[40], -1.0f) << "nothing written behind the samples";
  }
}

TEST_F(SlaveTraceTest, AnAcquiringSlaveIsAskedAgainUntilIdle) {
  ASSERT_TRUE(partner->fixture.Write());
  partner->fixture.acquiringAnswers = 3;
  EXPECT_TRUE(Copy());
  EXPECT_EQ(partner->fixture.acquiringAnswers, 0);
  EXPECT_EQ(trace.DataPoints, 40);
}

TEST_F(SlaveTraceTest, EveryFaultEndsWithItsOneAlertLineAndNothingStored) {
  struct Case {
    const char* what;
    void (*set)(BatchPartner::Partner&);
    const char* alert;
  } cases[] = {
      {"silent", [](BatchPartner::Partner& p) { p.silent = true; }, " ## Communication error: timeout ## "},
      {"still acquiring", [](BatchPartner::Partner& p) { p.fixture.acquiringAnswers = 1000; },
       " ## Communication error: timeout ## "},
      {"no sweep", [](BatchPartner::Partner& p) { p.fixture.answerNil = true; },
       " ## Communication error: source trace missing ## "},
      {"no state", [](BatchPartner::Partner& p) { p.fixture.malformed = "SweepInfoExt 1_1_1; 3, 40"; },
       " ## Communication error: Query parameter missing ## "},
      {"trace count 33",
       [](BatchPartner::Partner& p) {
         p.fixture.traces[0].traceCount = 33;
       },
       " ## Communication error: decoding error ## "},
      {"short fields", [](BatchPartner::Partner& p) { p.fixture.malformed = "SweepInfoExt Query_Idle, 1_1_1; 3, 40, x"; },
       " ## Communication error: decoding error ## "},
      {"longer than the local buffer", [](BatchPartner::Partner& p) { p.fixture.countOverride = 65; },
       " ## Communication error: source trace is longer than target trace ## "},
      {"16-bit samples", [](BatchPartner::Partner& p) { p.fixture.traces[0].format = 0; },
       " ## Communication error: target trace must be of type 4-byte real ## "},
      {"in the temporary file", [](BatchPartner::Partner& p) { p.fixture.traces[0].inTempFile = true; },
       " ## Communication error: target trace is in temp. file ## "},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(partner->fixture.Write());
    c.set(*partner);
    const double start = VirtualTime();
    EXPECT_FALSE(Copy()) << c.what;
    EXPECT_LE(VirtualTime() - start, 2.3) << c.what;  // the 2 s deadline and one pass
    int alerts = 0;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) ++alerts;
    EXPECT_EQ(alerts, 1) << c.what;
    EXPECT_TRUE(RemoteTest::NotebookHas(c.alert)) << c.what;
    EXPECT_EQ(trace.DataPoints, 0) << c.what;
    EXPECT_EQ(buffer[0], -1.0f) << c.what;
  }
}

// A description whose reals are no numbers ("nan", "inf") is a decoding
// error like any field that cannot be read: no interval, scaling or range
// that is no number reaches the local trace, and no sample is copied.
TEST_F(SlaveTraceTest, ADescriptionWhoseRealsAreNoNumbersIsRefused) {
  const char* head = "SweepInfoExt Query_Idle, 1_1_1; 3, 40, ";
  for (const char* reals : {"nan, 1, 0, 10, 0", "2e-5, inf, 0, 10, 0", "2e-5, 1, -inf, 10, 0",
                            "2e-5, 1, 0, NaN, 0", "2e-5, 1, 0, 10, +INF"}) {
    SCOPED_TRACE(reals);
    TearDown();
    SetUp();
    ASSERT_TRUE(partner->fixture.Write());
    partner->fixture.malformed = std::string(head) + reals + ", 128, 0, 0, 2, 1, 0";
    trace.XInterval = 1e-4;
    trace.DataFactor = 0.5;
    EXPECT_FALSE(Copy());
    EXPECT_TRUE(RemoteTest::NotebookHas(" ## Communication error: decoding error ## "));
    EXPECT_EQ(trace.XInterval, 1e-4);
    EXPECT_EQ(trace.DataFactor, 0.5);
    EXPECT_EQ(buffer[0], -1.0f);
  }
}

// The slave read's states under a partner that holds its answer: waiting
// for the table (silent, or still acquiring: the deadline is the same for
// every repeat) ends at the 2 s deadline (EveryFaultEndsWithItsOneAlertLine
// AndNothingStored). The next sweep's read starts clean: an answer the
// slave gives late, to the request that timed out, is not taken for the
// next sweep's table.
TEST_F(SlaveTraceTest, ALateAnswerIsNotTakenForTheNextSweep) {
  ASSERT_TRUE(partner->fixture.Write());
  ASSERT_TRUE(Copy());
  ASSERT_EQ(buffer[0], partner->fixture.traces[0].samples[0]);
  for (const bool acquiring : {false, true}) {
    SCOPED_TRACE(acquiring ? "still acquiring" : "silent");
    // The sweep whose request the slave holds.
    if (acquiring) {
      partner->fixture.acquiringAnswers = 1000;
    } else {
      partner->silent = true;
    }
    NotebookCapture::ClearLines();
    const double start = VirtualTime();
    EXPECT_FALSE(Copy());
    EXPECT_LE(VirtualTime() - start, 2.3);
    EXPECT_TRUE(RemoteTest::NotebookHas(" ## Communication error: timeout ## "));
    // The slave answers that request late, with the sweep it then held.
    partner->silent = false;
    partner->fixture.acquiringAnswers = 0;
    (void)partner->Serve(0);  // the held request is answered now, or was answered as "acquiring" already
    // The next sweep: other samples, elsewhere in the slave's file.
    auto& t = partner->fixture.traces[0];
    t.offset += 256;
    for (float& s : t.samples) s += 100.0f;
    ASSERT_TRUE(partner->fixture.Write());
    std::fill(buffer.begin(), buffer.end(), -1.0f);
    ASSERT_TRUE(Copy());
    ASSERT_EQ(trace.DataPoints, static_cast<int32_t>(t.samples.size()));
    for (size_t i = 0; i < t.samples.size(); ++i) EXPECT_EQ(buffer[i], t.samples[i]) << i;
  }
}

// Sample counts that describe no samples: a negative count is a decoding
// error; a count of 0, or the trace missing from the answer, copies nothing
// and leaves the local trace's format, interval and scaling as they were.
TEST_F(SlaveTraceTest, CountsOfNoSamplesLeaveTheLocalTraceDescribed) {
  struct Case {
    const char* what;
    const char* answer;  // the fields after "SweepInfoExt Query_Idle, 1_1_1; "
    bool ok;
  } cases[] = {
      {"negative count", "3, -5, 2.000000E-05, 1.000000E+00, 0.000000E+00, 1.000000E+01, 0.000000E+00, 128, 0, 0, 2, 1, 0", false},
      {"negative count, no format", "3, -1, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0, 0, 0, 0, 0, 0", false},
      {"count 0, no format or interval", "3, 0, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0.000000E+00, 0, 0, 0, 0, 0, 0", true},
      {"count 0 of 16-bit samples", "3, 0, 5.000000E-05, 2.000000E+00, 0.000000E+00, 1.000000E+01, 0.000000E+00, 128, 0, 0, 0, 1, 0", true},
      {"count 0, reals written as integers", "3, 0, 1, 2, 0, 10, 0, 128, 0, 0, 0, 1, 0", true},
      {"trace missing from the answer", "4, 40, 2.000000E-05, 1.000000E+00, 0.000000E+00, 1.000000E+01, 0.000000E+00, 128, 0, 0, 2, 1, 0", true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(partner->fixture.Write());
    partner->fixture.malformed = std::string("SweepInfoExt Query_Idle, 1_1_1; ") + c.answer;
    trace.XInterval = 1e-4;
    trace.DataFactor = 0.5;
    trace.YRange = 3.0;
    EXPECT_EQ(Copy(), c.ok) << c.what;
    EXPECT_EQ(RemoteTest::NotebookHas(" ## Communication error: decoding error ## "), !c.ok) << c.what;
    EXPECT_EQ(trace.DataPoints, 0) << c.what;
    EXPECT_EQ(trace.DataCount, 0) << c.what;
    EXPECT_EQ(trace.DataFormat, 2) << c.what;
    EXPECT_DOUBLE_EQ(trace.XInterval, 1e-4) << c.what;
    EXPECT_DOUBLE_EQ(trace.DataFactor, 0.5) << c.what;
    EXPECT_DOUBLE_EQ(trace.YRange, 3.0) << c.what;
    EXPECT_EQ(buffer[0], -1.0f) << c.what;
  }
}

// The slave writes its reals as it likes: in exponent form, with a point,
// or as plain integers. Each form gives the same description of the trace.
TEST_F(SlaveTraceTest, RealsAreReadInEveryFormTheSlaveWrites) {
  for (const char* fields : {"3, 40, 2.000000E-05, 2.000000E+00, 0.000000E+00, 1.000000E+01, 1.000000E+00, 128, 0, 0, 2, 1, 0",
                             "3, 40, 0.00002, 2.0, 0.0, 10.0, 1.0, 128, 0, 0, 2, 1, 0",
                             "3, 40, 2e-5, 2, 0, 10, 1, 128, 0, 0, 2, 1, 0",
                             "3,40,2e-5,2,0,10,1,128,0,0,2,1,0"}) {
    SCOPED_TRACE(fields);
    NotebookCapture::ClearLines();
    TvnCommIO::SlaveTable table{};
    ASSERT_TRUE(TvnCommIO::ParseTraceInfo(
        Strings::CStr::Of(std::string("SweepInfoExt Query_Idle, 1_1_1; ") + fields), table));
    const TvnCommIO::SlaveTraceInfo& e = table[3];
    EXPECT_EQ(e.SampleCount, 40);
    EXPECT_DOUBLE_EQ(e.SampleInterval, 2e-5);
    EXPECT_DOUBLE_EQ(e.ScalingFactor, 2.0);
    EXPECT_DOUBLE_EQ(e.IntDataOffset, 0.0);
    EXPECT_DOUBLE_EQ(e.YRange, 10.0);
    EXPECT_DOUBLE_EQ(e.ZeroOffset, 1.0);
    EXPECT_EQ(e.DataOffset, 128);
    EXPECT_EQ(e.DataFormat, 2);
    EXPECT_TRUE(e.LittleEndian);
    EXPECT_FALSE(e.InTempFile);
  }
}

// The slave's file is only read, but it must lie below this program's
// configured folders: outside them, through a folder link or a file link
// that leads out, it is refused with the one alert line and a line naming
// the folder to configure, and nothing is read; with that folder configured
// as the common folder the trace arrives.
TEST_F(SlaveTraceTest, TheSlavesFileIsReadOnlyBelowTheConfiguredFolders) {
  RemoteTest::TempFolder outside;
  partner->fixture.dataFile = outside.File("slave.dat");
  ASSERT_TRUE(partner->fixture.Write());
  std::filesystem::create_directory_symlink(outside.path, dir.File("data/far"));
  std::filesystem::create_symlink(outside.File("slave.dat"), dir.File("data/linked.dat"));
  const std::string folder = std::filesystem::canonical(outside.path).string() + "/";
  for (const std::string& named : {outside.File("slave.dat"), dir.File("data/far/slave.dat"), dir.File("data/linked.dat")}) {
    NotebookCapture::ClearLines();
    TvnCommIO::DetachExtFile();
    partner->fixture.dataFile = named;
    EXPECT_FALSE(Copy()) << named;
    int alerts = 0;
    for (const auto& l : NotebookCapture::Lines()) alerts += l.alert ? 1 : 0;
    EXPECT_EQ(alerts, 1) << named;
    EXPECT_TRUE(RemoteTest::NotebookHas(" ## Error opening external file: ")) << named;
    EXPECT_TRUE(RemoteTest::NotebookHas("The partner's file \"" + named +
                                        "\" lies outside the configured folders; configure its folder \"" + folder +
                                        "\" as \"CommonPath\"."))
        << named;
    EXPECT_FALSE(TvnCommIO::ExtFileHandle[0].isOpen) << named;
    EXPECT_EQ(trace.DataPoints, 0) << named;
    EXPECT_EQ(buffer[0], -1.0f) << named;
  }
  Strings::AssignStd(Setup::Settings.CommonPath, folder);
  TvnCommIO::ResolveRoots();
  partner->fixture.dataFile = outside.File("slave.dat");
  NotebookCapture::ClearLines();
  EXPECT_TRUE(Copy());
  EXPECT_FALSE(RemoteTest::NotebookHas(" ## Error opening external file: "));
  EXPECT_TRUE(TvnCommIO::ExtFileHandle[0].isOpen);
  EXPECT_EQ(trace.DataPoints, 40);
}

TEST(SlaveReferences, ChannelTextsNameConnectionAndTrace) {
  Setup::SettingsRecord settings = Setup::Settings;
  const bool active = StimBase::State.RemoteActive;
  const int32_t slaveIndex = StimBase::State.CommSlave;
  Setup::Settings.BatchCommKind = 2;
  StimBase::State.RemoteActive = true;
  StimBase::State.CommSlave = 1;
  struct Case {
    const char* text;
    bool ok;
    int32_t trace, connection;
    const char* alert;
  } cases[] = {
      {"slave3=5", true, 5, 2, ""},
      {"SLAVE=5", true, 5, 1, ""},
      {"x = SLAVE2=3 + 1", true, 3, 1, ""},
      {"SLAVE5=1", false, 0, 0, " ## Equal sign after \"Slave\" is missing ## "},
      {"SLAVE2=x", false, 0, 0, " ## Error decoding number after \"Slave=\" ## "},
      {"Imon", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    int32_t trace = 0, connection = 0;
    EXPECT_EQ(TvnCommIO::GetCommTarget(nullptr, Strings::CStr::Z(c.text), trace, connection), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(trace, c.trace) << c.text;
      EXPECT_EQ(connection, c.connection) << c.text;
    }
    if (c.alert[0] != 0) {
      EXPECT_TRUE(RemoteTest::NotebookHas(c.alert)) << c.text;
    }
  }
  Setup::Settings = settings;
  StimBase::State.RemoteActive = active;
  StimBase::State.CommSlave = slaveIndex;
}

TEST(SlaveReferences, FileNamesUpTo255Characters) {
  char name[256] = {};
  const std::string ok = std::string(255, 'a');
  EXPECT_TRUE(TvnCommIO::ParseFileAnswer(Strings::CStr::Of("GetParameters \"" + ok + "\""), "GetParameters", name));
  EXPECT_EQ(std::string(name), ok);
  NotebookCapture::ClearLines();
  EXPECT_FALSE(TvnCommIO::ParseFileAnswer(Strings::CStr::Of("GetParameters \"" + ok + "a\""), "GetParameters", name));
  EXPECT_TRUE(RemoteTest::NotebookHas(" ## Communication error: filename too long ## "));
  EXPECT_FALSE(TvnCommIO::ParseFileAnswer("GetParameters DataFile", "GetParameters", name));
  EXPECT_TRUE(RemoteTest::NotebookHas(" ## Communication error: imput command too long ## "));
}

}  // namespace

namespace {

// A sweep of this program's data tree whose trace comes from a channel
// naming "SLAVE2=3": the slave on connection 2 serves its trace 3.
class SlaveSweepTest : public FilesTest {
 protected:
  std::unique_ptr<BatchPartner::Partner> partner;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  StimulationRecord* stimulation = nullptr;
  std::vector<float> buffer = std::vector<float>(100, -1.0f);

  void SetUp() override {
    FilesTest::SetUp();
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    TvnComm::SetIdleProc(&ServeSlave);
    VirtualTime() = 7000.0;
    auto& s = Setup::Settings;
    std::filesystem::create_directories(P("batch"));
    Strings::AssignStd(s.DataFile, P("local.dat"));
    Strings::AssignStd(s.BatchCommPath, P("batch") + "/");
    s.BatchCommKind = 2;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 1;
    StimBase::State.RemoteActive = true;
    StimBase::State.MaxSamplePoints = 1000;
    BatchPartner::Options options;
    options.folder = P("batch") + "/";
    options.driving = false;
    options.polling = true;
    options.connections = 2;
    partner = std::make_unique<BatchPartner::Partner>(options);
    ASSERT_TRUE(partner->Prepare());
    slave = nullptr;
    ASSERT_TRUE(TvnComm::Startup());
    auto& f = partner->fixture;
    f.dataFile = P("slave.dat");
    f.traces = {BatchPartner::SlaveTrace{3, {}, 5e-5, 1.0, 64}};
    for (int i = 0; i < 80; ++i) f.traces[0].samples.push_back(static_cast<float>(i) * 1e-3f - 0.04f);

    ASSERT_TRUE(FileIO::CreateTrees());
    TreeHandle& h = StimBase::State.DataFile;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0));
    ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweep, 1));
    ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweep, trace, 1));
    trace->TraceCount = 1;
    trace->SourceChannel = 1;
    trace->DataFormat = 2;
    trace->DataPoints = 80;
    trace->DataPtr = buffer.data();
    trace->DataCapacity = static_cast<int32_t>(buffer.size() * sizeof(float));
    stimulation = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
    ASSERT_NE(stimulation, nullptr);
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(h.StimTree, stimulation));
    ASSERT_NE(channel, nullptr);
    Strings::Assign(channel->BuildInstruction, "SLAVE2=3");
  }
  void TearDown() override {
    slave = nullptr;
    if (trace != nullptr) trace->DataPtr = nullptr;
    TvnCommIO::Close();
    TvnComm::Close();
    TvnComm::InitModules();
    TvnComm::SetIdleProc(nullptr);
    BatchComm::SetClock(nullptr);
    FilesTest::TearDown();
  }
};

BatchPartner::Partner* slaveOnSecond = nullptr;
void ServeSecondConnection() {
  VirtualTime() += 0.05;
  if (slaveOnSecond != nullptr) slaveOnSecond->Serve(1);
}

TEST_F(SlaveSweepTest, TheChannelsSlaveTraceReplacesTheRecordedSamples) {
  slaveOnSecond = partner.get();
  TvnComm::SetIdleProc(&ServeSecondConnection);
  ASSERT_TRUE(TvnCommIO::HasExternalTraces(stimulation));
  for (bool little : {true, false}) {
    TvnCommIO::Close();
    TvnCommIO::DetachExtFile();
    std::fill(buffer.begin(), buffer.end(), -1.0f);
    partner->fixture.littleEndian = little;
    ASSERT_TRUE(partner->fixture.Write());
    NotebookCapture::ClearLines();
    ASSERT_TRUE(TvnCommIO::ReadExternalTraces(series, sweep, stimulation, false)) << little;
    EXPECT_EQ(trace->DataPoints, 80);
    EXPECT_DOUBLE_EQ(trace->XInterval, 5e-5);
    for (size_t i = 0; i < 80; ++i) ASSERT_EQ(buffer[i], partner->fixture.traces[0].samples[i]) << i << " " << little;
    EXPECT_EQ(buffer[80], -1.0f);
  }
  // No connection but the second was asked.
  EXPECT_FALSE(partner->Read(0).present && partner->Read(0).signature > 0);
  slaveOnSecond = nullptr;
}

// A channel naming a connection the link does not have (SLAVE4 with two
// connections) reads nothing: the sweep's end learns of it with one alert
// line, and the trace does not keep the local input's samples as if they
// were the slave's.
TEST_F(SlaveSweepTest, AReferenceToAConnectionTheLinkHasNotIsRefused) {
  slaveOnSecond = partner.get();
  TvnComm::SetIdleProc(&ServeSecondConnection);
  ASSERT_TRUE(partner->fixture.Write());
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, 1));
  for (const char* reference : {"SLAVE4=3", "SLAVE3=3"}) {
    SCOPED_TRACE(reference);
    Strings::Assign(channel->BuildInstruction, Strings::CStr::Z(reference));
    std::fill(buffer.begin(), buffer.end(), -1.0f);
    trace->DataPoints = 80;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(TvnCommIO::ReadExternalTraces(series, sweep, stimulation, false));
    int alerts = 0;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) ++alerts;
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(trace->DataPoints, 0) << "no local samples stored as the slave's";
  }
  slaveOnSecond = nullptr;
}

// Recorded continuously, the slave's trace is stored in place of the local
// one: a slave sweep shorter than the local sweep is refused as it is when
// read into memory, and the sweep's end learns of it.
TEST_F(SlaveSweepTest, AShorterSlaveTraceIsRefusedWhetherStoredOrNot) {
  slaveOnSecond = partner.get();
  TvnComm::SetIdleProc(&ServeSecondConnection);
  for (bool store : {false, true}) {
    TvnCommIO::Close();
    TvnCommIO::DetachExtFile();
    std::fill(buffer.begin(), buffer.end(), -1.0f);
    trace->DataPoints = 100;  // the slave sends 80
    ASSERT_TRUE(partner->fixture.Write());
    NotebookCapture::ClearLines();
    EXPECT_FALSE(TvnCommIO::ReadExternalTraces(series, sweep, stimulation, store)) << store;
    EXPECT_TRUE(RemoteTest::NotebookHas(" ## Communication error: source trace is longer than target trace ## "))
        << store;
    EXPECT_EQ(buffer[0], -1.0f) << store;
  }
  slaveOnSecond = nullptr;
}

}  // namespace
