// Test utilities: the test gate, the connection instructions of the
// "External Test", and the result blocks of every board and selector.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/GLP.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/Printer.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Q9Protocol::Q9HFCalResults;
using Q9Protocol::Q9MuxTestResults;
using Q9Protocol::Q9TestResults;

// Fixture for tests that change process-wide state: the rack layout in Q9Base, the GLP switch and
// the result blocks that Q9TestUt keeps between calls. Both SetUp and TearDown shut Q9TestUt down,
// so a test neither inherits blocks from an earlier one nor leaves its own behind. A test that
// changes further globals, such as State.Selector, has to put them back itself.
class Q9TestUtTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9TestUt::Shutdown();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    Q9TestUt::Shutdown();
    GLP::Check = false;
    // Back to one board in one rack, the layout Unit would set with first = 1 and second = 0.
    // Without this, a multi-board case would change the channel numbers and titles that later
    // tests see.
    Q9Base::Q9Boards = Q9Base::FirstRackBoards = 1;
    Q9Base::SecondRackBoards = 0;
    Q9Base::MaxSelectors = 0;
    Q9Base::IsSecondRack = Q9Base::IsQor9N = false;
    Q9BoardFixture::TearDown();
  }
  // A unit of `first` + `second` boards with board `board` active.
  static void Unit(int32_t first, int32_t second, int32_t board, Q9Types::Q9AmplKind kind) {
    Q9Base::FirstRackBoards = first;
    Q9Base::SecondRackBoards = second;
    Q9Base::Q9Boards = first + second;
    Q9Base::IsQor9N = first + second > 1;
    Q9Base::AmplKind = kind;
    Q9Types::State.Board = static_cast<uint8_t>(board);
    // Boards count from 0 through both racks, so the second rack starts at index `first`. Unit(4,
    // 1, 4, ...) gives five boards with board 4 as the only one in the second rack; Unit(3, 0, 1,
    // ...) stays in the first rack because `second` is 0.
    Q9Base::IsSecondRack = second > 0 && board >= first;
  }
};

// The marker counts by its presence alone, since the file is written empty. GLP checking overrides
// it: the gate opens again while the marker is still in place.
TEST_F(Q9TestUtTest, TestGateFollowsTheMarkerFileUnlessGlpChecks) {
  EXPECT_TRUE(Q9TestUt::ExecuteTests());
  Put("QorTest.Off", "");
  EXPECT_FALSE(Q9TestUt::ExecuteTests());
  GLP::Check = true;
  EXPECT_TRUE(Q9TestUt::ExecuteTests());
}

TEST_F(Q9TestUtTest, ConnectionLinesByKindRackAndBoard) {
  struct Case {
    const char* name;
    int32_t first, second, board;
    Q9Types::Q9AmplKind kind;
    std::vector<std::string> lines;
  };
  // A rack holding one board gets all five lines, while the racks with several boards list only
  // stimulus inputs and FILTER-1. In the second rack the numbers continue after the first rack's:
  // the lone board 4 there uses Dac-4 and Adc-8 where a single-board unit has Dac-0 and Adc-0.
  const std::vector<Case> cases = {
      {"model 9 single board", 1, 0, 0, Q9Types::kModel9,
       {"Dac-0 to Test Input", "Dac-1 to Stim Input", "Adc-0 to V-Monitor", "Adc-1 to FILTER-1", "Adc-2 to FILTER-2"}},
      {"model 9, second rack of one board", 4, 1, 4, Q9Types::kModel9,
       {"Dac-4 to Test Input", "Dac-5 to Stim Input", "Adc-8 to V-Monitor", "Adc-9 to FILTER-1", "Adc-10 to FILTER-2"}},
      {"model 9, board 2 of three", 3, 0, 1, Q9Types::kModel9,
       {"Dac-1 to Test Input", "Dac-3 to Stim Input", "Adc-6 to FILTER-1"}},
      {"model 10 Plus single board", 1, 0, 0, Q9Types::kModel10Plus,
       {"Dac-0 to Ext. Stim. Input CC", "Dac-1 to Ext. Stim. Input VC", "Adc-0 to V-Monitor", "Adc-1 to FILTER-1",
        "Adc-2 to FILTER-2"}},
      {"model 10, board 6 in a second rack of two", 4, 2, 5, Q9Types::kModel10,
       {"Dac-5 to Ext. Stim. Input CC", "Dac-4 to Ext. Stim. Input VC", "Adc-8 to FILTER-1"}},
      {"model 10, three boards", 3, 0, 2, Q9Types::kModel10, {"Dac-0 to Ext. Stim. Input VC", "Adc-0 to FILTER-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit(c.first, c.second, c.board, c.kind);
    // The whole vector is compared, so a missing line, an extra line or a changed order fails as
    // well as a wrong channel number.
    EXPECT_EQ(Q9TestUt::ConnectionLines(), c.lines);
  }
  Unit(3, 0, 1, Q9Types::kModel9);
  Q9Types::State.Selector = 3;
  // The title counts boards from 1, so Board 1 reads "2. Amplifier", while the selector is shown
  // as stored.
  EXPECT_EQ(Q9TestUt::ExternalTestTitle(), "External Test: 2. Amplifier, 3. Probe");
  Q9Types::State.Selector = 0;
}

// What the "External Test" dialog showed, and the answer to give it.
struct Seen {
  std::string title;
  std::vector<std::string> texts;  // items 1.. in order
  int16_t answer = 1;
  int32_t dialogs = 0;
};
Seen gSeen;
// Stands in for the user: records what the dialog shows, then answers with the item number in
// gSeen.answer. The texts are replaced on each call, but the dialog count runs on until gSeen is
// reset, which lets a test prove that no dialog came up.
bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& hit, void*) {
  ++gSeen.dialogs;
  gSeen.texts.clear();
  // Dialog items are numbered from 1, so texts[0] is item 1.
  for (int16_t i = 1; i <= ToolkitDialogs::CountDITL(d); ++i)
    gSeen.texts.push_back(ToolkitDialogs::GetDialogItemString(d, i));
  char title[256] = {};
  ToolkitWindows::GetWTitle(ToolkitDialogs::GetDialogWindow(d), title, sizeof title);
  gSeen.title = title;
  hit = gSeen.answer;
  return true;
}

TEST_F(Q9TestUtTest, ExternalTestDialogShowsTheConnectionLines) {
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
  ToolkitDialogs::SetResponder(&Respond, nullptr);
  gSeen = Seen{};
  // The test still counts as confirmed here: TestAlert returns true although nobody was asked.
  Unit(4, 0, 0, Q9Types::kModel10);  // a four-board unit: no dialog
  EXPECT_TRUE(Q9TestUt::TestAlert(100, 100));
  EXPECT_EQ(gSeen.dialogs, 0);
  Unit(3, 0, 1, Q9Types::kModel9);
  Q9Types::State.Selector = 3;
  EXPECT_TRUE(Q9TestUt::TestAlert(100, 100));
  EXPECT_EQ(gSeen.dialogs, 1);
  EXPECT_EQ(gSeen.title, "External Test: 2. Amplifier, 3. Probe");
  EXPECT_EQ(gSeen.texts, (std::vector<std::string>{"Done", "Cancel", "Connect:", "Dac-1 to Test Input",
                                                   "Dac-3 to Stim Input", "Adc-6 to FILTER-1"}));
  Q9Types::State.Selector = 0;
  gSeen.answer = 2;  // Cancel
  Unit(1, 0, 0, Q9Types::kModel10Plus);
  EXPECT_FALSE(Q9TestUt::TestAlert(100, 100));
  // Three fixed items (Done, Cancel, "Connect:") plus the five connection lines of a single board
  // make 8.
  EXPECT_EQ(gSeen.texts.size(), 8u);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ToolkitScreen::Stop();
  // without a screen the dialog cannot be opened
  EXPECT_FALSE(Q9TestUt::TestAlert(100, 100));
}

TEST_F(Q9TestUtTest, SampleAndHoldLoopIsAskedOnModel10Only) {
  Unit(4, 1, 4, Q9Types::kModel10Plus);
  Alert::QueueAnswers({3});  // Done
  EXPECT_TRUE(Q9TestUt::TestDacSH_Alert());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  // Board 4 is the first of the second rack, so the loop joins that rack's first converters, Dac-4
  // and Adc-8.
  EXPECT_EQ(Alert::Questions()[0].text, "Connect: Dac-4 to Adc-8");
  Unit(1, 0, 0, Q9Types::kModel9);
  EXPECT_TRUE(Q9TestUt::TestDacSH_Alert());
  // The count still includes the model 10 question; a model 9 prompt would have made it 2.
  EXPECT_EQ(Alert::Questions().size(), 1u);
}

TEST_F(Q9TestUtTest, ResultBlocksAreAllocatedOncePerBoardAndSelector) {
  Q9MuxTestResults* mux = nullptr;
  Q9TestResults* test = nullptr;
  Q9HFCalResults* hf = nullptr;
  // Points all three results at Results0 and sets its HF deviation limits: the first argument is
  // found in range[1], the second in range[2].
  Q9TestUt::InitAllResults(0.02, 0.025, mux, test, hf);
  EXPECT_EQ(test, &Q9TestUt::Results0.test);
  EXPECT_EQ(hf->range[1].MaxDev, 0.02);
  Q9Base::MaxSelectors = 4;
  ASSERT_TRUE(Q9TestUt::SetResultsPointers(3, 2, mux, test, hf));
  // Selector positions count from 1 and the array from 0, so position 2 is index 1.
  EXPECT_EQ(test, &Q9TestUt::AllResults[3][1]->test);
  // a new block: zero limits, the HF limits of Results0
  EXPECT_EQ(test->f1Transfer[0].gain.max, 0.0);
  EXPECT_EQ(hf->range[2].MaxDev, 0.025);
  // A separate pointer keeps `test` on the first block, so the comparison shows that a repeated
  // request returns the same block instead of allocating another.
  Q9TestResults* again = nullptr;
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(3, 2, mux, again, hf));
  EXPECT_EQ(again, test);
  // position 0 and positions above the selectors use index 0
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(3, 0, mux, test, hf));
  EXPECT_EQ(test, &Q9TestUt::AllResults[3][0]->test);
  Q9TestResults* above = nullptr;
  // Position 9 lies above MaxSelectors = 4 and therefore shares index 0 with position 0.
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(3, 9, mux, above, hf));
  EXPECT_EQ(above, test);
}

// Two boards with two selector positions make four blocks. The first copy fills them with 1.1; the
// second, with 2.2, must leave them alone, so results already gathered in a block survive a later
// call.
TEST_F(Q9TestUtTest, CopyProtocolsFillsEachBlockOnce) {
  Q9Base::Q9Boards = 2;
  Q9Base::MaxSelectors = 2;
  Q9MuxTestResults mux;
  Q9TestResults test;
  Q9HFCalResults hf;
  test.f1Transfer[0].gain.max = 1.1;
  Q9TestUt::CopyProtocols(mux, test, hf);
  Q9MuxTestResults* m = nullptr;
  Q9TestResults* t = nullptr;
  Q9HFCalResults* h = nullptr;
  for (int32_t board : {0, 1})
    for (int32_t position : {1, 2}) {
      EXPECT_TRUE(Q9TestUt::SetResultsPointers(board, position, m, t, h));
      EXPECT_EQ(t->f1Transfer[0].gain.max, 1.1) << board << position;
    }
  test.f1Transfer[0].gain.max = 2.2;
  Q9TestUt::CopyProtocols(mux, test, hf);
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(1, 2, m, t, h));
  EXPECT_EQ(t->f1Transfer[0].gain.max, 1.1);
  // copying from one of the blocks itself
  Q9TestUt::InitModule();
  // Drops the filled blocks; otherwise the next copy would skip them as already filled.
  Q9TestUt::Shutdown();
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(0, 1, m, t, h));
  t->out1pF.gain.min = 0.5;
  // The source is block (0, 1) itself, so the copy must not disturb its source while it fills the
  // others. The 0.5 has to arrive in block (1, 2).
  Q9TestUt::CopyProtocols(*m, *t, *h);
  EXPECT_TRUE(Q9TestUt::SetResultsPointers(1, 2, m, t, h));
  EXPECT_EQ(t->out1pF.gain.min, 0.5);
}

// Global because the responder is a plain function, registered here with a null data pointer;
// AcceptPrint reads the path when the dialog opens.
std::string gPdf;
bool AcceptPrint(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& hit, void*) {
  // Only the dialog of this template takes the output path, in item 4. Others that open during
  // printing are just answered with item 1.
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
  hit = 1;
  return true;
}
bool CancelPrint(ToolkitDialogs::DialogRef, int16_t, int16_t& hit, void*) {
  hit = 2;
  return true;
}

TEST_F(Q9TestUtTest, PrintingAProtocolFile) {
  Alert::ClearMessages();
  EXPECT_FALSE(Q9TestUt::PrintProtocolFile(Strings::CStr::Z("missing.txt")));
  ASSERT_FALSE(Alert::Messages().empty());
  // rfind with start position 0 tests for a prefix, so whatever follows in the message is left
  // open.
  EXPECT_EQ(Alert::Messages().back().rfind("Error while loading protocol", 0), 0u);
  EXPECT_EQ(Buffer::Lookup("Protocol.tmp"), nullptr);  // the buffer is gone again
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
  Printer::ModuleInit();
  Printer::Initialize();
  gPdf = P("out.pdf");
  // the print dialog: cancelled, then accepted into a PDF file
  for (bool accept : {false, true}) {
    ToolkitDialogs::SetResponder(accept ? &AcceptPrint : &CancelPrint, nullptr);
    Put("Selftest.txt", "Test Protocol\nNo error conditions found.\n");
    EXPECT_EQ(Q9TestUt::PrintProtocolFile(Strings::CStr::Z("Selftest.txt")), accept);
    EXPECT_EQ(Buffer::Lookup("Protocol.tmp"), nullptr);
    // The cancelled pass runs first, while no PDF exists yet; in the reverse order the accepted
    // pass's file would make this check fail.
    EXPECT_EQ(Exists("out.pdf"), accept);
  }
  // the printed protocol is a PDF that pdfinfo reads, with a page
  FILE* info = ::popen(("pdfinfo '" + gPdf + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(info, nullptr);
  char line[256];
  // Stays -1 if pdfinfo is not installed or cannot read the file, because popen itself succeeds
  // once the shell starts. The page check below then fails.
  int pages = -1;
  while (std::fgets(line, sizeof line, info) != nullptr)
    if (std::sscanf(line, "Pages: %d", &pages) == 1) break;
  ::pclose(info);
  EXPECT_GE(pages, 1);
  // a document that cannot be written (its folder is missing) is no
  // printed protocol: the user hears it and the caller is told so
  gPdf = P("no such folder/out.pdf");
  NotebookCapture::ClearLines();
  ToolkitDialogs::SetResponder(&AcceptPrint, nullptr);
  EXPECT_FALSE(Q9TestUt::PrintProtocolFile(Strings::CStr::Z("Selftest.txt")));
  // (prints go quietly here: the failure is a Notebook line)
  bool said = false;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    said = said || line.text.find("Error while printing.") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(Buffer::Lookup("Protocol.tmp"), nullptr);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  Printer::Initialize();
  ToolkitScreen::Stop();
}

TEST_F(Q9TestUtTest, FailedAllocationFallsBackToResults0) {
  // a buffer of another kind under the name: nothing can be allocated in it
  Buffer::NamedBuffer blocker = Buffer::Create("QorResults", Buffer::OrgText);
  ASSERT_NE(blocker, nullptr);
  Q9MuxTestResults* m = nullptr;
  Q9TestResults* t = nullptr;
  Q9HFCalResults* h = nullptr;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Q9TestUt::SetResultsPointers(2, 0, m, t, h));
  // Even when the call returns false the pointer is usable: it refers to the shared Results0, not
  // to null or to a block of board 2.
  EXPECT_EQ(t, &Q9TestUt::Results0.test);
  bool noted = false;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    noted = noted || line.text.find("allocation error in QorTest. ") != std::string::npos;
  EXPECT_TRUE(noted);
}

}  // namespace
