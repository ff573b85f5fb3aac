// Shared fixture of the template editor tests: the dialog framework on the
// headless screen, a fresh default pool, the editor window, and scripted
// user actions: clicks through the main loop, list choices made as the
// framework's popup makes them, and answers to the modal dialogs the
// commands open (name, number and value entry).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "shell/ControlDialog.h"
#include "lockin/LockInPgf.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "tests/stimulus/StimTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace pgftest {

// The dialog framework's screen and modules (and the heap), started before
// the pool.
using Framework = frametest::HeldFramework;

inline int32_t RowItem(int32_t row, int32_t j) { return 221 + 14 * row + j; }
inline int32_t ColumnItem(int32_t column, int32_t j) { return 32 + 14 * column + j; }

// One answer to a modal dialog: the texts put into its fields (item,
// text) and the item pressed. Dialogs of other templates (message alerts)
// are left to the headless loop, which dismisses them.
struct Answer {
  int16_t templateId;
  std::vector<std::pair<int16_t, std::string>> fields;
  int16_t press = 1;
  bool click = false;  // press by a click (the file chooser reads its fields then)
};
// The one-field text and number dialog: its field is item 4.
inline Answer Text(const std::string& text) { return Answer{150, {{4, text}}, 1}; }
inline Answer CancelText() { return Answer{150, {}, 2}; }
// The file chooser (template 3901): folder and name, then OK.
inline Answer File(const std::string& folder, const std::string& name) {
  return Answer{3901, {{5, folder + "/"}, {6, name}}, 1, true};
}
// The value dialogs of one and two numbers: fields 6 and 8.
inline Answer Values(const std::vector<std::string>& values) {
  Answer a{static_cast<int16_t>(2009 + values.size()), {}, 1};
  for (size_t i = 0; i < values.size(); ++i) a.fields.push_back({static_cast<int16_t>(6 + 2 * i), values[i]});
  return a;
}

// A value typed into an editor field as a user does: a double click opens
// it, the keys, Return; run through the main loop.
inline void TypeIntoEditor(int32_t item, const char* text) {
  DialogTypes::DialogItem& it = *DialogTypes::ItemOf(PgfDialog::Dialog, item);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, it));
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, it));
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
  Framework::Drain();
}
// A text typed over an editor field's text: a single click takes the
// field's whole text, the keys replace it, Return; run through the main loop.
inline void TypeOverEditor(int32_t item, const char* text) {
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, *DialogTypes::ItemOf(PgfDialog::Dialog, item)));
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
  Framework::Drain();
}
// A list entry (from 0) chosen as the framework's popup leaves it: in a
// list with marks the entry's mark toggled, in any other list the entry
// stored; then the item's procedure and, with `refresh`, the editor's
// refresh after the event.
inline void ChooseInEditor(int32_t item, int32_t entry, bool refresh = true) {
  DialogTypes::DialogRecord& d = PgfDialog::Dialog;
  if (d.helpProc(item)) return;
  ModDialog::StoreItemValue(d, item, d.lastValue, false);
  DialogTypes::DialogItem& it = *DialogTypes::ItemOf(d, item);
  auto& list = it.part.list;
  const int32_t bit = entry + 1 - list.firstToggle;
  if (list.firstToggle > 0 && list.toggleSet != nullptr && bit >= 0 && bit <= 15) {
    *list.toggleSet = static_cast<uint16_t>(*list.toggleSet ^ (1u << bit));
  } else {
    ASSERT_TRUE(DialogTypes::StoreReal(it, entry));
  }
  ModDialog::LastSelectedItem = item;
  ModDialog::Execute(d, item);
  if (refresh) PgfDialog::UpdateIfNeeded();
}
// A number entered into an editor field, as the framework stores it; then
// the item's procedure and the editor's refresh after the event.
inline void EnterInEditor(int32_t item, double value) {
  DialogTypes::DialogRecord& d = PgfDialog::Dialog;
  if (d.helpProc(item)) return;
  ModDialog::StoreItemValue(d, item, d.lastValue, false);
  ASSERT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(d, item), value));
  ModDialog::LastSelectedItem = item;
  ModDialog::Execute(d, item);
  PgfDialog::UpdateIfNeeded();
}
// A click in the middle of an editor item, run through the main loop.
// Clicks are a second apart, so two on one item are never a double click.
inline void ClickEditor(int32_t item) {
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Framework::Middle(PgfDialog::Dialog, *DialogTypes::ItemOf(PgfDialog::Dialog, item)));
  Framework::Drain();
}

class PgfEditorTest : public StimTest {
 protected:
  void SetUp() override {
    framework_.Up();
    StimTest::SetUp();
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::ChnScrollOffset = 0;
    PgfBase::ActiveChnIndex = 1;
    PgfBase::SegScrollOffset = 0;
    // Most edits here make sequences the validator would question: they
    // are validated without questions unless a test switches checking on.
    PgfBase::CheckingEnabled = false;
    Setup::Settings.DialogFontSize = 9;
    Strings::Assign(Setup::Settings.PgfFile, "pools/Standard.pgf");
    answers_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " dialog answers were not used";
    PgfDialog::Shutdown();
    LockInPgf::Shutdown();
    ChirpPgf::InitModule();
    PhotometryPgf::Shutdown();
    ControlDialog::Shutdown();
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.ShowReplaySeq = false;
    StimBase::State.PoolReadOnly = false;
    StimBase::State.SetupReadOnly = false;
    StimTest::TearDown();
    framework_.Down();
  }

  void Open() {
    // The editor where and as the configuration shows it.
    Setup::Settings.PgfShow = true;
    Setup::Settings.PgfLeft = 100;
    Setup::Settings.PgfTop = 60;
    ASSERT_TRUE(PgfDialog::Initialize());
    EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }
  // Answers for the next modal dialogs, in order.
  void Answers(std::vector<Answer> answers) { answers_.assign(answers.begin(), answers.end()); }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(PgfDialog::Dialog, n); }
  static std::string TextOf(int32_t n) { return Item(n).text; }
  static double Value(int32_t n) { return DialogTypes::ValueAsReal(Item(n)); }
  static uint16_t Marks(int32_t n) {
    const auto& list = Item(n).part.list;
    return list.toggleSet != nullptr ? *list.toggleSet : 0;
  }

  void TypeInto(int32_t item, const char* text) { TypeIntoEditor(item, text); }
  void Click(int32_t item) { ClickEditor(item); }
  // The final choice of a list entry (position from 0) as the popup makes
  // it: the item check, the old value kept for a restore, the value (an
  // entry from the list's first flag entry on toggles its mark instead),
  // the item procedure and the refresh after the event.
  void Choose(int32_t item, int32_t entry, bool refresh = true) { ChooseInEditor(item, entry, refresh); }
  // A value typed into a number field, as the framework stores it.
  void Enter(int32_t item, double value) { EnterInEditor(item, value); }

  // A text typed into an edit field.
  void EnterText(int32_t item, const std::string& text) {
    DialogTypes::DialogRecord& d = PgfDialog::Dialog;
    if (d.helpProc(item)) return;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    Strings::Assign(Strings::Str(static_cast<char*>(Item(item).value), Item(item).length + 1), Strings::CStr::Of(text));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
    PgfDialog::UpdateIfNeeded();
  }

  static StimulationRecord* Sequence(int32_t n) { return Seq(n); }
  static ChannelRecord* Channel(StimulationRecord* s, int32_t n) { return Chan(s, n); }
  static int32_t Count() { return Tree::Entries(PgfBase::PgfPoolRoot); }
  // Appends channels with AD inputs 1, 2, ... until the sequence has count.
  static void Channels(StimulationRecord* s, int32_t count) {
    while (Tree::Entries(s) < count) {
      auto* c = PgfProcs::CreateChannel(s);
      ASSERT_NE(c, nullptr);
      c->AdcChannel = static_cast<int16_t>(Tree::Entries(s) % 16);
    }
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= Count(); ++i) names.push_back(Seq(i)->EntryName);
    return names;
  }

 private:
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<PgfEditorTest*>(user);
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

}  // namespace pgftest
