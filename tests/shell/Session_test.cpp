// A whole session of the full acquisition program, run as its own process
// the way a user starts it unattended: on the simulated rig ("-SIMULATE"),
// without a display, with a settings file whose start-up protocol opens a
// new experiment and records a series of voltage steps onto the model cell
// through the series driver, and "-QUIT" so that the program ends once the
// protocol is done. The test then opens the experiment it left behind and
// checks the series, its sweeps and the cell's response to each step.
#include <cstdio>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/Vivero.h"
#include "shell/WindowSwitch.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/shell/ProgramProcessSupport.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"

extern char** environ;

namespace {

using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

// The voltage step of the sequence and the model cell's defaults (the
// simulated start attaches the cell with them).
constexpr double kSessionStep = 0.005;           // V
constexpr double kRAccess = 5e6;          // ohm
constexpr double kCMembrane = 20e-12;     // F
constexpr double kRMembrane = 500e6;      // ohm
constexpr double kRSeal = 10e9;           // ohm
constexpr double kCPipette = 5e-12;       // F
constexpr double kSessionInterval = 20e-6;       // s
constexpr double kSessionSegment = 0.01;         // s, each of the three segments
constexpr int32_t kSweeps = 3;

using programprocess::XServer;

class SessionTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    if (HasFatalFailure()) return;
    // TORVANE_SESSION_FOLDER keeps the session (settings, templates,
    // protocols, the recorded experiment) in that folder, to run it again
    // by hand.
    if (const char* kept = std::getenv("TORVANE_SESSION_FOLDER"); kept != nullptr && kept[0] != 0) {
      std::filesystem::remove_all(dir_);
      dir_ = std::filesystem::absolute(kept).string();
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
      keep = true;
    } else {
      // The session lies in a folder "session", as in the README's commands.
      root_ = dir_;
      dir_ += "/session";
      std::filesystem::create_directories(dir_);
      ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    }
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
  }
  void TearDown() override {
    PgfPool::Shutdown();
    if (keep) {
      dir_ = P("scratch");  // what the base fixture removes
      std::filesystem::create_directories(dir_);
    } else if (!root_.empty()) {
      dir_ = root_;
    }
    FilesTest::TearDown();
  }
  bool keep = false;
  std::string root_;  // the temporary folder that holds "session"
  // The protocol exports the recorded series as an Igor text file, or as
  // pictures.
  bool exportIgor = false;
  bool exportPict = false;

  // The settings file of the session.
  // lockIn: the lock-in option on, Sine + DC with the calculated calibration
  // (the simulated monitor goes through the board's filters, as a real one).
  void WriteSettings(bool lockIn = false) {
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& s = Setup::Settings;
    LockIn::InitModules();
    s.LockInOn = lockIn;
    if (lockIn) {
      LockInCalc::LockInPtr->LMode = LockInCalc::ModeSineDC;
      LockInCalc::LockInPtr->Calibration = LockInCalc::CalCalculated;
      LockInCalc::LockInPtr->WriteFlag = true;
      LockInCalc::LockInPtr->AmplType = 2;  // made for the simulated start's model 10 Plus
      // The calculation's fixed -3 degrees of the model 10 Plus has no
      // counterpart in the simulated board's current path: the manual phase
      // shift gives it back.
      LockInCalc::LockInPtr->ManualPhaseShift = 3.0;
    }
    Strings::AssignStd(s.CommonPath, dir_ + "/");
    Strings::AssignStd(s.DataFile, P("Session.dat"));  // its folder takes the automatic names
    Strings::AssignStd(s.PgfFile, P("Session.pgf"));
    Strings::AssignStd(s.ProtocolFile, P("Session.pro"));
    Strings::Assign(s.StartProtocol, "Record");
    s.AutoName = true;
    s.AskForData = false;
    s.UseBundle = true;
    s.FileFlush = 2;
    // A solution base of two solutions; I/O Control was left at 7 inside and
    // 1 outside when these settings were stored.
    solbase::Make({{1, "Normal Frog Ringer", {{0.14, "NaCl"}, {0.0025, "KCl"}}}, {7, "Pipette", {{0.14, "KCl"}}}});
    ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("Session.sol")), nullptr, SolutionDialog::SolBaseTree, true), 0);
    solbase::Reset();
    s.SolBaseOn = true;
    Strings::AssignStd(s.SolBaseFile, P("Session.sol"));
    s.IntSols[0] = 7;
    s.ExtSols[0] = 1;
    if (exportPict) {
      s.ExportTarget = 3;  // pictures of the oscilloscope
      s.ExportSweep = true;
      s.ExportOnline = 0;
    }
    if (exportIgor) {
      // The protocol's Export event writes Igor text waves with graphs.
      s.ExportTarget = 1;
      s.IgorMode = 2;
      s.IgorOS = 2;
      s.IgorGraph = true;
      s.OverlaySweeps = s.OverlayTraces = true;  // one graph for the series
      s.ExportSweep = true;
      s.ExportOnline = 0;
    }
    Strings::AssignStd(StimBase::SettingsFile, P("Torvane.set"));
    StimBase::State.SetupReadOnly = false;
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    programprocess::WriteKeyFile(dir_);
  }

  // The template pool: one sequence "Step" of three sweeps, holding -
  // step - holding, on the amplifier's stimulus output and current input.
  void WritePool(bool gapFree = false) {
    // The simulated model 10 Plus on the Vrl18: stimulus on DA-3, current
    // monitor on AD-6 (the new pool's channel takes them from the settings).
    Setup::Settings.HoldOut = 3;
    Setup::Settings.CurrentIn = 6;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* sequence = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(sequence, nullptr);
    Strings::Assign(sequence->EntryName, "Step");
    sequence->SlowSampling = gapFree;  // the gap-free flag
    programprocess::MakeStepSequence(sequence, kSweeps, kSessionInterval, kSessionSegment, kSessionStep);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PgfPool::Save());
  }

  // The template pool for the lock-in: "Step" becomes one sweep holding
  // -60 mV with a 20 mV, 1 kHz lock-in sine of 200 ms between two 10 ms
  // segments, and channels 2 to 5 ask for CM, GM, GS and DC of channel 1.
  void WriteLockInPool() {
    Setup::Settings.HoldOut = 3;
    Setup::Settings.CurrentIn = 6;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* sequence = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(sequence, nullptr);
    Strings::Assign(sequence->EntryName, "Step");
    sequence->NumberSweeps = 1;
    sequence->SampleInterval = kSessionInterval;
    sequence->SweepInterval = 0;
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(sequence, 1));
    ASSERT_NE(channel, nullptr);
    channel->Holding = -0.06;
    channel->StimToDacFlags |= 8;  // "use for LockIn"
    channel->SineKind = 2;
    channel->SineCycle = 1e-3;
    channel->SineAmplitude = 0.02;
    channel->LockInSkip = 2;
    channel->LockInAverage = 1;
    for (int32_t n = 1; n <= 3; ++n) {
      auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
      segment->Duration = n == 2 ? 0.2 : kSessionSegment;
      segment->Voltage = -0.06;
      if (n == 2) segment->SegmentClass = Stim::Sine;
    }
    for (int16_t kind : {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS, LockIn::KindDC}) {
      auto* entry = static_cast<Stim::ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
      PgfPool::FillDefaultChannel(entry);
      entry->DacKind = 0;
      entry->AdcKind = 4;
      entry->AdcChannel = kind;
      entry->LinkedChannel = 1;
      entry->CompressionMode = 1;
      entry->CompressionFactor = 50;  // one point per cycle, as the editor's check sets it
    }
    ASSERT_TRUE(PgfPool::Save());
  }

  // The protocol file: "Record" opens a new experiment and records "Step".
  void WriteProtocols() {
    programprocess::WriteRecordProtocol(P("Session.pro"), [&](const programprocess::AddEvent& add) {
      Strings::Assign(add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
      if (exportIgor || exportPict) {
        ProtBase::TextParams& e = add(ProtBase::Export)->Params.Text;
        Strings::Assign(e.Text2, "1 1");  // the recorded series
        e.Flag2 = 1;                      // overwrite
      }
      // Last, the oscilloscope to the front: the protocol file names the
      // target, which the program finds in its own target table.
      WindowSwitch::InitModule();
      StimBase::State.NoBoard = false;
      WindowSwitch::DefineTargets();
      add(ProtBase::Switch)->Params.Switch.SwitchTargetIndex =
          static_cast<uint8_t>(WindowSwitch::StringToTarget("Oscilloscope"));
    });
    WindowSwitch::InitModule();
  }

  // Starts the program as a child process in `folder` (the test folder when
  // empty); its standard error goes to "session.log". Without a display
  // name (":N") it runs without a display, else on that X display. The process
  // id, or 0 when it could not start.
  pid_t StartProgram(const std::vector<std::string>& options, const std::string& display = "",
                     const std::string& folder = "") {
    return programprocess::Start(options, folder.empty() ? dir_ : folder, P("session.log"),
                                 display);
  }
  static bool WaitForEnd(pid_t pid, int& status, int seconds) {
    return programprocess::WaitForEnd(pid, status, seconds);
  }

  // Runs the program to its end (see StartProgram); FALSE when it did not
  // end by itself within two minutes.
  bool RunProgram(const std::vector<std::string>& options, int& status, const std::string& folder = "") {
    const pid_t pid = StartProgram(options, "", folder);
    return pid != 0 && WaitForEnd(pid, status, 120);
  }

  // The session's files, ready to run.
  void WriteSession() {
    WriteSettings();
    if (HasFatalFailure()) return;
    WritePool();
    if (HasFatalFailure()) return;
    WriteProtocols();
  }

  // The experiments in the test folder.
  std::vector<std::string> Experiments() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().extension() == ".dat") found.push_back(entry.path().filename().string());
    }
    return found;
  }

  // Opens the experiment `name` of the test folder for reading, with the
  // sample limit the program sets at start; FALSE when it cannot be opened.
  bool OpenExperiment(const std::string& name) {
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    StimBase::State.MaxSamplePoints = 1 << 20;
    return FileIO::OpenFiles(true, false, 5, true);
  }

  // Opens the experiment and answers how many sweeps its last series holds
  // (-1 when it cannot be opened).
  int32_t SweepsIn(const std::string& experiment) {
    if (!OpenExperiment(experiment)) return -1;
    int32_t sweeps = -1;
    Vivero::ViveroRootRecord* root = StimBase::State.DataFile.ViveroRoot;
    if (root != nullptr && Tree::Entries(root) >= 1) {
      auto* group = Tree::Get(root, Tree::Entries(root));
      if (Tree::Entries(group) >= 1) sweeps = Tree::Entries(Tree::Get(group, Tree::Entries(group)));
    }
    FileIO::CloseFiles(false);
    return sweeps;
  }

  // What the test process itself reported (alerts and Notebook lines).
  static std::string Messages() {
    std::string text;
    for (const auto& m : Alert::Messages()) text += "alert: " + m + "\n";
    for (const auto& l : NotebookCapture::Lines()) text += l.text + "\n";
    return text;
  }

  std::string Log() const { return programprocess::ReadLog(P("session.log")); }

  // The stored samples of a trace, scaled, read from the bundle's raw data.
  std::vector<double> Samples(const std::string& file, const TraceRecord* trace) {
    const std::vector<uint8_t> bytes = ReadBytes(file);
    std::vector<double> out;
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      const size_t at = static_cast<size_t>(trace->DataOffset) + 2 * static_cast<size_t>(i);
      if (at + 2 > bytes.size()) break;
      int16_t v = 0;
      std::memcpy(&v, bytes.data() + at, 2);
      out.push_back(v * trace->DataFactor);
    }
    return out;
  }
};

// The simulated cell starts sealed on the cell; the runs that measure the
// whole cell's response name a cell file that starts broken in.
std::string WholeCellFile(const std::string& path) {
  std::ofstream(path) << "Patch = WholeCell\n";
  return path;
}

// The README's end-to-end session: the command that runs the full
// acquisition program on the session folder, word by word, as a user types
// it in the project folder (the line of the session's command block that
// starts the program with "-QUIT"). Empty when the README has none.
std::vector<std::string> ReadmeSessionCommand() {
  std::ifstream in(README_FILE);
  std::string line;
  bool block = false;
  while (std::getline(in, line)) {
    if (line.rfind("TORVANE_SESSION_FOLDER=$PWD/session ", 0) == 0) {
      block = true;
    } else if (block && line.rfind("```", 0) == 0) {
      break;
    } else if (block && line.find(" -QUIT ") != std::string::npos) {
      std::vector<std::string> words;
      std::istringstream split(line);
      for (std::string w; split >> w;) words.push_back(w);
      return words;
    }
  }
  return {};
}

double Mean(const std::vector<double>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += v[i];
  return sum / static_cast<double>(to - from);
}

// The README's session as a user runs it: the test writes the session
// folder (with the cell file that puts the model cell broken in), then the
// README's own command runs the program from the folder that holds
// "session", as from the project folder.
TEST_F(SessionTest, TheStartupProtocolRecordsTheCellsStepResponse) {
  WriteSettings();
  if (HasFatalFailure()) return;
  WritePool();
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  WholeCellFile(P("WholeCell.cell"));

  const std::vector<std::string> command = ReadmeSessionCommand();
  ASSERT_GE(command.size(), 2u) << "the README's session command";
  const std::string program = TORVANE_PROGRAM;
  ASSERT_EQ(command[0], "build/test/bin/Torvane");
  ASSERT_EQ(program.substr(program.size() - std::string("/bin/Torvane").size()), "/bin/Torvane");
  const std::vector<std::string> options(command.begin() + 1, command.end());
  for (const std::string& o : options) {
    if (o.rfind("session/", 0) == 0) {
      EXPECT_TRUE(Exists(o.substr(8))) << o << " is a file of the session";
    }
  }
  int status = 0;
  ASSERT_TRUE(RunProgram(options, status, std::filesystem::path(dir_).parent_path().string())) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
  EXPECT_NE(Log().find("Simulated QOR10_Plus with one board and a model cell found"), std::string::npos) << Log();

  // The experiment, bundled when the program shut down.
  std::vector<std::string> experiments;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().extension() == ".dat") experiments.push_back(entry.path().filename().string());
    EXPECT_NE(entry.path().extension(), ".pul") << "closed into one bundle";
  }
  ASSERT_EQ(experiments.size(), 1u) << Log();
  const std::string experiment = experiments[0];
  ASSERT_TRUE(OpenExperiment(experiment)) << Messages() << Log();
  Vivero::ViveroRootRecord* root = StimBase::State.DataFile.ViveroRoot;
  ASSERT_NE(root, nullptr);
  ASSERT_GE(Tree::Entries(root), 1);
  auto* group = Tree::Get(root, Tree::Entries(root));
  ASSERT_EQ(Tree::Entries(group), 1) << "one series";
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  ASSERT_EQ(Tree::Entries(series), kSweeps);
  // The sweeps' solutions, copied once each from the base in the order of
  // first use, came back with the bundle.
  EXPECT_EQ(solbase::Indices(StimBase::State.DataFile.SolRoot), (std::vector<int32_t>{7, 1})) << Log();
  Solution::SolutionRecord* pipette = nullptr;
  ASSERT_TRUE(SolFile::GetDataEntry(7, pipette));
  EXPECT_EQ(std::string(pipette->Name), "Pipette");
  EXPECT_EQ(Tree::Entries(pipette), 1);

  const size_t points = static_cast<size_t>(3 * kSessionSegment / kSessionInterval + 0.5);
  const size_t onset = static_cast<size_t>(kSessionSegment / kSessionInterval + 0.5);
  // The cell's circuit: the step drives a steady current through access
  // and membrane and through the seal; the membrane's capacitive transient
  // starts at the step's part over the access resistance, decays with the
  // membrane's time constant seen through the access resistance and
  // carries the membrane's charge; the pipette's capacitance adds its own
  // charge within microseconds. The board's filters round the transient's
  // top off and delay it, but keep its charge and, after their own settling,
  // its time constant.
  const double steady = kSessionStep / (kRAccess + kRMembrane) + kSessionStep / kRSeal;     // 10.4 pA
  const double tau = kRAccess * kCMembrane * kRMembrane / (kRAccess + kRMembrane);  // 99 us
  const double start = kSessionStep / kRAccess - kSessionStep / (kRAccess + kRMembrane);    // 0.99 nA
  const double pipetteCharge = kCPipette * kSessionStep;                              // 25 fC
  for (int32_t s = 1; s <= kSweeps; ++s) {
    SCOPED_TRACE("sweep " + std::to_string(s));
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
    ASSERT_GE(Tree::Entries(sweep), 1);
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    ASSERT_EQ(trace->DataFormat, 0) << "16-bit samples";
    // The solution numbers the stored settings kept for I/O Control.
    EXPECT_EQ(trace->IntSolution, 7);
    EXPECT_EQ(trace->ExtSolution, 1);
    const std::vector<double> current = Samples(experiment, trace);
    ASSERT_EQ(current.size(), points);
    const double baseline = Mean(current, onset / 2, onset);
    const double late = Mean(current, 2 * onset - onset / 4, 2 * onset) - baseline;
    EXPECT_NEAR(late, steady, 0.05 * steady) << "steady current";
    double peak = 0, area = 0;
    for (size_t i = onset; i < 2 * onset; ++i) {
      const double above = current[i] - baseline - late;
      peak = std::max(peak, above);
      area += above * kSessionInterval;
    }
    // The decay: a straight line through the logarithm of the transient
    // from 300 us to 600 us after the step, when the filters have settled
    // and the transient still stands far above the sample resolution.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int32_t n = 0;
    for (size_t i = onset + 15; i <= onset + 30; ++i) {
      const double above = current[i] - baseline - late;
      ASSERT_GT(above, 0.0) << "a transient at sample " << i - onset;
      const double x = static_cast<double>(i - onset) * kSessionInterval;
      const double y = std::log(above);
      sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
    }
    const double decay = -(n * sxx - sx * sx) / (n * sxy - sx * sy);
    std::printf("sweep %d: steady %.2f pA, recorded top %.3f nA, start %.3f nA, decay %.1f us, charge %.1f fC\n", s,
                late * 1e12, peak * 1e9, (area - pipetteCharge) / decay * 1e9, decay * 1e6, area * 1e15);
    EXPECT_NEAR(decay, tau, 0.1 * tau) << "time constant of the decay";
    EXPECT_NEAR(area, start * tau + pipetteCharge, 0.1 * (start * tau + pipetteCharge)) << "charge";
    // The transient's start, from its charge and its time constant, which
    // the filters leave as they are; the recorded top lies below it.
    EXPECT_NEAR((area - pipetteCharge) / decay, start, 0.1 * start) << "start of the transient";
    EXPECT_GT(peak, 0.5 * start) << "recorded top";
    EXPECT_LT(peak, 1.05 * start) << "recorded top";
  }
  FileIO::CloseFiles(false);
}

// The protocol's Export event after the recording: the series in an Igor
// text file beside the experiment, read back by the test's own reader of
// the format (waves between "BEGIN" and "END"), every sample the stored one;
// the overlaid sweeps share one graph.
TEST_F(SessionTest, TheProtocolExportsTheRecordedSeriesToIgor) {
  exportIgor = true;
  WriteSession();
  if (HasFatalFailure()) return;
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")}, status)) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  std::vector<std::string> itx;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().extension() == ".itx") itx.push_back(entry.path().string());
  }
  ASSERT_EQ(itx.size(), 1u) << Log();
  std::map<std::string, std::vector<double>> waves;
  std::vector<std::string> displays;
  {
    std::ifstream in(itx[0]);
    std::string line, open;
    bool data = false;
    std::getline(in, line);
    EXPECT_EQ(line, "IGOR");
    while (std::getline(in, line)) {
      if (line.rfind("WAVES ", 0) == 0) {
        open = line.substr(6);
      } else if (line == "BEGIN") {
        data = true;
      } else if (line == "END") {
        data = false;
      } else if (data) {
        waves[open].push_back(std::stod(line));
      } else if (line.rfind("X Display ", 0) == 0 || line.rfind("X AppendToGraph", 0) == 0) {
        displays.push_back(line);
      }
    }
  }
  const std::vector<std::string> experiments = Experiments();
  ASSERT_EQ(experiments.size(), 1u);
  ASSERT_TRUE(OpenExperiment(experiments[0])) << Messages() << Log();
  auto* series = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(StimBase::State.DataFile.ViveroRoot, 1), 1));
  ASSERT_NE(series, nullptr);
  size_t traces = 0;
  for (int32_t s = 1; s <= Tree::Entries(series); ++s) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, s));
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
      const std::string suffix = "_1_1_" + std::to_string(s) + "_" + std::to_string(trace->TraceCount);
      auto wave = std::find_if(waves.begin(), waves.end(), [&](const auto& w) {
        return w.first.size() > suffix.size() && w.first.compare(w.first.size() - suffix.size(), suffix.size(), suffix) == 0;
      });
      ASSERT_NE(wave, waves.end()) << suffix;
      ++traces;
      const std::vector<double> stored = Samples(experiments[0], trace);
      ASSERT_EQ(wave->second.size(), stored.size()) << suffix;
      for (size_t i = 0; i < stored.size(); ++i) {
        ASSERT_NEAR(wave->second[i], stored[i], 1e-6 * std::fabs(stored[i]) + 1e-15) << suffix << " " << i;
      }
    }
  }
  EXPECT_EQ(waves.size(), traces) << "one wave per trace";
  ASSERT_EQ(displays.size(), traces) << "each trace wave in the series' graph";
  EXPECT_EQ(displays[0].rfind("X Display ", 0), 0u);
  for (size_t i = 1; i < displays.size(); ++i) EXPECT_EQ(displays[i].rfind("X AppendToGraph/W=", 0), 0u) << displays[i];
  FileIO::CloseFiles(false);
}

// The protocol's Export event in the picture format: a folder beside the
// experiment with one picture of the oscilloscope per recorded sweep.
TEST_F(SessionTest, TheProtocolExportsTheRecordedSweepsAsPictures) {
  exportPict = true;
  WriteSession();
  if (HasFatalFailure()) return;
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")}, status)) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    if (entry.path().extension() != ".Pict") continue;
    pictures.push_back(entry.path().filename().string());
    EXPECT_GT(entry.file_size(), 512u + 2000u) << "the sweep's drawing: " << entry.path();
  }
  std::sort(pictures.begin(), pictures.end());
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kSweeps)) << Log();
  for (int32_t s = 1; s <= kSweeps; ++s) {
    const std::string& name = pictures[static_cast<size_t>(s - 1)];
    EXPECT_EQ(name.substr(name.size() - 11), "_1_1_" + std::to_string(s) + ".Pict") << name;
  }
}

// The lock-in on the full program: the sequence's CM, GM, GS and DC entries
// become traces of the sweep, the mean values go into the current trace, and
// the Notebook gets the lock-in line.
TEST_F(SessionTest, ALockInSequenceRecordsCmGmAndGs) {
  WriteSettings(true);
  if (HasFatalFailure()) return;
  WriteLockInPool();
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  int status = 0;
  // The whole cell with its pipette's capacitance compensated (the cell
  // file leaves the pipette out).
  const std::string cellFile = P("whole.cell");
  std::ofstream(cellFile) << "Patch = WholeCell\nCPipette = 0\n";
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set"), cellFile}, status)) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
  const std::vector<std::string> experiments = Experiments();
  ASSERT_EQ(experiments.size(), 1u) << Log();
  ASSERT_TRUE(OpenExperiment(experiments[0])) << Messages() << Log();
  Vivero::ViveroRootRecord* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = Tree::Get(root, Tree::Entries(root));
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  ASSERT_NE(series, nullptr) << Log();
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  ASSERT_NE(sweep, nullptr);
  ASSERT_EQ(Tree::Entries(sweep), 5) << "the current and four lock-in traces";
  const char* labels[] = {"CM", "GM", "GS", "DC"};
  for (int32_t n = 2; n <= 5; ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    EXPECT_TRUE(LockIn::IsLockInTrace(t)) << n;
    EXPECT_EQ(std::string(t->Label).substr(0, 2), labels[n - 2]) << n;
    EXPECT_EQ(t->DataPoints, 220) << "one point per cycle";
  }
  auto* current = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  // The calculated calibration takes out the board's filters, the current
  // path's phase per Hz and the interface's timing: the cell's capacitance
  // within 0.5 % and its access conductance within 2 %.
  std::printf("lock-in: Cm %.3f pF, Gs %.4f uS\n", current->LockInCM * 1e12, current->LockInGS * 1e6);
  EXPECT_NEAR(current->LockInCM, kCMembrane, 0.005 * kCMembrane) << Log();
  EXPECT_NEAR(current->LockInGS, 1 / kRAccess, 0.02 / kRAccess);
  // The CM trace's stored floats: missing values over the constant segment
  // and the skipped cycles, then the cell's capacitance block by block.
  const auto* cmTrace = static_cast<TraceRecord*>(Tree::Get(sweep, 2));
  ASSERT_EQ(cmTrace->DataFormat, 2);
  const std::vector<uint8_t> bytes = ReadBytes(experiments[0]);
  auto point = [&](int32_t i) {
    float v = 0;
    const size_t at = static_cast<size_t>(cmTrace->DataOffset) + 4 * static_cast<size_t>(i);
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_TRUE(std::isnan(point(5)));
  EXPECT_TRUE(std::isnan(point(11)));
  EXPECT_NEAR(point(100), current->LockInCM, 0.05 * current->LockInCM);
  FileIO::CloseFiles(false);
}

// A gap-free series streams its stimulus through a temporary file beside
// the settings; the program deletes it when it ends.
TEST_F(SessionTest, AGapFreeSeriesLeavesNoTemporaryFileBehind) {
  WriteSettings();
  if (HasFatalFailure()) return;
  WritePool(true);
  if (HasFatalFailure()) return;
  WriteProtocols();
  if (HasFatalFailure()) return;
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", P("Torvane.set")}, status)) << Log();
  ASSERT_TRUE(WIFEXITED(status)) << Log();
  EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
  EXPECT_FALSE(std::filesystem::exists(P("TempTemplate.tmp"))) << Log();
  bool recorded = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    recorded = recorded || entry.path().extension() == ".dat";
  }
  EXPECT_TRUE(recorded) << Log();
}

// Every edition's first start as the README has it, on the simulated rig,
// from an empty settings folder: it runs to its unattended end, keeps the
// default files a first start makes (the ready-made template and protocol
// pools, the default analysis) in the settings folder, and an edition that records
// experiments makes the data folder "Data" beside the settings folder and
// points its data file there; the others make none.
TEST_F(SessionTest, EachEditionsFirstStartMakesItsDefaultFilesBesideItsSettings) {
  struct Edition {
    const char* name;
    std::string program;
    bool records;
    std::vector<std::string> kept;
  };
  const std::vector<Edition> editions = {
      {"Amvero", AMVERO_PROGRAM, false, {}},
      {"Torvane", TORVANE_PROGRAM, true, {"DefPgf.pgf", "DefProt.pro", "DefAnal.onl"}},
      {"Galvi", GALVI_PROGRAM, true, {"DefAnalGalvi.onl"}},
      {"Stimra", STIMRA_PROGRAM, false, {}},
      {"Scriva", SCRIVA_PROGRAM, true, {"DefAnalScriva.onl"}},
      {"Ulmaro", ULMARO_PROGRAM, false, {}},
  };
  for (const Edition& e : editions) {
    SCOPED_TRACE(e.name);
    const std::string home = P(e.name);
    std::filesystem::create_directories(home + "/settings");
    const pid_t pid = programprocess::Start({"-NOLOGO", "-SIMULATE", "-QUIT", std::string("settings/") + e.name + ".set"},
                                            home, home + "/start.log", "", e.program);
    ASSERT_NE(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(pid, status, 120)) << programprocess::ReadLog(home + "/start.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << programprocess::ReadLog(home + "/start.log");
    for (const std::string& file : e.kept) EXPECT_TRUE(Exists(std::string(e.name) + "/settings/" + file)) << file;
    if (std::string(e.name) == "Torvane") {
      // The template pool kept is the ready-made one of the simulated
      // amplifier (a single model 10 Plus), not the generated flat "Test".
      Strings::AssignStd(Setup::Settings.PgfFile, home + "/settings/DefPgf.pgf");
      StimBase::State.MaxSamplePoints = 500000;
      StimBase::State.MaxStimPoints = 2000000;
      Setup::Settings.Header.NeverStored = false;  // the file itself, not a first start's
      PgfPool::ModuleInit();
      Alert::ClearQuestions();
      ASSERT_TRUE(PgfPool::DoLoad(true, false)) << (Alert::Questions().empty() ? "" : Alert::Questions().back().text);
      std::vector<std::string> names;
      for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i)
        names.push_back(static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i))->EntryName);
      EXPECT_EQ(names, (std::vector<std::string>{"Test", "IV"}));
      PgfPool::Shutdown();
    }
    EXPECT_EQ(std::filesystem::is_directory(home + "/Data"), e.records);
    EXPECT_FALSE(std::filesystem::exists(home + "/settings/Data"));
    if (!e.records) continue;
    std::ifstream stored(home + "/settings/" + e.name + ".set");
    std::string line, dataFile;
    while (std::getline(stored, line))
      if (line.rfind("DataFile ", 0) == 0) dataFile = line.substr(9);
    EXPECT_EQ(dataFile.rfind("\"" + home + "/Data/", 0), 0u) << dataFile;
  }
}

// The window places a settings file keeps: "<window>Left", "Top", "Width",
// "Height" and "Show" by window, and the Notebook's line.
struct StoredPlaces {
  std::map<std::string, std::map<std::string, std::string>> windows;
  std::string notebook;
};
StoredPlaces ReadPlaces(const std::string& file) {
  StoredPlaces places;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "NotebookWDescr") places.notebook = value;
    for (const char* part : {"Left", "Top", "Width", "Height", "Show"}) {
      const std::string p = part;
      if (key.size() > p.size() && key.compare(key.size() - p.size(), p.size(), p) == 0)
        places.windows[key.substr(0, key.size() - p.size())][p] = value;
    }
  }
  return places;
}

// An edition started once as its user starts it, unattended, in `home` with
// the settings file "settings/<edition>.set" there.
void RunEdition(const std::string& home, const std::string& edition, const std::string& program) {
  const pid_t pid = programprocess::Start({"-NOLOGO", "-SIMULATE", "-QUIT", "settings/" + edition + ".set"}, home,
                                          home + "/start.log", "", program);
  ASSERT_NE(pid, 0);
  int status = 0;
  ASSERT_TRUE(programprocess::WaitForEnd(pid, status, 120)) << programprocess::ReadLog(home + "/start.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << programprocess::ReadLog(home + "/start.log");
}

// A first start of the potentiostat edition: its default places put the
// Oscilloscope and the Notebook on the first analysis window. The start lays
// them apart, and the places stored at the end have no two shown windows on
// each other.
TEST_F(SessionTest, AFirstStartLaysTheDefaultWindowsApart) {
  const std::string home = P("Galvi");
  std::filesystem::create_directories(home + "/settings");
  RunEdition(home, "Galvi", GALVI_PROGRAM);
  if (HasFatalFailure()) return;
  struct Shown {
    std::string name;
    int left, top, right, bottom;
  };
  std::vector<Shown> shown;
  for (const auto& [name, w] : ReadPlaces(home + "/settings/Galvi.set").windows) {
    if (!w.contains("Width") || !w.contains("Height") || !w.contains("Show") || w.at("Show").find("TRUE") == std::string::npos)
      continue;
    const int left = std::stoi(w.at("Left")), top = std::stoi(w.at("Top"));
    const int width = std::stoi(w.at("Width")), height = std::stoi(w.at("Height"));
    if (width > 0 && height > 0) shown.push_back({name, left, top, left + width, top + height});
  }
  ASSERT_GE(shown.size(), 4u);
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const Shown& a = shown[i];
      const Shown& b = shown[j];
      const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << a.name << " lies on " << b.name;
    }
}

// A layout the user stored is the user's: the Replay window dragged onto
// the Oscilloscope (its title bar in the Oscilloscope's picture, both
// title bars free) and made smaller stays there at the next start, and the
// settings stored at its end keep every window's place as it was.
TEST_F(SessionTest, AStoredLayoutIsKeptAsTheUserLeftIt) {
  const std::string home = P("Torvane");
  const std::string file = home + "/settings/Torvane.set";
  std::filesystem::create_directories(home + "/settings");
  RunEdition(home, "Torvane", TORVANE_PROGRAM);
  if (HasFatalFailure()) return;
  const StoredPlaces first = ReadPlaces(file);
  ASSERT_TRUE(first.windows.contains("Osci") && first.windows.contains("Tree"));
  const auto& osci = first.windows.at("Osci");
  const int left = std::stoi(osci.at("Left")) + std::stoi(osci.at("Width")) / 2;
  const int top = std::stoi(osci.at("Top")) + 60;
  // The file as the program stores it after the user's drag: the new
  // place, and the check sum over the lines.
  configtest::Lines lines = configtest::ReadLines(file);
  for (std::string& line : lines) {
    if (line.rfind("TreeLeft ", 0) == 0) line = "TreeLeft " + std::to_string(left);
    if (line.rfind("TreeTop ", 0) == 0) line = "TreeTop " + std::to_string(top);
    if (line.rfind("TreeHeight ", 0) == 0) line = "TreeHeight 150";
  }
  configtest::FixCRC(lines);
  configtest::WriteLines(file, lines);
  const StoredPlaces placed = ReadPlaces(file);
  ASSERT_EQ(placed.windows.at("Tree").at("Left"), std::to_string(left));
  RunEdition(home, "Torvane", TORVANE_PROGRAM);
  if (HasFatalFailure()) return;
  EXPECT_EQ(programprocess::ReadLog(home + "/start.log").find("could not be read"), std::string::npos)
      << programprocess::ReadLog(home + "/start.log");
  const StoredPlaces kept = ReadPlaces(file);
  ASSERT_EQ(kept.windows.size(), placed.windows.size());
  for (const auto& [name, place] : placed.windows) EXPECT_EQ(kept.windows.at(name), place) << name;
  EXPECT_EQ(kept.notebook, placed.notebook);
}

// "-QUIT" on a display: nobody is there to answer the start-up's messages
// either (here: a settings file that cannot be read). The run ends by itself
// and leaves the damaged file as it was.
TEST_F(SessionTest, QuitOnADisplayAnswersTheStartupsMessagesItself) {
  XServer x;
  if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
  const std::string damaged = "CONFIGURATION \"Torv\x01\x02 not a settings file\n\xff\xfe";
  {
    std::ofstream out(P("Torvane.set"), std::ios::binary);
    out << damaged;
  }
  const pid_t pid = StartProgram({"-QUIT", "-NOLOGO", "-SIMULATE", P("Torvane.set")}, x.Display());
  ASSERT_NE(pid, 0);
  int status = 0;
  ASSERT_TRUE(WaitForEnd(pid, status, 60)) << "did not end\n" << Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
  const std::vector<uint8_t> kept = ReadBytes("Torvane.set");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), damaged);
}

// Without "-QUIT" a run without a display ends by itself as soon as it is
// idle; a missing start-up protocol is reported, not waited for.
TEST_F(SessionTest, AnUnattendedRunEndsWhenIdle) {
  WriteSettings();
  if (HasFatalFailure()) return;
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", P("Torvane.set")}, status)) << Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
}

// A relative settings name on the command line means the folder the program
// is started from (here the test folder's parent), not the program's own
// folder: the session runs and records its experiment.
TEST_F(SessionTest, ARelativeSettingsNameIsTakenFromTheStartFolder) {
  WriteSession();
  if (HasFatalFailure()) return;
  std::filesystem::path folder = std::filesystem::path(dir_).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  int status = 0;
  ASSERT_TRUE(RunProgram({"-NOLOGO", "-SIMULATE", "-QUIT", (folder.filename() / "Torvane.set").string()}, status,
                         folder.parent_path().string()))
      << Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
  const std::vector<std::string> experiments = Experiments();
  ASSERT_EQ(experiments.size(), 1u) << Log();
  EXPECT_EQ(SweepsIn(experiments[0]), kSweeps) << Messages() << Log();
}

// On a display nobody may be there to answer: "-QUIT" ends the program once
// idle, a termination signal and the loss of the display end it at once;
// none of them asks anything, and the recorded experiment is closed intact.
TEST_F(SessionTest, OnADisplayQuitSignalAndDisplayLossEndWithoutAsking) {
  WriteSession();
  if (HasFatalFailure()) return;
  enum class End { Quit, Signal, DisplayGone };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case& c : {Case{"-QUIT", End::Quit}, Case{"SIGTERM", End::Signal},
                        Case{"display gone", End::DisplayGone}}) {
    SCOPED_TRACE(c.name);
    for (const std::string& old : Experiments()) std::filesystem::remove(P(old));
    XServer x;
    if (!x.Running()) GTEST_SKIP() << "Xvfb is not installed";
    std::vector<std::string> options = {"-NOLOGO", "-SIMULATE", P("Torvane.set")};
    if (c.end == End::Quit) options.insert(options.begin(), "-QUIT");
    const pid_t pid = StartProgram(options, x.Display());
    ASSERT_NE(pid, 0);
    int status = 0;
    if (c.end != End::Quit) {
      // The start-up protocol records its series; then the program waits.
      // A loaded machine may take long for it: the file is read until it
      // holds the whole series (read-only, beside the program's writing).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> found = Experiments();
        if (found.size() == 1 && SweepsIn(found[0]) == kSweeps) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still running before it is asked to end\n" << Log();
      if (c.end == End::Signal) {
        ::kill(pid, SIGTERM);
      } else {
        x.Stop();
      }
    }
    ASSERT_TRUE(WaitForEnd(pid, status, c.end == End::Quit ? 120 : 20)) << "did not end\n" << Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
    const std::vector<std::string> experiments = Experiments();
    ASSERT_EQ(experiments.size(), 1u) << Log();
    EXPECT_EQ(SweepsIn(experiments[0]), kSweeps) << Messages() << Log();
  }
}

}  // namespace
