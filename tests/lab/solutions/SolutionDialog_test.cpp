// The solution editor on a base built in memory: free numbers and places in
// index order, the ingredient rows' operations, creating, duplicating and
// deleting solutions, Undo, single mode and the gate before items act.
#include "lab/solutions/SolutionDialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "lab/solutions/SolFile.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/windows/Alert.h"

namespace {

namespace TD = ToolkitDialogs;
using Solution::ChemicalRecord;
using Solution::SolutionRecord;

// The number dialog: what it proposed, and the numbers typed (none left:
// Cancel).
struct Typist {
  // Holds the text found in item 6 at each opening of the dialog, so a second question after a
  // refused number adds a second entry.
  std::vector<std::string> proposed;
  // Answers are used up from the front, one per opening of the dialog. A test that expects a retry
  // queues the refused number first and the accepted one after it.
  std::deque<std::string> typed;
};

// Stands in for the user at the number dialog. Returning false for other templates leaves them
// unanswered here. Item 6 is read before it is overwritten, so what is recorded is the editor's
// proposal and not the typed number. Item 1 accepts, item 2 cancels.
bool RespondTyping(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  if (templateId != 2010) return false;
  auto* t = static_cast<Typist*>(user);
  char text[64] = {};
  TD::GetDialogItemText(d, 6, text, sizeof text);
  t->proposed.push_back(text);
  if (t->typed.empty()) {
    itemHit = 2;
    return true;
  }
  TD::SetDialogItemText(d, 6, t->typed.front().c_str());
  t->typed.pop_front();
  itemHit = 1;
  return true;
}

// The editor keeps its state in statics that outlive a test, so SetUp and TearDown both put it
// back. Tests steer the number dialog through typist and read the outcome from SSol, the shown
// solution, and from the base tree.
class SolutionDialogTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SolFile::ModuleInit();
    SolutionDialog::InitModule();
    ASSERT_TRUE(SolutionDialog::Initialize());
    TD::SetResponder(&RespondTyping, &typist);
    StimBase::State.SolutionsModified = false;
    StimBase::State.SolutionsReadOnly = false;
    StimBase::State.Acquiring = StimBase::State.ProtocolRunning = false;
    Alert::ClearMessages();
    Alert::QueueAnswers({});
  }
  void TearDown() override {
    // The responder holds a pointer to typist, a member of this fixture, and must be detached
    // before the fixture is destroyed.
    TD::SetResponder(nullptr, nullptr);
    solbase::Reset();
    SolutionDialog::Shutdown();
    SolutionDialog::InitModule();
    StimBase::State.Acquiring = false;
    ConfigFixture::TearDown();
  }
  // A base of solutions 1, 2, 3 and 5 (2 with three ingredients), shown at
  // `index` in tree mode.
  void Open(int32_t index) {
    // Index 4 is missing on purpose: the tests need a gap inside the base as well as free numbers
    // after its end.
    solbase::Make({{1, "one", {{0.1, "NaCl"}}},
                   {2, "two", {{0.1, "A"}, {0.2, "B"}, {0.3, "C"}}},
                   {3, "three", {{0.1, "NaCl"}}},
                   {5, "five", {{0.1, "NaCl"}}}});
    SolutionRecord* s = nullptr;
    // The lookup goes by the solution's Index, not by its place: index 5 is the fourth entry.
    ASSERT_TRUE(SolFile::GetBaseEntry(index, s));
    // The selection has to be set before Edit, which shows the selected solution. The assertion
    // below confirms that it did.
    SolutionDialog::SolBaseSol = s;
    SolutionDialog::Edit();
    ASSERT_EQ(SolutionDialog::SSol, s);
  }
  // Reads the names from the shown node at each call, so the result stays right after Undo has put
  // another node in its place. Tree::Get counts children from 1.
  static std::vector<std::string> Ingredients() {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= Tree::Entries(SolutionDialog::SSol); ++n)
      out.push_back(static_cast<ChemicalRecord*>(Tree::Get(SolutionDialog::SSol, n))->Name);
    return out;
  }
  static std::vector<int32_t> Indices() { return solbase::Indices(SolutionDialog::SolBaseRoot); }
  // Does what choosing an entry in a row's list does: 1 inserts, 2 appends, 3 deletes. The code is
  // stored for the row and Update carries it out. Rows count from 1, ChemEntries from 0.
  static void Operate(int32_t row, uint8_t op) {
    SolutionDialog::ChemEntries[row - 1] = op;
    SolutionDialog::Update(false, true, false);
  }
  Typist typist;
};

TEST_F(SolutionDialogTest, FreeNumbersAndPlacesInIndexOrder) {
  Open(1);
  struct Case {
    int32_t start, free;
  };
  // The start itself is returned when it is free, as with 0 and 9. Otherwise the search goes
  // upwards: from 1 it passes 1, 2 and 3 and stops at 4, from 5 it stops at 6.
  for (const Case& c : {Case{1, 4}, Case{2, 4}, Case{4, 4}, Case{5, 6}, Case{0, 0}, Case{9, 9}})
    EXPECT_EQ(SolutionDialog::NextFreeNumber(c.start), c.free) << c.start;
  struct Place {
    int32_t index;
    bool found;
    int32_t position;
  };
  // For a missing index the position is the place where it would have to be inserted: 4 goes to
  // place 4, ahead of solution 5, and 9 to place 5, one past the four entries.
  for (const Place& p : {Place{3, true, 3}, Place{4, false, 4}, Place{0, false, 1}, Place{9, false, 5}}) {
    // Starting at -1 makes a Locate that leaves the position unset fail the comparison.
    int32_t position = -1;
    EXPECT_EQ(SolutionDialog::Locate(p.index, position), p.found) << p.index;
    EXPECT_EQ(position, p.position) << p.index;
  }
}

TEST_F(SolutionDialogTest, IngredientRowOperations) {
  Open(2);
  Operate(3, 1);  // Insert on row 3
  EXPECT_EQ(Ingredients(), (std::vector<std::string>{"A", "B", "", "C"}));
  Operate(1, 2);  // Append, whichever row asks
  EXPECT_EQ(Ingredients(), (std::vector<std::string>{"A", "B", "", "C", ""}));
  Operate(2, 3);  // Delete row 2
  EXPECT_EQ(Ingredients(), (std::vector<std::string>{"A", "", "C", ""}));
  // Update has to clear the operation it carried out, or a later Update would find it still set.
  for (uint8_t op : SolutionDialog::ChemEntries) EXPECT_EQ(op, 0);
  // Twelve ingredients: Insert and Append do nothing, silently.
  while (Tree::Entries(SolutionDialog::SSol) < 12) Operate(1, 2);
  Operate(4, 1);
  Operate(1, 2);
  EXPECT_EQ(Tree::Entries(SolutionDialog::SSol), 12);
  EXPECT_TRUE(Alert::Messages().empty());
  // The last ingredient stays.
  SolutionDialog::ActivateSolution(1);
  Operate(1, 3);
  EXPECT_EQ(Ingredients(), std::vector<std::string>{"NaCl"});
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "The last entry cannot be deleted.");
}

TEST_F(SolutionDialogTest, CreateDuplicateAndDeleteKeepIndexOrder) {
  Open(1);
  // 2 is taken and brings the message and a second question; 4 is free and is accepted.
  typist.typed = {"2", "4"};
  SolutionDialog::DoCreate();
  EXPECT_EQ(typist.proposed, (std::vector<std::string>{"4", "4"})) << "proposed again after a taken index";
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"This index already exists. Try again."});
  // The new solution stands between 3 and 5, not at the end where a plain append would put it.
  EXPECT_EQ(Indices(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(SolutionDialog::SSol->Index, 4);
  EXPECT_EQ(SolutionDialog::SSol->pH, 7.2);
  EXPECT_EQ(SolutionDialog::SSol->Osmol, 0.3);
  EXPECT_EQ(Ingredients(), std::vector<std::string>{""});
  EXPECT_TRUE(StimBase::State.SolutionsModified);

  SolutionDialog::ActivateSolution(2);  // solution 2
  typist.proposed.clear();
  // Typing 7 over the proposed 6 shows that the typed number counts, and leaves 6 unused.
  typist.typed = {"7"};
  SolutionDialog::DoDuplicate();
  EXPECT_EQ(typist.proposed, std::vector<std::string>{"6"}) << "the smallest free index above 2";
  EXPECT_EQ(Indices(), (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
  EXPECT_STREQ(SolutionDialog::SSol->Name, "two");
  EXPECT_EQ(Ingredients(), (std::vector<std::string>{"A", "B", "C"}));
  // Cancelled: nothing is made.
  typist.typed.clear();
  SolutionDialog::DoCreate();
  EXPECT_EQ(Indices().size(), 6u);

  // Deleting the last solution shows the one before it.
  Alert::QueueAnswers({1});
  // The duplicate, index 7, is still shown after the cancelled creation, so it is the one deleted,
  // and 5 becomes the last.
  SolutionDialog::DoDelete();
  EXPECT_EQ(Indices(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(SolutionDialog::SSol->Index, 5);
  EXPECT_EQ(Alert::Questions().back().text, "Really delete this solution from data base?");
  // The only solution is never deleted.
  solbase::Make({{1, "alone", {{0.1, "NaCl"}}}});
  // Make does not set the selection, so it is cleared here to keep Edit from starting at a
  // solution of the earlier base.
  SolutionDialog::SolBaseSol = nullptr;
  SolutionDialog::Edit();
  SolutionDialog::DoDelete();
  EXPECT_EQ(Alert::Messages().back(), "Last entry cannot be deleted!");
}

// Undo brings back the solution as it was shown, every ingredient of it
// (more than the twelve rows a file may hold), and the modified flag of then.
TEST_F(SolutionDialogTest, UndoRestoresIngredientsAndTheModifiedFlag) {
  std::vector<solbase::Ingredient> many;
  for (int i = 0; i < 14; ++i) many.push_back({0.001 * (i + 1), "X" + std::to_string(i)});
  solbase::Make({{1, "one", {{0.1, "NaCl"}}}, {2, "many", many}});
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(2, s));
  SolutionDialog::SolBaseSol = s;
  SolutionDialog::Edit();
  const std::vector<std::string> before = Ingredients();
  ASSERT_EQ(before.size(), 14u);
  // CheckModification returns true when the item is refused and false when it may act.
  EXPECT_FALSE(SolutionDialog::CheckModification(13)) << "a writable field acts";
  EXPECT_TRUE(StimBase::State.SolutionsModified) << "and marks the base modified";
  Strings::Assign(SolutionDialog::SSol->Name, "changed");
  Operate(1, 3);
  // Rows move up after each deletion: the first call removed X0, so row 2 now holds X2. Undo
  // therefore has to refill two separate places in the right order.
  Operate(2, 3);
  ASSERT_EQ(Ingredients().size(), 12u);
  SolutionDialog::Undo(true);
  EXPECT_STREQ(SolutionDialog::SSol->Name, "many");
  EXPECT_EQ(Ingredients(), before);
  EXPECT_FALSE(StimBase::State.SolutionsModified);
  // The restored node must take the old one's place, without a duplicate or a change of order.
  EXPECT_EQ(Indices(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(SolutionDialog::SolBaseSol, SolutionDialog::SSol) << "the selection follows the new node";
}

TEST_F(SolutionDialogTest, SingleModeShowsOneSolutionAndDoneRestoresIt) {
  solbase::MakeDataTree(false);
  solbase::Make({{3, "stored", {{0.1, "NaCl"}}}});
  // Copies solution 3 from the base into the experiment's tree. The window then edits that copy,
  // which is why the result is read with GetDataEntry below.
  ASSERT_TRUE(SolFile::AddOneSolution(3, true));
  SolFile::EditSolution("Stored Solution", 3, false);
  ASSERT_TRUE(SolutionDialog::EditSingle);
  const auto visible = [](int32_t item) { return DialogTypes::ItemOf(SolutionDialog::Dialog, item)->visible; };
  // Among these are Save (3), Create (5), Next (8), Label (10) and List (11).
  for (int32_t item : {3, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_FALSE(visible(item)) << item;
  EXPECT_TRUE(visible(2)) << "Undo, not read-only";
  Strings::Assign(SolutionDialog::SSol->Name, "edited");
  SolutionDialog::HandleDone();
  SolutionRecord* back = nullptr;
  ASSERT_TRUE(SolFile::GetDataEntry(3, back));
  EXPECT_STREQ(back->Name, "stored");
  EXPECT_FALSE(SolutionDialog::Dialog.visible);
}

TEST_F(SolutionDialogTest, TheGateBeforeItemsAct) {
  Open(1);
  constexpr int32_t kDone = 1, kSave = 3, kNext = 8, kLabel = 10, kName = 13, kCreate = 5;
  StimBase::State.Acquiring = true;
  NotebookCapture::ClearLines();
  EXPECT_TRUE(SolutionDialog::CheckModification(kName));
  EXPECT_FALSE(SolutionDialog::CheckModification(kNext));
  EXPECT_FALSE(SolutionDialog::CheckModification(kDone));
  EXPECT_FALSE(SolutionDialog::CheckModification(kSave));
  EXPECT_TRUE(SolutionDialog::CheckModification(kLabel));
  // The one line comes from the refused name field. Next, Done and Save passed the gate and wrote
  // nothing.
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u) << "Label is refused without a message";
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "Cannot modify: still executing or acquiring... ");
  EXPECT_FALSE(StimBase::State.SolutionsModified);
  StimBase::State.Acquiring = false;
  // A read-only solution refuses changes.
  StimBase::State.SolutionsReadOnly = true;
  SolutionDialog::Edit();
  NotebookCapture::ClearLines();
  EXPECT_TRUE(SolutionDialog::CheckModification(kName));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot modify a stored solution record.");
  // The gate also refuses an item that is hidden, even when it is asked for directly.
  EXPECT_TRUE(SolutionDialog::CheckModification(kCreate)) << "hidden in a read-only base";
}


// A concentration typed without its unit counts in the unit the field
// shows ("100. mM": 145 is 145 mM), one typed with the bare unit means it,
// and one outside the field's limits takes the nearer limit: a double click
// into the field, the keys and Return, through the main loop.
TEST_F(SolutionDialogTest, ConcentrationsTypedWithoutTheirUnit) {
  Open(1);
  auto* nacl = static_cast<ChemicalRecord*>(Tree::Get(SolutionDialog::SSol, 1));
  DialogTypes::DialogRecord& d = SolutionDialog::Dialog;
  int32_t field = 0;
  // The item is found by the address of the value it edits, so the test does not depend on the
  // dialog's numbering. Items count from 1, which leaves 0 to mean not found.
  for (int32_t i = 1; i <= d.lastItem && field == 0; ++i) {
    if (DialogTypes::ItemOf(d, i)->value == &nacl->Conc) field = i;
  }
  ASSERT_NE(field, 0);
  EXPECT_TRUE(ModDialog::BringToFront(d));
  // Posted clicks and keys are handled for the active dialog, so this window has to be made the
  // active one first.
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialogLoop::ActiveTerminal = d.terminal;
  // Enters one text as a user would. The ticks advance first so that the clicks do not pair with
  // those of the previous entry; the two clicks then follow without a pause and count as a double
  // click. Nothing is handled until Drain runs the loop.
  const auto type = [&](const char* text, bool alert) {
    ModDialog::Update(d);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, field)));
    ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, field)));
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    if (alert) ToolkitEvents::PostKeyDown(13, 0x24);
    Drain();
  };
  // The order matters for the last case: after "0.15 M" the bare 2 must still mean 2 mM, 0.002 M,
  // so a unit typed once does not carry over to the next entry.
  const struct {
    const char* typed;
    double molar;
  } cases[] = {{"145", 0.145}, {"140 mM", 0.140}, {"0.15 M", 0.15}, {"2", 0.002}};
  for (const auto& c : cases) {
    // Kept before typing, because the entry changes the field's text and a failure should show
    // what the user saw.
    const std::string shown = DialogTypes::ItemOf(d, field)->text;
    type(c.typed, false);
    EXPECT_NEAR(nacl->Conc, c.molar, 1e-12) << "\"" << shown << "\" typed " << c.typed;
  }
  // Beyond the highest concentration (1e12 M) the field takes that limit.
  Alert::ClearMessages();
  // Read in mM this would be 1e15 M, a thousand times the limit. The limit is taken without an
  // alert.
  type("1e18", false);
  EXPECT_DOUBLE_EQ(nacl->Conc, 1e12);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
}

}  // namespace
