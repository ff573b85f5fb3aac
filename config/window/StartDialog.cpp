/*
 * Runs the startup window in which amplifier, rack boards, AD/DA interface and version are chosen
 * before the program continues. StartMenu fills the title, builds the dialog, applies a default
 * row and returns with the window shown; from then on the item procedures drive everything.
 * DoSetAmplifier turns a row number into settings, and UpdateButtons goes the other way, deriving
 * radio buttons and lists from those settings through ConfiguredRow, so the settings are the one
 * source of the display. HandleDone initializes the hardware records and starts SecondStage, while
 * HandleQuit ends the program. StimBase::ProgramKind decides which rows and lists exist.
 */
#include "config/window/StartDialog.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace StartDialog {

using namespace DialogTypes;
using Strings::CStr;
using Strings::Str;

DialogRecord Dialog{};
// Must be filled before InitDialog, since FillDialog hands it to the title item.
char Header[128] = {};
// Written by SetAutoDetect and cleared by SetAmplifierBoards when the user picks a definite number
// of boards.
bool AutoDetect = false;
// The rack list toggles bits in this variable directly, with bit n standing for row n + 1.
// GetAmplifierBoards rebuilds it from the settings.
uint16_t RackMarks = 0;
char RackSummary[80] = {};
// May stay null, and HandleDone then skips it. A result of false makes the program quit.
StageProc SecondStage = nullptr;

namespace {

ItemVector items[LastItem + 1] = {};
uint8_t rowOn[18] = {};    // amplifier rows 3..17
uint8_t boardOn[25] = {};  // board radios 19..24
uint8_t activateOn = 0;
uint8_t versionRow = 0;    // version list, position from 0
uint8_t rackRow = 0;       // rack list, position from 0 (row 1 shows the summary)
uint16_t shownMarks = 0;   // the rack list's check marks as last shown

Setup::SettingsRecord& S() { return Setup::Settings; }
uint8_t Kind() { return StimBase::ProgramKind; }
// The program kinds create different items, so a number below LastItem may have no item behind it.
// Code that touches `items` asks here first.
bool Defined(int32_t item) { return items[item] != nullptr && items[item]->kind != KindNotKnown; }

// Converts layout units to screen units by 1.5 with rounding: 12 becomes 18, and 91 becomes 137
// because 136.5 rounds up.
int16_t U(double v) { return static_cast<int16_t>(std::lround(1.5 * v)); }

void Field(int32_t item, uint8_t kind, const char* name, const char* text, int x, int y, int w, int h) {
  ModDialogUt::FillTextField(Dialog, item, kind, CStr::Z(name), true, CStr::Z(text), U(x), U(y), U(w), U(h));
}

// Shown and enabled, or hidden (and disabled).
void SetVisible(int32_t item, bool visible) {
  if (!Defined(item)) return;
  items[item]->visible = visible;
  items[item]->enabled = visible;
  if (!visible) ModDialog::HideItem(Dialog, item);
}

void SetEnabled(int32_t item, bool enabled) {
  if (Defined(item)) items[item]->enabled = enabled;
}

// False when the box was not created, as in the analysis edition, and also while UpdateButtons
// hides it because no board is chosen.
bool ActivateEnabled() { return Defined(kActivate) && items[kActivate]->visible; }

// Rows that may work without an interface.
bool MayWorkWithoutBoard(int32_t row) {
  return Kind() == 2 ? (row == 13 || row == 14) : (row == 11 || row == 12);
}

// `item` is both the dialog item number and the row number that DoSetAmplifier and ConfiguredRow
// work with.
struct Row {
  int32_t item;
  const char* name;
  const char* title;
};
// The order here is the order on screen, from top to bottom; FillDialog moves down 18 units per
// entry.
constexpr Row kAmplRows[] = {
    {3, "Sivr90", "Sivr 90"},         {4, "QOR10Plus", "QOR 10 Plus"},
    {6, "QOR10USB", "QOR 10 USB"},    {8, "QOR10", "QOR 10"},
    {9, "QOR9", "QOR 9"},             {11, "QOR800remote", "QOR 800, remote mode"},
    {12, "QOR800local", "QOR 800, local mode"}, {13, "QOR8remote", "QOR 8, remote mode"},
    {14, "QOR8local", "QOR 8, local mode"},     {15, "TOL8remote", "TOL 8, remote mode"},
    {16, "TOL8local", "TOL 8, local mode"},     {17, "QOR7", "QOR 7 and others"},
};
constexpr Row kPotRows[] = {
    {3, "ZU618USB", "ZU 618 USB"}, {4, "ZU612USB", "ZU 612 USB"},   {5, "ZU610USB", "ZU 610 USB"},
    {6, "ZU340USB", "ZU 340 USB"}, {7, "ZU300USB", "ZU 300 USB"},   {9, "ZU340", "ZU 340"},
    {10, "ZU300", "ZU 300"},       {13, "ZU400remote", "ZU 400, remote mode"},
    {14, "ZU400local", "ZU 400, local mode"}, {17, "ZU285", "ZU 285 and others"},
};

// Positions and last characters both carry meaning. VersionRows refers to the entries by 1-based
// row, the "-" separators included, and SetVersion takes the last character as the version letter.
// Inserting an entry shifts those ranges and the fixed position 23 in UpdateVersion.
const char* const kVersionsAcq[] = {
    "QOR 9 Version A",       "QOR 9 Version B",       "QOR 9 Version C",       "QOR 9 Version D",
    "-",                     "QOR 10 Version E",      "QOR 10 Version F",      "QOR 10 Version I",
    "QOR 10 Version J",      "QOR 10 Version O",      "QOR 10 Version S",      "QOR 10 Version U",
    "-",                     "QOR 10 Plus Version G", "QOR 10 Plus Version M", "QOR 10 Plus Version Q",
    "-",                     "QOR 10 USB Version H",  "QOR 10 USB Version N",  "QOR 10 USB Version R",
    "QOR 10 USB Version T",  "QOR 10 USB Version Y",  "-",                     "Sivr 90 Version A",
};
const char* const kVersionsPot[] = {
    "ZU 310 Version A", "ZU 310 Version C", "ZU 310 Version F", "ZU 310 Version I", "ZU 310 Version L", "-",
    "ZU 390 Version B", "ZU 390 Version D", "ZU 390 Version G", "ZU 390 Version J", "ZU 390 Version M", "-",
    "ZU 340 Version E", "ZU 340 Version H", "ZU 340 Version K", "ZU 340 Version N", "-",
    "ZU 610 Version A", "ZU 612 Version B", "ZU 618 Version C",
};
// The row numbers are used as constants elsewhere: rows 4 to 7 set the first rack, 10 to 14 the
// second, and row 16 is Auto Detect. Row 1 is overwritten with the summary text.
const char* const kRackRows[] = {"selection", "-",        "1. Rack:", "  Single", "  Double", "  Triple",
                                 "  Quadro",  "-",        "2. Rack:", "  empty",  "  Single", "  Double",
                                 "  Triple",  "  Quadro", "-",        "Auto Detect"};

// The version rows (1-based) of the configured amplifier; both sets of kind 2.
void VersionRows(bool bothSets, int32_t (&rows)[8], int32_t& count) {
  // The largest case is ActiveAmpl 4 of kind 2 with both sets: 2 + 3 + 3 rows fill the array of 8
  // exactly. A longer range would be cut off by the test in `add`.
  count = 0;
  auto add = [&](int32_t first, int32_t last) {
    for (int32_t r = first; r <= last && count < 8; ++r) rows[count++] = r;
  };
  const uint8_t a = S().ActiveAmpl;
  const bool two = S().AmplBoards == 2;
  if (Kind() <= 1) {
    switch (a) {
      case 0: add(24, 24); break;
      case 1: add(18, 22); break;
      case 2: add(14, 16); break;
      case 3: add(6, 12); break;
      case 4: add(1, 4); break;
      default: break;
    }
  } else if (Kind() == 2) {
    if (a == 1) {
      if (two || bothSets) add(19, 20);
      if (!two || bothSets) add(18, 18);
    } else if (a == 3) {
      if (two || bothSets) add(15, 16);
      if (!two || bothSets) {
        add(4, 5);
        add(10, 11);
      }
    } else if (a == 4) {
      if (two || bothSets) add(13, 14);
      if (!two || bothSets) {
        add(1, 3);
        add(7, 9);
      }
    }
  }
}

// Besides the detection flag this also resets the rack: the second rack is emptied, and outside
// kind 2 the board count becomes 1. Callers that want another count must store it afterwards.
void SetAutoDetect() {
  if (Kind() == 2) {
    AutoDetect = false;
  } else if (Kind() == 3) {
    AutoDetect = false;
    S().AmplBoards = 1;
  } else {
    AutoDetect = ActivateEnabled() && activateOn != 0;
    S().AmplBoards = 1;
  }
  S().AmplBoard2 = 0;
}

void DefaultADBoard() { S().ADBoard = 3; }
void SetDefaultADBoard() {
  if (StimBase::State.AmplifierKind != 0) DefaultADBoard();
}

void AppendAmplName(int32_t n, Str text) {
  // Any number other than 2, 3 or 4 reads as "Single", 0 included.
  Strings::Concat(text, n == 2 ? "Double" : n == 3 ? "Triple" : n == 4 ? "Quadro" : "Single");
}

// The version is offered only while the interface is not to be activated and the amplifier kind is
// 0 or 3. All rows are disabled first and those of the configured amplifier enabled again, so rows
// of the previous choice do not remain selectable.
void EnableVersion() {
  if (!Defined(kQorVersion)) return;
  const bool show = activateOn == 0 && (StimBase::State.AmplifierKind == 0 || StimBase::State.AmplifierKind == 3);
  SetVisible(kQorVersion, show);
  if (!show) return;
  const int32_t n = items[kQorVersion]->part.list.entryCount;
  for (int32_t r = 1; r <= n; ++r) ModDialogUt::EnableItemInList(Dialog, kQorVersion, static_cast<int16_t>(r), false);
  int32_t rows[8];
  int32_t count = 0;
  VersionRows(false, rows, count);
  for (int32_t i = 0; i < count; ++i)
    ModDialogUt::EnableItemInList(Dialog, kQorVersion, static_cast<int16_t>(rows[i]), true);
}

// In layout units; InitDialog scales it, so 318 becomes 477.
int32_t ComputeHeight() { return Kind() == 2 ? 210 : Kind() == 3 ? 158 : 318; }

void FillDialog() {
  const uint8_t kind = Kind();
  Field(kTitle, KindText, "Title", Header, 12, 22, 262, 16);
  // The vertical positions hold for kinds 0 and 1, and the two smaller layouts replace them. They
  // must fit ComputeHeight: the buttons at 311 with a height of 16 are drawn against a window
  // height of 318.
  int y20 = 143, y19 = 190, y23 = 208, y26 = 224, y25 = 269, y27 = 284, yButtons = 311;
  if (kind == 2) {
    y20 = 71, y19 = 118, y23 = 136, y26 = 152, y25 = 161, y27 = 176, yButtons = 203;
  } else if (kind == 3) {
    y20 = 44, y19 = 91, y23 = 109, y26 = 125, y25 = 62, y27 = 0, yButtons = 151;
  }
  if (kind <= 1) {
    int y = 44;
    for (const Row& r : kAmplRows) {
      // Rows 4 to 9 are narrowed to 88 units and end at 100, which leaves room for the rack list
      // that starts at 104.
      const int w = r.item == 3 ? 262 : r.item <= 9 ? 88 : 158;
      Field(r.item, KindRadioButton, r.name, r.title, 12, y, w, 16);
      y += 18;
    }
    Field(kAmplBoards, KindList, "AmplBoards", "", 104, 87, 150, 12);
  } else if (kind == 2) {
    const struct {
      int32_t item;
      int x, y;
    } grid[] = {{5, 12, 44}, {4, 91, 44}, {3, 170, 44}, {7, 12, 62}, {6, 91, 62}, {10, 12, 80}, {9, 91, 80}};
    for (const auto& g : grid) {
      for (const Row& r : kPotRows)
        if (r.item == g.item) Field(r.item, KindRadioButton, r.name, r.title, g.x, g.y, 79, 16);
    }
    int y = 98;
    for (int32_t item : {13, 14, 17}) {
      for (const Row& r : kPotRows)
        if (r.item == item) Field(r.item, KindRadioButton, r.name, r.title, 12, y, 158, 16);
      y += 18;
    }
  }
  Field(kVrl16, KindRadioButton, "VRL16", "VRL-16", 178, y20, 96, 16);
  Field(kVrl18, KindRadioButton, "VRL18", "VRL-18", 178, y20 + 18, 96, 16);
  Field(kVrl1600, KindRadioButton, "VRL1600", "VRL-1600", 178, y20 + 36, 96, 16);
  Field(kMdk1600, KindRadioButton, "MDK1600", "MDK 1600", 178, y19, 96, 11);
  Field(kMdk88, KindRadioButton, "MDK88", "MDK 8+8", 178, y23, 96, 16);
  if (StimBase::AmplOnly) {
    Field(kNoADBoard, KindRadioButton, "NoADBoard", "No AD-Board", 178, y23 + 18, 96, 16);
    // The extra button takes the place where the bus list would stand, so the list moves down by
    // one row.
    y26 += 18;
  }
  // The analysis program has no interface to activate: without the box the
  // racks are configured rather than detected, and the versions offered.
  if (!StimBase::State.AnalysisEdition)
    Field(kActivate, KindCheckBox, "Activate", "Activate AD/DA-board", 12, y25, 158, 16);
  Field(kBusType, KindList, "BusType", "", 179, y26, 94, 12);
  if (kind <= 2) Field(kQorVersion, KindList, "QorVersion", "", 16, y27, 150, 10);
  Field(kQuit, KindButton, "Quit", "Quit", 16, yButtons, 88, 16);
  Field(kContinue, KindButton, "Continue", "Continue", 182, yButtons, 88, 16);
  if (Defined(kTitle)) items[kTitle]->backColor = RGBColor{S().WBackRGB.red, S().WBackRGB.green, S().WBackRGB.blue};
}

void CreateMenus() {
  if (Defined(kAmplBoards)) {
    ModDialogUt::CreateMenuList(Dialog, kAmplBoards, "");
    // Kind 1 gets 14 rows and so lacks the separator and "Auto Detect"; GetAmplifierBoards
    // therefore checks the entry count before it enables a row.
    const int32_t rows = Kind() == 1 ? 14 : 16;
    for (int32_t r = 0; r < rows; ++r) ModDialogUt::AddListItem(Dialog, kAmplBoards, CStr::Z(kRackRows[r]));
  }
  ModDialogUt::CreateMenuList(Dialog, kBusType, "");
  // Rows 1 to 3 belong to one bus type and rows 4 to 6 to the other, with board numbers 0 to 2 in
  // each. UpdateButtons relies on the same split.
  for (int32_t i = 0; i < 6; ++i) {
    char text[40];
    SetupDialog::BoardText(Str(text, sizeof text), i % 3, i > 2);
    ModDialogUt::AddListItem(Dialog, kBusType, CStr(text, sizeof text));
  }
  if (Defined(kQorVersion)) {
    ModDialogUt::CreateMenuList(Dialog, kQorVersion, "");
    if (Kind() == 2) {
      for (const char* v : kVersionsPot) ModDialogUt::AddListItem(Dialog, kQorVersion, CStr::Z(v));
    } else {
      for (const char* v : kVersionsAcq) ModDialogUt::AddListItem(Dialog, kQorVersion, CStr::Z(v));
    }
  }
}

// "MDK 1600" is a second name of the interface "VRL-1600" stands for: its
// text under that button, where the other board names stand, and no circle.
void DrawBoardLabel(int32_t item) { ModDialog::DrawNewText(item, 16); }

void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kContinue, nullptr, &HandleDone, nullptr);
  // Character 13 is the carriage return, so the Return key continues.
  ModDialogUt::SetCommandKey(Dialog, kContinue, KeyCharacter, 13, 0, true, true);
  ModDialogUt::FillProcField(Dialog, kQuit, nullptr, &HandleQuit, nullptr);
  // All amplifier rows share one procedure, which asks the dialog for the active item to learn
  // which row was chosen.
  for (int32_t i = 3; i <= 17; ++i)
    if (Defined(i)) ModDialogUt::FillProcField(Dialog, i, &rowOn[i], &SetAmplifier, nullptr);
  if (Defined(kAmplBoards)) {
    ModDialogUt::FillProcField(Dialog, kAmplBoards, &rackRow, &SetAmplifierBoards, &GetAmplifierBoards);
    // Every row carries a check mark of its own: bit n marks row n + 1.
    items[kAmplBoards]->part.list.firstToggle = 1;
    items[kAmplBoards]->part.list.toggleSet = &RackMarks;
  }
  for (int32_t i = kMdk1600; i <= kNoADBoard; ++i)
    if (Defined(i)) ModDialogUt::FillProcField(Dialog, i, &boardOn[i], &SetADBoard, nullptr);
  if (Defined(kMdk1600)) items[kMdk1600]->drawProc = &DrawBoardLabel;
  if (Defined(kActivate)) ModDialogUt::FillProcField(Dialog, kActivate, &activateOn, &ActivateAD, nullptr);
  // The list writes the board number straight into the settings and has no procedure, so choosing
  // a bus entry recomputes nothing else in the window.
  ModDialogUt::FillProcField(Dialog, kBusType, &S().ADBoardNo, nullptr, nullptr);
  if (Defined(kQorVersion)) ModDialogUt::FillProcField(Dialog, kQorVersion, &versionRow, &SetVersion, &UpdateVersion);
}

// FillProcs must follow Initialize, because it binds only items that Defined accepts and these
// come from FillDialog. A failure of either preparation returns false before any procedure is
// bound.
bool InitDialog() {
  ModDialogUt::ClearRecord(Dialog);
  const int32_t height = U(ComputeHeight());
  if (!ModDialogUt::InitializeRecord(Dialog, items, false, false, "Startup Selection", "Startup", S().DialogFont,
                                     U(S().DialogFontSize), LastItem, 60, static_cast<int16_t>(60 + height), 429,
                                     static_cast<int16_t>(height), 0))
    return false;
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, false, false, false, false, ""))
    return false;
  FillProcs();
  ModDialog::StoreAndAlert(Dialog, "Startup");
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

int32_t ConfiguredRow() {
  // The inverse of DoSetAmplifier: finds the row whose button matches the settings. For kind 2 the
  // board count separates rows that share ActiveAmpl, so value 3 is row 6 with two boards and row
  // 7 otherwise. Unknown values fall back to row 10 or 9, and kind 3 is fixed at 17.
  const uint8_t a = S().ActiveAmpl;
  const char v = S().AmplVersion;
  if (Kind() == 3) return 17;
  if (Kind() == 2) {
    switch (a) {
      case 1: return S().AmplBoards == 1 ? 5 : v == 'C' ? 3 : 4;
      case 3: return S().AmplBoards == 2 ? 6 : 7;
      case 4: return S().AmplBoards == 2 ? 9 : 10;
      case 5: return 13;
      case 6: return 14;
      case 7: return 17;
      default: return 10;
    }
  }
  const bool model800 = StimBase::State.AmplifierKind == 2;
  switch (a) {
    case 0: return 3;
    case 1: return 6;
    case 2: return 4;
    case 3: return 8;
    case 4: return 9;
    // Three models share values 5 and 6, so the amplifier kind is tested before the version
    // letter. Value 6 with version 'D' is row 16 unless the kind is 2, which makes it row 12.
    case 5: return model800 ? 11 : v == 'D' ? 15 : 13;
    case 6: return model800 ? 12 : v == 'D' ? 16 : 14;
    case 7: return 17;
    default: return 9;
  }
}

// Limits each rack by itself and adds them up again. With ActiveAmpl 4, 6 boards in total and 2 of
// them in the second rack, the first is cut from 4 to 3, the second to 0, and the total becomes 3.
void CheckAmplifierBoards() {
  if (Kind() > 1) return;
  const int32_t max1 = StimBase::State.AmplifierKind != 0 ? 1 : S().ActiveAmpl == 4 ? 3 : 4;
  const int32_t max2 = S().ActiveAmpl == 1 || S().ActiveAmpl == 3 ? 4 : 0;
  // Taken before AmplBoard2 is limited; otherwise boards removed from the second rack would be
  // counted as part of the first.
  const int32_t first = std::min<int32_t>(max1, S().AmplBoards - S().AmplBoard2);
  S().AmplBoard2 = static_cast<int16_t>(std::min<int32_t>(S().AmplBoard2, max2));
  S().AmplBoards = static_cast<int16_t>(first + S().AmplBoard2);
}

// Writes the settings of a row. For kinds 0 and 1, default version and board count are stored when
// the amplifier changes, so choosing the same row again mostly keeps what the user set. For kind 2
// the table values are written each time.
void DoSetAmplifier(int32_t row) {
  Setup::SettingsRecord& s = S();
  s.Qor10Quadro = false;
  // The former values are read before the switch, as its branches overwrite them and then compare
  // against them.
  const uint8_t was = s.ActiveAmpl;
  const char wasVersion = s.AmplVersion;
  const uint8_t wasKind = StimBase::State.AmplifierKind;
  const uint8_t kind = Kind();
  if (kind <= 1) {
    const bool was56 = was == 5 || was == 6;
    switch (row) {
      case 3:
        if (was != 0) {
          SetAutoDetect();
          s.AmplVersion = 'A';
        }
        s.ActiveAmpl = 0;
        s.ADBoard = 3;
        s.AmplBoards = 1;
        break;
      case 4:
        if (was != 2) {
          SetAutoDetect();
          s.AmplBoards = 1;
          s.AmplVersion = 'Q';
        }
        s.ActiveAmpl = 2;
        s.ADBoard = 1;
        break;
      case 6:
        if (was != 1) {
          SetAutoDetect();
          s.AmplBoards = 1;
          s.AmplVersion = 'T';
        }
        s.ActiveAmpl = 1;
        s.ADBoard = 3;
        break;
      case 8:
        if (was != 3) {
          SetAutoDetect();
          s.AmplVersion = 'U';
          s.AmplBoards = 1;
        }
        s.ActiveAmpl = 3;
        s.ADBoard = 2;
        break;
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
      case 16: {
        // The model-8 line and the model 800, remote (odd rows) or local: a
        // choice of the same model keeps its version and interface.
        const bool sameModel = row <= 12   ? was56 && wasKind == 2
                               : row <= 14 ? was56 && wasVersion <= 'B'
                                           : was56 && wasVersion == 'D';
        if (!sameModel) {
          SetAutoDetect();
          SetDefaultADBoard();
          s.AmplVersion = row <= 12 ? 'C' : row <= 14 ? 'B' : 'D';
        }
        s.AmplBoards = 1;
        // The odd rows 11, 13 and 15 are the remote modes and give 5; the even ones are the local
        // modes and give 6.
        s.ActiveAmpl = row % 2 == 1 ? 5 : 6;
        break;
      }
      case 17:
        if (was != 7) {
          SetAutoDetect();
          SetDefaultADBoard();
        }
        s.AmplVersion = 0;
        s.AmplBoards = 1;
        s.ActiveAmpl = 7;
        break;
      default:  // 9 and any other: Qor 9
        if (was != 4) {
          SetAutoDetect();
          s.AmplVersion = 'D';
          s.AmplBoards = 1;
        }
        s.ActiveAmpl = 4;
        s.ADBoard = 0;
        break;
    }
  } else if (kind == 2) {
    struct PotRow {
      int32_t row;
      uint8_t ampl;
      int8_t board;  // -1: SetDefaultADBoard
      int16_t boards;
      char version;
    };
    static constexpr PotRow kPot[] = {{3, 1, 3, 2, 'C'}, {4, 1, 3, 2, 'B'},  {5, 1, 3, 1, 'A'},  {6, 3, 3, 2, 'N'},
                                      {7, 3, 3, 1, 'L'}, {9, 4, 0, 2, 'H'},  {10, 4, 0, 1, 'F'}, {13, 5, -1, 1, 0},
                                      {14, 6, -1, 1, 0}, {17, 7, -1, 1, 0}};
    // Row 10 is the default when no table row matches; the index must be adapted if rows are
    // inserted before it.
    const PotRow* chosen = &kPot[6];
    for (const PotRow& p : kPot)
      if (p.row == row) chosen = &p;
    if (chosen->board < 0) SetDefaultADBoard();
    else s.ADBoard = static_cast<uint8_t>(chosen->board);
    s.ActiveAmpl = chosen->ampl;
    s.AmplBoards = chosen->boards;
    s.AmplVersion = chosen->version;
  }
  // Having no board survives only on the rows that can work without one. Moving from such a row to
  // another puts board 3 in its place.
  if (kind <= 2 && s.ADBoard == SetupFile::NoBoard && !MayWorkWithoutBoard(row)) s.ADBoard = 3;
  // Comes before CheckAmplifierBoards, whose limit for the first rack depends on the amplifier
  // kind.
  Amplifier::ActiveAmplToAmplKind();
  CheckAmplifierBoards();
  if (Dialog.open && Defined(kAmplBoards)) ModDialog::UpdateItem(Dialog, kAmplBoards);
}

// Brings the whole window in line with the settings. The row argument is ignored, because the row
// is worked out from the settings; `apply` runs DoSetAmplifier on that row once more, and `redraw`
// is left off while the window is not yet shown.
void UpdateButtons(int32_t /*row*/, bool apply, bool redraw) {
  const int32_t row = ConfiguredRow();
  if (apply) DoSetAmplifier(row);
  for (int32_t i = 3; i <= 17; ++i) rowOn[i] = i == row ? 1 : 0;
  const uint8_t amplKind = StimBase::State.AmplifierKind;
  // With amplifier kinds 0 and 3 the interface follows from the amplifier, so the user cannot
  // choose it.
  for (int32_t i = kMdk1600; i <= kMdk88; ++i) SetEnabled(i, amplKind != 0 && amplKind != 3);
  // All marks are cleared before one is set, so exactly one interface button is on. The "MDK 1600"
  // label gets no mark, as board 2 is shown on "VRL-1600".
  for (uint8_t& b : boardOn) b = 0;
  switch (S().ADBoard) {
    case 0: boardOn[kVrl16] = 1; break;
    case 1: boardOn[kVrl18] = 1; break;
    case 2: boardOn[kVrl1600] = 1; break;
    case 3: boardOn[kMdk88] = 1; break;
    default: boardOn[kNoADBoard] = 1; break;
  }
  const bool withoutBoard = MayWorkWithoutBoard(row);
  SetVisible(kNoADBoard, withoutBoard);
  const bool board = S().ADBoard != SetupFile::NoBoard;
  // Hiding the box also makes ActivateEnabled false, so the next SetAutoDetect switches automatic
  // detection off for kinds 0 and 1.
  SetVisible(kActivate, board);
  SetVisible(kBusType, board && Kind() != 1);
  bool pci = false, usb = false;
  SetupDialog::GetBusTypes(S().ADBoard, S().ADBoardNo, pci, usb);
  for (int32_t i = 0; i < 6; ++i) {
    char text[40];
    SetupDialog::BoardText(Str(text, sizeof text), i % 3, i > 2);
    ModDialogUt::ChangeListText(Dialog, kBusType, static_cast<int16_t>(i + 1), CStr(text, sizeof text));
    ModDialogUt::EnableItemInList(Dialog, kBusType, static_cast<int16_t>(i + 1), i < 3 ? pci : usb);
  }
  EnableVersion();
  if (redraw) {
    ModDialog::ForceUpdate(Dialog);
    ModDialog::Update(Dialog);
  }
}

void SetAmplifier() {
  const int32_t row = ModDialog::GetActiveItem(Dialog);
  DoSetAmplifier(row);
  UpdateButtons(row, true, true);
}

// Rebuilds marks, enabled rows and summary from the settings. It returns early while the list is
// browsed, so that the list does not change under the mouse.
void GetAmplifierBoards() {
  if (!Defined(kAmplBoards) || ModDialog::GetSelectionMode() == 1) return;
  const bool enabled = StimBase::State.AmplifierKind == 0;
  items[kAmplBoards]->enabled = enabled;
  Str summary(RackSummary, sizeof RackSummary);
  Strings::Clear(summary);
  const int32_t count = items[kAmplBoards]->part.list.entryCount;
  auto enable = [&](int32_t r, bool on) {
    if (r <= count) ModDialogUt::EnableItemInList(Dialog, kAmplBoards, static_cast<int16_t>(r), on);
  };
  if (AutoDetect) {
    RackMarks = 1u << 15;
    Strings::Assign(summary, "Boards: Auto Detect");
    for (int32_t r = 3; r <= 14; ++r) enable(r, false);
  } else {
    const int32_t first = S().AmplBoards - S().AmplBoard2;
    // A first rack of n boards is row n + 3, so its bit is n + 2. With 5 boards, 2 of them in the
    // second rack, the first holds 3: bit 5 marks row 6, and bit 2 + 9 = 11 marks row 12.
    RackMarks = static_cast<uint16_t>(1u << std::clamp(first + 2, 0, 15));
    if (S().AmplBoard2 <= 0) Strings::Assign(summary, "Boards: ");
    if (enabled) {
      char name[32];
      Amplifier::ToAmplifierName(S().ActiveAmpl, S().AmplVersion, Str(name, sizeof name));
      Strings::Concat(summary, CStr(name, sizeof name));
      Strings::Concat(summary, "/");
    }
    AppendAmplName(first, summary);
    if (S().AmplBoard2 <= 0) {
      RackMarks = static_cast<uint16_t>(RackMarks | (1u << 9));
    } else {
      RackMarks = static_cast<uint16_t>(RackMarks | (1u << std::clamp(S().AmplBoard2 + 9, 0, 15)));
      Strings::Concat(summary, " + ");
      AppendAmplName(S().AmplBoard2, summary);
    }
    for (int32_t r = 3; r <= 6; ++r) enable(r, true);
    // Row 7 stands for four boards, more than CheckAmplifierBoards allows for ActiveAmpl 4. The
    // second rack rows below follow its other limit in the same way.
    enable(7, S().ActiveAmpl != 4);
    for (int32_t r = 9; r <= 14; ++r) enable(r, S().ActiveAmpl == 1 || S().ActiveAmpl == 3);
  }
  enable(16, AutoDetect);
  ModDialogUt::ChangeListText(Dialog, kAmplBoards, 1, summary);
  rackRow = 0;
  // Remembered as the baseline from which SetAmplifierBoards finds the mark that a choice has
  // added.
  shownMarks = RackMarks;
}

void SetAmplifierBoards() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode == 1 || mode == 2) return;  // still choosing, or nothing chosen
  int32_t first = S().AmplBoards - S().AmplBoard2;
  int32_t second = S().AmplBoard2;
  if (StimBase::State.AmplifierKind != 0) {
    SetAutoDetect();
    first = 1;
    second = 0;
  } else {
    // The chosen row is the check mark the choice added; the marks are
    // rebuilt from the racks below.
    const uint16_t added = static_cast<uint16_t>(RackMarks & ~shownMarks);
    int32_t row = 0;
    for (int32_t bit = 0; bit < 16 && row == 0; ++bit) {
      if ((added >> bit) & 1u) row = bit + 1;
    }
    RackMarks = shownMarks;
    rackRow = 0;  // the list shows the summary again
    if (row >= 4 && row <= 7) {
      first = row - 3;
      AutoDetect = false;
    } else if (row == 10) {
      second = 0;
    } else if (row >= 11 && row <= 14) {
      second = row - 10;
      AutoDetect = false;
    } else if (row == 16) {
      SetAutoDetect();
      first = 1;
      second = 0;
    }
  }
  S().AmplBoard2 = static_cast<int16_t>(second);
  S().AmplBoards = static_cast<int16_t>(first + second);
  // The limits are applied before the list is rebuilt, so the marks and the summary show the
  // counts that were really stored.
  CheckAmplifierBoards();
  GetAmplifierBoards();
  if (Dialog.open) ModDialog::UpdateItem(Dialog, kAmplBoards);
}

void SetADBoard() {
  switch (ModDialog::GetActiveItem(Dialog)) {
    // Both names stand for the same interface, so either one stores board 2.
    case kMdk1600:
    case kVrl1600: S().ADBoard = 2; break;
    case kVrl16: S().ADBoard = 0; break;
    case kVrl18: S().ADBoard = 1; break;
    case kMdk88: S().ADBoard = 3; break;
    case kNoADBoard: S().ADBoard = 4; break;
    default: break;
  }
  // `apply` is false, so the board just chosen does not pass through DoSetAmplifier, which can
  // replace it.
  UpdateButtons(0, false, true);
}

// The box decides about detection, which returns the rack to a single board, and also about the
// version list, which EnableVersion shows only while the box is off.
void ActivateAD() {
  SetAutoDetect();
  UpdateButtons(0, false, true);
}

// Takes the version from the end of the row's text: "QOR 10 Version U" gives 'U', and a separator
// counts as 'A'. For kind 2 the text also tells the amplifier, so the matching row is applied too,
// though not while the list is still browsed.
void SetVersion() {
  if (!Defined(kQorVersion)) return;
  char text[80];
  ModDialogUt::GetListText(Dialog, kQorVersion, static_cast<int16_t>(versionRow + 1), Str(text, sizeof text));
  const int32_t n = Strings::Length(CStr(text, sizeof text));
  char letter = n > 0 ? text[n - 1] : 'A';
  if (letter == '-') letter = 'A';
  if (Kind() == 2 && ModDialog::GetSelectionMode() != 1) {
    const std::string_view t(text, static_cast<size_t>(n));
    int32_t row = 0;
    if (t.rfind("ZU 310", 0) == 0 || t.rfind("ZU 390", 0) == 0) {
      // The same names cover two amplifiers, and the letter separates them: A, B, C, D, F and G
      // lead to row 10, the others (I, J, L and M) to row 7.
      row = std::string_view("ABCDFG").find(letter) != std::string_view::npos ? 10 : 7;
    } else if (t.rfind("ZU 340", 0) == 0) {
      row = letter == 'E' || letter == 'H' ? 9 : 6;
    } else if (t.rfind("ZU 610", 0) == 0) {
      row = 5;
    } else if (t.rfind("ZU 612", 0) == 0) {
      row = 4;
    } else if (t.rfind("ZU 618", 0) == 0) {
      row = 3;
    }
    if (row != 0) {
      DoSetAmplifier(row);
      UpdateButtons(row, false, true);
    }
  }
  // Must follow DoSetAmplifier, which stores the default letter of its row: choosing "ZU 310
  // Version A" first sets 'F' and here becomes 'A'.
  S().AmplVersion = Kind() == 3 ? 0 : letter;
  UpdateVersion();
}

// Finds the list position for the stored letter among the rows of the configured amplifier.
// ActiveAmpl 3 with 'U' matches row 12 in kinds 0 and 1 and gives position 11. Without a letter or
// a match the list stands at its first row.
void UpdateVersion() {
  if (!Defined(kQorVersion)) return;
  versionRow = 0;
  const char v = S().AmplVersion;
  if (v == 0) return;
  if (Kind() <= 1 && S().ActiveAmpl == 0) {
    versionRow = 23;
    return;
  }
  int32_t rows[8];
  int32_t count = 0;
  // Both sets are searched, so the letter is found even when the board count belongs to the other
  // set.
  VersionRows(true, rows, count);
  for (int32_t i = 0; i < count; ++i) {
    char text[80];
    ModDialogUt::GetListText(Dialog, kQorVersion, static_cast<int16_t>(rows[i]), Str(text, sizeof text));
    const int32_t n = Strings::Length(CStr(text, sizeof text));
    if (n > 0 && text[n - 1] == v) {
      versionRow = static_cast<uint8_t>(rows[i] - 1);
      return;
    }
  }
}

// Completes the settings before anything is initialized from them: hardware flags, a replacement
// for a missing amplifier and the windows to show. The dialog is then hidden, the AD/DA and
// parameter records are set up, and SecondStage runs last because it builds on them.
void HandleDone() {
  Setup::SettingsRecord& s = S();
  // The second stage drives the amplifier and the interface unless the
  // user switched the interface off here or chose none.
  StimBase::StateRecord& state = StimBase::State;
  state.HardwareOff = activateOn == 0;
  // Kind 3 arrives here without an amplifier, since DoSetAmplifier has no row for it; ActiveAmpl
  // then becomes 1.
  if (s.ActiveAmpl == SetupFile::NoAmplifier) {
    s.ActiveAmpl = 1;
    StimBase::State.AmplifierKind = 0;
  }
  if (StimBase::AmplOnly) {
    s.ProtShow = s.TreeShow = s.OnlineShow = s.Graph1Show = s.Graph2Show = s.BackgroundEnabled = false;
    s.AmplShow = s.ActiveAmpl < 7;
  }
  if (s.ADBoard == SetupFile::NoBoard) {
    // Overrides the flag taken from the check box above: without a board the hardware stays off.
    state.HardwareOff = true;
    state.NoBoard = true;
    s.OsciShow = false;
    s.TermWasVisible = false;
  }
  ModDialog::Hide(Dialog);
  MacEnv::MarkLogo(static_cast<char>(100));
  SetupProcs::InitAdcAndDac(true);
  SetupProcs::InitParams(false);
  SetupProcs::InitIORec();
  if (SecondStage != nullptr && !SecondStage()) {
    StimBase::State.ProgramStatus = StimBase::StatusQuit;
    ModDialogLoop::Terminate();
  }
  // Set even when the second stage failed; the quit is then carried by ProgramStatus, not by
  // `cancelled`.
  Dialog.done = true;
  Dialog.cancelled = false;
}

void HandleQuit() {
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  Dialog.done = true;
  Dialog.cancelled = true;
  ModDialog::Hide(Dialog);
  MacEnv::Terminate();
}

// Returns as soon as the window is shown; the rest happens in HandleDone or HandleQuit. When the
// dialog cannot be built, the program is told to end and the result is false.
bool StartMenu() {
  ModuleInit();
  switch (Kind()) {
    case 2: Strings::Assign(Header, "Select Potentiostat or AD/DA-board to use:"); break;
    case 3:
      Strings::Assign(Header, "Select AD/DA-board to use:");
      S().ADBoard = 3;
      break;
    default: Strings::Assign(Header, "Select Amplifier and AD/DA-board to use:"); break;
  }
  const int32_t defaultRow = Kind() == 2 ? 7 : Kind() == 3 ? 17 : 6;
  if (!InitDialog()) {
    // Without this window no hardware can be chosen: the program ends.
    Alert::OK("Could not create the Startup Selection dialog.");
    StimBase::State.ProgramStatus = StimBase::StatusQuit;
    MacEnv::Terminate();
    return false;
  }
  // Set after InitDialog, because the check box must exist, and before DoSetAmplifier, because
  // SetAutoDetect reads it.
  activateOn = ActivateEnabled() && !StimBase::State.HardwareOff ? 1 : 0;
  // Clearing the amplifier makes the default row count as a change, so DoSetAmplifier stores its
  // version and board count instead of keeping those from the loaded settings.
  S().ActiveAmpl = SetupFile::NoAmplifier;
  DoSetAmplifier(defaultRow);
  // Needed for kinds 2 and 3, whose path through DoSetAmplifier does not call it; it empties the
  // second rack.
  SetAutoDetect();
  UpdateButtons(defaultRow, true, false);
  GetAmplifierBoards();
  UpdateVersion();
  ModDialog::Show(Dialog);
  ModDialog::Update(Dialog);
  StimBase::FirstDialogPtr = &Dialog;
  return true;
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set first, so that a call arriving here during the other modules' initialization does not
  // start it again.
  done = true;
  Setup::ModuleInit();
  SetupProcs::ModuleInit();
  SetupDialog::ModuleInit();
}

}  // namespace StartDialog
