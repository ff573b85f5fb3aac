#include "platform/toolkit/ToolkitPicture.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <fstream>
#include <iterator>

namespace TD = ToolkitDraw;
namespace TP = ToolkitPicture;
namespace TW = ToolkitWindows;
using namespace ToolkitTypes;

namespace {

class ToolkitPictureTest : public ToolkitTest {
 protected:
  // A drawing recorded from a window: every kind of opcode the layer records.
  TD::PicHandle Record() {
    TW::WindowRef w = TW::NewCWindow(R(50, 50, 350, 250), "Pict", true, noGrowDocProc, TW::InFront, false, 0);
    TD::SetPort(TW::GetWindowPort(w));
    TD::PicHandle pic = TD::OpenPicture(R(0, 0, 300, 200));
    TD::ClipRect(R(0, 0, 300, 200));
    TD::PenSize(2, 2);
    TD::FrameRect(R(10, 10, 100, 60));
    TD::RGBForeColor(RGBColor{0xFFFF, 0, 0});
    TD::PaintOval(R(120, 10, 180, 60));
    TD::PenPat(TD::Gray());
    TD::PaintRoundRect(R(200, 10, 290, 60), 12, 12);
    TD::PenNormal();
    TD::MoveTo(10, 100);
    TD::LineTo(290, 120);
    TD::TextFont(helvetica);
    TD::TextSize(14);
    TD::TextFace(bold);
    TD::MoveTo(20, 160);
    TD::DrawString("5 \xB5V");
    TD::PolyHandle poly = TD::OpenPoly();
    TD::MoveTo(200, 150);
    TD::LineTo(280, 150);
    TD::LineTo(240, 190);
    TD::LineTo(200, 150);
    TD::ClosePoly();
    TD::PicComment(140, nullptr, 0);
    TD::PaintPoly(poly);
    TD::PicComment(141, nullptr, 0);
    TD::KillPoly(poly);
    TD::ClosePicture();
    return pic;
  }
};

TEST_F(ToolkitPictureTest, RecordedPictureHasTheVersionTwoLayout) {
  TD::PicHandle pic = Record();
  ASSERT_NE(pic, nullptr);
  const std::vector<uint8_t>& d = pic->data;
  ASSERT_GT(d.size(), 40u);
  // Size word (low 16 bits of the length), frame, version op, header op with -2 and 72 dpi.
  EXPECT_EQ((d[0] << 8) | d[1], static_cast<int>(d.size() & 0xFFFF));
  const uint8_t head[] = {0, 0, 0, 0, 0, 200, 1, 44, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00, 0xFF, 0xFE,
                          0, 0, 0, 72, 0, 0, 0, 72, 0, 0};
  for (size_t i = 0; i < sizeof head; ++i) EXPECT_EQ(d[2 + i], head[i]) << "byte " << 2 + i;
  // Ends with the end opcode on an even offset.
  EXPECT_EQ(d.size() % 2, 0u);
  EXPECT_EQ(d[d.size() - 2], 0x00);
  EXPECT_EQ(d[d.size() - 1], 0xFF);
  Rect frame;
  ASSERT_TRUE(TP::ReadFrame(d, frame));
  EXPECT_TRUE(EqualRect(frame, R(0, 0, 300, 200)));
  // Recording does not stop drawing: the red oval is in the window.
  EXPECT_EQ(ToolkitScreen::ScreenPixel(50 + 150, 50 + 35), 0xFF0000u);
  TD::KillPicture(pic);
}

TEST_F(ToolkitPictureTest, PictureFileIsAcceptedByImageMagick) {
  if (!HaveProgram("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
  TD::PicHandle pic = Record();
  auto dir = TempDir("pict");
  std::string file = (dir / "drawing.pict").string();
  ASSERT_EQ(TP::WriteFile(pic->data, file.c_str()), noErr);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 512 + pic->data.size());
  for (int i = 0; i < 512; ++i) ASSERT_EQ(bytes[static_cast<size_t>(i)], 0) << i;
  int status = 0;
  std::string out = RunCommand("identify -format '%m %w %h' '" + file + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "PICT 300 200");
  TD::KillPicture(pic);
  std::filesystem::remove_all(dir);
}

TEST_F(ToolkitPictureTest, OnlyOnePictureAtATimePerPort) {
  TD::PortRef port = TD::NewPort(10, 10);
  TD::SetPort(port);
  TD::PicHandle a = TD::OpenPicture(R(0, 0, 10, 10));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(TD::OpenPicture(R(0, 0, 10, 10)), nullptr);
  TD::ClosePicture();
  TD::PicHandle b = TD::OpenPicture(R(0, 0, 10, 10));
  EXPECT_NE(b, nullptr);
  TD::ClosePicture();
  TD::KillPicture(a);
  TD::KillPicture(b);
  TD::DisposePort(port);
}

}  // namespace
