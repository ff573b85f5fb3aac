// The paste buffer and the clipboard; see ScrapUtil.h.
#include "ui/windows/ScrapUtil.h"

#include <new>
#include <vector>

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace ScrapUtil {

// Holds the words of the latest failure. They stay until the next Report call, so ReportError
// called by itself prints whatever text is here.
char gErrorText[80] = {};

namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

// Stores the text before the call because ReportError takes its words from gErrorText, not from an
// argument.
void Report(const char* text, int32_t code) {
  Strings::Assign(gErrorText, Strings::CStr::Z(text));
  ReportError(code);
}

// Splits clipboard text into lines of the paste buffer.
void AppendLines(BufferText::TextBuffer tb, const std::vector<char>& text, int32_t lineLimit) {
  std::vector<char> line;
  // The cast needs a positive limit, since a negative one would turn into a huge reserve.
  // GetPasteBuffer replaces zero and negative limits with kLineLimit before it calls this.
  line.reserve(static_cast<size_t>(lineLimit));
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == kCR || c == kLF) {
      BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
      line.clear();
      if (c == kCR && i + 1 < n && text[i + 1] == kLF) ++i;  // CR LF is one line end
      continue;
    }
    // Tested before the character is added, not after. With a limit of 256, 256 characters and a
    // CR give one line, while 257 characters give a line of 256 and a line of 1.
    if (static_cast<int32_t>(line.size()) >= lineLimit) {
      // A long line goes on in a new line; a full line just before its line
      // end stays one line.
      BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
      line.clear();
    }
    line.push_back(c);
  }
  // Runs even when nothing is left over: "a CR LF b CR" gives the lines "a", "b" and an empty one.
  BufferText::AppendChars(tb, line.data(), static_cast<int32_t>(line.size()));
}

}  // namespace

// The code takes 12 places, so -108 comes out after eight blanks.
void ReportError(int32_t code) {
  TermIO::WriteString(gErrorText);
  TermIO::WriteInt(code, 12);
  TermIO::WriteLn();
}

BufferText::TextBuffer NewPasteBuffer() {
  BufferText::TextBuffer tb = Buffer::Create(kPasteBufferName, Buffer::OrgText);
  if (tb == nullptr) TermIO::WriteAlertLine("Could not create paste buffer.");
  return tb;
}

BufferText::TextBuffer GetPasteBuffer(int32_t lineLimit) {
  BufferText::TextBuffer tb = Buffer::Create(kPasteBufferName, Buffer::OrgText);
  if (tb == nullptr) return nullptr;
  int32_t size = 0;
  const ToolkitTypes::Status sizeResult = ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kTextFlavor, size);
  // Both forms of "no text", a missing flavor and a size of zero, give back the emptied buffer
  // without a message.
  if (sizeResult == ToolkitTypes::noTypeErr || (sizeResult == 0 && size <= 0)) return tb;
  if (sizeResult != 0) {
    Report("ERROR in GetPasteBuffer: GetScrapFlavorSize failed!", sizeResult);
    return tb;
  }
  std::vector<char> text;
  try {
    text.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    // No toolkit call failed here, so a fixed code is reported in place of a status. The buffer is
    // returned empty.
    Report("ERROR in GetPasteBuffer: NewHandle failed!", -108);
    return tb;
  }
  const ToolkitTypes::Status dataResult =
      ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kTextFlavor, size, text.data());
  if (dataResult != 0) {
    Report("ERROR in GetPasteBuffer: GetScrapFlavorData failed!", dataResult);
    return tb;
  }
  // Fits the text to size as it stands after the read. If that is less than before, zero bytes
  // from the first resize would otherwise end up in the last line.
  text.resize(static_cast<size_t>(size));
  AppendLines(tb, text, lineLimit > 0 ? lineLimit : kLineLimit);
  return Buffer::Lookup(kPasteBufferName);
}

void PutPasteBuffer() {
  BufferText::TextBuffer tb = Buffer::Lookup(kPasteBufferName);
  // A missing buffer counts as zero lines, so the loop is skipped and an empty text replaces the
  // clipboard's contents.
  const int32_t count = tb == nullptr ? 0 : BufferText::RecordCount(tb);
  std::vector<char> text;
  try {
    std::vector<char> line;
    for (int32_t i = 1; i <= count; ++i) {
      const int32_t length = BufferText::RecordLength(tb, i);
      // One place more than the record's length, for the closing zero that Get needs room for.
      // Only the first length characters are copied on, so no zero reaches the clipboard.
      line.assign(static_cast<size_t>(length) + 1, 0);
      BufferText::Get(tb, i, Strings::Str(line.data(), length + 1));
      text.insert(text.end(), line.begin(), line.begin() + length);
      // The CR stands between lines and not after the last. The lines "a" and "" become "a CR",
      // which GetPasteBuffer splits into the same two lines again.
      if (i < count) text.push_back(kCR);
    }
  } catch (const std::bad_alloc&) {
    // The text built so far is put.
  }
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  const ToolkitTypes::Status result =
      ToolkitClipboard::PutScrapFlavor(ToolkitClipboard::kTextFlavor, text.data(), static_cast<int32_t>(text.size()));
  if (result != 0) Report("ERROR in AddScrapText: PutScrapFlavor failed!", result);
}

void ClearScrap() { (void)ToolkitClipboard::ClearCurrentScrap(); }  // clearing cannot fail: always noErr

// The clipboard is cleared before the picture is looked at, so without a recorded picture it ends
// up empty instead of keeping its old contents.
void PutPicture() {
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  ToolkitDraw::PicHandle picture = Graphics::PictureHandle;
  if (picture == nullptr) return;
  const ToolkitTypes::Status result = ToolkitClipboard::PutScrapFlavor(
      ToolkitClipboard::kPictFlavor, picture->data.data(), static_cast<int32_t>(picture->data.size()));
  if (result != 0) Report("ERROR in AddPicture: PutScrapFlavor failed!", result);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that comes back here during its own initialisation returns
  // at once.
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  Graphics::ModuleInit();
  TermIO::ModuleInit();
  ToolkitClipboard::ModuleInit();
}

}  // namespace ScrapUtil
