// The "Function Type" dialog: its columns per edition and option, choosing
// kinds (the old kind brings the old settings back), "Done" and "Cancel"
// with Return, Escape and the close box, the read-only refusal, and the
// dialog closing when its function stops being the active one.
#include <string>
#include <vector>

#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFunction.h"
#include "numerics/equations/ParserDialog.h"
#include "files/FileIO.h"
#include "tests/analysis/editor/EditorSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using namespace DialogTypes;
using editortest::EditorTest;
using OnlineFunction::ItemOfKind;

class FunctionTypeDialog : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Setup::Settings.DialogFontSize = 9;
    OnlineFunction::Shutdown();
    OnlineFunction::InitModule();
  }
  void TearDown() override {
    OnlineFunction::Shutdown();
    FileIO::OnlineIsReadOnly = false;
    EditorTest::TearDown();
  }
  static DialogItem* It(int32_t n) { return ItemOf(OnlineFunction::Dialog, n); }
  static bool Defined(int32_t n) { return It(n) != nullptr && It(n)->kind != KindNotKnown; }
  static void Click(int32_t item) { ModDialog::Execute(OnlineFunction::Dialog, item); }
  static void Key(char c) {
    ModDialog::Process(OnlineFunction::Dialog, DialogTypes::KeyCharacter, static_cast<uint8_t>(c), 0, nullptr);
  }
  static int32_t Chosen() {
    for (int32_t item = 3; item <= 118; ++item) {
      if (Defined(item) && It(item)->ownValue[0] != 0) return item - 3;
    }
    return -1;
  }
};

// Made with the Analysis window at start-up, the dialog stays out of sight
// until "New" or "Change" opens it for a function.
TEST_F(FunctionTypeDialog, MadeHiddenAndShownForAFunction) {
  ASSERT_TRUE(OnlineFunction::InitDialog());
  EXPECT_TRUE(OnlineFunction::Dialog.open);
  EXPECT_FALSE(OnlineFunction::Dialog.visible);
  EXPECT_FALSE(OnlineFunction::IsOpen());
  NewAnalysis();
  OnlineFunction::SetFunctionKind(false);
  EXPECT_TRUE(OnlineFunction::Dialog.visible);
  EXPECT_TRUE(OnlineFunction::IsOpen());
}

TEST_F(FunctionTypeDialog, ColumnsPerEditionAndOption) {
  struct Case {
    uint8_t program;
    bool secm;
    int32_t width;
    bool lockInCM, ap, cellPot, mirelt;
    const char* kind55;
    const char* label66;
    int16_t mathLeft;
  } cases[] = {
      {StimBase::KindAcquisition, false, 837, true, true, true, false, "CellPot", "Reversal", 476},
      {StimBase::KindAnalysis, true, 837, true, true, true, true, "CellPot", "Reversal", 476},
      {StimBase::KindPotentiostat, false, 719, false, false, false, false, "OCP", "Zero Crossing", 358},
      {StimBase::KindPotentiostat, true, 719, false, false, false, true, "OCP", "Zero Crossing", 358},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.program) + (c.secm ? " SECM" : ""));
    StimBase::ProgramKind = c.program;
    Setup::Settings.SECM = c.secm;
    OnlineFunction::Shutdown();
    OnlineFunction::InitModule();
    ASSERT_TRUE(OnlineFunction::InitDialog());
    EXPECT_EQ(OnlineFunction::GetDialogWidth(), c.width);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(OnlineFunction::Dialog, left, top, width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 492);
    EXPECT_EQ(Defined(ItemOfKind(21)), c.lockInCM);
    EXPECT_EQ(Defined(ItemOfKind(84)), c.ap);
    EXPECT_EQ(Defined(ItemOfKind(17)), c.cellPot);
    EXPECT_EQ(Defined(131) && Defined(ItemOfKind(80)), c.mirelt);
    EXPECT_FALSE(Defined(72));
    EXPECT_FALSE(Defined(126));
    ASSERT_TRUE(Defined(ItemOfKind(55)));
    EXPECT_STREQ(It(ItemOfKind(55))->name, c.kind55);
    EXPECT_STREQ(It(ItemOfKind(66))->name, "Reversal");
    EXPECT_STREQ(It(ItemOfKind(66))->text, c.label66);
    EXPECT_EQ(It(128)->rect.left, c.mathLeft);
    // Done and Cancel near the bottom right; first button row at 33.
    EXPECT_EQ(It(OnlineFunction::kDone)->rect.left, c.width - 124);
    EXPECT_EQ(It(OnlineFunction::kCancel)->rect.left, c.width - 242);
    EXPECT_EQ(It(OnlineFunction::kDone)->rect.bottom, 492 - 9);
    EXPECT_EQ(It(ItemOfKind(0))->rect.bottom, 33);
    EXPECT_EQ(It(119)->rect.bottom, 17);
    EXPECT_EQ(It(120)->rect.bottom, 17 + 16 * 8);  // after six buttons and an empty row
    EXPECT_STREQ(It(OnlineFunction::kDone)->name, "DoneSc");
  }
}

TEST_F(FunctionTypeDialog, ChoosingKindsAndComingBackRestoresTheFunction) {
  NewAnalysis();
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  ASSERT_NE(f, nullptr);
  f->LBound = 0.25;
  f->RBound = 0.5;
  f->YTrace = 2;
  Strings::Assign(f->Name, "Peak");
  const uint8_t oldKind = f->Kind;
  OnlineFunction::SetFunctionKind(false);
  ASSERT_TRUE(OnlineFunction::IsOpen());
  EXPECT_EQ(Chosen(), oldKind);
  Click(ItemOfKind(10));
  EXPECT_EQ(f->Kind, 10);
  EXPECT_EQ(Chosen(), 10);
  EXPECT_EQ(f->Name[0], 0);  // the new kind's defaults
  Click(ItemOfKind(oldKind));
  EXPECT_EQ(f->Kind, oldKind);
  EXPECT_EQ(f->LBound, 0.25);
  EXPECT_EQ(f->RBound, 0.5);
  EXPECT_EQ(f->YTrace, 2);
  EXPECT_STREQ(f->Name, "Peak");
  // Return is "Done": the last chosen kind stays.
  Click(ItemOfKind(12));
  Key('\r');
  EXPECT_FALSE(OnlineFunction::IsOpen());
  EXPECT_EQ(f->Kind, 12);
  EXPECT_FALSE(OnlineFunction::Dialog.cancelled);
}

TEST_F(FunctionTypeDialog, CancelEscapeAndCloseBoxRestoreOrRemove) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  f->LBound = 0.3;
  const uint8_t oldKind = f->Kind;
  struct Ending {
    const char* how;
  } endings[] = {{"Cancel"}, {"Escape"}, {"close box"}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.how);
    OnlineFunction::SetFunctionKind(false);
    Click(ItemOfKind(29));
    Click(ItemOfKind(40));
    const std::string how = e.how;
    if (how == "Cancel") Click(OnlineFunction::kCancel);
    if (how == "Escape") Key(27);
    if (how == "close box") ModDialog::Close(OnlineFunction::Dialog);
    EXPECT_FALSE(OnlineFunction::IsOpen());
    EXPECT_TRUE(OnlineFunction::Dialog.cancelled);
    EXPECT_EQ(f->Kind, oldKind);
    EXPECT_EQ(f->LBound, 0.3);
  }
  // "Cancel" of a function made by "New" removes it again.
  const int32_t before = Tree::Entries(m);
  OnlineProcs::DoNewFunction();
  ASSERT_EQ(Tree::Entries(m), before + 1);
  ASSERT_TRUE(OnlineFunction::IsOpen());
  EXPECT_TRUE(OnlineFunction::IsNewFunction);
  Click(ItemOfKind(33));
  Key(27);
  EXPECT_EQ(Tree::Entries(m), before);
  EXPECT_EQ(Kinds(m), std::vector<int32_t>{oldKind});
}

TEST_F(FunctionTypeDialog, ReadOnlyAnalysisRefusesEveryKind) {
  NewAnalysis();
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  const uint8_t oldKind = f->Kind;
  OnlineFunction::SetFunctionKind(false);
  FileIO::OnlineIsReadOnly = true;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OnlineFunction::Dialog.mayExecuteProc(ItemOfKind(10)));
  EXPECT_EQ(AlertLines(), std::vector<std::string>{"Cannot modify read-only analysis."});
  EXPECT_EQ(f->Kind, oldKind);
  EXPECT_TRUE(OnlineFunction::Dialog.mayExecuteProc(OnlineFunction::kCancel));
}

// The dialog is modeless: when another function becomes active while it is
// open, its buttons must not act on that one, and "Cancel" must not delete
// it. The dialog closes as "Cancel" and leaves both functions as they are.
TEST_F(FunctionTypeDialog, AnotherActiveFunctionClosesTheDialogUntouched) {
  NewAnalysis();
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  OnlineProcs::DoNewFunction();  // function 2, new, dialog open
  ASSERT_TRUE(OnlineFunction::IsOpen());
  OnlineFunctionRecord* second = OnlineBase::OnlineFunction;
  Click(ItemOfKind(10));
  ASSERT_EQ(second->Kind, 10);
  // The user makes function 1 active in the Analysis window.
  OnlineProcs::DoSetActiveFunction(1);
  OnlineFunctionRecord* first = OnlineBase::OnlineFunction;
  ASSERT_NE(first, second);
  const uint8_t firstKind = first->Kind;
  EXPECT_FALSE(OnlineFunction::IsOpen());
  // A late click on a kind or on "Cancel" does nothing to function 1 and
  // deletes nothing.
  Click(ItemOfKind(29));
  Click(OnlineFunction::kCancel);
  EXPECT_EQ(first->Kind, firstKind);
  EXPECT_EQ(Tree::Entries(m), 2);
  EXPECT_EQ(second->Kind, 10);
  // Deleting the dialog's function closes it as well.
  OnlineProcs::DoSetActiveFunction(2);
  OnlineFunction::SetFunctionKind(false);
  ASSERT_TRUE(OnlineFunction::IsOpen());
  OnlineProcs::DoDeleteFunction();
  EXPECT_FALSE(OnlineFunction::IsOpen());
  EXPECT_EQ(Tree::Entries(m), 1);
}

// The Equation Editor open on a function's equation while the user deletes
// that function (and makes a new one, which takes the freed record) or the
// only method (replaced by a new default one): the editor closes, and Done
// writes the edited equation into no function of the analysis.
TEST_F(FunctionTypeDialog, TheEquationEditorsDoneAfterItsFunctionWentChangesNoOtherFunction) {
  ParserDialog::ModuleInit();
  ParserDialog::InitModule();
  struct CloseEditor {
    ~CloseEditor() { ParserDialog::Shutdown(); }
  } closeEditor;
  const struct {
    const char* action;
    void (*remove)();
  } cases[] = {
      {"delete the function and make a new one",
       [] {
         OnlineProcs::DoDeleteFunction();
         OnlineProcs::DoNewFunction();
         OnlineFunction::Shutdown();
       }},
      {"delete the method",
       [] {
         Alert::QueueAnswers({1});  // "Really delete this analysis method?": yes
         OnlineProcs::DoDeleteOnline();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    NewAnalysis();
    OnlineProcs::DoNewFunction();
    OnlineFunction::Shutdown();
    ASSERT_EQ(Tree::Entries(OnlineBase::OnlineMethod), 2);
    Strings::Assign(OnlineBase::OnlineFunction->ParseText, "3");
    OnlineDialog::EditParseText();
    ASSERT_TRUE(ParserDialog::Dialog.visible);
    c.remove();
    EXPECT_FALSE(ParserDialog::Dialog.visible) << "the editor closes with its function";
    std::vector<std::string> texts;
    for (int32_t i = 1; i <= Tree::Entries(OnlineBase::OnlineRoot); ++i) {
      const OnlineMethodRecord* m = Method(i);
      for (int32_t k = 1; k <= Tree::Entries(m); ++k) {
        OnlineFunctionRecord* f = Function(m, k);
        Strings::Assign(f->ParseText, Strings::CStr::Of("f" + std::to_string(i) + "." + std::to_string(k)));
        texts.push_back(f->ParseText);
      }
    }
    ModDialog::Execute(ParserDialog::Dialog, 1);  // Done
    std::vector<std::string> after;
    for (int32_t i = 1; i <= Tree::Entries(OnlineBase::OnlineRoot); ++i) {
      const OnlineMethodRecord* m = Method(i);
      for (int32_t k = 1; k <= Tree::Entries(m); ++k) after.emplace_back(Function(m, k)->ParseText);
    }
    EXPECT_EQ(after, texts);
  }
}

}  // namespace
