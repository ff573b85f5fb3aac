/*
 * Tests the print layer through one session, page format and settings object that the fixture
 * creates afresh for each test. A print job follows a fixed order: set the output path and
 * resolution, begin the document, then for each page begin it, fetch its port, draw and end it,
 * and finally end the document. The remaining tests cover refused calls, correction of
 * resolutions, and the two dialogs, which are driven by a scripted responder or a queued key.
 */
#include "platform/toolkit/ToolkitPrint.h"

#include "ToolkitTestSupport.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"

#include <regex>

namespace TD = ToolkitDraw;
namespace TPr = ToolkitPrint;
using namespace ToolkitTypes;

namespace {

class ToolkitPrintTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    ASSERT_EQ(TPr::CreateSession(session), noErr);
    ASSERT_EQ(TPr::CreatePageFormat(format), noErr);
    ASSERT_EQ(TPr::CreatePrintSettings(settings), noErr);
    TPr::SessionDefaultPageFormat(session, format);
    ASSERT_EQ(TPr::SessionDefaultPrintSettings(session, settings), noErr);
  }
  void TearDown() override {
    TPr::Release(session);
    TPr::Release(format);
    TPr::Release(settings);
    ToolkitTest::TearDown();
  }
  // These start as null because a failed ASSERT leaves SetUp early and gtest still runs TearDown,
  // which reads all three.
  TPr::SessionRef session = nullptr;
  TPr::PageFormatRef format = nullptr;
  TPr::PrintSettingsRef settings = nullptr;
};

TEST_F(ToolkitPrintTest, PrintedPagesMakeAValidPdf) {
  if (!HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  auto dir = TempDir("print");
  std::string file = (dir / "out.pdf").string();
  ASSERT_EQ(TPr::SetOutputPath(settings, file), noErr);
  TPr::Resolution res;
  // Entry 2 is 144 dpi, so the page port checked below has scale 144 / 72 = 2, while drawing
  // coordinates and the PDF page size stay in points.
  ASSERT_EQ(TPr::PrinterResolution(session, 2, res), noErr);
  ASSERT_EQ(TPr::SetResolution(format, res), noErr);
  ASSERT_EQ(TPr::SessionBeginDocument(session, settings, format), noErr);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(TPr::SessionBeginPage(session, format), noErr);
    TD::PortRef port = nullptr;
    ASSERT_EQ(TPr::SessionGetGraphicsContext(session, port), noErr);
    EXPECT_EQ(port->scale, 2);  // 144 dpi
    TD::SetPort(port);
    TD::TextFont(courier);
    TD::TextSize(12);
    TD::MoveTo(20, 40);
    TD::DrawString(page == 0 ? "Page 1: 5 \xB5V" : "Page 2");
    TD::FrameRect(R(10, 10, 400, 100));
    ASSERT_EQ(TPr::SessionEndPage(session), noErr);
  }
  ASSERT_EQ(TPr::SessionEndDocument(session), noErr);
  EXPECT_EQ(TPr::SessionError(session), noErr);
  int status = 0;
  std::string info = RunCommand("pdfinfo '" + file + "' 2>&1", status);
  EXPECT_EQ(status, 0) << info;
  // The newline in the pattern ends the number, so a count such as 20 does not match.
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+2\n)"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+612 x 792 pts)"))) << info;
  std::filesystem::remove_all(dir);
}

TEST_F(ToolkitPrintTest, ErrorsAndResolutions) {
  // No output path: the document cannot begin.
  EXPECT_EQ(TPr::SessionBeginDocument(session, settings, format), paramErr);
  // The session keeps the error of the failed begin, and with no document open a page cannot begin
  // either.
  EXPECT_EQ(TPr::SessionError(session), paramErr);
  EXPECT_EQ(TPr::SessionBeginPage(session, format), paramErr);
  // Setting the path does not test it; the unusable folder shows up only when the document begins.
  ASSERT_EQ(TPr::SetOutputPath(settings, "/nonexistent-folder/x.pdf"), noErr);
  EXPECT_EQ(TPr::SessionBeginDocument(session, settings, format), ioErr);
  uint32_t count = 0;
  EXPECT_EQ(TPr::PrinterResolutionCount(session, count), noErr);
  EXPECT_EQ(count, 3u);
  TPr::Resolution r;
  EXPECT_EQ(TPr::PrinterResolution(session, 4, r), notImplemented);
  // The printer prints square resolutions from 72 to 300 dpi; anything
  // else is corrected to 72.
  struct Case {
    double h, v;
    bool changed;
    double kept;
  };
  // 300 and 301 straddle the upper limit. 144 x 72 has both values in range but unequal, so both
  // become 72.
  for (const Case& c : {Case{288, 288, false, 288}, Case{100, 100, false, 100}, Case{300, 300, false, 300},
                        Case{301, 301, true, 72}, Case{50, 50, true, 72}, Case{144, 72, true, 72}}) {
    TPr::SetResolution(format, TPr::Resolution{c.h, c.v});
    // Starts as the opposite of the expected answer, so the check passes only if the call writes
    // the flag.
    bool changed = !c.changed;
    TPr::SessionValidatePageFormat(session, format, changed);
    EXPECT_EQ(changed, c.changed) << c.h << " x " << c.v;
    ASSERT_EQ(TPr::GetResolution(format, r), noErr);
    EXPECT_EQ(r.hRes, c.kept) << c.h << " x " << c.v;
    EXPECT_EQ(r.vRes, c.kept) << c.h << " x " << c.v;
  }
}

TEST_F(ToolkitPrintTest, PrintDialogChoosesTheFileAndCanBeCancelled) {
  // The responder answers in the user's place: it fills in the file name and reports item 1 as
  // hit.
  ToolkitDialogs::SetResponder(
      [](ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& hit, void*) {
        EXPECT_EQ(templateId, 3911);
        ToolkitDialogs::SetDialogItemText(d, 4, "chosen.pdf");
        hit = 1;
        return true;
      },
      nullptr);
  bool accepted = false;
  EXPECT_EQ(TPr::SessionPrintDialog(session, settings, format, accepted), noErr);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(TPr::GetOutputPath(settings), "chosen.pdf");
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  // With the responder removed, the dialog takes real events, so Escape must be queued before it
  // opens. The flag is still true from the print dialog, so the last check shows that cancelling
  // clears it.
  ToolkitEvents::PostKeyDown(27, VKey::Escape);
  EXPECT_EQ(TPr::SessionPageSetupDialog(session, format, accepted), noErr);
  EXPECT_FALSE(accepted);
}

}  // namespace
