// Stand-in; see LineEditor.h.
#include "standins/LineEditor.h"

#include <algorithm>

#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"

namespace LineEditor {

// Runs two line editors that change text only at its end, each on a local copy of at most 256
// characters. ReadEditorString takes keys from EditDisplay and redraws through Show, while
// ReadClearGraphicsString polls the terminal, passes each poll through FilterProc and draws
// nothing. Both loop until an ending event, leave it in the LastKey variables for the caller, and
// copy the text back only for certain codes.
int32_t DisplayLength = 80;
uint8_t LastKeyCode = 0;
uint8_t LastKeyChar = 0;
uint8_t LastModifiers = 0;
EventFilter FilterProc = &DummyFilter;

namespace {

constexpr uint8_t kCharacter = 2;
constexpr uint8_t kDeleteLeft = 46;
constexpr uint8_t kLastKey = 47;
constexpr uint8_t kWindowEvent = 52;
constexpr uint8_t kMouse = 48;

void Show(ANSITerm::Terminal* term, int32_t line, int32_t column, const char* text, int32_t length,
          int32_t shownBefore) {
  ANSITerm::CUP(term, line, column);
  // Shows the tail when the text is too long: with 100 characters and 80 columns, from is 20.
  const int32_t from = std::max(0, length - std::max(DisplayLength, 1));
  ANSITerm::Write(term, Strings::CStr(text + from, length - from + 1));
  // Blanks out what a shorter text leaves behind: going from 5 characters to 4 writes one space.
  for (int32_t i = length - from; i < shownBefore; ++i) ANSITerm::Write(term, " ");
  ANSITerm::Update(term);
}

}  // namespace

void ReadEditorString(Strings::Str text) {
  ANSITerm::Terminal* term = EditState::Console;
  char edit[257];
  Strings::Assign(edit, text);
  int32_t length = Strings::Length(edit);
  int32_t line = 1, column = 1;
  ANSITerm::GetCUP(term, line, column);
  Show(term, line, column, edit, length, 0);
  for (;;) {
    uint8_t code = 0, ch = 0, mods = 0;
    if (!EditDisplay::InputKey(code, ch, mods)) {
      // A macro being played can still supply keys while the input queue is empty, so the edit
      // goes on in that case.
      if (ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
          EditState::TraceState != EditState::kTracePlaying) {
        // Nothing can come any more: end as a window event would.
        LastKeyCode = kWindowEvent;
        LastKeyChar = 0;
        LastModifiers = 0;
        return;
      }
      continue;
    }
    if (code == 0 || code == 1) continue;
    // Taken before the edit changes length, because Show needs the width that is on screen now.
    const int32_t shown = std::min(length, std::max(DisplayLength, 1));
    if (code == kCharacter && static_cast<unsigned char>(ch) >= 32) {
      // At the limit the character is ignored and the edit continues.
      if (length < static_cast<int32_t>(sizeof edit) - 1 && length < text.cap - 1) edit[length++] = static_cast<char>(ch);
      edit[length] = 0;
      Show(term, line, column, edit, length, shown);
      continue;
    }
    if (code == kDeleteLeft) {
      if (length > 0) edit[--length] = 0;
      Show(term, line, column, edit, length, shown);
      continue;
    }
    LastKeyCode = code;
    LastKeyChar = ch;
    LastModifiers = mods;
    if (code <= kLastKey) Strings::Assign(text, edit);
    return;
  }
}

void DummyFilter(uint8_t&, uint8_t&, uint8_t&) {}

void ReadClearGraphicsString(Graphics::GraphicsWindow*, double, double, double, Strings::Str text,
                             int32_t maxLength, const ToolkitTypes::Rect&) {
  ANSITerm::Terminal* term = EditState::Console;
  char edit[257];
  Strings::Assign(edit, text);
  int32_t length = Strings::Length(edit);
  const int32_t limit = std::min<int32_t>({maxLength, text.cap - 1, static_cast<int32_t>(sizeof edit) - 1});
  bool selected = true;
  for (;;) {
    uint8_t code = 0, ch = 0, mods = 0;
    const bool got = ANSITerm::NextEvent(term, code, ch, mods);
    // Runs before the test for an event, so the filter is called on empty polls too and may change
    // the codes tested below.
    FilterProc(code, ch, mods);
    if (!got) {
      if (ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0) {
        // Set after the filter has run, so the filter cannot swallow this ending.
        code = kWindowEvent;  // nothing can come any more
      } else {
        continue;
      }
    }
    if (code == 0 || code == 1) continue;
    if (code == kCharacter && ch >= 32) {
      // The first typed character replaces the selected text; later ones append.
      if (selected) length = 0;
      selected = false;
      if (length < limit) edit[length++] = static_cast<char>(ch);
      edit[length] = 0;
      continue;
    }
    if ((code == kCharacter && ch == 8) || code == kDeleteLeft) {
      // Deleting while the whole text is selected empties it instead of removing one character.
      if (selected) length = 0;
      selected = false;
      if (length > 0) --length;
      edit[length] = 0;
      continue;
    }
    LastKeyCode = code;
    LastKeyChar = ch;
    LastModifiers = mods;
    // The click is handed back so that the next reader of the terminal receives it.
    if (code == kMouse) ANSITerm::ReadAgain(term);
    // A click (48) keeps the edited text here, whereas ReadEditorString discards the edit for
    // codes above 47.
    if (code < kWindowEvent) Strings::Assign(text, edit);
    return;
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ANSITerm::ModuleInit();
  EditDisplay::ModuleInit();
  EditState::ModuleInit();
}

}  // namespace LineEditor
