// "Compute LockIn of Marked Targets" on an open data file: the series are
// stored sweeps of a cell's response to a lock-in sine; the offline walk
// replays them from the file and stores result traces equal to those the
// computation makes of the same samples right after a recording; only
// marked parent traces are computed; a series recorded by an impedance-
// spectroscopy event gets its calibration's correction per sweep, and the
// user's manual correction comes back afterwards.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "base/IOFiles.h"
#include "files/AmplTree.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInDialog.h"
#include "lockin/LockInQ9.h"
#include "protocols/ProtBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/q9core/Q9Types.h"
#include "electrochem/EISCalibration.h"
#include "electrochem/EIS_Method.h"
#include "electrochem/MethodProcs.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;

constexpr double kDt = 1e-5;
constexpr double kAmplitude = 0.02;
constexpr double kHolding = -0.06;
constexpr int32_t kTotal = 4000;  // 10 ms holding, 20 ms wave, 10 ms holding

// Rs in series with Rm || Cm.
std::complex<double> CellY(double f) {
  const double rs = 5e6, rm = 500e6, cm = 20e-12;
  const std::complex<double> membrane(1.0 / rm, 2.0 * std::numbers::pi * f * cm);
  return 1.0 / (rs + 1.0 / membrane);
}

class LockInOfflineTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    savedKind_ = Amplifier::AmplifierKind;
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    StimBase::State.MaxSamplePoints = 2 * kTotal;  // the replay loads the whole sweep
    LockInSettings& s = S();
    s.LMode = LockInCalc::ModeSineDC;
    s.Calibration = LockInCalc::CalManual;
    s.ManualAttenuation = 1.0;
    s.ManualPhaseShift = 0.0;
    s.CreateRealY = s.CreateImagY = s.CreateAdmitY = s.CreatePhase = true;
    Alert::ClearMessages();
  }
  void TearDown() override {
    if (amplTree_ != nullptr) {
      H().AmplTree = nullptr;
      H().AmplRoot = nullptr;
      Tree::Shutdown(amplTree_);
    }
    LockInDialog::MethodEventOf = &MethodProcs::MethodeTagToEvent;
    Amplifier::AmplifierKind = savedKind_;
    EISCalibration::InitModule();
    LockInCalc::FinishContinuous();
    LockIn::InitModules();
    ReplayTest::TearDown();
  }
  using LockInSettings = LockInCalc::LockInSettings;
  static LockInSettings& S() { return *LockInCalc::LockInPtr; }

  // A stimulation playing a lock-in sine of that cycle on channel 1, which
  // records the response; channels 2 and 3 ask for Real(Y) and Imag(Y).
  Stim::StimulationRecord* AddStimulation(double cycle) {
    auto* stim = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    stim->SampleInterval = kDt;
    stim->NumberSweeps = 1;
    stim->LockInWaves = true;
    auto* da = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
    da->DacKind = 1;
    da->StimToDacFlags = 8;
    da->SineWave = true;
    da->SineKind = 2;
    da->SineCycle = da->SquareCycle = cycle;
    da->SineAmplitude = da->SquarePosAmplitude = kAmplitude;
    da->LockInAverage = 1;
    da->LinkedChannel = 1;
    da->AdcKind = 1;
    da->Holding = kHolding;
    da->CompressionFactor = 1;
    for (const Segment& k : segments_) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, da));
      seg->SegmentClass = k.sine ? Stim::Sine : Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = kHolding;
      seg->Duration = k.seconds;
      seg->DeltaTFactor = 1.0;  // every sweep the same
    }
    for (int16_t kind : {LockIn::KindRealY, LockIn::KindImagY}) {
      auto* entry = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
      entry->AdcKind = 4;
      entry->AdcChannel = kind;
      entry->LinkedChannel = 1;
      entry->CompressionFactor = 1;
    }
    return stim;
  }

  // A stored sweep of the series on that stimulation; the samples stay
  // in memory when keep is set (a sweep just recorded).
  SweepRecord* AddLockInSweep(SeriesRecord* series, int32_t stimIndex, double cycle, bool keep) {
    SweepRecord* sweep = nullptr;
    const int32_t w = Tree::Entries(series) + 1;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, w));
    series->NumberSweeps = w;
    sweep->StimIndex = stimIndex;
    TraceRecord* trace = nullptr;
    EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, 1));
    trace->TraceCount = 1;
    trace->DataFormat = DataFile::FormatReal32;
    trace->DataFactor = trace->LoadedFactor = 1.0;
    int32_t total = 0;
    for (const Segment& k : segments_) total += static_cast<int32_t>(std::lround(k.seconds / kDt));
    trace->DataPoints = total;
    trace->SourceKind = 1;
    trace->SourceChannel = 1;
    trace->DAChannel = 1;
    trace->AmplIndex = 1;
    trace->XInterval = kDt;
    trace->AverageCount = 1;
    const int32_t n = static_cast<int32_t>(std::lround(cycle / kDt));
    const std::complex<double> y = CellY(1.0 / cycle);
    const double gdc = 1.0 / (5e6 + 500e6);
    samples_.emplace_back(total);
    std::vector<float>& x = samples_.back();
    int32_t start = 0;
    for (const Segment& k : segments_) {
      const int32_t points = static_cast<int32_t>(std::lround(k.seconds / kDt));
      for (int32_t i = start; i < start + points; ++i) {
        const double phase = 2.0 * std::numbers::pi * ((i - start) % n) / n;
        x[static_cast<size_t>(i)] = static_cast<float>(
            kHolding * gdc + (k.sine ? kAmplitude * std::abs(y) * std::sin(phase + std::arg(y)) : 0.0));
      }
      start += points;
    }
    trace->DataPtr = x.data();
    trace->DataCount = total;
    EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    if (!keep) {
      trace->DataPtr = nullptr;
      trace->DataCount = 0;
    }
    return sweep;
  }

  // The amplifier state the lock-in reads for the series: its number.
  int32_t AddAmplifierState() {
    if (H().AmplTree == nullptr) {
      EXPECT_TRUE(AmplTree::DefineTree(amplTree_));
      H().AmplTree = amplTree_;
    }
    if (H().AmplRoot == nullptr) H().AmplRoot = Tree::Create(H().AmplTree, nullptr);
    auto* as = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    const int32_t number = Tree::Entries(H().AmplRoot);
    as->SeriesNumber = number;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, as));
    state->StateNumber = 1;
    state->Kind = 1;
    return number;
  }

  SeriesRecord* AddLockInSeries(const std::vector<double>& cycles, bool keep) {
    GroupRecord* group = Group(1);
    if (group == nullptr) {
      EXPECT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 1, 0));
    }
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, Tree::Entries(group) + 1));
    series->AmplStateSeries = AddAmplifierState();
    for (double cycle : cycles) {
      AddStimulation(cycle);
      AddLockInSweep(series, Tree::Entries(H().StimRoot), cycle, keep);
    }
    return series;
  }

  Tree::TreeDescriptor* amplTree_ = nullptr;
  uint8_t savedKind_ = 0;
  // The segments of the stimulations made from here on: holding, the wave,
  // holding.
  struct Segment {
    bool sine;
    double seconds;
  };
  std::vector<Segment> segments_ = {{false, 0.01}, {true, 0.02}, {false, 0.01}};

  static TraceRecord* Trace(void* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }
  static TraceRecord* Result(void* sweep, int32_t kind) {
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      TraceRecord* t = Trace(sweep, n);
      if (LockIn::IsLockInTrace(t) && t->SourceNumber == kind) return t;
    }
    return nullptr;
  }
  // The samples of a trace as stored in the file.
  static std::vector<float> Stored(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }
  // Marks the parent traces of the sweeps given (1-based) and computes
  // with the series as the Replay target.
  static void ComputeMarkedOf(SeriesRecord* series, std::vector<int32_t> sweeps, bool cvOnly = false) {
    TreeTools::UnmarkAllChildren(H(), series, false);
    for (int32_t w : sweeps) TreeTools::SetMark(Trace(Tree::Get(series, w), 1), true, 4);
    TreeProcs::NewSelection(series, true);
    if (cvOnly) {
      LockInDialog::ComputeCVMarked();
    } else {
      LockInDialog::ComputeMarked();
    }
  }
};

TEST_F(LockInOfflineTest, MarkedTargetsEqualTheComputationAfterRecording) {
  // As after a recording: the samples in memory, computed at once.
  SeriesRecord* online = AddLockInSeries({1e-3}, true);
  auto* onlineSweep = static_cast<SweepRecord*>(Tree::Get(online, 1));
  const bool computed =
      LockIn::ComputeSweep(online, onlineSweep, static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, 1)), true, false);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << l.text;
  ASSERT_TRUE(computed) << LockInCalc::LastRefusal();
  // The same samples stored, then recomputed offline; sweep 2 is not marked.
  SeriesRecord* offline = AddLockInSeries({1e-3, 1e-3}, false);
  ComputeMarkedOf(offline, {1});
  EXPECT_FALSE(StimBase::State.OnlyMarked);
  EXPECT_FALSE(StimBase::State.ActionRunning);
  auto* sweep1 = static_cast<SweepRecord*>(Tree::Get(offline, 1));
  auto* sweep2 = static_cast<SweepRecord*>(Tree::Get(offline, 2));
  EXPECT_EQ(Result(sweep2, LockIn::KindRealY), nullptr) << "an unmarked parent trace is not computed";
  for (int32_t kind : {LockIn::KindRealY, LockIn::KindImagY, LockIn::KindAdmitY, LockIn::KindPhase}) {
    SCOPED_TRACE(LockIn::KindLabel(kind));
    TraceRecord* a = Result(onlineSweep, kind);
    TraceRecord* b = Result(sweep1, kind);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<float> va = Stored(a), vb = Stored(b);
    ASSERT_EQ(va.size(), vb.size());
    ASSERT_FALSE(va.empty());
    for (size_t i = 0; i < va.size(); ++i) {
      if (std::isnan(va[i])) {
        EXPECT_TRUE(std::isnan(vb[i])) << i;
      } else {
        EXPECT_NEAR(vb[i], va[i], 1e-6 * std::abs(va[i])) << i;
      }
    }
  }
  // And the result is the cell's admittance.
  const std::vector<float> admit = Stored(Result(sweep1, LockIn::KindAdmitY));
  const float last = admit[admit.size() / 2];
  EXPECT_NEAR(last, std::abs(CellY(1e3)), 0.02 * std::abs(CellY(1e3)));
}

// A sweep longer than the display buffer: the replay shows a page of it,
// but every block of the wave is computed from the stored samples, so the
// results do not depend on how many samples one load holds. The 40 points
// are 1 ms blocks: the holding segments have no value, the wave's give the
// cell's admittance.
TEST_F(LockInOfflineTest, ASweepLongerThanTheDisplayBufferIsComputedWhole) {
  const int32_t pieces[] = {2 * kTotal, kTotal / 4, 3};
  std::vector<float> wholeLoad;
  for (int32_t piece : pieces) {
    SCOPED_TRACE(piece);
    StimBase::State.MaxSamplePoints = piece;
    SeriesRecord* series = AddLockInSeries({1e-3}, false);
    ComputeMarkedOf(series, {1});
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    Alert::ClearMessages();
    TraceRecord* t = Result(Tree::Get(series, 1), LockIn::KindAdmitY);
    ASSERT_NE(t, nullptr);
    const std::vector<float> admit = Stored(t);
    ASSERT_EQ(admit.size(), 40u);
    for (size_t i = 0; i < admit.size(); ++i) {
      if (i < 10 || i >= 30) {
        EXPECT_TRUE(std::isnan(admit[i])) << "point " << i << ": " << admit[i];
      } else if (i >= 20) {
        EXPECT_NEAR(admit[i], std::abs(CellY(1e3)), 0.02 * std::abs(CellY(1e3))) << "point " << i;
      }
    }
    if (wholeLoad.empty()) {
      wholeLoad = admit;
      continue;
    }
    for (size_t i = 0; i < admit.size(); ++i) {
      if (std::isnan(wholeLoad[i])) continue;
      EXPECT_NEAR(admit[i], wholeLoad[i], 1e-6 * std::abs(wholeLoad[i])) << "point " << i;
    }
  }
}

// "Cycles to Skip" (the window's Skip, 10) longer than a 3 ms wave: the
// skip ends with the wave, the result points keep the stimulus' time (each
// segment's blocks from where the segment begins) and no result trace holds
// more points than the sweep has blocks.
TEST_F(LockInOfflineTest, SkipBeyondTheWaveEndsWithTheWave) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    int32_t points;     // blocks of 1 ms in the sweep
    int32_t firstWave;  // first result point with a value; points when none
  };
  const Case cases[] = {
      {"holding after the wave", {{false, 0.01}, {true, 0.003}, {false, 0.01}}, 23, 23},
      // The third segment's blocks start at 13; its first 10 are skipped.
      {"a second wave after it", {{false, 0.01}, {true, 0.003}, {true, 0.02}}, 33, 23},
  };
  S().SetSkip = true;
  S().Skip = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    segments_ = k.segments;
    SeriesRecord* series = AddLockInSeries({1e-3}, false);
    ComputeMarkedOf(series, {1});
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    Alert::ClearMessages();
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    for (int32_t kind : {LockIn::KindRealY, LockIn::KindAdmitY}) {
      TraceRecord* t = Result(sweep, kind);
      ASSERT_NE(t, nullptr) << LockIn::KindLabel(kind);
      EXPECT_EQ(t->DataPoints, k.points) << LockIn::KindLabel(kind);
    }
    const std::vector<float> admit = Stored(Result(sweep, LockIn::KindAdmitY));
    ASSERT_EQ(admit.size(), static_cast<size_t>(k.points)) << "every claimed point is in the file";
    for (int32_t i = 0; i < k.points; ++i) {
      if (i < k.firstWave) {
        EXPECT_TRUE(std::isnan(admit[static_cast<size_t>(i)])) << "point " << i << ": " << admit[static_cast<size_t>(i)];
      } else {
        EXPECT_NEAR(admit[static_cast<size_t>(i)], std::abs(CellY(1e3)), 0.02 * std::abs(CellY(1e3))) << "point " << i;
      }
    }
  }
}

// A sweep whose trace IDs have a gap (1, 3): the result traces created from
// the window get IDs above the highest, never one the sweep already has.
TEST_F(LockInOfflineTest, CreatedTracesGetIdsAboveTheHighest) {
  SeriesRecord* series = AddLockInSeries({1e-3}, false);
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  TraceRecord* other = nullptr;
  ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, other, 3));
  // A stored trace of its own (no lock-in parent).
  other->TraceCount = 2;
  other->DataFormat = DataFile::FormatReal32;
  other->DataFactor = other->LoadedFactor = 1.0;
  other->SourceKind = 1;
  other->XInterval = kDt;
  std::vector<float> level(100, 0.5f);
  other->DataPoints = other->DataCount = static_cast<int32_t>(level.size());
  other->DataPtr = level.data();
  ASSERT_TRUE(DataFile::StoreTrace(other, false, false, true));
  other->DataPtr = nullptr;
  other->DataCount = 0;
  ComputeMarkedOf(series, {1});
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << l.text;
  TraceRecord* real = Result(sweep, LockIn::KindRealY);
  ASSERT_NE(real, nullptr) << LockInCalc::LastRefusal();
  EXPECT_EQ(real->TraceID, 4);
  // Each created trace one above the highest before it: 4, 5, 6, ...
  std::vector<int32_t> ids, expected = {1, 3};
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    ids.push_back(Trace(sweep, n)->TraceID);
    if (n > 2) expected.push_back(n + 1);
  }
  EXPECT_GT(ids.size(), 3u);
  EXPECT_EQ(ids, expected);
}

// A calibration table is kept per current range of the amplifier that
// recorded the series; the amplifiers of this program have none, so a
// calibration file beside the series is not used: the user's manual
// correction applies with or without the table, and the user's values stay.
TEST_F(LockInOfflineTest, SpectroscopySeriesUsesNoCalibrationTableWithoutCurrentRanges) {
  S().LMode = LockInCalc::ModeSpectroscopy;
  S().ManualPhaseShift = 7.0;
  S().ManualAttenuation = 0.9;
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::EIS;
  event.Params.Eis.EIS_Calibration = true;
  event.Params.Eis.EIS_CalibTable = true;
  static const ProtBase::EventRecord* tagged = nullptr;
  tagged = &event;
  LockInDialog::MethodEventOf = [](const SeriesRecord* s, ProtBase::EventRecord* out) {
    if (s == nullptr || tagged == nullptr) return false;
    *out = *tagged;
    return true;
  };
  // A calibration file of the present amplifier's name (one range): 20
  // degrees at 2 kHz, 10 degrees at 1 kHz, attenuation 1.
  Strings::AssignStd(Setup::Settings.CommonPath, frametest::TempFolder() + "/");
  SeriesRecord* series = AddLockInSeries({1e-3, 0.5e-3}, false);
  {
    char path[256] = {};
    EISCalibration::CalibrationName(series, path);
    std::ofstream file(path);
    int32_t n = 0;
    for (const double f : {2000.0, 1000.0}) {
      char line[128] = {};
      EISCalibration::StartLine(++n, f, line);
      EISCalibration::AppendPair(f / 100.0, 1.0, line);
      file << line << "\n";
    }
  }
  // The phase in the middle of each sweep's wave, computed with the table
  // or without.
  auto phases = [&](bool table) {
    event.Params.Eis.EIS_CalibTable = table;
    ComputeMarkedOf(series, {1, 2});
    std::vector<double> out;
    for (int32_t w = 1; w <= 2; ++w) {
      TraceRecord* t = Result(Tree::Get(series, w), LockIn::KindPhase);
      EXPECT_NE(t, nullptr) << w;
      if (t == nullptr) return out;
      const std::vector<float> v = Stored(t);
      out.push_back(v.empty() ? 0.0 : v[v.size() / 2]);
    }
    return out;
  };
  const std::vector<double> plain = phases(false), corrected = phases(true);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(corrected.size(), 2u);
  EXPECT_NEAR(corrected[0], plain[0], 1e-6) << "no table without current ranges";
  EXPECT_NEAR(corrected[1], plain[1], 1e-6);
  EXPECT_NE(plain[0], plain[1]) << "the sweeps' phases differ, so a table's rows would show";
  EXPECT_EQ(S().ManualPhaseShift, 7.0);
  EXPECT_EQ(S().ManualAttenuation, 0.9);
}

// A series recorded by a model-10 amplifier at range 0, gain 0 (current-range
// index 0) with a calibration table of that amplifier loaded: the series'
// EIS event decides by its "Table" option whether each sweep gets the row of
// its own frequency as the manual correction; the calibration-run option
// plays no part. No amplifier of this program reports current ranges, so the
// table is loaded here as for an amplifier of one range.
TEST_F(LockInOfflineTest, SpectroscopySeriesTakesTheTableRowOnlyWithTable) {
  Amplifier::AmplifierKind = Amplifier::kQor9;
  S().LMode = LockInCalc::ModeSpectroscopy;
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::EIS;
  static const ProtBase::EventRecord* tagged = nullptr;
  tagged = &event;
  LockInDialog::MethodEventOf = [](const SeriesRecord* s, ProtBase::EventRecord* out) {
    if (s == nullptr || tagged == nullptr) return false;
    *out = *tagged;
    return true;
  };
  Strings::AssignStd(Setup::Settings.CommonPath, frametest::TempFolder() + "/");
  SeriesRecord* series = AddLockInSeries({1e-3, 0.5e-3}, false);  // 1 kHz, 2 kHz
  {
    Q9Types::Q9StateRecord q{};
    std::memcpy(q.StateId, "QOR_v9", 6);
    q.AmplKind = Q9Types::kModel10;
    Strings::Assign(q.SerialNumber, "604211");
    q.Range = 0;
    q.Gain = 0;
    AmplState::PutQorRecord(q, AmplTree::GetState(series->AmplStateSeries, 1)->State);
  }
  // The amplifier's calibration file, one range: 2 kHz -> 20 degrees and
  // attenuation 0.8, 1 kHz -> -15 degrees and attenuation 1.25.
  struct Row {
    double f, phase, attenuation;
  };
  const Row rows[] = {{2000.0, 20.0, 0.8}, {1000.0, -15.0, 1.25}};
  char path[256] = {};
  EISCalibration::CalibrationName(series, path);
  ASSERT_NE(std::string(path).find("QOR10_604211.EIS"), std::string::npos) << path;
  {
    std::ofstream file(path);
    int32_t n = 0;
    for (const Row& r : rows) {
      char line[128] = {};
      EISCalibration::StartLine(++n, r.f, line);
      EISCalibration::AppendPair(r.phase, r.attenuation, line);
      file << line << "\n";
    }
  }
  ASSERT_TRUE(EISCalibration::LoadCalibrationFile(path, 1));

  // Phase (degrees) and |Y| in the middle of each sweep's wave.
  struct Result2 {
    double phase[2], admit[2];
  };
  auto compute = [&](bool table, bool calibration) {
    event.Params.Eis.EIS_CalibTable = table;
    event.Params.Eis.EIS_Calibration = calibration;
    ComputeMarkedOf(series, {1, 2});
    Result2 out{};
    for (int32_t w = 1; w <= 2; ++w) {
      for (const int32_t kind : {LockIn::KindPhase, LockIn::KindAdmitY}) {
        TraceRecord* t = Result(Tree::Get(series, w), kind);
        EXPECT_NE(t, nullptr) << w;
        const std::vector<float> v = t != nullptr ? Stored(t) : std::vector<float>{};
        (kind == LockIn::KindPhase ? out.phase : out.admit)[w - 1] = v.empty() ? 0.0 : v[v.size() / 2];
      }
    }
    return out;
  };
  const Result2 plain = compute(false, false);
  // Sweep 1 at 1 kHz takes the 1 kHz row, sweep 2 at 2 kHz the first row.
  const Row* of[2] = {&rows[1], &rows[0]};
  struct Case {
    const char* name;
    bool table, calibration, corrected;
  };
  const Case cases[] = {
      {"Table", true, false, true},
      {"Table and Calib", true, true, true},
      {"Calib without Table", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LockInDialog::UpdateManualCorrection(0.0, 1.0);  // the user's values
    const Result2 r = compute(k.table, k.calibration);
    for (int32_t w = 0; w < 2; ++w) {
      SCOPED_TRACE(w + 1);
      // A reference turned by phi and scaled by a reads the phase phi lower
      // and the admittance a times smaller.
      const double phi = k.corrected ? of[w]->phase : 0.0;
      const double a = k.corrected ? of[w]->attenuation : 1.0;
      EXPECT_NEAR(r.phase[w], plain.phase[w] - phi, 1e-3);
      EXPECT_NEAR(r.admit[w], plain.admit[w] / a, 1e-6 * plain.admit[w]);
    }
    // The correction for the series' first sweep stays in the window's
    // fields once the computation has ended.
    EXPECT_DOUBLE_EQ(S().ManualPhaseShift, k.corrected ? rows[1].phase : 0.0);
    EXPECT_DOUBLE_EQ(S().ManualAttenuation, k.corrected ? rows[1].attenuation : 1.0);
  }
  // A sweep as the target keeps that sweep's correction (2 kHz: the first row).
  event.Params.Eis.EIS_CalibTable = true;
  LockInDialog::UpdateManualCorrection(0.0, 1.0);
  auto* second = static_cast<SweepRecord*>(Tree::Get(series, 2));
  TreeTools::UnmarkAllChildren(H(), series, false);
  TreeTools::SetMark(Trace(second, 1), true, 4);
  TreeProcs::NewSelection(second, true);
  LockInDialog::ComputeMarked();
  EXPECT_DOUBLE_EQ(S().ManualPhaseShift, rows[0].phase);
  EXPECT_DOUBLE_EQ(S().ManualAttenuation, rows[0].attenuation);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
}

TEST_F(LockInOfflineTest, RefusalsAndTheTraceTargetOfCVOnly) {
  SeriesRecord* series = AddLockInSeries({1e-3}, false);
  TreeTools::UnmarkAllChildren(H(), series, false);
  TreeProcs::NewSelection(series, true);
  LockInDialog::ComputeMarked();
  EXPECT_EQ(Alert::Messages().back(), "There are no marked targets in the tree!");
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  TreeTools::SetMark(Trace(sweep, 1), true, 4);
  TreeProcs::NewSelection(Trace(sweep, 1), true);
  LockInDialog::ComputeCVMarked();
  EXPECT_EQ(Alert::Messages().back(), "Target in Tree cannot be a Trace.");
  EXPECT_FALSE(StimBase::State.OnlyMarked);
  EXPECT_FALSE(StimBase::State.MarkedIteration);
  EXPECT_FALSE(StimBase::State.ActionRunning);
  // A running task refuses.
  StimBase::State.ActionRunning = true;
  LockInDialog::ComputeMarked();
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot compute while performing another task such as acquiring! ");
  StimBase::State.ActionRunning = false;
  // The trace itself as target computes that trace.
  LockInDialog::ComputeMarked();
  EXPECT_NE(Result(sweep, LockIn::KindRealY), nullptr);
}

// The series' stored model-10 state as the experiment's reader takes it from
// the file: a 400-byte block with the identifier, the amplifier kind (232),
// voltage clamp (237), the gain range (238), filter 1 (281), the filter-2
// response (239); the filtered monitor is AD 0, the input the series records.
void StoreStateRead(AmplTree::AmplStateRecord* node, uint8_t range, uint8_t filter1, uint8_t response) {
  uint8_t block[400] = {};
  std::memcpy(block, "QOR_v9", 6);
  block[232] = Q9Types::kModel10;
  block[235] = 'U';
  block[237] = Q9Types::kVoltageClamp;
  block[238] = range;
  block[239] = response;
  block[281] = filter1;
  ASSERT_TRUE(Amplifier::FileToState(block, node->State, false));
}

// "Compute LockIn of Marked Targets" with the Calculated calibration on a
// series whose stored state holds a filter-1 or range byte no setting has
// (another writer's block): the calibration has no model for that path, so
// the series is refused with the lock-in's alert and no result trace is
// stored (before, the filter was taken for HQ 30 kHz and the range for none);
// the same series with settings of the amplifier is computed.
TEST_F(LockInOfflineTest, ACalculatedCalibrationRefusesAStoredPathItHasNoModelFor) {
  S().Calibration = LockInCalc::CalCalculated;
  struct Case {
    const char* what;
    uint8_t range, filter1, response;
    bool computed;
  } cases[] = {
      {"medium range, HQ 30 kHz", 1, 3, 0, true},
      {"filter 1 byte 7", 1, 7, 0, false},
      {"range byte 7", 7, 1, 0, false},
      {"filter-2 response byte 6 on the filtered monitor", 2, 1, 6, false},
      {"low range, Bessel 10 kHz, V_Butterworth", 0, 2, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::ClearMessages();
    SeriesRecord* series = AddLockInSeries({1e-3}, false);
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    Trace(sweep, 1)->DataKind |= 8;  // recorded from the current monitor
    StoreStateRead(AmplTree::GetState(series->AmplStateSeries, 1), c.range, c.filter1, c.response);
    ComputeMarkedOf(series, {1});
    EXPECT_EQ(Result(sweep, LockIn::KindAdmitY) != nullptr, c.computed) << LockInCalc::LastRefusal();
    const std::vector<std::string>& alerts = Alert::Messages();
    const bool refused =
        std::find(alerts.begin(), alerts.end(), std::string(LockInQ9::kUnknownPathText)) != alerts.end();
    EXPECT_EQ(refused, !c.computed);
    EXPECT_EQ(S().Calibration, LockInCalc::CalCalculated);
  }
}

// With the voltage monitor as the reference ("Stimulus trace", manual
// calibration) the current's own path is taken out of the phase: a stored
// state whose filter-1 or range byte has no model cannot be, and the series
// is refused with its Notebook line instead of computed with a substitute
// path; a state of the amplifier's settings is computed against the
// recorded voltage.
TEST_F(LockInOfflineTest, AVoltageReferenceRefusesAStoredPathItHasNoModelFor) {
  const std::string refusal = std::string("LockIn: ") + LockInQ9::kUnknownPathText + ".";
  struct Case {
    const char* what;
    uint8_t range, filter1;
    bool computed;
  } cases[] = {
      {"filter 1 byte 9", 1, 9, false},
      {"Bessel 30 kHz, medium range", 1, 1, true},
      {"range byte 3", 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotebookCapture::ClearLines();
    SeriesRecord* series = AddLockInSeries({1e-3}, false);
    auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)));
    auto* da = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
    da->LockInVChannel = 2;
    da->LockInSkip = 1;
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    // The voltage monitor's trace of the sweep: the holding and the sine.
    TraceRecord* v = nullptr;
    ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, v, 2));
    const TraceRecord* i = Trace(sweep, 1);
    v->TraceCount = 2;
    v->DataFormat = DataFile::FormatReal32;
    v->DataFactor = v->LoadedFactor = 1.0;
    v->DataPoints = i->DataPoints;
    v->SourceKind = 1;
    v->SourceChannel = 2;
    v->XInterval = kDt;
    v->AverageCount = 1;
    samples_.emplace_back(static_cast<size_t>(i->DataPoints));
    std::vector<float>& x = samples_.back();
    for (int32_t k = 0; k < i->DataPoints; ++k) {
      const bool wave = k >= 1000 && k < 3000;
      x[static_cast<size_t>(k)] =
          static_cast<float>(kHolding + (wave ? kAmplitude * std::sin(2.0 * std::numbers::pi * ((k - 1000) % 100) / 100) : 0.0));
    }
    v->DataPtr = x.data();
    v->DataCount = i->DataPoints;
    ASSERT_TRUE(DataFile::StoreTrace(v, false, false, true));
    v->DataPtr = nullptr;
    v->DataCount = 0;
    StoreStateRead(AmplTree::GetState(series->AmplStateSeries, 1), c.range, c.filter1, 0);
    ComputeMarkedOf(series, {1});
    EXPECT_EQ(Result(sweep, LockIn::KindAdmitY) != nullptr, c.computed) << LockInCalc::LastRefusal();
    EXPECT_EQ(NotebookCount(refusal), c.computed ? 0 : 1);
    EXPECT_FALSE(NotebookHas("Vmon trace not found"));
  }
}

}  // namespace
