// A long sweep, read chunk by chunk, with a trace read from a slave program
// on the simulated rig (ProtRunRigFixture.h): the slave (BatchPartner, served
// while this program waits for its answers) describes a trace of its data
// file, which replaces the local trace in this program's data file once the
// sweep is complete. The link comes up while the sweep runs: a link active at
// the series' start would have it recorded whole instead.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "sim/batch/BatchPartner.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"

namespace {

using namespace rigtest;

constexpr int32_t kLocalPoints = 10000;  // 1 s at 0.1 ms

BatchPartner::Partner* gSlave = nullptr;
// The command at which the slave goes (answers nothing from then on); none.
const char* gGoneAt = nullptr;
void ServeSlave() {
  if (gSlave == nullptr) return;
  if (gGoneAt != nullptr) {
    for (const std::string& line : gSlave->Read(0).lines)
      if (line.find(gGoneAt) != std::string::npos) gSlave->silent = true;
  }
  gSlave->Serve(0);
}

class ProtRunSlaveRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    StimBase::State.MaxSamplePoints = 40000;
    StimBase::State.MaxStimPoints = 40000;
    // "Long": 1 s at the holding; channel 1 the current, channel 2 the
    // slave's trace 1 (recorded as 32-bit reals on input 1), channel 3 input
    // 2, stored behind channel 2 in the file.
    seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(seq->EntryName, "Long");
    seq->NumberSweeps = 1;
    seq->SampleInterval = 1e-4;
    seq->NoStartWait = true;
    seq->Checking = true;
    auto* current = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
    *current = *static_cast<ChannelRecord*>(Tree::Get(step, 1));
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, current));
    *seg = *static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 1));
    seg->Duration = 1.0;
    for (int16_t input : {1, 2}) {
      auto* c = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
      *c = *current;
      c->DacKind = 0;
      c->AdcChannel = input;
      c->CompressionMode = 1;  // 32-bit reals
      c->LinkedChannel = 1;
      Strings::Assign(c->AdcUnit, "V");
      if (input == 1) Strings::Assign(c->BuildInstruction, "SLAVE=1");
      auto* s = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, c));
      *s = *seg;
    }
    Strings::Assign(Digitizer::IO.Adc[1].Name, "Slave");
    Strings::Assign(Digitizer::IO.Adc[2].Name, "In2");
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Long");

    // The batch link and the slave on connection 1, its data file beside
    // this program's.
    std::filesystem::create_directories(P("batch"));
    auto& s = Setup::Settings;
    Strings::AssignStd(s.BatchCommPath, P("batch") + "/");
    s.BatchCommKind = 2;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 0;
    StimBase::State.CommSlave = 0;
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    TvnComm::SetIdleProc(&ServeSlave);
    BatchPartner::Options options;
    options.folder = P("batch") + "/";
    options.driving = false;
    options.polling = true;
    partner = std::make_unique<BatchPartner::Partner>(options);
    ASSERT_TRUE(partner->Prepare());
    gSlave = partner.get();
    ASSERT_TRUE(TvnComm::Startup());
    partner->fixture.dataFile = P("slave.dat");
  }
  void TearDown() override {
    gSlave = nullptr;
    gGoneAt = nullptr;
    TvnCommIO::Close();
    TvnComm::Close();
    TvnComm::InitModules();
    TvnComm::SetIdleProc(nullptr);
    StimBase::State.RemoteActive = false;
    ProtRunRigFixture::TearDown();
  }

  // The slave's trace 1: `points` samples 1000 + i, each unlike anything
  // the rig records.
  void SlaveTrace(int32_t points) {
    BatchPartner::SlaveTrace t;
    t.traceCount = 1;
    t.interval = 1e-4;
    t.offset = 256;
    for (int32_t i = 0; i < points; ++i) t.samples.push_back(1000.0f + static_cast<float>(i));
    partner->fixture.traces = {t};
    ASSERT_TRUE(partner->fixture.Write());
  }

  // The protocol run with the link coming up once the sweep is read chunk
  // by chunk.
  void Run() {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    ASSERT_TRUE(StimBase::State.ProtocolRunning);
    const double end = RigClock() + 30.0;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      if (Continuous::Running()) {
        if (!StimBase::State.RemoteActive) sawChunks = true;
        StimBase::State.RemoteActive = true;
        // Where the sweep's traces 2 and 3 lie in the file: a sweep that
        // fails is taken out of the tree at the end of the series.
        SweepRecord* sweep = StimRun::AqDescr.Sweep;
        if (sweep != nullptr && Tree::Entries(sweep) >= 3) {
          slaveOffset = static_cast<TraceRecord*>(Tree::Get(sweep, 2))->DataOffset;
          nextOffset = static_cast<TraceRecord*>(Tree::Get(sweep, 3))->DataOffset;
        }
      }
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
  }

  std::vector<uint8_t> FileBytes() const {
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<float> Floats(const std::vector<uint8_t>& bytes, int64_t at, int32_t n) {
    std::vector<float> out(static_cast<size_t>(n), -1.0f);
    if (at + 4LL * n <= static_cast<int64_t>(bytes.size())) std::memcpy(out.data(), bytes.data() + at, 4 * static_cast<size_t>(n));
    return out;
  }
  TraceRecord* SweepTrace(int32_t n) {
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* series = Tree::SearchLast(root, 2);
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), n));
  }
  bool AlertWritten(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert && l.text.find(text) != std::string::npos) return true;
    return false;
  }

  StimulationRecord* seq = nullptr;
  std::unique_ptr<BatchPartner::Partner> partner;
  bool sawChunks = false;
  int32_t slaveOffset = -1, nextOffset = -1;
};

// A slave trace shorter than the local one does not hold all the local
// samples: it is refused as when it is read into memory, and the local trace
// keeps what was recorded in its place.
TEST_F(ProtRunSlaveRig, AShorterSlaveTraceIsRefusedAndTheLocalTraceKeepsItsSamples) {
  SlaveTrace(6000);
  if (HasFatalFailure()) return;
  Run();
  ASSERT_TRUE(sawChunks) << "the sweep was read chunk by chunk" << Lines();
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_TRUE(AlertWritten(" ## Communication error: source trace is longer than target trace ## ")) << Lines();
  TraceRecord* slave = SweepTrace(2);
  TraceRecord* next = SweepTrace(3);
  ASSERT_NE(slave, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(slave->DataPoints, kLocalPoints);
  const std::vector<uint8_t> bytes = FileBytes();
  const std::vector<float> stored = Floats(bytes, slave->DataOffset, kLocalPoints);
  int32_t slaves = 0;
  for (float v : stored)
    if (v >= 1000.0f) ++slaves;
  EXPECT_EQ(slaves, 0) << "the local samples stay";
  EXPECT_EQ(next->DataOffset, slave->DataOffset + 4 * kLocalPoints);
}

TEST_F(ProtRunSlaveRig, ALongerSlaveTraceIsRefusedAndTheNextTraceKeepsItsSamples) {
  SlaveTrace(kLocalPoints + 500);
  if (HasFatalFailure()) return;
  Run();
  ASSERT_TRUE(sawChunks) << "the sweep was read chunk by chunk" << Lines();
  EXPECT_TRUE(AlertWritten(" ## Communication error: source trace is longer than target trace ## ")) << Lines();
  const std::vector<uint8_t> bytes = FileBytes();
  ASSERT_GT(slaveOffset, 0);
  EXPECT_EQ(nextOffset, slaveOffset + 4 * kLocalPoints);
  const std::vector<float> behind = Floats(bytes, nextOffset, kLocalPoints);
  int32_t slaves = 0;
  for (float v : behind)
    if (v >= 1000.0f) ++slaves;
  EXPECT_EQ(slaves, 0) << "nothing of the slave's written over the next trace";
}

// The slave gone in the middle of the exchange: it told where its file is,
// and the question for its trace is never answered. The wait ends at the
// link's time-out, the series with it; the sweep keeps its local traces,
// the slave's place holding what the local input recorded there, never
// anything of the slave's; the experiment closes and reopens with it.
TEST_F(ProtRunSlaveRig, ASlaveGoneMidExchangeTimesOutAndTheSweepKeepsItsLocalTraces) {
  SlaveTrace(kLocalPoints);
  if (HasFatalFailure()) return;
  gGoneAt = "SweepInfoExt";
  const auto start = std::chrono::steady_clock::now();
  Run();
  ASSERT_TRUE(sawChunks) << "the sweep was read chunk by chunk" << Lines();
  EXPECT_TRUE(partner->silent) << "the question for the trace was asked" << Lines();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
  EXPECT_TRUE(AlertWritten(" ## Communication error: timeout ## ")) << Lines();
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    TraceRecord* slave = SweepTrace(2);
    TraceRecord* next = SweepTrace(3);
    ASSERT_NE(slave, nullptr);
    ASSERT_NE(next, nullptr);
    const std::vector<uint8_t> bytes = FileBytes();
    for (TraceRecord* t : {slave, next}) {
      ASSERT_EQ(t->DataPoints, kLocalPoints);
      const std::vector<float> stored = Floats(bytes, t->DataOffset, kLocalPoints);
      int32_t slaves = 0;
      for (float v : stored)
        if (v >= 1000.0f || v == -1.0f) ++slaves;
      EXPECT_EQ(slaves, 0) << "only local samples";
    }
  };
  check("recorded");
  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Lines();
  check("after close and reopen");
}

// The slave keeps its data in a folder of its own, which this program's
// configuration names as its common folder: its file is only read, and its
// trace takes the local trace's place in the sweep.
TEST_F(ProtRunSlaveRig, TheSlavesFileIsReadFromTheSlavesOwnFolder) {
  RemoteTest::TempFolder slaveData;
  partner->fixture.dataFile = slaveData.File("slave.dat");
  Strings::AssignStd(Setup::Settings.CommonPath, slaveData.path.string() + "/");
  TvnComm::FoldersChanged();  // as the Configuration window does
  SlaveTrace(kLocalPoints);
  if (HasFatalFailure()) return;
  Run();
  ASSERT_TRUE(sawChunks) << "the sweep was read chunk by chunk" << Lines();
  EXPECT_FALSE(AlertWritten(" ## Error opening external file: ")) << Lines();
  TraceRecord* slave = SweepTrace(2);
  ASSERT_NE(slave, nullptr);
  ASSERT_EQ(slave->DataPoints, kLocalPoints);
  const std::vector<float> stored = Floats(FileBytes(), slave->DataOffset, kLocalPoints);
  int32_t differing = 0;
  for (int32_t i = 0; i < kLocalPoints; ++i)
    if (stored[static_cast<size_t>(i)] != 1000.0f + static_cast<float>(i)) ++differing;
  EXPECT_EQ(differing, 0) << "the slave's samples, first stored " << stored.front();
}

}  // namespace
