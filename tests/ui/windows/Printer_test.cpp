#include "ui/windows/Printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DrawingTestSupport.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "ui/windows/Alert.h"

namespace {

std::string gPdf;

// Accepts the page-setup dialog and prints to gPdf.
bool Accept(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
  itemHit = 1;
  return true;
}

// A drawing window, fresh printer defaults and a scripted dialog responder.
class PrinterFixture : public DrawingTest {
 protected:
  void StartWith(ToolkitDialogs::Responder responder) {
    DrawingTest::SetUp();
    Printer::ModuleInit();
    Printer::Initialize();
    Alert::ClearMessages();
    ToolkitDialogs::SetResponder(responder, nullptr);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    Printer::Initialize();
    DrawingTest::TearDown();
  }
};

class PrinterTest : public PrinterFixture {
 protected:
  void SetUp() override {
    StartWith(&Accept);
    dir = TempDir("printer");
    gPdf = (dir / "out.pdf").string();
    text = Buffer::Create("PrintText", Buffer::OrgText);
    ASSERT_NE(text, nullptr);
  }
  void TearDown() override {
    Buffer::Delete(text);
    std::filesystem::remove_all(dir);
    PrinterFixture::TearDown();
  }
  void SetLines(const std::vector<std::string>& lines) {
    BufferText::Remove(text, 1, BufferText::RecordCount(text));
    for (const std::string& s : lines) BufferText::Append(text, Strings::CStr::Of(s));
  }
  // Pages of the printed PDF as pdfinfo reports them (-1: unreadable).
  static int Pages() {
    FILE* p = ::popen(("pdfinfo '" + gPdf + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return -1;
    char line[256];
    int pages = -1;
    while (std::fgets(line, sizeof line, p) != nullptr) {
      if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
    }
    ::pclose(p);
    return pages;
  }
  // Lines per page as the layout rules predict: the printable height inside
  // the margins divided by ascent + descent, less one.
  int LinesPerPage() {
    EXPECT_TRUE(Printer::NewJob());
    EXPECT_TRUE(Printer::StartPage(root));
    ToolkitDraw::PortRef port = Printer::MainJob->Port;
    const int h = port->bounds.bottom - port->bounds.top;
    const int inside = h - static_cast<int>(Printer::Defaults.TopMargin * h) -
                       static_cast<int>(Printer::Defaults.BottomMargin * h);
    ToolkitDraw::SetPort(port);
    ToolkitDraw::TextFont(static_cast<int16_t>(Printer::Defaults.TextFont));
    ToolkitDraw::TextSize(static_cast<int16_t>(Printer::Defaults.TextSize));
    ToolkitDraw::FontInfo info;
    ToolkitDraw::GetFontInfo(info);
    EXPECT_TRUE(Printer::ClosePage());
    EXPECT_TRUE(Printer::CloseJob());
    return inside / (info.ascent + info.descent) - 1;
  }
  // Prints the buffer in a new job; `printed`: what the print should answer.
  void Print(bool printed = true) {
    ASSERT_TRUE(Printer::NewJob());
    EXPECT_EQ(Printer::PrintBuffer(text, Printer::Defaults.TextFont, Printer::Defaults.TextSize), printed);
  }

  std::filesystem::path dir;
  BufferText::TextBuffer text = nullptr;
};

TEST_F(PrinterTest, PageCountFollowsMarginsAndFormFeeds) {
  const int perPage = LinesPerPage();
  ASSERT_GT(perPage, 10);
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int pages;
  };
  const std::vector<Case> cases = {
      {"exactly one page", std::vector<std::string>(static_cast<size_t>(perPage), "line"), 1},
      {"one line more", std::vector<std::string>(static_cast<size_t>(perPage) + 1, "line"), 2},
      {"form feeds", {"a", "\x0C", "b", "\x0C" "c rest", "d"}, 3},
      {"form feed inside a line", {"a \x0C b", "c"}, 1},
  };
  for (const Case& c : cases) {
    SetLines(c.lines);
    Print();
    EXPECT_EQ(Pages(), c.pages) << c.what;
  }
  // Margins change the count: half the height fits about half the lines.
  Printer::Defaults.TopMargin = 0.3;
  Printer::Defaults.BottomMargin = 0.3;
  SetLines(std::vector<std::string>(static_cast<size_t>(perPage), "line"));
  Print();
  EXPECT_GE(Pages(), 2);
}

TEST_F(PrinterTest, WrappedLinesTakePageLines) {
  const int perPage = LinesPerPage();
  // perPage - 1 short lines and one line that wraps into several pieces.
  std::vector<std::string> lines(static_cast<size_t>(perPage) - 1, "x");
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  lines.push_back(words);
  SetLines(lines);
  Print();
  EXPECT_EQ(Pages(), 2);
  Printer::Defaults.Wrap = false;  // without wrapping the long line is one line
  Print();
  EXPECT_EQ(Pages(), 1);
}

TEST_F(PrinterTest, APageWithoutRoomForOneLineIsReported) {
  SetLines({"a", "b"});
  Printer::Defaults.TopMargin = 0.49;
  Printer::Defaults.BottomMargin = 0.49;
  Printer::Defaults.TextSize = 72;
  Print(false);  // nothing printed is no print
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Page too small for the text size.");
  EXPECT_TRUE(Printer::CloseJob());  // closing again is harmless
  EXPECT_TRUE(Printer::CloseJob());
  EXPECT_EQ(Printer::PageWindow(), nullptr);
}

// The page-setup answer the next responder gives (dots per inch).
std::string gSetupDpi;

// Answers the page-setup dialog with gSetupDpi and prints to gPdf.
bool AcceptAt(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3910) ToolkitDialogs::SetDialogItemText(d, 4, gSetupDpi.c_str());
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
  itemHit = 1;
  return true;
}

// Pages are drawn at the printer's highest resolution, 300 dpi, capped at
// 288: four pixels a point whatever the page setup chose, and the page
// format keeps 288 dpi for the next job.
TEST_F(PrinterTest, PagesAreDrawnAtTheTopResolutionCappedAt288) {
  ToolkitDialogs::SetResponder(&AcceptAt, nullptr);
  for (const char* dpi : {"72", "144", "300"}) {
    SCOPED_TRACE(dpi);
    gSetupDpi = dpi;
    Printer::Initialize();
    ASSERT_TRUE(Printer::NewJob());
    ASSERT_TRUE(Printer::StartPage(root));
    EXPECT_EQ(Printer::MainJob->Resolution, 4);  // nearest(288 / 72)
    // The printable page of US letter, 576 by 756 points, at 4 pixels a point.
    const ToolkitTypes::Rect bounds = Printer::MainJob->Port->bounds;
    EXPECT_EQ(bounds.right - bounds.left, 576 * 4);
    EXPECT_EQ(bounds.bottom - bounds.top, 756 * 4);
    EXPECT_TRUE(Printer::ClosePage());
    EXPECT_TRUE(Printer::CloseJob());
    ToolkitPrint::Resolution kept;
    ASSERT_EQ(ToolkitPrint::GetResolution(Printer::MainJob->PageFormat, kept), 0);
    EXPECT_EQ(kept.hRes, 288.0);
    EXPECT_EQ(kept.vRes, 288.0);
    EXPECT_TRUE(Printer::MainJob->PageSetUp);  // the format stays accepted
  }
  EXPECT_EQ(Pages(), 1);
}

// The page setup's resolution field takes 72, 144 or 300 written as the
// whole text; any other text (a word, a comma, digits with a word behind
// them, another number, a text longer than a number) leaves the resolution
// the page format had.
TEST_F(PrinterTest, APageSetupResolutionThatIsNoneOfItsNumbersLeavesItsValue) {
  ToolkitDialogs::SetResponder(&AcceptAt, nullptr);
  Printer::Initialize();
  gSetupDpi = "144";
  Printer::PageSetupDialog();
  ASSERT_NE(Printer::MainJob, nullptr);
  ToolkitPrint::Resolution res;
  ASSERT_EQ(ToolkitPrint::GetResolution(Printer::MainJob->PageFormat, res), 0);
  ASSERT_EQ(res.hRes, 144.0);
  const std::string typedTexts[] = {"abc", "1,5", "72,5", "300abc", "72.0", "0", "-72", "9999", std::string(200, '7')};
  for (const std::string& typed : typedTexts) {
    SCOPED_TRACE(typed.substr(0, 20));
    gSetupDpi = typed;
    Printer::PageSetupDialog();
    ASSERT_EQ(ToolkitPrint::GetResolution(Printer::MainJob->PageFormat, res), 0);
    EXPECT_EQ(res.hRes, 144.0);
    EXPECT_EQ(res.vRes, 144.0);
  }
  EXPECT_TRUE(Printer::CloseJob());
}

// Deletes the job buffers that earlier jobs left in the heap.
void ForgetJobs() {
  for (int n = 0; n < 99; ++n) {
    Buffer::NamedBuffer b = Buffer::Lookup(Strings::CStr::Of("PrintJob" + std::to_string(n)));
    if (b != nullptr && b != (Printer::MainJob ? Printer::MainJob->Buffer : nullptr)) Buffer::Delete(b);
  }
  Printer::Initialize();
}

TEST_F(PrinterTest, GraphicsPagesAndJobNames) {
  ForgetJobs();
  ASSERT_TRUE(Printer::NewJob());
  EXPECT_STREQ(Printer::MainJob->Name, "PrintJob0");
  ASSERT_TRUE(Printer::StartPage(root));
  Graphics::GraphicsWindow* page = Printer::PageWindow();
  ASSERT_NE(page, nullptr);
  Graphics::GraphicsWindow* box = Graphics::CreateWindowInt(page, 10, 10, 200, 200);
  ASSERT_NE(box, nullptr);
  Graphics::Line(box, 0, 0, 1, 1);
  ASSERT_TRUE(Printer::NewPage());
  EXPECT_EQ(Graphics::PortOf(box), Printer::MainJob->Port);  // nested windows follow the new page
  Graphics::Line(box, 0, 1, 1, 0);
  EXPECT_TRUE(Printer::ClosePage());
  EXPECT_TRUE(Printer::CloseJob());
  EXPECT_EQ(Pages(), 2);
  // Only text buffers print.
  Buffer::NamedBuffer block = Buffer::Create("NotText", Buffer::OrgBlock);
  ASSERT_TRUE(Printer::NewJob());
  EXPECT_FALSE(Printer::PrintBuffer(block, 22, 12));
  EXPECT_EQ(Alert::Messages().back(), "Only text buffers can be printed.");
  EXPECT_TRUE(Printer::CloseJob());
  Buffer::Delete(block);
  // With all 99 job names taken no job can be made.
  ForgetJobs();
  for (int n = 0; n < 99; ++n)
    ASSERT_NE(Buffer::Create(Strings::CStr::Of("PrintJob" + std::to_string(n)), Buffer::OrgBlock), nullptr);
  EXPECT_FALSE(Printer::NewJob());
  ForgetJobs();
}

TEST(PrinterSettingsTest, CheckSettingsRepairsTheTextSize) {
  Printer::Defaults = Printer::PrinterSettings{};
  Printer::Defaults.TextSize = 2;
  Printer::CheckSettings();
  EXPECT_EQ(Printer::Defaults.TextSize, 4);
  Printer::Defaults.TextSize = 0;
  Printer::Defaults.LeftMargin = 0.4;
  Printer::CheckSettings();
  EXPECT_EQ(Printer::Defaults.TextSize, 12);
  EXPECT_DOUBLE_EQ(Printer::Defaults.LeftMargin, 0.125);
  EXPECT_DOUBLE_EQ(Printer::Defaults.TopMargin, 0.08);
}

}  // namespace

namespace {

// Scripted answers of the page-layout dialog: field texts by item, then OK;
// a second call after a refusal cancels.
struct LayoutAnswer {
  std::vector<std::pair<int16_t, std::string>> fields;
};
std::vector<LayoutAnswer> gLayout;
size_t gLayoutAsked = 0;

bool AnswerLayout(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 2003) return false;
  if (gLayoutAsked >= gLayout.size()) {
    itemHit = 2;
    return true;
  }
  for (const auto& [item, text] : gLayout[gLayoutAsked].fields) ToolkitDialogs::SetDialogItemText(d, item, text.c_str());
  ++gLayoutAsked;
  itemHit = 1;
  return true;
}

class MarginsDialogTest : public PrinterFixture {
 protected:
  void SetUp() override {
    StartWith(&AnswerLayout);
    gLayout.clear();
    gLayoutAsked = 0;
  }
};

TEST_F(MarginsDialogTest, ValuesAreCheckedBeforeTheyAreTaken) {
  const int64_t beeps = HostSystem::BeepCount();
  gLayout = {{{{12, "0.5"}, {14, "0.5"}}},  // too wide: refused, the dialog stays
             {{{12, "-0.1"}}},              // negative: beep, field selected
             {{{12, "0.2"}, {14, "0.1"}, {7, ""}, {16, "0.1"}}}};
  EXPECT_TRUE(Printer::SetMargins());
  EXPECT_TRUE(Printer::MarginsSet);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages()[0], "Horizontal page dimension is too small !");
  EXPECT_GE(HostSystem::BeepCount(), beeps + 2);
  EXPECT_DOUBLE_EQ(Printer::Defaults.LeftMargin, 0.2);
  EXPECT_DOUBLE_EQ(Printer::Defaults.RightMargin, 0.1);
  EXPECT_DOUBLE_EQ(Printer::Defaults.TopMargin, 0.1);
  EXPECT_EQ(Printer::Defaults.TextSize, 12);  // an empty field keeps its value
}

// A text size goes to a 16-bit font size: one beyond it is refused like 0,
// not printed in the size it wraps to.
TEST_F(MarginsDialogTest, ATextSizeBeyondAFontSizeIsRefused) {
  const int64_t beeps = HostSystem::BeepCount();
  gLayout = {{{{7, "70000"}}}, {{{7, "14"}}}};
  EXPECT_TRUE(Printer::SetMargins());
  EXPECT_EQ(gLayoutAsked, 2u);
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  EXPECT_EQ(Printer::Defaults.TextSize, 14);
}

// Each number field of the page layout refuses a text that is no number of
// its kind as a whole: a word, digits with a word or a second number behind
// them ("12abc", a comma in a whole number), a value out of its range and a
// text longer than any number. OK then beeps and the dialog stays, and the
// field's value is the one it had: never the digits in front, never 0.
struct LayoutSeen {
  int32_t asked = 0;
  double value = 0;  // the field's value when the dialog was asked again
};
LayoutSeen gSeen;
int16_t gSeenItem = 0;
std::string gSeenText;

double LayoutValue(int16_t item) {
  const Printer::PrinterSettings& p = Printer::Defaults;
  switch (item) {
    case 7: return p.TextSize;
    case 12: return p.LeftMargin;
    case 14: return p.RightMargin;
    case 16: return p.TopMargin;
    default: return p.BottomMargin;
  }
}

bool AnswerOnce(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 2003) return false;
  if (++gSeen.asked == 1) {
    ToolkitDialogs::SetDialogItemText(d, gSeenItem, gSeenText.c_str());
    itemHit = 1;
  } else {
    gSeen.value = LayoutValue(gSeenItem);
    itemHit = 2;
  }
  return true;
}

TEST_F(MarginsDialogTest, ATextThatIsNoNumberOfTheFieldLeavesItsValue) {
  const std::string overlong(200, '3');
  struct Case {
    int16_t item;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {7, {"abc", "14abc", "1,5", "1.5", "0", "-3", "70000", overlong}},
      {12, {"abc", "0.1abc", "0.1 0.2", "-0.1", "nan", "inf", "0." + overlong + "x"}},
      {14, {"x0.1", "-1e-3", "1e999"}},
      {16, {"abc", "-0.5"}},
      {18, {"abc", "0.1;2"}},
  };
  for (const Case& c : cases) {
    for (const std::string& text : c.texts) {
      SCOPED_TRACE(std::to_string(c.item) + " " + text.substr(0, 20));
      Printer::Defaults = Printer::PrinterSettings{};
      const double before = LayoutValue(c.item);
      const int64_t beeps = HostSystem::BeepCount();
      gSeen = LayoutSeen{};
      gSeenItem = c.item;
      gSeenText = text;
      ToolkitDialogs::SetResponder(&AnswerOnce, nullptr);
      EXPECT_FALSE(Printer::SetMargins());
      EXPECT_EQ(gSeen.asked, 2) << "the dialog stays open";
      EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
      EXPECT_EQ(gSeen.value, before);
      EXPECT_EQ(LayoutValue(c.item), before);
    }
  }
}

// The font name stands in a frame (item 9), the area a click opens the font
// menu from: each edge of it is drawn, the text inside and the dialog
// outside are not.
struct FrameSeen {
  bool asked = false;
  uint32_t edges[4] = {};  // left, top, right, bottom edge, at their middles
  uint32_t outside = 0, inside = 0;
};
FrameSeen gFrame;

bool LookAtTheFontFrame(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  ToolkitDialogs::DrawDialog(d);
  int16_t kind = 0;
  ToolkitControls::Control* control = nullptr;
  ToolkitTypes::Rect r{};
  ToolkitDialogs::GetDialogItem(d, 9, kind, control, r);
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(ToolkitDialogs::GetDialogWindow(d));
  const int16_t midH = static_cast<int16_t>((r.left + r.right) / 2);
  const int16_t midV = static_cast<int16_t>((r.top + r.bottom) / 2);
  gFrame.asked = true;
  gFrame.edges[0] = ToolkitDraw::GetPixel32(port, r.left, midV);
  gFrame.edges[1] = ToolkitDraw::GetPixel32(port, midH, r.top);
  gFrame.edges[2] = ToolkitDraw::GetPixel32(port, static_cast<int16_t>(r.right - 1), midV);
  gFrame.edges[3] = ToolkitDraw::GetPixel32(port, midH, static_cast<int16_t>(r.bottom - 1));
  gFrame.outside = ToolkitDraw::GetPixel32(port, static_cast<int16_t>(r.left - 2), midV);
  gFrame.inside = ToolkitDraw::GetPixel32(port, static_cast<int16_t>(r.right - 3), static_cast<int16_t>(r.top + 2));
  itemHit = 2;
  return true;
}

TEST_F(MarginsDialogTest, TheFontNameIsFramed) {
  gFrame = FrameSeen{};
  ToolkitDialogs::SetResponder(&LookAtTheFontFrame, nullptr);
  EXPECT_FALSE(Printer::SetMargins());
  ASSERT_TRUE(gFrame.asked);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(gFrame.edges[e], 0x000000u) << "edge " << e;
  EXPECT_NE(gFrame.outside, 0x000000u);
  EXPECT_NE(gFrame.inside, 0x000000u);
}

TEST_F(MarginsDialogTest, CancelPutsTheOldValuesBack) {
  gLayout = {{{{7, "0"}}}};  // a text size of 0 is refused, then Cancel
  EXPECT_FALSE(Printer::SetMargins());
  EXPECT_FALSE(Printer::MarginsSet);
  EXPECT_EQ(Printer::Defaults.TextSize, 12);
  EXPECT_DOUBLE_EQ(Printer::Defaults.LeftMargin, 0.125);
}

}  // namespace
