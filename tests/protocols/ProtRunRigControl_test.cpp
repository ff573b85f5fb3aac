// The Control window's run buttons and fields, the Protocols menu's macro
// file and the SetOsci event's leak subtraction, used on the simulated rig
// (the model-9/10 board with the model cell, the real sweep cycle storing
// into an experiment file) as a user uses them: the buttons clicked and the
// fields typed into while a protocol records, the menu item picked and its
// file chooser answered. What they give is read from the recorded series,
// the experiment read back from its file and the board's outputs, and
// compared with the model cell's circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Alert.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace rigcontrol {

using namespace rigtest;
using menutest::Pick;
using Samples = std::vector<double>;
namespace TE = ToolkitEvents;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 500 MOhm; seen from the
// pipette at steady state, the seal beside access and membrane.
constexpr double kInput = 1.0 / (1.0 / 10e9 + 1.0 / (5e6 + 500e6));
constexpr double kStep = -0.03;  // the step's level; the holding is -70 mV
constexpr double kSweep = 0.07;  // "Step": 10 + 50 + 10 ms
constexpr double kHeld = 0.2;    // how long the user lets a series wait

class ProtRunRigControl : public ReplayRigFixture {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->VoltageSource = 0;
    seg->Voltage = kStep;
    auto& s = Setup::Settings;
    s.CtrlLeft = 20;
    s.CtrlTop = 60;
    s.CtrlWidth = 640;
    s.CtrlHeight = 0;
    s.CtrlShow = true;
    s.ClearComment = false;
    s.AutoName = false;
    ControlDialog::InitModule();
    ASSERT_TRUE(ControlDialog::Initialize());
    Alert::ClearMessages();
    chosen_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(chosen_.empty()) << chosen_.size() << " file choices were not used";
    ControlDialog::Shutdown();
    ControlDialog::RunningAverage = 1;
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    ModDialogLoop::ActiveTerminal = nullptr;
    ModDialogLoop::ActiveDialogPtr = nullptr;
    ReplayRigFixture::TearDown();
  }

  // The file chooser: the test's folder and the next name typed, then the
  // choose button clicked. Any other dialog: its first item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<ProtRunRigControl*>(user);
    if (ToolkitDialogs::CountDITL(d) >= 6) return dialogtest::AnswerChooser(d, self->P(""), self->chosen_, itemHit);
    itemHit = 1;
    return true;
  }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(ControlDialog::Dialog, n); }
  // A click in the middle of an item of a window brought to the front, run
  // through the event loop.
  static void ClickIn(DialogTypes::DialogRecord& d, int32_t item) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    TE::AdvanceTicks(60);
    TE::PostClick(frametest::HeldFramework::Middle(d, *DialogTypes::ItemOf(d, item)));
    frametest::HeldFramework::Drain();
  }
  static bool Lit(int32_t n) { return DialogTypes::ValueAsByte(Item(n)) != 0; }
  static std::string StatusText() {
    const char* variable = DialogTypes::TextVariable(Item(ControlDialog::kStatus));
    return variable != nullptr ? variable : Item(ControlDialog::kStatus).text;
  }
  // A click in the middle of a Control window item, in front; the event
  // loop gets it at its next pass.
  static void Click(int32_t item) {
    EXPECT_TRUE(ModDialog::BringToFront(ControlDialog::Dialog));
    ModDialogLoop::ActiveDialogPtr = &ControlDialog::Dialog;
    ModDialogLoop::ActiveTerminal = ControlDialog::Dialog.terminal;
    TE::AdvanceTicks(60);
    TE::PostClick(frametest::HeldFramework::Middle(ControlDialog::Dialog, Item(item)));
  }
  // A text typed into a field of the Control window (a click selects the
  // text of an edit field whole, the second one that of a number field)
  // and entered with Return.
  static void Type(int32_t item, const std::string& text) {
    Click(item);
    if (item == ControlDialog::kAverage)
      TE::PostClick(frametest::HeldFramework::Middle(ControlDialog::Dialog, Item(item)));
    TE::PostText(text.c_str());
    TE::PostKeyDown(13, 0x24);
    TE::PostKeyUp(13, 0x24);
  }

  // The protocol run to its end, the event loop polled on every pass;
  // `each` before every pass. The rig's clock at its end.
  template <class Each>
  double RunPolling(Each&& each, double limit = 20.0) {
    StartWholeProtocol();
    EXPECT_TRUE(StimBase::State.ProtocolRunning) << Lines();
    PassUntilDone(RigClock() + limit, [&] {
      each();
      ModDialogLoop::DoPoll(true);
    });
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
    return RigClock();
  }
  void Series(const char* name = "Step") {
    Strings::AssignStd(Add(ProtBase::Series)->Params.Sequence.SequenceName, name);
  }
  void Note(const char* text) { Strings::AssignStd(Add(ProtBase::Comment)->Params.Text.Text1, text); }
  // The sweeps of the series being recorded (0 when none).
  static int32_t RecordingSweeps() {
    return StimBase::State.RecordingSeries == nullptr ? 0 : Tree::Entries(StimBase::State.RecordingSeries);
  }

  static std::vector<SeriesRecord*> AllSeries() {
    std::vector<SeriesRecord*> all;
    void* root = StimBase::State.DataFile.ViveroRoot;
    for (int32_t g = 1; root != nullptr && g <= Tree::Entries(root); ++g) {
      void* group = Tree::Get(root, g);
      for (int32_t s = 1; s <= Tree::Entries(group); ++s) all.push_back(static_cast<SeriesRecord*>(Tree::Get(group, s)));
    }
    return all;
  }
  // The experiment closed as the user closes it and opened again for reading.
  static void Reopen() {
    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true));
  }
  static TraceRecord* TraceOf(SeriesRecord* series, int32_t sweep, int32_t trace = 1) {
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, sweep), trace));
  }

  static double Mean(const Samples& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += s[i];
    return sum / static_cast<double>(to - from);
  }
  // The steady current of the step against the holding before it: 1-9 ms
  // of the holding segment, 30-59 ms of the 50 ms step (at 100 us).
  static double StepAmplitude(const Samples& s) { return s.size() < 600 ? NAN : Mean(s, 300, 590) - Mean(s, 10, 90); }

  std::deque<std::string> chosen_;
};

// Stop, Wait and Next clicked while a five-sweep series records, then a
// comment after it: Stop lets the sweep under way finish and ends the series
// and the run (the comment is not reached); Wait holds the series after that
// sweep for as long as the user waits, and Resume goes on with the remaining
// sweeps and the rest of the protocol; Next ends the series after the sweep
// under way and the run goes on. The file keeps what was recorded.
TEST_F(ProtRunRigControl, StopWaitAndNextActOnTheSeriesUnderWay) {
  step->NumberSweeps = 5;
  Series();
  Note("after");
  struct Case {
    const char* name;
    int32_t first;   // clicked once sweep 2 is under way
    int32_t second;  // clicked kHeld of the rig's clock later (0: none)
    int32_t sweeps;
    std::vector<std::string> passed;
    double least;  // the run's least duration on the rig's clock
  };
  const Case cases[] = {
      {"Stop", ControlDialog::kStop, 0, 2, {}, 2 * kSweep},
      {"Wait, then Resume", ControlDialog::kWait, ControlDialog::kResume, 5, {"after"}, kHeld + 4 * kSweep},
      {"Wait, then Stop", ControlDialog::kWait, ControlDialog::kStop, 2, {}, kHeld + kSweep},
      {"Next: the sweep under way is the series' last; the run goes on", ControlDialog::kNext, 0, 2, {"after"},
       2 * kSweep},
  };
  std::vector<int32_t> recorded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written().clear();
    double clicked = 0, heldSweeps = -1;
    bool second = false;
    const double start = RigClock();
    const double end = RunPolling([&] {
      if (clicked == 0 && RecordingSweeps() == 2) {
        Click(c.first);
        clicked = RigClock();
      } else if (c.second != 0 && !second && clicked > 0 && RigClock() >= clicked + kHeld) {
        heldSweeps = RecordingSweeps();
        EXPECT_TRUE(StimBase::State.ProtocolRunning);
        EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusWait);
        EXPECT_TRUE(Lit(ControlDialog::kWait));
        ControlDialog::TimerTick();
        EXPECT_EQ(StatusText(), "aq: waiting");
        Click(c.second);
        second = true;
      }
    });
    ASSERT_GT(clicked, 0) << Lines();
    if (c.second != 0) {
      EXPECT_TRUE(second);
      EXPECT_EQ(heldSweeps, 2) << "no sweep while the series waits";
    }
    const auto all = AllSeries();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(Tree::Entries(all.back()), c.sweeps) << Lines();
    EXPECT_EQ(NotesPassed(), c.passed) << Lines();
    EXPECT_GE(end - start, c.least);
    // The switches show the status the run ended with; nothing runs.
    const bool stopped = c.first == ControlDialog::kStop || c.second == ControlDialog::kStop;
    EXPECT_EQ(Lit(ControlDialog::kStop), stopped);
    EXPECT_FALSE(Lit(ControlDialog::kWait));
    EXPECT_EQ(Lit(ControlDialog::kNext), c.first == ControlDialog::kNext);
    ControlDialog::TimerTick();
    EXPECT_EQ(StatusText(), "idle");
    EXPECT_FALSE(Lit(ControlDialog::kResume)) << "the status line switches Resume off";
    recorded.push_back(c.sweeps);
  }
  Reopen();
  std::vector<int32_t> read;
  for (SeriesRecord* s : AllSeries()) read.push_back(Tree::Entries(s));
  EXPECT_EQ(read, recorded);
  for (SeriesRecord* s : AllSeries()) {
    for (int32_t w = 1; w <= Tree::Entries(s); ++w)
      EXPECT_NEAR(StepAmplitude(StoredSamples(TraceOf(s, w))), (kStep - kHolding) / kInput, 0.03 * 0.04 / kInput);
  }
}

// A comment of 100 characters, numbered every ten.
const std::string kLongComment = [] {
  std::string c;
  for (int i = 0; i < 10; ++i) c += "cell " + std::to_string(i) + " ok;";
  return c;
}();

// Whether a series comment is `want`, where "{x}" stands for a number x
// written in any form.
bool CommentIs(const char* got, const std::string& want) {
  const size_t open = want.find('{'), close = want.find('}');
  if (open == std::string::npos) return want == got;
  const std::string text = got, prefix = want.substr(0, open), suffix = want.substr(close + 1);
  if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  return end != number.c_str() && value == std::stod(want.substr(open + 1, close - open - 1));
}

// The Store switch, the Average and the Comment fields used between and
// during runs: a series recorded with Store off is not in the file (the
// series before and after it are, the one during which it was switched off
// whole); an average of 3 typed in makes each
// stored sweep the mean of three repetitions (three times the sweep's time,
// its trace counting three, the cell's current); a comment typed while a
// series records reaches that series, and one typed before a run the next
// series, with the text of the window item it names in "[ICON ...]" (and the
// series recorded last, as it was typed).
TEST_F(ProtRunRigControl, StoreAverageAndCommentReachTheRecordedSeries) {
  step->NumberSweeps = 2;
  // Value-1 := 2.5, which the I/O Control window shows.
  ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
  v.ValueTarget = ProtBase::FirstValueTarget;
  v.ValueNumber = 2.5;
  Series();
  struct Run {
    const char* name;
    std::function<void()> before;
    std::function<void()> during;  // once the first sweep is under way
    bool stored;
    int32_t average;
    std::string comment;
    // The series recorded last receives the comment typed before this run.
    std::optional<std::string> toLast = std::nullopt;
  };
  const Run runs[] = {
      {"stored, no comment", [] {}, [] {}, true, 1, ""},
      {"Store switched off while the series records: the series is stored whole", [] {},
       [] { Click(ControlDialog::kStore); }, true, 1, ""},
      {"Store off", [] {}, [] {}, false, 1, ""},
      {"Store on again, a comment typed during the series",
       [] { Click(ControlDialog::kStore); },
       [] { Type(ControlDialog::kComment, "bath exchanged"); },
       true, 1, "bath exchanged"},
      {"with Clear Comment, a comment typed during the series reaches it and is cleared",
       [] { Setup::Settings.ClearComment = true; }, [] { Type(ControlDialog::kComment, "washout"); }, true, 1,
       "washout"},
      {"the series after it has none", [] {}, [] {}, true, 1, ""},
      {"an average of 3 typed in; 5 typed during the series is refused",
       [] {
         Setup::Settings.ClearComment = false;
         Type(ControlDialog::kAverage, "3");
       },
       [] {
         NotebookCapture::ClearLines();
         Type(ControlDialog::kAverage, "5");
       },
       true, 3, ""},
      {"the average back to 1; a comment typed before the run, naming a window item's text",
       [] {
         Type(ControlDialog::kAverage, "1");
         Type(ControlDialog::kComment, "after wash [icon IOControl Value1] mM");
       },
       [] {}, true, 1, "after wash {2.5} mM", "after wash [icon IOControl Value1] mM"},
      // The field's length is 79 (its highest index); the line editor takes
      // one character less.
      {"a comment longer than the field takes: its first 78 characters",
       [] { Type(ControlDialog::kComment, kLongComment); }, [] {}, true, 1, kLongComment.substr(0, 78),
       kLongComment.substr(0, 78)},
  };
  struct Seen {
    std::string comment;
    int32_t average;
  };
  std::vector<Seen> stored;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    r.before();
    frametest::HeldFramework::Drain();
    if (r.toLast) {
      ASSERT_FALSE(stored.empty());
      EXPECT_PRED2(CommentIs, AllSeries().back()->Comment, *r.toLast);
      stored.back().comment = *r.toLast;
    }
    EXPECT_EQ(StimBase::State.StoreData, r.stored);
    EXPECT_EQ(Lit(ControlDialog::kStore), r.stored);
    EXPECT_EQ(ControlDialog::RunningAverage, r.average);
    bool during = false;
    const double start = RigClock();
    const double end = RunPolling([&] {
      if (!during && RecordingSweeps() == 1) {
        r.during();
        during = true;
      }
    });
    ASSERT_FALSE(AllSeries().empty());
    SeriesRecord* series = AllSeries().back();
    // A series not stored keeps one sweep record for all its sweeps.
    const int32_t sweeps = r.stored ? 2 : 1;
    ASSERT_EQ(Tree::Entries(series), sweeps) << Lines();
    EXPECT_PRED2(CommentIs, series->Comment, r.comment);
    EXPECT_GE(end - start, 2 * r.average * kSweep);
    for (int32_t w = 1; w <= sweeps; ++w) {
      TraceRecord* t = TraceOf(series, w);
      EXPECT_EQ(t->AverageCount, r.average) << w;
      if (r.stored) {
        EXPECT_NEAR(StepAmplitude(StoredSamples(t)), (kStep - kHolding) / kInput, 0.03 * 0.04 / kInput) << w;
      }
    }
    if (r.stored) stored.push_back({r.comment, r.average});
    EXPECT_EQ(ControlDialog::RunningAverage, r.average);
  }
  bool refused = false;
  for (const auto& l : NotebookCapture::Lines())
    refused = refused || (l.alert && l.text == "Cannot change Running Average while acquiring !");
  EXPECT_TRUE(refused) << Lines();
  Reopen();
  const auto all = AllSeries();
  ASSERT_EQ(all.size(), stored.size()) << "the series recorded with Store off is not in the file";
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_PRED2(CommentIs, all[i]->Comment, stored[i].comment) << i;
    ASSERT_EQ(Tree::Entries(all[i]), 2) << i;
    EXPECT_EQ(TraceOf(all[i], 2)->AverageCount, stored[i].average) << i;
    EXPECT_NEAR(StepAmplitude(StoredSamples(TraceOf(all[i], 2))), (kStep - kHolding) / kInput, 0.03 * 0.04 / kInput)
        << i;
  }
}

// Protocols > Append Macros File: a macros file written here, chosen in the
// file chooser, becomes protocols; its macro that types 1.5 V into DA-2 of
// the I/O Control window, run from the Protocols menu, sets the board's
// output DA-2 and beeps at its Bell line; the macro naming no window item is
// marked and says so.
TEST_F(ProtRunRigControl, AnAppendedMacrosFileRunsItsMacrosOnTheRig) {
  // DA-2 shown in the I/O Control window, as the Configuration shows it.
  Setup::Settings.ShowDacs = true;
  IOControls::Shutdown();
  IOControls::InitModule();
  ASSERT_TRUE(IOControls::Initialize());
  {
    std::ofstream out(P("rig.mac"), std::ios::binary);
    out << "MACRO-FILE " << MacrosTools::MacrosVersion << "\r";
    for (const char* line : {"  1: SetDa ; DA-2 to 1.5 V", "IOControl Dac2 1.5", "; done: Bell", "  2: Typo",
                             "IOControl Dac9x 1"})
      out << line << "\r";
  }
  const int32_t before = Tree::Entries(ProtBase::ProtocolRoot);
  NotebookCapture::ClearLines();
  chosen_.push_back("rig.mac");
  Pick(MainMenus::ProtocolMenu, "Append Macros File");
  EXPECT_EQ(std::string(ControlDialog::MacroFile), P("rig.mac"));
  ASSERT_EQ(Tree::Entries(ProtBase::ProtocolRoot), before + 2) << Lines();
  auto* setDa = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, before + 1));
  EXPECT_STREQ(setDa->Name, "SetDa");
  EXPECT_NE(Lines().find(" ## Error in protocol Typo[1]: target item not found: \"IOControl Dac9x 1\". ## "),
            std::string::npos)
      << Lines();
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "There are 1 incorrect macros (now marked with \"#\").");

  // The Control window's protocol row shows them.
  const auto rowTitle = [](int32_t k) { return std::string(Item(ControlDialog::kPrFirst + 2 * (k - 1)).text); };
  EXPECT_EQ(rowTitle(before + 1), "SetDa");
  EXPECT_EQ(rowTitle(before + 2), "Typo");
  // The new protocols are among the Protocols menu's items; SetDa picked.
  ASSERT_NE(sim.Output(VrlBase::kVrl18, 2), 1.5 * 3200);
  const int64_t beeps = HostSystem::BeepCount();
  Pick(MainMenus::ProtocolMenu, "Execute SetDa");
  EXPECT_TRUE(StimBase::State.ProtocolRunning || Tree::Entries(setDa) > 0) << Lines();
  PassUntilDone(RigClock() + 5.0, [] { ModDialogLoop::DoPoll(true); });
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_NEAR(sim.Output(VrlBase::kVrl18, 2), 1.5 * 3200, 2) << Lines();
  EXPECT_EQ(HostSystem::BeepCount() - beeps, 1) << "the comment line with Bell beeps";
}

// Protocols > Execute while Recording, with a macro recorded in the
// Protocol Editor: the average of 3 typed into the Control window while
// recording is recorded either way, and takes effect at once only with
// execution while recording (its check mark shows which); played back by
// the recorded protocol, it makes the series recorded next average three
// repetitions a sweep.
TEST_F(ProtRunRigControl, ExecuteWhileRecordingDecidesWhetherARecordedEntryActsAtOnce) {
  ProtProcs::ModuleInit();
  Setup::Settings.ProtShow = true;
  Setup::Settings.ProtLeft = 20;
  Setup::Settings.ProtTop = 300;
  ASSERT_TRUE(ProtDialog::Initialize());
  const bool savedExecute = MacrosTools::ExecuteWhileRecord;
  step->NumberSweeps = 1;
  const int32_t menuItem = menutest::Item(MainMenus::ProtocolMenu, "Execute while Recording");
  for (const bool execute : {false, true}) {
    SCOPED_TRACE(execute ? "executed while recording" : "recorded only");
    if (MacrosTools::ExecuteWhileRecord != execute) Pick(MainMenus::ProtocolMenu, "Execute while Recording");
    ASSERT_EQ(MacrosTools::ExecuteWhileRecord, execute);
    EXPECT_EQ(ModMenus::GetItemChecked(MainMenus::ProtocolMenu, menuItem), execute);
    ClearProtocol();
    ProtProcs::DoScroll(0);
    ClickIn(ProtDialog::Dialog, ProtFill::kRecordMacro);
    ASSERT_TRUE(ModDialog::RecordingActive);
    Type(ControlDialog::kAverage, "3");
    frametest::HeldFramework::Drain();
    EXPECT_EQ(ControlDialog::RunningAverage, execute ? 3 : 1);
    ClickIn(ProtDialog::Dialog, ProtFill::kRecordMacro);
    ASSERT_FALSE(ModDialog::RecordingActive);
    ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 1) << Lines();
    const auto* recorded = static_cast<const ProtBase::EventRecord*>(Tree::Get(ProtBase::Protocol, 1));
    EXPECT_EQ(recorded->Kind, ProtBase::Command) << recorded->Params.Text.Text1;
    Type(ControlDialog::kAverage, "1");
    frametest::HeldFramework::Drain();
    ASSERT_EQ(ControlDialog::RunningAverage, 1);

    Series();
    const double start = RigClock();
    const double end = RunPolling([] {});
    EXPECT_EQ(ControlDialog::RunningAverage, 3) << "played back";
    SeriesRecord* series = AllSeries().back();
    ASSERT_EQ(Tree::Entries(series), 1);
    EXPECT_EQ(TraceOf(series, 1)->AverageCount, 3);
    EXPECT_GE(end - start, 3 * kSweep);
    EXPECT_NEAR(StepAmplitude(StoredSamples(TraceOf(series, 1))), (kStep - kHolding) / kInput, 0.03 * 0.04 / kInput);
    Type(ControlDialog::kAverage, "1");
    frametest::HeldFramework::Drain();
  }
  if (MacrosTools::ExecuteWhileRecord != savedExecute) Pick(MainMenus::ProtocolMenu, "Execute while Recording");
  ProtDialog::StopMacroRecordMode();
  ModDialog::Shutdown(ProtDialog::Dialog);
  ModDialogUt::ClearRecord(ProtDialog::Dialog);
}

// A protocol picked in the Protocols menu while a series, started with the
// Control window's sequence button, records: refused with its alert; the
// series records all its sweeps and the protocol does not run.
TEST_F(ProtRunRigControl, AProtocolPickedWhileASeriesRecordsIsRefused) {
  Note("ran");
  Written().clear();
  Click(ControlDialog::kPgFirst);  // "Step", first in the pool
  bool picked = false;
  const double end = RigClock() + 5.0;
  for (int pass = 0; pass < 20 && !StimBase::State.Acquiring; ++pass) ModDialogLoop::DoPoll(true);
  ASSERT_TRUE(StimBase::State.Acquiring) << Lines();
  ASSERT_FALSE(StimBase::State.ProtocolRunning);
  while ((StimBase::State.Acquiring || StimBase::State.ProtocolRunning) && RigClock() < end) {
    if (!picked && RecordingSweeps() == 1) {
      Pick(MainMenus::ProtocolMenu, "Execute Twice");
      picked = true;
    }
    RigWait(1e-3);
    ProtRun::NextProtocol();
    ModDialogLoop::DoPoll(true);
  }
  ASSERT_TRUE(picked);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Cannot execute a new protocol while acquiring!");
  EXPECT_TRUE(NotesPassed().empty()) << Lines();
  ASSERT_FALSE(AllSeries().empty());
  EXPECT_EQ(Tree::Entries(AllSeries().back()), step->NumberSweeps);
}

// SetOsci's leak subtraction on a sweep recorded with four P/n leak pulses
// of a quarter size at -80 mV (after the series, the sweep the oscilloscope
// holds taken into trace buffers): on, the linear model cell leaves no step
// current; off, the leak trace is added back and the step's current through
// the cell shows; switched back, as before. Recorded either way, the file
// keeps the subtracted step.
TEST_F(ProtRunRigControl, SetOsciSwitchesTheLeakSubtractionOfTheShownSweep) {
  // The amplifier event sets the holding through the Amplifier window.
  ASSERT_TRUE(amplwin::OpenOnTheRig());
  step->NumberSweeps = 1;
  step->NumberLeaks = 4;
  step->LeakDelay = 0.05;
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  ch->LeakSize = 0.25;
  ch->LeakHolding = -0.08;
  ch->LeakHoldMode = 0;
  ch->LeakDovurOn = true;
  ch->LeakStoreMode = 1;
  ch->ZeroSegment = 1;
  auto leak = [this](uint8_t code) { Add(ProtBase::SetOsci)->Params.Osci.OsciSubtractLeak = code; };
  auto toBuffer = [this](uint8_t target) {
    ProtBase::TraceBufferParams& b = Add(ProtBase::TraceBuffer)->Params.TraceBuffer;
    b.TBufSource = 0;
    b.TBufTarget = target;
    b.TBufOperation = TraceBuffer::OpAdd;
    b.TBufFactor = 1.0;
    b.TBufClear = true;
  };
  const double full = (kStep - kHolding) / kInput;
  // The subtraction as the series is recorded (1 on, 2 off), then switched
  // the other way and back after it.
  for (const uint8_t recorded : {1, 2}) {
    SCOPED_TRACE(recorded == 1 ? "recorded with the subtraction on" : "recorded with it off");
    ClearProtocol();
    ProtBase::AmplifierParams& a = Add(ProtBase::Amplifier)->Params.Amplifier;
    a.AmplSetHolding = true;
    a.AmplHolding = kHolding;
    const uint8_t other = recorded == 1 ? 2 : 1;
    leak(recorded);
    Series();
    toBuffer(0);
    leak(other);
    toBuffer(1);
    leak(recorded);
    toBuffer(2);
    ASSERT_TRUE(RunProtocol()) << Lines();
    EXPECT_EQ(Setup::Settings.SubtractLeak, recorded == 1);
    const double shown = recorded == 1 ? 0.0 : full;
    const double expected[] = {shown, full - shown, shown};
    for (int32_t b = 0; b < 3; ++b) {
      const float* data = TraceBuffer::Data(b);
      ASSERT_TRUE(data != nullptr && TraceBuffer::Current[b].Points == 700) << b << Lines();
      EXPECT_NEAR(StepAmplitude(Samples(data, data + 700)), expected[b], 0.03 * full) << "buffer " << b + 1;
    }
    // The file holds the subtracted step either way.
    const auto all = AllSeries();
    EXPECT_NEAR(StepAmplitude(StoredSamples(TraceOf(all.back(), 1))), 0.0, 0.03 * full);
  }
}

}  // namespace rigcontrol
