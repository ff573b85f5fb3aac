// The amplifier section of the Parameters window: the stored states of a
// series shown in the section's rows, written as text lines to the export
// file, the Notebook and the clipboard, for the patch-clamp amplifiers and
// for the two-electrode clamp.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/control/AmplState.h"
#include "replay/ShowAmplifier.h"
#include "replay/ShowQor.h"
#include "amplifier/control/SvStateFile.h"
#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "files/AmplTree.h"
#include "files/AmplTreeFile.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "records/Tree.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroFill.h"
#include "replay/ShowViveroProcs.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using ShowViveroBase::ItemVector;

class ShowAmplifierTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    ShowAmplifier::ModuleInit();
    std::memset(ShowViveroBase::WriteFlags, 0, sizeof ShowViveroBase::WriteFlags);
    ShowViveroBase::FlagsPtr = ShowViveroBase::WriteFlags;
    ShowViveroBase::ClearItems();
    ShowViveroFill::TitleItemsIndex = 0;
    // The listings go to the export file, whose lines the export keeps.
    ShowViveroBase::WriteToFile = true;
    ShowViveroBase::WriteToClip = false;
    StartFile(false);
    ExpBase::ClearWork();
    ExpBase::WritingOK = true;
    ASSERT_TRUE(AmplTree::DefineTree(amp));
    StimBase::State.DataFile.AmplTree = amp;
    StimBase::State.DataFile.AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(amp, nullptr));
    series.AmplStateSeries = 1;
    node = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(amp, StimBase::State.DataFile.AmplRoot));
    node->SeriesNumber = 1;
    Q9Types::Q9StateRecord& s = qor;
    s = Q9Types::Q9StateRecord{};
    std::memcpy(s.StateId, "QOR_v9", 6);
    s.AmplKind = Q9Types::kModel10;
    s.Mode = Q9Types::kVoltageClamp;
    s.VHold = -0.06;
    s.CCIHold = 2e-11;
    s.CurrentGain = 5e10;
    s.GSeries = 2e-7;
    s.CSlow = 1.5e-11;
    std::memcpy(s.SerialNumber, "550123", 6);
    s.BoardVersion = 'U';
  }
  void TearDown() override {
    StimBase::State.DataFile.AmplTree = nullptr;
    StimBase::State.DataFile.AmplRoot = nullptr;
    Tree::Shutdown(amp);
    ShowViveroBase::WriteToFile = false;
    (void)ExpBase::CloseFile();  // only ends what a test left open: nothing is checked of it
    std::filesystem::remove(Path());
    ExpBase::WritingOK = true;
    AmplControlFixture::TearDown();
  }
  // Stores a model-9/10 state (or raw block bytes) as the series' next state.
  AmplTree::AmplStateRecord* Store(const Q9Types::Q9StateRecord& s) {
    AmplTree::AmplStateRecord* st = NewState();
    AmplState::PutQorRecord(s, st->State);
    return st;
  }
  void ClearStates() {
    while (Tree::Entries(node) > 0) {
      void* st = Tree::Get(node, 1);
      Tree::Delete(amp, st);
    }
  }
  AmplTree::AmplStateRecord* NewState() {
    auto* st = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(amp, node));
    st->StateNumber = Tree::Entries(node);
    st->Kind = 1;
    return st;
  }
  // The export file the listings write to; failing: open for reading only,
  // so that every write fails.
  static std::string Path() {
    return (std::filesystem::temp_directory_path() / ("showampl_" + std::to_string(getpid()) + ".asc")).string();
  }
  static void StartFile(bool failing) {
    (void)ExpBase::CloseFile();  // only ends what a test left open: nothing is checked of it
    std::ofstream(Path()).flush();
    const IOBase::OpenMode mode = failing ? IOBase::OpenRead : IOBase::OpenWrite | IOBase::OpenCreate;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(Path()), nullptr, mode, ExpBase::IOHandle));
    ExpBase::WritingOK = true;
  }
  static std::vector<std::string> ExportLines() {
    ExpBase::FlushOutput();
    std::ifstream in(Path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Values are right-aligned in their columns: the line's first field.
  static bool Starts(const std::string& line, const std::string& text) {
    const size_t first = line.find_first_not_of(' ');
    return first != std::string::npos && line.compare(first, text.size(), text) == 0;
  }
  static std::string Text(int32_t p) { return ItemVector[p].Text; }
  Tree::TreeDescriptor* amp = nullptr;
  AmplTree::AmplSeriesRecord* node = nullptr;
  Vivero::SeriesRecord series{};
  Q9Types::Q9StateRecord qor{};
};

TEST_F(ShowAmplifierTest, RowsOfTheStoredModel10State) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  ShowAmplifier::FillAmplDragItems();
  struct Case {
    const char* what;
    uint8_t mode;
    bool invert;
    uint8_t filter1;
    char letter;
    double gseries;
    char holdingLetter;
    const char* unit;
    double holding;
    const char* filter1Text;
    double rseries;
  } cases[] = {
      {"voltage clamp", 1, false, 3, 'Y', 2e-7, 'V', " V", -0.06, "Bessel-15Hz", 5e6},
      {"inverted current", 1, true, 3, 'U', 0, 'V', " V", 0.06, "HQ-30kHz", 0},
      {"current clamp", 2, false, 2, 'U', -1, 'I', " A", 2e-11, "Bessel-10kHz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStates();
    Q9Types::Q9StateRecord s = qor;
    s.Mode = c.mode;
    s.InvertCurrent = c.invert;
    s.Filter1 = c.filter1;
    s.BoardVersion = c.letter;
    s.GSeries = c.gseries;
    Store(s);
    ASSERT_TRUE(ShowAmplifier::AmplTarget(&series, nullptr, 2));
    EXPECT_EQ(ShowViveroBase::Title(762)[0], c.holdingLetter);
    EXPECT_STREQ(ItemVector[762].Unit, c.unit);
    EXPECT_DOUBLE_EQ(ItemVector[762].Value, c.holding);
    EXPECT_EQ(Text(774), c.filter1Text);
    EXPECT_DOUBLE_EQ(ItemVector[798].Value, c.rseries);
    EXPECT_DOUBLE_EQ(ItemVector[765].Value, 0.05);
    EXPECT_EQ(Text(756), "QOR10");
    EXPECT_EQ(Text(759), c.mode == 2 ? "C-Clamp" : "V-Clamp");
    EXPECT_EQ(Text(858), std::string("550123-") + c.letter);
    EXPECT_EQ(Text(840), "n.a.");
  }
}

// A serial number of eight characters and a calibration date of sixteen fill
// their fields without a 0 byte; the view shows them whole.
TEST_F(ShowAmplifierTest, FullWidthSerialNumberAndCalibrationDateAreShownWhole) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  ShowAmplifier::FillAmplDragItems();
  Q9Types::Q9StateRecord s = qor;
  std::memcpy(s.SerialNumber, "AB123456", 8);
  std::memcpy(s.CalibrationDate, "17-Dec-2026 0530", 16);
  s.BoardVersion = 'U';
  Store(s);
  ASSERT_TRUE(ShowAmplifier::AmplTarget(&series, nullptr, 2));
  EXPECT_EQ(Text(858), "AB123456-U");
  EXPECT_EQ(Text(840), "17-Dec-2026 0530");
}

// States of other amplifiers fill only the amplifier and clamp-mode rows.
TEST_F(ShowAmplifierTest, StatesOfOtherAmplifiers) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  AmplTree::AmplStateRecord* st = NewState();
  std::memcpy(st->State.Bytes, "AMPdflt", 7);
  st->LockInParams.LMode = 2;
  st->LockInParams.IntPhase = 45;
  EXPECT_FALSE(ShowAmplifier::AmplTarget(&series, nullptr, 2));
  EXPECT_EQ(Text(756), "AMPdflt");
  EXPECT_EQ(Text(759), "-------");
  EXPECT_EQ(Text(852), "Piecewise_Linear");
  EXPECT_DOUBLE_EQ(ItemVector[771].Value, 45);
  // A cleared block (a default state does not survive saving and reopening)
  // is neither a default nor a model-9/10 state.
  std::memset(st->State.Bytes, 0, sizeof st->State.Bytes);
  Vivero::TraceRecord trace{};
  trace.RecordingMode = 4;
  EXPECT_FALSE(ShowAmplifier::AmplTarget(&series, &trace, 4));
  EXPECT_EQ(Text(756), "QOR7");
  EXPECT_EQ(Text(759), "C-Clamp");

  // No amplifier-tree entry: nothing found; the window disables the rows
  // except the lock-in rows.
  Vivero::SeriesRecord other{};
  other.AmplStateSeries = 7;
  EXPECT_FALSE(ShowAmplifier::AmplTarget(&other, nullptr, 2));
  ShowAmplifier::EnableItems(false);
  EXPECT_FALSE(ItemVector[756].Enabled);
  for (int32_t p : {771, 855, 852, 849}) EXPECT_TRUE(ItemVector[p].Enabled) << p;
}

// A series recorded with an amplifier that has no state of its own (the
// model-8 line, an outside amplifier, a generic one) stores a default state;
// the section names that amplifier in its "Amplifier" row and does not read
// the default state as a stored model-9/10 state.
TEST_F(ShowAmplifierTest, ASeriesOfAnotherAmplifierIsShownUnderItsName) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  const uint8_t kind = Amplifier::AmplifierKind;
  struct Case {
    uint8_t kind;
    const char* name;
    const char* shown;
  } cases[] = {
      {Amplifier::kNone, "Axon200B", "Axon200B"},
      {Amplifier::kNone, "Amplifier", "Amplifie"},
      {Amplifier::kQor8, "QOR8", "QOR8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStates();
    NewState();
    Amplifier::AmplifierKind = c.kind;
    Strings::Assign(StimBase::State.AmplifierName, Strings::CStr::Z(c.name));
    Q9Types::State.Mode = Q9Types::kVoltageClamp;  // the model-9/10 layer's record, unused by this amplifier
    ASSERT_TRUE(AmplState::FillDefaultState(1));
    EXPECT_FALSE(ShowAmplifier::AmplTarget(&series, nullptr, 2)) << "read as a model-9/10 state";
    EXPECT_EQ(Text(756), c.shown);
  }
  Amplifier::AmplifierKind = kind;
}

TEST_F(ShowAmplifierTest, TheSecondCSlowRowsAndTheColumns) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    ShowViveroBase::ClearItems();
    ShowViveroFill::TitleItemsIndex = 0;
    Setup::Settings.ShowCSlow2 = second;
    ShowAmplifier::FillAmplItems(10, 20, 300, 20);
    EXPECT_EQ(ItemVector[864].Defined, second);
    EXPECT_EQ(ItemVector[867].Defined, second);
    // A row's title check box stands 7 pixels right of its column; the
    // second column's first row is one row below the control block (20 + 4).
    const int32_t top = second ? 813 : 819;
    EXPECT_EQ(ItemVector[top + 1].Left, 307);
    EXPECT_EQ(ItemVector[top + 1].Bottom, 24 + 14);
    EXPECT_EQ(ItemVector[811].Left, 17) << "Liquid Junction ends the first column";
    EXPECT_EQ(ItemVector[814].Left, second ? 307 : 17);
    EXPECT_STREQ(ItemVector[762].Name, "AmplVpipette");
    EXPECT_STREQ(ItemVector[763].Name, "AmplVpipetteH");
    int32_t firstColumn = 0;
    for (int32_t i = 0; ShowViveroBase::TitleItemsList[i] != 0; ++i)
      firstColumn += ItemVector[ShowViveroBase::TitleItemsList[i] + 1].Left == 17 ? 1 : 0;
    EXPECT_EQ(firstColumn, ShowAmplifier::GetItems());
  }
  Store(qor);
  qor.SubtractCSlow2 = false;
  ShowAmplifier::AmplTarget(&series, nullptr, 2);
  EXPECT_EQ(ItemVector[864].Value, 0);
}

// Text output: the flagged fields in their order, one line per state, all
// states of a series with three boards, and a failing export file.
TEST_F(ShowAmplifierTest, OutputOfTheStoredStates) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  ShowAmplifier::FillAmplDragItems();
  ShowAmplifier::SetDefaultFlags();
  for (int b = 0; b < 3; ++b) {
    Q9Types::Q9StateRecord s = qor;
    s.Board = static_cast<uint8_t>(b);
    s.IsQor9N = true;
    s.BoardCount = 3;
    Store(s);
  }
  ASSERT_TRUE(ShowAmplifier::OutputAmplState(&series, nullptr, false, true));
  std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(Starts(lines[1], "QOR10/3-2")) << lines[1];
  EXPECT_NE(lines[0].find("V-Clamp"), std::string::npos);

  // With titles: the title line first; a single state by the trace's amplifier.
  ShowViveroBase::SetFlag(ShowQor::kTitles, true);
  StartFile(false);
  Vivero::TraceRecord trace{};
  trace.AmplIndex = 3;
  trace.RecordingMode = 3;
  ASSERT_TRUE(ShowAmplifier::OutputAmplState(&series, &trace, true, false));
  lines = ExportLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Starts(lines[0], "\"Amplifier\"")) << "titles are quoted";
  EXPECT_NE(lines[0].find("V-pipette"), std::string::npos);
  EXPECT_TRUE(Starts(lines[1], "QOR10/3-3"));

  StartFile(true);
  EXPECT_FALSE(ShowAmplifier::OutputAmplState(&series, nullptr, false, true));
  Vivero::SeriesRecord none{};
  none.AmplStateSeries = 9;
  StartFile(false);
  ExpBase::WritingOK = true;
  EXPECT_FALSE(ShowAmplifier::OutputAmplState(&none, nullptr, false, false));
  EXPECT_TRUE(ShowAmplifier::OutputAmplState(&none, nullptr, false, true)) << "a series without a state";
  EXPECT_TRUE(ExportLines().empty());
}

// The working state: in the Notebook (the output comes back to the export
// file) and on the clipboard, a field per line with its title.
TEST_F(ShowAmplifierTest, TheWorkingStateListedAndCopied) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  ShowAmplifier::FillAmplDragItems();
  ShowAmplifier::SetDefaultFlags();
  Q9Types::State = qor;
  NotebookCapture::ClearLines();
  ShowAmplifier::ListState();
  EXPECT_TRUE(ShowViveroBase::WriteToFile) << "the listing puts the destination back";
  EXPECT_TRUE(ExportLines().empty());
  bool listed = false;
  for (const auto& l : NotebookCapture::Lines()) listed = listed || l.text.rfind("QOR10", 0) == 0;
  EXPECT_TRUE(listed);

  ShowAmplifier::ToClipboard();
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_NE(clip.find("Amplifier:\tQOR10"), std::string::npos) << clip;
  EXPECT_NE(clip.find("Clamp Mode:\tV-Clamp"), std::string::npos) << clip;
}

TEST_F(ShowAmplifierTest, AmplifierIndexTexts) {
  char text[32];
  Vivero::TraceRecord trace{};
  ShowAmplifier::DecodeAmplIndex(&series, &trace, text, sizeof text);
  EXPECT_STREQ(text, "NoClip");
  trace.DataKind = 32;
  trace.AmplIndex = 2;
  ShowAmplifier::DecodeAmplIndex(&series, &trace, text, sizeof text);
  EXPECT_STREQ(text, "CLIP-2");
}

// A stored state whose setting bytes hold values no text names (another
// writer's block, a damaged one) is shown with "???" when the experiment is
// opened, in either byte order: the rows never show a filter or range the
// amplifier did not have, and saving writes the bytes back as the file held them.
TEST_F(ShowAmplifierTest, UnnamedSettingsOfAnOpenedFileAreShownAsUnknown) {
  ShowAmplifier::FillAmplItems(10, 20, 300, 20);
  ShowAmplifier::FillAmplDragItems();
  struct Case {
    const char* what;
    bool oldBlock;
    bool swapped;
  } cases[] = {{"state record of the amplifier tree", false, false},
               {"state record of an amplifier tree of the other byte order", false, true},
               {"version-8 series block", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStates();
    AmplTree::AmplStateRecord* st = NewState();
    if (!c.oldBlock) {
      // One 560-byte state record as the ".amp" file holds it, the 400-byte
      // block at 112: identifier, amplifier kind (232), mode (237), filter-2
      // response (239), C-slow range (241) and filter 1 (281).
      std::vector<uint8_t> image(std::max<size_t>(560, sizeof(AmplTree::AmplStateRecord)), 0);
      const int32_t one = c.swapped ? Bytes::SwappedInt32(1) : 1;
      std::memcpy(&image[4], &one, 4);
      image[8] = 1;
      std::memcpy(&image[112], "QOR_v9", 6);
      image[112 + 232] = Q9Types::kModel10;
      image[112 + 237] = Q9Types::kVoltageClamp;
      image[112 + 239] = 6;
      image[112 + 241] = 9;
      image[112 + 281] = 7;
      // (the block's other fields are zero, the same in either byte order)
      ASSERT_TRUE(AmplTreeFile::FileToRam(image.data(), 2, 560, c.swapped));
      st->State = reinterpret_cast<AmplTree::AmplStateRecord*>(image.data())->State;
      // saved again, the record holds the bytes the file held
      void* saved = nullptr;
      ASSERT_TRUE(AmplTreeFile::RamToFile(st, 2, saved));
      const uint8_t* block = static_cast<const uint8_t*>(saved) + 112;
      EXPECT_EQ(block[239], 6);
      EXPECT_EQ(block[241], 9);
      EXPECT_EQ(block[281], 7);
    } else {
      // The 104-byte block of a version-8 series, tag "877": mode (0), range
      // (1), gain (2), filter 1 (3), filter-2 response (5), C-slow range (36).
      std::vector<uint8_t> block(104, 0);
      block[0] = 1;
      block[1] = 7;
      block[2] = 9;
      block[3] = 7;
      block[5] = 6;
      block[36] = 9;
      block[98] = 'H';
      block[99] = 1;
      std::memcpy(&block[100], "877", 3);
      ASSERT_TRUE(Amplifier::FileV8ToStateV9(block.data(), st->State, false));
      Q9Types::Q9StateRecord read{};
      ASSERT_TRUE(AmplState::GetQorRecord(st->State, read));
      EXPECT_EQ(read.Range, 7);
      EXPECT_EQ(read.Gain, 9);
      EXPECT_DOUBLE_EQ(read.CurrentGain, 5e7);  // range and gain with no factor of their own
    }
    ASSERT_TRUE(ShowAmplifier::AmplTarget(&series, nullptr, 2));
    EXPECT_EQ(Text(774), "???");  // filter 1
    EXPECT_EQ(Text(780), "???");  // filter-2 type
    EXPECT_EQ(Text(795), "???");  // C-slow range
  }
}

// The two-electrode clamp's section.
class ShowSivrTest : public ShowAmplifierTest {
 protected:
  void SetUp() override {
    ShowAmplifierTest::SetUp();
    Configure(0);
    ShowAmplifier::FillAmplItems(10, 20, 300, 20);
    ShowAmplifier::FillAmplDragItems();
    std::memcpy(sv.ID, "Sv_v9", 5);
    std::memcpy(sv.AmplName, "TEC-10", 6);
    sv.ClampMode = SvTypes::kVoltageClamp;
    sv.VHold = -0.08;
    sv.IHold = 3e-9;
    sv.IcelGain = 1e6;
  }
  void StoreSv(const SvTypes::SvStateRecord& s) { SvStateFile::StateToFile(s, NewState()->State.Bytes); }
  SvTypes::SvStateRecord sv{};
};

TEST_F(ShowSivrTest, RowsOfTheStoredClampState) {
  EXPECT_EQ(ShowAmplifier::GetItems(), 20);
  EXPECT_EQ(ItemVector[841].Left, 597) << "a third column";
  struct Case {
    const char* what;
    bool voltageClamp, withTrace, tune;
    uint8_t clampCtrl, compCtrl;
    char letter;
    const char* unit;
    double holding;
    const char* mode;
    const char* clampText;
    const char* compText;
  } cases[] = {
      {"voltage clamp", true, false, false, 1, 2, 'V', " V", -0.08, "V-Clamp", "PI", "PI"},
      {"current clamp", false, false, false, 2, 3, 'I', " A", 3e-9, "C-Clamp", "unknown", "unknown"},
      {"controllers P and off", true, false, false, 0, 0, 'V', " V", -0.08, "V-Clamp", "P", "OFF"},
      {"a trace names the mode", false, true, false, 0, 1, 'I', " A", 3e-9, "Whole-Cell", "P", "P"},
      // Recorded in Tune (the clamp active in its safe setting): the series
      // says so; a trace still names its own recording mode.
      {"tune", true, false, true, 1, 1, 'V', " V", -0.08, "Tune-Mode", "PI", "P"},
      {"tune, with a trace", true, true, true, 1, 1, 'V', " V", -0.08, "Whole-Cell", "PI", "P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStates();
    SvTypes::SvStateRecord s = sv;
    s.ClampMode = c.voltageClamp ? SvTypes::kVoltageClamp : SvTypes::kCurrentClamp;
    s.ClampCtrlMode = c.clampCtrl;
    s.CompCtrlMode = c.compCtrl;
    s.SaveMode = s.Active = c.tune;
    StoreSv(s);
    Vivero::TraceRecord trace{};
    trace.RecordingMode = 3;
    ASSERT_TRUE(ShowAmplifier::AmplTarget(&series, c.withTrace ? &trace : nullptr, 4));
    EXPECT_EQ(ShowViveroBase::Title(762)[0], c.letter);
    EXPECT_STREQ(ItemVector[762].Unit, c.unit);
    EXPECT_DOUBLE_EQ(ItemVector[762].Value, c.holding);
    EXPECT_EQ(Text(759), c.mode);
    EXPECT_EQ(Text(810), c.clampText);
    EXPECT_EQ(Text(837), c.compText);
    EXPECT_EQ(Text(756), "TEC-10");
    EXPECT_DOUBLE_EQ(ItemVector[765].Value, 1);
  }
  // A model-9/10 state seen with the clamp in use.
  ClearStates();
  Store(qor);
  EXPECT_FALSE(ShowAmplifier::AmplTarget(&series, nullptr, 2));
  EXPECT_EQ(Text(756), "--");
  EXPECT_EQ(Text(759), "-------");
}

// A stored clamp state whose setting bytes hold values no text names is read
// and saved again with the bytes the file held, in either byte order; its
// controller rows say "unknown".
TEST_F(ShowSivrTest, UnnamedSettingsOfAnOpenedFileAreKeptAsStored) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "the other byte order" : "this byte order");
    ClearStates();
    AmplTree::AmplStateRecord* st = NewState();
    // One 560-byte state record as the ".amp" file holds it, the 400-byte
    // block at 112: identifier, clamp mode (72), clamp controller (73),
    // stimulus filter (79), compensation controller (272), gain (279).
    std::vector<uint8_t> image(std::max<size_t>(560, sizeof(AmplTree::AmplStateRecord)), 0);
    const int32_t one = swapped ? Bytes::SwappedInt32(1) : 1;
    std::memcpy(&image[4], &one, 4);
    image[8] = 1;
    std::memcpy(&image[112], "Sv_v9", 5);
    const int32_t offsets[] = {72, 73, 79, 272, 279};
    const uint8_t values[] = {5, 9, 99, 7, 200};
    for (size_t i = 0; i < 5; ++i) image[112 + offsets[i]] = values[i];
    ASSERT_TRUE(AmplTreeFile::FileToRam(image.data(), 2, 560, swapped));
    st->State = reinterpret_cast<AmplTree::AmplStateRecord*>(image.data())->State;
    void* saved = nullptr;
    ASSERT_TRUE(AmplTreeFile::RamToFile(st, 2, saved));
    const uint8_t* block = static_cast<const uint8_t*>(saved) + 112;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(block[offsets[i]], values[i]) << "offset " << offsets[i];
    ASSERT_TRUE(ShowAmplifier::AmplTarget(&series, nullptr, 4));
    EXPECT_EQ(Text(810), "unknown");
    EXPECT_EQ(Text(837), "unknown");
  }
}

TEST_F(ShowSivrTest, OutputAndTheHighVoltageText) {
  ShowAmplifier::SetDefaultFlags();
  sv.HighVoltage = true;
  StoreSv(sv);
  ASSERT_TRUE(ShowAmplifier::OutputAmplState(&series, nullptr, true, true));
  const std::vector<std::string> lines = ExportLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Starts(lines[0], "TEC-10")) << lines[0];
  EXPECT_NE(lines[0].find("V-Clamp"), std::string::npos);
  char text[16];
  ShowAmplifier::DecodeAmplIndex(&series, nullptr, text, sizeof text);
  EXPECT_STREQ(text, "HV");
  Vivero::SeriesRecord none{};
  ShowAmplifier::DecodeAmplIndex(&none, nullptr, text, sizeof text);
  EXPECT_STREQ(text, "No_HV");
  // No state stored: a series listed writes nothing and goes on; a trace
  // asked for alone reports it.
  StartFile(false);
  ExpBase::WritingOK = true;
  EXPECT_TRUE(ShowAmplifier::OutputAmplState(&none, nullptr, true, true));
  EXPECT_FALSE(ShowAmplifier::OutputAmplState(&none, nullptr, true, false));
  EXPECT_TRUE(ExportLines().empty());
}

}  // namespace
