// The Protocol Editor's item table against hand-written tables: one full
// table of the acquisition edition's reference configuration and small
// difference tables for the other editions and configurations.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/protocols/editor/EditorFillSupport.h"

namespace {

using namespace editortest;

// One expected item. The -1 defaults of textX and align mean that the table row says nothing about
// them: the text position then goes unchecked, and the alignment falls back to a default that
// depends on the kind.
struct Golden {
  std::string name, kind, text;
  int left = 0, bottom = 0, width = 0, height = 0;
  int textX = -1, textB = -1;
  bool bold = false, macro = false;
  int align = -1;
};

const std::map<std::string, uint8_t> kKinds = {
    {"button", KindButton},     {"switch", KindSwitch},       {"checkbox", KindCheckBox},
    {"multicheck", KindMultiCheck}, {"text", KindText},       {"framedtext", KindFramedText},
    {"framednumber", KindFramedNumber}, {"drag", KindDrag},   {"edittext", KindEditText},
    {"list", KindList},         {"user", KindUser},
};

// "+x" and "+y" are pane offsets of left and bottom; "^x" and "^y" the
// method panes' offsets of left and top.
int Coordinate(const std::string& token, int origin) {
  // Only the first character decides: with an origin of 200, "+12" gives 212, while "12" and "-92"
  // are taken as they stand.
  if (token[0] == '+' || token[0] == '^') return origin + std::stoi(token.substr(1));
  return std::stoi(token);
}

// Applies one table file on top of what table already holds. A row completely replaces an earlier
// one with the same number, options included, and a line starting with '-' removes items, so
// difference files must be read after the full table. A failed ASSERT leaves only this function;
// the caller goes on with the rows read so far.
void ReadInto(const std::string& file, std::map<int, Golden>& table) {
  std::ifstream in(std::string(PROTFILL_GOLDEN_DIR) + "/" + file);
  ASSERT_TRUE(in.good()) << file;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '-') {
      // Skips the leading '-' and the blank after it, so the next '-' can only be the range sign:
      // "- 40-43" erases 40 to 43, "- 40" erases 40 alone. Erasing a number that is not in the
      // table does nothing.
      const std::string range = line.substr(2);
      const size_t dash = range.find('-');
      const int first = std::stoi(range.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
      for (int n = first; n <= last; ++n) table.erase(n);
      continue;
    }
    // First and last quote, so the text may hold blanks and even quotes of its own. With no quote
    // both searches give npos and with a single one both give the same place; the check below
    // stops on either.
    const size_t open = line.find('"'), close = line.rfind('"');
    ASSERT_NE(open, close) << line;
    std::istringstream head(line.substr(0, open));
    int number = 0;
    Golden g;
    head >> number >> g.name >> g.kind;
    g.text = line.substr(open + 1, close - open - 1);
    std::istringstream tail(line.substr(close + 1));
    std::string l, b;
    tail >> l >> b >> g.width >> g.height;
    // The left token's '^' marks a row measured to its top. Golden keeps the bottom, so the height
    // is added: "^20 ^30 80 16" puts the bottom at kPaneBottom + 30 + 16. The height must
    // therefore be read before this point.
    const bool method = l[0] == '^';
    g.left = Coordinate(l, ProtFill::kPaneLeft);
    g.bottom = method ? Coordinate(b, ProtFill::kPaneBottom) + g.height : Coordinate(b, ProtFill::kPaneBottom);
    std::string option;
    while (tail >> option) {
      if (option == "bold") g.bold = true;
      else if (option == "macro") g.macro = true;
      else if (option == "left") g.align = 0;
      else if (option == "centre") g.align = 1;
      else if (option == "right") g.align = 2;
      else if (option.find('/') != std::string::npos) {
        g.textX = std::stoi(option.substr(0, option.find('/')));
        g.textB = std::stoi(option.substr(option.find('/') + 1));
      } else {
        ADD_FAILURE() << "unknown option " << option << " in " << line;
      }
    }
    table[number] = g;
  }
}

// files are applied in order, so a later one overrides the earlier ones. configure is a plain
// function pointer, which the lambdas fit only because they capture nothing.
struct LayoutCase {
  const char* what;
  std::vector<const char*> files;
  void (*configure)();
};

std::vector<LayoutCase> Cases() {
  return {
      {"edition 0", {"edition0.txt"}, [] {}},
      {"edition 1", {"edition0.txt", "edition1.txt"}, [] { StimBase::ProgramKind = 1; }},
      {"edition 2", {"edition0.txt", "edition2.txt"}, [] { StimBase::ProgramKind = 2; }},
      {"edition 3", {"edition0.txt", "edition3.txt"}, [] { StimBase::ProgramKind = 3; }},
      {"amplifier kind 2", {"edition0.txt", "kind2.txt"}, [] { StimBase::State.AmplifierKind = 2; }},
      {"amplifier kind 4", {"edition0.txt", "kind2.txt"}, [] { StimBase::State.AmplifierKind = 4; }},
      // The model-800 amplifier's own debug pane adds no debug rows.
      {"amplifier kind 2, its debug pane on", {"edition0.txt", "kind2.txt"},
       [] {
         StimBase::State.AmplifierKind = 2;
         Qor800Debug::DebugOn = true;
       }},
      {"Probes 1", {"edition0.txt", "probes1.txt"}, [] { Setup::Settings.Probes = 1; }},
      {"Probes 0, one board", {"edition0.txt", "probes1.txt", "single_board.txt"},
       [] {
         Setup::Settings.Probes = 0;
         StimBase::State.MultiBoard = false;
       }},
      {"ShownTraces 0", {"edition0.txt", "traces0.txt"}, [] { Setup::Settings.ShownTraces = 0; }},
      {"ShownTraces 6", {"edition0.txt", "traces6.txt"}, [] { Setup::Settings.ShownTraces = 6; }},
      {"ShownTraces 17", {"edition0.txt", "traces17.txt"}, [] { Setup::Settings.ShownTraces = 17; }},
      {"MultiChannels 2", {"edition0.txt", "multichannels2.txt"}, [] { Setup::Settings.MultiChannels = 2; }},
      {"debug mode", {"edition0.txt", "debug.txt"}, [] { Qor9Debug::DebugOn = true; }},
  };
}

class LayoutTest : public EditorFillTest {};

TEST_F(LayoutTest, EveryEditionAndConfigurationMatchesItsTable) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The cases change globals that outlive the round, so each starts from Reference(), then
    // configures, and only then builds: Build() has to see the finished settings.
    Reference();
    c.configure();
    std::map<int, Golden> table;
    for (const char* f : c.files) ReadInto(f, table);
    Build();
    std::set<std::string> names;
    for (int n = 1; n <= ProtFill::kLastItem; ++n) {
      SCOPED_TRACE("item " + std::to_string(n));
      const auto found = table.find(n);
      if (found == table.end()) {
        EXPECT_FALSE(Defined(n)) << It(n).name;
        continue;
      }
      const Golden& g = found->second;
      ASSERT_TRUE(Defined(n)) << g.name;
      const DialogItem& it = It(n);
      EXPECT_EQ(it.name, g.name);
      EXPECT_EQ(it.kind, kKinds.at(g.kind)) << g.name;
      EXPECT_EQ(it.text, g.text) << g.name;
      // Window switch hidden: compare its rectangle as it stands when shown.
      Rect r = it.rect;
      if (n == ProtFill::kWindowSwitch) {
        EXPECT_LT(r.left, 0);
        // Hiding negates and swaps the two edges: 310 to 330 would be held as -330 to -310. Both
        // values come from it.rect because r.left has been overwritten by the time the right edge
        // is worked out.
        r.left = static_cast<int16_t>(-it.rect.right);
        r.right = static_cast<int16_t>(-it.rect.left);
      }
      EXPECT_EQ(r.left, g.left) << g.name;
      EXPECT_EQ(r.bottom, g.bottom) << g.name;
      EXPECT_EQ(r.right - r.left, g.width) << g.name;
      EXPECT_EQ(r.bottom - r.top, g.height) << g.name;
      EXPECT_EQ(it.style, g.bold ? 1 : 0) << g.name;
      EXPECT_EQ(it.macro, g.macro) << g.name;
      if (g.textX >= 0) {
        EXPECT_EQ(it.textLeft, g.textX) << g.name;
        EXPECT_EQ(it.textBase, g.textB) << g.name;
      }
      // These kinds are expected centred unless the row names an alignment, so "left" (0) still
      // wins over the default. For the other kinds a missing option means no check.
      const bool centred = g.kind == "framedtext" || g.kind == "drag" || g.kind == "edittext" || g.kind == "list";
      const int align = g.align >= 0 ? g.align : centred ? 1 : -1;
      if (align >= 0) { EXPECT_EQ(it.alignment, align) << g.name; }
      EXPECT_TRUE(names.insert(it.name).second) << "name used twice: " << it.name;
    }
    EXPECT_FALSE(Defined(29));
    EXPECT_FALSE(Defined(254));
  }
  // Nothing was refused: no duplicate name reached the Notebook.
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

// The baseline is the font size plus 2 and the line spacing the size plus 3: 11 gives 13 and 14.
TEST_F(LayoutTest, ListFontSetsBaselineSpacingAndFont) {
  struct {
    int16_t size, base, spacing;
  } cases[] = {{11, 13, 14}, {12, 14, 15}};
  for (const auto& c : cases) {
    Setup::Settings.ProtListFontSize = c.size;
    Setup::Settings.ProtListFont = 21;
    Build();
    EXPECT_EQ(It(ProtFill::kList).textBase, c.base);
    EXPECT_EQ(It(ProtFill::kList).lineSpacing, c.spacing);
    EXPECT_EQ(It(ProtFill::kList).size, c.size);
    EXPECT_EQ(It(ProtFill::kList).font, 21);
  }
}

TEST_F(LayoutTest, WindowSwitchStaysHiddenAndRelativeOutside) {
  Build();
  DialogItem& ws = It(ProtFill::kWindowSwitch);
  const Rect hidden = ws.rect;
  EXPECT_LT(hidden.left, 0);
  EXPECT_LT(hidden.right, 0);
  // Hiding an item that is hidden already must change nothing; mirroring it a second time would
  // bring it back into view.
  DialogUt::MoveHideIcon(ws, false);
  EXPECT_EQ(ws.rect.left, hidden.left);
  EXPECT_EQ(ws.rect.right, hidden.right);
  EXPECT_EQ(It(ProtFill::kRelative).rect.left, -92);
  EXPECT_LT(It(ProtFill::kRelative).rect.right, 0);
}

// Exact positions also catch a shift applied twice: Load stands at 309 in the unmoved table and
// must come to 359, not 409.
TEST_F(LayoutTest, StoredSizeMovesTheTableOnce) {
  Setup::Settings.ProtWidth = 670;
  Setup::Settings.ProtHeight = 476;
  Build();
  EXPECT_EQ(It(ProtFill::kLoad).rect.left, 359);          // item 23: 50 right
  EXPECT_EQ(It(ProtFill::kStep).rect.bottom, 474);        // 30 down
  EXPECT_EQ(It(ProtFill::kList).rect.right, 283 + 50);    // widened
  EXPECT_EQ(It(ProtFill::kList).rect.bottom, 426 + 30);   // lengthened
  EXPECT_EQ(It(ProtFill::kProtIndex).rect.left, 548);     // the protocol row stays
  DialogItem& ws = It(ProtFill::kWindowSwitch);
  DialogUt::MoveHideIcon(ws, true);
  EXPECT_EQ(ws.rect.left, 360);  // shown beside its neighbours
}

// Dialog items carry the pane's item number minus 327, so 430 in the editor is 103 here and 356 is
// 29. The same list is framed here and plain in the editor.
TEST_F(LayoutTest, MethodsDialogBuildsFramedPanesWithOffsetTen) {
  frametest::TestDialog<118> methods;
  ASSERT_TRUE(methods.Prepare("Acquisition Method"));
  ProtFill::FillMethodTextFields(methods.record, true, 10, 4, 140);
  const DialogItem& start = methods[17];
  EXPECT_STREQ(start.name, "SqStartPot");
  EXPECT_EQ(start.kind, KindFramedNumber);
  EXPECT_EQ(start.alignment, 1);
  EXPECT_EQ(start.rect.left, 98);
  EXPECT_EQ(start.rect.top, 160);
  EXPECT_EQ(methods[16].kind, KindFramedList);  // SqAnalysisKind
  EXPECT_EQ(methods[16].alignment, 1);
  // The Thales list keeps the fixed vertical base in both windows.
  EXPECT_STREQ(methods[103].name, "ThEis_EventMode");
  EXPECT_EQ(methods[103].rect.top, 186);
  EXPECT_EQ(methods[103].kind, KindFramedList);
  Build();
  EXPECT_EQ(It(430).rect.top, 186);
  EXPECT_EQ(It(430).kind, KindList);
  // A square-wave event's subtraction switch has no box.
  EXPECT_FALSE(Defined(356));
  EXPECT_FALSE(methods.record.items[356 - 327] != nullptr && methods[356 - 327].kind != KindNotKnown);
}

// Opens three times: once to get a layout to move and store, once to see 309 + 7 = 316 win over
// the built 309, once with a broken file. The folder is set first so that Store() and the later
// opens use the temporary one.
TEST_F(LayoutTest, StoredLayoutReplacesTheTableAndAnUnreadableOneIsFilledAgain) {
  Strings::Assign(IODialog::DiaFilesPath, Strings::CStr::Of(frametest::TempFolder()));
  Open(true);
  ASSERT_TRUE(D().open);
  ModDialogUt::RepositionItem(D(), ProtFill::kLoad, 7, 0);
  char file[256] = {};
  ASSERT_TRUE(IODialog::Store(D(), file));
  // The stored layout comes back over the built table.
  Open(true);
  EXPECT_EQ(It(ProtFill::kLoad).rect.left, 309 + 7);
  // A file that does not load leaves the built table, complete.
  {
    std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
    garbage << "not a layout";
  }
  Open(true);
  // 309 again, not 316: nothing of the stored layout may linger.
  EXPECT_EQ(It(ProtFill::kLoad).rect.left, 309);
  std::map<int, Golden> table;
  ReadInto("edition0.txt", table);
  for (int n = 1; n <= ProtFill::kLastItem; ++n) EXPECT_EQ(Defined(n), table.count(n) == 1) << n;
  Strings::Assign(IODialog::DiaFilesPath, "");
}

}  // namespace
