// Faults of the rig met as a user meets them: the whole program started on
// the simulated rig (StartedProgramSupport.h), the fault made in the
// simulator before the program's own start-up reaches it, the start's
// question answered as a user answers it, then what the program kept, what
// stays on the board, and a series recorded afterwards, read back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "files/FileIO.h"
#include "platform/HostLibrary.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/mdk88/SimMdk88.h"
#include "tests/base/FileFaults.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/amplifier/q9core/EepromFaults.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"

namespace startedfaults {

using namespace startedprogram;
using namespace startedrecording;

class StartedFaults : public StartedProgram {};

// The resistor the rig's headstage carries in place of the cell: every
// settled sample of the recorded current is the stimulus level over it.
constexpr double kResistor = 1e9;
// The samples after each change of level that the amplifier's filters take
// to settle.
constexpr int32_t kSettle = 25;

// The dialogs of a run whose text holds `text`.
int32_t Shown(const std::vector<std::string>& dialogs, const std::string& text) {
  int32_t n = 0;
  for (const std::string& d : dialogs) n += d.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The Notebook's lines that hold `text`.
int32_t Noted(const std::string& text) {
  int32_t n = 0;
  for (const auto& l : NotebookCapture::Lines()) n += l.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string Dialogs(const std::vector<std::string>& dialogs) {
  std::string all;
  for (const std::string& d : dialogs) all += d + "----\n";
  return all;
}

// ---------------------------------------------------------------------------
// The interface's counter that does not count when the start opens it: the
// simulator's counter fault set once the configuration is read, before the
// program's start-up opens the interface.

int32_t gCounterFault = 0, gRacks = 1;
void StandTheCounterStill(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  const auto racks = BoardControl<VrlSim_SetRacks_t>("VrlSim_SetRacks");
  const auto fault = BoardControl<VrlSim_SetCounterFault_t>("VrlSim_SetCounterFault");
  ASSERT_NE(fault, nullptr);
  ASSERT_NE(racks, nullptr);
  if (gRacks > 1) racks(gRacks, 0xFFFFFFFFu, 0xFFFFFFFFu);
  fault(gCounterFault);
}
void DefineTorvaneWithACounterFault() {
  DefineTorvane();
  Torvane::AfterConfiguration = &StandTheCounterStill;
}

// The start asks once, with the interface's own text; "Repeat" once the
// user has checked power and connections (the counter counts again) opens
// the interface and the series records the resistor's current; "\"Demo\"
// Mode" leaves the interface closed and the program running; the next
// start, nothing wrong, records.
TEST_F(StartedFaults, AnInterfaceWhoseCounterDoesNotCountIsAskedForOnceAndRecordsWhenItCounts) {
  struct Case {
    const char* name;
    uint8_t choice;  // the amplifier, on its interface
    char letter;
    uint8_t board;
    int32_t racks, fault;
    const char* question;  // "": none
    const char* answer;
    bool records;
  };
  const Case cases[] = {
      {"Vrl18, Repeat", 2, 'Q', VrlBase::kVrl18, 1, 1,
       "QOR10_Plus initialization failed: Vrl-18[PCI-0] error: not incrementing. Please, check power and connections.",
       "Repeat", true},
      {"Vrl18, Demo Mode", 2, 'Q', VrlBase::kVrl18, 1, 1,
       "QOR10_Plus initialization failed: Vrl-18[PCI-0] error: not incrementing. Please, check power and connections.",
       "\"Demo\" Mode", false},
      {"Vrl16, Repeat", 4, 'B', VrlBase::kVrl16, 1, 2,
       "QOR9 initialization failed: Vrl-16[PCI-0] error: illegal FIFO counter. Please, check power and connections.",
       "Repeat", true},
      {"the next start", 2, 'Q', VrlBase::kVrl18, 1, 0, "", "", true},
  };
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(P("settings"));
    std::filesystem::remove_all(P("Data"));
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, c.choice, c.letter, c.board));
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      gCounterFault = c.fault;
      gRacks = c.racks;
      Script run;
      std::vector<std::string> dialogs;
      int32_t asked = 0;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        if (ItemWithText(d, "Repeat") != 0 && ItemWithText(d, "\"Demo\" Mode") != 0) {
          ++asked;
          // the user checks power and connections before "Repeat"
          if (std::string(c.answer) == "Repeat") BoardControl<VrlSim_SetCounterFault_t>("VrlSim_SetCounterFault")(0);
          return dialogtest::Click(ItemWithText(d, c.answer));
        }
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      bool open = false;
      run.actions.push_back({[] {}, [&] { open = Vrl::Status() != 0; }});
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      if (c.records) RecordInANewExperiment(run, pressed, 1, [&] { sweeps = LastSeriesSamples(kSettle); });  // "IV"
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run,
            &DefineTorvaneWithACounterFault);
      ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
      if (c.question[0] == 0) {
        EXPECT_EQ(asked, 0) << Dialogs(dialogs);
      } else {
        EXPECT_EQ(asked, 1) << Dialogs(dialogs);
        EXPECT_EQ(Shown(dialogs, c.question), 1) << Dialogs(dialogs);
        // the interface's text, once a highlighted Notebook line
        const std::string text = std::string(c.question).substr(std::string(c.question).find(": ") + 2);
        int32_t noted = 0;
        for (const auto& l : NotebookCapture::Lines()) noted += l.alert && l.text == text ? 1 : 0;
        EXPECT_EQ(noted, 1) << text;
      }
      EXPECT_EQ(Shown(dialogs, "error"), asked) << "no other message: " << Dialogs(dialogs);
      EXPECT_EQ(open, c.records) << "the interface after the answer";
      if (!c.records) return;
      ASSERT_EQ(sweeps.size(), 11u) << Dialogs(dialogs);
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
  }
}

// ---------------------------------------------------------------------------
// The model 10 Plus board's EEPROM images damaged before the program's own
// start-up reads them (EepromFaults.h: the images the simulated board
// carries, with the calibration record made at the simulator's start).

struct EepromCase {
  bool faulty;  // FALSE: the next start, nothing wrong
  eepromfaults::Image image;
  eepromfaults::Fault fault;
  const char* question;  // the start's one question ("": none)
  bool scaleKept;        // the EEPROM's calibration record taken, else none of it
  bool cfastKept;        // the EEPROM's C-fast table taken
  char letter;           // the board-version letter taken
  bool demo;             // "\"Demo\" Mode" offered and taken, else "Continue"
};

std::string EepromCaseName(const testing::TestParamInfo<EepromCase>& info) {
  if (!info.param.faulty) return "TheNextStart";
  return std::string(eepromfaults::NameOf(info.param.image)) + "_" + eepromfaults::NameOf(info.param.fault);
}

EepromCase gEepromCase;
std::vector<uint8_t> gGoodScale, gLeft;  // the calibration record as the simulator wrote it; the EEPROM the fault left
// The C-fast table a factory calibration leaves in the board's EEPROM: a
// value in every entry, so that any part of it taken shows.
float CFastEntry(int32_t i) { return 1.0f + 0.001f * static_cast<float>(i); }
void DamageTheEeprom(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) Q9Auto::CFastTable.Entries[i] = CFastEntry(i);
  std::vector<uint8_t> cfast(Q9EEPROM::kCFastRecordBytes);
  Q9EEPROM::BuildCFastRecord(cfast.data());
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  ASSERT_TRUE(AmplSim::StoreRecord(0, 0, 20, cfast.data(), static_cast<int32_t>(cfast.size()), false));
  const uint8_t* m = AmplSim::EepromMemory(0, 0);
  const eepromfaults::Place scale = eepromfaults::PlaceOf(eepromfaults::Image::Scale, 0);
  gGoodScale.assign(m + scale.first, m + scale.first + Q9EEPROM::kScaleRecordBytes);
  if (gEepromCase.faulty) eepromfaults::Inject(0, 0, gEepromCase.image, gEepromCase.fault);
  gLeft = eepromfaults::Content(0, 0);
}
void DefineTorvaneWithADamagedEeprom() {
  DefineTorvane();
  Torvane::AfterConfiguration = &DamageTheEeprom;
}

// The working calibration record as the EEPROM's image of it.
std::vector<uint8_t> ScaleImage() {
  std::vector<uint8_t> image(Q9EEPROM::kScaleRecordBytes);
  Q9EEPROM::BuildScaleRecord(image.data());
  return image;
}

class StartedEepromFaults : public StartedFaults, public testing::WithParamInterface<EepromCase> {};

// The start asks once, with the text the row gives; after "Continue" the
// program works on the defaults (or the record it could read) and records
// the resistor's current; after "\"Demo\" Mode" it runs without the
// amplifier. No value of a refused record is taken, and the start writes
// nothing into the EEPROM.
TEST_P(StartedEepromFaults, TheStartAsksOnceKeepsNoPartOfARefusedImageAndRecordsOn) {
  const EepromCase& c = GetParam();
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    gEepromCase = c;
    Script run;
    std::vector<std::string> dialogs;
    int32_t asked = 0;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (ItemWithText(d, "Repeat") != 0) {
        ++asked;
        return dialogtest::Click(ItemWithText(d, c.demo ? "\"Demo\" Mode" : "Continue"));
      }
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    std::vector<uint8_t> working, afterStart, afterSeries;
    bool scaleLoaded = false, cfastLoaded = false, open = false;
    int32_t cfastTaken = 0, cfastEmpty = 0;
    char letter = 0;
    run.actions.push_back({[] {}, [&] {
                             working = ScaleImage();
                             for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) {
                               cfastTaken += Q9Auto::CFastTable.Entries[i] == CFastEntry(i) ? 1 : 0;
                               cfastEmpty += Q9Auto::CFastTable.Entries[i] == 0.0f ? 1 : 0;
                             }
                             open = Vrl::Status() != 0;
                             scaleLoaded = Q9Init::ScaleFileLoaded;
                             cfastLoaded = Q9Init::CFastFileLoaded;
                             letter = Q9Base::BoardVersion;
                             afterStart = eepromfaults::Content(0, 0);
                           }});
    std::vector<SweepSamples> sweeps;
    auto pressed = std::chrono::steady_clock::now();
    if (!c.demo)
      RecordInANewExperiment(run, pressed, 1, [&] {
        sweeps = LastSeriesSamples(kSettle);  // "IV"
        afterSeries = eepromfaults::Content(0, 0);
      });
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run,
          &DefineTorvaneWithADamagedEeprom);
    ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
    EXPECT_EQ(asked, c.question[0] == 0 ? 0 : 1) << Dialogs(dialogs);
    if (c.question[0] != 0) EXPECT_EQ(Shown(dialogs, c.question), 1) << Dialogs(dialogs);
    EXPECT_EQ(scaleLoaded, c.scaleKept);
    EXPECT_EQ(cfastLoaded, c.cfastKept);
    // the whole table or the empty one the start began with
    EXPECT_EQ(cfastTaken, c.cfastKept ? Q9Types::kCFastEntries : 0);
    EXPECT_EQ(cfastEmpty, c.cfastKept ? 0 : Q9Types::kCFastEntries);
    EXPECT_EQ(open, !c.demo) << "the interface";
    // the letter of the board the amplifier works with (none after "Demo")
    if (!c.demo) EXPECT_EQ(letter, c.letter);
    EXPECT_EQ(Noted("Calibration date of QOR10_Plus: "), c.scaleKept ? 1 : 0) << "the date of the record read";
    // Every value in which the simulator's record differs from the
    // defaults is taken, or none.
    Q9Scale::LoadDefaults();
    const std::vector<uint8_t> defaults = ScaleImage();
    int32_t differing = 0, taken = 0;
    for (size_t i = 32; i < gGoodScale.size() && i < working.size(); ++i) {
      if (gGoodScale[i] == defaults[i]) continue;
      ++differing;
      taken += working[i] == gGoodScale[i] ? 1 : 0;
    }
    ASSERT_GT(differing, 0);
    EXPECT_EQ(taken, c.scaleKept ? differing : 0) << "of " << differing << " bytes of the record";
    EXPECT_TRUE(afterStart == gLeft) << "the EEPROM as the fault left it, after the start";
    if (c.demo) return;
    EXPECT_TRUE(afterSeries == gLeft) << "the EEPROM as the fault left it, after the series";
    ASSERT_EQ(sweeps.size(), 11u) << Dialogs(dialogs);
    ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
  });
}

using eepromfaults::Fault;
using eepromfaults::Image;
const EepromCase kEepromCases[] = {
    // no "EEPROM_Qor" on the version page: the board is taken for one with
    // the small EEPROM, blank, and the interface's default letter
    {true, Image::Version, Fault::Empty, "No SCALE file loaded.", false, false, 'K', false},
    {true, Image::Version, Fault::WrongId, "No SCALE file loaded.", false, false, 'K', false},
    {true, Image::Version, Fault::Damaged, "QOR10_Plus: Error reading board version -  unknown version", false, false,
     'K', true},
    {true, Image::Version, Fault::SilentMidRead, "QOR10_Plus: Error reading board version -  version string faulty",
     false, false, 'K', true},
    {true, Image::Scale, Fault::Empty, "Reading Scale from EEPROM failed: is empty", false, true, 'Q', false},
    {true, Image::Scale, Fault::WrongId, "Reading Scale from EEPROM failed: not a scale record.", false, true, 'Q',
     false},
    {true, Image::Scale, Fault::Damaged, "Reading Scale from EEPROM failed: CRC error", false, true, 'Q', false},
    // the line stays silent: the C-fast record read after it gives nothing either
    {true, Image::Scale, Fault::SilentMidRead, "Reading Scale from EEPROM failed: CRC error", false, false, 'Q', false},
    // summed right around a range gain that is not a number: the currents
    // recorded with it would all be NaN
    {true, Image::Scale, Fault::NaNValue, "Reading Scale from EEPROM failed: unusable value.", false, true, 'Q', false},
    {true, Image::CFast, Fault::Empty, "Reading CFast table from EEPROM failed: is empty", true, false, 'Q', false},
    {true, Image::CFast, Fault::WrongId, "Reading CFast table from EEPROM failed: not a CFast record.", true, false,
     'Q', false},
    {true, Image::CFast, Fault::Damaged, "Reading CFast table from EEPROM failed: CRC error", true, false, 'Q', false},
    {true, Image::CFast, Fault::SilentMidRead, "Reading CFast table from EEPROM failed: CRC error", true, false, 'Q',
     false},
    {true, Image::CFast, Fault::NaNValue, "Reading CFast table from EEPROM failed: unusable value.", true, false, 'Q',
     false},
    {false, Image::Scale, Fault::Empty, "", true, true, 'Q', false},
};
INSTANTIATE_TEST_SUITE_P(Images, StartedEepromFaults, testing::ValuesIn(kEepromCases), EepromCaseName);

// ---------------------------------------------------------------------------
// "Calibrate" from the amplifier's Calibrate menu in the program started on
// the simulated rig, the board's EEPROM refusing the store: write-protected
// (it takes nothing, the read-back finds the earlier record), or its data
// line going silent in the middle of a record's read-back (it took the
// record, the program cannot see it). The EEPROM's earlier records differ
// from any the calibration makes (a C-fast factor the nominal board does not
// have, a C-fast table with a value in every entry), so each record read
// later shows which one it is.

// A pick of item `subItem` of the submenu attached to item `item` of
// `menu`: pressed on the menu's title, moved onto the item (the submenu
// opens beside it, its first entry level with the item), across into the
// submenu and onto its item, released there. The submenu's left edge is the
// parent menu's right edge, which the toolkit places by its widest entry.
void PostSubmenuPick(int32_t menu, int32_t item, int32_t subItem) {
  ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(static_cast<int16_t>(menu));
  ASSERT_NE(m, nullptr);
  int32_t width = ToolkitScreen::Scaled(60);
  const auto textWidth = [](const std::string& t) {
    return ToolkitFonts::TextWidth(ToolkitTypes::systemFont, ToolkitScreen::ScaledFont(12), 0, t.data(),
                                   static_cast<int32_t>(t.size()));
  };
  for (int16_t i = 1; i <= ToolkitMenus::CountMenuItems(m); ++i) {
    char text[256] = {};
    ToolkitMenus::GetMenuItemText(m, i, text, sizeof text);
    const uint8_t key = ToolkitMenus::GetItemCmd(m, i);
    const std::string keyText = key == 0 ? "" : std::string("^") + static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key);
    width = std::max<int32_t>(width, textWidth(text) + textWidth(keyText) + ToolkitScreen::Scaled(44));
  }
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(menu));
  const int16_t h = static_cast<int16_t>(title.left + 8);
  const int16_t row = ToolkitMenus::MenuItemHeight();
  const int16_t v = static_cast<int16_t>(title.bottom + (item - 1) * row + row / 2);
  const int16_t inSub = static_cast<int16_t>(title.left + width - 2 + 10);
  const int16_t subV = static_cast<int16_t>(v + (subItem - 1) * row);
  ToolkitEvents::PostMouseDown(ToolkitTypes::Point{static_cast<int16_t>(title.top + 5), h});
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{v, h});
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{v, inSub});
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{subV, inSub});
  ToolkitEvents::PostMouseUp(ToolkitTypes::Point{subV, inSub});
}

struct StoreCase {
  const char* name;
  bool writeProtected;         // else the line goes silent in `silentIn`'s read-back
  eepromfaults::Image silentIn;
  std::vector<std::string> said;  // the store's Notebook lines, in order
  bool newRecords;                // the EEPROM holds the new records, else the earlier ones
};

// The earlier records: the simulated start's calibration of the day with a
// C-fast factor of its own, and a C-fast table with a value in every entry.
constexpr double kEarlierCFastFactor = 160.5;
std::vector<uint8_t> gEarlier;          // the EEPROM before the calibration
std::vector<uint8_t> gCarried;          // the EEPROM the earlier run left, for the next start
void PutTheEarlierRecords(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  const Q9Scale::Q9ScaleRecord working = Q9Scale::Scale;
  // the simulator's record of the day, as the board's EEPROM holds it
  const eepromfaults::Place place = eepromfaults::PlaceOf(eepromfaults::Image::Scale, 0);
  std::vector<uint8_t> image(AmplSim::EepromMemory(0, 0) + place.first,
                             AmplSim::EepromMemory(0, 0) + place.first + Q9EEPROM::kScaleRecordBytes);
  char error[256] = "";
  ASSERT_TRUE(Q9EEPROM::DecodeScaleRecord(image.data(), error)) << error;
  ASSERT_NE(Q9Scale::Scale.CalibrationDate[0], 0);
  Q9Scale::Scale.CFastFactor = kEarlierCFastFactor;
  std::vector<uint8_t> scale(Q9EEPROM::kScaleRecordBytes);
  Q9EEPROM::BuildScaleRecord(scale.data());
  Q9Scale::Scale = working;
  for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) Q9Auto::CFastTable.Entries[i] = CFastEntry(i);
  std::vector<uint8_t> cfast(Q9EEPROM::kCFastRecordBytes);
  Q9EEPROM::BuildCFastRecord(cfast.data());
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  ASSERT_TRUE(AmplSim::StoreRecord(0, 0, 4, scale.data(), static_cast<int32_t>(scale.size()), false));
  ASSERT_TRUE(AmplSim::StoreRecord(0, 0, 20, cfast.data(), static_cast<int32_t>(cfast.size()), false));
  gEarlier = eepromfaults::Content(0, 0);
}
// The next start: the board with the EEPROM the calibration's run left.
void PutTheCarriedEeprom(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  ASSERT_EQ(gCarried.size(), static_cast<size_t>(AmplSim::kEepromBytes));
  std::copy(gCarried.begin(), gCarried.end(), AmplSim::EepromMemory(0, 0));
}
void DefineTorvaneWithTheEarlierRecords() {
  DefineTorvane();
  Torvane::AfterConfiguration = &PutTheEarlierRecords;
}
void DefineTorvaneWithTheCarriedEeprom() {
  DefineTorvane();
  Torvane::AfterConfiguration = &PutTheCarriedEeprom;
}

// The bytes of one record of an EEPROM image.
std::vector<uint8_t> RecordOf(const std::vector<uint8_t>& eeprom, eepromfaults::Image image) {
  const eepromfaults::Place p = eepromfaults::PlaceOf(image, 0);
  return std::vector<uint8_t>(eeprom.begin() + p.first, eeprom.begin() + p.first + p.used);
}

// The data line's contact: lost while the user connects the model circuit
// for the pipette offsets (the run has read the EEPROM by then), so that
// the store's read-back is the first read to meet it; back once the store
// has said which record it could not verify.
void ContactBack(Strings::CStr line, bool) {
  if (Strings::ToStd(line).find("CFast Table failed to store.") != std::string::npos)
    AmplSim::SetEepromSilentFrom(0, 0, -1);
}

class StartedEepromStoreFaults : public StartedFaults, public testing::WithParamInterface<StoreCase> {};

// "Calibrate" runs to its end and says in the Notebook which record it could
// not store (never "saved." for it), and the run ends with "Some errors
// occurred during the calibration!"; the run's closing re-initialisation
// reads the records the EEPROM holds; the amplifier records the resistor's
// current afterwards; the EEPROM holds the earlier records whole (nothing
// written over them) or the new ones whole; the next start reads them
// without a question.
TEST_P(StartedEepromStoreFaults, CalibrateFromTheMenuSaysWhichRecordItCouldNotStoreAndTheNextStartReadsTheEeprom) {
  const StoreCase& c = GetParam();
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  // the calibration's range file, in the settings folder as an installation has it
  ASSERT_TRUE(std::filesystem::copy_file(std::string(READY_MADE_HOME) + "/Selftest_9x8.QOR",
                                         P("settings/Selftest_9x8.QOR")));
  // The user answers the calibration's requests as they ask (the simulated
  // operator does on the rig what they say) and names the range file.
  const std::string settings = P("settings/");
  const auto answer = [settings, &c](std::vector<std::string>& dialogs) {
    return [&dialogs, settings, &c](const dialogtest::Snapshot& d) -> dialogtest::Step {
      const std::string text = AllText(d);
      dialogs.push_back(text);
      if (text.find("File to load: \"Selftest_9x8.QOR\"") != std::string::npos)
        return dialogtest::Choose(settings, "Selftest_9x8.QOR");
      if (!c.writeProtected && text.find("Model Circuit and set the switch to the 10 MOhm") != std::string::npos)
        eepromfaults::Inject(0, 0, c.silentIn, eepromfaults::Fault::SilentMidRead);
      for (const char* button : {"OK", "Yes", "Continue"})
        if (const int16_t item = ItemWithText(d, button)) return dialogtest::Click(item);
      return {};
    };
  };
  // The new records: the factor the nominal board's calibration finds, a
  // table with none of the earlier entries.
  const auto newFactor = [](double f) { return std::fabs(f - 170.667) < 0.02 * 170.667; };
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    ASSERT_TRUE(TermIO::AddObserver(&ContactBack));
    Script run;
    std::vector<std::string> dialogs;
    run.answer = answer(dialogs);
    std::vector<std::string> said;
    double cfastFactor = 0;
    int32_t earlierEntries = 0;
    std::vector<uint8_t> afterRun;
    run.actions.push_back({[&] {
                             dialogs.clear();
                             NotebookCapture::ClearLines();
                             if (c.writeProtected) AmplSim::SetEepromWriteProtect(0, 0, true);
                             PostSubmenuPick(Qor9Menus::Qor9Menu, Qor9Menus::iCalibMenu, 1);  // "Calibrate"
                           },
                           [&] {
                             for (const auto& l : NotebookCapture::Lines())
                               if (l.text.find("store") != std::string::npos || l.text.find("saved") != std::string::npos)
                                 said.push_back(l.text);
                             cfastFactor = Q9Scale::Scale.CFastFactor;
                             for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i)
                               earlierEntries += Q9Auto::CFastTable.Entries[i] == CFastEntry(i) ? 1 : 0;
                             afterRun = eepromfaults::Content(0, 0);
                             AmplSim::SetEepromWriteProtect(0, 0, false);
                           }});
    std::vector<SweepSamples> sweeps;
    auto pressed = std::chrono::steady_clock::now();
    RecordInANewExperiment(run, pressed, 1, [&] { sweeps = LastSeriesSamples(kSettle); });  // "IV"
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run,
          &DefineTorvaneWithTheEarlierRecords);
    ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
    std::string notebook;
    for (const auto& l : NotebookCapture::Lines()) notebook += l.text + "\n";
    EXPECT_EQ(said, c.said) << notebook;
    EXPECT_EQ(Noted(": Calibration successful!"), 1) << notebook;
    EXPECT_EQ(Noted(": Generating CFast Table successful!"), 1) << notebook;
    // the requests, then the one alert at the run's end
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs.back().find("Some errors occurred during the calibration!"), std::string::npos)
        << Dialogs(dialogs);
    EXPECT_EQ(Shown(dialogs, "EEPROM"), 0) << Dialogs(dialogs);
    EXPECT_EQ(Shown(dialogs, "SCALE"), 0) << Dialogs(dialogs);
    // What the run's re-initialisation read back: the new records, or the
    // earlier ones the write-protected EEPROM kept.
    EXPECT_EQ(newFactor(cfastFactor), c.newRecords) << cfastFactor;
    EXPECT_EQ(cfastFactor == kEarlierCFastFactor, !c.newRecords) << cfastFactor;
    EXPECT_EQ(earlierEntries, c.newRecords ? 0 : Q9Types::kCFastEntries);
    // the EEPROM: the earlier records untouched, or new ones in their place
    ASSERT_EQ(afterRun.size(), gEarlier.size());
    EXPECT_EQ(RecordOf(afterRun, eepromfaults::Image::Scale) == RecordOf(gEarlier, eepromfaults::Image::Scale),
              !c.newRecords);
    EXPECT_EQ(RecordOf(afterRun, eepromfaults::Image::CFast) == RecordOf(gEarlier, eepromfaults::Image::CFast),
              !c.newRecords);
    std::ofstream(P("eeprom.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(afterRun.data()), static_cast<std::streamsize>(afterRun.size()));
    // On the new calibration the zero is the one the run measured (a
    // residual offset of about a picoampere over the gigaohm), on the
    // earlier records the simulator's exact one; a level a sweep off is
    // 10 pA.
    ASSERT_EQ(sweeps.size(), 11u) << Dialogs(dialogs);
    ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005,
                             c.newRecords ? 2e-12 : 1e-13);
  });
  // The next start, on the board with the EEPROM the run left: both records
  // read whole, without a question.
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    std::ifstream in(P("eeprom.bin"), std::ios::binary);
    gCarried.assign(std::istreambuf_iterator<char>(in), {});
    Script run;
    std::vector<std::string> dialogs;
    run.answer = answer(dialogs);
    bool scaleLoaded = false, cfastLoaded = false;
    double cfastFactor = 0;
    int32_t earlierEntries = 0, emptyEntries = 0;
    run.actions.push_back({[] {}, [&] {
                             scaleLoaded = Q9Init::ScaleFileLoaded;
                             cfastLoaded = Q9Init::CFastFileLoaded;
                             cfastFactor = Q9Scale::Scale.CFastFactor;
                             for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) {
                               earlierEntries += Q9Auto::CFastTable.Entries[i] == CFastEntry(i) ? 1 : 0;
                               emptyEntries += Q9Auto::CFastTable.Entries[i] == 0.0f ? 1 : 0;
                             }
                           }});
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run,
          &DefineTorvaneWithTheCarriedEeprom);
    ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
    EXPECT_TRUE(dialogs.empty()) << Dialogs(dialogs);
    EXPECT_TRUE(scaleLoaded);
    EXPECT_TRUE(cfastLoaded);
    EXPECT_EQ(newFactor(cfastFactor), c.newRecords) << cfastFactor;
    EXPECT_EQ(cfastFactor == kEarlierCFastFactor, !c.newRecords) << cfastFactor;
    EXPECT_EQ(earlierEntries, c.newRecords ? 0 : Q9Types::kCFastEntries);
    EXPECT_EQ(emptyEntries, 0);
  });
}

std::string StoreCaseName(const testing::TestParamInfo<StoreCase>& info) { return info.param.name; }

const StoreCase kStoreCases[] = {
    {"WriteProtected", true, Image::Scale, {"Scale file failed to store.", "CFast Table failed to store."}, false},
    // the scale record's read-back meets the silent line, and so does the
    // C-fast table's after it
    {"SilentInTheScaleRecord", false, Image::Scale, {"Scale file failed to store.", "CFast Table failed to store."},
     true},
    {"SilentInTheCFastRecord", false, Image::CFast, {"Scale record saved.", "CFast Table failed to store."}, true},
};
INSTANTIATE_TEST_SUITE_P(Stores, StartedEepromStoreFaults, testing::ValuesIn(kStoreCases), StoreCaseName);

// ---------------------------------------------------------------------------
// The Mdk 8+8 unit that records, unplugged in the middle of a series: the
// model 10 USB in the unit, the resistor at its headstage.

// The amplifier menu's "Initialize ..." item (0 when none).
int32_t InitializeItem() {
  for (int32_t i = 1; i <= ModMenus::CountItems(Qor9Menus::Qor9Menu); ++i)
    if (ItemText(Qor9Menus::Qor9Menu, i).rfind("Initialize ", 0) == 0) return i;
  return 0;
}

// The unit's alert once, the program put into break, the series ended with the
// sweeps recorded before the unit went, each the resistor's current, read
// back from the data file (the sweep in flight not stored); the
// amplifier's idle reading then finds no unit, shuts the interface down
// and says so once; plugged in
// again, the amplifier menu's "Initialize ..." opens the interface anew and
// the next series records whole, the first one still as it was.
TEST_F(StartedFaults, AnMdk88UnitUnpluggedMidSeriesEndsItKeepsTheSweepsBeforeAndRecordsAfterInitialize) {
  const std::string ioError =
      "Mdk 8+8 error: An error occured communicating with the device. Make sure the device is plugged into the "
      "computer and turned on";
  constexpr int32_t kBefore = 2;  // sweeps recorded before the unit goes
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 1, 'T', VrlBase::kMdk88));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      for (const char* button : {"OK", "Yes"})
        if (const int16_t item = ItemWithText(d, button)) return dialogtest::Click(item);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    size_t unplugAt = 0;
    bool unplugged = false, stopped = false, open = true;
    int32_t units = 0, status = -1;
    run.busy = [&] {
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(60)) return false;
      // the unplugging waits for the third sweep in flight
      if (run.next != unplugAt) return true;
      const Vivero::SeriesRecord* series = LastSeries();
      return series == nullptr || Tree::Entries(const_cast<Vivero::SeriesRecord*>(series)) <= kBefore;
    };
    std::vector<SweepSamples> first, second, firstAgain;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    PressSequence(run, pressed, 1, nullptr);  // "IV"
    unplugAt = run.actions.size();
    run.actions.push_back({[&] {
                             units = SimMdk88::UnitCount();
                             SimMdk88::Unplug(0);
                             unplugged = true;
                           },
                           [&] {
                             first = LastSeriesSamples(kSettle);
                             stopped = !StimBase::State.ProtocolRunning && !StimBase::State.Acquiring;
                             status = StimBase::State.ProgramStatus;
                             open = Vrl::Status() != 0;
                           }});
    run.actions.push_back({[] {
                             SimMdk88::SetMounted(0, true);  // plugged in again
                             PostPick(Qor9Menus::Qor9Menu, InitializeItem());
                           },
                           nullptr});
    PressSequence(run, pressed, 1, [&] {
      second = LastSeriesSamples(kSettle);
      void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
      firstAgain = SeriesSamples(group != nullptr ? static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, 1))
                                                  : nullptr,
                                 kSettle);
    });
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
    ASSERT_TRUE(unplugged);
    EXPECT_EQ(units, 1);
    EXPECT_TRUE(stopped) << "the series ended";
    EXPECT_EQ(status, StimBase::StatusBreak) << "the program put into break";
    // the unit's error, then the amplifier's idle reading that finds no
    // unit shuts the interface down and says so; nothing else
    ASSERT_EQ(dialogs.size(), 2u) << Dialogs(dialogs);
    EXPECT_EQ(dialogs[0], "\nOK\n" + ioError + "\n");
    EXPECT_EQ(dialogs[1], "\nOK\nThe QOR10_USB failed to acquire and was shutdown!\n");
    EXPECT_FALSE(open) << "the interface shut down until Initialize";
    const auto current = [](double level) { return level / kResistor; };
    ASSERT_EQ(first.size(), static_cast<size_t>(kBefore)) << "the sweeps before, the one in flight not stored";
    ExpectEverySettledSample(first, current, 0.005, 1e-13);
    ASSERT_EQ(second.size(), 11u) << "the next series after Initialize";
    ExpectEverySettledSample(second, current, 0.005, 1e-13);
    ASSERT_EQ(firstAgain.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
      EXPECT_TRUE(firstAgain[k].trace == first[k].trace) << "the first series as it was, sweep " << k + 1;
  });
}

// The unit that records stops counting in a sweep (SimMdk88's stall: its
// frame count stands still, no sample comes any more; it counts again from
// its next start), set while the third sweep records, for the unit's next
// recording, the fourth sweep. The front's time-out (5 s without new data,
// on the wall clock) ends that sweep, which is not stored, and the series:
// the Notebook's line once and no alert; the three sweeps before stay,
// each the resistor's current, read back from the data file; the next
// series records whole, the first one still as it was.
TEST_F(StartedFaults, AnMdk88UnitThatStopsCountingEndsTheSeriesKeepsTheSweepsBeforeAndRecordsOn) {
  constexpr int32_t kBefore = 3;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 1, 'T', VrlBase::kMdk88));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    size_t stallAt = 0;
    bool stopped = false;
    double took = 0;
    run.busy = [&] {
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(60)) return false;
      if (run.next != stallAt) return true;
      const Vivero::SeriesRecord* series = LastSeries();
      return series == nullptr || Tree::Entries(const_cast<Vivero::SeriesRecord*>(series)) < kBefore;
    };
    std::vector<SweepSamples> first, second, firstAgain;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    PressSequence(run, pressed, 1, nullptr);  // "IV"
    stallAt = run.actions.size();
    run.actions.push_back({[] { SimMdk88::StallNextRecording(0, 100); },
                           [&] {
                             took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
                             first = LastSeriesSamples(kSettle);
                             stopped = !StimBase::State.ProtocolRunning && !StimBase::State.Acquiring;
                           }});
    PressSequence(run, pressed, 1, [&] {
      second = LastSeriesSamples(kSettle);
      void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
      firstAgain = SeriesSamples(group != nullptr ? static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, 1))
                                                  : nullptr,
                                 kSettle);
    });
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
    EXPECT_TRUE(stopped) << "the series ended";
    EXPECT_GE(took, 5.0) << "by the time-out";
    EXPECT_EQ(Noted(" ## Read Timeout! ## "), 1);
    EXPECT_TRUE(dialogs.empty()) << Dialogs(dialogs);
    const auto current = [](double level) { return level / kResistor; };
    ASSERT_EQ(first.size(), static_cast<size_t>(kBefore)) << "the sweeps before, the one in flight not stored";
    ExpectEverySettledSample(first, current, 0.005, 1e-13);
    ASSERT_EQ(second.size(), 11u) << "the next series";
    ExpectEverySettledSample(second, current, 0.005, 1e-13);
    ASSERT_EQ(firstAgain.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
      EXPECT_TRUE(firstAgain[k].trace == first[k].trace) << "the first series as it was, sweep " << k + 1;
  });
}

// ---------------------------------------------------------------------------
// The settings file the start reads, gone, emptied, cut in its middle
// (at a line's end), damaged (a bit of a digit) or a folder in its place: what the start says, the values it
// runs on (one key early in the file, one late), the file as the fault left
// it after the program has ended as an unattended run ends (a file read in
// part is never stored over; on the defaults, "Verify Quit" leaves the
// unattended end without a store, so a missing file stays missing), and the
// next start, on the good file put back, reads it and records the
// resistor's current.
TEST_F(StartedFaults, AFaultySettingsFileAtTheStartSaysSoKeepsTheFileAndTheNextStartRecords) {
  using filefaults::Fault;
  constexpr double kZap = 0.0123, kSound = 0.5;  // the user's values, neither the default
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [](Setup::SettingsRecord& c) {
    c.ZapDur = kZap;
    c.Ampl_SoundVol = kSound;
  }));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  const std::string path = P("settings/Torvane.set");
  const std::string good = filefaults::Content(path);
  ASSERT_LT(good.find("ZapDur"), good.size() / 2);
  ASSERT_LT(good.find("ZapAmpl "), good.size() / 2);
  ASSERT_GT(good.find("Ampl_SoundVol"), good.size() / 2);
  struct Case {
    const char* name;
    bool faulty;
    Fault fault;
    const char* noted;  // the Notebook's line after the path ("": none)
    const char* alert;  // the one alert about the file ("": none)
    bool zapRead, soundRead;
    bool storeRefused;  // the end's store refused with a Notebook line (else the
                        // defaults' "Verify Quit" leaves the unattended end without one)
  };
  const Case cases[] = {
      // the simulated start answers the question for a missing file with "Set Defaults"
      {"missing", true, Fault::Missing, "not found: running on default settings.", "", false, false, false},
      {"empty", true, Fault::Empty, "could not be read: running on default settings;",
       "Error reading Configuration Header: end of file", false, false, false},
      {"cut short", true, Fault::CutShort, "could not be read whole:",
       "\"CRC\" not found: the file ends before its check sum (cut short?).", true, false, true},
      {"damaged", true, Fault::Damaged, "could not be read whole:", "CRC error in Configuration file.", true, true,
       true},
      {"a folder in its place", true, Fault::Unreadable, "not found: running on default settings.", "", false, false,
       false},
      {"the next start", false, Fault::Missing, "", "", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(P("Data"));
    filefaults::Restore(path, good);
    // The cut and the damage at places that do not move with the length of
    // the test folder's name: the cut at the end of the line that holds the
    // file's middle, the damage one bit of a digit of a value (every key
    // readable, the check sum no longer fits).
    std::string onDisk = good;
    if (c.faulty && c.fault == Fault::CutShort) {
      onDisk = good.substr(0, good.find('\n', good.size() / 2) + 1);
      filefaults::Write(path, onDisk);
    } else if (c.faulty && c.fault == Fault::Damaged) {
      const size_t digit = good.find('E', good.find("ZapAmpl ")) - 1;
      onDisk[digit] = static_cast<char>(onDisk[digit] ^ 1);
      filefaults::Write(path, onDisk);
    } else if (c.faulty) {
      onDisk = filefaults::Inject(path, c.fault);
    }
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      double zap = 0, sound = 0;
      run.actions.push_back({[] {}, [&] {
                               zap = Setup::Settings.ZapDur;
                               sound = Setup::Settings.Ampl_SoundVol;
                             }});
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      if (!c.faulty) RecordInANewExperiment(run, pressed, 1, [&] { sweeps = LastSeriesSamples(kSettle); });
      Start(dir_, {"-NOLOGO", "-SIMULATE", path, P("resistor.cell")}, run);
      ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
      if (c.noted[0] != 0) EXPECT_EQ(Noted("Settings file \"" + path + "\" " + c.noted), 1);
      EXPECT_EQ(Noted("Settings file \"" + path + "\" could not be read at start: the settings were not stored."),
                c.storeRefused ? 1 : 0);
      EXPECT_EQ(Noted("Settings file \""), (c.noted[0] != 0 ? 1 : 0) + (c.storeRefused ? 1 : 0))
          << "no other line about the file";
      EXPECT_EQ(Shown(dialogs, "Configuration"), c.alert[0] != 0 ? 1 : 0) << Dialogs(dialogs);
      if (c.alert[0] != 0) EXPECT_EQ(Shown(dialogs, c.alert), 1) << Dialogs(dialogs);
      if (c.storeRefused) EXPECT_EQ(Shown(dialogs, "Error loading Configuration:"), 1) << Dialogs(dialogs);
      EXPECT_EQ(zap == kZap, c.zapRead) << zap;
      EXPECT_EQ(sound == kSound, c.soundRead) << sound;
      if (c.faulty) return;
      ASSERT_EQ(sweeps.size(), 11u) << Dialogs(dialogs);
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
    if (!c.faulty) continue;
    EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing) << "nothing written in its place";
    EXPECT_EQ(std::filesystem::is_directory(path), c.fault == Fault::Unreadable);
    if (c.fault != Fault::Missing) EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
  }
}

// The template pool and the analysis file the settings name, gone,
// emptied, cut to half, damaged in their middle (16 bytes inverted) or a
// folder in their place, met by the program's own start: the one line or
// alert each gives, the file as the fault left it, and "Test" from the
// Control window recording the resistor's current from the pool the start
// has (the generated default pool for a pool it could not read); the next
// start, on the good files, records "IV".
TEST_F(StartedFaults, AFaultyPoolOrAnalysisFileAtTheStartSaysSoAndTheRigRecordsOn) {
  using filefaults::Fault;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  struct Case {
    const char* file;  // in the settings folder ("": the next start, nothing wrong)
    Fault fault;
    const char* noted;                 // the one highlighted Notebook line ("": none), "<path>" for the file's
    std::vector<std::string> dialogs;  // every alert and question of the run, in order
    int32_t sweeps;                    // recorded by the sequence button pressed
  };
  const std::string testTemplate = P("settings/Test/Test_1_1.tpl");
  const Case cases[] = {
      {"DefPgf.pgf", Fault::Missing, "", {}, 1},
      {"DefPgf.pgf",
       Fault::Empty,
       "## Tree.Load - reading magic number failed: \"<path>\". ## ",
       {"Error opening \"DefPgf.pgf\": Tree.Load - reading magic number failed"},
       1},
      {"DefPgf.pgf",
       Fault::CutShort,
       "## Tree.LoadRecord: number of children exceeds the file: \"<path>\". ## ",
       {"Error reading PGF Tree: Tree.LoadRecord: number of children exceeds the file"},
       1},
      // the inverted bytes fall into "Test"'s channel, which then asks for a
      // template file: the sequence check says so, and "Test" records nothing
      {"DefPgf.pgf",
       Fault::Damaged,
       "",
       {"Error in sequence \"Test\", channel-1: \rLeak not allowed when loading template from file.",
        "Stop checking PGF-file ?", "'" + testTemplate + "': file not found"},
       0},
      {"DefPgf.pgf", Fault::Unreadable, "", {}, 1},
      // a missing analysis file or a folder in its place is passed over
      // without a line: the analysis in use stays, and an unattended end
      // writes a missing file with it
      {"DefAnal.onl", Fault::Missing, "", {}, 1},
      {"DefAnal.onl", Fault::Unreadable, "", {}, 1},
      {"DefAnal.onl", Fault::Empty, "## Tree.Load - reading magic number failed: \"<path>\". ## ", {}, 1},
      {"DefAnal.onl", Fault::CutShort, "## Tree.LoadRecord: number of children exceeds the file: \"<path>\". ## ", {},
       1},
      // the inverted bytes fall into settings of a method's graphs: kept as
      // the file holds them, and the load says so
      {"DefAnal.onl", Fault::Damaged, "Loading Analysis Tree: values this program does not know are kept as stored !",
       {}, 1},
      {"", Fault::Missing, "", {}, 11},
  };
  for (const Case& c : cases) {
    const bool faulty = c.file[0] != 0;
    SCOPED_TRACE(faulty ? std::string(c.file) + " " + filefaults::NameOf(c.fault) : std::string("the next start"));
    std::filesystem::remove_all(P("Data"));
    const std::string path = P(std::string("settings/") + (faulty ? c.file : "DefPgf.pgf"));
    const std::string good = filefaults::Content(path);
    const std::string onDisk = faulty ? filefaults::Inject(path, c.fault) : good;
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        for (const char* button : {"OK", "No"})
          if (const int16_t item = ItemWithText(d, button)) return dialogtest::Click(item);
        return {};
      };
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      RecordInANewExperiment(run, pressed, faulty ? 0 : 1, [&] { sweeps = LastSeriesSamples(kSettle); });
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
      ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
      std::vector<std::string> highlighted;
      for (const auto& l : NotebookCapture::Lines())
        if (l.alert) highlighted.push_back(l.text);
      std::string noted = c.noted;
      if (noted.find("<path>") != std::string::npos) noted.replace(noted.find("<path>"), 6, path);
      int32_t found = 0;
      for (const std::string& l : highlighted) found += l == noted ? 1 : 0;
      if (!noted.empty()) EXPECT_EQ(found, 1) << noted;
      // no other line of the reader's
      int32_t reader = 0;
      for (const std::string& l : highlighted) reader += l.find("Tree") != std::string::npos ? 1 : 0;
      EXPECT_EQ(reader, noted.empty() ? 0 : 1) << ::testing::PrintToString(highlighted);
      ASSERT_EQ(dialogs.size(), c.dialogs.size()) << Dialogs(dialogs);
      for (size_t k = 0; k < dialogs.size(); ++k)
        EXPECT_NE(dialogs[k].find(c.dialogs[k]), std::string::npos) << k << ": " << Dialogs(dialogs);
      ASSERT_EQ(sweeps.size(), static_cast<size_t>(c.sweeps));
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
    const bool written = faulty && c.fault == Fault::Missing && std::string(c.file) == "DefAnal.onl";
    EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing || !faulty || written);
    if (!written) EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
    if (written) EXPECT_FALSE(filefaults::Content(path).empty()) << "the analysis in use written whole";
    filefaults::Restore(path, good);
  }
}

}  // namespace startedfaults
