// The program's Edit menu as the menu bar has it, and the clipboard's text,
// for the tests that pick Copy and Paste from the menu with a window in
// front.
#pragma once

#include <cstdint>
#include <string>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/ModMenus.h"

namespace editmenutest {

// Builds the Edit menu (Undo, -, Cut, Copy, Paste, Clear) and makes it the
// program's; gives its menu number.
inline int32_t MakeEditMenu() {
  ModMenus::InitModule();
  int32_t edit = 0;
  ModMenus::CreateMenu(edit, "Edit");
  for (const char* t : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"}) ModMenus::AppendItem(edit, Strings::CStr::Z(t));
  ModMenus::AppendMenu(edit);
  ModMenus::EditMenu = edit;
  return edit;
}

// Item 4 is Copy, item 5 Paste.
inline void Pick(int32_t edit, int32_t item) { ModMenus::ProcessMenuCommand((edit << 16) | item); }

inline void PutOnClipboard(const char* line) {
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  BufferText::Append(paste, Strings::CStr::Z(line));
  ScrapUtil::PutPasteBuffer();
}

// The clipboard's first line ("" when empty).
inline std::string ClipboardLine() {
  BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
  char line[256] = {};
  if (paste != nullptr && BufferText::RecordCount(paste) > 0) BufferText::Get(paste, 1, line);
  return std::string(line);
}

}  // namespace editmenutest
