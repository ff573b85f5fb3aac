// Somebody at the machine in front of the model-8 mode alert, on the
// headless toolkit: a toolkit timer (timers fire inside the event loop's
// reads) looks at the screen on every pass. Each time the alert window comes
// up (it beeps as it shows), the user reads it (the texts, the buttons shown,
// the default button, the cursor) and, when told to, clicks a button; while
// it stays up the user notes whether its instruction blinks.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "amplifier/others/Qor8Dialog.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/Mouse.h"

namespace qor8test {

class AlertUser {
 public:
  struct Shown {
    std::string amplifierMode, programMode, instruction, left, middle;  // "" for a hidden button
    int32_t defaultButton = 0;                                          // 1 left, 2 middle, 0 none
    bool blink = false, busy = false;
  };

  AlertUser() = default;
  AlertUser(const AlertUser&) = delete;
  AlertUser& operator=(const AlertUser&) = delete;
  ~AlertUser() { Stop(); }

  void Start() {
    Stop();
    timer_ = ToolkitEvents::InstallTimer(0, 1, &Look, this);
  }
  void Stop() {
    if (timer_ != 0) ToolkitEvents::RemoveTimer(timer_);
    timer_ = 0;
  }
  // The buttons to click on the next alerts, one per alert: 1 the left
  // button, 2 the middle one, 0 none (the user lets that alert be). Once the
  // list is used up the user clicks nothing.
  void Press(const std::vector<int32_t>& buttons) { answers_.assign(buttons.begin(), buttons.end()); }
  const std::vector<Shown>& Alerts() const { return shown_; }
  void Clear() { shown_.clear(); }

 private:
  static std::string Text(const DialogTypes::DialogItem& it) { return it.visible ? std::string(it.text) : ""; }

  static void Look(void* self) { static_cast<AlertUser*>(self)->LookAtTheScreen(); }

  void LookAtTheScreen() {
    DialogTypes::DialogRecord& d = Qor8Dialog::Dialog;
    if (!d.open || d.macWindow == nullptr || !ToolkitWindows::IsWindowVisible(d.macWindow) || d.done) return;
    const DialogTypes::DialogItem& instruction = *DialogTypes::ItemOf(d, Qor8Dialog::kInstruction);
    const uint32_t pixel = frametest::HeldFramework::Pixel(d, instruction.rect.left + 1, instruction.rect.top + 1);
    if (HostSystem::BeepCount() == beeps_) {
      // the same alert, still up: has its instruction changed colour?
      if (!shown_.empty() && pixel != pixel_) shown_.back().blink = true;
      return;
    }
    beeps_ = HostSystem::BeepCount();
    pixel_ = pixel;
    const DialogTypes::DialogItem& left = *DialogTypes::ItemOf(d, Qor8Dialog::kLeft);
    const DialogTypes::DialogItem& middle = *DialogTypes::ItemOf(d, Qor8Dialog::kMiddle);
    Shown s;
    s.amplifierMode = Text(*DialogTypes::ItemOf(d, Qor8Dialog::kAmplifierMode));
    s.programMode = Text(*DialogTypes::ItemOf(d, Qor8Dialog::kProgramMode));
    s.instruction = Text(instruction);
    s.left = Text(left);
    s.middle = Text(middle);
    s.defaultButton = left.visible && left.highlighted ? 1 : middle.visible && middle.highlighted ? 2 : 0;
    s.busy = Mouse::GetCursorShape() == Mouse::kWatch;
    shown_.push_back(s);
    if (answers_.empty()) return;
    const int32_t answer = answers_.front();
    answers_.pop_front();
    if (answer != 1 && answer != 2) return;
    // the user reads first: the click comes half a second later (and is no
    // double click of an earlier one)
    const ToolkitTypes::Point p = frametest::HeldFramework::Middle(d, answer == 1 ? left : middle);
    const uint32_t at = ToolkitEvents::TickCount() + 30;
    ToolkitEvents::PostMouseDown(p, 0, at);
    ToolkitEvents::PostMouseUp(p, 0, at + 1);
  }

  int32_t timer_ = 0;
  std::deque<int32_t> answers_;
  std::vector<Shown> shown_;
  int64_t beeps_ = -1;
  uint32_t pixel_ = 0;
};

}  // namespace qor8test
