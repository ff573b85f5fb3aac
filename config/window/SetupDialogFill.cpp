/*
 * Lays out the controls of the Configuration window's seven panes and fills their menu lists, both
 * according to the program kind. InitDialog hands FillDialog and CreateMenuLists to
 * ModDialog::Initialize and prepares the panes only if that succeeds. Layout and list code meet
 * only through item numbers: HardwarePane places item 31, while CreateMenuLists and EnableSerial
 * address the same 31. The pane functions share the running position x and y, which the row
 * helpers advance, so the order of calls is the order of rows. UpdateQorLists and EnableSerial
 * later change entries by their position in a list, so the order of entries matters too.
 */
#include "config/window/SetupDialogFill.h"

#include <string>

#include "acquisition/devices/SoundDevices.h"
#include "base/Decode.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupPanes.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "lab/serial/SerialDialog.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace SetupDialogFill {

using namespace DialogTypes;
using SetupDialogBase::Dialog;
using Strings::CStr;
using Strings::Str;

namespace {

// Base items of the parameter rows whose source list ends with an entry naming the amplifier.
// CreateMenuLists adds that entry for these bases and UpdateQorLists renames it for the same ones,
// so both must keep using this one table.
constexpr int32_t kAmplFedBases[] = {148, 156, 160, 168, 164, 172};

// Returns a reference, not a copy: ActivateDacFactors writes through it straight into the global
// settings.
Setup::SettingsRecord& S() { return Setup::Settings; }
// The layout branches on this value: 0 is the acquisition edition, 1 the analysis edition, 2 gets
// the ZU amplifier list, and 3 gets no amplifier list at all.
uint8_t Kind() { return StimBase::ProgramKind; }
bool AnalysisEdition() { return Kind() == 1; }

// The running row of the layout.
int16_t x = 0, y = 0;

// Callers test the result for null before they adjust a field of the item.
DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }

// Places a control with the look that FillTextField gives it. The coordinates are computed as int
// and narrowed to int16_t here, so callers can do plain arithmetic on x and y.
void TextField(int32_t item, uint8_t kind, const std::string& id, const std::string& title, int left, int bottom,
               int width, int height) {
  ModDialogUt::FillTextField(Dialog, item, kind, CStr::Of(id), true, CStr::Of(title), static_cast<int16_t>(left),
                             static_cast<int16_t>(bottom), static_cast<int16_t>(width), static_cast<int16_t>(height));
  // FillTextField is passed no alignment, so drag fields get theirs afterwards; setting it before
  // the call would risk being overwritten.
  if (kind == KindDrag && It(item) != nullptr) It(item)->alignment = 1;
}

// The variant for controls that need their own margin, base line, style or alignment. Font size
// and background colour are read from the settings at the moment of filling, so a later change of
// either needs the item filled again or recoloured.
void ItemField(int32_t item, uint8_t kind, const std::string& id, const std::string& title, int left, int bottom,
               int width, int height, int margin, int base, uint8_t style, uint8_t alignment) {
  const Setup::RGB& c = S().WBackRGB;
  ModDialogUt::FillItemField(Dialog, item, kind, CStr::Of(id), true, CStr::Of(title), static_cast<int16_t>(left),
                             static_cast<int16_t>(bottom), static_cast<int16_t>(width), static_cast<int16_t>(height),
                             static_cast<int16_t>(margin), static_cast<int16_t>(base), S().DialogFontSize, style,
                             alignment, false, static_cast<int16_t>(c.red), static_cast<int16_t>(c.green),
                             static_cast<int16_t>(c.blue));
}

// A label's ID is that of its control plus "H", as in "MinWait" and "MinWaitH". It does not move
// the row, because the control still has to go on the same line.
void Label(int32_t item, const std::string& id, const std::string& title, int wt) {
  TextField(item, KindText, id + "H", title, x, y + 2, wt, 17);
}

// One row of label and drag field. With x = 10, wt = 132 and wc = 80 the field starts at 142 and
// is 78 wide, since wc includes a gap of 2; the next row begins 16 further on.
void DragAndTitle(int32_t label, int32_t drag, const std::string& id, const std::string& title, int wt, int wc) {
  Label(label, id, title, wt);
  TextField(drag, KindDrag, id, "", x + wt, y, wc - 2, 14);
  y = static_cast<int16_t>(y + 16);
}

// The label takes its ID from the first control only. secondLeft is an absolute position, not an
// offset from x; left at -1, the second field follows the first with a gap of 2. For x = 10, wt =
// 132 and w1 = 18 the fields start at 142 and 162.
void TwoDragAndTitle(int32_t label, int32_t d1, const std::string& id1, int32_t d2, const std::string& id2,
                     const std::string& title, int wt, int w1, int w2, int secondLeft = -1) {
  Label(label, id1, title, wt);
  TextField(d1, KindDrag, id1, "", x + wt, y, w1, 14);
  TextField(d2, KindDrag, id2, "", secondLeft >= 0 ? secondLeft : x + wt + w1 + 2, y, w2, 14);
  y = static_cast<int16_t>(y + 16);
}

// Same geometry as DragAndTitle, so list rows and drag rows given the same wt and wc line up in
// one column.
void ListAndTitle(int32_t label, int32_t list, const std::string& id, const std::string& title, int wt, int wc) {
  Label(label, id, title, wt);
  TextField(list, KindList, id, "", x + wt, y, wc - 2, 14);
  y = static_cast<int16_t>(y + 16);
}

// Checkbox rows advance by 15, one less than the rows of lists and drag fields. The top edge is
// shifted after filling, as TextField itself sets the whole rectangle.
void Checkbox(int32_t item, const std::string& id, const std::string& title, int w) {
  TextField(item, KindCheckBox, id, title, x, y, w, 14);
  if (It(item) != nullptr) It(item)->rect.top = static_cast<int16_t>(It(item)->rect.top - 1);
  y = static_cast<int16_t>(y + 15);
}

// w1 is both the width of the first box and the offset of the second, so rows that share a w1 form
// two columns: with x = 10 and w1 = 114 the second box starts at 124.
void TwoCheckboxes(int32_t i1, const std::string& id1, const std::string& t1, int w1, int32_t i2,
                   const std::string& id2, const std::string& t2, int w2) {
  TextField(i1, KindCheckBox, id1, t1, x, y, w1, 14);
  TextField(i2, KindCheckBox, id2, t2, x + w1, y, w2, 14);
  for (int32_t i : {i1, i2})
    if (It(i) != nullptr) It(i)->rect.top = static_cast<int16_t>(It(i)->rect.top - 1);
  y = static_cast<int16_t>(y + 15);
}

// The button starts one unit left of x + wt, and the row advances by 17. A caller that wants
// something beside the button must save y before the call, as FilesPane does.
void PathAndTitle(int32_t label, int32_t path, const std::string& id, const std::string& title, uint8_t style, int wt,
                  int wp) {
  TextField(label, KindText, id + "H", title, x, y + 1, wt, 16);
  ItemField(path, KindButton, id, "", x + wt - 1, y, wp, 16, 5, 12, style, 0);
  y = static_cast<int16_t>(y + 17);
}

// Builds one parameter row from consecutive items: b is the show checkbox, b + 1 the source list,
// b + 2 the value and b + 3 the scale button. Bases must therefore lie at least 4 apart, and
// SourceList relies on the list being b + 1.
void ParamFields(int32_t b, const std::string& stem, const std::string& title) {
  // Bases 192 to 228 in steps of 4 are the ten user rows. They carry an editable name and unit
  // instead of a fixed checkbox title.
  const bool user = b >= 192 && b <= 228;
  if (b < 232 || Kind() == 2) {
    TextField(b + 2, KindDrag, stem + "Value", "", x + 100, y, 80, 14);
    TextField(b + 1, KindList, stem + "Adc", "", x + 182, y, 59, 14);
    TextField(b + 3, KindButton, stem + "Scale", "scale", x + 246, y, 64, 14);
  }
  if (user) {
    // Name and unit items come in pairs from 256 on: base 196 gives 258 and 259, and the last
    // base, 228, gives 274 and 275, which stays below the first trace item, 280.
    const int32_t n = 256 + (b - 192) / 2;
    TextField(n, KindEditText, stem + "Name", title, x + 17, y - 1, 64, 12);
    TextField(n + 1, KindEditText, stem + "Unit", "", x + 83, y - 1, 15, 12);
  }
  // The checkbox is narrowed where something else shares its space: 16 for user rows, whose name
  // field starts at x + 17, and 49 for base 152, where IOPane puts the AdcScale list at x + 50.
  const int w = user ? 16 : b == 152 ? 49 : 99;
  TextField(b, KindCheckBox, stem + "Show", user ? "" : title, x, y, w, 14);
  y = static_cast<int16_t>(y + 16);
}

// The window scaling row appears only if its tell-tale file exists; the rows below then move down
// by 20, because nothing here uses fixed positions after the start.
void GeneralPane() {
  x = 10;
  y = 80;
  const int wt = 132, wc = 80;
  DragAndTitle(13, 12, "ShownTraces", "Max. Shown Traces", wt, wc);
  DragAndTitle(15, 14, "ShownValues", "Max. Shown Values", wt, wc);
  y = static_cast<int16_t>(y + 4);
  if (TellTaleFile::Exists("AllowWindowScaling.On")) {
    DragAndTitle(6, 5, "WindowScale", "Window Scaling", wt, wc);
    y = static_cast<int16_t>(y + 4);
  }
  DragAndTitle(11, 10, "MaxPoints", "Max. Sample Points", wt, wc);
  TwoDragAndTitle(9, 7, "MaxTraces", 8, "MaxStim", "Max.Stim.Traces x Points", wt, 18, 58);
  y = static_cast<int16_t>(y + 4);
  DragAndTitle(17, 16, "MinWait", "Min. Wait Time", wt, wc);
  y = static_cast<int16_t>(y + 4);
  // ListAndTitle moves y on, so the row is kept for the three batch fields to its right. Using y
  // instead would drop them 16 lower, onto the next row.
  const int16_t row = y;
  ListAndTitle(22, 18, "BatchComm", "Batch Communication", wt, 120);
  ItemField(19, KindCheckBox, "BatchLogging", "Logging", x + wt + 130, row, 76, 14, 3, 11, 0, 0);
  ItemField(20, KindList, "BatchAddresses", "", x + wt + 212, row, 80, 14, 3, 11, 0, 1);
  ItemField(21, KindList, "BatchTarget", "", x + wt + 294, row, 80, 14, 3, 11, 0, 1);
  y = static_cast<int16_t>(y + 4);
  TextField(24, KindText, "UsernameH", "User Name", x, y + 1, wt, 16);
  // In GLP mode the user name becomes a framed text rather than an edit field; the item number
  // stays 23 in both cases.
  TextField(23, StimBase::State.GlpMode ? KindFramedText : KindEditText, "Username", "", x + wt, y, 240, 14);
}

// Built column by column, with early returns where a kind has no more: kind 1 stops after
// Photometry, kind 3 after Multi-Channels, kind 2 after column 2, and only kind 0 reaches column
// 3. A control added after one of these returns is missing for the kinds that left.
void HardwarePane() {
  const uint8_t kind = Kind();
  x = 10;
  if (kind <= 2) ItemField(26, KindList, "Amplifier", "", 14, 79, 149, 14, 3, 11, 1, 1);
  ItemField(27, KindList, "ADBoard", "", x + 4, 95, 149, 14, 3, 11, 1, 1);
  ItemField(28, KindList, "BoardType", "", x + 4, 111, 149, 14, 3, 11, 1, 1);
  ItemField(29, KindCheckBox, "DemoMode", "DA/AD: Demo Mode", x, 127, 149, 14, 5, 11, 1, 0);
  y = 160;
  const int wt = 75, wc = 80;
  if (kind == 0) ListAndTitle(34, 33, "Sound", "Sound", wt, wc);
  ListAndTitle(44, 43, "LockIn", "LockIn", wt, wc);
  ListAndTitle(46, 45, "Chirp", "Spectroscopy", wt, wc);
  ListAndTitle(42, 41, "Photo", "Photometry", wt, wc);
  if (kind == 1) return;  // the analysis edition has nothing more here
  if (kind == 0 || kind == 2) ListAndTitle(36, 35, "Mirelt", "Mirelt", wt, wc);
  ListAndTitle(32, 31, "SerialIO", "Serial I/O", wt, wc);
  TextField(30, KindButton, "ConfSerial", "Configure Serial Port", x + 8, y + 2, wt + wc - 16, 14);
  y = static_cast<int16_t>(y + 20);
  if (kind == 3) {
    ListAndTitle(62, 61, "MultiChannels", "Multi-Channels", 88, 48);
    return;
  }
  // Column 2.
  x = 194;
  y = 80;
  DragAndTitle(72, 71, "VCScale", kind == 2 ? "Stim. Scale" : "VC Stim. Scale", 100, 80);
  // Item 63 is used by both branches, as "EinitOut" for kind 2 and as "VmembOut" for kind 0.
  // CreateMenuLists gives it the same list of DA channels either way.
  if (kind == 2) {
    ListAndTitle(64, 63, "EinitOut", "E-initial Out", 100, 80);
  } else {
    DragAndTitle(74, 73, "CCScale", "CC Stim. Scale", 100, 80);
    DragAndTitle(76, 75, "VoltInScale", "Voltage In Scale", 100, 80);
    ListAndTitle(64, 63, "VmembOut", "V-membrane Out", 100, 80);
    ListAndTitle(66, 65, "TestTrig", "Test Trigger Out", 100, 80);
  }
  ListAndTitle(68, 67, "CurrentIn", "Current In", 100, 80);
  ListAndTitle(70, 69, "VoltageIn", "Voltage In", 100, 80);
  if (kind != 0) return;
  // Column 3, the acquisition edition.
  x = 400;
  y = 80;
  const int w = 126;
  if (S().AmplBoards > 1) {
    // The bound of 8 keeps the items at 51 to 58; a ninth box would take 59, which is the probe
    // selector. With a single board no such boxes are placed.
    for (int32_t n = 1; n <= S().AmplBoards && n <= 8; ++n)
      Checkbox(50 + n, "AmplVisible" + std::to_string(n), "Amplifier-" + std::to_string(n) + " visible", w + 20);
    y = static_cast<int16_t>(y + 8);
  }
  Checkbox(47, "AutoFilter", "Auto Filter", w);
  Checkbox(48, "ZapOncell", "Zap OnCell only", w);
  y = static_cast<int16_t>(y + 16);
  // Both checkboxes at one place: the first one without moving the row.
  TextField(49, KindCheckBox, "CompCtrl", "Comp. Controller", x, y, w + 20, 14);
  if (It(49) != nullptr) It(49)->rect.top = static_cast<int16_t>(It(49)->rect.top - 1);
  Checkbox(50, "Elec3Mode", "3-Electrode Headstage", w + 20);
  y = static_cast<int16_t>(y + 2);
  ListAndTitle(60, 59, "ProbeSel", "Probe Selector", 88, 48);
  ListAndTitle(62, 61, "MultiChannels", "Multi-Channels", 88, 48);
}

// The ten path rows come from a table so that order, label and clear button stay together.
// Reordering the table reorders the pane; the item numbers do not depend on the position.
void FilesPane() {
  x = 10;
  y = 80;
  const int wt = 75, wp = 456;
  struct PathRow {
    int32_t label, path;
    const char* id;
    const char* title;
    int32_t clear;
    const char* clearId;
  };
  const PathRow rows[] = {
      {79, 78, "HomePath", "Home Path", 0, nullptr},
      {81, 80, "DataPath", "Data File", 0, nullptr},
      {89, 88, "ProtFile", "Protocol File", 0, nullptr},
      {83, 82, "PgfFile", "PGF Pool File", 0, nullptr},
      {85, 84, "AnalysisFile", "Analysis File", 0, nullptr},
      {87, 86, "SolFile", "Solution Base", 0, nullptr},
      {95, 94, "EquationsFile", "Equations File", 93, "EquFileClear"},
      {92, 91, "BatchPath", "Batch Path", 90, "BatchPathClear"},
      {98, 97, "DiaFilesPath", "\"*.dia\" Path", 96, "DiaFilesPathClear"},
      {103, 102, "TempPath", "Temp. Path", 101, "TempPathClear"},
  };
  for (const PathRow& r : rows) {
    // Saved because PathAndTitle advances y, while the clear button belongs on the same line. It
    // lands just right of the path: 10 + 75 + 456 + 1 = 542.
    const int16_t row = y;
    PathAndTitle(r.label, r.path, r.id, r.title, r.path == 78 ? 1 : 0, wt, wp);
    // A clear item of 0 marks a path without a clear button, so its null clearId is never turned
    // into a string.
    if (r.clear != 0) TextField(r.clear, KindButton, r.clearId, "C", x + wt + wp + 1, row, 16, 16);
  }
  if (Kind() == 0 || Kind() == 2) PathAndTitle(100, 99, "IgainTable", "I-gain Lookup", 0, wt, wp);
  y = static_cast<int16_t>(y + 2);
  TwoCheckboxes(107, "SaveSet", "Save Settings File", 114, 104, "Verify", "Verify Quit", 108);
  if (AnalysisEdition()) {
    Checkbox(106, "AskData", "Ask for Data File", 125);
  } else {
    TwoCheckboxes(106, "AskData", "Ask for Data File", 114, 105, "SaveBreak", "Save after Break", 108);
  }
  TwoCheckboxes(108, "Bundle", "Make Bundle Files", 114, 109, "SolBase", "Solution Base", 108);
  y = static_cast<int16_t>(y + 4);
  // The text NameDescrH and the checkbox AutoName share the place left of the descriptor field.
  // All three items are laid out on one row, and y moves only once, after the last of them.
  TextField(112, KindText, "NameDescrH", "", x, y + 2, 126, 17);
  TextField(111, KindEditText, "NameDescr", "", x + 126, y, 240, 14);
  TextField(110, KindCheckBox, "AutoName", "Auto Filename", x, y, 125, 14);
  y = static_cast<int16_t>(y + 16);
  TextField(114, KindText, "StartProtocolH", "Startup Protocol", x, y + 1, 126, 16);
  TextField(113, KindEditText, "StartProtocol", "", x + 126, y, 240, 14);
  y = static_cast<int16_t>(y + 16);
  DragAndTitle(116, 115, "ExpNumber", "Experiment Number", 126, 96);
  DragAndTitle(118, 117, "MaxFile", "Max. File Size Alert", 126, 96);
}

// The three buttons have fixed positions at 80; the running row starts below them. What follows
// depends on the program kind and, for kind 0, also on the amplifier kind, so the pane differs in
// length.
void DisplayPane() {
  const uint8_t kind = Kind();
  x = 10;
  y = 80;
  TextField(122, KindButton, "Fonts", "Fonts", 10, 80, 110, 14);
  TextField(120, KindButton, "BottonCol", "Button Colors", 129, 80, 110, 14);
  TextField(121, KindButton, "LineCol", "Line Colors", 248, 80, 110, 14);
  y = static_cast<int16_t>(y + 20);
  Checkbox(123, "WipeAtStart", "Wipe at Start", 114);
  TwoDragAndTitle(137, 136, "NoteDigs", 135, "TimeDigs", "Digits: Notebook | Time", 126, 40, 40, x + 168);
  TwoDragAndTitle(140, 138, "XGridDigs", 139, "YGridDigs", "Grid Digits:  X | Y", 126, 40, 40, x + 168);
  TwoDragAndTitle(143, 141, "GraphdX", 142, "GraphdY", "Graph-3D:  dX | dY", 126, 40, 40, x + 168);
  y = static_cast<int16_t>(y + 4);
  if (!AnalysisEdition()) Checkbox(126, "HideCtrlPGF", "Hide PGF-Bar in Control Window", 205);
  Checkbox(127, "HideCtrlProt", "Hide Protocol-Bar in Control Window", 205);
  y = static_cast<int16_t>(y + 2);
  ItemField(125, KindList, "FixedProtocols", "", x + 1, y, 207, 14, 3, 11, 0, 1);
  if (kind == 0 || kind == 2) {
    y = static_cast<int16_t>(y + 22);
    ItemField(124, KindList, "AmplProtocols", "", x + 1, y, 207, 14, 3, 11, 0, 1);
  }
  if (kind == 2) {
    y = static_cast<int16_t>(y + 22);
    ItemField(124, KindList, "AmplProtocols", "", x + 1, y, 207, 14, 3, 11, 0, 1);
    y = static_cast<int16_t>(y + 22);
    Checkbox(131, "ShowPgfLeaks", "Show Leak Pulses in PGF Editor", 205);
    Checkbox(133, "HideCharge", "Hide Charge Controls", 205);
    Checkbox(134, "HideDensity", "Hide Current Density Controls", 205);
    if (S().ActiveAmpl == 1) Checkbox(132, "HideCompItems", "Hide ZU618 Compensation Controls", 205);
  } else if (kind == 0) {
    // For kind 0, amplifier kind 0 gets the most controls, including the state box if there is
    // more than one board. Amplifier kind 3 gets none of the compensation controls.
    const uint8_t amplKind = StimBase::State.AmplifierKind;
    if (amplKind == 0 && S().AmplBoards > 1) {
      y = static_cast<int16_t>(y + 18);
      Checkbox(128, "ShowAmplState", "Show Amplifier State", 205);
    }
    if (amplKind != 3) {
      y = static_cast<int16_t>(y + 22);
      Checkbox(132, "HideCompItems", "Hide Compensation Controls", 205);
    }
    if (amplKind == 0) {
      Checkbox(129, "ShowCapTrack", "Show Cap. Track", 205);
      if (TellTaleFile::Exists("ShowCSlow2.On")) Checkbox(130, "ShowCSlow2", "Show 2. C-slow Component", 205);
    }
  }
}

// For kinds other than 1, the left part holds one row per parameter and the right part the
// digital, DA and AD items. Kind 1 gets only the value lists at the bottom, moved to the left
// side.
void IOPane() {
  const uint8_t kind = Kind();
  x = 10;
  y = 80;
  if (kind != 1) {
    TextField(146, KindButton, "List", "list", x + 246, 80, 62, 14);
    y = static_cast<int16_t>(y + 15);
    if (kind == 0 || kind == 2) ParamFields(148, "IGain", "Current Gain");
    ParamFields(152, "Scale", "scale");
    // These two lists are placed after ParamFields has moved the row, hence the offsets. If the
    // scale row was at 111, y is now 127: AdcScale goes to 110, on the scale row, and DacScale to
    // 126, on the DA row that follows.
    ItemField(147, KindList, "AdcScale", "", x + 50, y - 17, 48, 12, 3, 10, 0, 1);
    ItemField(244, KindList, "DacScale", "", x + 50, y - 1, 48, 12, 3, 10, 0, 1);
    TextField(245, KindDrag, "DacFactor", "", x + 100, y, 80, 14);
    TextField(246, KindButton, "DacTable", "scale", x + 246, y, 64, 14);
    y = static_cast<int16_t>(y + 16);
    // n = 1 gives base 192 and n = 10 gives 228, exactly the range that ParamFields treats as user
    // rows.
    for (int32_t n = 1; n <= 10; ++n) ParamFields(188 + 4 * n, "User" + std::to_string(n), "");
    ParamFields(180, "Temperature", "Temperature");
    if (kind == 0 || kind == 2) ParamFields(172, "Bandwidth", kind == 2 ? "Curr. Bandwidth" : "Bandwidth");
    if (kind == 2) {
      ParamFields(176, "OCP", "OCP");
      ParamFields(236, "EArea", "Electrode Area");
      y = static_cast<int16_t>(y + 1);
      Checkbox(145, "ShowSol", "Show Solution", 120);
    } else if (kind == 3) {
      y = static_cast<int16_t>(y + 1);
      Checkbox(145, "ShowSol", "Show Solutions", 120);
    } else {
      ParamFields(188, "PLPhase", "PL-Phase");
      ParamFields(156, "CSlow", "C-slow");
      ParamFields(160, "Rseries", "R-series");
      ParamFields(168, "RsValue", "Rs-value");
      ParamFields(164, "LeakComp", "Leak Comp.");
      ParamFields(176, "CellPot", "Cell Potential");
      ParamFields(184, "PipPress", "Pipette Pressure");
      // These three have only a show checkbox, with no source, value or scale, so they bypass
      // ParamFields. Their items are 4 apart, which turns into the title index: (236 - 232) / 4 =
      // 1 picks "Seal Resistance".
      for (const auto& c : {std::pair<int32_t, const char*>{232, "PipRes"}, {236, "SealRes"}, {240, "Noise"}}) {
        static const char* const titles[] = {"Pipette Resist.", "Seal Resistance", "RMS Noise"};
        TextField(c.first, KindCheckBox, std::string(c.second) + "Show", titles[(c.first - 232) / 4], x, y, 99, 14);
        y = static_cast<int16_t>(y + 16);
      }
      // Item 145 is a list here but a checkbox for kinds 2 and 3. CreateMenuLists creates its
      // entries for kinds 0 and 1 only; the two conditions must stay in step.
      TextField(145, KindList, "SolMode", "Show Solutions", x + 3, y, 167, 14);
    }
    // Right part.
    x = 350;
    y = 80;
    Checkbox(251, "ShowDigIn", "Show Digital In", 120);
    Checkbox(252, "ShowDigOut", "Show Digital Out", 120);
    Checkbox(250, "ShowDA", "Show DA Controls", 120);
    Checkbox(249, "ShowAD", "Show AD Values", 120);
    y = static_cast<int16_t>(y - 5);
    ItemField(247, KindMultiCheck, "ADChans", "", x, y, 150, 10, 5, 9, 0, 0);
    if (It(247) != nullptr) It(247)->size = 9;
    y = static_cast<int16_t>(y + 9);
    ItemField(248, KindMultiCheck, "AdcLabel", "", x, y, 150, 12, 5, 11, 0, 0);
    if (It(248) != nullptr) It(248)->size = 9;
    y = static_cast<int16_t>(y + 19);
  } else {
    x = 30;
    y = 80;
  }
  // y comes from whichever branch ran: 163 below the right-hand items, or 80 when the pane holds
  // nothing else.
  ItemField(253, KindList, "ShownIOValues", "", x + 1, y, 118, 14, 3, 11, 0, 1);
  y = static_cast<int16_t>(y + 21);
  ItemField(254, KindList, "ValNameIndex", "", x + 1, y, 88, 14, 3, 11, 0, 1);
  TextField(255, KindEditText, "ValName", "", x + 91, y, 92, 14);
}

// Places 32 traces in two columns of 16, each with a label, a kind list and a second list whose
// entries CreateMenuLists fills with blanks.
void TraceAssignPane() {
  x = 10;
  y = 80;
  for (int32_t n = 1; n <= 32; ++n) {
    // Three items per trace: trace 1 uses 280 to 282 and trace 32 uses 373 to 375. CreateMenuLists
    // computes the same k to find the lists, so the formula must change in both places.
    const int32_t k = 3 * n + 277;
    const std::string num = std::to_string(n);
    TextField(k + 2, KindText, "Trace" + num + "H", "Trace-" + num, x, y + 1, 60, 17);
    TextField(k, KindList, "TrKind" + num, "", x + 60, y, 94, 14);
    TextField(k + 1, KindList, "TrEnum" + num, "", x + 60 + 96, y, 94, 14);
    y = static_cast<int16_t>(y + 16);
    // After trace 16 the column moves from x = 10 to 10 + 60 + 192 + 28 = 290 and starts again at
    // the top. The rows end at 336, which leaves 352 free for the Undo and Reset buttons.
    if (n % 16 == 0) {
      x = static_cast<int16_t>(x + 60 + 2 * 96 + 28);
      y = 80;
    }
  }
  TextField(377, KindButton, "TrUndo", "Undo", 70, 352, 64, 14);
  TextField(378, KindButton, "TrReset", "Reset", 164, 352, 64, 14);
}

// Kinds differ only at the end of the pane, so the leading rows keep their positions in all of
// them.
void MiscPane() {
  x = 10;
  y = 80;
  const int wt = 148, wc = 80;
  TwoDragAndTitle(386, 384, "AnalysisSwps", 385, "AnalysisResults", "Analysis: Sweeps | Results", wt, 38, 38);
  // The label's ID name is that of the first control plus "H".
  ListAndTitle(381, 380, "AnalysisExtend", "Analysis: Mode", wt, wc);
  DragAndTitle(383, 382, "AnalysisMaxSwp", "Analysis: Max.Swp.Redrawn", wt, wc);
  DragAndTitle(388, 387, "ScrollRate", "Replay Scroll Rate", wt, wc);
  y = static_cast<int16_t>(y + 4);
  Checkbox(389, "CompressVectors", "Analysis: Compress Vectors", 228);
  Checkbox(390, "IncludeAnaHeaders", "Analysis: Include Headers", 228);
  y = static_cast<int16_t>(y + 4);
  if (Kind() != 1) Checkbox(391, "ClearComment", "Clear Comment", 132);
  if (Kind() == 0) {
    Checkbox(392, "ScaleTest", "Scale Test Dovur", 228);
    DragAndTitle(394, 393, "TestFilt", "Test Filter Factor", wt, wc);
  }
}

void AddEntry(int32_t item, const std::string& text) { ModDialogUt::AddListItem(Dialog, item, CStr::Of(text)); }

void CreateList(int32_t item, std::initializer_list<const char*> entries) {
  ModDialogUt::CreateMenuList(Dialog, item, "");
  for (const char* e : entries) AddEntry(item, e);
}

void CreatePhotoDevicesList(int32_t item, bool noDevice) {
  CreateList(item, {"Off", "TILL Photonics / Cairn OptoScan", "DG-4 / DG-5", "Lambda-10", "pti DeltaRAM"});
  if (noDevice) AddEntry(item, "no device");
}

// Fills the list of a ParamFields row, which is item base + 1: first the AD channels, then
// "Default", then the amplifier's name if asked. The name must stay last, because
// UpdateQorSourceList replaces it by its position.
void SourceList(int32_t base, bool amplifier) {
  ModDialogUt::CreateMenuList(Dialog, base + 1, "");
  DialogUt::AdcList(Dialog, base + 1, false, false);
  AddEntry(base + 1, "Default");
  if (amplifier) {
    char text[32];
    QorSourceText(Str(text, sizeof text));
    AddEntry(base + 1, text);
  }
}

}  // namespace

// Callback for ModDialog::Initialize. Lays out the buttons and tabs, then the panes in tab order.
// Each pane function sets x and y itself, so none depends on where the one before it stopped.
void FillDialog() {
  static const char* const kButtons[] = {"SAVE", "SAVE AS ...", "Default Windows", "Default Settings"};
  static const char* const kButtonIds[] = {"Save", "SaveAs", "SetDefWind", "SetDef"};
  for (int32_t i = 0; i < 4; ++i) {
    TextField(i + 1, KindButton, kButtonIds[i], kButtons[i], 30 + 109 * i, 22, 100, 18);
    if (It(i + 1) != nullptr) It(i + 1)->style = 1;
  }
  static const char* const kTabs[] = {"General", "Hardware", "Files", "Display", "I/O Control", "Trace Assign", "Misc."};
  static const char* const kTabIds[] = {"PaneGeneral", "PaneHardware", "PaneFiles", "PaneDisplay",
                                        "PaneIO",      "PaneTrKind",   "PaneMisc"};
  // Tabs are placed every 93 but are 97 wide, so neighbours overlap by 4. p counts from 0 here
  // while TabItem counts from 1.
  for (int32_t p = 0; p < 7; ++p) TextField(SetupPanes::TabItem(p + 1), KindPane, kTabIds[p], kTabs[p], 3 + 93 * p, 48, 97, 20);
  GeneralPane();
  HardwarePane();
  FilesPane();
  DisplayPane();
  IOPane();
  TraceAssignPane();
  MiscPane();
  TextField(395, KindList, "WindowSwitch", "", -478, 492, 120, 14);
  for (int32_t p = 1; p <= 7; ++p) ModDialogUt::FillPaneRect(Dialog, SetupPanes::TabItem(p), -1, 664, 450);
  DialogUt::SetColors(Dialog, nullptr);
}

// Second callback for ModDialog::Initialize. Entries are appended in order and other code refers
// to them by position, counted from 1, so a new entry in the middle shifts the meaning of those
// after it.
void CreateMenuLists() {
  const uint8_t kind = Kind();
  CreateList(18, {"Disable", "Enable as Receiver", "Enable as Sender", "-", "Synchronize Files", "Polling"});
  CreateList(20, {"1 Connection", "2 Connections", "3 Connections", "4 Connections"});
  CreateList(21, {"As Sender", "As Receiver 1", "As Receiver 2", "As Receiver 3", "As Receiver 4"});
  ModDialogUt::CreateMenuList(Dialog, 65, "");
  DialogUt::DacList(Dialog, 65, true, true, false, false, false);
  ModDialogUt::CreateMenuList(Dialog, 63, "");
  DialogUt::DacList(Dialog, 63, false, false, false, false, false);
  for (int32_t item : {67, 69}) {
    ModDialogUt::CreateMenuList(Dialog, item, "");
    DialogUt::AdcList(Dialog, item, false, false);
  }
  if (kind <= 1) {
    CreateList(26, {"Sivr90 Amplifier", "QOR10_Plus Amplifier", "QOR10_USB Amplifier", "QOR10 Amplifier",
                    "QOR9 Amplifier", "QOR800 Remote", "QOR800 Local", "QOR8 Remote", "QOR8 Local", "TOL8 Remote",
                    "TOL8 Local", "QOR7 Amplifier", "Axon-200B Amplifier", "Telegraphing Amplifier"});
  } else if (kind == 2) {
    CreateList(26, {"ZU600 USB Amplifier", "ZU300 USB Amplifier", "ZU300 Amplifier", "ZU400 Remote", "ZU400 Local",
                    "ZU285 Amplifier", "ZU284 Amplifier", "Telegraphing Amplifier"});
  }
  if (kind <= 1) {
    CreateList(59, {"Off", "-"});
    for (int32_t n = 1; n <= 16; ++n) AddEntry(59, std::to_string(n));
  }
  // Matches HardwarePane, which places item 61 for kinds 0 and 3 only.
  if (kind == 0 || kind == 3) {
    CreateList(61, {"Off", "-"});
    for (int32_t n = 2; n <= 8; ++n) AddEntry(61, std::to_string(n));
  }
  CreateList(27, {"VRL-16", "VRL-18", "MDK 1600", "MDK 8+8"});
  ModDialogUt::CreateMenuList(Dialog, 28, "");
  // Runs through three boards twice, the second time with the flag set: i = 1 asks for board 1
  // without it, i = 4 for board 1 with it.
  for (int32_t i = 0; i < 6; ++i) {
    char text[40];
    SetupDialog::BoardText(Str(text, sizeof text), i % 3, i > 2);
    AddEntry(28, text);
  }
  CreateList(31, {"Off"});
  const int32_t ports = SerialDialog::GetPortCount();
  // "Off" is entry 1, so port p is entry p + 1, which EnableSerial relies on. A port without a
  // name still gets an entry, "n.a.", as skipping it would shift the later ports.
  if (ports >= 1) {
    for (int32_t p = 1; p <= ports; ++p) {
      char name[64];
      SerialDialog::GetPortName(p, Str(name, sizeof name));
      AddEntry(31, name[0] != 0 ? std::string(name) : std::string("n.a."));
    }
  } else {
    // With no ports, the list still says why it is empty; entry 2 is disabled so that it cannot be
    // chosen.
    AddEntry(31, "no device available");
    ModDialogUt::EnableItemInList(Dialog, 31, 2, false);
  }
  const bool mdk = SoundDevices::Available(3);
  CreateList(33, {SoundDevices::Available(1) ? "System Sound" : "No Sound"});
  if (SoundDevices::Available(2)) {
    // Keeps "MDK 8+8 Sound" at entry 3. If sound 2 is missing but sound 3 is available, a disabled
    // "No Sound" fills entry 2; without it the MDK entry would move up to 2.
    AddEntry(33, "LUN 12 Sound");
  } else if (mdk) {
    AddEntry(33, "No Sound");
    ModDialogUt::EnableItemInList(Dialog, 33, 2, false);
  }
  if (mdk) AddEntry(33, "MDK 8+8 Sound");
  CreateList(35, {"Off", "On"});
  CreateList(43, {"Off", "On"});
  CreateList(45, {"Off", "On"});
  CreatePhotoDevicesList(37, true);
  CreatePhotoDevicesList(41, false);
  CreateList(39, {"Off", "On"});
  CreateList(380, {"Fixed", "Extend"});
  CreateList(253, {"Show no Values"});
  // Entries after the first stand for multiples of 4: entry 3 is 8 values and entry 9 is 32.
  for (int32_t n = 4; n <= 32; n += 4) AddEntry(253, "Show " + std::to_string(n) + " Values");
  ModDialogUt::CreateMenuList(Dialog, 254, "");
  for (int32_t n = 1; n <= 32; ++n) AddEntry(254, "Name of Value-" + std::to_string(n));
  CreateList(125, {"Show no Fixed Control Protocols"});
  // The counts run 7, 15, 23, 31, 39, so entry e above 1 stands for 8 * (e - 1) - 1 protocols.
  for (int32_t n = 7; n <= 39; n += 8) AddEntry(125, "Show " + std::to_string(n) + " Fixed Control Protocols");
  if (kind == 0 || kind == 2) {
    CreateList(124, {"Show no Amplifier Protocols"});
    for (int32_t n = 4; n <= 24; n += 4) AddEntry(124, "Show " + std::to_string(n) + " Amplifier Protocols");
  }
  if (kind <= 1) CreateList(145, {"Don't Show Solutions", "Show Solutions", "Show Amplifier Solutions"});
  ModDialogUt::CreateMenuList(Dialog, 147, "");
  DialogUt::AdcList(Dialog, 147, false, false);
  SourceList(152, false);
  // Only kinds 0 and 1 get gain entries after those SourceList put into item 153, and which ones
  // depends on the amplifier kind. For amplifier kind 0 there is one per board, numbered only if
  // there are several: two boards with ActiveAmpl 4 give "QOR9-1 Gain" and "QOR9-2 Gain".
  if (kind <= 1) {
    const uint8_t amplKind = StimBase::State.AmplifierKind;
    if (amplKind == 2) {
      AddEntry(153, "QOR800");
    } else if (amplKind == 1) {
      AddEntry(153, "QOR8/TOL8");
    } else {
      AddEntry(153, "-");
      AddEntry(153, "QOR8/TOL8 Gain");
      if (amplKind == 0) {
        for (int32_t n = 1; n <= S().AmplBoards; ++n) {
          std::string e = S().ActiveAmpl == 4 ? "QOR9" : "QOR10";
          if (S().AmplBoards > 1) e += "-" + std::to_string(n);
          AddEntry(153, e + " Gain");
        }
      }
    }
  }
  for (int32_t b : kAmplFedBases) SourceList(b, true);
  for (int32_t b : {176, 188, 180}) SourceList(b, false);
  for (int32_t b = 192; b <= 228; b += 4) SourceList(b, false);
  SourceList(184, false);
  if (kind == 2) SourceList(236, false);
  ModDialogUt::CreateMenuList(Dialog, 244, "");
  DialogUt::DacList(Dialog, 244, false, false, false, false, false);
  for (int32_t n = 1; n <= 32; ++n) {
    const int32_t k = 3 * n + 277;
    // Kind 3 shows "-" instead of "Amplifier" rather than leaving it out, so that "AD-Channel"
    // stays entry 3 for each kind. The two entries kind 3 lacks come last for the same reason.
    CreateList(k, {"Trace Count", kind == 3 ? "-" : "Amplifier", "AD-Channel", "Leak", "Digital", "Virtual", "LockIn",
                   "Spectroscopy", "Photometry", "Imaging (Quorlin)"});
    if (kind != 3) {
      AddEntry(k, "Mirelt");
      AddEntry(k, "S.W.Voltammetry");
    }
    ModDialogUt::CreateMenuList(Dialog, k + 1, "");
    // Creates 32 blank entries of 15 characters, which fixes the number of entries before any
    // names are known.
    for (int32_t e = 0; e < 32; ++e) AddEntry(k + 1, std::string(15, ' '));
  }
  WindowTargets::CreateMenuList(Dialog, 395);
}

// Writes the amplifier name for the source lists into the caller's buffer, chosen by program kind
// and ActiveAmpl. The same ActiveAmpl number means different amplifiers in different kinds: 4 is
// "ZU300" for kind 2 but "QOR9" for kinds 0 and 1.
void QorSourceText(Str text) {
  const uint8_t a = S().ActiveAmpl;
  const char* t = "";
  switch (Kind()) {
    case 2:
      t = a == 1 ? "ZU600_USB" : a == 3 ? "ZU300_USB" : a == 4 ? "ZU300" : (a == 5 || a == 6) ? "ZU400" : "Pot";
      break;
    case 3: t = ""; break;
    default:
      switch (a) {
        case 0: t = "Sivr90"; break;
        case 1: t = "QOR10USB"; break;
        case 2: t = "QOR10+"; break;
        case 3: t = "QOR10"; break;
        case 4: t = "QOR9"; break;
        case 5:
        // Values 5 and 6 do not settle the name alone; AmplifierKind decides between the QOR800
        // and the QOR8/TOL8.
        case 6: t = StimBase::State.AmplifierKind == 2 ? "QOR800" : "QOR8/TOL8"; break;
        default: t = "QOR"; break;
      }
  }
  Strings::Assign(text, CStr::Z(t));
}

// Entry 18 is the amplifier name that SourceList added last. This holds only while AdcList
// supplies 16 entries, since "Default" is then 17; more or fewer channels would need another
// number here.
void UpdateQorSourceList(int32_t base) {
  char text[32];
  QorSourceText(Str(text, sizeof text));
  ModDialogUt::ChangeListText(Dialog, base + 1, 18, CStr(text, sizeof text));
}

// Brings the amplifier entries into line with the current ActiveAmpl without building the lists
// again, so the other entries are left as they are.
void UpdateQorLists() {
  for (int32_t b : kAmplFedBases) UpdateQorSourceList(b);
}

// Disables the ports that are reserved and enables the rest. Entry 1, "Off", is skipped, and entry
// i is port i - 1. With no ports it returns early, so the entry "no device available" stays
// disabled.
void EnableSerial() {
  if (SerialDialog::GetPortCount() <= 0 || It(31) == nullptr) return;
  const int32_t n = It(31)->part.list.entryCount;
  for (int32_t i = 2; i <= n; ++i)
    ModDialogUt::EnableItemInList(Dialog, 31, static_cast<int16_t>(i), !SerialDialog::PortReserved(i - 1));
}

// Copies the edited DA factors into the settings and into the digitizer's own table. The flag is
// cleared first, so a second call without a new change does nothing.
void ActivateDacFactors() {
  if (!SetupDialogBase::DacTheoChanged) return;
  SetupDialogBase::DacTheoChanged = false;
  for (int32_t c = 0; c < 8; ++c) {
    // Stimulus channels are left out: neither their settings nor their digitizer factor is touched
    // here, even if DacFactors holds another value.
    if (Qor9n::IsStimDac(c)) continue;
    Setup::DacDescriptor& dac = S().DacTheo[c];
    // A channel with a text in its descriptor gets factor 1.0, whatever was entered. This must
    // come before the two copies below, which take the value from DacFactors.
    if (dac.Text[0] != 0) SetupDialogBase::DacFactors[c] = 1.0;
    dac.Factor = SetupDialogBase::DacFactors[c];
    Digitizer::IO.Dac[c].Factor = SetupDialogBase::DacFactors[c];
  }
}

// Returns false if the dialog could not be initialized, and then touches no pane. Otherwise ranges
// and procedures are set before the General pane is brought up and the dialog stored.
bool InitDialog() {
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenuLists, false, true, false, false, true, "S"))
    return false;
  SetupPanes::SetPaneRanges();
  SetupPanes::FillPaneProcFields();
  SetupPanes::DoGeneralPane();
  ModDialog::StoreAndAlert(Dialog, "Configuration");
  return true;
}

// Runs once. done is set before the other modules are called, so if one of them calls back into
// this function, it returns at once instead of recursing.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  SetupDialogBase::ModuleInit();
  SetupPanes::ModuleInit();
  SetupDialog::ModuleInit();
}

}  // namespace SetupDialogFill
