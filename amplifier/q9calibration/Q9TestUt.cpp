// Q9TestUt: see Q9TestUt.h.
#include "amplifier/q9calibration/Q9TestUt.h"

#include <cstring>
#include <new>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Buffer.h"
#include "base/GLP.h"
#include "base/Load.h"
#include "base/TellTaleFile.h"
#include "ui/dialogs/LoopDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/Printer.h"
#include "ui/windows/TermIO.h"

namespace Q9TestUt {

// Keeps one block of self-test results per board and probe position, and runs the operator dialogs
// around the tests: identifying the active rack, listing the cable connections and printing a
// protocol. SetResultsPointers hands out the parts of a block, which Block allocates on first use
// from a named heap buffer and remembers in AllResults. Results0 is the static block of entry
// [0][0], the source of the deviation limits for new blocks and the fallback when an allocation
// fails. ModuleInit has to run first, then InitAllResults, so that blocks allocated later inherit
// the limits.
Q9ResultsBlock Results0;
// An entry stays null until it is first asked for. Entry [0][0] points to the static Results0,
// which does not live in the heap buffer.
Q9ResultsBlock* AllResults[kBoards][kSelectors];
// The time on the TestIO::Now clock after which the identify loop acts again; 0 makes its next
// pass act at once.
double BlinkTime = 0;

namespace {

constexpr const char* kBufferName = "QorResults";

int32_t ActiveBoard() { return Q9Types::State.Board; }

// The DA and AD bases of the connection lines: 4 and 8 for a board of the
// second rack (its index within its rack is below its board number).
void Bases(int32_t& da, int32_t& ad) {
  int32_t board = ActiveBoard();
  bool second = Q9Panel::GetBoardToSet(board) < board;
  da = second ? 4 : 0;
  ad = second ? 8 : 0;
}

// Allocates the block of an entry when missing; nullptr on failure.
Q9ResultsBlock* Block(int32_t board, int32_t index) {
  // An index out of range gives nullptr like a failed allocation, so callers need only one check.
  if (board < 0 || board >= kBoards || index < 0 || index >= kSelectors) return nullptr;
  if (AllResults[board][index] != nullptr) return AllResults[board][index];
  // All allocated blocks share this one buffer, found again by name, so Shutdown can release them
  // together.
  Buffer::NamedBuffer buffer = Buffer::Lookup(Strings::CStr::Z(kBufferName));
  if (buffer == nullptr) buffer = Buffer::Create(Strings::CStr::Z(kBufferName), Buffer::OrgHeap);
  void* memory = nullptr;
  // A buffer of this name with another organization is not used: memory stays null and the alert
  // below follows.
  if (buffer != nullptr && Buffer::GetOrganization(buffer) == Buffer::OrgHeap)
    Buffer::Allocate(buffer, static_cast<int32_t>(sizeof(Q9ResultsBlock)), memory);
  if (memory == nullptr) {
    TermIO::WriteAlertLine("allocation error in QorTest. ");
    return nullptr;
  }
  auto* block = new (memory) Q9ResultsBlock;
  std::memset(static_cast<void*>(block), 0, sizeof(Q9ResultsBlock));
  block->copied = false;
  // The limits are copied once, at allocation; a later change in Results0 does not reach this
  // block. Range 0 keeps the zero from the memset.
  block->hf.range[1].MaxDev = Results0.hf.range[1].MaxDev;
  block->hf.range[2].MaxDev = Results0.hf.range[2].MaxDev;
  AllResults[board][index] = block;
  return block;
}

// ---- identify dialog ----
int32_t gRememberedBoard = 0;
// The identification line the dialog shows as its status while running and
// while stopped: rebuilt whenever the active rack changes.
char gIdentificationLine[128] = {};

void BuildIdentificationLine() { Strings::AssignStd(gIdentificationLine, IdentificationLine()); }

// "Next": the first board of the other rack becomes active.
void ToggleRack() {
  // Boards are numbered through both racks, so with 2 boards in the first rack the second starts
  // at board 2. Without a second rack the board stays as it is.
  if (Q9Base::IsSecondRack) Q9Panel::SetQ9Board(0);
  else if (Q9Base::SecondRackBoards > 0) Q9Panel::SetQ9Board(Q9Base::FirstRackBoards);
  BuildIdentificationLine();
}
bool IdentifyStart(void*) {
  ToggleRack();
  return true;
}
// Stopping switches the rack just as starting does, so each change of the loop's state moves on to
// the other rack.
void IdentifyStop() { ToggleRack(); }
bool IdentifyAbort(int32_t) { return true; }
// The loop never reports itself finished; the operator ends it.
bool IdentifyDone(void*) { return false; }
void IdentifyLoop() {
  double now = TestIO::Now();
  // Limits the board selection and cache flush to about three per second, however often the dialog
  // calls the loop.
  if (now > BlinkTime) {
    Q9Panel::SetQ9Board(ActiveBoard());
    KdrlBoards::FlushCache();
    BlinkTime = now + 0.333;
  }
}

}  // namespace

// With GLP checking on the tests run regardless, and the marker file is not even looked up.
bool ExecuteTests() { return GLP::Check || !TellTaleFile::Exists("QorTest.Off"); }

std::string IdentificationLine() {
  std::string line = "The flashing green LED identifies the ";
  bool second = Q9Base::IsSecondRack;
  switch (Q9AD::GetBoardType()) {
    case 2: line += second ? "2. Rack" : "1. Rack"; break;
    case 3: line += second ? "Slave Unit" : "Master Unit"; break;
    default: line += second ? "2. Unit" : "1. Unit"; break;
  }
  return line;
}

bool IdentifyActiveRack() {
  if (Vrl::Status() == 0) return false;  // no interface open
  // The dialog's handlers change the active board, so it is saved here and restored below whether
  // or not the operator aborted.
  gRememberedBoard = ActiveBoard();
  BlinkTime = 0;
  BuildIdentificationLine();
  bool aborted = false;
  bool shown = LoopDialog::Show(Strings::CStr::Z("Identify Amplifier Unit"), &IdentifyStart, &IdentifyStop,
                                &IdentifyAbort, &IdentifyDone, &IdentifyLoop, gIdentificationLine,
                                gIdentificationLine, Strings::CStr::Z("Next"), Strings::CStr::Z("Continue"),
                                Strings::CStr::Z("Click on CONTINUE when the active unit is identified"),
                                Strings::CStr::Z(""), aborted, false);
  if (ActiveBoard() != gRememberedBoard) Q9Panel::SetQ9Board(gRememberedBoard);
  return shown && !aborted;
}

std::string ExternalTestTitle() {
  std::string title = "External Test";
  // Boards count from 0 but are shown from 1: board 1 with selector 2 gives "External Test: 2.
  // Amplifier, 2. Probe".
  if (Q9Base::IsQor9N) title += ": " + std::to_string(ActiveBoard() + 1) + ". Amplifier";
  if (Q9Types::State.Selector != 0) title += ", " + std::to_string(Q9Types::State.Selector) + ". Probe";
  return title;
}

std::vector<std::string> ConnectionLines() {
  int32_t da = 0, ad = 0;
  Bases(da, ad);
  auto dac = [](int32_t n, const char* to) { return "Dac-" + std::to_string(n) + to; };
  auto adc = [](int32_t n, const char* to) { return "Adc-" + std::to_string(n) + to; };
  int32_t boards = Q9Panel::GetActiveQ9Boards();
  if (Q9Base::AmplKind == Q9Types::kModel9) {
    if (boards == 1)
      return {dac(da, " to Test Input"), dac(da + 1, " to Stim Input"), adc(ad, " to V-Monitor"),
              adc(ad + 1, " to FILTER-1"), adc(ad + 2, " to FILTER-2")};
    // The test input has one DAC per board, the other two lines are shared by the rack. Index 1 in
    // the second rack gives Dac-5, Dac-7 and Adc-14.
    if (boards == 2 || boards == 3)
      return {dac(Q9Panel::GetBoardToSet(ActiveBoard()) + da, " to Test Input"), dac(da + 3, " to Stim Input"),
              adc(ad + 6, " to FILTER-1")};
    return {};
  }
  switch (boards) {
    case 1:
      return {dac(da, " to Ext. Stim. Input CC"), dac(da + 1, " to Ext. Stim. Input VC"), adc(ad, " to V-Monitor"),
              adc(ad + 1, " to FILTER-1"), adc(ad + 2, " to FILTER-2")};
    // With two boards the DACs are the other way round from the single board: VC is on the first
    // and CC on the second.
    case 2: return {dac(da + 1, " to Ext. Stim. Input CC"), dac(da, " to Ext. Stim. Input VC"), adc(ad, " to FILTER-1")};
    case 3: return {dac(da, " to Ext. Stim. Input VC"), adc(ad, " to FILTER-1")};
    default: return {};
  }
}

bool TestAlert(int32_t x, int32_t y) {
  // With four active boards no connections are asked for and the test may go on.
  if (Q9Panel::GetActiveQ9Boards() == 4) return true;
  // the dialog is its own report; FALSE is "Continue" or no interface
  if (Q9Base::SecondRackBoards > 0) (void)IdentifyActiveRack();
  if (!ToolkitScreen::Started()) return false;
  namespace TD = ToolkitDialogs;
  // Items are placed by left and bottom edge, the top being derived: Done at bottom 170 with
  // height 18 has its top at 152.
  auto item = [](int16_t kind, int16_t left, int16_t bottom, int16_t width, int16_t height, const std::string& text) {
    TD::ItemSpec entry;
    entry.kind = kind;
    entry.rect.left = left;
    entry.rect.right = static_cast<int16_t>(left + width);
    entry.rect.bottom = bottom;
    entry.rect.top = static_cast<int16_t>(bottom - height);
    entry.text = text;
    return entry;
  };
  // The order sets the item numbers: Done is 1 and Cancel is 2, which the default, the cancel item
  // and the hit test below rely on.
  std::vector<TD::ItemSpec> items = {item(TD::btnCtrl, 220, 170, 80, 18, "Done"),
                                     item(TD::btnCtrl, 40, 170, 80, 18, "Cancel"),
                                     item(TD::statText, 25, 30, 320, 18, "Connect:")};
  // Five lines, the longest list, end at 130 and so stay above the buttons, whose top is 152.
  int16_t lineY = 50;
  for (const std::string& line : ConnectionLines()) {
    if (line.empty()) continue;
    items.push_back(item(TD::statText, 45, lineY, 320, 18, line));
    lineY = static_cast<int16_t>(lineY + 20);
  }
  ToolkitTypes::Rect bounds;
  bounds.left = static_cast<int16_t>(x);
  bounds.top = static_cast<int16_t>(y);
  bounds.right = static_cast<int16_t>(x + 340);
  bounds.bottom = static_cast<int16_t>(y + 180);
  TD::DialogRef d = TD::NewDialog(bounds, ExternalTestTitle().c_str(), false, 0, items, 0);
  if (d == nullptr) return false;
  int32_t cursor = Mouse::GetCursorShape();
  TD::SetDialogDefaultItem(d, 1);
  TD::SetDialogCancelItem(d, 2);
  ToolkitWindows::ShowWindow(TD::GetDialogWindow(d));
  ToolkitWindows::SelectWindow(TD::GetDialogWindow(d));
  Mouse::SetArrowCursor();
  TD::DrawDialog(d);
  Alert::Beep();
  // Hits on other items are ignored; only Done or Cancel ends the loop.
  int16_t hit = 0;
  while (hit != 1 && hit != 2) TD::ModalDialog(&TD::StdFilter, hit);
  TD::DisposeDialog(d);
  Mouse::SetCursorShape(cursor);
  return hit == 1;
}

bool TestDacSH_Alert() {
  // Other models need no such connection and pass without a question.
  if (Q9Base::AmplKind != Q9Types::kModel10 && Q9Base::AmplKind != Q9Types::kModel10Plus) return true;
  int32_t da = 0, ad = 0;
  Bases(da, ad);
  std::string text = "Connect: Dac-" + std::to_string(da) + " to Adc-" + std::to_string(ad);
  Alert::Beep();
  return Alert::Choice(Strings::CStr::Of(text), Strings::CStr::Z("Cancel"), Strings::CStr::Z(""),
                       Strings::CStr::Z("Done"), 3) == 3;
}

bool SetResultsPointers(int32_t board, int32_t selector, Q9Protocol::Q9MuxTestResults*& mux,
                        Q9Protocol::Q9TestResults*& test, Q9Protocol::Q9HFCalResults*& hf) {
  Q9ResultsBlock* block = Block(board, Q9Select::GetSelectorIndex(selector));
  bool ok = block != nullptr;
  // The pointers are set even on failure, then to Results0, so callers must look at the return
  // value to know whose block they write to.
  if (!ok) block = &Results0;
  mux = &block->mux;
  test = &block->test;
  hf = &block->hf;
  return ok;
}

void CopyProtocols(const Q9Protocol::Q9MuxTestResults& mux, const Q9Protocol::Q9TestResults& test,
                   const Q9Protocol::Q9HFCalResults& hf) {
  // The source may be one of the blocks: copy from a snapshot.
  const Q9Protocol::Q9MuxTestResults muxCopy = mux;
  const Q9Protocol::Q9TestResults testCopy = test;
  const Q9Protocol::Q9HFCalResults hfCopy = hf;
  // Probe positions count from 1 when there is a selector; without one, the only position is 0.
  int32_t first = Q9Base::MaxSelectors > 0 ? 1 : 0;
  int32_t last = Q9Base::MaxSelectors > 0 ? Q9Base::MaxSelectors : 0;
  for (int32_t board = 0; board < Q9Base::Q9Boards && board < kBoards; ++board)
    for (int32_t position = first; position <= last; ++position) {
      Q9ResultsBlock* block = Block(board, Q9Select::GetSelectorIndex(position));
      // A block already filled by an earlier copy keeps its contents.
      if (block == nullptr || block->copied) continue;
      block->mux = muxCopy;
      block->test = testCopy;
      block->hf = hfCopy;
      block->copied = true;
    }
}

void InitAllResults(double mediumLimit, double highLimit, Q9Protocol::Q9MuxTestResults*& mux,
                    Q9Protocol::Q9TestResults*& test, Q9Protocol::Q9HFCalResults*& hf) {
  // These must be set before other blocks are allocated, since Block copies them only then.
  Results0.hf.range[1].MaxDev = mediumLimit;
  Results0.hf.range[2].MaxDev = highLimit;
  Results0.copied = false;
  (void)SetResultsPointers(0, 0, mux, test, hf);  // board 0 selector 0 is Results0's own block: nothing is allocated
}

bool PrintProtocolFile(Strings::CStr fileName) {
  Buffer::NamedBuffer buffer = Buffer::Create("Protocol.tmp", Buffer::OrgText);
  if (buffer == nullptr) {
    Alert::OK("Unable to create protocol buffer.");
    return false;
  }
  // Stays false when loading fails or no print job starts; the temporary buffer is deleted in each
  // case.
  bool printed = false;
  if (Load::Text(fileName, nullptr, buffer, 256, false) != 0) {
    Alert::IOError("Error while loading protocol");
  } else if (Printer::NewJob()) {
    // a protocol not printed whole has been said ("Error while printing."):
    // it is no printed protocol, and the caller prints no further positions
    printed = Printer::PrintBuffer(buffer, Printer::Defaults.TextFont, Printer::Defaults.TextSize);
    (void)Printer::CloseJob();  // PrintBuffer ended the job and reported a failure
  }
  Buffer::Delete(buffer);
  return printed;
}

void InitModule() {
  for (auto& row : AllResults)
    for (auto*& entry : row) entry = nullptr;
  // This also clears the deviation limits, so InitAllResults has to come afterwards.
  std::memset(static_cast<void*>(&Results0), 0, sizeof(Results0));
  // Registered here so that Block finds board 0, position 0 and does not allocate a second block
  // for it.
  AllResults[0][0] = &Results0;
  BlinkTime = 0;
}

// Pointers obtained earlier to allocated blocks must not be used after this. The table is reset
// along with the buffer, so later requests allocate anew.
void Shutdown() {
  Buffer::NamedBuffer buffer = Buffer::Lookup(Strings::CStr::Z(kBufferName));
  if (buffer != nullptr) Buffer::Delete(buffer);
  InitModule();
}

void ModuleInit() {
  static bool done = false;
  // A repeated call must not reach InitModule, which would drop the block pointers and zero the
  // results.
  if (done) return;
  done = true;
  Q9Protocol::ModuleInit();
  TestIO::ModuleInit();
  InitModule();
}

}  // namespace Q9TestUt
