/*
 * Tests the exchange between the clipboard and the text buffer named kPasteBufferName in both
 * directions, plus picture output and error lines. Reading tests put raw bytes on the clipboard,
 * call GetPasteBuffer and compare the buffer's records; writing tests fill the buffer, call
 * PutPasteBuffer and compare the clipboard bytes. The clipboard, the buffers and the captured
 * Notebook lines are shared state, so the fixture resets them around each test.
 */
#include "ui/windows/ScrapUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Graphics.h"

namespace {

using V = std::vector<std::string>;

class ClipboardBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    Buffer::InitModule();
    ScrapUtil::ModuleInit();
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    // ClearLines also registers the capture observer again, so Notebook lines written from here on
    // are collected.
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    Buffer::Shutdown();
  }
  // Clearing first drops the flavors of an earlier put. A failed ASSERT leaves just this helper:
  // the test is marked failed but runs on.
  static void PutRaw(const std::string& bytes) {
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    ASSERT_EQ(ToolkitClipboard::PutScrapFlavor(ToolkitClipboard::kTextFlavor, bytes.data(),
                                               static_cast<int32_t>(bytes.size())),
              0);
  }
  static std::string ClipboardText() {
    int32_t size = 0;
    if (ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kTextFlavor, size) != 0) return "<none>";
    std::string text(static_cast<size_t>(size), '?');
    ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kTextFlavor, size, text.data());
    text.resize(static_cast<size_t>(size));
    return text;
  }
  // Records are numbered from 1. The array holds a line of 256 characters, the longest that
  // reading the clipboard makes, and its closing NUL.
  static V Lines(BufferText::TextBuffer tb) {
    V out;
    char line[400];
    for (int32_t i = 1; i <= BufferText::RecordCount(tb); ++i) {
      BufferText::Get(tb, i, line);
      out.emplace_back(line);
    }
    return out;
  }
  // Tests call this repeatedly and count on Create giving an empty buffer even when the name is in
  // use; otherwise lines of the previous case would remain.
  static void SetPaste(const V& lines) {
    BufferText::TextBuffer tb = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
    ASSERT_NE(tb, nullptr);
    for (const std::string& s : lines) BufferText::Append(tb, Strings::CStr::Of(s));
  }
};

// A line end separates lines, so "a\r" gives a second, empty line, and CR LF counts once. Long
// runs are cut every 256 characters: 600 = 256 + 256 + 88.
TEST_F(ClipboardBridge, ClipboardTextBecomesLines) {
  struct Case {
    std::string clipboard;
    V lines;
  };
  const std::vector<Case> cases = {
      {"a\rb", {"a", "b"}},
      {"a\r", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // LF alone is a line end too
      {"a\n\nb", {"a", "", "b"}},
      {"\xB5\xBD", {"\xB5\xBD"}},
      {std::string(600, 'x'), {std::string(256, 'x'), std::string(256, 'x'), std::string(88, 'x')}},
      {std::string(256, 'y') + "\rz", {std::string(256, 'y'), "z"}},  // a full line ends at its CR only
  };
  for (const Case& c : cases) {
    PutRaw(c.clipboard);
    EXPECT_EQ(Lines(ScrapUtil::GetPasteBuffer()), c.lines) << c.clipboard.substr(0, 10);
  }
}

TEST_F(ClipboardBridge, NoTextLeavesThePasteBufferEmptyWithoutNotebookLines) {
  SetPaste({"old"});
  EXPECT_TRUE(Lines(ScrapUtil::GetPasteBuffer()).empty());
  // Only a picture on the clipboard.
  const uint8_t picture[4] = {1, 2, 3, 4};
  ASSERT_EQ(ToolkitClipboard::PutScrapFlavor(ToolkitClipboard::kPictFlavor, picture, 4), 0);
  EXPECT_TRUE(Lines(ScrapUtil::GetPasteBuffer()).empty());
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

TEST_F(ClipboardBridge, ReadingTwiceGivesTheSameLines) {
  PutRaw("one\rtwo");
  // The clipboard must win over what the buffer holds, and the second read must rebuild the lines,
  // not append to them.
  SetPaste({"replaced"});
  EXPECT_EQ(Lines(ScrapUtil::GetPasteBuffer()), (V{"one", "two"}));
  EXPECT_EQ(Lines(ScrapUtil::GetPasteBuffer()), (V{"one", "two"}));
}

// CR goes between lines and not after the last, so {"a", ""} becomes "a\r", which reads back as
// the same two lines.
TEST_F(ClipboardBridge, PuttingLinesAndReadingThemBack) {
  struct Case {
    V lines;
    std::string clipboard;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, "a\rb"},
      {{"a", ""}, "a\r"},
      {{}, ""},  // an empty paste buffer puts an empty text
      {{"", "x"}, "\rx"},
      {{std::string(300, 'L'), "s"}, std::string(300, 'L') + "\rs"},  // whole, not cut
  };
  for (const Case& c : cases) {
    SetPaste(c.lines);
    ScrapUtil::PutPasteBuffer();
    EXPECT_EQ(ClipboardText(), c.clipboard);
  }
  // What is put reads back (a line fitting the 256-character limit).
  SetPaste({"first \xB5", "", std::string(256, 'k'), "last"});
  ScrapUtil::PutPasteBuffer();
  EXPECT_EQ(Lines(ScrapUtil::GetPasteBuffer()), (V{"first \xB5", "", std::string(256, 'k'), "last"}));
  // No paste buffer at all counts as empty.
  BufferText::TextBuffer tb = Buffer::Lookup(ScrapUtil::kPasteBufferName);
  Buffer::Delete(tb);
  ScrapUtil::PutPasteBuffer();
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(ClipboardBridge, PictureGoesToTheClipboard) {
  Graphics::PictureHandle = nullptr;
  PutRaw("text");
  ScrapUtil::PutPicture();  // no picture: the clipboard is only cleared
  EXPECT_EQ(ClipboardText(), "<none>");
  ToolkitDraw::Picture picture;
  picture.data = {0, 10, 0, 0};
  Graphics::PictureHandle = &picture;
  ScrapUtil::PutPicture();
  // The handle points at a local variable, so it is cleared before that variable goes out of
  // scope.
  Graphics::PictureHandle = nullptr;
  int32_t size = 0;
  ASSERT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), 0);
  EXPECT_EQ(size, 4);
}

TEST_F(ClipboardBridge, ErrorsAreNotebookLinesWithTheCode) {
  TermIO::InitModule();
  Strings::Assign(ScrapUtil::gErrorText, "ERROR in X");
  ScrapUtil::ReportError(-102);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  // The text in gErrorText comes first, then eight blanks and the code.
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "ERROR in X        -102");
}

}  // namespace
