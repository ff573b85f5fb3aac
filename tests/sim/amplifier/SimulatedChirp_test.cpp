// Chirp impedance spectroscopy on the "-SIMULATE" rig as a user measures
// with it, one program run per element on the headstage, each named by its
// cell file: a first run with a 10 MOhm resistor records the chirp sequence
// (three chirps of 1024 samples at 10 us) by a protocol into the experiment
// file; a run with 1 MOhm, and one with a cell of three elements, open that
// experiment again, put the stored reference trace (selected in the Replay
// window) into trace buffer 1 from the Buffer menu, choose that buffer as
// the Spectroscopy window's reference correction with "Given Resistance"
// 10 MOhm and record the chirp sequence again, without and with the
// correction. The Amplifier window sets the same band in every run. The
// spectra stored with the series must be the element's admittance 1 / Z at
// every frequency bin.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "export/Export.h"
#include "export/base/ExpBase.h"
#include "files/FileIO.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/export/ExportReaders.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "ui/windows/Alert.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"

namespace simulatedchirptest {

using namespace amplwin;
using namespace simrig;
using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::TraceRecord;

constexpr int32_t kPoints = 1024;     // samples of one chirp
constexpr double kInterval = 1e-5;    // s
constexpr double kAmplitude = 0.005;  // V
constexpr int32_t kBins = kPoints / 4 - 1;  // min. points per cycle 4
constexpr double kReference = 10e6;   // ohm
constexpr double kDegrees = 180.0 / std::numbers::pi;

// One recorded spectrum: the stored Admit(Y) and Phase traces of the series,
// and every result trace by its kind (21..28 at 0..7).
struct Spectrum {
  bool recorded = false;
  double xStart = 0, xInterval = 0;
  std::string unit;
  std::vector<float> admit, phase;
  std::vector<float> kinds[8];
  int32_t traces = 0;  // the sweep's traces
  // The sweep's recorded traces (the current monitor's, the voltage
  // monitor's when recorded) and their sample interval.
  std::vector<float> current, voltage;
  double dt = 0;
};

// What one run of the program saw.
struct Seen {
  bool window = false, recorded = false, buffered = false;
  int32_t correctionMode = -1;
  Spectrum raw, corrected;  // without and with the reference
  std::string notebook;
};
Seen gSeen;
struct Machinery;
// What a run against the reference does once it lies in trace buffer 1
// (none: the spectrum without and with "Given Resistance").
std::function<void(Machinery&)> gMeasure;

// The run records the reference (else it measures against it).
bool gReferenceRun = false;
std::string gDataFile;
// A constant segment of 5 ms in front of the chirps, at this potential (V;
// none when not a number): the first chirp then carries the step's
// settling and differs from the rest.
double gFront = std::numeric_limits<double>::quiet_NaN();
// The sequence asks for the spectra by its chirp AD entries (else only the
// Spectroscopy window's offline computation makes them).
bool gResultEntries = true;
// The chirp as the Chirp Wave pane sets it: its mode, frequencies (the
// spectroscopy chirp's follow from the segments), amplitude, the number of
// chirp segments and their samples; with `voltage`, a second input records
// the voltage monitor beside the current.
struct Shape {
  uint8_t mode = Chirp::ModeSpectroscopy;
  double start = 0, end = 0;
  double amplitude = kAmplitude;
  int32_t chirps = 3;
  int32_t points = kPoints;
  bool voltage = false;
  // Current clamp: the amplifier in "C-Clamp", the chirp a current (nA)
  // and the first input the voltage monitor; the second (with `voltage`)
  // then records the current monitor.
  bool currentClamp = false;
  double front = 0.005;  // s, the constant segment in front (see gFront)
  // The pre-chirp: the chirp's tail written into the end of the segment in
  // front, so that the first chirp already meets its steady state.
  bool preChirp = false;
  // The segments skipped, typed in the editor (-1: one for the constant
  // segment in front, one for the first chirp unless a pre-chirp settles it).
  int32_t skip = -1;
};
Shape gShape;

// The program's sweep machinery, the chirp sequence "Chirp" (channel 1
// plays three spectroscopy chirps on the stimulus output and records the
// current monitor; channels 2..8 ask for the spectra), the Spectroscopy
// window, an experiment file and an empty protocol.
struct Machinery : RigSession {
  int view = 0;

  bool Up(bool newExperiment) {
    // With the Oscilloscope window and the Replay window's view of the data
    // tree: the Trace Buffer event takes the trace selected there.
    if (!RigSession::Up(true)) return false;
    Setup::Settings.ShownTraces = 8;  // the recorded current and the seven spectra

    // "Spectroscopy" on in the configuration, and its window.
    Chirp::ModuleInit();
    Chirp::InitModules();
    Setup::Settings.SpectroscopyOn = true;
    if (!Chirp::Initialize()) return false;

    if (!NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(seq->EntryName, "Chirp");
    seq->NumberSweeps = 1;
    seq->SampleInterval = kInterval;
    seq->NoStartWait = true;
    seq->Checking = true;
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
    ch->DacKind = 1;
    ch->DacChannel = q.StimDac;
    ch->Holding = 0.0;
    ch->AdcKind = 1;
    ch->AdcChannel = gShape.currentClamp ? q.VmonAdc : q.ImonAdc;
    ch->AmplMode = gShape.currentClamp ? 2 : 1;
    ch->DoWrite = true;
    ch->CompressionFactor = 1;
    ch->OwnSegTime = true;
    ch->LeakSize = 1.0;
    ch->LinkedChannel = 1;
    ch->RelevantXSegment = ch->RelevantYSegment = 1;
    // a spectroscopy chirp; the other modes are chosen in the Chirp Wave
    // pane below
    ch->StimToDacFlags = StimGen::ApplyStimScale | Chirp::kUseForSpectroscopy;
    Strings::Assign(ch->AdcUnit, gShape.currentClamp ? "V" : "A");
    ch->ChirpKind = Chirp::ModeSpectroscopy;
    ch->ChirpMinPoints = 4;
    ch->ChirpAmplitude = gShape.amplitude;
    // The first segments skipped, of any class: the first chirp lets the
    // element settle, behind a constant segment in front unless a
    // pre-chirp there has settled it already.
    const bool front = !std::isnan(gFront);
    ch->ChirpSkip = gShape.skip >= 0 ? gShape.skip : gShape.chirps > 1 ? (front && !gShape.preChirp ? 2 : 1) : 0;
    ch->PreChirp = gShape.preChirp ? 1 : 0;
    // The segments, the same in every channel (the editor gives each its own).
    auto segments = [&](ChannelRecord* c) {
      if (front) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, c));
        seg->SegmentClass = Stim::Constant;
        seg->StoreKind = Stim::Stored;
        seg->Voltage = gFront;
        seg->Duration = gShape.front;
        seg->DeltaVFactor = 1.0;
        seg->DeltaTFactor = 1.0;
      }
      for (int32_t k = 0; k < gShape.chirps; ++k) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, c));
        seg->SegmentClass = Stim::Chirp;
        seg->StoreKind = Stim::Stored;
        seg->Voltage = 0.0;
        seg->Duration = gShape.points * kInterval;
        seg->DeltaVFactor = 1.0;
        seg->DeltaTFactor = 1.0;
      }
    };
    segments(ch);
    if (gShape.voltage) {
      // the voltage monitor, an input without an output of its own
      auto* v = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
      *v = *ch;
      v->DacKind = 0;
      v->AdcChannel = gShape.currentClamp ? q.ImonAdc : q.VmonAdc;
      Strings::Assign(v->AdcUnit, gShape.currentClamp ? "A" : "V");
      segments(v);
    }
    for (int32_t kind = Chirp::KindPhase; gResultEntries && kind <= Chirp::KindImpZ; ++kind) {
      auto* e = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
      e->AdcKind = 4;
      e->AdcChannel = static_cast<int16_t>(kind);
      e->LinkedChannel = 1;
      e->RelevantXSegment = e->RelevantYSegment = 1;
      e->DoWrite = true;
      Chirp::GetStimDefaults(seq, e);
      segments(e);
    }
    if (gShape.mode != Chirp::ModeSpectroscopy && !ChirpPane(ch)) return false;
    // The editor's check of the sequence, as "Checking" runs it: the chirp
    // pane's check of the channel and the flags of the chirps that make
    // spectra.
    bool warnings = false;
    if (!CheckStim::Check(stimTree, seq, warnings, false, false)) {
      std::printf("%s\n", CheckStim::ErrorMessage);
      return false;
    }
    if (!OpenExperiment(gDataFile, newExperiment ? 2 : 3, "Spectra")) return false;
    StimBase::State.DataFile.TreeView = &view;
    return true;
  }

  // The Chirp Wave pane of the editor's current channel (the pool's only
  // sequence, its first channel): the mode chosen, the band and the
  // amplitude typed, then Done; TRUE when the channel took them.
  static bool ChirpPane(ChannelRecord* ch) {
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::ActiveChnIndex = 1;
    ChirpPgf::PgfExtension();
    DialogTypes::DialogRecord& d = ChirpPgf::Dialog;
    auto set = [&](int32_t item, double value) {
      if (d.helpProc(item)) return;
      EXPECT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(d, item), value));
      ModDialog::LastSelectedItem = item;
      ModDialog::Execute(d, item);
    };
    const bool open = ChirpPgf::InPgfExtension;
    if (open) {
      set(ChirpPgf::kMode, gShape.mode);
      set(ChirpPgf::kStartFreq, gShape.start);
      set(ChirpPgf::kEndFreq, gShape.end);
      set(ChirpPgf::kAmplitude, gShape.amplitude);
      ModDialog::Execute(d, ChirpPgf::kDone);
    }
    PgfBase::ActiveSeqIndex = PgfBase::ActiveChnIndex = 0;
    return open && ch->ChirpKind == gShape.mode && ch->ChirpStartFreq == gShape.start &&
           ch->ChirpEndFreq == gShape.end && ch->ChirpAmplitude == gShape.amplitude;
  }

  void Down() {
    RigSession::Down();
    StimBase::State.DataFile.TreeView = nullptr;
    Chirp::Shutdown();
    Chirp::InitModules();
  }

  // Runs the protocol's events, each with its parameters' text, to their
  // end on the rig's clock; TRUE when the run ended by itself.
  bool Run() {
    for (int32_t n = 1; n <= Tree::Entries(ProtBase::Protocol); ++n)
      ProtASCII::EventToString(*static_cast<ProtBase::EventRecord*>(Tree::Get(ProtBase::Protocol, n)));
    return RunProtocol(30.0);
  }

  // A protocol of one Series event of the chirp sequence; the spectrum the
  // data file holds for its sweep.
  Spectrum Record() {
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Chirp");
    Spectrum s;
    if (!Run()) return s;
    return Stored();
  }

  // The Admit(Y) and Phase traces of the last series' sweep, read back from
  // the data file.
  static Spectrum Stored() {
    Spectrum s;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1));
    if (sweep == nullptr) return s;
    int32_t found = 0;
    s.traces = Tree::Entries(sweep);
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (n <= 2 && !Chirp::IsChirpTrace(t)) {
        std::vector<float>& into = n == 1 ? s.current : s.voltage;
        into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
        if (!into.empty()) Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true);
        s.dt = t->XInterval;
        continue;
      }
      if (!Chirp::IsChirpTrace(t) || t->SourceNumber == Chirp::KindAvg) continue;
      std::vector<float>& into = s.kinds[t->SourceNumber - Chirp::KindAvg];
      into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
      if (into.empty() || !Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true)) return s;
      if (t->SourceNumber != Chirp::KindAdmitY && t->SourceNumber != Chirp::KindPhase) continue;
      (t->SourceNumber == Chirp::KindAdmitY ? s.admit : s.phase) = into;
      s.xStart = t->XStart;
      s.xInterval = t->XInterval;
      s.unit = Strings::ToStd(Strings::CStr(t->XUnit));
      ++found;
    }
    s.recorded = found == 2;
    return s;
  }
};

DialogTypes::DialogItem& SpectroscopyItem(int32_t n) { return *DialogTypes::ItemOf(ChirpDialog::Dialog, n); }
// A list entry (from 0) or a value chosen in the Spectroscopy window.
void Choose(int32_t item, double value) {
  ASSERT_TRUE(DialogTypes::StoreReal(SpectroscopyItem(item), value)) << item;
  ModDialog::Execute(ChirpDialog::Dialog, item);
}

// The user's way: the amplifier set for the band (medium range, 0 mV,
// filter 1 at 100 kHz, filter 2 bypassed); then the reference recorded, or
// the element recorded without and with the reference from trace buffer 1.
bool EditionStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(138, 7);   // 0.5 mV/pA: 1 MOhm's current stays within the input's range
  PlayReal(142, 0.0);  // holding 0 mV
  PlayEntry(191, 2);   // filter 2: "Bypass"
  PlayEntry(133, 0);   // filter 1: "Bessel 100 kHz"
  if (gShape.currentClamp) PlayEntry(144, Amplifier::kCClamp);

  Machinery m;
  if (!m.Up(gReferenceRun)) {
    std::printf("machinery not up: %s\n", NotebookText().c_str());
    for (const std::string& a : Alert::Messages()) std::printf("alert: %s\n", a.c_str());
  } else if (gReferenceRun) {
    Choose(ChirpDialog::kCorrection, 0);  // "None"
    if (gMeasure) {
      gMeasure(m);
    } else {
      gSeen.recorded = m.Record().recorded;
    }
  } else {
    // The reference: the first series' current trace, selected in the
    // Replay window, into trace buffer 1 ("Add" of the Buffer menu).
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* reference = Tree::Get(Tree::Get(Tree::Get(Tree::Get(root, 1), 1), 1), 1);
    TreeProcs::NewSelection(reference, false);
    TraceBuffer::DoSelectTarget(0, true);
    TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
    gSeen.buffered = TraceBuffer::Trace(0) != nullptr;
    if (gMeasure) {
      gMeasure(m);
      gSeen.correctionMode = Chirp::ChirpSettings.CorrectionMode;
      gSeen.notebook = NotebookText();
      m.Down();
      gRig = nullptr;
      CloseWindow();
      return true;
    }
    Choose(ChirpDialog::kCorrection, 0);
    gSeen.raw = m.Record();
    // "Correction Mode": the first trace buffer, below "None", "-", the
    // shown traces and "-"; "Reference Element Correction" with "Given
    // Resistance".
    Choose(ChirpDialog::kCorrection, Setup::Settings.ShownTraces + 3);
    Choose(ChirpDialog::kRefCorrection, 1);
    Choose(ChirpDialog::kRefUseResistor, 1);
    Choose(ChirpDialog::kRefResistor, kReference);
    gSeen.correctionMode = Chirp::ChirpSettings.CorrectionMode;
    gSeen.corrected = m.Record();
  }
  gSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedChirpTest : public SimulatedRunTest {
 protected:
  SimulatedChirpTest() : SimulatedRunTest("simchirp") {}
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = folder + name;
    std::ofstream(path) << text;
    return path;
  }
  // Runs the program's simulated start with the cell file `cellFile`; the
  // same experiment every run.
  void Run(const std::string& cellFile, bool reference, const std::string& experiment = "chirp") {
    gDataFile = folder + experiment;
    gReferenceRun = reference;
    gSeen = {};
    StartWithCell(cellFile, &EditionStart);
  }
  void TearDown() override {
    gFront = std::numeric_limits<double>::quiet_NaN();
    gResultEntries = true;
    gShape = {};
    gMeasure = nullptr;
    SimulatedRunTest::TearDown();
  }
};

// An element on the headstage: its cell file and its admittance 1 / Z.
struct Element {
  const char* name;
  std::string file;
  std::function<std::complex<double>(double)> y;
};

// The three-element cell (no seal, no pipette): Rs in series with Rm
// parallel to Cm.
constexpr double kRs = 5e6, kRm = 500e6, kCm = 20e-12;
std::string ThreeElementCell() {
  char text[160];
  std::snprintf(text, sizeof text, "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = 0\nCPipette = 0\n",
                kRs, kRm, kCm);
  return text;
}
std::complex<double> ThreeElementY(double f) {
  const std::complex<double> jw(0, 2 * std::numbers::pi * f);
  return 1.0 / (kRs + 1.0 / (1.0 / kRm + jw * kCm));
}

// The run of `e` against the reference: the corrected spectrum is 1 / Z
// within 5 % at every bin of the band (97.66 Hz to 24.9 kHz); the raw
// one, which keeps the amplifier's filters, is not.
void ExpectOneOverZ(const Element& e) {
  EXPECT_TRUE(gSeen.buffered) << gSeen.notebook;
  EXPECT_EQ(gSeen.correctionMode, 33) << "the first trace buffer";
  const Spectrum& raw = gSeen.raw;
  const Spectrum& s = gSeen.corrected;
  ASSERT_TRUE(raw.recorded && s.recorded) << gSeen.notebook;
  ASSERT_EQ(s.admit.size(), static_cast<size_t>(kBins));
  ASSERT_EQ(s.phase.size(), static_cast<size_t>(kBins));
  const double f0 = 1.0 / (kPoints * kInterval);
  EXPECT_DOUBLE_EQ(s.xStart, f0);
  EXPECT_DOUBLE_EQ(s.xInterval, f0);
  auto error = [&](const Spectrum& x, int32_t j) {
    const std::complex<double> y = e.y((j + 1) * f0);
    const std::complex<double> got = std::polar<double>(x.admit[j], x.phase[j] / kDegrees);
    return std::abs(got - y) / std::abs(y);
  };
  double worst = 0, rawWorst = 0, worstAbove = 0;  // above: from 1953 Hz (bin 20) on
  int32_t worstBin = 0;
  for (int32_t j = 0; j < kBins; ++j) {
    const double err = error(s, j);
    if (err > worst) worst = err, worstBin = j;
    if (j >= 19) worstAbove = std::max(worstAbove, err);
    EXPECT_LE(err, 0.05) << "bin " << j + 1 << " at " << (j + 1) * f0 << " Hz: " << s.admit[j] << " S, "
                         << s.phase[j] << " degrees";
  }
  for (int32_t j = 0; j < kBins; ++j)
    if (j < static_cast<int32_t>(raw.admit.size()) && j < static_cast<int32_t>(raw.phase.size()))
      rawWorst = std::max(rawWorst, error(raw, j));
  std::printf("%s: worst |Y - 1/Z| / |1/Z| %.3f %% (bin %d, %.0f Hz), %.3f %% at %.1f Hz, %.3f %% from %.0f Hz on; "
              "without the reference %.1f %%\n",
              e.name, 100 * worst, worstBin + 1, (worstBin + 1) * f0, 100 * error(s, 0), f0, 100 * worstAbove, 20 * f0,
              100 * rawWorst);
  EXPECT_GT(rawWorst, 0.05) << "the raw spectrum keeps the amplifier's filters";
  EXPECT_EQ(gSeen.notebook.find("Chirp: correction"), std::string::npos) << gSeen.notebook;
}

// The spectra against circuit theory: a resistor's admittance is 1/R at
// every frequency, the three-element cell's 1 / (Rs + Rm || Cm). The raw
// spectrum keeps the amplifier's filters and the converters' timing; divided
// by the resistor's and scaled by its 1/R it is the element's within 5 % at
// every bin of the band (97.66 Hz to 24.9 kHz).
TEST_F(SimulatedChirpTest, AResistorReferenceInATraceBufferGivesOneOverZ) {
  const Element elements[] = {
      {"1 MOhm", File("one.cell", "Resistor = 1e6\n"), [](double) { return std::complex<double>(1e-6); }},
      {"Rs + Rm || Cm", File("cell.cell", ThreeElementCell()), &ThreeElementY},
  };
  Run(File("reference.cell", "Resistor = 10e6\n"), true);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
  for (const Element& e : elements) {
    SCOPED_TRACE(e.name);
    Run(e.file, false);
    ExpectOneOverZ(e);
  }
}

// A constant segment in front of the chirps; the chirps to skip count it
// as a segment. At the chirps' own level with the pre-chirp, whose tail of
// the chirp at the segment's end lets the first chirp meet the element
// (the membrane's charge, the filters) in its steady state, one segment is
// skipped, the constant one, and all three chirps are averaged. At -50 mV
// without a pre-chirp, the first chirp carries the step's settling: two
// segments are skipped, the constant one and the first chirp. Either way the
// reference and the cell are averaged alike, and the spectrum is 1 / Z
// within 5 % at every bin up to 25 kHz, the lowest included.
TEST_F(SimulatedChirpTest, TheChirpsToSkipCountAConstantSegmentInFront) {
  const struct {
    const char* what;
    double front;
    bool preChirp;
  } cases[] = {{"at the chirps' level, with the pre-chirp", 0.0, true},
               {"at -50 mV, the first chirp skipped too", -0.05, false}};
  int32_t experiment = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gFront = c.front;
    gShape.preChirp = c.preChirp;
    const std::string name = "front" + std::to_string(++experiment);
    Run(File("reference.cell", "Resistor = 10e6\n"), true, name);
    ASSERT_TRUE(gSeen.window);
    ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
    const Element cell{c.what, File("cell.cell", ThreeElementCell()), &ThreeElementY};
    Run(cell.file, false, name);
    ExpectOneOverZ(cell);
  }
}

// The measuring runs below: the reference (10 MOhm) recorded first, then
// the three-element cell, the spectra set up in the Spectroscopy window.
class SimulatedChirpRoadTest : public SimulatedChirpTest {
 protected:
  // `resultEntries`: the cell's sequence asks for the spectra.
  void MeasureCell(std::function<void(Machinery&)> measure, bool resultEntries = true) {
    Run(File("reference.cell", "Resistor = 10e6\n"), true);
    ASSERT_TRUE(gSeen.window);
    ASSERT_TRUE(gSeen.recorded) << gSeen.notebook;
    gResultEntries = resultEntries;
    gMeasure = std::move(measure);
    Run(File("cell.cell", ThreeElementCell()), false);
  }
};

// "Reference Element Correction" with "Measured Resistance": the spectrum
// divided by the reference's (trace buffer 1, the 10 MOhm resistor's
// current) and scaled by the reference's own gain at the lowest bin, 1 / 10
// MOhm there: the cell's 1 / Z within 5 % at every bin.
TEST_F(SimulatedChirpRoadTest, TheReferencesOwnGainScalesTheQuotient) {
  MeasureCell([](Machinery& m) {
    Choose(ChirpDialog::kCorrection, 0);
    gSeen.raw = m.Record();
    Choose(ChirpDialog::kCorrection, Setup::Settings.ShownTraces + 3);
    Choose(ChirpDialog::kRefCorrection, 1);
    Choose(ChirpDialog::kRefUseMeasured, 1);
    gSeen.corrected = m.Record();
  });
  EXPECT_FALSE(Chirp::ChirpSettings.RefElementUseRes) << "Measured Resistance";
  ExpectOneOverZ({"Rs + Rm || Cm, measured resistance", "", &ThreeElementY});
}

// "Log Compression" with factor 1.4: the result points average the bins
// j + 1 of ever wider groups (point 0 bin 1; point p >= 1 the bins after
// the last one taken up to round(1.4^p), at most 254), each result kind on
// its own; the X axis runs from log10(97.66 Hz) to log10(25 kHz) in
// log(Hz). Against the resistor reference each point is the group's mean of
// the cell's Admit(Y), Phase, Real(Y) and Imag(Y).
TEST_F(SimulatedChirpRoadTest, LogCompressionAveragesTheCellsBinsOverALogarithmicAxis) {
  MeasureCell([](Machinery& m) {
    Choose(ChirpDialog::kCorrection, Setup::Settings.ShownTraces + 3);
    Choose(ChirpDialog::kRefCorrection, 1);
    Choose(ChirpDialog::kRefUseResistor, 1);
    Choose(ChirpDialog::kRefResistor, kReference);
    Choose(ChirpDialog::kLogCompression, 1);
    Choose(ChirpDialog::kLogCompFactor, 1.4);
    gSeen.corrected = m.Record();
    Choose(ChirpDialog::kLogCompression, 0);
  });
  const Spectrum& s = gSeen.corrected;
  ASSERT_TRUE(s.recorded) << gSeen.notebook;
  const double f0 = 1.0 / (kPoints * kInterval);
  // The groups of bins (1-based), by the factor's powers.
  std::vector<std::pair<int32_t, int32_t>> groups{{1, 1}};
  for (int32_t p = 1, next = 2; next < kBins;  ++p) {
    const int32_t top = std::min(static_cast<int32_t>(std::lround(std::pow(1.4, p))), kBins - 1);
    groups.push_back({next, std::max(top, next - 1) + 1});
    next = std::max(top, next - 1) + 2;
  }
  ASSERT_EQ(s.admit.size(), groups.size());
  EXPECT_EQ(s.unit, "log(Hz)");
  EXPECT_NEAR(s.xStart, std::log10(f0), 1e-9);
  EXPECT_NEAR(s.xInterval, (std::log10(1.0 / (4 * kInterval)) - std::log10(f0)) / (groups.size() - 1), 1e-9);
  for (size_t p = 0; p < groups.size(); ++p) {
    double admit = 0, phase = 0, re = 0, im = 0;
    for (int32_t b = groups[p].first; b <= groups[p].second; ++b) {
      const std::complex<double> y = ThreeElementY(b * f0);
      admit += std::abs(y), phase += std::arg(y) * kDegrees, re += y.real(), im += y.imag();
    }
    const double k = groups[p].second - groups[p].first + 1;
    admit /= k, phase /= k, re /= k, im /= k;
    SCOPED_TRACE("point " + std::to_string(p) + ": bins " + std::to_string(groups[p].first) + ".." +
                 std::to_string(groups[p].second));
    EXPECT_NEAR(s.admit[p], admit, 0.05 * admit);
    EXPECT_NEAR(s.phase[p], phase, 3.0);
    EXPECT_NEAR(s.kinds[Chirp::KindRealY - Chirp::KindAvg][p], re, 0.05 * admit);
    EXPECT_NEAR(s.kinds[Chirp::KindImagY - Chirp::KindAvg][p], im, 0.05 * admit);
  }
}

// "Compute Spectroscopy of Marked Targets" on a recorded chirp whose
// sequence asks for no spectra: the series marked in the Replay tree, the
// Spectroscopy window's "Traces to create" boxes of the seven spectra on,
// the resistor reference in trace buffer 1 with "Given Resistance". The
// computation creates the seven result traces: Admit(Y), Phase, Real and
// Imag of Y, Real(Z), -Imag(Z) and |Z| of the cell within 5 % of |Y| (of
// |Z|); computed again, it updates them in place.
TEST_F(SimulatedChirpRoadTest, OfflineComputationCreatesThenUpdatesTheCellsSpectra) {
  static Spectrum again;
  again = {};
  MeasureCell([](Machinery& m) {
    Choose(ChirpDialog::kCorrection, Setup::Settings.ShownTraces + 3);
    Choose(ChirpDialog::kRefCorrection, 1);
    Choose(ChirpDialog::kRefUseResistor, 1);
    Choose(ChirpDialog::kRefResistor, kReference);
    gSeen.raw = m.Record();
    for (int32_t n = 0; n < 7; ++n) Choose(ChirpDialog::kCreateFirst + n, 1);
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    TreeProcs::NewSelection(series, false);
    TreeTools::MarkAllChildren(StimBase::State.DataFile, series, false);
    Tree::SetMark(series, true);
    ModDialog::Execute(ChirpDialog::Dialog, ChirpDialog::kCompute);
    gSeen.corrected = Machinery::Stored();
    ModDialog::Execute(ChirpDialog::Dialog, ChirpDialog::kCompute);
    again = Machinery::Stored();
  }, false);
  EXPECT_FALSE(gSeen.raw.recorded) << "no spectra while recording";
  const Spectrum& s = gSeen.corrected;
  ASSERT_TRUE(s.recorded) << gSeen.notebook;
  EXPECT_EQ(again.traces, s.traces) << "updated, not created again";
  const double f0 = 1.0 / (kPoints * kInterval);
  for (int32_t kind = Chirp::KindPhase; kind <= Chirp::KindImpZ; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const std::vector<float>& v = s.kinds[kind - Chirp::KindAvg];
    ASSERT_EQ(v.size(), static_cast<size_t>(kBins));
    EXPECT_EQ(again.kinds[kind - Chirp::KindAvg], v);
    for (int32_t j = 0; j < kBins; ++j) {
      const std::complex<double> y = ThreeElementY((j + 1) * f0);
      const std::complex<double> z = 1.0 / y;
      double want = 0, tolerance = 0.05 * std::abs(y);
      switch (kind) {
        case Chirp::KindPhase: want = std::arg(y) * kDegrees, tolerance = 3.0; break;
        case Chirp::KindAdmitY: want = std::abs(y); break;
        case Chirp::KindRealY: want = y.real(); break;
        case Chirp::KindImagY: want = y.imag(); break;
        case Chirp::KindRealZ: want = z.real(), tolerance = 0.05 * std::abs(z); break;
        case Chirp::KindImagZ: want = -z.imag(), tolerance = 0.05 * std::abs(z); break;
        default: want = std::abs(z), tolerance = 0.05 * std::abs(z); break;
      }
      EXPECT_NEAR(v[static_cast<size_t>(j)], want, tolerance) << "bin " << j + 1;
    }
  }
}


// The chirp as the stimulus plays it, bin k of its transform over that of
// the chirp the transform divides by: that chirp's bins 1 .. n/2 - 1 have
// one magnitude and the phase -360 k^2 / n degrees (the highest bin 1),
// and the chirp played has its first 2 sqrt(n) + 1 samples each the mean of
// itself and the next, which smooths its start. The bins whose turn of the
// chirp falls there (sample 2 k) come out a few percent off: 3 % low at
// bin 8, 4 % high at bin 22, with up to 4 degrees.
std::complex<double> PlayedChirpBin(int32_t k) {
  static std::vector<double> flat, played;
  if (flat.empty()) {
    flat.assign(kPoints, 0.0);
    for (int32_t i = 0; i < kPoints; ++i) {
      double v = std::cos(std::numbers::pi * i);
      for (int64_t b = 1; b < kPoints / 2; ++b)
        v += 2 * std::cos(2 * std::numbers::pi * static_cast<double>((b * i - b * b) % kPoints) / kPoints);
      flat[static_cast<size_t>(i)] = v;
    }
    played = flat;
    const auto smoothed = static_cast<int32_t>(2 * std::sqrt(static_cast<double>(kPoints)));
    for (int32_t i = 0; i <= smoothed; ++i)
      played[static_cast<size_t>(i)] = 0.5 * (played[static_cast<size_t>(i)] + played[static_cast<size_t>(i) + 1]);
  }
  std::complex<double> a = 0, b = 0;
  for (int32_t i = 0; i < kPoints; ++i) {
    const double at = static_cast<double>(int64_t{k} * i % kPoints) / kPoints;
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * at);
    a += flat[static_cast<size_t>(i)] * turn;
    b += played[static_cast<size_t>(i)] * turn;
  }
  return b / a;
}

// The impedance a current-clamp chirp gives at bin k (f = k / (n dt)) of
// the cell of three elements on the Vrl18 at 10 us with the voltage and
// the current monitor recorded. The words are a staircase of current
// levels, each held an interval from the moment it goes out; the current
// passes the interface's output filter (0.45 us) and the stimulus filter,
// off in current clamp (two stages of 0.5 us); the pipette potential is
// I Z (Rs passes the level as it stands, Cm integrates it), seen through
// the interface's input filter (1.1 us). The interface reads both monitors
// at one instant, one sample interval and its DA-to-AD delay d = 1.5 us
// before the end of the frame's first slot: with two inputs, slots of
// half an interval, that is half an interval and d before the frame's
// word goes out. Sampled there, each line of the staircase at
// g = f + m / dt comes back onto f with the held level's sin(x) / x and
// half an interval (x = pi g dt), the filters and Z at g, and its turn
// over the time from the word to the instant. The transform takes off
// what one output and one input would leave: the held level (x / sin x
// and half an interval at f), an instant d before the word, and the
// output and input filters as first-order stages; half an interval of the
// two inputs' instant and the stimulus filter stay in the result.
std::complex<double> CurrentClampImpedance(int32_t k) {
  constexpr double d = 1.5e-6, in = 1.1e-6, out = 0.45e-6, stimulus = 0.5e-6;
  auto stage = [](double tau, double g) { return 1.0 / std::complex<double>(1.0, 2 * std::numbers::pi * g * tau); };
  const double f = k / (kPoints * kInterval), read = -kInterval / 2 - d;
  std::complex<double> sampled = 0;
  for (int32_t m = -4000; m <= 4000; ++m) {
    const double g = f + m / kInterval, x = std::numbers::pi * g * kInterval;
    sampled += stage(out, g) * stage(stimulus, g) * stage(stimulus, g) / ThreeElementY(g) * stage(in, g) *
               (std::sin(x) / x) * std::polar(1.0, -x + 2 * std::numbers::pi * g * read);
  }
  const double w = 2 * std::numbers::pi * f, x = std::numbers::pi * k / kPoints;
  const std::complex<double> taken =
      std::polar(x / std::sin(x), w * kInterval / 2 + w * d) / stage(in, f) / stage(out, f);
  return sampled * taken * PlayedChirpBin(k);
}

// A spectroscopy chirp in current clamp (the Amplifier window's mode
// "C-Clamp") on the cell of three elements (no seal): 500 pA into
// Rs + Rm || Cm after 100 ms at 0 nA, in which the membrane (10 ms)
// settles from the switch; six chirps, the constant segment and three
// chirps skipped, so that the membrane's settling from the chirps' start
// (e^-1 of it a chirp of 10.24 ms) has fallen to a few percent before the
// three averaged; the voltage monitor recorded as the chirp's response and
// the current monitor beside it. The transfer function is then the cell's
// impedance Z: Imp|Z| and Phase are |Z| and arg Z, Real(Z) and -Imag(Z)
// its parts (the kind labelled "-Imag(Z)", as in voltage clamp), Admit(Y)
// 1 / |Z|, at every bin up to 2.7 kHz (28 bins) as the staircase, the
// interface's reading and the transform give it (CurrentClampImpedance):
// within 1 % and 0.5 degrees. Read half an interval off the frame's
// instant, the phase is 4 degrees off at 2.7 kHz. The current monitor shows
// the injected chirp of 500 pA.
TEST_F(SimulatedChirpTest, CurrentClampGivesTheCellsImpedance) {
  gShape.currentClamp = true;
  gShape.voltage = true;
  gShape.amplitude = 0.5;  // nA
  gShape.front = 0.1;  // 0 nA: the membrane (10 ms) settles after the switch
  gShape.chirps = 6;
  gShape.skip = 4;
  gFront = 0.0;
  gMeasure = [](Machinery& m) { gSeen.raw = m.Record(); };
  Run(File("cell.cell", ThreeElementCell()), true);
  ASSERT_TRUE(gSeen.window);
  const Spectrum& s = gSeen.raw;
  ASSERT_TRUE(s.recorded) << gSeen.notebook;
  ASSERT_EQ(s.admit.size(), static_cast<size_t>(kBins));
  double peak = 0;
  for (float i : s.voltage) peak = std::max(peak, std::fabs(static_cast<double>(i)));
  EXPECT_NEAR(peak, 500e-12, 10e-12) << "the injected current";
  double worstMagnitude = 0, worstPhase = 0;
  for (int32_t j = 0; j < 28; ++j) {
    const std::complex<double> z = CurrentClampImpedance(j + 1);
    const double magnitude = s.kinds[Chirp::KindImpZ - Chirp::KindAvg][j];
    worstMagnitude = std::max(worstMagnitude, std::fabs(magnitude / std::abs(z) - 1));
    worstPhase = std::max(worstPhase, std::fabs(s.phase[j] - std::arg(z) * kDegrees));
    SCOPED_TRACE("bin " + std::to_string(j + 1) + ", |Z| " + std::to_string(std::abs(z)) + " ohm, " +
                 std::to_string(std::arg(z) * kDegrees) + " degrees");
    EXPECT_NEAR(s.kinds[Chirp::KindImpZ - Chirp::KindAvg][j], std::abs(z), 0.01 * std::abs(z));
    EXPECT_NEAR(s.admit[j], 1 / std::abs(z), 0.01 / std::abs(z));
    EXPECT_NEAR(s.phase[j], std::arg(z) * kDegrees, 0.5);
    EXPECT_NEAR(s.kinds[Chirp::KindRealZ - Chirp::KindAvg][j], z.real(), 0.01 * std::abs(z));
    EXPECT_NEAR(s.kinds[Chirp::KindImagZ - Chirp::KindAvg][j], -z.imag(), 0.01 * std::abs(z));
    EXPECT_NEAR(s.kinds[Chirp::KindRealY - Chirp::KindAvg][j], (1.0 / z).real(), 0.01 / std::abs(z));
    EXPECT_NEAR(s.kinds[Chirp::KindImagY - Chirp::KindAvg][j], (1.0 / z).imag(), 0.01 / std::abs(z));
  }
  std::printf("current clamp: worst |Z| off %.2f %%, phase off %.2f degrees\n", 100 * worstMagnitude, worstPhase);
}

// ---- the pane's linear and exponential modes ----

// The unit chirp of the linear and exponential modes at time t (s) into a
// segment of duration T, from `start` to `end` Hz: the frequency rises
// from the lower to the higher one (linearly, or by a constant factor per
// second) and a down-sweep runs the up-sweep backwards in time.
double UnitChirp(uint8_t mode, double start, double end, double T, double t) {
  if (t < 0) return 0.0;  // the holding potential before the segment
  const double fl = std::min(start, end), fh = std::max(start, end);
  if (start > end) t = T - t;
  if (mode == Chirp::ModeLinear) return std::sin(2 * std::numbers::pi * (fl + 0.5 * (fh - fl) / T * t) * t);
  const double k = std::pow(fh / fl, 1 / T);
  return std::sin(2 * std::numbers::pi * fl / std::log(k) * (std::pow(k, t) - 1));
}

// A chirp of 2000 samples at 10 us (20 ms) and 20 mV in linear and in
// exponential mode, up and down between 100 Hz and 2 kHz, recorded on a
// 10 MOhm resistor: the current is V(t) / R, V(t) the holding (0 mV) plus
// the amplitude times the unit chirp, seen through the amplifier's and the
// interface's filters and delays, which at these frequencies lag it by a
// few tens of microseconds and lower it by at most 2 % (the stimulus
// filter's two 10.5 us stages at 2 kHz). The mode, the band and the
// amplitude are chosen in the Chirp Wave pane. These modes make no
// spectra: the pane takes "Use for Spectroscopy" off their channel, and
// its Done turns the sequence's chirp AD entries off.
TEST_F(SimulatedChirpTest, LinearAndExponentialChirpsDriveAResistorsCurrentAsVOverR) {
  constexpr double kR = 10e6, kA = 0.02;
  constexpr int32_t kSamples = 2000;
  const struct {
    const char* name;
    uint8_t mode;
    double start, end;
  } cases[] = {{"linear up", Chirp::ModeLinear, 100, 2000},
               {"linear down", Chirp::ModeLinear, 2000, 100},
               {"exponential up", Chirp::ModeExponential, 100, 2000},
               {"exponential down", Chirp::ModeExponential, 2000, 100}};
  const std::string cell = File("resistor.cell", "Resistor = 10e6\n");
  int32_t run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gShape = {c.mode, c.start, c.end, kA, 1, kSamples, false};
    gResultEntries = false;
    gFront = 0.0;  // 5 ms at the holding potential first: the current's zero
    gMeasure = [](Machinery& m) { gSeen.raw = m.Record(); };
    Run(cell, true, "chirp" + std::to_string(++run));
    ASSERT_TRUE(gSeen.window);
    const Spectrum& s = gSeen.raw;
    constexpr int32_t kFront = 500;
    ASSERT_EQ(s.current.size(), static_cast<size_t>(kFront + kSamples)) << gSeen.notebook;
    EXPECT_DOUBLE_EQ(s.dt, kInterval);
    // The zero: the mean current over the front segment's second half (the
    // pipette's offset against the bath, which the user has not cancelled).
    double zero = 0;
    for (int32_t i = kFront / 2; i < kFront; ++i) zero += s.current[static_cast<size_t>(i)];
    zero /= kFront / 2;
    // The lag that fits best, in steps of 0.25 us up to 100 us, and the
    // r.m.s. difference there, relative to A / R.
    const double T = kSamples * kInterval;
    double best = 1e9, lag = 0;
    for (double tau = 0; tau <= 100e-6; tau += 0.25e-6) {
      double sum = 0;
      for (int32_t i = 0; i < kSamples; ++i) {
        const double want = kA / kR * UnitChirp(c.mode, c.start, c.end, T, i * kInterval - tau);
        sum += std::pow(s.current[static_cast<size_t>(kFront + i)] - zero - want, 2);
      }
      const double rms = std::sqrt(sum / kSamples) / (kA / kR);
      if (rms < best) best = rms, lag = tau;
    }
    std::printf("%s: r.m.s. |I - V/R| %.2f %% of A/R at a lag of %.2f us\n", c.name, 100 * best, 1e6 * lag);
    EXPECT_LT(best, 0.03) << "lag " << lag;
    EXPECT_LT(lag, 60e-6);
    EXPECT_EQ(gSeen.notebook.find("Chirp:"), std::string::npos) << gSeen.notebook;
  }
  // The same chirp with the spectra asked for by chirp AD entries: the
  // pane's Done turns them off, and the sweep records the current alone.
  gShape = {Chirp::ModeLinear, 100, 2000, kA, 1, kSamples, false};
  gResultEntries = true;
  Run(cell, true, "spectra");
  EXPECT_EQ(gSeen.raw.current.size(), static_cast<size_t>(500 + kSamples)) << gSeen.notebook;
  EXPECT_EQ(gSeen.raw.traces, 1) << "no chirp trace";
  EXPECT_EQ(gSeen.notebook.find("Spectroscopy"), std::string::npos) << gSeen.notebook;
}

// What a sine of f held a sample interval a level and read at one instant
// gives as the current's magnitude over the voltage monitor's, the cell's
// |Y| divided out. Each line of the staircase at g = f + m / dt comes back
// onto f with the held level's sin(pi g dt) / (pi g dt), the command's
// filters (the stimulus filter's two 10.5 us stages, the Vrl18's 0.45 us
// output and 1.1 us input filters), turned by its phase over the
// time `after` (in intervals) from the level's middle to the instant; the
// current's besides with the cell's admittance there and the current path:
// filter 1 at 100 kHz on the five-pole board (a first-order input stage
// of 3920 ohm and 100 pF, two second-order stages) and the medium range's
// 0.0009 degrees per Hz.
double HeldAdmittanceRatio(double f, double after) {
  auto section = [](double a, double b, double g) {
    const std::complex<double> s(0, 2 * std::numbers::pi * g);
    return 1.0 / (1.0 + b * s + a * s * s);
  };
  std::complex<double> current = 0, voltage = 0;
  for (int32_t m = -2000; m <= 2000; ++m) {
    const double g = f + m / kInterval, x = std::numbers::pi * g * kInterval;
    const double held = std::sin(x) / x;
    const std::complex<double> command =
        section(0, 10.5e-6, g) * section(0, 10.5e-6, g) * section(0, 0.45e-6, g) * section(0, 1.1e-6, g);
    const std::complex<double> path = section(0, 3920 * 1e-10, g) *
                                      section(2430 * 18200 * 2.7e-10 * 5e-11, 5e-11 * (2430 + 18200), g) *
                                      section(4320 * 33200 * 1e-10 * 5e-11, 5e-11 * (4320 + 33200), g) *
                                      std::polar(1.0, -2 * std::numbers::pi * g * 0.0009 / 360);
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * m * after);
    current += held * command * ThreeElementY(g) * path * turn;
    voltage += held * command * turn;
  }
  return std::abs(current / voltage) / std::abs(ThreeElementY(f));
}

// "Correction Mode" set to a recorded data trace of the same sweep: the
// voltage monitor, recorded beside the current. The spectrum is then the
// current's over the potential's, I / V: the cell's admittance 1 / Z
// with the stimulus filter and the command's path divided out, at every
// bin in magnitude as far as the sampling lets it: the interface reads
// both monitors at one instant, its DA-to-AD delay (1.5 us on the Vrl18)
// before the middle of a level (with two inputs the words go out half an
// interval before the inputs' time), and there the staircase's images,
// which the stimulus filter lets through and the cell and filter 1 weigh
// otherwise on the current than on the potential, fold back onto each bin:
// |I/V| falls 9 % short of |1/Z| at 23.5 kHz, 1 % at 10 kHz
// (HeldAdmittanceRatio). Each bin within 3 % of that; the phase keeps the
// current path's lag behind the voltage monitor, small at the lowest bins.
// Without the correction the spectrum keeps the stimulus filter and is off
// by far more at the top.
TEST_F(SimulatedChirpTest, TheVoltageMonitorAsReferenceTraceGivesTheCellsAdmittance) {
  gShape.voltage = true;
  gMeasure = [](Machinery& m) {
    gSeen.raw = m.Record();
    Choose(ChirpDialog::kCorrection, 3);  // below "None" and "-": trace 2
    gSeen.correctionMode = Chirp::ChirpSettings.CorrectionMode;
    gSeen.corrected = m.Record();
    Choose(ChirpDialog::kCorrection, 0);
  };
  Run(File("cell.cell", ThreeElementCell()), true);
  ASSERT_TRUE(gSeen.window);
  EXPECT_EQ(gSeen.correctionMode, 2);
  const Spectrum& raw = gSeen.raw;
  const Spectrum& s = gSeen.corrected;
  ASSERT_TRUE(raw.recorded && s.recorded) << gSeen.notebook;
  ASSERT_EQ(s.voltage.size(), static_cast<size_t>(3 * kPoints)) << "the voltage monitor's trace";
  ASSERT_EQ(s.admit.size(), static_cast<size_t>(kBins));
  const double f0 = 1.0 / (kPoints * kInterval);
  double worst = 0, rawWorst = 0;
  for (int32_t j = 0; j < kBins; ++j) {
    const std::complex<double> y = ThreeElementY((j + 1) * f0);
    const double held = std::abs(y) * HeldAdmittanceRatio((j + 1) * f0, -1.5e-6 / kInterval);
    const double err = std::fabs(s.admit[j] - held) / held;
    worst = std::max(worst, err);
    rawWorst = std::max(rawWorst, std::fabs(raw.admit[j] - std::abs(y)) / std::abs(y));
    EXPECT_LE(err, 0.03) << "bin " << j + 1 << " at " << (j + 1) * f0 << " Hz: " << s.admit[j] << " S";
    // The phase lags by the current path's delay behind the voltage
    // monitor: less than 10 us.
    const double lag = std::arg(y) * kDegrees - s.phase[j];
    EXPECT_GE(lag, -0.5) << "bin " << j + 1;
    EXPECT_LE(lag, 360 * (j + 1) * f0 * 10e-6 + 0.5) << "bin " << j + 1;
  }
  std::printf("worst |I/V| off its held value %.2f %%, without the reference |1/Z| %.1f %%\n", 100 * worst,
              100 * rawWorst);
  EXPECT_GT(rawWorst, 0.1) << "without the reference the stimulus filter stays in";
  EXPECT_EQ(gSeen.notebook.find("Chirp: correction"), std::string::npos) << gSeen.notebook;
}


// ---- the spectra looked at and exported ----

// What the user met with the recorded spectra of a 10 MOhm resistor.
struct Looked {
  bool recorded = false;
  // Per result kind (Phase .. Imp|Z|), made the Replay target.
  struct Shown {
    int32_t kind = 0;
    int32_t held = -1;           // samples the display holds for it
    double xLeft = 0, xRight = 0;  // its X window
    int32_t inRange = 0;         // points of the spectrum within its Y range
    int32_t drawn = 0;           // of those, the ones with the trace colour at them
    std::vector<float> stored;   // its samples in the data file
    double xStart = 0, xInterval = 0;
    std::string unit;
    std::vector<std::string> labels;  // the texts drawn while it is shown
  };
  std::vector<Shown> shown;
  std::vector<std::string> alerts;
  std::vector<std::string> traceFile;   // "Export Trace" > "as ASCII file" of Admit(Y)
  std::vector<std::string> sweepFile;   // "Export" of the sweep
  std::vector<std::string> fullFile;    // "Export Full Sweep"
  double fullSeconds = 0;
  double pageAfter = 0;
  // The Oscilloscope's inked pixels on the screen after "Export", after
  // "Export Full Sweep" and after the sweep was shown again.
  int32_t inkedAfterExport = -1, inkedAfterFull = -1, inkedAfterReplay = -1;
  std::vector<std::string> labelsAfter;  // the X grid's label of the sweep shown afterwards
  std::vector<std::string> sweepLabels;  // the texts drawn when the sweep is shown
  bool control = false;                  // the Control window was there to click
  std::string notebook;
};
Looked gLooked;

// The file chooser answers with the name `gChosen` in the experiment's folder.
std::string gChosen;
bool ChooseAnswer(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (gChosen.empty()) return false;
  const size_t slash = gChosen.find_last_of('/');
  dialogtest::Choose(gChosen.substr(0, slash + 1), gChosen.substr(slash + 1))(d, itemHit);
  gChosen.clear();
  return false;
}

// The texts the display draws into its off-screen surface while `draw` runs.
template <typename Draw>
std::vector<std::string> SurfaceTexts(Draw draw) {
  Graphics::GraphicsWindow* surface = Display::GetOffScreenSurface();
  if (surface == nullptr || surface->offscreenPixels == nullptr) return {};
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(surface->offscreenPixels);
  ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitTypes::Rect{0, 0, 2000, 2000});
  ToolkitDraw::SetPort(saved);
  draw();
  ToolkitDraw::SetPort(surface->offscreenPixels);
  ToolkitDraw::ClosePicture();
  ToolkitDraw::SetPort(saved);
  std::vector<std::string> texts = pic != nullptr ? DrawnTexts::OfPicture(pic->data) : std::vector<std::string>{};
  ToolkitDraw::KillPicture(pic);
  return texts;
}

// A click on an item of a window, through the main loop.
void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Screen::Middle(d, *DialogTypes::ItemOf(d, item)));
  Screen::Drain();
}

// The pixels of the Oscilloscope's drawing area on the screen that are not
// white, once the events pending are handled.
int32_t Inked() {
  Screen::Drain();
  Graphics::GraphicsWindow* w = Display::GetOnScreenWindow();
  if (w == nullptr) return -1;
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(OsciDialog::Dialog.macWindow);
  int32_t n = 0;
  for (int v = w->top + 1; v < w->bottom; ++v)
    for (int h = w->left + 1; h < w->right; ++h) n += ToolkitDraw::GetPixel32(port, h, v) != 0xFFFFFFu;
  return n;
}

// The chirp sequence's button in the Control window (the pool's first and
// only sequence), the series run to its end on the rig's clock; the
// spectrum stored with it.
Spectrum RecordFromTheControlWindow() {
  gLooked.control = simwin::RecordTheFirstSequenceFromTheControlWindow(&ClickIn);
  if (!gLooked.control) return {};
  return Machinery::Stored();
}

// The Export settings of an ASCII file of the selected sweep's traces,
// with headers, a ", " between fields and no questions asked.
void SweepAsAscii() {
  Setup::Settings.ExportTarget = 0;
  Setup::Settings.ExportSweep = true;
  Setup::Settings.ExportStimulus = false;
  Setup::Settings.ExportOnline = 0;
  Setup::Settings.ASCIIHeaders = true;
  Setup::Settings.ScientUnits = true;
  Strings::Assign(Setup::Settings.ASCIISeparator, ", ");
  StimBase::State.ShowAlerts = false;
  ExpBase::AutoOverwrite = true;
}

bool LookAtTheSpectra() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gRig = &VrlSim::Get();
  PlayEntry(138, 7);
  PlayReal(142, 0.0);
  PlayEntry(191, 2);
  PlayEntry(133, 0);
  Machinery m;
  if (!m.Up(true)) {
    gLooked.notebook = NotebookText();
    m.Down();
    gRig = nullptr;
    CloseWindow();
    return true;
  }
  Choose(ChirpDialog::kCorrection, 0);  // "None"
  Setup::Settings.GridMode = 1;         // "Grid + Labels"
  gLooked.recorded = RecordFromTheControlWindow().recorded;
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = Tree::Get(root, Tree::Entries(root));
  auto* series = static_cast<Vivero::SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
  auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1));
  Vivero::TraceRecord* admittance = nullptr;
  for (int32_t n = 1; sweep != nullptr && n <= Tree::Entries(sweep); ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (!Chirp::IsChirpTrace(t) || t->SourceNumber == Chirp::KindAvg) continue;
    if (t->SourceNumber == Chirp::KindAdmitY) admittance = t;
    Looked::Shown s;
    s.kind = t->SourceNumber;
    s.xStart = t->XStart;
    s.xInterval = t->XInterval;
    s.unit = Strings::ToStd(Strings::CStr(t->XUnit));
    s.stored.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
    if (!s.stored.empty()) Display::ReadSamples(sweep, t, 0, t->DataPoints, s.stored.data(), true);
    // The trace made the target and shown afresh (as after opening the
    // file): alone, labelling its own axes.
    Setup::Settings.TraceRGB[t->TraceCount] = {65535, 0, 0};
    Display::Last.Valid = false;
    TreeProcs::NewSelection(t, false);
    s.labels = SurfaceTexts([] { TreeProcs::ShowTarget(); });
    const StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[t->TraceCount];
    s.held = e.Trace == t ? t->DataCount : -1;
    s.xLeft = e.XLeft;
    s.xRight = e.XRight;
    // Each stored point where the display's scaling puts it: the trace's
    // colour within a pixel of it.
    Graphics::GraphicsWindow* surface = Display::GetOffScreenSurface();
    for (size_t j = 0; surface != nullptr && j < s.stored.size(); ++j) {
      Graphics::SetScaling(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
      if (!(s.stored[j] >= std::min(e.YBottom, e.YTop) && s.stored[j] <= std::max(e.YBottom, e.YTop))) continue;
      ++s.inRange;
      int32_t h = 0, v = 0;
      Graphics::WindowToLocal(surface, static_cast<double>(j) * t->XInterval, s.stored[j], h, v);
      bool near = false;
      for (int dv = -1; dv <= 1 && !near; ++dv)
        for (int dh = -1; dh <= 1 && !near; ++dh)
          near = ToolkitDraw::GetPixel32(surface->offscreenPixels, static_cast<int16_t>(h + dh),
                                         static_cast<int16_t>(v + dv)) == 0xFF0000u;
      s.drawn += near ? 1 : 0;
    }
    gLooked.shown.push_back(s);
  }
  // The whole sweep shown: the recorded current over time first, then the
  // spectra.
  if (sweep != nullptr) {
    Display::Last.Valid = false;
    TreeProcs::NewSelection(sweep, false);
    gLooked.sweepLabels = SurfaceTexts([] { TreeProcs::ShowTarget(); });
  }
  // "Export Trace" > "as ASCII file" of the admittance trace.
  ToolkitDialogs::SetResponder(&ChooseAnswer, nullptr);
  Alert::ClearMessages();
  if (admittance != nullptr) {
    TreeProcs::NewSelection(admittance, false);
    gChosen = gDataFile + "_admit.asc";
    TreeProcs::ExportTrace(1);
    gLooked.traceFile = exporttest::ReadLines(gDataFile + "_admit.asc");
  }
  // The sweep's ASCII export through "Export", then "Export Full Sweep".
  SweepAsAscii();
  if (sweep != nullptr) {
    TreeProcs::NewSelection(sweep, false);
    EXPECT_TRUE(Export::DoExport());
    gLooked.sweepFile = exporttest::ReadLines(gDataFile + ".asc");
    gLooked.inkedAfterExport = Inked();
    std::filesystem::remove(gDataFile + ".asc");
    const auto begun = std::chrono::steady_clock::now();
    StimBase::State.ExportFull = true;
    EXPECT_TRUE(Export::DoExport());
    StimBase::State.ExportFull = false;
    gLooked.fullSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    gLooked.fullFile = exporttest::ReadLines(gDataFile + ".asc");
    gLooked.pageAfter = StimBase::State.PageNumber;
    gLooked.inkedAfterFull = Inked();
    // The sweep shown again: its time axis.
    Display::Last.Valid = false;
    TreeProcs::NewSelection(sweep, false);
    gLooked.labelsAfter = SurfaceTexts([&] { TreeProcs::ShowTarget(); });
    gLooked.inkedAfterReplay = Inked();
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  gLooked.alerts = Alert::Messages();
  gLooked.notebook = NotebookText();
  if (gLooked.control) ControlDialog::Shutdown();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// The columns of an ASCII export block whose title line names
// `title`: the rows below it (fields split at ", ").
std::vector<std::vector<std::string>> Rows(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = exporttest::SplitFields(line);
    if (f.size() < 3 || f[0].empty() || f[0].front() == '"' || f[0].rfind("Sweep_", 0) == 0) continue;
    rows.push_back(f);
  }
  return rows;
}

double Number(const std::string& field) {
  const size_t a = field.find_first_not_of(' ');
  if (a == std::string::npos) return std::nan("");
  return std::stod(field.substr(a));
}

// The rows of the Admit(Y) spectrum in an export: its frequency and value.
std::vector<std::pair<double, double>> AdmittanceRows(const std::vector<std::string>& lines) {
  int32_t column = -1;
  for (const std::string& line : lines) {
    if (line.rfind("\"Index\"", 0) != 0) continue;
    const std::vector<std::string> titles = exporttest::SplitFields(line);
    for (size_t k = 0; k < titles.size(); ++k)
      if (titles[k].find("Admit(Y)") != std::string::npos) column = static_cast<int32_t>(k);
    break;
  }
  std::vector<std::pair<double, double>> rows;
  if (column < 1) return rows;
  for (const std::vector<std::string>& r : Rows(lines)) {
    if (static_cast<int32_t>(r.size()) <= column) continue;
    const double f = Number(r[static_cast<size_t>(column - 1)]);
    if (!std::isnan(f)) rows.emplace_back(f, Number(r[static_cast<size_t>(column)]));
  }
  return rows;
}

// A 10 MOhm resistor: admittance 1/R = 100 nS at every frequency, phase 0,
// where the amplifier's filters (100 kHz) do not yet act.
constexpr double kResistor = 10e6;
// The spectroscopy chirp's smoothed start departs from the flat spectrum the
// transform assumes by a few percent per bin (as in the tests above).
// The raw spectrum keeps the amplifier's filters: up to 2.9 kHz (30 bins)
// they take less than that.
constexpr double kFlat = 0.05;
constexpr int32_t kFlatBins = 30;

// The " X: " step labels among drawn texts: their value (the engineering
// prefix applied) and unit.
struct XLabel {
  double value = 0;
  std::string unit;
};
std::vector<XLabel> XLabels(const std::vector<std::string>& texts) {
  std::vector<XLabel> labels;
  for (const std::string& t : texts) {
    const size_t at = t.find(" X: ");
    if (at == std::string::npos) continue;
    std::string rest = t.substr(at + 4);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    size_t used = 0;
    XLabel l;
    try {
      l.value = std::stod(rest, &used);
    } catch (...) {
      continue;
    }
    std::string unit = rest.substr(used);
    while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    const std::string prefixes = "fpnumkMG";
    const double scales[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9};
    const size_t p = unit.size() > 1 ? prefixes.find(unit.front()) : std::string::npos;
    if (p != std::string::npos) {
      l.value *= scales[p];
      unit.erase(0, 1);
      while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    }
    l.unit = unit;
    labels.push_back(l);
  }
  return labels;
}

TEST_F(SimulatedChirpTest, TheSpectraOfAResistorShowAndExportOverFrequency) {
  gDataFile = folder + "spectra";
  gLooked = {};
  StartWithCell(File("reference.cell", "Resistor = 10e6\n"), &LookAtTheSpectra);
  EXPECT_TRUE(gLooked.control) << "recorded from the Control window";
  ASSERT_TRUE(gLooked.recorded) << gLooked.notebook;
  const double f0 = 1.0 / (kPoints * kInterval);
  ASSERT_EQ(gLooked.shown.size(), 7u) << "Phase, Admit(Y), Real(Y), Imag(Y), Real(Z), -Imag(Z), Imp|Z|";
  for (const Looked::Shown& s : gLooked.shown) {
    SCOPED_TRACE("kind " + std::to_string(s.kind));
    ASSERT_EQ(s.stored.size(), static_cast<size_t>(kBins));
    EXPECT_EQ(s.unit, "Hz");
    EXPECT_DOUBLE_EQ(s.xStart, f0);
    EXPECT_DOUBLE_EQ(s.xInterval, f0);
    // The Oscilloscope holds all its points and spans its band.
    EXPECT_EQ(s.held, kBins);
    EXPECT_NEAR(s.xLeft, 0.0, 1e-9);
    EXPECT_NEAR(s.xRight, kBins * f0, 1e-6 * kBins * f0);
    EXPECT_GE(s.drawn, s.inRange * 9 / 10) << "the spectrum's points are drawn";
    // Shown alone, its X axis is labelled in Hz, nothing in seconds.
    const std::vector<XLabel> x = XLabels(s.labels);
    ASSERT_FALSE(x.empty()) << testing::PrintToString(s.labels);
    for (const XLabel& l : x) {
      EXPECT_EQ(l.unit, "Hz") << testing::PrintToString(s.labels);
    }
    if (s.kind == Chirp::KindAdmitY) {
      EXPECT_GE(s.inRange, kBins / 2) << "the admittance lies within its default Y range";
    }
  }
  // Admit(Y) of the resistor: 1/R where the chain is flat.
  const Looked::Shown* admit = nullptr;
  for (const Looked::Shown& s : gLooked.shown)
    if (s.kind == Chirp::KindAdmitY) admit = &s;
  ASSERT_NE(admit, nullptr);
  for (int32_t j = 0; j < kFlatBins; ++j) {
    EXPECT_NEAR(admit->stored[static_cast<size_t>(j)], 1.0 / kResistor, kFlat / kResistor) << j;
  }

  // The whole sweep shown: the recorded current labels the grid's X step
  // in seconds; each spectrum labels the same grid step over its own band,
  // in Hz: the step's fraction of the time page times kBins x f0 (4 ms of
  // 30.72 ms over 24.9 kHz: 3.24 kHz).
  {
    const std::vector<XLabel> x = XLabels(gLooked.sweepLabels);
    std::vector<XLabel> seconds, hertz;
    for (const XLabel& l : x) (l.unit == "s" ? seconds : hertz).push_back(l);
    ASSERT_EQ(seconds.size(), 1u) << testing::PrintToString(gLooked.sweepLabels);
    // Every spectrum whose Y step label finds room in the window (the
    // slots run left to right) has its X step beside it.
    size_t yLabels = 0;
    for (const std::string& t : gLooked.sweepLabels) yLabels += t.find(" Y: ") != std::string::npos ? 1 : 0;
    ASSERT_GE(yLabels, 2u) << testing::PrintToString(gLooked.sweepLabels);
    ASSERT_EQ(hertz.size(), yLabels - 1) << testing::PrintToString(gLooked.sweepLabels);
    const double page = 3 * kPoints * kInterval;  // the sweep's three chirps fill the page
    for (const XLabel& l : hertz) {
      EXPECT_EQ(l.unit, "Hz");
      EXPECT_NEAR(l.value, seconds[0].value / page * kBins * f0, 0.01 * l.value);
    }
  }

  // "Export Trace" > "as ASCII file": one value a line, every point.
  EXPECT_TRUE(gLooked.alerts.empty()) << gLooked.alerts.front();
  ASSERT_EQ(gLooked.traceFile.size(), static_cast<size_t>(kBins));
  for (int32_t j = 0; j < kBins; ++j) {
    const double y = Number(gLooked.traceFile[static_cast<size_t>(j)]);
    EXPECT_NEAR(y, admit->stored[static_cast<size_t>(j)], 1e-5 * std::fabs(admit->stored[static_cast<size_t>(j)])) << j;
    if (j < kFlatBins) {
      EXPECT_NEAR(y, 1.0 / kResistor, kFlat / kResistor) << j;
    }
  }

  // The sweep's ASCII export: the frequency and admittance columns hold
  // f0 .. kBins x f0 and 1/R.
  auto expectSweep = [&](const std::vector<std::string>& lines, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::pair<double, double>> rows = AdmittanceRows(lines);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kBins)) << "a spectrum's rows end with its points";
    for (int32_t j = 0; j < kBins; ++j) {
      const auto [f, y] = rows[static_cast<size_t>(j)];
      EXPECT_NEAR(f, (j + 1) * f0, 1e-4 * (j + 1) * f0) << j;
      EXPECT_NEAR(y, admit->stored[static_cast<size_t>(j)], 1e-5 * std::fabs(admit->stored[static_cast<size_t>(j)])) << j;
      if (j < kFlatBins) {
        EXPECT_NEAR(y, 1.0 / kResistor, kFlat / kResistor) << j;
      }
    }
  };
  expectSweep(gLooked.sweepFile, "Export");
  expectSweep(gLooked.fullFile, "Export Full Sweep");
  EXPECT_LT(gLooked.fullSeconds, 20.0) << "the full sweep pages as far as its time traces reach";
  // The Oscilloscope shows the sweep after each export as it does when the
  // sweep is shown again, not an empty window.
  EXPECT_GT(gLooked.inkedAfterReplay, 0);
  EXPECT_EQ(gLooked.inkedAfterExport, gLooked.inkedAfterReplay) << "after \"Export\"";
  EXPECT_EQ(gLooked.inkedAfterFull, gLooked.inkedAfterReplay) << "after \"Export Full Sweep\"";
  EXPECT_EQ(gLooked.pageAfter, 1.0);
  // Afterwards the sweep's time axis, the grid's (the first X label), is
  // labelled in seconds as before the exports.
  const std::vector<XLabel> after = XLabels(gLooked.labelsAfter);
  ASSERT_FALSE(after.empty()) << testing::PrintToString(gLooked.labelsAfter);
  EXPECT_EQ(after.front().unit, "s") << testing::PrintToString(gLooked.labelsAfter);
  EXPECT_EQ(XLabels(gLooked.sweepLabels).front().value, after.front().value);
}

// What the chirp's sweep exports in the session that recorded it, after
// the experiment was closed and opened again, and after it was merged into
// another experiment: the lines of the ASCII file "Export" writes with the
// sweep selected in the Replay window.
struct ReadBack {
  bool recorded = false;
  std::vector<std::string> session, reopened, merged;
};
ReadBack gReadBack;

// The first sweep of the open experiment's last series.
Vivero::SweepRecord* LastSweep() {
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = root != nullptr ? Tree::Get(root, Tree::Entries(root)) : nullptr;
  void* series = group != nullptr ? Tree::Get(group, Tree::Entries(group)) : nullptr;
  return series != nullptr ? static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1)) : nullptr;
}

std::vector<std::string> ExportedSweep(const std::string& experiment) {
  Vivero::SweepRecord* sweep = LastSweep();
  if (sweep == nullptr) return {};
  SweepAsAscii();
  std::filesystem::remove(experiment + ".asc");
  TreeProcs::NewSelection(sweep, false);
  EXPECT_TRUE(Export::DoExport());
  return exporttest::ReadLines(experiment + ".asc");
}

void RecordReopenAndMerge(Machinery& m) {
  gReadBack.recorded = m.Record().recorded;
  if (!gReadBack.recorded) return;
  gReadBack.session = ExportedSweep(gDataFile);
  // Closed (its trees stored) and opened again.
  // (The Replay window shows each experiment opened.)
  FileIO::CloseFiles(true);
  if (!FileIO::OpenFiles(true, false, 5, true)) return;
  StimBase::State.DataFile.TreeView = &m.view;
  gReadBack.reopened = ExportedSweep(gDataFile);
  // A new experiment, and File > Merge... of the chirp's.
  const std::string other = gDataFile + "_into";
  if (!m.OpenExperiment(other, 2, "Merged")) return;
  StimBase::State.DataFile.TreeView = &m.view;
  ToolkitDialogs::SetResponder(&ChooseAnswer, nullptr);
  gChosen = gDataFile + ".dat";
  FileIO::DoMerge();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  gReadBack.merged = ExportedSweep(other);
}

TEST_F(SimulatedChirpTest, TheSpectraReadBackFromTheFileExportAsRecorded) {
  gReadBack = {};
  gMeasure = &RecordReopenAndMerge;
  Run(File("reference.cell", "Resistor = 10e6\n"), true, "readback");
  ASSERT_TRUE(gReadBack.recorded) << gSeen.notebook;
  const double f0 = 1.0 / (kPoints * kInterval);
  const std::vector<std::pair<double, double>> session = AdmittanceRows(gReadBack.session);
  ASSERT_EQ(session.size(), static_cast<size_t>(kBins)) << gReadBack.session.size() << " lines";
  for (int32_t j = 0; j < kBins; ++j) {
    EXPECT_NEAR(session[static_cast<size_t>(j)].first, (j + 1) * f0, 1e-4 * (j + 1) * f0) << j;
  }
  const struct {
    const char* how;
    const std::vector<std::string>& lines;
  } cases[] = {{"opened again", gReadBack.reopened}, {"merged", gReadBack.merged}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EXPECT_TRUE(AdmittanceRows(c.lines) == session) << c.lines.size() << " lines";
    // every column of every row as in the session's export
    EXPECT_TRUE(Rows(c.lines) == Rows(gReadBack.session));
  }
  EXPECT_EQ(gSeen.notebook.find("rror"), std::string::npos) << gSeen.notebook;
}

}  // namespace
using namespace simulatedchirptest;
