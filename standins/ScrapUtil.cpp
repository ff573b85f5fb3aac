// Stand-in for the clipboard bridge; see ScrapUtil.h.
#include "standins/ScrapUtil.h"

#include <string>

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitClipboard.h"

namespace ScrapUtil {

namespace {
// Carries text between the system clipboard and the paste buffer in both directions. The clipboard
// side is one string with CR between lines, the buffer side is a list of records of limited
// length.
constexpr int32_t kLineLimit = 256;
}

void ClearScrap() { ToolkitClipboard::ClearCurrentScrap(); }

BufferText::TextBuffer GetPasteBuffer() {
  BufferText::TextBuffer tb = Buffer::Create(kPasteBufferName, Buffer::OrgText);
  if (tb == nullptr) return nullptr;
  std::string text;
  // No clipboard text is not a failure: the caller gets the empty buffer, and nil only when the
  // buffer could not be made.
  if (!ToolkitClipboard::GetText(text) || text.empty()) return tb;
  std::string line;
  for (const char c : text) {
    // CR alone ends a line, so CR LF text does not produce an extra empty line between lines.
    if (c == '\n') continue;
    if (c == '\r') {
      BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
      line.clear();
      continue;
    }
    line.push_back(c);
    // A line of 300 characters becomes one of 256 and one of 44.
    if (static_cast<int32_t>(line.size()) >= kLineLimit) {
      BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
      line.clear();
    }
  }
  // Appended even when empty: "a", CR, "b", CR gives the three lines "a", "b" and "".
  BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
  return tb;
}

void PutPasteBuffer() {
  std::string text;
  BufferText::TextBuffer tb = Buffer::Lookup(kPasteBufferName);
  const int32_t count = tb == nullptr ? 0 : BufferText::RecordCount(tb);
  for (int32_t i = 1; i <= count; ++i) {
    char line[kLineLimit + 2];
    BufferText::Get(tb, i, line);
    const int32_t n = BufferText::RecordLength(tb, i);
    text.append(line, static_cast<size_t>(n < kLineLimit + 2 ? n : kLineLimit + 2));
    // CR goes between lines only, so the three lines above turn back into the same text.
    if (i < count) text.push_back('\r');
  }
  ToolkitClipboard::ClearCurrentScrap();
  ToolkitClipboard::PutText(text);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  ToolkitClipboard::ModuleInit();
}

}  // namespace ScrapUtil
