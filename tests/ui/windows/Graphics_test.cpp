#include "ui/windows/Graphics.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "DrawingTestSupport.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitPicture.h"
#include "platform/toolkit/ToolkitPrint.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/GraphPoly.h"

namespace {

using Graphics::GraphicsWindow;

// A colour as the port stores it (8 bits per component).
uint32_t Packed(const Graphics::RGBColor& c) {
  return (static_cast<uint32_t>(c.red >> 8) << 16) | (static_cast<uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GraphicsTest : public DrawingTest {
 protected:
  // The window of the documented example: left 10, right 110, top 20, bottom 120.
  GraphicsWindow* Example() {
    GraphicsWindow* w = Graphics::CreateWindowInt(root, 10, 120, 110, 20);
    EXPECT_NE(w, nullptr);
    return w;
  }
};

TEST_F(GraphicsTest, RealCoordinatesFillTheRectangleInsetByOnePixel) {
  GraphicsWindow* w = Example();
  // y0 > y1 was put in order; the real range is 0..1 by default.
  EXPECT_EQ(w->top, 20);
  EXPECT_EQ(w->bottom, 120);
  struct Case {
    double x, y;
    int32_t px, py;
  };
  const Case cases[] = {{0, 0, 11, 119}, {1, 1, 109, 21}, {0.5, 0.5, 60, 70}};
  for (const Case& c : cases) {
    int32_t px = 0, py = 0;
    Graphics::WindowToLocal(w, c.x, c.y, px, py);
    EXPECT_EQ(px, c.px) << c.x;
    EXPECT_EQ(py, c.py) << c.y;
  }
  double x = 0, y = 0;
  Graphics::LocalToWindow(w, 60, 70, x, y);
  EXPECT_DOUBLE_EQ(x, 0.5);
  EXPECT_DOUBLE_EQ(y, 0.5);
  // Global coordinates add the window's place on the screen (content at 50, 60).
  int32_t h = 0, v = 0;
  Graphics::WindowToGlobal(w, 0, 0, h, v);
  EXPECT_EQ(h, 61);
  EXPECT_EQ(v, 179);
  Graphics::GlobalToWindow(w, h, v, x, y);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 0, 1e-12);
  double dx = 0, dy = 0;
  Graphics::GetResolution(w, dx, dy);
  EXPECT_DOUBLE_EQ(dx, 1.0 / 98);
  EXPECT_DOUBLE_EQ(dy, 1.0 / 98);
}

TEST_F(GraphicsTest, ScalingWithAnEmptyRangeKeepsTheOldOne) {
  GraphicsWindow* w = Example();
  Graphics::SetScaling(w, -5, 10, 5, 20);
  Graphics::SetScaling(w, 3, 0, 3, 1);   // x0 = x1
  Graphics::SetScaling(w, 0, 7, 1, 7);   // y0 = y1
  double x0, y0, x1, y1;
  Graphics::GetScaling(w, x0, y0, x1, y1);
  EXPECT_EQ(x0, -5);
  EXPECT_EQ(y0, 10);
  EXPECT_EQ(x1, 5);
  EXPECT_EQ(y1, 20);
  Graphics::GetScalingInt(w, x0, y0, x1, y1);
  EXPECT_EQ(x0, -32767);
  EXPECT_EQ(x1, 32767);
}

TEST_F(GraphicsTest, NestedWindowsTakeTheParentsStateOverTheirOwnRectangle) {
  GraphicsWindow* parent = Example();
  Graphics::SetScaling(parent, 100, -1, 200, 1);
  Graphics::SetRGBForeColor(parent, Graphics::Red);
  Graphics::SetFont(parent, Graphics::Monaco, 9, ToolkitTypes::bold);
  // x0 > x1 is kept as given.
  GraphicsWindow* odd = Graphics::CreateWindowInt(parent, 80, 30, 40, 60);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->left, 80);
  EXPECT_EQ(odd->right, 40);
  GraphicsWindow* child = Graphics::CreateWindowInt(parent, 30, 40, 80, 90);
  ASSERT_NE(child, nullptr);
  double x0, y0, x1, y1;
  Graphics::GetScaling(child, x0, y0, x1, y1);
  EXPECT_EQ(x0, 100);
  EXPECT_EQ(x1, 200);
  EXPECT_EQ(y0, -1);
  int32_t px, py;
  Graphics::WindowToLocal(child, 100, -1, px, py);
  EXPECT_EQ(px, 31);
  EXPECT_EQ(py, 89);
  EXPECT_EQ(child->fontSize, 9);
  EXPECT_EQ(child->textFace, ToolkitTypes::bold);
  EXPECT_EQ(child->foreColor.red, Graphics::Red.red);
  EXPECT_EQ(child->markerSpacing, 16);
  // A rectangle outside the parent makes no window.
  EXPECT_EQ(Graphics::CreateWindow(parent, 90, 0, 150, 1), nullptr);
  GraphicsWindow* real = Graphics::CreateWindow(parent, 150, -1, 200, 1);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->left, 60);
  EXPECT_EQ(real->right, 109);
  // The inner window's rectangle in the outer one's coordinates.
  Graphics::GetWindow(real, parent, x0, y0, x1, y1);
  EXPECT_DOUBLE_EQ(x0, 150);
  EXPECT_DOUBLE_EQ(x1, 200);
  Graphics::GetWindow(parent, real, x0, y0, x1, y1);  // not inside
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 0);
}

TEST_F(GraphicsTest, ResizingMovesNestedWindowsWithTheParentsEdges) {
  GraphicsWindow* parent = Example();
  GraphicsWindow* child = Graphics::CreateWindowInt(parent, 30, 40, 80, 90);
  GraphicsWindow* grandchild = Graphics::CreateWindowInt(child, 40, 50, 70, 60);
  Graphics::SetScaling(child, 0, 0, 10, 10);
  Graphics::ResizeWindowInt(parent, 10, 20, 210, 120);  // 100 pixels wider on the right
  EXPECT_EQ(parent->right, 210);
  EXPECT_EQ(child->left, 30);
  EXPECT_EQ(child->right, 180);
  EXPECT_EQ(grandchild->right, 170);
  // The corner values stay; the factors follow the new rectangle.
  int32_t px, py;
  Graphics::WindowToLocal(child, 10, 10, px, py);
  EXPECT_EQ(px, 179);
  EXPECT_EQ(py, 41);
  // The clip follows too: drawing reaches the new right edge.
  Graphics::Line(parent, 0, 0.5, 1, 0.5);
  EXPECT_EQ(Px(209, 70), kBlack);
  EXPECT_EQ(Px(210, 70), kWhite);
  // A real resize outside the parent is ignored.
  Graphics::ResizeWindow(child, -1, 0, 0.5, 1);
  EXPECT_EQ(child->left, 30);
}

TEST_F(GraphicsTest, RemovingFreesNestedWindowsButKeepsTheRoot) {
  GraphicsWindow* parent = Example();
  GraphicsWindow* child = Graphics::CreateWindowInt(parent, 30, 40, 80, 90);
  Graphics::CreateWindowInt(child, 40, 50, 70, 60);
  GraphicsWindow* variable = root;
  Graphics::RemoveWindow(variable);
  EXPECT_EQ(variable, root);
  EXPECT_EQ(root->firstChild, nullptr);
  // A new nested window after the removal draws with its own state.
  GraphicsWindow* again = Graphics::CreateWindowInt(root, 10, 20, 110, 120);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again->tag, 4), "GRAF");
  Graphics::RemoveWindow(again);
  EXPECT_EQ(again, nullptr);
}

TEST_F(GraphicsTest, LinesRectanglesAndClearingDrawInTheWindowsColours) {
  GraphicsWindow* w = Example();
  Graphics::SetRGBForeColor(w, Graphics::Red);
  Graphics::Line(w, 0, 0, 1, 0);  // row 119, columns 11..109
  EXPECT_EQ(Px(11, 119), Packed(Graphics::Red));
  EXPECT_EQ(Px(109, 119), Packed(Graphics::Red));
  EXPECT_EQ(Px(110, 119), kWhite);
  EXPECT_EQ(Inked(10, 119, 110, 119), 99);
  Graphics::SetRGBForeColor(w, Graphics::Black);
  Graphics::FilledRectangle(w, 0.5, 0.5, 0, 1);  // ordered: columns 11..60, rows 21..70
  EXPECT_EQ(Inked(11, 21, 60, 70), 50 * 50);
  EXPECT_EQ(Px(61, 40), kWhite);
  Graphics::Rectangle(w, 0.6, 0.6, 1, 1);  // frame only
  EXPECT_EQ(Px(70, 21), kBlack);
  EXPECT_EQ(Px(80, 40), kWhite);
  Graphics::SetRGBBackColor(w, Graphics::Blue);
  Graphics::ClearWindow(w);
  EXPECT_EQ(Px(10, 20), Packed(Graphics::Blue));
  EXPECT_EQ(Px(110, 120), Packed(Graphics::Blue));
  EXPECT_EQ(Px(9, 20), kWhite);
  EXPECT_EQ(Px(111, 120), kWhite);
  // The frame around it is drawn with the drawing window's pen.
  Graphics::FrameWindow(w, root, 2, 2);
  EXPECT_EQ(Px(8, 60), kBlack);
  EXPECT_EQ(Px(112, 60), kBlack);
}

TEST_F(GraphicsTest, MarkersAreDrawnOnlyWithTheirCentreInside) {
  GraphicsWindow* w = Example();
  Graphics::SetMarker(w, Graphics::MarkerPlus);
  Graphics::SetMarkerSize(w, 3);
  Graphics::SetMarker(w, 6);       // ignored
  Graphics::SetMarkerSize(w, -1);  // ignored
  EXPECT_EQ(w->marker, Graphics::MarkerPlus);
  EXPECT_EQ(w->markerSize, 3);
  Graphics::Marker(w, 0.5, 0.5);  // centre (60, 70)
  EXPECT_EQ(Inked(57, 67, 63, 73), 13);
  EXPECT_EQ(Px(57, 70), kBlack);
  EXPECT_EQ(Px(60, 73), kBlack);
  // Centre just outside the window: nothing, though an arm would reach in.
  Graphics::ClearWindow(w);
  int32_t l = 0, r = 0;
  Graphics::Marker(w, 1.03, 0.5);  // column 112
  Graphics::WindowToLocal(w, 1.03, 0.5, r, l);
  EXPECT_GT(r, 110);
  EXPECT_EQ(Inked(100, 60, 115, 80), 0);
  struct Shape {
    int32_t kind;
    int inked;  // pixels of a marker of size 4 (s = 4, h = 3)
  };
  const Shape shapes[] = {{Graphics::MarkerDot, 1}, {Graphics::MarkerCross, 13}, {Graphics::MarkerSquare, 20}};
  Graphics::SetMarkerSize(w, 4);
  for (const Shape& s : shapes) {
    Graphics::ClearWindow(w);
    Graphics::SetMarker(w, s.kind);
    Graphics::Marker(w, 0.5, 0.5);
    EXPECT_EQ(Inked(50, 60, 70, 80), s.inked) << s.kind;
  }
}

TEST_F(GraphicsTest, StateSettersIgnoreOutOfRangeValues) {
  GraphicsWindow* w = Example();
  Graphics::SetFont(w, Graphics::Helvetica, 14, 0);
  Graphics::SetFont(w, Graphics::Monaco, 0, 0);
  Graphics::SetFont(w, Graphics::Monaco, 40000, 0);
  EXPECT_EQ(w->fontSize, 14);
  EXPECT_EQ(w->font, Graphics::Helvetica);
  Graphics::SetLineType(w, 2);
  Graphics::SetLineType(w, 4);
  EXPECT_EQ(w->lineType, 2);
  Graphics::SetInvertedText(w, true);
  EXPECT_EQ(w->textMode, 4);
  // Line type 2 (dotted) leaves gaps in a horizontal line; type 0 is solid.
  Graphics::Line(w, 0, 0.5, 1, 0.5);
  const int dotted = Inked(11, 70, 109, 70);
  EXPECT_GT(dotted, 20);
  EXPECT_LT(dotted, 80);
  Graphics::SetLineType(w, 0);
  Graphics::Line(w, 0, 0.5, 1, 0.5);
  EXPECT_EQ(Inked(11, 70, 109, 70), 99);
}

TEST_F(GraphicsTest, TextIsMeasuredInRealUnits) {
  GraphicsWindow* w = Example();
  Graphics::SetScaling(w, 0, 0, 98, 98);  // one unit per pixel
  EXPECT_EQ(Graphics::TextWidth(w, ""), 0);
  const double width = Graphics::TextWidth(w, "Sweep");
  EXPECT_GT(width, 20);
  Graphics::SetScaling(w, 0, 0, 49, 49);  // two pixels per unit
  EXPECT_DOUBLE_EQ(Graphics::TextWidth(w, "Sweep"), width / 2);
  EXPECT_GT(Graphics::TextHeight(w), 3);
  Graphics::Text(w, 2, 20, "Hi");
  EXPECT_GT(Inked(10, 20, 110, 120), 0);
  EXPECT_EQ(Graphics::TextHeight(nullptr), 0);
}

TEST_F(GraphicsTest, MoveScrollsPixelsAndErasesWhatIsUncovered) {
  GraphicsWindow* w = Example();
  Graphics::SetScaling(w, 0, 0, 98, 98);
  Graphics::FilledRectangle(w, 0, 0, 9, 9);  // columns 11..20, rows 110..119
  Graphics::Move(w, 0, 0, 9, 9, 50, 20);     // lower-left corner to (61, 99)
  EXPECT_EQ(Inked(61, 90, 70, 99), 100);
  EXPECT_EQ(Inked(11, 110, 20, 119), 0);
  // A destination reaching beyond the window is refused.
  Graphics::Move(w, 50, 20, 59, 29, 95, 20);
  EXPECT_EQ(Inked(61, 90, 70, 99), 100);
}

TEST_F(GraphicsTest, OverlapIsTestedOnTheClipRectangles) {
  GraphicsWindow* a = Graphics::CreateWindowInt(root, 10, 10, 50, 50);
  GraphicsWindow* b = Graphics::CreateWindowInt(root, 50, 50, 90, 90);
  GraphicsWindow* c = Graphics::CreateWindowInt(root, 51, 10, 90, 40);
  EXPECT_TRUE(Graphics::Overlapping(a, b));
  EXPECT_FALSE(Graphics::Overlapping(a, c));
  EXPECT_FALSE(Graphics::Overlapping(a, nullptr));
  GraphicsWindow* off = FastGraph::CreateOffscreenWindow(a);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(Graphics::Overlapping(a, off));
}

TEST(GraphicsColours, DarkColoursLieBelowTheThreshold) {
  Graphics::InvertThreshold = 78000;
  struct Case {
    Graphics::RGBColor colour;
    bool dark;
  };
  const Case cases[] = {
      {{0, 0, 0}, true},
      {{65535, 65535, 65535}, false},
      {{26000, 26000, 26000}, false},  // sum exactly 78000
      {{26000, 26000, 25999}, true},
      {{65535, 12466, 0}, false},      // sum above 65535 counts in full
  };
  for (const Case& c : cases) EXPECT_EQ(Graphics::ColorLessThanThreshold(c.colour), c.dark) << c.colour.blue;
}

TEST(GraphicsFonts, NamesMapToFontNumbers) {
  struct Case {
    const char* name;
    int32_t number;
  };
  const Case cases[] = {{"", 0}, {"Paladino", 0}, {"Courier", ToolkitTypes::courier},
                        {"Monaco", ToolkitTypes::monaco}, {"Geneva", ToolkitTypes::geneva}};
  for (const Case& c : cases) EXPECT_EQ(Graphics::GetFont(Strings::CStr::Z(c.name)), c.number) << c.name;
  char shortName[5];
  Graphics::GetFontName(ToolkitTypes::helvetica, shortName);
  EXPECT_STREQ(shortName, "Helv");
}

// ---- output devices ----

class OutputDeviceTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    dir = TempDir("devices");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    GraphicsTest::TearDown();
  }
  std::string PathOf(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(OutputDeviceTest, PictureFileStartsWith512ZeroBytesAndHoldsThePicture) {
  GraphicsWindow* w = Example();
  const std::string path = PathOf("trace.pict");
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DevicePictureFile, path.c_str()));
  EXPECT_EQ(Graphics::GetOutputDevice(w), Graphics::DevicePictureFile);
  Graphics::Line(w, 0, 0, 1, 1);
  Graphics::Text(w, 0.1, 0.5, "Vm");
  EXPECT_EQ(Px(11, 119), kBlack);  // drawn on the screen as well
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceScreen, nullptr));
  EXPECT_EQ(Graphics::PictureHandle, nullptr);
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_GT(bytes.size(), 512u + 10u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
  ToolkitTypes::Rect frame;
  ASSERT_TRUE(ToolkitPicture::ReadFrame(bytes, frame));
  EXPECT_EQ(frame.left, 10);
  EXPECT_EQ(frame.top, 20);
  EXPECT_EQ(frame.right, 111);
  EXPECT_EQ(frame.bottom, 121);
  EXPECT_EQ(bytes.back(), 0xFF);  // the end opcode
}

TEST_F(OutputDeviceTest, PictureFileWithoutNameOrOnOffscreenWindowStaysOnTheScreen) {
  GraphicsWindow* w = Example();
  EXPECT_FALSE(Graphics::SetOutputDevice(w, Graphics::DevicePictureFile, nullptr));
  EXPECT_EQ(Graphics::GetOutputDevice(w), Graphics::DeviceScreen);
  const std::string missing = PathOf("no/such/folder/x.pict");
  EXPECT_FALSE(Graphics::SetOutputDevice(w, Graphics::DevicePictureFile, missing.c_str()));
  EXPECT_EQ(Graphics::GetOutputDevice(w), Graphics::DeviceScreen);
  GraphicsWindow* off = FastGraph::CreateOffscreenWindow(w);
  ASSERT_NE(off, nullptr);
  const std::string path = PathOf("off.pict");
  EXPECT_FALSE(Graphics::SetOutputDevice(off, Graphics::DevicePictureFile, path.c_str()));
  EXPECT_FALSE(Graphics::SetOutputDevice(off, Graphics::DeviceClipboard, nullptr));
  EXPECT_EQ(Graphics::GetOutputDevice(off), Graphics::DeviceScreen);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OutputDeviceTest, AFailedPictureWriteIsReported) {
  // A device that accepts the open but refuses every byte.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
  GraphicsWindow* w = Example();
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DevicePictureFile, "/dev/full"));
  Graphics::Line(w, 0, 0, 1, 1);
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Graphics::SetOutputDevice(w, Graphics::DeviceScreen, nullptr));
  EXPECT_EQ(std::string(Graphics::Error), "Picture file could not be written: /dev/full");
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_TRUE(NotebookCapture::Lines()[0].alert);
  // The window is back on the screen and draws there.
  EXPECT_EQ(Graphics::GetOutputDevice(w), Graphics::DeviceScreen);
  Graphics::ClearWindow(w);
  Graphics::Line(w, 0, 0.5, 1, 0.5);
  EXPECT_EQ(Px(60, 70), kBlack);
}

TEST_F(OutputDeviceTest, ClipboardPictureIsPutWhenTheDeviceCloses) {
  GraphicsWindow* w = Example();
  GraphicsWindow* child = Graphics::CreateWindowInt(w, 20, 30, 40, 50);
  (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceClipboard, nullptr));
  EXPECT_EQ(Graphics::GetOutputDevice(child), Graphics::DeviceClipboard);
  Graphics::Line(w, 0, 0, 1, 1);
  int32_t size = 0;
  EXPECT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), ToolkitTypes::noTypeErr);
  // Switching to a picture file first puts the clipboard picture, then records anew.
  const std::string path = PathOf("second.pict");
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DevicePictureFile, path.c_str()));
  ASSERT_EQ(ToolkitClipboard::GetScrapFlavorSize(ToolkitClipboard::kPictFlavor, size), ToolkitTypes::noErr);
  std::vector<uint8_t> pict(static_cast<size_t>(size));
  ToolkitClipboard::GetScrapFlavorData(ToolkitClipboard::kPictFlavor, size, pict.data());
  ToolkitTypes::Rect frame;
  ASSERT_TRUE(ToolkitPicture::ReadFrame(pict, frame));
  EXPECT_EQ(frame.right, 111);
  ASSERT_TRUE(Graphics::SetOutputDevice(w, Graphics::DeviceScreen, nullptr));
  EXPECT_EQ(Graphics::GetOutputDevice(child), Graphics::DeviceScreen);
  EXPECT_GT(std::filesystem::file_size(path), 512u);
}

// Only one picture is recorded at a time: a second window that starts a
// picture file ends the first window's picture into the first window's file.
TEST_F(OutputDeviceTest, ASecondPictureFileEndsTheFirstIntoItsOwnFile) {
  GraphicsWindow* a = Example();                                          // frame 10,20 .. 111,121
  GraphicsWindow* b = Graphics::CreateWindowInt(root, 150, 130, 250, 30);  // frame 150,30 .. 251,131
  ASSERT_NE(b, nullptr);
  const std::string pathA = PathOf("a.pict");
  const std::string pathB = PathOf("b.pict");
  ASSERT_TRUE(Graphics::SetOutputDevice(a, Graphics::DevicePictureFile, pathA.c_str()));
  Graphics::Line(a, 0, 0, 1, 1);
  ASSERT_TRUE(Graphics::SetOutputDevice(b, Graphics::DevicePictureFile, pathB.c_str()));
  EXPECT_EQ(Graphics::GetOutputDevice(a), Graphics::DeviceScreen);
  EXPECT_EQ(Graphics::GetOutputDevice(b), Graphics::DevicePictureFile);
  Graphics::Rectangle(b, 0.2, 0.2, 0.8, 0.8);
  EXPECT_TRUE(Graphics::SetOutputDevice(b, Graphics::DeviceScreen, nullptr));
  EXPECT_EQ(std::string(Graphics::Error), "");
  struct Case {
    const std::string* path;
    int16_t left, top, right, bottom;
  };
  for (const Case& c : {Case{&pathA, 10, 20, 111, 121}, Case{&pathB, 150, 30, 251, 131}}) {
    SCOPED_TRACE(*c.path);
    const std::vector<uint8_t> bytes = ReadAll(*c.path);
    ASSERT_GT(bytes.size(), 512u + 10u);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
    ToolkitTypes::Rect frame;
    ASSERT_TRUE(ToolkitPicture::ReadFrame(bytes, frame));
    EXPECT_EQ(frame.left, c.left);
    EXPECT_EQ(frame.top, c.top);
    EXPECT_EQ(frame.right, c.right);
    EXPECT_EQ(frame.bottom, c.bottom);
    EXPECT_EQ(bytes.back(), 0xFF);
  }
}

// A printer page at a resolution above 72 dpi has `factor` pixels to a
// point, and what the program draws keeps its size in points: a pen of 1 is
// factor pixels wide, markers are factor times larger, the dashes of a line
// type are factor times longer, and a polyline's markers stand every
// 16 points (16 x factor columns) as at 72 dpi.
TEST_F(OutputDeviceTest, PrinterPagesAreDrawnAtThePrintersResolution) {
  using namespace ToolkitPrint;
  // The columns of row v between left and right (inclusive) where a run of
  // inked pixels starts, and the length of each run.
  auto inkRuns = [](ToolkitDraw::PortRef port, int v, int left, int right) {
    std::vector<std::pair<int, int>> runs;
    for (int h = left; h <= right; ++h) {
      if (Px(port, h, v) == kWhite) continue;
      if (h == left || Px(port, h - 1, v) == kWhite) runs.emplace_back(h, 0);
      ++runs.back().second;
    }
    return runs;
  };
  struct Case {
    double dpi;
    int factor;  // nearest(dpi / 72)
  };
  for (const Case& c : {Case{72, 1}, Case{144, 2}, Case{300, 4}}) {
    SCOPED_TRACE(c.dpi);
    const int f = c.factor;
    SessionRef session = nullptr;
    PageFormatRef format = nullptr;
    PrintSettingsRef settings = nullptr;
    ASSERT_EQ(CreateSession(session), 0);
    ASSERT_EQ(CreatePageFormat(format), 0);
    ASSERT_EQ(CreatePrintSettings(settings), 0);
    ASSERT_EQ(SessionDefaultPageFormat(session, format), 0);
    ASSERT_EQ(SessionDefaultPrintSettings(session, settings), 0);
    ASSERT_EQ(SetResolution(format, Resolution{c.dpi, c.dpi}), 0);
    const std::string pdf = PathOf("page.pdf");
    ASSERT_EQ(SetOutputPath(settings, pdf), 0);
    ASSERT_EQ(SessionBeginDocument(session, settings, format), 0);
    ASSERT_EQ(SessionBeginPage(session, format), 0);
    ToolkitDraw::PortRef page = nullptr;
    ASSERT_EQ(SessionGetGraphicsContext(session, page), 0);
    ASSERT_NE(page, nullptr);

    Graphics::ProgramWindow* printJob = Graphics::NewProgramWindow(nullptr, page, f);
    ASSERT_NE(printJob, nullptr);
    GraphicsWindow* pageRoot = printJob->root;
    EXPECT_TRUE(Graphics::SetOutputDevice(pageRoot, Graphics::DevicePrinter, nullptr));
    EXPECT_EQ(Graphics::GetOutputDevice(pageRoot), Graphics::DevicePrinter);
    EXPECT_EQ(Graphics::GetScaleFactor(pageRoot), f);
    // Pixels 100..300 by 100..200: real (0.5, 0.5) is pixel (200, 150).
    GraphicsWindow* box = Graphics::CreateWindowInt(pageRoot, 100, 200, 300, 100);
    EXPECT_EQ(Graphics::GetOutputDevice(box), Graphics::DevicePrinter);
    Graphics::Line(box, 0, 0, 1, 0);
    EXPECT_EQ(Px(page, 150, 199), kBlack);
    // A pen of 1 hangs f rows below the line.
    Graphics::Line(box, 0, 0.5, 1, 0.5);
    EXPECT_EQ(Px(page, 150, 149), kWhite);
    for (int v = 150; v < 150 + f; ++v) EXPECT_EQ(Px(page, 150, v), kBlack) << v;
    EXPECT_EQ(Px(page, 150, 150 + f), kWhite);
    Graphics::ClearWindow(box);
    // A plus of size 2: arms of 2 x 2f + 1 pen positions, each pen f x f:
    // 2 (4f + f) f - f f = 9 f f pixels.
    Graphics::SetMarker(box, Graphics::MarkerPlus);
    Graphics::SetMarkerSize(box, 2);
    Graphics::Marker(box, 0.5, 0.5);
    EXPECT_EQ(Inked(page, 180, 130, 220, 170), 9 * f * f);
    Graphics::ClearWindow(box);
    // Line type 1 (4 on, 4 off): runs of 4 points along a line.
    Graphics::SetLineType(box, 1);
    Graphics::Line(box, 0, 0.5, 1, 0.5);
    const std::vector<std::pair<int, int>> dashes = inkRuns(page, 150, 120, 280);
    ASSERT_GE(dashes.size(), 3u);
    for (size_t i = 1; i + 1 < dashes.size(); ++i) {
      EXPECT_EQ(dashes[i].second, 4 * f) << "dash " << i;
      EXPECT_EQ(dashes[i + 1].first - dashes[i].first, 8 * f) << "dash " << i;
    }
    Graphics::SetLineType(box, 0);
    Graphics::ClearWindow(box);
    // A dense polyline drawn as markers only (dots): one every 16 points.
    Graphics::SetMarker(box, Graphics::MarkerDot);
    std::vector<float> level(2000, 0.5f);
    GraphPoly::PolylineReal(box, 0, 0.0, 1.0, level.data(), static_cast<int32_t>(level.size()), false, true, false);
    const std::vector<std::pair<int, int>> dots = inkRuns(page, 150, 90, 310);
    ASSERT_GE(dots.size(), 3u);
    for (size_t i = 0; i + 1 < dots.size(); ++i) {
      EXPECT_EQ(dots[i].second, f) << "dot " << i;
      EXPECT_EQ(dots[i + 1].first - dots[i].first, 16 * f) << "dot " << i;
    }
    Graphics::DisposeProgramWindow(printJob);

    ASSERT_EQ(SessionEndPage(session), 0);
    ASSERT_EQ(SessionEndDocument(session), 0);
    Release(settings);
    Release(format);
    Release(session);
    const std::vector<uint8_t> bytes = ReadAll(pdf);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "%PDF");
  }
}

}  // namespace
