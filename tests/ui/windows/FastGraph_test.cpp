#include "ui/windows/FastGraph.h"

#include <vector>

#include "DrawingTestSupport.h"
#include "ui/windows/GraphPoly.h"

namespace {

using Graphics::GraphicsWindow;

class FastGraphTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    parent = Graphics::CreateWindowInt(root, 20, 30, 120, 90);
    ASSERT_NE(parent, nullptr);
    Graphics::SetScaling(parent, -1, -2, 1, 2);
    Graphics::SetRGBForeColor(parent, Graphics::Blue);
    Graphics::SetRGBBackColor(parent, Graphics::Yellow);
    Graphics::SetFont(parent, Graphics::Monaco, 10, 0);
    Graphics::ClearWindow(parent);
    offscreen = FastGraph::CreateOffscreenWindow(parent);
    ASSERT_NE(offscreen, nullptr);
  }
  uint32_t ParentBackground() const { return Px(60, 60); }
  // Pixels of the inclusive rectangle that differ from a colour.
  static int Differing(ToolkitDraw::PortRef port, int left, int top, int right, int bottom, uint32_t colour) {
    int n = 0;
    for (int v = top; v <= bottom; ++v)
      for (int h = left; h <= right; ++h) n += Px(port, h, v) != colour;
    return n;
  }
  static std::vector<uint32_t> Snapshot(ToolkitDraw::PortRef port) {
    std::vector<uint32_t> all;
    for (int v = 0; v < port->bounds.bottom; ++v)
      for (int h = 0; h < port->bounds.right; ++h) all.push_back(Px(port, h, v));
    return all;
  }
  GraphicsWindow* parent = nullptr;
  GraphicsWindow* offscreen = nullptr;
};

TEST_F(FastGraphTest, TheTwinHasItsParentsRectangleStateAndIsCleared) {
  EXPECT_TRUE(offscreen->offscreen);
  EXPECT_EQ(offscreen->parent, parent);
  EXPECT_EQ(offscreen->left, 20);
  EXPECT_EQ(offscreen->right, 120);
  EXPECT_EQ(offscreen->top, 30);
  EXPECT_EQ(offscreen->bottom, 90);
  double x0, y0, x1, y1;
  Graphics::GetScaling(offscreen, x0, y0, x1, y1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(y1, 2);
  EXPECT_EQ(offscreen->foreColor.blue, Graphics::Blue.blue);
  EXPECT_EQ(offscreen->backColor.red, Graphics::Yellow.red);
  EXPECT_EQ(offscreen->font, Graphics::Monaco);
  EXPECT_EQ(offscreen->fontSize, 10);
  EXPECT_FALSE(offscreen->pixelsLocked);
  // Cleared in the back colour, like the parent.
  EXPECT_EQ(Px(offscreen->offscreenPixels, 60, 60), ParentBackground());
  EXPECT_EQ(Px(offscreen->offscreenPixels, 120, 90), ParentBackground());
}

TEST_F(FastGraphTest, DrawingReachesTheScreenOnlyThroughUpdate) {
  const uint32_t background = ParentBackground();
  Graphics::Line(offscreen, -1, 0, 1, 0);  // row 60
  EXPECT_EQ(Px(60, 60), background);
  EXPECT_NE(Px(offscreen->offscreenPixels, 60, 60), background);
  FastGraph::Update(parent);  // an on-screen window: nothing
  EXPECT_EQ(Px(60, 60), background);
  FastGraph::Update(offscreen);
  EXPECT_EQ(Px(60, 60), Px(offscreen->offscreenPixels, 60, 60));
  // The copy is not tinted by the port's colours and stays inside the parent.
  EXPECT_EQ(Px(21, 40), background);
  EXPECT_EQ(Px(19, 40), kWhite);
  // Copying the screen into the twin works the other way round.
  Graphics::ClearWindow(offscreen);
  FastGraph::CopyWindow(parent, offscreen);
  EXPECT_EQ(Px(offscreen->offscreenPixels, 60, 60), Px(60, 60));
  FastGraph::CopyWindow(offscreen, offscreen);
  FastGraph::CopyWindow(nullptr, parent);
}

TEST_F(FastGraphTest, APolylineWithTheUpdateFlagShowsAtOnce) {
  const uint32_t background = ParentBackground();
  const float samples[] = {0, 0, 0, 0};
  GraphPoly::PolylineReal(offscreen, 0, -1, 2, samples, 4, true, false, false);
  EXPECT_EQ(Px(60, 60), background);
  GraphPoly::PolylineReal(offscreen, 1, -1, 2, samples, 4, true, false, true);
  EXPECT_NE(Px(60, 60), background);
}

TEST_F(FastGraphTest, ResizingTheParentRebuildsEmptyPixelsAtTheNewSize) {
  Graphics::FilledRectangle(offscreen, -1, -2, 1, 2);
  Graphics::ResizeWindowInt(parent, 20, 30, 220, 140);
  EXPECT_EQ(offscreen->right, 220);
  EXPECT_EQ(offscreen->bottom, 140);
  ToolkitDraw::PortRef pixels = offscreen->offscreenPixels;
  EXPECT_GE(pixels->bounds.right, 221);
  EXPECT_GE(pixels->bounds.bottom, 141);
  // Empty (all back colour) until redrawn, and drawing covers the new size.
  const uint32_t yellow = Px(pixels, 21, 31);
  EXPECT_EQ(Differing(pixels, 20, 30, 220, 140, yellow), 0);
  Graphics::Line(offscreen, 1, -2, 1, 2);  // the new right edge - 1
  EXPECT_NE(Px(pixels, 219, 100), yellow);
}

TEST_F(FastGraphTest, AFailedRebuildBlocksDrawingUntilARebuildSucceeds) {
  ToolkitDraw::PortRef pixels = offscreen->offscreenPixels;
  const uint32_t background = Px(pixels, 60, 60);
  const std::vector<uint32_t> before = Snapshot(pixels);
  // A rectangle with its right edge left of its left edge cannot hold pixels.
  Graphics::ResizeWindowInt(parent, 20, 30, 10, 90);
  EXPECT_TRUE(offscreen->pixelsLost);
  Graphics::PortSave save;
  EXPECT_FALSE(Graphics::SetPort(offscreen, save));
  Graphics::EndPort(offscreen, save);
  // Nothing is drawn into the old buffer meanwhile.
  Graphics::Line(offscreen, -1, 0, 1, 0);
  GraphPoly::PolylineReal(offscreen, 0, -1, 2, std::vector<float>(50, 0.f).data(), 50, true, false, true);
  EXPECT_TRUE(Snapshot(pixels) == before);
  // A later resize that works makes the window usable again.
  Graphics::ResizeWindowInt(parent, 20, 30, 120, 90);
  EXPECT_FALSE(offscreen->pixelsLost);
  Graphics::Line(offscreen, -1, 0, 1, 0);
  EXPECT_NE(Px(pixels, 60, 60), background);
}

TEST_F(FastGraphTest, AParentWithoutPixelsGetsNoTwin) {
  // A rectangle that is empty cannot be doubled.
  GraphicsWindow* empty = Graphics::CreateWindowInt(root, 50, 50, 40, 60);
  ASSERT_NE(empty, nullptr);
  GraphicsWindow* before = empty->firstChild;
  EXPECT_EQ(FastGraph::CreateOffscreenWindow(empty), nullptr);
  EXPECT_EQ(empty->firstChild, before);
  EXPECT_EQ(FastGraph::CreateOffscreenWindow(nullptr), nullptr);
}

TEST_F(FastGraphTest, RemovingTheParentReleasesTheTwin) {
  GraphicsWindow* variable = parent;
  Graphics::RemoveWindow(variable);
  EXPECT_EQ(variable, nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
}

}  // namespace
