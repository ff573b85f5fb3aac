// The imaging application link against the simulated peer: launch and
// version check, supervision, the partner's end, camera commands, the
// start line of a sequence, ROI values into ROI traces (both byte orders,
// through the program's dispatcher), the refusals of a transfer, the wait
// for the frames of a sweep, recomputation and histograms requested from
// the peer.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimRun.h"
#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "config/window/SetupDevices.h"
#include "config/window/SetupDialog.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "records/StimDecode.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "replay/TreeProcs.h"
#include "sim/imaging/ImagingPeer.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;
using Photometry::Params;

constexpr int32_t kImgF = 2, kImgC = 3, kImgR = 2, kImgSweeps = 2;

double& Virtual() {
  static double t = 0.0;
  return t;
}
double VirtualClock() { return Virtual(); }

class ImagingTest : public ReplayTest {
 protected:
  std::string folder;
  char defaultDir[IOBase::PathCapacity] = {};
  StimulationRecord* pool = nullptr;   // the pool's imaging sequence "Img"
  StimulationRecord* stored = nullptr; // its copy in the data file
  SeriesRecord* series = nullptr;
  std::unique_ptr<ImagingPeer::Peer> peer;
  decltype(SetupDevices::Wait) savedPause = nullptr;

  void SetUp() override {
    ReplayTest::SetUp();
    // Stopping imaging pauses the link before batch communication is
    // offered again: a pause on the wall clock, which these tests skip.
    savedPause = SetupDevices::Wait;
    SetupDevices::Wait = [](double) {};
    Virtual() = 10000.0;
    StimRun::Clock = &VirtualClock;
    BatchComm::SetClock(&VirtualClock);
    // A folder of each test's own: a peer program another test launched
    // never reads or answers this test's batch files.
    static int32_t tests = 0;
    folder = dir_ + "/imaging" + std::to_string(++tests);
    std::filesystem::create_directories(folder + "/batch");
    Strings::Assign(defaultDir, IOBase::DefaultDir);
    Strings::AssignStd(IOBase::DefaultDir, folder + "/");
    Photometry::ModuleInit();
    Photometry::InitModule();
    Setup::Settings.ImagingKind = 1;
    Photometry::InitParams(Params, 1);
    Params.Background1 = 100.0;
    Params.Background2 = 50.0;
    Params.CreateRatio = Params.CreateCa = true;
    Photometry::GetTitle();
    BuildSequence();
    BuildSeries();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    SetupDevices::Wait = savedPause;
    peer.reset();
    TvnCommIO::Close();
    TvnComm::Close();
    TvnComm::InitModules();
    BatchComm::SetClock(nullptr);
    StimRun::Clock = [] { return RealTime::GetTime(); };
    StimRun::AqDescr.SourceStim = StimRun::AqDescr.Stim = nullptr;
    StimRun::AqDescr.Sweep = nullptr;
    StimBase::State.Acquiring = false;
    StimBase::State.RemoteActive = false;
    Photometry::InitModule();
    PgfPool::Shutdown();
    Strings::Assign(IOBase::DefaultDir, defaultDir);
    ReplayTest::TearDown();
  }

  // Two exposures (340 and 380 nm), three cycles, two ROIs, in the pool;
  // the copy in the data file's stimulus tree serves the series.
  void BuildSequence() {
    PgfPool::ModuleInit();
    ASSERT_TRUE(PgfPool::GenDefPool());
    pool = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    Strings::Assign(pool->EntryName, "Img");
    pool->SampleInterval = 1e-4;
    pool->NumberSweeps = 3;
    PhotometryPgf::InitImaging();
    char message[256] = {};
    ASSERT_TRUE(PhotometryPgf::SetImagingParameters(pool, 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false, kImgC,
                                                    kImgR, 1, 0, true, false));
    ASSERT_TRUE(PhotometryPgf::ExpandImaging(pool, message)) << message;
    ASSERT_TRUE(Tree::Copy(H().StimTree, pool, H().StimRoot, Tree::Entries(H().StimRoot) + 1));
    stored = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
    stored->NumberSweeps = kImgSweeps;
  }
  void BuildSeries() {
    GroupRecord* group = Group(1);
    if (group == nullptr) {
      ASSERT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 1, 1));
    }
    ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, Tree::Entries(group) + 1));
    for (int32_t w = 1; w <= kImgSweeps; ++w) {
      SweepRecord* sweep = nullptr;
      ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, w));
      sweep->StimIndex = Tree::GetEntry(stored);
      sweep->Time = 5000.0 + w;
    }
  }
  int32_t GroupNumber() const { return static_cast<GroupRecord*>(Tree::GetParent(series))->GroupCount; }

  // The link as the Configuration window leaves it for imaging: the
  // polling sender in the batch folder, with the peer as receiver.
  void StartLink(const ImagingPeer::Settings& settings = {}) {
    auto& s = Setup::Settings;
    s.BatchCommKind = 2;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = 0;
    Strings::AssignStd(s.BatchCommPath, folder + "/batch/");
    StimBase::State.RemoteActive = true;
    StimBase::State.LoginRequired = false;
    ImagingPeer::Settings p = settings;
    p.folder = folder + "/batch/";
    peer = std::make_unique<ImagingPeer::Peer>(p);
    ASSERT_TRUE(peer->Prepare());
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    ASSERT_TRUE(TvnComm::Startup());
  }
  // Passes of the main event filter, `step` seconds apart.
  void Pump(int32_t passes, double step = 0.25) {
    for (int32_t i = 0; i < passes; ++i) {
      Virtual() += step;
      (void)TvnComm::Process();
      peer->Serve();
      Photometry::PeriodicTask();
    }
  }
  bool PeerGot(const std::string& line) const {
    for (const auto& l : peer->log)
      if (l == line) return true;
    return false;
  }
  void WriteMarker(const std::string& firstLine) { std::ofstream(folder + "/ImagingName.On") << firstLine << "\n"; }

  // An inbound command through the program's dispatcher; its reply.
  static std::string Dispatch(const std::string& line) {
    EXPECT_TRUE(BatchComm::SetLine(Strings::CStr::Of(line)));
    BatchComm::OutputString[0] = 0;
    EXPECT_TRUE(TvnComm::Process_TvnCommands());
    return BatchComm::OutputString;
  }
  static std::string RoiLine(int32_t group, int32_t series, bool offline, int32_t offset, int32_t count,
                             bool little) {
    std::vector<uint32_t> words;
    for (int32_t v = offset; v < offset + count; ++v) {
      const int32_t w = v % (kImgF * kImgC * kImgR);
      const float value = ImagingPeer::Value(v / (kImgF * kImgC * kImgR) + 1, w / (kImgF * kImgR), (w / kImgR) % kImgF, w % kImgR);
      uint32_t word = 0;
      std::memcpy(&word, &value, 4);
      words.push_back(word);
    }
    return "ImagingSetSeriesROI " + std::to_string(group) + "," + std::to_string(series) + "," +
           (offline ? "1," : "0,") + std::to_string(kImgR) + "," + std::to_string(offset) + "," +
           std::to_string(count) + "," + (little ? "1," : "0,") + std::to_string(8 * count) + "," +
           ImagingPeer::Encode(words, little);
  }

  // An "ImagingSetSeriesROI" line of any ROI count with the given values
  // (least significant byte first).
  static std::string RoiLineOf(int32_t group, int32_t series, bool offline, int32_t rois, int32_t offset,
                               const std::vector<float>& values) {
    std::vector<uint32_t> words;
    for (float value : values) {
      uint32_t word = 0;
      std::memcpy(&word, &value, 4);
      words.push_back(word);
    }
    const int32_t n = static_cast<int32_t>(values.size());
    return "ImagingSetSeriesROI " + std::to_string(group) + "," + std::to_string(series) + "," +
           (offline ? "1," : "0,") + std::to_string(rois) + "," + std::to_string(offset) + "," + std::to_string(n) +
           ",1," + std::to_string(8 * n) + "," + ImagingPeer::Encode(words, true);
  }
  // An "ImagingSetHisto" line: `inMessage` histograms of four bins from
  // index `first` on, bin width 1, y range 10.
  static std::string HistoLine(int32_t group, int32_t series, int32_t total, int32_t first, int32_t perImage,
                               int32_t inMessage) {
    std::vector<uint32_t> words;
    for (int32_t h = first; h < first + inMessage; ++h)
      for (int32_t b = 0; b < 4; ++b) words.push_back(static_cast<uint32_t>(ImagingPeer::HistoCount(h, b)));
    return "ImagingSetHisto " + std::to_string(group) + "," + std::to_string(series) + "," + std::to_string(total) +
           "," + std::to_string(first) + "," + std::to_string(perImage) + "," + std::to_string(inMessage) +
           ",1,4,10.0,1," + std::to_string(32 * inMessage) + "," + ImagingPeer::Encode(words, true);
  }

  static std::vector<float> Stored(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }
  static TraceRecord* RoiTrace(SweepRecord* sweep, int32_t roi, int32_t column) {
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (Photometry::IsImagingTrace(t) && t->SourceNumber == 31 + 5 * roi + column) return t;
    }
    return nullptr;
  }
  // Every ROI trace of the series holds the peer's values less the
  // backgrounds; ratio and calcium follow from them.
  void ExpectRoiTraces() {
    for (int32_t s = 1; s <= kImgSweeps; ++s) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
      for (int32_t r = 0; r < kImgR; ++r) {
        std::vector<float> w[2];
        for (int32_t j = 0; j < 2; ++j)
          for (int32_t c = 0; c < kImgC; ++c)
            w[j].push_back(static_cast<float>(ImagingPeer::Value(s, c, j, r) - (j == 0 ? 100.0 : 50.0)));
        std::vector<float> ratio(kImgC), ca(kImgC);
        for (int32_t c = 0; c < kImgC; ++c) ratio[static_cast<size_t>(c)] = w[0][static_cast<size_t>(c)] / w[1][static_cast<size_t>(c)];
        Photometry::ComputeCa(w[0].data(), w[1].data(), ca.data(), kImgC);
        const std::vector<float>* expected[5] = {&w[0], &w[1], nullptr, &ratio, &ca};
        for (int32_t j : {0, 1, 3, 4}) {
          TraceRecord* t = RoiTrace(sweep, r, j);
          ASSERT_NE(t, nullptr) << "sweep " << s << " ROI " << r << " column " << j;
          EXPECT_EQ(t->DataPoints, kImgC);
          EXPECT_EQ(t->ImagingOffset, kImgF * kImgC * (s - 1));
          const std::vector<float> got = Stored(t);
          ASSERT_EQ(got.size(), static_cast<size_t>(kImgC));
          for (int32_t c = 0; c < kImgC; ++c)
            EXPECT_FLOAT_EQ(got[static_cast<size_t>(c)], (*expected[j])[static_cast<size_t>(c)])
                << "sweep " << s << " ROI " << r << " column " << j << " cycle " << c;
        }
        EXPECT_EQ(RoiTrace(sweep, r, 2), nullptr) << "no third exposure, no W3";
      }
    }
  }
};

// ---- launch, version, supervision ----

TEST_F(ImagingTest, StartWithoutMarkerLaunchesQuorlinAppFromTheDefaultFolder) {
  // No "Quorlin.app": the alert at start-up offers Quit and Stop Imaging.
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Photometry::ImagingStart(true)) << "Quit ends the start-up";
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Application \"" + folder + "/Quorlin.app\" failed to start.\r\rDo you want "
                                        "to stop imaging extension or quit?");
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Quit");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Stop Imaging");
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
  // An application that starts: the supervision begins 10 s later.
  { std::ofstream(folder + "/Quorlin.app") << "#!/bin/sh\nexit 0\n"; }
  ::chmod((folder + "/Quorlin.app").c_str(), 0755);
  EXPECT_TRUE(Photometry::ImagingStart(true));
  EXPECT_EQ(Photometry::ImagingCommMode, 1);
  EXPECT_DOUBLE_EQ(Photometry::ImagingReadTime, Virtual() + 10.0);
  // A marker whose first line is empty launches nothing, and supervises.
  WriteMarker("");
  Photometry::ImagingCommMode = 0;
  Alert::ClearQuestions();
  EXPECT_TRUE(Photometry::ImagingStart(false));
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(Photometry::ImagingCommMode, 1);
  // Imaging off: nothing at all.
  Setup::Settings.ImagingKind = 0;
  Photometry::ImagingCommMode = 0;
  EXPECT_TRUE(Photometry::ImagingStart(false));
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
}

// The peer program behind launcher scripts: Quorlin answers the version
// request of the supervision; Pallix is launched the same way.
TEST_F(ImagingTest, LauncherScriptsStartThePeerProgram) {
  StartLink();
  peer->settings.fault = ImagingPeer::Fault::Silent;  // the program answers, not the test's peer
  const std::string batch = folder + "/batch/";
  for (const char* app : {"Quorlin", "Pallix"}) {
    const std::string script = folder + "/" + app + ".txt", log = folder + "/" + app + ".log";
    { std::ofstream(script) << "version 2 0\nseconds " << (std::string(app) == "Quorlin" ? 10 : 1) << "\n"; }
    {
      std::ofstream launcher(folder + "/" + app + ".app");
      launcher << "#!/bin/sh\nexec \"" << IMAGING_PEER << "\" \"" << batch << "\" \"" << script << "\" \"" << log
               << "\"\n";
    }
    ::chmod((folder + "/" + app + ".app").c_str(), 0755);
  }
  ASSERT_TRUE(Photometry::ImagingStart(true));
  EXPECT_TRUE(Alert::Questions().empty());
  auto logHas = [&](const std::string& name, const std::string& line) {
    std::ifstream in(folder + "/" + name + ".log");
    std::string l;
    while (std::getline(in, l))
      if (l == line) return true;
    return false;
  };
  // The program's clock stands still while the peer starts, then moves
  // 50 ms a pass: a loaded machine's slow answer is late on the wall clock
  // only, not a run of missed polls that makes the link look broken.
  for (int32_t i = 0; i < 6000 && !logHas("Quorlin", "started"); ++i) ::usleep(2000);
  ASSERT_TRUE(logHas("Quorlin", "started"));
  for (int32_t i = 0; i < 20000 && !logHas("Quorlin", "ImagingGetVersion"); ++i) {
    Pump(1, 0.05);
    ::usleep(1000);
  }
  EXPECT_TRUE(logHas("Quorlin", "ImagingGetVersion"));
  for (int32_t i = 0; i < 40; ++i) {
    Pump(1, 0.05);
    ::usleep(1000);
  }
  EXPECT_EQ(Photometry::ImagingCommMode, 2);
  EXPECT_EQ(Setup::Settings.ImagingKind, 1) << "version 2.0 accepted";
  // Stop the program before Pallix takes the folder: the link ends, and
  // the peer with it. A peer still running would answer the next test's
  // requests in its folder, so the test waits for each one's end (bounded
  // by the peer's own run time, which a loaded machine may use up).
  TvnCommIO::Close();
  TvnComm::Close();
  auto waitFor = [&](const std::string& name, const std::string& line) {
    for (int32_t i = 0; i < 6000 && !logHas(name, line); ++i) ::usleep(5000);
    return logHas(name, line);
  };
  ASSERT_TRUE(waitFor("Quorlin", "ended"));
  EXPECT_TRUE(logHas("Quorlin", "Terminated"));
  Setup::Settings.Pallix = true;
  EXPECT_TRUE(Photometry::PallixStart(true));
  EXPECT_TRUE(waitFor("Pallix", "started"));
  EXPECT_TRUE(waitFor("Pallix", "ended"));
  Setup::Settings.Pallix = false;
}

// The imaging application as the program meets it: "Quorlin.app" in the
// default folder launches the peer program, which answers over the batch
// files. A peer too old is refused with the alert and imaging switches off;
// a peer that ends the link gets the question, and "Restart Imaging"
// launches it again, "Stop Imaging" then switches imaging off.
TEST_F(ImagingTest, TheLaunchedPeerIsVersionCheckedAndItsEndOffersARestart) {
  StartLink();
  peer->settings.fault = ImagingPeer::Fault::Silent;  // the launched program answers, not the test's peer
  const std::string batch = folder + "/batch/", script = folder + "/quorlin.txt", log = folder + "/quorlin.log";
  {
    std::ofstream launcher(folder + "/Quorlin.app");
    launcher << "#!/bin/sh\nexec \"" << IMAGING_PEER << "\" \"" << batch << "\" \"" << script << "\" \"" << log
             << "\"\n";
  }
  ::chmod((folder + "/Quorlin.app").c_str(), 0755);
  auto count = [&](const std::string& line) {
    std::ifstream in(log);
    int32_t n = 0;
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
  };
  // Passes of the main loop until `done`, while the peer runs beside them
  // on the wall clock: the program's clock moves 10 ms a pass, so that a
  // loaded machine's slow answer is still an answer in time, not a
  // missed poll.
  auto pumpUntil = [&](auto done) {
    for (int32_t i = 0; i < 20000 && !done(); ++i) {
      Pump(1, 0.01);
      ::usleep(2000);
    }
    return done();
  };
  // Every launched peer ends before the next step: a peer still running
  // would answer in this folder.
  auto allEnded = [&] {
    for (int32_t i = 0; i < 6000 && count("ended") < count("started"); ++i) ::usleep(5000);
    return count("ended") == count("started");
  };

  // Version 1.8: the request 10 s after the launch, the refusal.
  { std::ofstream(script) << "version 1 8\nseconds 30\n"; }
  ASSERT_TRUE(Photometry::ImagingStart(true));
  EXPECT_TRUE(Alert::Questions().empty());
  // The program's clock stands still while the peer starts.
  for (int32_t i = 0; i < 6000 && count("started") < 1; ++i) ::usleep(2000);
  ASSERT_EQ(count("started"), 1);
  Pump(36);  // 9 s: not yet asked
  for (int32_t i = 0; i < 100; ++i) ::usleep(2000);  // time for a wrong early answer to show
  EXPECT_EQ(count("ImagingGetVersion"), 0);
  const std::string refusal = "Quorlin Version: 1x8 is too old. Required is at least 1x9.";
  ASSERT_TRUE(pumpUntil([&] { return !Alert::Messages().empty(); }));
  EXPECT_EQ(count("ImagingGetVersion"), 1);
  EXPECT_EQ(Alert::Messages().back(), refusal);
  EXPECT_TRUE(NotebookHas(refusal));
  EXPECT_EQ(Setup::Settings.ImagingKind, 0);
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
  TvnCommIO::Close();
  TvnComm::Close();
  ASSERT_TRUE(allEnded());

  // Version 2.0, ending the link after its first answer: the question;
  // Restart launches it again, whose end then gets Stop Imaging.
  std::filesystem::remove(log);
  Setup::Settings.ImagingKind = 1;
  StartLink();
  peer->settings.fault = ImagingPeer::Fault::Silent;
  Alert::ClearMessages();
  Alert::ClearQuestions();
  Alert::QueueAnswers({3, 2});
  { std::ofstream(script) << "version 2 0\nterminate\nseconds 30\n"; }
  ASSERT_TRUE(Photometry::ImagingStart(true));
  ASSERT_TRUE(pumpUntil([&] { return Alert::Questions().size() >= 2; }))
      << Alert::Questions().size() << " questions, " << count("started") << " launched\n"
      << [&] {
           std::ifstream in(log);
           return std::string((std::istreambuf_iterator<char>(in)), {});
         }()
      << [&] {
           std::string t;
           for (const auto& l : NotebookCapture::Lines()) t += l.text + "\n";
           return t;
         }();
  for (const Alert::Question& q : Alert::Questions()) {
    EXPECT_EQ(q.text, "Imaging program terminated. Do you want:");
    EXPECT_EQ(q.buttons[0], "Quit");
    EXPECT_EQ(q.buttons[1], "Stop Imaging");
    EXPECT_EQ(q.buttons[2], "Restart Imaging");
  }
  EXPECT_EQ(count("started"), 2) << "Restart launched the peer again";
  EXPECT_EQ(Setup::Settings.ImagingKind, 0) << "Stop Imaging";
  EXPECT_TRUE(Alert::Messages().empty()) << "version 2.0 is accepted";
  TvnCommIO::Close();
  TvnComm::Close();
  EXPECT_TRUE(allEnded());
}

// Imaging chosen in the Configuration window: the link becomes the polling
// sender in the common folder, "Quorlin.app" launches the peer program
// there, its version is asked 10 s later and accepted, and the
// Photometry/Imaging window comes up for the grating monochromator.
// Switching imaging off again ends the link, and the peer with it.
TEST_F(ImagingTest, ImagingChosenInTheConfigurationLaunchesAndChecksThePeer) {
  auto& s = Setup::Settings;
  const std::string batch = folder + "/batch/", script = folder + "/quorlin.txt", log = folder + "/quorlin.log";
  Strings::AssignStd(s.CommonPath, batch);
  s.BatchCommKind = 0;
  s.ImagingKind = 0;
  s.PhotoKind = 0;
  s.PhotoLeft = s.PhotoTop = s.PhotoWidth = s.PhotoHeight = 0;
  s.PhotoShow = true;
  StimBase::State.RemoteActive = false;
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  BatchComm::SetClock(&VirtualClock);
  { std::ofstream(script) << "version 2 0\nseconds 30\n"; }
  {
    std::ofstream launcher(folder + "/Quorlin.app");
    launcher << "#!/bin/sh\nexec \"" << IMAGING_PEER << "\" \"" << batch << "\" \"" << script << "\" \"" << log
             << "\"\n";
  }
  ::chmod((folder + "/Quorlin.app").c_str(), 0755);
  auto count = [&](const std::string& line) {
    std::ifstream in(log);
    int32_t n = 0;
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
  };
  // The main loop's passes, `step` of the program's clock apart, while the
  // peer runs beside them on the wall clock.
  auto pass = [&](double step = 0.01) {
    Virtual() += step;
    (void)TvnComm::Process();
    Photometry::PeriodicTask();
    ::usleep(2000);
  };
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  struct Closer {
    ~Closer() {
      Photometry::Shutdown();
      SetupDialog::Shutdown();
    }
  } closer;
  DialogTypes::DialogRecord& config = SetupDialog::Dialog;
  ModDialog::Show(config);
  auto choose = [&](int32_t item, uint8_t value) {
    *static_cast<uint8_t*>(DialogTypes::ItemOf(config, item)->value) = value;
    ModDialog::Execute(config, item);
  };
  choose(37, 1);  // Imaging: the grating monochromator
  EXPECT_EQ(s.ImagingKind, 1);
  EXPECT_EQ(s.BatchCommKind, 2);
  EXPECT_TRUE(StimBase::State.RemoteActive);
  EXPECT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible);
  EXPECT_EQ(Photometry::ImagingCommMode, 1);
  for (int32_t i = 0; i < 6000 && count("started") < 1; ++i) ::usleep(2000);
  ASSERT_EQ(count("started"), 1) << "the launcher started the peer";
  for (int32_t i = 0; i < 180; ++i) pass(0.05);  // 9 s
  EXPECT_EQ(count("ImagingGetVersion"), 0);
  for (int32_t i = 0; i < 20000 && count("ImagingGetVersion") == 0; ++i) pass();
  for (int32_t i = 0; i < 100; ++i) pass();  // its answer read
  EXPECT_EQ(count("ImagingGetVersion"), 1);
  EXPECT_EQ(Photometry::ImagingCommMode, 2);
  EXPECT_EQ(s.ImagingKind, 1) << "version 2.0 accepted";
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();

  ModDialog::Show(config);
  choose(37, 0);
  EXPECT_EQ(s.ImagingKind, 0);
  EXPECT_EQ(s.BatchCommKind, 0);
  EXPECT_FALSE(StimBase::State.RemoteActive);
  EXPECT_FALSE(Photometry::Dialog.open);
  for (int32_t i = 0; i < 6000 && count("ended") < 1; ++i) ::usleep(5000);
  EXPECT_EQ(count("Terminated"), 1);
  EXPECT_EQ(count("ended"), 1);
}

TEST_F(ImagingTest, ThePeersVersionIsCheckedAfterTenSeconds) {
  struct Case {
    int32_t major, minor;
    bool accepted;
    const char* text;
  } cases[] = {{1, 9, true, ""},
               {2, 0, true, ""},
               {1, 8, false, "Quorlin Version: 1x8 is too old. Required is at least 1x9."},
               {0, 9, false, "Quorlin Version: 0x9 is too old. Required is at least 1x9."}};
  for (const Case& c : cases) {
    Setup::Settings.ImagingKind = 1;
    WriteMarker("");
    ImagingPeer::Settings p;
    p.major = c.major;
    p.minor = c.minor;
    StartLink(p);
    Alert::ClearMessages();
    ASSERT_TRUE(Photometry::ImagingStart(false));
    Pump(36);  // 9 s: not yet
    EXPECT_FALSE(PeerGot("ImagingGetVersion")) << c.major << "." << c.minor;
    Pump(12);
    EXPECT_TRUE(PeerGot("ImagingGetVersion")) << c.major << "." << c.minor;
    EXPECT_EQ(Setup::Settings.ImagingKind != 0, c.accepted) << c.major << "." << c.minor;
    if (!c.accepted) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.text);
      EXPECT_TRUE(NotebookHas(c.text));
      EXPECT_EQ(Photometry::ImagingCommMode, 0);
    } else {
      EXPECT_EQ(Photometry::ImagingCommMode, 2);
    }
    TvnCommIO::Close();
    TvnComm::Close();
  }
}

TEST_F(ImagingTest, DebugLevelsSendTheVersionRequestOnce) {
  WriteMarker("");
  StartLink();
  // The link is polling: no keep-alive at level 0 either; the request of
  // the start goes out once.
  ASSERT_TRUE(Photometry::ImagingStart(false));
  Pump(200);
  int32_t requests = 0;
  for (const auto& l : peer->log) requests += l == "ImagingGetVersion";
  EXPECT_EQ(requests, 1);
}

TEST_F(ImagingTest, ASilentPeerGivesOneBreakdownNoticeAndTheLinkRecoversQuietly) {
  WriteMarker("");
  StartLink();
  ASSERT_TRUE(Photometry::ImagingStart(false));
  Pump(48);
  ASSERT_EQ(Photometry::ImagingCommMode, 2);
  peer->settings.fault = ImagingPeer::Fault::Silent;
  Pump(400);
  EXPECT_EQ(NotebookCount("Imaging: communication breakdown! "), 1);
  EXPECT_EQ(Photometry::ImagingCommMode, 3);
  peer->settings.fault = ImagingPeer::Fault::None;
  NotebookCapture::ClearLines();
  Pump(200);
  EXPECT_EQ(Photometry::ImagingCommMode, 2);
  EXPECT_EQ(NotebookCount("Imaging: "), 0);
}

TEST_F(ImagingTest, ThePeerEndingTheLinkOffersQuitStopOrRestart) {
  WriteMarker("");
  StartLink();
  ASSERT_TRUE(Photometry::ImagingStart(false));
  Pump(4);
  // Restart: "Quorlin.app" is launched again, supervised again.
  std::filesystem::remove(folder + "/ImagingName.On");
  {
    std::ofstream(folder + "/Quorlin.app") << "#!/bin/sh\ntouch \"" << folder << "/relaunched\"\n";
  }
  ::chmod((folder + "/Quorlin.app").c_str(), 0755);
  Photometry::ImagingCommMode = 0;
  Photometry::Roi.Pending = 7;
  Alert::QueueAnswers({3});
  peer->settings.terminate = true;
  Pump(8);
  ASSERT_FALSE(Alert::Questions().empty());
  const Alert::Question& q = Alert::Questions().back();
  EXPECT_EQ(q.text, "Imaging program terminated. Do you want:");
  EXPECT_EQ(q.buttons[0], "Quit");
  EXPECT_EQ(q.buttons[1], "Stop Imaging");
  EXPECT_EQ(q.buttons[2], "Restart Imaging");
  EXPECT_EQ(Photometry::ImagingCommMode, 1);
  EXPECT_EQ(Photometry::Roi.Pending, 0);
  EXPECT_EQ(Setup::Settings.ImagingKind, 1);
  for (int32_t i = 0; i < 400 && !std::filesystem::exists(folder + "/relaunched"); ++i) ::usleep(5000);
  EXPECT_TRUE(std::filesystem::exists(folder + "/relaunched"));
  std::filesystem::remove(folder + "/Quorlin.app");
  // Stop Imaging switches imaging off.
  Alert::ClearQuestions();
  Alert::QueueAnswers({2});
  Photometry::ImagingTerminated();
  EXPECT_EQ(Setup::Settings.ImagingKind, 0);
  // Nothing while imaging is off.
  Photometry::ImagingTerminated();
  EXPECT_EQ(Alert::Questions().size(), 1u);
  // A restart whose launch fails: the launch alert with "Stop Imaging"
  // alone, which stops imaging; no second question.
  std::filesystem::remove(folder + "/ImagingName.On");
  Setup::Settings.ImagingKind = 1;
  Alert::ClearQuestions();
  Alert::QueueAnswers({3, 1});
  Photometry::ImagingTerminated();
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[1].text, "Application \"" + folder + "/Quorlin.app\" failed to start.");
  EXPECT_EQ(Alert::Questions()[1].buttons[0], "Stop Imaging");
  EXPECT_EQ(Alert::Questions()[1].buttons[1], "");
  EXPECT_EQ(Setup::Settings.ImagingKind, 0);
}

// Without the temporary buffer imaging cannot start; a restart that fails
// so asks again with "Quit" and "Stop Imaging".
TEST_F(ImagingTest, ImagingNeedsItsTemporaryBuffer) {
  // A directory of the buffer's name makes the buffer impossible.
  Buffer::NamedBuffer taken = Buffer::Create(Strings::CStr::Z("ImigingTempBuffer"), Buffer::OrgDirectory);
  ASSERT_NE(taken, nullptr);
  WriteMarker("");
  EXPECT_FALSE(Photometry::ImagingStart(false));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Cannot start Imaging: buffer allocation failed");
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
  Alert::QueueAnswers({3, 2});
  Photometry::ImagingTerminated();
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[1].text, "Imaging failed to restart. Do you want:");
  EXPECT_EQ(Alert::Questions()[1].buttons[0], "Quit");
  EXPECT_EQ(Alert::Questions()[1].buttons[1], "Stop Imaging");
  EXPECT_EQ(Setup::Settings.ImagingKind, 0);
  Buffer::Delete(taken);
  // With the name free again the buffer is made, 1024 values a row.
  Setup::Settings.ImagingKind = 1;
  EXPECT_TRUE(Photometry::ImagingStart(false));
  EXPECT_EQ(Photometry::Roi.TempCapacity, 1024);
  EXPECT_NE(Photometry::Roi.TempData, nullptr);
  Photometry::Shutdown();
  EXPECT_EQ(Photometry::Roi.TempBuffer, nullptr);
}

// ---- lines sent ----

TEST_F(ImagingTest, CameraCommandsAndThePallixEventHaveFixedNumberFormats) {
  StartLink();
  ProtBase::PallixParams p{};
  p.PallixSetExposure = p.PallixSetBinning = p.PallixSetFrameRate = true;
  p.PallixExposure = 0.1;
  p.PallixBinning = 12;
  p.PallixFrameRate = 25;
  p.PallixAction = 6;
  Photometry::ExecutePallixEvent(p);
  Photometry::ImagingTakeSnapshot();
  Photometry::ImagingSetFileFormat(2);
  // During acquisition, or with neither imaging nor Pallix, nothing goes.
  StimBase::State.Acquiring = true;
  Photometry::ImagingStopVideo();
  StimBase::State.Acquiring = false;
  Setup::Settings.ImagingKind = 0;
  Photometry::ImagingStopLive();
  Setup::Settings.Pallix = true;
  Photometry::ImagingStartLive();
  Setup::Settings.Pallix = false;
  Pump(4);
  const std::vector<std::string> expected = {"ImagingSetExposure    0.100", "ImagingSetBinning  12",
                                             "ImagingSetFps   25.000",      "ImagingStartVideo ",
                                             "ImagingSnapshot ",            "ImagingSetSnapFormat   2",
                                             "ImagingStartLive "};
  std::vector<std::string> got;
  for (const auto& l : peer->log)
    if (l.rfind("Imaging", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, expected);
}

TEST_F(ImagingTest, TheStartLineTargetLineAndBreakReachThePeer) {
  StartLink();
  EXPECT_TRUE(Photometry::ImagingSendStartCommand(pool));
  // The camera-trigger channel's frames: 2 per cycle x 3 cycles x 3 sweeps;
  // the next series of the last group; exposure 1 in 16 characters.
  const std::string start = "ImagingStartSeq \"Img\", 18, " + std::to_string(GroupNumber()) + ", " +
                            std::to_string(Tree::GetEntry(series) + 1) + ", 1, " + std::string(10, ' ') +
                            "0.0200, 0, \"" + (FileIO::Storing() ? "replay" : "") + "\"";
  // The W2 trace of ROI 1 at 1.5 cycles into sweep 2: frame 2 x (1 + 3) + 1.
  TreeProcs::NewSelection(Tree::Get(series, 2), true);
  TreeTools::GetRelatives(H(), H().Target);
  TraceRecord w2{};
  w2.DataKind = 4;
  w2.SourceNumber = 32;
  double cycle = 0.0;
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(PhotometryPgf::GetTargetDASource(stored, 0x80, camera, position));
  ASSERT_TRUE(PhotometryPgf::GetCycleLength(stored, camera, false, cycle));
  Photometry::ImagingTargetSelected(&w2, 1.5 * cycle);
  Photometry::ImagingStopAcquisition();
  Pump(4);
  EXPECT_TRUE(PeerGot(start)) << (peer->log.empty() ? "" : peer->log.front());
  EXPECT_TRUE(PeerGot("ImagingTargetSelected 9, " + std::to_string(GroupNumber()) + ", " +
                      std::to_string(series->SeriesCount) + ", \"replay\""));
  EXPECT_TRUE(PeerGot("ImagingBreak"));
  // A sequence without a camera channel is not announced; imaging off
  // says so.
  EXPECT_FALSE(Photometry::ImagingSendStartCommand(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2))));
  Setup::Settings.ImagingKind = 0;
  EXPECT_FALSE(Photometry::ImagingSendStartCommand(pool));
  EXPECT_TRUE(NotebookHas("Stimulus for Imaging: Imaging not active, acquiring without."));
}

// A series with a camera channel waits for the application's
// "ExecuteSequence": no sweep is set up before it; an application that
// never answers leaves the series waiting until Break, which starts none.
StimulationRecord* setUpSequence = nullptr;
int32_t setUpSweeps = 0;
bool RecordSetup(Strings::Str, StimulationRecord* stimulation, bool, int32_t, bool, bool, bool) {
  setUpSequence = stimulation;
  ++setUpSweeps;
  return true;
}
bool StartedSweep(bool, double&, double) { return true; }

TEST_F(ImagingTest, ASeriesWaitsForTheApplicationsStart) {
  const auto savedSetup = ProtRun::SetupSweep;
  const ProtRun::SweepCycleCalls savedCycle = ProtRun::Cycle;
  ProtRun::SetupSweep = &RecordSetup;
  ProtRun::Cycle.StartSweep = &StartedSweep;
  StimBase::State.NoBoard = true;
  pool->NoStartWait = true;
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the application answers" : "the application is silent");
    ImagingPeer::Settings p;
    p.answerStart = answers;
    StartLink(p);
    if (HasFatalFailure()) break;
    setUpSequence = nullptr;
    setUpSweeps = 0;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    ASSERT_TRUE(ProtRun::StartSeq(pool, false, true));
    EXPECT_EQ(StimRun::AqDescr.ProtocolState, 1);
    EXPECT_TRUE(StimBase::State.Acquiring);
    EXPECT_EQ(setUpSweeps, 0) << "no sweep before the application's answer";
    // A second start while waiting is refused as busy.
    EXPECT_FALSE(ProtRun::StartSeq(pool, false, true));
    for (int32_t i = 0; i < 8; ++i) {
      Pump(1);
      ProtRun::NextProtocol();
    }
    EXPECT_TRUE(PeerGot("ImagingStartSeq \"Img\", 18, " + std::to_string(GroupNumber()) + ", " +
                        std::to_string(Tree::GetEntry(series) + 1) + ", 1, " + std::string(10, ' ') + "0.0200, 0, \"" +
                        (FileIO::Storing() ? "replay" : "") + "\""));
    if (answers) {
      EXPECT_EQ(StimRun::AqDescr.ProtocolState, 0);
      EXPECT_EQ(setUpSequence, pool) << "the answer starts the awaited series";
      EXPECT_GE(setUpSweeps, 1);
      ProtRun::StopSeq();
    } else {
      EXPECT_EQ(StimRun::AqDescr.ProtocolState, 1);
      EXPECT_EQ(setUpSweeps, 0);
      EXPECT_TRUE(StimBase::State.Acquiring);
      StimBase::State.ProgramStatus = StimBase::StatusBreak;
      ProtRun::NextProtocol();
      EXPECT_EQ(StimRun::AqDescr.ProtocolState, 0);
      EXPECT_FALSE(StimBase::State.Acquiring);
      EXPECT_EQ(setUpSweeps, 0);
    }
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    peer.reset();
    TvnCommIO::Close();
    TvnComm::Close();
  }
  ProtRun::InitAqVariables();
  ProtRun::SetupSweep = savedSetup;
  ProtRun::Cycle = savedCycle;
  StimBase::State.NoBoard = false;
}

// A stop while a series waits for the application's "ExecuteSequence":
// the user's Break and the program quitting end the wait at the next pass,
// and so do the application's end (its question answered by nobody) and
// the program closing the link (switched off, or moved to another folder):
// no sweep is set up, the program no longer acquires, and an answer the
// application gives late, to a start the stop withdrew, does not start the
// series after all. The next series, with the application answering,
// starts at its answer.
TEST_F(ImagingTest, AStopWhileASeriesWaitsForTheApplicationEndsItAndTheNextSeriesStartsClean) {
  const auto savedSetup = ProtRun::SetupSweep;
  const ProtRun::SweepCycleCalls savedCycle = ProtRun::Cycle;
  ProtRun::SetupSweep = &RecordSetup;
  ProtRun::Cycle.StartSweep = &StartedSweep;
  StimBase::State.NoBoard = true;
  pool->NoStartWait = true;
  const struct Case {
    const char* state;
    uint8_t status;    // the stop requested while the series waits
    bool answers;      // the application answers the start (late)
    bool terminates;   // the application ends meanwhile
    bool closes;       // the program closes the link meanwhile
  } cases[] = {
      {"Break, the answer comes late", StimBase::StatusBreak, true, false, false},
      {"quit, the answer comes late", StimBase::StatusQuit, true, false, false},
      {"Break, no answer", StimBase::StatusBreak, false, false, false},
      {"the application ends, nobody answers its question", StimBase::StatusRunning, false, true, false},
      {"the program closes the link", StimBase::StatusRunning, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ImagingPeer::Settings p;
    p.answerStart = c.answers;
    StartLink(p);
    if (HasFatalFailure()) break;
    setUpSequence = nullptr;
    setUpSweeps = 0;
    Alert::ClearQuestions();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    ASSERT_TRUE(ProtRun::StartSeq(pool, false, true));
    ASSERT_EQ(StimRun::AqDescr.ProtocolState, 1);
    // The stop, before the application has read the start line.
    StimBase::State.ProgramStatus = c.status;
    if (c.terminates) peer->settings.terminate = true;
    for (int32_t i = 0; i < 12; ++i) {
      Pump(1);
      ProtRun::NextProtocol();
      if (c.closes && i == 8) TvnComm::Close();
    }
    EXPECT_TRUE(PeerGot("ImagingStartSeq \"Img\", 18, " + std::to_string(GroupNumber()) + ", " +
                        std::to_string(Tree::GetEntry(series) + 1) + ", 1, " + std::string(10, ' ') + "0.0200, 0, \"" +
                        (FileIO::Storing() ? "replay" : "") + "\""));
    EXPECT_EQ(StimRun::AqDescr.ProtocolState, 0);
    EXPECT_FALSE(StimBase::State.Acquiring);
    EXPECT_EQ(setUpSweeps, 0) << "no sweep after the stop";
    EXPECT_EQ(Alert::Questions().size(), c.terminates ? 1u : 0u);
    // The next series: a new link, the application answering.
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    peer.reset();
    TvnCommIO::Close();
    TvnComm::Close();
    StartLink();
    if (HasFatalFailure()) break;
    ASSERT_TRUE(ProtRun::StartSeq(pool, false, true));
    for (int32_t i = 0; i < 8 && StimRun::AqDescr.ProtocolState != 0; ++i) {
      Pump(1);
      ProtRun::NextProtocol();
    }
    EXPECT_EQ(StimRun::AqDescr.ProtocolState, 0);
    EXPECT_EQ(setUpSequence, pool) << "the answer starts the awaited series";
    EXPECT_GE(setUpSweeps, 1);
    ProtRun::StopSeq();
    peer.reset();
    TvnCommIO::Close();
    TvnComm::Close();
  }
  ProtRun::InitAqVariables();
  ProtRun::SetupSweep = savedSetup;
  ProtRun::Cycle = savedCycle;
  StimBase::State.NoBoard = false;
}

// While the series waits for the application's "ExecuteSequence" nothing
// is played yet: the application sets the ROI count of the announced
// sequence then (its "ImagingSetSeqROI" or "ImagingPrimeSeq ... ROI=").
TEST_F(ImagingTest, TheAnnouncedSequenceTakesTheApplicationsRoiCountBeforeItStarts) {
  const auto savedSetup = ProtRun::SetupSweep;
  const ProtRun::SweepCycleCalls savedCycle = ProtRun::Cycle;
  ProtRun::SetupSweep = &RecordSetup;
  ProtRun::Cycle.StartSweep = &StartedSweep;
  StimBase::State.NoBoard = true;
  pool->NoStartWait = true;
  ImagingPeer::Settings p;
  p.answerStart = false;
  StartLink(p);
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  setUpSweeps = 0;
  ASSERT_TRUE(ProtRun::StartSeq(pool, false, true));
  ASSERT_TRUE(StimBase::State.Acquiring);
  ASSERT_EQ(setUpSweeps, 0);
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(PhotometryPgf::GetTargetDASource(pool, 0x80, camera, position));
  const std::string roi = Dispatch("ImagingSetSeqROI Img,1");
  EXPECT_NE(roi.find("ImagingSetSeqROI  Done"), std::string::npos) << roi;
  EXPECT_EQ(camera->RoiCount, 1);
  const std::string prime = Dispatch("ImagingPrimeSeq \"Img\", ROI=3");
  EXPECT_NE(prime.find("ImagingPrimeSeq  Done"), std::string::npos) << prime;
  EXPECT_EQ(camera->RoiCount, 3);
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  ProtRun::NextProtocol();
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  ProtRun::InitAqVariables();
  ProtRun::SetupSweep = savedSetup;
  ProtRun::Cycle = savedCycle;
  StimBase::State.NoBoard = false;
}

// ---- ROI values ----

TEST_F(ImagingTest, OfflineRoiValuesBecomeRoiTracesInEitherByteOrder) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  for (bool little : {true, false}) {
    const int32_t g = GroupNumber(), s = series->SeriesCount;
    // In two messages: 10 values, then the other 14.
    EXPECT_NE(Dispatch(RoiLine(g, s, true, 0, 10, little)).find("Done"), std::string::npos) << little;
    EXPECT_NE(Dispatch(RoiLine(g, s, true, 10, 14, little)).find("Done"), std::string::npos) << little;
    EXPECT_EQ(Photometry::Roi.Processed, 24);
    EXPECT_EQ(Photometry::Roi.Pending, 0);
    ExpectRoiTraces();
    // The backgrounds are recorded with the series.
    EXPECT_DOUBLE_EQ(series->AuxValues[0], 100.0);
  }
  // Four traces per ROI in every sweep, reused by the second transfer.
  EXPECT_EQ(Tree::Entries(Tree::Get(series, 1)), 4 * kImgR);
}

// ROI traces longer than one file load (MaxSamplePoints 2, three cycles):
// each message reloads the traces and stores them back whole, so the cycle
// past the first load keeps what an earlier message put there.
TEST_F(ImagingTest, RoiTracesLongerThanOneLoadKeepEveryCycle) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  StimBase::State.MaxSamplePoints = 2;
  ASSERT_LT(StimBase::State.MaxSamplePoints, kImgC);
  const int32_t g = GroupNumber(), s = series->SeriesCount;
  // Cycle by cycle: 8 values (two cycles of sweep 1), then 4 (its last), then the rest.
  EXPECT_NE(Dispatch(RoiLine(g, s, true, 0, 8, true)).find("Done"), std::string::npos);
  EXPECT_NE(Dispatch(RoiLine(g, s, true, 8, 4, true)).find("Done"), std::string::npos);
  EXPECT_NE(Dispatch(RoiLine(g, s, true, 12, 12, true)).find("Done"), std::string::npos);
  EXPECT_EQ(Photometry::Roi.Processed, 24);
  ExpectRoiTraces();
  // A second transfer of the first cycle only: the traces now stored are
  // loaded whole and their last cycle stored back as it was.
  EXPECT_NE(Dispatch(RoiLine(g, s, true, 0, 4, true)).find("Done"), std::string::npos);
  ExpectRoiTraces();
}

// During acquisition the values wait; after the sweep they go into the
// running sweep's traces in memory and, for an earlier sweep, through the
// data file.
TEST_F(ImagingTest, OnlineValuesFillTheRunningSweepInMemoryAndEarlierSweepsOnDisk) {
  char result[128] = {};
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(PhotometryPgf::GetTargetDASource(stored, 0x80, camera, position));
  // The ROI traces as the sweeps of a recording hold them (not a number).
  ASSERT_TRUE(Photometry::AppendRoiTraces(series, stored, camera, position, kImgR, result)) << result;
  auto* second = static_cast<SweepRecord*>(Tree::Get(series, 2));
  std::vector<std::vector<float>> memory;
  for (int32_t n = 1; n <= Tree::Entries(second); ++n) memory.emplace_back(kImgC, -1.0f);
  for (int32_t n = 1; n <= Tree::Entries(second); ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(second, n));
    t->DataPtr = memory[static_cast<size_t>(n - 1)].data();
    t->DataCapacity = kImgC * 4;
    t->DataCount = 0;
  }
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.SourceStim = pool;
  d.Stim = stored;
  d.Sweep = second;
  StimBase::State.Acquiring = true;
  std::vector<float> values;
  for (int32_t v = 0; v < 2 * kImgF * kImgC * kImgR; ++v) {
    const int32_t w = v % (kImgF * kImgC * kImgR);
    values.push_back(ImagingPeer::Value(v / (kImgF * kImgC * kImgR) + 1, w / (kImgF * kImgR), (w / kImgR) % kImgF, w % kImgR));
  }
  ASSERT_TRUE(Photometry::ImagingSetSeriesROI(GroupNumber(), series->SeriesCount, false, kImgR, 0, 24, values.data(),
                                              result))
      << result;
  EXPECT_EQ(Photometry::Roi.Pending, 24) << "waiting while acquiring";
  EXPECT_TRUE(Photometry::ImagingProcessData(true));
  EXPECT_EQ(Photometry::Roi.Pending, 0);
  // Sweep 2 in memory: W1 of ROI 2.
  TraceRecord* w1 = RoiTrace(second, 1, 0);
  ASSERT_NE(w1, nullptr);
  for (int32_t c = 0; c < kImgC; ++c) EXPECT_FLOAT_EQ(w1->DataPtr[c], ImagingPeer::Value(2, c, 0, 1) - 100.0f) << c;
  EXPECT_EQ(w1->DataCount, kImgC);
  for (int32_t n = 1; n <= Tree::Entries(second); ++n) static_cast<TraceRecord*>(Tree::Get(second, n))->DataPtr = nullptr;
  // Sweep 1 on disk.
  const std::vector<float> got = Stored(RoiTrace(static_cast<SweepRecord*>(Tree::Get(series, 1)), 0, 1));
  ASSERT_EQ(got.size(), static_cast<size_t>(kImgC));
  for (int32_t c = 0; c < kImgC; ++c) EXPECT_FLOAT_EQ(got[static_cast<size_t>(c)], ImagingPeer::Value(1, c, 1, 0) - 50.0f);
}

// A ROI trace holds at most 256 cycles.
TEST_F(ImagingTest, NewRoiTracesHoldAtMost256Cycles) {
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(PhotometryPgf::GetTargetDASource(stored, 0x80, camera, position));
  for (int32_t cycles : {300, 256}) {
    camera->PhotoCycles = cycles;
    NotebookCapture::ClearLines();
    char text[128] = {};
    const bool made = Photometry::AppendRoiTraces(series, stored, camera, position, kImgR, text);
    EXPECT_EQ(made, cycles <= 256) << cycles;
    EXPECT_EQ(NotebookHas("Imaging: too many cycles per trace."), cycles > 256) << cycles;
    EXPECT_STREQ(text, cycles > 256 ? "Imaging: failed to create new ROI-trace" : "") << cycles;
    TraceRecord* w1 = RoiTrace(static_cast<SweepRecord*>(Tree::Get(series, 1)), 0, 0);
    if (made) {
      ASSERT_NE(w1, nullptr);
      EXPECT_EQ(w1->DataPoints, 256);
    } else {
      EXPECT_EQ(w1, nullptr);
    }
  }
}

TEST_F(ImagingTest, ARefusedMessageChangesNothingOfTheTransfer) {
  // A second series with the same sequence, and a running online transfer
  // of 90 values (acquiring: they wait).
  SeriesRecord* other = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, static_cast<GroupRecord*>(Tree::GetParent(series)), other,
                                   Tree::Entries(Tree::GetParent(series)) + 1));
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, other, sweep, 1));
  sweep->StimIndex = Tree::GetEntry(stored);
  SeriesRecord* bare = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, static_cast<GroupRecord*>(Tree::GetParent(series)), bare,
                                   Tree::Entries(Tree::GetParent(series)) + 1));
  const int32_t g = GroupNumber(), s = series->SeriesCount;
  std::vector<float> values(256, 1.0f);
  char result[128] = {};
  StimBase::State.Acquiring = true;
  ASSERT_TRUE(Photometry::ImagingSetSeriesROI(g, s, false, kImgR, 0, 90, values.data(), result));
  struct Case {
    const char* what;
    int32_t group, series;
    bool offline;
    int32_t rois, offset, count;
    const char* word;
  } cases[] = {
      {"group", 99, s, false, kImgR, 90, 1, "group not found"},
      {"series", g, 99, false, kImgR, 90, 1, "series not found"},
      {"no sweep", g, bare->SeriesCount, false, kImgR, 90, 1, "stimulus not found"},
      {"offline", g, s, true, kImgR, 90, 1, "offline while acquiring"},
      {"series conflict", g, other->SeriesCount, false, kImgR, 90, 1, "series conflict"},
      {"ROI count", g, s, false, 3, 90, 1, "ROI count conflict"},
      {"offset", g, s, false, kImgR, 100, 1, "offset conflict"},
      {"overflow", g, s, false, kImgR, 90, 166, "buffer overflow"},
  };
  for (const Case& c : cases) {
    const Photometry::RoiTransfer before = Photometry::Roi;
    EXPECT_FALSE(Photometry::ImagingSetSeriesROI(c.group, c.series, c.offline, c.rois, c.offset, c.count,
                                                 values.data(), result))
        << c.what;
    EXPECT_STREQ(result, c.word) << c.what;
    EXPECT_EQ(std::memcmp(&before, &Photometry::Roi, sizeof before), 0) << c.what;
  }
  // 165 more fit (255 in all); group and series 0 cancel.
  EXPECT_TRUE(Photometry::ImagingSetSeriesROI(g, s, false, kImgR, 90, 165, values.data(), result));
  EXPECT_EQ(Photometry::Roi.Pending, 255);
  EXPECT_TRUE(Photometry::ImagingSetSeriesROI(0, 0, false, 0, 0, 0, values.data(), result));
  EXPECT_EQ(Photometry::Roi.Pending, 0);
  // Not acquiring, the copy runs at once: online values for a series
  // without ROI traces are refused, and the transfer stays as it was.
  StimBase::State.Acquiring = false;
  const Photometry::RoiTransfer before = Photometry::Roi;
  EXPECT_FALSE(Photometry::ImagingSetSeriesROI(g, s, false, kImgR, 0, 8, values.data(), result));
  EXPECT_STREQ(result, "no ROI trace found");
  EXPECT_EQ(Photometry::Roi.Pending, before.Pending);
  EXPECT_EQ(Photometry::Roi.Received, before.Received);
  EXPECT_EQ(Photometry::Roi.Series, before.Series);
  Setup::Settings.ImagingKind = 0;
  EXPECT_FALSE(Photometry::ImagingSetSeriesROI(g, s, false, kImgR, 0, 1, values.data(), result));
  EXPECT_STREQ(result, "not active");
}

TEST_F(ImagingTest, ASweepWaitsForItsFramesUntilTheDeadline) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.SourceStim = pool;
  d.Stim = stored;
  d.Sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  d.Sweep->Time = Virtual();
  Params.WaitPeriod = 1.0;
  char result[128] = {};
  std::vector<float> values(255, 1.0f);
  StimBase::State.Acquiring = true;
  // F x R x C = 12 values make sweep 1: after 11 it waits.
  ASSERT_TRUE(Photometry::ImagingSetSeriesROI(GroupNumber(), series->SeriesCount, false, kImgR, 0, 11, values.data(),
                                              result));
  const double deadline = d.Sweep->Time + StimDecode::SweepTemplateLength(1, stored) + 1.0;
  EXPECT_FALSE(Photometry::ImagingSweepAcquired(false));
  Virtual() = deadline - 0.01;
  EXPECT_FALSE(Photometry::ImagingSweepAcquired(false));
  Virtual() = deadline;
  EXPECT_TRUE(Photometry::ImagingSweepAcquired(false));
  // The twelfth value completes it at once.
  Virtual() = d.Sweep->Time;
  ASSERT_TRUE(Photometry::ImagingSetSeriesROI(GroupNumber(), series->SeriesCount, false, kImgR, 11, 1, values.data(),
                                              result));
  EXPECT_TRUE(Photometry::ImagingSweepAcquired(false));
  // The series: not complete after sweep 1 of 2, nor after a break.
  EXPECT_FALSE(Photometry::ImagingSeriesAcquired());
  d.Sweep = static_cast<SweepRecord*>(Tree::Get(series, 2));
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
  EXPECT_FALSE(Photometry::ImagingSeriesAcquired());
}

// ---- operations with the peer ----

TEST_F(ImagingTest, RecomputingAMarkedSeriesAsksThePeerAndStoresItsValues) {
  for (bool little : {true, false}) {
    ImagingPeer::Settings p;
    p.rois = kImgR;
    p.framesPerCycle = kImgF;
    p.cyclesPerSweep = kImgC;
    p.chunk = 5;
    p.littleEndian = little;
    StartLink(p);
    TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
    Tree::SetMark(series, true);
    TreeProcs::NewSelection(series, true);
    Photometry::ReloadROI();
    ASSERT_TRUE(Photometry::OperationRunning());
    Pump(60);
    EXPECT_TRUE(PeerGot("ImagingRecompute \"Img\", 12, " + std::to_string(GroupNumber()) + ", " +
                        std::to_string(series->SeriesCount) + ", \"replay\""))
        << (peer->log.empty() ? "" : peer->log.front());
    EXPECT_FALSE(Photometry::OperationRunning());
    ExpectRoiTraces();
    TvnCommIO::Close();
    TvnComm::Close();
  }
}

TEST_F(ImagingTest, HistogramsFromThePeerBecomeAHistogramSeries) {
  ImagingPeer::Settings p;
  p.rois = kImgR;
  StartLink(p);
  TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
  Tree::SetMark(series, true);
  TreeProcs::NewSelection(series, true);
  const int32_t seriesBefore = Tree::Entries(Tree::SearchLast(H().ViveroRoot, 1));
  Photometry::GetHistograms();
  // the peer's messages arrive over the batch files: pump until the
  // operation ends (a loaded machine may need more passes than a quiet one)
  for (int32_t i = 0; i < 40 && (i < 4 || Photometry::OperationRunning()); ++i) Pump(15);
  EXPECT_FALSE(Photometry::OperationRunning());
  auto* last = static_cast<GroupRecord*>(Tree::SearchLast(H().ViveroRoot, 1));
  ASSERT_EQ(Tree::Entries(last), seriesBefore + 1);
  auto* histo = static_cast<SeriesRecord*>(Tree::Get(last, Tree::Entries(last)));
  EXPECT_EQ(std::string(histo->Label),
            "Histo" + std::to_string(GroupNumber()) + "_" + std::to_string(series->SeriesCount));
  // 12 frames x 2 ROIs = 24 histograms, two per image: 12 sweeps of two.
  ASSERT_EQ(Tree::Entries(histo), 12);
  for (int32_t s = 1; s <= 12; ++s) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(histo, s));
    ASSERT_EQ(Tree::Entries(sweep), 2);
    for (int32_t t = 1; t <= 2; ++t) {
      const std::vector<float> got = Stored(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
      ASSERT_EQ(got.size(), 4u);
      for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(got[static_cast<size_t>(b)], static_cast<float>(ImagingPeer::HistoCount(2 * (s - 1) + t - 1, b)));
    }
  }
  // The series counts its sweeps as its sequence does, also in the file.
  EXPECT_EQ(histo->NumberSweeps, 12);
  const int32_t histoAt = Tree::Entries(last);
  const std::string label = histo->Label;
  series = nullptr;  // the records of the file closed go with it
  FileIO::CloseFiles(true);
  // Opened again: the sweeps of earlier series are longer than the
  // display takes, which the user accepts.
  Alert::QueueAnswers({1});
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true));
  auto* reread = static_cast<SeriesRecord*>(Tree::Get(Tree::SearchLast(H().ViveroRoot, 1), histoAt));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(std::string(reread->Label), label);
  EXPECT_EQ(reread->NumberSweeps, 12) << "read back from the file";
  EXPECT_EQ(Tree::Entries(reread), 12);
  // A histogram message with index 0 and no operation: refused.
  char result[128] = {};
  const int32_t counts[4] = {};
  EXPECT_FALSE(Photometry::ImagingSetHisto(1, 1, 2, 0, 2, 1, 1, 4, 10.0, counts, result));
  EXPECT_STREQ(result, "Source series is NIL !");
}

// The window's buttons as the user clicks them, with the series marked in
// the Replay tree: "Compute Traces of Marked Targets: All" stores the
// peer's ROI values less the backgrounds (ratio and calcium from them),
// "Compute Histograms of Marked Targets" a new series of its histograms.
TEST_F(ImagingTest, TheWindowsButtonsRecomputeAndFetchHistogramsOfTheMarkedSeries) {
  ImagingPeer::Settings p;
  p.rois = kImgR;
  p.framesPerCycle = kImgF;
  p.cyclesPerSweep = kImgC;
  p.chunk = 5;
  StartLink(p);
  auto& set = Setup::Settings;
  set.PhotoLeft = set.PhotoTop = set.PhotoWidth = set.PhotoHeight = 0;
  set.PhotoShow = true;
  struct Closer {
    ~Closer() { Photometry::Shutdown(); }
  } closer;
  Photometry::Configure();
  DialogTypes::DialogRecord& d = Photometry::Dialog;
  ASSERT_TRUE(d.visible);
  // Configuring the window for the imaging device kind starts from its
  // defaults: the backgrounds the ROI traces lose are set again.
  Params.Background1 = 100.0;
  Params.Background2 = 50.0;
  Params.CreateRatio = Params.CreateCa = true;
  auto click = [&](int32_t item) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, item)));
    Drain();
  };
  TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
  Tree::SetMark(series, true);
  TreeProcs::NewSelection(series, true);
  click(50);
  ASSERT_TRUE(Photometry::OperationRunning());
  // The peer's messages come over the batch files, a pass of the main
  // loop at a time, until the operation ends.
  for (int32_t i = 0; i < 600 && Photometry::OperationRunning(); ++i) Pump(1);
  EXPECT_FALSE(Photometry::OperationRunning());
  EXPECT_TRUE(PeerGot("ImagingRecompute \"Img\", 12, " + std::to_string(GroupNumber()) + ", " +
                      std::to_string(series->SeriesCount) + ", \"replay\""));
  ExpectRoiTraces();

  // New backgrounds and Kd typed into the window's fields, the series and
  // its sweeps marked, "Ratio + Ca" clicked: each W trace gets the old
  // background back and loses the new one; ratio and calcium follow.
  auto type = [&](int32_t item, const char* text) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::AdvanceTicks(60);
    const auto at = Middle(d, *DialogTypes::ItemOf(d, item));
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    Drain();
  };
  type(46, "80");
  type(47, "40");
  type(45, "2");
  ASSERT_DOUBLE_EQ(Params.Background1, 80.0);
  ASSERT_DOUBLE_EQ(Params.Background2, 40.0);
  ASSERT_DOUBLE_EQ(Params.Kd, 2.0);
  const double rmin = Params.Rmin, rmax = Params.Rmax;
  for (int32_t w = 1; w <= kImgSweeps; ++w) Tree::SetMark(Tree::Get(series, w), true);
  TreeProcs::NewSelection(series, true);
  click(49);
  for (int32_t w = 1; w <= kImgSweeps; ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    for (int32_t r = 0; r < kImgR; ++r) {
      SCOPED_TRACE("sweep " + std::to_string(w) + " ROI " + std::to_string(r));
      std::vector<float> got[5];
      for (int32_t j : {0, 1, 3, 4}) {
        TraceRecord* t = RoiTrace(sweep, r, j);
        ASSERT_NE(t, nullptr) << j;
        got[j] = Stored(t);
        ASSERT_EQ(got[j].size(), static_cast<size_t>(kImgC)) << j;
      }
      for (int32_t c = 0; c < kImgC; ++c) {
        const double w1 = ImagingPeer::Value(w, c, 0, r) - 80.0, w2 = ImagingPeer::Value(w, c, 1, r) - 40.0;
        const double ratio = w1 / w2, ca = 2.0 * (ratio - rmin) / (rmax - ratio);
        EXPECT_NEAR(got[0][static_cast<size_t>(c)], w1, 1e-3) << "cycle " << c;
        EXPECT_NEAR(got[1][static_cast<size_t>(c)], w2, 1e-3) << "cycle " << c;
        EXPECT_NEAR(got[3][static_cast<size_t>(c)], ratio, 1e-5 * std::fabs(ratio)) << "cycle " << c;
        EXPECT_NEAR(got[4][static_cast<size_t>(c)], ca, 1e-4 * std::fabs(ca)) << "cycle " << c;
      }
    }
  }

  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  const int32_t seriesBefore = Tree::Entries(group);
  TreeProcs::NewSelection(series, true);
  click(51);
  ASSERT_TRUE(Photometry::OperationRunning());
  for (int32_t i = 0; i < 600 && Photometry::OperationRunning(); ++i) Pump(1);
  EXPECT_FALSE(Photometry::OperationRunning());
  ASSERT_EQ(Tree::Entries(group), seriesBefore + 1);
  auto* histo = static_cast<SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
  EXPECT_EQ(std::string(histo->Label),
            "Histo" + std::to_string(GroupNumber()) + "_" + std::to_string(series->SeriesCount));
  // 12 frames x 2 ROIs: 24 histograms of four bins, two to a sweep.
  ASSERT_EQ(Tree::Entries(histo), 12);
  for (int32_t w = 1; w <= 12; ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(histo, w));
    ASSERT_EQ(Tree::Entries(sweep), 2);
    for (int32_t t = 1; t <= 2; ++t) {
      const std::vector<float> got = Stored(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
      ASSERT_EQ(got.size(), 4u);
      for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(got[static_cast<size_t>(b)], static_cast<float>(ImagingPeer::HistoCount(2 * (w - 1) + t - 1, b)))
            << "sweep " << w << " trace " << t << " bin " << b;
    }
  }
  // The Notebook reports no refusal.
  EXPECT_EQ(NotebookCount("Source series"), 0);
}

// A histogram index at or past the total is refused and changes nothing;
// the histograms have taken the transfer record over, so the ROI transfer
// they interrupted cannot be continued either (its values would land
// outside the record's value array).
TEST_F(ImagingTest, HistogramIndicesPastTheTotalAndAnInterruptedRoiTransferAreRefused) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  const int32_t g = GroupNumber(), s = series->SeriesCount;
  // An offline ROI transfer of 10 values (two cycles copied, two values wait).
  ASSERT_NE(Dispatch(RoiLine(g, s, true, 0, 10, true)).find("Done"), std::string::npos);
  const int32_t received = Photometry::Roi.Received;
  ASSERT_EQ(received, 10);
  // "Compute Histograms" on the series; the peer's first message holds the
  // only histogram (total 1), with as many per image as the ROI transfer
  // had ROIs.
  TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
  Tree::SetMark(series, true);
  TreeProcs::NewSelection(series, true);
  Photometry::GetHistograms();
  ASSERT_TRUE(Photometry::OperationRunning());
  ASSERT_NE(Dispatch(HistoLine(g, s, 1, 0, kImgR, 1)).find("Done"), std::string::npos);
  EXPECT_EQ(Photometry::Roi.Processed, 1);
  EXPECT_EQ(Photometry::Roi.Pending, 0);
  auto* last = static_cast<GroupRecord*>(Tree::SearchLast(H().ViveroRoot, 1));
  auto* histo = static_cast<SeriesRecord*>(Tree::Get(last, Tree::Entries(last)));
  ASSERT_EQ(Tree::Entries(histo), 1);
  for (int32_t first : {1, 300}) {
    const Photometry::RoiTransfer before = Photometry::Roi;
    EXPECT_EQ(Dispatch(HistoLine(g, s, 1, first, kImgR, 1)), "ImagingSetHisto  failed (histogram index out of range)")
        << first;
    EXPECT_EQ(std::memcmp(&before, &Photometry::Roi, sizeof before), 0) << first;
    EXPECT_EQ(Tree::Entries(histo), 1) << first;
  }
  // The ROI transfer's continuation, at the offset it had reached.
  const Photometry::RoiTransfer before = Photometry::Roi;
  const std::string reply = Dispatch(RoiLine(g, s, true, received, 8, true));
  EXPECT_EQ(reply.rfind("ImagingSetSeriesROI  failed (", 0), 0u) << reply;
  EXPECT_EQ(std::memcmp(&before, &Photometry::Roi, sizeof before), 0);
  EXPECT_GE(Photometry::Roi.Pending, 0);
}

// A histogram series goes behind the stored series of the last group: a
// series left there not to be stored (a discarded recording) is removed
// first, and the source series stays.
TEST_F(ImagingTest, AHistogramSeriesTakesThePlaceOfADiscardedSeries) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  const int32_t g = GroupNumber(), s = series->SeriesCount;
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  ASSERT_EQ(static_cast<void*>(group), Tree::SearchLast(H().ViveroRoot, 1));
  SeriesRecord* discarded = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, discarded, Tree::Entries(group) + 1));
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, discarded, sweep, 1));
  sweep->StimIndex = Tree::GetEntry(stored);
  Tree::SetStore(discarded, false);
  const int32_t entries = Tree::Entries(group);
  ASSERT_EQ(Tree::Get(group, entries - 1), static_cast<void*>(series));

  TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
  Tree::SetMark(series, true);
  TreeProcs::NewSelection(series, true);
  Photometry::GetHistograms();
  ASSERT_TRUE(Photometry::OperationRunning());
  ASSERT_NE(Dispatch(HistoLine(g, s, 2, 0, kR, 2)).find("Done"), std::string::npos);
  ASSERT_EQ(Tree::Entries(group), entries);
  EXPECT_EQ(Tree::Get(group, entries - 1), static_cast<void*>(series));
  auto* histo = static_cast<SeriesRecord*>(Tree::Get(group, entries));
  EXPECT_EQ(std::string(histo->Label), "Histo" + std::to_string(g) + "_" + std::to_string(s));
  EXPECT_EQ(Tree::Entries(histo), 1);
}

// When the data file cannot take a histogram trace (it is not writable and
// no temporary file can be made), the reply carries the text of the failing
// step, which has none of its own.
TEST_F(ImagingTest, AHistogramTheDataFileCannotTakeFailsWithoutReason) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  const int32_t g = GroupNumber(), s = series->SeriesCount;
  TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
  Tree::SetMark(series, true);
  TreeProcs::NewSelection(series, true);
  Photometry::GetHistograms();
  ASSERT_TRUE(Photometry::OperationRunning());
  ASSERT_FALSE(H().TempFileRec.isOpen);
  const bool writable = H().Writable;
  char tempPath[sizeof Setup::Settings.TempPath] = {};
  Strings::Assign(tempPath, Setup::Settings.TempPath);
  H().Writable = false;
  Strings::AssignStd(Setup::Settings.TempPath, folder + "/no such folder/");
  const std::string reply = Dispatch(HistoLine(g, s, 1, 0, kR, 1));
  H().Writable = writable;
  Strings::Assign(Setup::Settings.TempPath, tempPath);
  EXPECT_EQ(reply, "ImagingSetHisto  failed ()");
  EXPECT_FALSE(Alert::Messages().empty()) << "the temporary file's own alert";
}

// One frame per cycle (a second exposure shorter than half a sample takes
// no frame, but its W2 column exists): W1 receives the values of every
// cycle, W2, ratio and calcium stay not a number; a sweep of 42 cycles of
// six ROIs arrives in one message of 252 values.
TEST_F(ImagingTest, WithOneFramePerCycleOnlyW1ReceivesValues) {
  constexpr int32_t kRois = 6, kCycles = 42;
  ASSERT_TRUE(PhotometryPgf::SetImagingParameters(pool, 340, 380, 0, 0.01, 0.02, 0.0, 0.0, 0.05, 0.2, false,
                                                  kCycles, kRois, 1, 0, true, false));
  char message[256] = {};
  ASSERT_TRUE(PhotometryPgf::ExpandImaging(pool, message)) << message;
  ASSERT_TRUE(Tree::Copy(H().StimTree, pool, H().StimRoot, Tree::Entries(H().StimRoot) + 1));
  auto* single = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
  single->NumberSweeps = 1;
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(PhotometryPgf::GetTargetDASource(single, 0x80, camera, position));
  auto* exposure2 = PhotometryPgf::Segment(camera, 6);
  ASSERT_NE(exposure2, nullptr);
  exposure2->Duration = 0.4 * single->SampleInterval;
  ASSERT_EQ(PhotometryPgf::GetFramesPerCycle(single, camera), 1);
  ASSERT_EQ(Photometry::GetCyclesPerSweep(camera), kCycles);
  SeriesRecord* target = nullptr;
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, target, Tree::Entries(group) + 1));
  SweepRecord* sweep = nullptr;
  ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, target, sweep, 1));
  sweep->StimIndex = Tree::GetEntry(single);
  // Value number n = c x F x R + r with F = 1.
  std::vector<float> values;
  for (int32_t c = 0; c < kCycles; ++c)
    for (int32_t r = 0; r < kRois; ++r) values.push_back(ImagingPeer::Value(1, c, 0, r));
  ASSERT_EQ(values.size(), 252u);
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  EXPECT_EQ(Dispatch(RoiLineOf(GroupNumber(), target->SeriesCount, true, kRois, 0, values)),
            "ImagingSetSeriesROI  Done");
  EXPECT_EQ(Photometry::Roi.Processed, 252);
  EXPECT_EQ(Photometry::Roi.Pending, 0);
  for (int32_t r = 0; r < kRois; ++r) {
    TraceRecord* w1 = RoiTrace(sweep, r, 0);
    ASSERT_NE(w1, nullptr) << r;
    const std::vector<float> got = Stored(w1);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCycles)) << r;
    for (int32_t c = 0; c < kCycles; ++c)
      EXPECT_EQ(got[static_cast<size_t>(c)], static_cast<float>(ImagingPeer::Value(1, c, 0, r) - 100.0))
          << "ROI " << r << " cycle " << c;
    for (int32_t j : {1, 3, 4}) {
      TraceRecord* t = RoiTrace(sweep, r, j);
      ASSERT_NE(t, nullptr) << "ROI " << r << " column " << j;
      const std::vector<float> other = Stored(t);
      ASSERT_EQ(other.size(), static_cast<size_t>(kCycles));
      for (int32_t c = 0; c < kCycles; ++c)
        EXPECT_TRUE(std::isnan(other[static_cast<size_t>(c)])) << "ROI " << r << " column " << j << " cycle " << c;
    }
  }
}

// Debug level 3: the built-in generator's values go to the peer as an
// echo and come back as an inbound ROI message (offline, R 3 on the first
// sweep of a sequence with 2 ROIs); the block length field is 8 x N.
TEST_F(ImagingTest, DebugLevelThreeSendsGeneratedValuesThroughThePeersEcho) {
  StartLink();
  Photometry::DebugMode = 3;
  int32_t counter = 0;
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  Photometry::AddDebugData(group, series, static_cast<SweepRecord*>(Tree::Get(series, 1)), stored, true, counter);
  EXPECT_EQ(counter, 18) << "3 cycles x 3 ROIs x 2 frames";
  Pump(6);
  const std::string head = "Echo ImagingSetSeriesROI " + std::to_string(GroupNumber()) + "," +
                           std::to_string(series->SeriesCount) + ",1,3,0,18," +
                           (SysLib::IsLittleEndian() ? "1" : "0") + ",144,";
  bool sent = false;
  for (const auto& l : peer->log) sent = sent || l.rfind(head, 0) == 0;
  EXPECT_TRUE(sent) << head;
  EXPECT_EQ(Photometry::Roi.Received, 18);
  EXPECT_EQ(Photometry::Roi.Processed, 18);
  // The generator's values are their slot numbers: W1 of ROI 1, cycle 1 is
  // slot 6 (cycle 1 x F x R), less background 1.
  const std::vector<float> got = Stored(RoiTrace(static_cast<SweepRecord*>(Tree::Get(series, 1)), 0, 0));
  ASSERT_EQ(got.size(), static_cast<size_t>(kImgC));
  EXPECT_FLOAT_EQ(got[1], 6.0f - 100.0f);
  Photometry::DebugMode = 0;
}

// Which marked series a recomputation requests, by where it starts: the
// root goes through every group, a group stays in it, an unmarked series
// requests nothing. Series 1 and 2 of group 1 and series 1 of group 2 are
// marked; series 3 of group 1 is not.
TEST_F(ImagingTest, ARecomputationRequestsTheMarkedSeriesBelowItsStart) {
  auto addSeries = [&](GroupRecord* group) {
    SeriesRecord* added = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, added, Tree::Entries(group) + 1));
    for (int32_t w = 1; w <= kImgSweeps; ++w) {
      SweepRecord* sweep = nullptr;
      EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, added, sweep, w));
      sweep->StimIndex = Tree::GetEntry(stored);
    }
    return added;
  };
  auto* first = static_cast<GroupRecord*>(Tree::GetParent(series));
  SeriesRecord* second = addSeries(first);
  SeriesRecord* unmarked = addSeries(first);
  GroupRecord* other = nullptr;
  ASSERT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, other, 1, Tree::Entries(H().ViveroRoot) + 1));
  SeriesRecord* third = addSeries(other);
  auto name = [](SeriesRecord* s) {
    auto* g = static_cast<GroupRecord*>(Tree::GetParent(s));
    return "ImagingRecompute \"Img\", 12, " + std::to_string(g->GroupCount) + ", " + std::to_string(s->SeriesCount) +
           ", \"replay\"";
  };
  struct Case {
    const char* start;
    void* target;
    std::vector<SeriesRecord*> requested;
  } cases[] = {
      {"root", H().ViveroRoot, {series, second, third}},
      {"group 1", first, {series, second}},
      {"series 2", second, {second}},
      {"unmarked series", unmarked, {}},
  };
  for (const Case& c : cases) {
    ImagingPeer::Settings p;
    p.rois = kImgR;
    StartLink(p);
    TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
    for (SeriesRecord* s : {series, second, third}) Tree::SetMark(s, true);
    TreeProcs::NewSelection(c.target, true);
    Photometry::ReloadROI();
    Pump(120);
    EXPECT_FALSE(Photometry::OperationRunning()) << c.start;
    std::vector<std::string> requests, expected;
    for (const auto& l : peer->log)
      if (l.rfind("ImagingRecompute ", 0) == 0) requests.push_back(l);
    for (SeriesRecord* s : c.requested) expected.push_back(name(s));
    EXPECT_EQ(requests, expected) << c.start;
    TvnCommIO::Close();
    TvnComm::Close();
  }
}

// ---- faults through the peer ----

TEST_F(ImagingTest, GarbageFromThePeerIsRefusedAndChangesNoData) {
  using F = ImagingPeer::Fault;
  struct Case {
    F fault;
    const char* reply;  // in the program's answer to the peer ("" none)
  } cases[] = {
      {F::BadHeader, ""},
      {F::BadLines, "error_syntax"},
      {F::BadLength, "error_range"},
      {F::Overflow, "failed (buffer overflow)"},
      {F::UnknownSeries, "failed (series not found)"},
      // Last: its first message is whole and lands.
      {F::OffsetConflict, "failed (offset conflict)"},
  };
  for (const Case& c : cases) {
    ImagingPeer::Settings p;
    p.rois = kImgR;
    p.chunk = 5;
    p.fault = c.fault;
    StartLink(p);
    TreeTools::UnmarkAllChildren(H(), H().ViveroRoot, false);
    Tree::SetMark(series, true);
    TreeProcs::NewSelection(series, true);
    Photometry::ReloadROI();
    Pump(30);
    bool replied = c.reply[0] == 0;
    for (const auto& l : peer->log) replied = replied || l.find(c.reply) != std::string::npos;
    EXPECT_TRUE(replied) << c.reply;
    if (c.fault != F::OffsetConflict) {
      EXPECT_EQ(RoiTrace(static_cast<SweepRecord*>(Tree::Get(series, 1)), 0, 0), nullptr) << c.reply;
    } else {
      // One whole cycle (4 values) of the first message was copied; the
      // rest of the series stays not a number.
      for (int32_t sw = 1; sw <= kImgSweeps; ++sw) {
        TraceRecord* w1 = RoiTrace(static_cast<SweepRecord*>(Tree::Get(series, sw)), 0, 0);
        ASSERT_NE(w1, nullptr);
        const std::vector<float> got = Stored(w1);
        ASSERT_EQ(got.size(), static_cast<size_t>(kImgC));
        for (int32_t cy = 0; cy < kImgC; ++cy) {
          if (sw == 1 && cy == 0)
            EXPECT_FLOAT_EQ(got[0], ImagingPeer::Value(1, 0, 0, 0) - 100.0f);
          else
            EXPECT_TRUE(std::isnan(got[static_cast<size_t>(cy)])) << sw << " " << cy;
        }
      }
    }
    // The operation waits for data that do not come: Break ends it.
    StimBase::State.ProgramStatus = StimBase::StatusBreak;
    Pump(1);
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    EXPECT_FALSE(Photometry::OperationRunning()) << c.reply;
    EXPECT_TRUE(NotebookHas("Imaging: Recompute aborted"));
    TvnCommIO::Close();
    TvnComm::Close();
  }
}

}  // namespace
