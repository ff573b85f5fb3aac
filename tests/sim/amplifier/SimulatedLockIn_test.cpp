// The lock-in on the "-SIMULATE" rig as a user measures a cell with it: the
// program's simulated start with a cell file (the model 10 Plus 'Q' board
// on the Vrl18, the cell sealed on cell), automatic C-fast from the
// Amplifier window on the sealed pipette, the zap that breaks in, then a
// protocol's series of a Sine + DC lock-in sequence (20 mV at -60 mV) at
// 0.5, 1 and 2 kHz with the default Calculated calibration, before and after
// the window's automatic C-slow. The recorded Cm and Rs must be the cell's.
// And automatic C-fast on cell alone, on pipettes of several C and time
// constants. And the README's lock-in steps through the windows: the
// stimulus editor's sine panel and its input lists, then a series.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "lockin/LockInPgf.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using namespace amplwin;
using namespace simrig;
using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::TraceRecord;

constexpr double kFrequencies[] = {500.0, 1000.0, 2000.0};

// One lock-in series: what it recorded.
struct Result {
  double hz = 0;
  bool cslow = false;  // after the automatic C-slow
  double cm = 0, gs = 0, gm = 0;
  bool recorded = false;
};

// What one run of the program saw.
struct LockInSeen {
  bool window = false, brokenIn = false;
  double cfast = 0, cfastTau = 0, cslow = 0, rseries = 0;
  double cfastAgain = 0, cfastTauAgain = 0;  // a second C-fast press
  std::vector<Result> results;
  std::string notebook;
};
LockInSeen gLockInSeen;

// The program's sweep machinery, the pool of lock-in sequences (one per
// frequency, "LockIn <Hz>"), an experiment file and an empty protocol.
struct LockInMachinery : RigSession {
  bool Up(const std::string& dataFile, double interval) {
    if (!RigSession::Up(false)) return false;

    // The lock-in: Sine + DC with the default (Calculated) calibration.
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.WriteFlag = true;
    s.AmplType = 2;  // the model 10 Plus
    // The calculation's fixed -3 degrees of the model 10 Plus has no
    // counterpart in the simulated board's current path: the manual phase
    // shift gives it back.
    s.ManualPhaseShift = 3.0;

    if (!NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    for (double hz : kFrequencies) {
      auto* seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
      Strings::AssignStd(seq->EntryName, "LockIn " + std::to_string(static_cast<int>(hz)));
      seq->NumberSweeps = 1;
      seq->SampleInterval = interval;
      seq->NoStartWait = true;
      seq->Checking = true;
      seq->LockInWaves = true;
      auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
      ch->DacKind = 1;
      ch->DacChannel = q.StimDac;
      ch->Holding = -0.06;
      ch->AdcKind = 1;
      ch->AdcChannel = q.ImonAdc;
      ch->DoWrite = true;
      ch->CompressionFactor = 1;
      ch->OwnSegTime = true;
      ch->LeakSize = 1.0;
      ch->LinkedChannel = 1;
      ch->StimToDacFlags = StimGen::ApplyStimScale | 8;  // through the stimulus scale; the lock-in's sine
      Strings::Assign(ch->AdcUnit, "A");
      ch->SineWave = true;
      ch->SineKind = 2;
      ch->SineCycle = 1 / hz;
      ch->SineAmplitude = 0.02;
      ch->LockInAverage = 1;
      ch->LockInSkip = 2;
      // 20 ms of sine: ten cycles at 0.5 kHz, forty at 2 kHz
      const struct {
        uint8_t cls;
        double duration;
      } segments[] = {{Stim::Constant, 0.005}, {Stim::Sine, 0.02}, {Stim::Constant, 0.002}};
      for (const auto& g : segments) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
        seg->SegmentClass = g.cls;
        seg->StoreKind = Stim::Stored;
        seg->Voltage = -0.06;
        seg->Duration = g.duration;
        seg->DeltaVFactor = 1.0;
        seg->DeltaTFactor = 1.0;
      }
      for (int16_t kind : {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS, LockIn::KindDC}) {
        auto* e = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
        e->AdcKind = 4;
        e->AdcChannel = kind;
        e->LinkedChannel = 1;
        e->DoWrite = true;
        e->CompressionMode = 1;
        e->CompressionFactor = static_cast<int32_t>(std::lround(1 / (hz * interval)));  // a point per cycle
        Strings::Assign(e->AdcUnit, kind == LockIn::KindCM ? "F" : "S");
      }
    }
    return OpenExperiment(dataFile, 2, "Measure");
  }

  void Down() {
    RigSession::Down();
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
  }

  // A protocol of one Series event of `sequence`, run to its end on the
  // rig's clock; the sweep's current trace.
  const TraceRecord* Series(const std::string& sequence) {
    ClearProtocol();
    ProtBase::EventRecord* e = Add(ProtBase::Series);
    Strings::AssignStd(e->Params.Sequence.SequenceName, sequence);
    ProtASCII::EventToString(*e);
    if (!RunProtocol(30.0)) return nullptr;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    return static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
  }
};

std::string gLockInDataFile;
double gInterval = 1e-5;


void MeasureAll(LockInMachinery& m, bool cslow) {
  for (double hz : kFrequencies) {
    Result r;
    r.hz = hz;
    r.cslow = cslow;
    const TraceRecord* t = m.Series("LockIn " + std::to_string(static_cast<int>(hz)));
    if (t != nullptr) {
      r.recorded = true;
      r.cm = t->LockInCM;
      r.gs = t->LockInGS;
      r.gm = t->LockInGM;
    }
    gLockInSeen.results.push_back(r);
  }
}

// The user's way: C-fast on the sealed pipette, the zap, the lock-in
// series, C-slow, the series again.
bool LockInEditionStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gLockInSeen.window = true;
  gRig = &VrlSim::Get();

  PlayReal(142, -0.06);
  Click(169);  // C-fast
  gLockInSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gLockInSeen.cfastTau = Q9Types::State.CFastTau;
  StimSeal::Zap();
  gLockInSeen.brokenIn = !AmplCell::OnCell();

  LockInMachinery m;
  if (!m.Up(gLockInDataFile, gInterval)) {
    std::printf("machinery not up: %s\n", NotebookText().c_str());
  } else {
    MeasureAll(m, false);
    Click(175);  // C-slow
    gLockInSeen.cslow = Q9Types::State.CSlow;
    gLockInSeen.rseries = Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0;
    MeasureAll(m, true);
  }
  gLockInSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// Automatic C-fast from the Amplifier window on the sealed pipette alone,
// twice (the second press starts from the first one's values).
bool CFastOnlyStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gLockInSeen.window = true;
  PlayReal(142, -0.06);
  Click(169);
  gLockInSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gLockInSeen.cfastTau = Q9Types::State.CFastTau;
  Click(169);
  gLockInSeen.cfastAgain = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gLockInSeen.cfastTauAgain = Q9Types::State.CFastTau;
  gLockInSeen.brokenIn = !AmplCell::OnCell();
  CloseWindow();
  return true;
}

// ---- the README's lock-in steps through the windows ----

// What the README's way recorded.
struct ReadmeSeen {
  bool window = false, brokenIn = false, editor = false, panel = false;
  double cslow = 0, rseries = 0;
  std::vector<std::string> inputs;  // the rows' inputs as the editor shows them
  bool recorded = false;
  double cm = 0, gs = 0;
  std::vector<std::string> lines;  // the Notebook's lock-in lines
  std::string notebook;
};
ReadmeSeen gReadme;

using Point = ToolkitTypes::Point;
DialogTypes::DialogItem& EditorItem(DialogTypes::DialogRecord& d, int32_t n) { return *DialogTypes::ItemOf(d, n); }
// A click on an item of a window, through the main loop.
void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Screen::Middle(d, EditorItem(d, item)));
  Screen::Drain();
}
// A press on a list item, the mouse moved through `path` (each point held
// `ticks[i]` before the next), released at the last point.
void PopUpGesture(DialogTypes::DialogRecord& d, int32_t item, const std::vector<Point>& path,
                  const std::vector<uint32_t>& ticks) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
  uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(Screen::Middle(d, EditorItem(d, item)), 0, t);
  for (size_t i = 0; i < path.size(); ++i) {
    t += i < ticks.size() ? ticks[i] : 5;
    ToolkitEvents::PostMouseMove(path[i], t);
  }
  ToolkitEvents::PostMouseUp(path.back(), 0, t + 5);
  Screen::Drain();
}
// A value typed into a panel's number field, as the framework stores it.
void PanelValue(DialogTypes::DialogRecord& d, int32_t item, double value) {
  if (d.helpProc(item)) return;
  ModDialog::StoreItemValue(d, item, d.lastValue, false);
  (void)DialogTypes::StoreReal(EditorItem(d, item), value);
  ModDialog::LastSelectedItem = item;
  ModDialog::Execute(d, item);
}

// The README's steps on the simulated rig: C-fast on the sealed pipette,
// the zap that breaks in (the procedure of the Amplifier window's "Zap")
// and the window's C-slow on the cell; in the stimulus editor a
// sequence of -60 mV holding with a 20 ms sine segment gets "Use as LockIn
// Sinewave" (1 kHz, 20 mV) in the panel of its "Sine Wave" button; three
// channel rows get "LockIn_CM", "LockIn_GM" and "LockIn_GS" from their
// input lists (69 entries, taller than the screen: the lock-in entries lie
// below it until the list is scrolled by resting on its lower arrow area);
// a series is recorded.
bool ReadmeStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gReadme.window = true;
  gRig = &VrlSim::Get();
  PlayReal(142, -0.06);
  Click(169);  // C-fast on the sealed pipette
  StimSeal::Zap();
  gReadme.brokenIn = !AmplCell::OnCell();
  Click(175);  // C-slow
  gReadme.cslow = Q9Types::State.CSlow;
  gReadme.rseries = Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0;

  LockInMachinery m;
  if (!m.Up(gLockInDataFile, gInterval)) {
    gReadme.notebook = NotebookText();
    m.Down();
    gRig = nullptr;
    CloseWindow();
    return true;
  }
  // The lock-in as the README sets it: Sine + DC, the default (Calculated)
  // calibration, no manual phase shift, the Notebook line of each sweep.
  LockInCalc::LockInPtr->ManualPhaseShift = 0.0;
  // The user's sequence: holding, a sine segment, holding, recorded from
  // the current monitor; no lock-in yet.
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  auto* seq = static_cast<StimulationRecord*>(Tree::Create(m.stimTree, PgfBase::PgfPoolRoot));
  Strings::AssignStd(seq->EntryName, "Readme");
  seq->NumberSweeps = 1;
  seq->SampleInterval = gInterval;
  seq->NoStartWait = true;
  seq->Checking = true;
  auto* ch = static_cast<ChannelRecord*>(Tree::Create(m.stimTree, seq));
  ch->DacKind = 1;
  ch->DacChannel = q.StimDac;
  ch->Holding = -0.06;
  ch->AdcKind = 1;
  ch->AdcChannel = q.ImonAdc;
  ch->DoWrite = true;
  ch->CompressionFactor = 1;
  ch->LeakSize = 1.0;
  ch->LinkedChannel = 1;
  ch->StimToDacFlags = StimGen::ApplyStimScale;
  ch->SineCycle = 0.02;
  ch->SineAmplitude = 0.01;
  ch->LockInAverage = 1;
  ch->LockInSkip = 1;
  ch->RelevantXSegment = 1;
  ch->RelevantYSegment = 1;
  Strings::Assign(ch->AdcUnit, "A");
  const struct {
    uint8_t cls;
    double duration;
  } segments[] = {{Stim::Constant, 0.005}, {Stim::Sine, 0.02}, {Stim::Constant, 0.002}};
  for (const auto& g : segments) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(m.stimTree, ch));
    seg->SegmentClass = g.cls;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = -0.06;
    seg->Duration = g.duration;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
  }

  // Three more channel rows, no output and no input yet.
  for (int i = 0; i < 3; ++i) {
    auto* row = static_cast<ChannelRecord*>(Tree::Create(m.stimTree, seq));
    row->DacKind = 0;
    row->AdcKind = 0;
    row->LinkedChannel = 1;
    row->CompressionFactor = 1;
    row->RelevantXSegment = 1;
    row->RelevantYSegment = 1;
    for (int k = 0; k < 3; ++k) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(m.stimTree, row));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
  }

  // The stimulus editor on it.
  Setup::Settings.PgfShow = true;
  Setup::Settings.PgfLeft = 100;
  Setup::Settings.PgfTop = 60;
  gReadme.editor = PgfDialog::Initialize();
  if (gReadme.editor) {
    DialogTypes::DialogRecord& e = PgfDialog::Dialog;
    ModDialog::BringToFront(e);
    ModDialog::DialogPtr = &e;
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = Tree::Entries(PgfBase::PgfPoolRoot);
    PgfBase::ChnScrollOffset = 0;
    PgfBase::ActiveChnIndex = 1;
    PgfBase::CheckingEnabled = true;
    PgfBase::InitAll(seq, true, true);
    PgfBase::UpdateAll();
    // "Sine Wave", and in its panel "Use as LockIn Sinewave": two entries
    // below the present use.
    ClickIn(e, 137);
    DialogTypes::DialogRecord& p = LockInPgf::Dialog;
    gReadme.panel = p.open && p.visible;
    if (gReadme.panel) {
      const Point down = Screen::Middle(p, EditorItem(p, LockInPgf::kWaveMode));
      PopUpGesture(p, LockInPgf::kWaveMode,
                   {Point{static_cast<int16_t>(down.v + 2 * ToolkitMenus::MenuItemHeight()), down.h}}, {10});
      PanelValue(p, LockInPgf::kReqFreq, 1000.0);
      PanelValue(p, LockInPgf::kPosAmpl, 0.02);
      PanelValue(p, LockInPgf::kSkip, 2);
      ClickIn(p, LockInPgf::kDone);
    }
    // Rows 2 to 4: the lock-in results from their input lists. The list
    // (69 entries, 18 px each) is taller than the screen: resting on its
    // lower arrow area scrolls it to its end, where entry k lies
    // (69 - k) rows above the screen's bottom row.
    const int screenBottom = ToolkitScreen::Config().height;
    const int16_t h = ToolkitMenus::MenuItemHeight();
    const char* wanted[] = {"LockIn_CM", "LockIn_GM", "LockIn_GS"};
    for (int32_t r = 2; r <= 4; ++r) {
      const int32_t item = 221 + 14 * r + 2;
      ToolkitMenus::MenuRef list = EditorItem(e, item).part.list.menu;
      const int16_t count = ToolkitMenus::CountMenuItems(list);
      int16_t k = 0;
      for (int16_t i = 1; i <= count && k == 0; ++i) {
        char text[64];
        ToolkitMenus::GetMenuItemText(list, i, text, sizeof text);
        if (std::string(text) == wanted[r - 2]) k = i;
      }
      const Point down = Screen::Middle(e, EditorItem(e, item));
      const Point arrow{static_cast<int16_t>(screenBottom - h / 2), down.h};
      const Point entry{static_cast<int16_t>(screenBottom - (count - k) * h - h / 2), down.h};
      PopUpGesture(e, item, {arrow, Point{static_cast<int16_t>(entry.v - h), down.h}, entry}, {10, 600, 5});
      gReadme.inputs.push_back(EditorItem(e, item).text);
    }
    ClickIn(e, 143);  // the sample-interval check the editor makes when left
  }
  const TraceRecord* t = m.Series("Readme");
  if (t != nullptr) {
    gReadme.recorded = true;
    gReadme.cm = t->LockInCM;
    gReadme.gs = t->LockInGS;
  }
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find("CM") != std::string::npos && l.text.find("RS") != std::string::npos) gReadme.lines.push_back(l.text);
  gReadme.notebook = NotebookText();
  if (PgfDialog::Dialog.open) PgfDialog::Shutdown();
  LockInPgf::Shutdown();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedLockInTest : public SimulatedRunTest {
 protected:
  SimulatedLockInTest() : SimulatedRunTest("simlockin") {}
  // Runs the program's simulated start with a cell file of `text`.
  void Run(const std::string& text, bool (*start)() = &LockInEditionStart) {
    const std::string cellFile = folder + "rig.cell";
    std::ofstream(cellFile) << text;
    gLockInSeen = {};
    gLockInDataFile = folder + "lockin" + std::to_string(++runs);  // an experiment of its own
    StartWithCell(cellFile, start);
  }
  int runs = 0;
};

// What the lock-in must record, from circuit theory: the cell (Rs in series
// with Cm parallel to the membrane and the seal) beside the pipette (its C
// charging with its time constant) less what the C-fast compensation
// injects (its C with the panel's time constant), read by the three-element
// solution of the Sine + DC mode, whose DC term takes the pipette offset
// the rig's cell adds to the command as part of the membrane's current.
struct Expected {
  double cm, rs;
};
Expected ThreeElement(const AmplCell::Params& cell, double cfast, double cfastTau, double hz) {
  const double w = 2 * M_PI * hz, hold = -0.06;
  const std::complex<double> j(0, 1);
  const double gm = 1 / cell.rMembrane + (cell.rSeal > 0 ? 1 / cell.rSeal : 0);
  const std::complex<double> y = 1.0 / (cell.rAccess + 1.0 / (gm + j * w * cell.cMembrane)) +
                                 j * w * cell.cPipette / (1.0 + j * w * cell.tauPipette) -
                                 j * w * cfast / (1.0 + j * w * cfastTau);
  const double gdc = (hold + cell.pipetteOffset) / hold / (cell.rAccess + 1 / gm);
  const double a = y.real(), b = y.imag();
  const double gs = (a * a + b * b - a * gdc) / (a - gdc);
  return {b * gs * gs / (w * ((gs - a) * (gs - a) + b * b)), 1 / gs};
}

// Cm and Rs within 0.5 % and 2 % (1 % and 3 % with 10 pA rms of noise) of
// the cell's own, and of what circuit theory gives for the network the rig
// has after the user's compensations. Without C-slow the monitor carries
// the whole cell through the board's filters, which the calculated
// calibration must take out (filter 1's five poles, filter 2's sections
// where their DACs put them, the Vrl18's timing); with C-slow the lock-in
// must add the compensation network back. The automatic C-fast on this
// board (computed: it has no C-fast table) must take the pipette out whole:
// within 1 % of its C and time constant.
TEST_F(SimulatedLockInTest, CmAndRsOfTheCellAfterCFastOnCellAndTheZap) {
  struct Case {
    const char* name;
    std::string file;  // the cell file
    double rs, rm, cm, noise;
  };
  const AmplCell::Params defaults;
  const std::string other = "Rs = 10e6\nRm = 1e9\nCm = 33e-12\n";
  const Case cases[] = {
      {"default cell", "", defaults.rAccess, defaults.rMembrane, defaults.cMembrane, 0},
      {"10 MOhm, 1 GOhm, 33 pF", other, 10e6, 1e9, 33e-12, 0},
      {"default cell, 10 pA rms", "Noise = 10e-12\n", defaults.rAccess, defaults.rMembrane, defaults.cMembrane, 10e-12},
      {"10 MOhm, 1 GOhm, 33 pF, 10 pA rms", other + "Noise = 10e-12\n", 10e6, 1e9, 33e-12, 10e-12},
  };
  const auto started = std::chrono::steady_clock::now();
  double worstCm = 0, worstRs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.file);
    ASSERT_TRUE(gLockInSeen.window);
    std::printf("%s: C-fast %.3f pF %.2f us; C-slow %.3f pF %.3f MOhm\n", c.name, gLockInSeen.cfast * 1e12,
                gLockInSeen.cfastTau * 1e6, gLockInSeen.cslow * 1e12, gLockInSeen.rseries * 1e-6);
    EXPECT_TRUE(gLockInSeen.brokenIn);
    EXPECT_NEAR(gLockInSeen.cfast, defaults.cPipette, 0.01 * defaults.cPipette);
    EXPECT_NEAR(gLockInSeen.cfastTau, defaults.tauPipette, 0.01 * defaults.tauPipette);
    EXPECT_NEAR(gLockInSeen.cslow, c.cm, 0.02 * c.cm);
    EXPECT_NEAR(gLockInSeen.rseries, c.rs, 0.05 * c.rs);
    AmplCell::Params cell = defaults;
    cell.rAccess = c.rs;
    cell.rMembrane = c.rm;
    cell.cMembrane = c.cm;
    ASSERT_EQ(gLockInSeen.results.size(), 6u);
    const double cmBound = c.noise > 0 ? 0.01 : 0.005, rsBound = c.noise > 0 ? 0.03 : 0.02;
    for (const Result& r : gLockInSeen.results) {
      SCOPED_TRACE(testing::Message() << r.hz << " Hz, " << (r.cslow ? "with" : "without") << " C-slow");
      ASSERT_TRUE(r.recorded) << gLockInSeen.notebook;
      const double rs = r.gs != 0 ? 1 / r.gs : 0;
      const Expected e = ThreeElement(cell, gLockInSeen.cfast, gLockInSeen.cfastTau, r.hz);
      std::printf("  %4.0f Hz %s C-slow: Cm %.3f pF (%+.2f %% of the expected, %+.2f %% of the cell's), "
                  "Rs %.3f MOhm (%+.2f %%, %+.2f %%)\n",
                  r.hz, r.cslow ? "with   " : "without", r.cm * 1e12, 100 * (r.cm / e.cm - 1), 100 * (r.cm / c.cm - 1),
                  rs * 1e-6, 100 * (rs / e.rs - 1), 100 * (rs / c.rs - 1));
      worstCm = std::max(worstCm, std::fabs(r.cm / e.cm - 1));
      worstRs = std::max(worstRs, std::fabs(rs / e.rs - 1));
      EXPECT_NEAR(r.cm, e.cm, cmBound * e.cm);
      EXPECT_NEAR(rs, e.rs, rsBound * e.rs);
      EXPECT_NEAR(r.cm, c.cm, cmBound * c.cm) << "the cell's own";
      EXPECT_NEAR(rs, c.rs, rsBound * c.rs) << "the cell's own";
    }
  }
  std::printf("worst against the expected: Cm %.2f %%, Rs %.2f %%; four runs in %.1f s\n", 100 * worstCm,
              100 * worstRs, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The README's lock-in recording done as it says, through the windows, on
// the default model cell: the result traces' Cm and Rs, and the Notebook's
// line of the sweep, are the cell's (20 pF, 5 MOhm) within 1 %.
TEST_F(SimulatedLockInTest, TheReadmesLockInStepsThroughTheWindows) {
  const std::string cellFile = folder + "rig.cell";
  std::ofstream(cellFile) << "";
  gReadme = {};
  gLockInDataFile = folder + "readme";
  StartWithCell(cellFile, &ReadmeStart);
  ASSERT_TRUE(gReadme.window);
  ASSERT_TRUE(gReadme.editor) << gReadme.notebook;
  ASSERT_TRUE(gReadme.panel);
  EXPECT_TRUE(gReadme.brokenIn);
  const std::vector<std::string> inputs = {"LockIn_CM", "LockIn_GM", "LockIn_GS"};
  EXPECT_EQ(gReadme.inputs, inputs);
  ASSERT_TRUE(gReadme.recorded) << gReadme.notebook;
  const AmplCell::Params cell;
  const double rs = gReadme.gs != 0 ? 1 / gReadme.gs : 0;
  std::printf("README's way: C-slow %.3f pF %.3f MOhm; Cm %.3f pF (%+.2f %%), Rs %.3f MOhm (%+.2f %%)\n",
              gReadme.cslow * 1e12, gReadme.rseries * 1e-6, gReadme.cm * 1e12, 100 * (gReadme.cm / cell.cMembrane - 1),
              rs * 1e-6, 100 * (rs / cell.rAccess - 1));
  for (const std::string& l : gReadme.lines) std::printf("  %s\n", l.c_str());
  EXPECT_NEAR(gReadme.cm, cell.cMembrane, 0.01 * cell.cMembrane);
  EXPECT_NEAR(rs, cell.rAccess, 0.01 * cell.rAccess);
  ASSERT_FALSE(gReadme.lines.empty()) << gReadme.notebook;
  // The sweep's line: "RS:" and "CM:" each followed by a number in
  // engineering notation.
  auto value = [](const std::string& line, const char* key) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return 0.0;
    const char* p = line.c_str() + at + std::strlen(key);
    char* end = nullptr;
    double v = std::strtod(p, &end);
    while (*end == ' ') ++end;
    switch (*end) {
      case 'G': v *= 1e9; break;
      case 'M': v *= 1e6; break;
      case 'k': v *= 1e3; break;
      case 'm': v *= 1e-3; break;
      case 'u': case '\xB5': v *= 1e-6; break;
      case 'n': v *= 1e-9; break;
      case 'p': v *= 1e-12; break;
      case 'f': v *= 1e-15; break;
      default: break;
    }
    return v;
  };
  const std::string& line = gReadme.lines.back();
  EXPECT_NEAR(value(line, "CM:"), cell.cMembrane, 0.01 * cell.cMembrane) << line;
  EXPECT_NEAR(value(line, "RS:"), cell.rAccess, 0.01 * cell.rAccess) << line;
}

// Automatic C-fast on the sealed pipette (the Amplifier window's C-fast on
// the simulated start, the board without a C-fast table, so the computed
// method) finds the pipette: its C and its time constant within 1 %, also
// on a second press. Pipettes whose time constants sit on the panel's
// 0.5-us steps: the shortest step, a small fast one, a large slow one, and
// the default with noise. (From about 3 us on, the balance of the first two
// samples after the edge against the next two, behind the interface's and
// the headstage's lag and filter 1, has a second zero at a longer step.)
TEST_F(SimulatedLockInTest, CFastOnCellFindsThePipettesCAndTimeConstant) {
  struct Case {
    const char* file;
    double c, tau;
  };
  const Case cases[] = {
      {"", 5e-12, 2e-6},
      {"CPipette = 5e-12\nTauPipette = 0.5e-6\n", 5e-12, 0.5e-6},
      {"CPipette = 3e-12\nTauPipette = 1e-6\n", 3e-12, 1e-6},
      {"CPipette = 10e-12\nTauPipette = 2.5e-6\n", 10e-12, 2.5e-6},
      {"Noise = 10e-12\n", 5e-12, 2e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Run(c.file, &CFastOnlyStart);
    ASSERT_TRUE(gLockInSeen.window);
    std::printf("%.1f pF %.1f us: C-fast %.3f pF %.2f us, again %.3f pF %.2f us\n", c.c * 1e12, c.tau * 1e6,
                gLockInSeen.cfast * 1e12, gLockInSeen.cfastTau * 1e6, gLockInSeen.cfastAgain * 1e12, gLockInSeen.cfastTauAgain * 1e6);
    EXPECT_FALSE(gLockInSeen.brokenIn);
    EXPECT_NEAR(gLockInSeen.cfast, c.c, 0.01 * c.c);
    EXPECT_NEAR(gLockInSeen.cfastTau, c.tau, 0.01 * c.tau);
    EXPECT_NEAR(gLockInSeen.cfastAgain, c.c, 0.01 * c.c);
    EXPECT_NEAR(gLockInSeen.cfastTauAgain, c.tau, 0.01 * c.tau);
  }
}

}  // namespace
