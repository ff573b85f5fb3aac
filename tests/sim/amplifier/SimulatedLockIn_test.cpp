// The lock-in on the "-SIMULATE" rig as a user measures a cell with it: the
// program's simulated start with a cell file (the model 10 Plus 'Q' board
// on the Vrl18, the cell sealed on cell), automatic C-fast from the
// Amplifier window on the sealed pipette, the zap that breaks in, then a
// protocol's series of a Sine + DC lock-in sequence (20 mV at -60 mV) at
// 0.5, 1 and 2 kHz with the default Calculated calibration, before and after
// the window's automatic C-slow. The recorded Cm and Rs must be the cell's.
// And automatic C-fast on cell alone, on pipettes of several C and time
// constants. And the lock-in steps of the user's guide
// (docs/guide/lock-in-and-chirp.md; "the README's way" below), every one
// through its window's items: the Amplifier window's C-fast, Zap and C-slow, the Configuration
// window's "LockIn", the LockIn window's mode and Notebook lines, the
// stimulus editor's sine panel and its input lists, the Control window's
// sequence button. And the lock-in in current clamp with the measured
// calibration: the voltage monitor demodulated into the cell's impedance,
// on the recorded sweep and again from the LockIn window.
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
#include "amplifier/control/Amplifier.h"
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
#include "replay/TreeProcs.h"
#include "shell/ControlDialog.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/start/SimStart.h"
#include "sim/vrl/VrlSimControl.h"
#include "lockin/LockInPgf.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "stimulus/CheckStim.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupPanes.h"
#include "lockin/LockInDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/records/RecordsTestSupport.h"

namespace simulatedlockintest {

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
struct Seen {
  bool window = false, brokenIn = false;
  double cfast = 0, cfastTau = 0, cslow = 0, rseries = 0;
  double cfastAgain = 0, cfastTauAgain = 0;  // a second C-fast press
  std::vector<Result> results;
  std::string notebook;
};
Seen gSeen;

// The program's sweep machinery, the pool of lock-in sequences (one per
// frequency, "LockIn <Hz>"), an experiment file and an empty protocol.
struct Machinery : RigSession {
  bool Up(const std::string& dataFile, double interval) {
    if (!RigSession::Up(false)) return false;

    LockInSineDCCalculated();

    if (!NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    for (double hz : kFrequencies)
      LockInSineSequence(("LockIn " + std::to_string(static_cast<int>(hz))).c_str(), hz, interval, q.StimDac,
                         q.ImonAdc, {LockIn::KindCM, LockIn::KindGM, LockIn::KindGS, LockIn::KindDC});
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

std::string gDataFile;
double gInterval = 1e-5;


void MeasureAll(Machinery& m, bool cslow) {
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
    gSeen.results.push_back(r);
  }
}

// The user's way: C-fast on the sealed pipette, the zap, the lock-in
// series, C-slow, the series again.
bool EditionStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gRig = &VrlSim::Get();

  PlayReal(142, -0.06);
  Click(169);  // C-fast
  gSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTau = Q9Types::State.CFastTau;
  StimSeal::Zap();
  gSeen.brokenIn = !AmplCell::OnCell();

  Machinery m;
  if (!m.Up(gDataFile, gInterval)) {
    std::printf("machinery not up: %s\n", NotebookText().c_str());
  } else {
    MeasureAll(m, false);
    Click(175);  // C-slow
    gSeen.cslow = Q9Types::State.CSlow;
    gSeen.rseries = Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0;
    MeasureAll(m, true);
  }
  gSeen.notebook = NotebookText();
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}

// Automatic C-fast from the Amplifier window on the sealed pipette alone,
// twice (the second press starts from the first one's values).
bool CFastOnlyStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  PlayReal(142, -0.06);
  Click(169);
  gSeen.cfast = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTau = Q9Types::State.CFastTau;
  Click(169);
  gSeen.cfastAgain = Q9Types::State.CFast1 + Q9Types::State.CFast2;
  gSeen.cfastTauAgain = Q9Types::State.CFastTau;
  gSeen.brokenIn = !AmplCell::OnCell();
  CloseWindow();
  return true;
}

// ---- the README's lock-in steps through the windows ----

// What the README's way recorded.
struct ReadmeSeen {
  bool window = false, shownAll = false, brokenIn = false, configuration = false, lockInWindow = false,
       editor = false, panel = false, control = false;
  double holding = 0, cslow = 0, rseries = 0, gmembrane = 0;
  std::string mode;                 // the LockIn window's mode as it shows it
  bool writeFlag = false;           // its "Write to Notebook"
  std::vector<std::string> inputs;  // the rows' inputs as the editor shows them
  int32_t channels = 0;             // the sequence's channels after the rows were added
  int32_t sweeps = 0;               // the sweeps of the recorded series
  std::vector<std::vector<float>> cm, gm, gs;  // each sweep's CM, GM and GS result trace
  std::vector<std::string> lines;          // the Notebook's lock-in lines
  std::string notebook;
  std::vector<std::string> asked;          // the questions of the lock-in panel, each answered "Adjust it"
};
ReadmeSeen gReadme;
std::string gReadmeMode = "Sine + DC";  // the mode the user chooses in the LockIn window

using Point = ToolkitTypes::Point;
DialogTypes::DialogItem& ItemIn(DialogTypes::DialogRecord& d, int32_t n) { return *DialogTypes::ItemOf(d, n); }
void Before(DialogTypes::DialogRecord& d) {
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  ToolkitEvents::AdvanceTicks(60);
}
// A click on an item of a window, through the main loop.
void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
  Before(d);
  ToolkitEvents::PostClick(Screen::Middle(d, ItemIn(d, item)));
  Screen::Drain();
}
// A value typed into a number field: a double click opens it for typing,
// the keys, Return.
void TypeIn(DialogTypes::DialogRecord& d, int32_t item, const char* text) {
  Before(d);
  ToolkitEvents::PostClick(Screen::Middle(d, ItemIn(d, item)));
  ToolkitEvents::PostClick(Screen::Middle(d, ItemIn(d, item)));
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
  Screen::Drain();
}
// A press on a list item, the mouse moved through `path` (each point held
// `ticks[i]` before the next), released at the last point.
void PopUpGesture(DialogTypes::DialogRecord& d, int32_t item, const std::vector<Point>& path,
                  const std::vector<uint32_t>& ticks) {
  Before(d);
  uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(Screen::Middle(d, ItemIn(d, item)), 0, t);
  for (size_t i = 0; i < path.size(); ++i) {
    t += i < ticks.size() ? ticks[i] : 5;
    ToolkitEvents::PostMouseMove(path[i], t);
  }
  ToolkitEvents::PostMouseUp(path.back(), 0, t + 5);
  Screen::Drain();
}
// The entry (from 1) of a list item with the text; 0 when there is none.
int16_t EntryOf(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  ToolkitMenus::MenuRef list = ItemIn(d, item).part.list.menu;
  const int16_t count = ToolkitMenus::CountMenuItems(list);
  for (int16_t i = 1; i <= count; ++i) {
    char entry[64];
    ToolkitMenus::GetMenuItemText(list, i, entry, sizeof entry);
    if (text == entry) return i;
  }
  return 0;
}
// An entry of a short list chosen with the mouse: the list opens with the
// present entry under the press, the mouse is moved onto the entry and
// released there.
void Choose(DialogTypes::DialogRecord& d, int32_t item, const std::string& text) {
  const int16_t k = EntryOf(d, item, text);
  const int16_t present = static_cast<int16_t>(DialogTypes::ValueAsByte(ItemIn(d, item)) + 1);
  const Point down = Screen::Middle(d, ItemIn(d, item));
  PopUpGesture(d, item, {Point{static_cast<int16_t>(down.v + (k - present) * ToolkitMenus::MenuItemHeight()), down.h}},
               {10});
}
// The text a list item shows.
std::string Shown(DialogTypes::DialogRecord& d, int32_t item) {
  const char* variable = DialogTypes::TextVariable(ItemIn(d, item));
  return variable != nullptr ? variable : ItemIn(d, item).text;
}

// The machinery of the README's way: the program's modules started as its
// start-up starts them, a pool holding the user's sequence (holding,
// a 20 ms sine segment at -60 mV, holding, recorded from the current
// monitor; two sweeps; no lock-in yet), a new experiment. Nothing of the
// lock-in is set here: the windows set it.
struct ReadmeMachinery : RigSession {
  bool Up(const std::string& dataFile) {
    if (!RigSession::Up(false)) return false;
    LockIn::InitModules();
    if (!NewSequencePool()) return false;
    savedPoolTree = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = stimTree;  // the editor's pool is this one
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    seq = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::AssignStd(seq->EntryName, "Readme");
    seq->NumberSweeps = 2;
    seq->SampleInterval = gInterval;
    seq->NoStartWait = true;
    seq->Checking = true;
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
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
    Strings::Assign(ch->DacUnit, "V");
    rigtest::AddSineBetweenConstants(stimTree, ch, -0.06, 0.005, 0.02, 0.002);
    return OpenExperiment(dataFile, 2, "Measure");
  }
  void Down() {
    RigSession::Down();
    PgfBase::PgfPoolTree = savedPoolTree;
    LockInCalc::CalibrationFlag = false;
    LockInCalc::ExecutionMode = 0;
    LockIn::InitModules();
  }
  StimulationRecord* seq = nullptr;
  Tree::TreeDescriptor* savedPoolTree = nullptr;
};

// The README's steps on the simulated rig, each through its window's items
// with the events a display gives (clicks at the item's place, double
// clicks and keys into number fields, presses on lists moved onto an entry
// and released there). In the Amplifier window: "Show All" (the window
// opens in its Tuning view, which does not reach down to "Zap"), -60 mV
// typed into V-membrane, C-fast on the sealed pipette, "Zap" which breaks
// in, C-slow on the cell. In the Configuration window's Hardware pane
// "LockIn" on, which opens the "LockIn Configuration" window; there the
// mode "Sine + DC" and "Write to Notebook". In the stimulus editor the
// sequence's "Sine Wave" button, its panel's "Use as LockIn Sinewave" (its
// question to adjust the segments to whole cycles answered "Adjust it") with
// 1 kHz, 20 mV, 100 points a cycle and two cycles to skip typed in, "Done";
// three rows added by choosing "LockIn_CM", "LockIn_GM" and "LockIn_GS" in
// the empty rows' input lists (69 entries, taller than the screen: the
// lock-in entries lie below it until the list is scrolled by resting on
// its lower arrow area).
// Then the sequence's button in the Control window.
bool ReadmeStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gReadme.window = true;
  gRig = &VrlSim::Get();
  DialogTypes::DialogRecord& a = Window();
  ClickIn(a, 4);  // "Show All"
  gReadme.shownAll = Setup::Settings.AmplWindMode == 3;
  TypeIn(a, 142, "-60");
  gReadme.holding = StimBase::State.Holding;
  ClickIn(a, 169);  // C-fast on the sealed pipette
  ClickIn(a, 195);  // "Zap"
  gReadme.brokenIn = !AmplCell::OnCell();
  ClickIn(a, 175);  // C-slow
  gReadme.cslow = Q9Types::State.CSlow;
  gReadme.rseries = Q9Types::State.GSeries != 0 ? 1 / Q9Types::State.GSeries : 0;
  gReadme.gmembrane = Q9Types::State.GMembrane;

  ReadmeMachinery m;
  if (!m.Up(gDataFile)) {
    gReadme.notebook = NotebookText();
    m.Down();
    gRig = nullptr;
    CloseWindow();
    return true;
  }
  // The windows' places: side by side where the screen has room for them.
  Setup::SettingsRecord& cfg = Setup::Settings;
  cfg.SetupLeft = 420;
  cfg.SetupTop = 60;
  cfg.LockInLeft = 420;
  cfg.LockInTop = 60;
  cfg.PgfLeft = 10;
  cfg.PgfTop = 40;
  cfg.CtrlLeft = 20;
  cfg.CtrlTop = 60;
  cfg.CtrlWidth = 640;
  cfg.CtrlHeight = 0;
  cfg.CtrlShow = true;
  cfg.HideCtrlPGF = false;

  // 1. The Configuration window, its Hardware pane, "LockIn" on.
  SetupDialog::InitModule();
  gReadme.configuration = SetupDialog::Initialize();
  if (gReadme.configuration) {
    DialogTypes::DialogRecord& c = SetupDialog::Dialog;
    ModDialog::Show(c);
    EXPECT_TRUE(ModDialog::BringToFront(c));
    ModDialog::DialogPtr = &c;
    ClickIn(c, SetupPanes::TabItem(2));  // "Hardware"
    Choose(c, 43, "On");
  }
  DialogTypes::DialogRecord& l = LockIn::Dialog;
  gReadme.lockInWindow = l.open && l.visible;
  if (gReadme.lockInWindow) {
    ModDialog::DialogPtr = &l;
    Choose(l, LockInDialog::kMode, gReadmeMode);
    ClickIn(l, LockInDialog::kWrite);
    gReadme.mode = Shown(l, LockInDialog::kMode);
  }
  gReadme.writeFlag = LockInCalc::LockInPtr->WriteFlag;

  // 2. and 3. The stimulus editor on the sequence.
  cfg.PgfShow = true;
  gReadme.editor = PgfDialog::Initialize();
  if (gReadme.editor) {
    DialogTypes::DialogRecord& e = PgfDialog::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(e));
    ModDialog::DialogPtr = &e;
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = Tree::Entries(PgfBase::PgfPoolRoot);
    PgfBase::ChnScrollOffset = 0;
    PgfBase::ActiveChnIndex = 1;
    PgfBase::CheckingEnabled = true;
    PgfBase::InitAll(m.seq, true, true);
    PgfBase::UpdateAll();
    // "Sine Wave", and in its panel "Use as LockIn Sinewave".
    ClickIn(e, 137);
    DialogTypes::DialogRecord& p = LockInPgf::Dialog;
    gReadme.panel = p.open && p.visible;
    if (gReadme.panel) {
      ModDialog::DialogPtr = &p;
      // The sequence's segments are not whole cycles of the sine's present
      // frequency: choosing the lock-in asks to adjust them, and the user
      // presses "Adjust it" (a "Cancel" there leaves the wave as it was).
      ToolkitDialogs::SetResponder(
          [](ToolkitDialogs::DialogRef d, int16_t, int16_t&, void*) {
            const Alert::Question& q = Alert::Questions().back();
            gReadme.asked.push_back(q.text);
            for (int16_t b = 0; b < 3; ++b) {
              if (q.buttons[b] == "Adjust it") ToolkitEvents::PostClick(dialogtest::ItemCentre(d, b + 2));
            }
            return false;
          },
          nullptr);
      Choose(p, LockInPgf::kWaveMode, "Use as LockIn Sinewave");
      ToolkitDialogs::SetResponder(nullptr, nullptr);
      TypeIn(p, LockInPgf::kReqFreq, "1k");
      TypeIn(p, LockInPgf::kPosAmpl, "20");
      TypeIn(p, LockInPgf::kPoints, "100");
      TypeIn(p, LockInPgf::kSkip, "2");
      ClickIn(p, LockInPgf::kDone);
      ModDialog::DialogPtr = &e;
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
      const int16_t count = ToolkitMenus::CountMenuItems(ItemIn(e, item).part.list.menu);
      const int16_t k = EntryOf(e, item, wanted[r - 2]);
      const Point down = Screen::Middle(e, ItemIn(e, item));
      const Point arrow{static_cast<int16_t>(screenBottom - h / 2), down.h};
      const Point entry{static_cast<int16_t>(screenBottom - (count - k) * h - h / 2), down.h};
      PopUpGesture(e, item, {arrow, Point{static_cast<int16_t>(entry.v - h), down.h}, entry}, {10, 600, 5});
      gReadme.inputs.push_back(Shown(e, item));
    }
    gReadme.channels = Tree::Entries(m.seq);
    ClickIn(e, 143);  // the sample-interval check the editor makes when left
  }

  // 4. The sequence's button in the Control window, the series run to its
  // end on the rig's clock.
  gReadme.control = simwin::RecordTheFirstSequenceFromTheControlWindow(&ClickIn);

  // The recorded series: each sweep's CM and GS traces read back from the
  // experiment.
  void* root = StimBase::State.DataFile.ViveroRoot;
  void* group = Tree::Get(root, Tree::Entries(root));
  void* series = Tree::Get(group, Tree::Entries(group));
  gReadme.sweeps = Tree::Entries(series);
  for (int32_t w = 1; w <= gReadme.sweeps; ++w) {
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, w));
    std::vector<float> cm, gm, gs;
    for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
      if (!LockIn::IsLockInTrace(t)) continue;
      std::vector<float>* result = t->SourceNumber == LockIn::KindCM   ? &cm
                                   : t->SourceNumber == LockIn::KindGM ? &gm
                                   : t->SourceNumber == LockIn::KindGS ? &gs
                                                                       : nullptr;
      if (result == nullptr) continue;
      std::vector<float>& into = *result;
      into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
      if (!into.empty() && !Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true)) into.clear();
    }
    gReadme.cm.push_back(cm);
    gReadme.gm.push_back(gm);
    gReadme.gs.push_back(gs);
  }
  for (const auto& line : NotebookCapture::Lines())
    if (line.text.find("CM") != std::string::npos &&
        (line.text.find("RS") != std::string::npos || line.text.find("dGM") != std::string::npos))
      gReadme.lines.push_back(line.text);
  gReadme.notebook = NotebookText();
  if (gReadme.control) ControlDialog::Shutdown();
  if (PgfDialog::Dialog.open) PgfDialog::Shutdown();
  LockIn::Shutdown();
  if (SetupDialog::Dialog.open) ModDialog::Shutdown(SetupDialog::Dialog);
  Setup::Settings.LockInOn = false;
  m.Down();
  gRig = nullptr;
  CloseWindow();
  return true;
}


// ---- current clamp ----

// The lock-in in current clamp: the Amplifier window's mode "C-Clamp", a
// sine current of kCCAmplitude nA at kCCHz played into the cell and the
// voltage monitor recorded; lock-in CM, GM, GS and the impedance kinds
// linked to the voltage monitor; the LockIn window's calibration
// "Measured", which puts the last measured calibration of the settings in
// force.
constexpr double kCCHz = 100.0, kCCAmplitude = 0.1, kCCInterval = 1e-5;
constexpr double kCCFront = 0.1, kCCSine = 0.2, kCCTail = 0.01;  // s
constexpr int16_t kCCSkip = 5;                                    // cycles
const int16_t kCCKinds[] = {LockIn::KindCM,   LockIn::KindGM,   LockIn::KindGS,    LockIn::KindRealZ,
                            LockIn::KindImagZ, LockIn::KindImpZ, LockIn::KindPhase};

struct CCSeen {
  bool window = false, checked = false, recorded = false;
  uint8_t calibration = 255;
  double parentPhase = 0;                  // the parent (voltage-monitor) trace's lock-in phase
  std::vector<std::vector<float>> kinds;   // each result trace of kCCKinds, read back from the file
  std::vector<std::vector<float>> again;   // the same after "Compute LockIn of Marked Targets"
  bool createAdmit = false;                // the window's "Admit(Y)" create box, ticked
  std::vector<float> admit;                // the Admit(Y) trace that computation created
  std::string notebook;
};
CCSeen gCC;

bool CurrentClampStart() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gCC.window = true;
  gRig = &VrlSim::Get();
  PlayEntry(133, 0);  // filter 1: "Bessel 100 kHz"
  PlayEntry(144, Amplifier::kCClamp);
  PlayReal(140, 0);  // I-hold 0 pA
  RigSession m;
  bool up = m.Up(false) && m.NewSequencePool();
  if (up) {
    // "LockIn" switched on in the Configuration window, then "Measured"
    // chosen in the LockIn window's calibration list.
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    Setup::Settings.LockInShow = true;
    up = LockIn::Initialize(true);
    if (up) {
      // The last measured calibration as the settings file holds it: made
      // on the voltage monitor at this sine frequency and sample interval
      // with the amplifier's present filter 1 and stimulus filter, no
      // attenuation and no phase shift.
      LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
      s.Cycle = 1 / kCCHz;
      s.Interval = kCCInterval;
      s.ReadChannel = Q9Types::State.VmonAdc;
      s.Qor.F1 = static_cast<char>(Q9Types::State.Filter1);
      s.Qor.StimFiltOn = Q9Types::State.StimFilter;
      s.IntAttenuation = 1.0;
      s.IntPhase = 0.0;
      EXPECT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(LockIn::Dialog, LockInDialog::kCalib), LockInCalc::CalMeasured));
      ModDialog::Execute(LockIn::Dialog, LockInDialog::kCalib);
    }
    gCC.calibration = LockInCalc::LockInPtr->Calibration;
  }
  if (up) {
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    StimulationRecord* seq = m.NewSweepSequence("CC LockIn", kCCInterval);
    seq->LockInWaves = true;
    auto* ch = rigtest::AddRecordingChannel(m.stimTree, seq, q.StimDac, q.VmonAdc, 0.0, "V");
    ch->AmplMode = 2;
    ch->RelevantXSegment = ch->RelevantYSegment = 1;
    ch->StimToDacFlags = StimGen::ApplyStimScale | 8;  // through the stimulus scale; the lock-in's sine
    ch->SineWave = true;
    ch->SineKind = 2;
    ch->SineCycle = 1 / kCCHz;
    ch->SineAmplitude = kCCAmplitude;
    ch->LockInAverage = 1;
    ch->LockInSkip = kCCSkip;
    // the segments, the same in every channel (the editor gives each its own)
    auto segments = [&m](ChannelRecord* c) {
      m.AddSteps(c, {{0.0, kCCFront}, {0.0, kCCSine}, {0.0, kCCTail}});
      static_cast<StimSegmentRecord*>(Tree::Get(c, 2))->SegmentClass = Stim::Sine;
    };
    segments(ch);
    for (int16_t kind : kCCKinds) {
      auto* e = static_cast<ChannelRecord*>(Tree::Create(m.stimTree, seq));
      e->AdcKind = 4;
      e->AdcChannel = kind;
      e->AmplMode = 2;
      e->LinkedChannel = 1;
      e->RelevantXSegment = e->RelevantYSegment = 1;
      e->DoWrite = true;
      e->CompressionMode = 1;
      e->CompressionFactor = static_cast<int32_t>(std::lround(1 / (kCCHz * kCCInterval)));
      segments(e);
    }
    // the editor's check of the sequence
    bool warnings = false;
    gCC.checked = CheckStim::Check(m.stimTree, seq, warnings, false, false);
    if (!gCC.checked) gCC.notebook = std::string(CheckStim::ErrorMessage) + "\n";
    if (gCC.checked && m.OpenExperiment(gDataFile, 2, "CC") && m.RecordSeries("CC LockIn")) {
      Vivero::SweepRecord* sweep = RigSession::LastSeriesSweep();
      gCC.recorded = sweep != nullptr;
      // The sweep's result traces as the file holds them.
      auto read = [sweep](std::vector<std::vector<float>>& kinds) {
        kinds.assign(std::size(kCCKinds), {});
        for (int32_t n = 1; sweep != nullptr && n <= Tree::Entries(sweep); ++n) {
          auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
          for (size_t k = 0; LockIn::IsLockInTrace(t) && k < std::size(kCCKinds); ++k) {
            if (t->SourceNumber != kCCKinds[k]) continue;
            std::vector<float>& into = kinds[k];
            into.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
            if (!into.empty() && !Display::ReadSamples(sweep, t, 0, t->DataPoints, into.data(), true)) into.clear();
          }
        }
      };
      read(gCC.kinds);
      if (sweep != nullptr) {
        auto* parent = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
        gCC.parentPhase = parent->LockInPhase;
        // The stored sweep again, from the LockIn window: the voltage
        // monitor's trace marked, the series the target, "Compute LockIn
        // of Marked Targets".
        void* series = Tree::GetParent(sweep);
        TreeTools::UnmarkAllChildren(StimBase::State.DataFile, series, false);
        TreeTools::SetMark(parent, true, 4);
        TreeProcs::NewSelection(series, true);
        EXPECT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(LockIn::Dialog, LockInDialog::kCreateAdmitY), 1));
        ModDialog::Execute(LockIn::Dialog, LockInDialog::kCreateAdmitY);
        gCC.createAdmit = LockInCalc::LockInPtr->CreateAdmitY;
        ModDialog::Execute(LockIn::Dialog, LockInDialog::kCompute);
        read(gCC.again);
        for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
          auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
          if (!LockIn::IsLockInTrace(t) || t->SourceNumber != LockIn::KindAdmitY) continue;
          gCC.admit.assign(static_cast<size_t>(std::max(t->DataPoints, 0)), 0.0f);
          if (!gCC.admit.empty() && !Display::ReadSamples(sweep, t, 0, t->DataPoints, gCC.admit.data(), true))
            gCC.admit.clear();
        }
      }
    }
  }
  for (const std::string& a : Alert::Messages()) gCC.notebook += "alert: " + a + "\n";
  gCC.notebook += NotebookText();
  LockIn::Shutdown();
  Setup::Settings.LockInOn = false;
  m.Down();
  LockIn::InitModules();
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedLockInTest : public SimulatedRunTest {
 protected:
  SimulatedLockInTest() : SimulatedRunTest("simlockin") {}
  // Runs the program's simulated start with a cell file of `text`.
  void Run(const std::string& text, bool (*start)() = &EditionStart) {
    const std::string cellFile = folder + "rig.cell";
    std::ofstream(cellFile) << text;
    gSeen = {};
    gDataFile = folder + "lockin" + std::to_string(++runs);  // an experiment of its own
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
    ASSERT_TRUE(gSeen.window);
    std::printf("%s: C-fast %.3f pF %.2f us; C-slow %.3f pF %.3f MOhm\n", c.name, gSeen.cfast * 1e12,
                gSeen.cfastTau * 1e6, gSeen.cslow * 1e12, gSeen.rseries * 1e-6);
    EXPECT_TRUE(gSeen.brokenIn);
    EXPECT_NEAR(gSeen.cfast, defaults.cPipette, 0.01 * defaults.cPipette);
    EXPECT_NEAR(gSeen.cfastTau, defaults.tauPipette, 0.01 * defaults.tauPipette);
    EXPECT_NEAR(gSeen.cslow, c.cm, 0.02 * c.cm);
    EXPECT_NEAR(gSeen.rseries, c.rs, 0.05 * c.rs);
    AmplCell::Params cell = defaults;
    cell.rAccess = c.rs;
    cell.rMembrane = c.rm;
    cell.cMembrane = c.cm;
    ASSERT_EQ(gSeen.results.size(), 6u);
    const double cmBound = c.noise > 0 ? 0.01 : 0.005, rsBound = c.noise > 0 ? 0.03 : 0.02;
    for (const Result& r : gSeen.results) {
      SCOPED_TRACE(testing::Message() << r.hz << " Hz, " << (r.cslow ? "with" : "without") << " C-slow");
      ASSERT_TRUE(r.recorded) << gSeen.notebook;
      const double rs = r.gs != 0 ? 1 / r.gs : 0;
      const Expected e = ThreeElement(cell, gSeen.cfast, gSeen.cfastTau, r.hz);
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
// the default model cell: each sweep's Notebook line and its CM and GS
// result traces give the cell's Cm and Rs (20 pF, 5 MOhm) within 1 %.
TEST_F(SimulatedLockInTest, TheReadmesLockInStepsThroughTheWindows) {
  const std::string cellFile = folder + "rig.cell";
  std::ofstream(cellFile) << "";
  gReadme = {};
  gDataFile = folder + "readme";
  StartWithCell(cellFile, &ReadmeStart);
  ASSERT_TRUE(gReadme.window);
  EXPECT_TRUE(gReadme.shownAll);
  EXPECT_DOUBLE_EQ(gReadme.holding, -0.06);
  EXPECT_TRUE(gReadme.brokenIn) << "the Zap item";
  ASSERT_TRUE(gReadme.configuration) << gReadme.notebook;
  ASSERT_TRUE(gReadme.lockInWindow) << "\"LockIn\" on opens the LockIn Configuration window";
  EXPECT_EQ(gReadme.mode, "Sine + DC");
  EXPECT_TRUE(gReadme.writeFlag);
  ASSERT_TRUE(gReadme.editor) << gReadme.notebook;
  ASSERT_TRUE(gReadme.panel);
  const std::vector<std::string> asked = {
      "Segment Duration is not an integer multiple of the sine cycle. Do you want to adjust it?"};
  EXPECT_EQ(gReadme.asked, asked);
  const std::vector<std::string> inputs = {"LockIn_CM", "LockIn_GM", "LockIn_GS"};
  EXPECT_EQ(gReadme.inputs, inputs) << gReadme.notebook;
  EXPECT_EQ(gReadme.channels, 4) << "three rows added";
  ASSERT_TRUE(gReadme.control);
  ASSERT_EQ(gReadme.sweeps, 2) << gReadme.notebook;
  const AmplCell::Params cell;
  std::printf("README's way: C-slow %.3f pF %.3f MOhm\n", gReadme.cslow * 1e12, gReadme.rseries * 1e-6);
  // Each sweep's result traces span the sweep, a point per averaged block
  // of cycles (here one cycle, 1 ms): a value for each of the 20 cycles of
  // the sine segment but the two skipped, none (NaN) elsewhere.
  for (int32_t w = 0; w < gReadme.sweeps; ++w) {
    SCOPED_TRACE(testing::Message() << "sweep " << w + 1);
    const std::vector<float>& cm = gReadme.cm[static_cast<size_t>(w)];
    const std::vector<float>& gs = gReadme.gs[static_cast<size_t>(w)];
    ASSERT_FALSE(cm.empty()) << "the CM trace";
    ASSERT_EQ(gs.size(), cm.size()) << "the GS trace";
    int32_t values = 0;
    for (size_t i = 0; i < cm.size(); ++i) {
      if (std::isnan(cm[i]) && std::isnan(gs[i])) continue;
      ++values;
      const double rs = gs[i] != 0 ? 1 / gs[i] : 0;
      if (values == 1)
        std::printf("  sweep %d point %zu of %zu: Cm %.3f pF (%+.2f %%), Rs %.3f MOhm (%+.2f %%)\n", w + 1, i + 1,
                    cm.size(), cm[i] * 1e12, 100 * (cm[i] / cell.cMembrane - 1), rs * 1e-6,
                    100 * (rs / cell.rAccess - 1));
      EXPECT_NEAR(cm[i], cell.cMembrane, 0.01 * cell.cMembrane) << "point " << i + 1;
      EXPECT_NEAR(rs, cell.rAccess, 0.01 * cell.rAccess) << "point " << i + 1;
    }
    EXPECT_EQ(values, 18);
  }
  // A line for each sweep: "RS:" and "CM:" each followed by a number in
  // engineering notation.
  for (const std::string& l : gReadme.lines) std::printf("  %s\n", l.c_str());
  ASSERT_EQ(gReadme.lines.size(), 2u) << gReadme.notebook;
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
  for (const std::string& line : gReadme.lines) {
    EXPECT_NEAR(value(line, "CM:"), cell.cMembrane, 0.01 * cell.cMembrane) << line;
    EXPECT_NEAR(value(line, "RS:"), cell.rAccess, 0.01 * cell.rAccess) << line;
  }
}

// The same steps with the LockIn window's mode "Piecewise Linear": the
// results are the changes of the cell against the amplifier's compensation
// (C-slow Cs through G-series Gs, its membrane estimate Gm0). Circuit
// theory: the cell Y(Ym) = Gs Ym / (Gs + Ym), Ym = Gm + jwCm, against the
// point Ym0 = Gm0 + jwCs; the reference is turned so that a change of Gs
// lies on the real axis, and scaled by F = |Gs + Ym0|^2 / Gs^2, so a change
// dYm reads dGm + j w dCm. What the monitor carries is the cell with the
// pipette's rest after C-fast, less the C-slow branch: its exact reading
// must come within 1 % of its size (the filters' and the calibration's
// share), and the cell's own change, Cm - Cs and 1/Rm (with the seal's 1/Rseal), within that plus
// what the linear model leaves out: the second-order term |d|^2 / |Gs + Ym0|,
// Gs's own error times D = |Ym0|^2 / Gs^2, the pipette's rest.
TEST_F(SimulatedLockInTest, TheReadmesStepsInPiecewiseLinearModeGiveTheCellsChanges) {
  const std::string cellFile = folder + "rig.cell";
  std::ofstream(cellFile) << "";
  gReadme = {};
  gReadmeMode = "Piecewise Linear";
  gDataFile = folder + "piecewise";
  StartWithCell(cellFile, &ReadmeStart);
  gReadmeMode = "Sine + DC";
  ASSERT_TRUE(gReadme.window);
  EXPECT_TRUE(gReadme.brokenIn);
  ASSERT_TRUE(gReadme.lockInWindow);
  EXPECT_EQ(gReadme.mode, "Piecewise Linear");
  ASSERT_TRUE(gReadme.control);
  ASSERT_EQ(gReadme.sweeps, 2) << gReadme.notebook;

  const AmplCell::Params cell;
  const double w = 2 * M_PI * 1000, cs = gReadme.cslow, gs0 = 1 / gReadme.rseries, gm0 = gReadme.gmembrane;
  const std::complex<double> j(0, 1), ym0 = gm0 + j * w * cs;
  const double gm = 1 / cell.rMembrane + (cell.rSeal > 0 ? 1 / cell.rSeal : 0);
  // C-fast as the window left it is the cell's pipette within 1 %
  // (CFastOnCellFindsThePipettesCAndTimeConstant): its rest is at most 1 %.
  const double pipetteRest = 0.01 * std::abs(j * w * cell.cPipette / (1.0 + j * w * cell.tauPipette));
  const std::complex<double> cellY = 1.0 / (cell.rAccess + 1.0 / (gm + j * w * cell.cMembrane));
  const std::complex<double> monitor = cellY - j * w * cs * gs0 / (gs0 + j * w * cs);
  const std::complex<double> towardGs = ym0 * ym0 / ((gs0 + ym0) * (gs0 + ym0));
  const double f = std::norm(gs0 + ym0) / (gs0 * gs0), d = std::norm(ym0) / (gs0 * gs0);
  const std::complex<double> read = -monitor * std::conj(towardGs) / std::abs(towardGs) * f;
  const double expCm = read.imag() / w, expGm = read.real(), expGs = -read.real() / d;
  const std::complex<double> change = gm + j * w * (cell.cMembrane - cs);
  const double bound = 0.01 * std::abs(read) + f * pipetteRest;
  const double own = bound + std::norm(change) / std::abs(gs0 + ym0) + d * std::fabs(1 / cell.rAccess - gs0);
  std::printf("Piecewise Linear: C-slow %.3f pF, %.3f MOhm, Gm0 %.3f nS; expected dCm %.4f pF, dGm %.3f nS, "
              "dGs %.3f nS (bound %.3f nS, against the cell %.3f nS)\n",
              cs * 1e12, gReadme.rseries * 1e-6, gm0 * 1e9, expCm * 1e12, expGm * 1e9, expGs * 1e9, bound * 1e9,
              own * 1e9);
  for (int32_t sweep = 0; sweep < gReadme.sweeps; ++sweep) {
    SCOPED_TRACE(testing::Message() << "sweep " << sweep + 1);
    const std::vector<float>& cmTrace = gReadme.cm[static_cast<size_t>(sweep)];
    const std::vector<float>& gmTrace = gReadme.gm[static_cast<size_t>(sweep)];
    const std::vector<float>& gsTrace = gReadme.gs[static_cast<size_t>(sweep)];
    ASSERT_FALSE(cmTrace.empty()) << gReadme.notebook;
    ASSERT_EQ(gmTrace.size(), cmTrace.size());
    ASSERT_EQ(gsTrace.size(), cmTrace.size());
    int32_t values = 0;
    for (size_t i = 0; i < cmTrace.size(); ++i) {
      if (std::isnan(cmTrace[i])) continue;
      ++values;
      if (values == 1)
        std::printf("  sweep %d: dCm %.4f pF, dGm %.3f nS, dGs %.3f nS\n", sweep + 1, cmTrace[i] * 1e12,
                    gmTrace[i] * 1e9, gsTrace[i] * 1e9);
      EXPECT_NEAR(cmTrace[i], expCm, bound / w) << "point " << i + 1;
      EXPECT_NEAR(gmTrace[i], expGm, bound) << "point " << i + 1;
      EXPECT_NEAR(gsTrace[i], expGs, bound / d) << "point " << i + 1;
      EXPECT_NEAR(cmTrace[i], cell.cMembrane - cs, own / w) << "the cell's own, point " << i + 1;
      EXPECT_NEAR(gmTrace[i], gm, own) << "the cell's own, point " << i + 1;
    }
    EXPECT_EQ(values, 18);
  }
  for (const std::string& l : gReadme.lines) std::printf("  %s\n", l.c_str());
  EXPECT_EQ(gReadme.lines.size(), 2u) << "a dGS, dGM, dCM line a sweep\n" << gReadme.notebook;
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
    ASSERT_TRUE(gSeen.window);
    std::printf("%.1f pF %.1f us: C-fast %.3f pF %.2f us, again %.3f pF %.2f us\n", c.c * 1e12, c.tau * 1e6,
                gSeen.cfast * 1e12, gSeen.cfastTau * 1e6, gSeen.cfastAgain * 1e12, gSeen.cfastTauAgain * 1e6);
    EXPECT_FALSE(gSeen.brokenIn);
    EXPECT_NEAR(gSeen.cfast, c.c, 0.01 * c.c);
    EXPECT_NEAR(gSeen.cfastTau, c.tau, 0.01 * c.tau);
    EXPECT_NEAR(gSeen.cfastAgain, c.c, 0.01 * c.c);
    EXPECT_NEAR(gSeen.cfastTauAgain, c.tau, 0.01 * c.tau);
  }
}

// Current clamp with the measured calibration: the lock-in demodulates the
// voltage monitor (the trace its entries link to) against the injected
// sine, so the impedance traces hold the cell's impedance at the sine's
// frequency. The pipette floats in current clamp: the seal parallel to Rs
// in series with Rm || Cm. The default measured calibration (attenuation 1,
// phase 0) leaves the chain's lag, the voltage monitor's sample and the
// interface's delays with the command's filters (under 40 us, 1.5 degrees
// at 100 Hz), and its gain errors, within 1 %.
TEST_F(SimulatedLockInTest, CurrentClampWithMeasuredCalibrationGivesTheCellsImpedance) {
  constexpr double kRs = 5e6, kRm = 500e6, kCm = 20e-12, kSeal = 10e9;
  char text[200];
  std::snprintf(text, sizeof text,
                "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = %g\nCPipette = 0\n"
                "Offset = 0\nNoise = 0\n",
                kRs, kRm, kCm, kSeal);
  gCC = {};
  gDataFile = folder + "currentclamp";
  StartWithCell(Cell("cc.cell", text), &CurrentClampStart);
  ASSERT_TRUE(gCC.window);
  EXPECT_EQ(gCC.calibration, LockInCalc::CalMeasured);
  ASSERT_TRUE(gCC.checked) << "the editor's check\n" << gCC.notebook;
  ASSERT_TRUE(gCC.recorded) << gCC.notebook;

  const double w = 2 * M_PI * kCCHz;
  const std::complex<double> j(0, 1);
  const std::complex<double> z = 1.0 / (1.0 / kSeal + 1.0 / (kRs + kRm / (1.0 + j * w * kRm * kCm)));
  const double degrees = 180 / M_PI, lag = 1.5;
  const double zPhase = std::arg(z) * degrees + 360;  // in 0..360
  std::printf("current clamp at %.0f Hz: Z %.3f MOhm at %.2f degrees\n", kCCHz, std::abs(z) * 1e-6, zPhase);
  // A point a cycle: ten at the front, the sine's twenty less the five
  // skipped, one at the end.
  const size_t points = static_cast<size_t>(std::lround((kCCFront + kCCSine + kCCTail) * kCCHz));
  const size_t first = static_cast<size_t>(std::lround(kCCFront * kCCHz)) + kCCSkip;
  const size_t last = static_cast<size_t>(std::lround((kCCFront + kCCSine) * kCCHz));
  auto at = [](int16_t kind) -> const std::vector<float>& {
    for (size_t k = 0; k < std::size(kCCKinds); ++k) {
      if (kCCKinds[k] == kind) return gCC.kinds[k];
    }
    return gCC.kinds[0];
  };
  for (size_t k = 0; k < std::size(kCCKinds); ++k) {
    SCOPED_TRACE(testing::Message() << "kind " << kCCKinds[k]);
    ASSERT_EQ(gCC.kinds[k].size(), points) << gCC.notebook;
    for (size_t i = 0; i < points; ++i) {
      if (i < first || i >= last) {
        EXPECT_TRUE(std::isnan(gCC.kinds[k][i])) << "point " << i + 1;
      }
    }
  }
  const double tolerance = 0.01 + lag / degrees;  // of |Z|, on each part
  std::printf("  first point: |Z| %.3f MOhm, Real(Z) %.3f, Imag(Z) %.3f MOhm, phase %.2f; the parent's %.2f degrees\n",
              at(LockIn::KindImpZ)[first] * 1e-6, at(LockIn::KindRealZ)[first] * 1e-6,
              at(LockIn::KindImagZ)[first] * 1e-6, at(LockIn::KindPhase)[first], gCC.parentPhase);
  for (size_t i = first; i < last; ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i + 1);
    EXPECT_NEAR(at(LockIn::KindImpZ)[i], std::abs(z), 0.01 * std::abs(z));
    EXPECT_NEAR(at(LockIn::KindRealZ)[i], z.real(), tolerance * std::abs(z));
    EXPECT_NEAR(at(LockIn::KindImagZ)[i], z.imag(), tolerance * std::abs(z));
    EXPECT_NEAR(at(LockIn::KindPhase)[i], zPhase, lag);
  }
  EXPECT_NEAR(gCC.parentPhase, zPhase, lag) << "the parent trace's lock-in phase";
  // Computed again from the stored sweep: the same values, and the
  // Admit(Y) trace the window's create box asks for, 1 / |Z|.
  EXPECT_TRUE(gCC.createAdmit);
  ASSERT_EQ(gCC.admit.size(), points) << gCC.notebook;
  for (size_t i = first; i < last; ++i) {
    EXPECT_NEAR(gCC.admit[i], 1 / std::abs(z), 0.01 / std::abs(z)) << "Admit(Y), point " << i + 1;
  }
  ASSERT_EQ(gCC.again.size(), gCC.kinds.size());
  for (size_t k = 0; k < std::size(kCCKinds); ++k) {
    SCOPED_TRACE(testing::Message() << "kind " << kCCKinds[k] << ", computed again");
    ASSERT_EQ(gCC.again[k].size(), points) << gCC.notebook;
    for (size_t i = 0; i < points; ++i) {
      const float was = gCC.kinds[k][i], now = gCC.again[k][i];
      EXPECT_TRUE(std::isnan(was) ? std::isnan(now) : std::fabs(now - was) <= 1e-4 * std::fabs(was))
          << "point " << i + 1 << ": " << now << " against " << was;
    }
  }
}

}  // namespace
using namespace simulatedlockintest;
