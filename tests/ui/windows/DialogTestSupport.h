// Shared fixture of the dialog tests: a fresh headless screen, the buffer
// heap, and a script of user actions that answers the modal dialogs.
//
// Each step of the script serves one call of the toolkit's modal loop: it
// is run by the toolkit's responder with the front dialog, notes what the
// dialog shows (a snapshot), and posts real clicks and keys into the event
// queue, which the modal loop then handles as a user's input. A step may
// also answer an item itself (for the file chooser's fields). When the
// script runs out, the headless modal loop answers as nobody is there (the
// cancel item; a question its default).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/Alert.h"
#include "ui/windows/DialogUtils.h"
#include "ui/windows/FileSelect.h"

namespace dialogtest {

using ToolkitDialogs::DialogRef;

// What a dialog showed when a step ran.
struct Snapshot {
  int16_t templateId = 0;
  std::vector<std::string> texts;  // item 1.. (index 0 unused)
  std::vector<bool> visible;       // item 1.. (index 0 unused)
  int16_t defaultItem = 0;
  int16_t cancelItem = 0;
  int16_t focus = 0;
  int16_t selStart = 0;
  int16_t selEnd = 0;
  const std::string& Text(int item) const { return texts.at(static_cast<size_t>(item)); }
  bool Visible(int item) const { return visible.at(static_cast<size_t>(item)); }
};

inline Snapshot Take(DialogRef d) {
  Snapshot s;
  s.templateId = ToolkitDialogs::GetDialogTemplate(d);
  const int16_t n = ToolkitDialogs::CountDITL(d);
  s.texts.resize(static_cast<size_t>(n) + 1);
  s.visible.resize(static_cast<size_t>(n) + 1);
  for (int16_t i = 1; i <= n; ++i) {
    s.texts[static_cast<size_t>(i)] = ToolkitDialogs::GetDialogItemString(d, i);
    s.visible[static_cast<size_t>(i)] = ToolkitDialogs::IsDialogItemVisible(d, i);
  }
  s.defaultItem = ToolkitDialogs::GetDialogDefaultItem(d);
  s.cancelItem = ToolkitDialogs::GetDialogCancelItem(d);
  s.focus = ToolkitDialogs::GetDialogKeyboardFocusItem(d);
  if (s.focus > 0) ToolkitDialogs::GetDialogItemSelection(d, s.focus, s.selStart, s.selEnd);
  return s;
}

// The global centre of an item (where a user clicks it).
inline ToolkitTypes::Point ItemCentre(DialogRef d, int16_t item) {
  int16_t kind = 0;
  ToolkitControls::Control* control = nullptr;
  ToolkitTypes::Rect r;
  ToolkitDialogs::GetDialogItem(d, item, kind, control, r);
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(ToolkitDialogs::GetDialogWindow(d));
  return ToolkitTypes::Point{static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                             static_cast<int16_t>(content.left + (r.left + r.right) / 2)};
}

// A step posts input for the dialog; it may set `answer` (> 0) to end the
// modal call with that item without any input.
using Step = std::function<void(DialogRef d, int16_t& answer)>;

// The file chooser: the folder and name fields as a user leaves them, then
// a click on the choose button.
inline Step Choose(std::string folder, std::string name) {
  return [folder = std::move(folder), name = std::move(name)](DialogRef d, int16_t&) {
    ToolkitDialogs::SetDialogItemText(d, 5, folder.c_str());
    ToolkitDialogs::SetDialogItemText(d, 6, name.c_str());
    ToolkitEvents::PostClick(ItemCentre(d, 1));
  };
}

// The file chooser answered from a queue: the first of `names` (taken off
// it) in `folder`, then a click on the choose button.
inline void ChooseFirst(DialogRef d, const std::string& folder, std::deque<std::string>& names) {
  ToolkitDialogs::SetDialogItemText(d, 5, folder.c_str());
  ToolkitDialogs::SetDialogItemText(d, 6, names.front().c_str());
  names.pop_front();
  ToolkitEvents::PostClick(ItemCentre(d, 1));
}

// A responder's answer to the file chooser from a queue: Cancel when
// `names` is empty (TRUE, the dialog ends with `itemHit`), else ChooseFirst
// (FALSE: the dialog runs on and reads the fields).
inline bool AnswerChooser(DialogRef d, const std::string& folder, std::deque<std::string>& names,
                          int16_t& itemHit) {
  if (names.empty()) {
    itemHit = ToolkitDialogs::GetDialogCancelItem(d);
    return true;
  }
  ChooseFirst(d, folder, names);
  return false;
}

inline Step Click(int16_t item) {
  return [item](DialogRef d, int16_t&) { ToolkitEvents::PostClick(ItemCentre(d, item)); };
}
// Types a Mac Roman text into the focused field.
inline Step Type(std::string text) {
  return [text = std::move(text)](DialogRef, int16_t&) { ToolkitEvents::PostText(text.c_str()); };
}
// Types a Mac Roman text into the focused field, then clicks an item.
inline Step TypeAndClick(std::string text, int16_t item) {
  return [text = std::move(text), item](DialogRef d, int16_t&) {
    ToolkitEvents::PostText(text.c_str());
    ToolkitEvents::PostClick(ItemCentre(d, item));
  };
}
// Presses keys: (character, virtual key, modifiers) triples, in order.
struct KeyPress {
  uint8_t ch;
  uint8_t vkey;
  uint16_t modifiers;
};
inline Step Keys(std::vector<KeyPress> keys) {
  return [keys = std::move(keys)](DialogRef, int16_t&) {
    for (const KeyPress& k : keys) ToolkitEvents::PostKeyDown(k.ch, k.vkey, k.modifiers);
  };
}
inline Step Then(Step a, Step b) {
  return [a = std::move(a), b = std::move(b)](DialogRef d, int16_t& answer) {
    a(d, answer);
    if (answer == 0) b(d, answer);
  };
}

constexpr KeyPress kReturn{13, ToolkitTypes::VKey::Return, 0};
constexpr KeyPress kEnter{3, ToolkitTypes::VKey::KeypadEnter, 0};
constexpr KeyPress kEscape{27, ToolkitTypes::VKey::Escape, 0};
constexpr KeyPress kCmdPeriod{'.', 0x2F, ToolkitTypes::cmdKey};
inline KeyPress Cmd(char c) { return KeyPress{static_cast<uint8_t>(c), 0, ToolkitTypes::cmdKey}; }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ToolkitEvents::ResetInput();
    Buffer::ModuleInit();
    Buffer::InitModule();
    Alert::ModuleInit();
    DialogUtils::ModuleInit();
    DialogUtils::InitModule();
    FileSelect::ModuleInit();
    FileSelect::Initialize();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    ToolkitClipboard::SetHostText("");
    ToolkitDialogs::SetTEScrap("");
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(script_.empty()) << script_.size() << " scripted steps were not used";
    Buffer::Shutdown();
    ToolkitScreen::Stop();
  }

  void Script(std::vector<Step> steps) {
    script_.assign(steps.begin(), steps.end());
    seen_.clear();
  }
  // Snapshots of the dialogs the steps served, in order.
  const std::vector<Snapshot>& Seen() const { return seen_; }

 private:
  static bool Respond(DialogRef d, int16_t /*templateId*/, int16_t& itemHit, void* user) {
    auto* self = static_cast<DialogTest*>(user);
    if (self->script_.empty()) return false;
    Step step = std::move(self->script_.front());
    self->script_.erase(self->script_.begin());
    self->seen_.push_back(Take(d));
    int16_t answer = 0;
    step(d, answer);
    if (answer > 0) {
      itemHit = answer;
      return true;
    }
    return false;
  }

  std::vector<Step> script_;
  std::vector<Snapshot> seen_;
};

inline Strings::CStr S(const std::string& s) { return Strings::CStr::Of(s); }

}  // namespace dialogtest
