#include "platform/toolkit/ToolkitPicture.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitRegions.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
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

// The region of the picture format computed from its pixels: a point
// (x, y) is an inversion point when an odd number of the four pixels
// around it, (x-1..x, y-1..y), are inside.
std::vector<uint8_t> RegionFromPixels(const std::vector<Rect>& rects) {
  auto inside = [&](int x, int y) {
    for (const Rect& r : rects)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  Rect box = rects[0];
  for (const Rect& r : rects) UnionRect(box, r, box);
  std::vector<uint8_t> out;
  auto put = [&out](int v) {
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
  };
  put(0);
  for (int v : {box.top, box.left, box.bottom, box.right}) put(v);
  for (int y = box.top; y <= box.bottom; ++y) {
    std::vector<int> xs;
    for (int x = box.left; x <= box.right; ++x) {
      if (inside(x, y) ^ inside(x - 1, y) ^ inside(x, y - 1) ^ inside(x - 1, y - 1)) xs.push_back(x);
    }
    if (xs.empty()) continue;
    put(y);
    for (int x : xs) put(x);
    put(0x7FFF);
  }
  put(0x7FFF);
  out[0] = static_cast<uint8_t>(out.size() >> 8);
  out[1] = static_cast<uint8_t>(out.size() & 0xFF);
  return out;
}

bool Contains(const std::vector<uint8_t>& data, const std::vector<uint8_t>& part) {
  return std::search(data.begin(), data.end(), part.begin(), part.end()) != data.end();
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Regions recorded whole: a clip region (an L of two rectangles, plus a
// hole-free U), a region fill with its pattern and a frame; the back
// pattern before an erase; a 400-character text in two text opcodes, the
// second where the first ends.
TEST_F(ToolkitPictureTest, RegionsBackPatternAndLongTextAreRecordedWhole) {
  const std::vector<Rect> shapes[] = {
      {R(10, 10, 100, 40), R(10, 40, 40, 90)},                       // L
      {R(150, 10, 170, 80), R(170, 60, 210, 80), R(210, 10, 230, 80)},  // U
  };
  for (const auto& shape : shapes) {
    TW::WindowRef w = TW::NewCWindow(R(50, 50, 350, 250), "Pict", true, noGrowDocProc, TW::InFront, false, 0);
    TD::SetPort(TW::GetWindowPort(w));
    TD::PicHandle pic = TD::OpenPicture(R(0, 0, 300, 200));
    ToolkitRegions::Region rgn;
    rgn.rects = shape;
    TD::BackPat(TD::Gray());
    TD::EraseRect(R(0, 0, 5, 5));
    TD::SetClip(&rgn);
    TD::FillRgn(&rgn, TD::DkGray());
    TD::FrameRgn(&rgn);
    TD::ClipRect(R(0, 0, 300, 200));
    TD::TextFont(helvetica);
    TD::TextSize(9);
    std::string text;
    for (int i = 0; i < 400; ++i) text += static_cast<char>('a' + i % 26);
    TD::MoveTo(4, 190);
    TD::DrawText(text.c_str(), 0, 400);
    const int16_t first = TD::TextWidth(text.c_str(), 0, 255);
    TD::ClosePicture();
    const std::vector<uint8_t>& d = pic->data;
    const std::vector<uint8_t> region = RegionFromPixels(shape);
    const Pattern gray = TD::Gray(), dark = TD::DkGray();
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x02}, {gray.pat, gray.pat + 8}}))) << "back pattern";
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x01}, region}))) << "clip region";
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x0A}, {dark.pat, dark.pat + 8}, {0x00, 0x84}, region}))) << "fill";
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x80}, region}))) << "frame";
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x28, 0, 190, 0, 4, 255}, {text.begin(), text.begin() + 255}})));
    EXPECT_TRUE(Contains(d, Join({{0x00, 0x28, 0, 190, static_cast<uint8_t>((4 + first) >> 8),
                                   static_cast<uint8_t>((4 + first) & 0xFF), 145},
                                  {text.begin() + 255, text.end()}})));
    // The framed region's border is drawn in the window; inside it is the fill.
    EXPECT_EQ(ToolkitScreen::ScreenPixel(50 + shape[0].left, 50 + shape[0].top), 0x000000u);
    if (HaveProgram("identify")) {
      auto dir = TempDir("pictrgn");
      const std::string file = (dir / "regions.pict").string();
      ASSERT_EQ(TP::WriteFile(d, file.c_str()), noErr);
      int status = 0;
      const std::string out = RunCommand("identify -format '%m %w %h' '" + file + "' 2>&1", status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out, "PICT 300 200");
      std::filesystem::remove_all(dir);
    }
    TD::KillPicture(pic);
  }
}

// LibreOffice Draw draws a 300-character text recorded in two pieces to
// its end: the text's ink reaches the mark drawn where the whole text ends
// (cut at 255 characters it would stop at about 85 %). Needs soffice
// and ImageMagick; scripts/check-exports installs LibreOffice.
TEST_F(ToolkitPictureTest, LibreOfficeDrawsALongTextToItsEnd) {
  if (!HaveProgram("soffice") || !HaveProgram("convert")) GTEST_SKIP() << "LibreOffice or ImageMagick is missing";
  TD::PortRef port = TD::NewPort(1700, 60);
  TD::SetPort(port);
  TD::PicHandle pic = TD::OpenPicture(R(0, 0, 1700, 60));
  TD::ClipRect(R(0, 0, 1700, 60));
  TD::TextFont(helvetica);
  TD::TextSize(9);
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  const int16_t width = TD::TextWidth(text.c_str(), 0, 300);
  ASSERT_LT(width, 1650);
  TD::MoveTo(20, 45);
  TD::DrawText(text.c_str(), 0, 300);
  // Marks above the text where it starts and where it ends (wide enough
  // to stay dark when the page is scaled down).
  TD::PenSize(4, 4);
  for (int x : {20 - 2, 20 + width - 2}) {
    TD::MoveTo(static_cast<int16_t>(x), 5);
    TD::LineTo(static_cast<int16_t>(x), 25);
  }
  TD::ClosePicture();
  auto dir = TempDir("picttext");
  const std::string file = (dir / "text.pict").string();
  ASSERT_EQ(TP::WriteFile(pic->data, file.c_str()), noErr);
  TD::KillPicture(pic);
  TD::DisposePort(port);
  int status = 0;
  RunCommand("cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                 " --headless --convert-to png --outdir '" + dir.string() + "' '" + file + "' 2>&1",
             status);
  ASSERT_EQ(status, 0);
  const std::string png = (dir / "text.png").string();
  std::string size = RunCommand("identify -format '%w %h' '" + png + "'", status);
  ASSERT_EQ(status, 0) << size;
  int w = 0, h = 0;
  std::istringstream(size) >> w >> h;
  RunCommand("convert '" + png + "' -depth 8 gray:'" + (dir / "page.gray").string() + "'", status);
  ASSERT_EQ(status, 0);
  std::ifstream in(dir / "page.gray", std::ios::binary);
  std::vector<uint8_t> gray((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(gray.size(), static_cast<size_t>(w) * h);
  // Rows with ink: the marks' rows (a few columns) and the text's rows.
  std::vector<int> inkRows;
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += gray[static_cast<size_t>(y) * w + x] < 160;
    if (n > 0) inkRows.push_back(y);
  }
  ASSERT_FALSE(inkRows.empty());
  // The marks: the two columns inked in the first inked row.
  const int markRow = inkRows.front();
  std::vector<int> marks;
  for (int x = 0; x < w; ++x) {
    if (gray[static_cast<size_t>(markRow) * w + x] < 160 && (marks.empty() || x > marks.back() + 3)) marks.push_back(x);
  }
  ASSERT_EQ(marks.size(), 2u);
  // The text: the ink below the marks (which span 20 points from the first inked row).
  const double scale = (marks[1] - marks[0]) / static_cast<double>(width);
  int right = -1, left = w;
  for (int y : inkRows) {
    if (y <= markRow + 20 * scale + 2) continue;
    for (int x = 0; x < w; ++x) {
      if (gray[static_cast<size_t>(y) * w + x] < 160) left = std::min(left, x), right = std::max(right, x);
    }
  }
  ASSERT_GT(right, left);
  EXPECT_NEAR(left, marks[0], 3 * scale + 2);
  EXPECT_NEAR(right, marks[1], 6 * scale + 3) << "the second piece is drawn after the first";
  std::filesystem::remove_all(dir);
}

// A rectangle (or an empty region) is the 10-byte region.
TEST_F(ToolkitPictureTest, RectangularRegionsAreTenBytes) {
  EXPECT_EQ(TP::RegionBytes({R(1, 2, 3, 4)}), (std::vector<uint8_t>{0, 10, 0, 2, 0, 1, 0, 4, 0, 3}));
  EXPECT_EQ(TP::RegionBytes({R(0, 0, 4, 2), R(0, 2, 4, 5)}), (std::vector<uint8_t>{0, 10, 0, 0, 0, 0, 0, 5, 0, 4}));
  EXPECT_EQ(TP::RegionBytes({}), (std::vector<uint8_t>{0, 10, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
