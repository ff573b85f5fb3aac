// InputDialog: see InputDialog.h.
#include "ui/dialogs/InputDialog.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "base/Encode.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"

namespace InputDialog {

namespace {

namespace TD = ToolkitDialogs;

// Asks for up to four numbers in a modal dialog. The public calls pack their arguments into arrays
// and pass them to Execute, which saves the caller's variables, writes them into the edit fields
// with Show, waits in the toolkit's modal loop and reads the fields back with Store. The dialogs
// stay hidden in gDialogs between calls until Shutdown disposes them. Values travel as untyped
// pointers plus a kind, so each kind must match the variable behind its pointer.
constexpr int16_t kFirstTemplate = 2010;
// The fourth prompt needs an item of its own: ParamText takes four texts and the explanation uses
// the first, which leaves room for three prompts.
constexpr int16_t kOk = 1, kCancel = 2, kFourthPrompt = 11;
constexpr int16_t kFields[4] = {6, 8, 10, 12};
constexpr int32_t kFieldLength = 39;
// Compared as a double before the narrowing to float, because converting a number outside the
// float range is undefined; 1e39 is refused.
constexpr double kMaxReal32 = 3.402823466385288e38;

// Slot count - 1 holds the dialog for that many numbers; null means it has not been made yet.
TD::DialogRef gDialogs[4] = {};

// Gives the number of bytes to save and restore for a variable. No answer exceeds 8, the size of
// one row of saved in Execute.
int32_t Width(uint8_t kind) {
  switch (kind) {
    case KindInt16: return 2;
    case KindInt32:
    case KindReal32: return 4;
    default: return 8;
  }
}

// The result is a temporary string, so its c_str() may be used only within the statement that
// calls Z.
std::string Z(Strings::CStr s) {
  const std::string text = Strings::ToStd(s);
  return text.empty() ? std::string(" ") : text;
}

// Copies the variable out with memcpy, since an untyped pointer promises no alignment, then
// formats it by kind.
void Show(TD::DialogRef d, int16_t field, const void* value, uint8_t kind) {
  char text[64] = {};
  switch (kind) {
    case KindInt16: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      Decode::Integer(v, text, 0);
      break;
    }
    case KindInt32: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      Decode::Integer(v, text, 0);
      break;
    }
    case KindReal32: {
      float v;
      std::memcpy(&v, value, sizeof v);
      Decode::Engineering(v, text, 10);
      break;
    }
    default: {
      double v;
      std::memcpy(&v, value, sizeof v);
      Decode::Engineering(v, text, 10);
      break;
    }
  }
  // The field text without the blanks of the right-aligned number.
  const char* start = text;
  while (*start == ' ') ++start;
  TD::SetDialogItemText(d, field, start);
}


// Writes the variable as the last step, so a refused text leaves it as it was. An answer of -1
// from Encode counts as success, anything else as failure.
bool Store(TD::DialogRef d, int16_t field, void* value, uint8_t kind) {
  char text[kFieldLength + 1] = {};
  TD::GetDialogItemText(d, field, text, sizeof text);
  if (kind == KindReal32 || kind == KindReal64) {
    double v = 0;
    // "nan" and "inf" read as numbers but are no value a caller can use.
    if (Encode::Engineering(Strings::CStr::Z(text), v) != -1 || !std::isfinite(v)) return false;
    if (kind == KindReal64) {
      std::memcpy(value, &v, sizeof v);
      return true;
    }
    if (!(std::fabs(v) <= kMaxReal32)) return false;
    const float f = static_cast<float>(v);
    std::memcpy(value, &f, sizeof f);
    return true;
  }
  // An integer field takes the whole number the whole text writes ("1e9",
  // "2k"); anything else in the field (a fraction too), or a number the
  // variable cannot hold, keeps the dialog open.
  double real = 0;
  if (Encode::Engineering(Strings::CStr::Z(text), real) != -1 || !std::isfinite(real)) return false;
  // The range test must come before the cast, which is undefined for a double outside int32_t. 2.5
  // fails against its truncated value, 3e9 against the upper bound.
  if (real != std::trunc(real) || real < -2147483648.0 || real > 2147483647.0) return false;
  const int32_t v = static_cast<int32_t>(real);
  if (kind == KindInt32) {
    std::memcpy(value, &v, sizeof v);
    return true;
  }
  // 40000 passes the 32-bit test but is refused here; narrowed, it would become -25536.
  if (v < -32768 || v > 32767) return false;
  const int16_t w = static_cast<int16_t>(v);
  std::memcpy(value, &w, sizeof w);
  return true;
}

bool Execute(Strings::CStr text, const Strings::CStr* prompts, int32_t count, void* const* values,
             const uint8_t* kinds) {
  if (count < 1) return false;
  if (count > 4) count = 4;
  for (int32_t i = 0; i < count; ++i) {
    // Tested before a dialog is made, so Show and Store can use the address without a test of
    // their own.
    if (values[i] == nullptr) return false;
  }
  // The temporary strings live until this statement ends, so their pointers hold for the call.
  // Unused prompts are passed as blanks.
  TD::ParamText(Strings::ToStd(text).c_str(), Z(prompts[0]).c_str(), count >= 2 ? Z(prompts[1]).c_str() : " ",
                count >= 3 ? Z(prompts[2]).c_str() : " ");
  const ToolkitDraw::PortRef port = ToolkitDraw::GetPort();
  const ToolkitWindows::WindowRef front = ToolkitWindows::FrontWindow();
  const int32_t cursor = Mouse::GetCursorShape();
  TD::DialogRef& d = gDialogs[count - 1];
  // Three numbers use template 2012 and slot 2. Since d refers to the slot itself, the new dialog
  // is kept, and a failed creation leaves null and is tried again next time.
  if (d == nullptr) d = TD::GetNewDialog(static_cast<int16_t>(kFirstTemplate + count - 1), ToolkitWindows::InFront);
  if (d == nullptr) return false;
  uint8_t saved[4][8] = {};
  // Cancel needs these copies after a refused OK: if field 1 converted and field 2 did not, the
  // first variable is already overwritten.
  for (int32_t i = 0; i < count; ++i) std::memcpy(saved[i], values[i], static_cast<size_t>(Width(kinds[i])));
  TD::SetDialogDefaultItem(d, kOk);
  TD::SetDialogCancelItem(d, kCancel);
  for (int32_t i = 0; i < count; ++i) Show(d, kFields[i], values[i], kinds[i]);
  if (count == 4) TD::SetDialogItemText(d, kFourthPrompt, Z(prompts[3]).c_str());
  TD::SelectDialogItemText(d, kFields[0], 0, 32767);
  ToolkitWindows::ShowWindow(TD::GetDialogWindow(d));
  ToolkitWindows::SelectWindow(TD::GetDialogWindow(d));
  Mouse::SetArrowCursor();
  bool result = false;
  for (;;) {
    int16_t hit = 0;
    TD::ModalDialog(nullptr, hit);
    if (hit == kCancel) {
      for (int32_t i = 0; i < count; ++i) std::memcpy(values[i], saved[i], static_cast<size_t>(Width(kinds[i])));
      break;
    }
    // A hit on an item other than OK or Cancel just goes back to waiting.
    if (hit != kOk) continue;
    int32_t failed = -1;
    for (int32_t i = 0; i < count && failed < 0; ++i) {
      if (!Store(d, kFields[i], values[i], kinds[i])) failed = i;
    }
    if (failed < 0) {
      result = true;
      break;
    }
    Alert::Beep();
    // Empties the selection in each field first, so that the failed one alone ends up selected.
    for (int32_t i = 0; i < count; ++i) TD::SelectDialogItemText(d, kFields[i], 0, 0);
    TD::SelectDialogItemText(d, kFields[failed], 0, 32767);
  }
  // Hidden rather than disposed, so the next call with the same count reuses it. The port, front
  // window and cursor noted before opening are then put back.
  ToolkitWindows::HideWindow(TD::GetDialogWindow(d));
  ToolkitDraw::SetPort(port);
  if (front != nullptr) ToolkitWindows::SelectWindow(front);
  Mouse::SetCursorShape(cursor);
  return result;
}

}  // namespace

bool One(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1) {
  const Strings::CStr prompts[1] = {prompt1};
  void* const values[1] = {value1};
  const uint8_t kinds[1] = {kind1};
  return Execute(text, prompts, 1, values, kinds);
}

bool Two(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2, void* value2,
         uint8_t kind2) {
  const Strings::CStr prompts[2] = {prompt1, prompt2};
  void* const values[2] = {value1, value2};
  const uint8_t kinds[2] = {kind1, kind2};
  return Execute(text, prompts, 2, values, kinds);
}

bool Three(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2,
           void* value2, uint8_t kind2, Strings::CStr prompt3, void* value3, uint8_t kind3) {
  const Strings::CStr prompts[3] = {prompt1, prompt2, prompt3};
  void* const values[3] = {value1, value2, value3};
  const uint8_t kinds[3] = {kind1, kind2, kind3};
  return Execute(text, prompts, 3, values, kinds);
}

bool Four(Strings::CStr text, Strings::CStr prompt1, void* value1, uint8_t kind1, Strings::CStr prompt2, void* value2,
          uint8_t kind2, Strings::CStr prompt3, void* value3, uint8_t kind3, Strings::CStr prompt4, void* value4,
          uint8_t kind4) {
  const Strings::CStr prompts[4] = {prompt1, prompt2, prompt3, prompt4};
  void* const values[4] = {value1, value2, value3, value4};
  const uint8_t kinds[4] = {kind1, kind2, kind3, kind4};
  return Execute(text, prompts, 4, values, kinds);
}

// Forgets the dialogs without disposing them, so it belongs before the first use or after
// Shutdown.
void InitModule() {
  ModuleInit();
  for (TD::DialogRef& d : gDialogs) d = nullptr;
}

// Clearing each slot makes a second call harmless and lets a later Execute create the dialog anew.
void Shutdown() {
  for (TD::DialogRef& d : gDialogs) {
    if (d != nullptr) TD::DisposeDialog(d);
    d = nullptr;
  }
}

void ModuleInit() {}

}  // namespace InputDialog
