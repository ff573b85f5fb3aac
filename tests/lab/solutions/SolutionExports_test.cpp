// Labels and listings of the solution editor: the text label of the default
// solution, the Igor label with its tags (user texts escaped inside Igor's
// strings), the listing, and the files: names that follow one another,
// append, replace and cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/Decode.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "records/StimBase.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/base/SmallDisk.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Printer.h"

namespace {

namespace TD = ToolkitDialogs;
using Solution::SolutionRecord;

std::string Eng(double v) {
  char t[32] = {};
  Decode::Engineering(v, t, 7);
  return t;
}

// The save chooser answers with `folder` and `name` and records what it
// proposed; an empty name cancels.
struct ExportChooser {
  std::string folder, name;
  std::vector<std::string> proposed;
  std::string pdf;  // the print dialog prints into this file
};
bool RespondExport(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  auto* c = static_cast<ExportChooser*>(user);
  if (templateId != 3901) {
    // The print dialogs: page setup prints into the file.
    if (c->pdf.empty()) return false;
    if (templateId == 3911) TD::SetDialogItemText(d, 4, c->pdf.c_str());
    itemHit = 1;
    return true;
  }
  char text[256] = {};
  TD::GetDialogItemText(d, 6, text, sizeof text);
  c->proposed.push_back(text);
  if (c->name.empty()) {
    itemHit = 2;
    return true;
  }
  TD::SetDialogItemText(d, 5, c->folder.c_str());
  TD::SetDialogItemText(d, 6, c->name.c_str());
  itemHit = 1;
  return true;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> lines;
  std::string line;
  for (char c : all) {
    if (c == '\r' || c == '\n') {
      if (c == '\n' && !lines.empty() && line.empty() && all.find("\r\n") != std::string::npos) continue;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class SolutionExportsTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SolFile::ModuleInit();
    SolutionDialog::InitModule();
    Printer::ModuleInit();
    Printer::Initialize();
    chooser.folder = folder + "labels/";
    std::filesystem::create_directories(chooser.folder);
    TD::SetResponder(&RespondExport, &chooser);
    Alert::QueueAnswers({});
    Setup::Settings.SolBaseFile[0] = 0;
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    Alert::QueueAnswers({});
    solbase::Reset();
    SolutionDialog::InitModule();
    Printer::Initialize();  // no job left behind
    ConfigFixture::TearDown();
  }
  // The default base, shown at its only solution.
  void DefaultBase() {
    Alert::QueueAnswers({2});
    ASSERT_TRUE(SolFile::DoLoad(false));
    SolutionRecord* s = nullptr;
    ASSERT_TRUE(SolFile::GetBaseEntry(1, s));
    SolutionDialog::EditSolution("Solution Base", SolutionDialog::SolBaseTree, s, false, false);
  }
  // The Solution Base window in front, as the main loop has it, shown anew
  // and a second later than the last input (no double clicks).
  static void Front() {
    DialogTypes::DialogRecord& d = SolutionDialog::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialog::Update(d);
    ToolkitEvents::AdvanceTicks(60);
  }
  // A click on an item of the window, handled by the main loop.
  static void ClickItem(int32_t item) {
    Front();
    ToolkitEvents::PostClick(Middle(SolutionDialog::Dialog, *DialogTypes::ItemOf(SolutionDialog::Dialog, item)));
    Drain();
  }
  // A list pressed and released on its `entry`-th entry below the title.
  static void PickEntry(int32_t item, int entry) {
    Front();
    const ToolkitTypes::Point down = Middle(SolutionDialog::Dialog, *DialogTypes::ItemOf(SolutionDialog::Dialog, item));
    const ToolkitTypes::Point over{static_cast<int16_t>(down.v + entry * ToolkitMenus::MenuItemHeight()), down.h};
    const uint32_t t = ToolkitEvents::TickCount();
    ToolkitEvents::PostMouseDown(down, 0, t);
    ToolkitEvents::PostMouseMove(over, t + 10);
    ToolkitEvents::PostMouseUp(over, 0, t + 30);
    Drain();
  }
  ExportChooser chooser;
};

TEST_F(SolutionExportsTest, TheTextLabelOfTheDefaultSolution) {
  DefaultBase();
  const std::vector<std::string> want = {
      "   1: Normal Frog Ringer",
      "Free Ca:" + Eng(0.0018),
      "pH  7.20   NaOH    " + Eng(0.285) + " Osmol",
      Eng(0.14) + "M  NaCl",
      Eng(0.0025) + "M  KCl",
      Eng(0.0018) + "M  CaCl2",
      Eng(0.01) + "M  Hepes",
  };
  EXPECT_EQ(SolutionDialog::LabelLines(), want);
}

// The editor's lists run the exports: Label 1 "ASCII File", 3 "Igor Text";
// List 1 "ASCII File".
void Choose(int32_t item, int value) {
  *static_cast<uint8_t*>(DialogTypes::ItemOf(SolutionDialog::Dialog, item)->value) = static_cast<uint8_t>(value);
  ModDialog::Execute(SolutionDialog::Dialog, item);
}
constexpr int32_t kLabel = 10, kList = 11;

TEST_F(SolutionExportsTest, LabelFilesAppendReplaceOrStayAndNamesFollow) {
  ASSERT_TRUE(SolutionDialog::Initialize());
  DefaultBase();
  Strings::AssignStd(Setup::Settings.SolBaseFile, chooser.folder + "Base.sol");
  chooser.name = "Ringer.asc";
  const std::string path = chooser.folder + "Ringer.asc";
  const std::vector<std::string> label = SolutionDialog::LabelLines();
  struct Case {
    const char* what;
    int32_t answer;  // to "File exists - Append"; 0: the file is new
    size_t labels;
  };
  for (const Case& c : {Case{"new", 0, 1}, Case{"Yes appends", Alert::kYes, 2}, Case{"No replaces", Alert::kNo, 1},
                        Case{"Cancel leaves it", Alert::kCancel, 1}}) {
    Alert::ClearQuestions();
    if (c.answer != 0) Alert::QueueAnswers({c.answer});
    Choose(kLabel, 1);
    std::vector<std::string> want;
    for (size_t n = 0; n < c.labels; ++n) want.insert(want.end(), label.begin(), label.end());
    EXPECT_EQ(FileLines(path), want) << c.what;
    EXPECT_EQ(Alert::Questions().size(), c.answer != 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(*static_cast<uint8_t*>(DialogTypes::ItemOf(SolutionDialog::Dialog, kLabel)->value), 0)
        << "the list shows its title again";
  }
  EXPECT_EQ(chooser.proposed.front(), "Base.asc") << "the first name comes from the solution base";
  // The Igor label and the listing take the name of the last export.
  chooser.proposed.clear();
  chooser.name.clear();  // cancelled
  Choose(kLabel, 3);
  Choose(kList, 1);
  EXPECT_EQ(chooser.proposed, (std::vector<std::string>{"Ringer.itx", "Ringer.list"}));
  SolutionDialog::Shutdown();
}

// The listing file: the base's path, the date, then one line per solution
// with its index right-aligned in nine places and its name, in UTF-8 (a
// name with "°", the program's byte 0xA1, is written C2 B0).
TEST_F(SolutionExportsTest, TheListingFileNamesEverySolution) {
  solbase::Make({{4, "Ringer", {{0.14, "NaCl"}}}, {12, "High K 37\xA1" "C", {{0.1, "KCl"}}}, {305, "Zero Ca", {}}});
  Strings::AssignStd(Setup::Settings.SolBaseFile, chooser.folder + "Lab.sol");
  ASSERT_TRUE(SolutionDialog::Initialize());
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(4, s));
  SolutionDialog::EditSolution("Solution Base", SolutionDialog::SolBaseTree, s, false, false);
  chooser.name = "Lab.list";
  Alert::ClearMessages();
  Choose(kList, 1);
  EXPECT_TRUE(Alert::Messages().empty());
  const std::vector<std::string> lines = FileLines(chooser.folder + "Lab.list");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], chooser.folder + "Lab.sol");
  EXPECT_FALSE(lines[1].empty()) << "the date";
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"        4  Ringer", "       12  High K 37\xC2\xB0" "C", "      305  Zero Ca"}));
  SolutionDialog::Shutdown();
}

// A listing file that cannot be opened (a folder stands under its name) is
// reported, not passed over in silence.
TEST_F(SolutionExportsTest, AListingFileThatCannotBeOpenedIsReported) {
  ASSERT_TRUE(SolutionDialog::Initialize());
  DefaultBase();
  std::filesystem::create_directories(chooser.folder + "Blocked.list");
  chooser.name = "Blocked.list";
  Alert::ClearMessages();
  Choose(kList, 1);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages().front().rfind("Error storing Listing file", 0), 0u) << Alert::Messages().front();
  SolutionDialog::Shutdown();
}

// The labels and the listing over an earlier file of their name (the
// user's file of the day before; "No" to "File exists - Append" for a
// label) onto a full disk and into a folder that cannot be written (a small
// tmpfs of its own, read-only for the second): the export's message, and
// the earlier file as it was, never emptied or cut where the disk filled,
// with nothing beside it. With room the export takes its place whole. The
// base (400 solutions, one of them with 400 ingredients: a base file may
// hold more than the window's twelve rows) is large enough that no export
// fits into the room the earlier file takes.
TEST_F(SolutionExportsTest, ExportsTheDiskRefusesKeepTheEarlierFileOfTheirName) {
  std::vector<solbase::Ingredient> many;
  for (int k = 0; k < 400; ++k) many.push_back({0.001 * (k + 1), "Salt" + std::to_string(k)});
  std::vector<solbase::Entry> entries = {{4, "Ringer", many}};
  for (int k = 0; k < 400; ++k) entries.push_back({100 + k, "Solution " + std::to_string(k)});
  solbase::Make(entries);
  const std::string disk = folder + "small";
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(disk, "1m", why)) GTEST_SKIP() << why << ": no label is written onto it";
  Strings::AssignStd(Setup::Settings.SolBaseFile, disk + "/Lab.sol");
  ASSERT_TRUE(SolutionDialog::Initialize());
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(4, s));
  SolutionDialog::EditSolution("Solution Base", SolutionDialog::SolBaseTree, s, false, false);
  chooser.folder = disk + "/";
  const std::string earlier = "the file of the day before\n";
  // The folder in a line: each file but the filler, the earlier one named
  // as such, any other by its length.
  auto folderNow = [&] {
    std::string out;
    for (const auto& f : std::filesystem::directory_iterator(disk)) {
      const std::string name = f.path().filename().string();
      if (name == "filler") continue;
      std::ifstream in(f.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      out += name + (bytes == earlier ? " (the earlier file); " : " (" + std::to_string(bytes.size()) + " bytes); ");
    }
    return out;
  };
  // What the user was told: the alerts and the Notebook's lines.
  auto told = [] {
    std::vector<std::string> out = Alert::Messages();
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  };
  struct Case {
    const char* what;
    int32_t item, entry;
    const char* name;
    bool asked;  // "File exists - Append"
    const char* full;
    const char* locked;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"text label", kLabel, 1, "Ringer.asc", true, "Problems while closing label file ", "Problems opening label file ",
       SolutionDialog::LabelLines()},
      {"Igor label", kLabel, 3, "Ringer.itx", true, "Problems while closing label file ", "Problems opening label file ",
       SolutionDialog::IgorLabelLines()},
      {"listing", kList, 1, "Lab.list", false, "Error storing Listing file: disk full",
       "Error storing Listing file: disk is write protected.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = chooser.folder + c.name;
    {
      std::ofstream(path, std::ios::binary) << earlier;
    }
    const std::string before = std::string(c.name) + " (the earlier file); ";
    auto exportIt = [&] {
      Alert::ClearMessages();
      NotebookCapture::ClearLines();
      Alert::QueueAnswers(c.asked ? std::vector<int32_t>{Alert::kNo} : std::vector<int32_t>{});
      chooser.name = c.name;
      Choose(c.item, c.entry);
    };

    const std::string filler = small.Fill();
    exportIt();
    EXPECT_EQ(told(), std::vector<std::string>{c.full});
    EXPECT_EQ(folderNow(), before) << "the earlier file kept whole, nothing beside it";
    std::filesystem::remove(filler);

    ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
    exportIt();
    EXPECT_EQ(told(), std::vector<std::string>{c.locked});
    EXPECT_EQ(folderNow(), before);
    ASSERT_TRUE(small.SetReadOnly(false, why)) << why;

    exportIt();
    EXPECT_EQ(told(), std::vector<std::string>{});
    const std::vector<std::string> written = FileLines(path);
    if (c.lines.empty()) {
      ASSERT_EQ(written.size(), 2u + 401u) << "the base, the date and every solution";
      EXPECT_EQ(written.back(), "      499  Solution 399");
    } else {
      EXPECT_EQ(written, c.lines);
    }
    std::filesystem::remove(path);
  }
  SolutionDialog::Shutdown();
}

TEST_F(SolutionExportsTest, TheIgorLabelDrawsTagsWithEscapedTexts) {
  solbase::Make({{4, "K \"gluc\" \\ mix", {{0.14, "KCl"}, {0.002, "MgCl2"}, {0.01, "Hepes"}}}});
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(4, s));
  s->pH = 7.3;
  Strings::Assign(s->pHComp, "KOH");
  s->Osmol = 0.29;
  Strings::Assign(s->NumericName, "Free Ca");
  s->NumericValue = 1e-7;
  SolutionDialog::EditSolution("Solution Base", SolutionDialog::SolBaseTree, s, false, false);
  const std::vector<std::string> lines = SolutionDialog::IgorLabelLines();
  ASSERT_EQ(lines.size(), 20u);
  const std::vector<std::string> head = {"IGOR",  "WAVES xline", "BEGIN", "0",   "1",
                                         "END",   "WAVES yline", "BEGIN", "0",   "0",
                                         "END",   "X Display yline vs xline",
                                         "X Modify rgb=(0,0,0),lsize=0.4,noLabel=2,axThick=0"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 13), head);
  EXPECT_EQ(lines[13], "X Tag/A=LC/F=0/L=0/X=0/Y=10 yline,0,\"\\Z08\\f014\\t K \\\"gluc\\\" \\\\ mix\"")
      << "a quote or backslash of the name cannot end Igor's string";
  EXPECT_EQ(lines[14], "X Tag/A=LC/F=0/L=0/X=0/Y=5 yline,0,\"\\Z06\\f00 pH  7.30 (KOH), " + Eng(0.29) +
                           " Osmol, Free Ca:" + Eng(1e-7) + "\"");
  EXPECT_EQ(lines[15], "X Tag/A=LC/F=0/L=0/X=0/Y=-5 yline,0,\"\\Z06\\f00" + Eng(0.14) + "M\\tKCl\"");
  EXPECT_EQ(lines[16].substr(0, 35), "X Tag/A=LC/F=0/L=0/X=0/Y=-10 yline,");
  EXPECT_EQ(lines[17].substr(0, 35), "X Tag/A=LC/F=0/L=0/X=0/Y=-15 yline,");
  EXPECT_EQ(lines[18], "X Layout Graph0");
  EXPECT_EQ(lines[19], "X Modify trans=1, frame=0");
}

// The ink of a printed page: dark pixels in the page's left and right
// halves (the printing service rasterises its pages, so the page is rendered
// and looked at, not its text read). FALSE when it cannot be rendered.
bool PageInk(const std::string& pdf, const std::string& stem, long& left, long& right) {
  if (std::system(("pdftoppm -gray -r 40 -f 1 -l 1 '" + pdf + "' '" + stem + "' >/dev/null 2>&1").c_str()) != 0)
    return false;
  std::string pgm;
  for (const char* suffix : {"-1.pgm", "-01.pgm", "-001.pgm"})
    if (std::filesystem::exists(stem + suffix)) pgm = stem + suffix;
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  if (magic != "P5" || width <= 0 || height <= 0) return false;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  left = right = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] < maxValue / 2)
        ++(x < width / 2 ? left : right);
  return true;
}

// Two labels of the shown solution on one page: the large one on the left,
// the small one on the right.
TEST_F(SolutionExportsTest, ThePrintedPageHoldsTwoLabels) {
  if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
  ASSERT_TRUE(SolutionDialog::Initialize());
  DefaultBase();
  chooser.pdf = chooser.folder + "label.pdf";
  Choose(kLabel, 2);
  ASSERT_TRUE(std::filesystem::exists(chooser.pdf)) << "nothing printed";
  long left = 0, right = 0;
  ASSERT_TRUE(PageInk(chooser.pdf, chooser.folder + "page", left, right));
  EXPECT_GT(left, 0) << "the large label";
  EXPECT_GT(right, 0) << "the small label";
  EXPECT_GT(left, right) << "the large label takes more ink";
  SolutionDialog::Shutdown();
}

TEST_F(SolutionExportsTest, TheListingNamesEverySolution) {
  std::vector<solbase::Entry> entries;
  for (int32_t i = 1; i <= 40; ++i) entries.push_back({i * 10, "Sol" + std::to_string(i)});
  solbase::Make(entries);
  Strings::Assign(Setup::Settings.SolBaseFile, "/lab/base.sol");
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetEntry(1, s));
  SolutionDialog::EditSolution("Solution Base", SolutionDialog::SolBaseTree, s, false, false);
  const std::vector<std::string> lines = SolutionDialog::ListingLines();
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[0], "/lab/base.sol");
  EXPECT_EQ(lines[2], "       10  Sol1");
  EXPECT_EQ(lines[41], "      400  Sol40");
}

// The editor as the user works it, with the mouse and keys on the Solution
// Base window: the next entry shown, an ingredient's concentration typed,
// SAVE answered in the save chooser, then the label and the listing chosen
// in their lists. The saved base is loaded again and both files are read
// back; the label's lines are built here from the solution's fields.
TEST_F(SolutionExportsTest, AnEditedSolutionIsSavedAndLabelledAndTheBaseListed) {
  solbase::Make({{4, "Ringer", {{0.14, "NaCl"}}}, {12, "High K", {{0.1, "KCl"}, {0.002, "CaCl2"}}}});
  Solution::SolutionRecord* highK = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(12, highK));
  Strings::Assign(highK->NumericName, "Free Ca");
  highK->NumericValue = 0.0015;
  highK->pH = 7.4;
  Strings::Assign(highK->pHComp, "KOH");
  highK->Osmol = 0.29;
  Strings::AssignStd(Setup::Settings.SolBaseFile, chooser.folder + "Lab.sol");
  StimBase::State.SolutionsReadOnly = false;
  ASSERT_TRUE(SolutionDialog::Initialize());
  SolutionDialog::Edit();  // Windows > Solution Base
  DialogTypes::DialogRecord& d = SolutionDialog::Dialog;
  ASSERT_TRUE(d.visible);
  ASSERT_EQ(SolutionDialog::SSol->Index, 4);
  const auto front = [] { Front(); };
  const auto click = [](int32_t item) { ClickItem(item); };
  const auto pick = [](int32_t item, int entry) { PickEntry(item, entry); };
  constexpr int32_t kSave = 3, kNext = 8;
  click(kNext);
  ASSERT_EQ(SolutionDialog::SSol, highK) << "Next Entry";
  // KCl's concentration: 150 typed into its field (shown in mM).
  auto* kcl = static_cast<Solution::ChemicalRecord*>(Tree::Get(highK, 1));
  int32_t field = 0;
  for (int32_t i = 1; i <= d.lastItem && field == 0; ++i)
    if (DialogTypes::ItemOf(d, i)->value == &kcl->Conc) field = i;
  ASSERT_NE(field, 0);
  front();
  ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, field)));
  ToolkitEvents::PostClick(Middle(d, *DialogTypes::ItemOf(d, field)));
  ToolkitEvents::PostText("150");
  ToolkitEvents::PostKeyDown(13, 0x24);
  Drain();
  EXPECT_NEAR(kcl->Conc, 0.15, 1e-12);
  EXPECT_TRUE(StimBase::State.SolutionsModified);
  chooser.name = "Lab.sol";
  click(kSave);
  EXPECT_FALSE(StimBase::State.SolutionsModified) << "saved";

  // The label of the shown solution, its lines from the solution's fields.
  chooser.name = "HighK.asc";
  pick(kLabel, 1);  // ASCII File
  char pH[16] = {};
  std::snprintf(pH, sizeof pH, "%5.2f", 7.4);
  const std::vector<std::string> label = {
      "   12: High K", "Free Ca:" + Eng(0.0015), std::string("pH ") + pH + "   KOH    " + Eng(0.29) + " Osmol",
      Eng(0.15) + "M  KCl", Eng(0.002) + "M  CaCl2"};
  EXPECT_EQ(FileLines(chooser.folder + "HighK.asc"), label);
  chooser.name = "HighK.list";
  pick(kList, 1);  // ASCII File
  const std::vector<std::string> listing = FileLines(chooser.folder + "HighK.list");
  ASSERT_EQ(listing.size(), 4u) << ::testing::PrintToString(listing);
  EXPECT_EQ(listing[0], chooser.folder + "Lab.sol");
  EXPECT_EQ(std::vector<std::string>(listing.begin() + 2, listing.end()),
            (std::vector<std::string>{"        4  Ringer", "       12  High K"}));
  SolutionDialog::Shutdown();

  // The saved base, loaded again.
  solbase::Reset();
  ASSERT_TRUE(SolFile::LoadTree());
  Solution::SolutionRecord* back = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(12, back));
  EXPECT_STREQ(back->Name, "High K");
  ASSERT_EQ(Tree::Entries(back), 2);
  EXPECT_NEAR(static_cast<Solution::ChemicalRecord*>(Tree::Get(back, 1))->Conc, 0.15, 1e-7);
  EXPECT_STREQ(back->pHComp, "KOH");
  EXPECT_NEAR(back->Osmol, 0.29, 1e-7);
}

// The other exports of the window, chosen with the mouse in its two lists:
// the label as an Igor text file (read back), to the Notebook and to the
// printer, the listing to the Notebook and to the printer. The expected
// lines are built here from the solution's fields.
TEST_F(SolutionExportsTest, TheLabelGoesToIgorNotebookAndPrinterAndTheListingToNotebookAndPrinter) {
  solbase::Make({{4, "Ringer", {{0.14, "NaCl"}}}, {12, "High K", {{0.1, "KCl"}, {0.002, "CaCl2"}}}});
  Solution::SolutionRecord* highK = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(12, highK));
  Strings::Assign(highK->NumericName, "Free Ca");
  highK->NumericValue = 0.0015;
  highK->pH = 7.4;
  Strings::Assign(highK->pHComp, "KOH");
  highK->Osmol = 0.29;
  Strings::AssignStd(Setup::Settings.SolBaseFile, chooser.folder + "Lab.sol");
  ASSERT_TRUE(SolutionDialog::Initialize());
  SolutionDialog::Edit();  // Windows > Solution Base
  ASSERT_TRUE(SolutionDialog::Dialog.visible);
  constexpr int32_t kNext = 8;
  ClickItem(kNext);
  ASSERT_EQ(SolutionDialog::SSol, highK) << "Next Entry";

  chooser.name = "HighK.itx";
  PickEntry(kLabel, 3);  // Igor Text
  const std::string q = "\"";
  const std::vector<std::string> igor = {
      "IGOR", "WAVES xline", "BEGIN", "0", "1", "END", "WAVES yline", "BEGIN", "0", "0", "END",
      "X Display yline vs xline", "X Modify rgb=(0,0,0),lsize=0.4,noLabel=2,axThick=0",
      "X Tag/A=LC/F=0/L=0/X=0/Y=10 yline,0," + q + "\\Z08\\f0112\\t High K" + q,
      "X Tag/A=LC/F=0/L=0/X=0/Y=5 yline,0," + q + "\\Z06\\f00 pH  7.40 (KOH), " + Eng(0.29) + " Osmol, Free Ca:" +
          Eng(0.0015) + q,
      "X Tag/A=LC/F=0/L=0/X=0/Y=-5 yline,0," + q + "\\Z06\\f00" + Eng(0.1) + "M\\tKCl" + q,
      "X Tag/A=LC/F=0/L=0/X=0/Y=-10 yline,0," + q + "\\Z06\\f00" + Eng(0.002) + "M\\tCaCl2" + q,
      "X Layout Graph0", "X Modify trans=1, frame=0"};
  EXPECT_EQ(FileLines(chooser.folder + "HighK.itx"), igor);

  // The text label and the listing in the Notebook.
  NotebookCapture::ClearLines();
  PickEntry(kLabel, 4);  // Notebook
  const std::vector<std::string> label = {"   12: High K", "Free Ca:" + Eng(0.0015),
                                          "pH  7.40   KOH    " + Eng(0.29) + " Osmol", Eng(0.1) + "M  KCl",
                                          Eng(0.002) + "M  CaCl2"};
  EXPECT_EQ(Notebook(), label);
  NotebookCapture::ClearLines();
  PickEntry(kList, 3);  // Notebook
  std::vector<std::string> listing = Notebook();
  while (!listing.empty() && listing.front().empty()) listing.erase(listing.begin());  // the line ended first
  ASSERT_EQ(listing.size(), 4u) << ::testing::PrintToString(listing);
  EXPECT_EQ(listing[0], chooser.folder + "Lab.sol");
  EXPECT_FALSE(listing[1].empty()) << "the date";
  EXPECT_EQ(std::vector<std::string>(listing.begin() + 2, listing.end()),
            (std::vector<std::string>{"        4  Ringer", "       12  High K"}));

  // Both on paper: the label page with its two labels, the listing's page.
  if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
  struct Printed {
    int32_t list;
    int entry;
    const char* file;
    bool twoLabels;
  };
  for (const Printed& p : {Printed{kLabel, 2, "label.pdf", true}, Printed{kList, 2, "listing.pdf", false}}) {
    chooser.pdf = chooser.folder + p.file;
    PickEntry(p.list, p.entry);  // Printer
    ASSERT_TRUE(std::filesystem::exists(chooser.pdf)) << p.file << ": nothing printed";
    long left = 0, right = 0;
    ASSERT_TRUE(PageInk(chooser.pdf, chooser.folder + p.file + "-page", left, right)) << p.file;
    EXPECT_GT(left, 0) << p.file;
    if (p.twoLabels) {
      EXPECT_GT(right, 0) << "the small label";
      EXPECT_GT(left, right) << "the large label takes more ink";
    }
  }
  SolutionDialog::Shutdown();
}

}  // namespace
