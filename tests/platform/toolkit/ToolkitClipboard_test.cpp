/*
 * Checks the clipboard from both sides: the program's text is Mac Roman with CR line ends, the
 * host's is UTF-8 with LF. Text put on one side is read back from the other, with SetHostText
 * playing another application. The flavour calls are checked for sizes, partial reads and refused
 * arguments.
 */
#include "platform/toolkit/ToolkitClipboard.h"

#include "ToolkitTestSupport.h"

namespace TCb = ToolkitClipboard;
using namespace ToolkitTypes;

namespace {

class ToolkitClipboardTest : public ToolkitTest {};

TEST_F(ToolkitClipboardTest, TextRoundTripWithMicroAndOmega) {
  // Mac Roman with CR inside, UTF-8 with LF at the host.
  const std::string text = "5 \xB5V\r10 M\xBD";
  ASSERT_EQ(TCb::PutText(text), noErr);
  EXPECT_EQ(TCb::HostText(), "5 µV\n10 MΩ");
  std::string back;
  ASSERT_TRUE(TCb::GetText(back));
  EXPECT_EQ(back, text);
  // Another application copies: CR LF and LF both become CR.
  TCb::SetHostText("a\r\nb\nc \xCE\xA9");
  ASSERT_TRUE(TCb::GetText(back));
  EXPECT_EQ(back, "a\rb\rc \xBD");
  int32_t size = 0;
  EXPECT_EQ(TCb::GetScrapFlavorSize(TCb::kTextFlavor, size), noErr);
  // Three letters, two CRs, a blank and a one-byte omega make 7.
  EXPECT_EQ(size, 7);
}

TEST_F(ToolkitClipboardTest, FlavoursAndEmptyClipboard) {
  EXPECT_EQ(TCb::ClearCurrentScrap(), noErr);
  // Starts non-zero to show that a missing flavour sets it to 0.
  int32_t size = 7;
  EXPECT_EQ(TCb::GetScrapFlavorSize(TCb::kTextFlavor, size), noTypeErr);
  EXPECT_EQ(size, 0);
  const uint8_t pict[4] = {0, 10, 1, 2};
  ASSERT_EQ(TCb::PutScrapFlavor(TCb::kPictFlavor, pict, 4), noErr);
  EXPECT_EQ(TCb::GetScrapFlavorSize(TCb::kPictFlavor, size), noErr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(TCb::GetScrapFlavorSize(TCb::kTextFlavor, size), noTypeErr);
  uint8_t buf[2];
  // Going in, size is the buffer's capacity, so only 2 of the 4 bytes are copied.
  size = 2;
  EXPECT_EQ(TCb::GetScrapFlavorData(TCb::kPictFlavor, size, buf), noErr);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(buf[1], 10);
  EXPECT_EQ(TCb::PutScrapFlavor(0x41424344, pict, 4), paramErr);
  EXPECT_EQ(TCb::PutScrapFlavor(TCb::kTextFlavor, pict, -1), paramErr);
}

}  // namespace
