// Shared fixture of the Control window tests: the dialog framework on the
// headless screen, the protocol fixture's pools, virtual clocks and
// recording sweep cycle, the Control window opened in front, and scripted
// user actions (clicks through the main loop, typed index values, answers
// to modal dialogs).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "config/Setup.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "shell/ControlDialog.h"
#include "tests/protocols/ProtRunFixture.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"

namespace controltest {

// The dialog framework's screen and modules (and the heap), started before
// the pools.
using Framework = frametest::HeldFramework;

// The program clock of the timer tick and its drift against the date clock.
inline double gClock = 1000.0;
inline double gDrift = 0.0;
inline std::vector<double>& Resyncs() {
  static std::vector<double> resyncs;
  return resyncs;
}
inline double ClockNow() { return gClock; }
inline double ClockDrift() { return gDrift; }
inline void ClockResync(double seconds) {
  Resyncs().push_back(seconds);
  gClock += seconds;
  gDrift = 0.0;
}

inline void NoFilter(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {}

// One answer to a modal dialog: texts put into its fields, the item pressed.
struct Answer {
  int16_t templateId;
  std::vector<std::pair<int16_t, std::string>> fields;
  int16_t press = 1;
  bool click = false;
};
// The one-field text and number dialog: its field is item 4.
inline Answer Text(const std::string& text) { return Answer{150, {{4, text}}, 1}; }
inline Answer CancelText() { return Answer{150, {}, 2}; }
// The file chooser: folder and name, then a click on its choose button.
inline Answer File(const std::string& folder, const std::string& name) {
  return Answer{3901, {{5, folder + "/"}, {6, name}}, 1, true};
}

class ControlTest : public runtest::RunTest {
 protected:
  void SetUp() override {
    framework_.Up();
    ModDialogTools::UserEventFilter = &NoFilter;
    RunTest::SetUp();
    auto& s = Setup::Settings;
    s.CtrlLeft = 20;
    s.CtrlTop = 60;
    s.CtrlWidth = 640;
    s.CtrlHeight = 0;
    s.CtrlShow = true;
    s.DialogFont = 0;
    s.DialogFontSize = 9;
    s.HideCtrlPGF = false;
    s.HideCtrlProt = false;
    s.FixedProtocols = 7;
    s.TimerDigits = 8;
    s.BackgroundEnabled = true;
    s.ClearComment = false;
    s.TestDovurKind = 0;
    s.StartProtocol[0] = 0;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    StimBase::State.ActionRunning = false;
    StimBase::State.StopLoop = false;
    StimBase::State.TestDovurState = 0;
    StimBase::State.AnalysisEdition = false;
    StimBase::State.RecordingSeries = nullptr;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    ProtBase::ProtScrollOffset = 0;
    ProtBase::ActiveProtIndex = 1;
    ProtBase::Protocol = nullptr;
    ControlDialog::ModuleInit();
    ControlDialog::InitModule();
    ControlDialog::Clock = ControlDialog::ClockProcs{&ClockNow, &ClockDrift, &ClockResync};
    gClock = 1000.0;
    gDrift = 0.0;
    Resyncs().clear();
    answers_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " dialog answers were not used";
    ControlDialog::Shutdown();
    ControlDialog::ResetClock();
    // An experiment a test left open would outlive the trees' memory, which
    // the framework frees below, and show as stored in the next test.
    FileIO::CloseFiles(false);
    StimBase::AmplOnly = false;
    StimBase::State.StopLoop = false;
    RunTest::TearDown();
    framework_.Down();
  }

  void Open() {
    ASSERT_TRUE(ControlDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(ControlDialog::Dialog));
    ModDialogLoop::ActiveTerminal = ControlDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &ControlDialog::Dialog;
    ModDialog::DialogPtr = &ControlDialog::Dialog;
  }
  // Answers for the next modal dialogs, in order.
  void Answers(std::vector<Answer> answers) { answers_.assign(answers.begin(), answers.end()); }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(ControlDialog::Dialog, n); }
  // The text an item shows: its text variable, else its own text.
  static std::string TextOf(int32_t n) {
    const char* variable = DialogTypes::TextVariable(Item(n));
    return variable != nullptr ? variable : Item(n).text;
  }
  static double Value(int32_t n) { return DialogTypes::ValueAsReal(Item(n)); }
  static bool Lit(int32_t n) { return DialogTypes::ValueAsByte(Item(n)) != 0; }
  static bool Present(int32_t n) {
    const DialogTypes::DialogItem* it = DialogTypes::ItemOf(ControlDialog::Dialog, n);
    return it != nullptr && it->kind != DialogTypes::KindNotKnown;
  }

  // A click in the middle of an item, run through the main loop; clicks are
  // a second apart.
  void Click(int32_t item) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(ControlDialog::Dialog, Item(item)));
    Framework::Drain();
  }
  // A number typed into an index field, as the framework stores it.
  void Enter(int32_t item, double value) {
    DialogTypes::DialogRecord& d = ControlDialog::Dialog;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(Item(item), value));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
  }

  // Protocol row button k (1..6) and its number label; sequence row alike.
  static int32_t Pr(int32_t k) { return ControlDialog::kPrFirst + 2 * (k - 1); }
  static int32_t Pg(int32_t k) { return ControlDialog::kPgFirst + 2 * (k - 1); }
  static int32_t Fixed(int32_t k) { return ControlDialog::kFixedFirst + k - 1; }

  std::vector<std::string> AlertLines() const {
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.alert) lines.push_back(l.text);
    }
    return lines;
  }

 private:
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<ControlTest*>(user);
    if (self->answers_.empty() || self->answers_.front().templateId != templateId) return false;
    const Answer a = self->answers_.front();
    self->answers_.pop_front();
    for (const auto& [field, text] : a.fields) ToolkitDialogs::SetDialogItemText(d, field, text.c_str());
    if (a.click) {
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, a.press));
      return false;
    }
    itemHit = a.press;
    return true;
  }

  Framework framework_;
  std::deque<Answer> answers_;
};

}  // namespace controltest
