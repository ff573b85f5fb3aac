// A protocol made in the Protocol Editor window by replayed user actions,
// then run from the window on the simulated rig: the experiment holds the
// series the protocol acquired, with the model cell's currents.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "display/oscilloscope/OsciDialog.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "stimulus/PgfDialog.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using namespace rigtest;
using DialogTypes::DialogItem;

class EditorOnTheRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ProtProcs::ModuleInit();
    Setup::Settings.ProtShow = true;
    Setup::Settings.ProtLeft = 20;
    Setup::Settings.ProtTop = 60;
    ASSERT_TRUE(ProtDialog::Initialize());
    ASSERT_TRUE(ProtDialog::Dialog.open);
  }
  void TearDown() override {
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    // The pool belongs to the rig's fixture: only the window goes here.
    if (ProtDialog::Dialog.open) ModDialog::Shutdown(ProtDialog::Dialog);
    ModDialogUt::ClearRecord(ProtDialog::Dialog);
    ProtRunRigFixture::TearDown();
  }

  static DialogItem& It(int32_t n) { return *DialogTypes::ItemOf(ProtDialog::Dialog, n); }
  static int32_t N(const char* name) { return ProtDialog::ItemNamed(Strings::CStr::Z(name)); }

  // The user's action on an item, as the framework replays it: the value
  // taken into the item, then the item's procedure.
  static void Play(int32_t item, double value) {
    DialogItem& it = It(item);
    ASSERT_NE(it.value, nullptr) << item;
    const double before = DialogTypes::ValueAsReal(it);
    EXPECT_TRUE(DialogTypes::StoreReal(it, value));
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(ProtDialog::Dialog, item, step, false);
    EXPECT_TRUE(DialogTypes::StoreReal(it, before));
    ModDialog::PlaybackItem(ProtDialog::Dialog, step, true);
  }
  static void Type(int32_t item, const char* text) {
    DialogItem& it = It(item);
    ASSERT_NE(it.value, nullptr) << item;
    std::string before(static_cast<const char*>(it.value));
    Strings::Assign(Strings::Str(static_cast<char*>(it.value), it.length + 1), Strings::CStr::Z(text));
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(ProtDialog::Dialog, item, step, false);
    Strings::AssignStd(Strings::Str(static_cast<char*>(it.value), it.length + 1), before);
    ModDialog::PlaybackItem(ProtDialog::Dialog, step, true);
  }
  static void Click(int32_t item) {
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(ProtDialog::Dialog, item, step, false);
    ModDialog::PlaybackItem(ProtDialog::Dialog, step, true);
  }
  static bool Drawn(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts)
      if (t == text) return true;
    return false;
  }
  // The protocol's events from the first to the last, started with TO END;
  // what `window` drew during `passes` (the protocol's passes).
  template <class Passes>
  static std::vector<std::string> ToEndDrawing(const DialogTypes::DialogRecord& window, Passes&& passes) {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    Click(451);  // Home
    return DrawnTexts::In(window.macWindow, [&] {
      Click(ProtFill::kToEnd);
      passes();
    });
  }
  // Chooses the kind's entry of the "Insert After" catalogue.
  static void Insert(uint8_t kind) {
    for (int32_t selection = 1; selection <= 64; ++selection) {
      if (ProtFill::SelectionToEvent(selection) == kind) {
        Play(ProtFill::kInsertAfter, selection);
        return;
      }
    }
    FAIL() << "no catalogue entry for kind " << int(kind);
  }
};

TEST_F(EditorOnTheRig, AProtocolEditedInTheWindowRunsToTheEnd) {
  // A slow membrane, so that the charging transient spans many samples;
  // the step goes from the holding to -20 mV.
  const double rSeal = 10e9, rAccess = 10e6, cMembrane = 100e-12, rMembrane = 500e6;
  Cell(rSeal, rAccess, cMembrane, rMembrane);
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  auto* pulse = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
  pulse->VoltageSource = 0;
  pulse->Voltage = -0.02;

  // File: new group; Amplifier: holding -70 mV; Series "Step".
  Insert(ProtBase::File);
  ASSERT_NE(ProtBase::Event, nullptr);
  ASSERT_EQ(ProtBase::Event->Kind, ProtBase::File);
  Play(N("NewGroup"), 1);
  Type(N("GroupLabel"), "Cell 7");
  Insert(ProtBase::Amplifier);
  ASSERT_EQ(ProtBase::Event->Kind, ProtBase::Amplifier);
  Play(N("AmplDoVHold"), 1);
  Play(ProtFill::kAmplVHold, kHolding);
  Insert(ProtBase::Series);
  ASSERT_EQ(ProtBase::Event->Kind, ProtBase::Series);
  Play(53, 1);  // the first sequence of the pool from the sequence list
  ASSERT_EQ(Tree::Entries(ProtBase::Protocol), 3);
  const ProtBase::EventRecord* file = ProtProcs::EventAt(0);
  EXPECT_TRUE(file->Params.File.FileNewGroup);
  EXPECT_STREQ(file->Params.File.FileName, "Cell 7");
  const ProtBase::EventRecord* amplifier = ProtProcs::EventAt(1);
  EXPECT_TRUE(amplifier->Params.Amplifier.AmplSetHolding);
  EXPECT_DOUBLE_EQ(amplifier->Params.Amplifier.AmplHolding, kHolding);
  EXPECT_STREQ(ProtProcs::EventAt(2)->Params.Sequence.SequenceName, "Step");

  // From the first event, TO END.
  Click(451);  // Home
  ASSERT_EQ(ProtBase::CurrentEvent, 0);
  Click(ProtFill::kToEnd);
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  std::set<int32_t> listed;  // the current events the list marked
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    if (StimBase::State.ProtocolRunning) listed.insert(ProtBase::CurrentEvent);
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(listed, (std::set<int32_t>{0, 1, 2}));
  // The list shows the protocol's lines, and the pane the event again.
  EXPECT_NE(std::string(ProtDialog::ProtocolSheet).find("Step"), std::string::npos);
  EXPECT_FALSE(It(ProtFill::kRunBack).visible);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, kHolding);

  // The experiment: the new group with its label holds the series, two
  // sweeps of one trace each.
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Label, "Cell 7");
  ASSERT_EQ(Tree::Entries(group), 1) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
  ASSERT_EQ(Tree::Entries(series), 2);
  const double dt = 1e-4;
  const double dv = -0.02 - kHolding;
  const double rInput = 1.0 / (1.0 / rSeal + 1.0 / (rAccess + rMembrane));
  const double tau = cMembrane * rAccess * rMembrane / (rAccess + rMembrane);
  for (int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
    ASSERT_NE(trace, nullptr);
    const std::vector<double> i = StoredSamples(trace);
    ASSERT_EQ(i.size(), 700u);
    // The steady current of the step over the input resistance.
    const double steady = i[590] - i[90];
    EXPECT_NEAR(steady, dv / rInput, 0.05 * std::abs(dv / rInput));
    // The charging transient decays with the membrane's time constant
    // towards the steady current, from the step over the access resistance
    // less the steady part (its first milliseconds are beyond the
    // amplifier's range, so it is measured from 3.5 ms after the step).
    const double a1 = i[135] - i[590];
    const double a2 = i[145] - i[590];
    ASSERT_GT(a1, 0);
    ASSERT_GT(a2, 0);
    EXPECT_NEAR(-10 * dt / std::log(a2 / a1), tau, 0.1 * tau);
    const double amplitude = dv * rMembrane / (rAccess * (rAccess + rMembrane));
    EXPECT_NEAR(a1, amplitude * std::exp(-35 * dt / tau), 0.15 * amplitude * std::exp(-35 * dt / tau));
  }
}

// The window follows a run: "Running ..." covers the event pane while
// "Write" is off, and gives way to it when an event switches "Write" on;
// the repeat status shows the loop under way and is cleared at the end.
TEST_F(EditorOnTheRig, TheWindowShowsTheRunAndItsLoop) {
  Setup::Settings.WriteEvents = false;
  ProtBase::RepeatParams& repeat = Add(ProtBase::Repeat)->Params.Repeat;
  repeat.RepeatCount = 3;
  repeat.RepeatMode = ProtBase::RepeatCounted;
  repeat.RepeatInterval = 1.0;
  Add(ProtBase::Beep)->Level = 1;
  Add(ProtBase::EndRepeat)->Level = 1;
  ProtBase::AcquireParams& acquire = Add(ProtBase::Acquire)->Params.Acquire;
  acquire.WriteEventsSet = true;
  acquire.WriteEvents = true;
  ProtBase::WaitParams& wait = Add(ProtBase::Wait)->Params.Wait;
  wait.WaitType = ProtBase::WaitRelative;
  wait.WaitTime = 1.0;
  std::vector<std::string> drawn = ToEndDrawing(ProtDialog::Dialog, [] { ProtRun::NextProtocol(); });
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_TRUE(It(ProtFill::kRunBack).visible);
  EXPECT_TRUE(Drawn(drawn, "Running ...")) << ::testing::PrintToString(drawn);
  EXPECT_TRUE(Drawn(drawn, "Repeat at line 1: 1 of 3")) << ::testing::PrintToString(drawn);
  // The loop's passes, up to the event that switches "Write" on.
  const double end = RigClock() + 30.0;
  while (StimBase::State.ProtocolRunning && !Setup::Settings.WriteEvents && RigClock() < end) {
    const std::vector<std::string> pass = DrawnTexts::In(ProtDialog::Dialog.macWindow, [] {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    });
    drawn.insert(drawn.end(), pass.begin(), pass.end());
  }
  for (const char* status : {"Repeat at line 1: 2 of 3", "Repeat at line 1: 3 of 3"})
    EXPECT_TRUE(Drawn(drawn, status)) << status;
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << "in the Wait after the switch";
  EXPECT_FALSE(It(ProtFill::kRunBack).visible);
  EXPECT_STREQ(static_cast<const char*>(It(ProtFill::kStatus).value), "");
  PassUntilDone(end, [] {});
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
}

// Events that change what a window shows redraw it there: the template
// editor's pool parameter, the oscilloscope's filter of the selected trace
// and the editor's result line after an equation. What the field must
// show is what the window draws for the changed value afterwards.
TEST_F(EditorOnTheRig, EventsRedrawTheFieldsTheyChangeInOtherWindows) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.PgfShow = true;
  s.PgfLeft = 100;
  s.PgfTop = 60;
  ASSERT_TRUE(PgfDialog::Initialize());
  s.OsciShow = true;
  s.ShownTraces = 1;
  s.DigBandwidth[1] = 500.0;
  OsciDialog::SelectedTrace = 1;
  ASSERT_TRUE(OsciDialog::Initialize());
  PgfBase::PgfPoolRoot->ParamValues[0][0] = 0.25;
  const struct {
    const char* name;
    DialogTypes::DialogRecord& window;
    int32_t item;
    std::function<void()> add;
    double (*value)();
    double expected;
  } kCases[] = {
      {"SetPgf PgfParam-1 INC 1", PgfDialog::Dialog, 193,
       [this] {
         ProtBase::PgfParams& p = Add(ProtBase::SetPgf)->Params.Pgf;
         p.PgfParamIndex = 0;
         p.PgfOperation = 1;
         p.PgfValue = 1.0;
       },
       [] { return PgfBase::PgfPoolRoot->ParamValues[0][0]; }, 1.25},
      {"DigFilter 1: 2 kHz", OsciDialog::Dialog, 19,
       [this] {
         ProtBase::FilterParams& f = Add(ProtBase::DigFilter)->Params.Filter;
         f.FilterSet[0] = true;
         f.FilterFrequency[0] = 2000.0f;
       },
       [] { return Setup::Settings.DigBandwidth[1]; }, 2000.0},
      {"Value-1 = 2*3 (an equation)", ProtDialog::Dialog, ProtFill::kIfResult,
       [this] {
         ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
         v.ValueTarget = ProtBase::FirstValueTarget;
         v.ValueOperation = ProtBase::ValueOperations.equation;
         Strings::Assign(v.ValueText, "2*3");
       },
       [] { return Setup::Settings.Value[0]; }, 6.0},
  };
  for (const auto& c : kCases) {
    ClearProtocol();
    c.add();
    const std::vector<std::string> run = ToEndDrawing(c.window, [] { PassUntilDone(RigClock() + 10.0, [] {}); });
    EXPECT_FALSE(StimBase::State.ProtocolRunning) << c.name << Lines();
    EXPECT_EQ(c.value(), c.expected) << c.name;
    const std::vector<std::string> field =
        DrawnTexts::In(c.window.macWindow, [&] { ModDialog::UpdateItem(c.window, c.item); });
    ASSERT_FALSE(field.empty()) << c.name;
    for (const auto& text : field) EXPECT_TRUE(Drawn(run, text)) << c.name << ": " << text;
  }
  OsciDialog::Shutdown();
  PgfDialog::Shutdown();
}

}  // namespace
