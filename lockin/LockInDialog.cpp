// LockInDialog: see LockInDialog.h.
#include "lockin/LockInDialog.h"

#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInPgf.h"
#include "lockin/LockInQ9.h"
#include "protocols/ProtBase.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "hooks/ReplayRoute.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "hooks/MethodCalls.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace LockIn {
// The one window record of this dialog, defined in namespace LockIn and used below through a
// using-declaration. Its open flag tells whether the window exists, and the functions that other
// code may call test it before they touch items.
DialogTypes::DialogRecord Dialog{};
}

namespace LockInDialog {

using namespace DialogTypes;
using LockIn::Dialog;

// One slot more than kItems, so that an item number up to and including kItems is a valid index.
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
// Worked out in Initialize before the window is made: 350 for the narrow window, else 275 plus the
// amplifier rows.
int32_t DialogHeight = 0;
// Carries the choice between a full and a CV-only computation to DoComputeSweep, which ignores its
// flag argument. DoComputeMarked sets it before each run.
bool ComputeCVOnly = false;
// Position in the mode list, which differs from LMode in the reduced layout, where the list has
// just "Off" and "On". CheckMode and UpdateMode translate between the two.
uint8_t ModeEntry = 0;
// Position in the parent trace list. It runs one ahead of the trace number because the entry "-"
// sits between "Linked Trace" and the traces.
uint8_t ParentEntry = 0;
// The settings hold the amplifiers as bits of one word, but a check box needs a bool of its own to
// bind to. SetAmplSet and UpdateAmplSet copy between the two forms.
bool AmplifierBox[8] = {};

namespace {

bool initialized = false;
// The window-switch entry the list shows when the settings have no room.
constexpr int32_t kWindowSwitchEntry = 76;
// About the largest 32-bit real, used as the limit of drag fields that have no practical bound.
constexpr double kHuge = 3.402823466385288e38;
// The largest 64-bit real below 9999: 9998 is the largest count accepted.
constexpr double kMaxCount = 9998.999999999998;
constexpr const char* kNotInitialized = "LockIn Parameter dialog not initialized!";

// Dereferences LockInPtr without a test, so the pointer must be set before anything here runs.
// FillProcs binds the addresses of single fields of this record, so the record must stay in place
// while the dialog is open.
LockInCalc::LockInSettings& S() { return *LockInCalc::LockInPtr; }
DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// An open record alone is not enough: the item must resolve as well before a redraw makes sense.
// Both layouts define kOfflineH, so it serves as the probe.
bool Built() { return Dialog.open && It(kOfflineH) != nullptr; }
bool Full() { return LockInCalc::ExtendedFields; }
// Clamped to 0..8, because the result bounds loops over AmplifierBox and the static names in
// FullLayout, which hold eight elements each.
int32_t Amplifiers() {
  const int32_t n = Setup::Settings.AmplBoards;
  return n < 0 ? 0 : (n > 8 ? 8 : n);
}
// With a single amplifier there is nothing to choose, so the rows are left out. FullLayout,
// FillProcs and Initialize must all use this same test, or window height, items and bindings would
// disagree.
bool AmplifierRows() { return Full() && Amplifiers() > 1; }

// Does nothing until the window is built, so code that changes settings can call it without
// checking first.
void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}
void RedrawItem(int32_t item) {
  if (Built()) ModDialog::UpdateItem(Dialog, item);
}
// Skips items the current layout did not define, which lets the enabling functions name items of
// the full layout without asking which layout is in use.
void Enable(int32_t item, bool on) {
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) it->enabled = on;
}

// ---- the item tables ----

enum Look : uint8_t { Label, Control, Button, Box, Frame };

// Holds plain pointers for name and text. A composed string must therefore outlive the vector of
// Defs, which is read after the layout function has returned.
struct Def {
  int32_t no;
  uint8_t kind;
  const char* name;
  const char* text;
  int16_t left, bottom, width, height;
  Look look;
};

// Text position, alignment and macro flag by the look of an item.
void Define(const Def& d) {
  // These defaults hold where the look below does not override them, and single items are then
  // adjusted after the switch.
  int16_t tl = 0, tb = 0;
  uint8_t align = 1, style = 0;
  int16_t size = 10;
  bool macro = true;
  switch (d.look) {
    case Label:
      tl = 5, tb = 13, align = 0, macro = false;
      break;
    case Control:
      tl = 6, tb = 11;
      break;
    case Button:
      tl = 3, tb = 12;
      break;
    case Box:
      tl = 3, tb = 11, align = 0;
      break;
    case Frame:
      tl = 5, tb = 13, align = 0, style = 1, macro = false;
      break;
  }
  // Exceptions by item number must come after the switch, since they replace what the look has
  // set. The range test relies on the Y-range fields having consecutive numbers, as do the loops
  // in FillProcs.
  if (d.no == kPLPhase || (d.no >= kYRealY && d.no <= kYGP)) tl = 14;
  if (d.no == kPLCompute) tl = 7;
  if (d.no == kSetVrev || d.no == kSetSkip) tl = 2;
  if (d.no == kModeBack) size = 0, style = 0;
  if (d.no == kPLCompute || d.no == kCalibSeq || d.no == kPerformCalib) macro = false;
  ModDialogUt::FillItemField(Dialog, d.no, d.kind, Strings::CStr::Z(d.name), macro, Strings::CStr::Z(d.text), d.left,
                             d.bottom, d.width, d.height, tl, tb, size, style, align, false, -1, -1, -1);
}

struct YRow {
  int32_t label, field;
  const char* name;
  const char* text;
  bool full;
};
// The layouts refer to these rows by index, so the order matters: the first seven are the ones the
// reduced layout shows, and inserting a row would shift the index tables in both layouts.
const YRow kYRows[13] = {
    {51, 32, "YRangeRealY", "Real(Y)", false}, {52, 33, "YRangeImagY", "Imag(Y)", false},
    {53, 34, "YRangeAdmitY", "Admit(Y)", false}, {54, 35, "YRangeRealZ", "Real(Z)", false},
    {55, 36, "YRangeImagZ", "Imag(Z)", false}, {56, 37, "YRangeImpZ", "Imp|Z|", false},
    {57, 38, "YRangePhase", "Phase", false},   {58, 39, "YRangeCM", "CM", true},
    {59, 40, "YRangeGM", "GM", true},          {60, 41, "YRangeGS", "GS", true},
    {61, 42, "YRangeDC", "DC", true},          {62, 43, "YRangeCV", "CV", true},
    {63, 44, "YRangeGP", "GP", true}};

struct CreateBox {
  int32_t no;
  const char* name;
  const char* text;
};
// Ordered by place in the window and not by item number. The first eight fill two columns of four
// in both layouts, which is why Phase comes fourth and Sine Average eighth. The remaining six
// appear in the full layout alone.
const CreateBox kCreate[14] = {{65, "CreateRealY", "Real(Y)"},   {66, "CreateImagY", "Imag(Y)"},
                               {67, "CreateAdmitY", "Admit(Y)"}, {71, "CreatePhase", "Phase"},
                               {68, "CreateRealZ", "Real(Z)"},   {69, "CreateImagZ", "Imag(Z)"},
                               {70, "CreateImpZ", "Imp|Z|"},     {76, "CreateAvg", "Sine Average"},
                               {72, "CreateCM", "CM"},           {73, "CreateGM", "GM"},
                               {74, "CreateGS", "GS"},           {75, "CreateDC", "DC"},
                               {77, "CreateCV", "CV"},           {78, "CreateGP", "GP"}};

// A settings row: label at x 8, 19 high, its bottom 3 below the control's.
void Row(std::vector<Def>& v, int32_t label, const char* labelName, const char* labelText, int32_t control,
         uint8_t kind, const char* controlName, int16_t bottom) {
  v.push_back({label, KindText, labelName, labelText, 8, static_cast<int16_t>(bottom + 3), 112, 19, Label});
  v.push_back({control, kind, controlName, "", 120, bottom, 121, 14, Control});
}

// Settings go in the left half, the offline computation and the Y-ranges in the right half from x
// 254 on. The amplifier rows are inserted in the right half and push down what follows them there.
std::vector<Def> FullLayout() {
  std::vector<Def> v;
  v.push_back({kWindowSwitch, KindList, "WindowSwitch", "", -150, 270, 140, 14, Control});
  v.push_back({kModeBack, KindText, "ModeBack", " ", 8, 64, 240, 50, Label});
  Row(v, kModeH, "LockInModeH", "LockIn Mode", kMode, KindList, "LockInMode", 19);
  v.push_back({kPhase180, KindRadioButton, "PhaseRange180", "Phase Range: 0 .. 180", 8, 41, 160, 14, Control});
  v.push_back({kPhase360, KindRadioButton, "PhaseRange360", "Phase Range: 0 .. 360", 8, 60, 160, 14, Control});
  Row(v, kCalibH, "LockInMCalibH", "Calibration Mode", kCalib, KindList, "LockInMCalib", 82);
  Row(v, kPhaseShiftH, "LockInPSH", "Phase Shift", kPhaseShift, KindDrag, "LockInPS", 101);
  Row(v, kAttenuationH, "LockInAttH", "Attenuation", kAttenuation, KindDrag, "LockInAtt", 120);
  Row(v, kParentH, "ParentTraceH", "Parent Trace", kParent, KindList, "ParentTrace", 139);
  v.push_back({kPLPhaseH, KindText, "LockInPLH", "PL-Phase", 8, 161, 112, 19, Label});
  v.push_back({kPLPhase, KindDrag, "LockInPL", "", 95, 158, 70, 14, Control});
  v.push_back({kPLCompute, KindButton, "LockInComp", "Compute", 171, 158, 72, 16, Button});
  Row(v, kCalibSeqH, "LockInSeqH", "Calib. Sequence", kCalibSeq, KindEditText, "LockInSeq", 177);
  v.push_back({kPerformCalib, KindButton, "LockInCalib", "Perform Measured Calibration", 9, 197, 234, 16, Button});
  v.push_back({kWrite, KindCheckBox, "LockInWrite", "Write to Notebook", 8, 213, 240, 14, Box});
  Row(v, kAverageH, "AverageH", "Points to Average", kAverage, KindDrag, "Average", 229);

  v.push_back({kOfflineH, KindText, "OfflineH", "Offline Computation - Traces to create:", 254, 80, 240, 77, Frame});
  const int16_t xs[4] = {256, 324, 392, 444}, ws[4] = {64, 64, 48, 48};
  for (int32_t k = 0; k < 14; ++k) {
    // Two columns of four, then two of three. Entry 5 (Imag(Z)) lands in column 1, row 1, at x 324
    // and bottom 48; entry 9 (GM) in column 2, row 1, at x 392 and the same bottom.
    const int32_t col = k < 8 ? k / 4 : (k < 11 ? 2 : 3);
    const int32_t row = k < 8 ? k % 4 : (k < 11 ? k - 8 : k - 11);
    // Sine Average needs more width than its column has. It reaches from 324 to 416, past the
    // start of the next column at 392, but it stands in the fourth row, where that column has no
    // entry.
    const int16_t width = kCreate[k].no == kCreateAvg ? 92 : ws[col];
    v.push_back({kCreate[k].no, KindCheckBox, kCreate[k].name, kCreate[k].text, xs[col],
                 static_cast<int16_t>(33 + 15 * row), width, 14, Box});
  }
  int16_t shift = 0;
  if (AmplifierRows()) {
    const int32_t n = Amplifiers();
    v.push_back({kAmplSetH, KindText, "AmplSetH", "Generate Traces for:", 254, 99, 112, 19, Label});
    // Static because the Defs keep pointers into these strings, and FillDialog reads them after
    // this function has returned.
    static std::string names[8];
    for (int32_t k = 1; k <= n; ++k) {
      names[k - 1] = std::to_string(k) + "_Amplifier";
      v.push_back({kFirstAmplifier + k - 1, KindCheckBox, names[k - 1].c_str(), names[k - 1].c_str(), 369,
                   static_cast<int16_t>(99 + 14 * (k - 1)), 125, 14, Box});
    }
    // Must match the extra height Initialize adds to the window. With two amplifiers it is 33, so
    // the Compute button moves from 99 to 132 and the window grows from 275 to 308.
    shift = static_cast<int16_t>(14 * n + 5);
  }
  auto down = [&](int32_t y) { return static_cast<int16_t>(y + shift); };
  v.push_back({kCompute, KindButton, "Compute", "Compute LockIn of Marked Targets", 255, down(99), 234, 16, Button});
  v.push_back({kComputeCV, KindButton, "ComputeCV", "Compute CV + GP from Real + Imag. Trace", 255, down(118), 234,
               16, Button});
  v.push_back({kYRangeBack, KindText, "YRangeBack", "Default Y-ranges:", 254, down(272), 240, 150, Frame});
  v.push_back({kSetDefaults, KindButton, "SetDefaults", "Set Defaults", 417, down(138), 72, 16, Button});
  // Rows of two pairs: (left, right) by the index of kYRows, -1 none.
  const int32_t rows[7][2] = {{0, 3}, {1, 4}, {2, 5}, {6, -1}, {7, 10}, {8, 11}, {9, 12}};
  // Row 3 holds Phase alone on the left; row 4 pairs CM with DC at bottom 154 + 64 = 218, before
  // the shift.
  for (int32_t r = 0; r < 7; ++r) {
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t i = rows[r][side];
      if (i < 0) continue;
      const int16_t bottom = down(154 + 16 * r);
      const YRow& y = kYRows[i];
      const std::string label = std::string(y.name) + "H";
      // Static for the same reason as the amplifier names. An index occurs once in the table, so
      // no string is changed while a Def of this vector still points to it.
      static std::string labels[13];
      labels[i] = label;
      v.push_back({y.label, KindText, labels[i].c_str(), y.text, static_cast<int16_t>(side == 0 ? 254 : 377),
                   static_cast<int16_t>(bottom + 3), 48, 16, Label});
      v.push_back({y.field, KindDrag, y.name, "", static_cast<int16_t>(side == 0 ? 303 : 426), bottom, 64, 14,
                   Control});
    }
  }
  v.push_back({kSetVrev, KindCheckBox, "SetVrev", "V-rev", 256, down(269), 47, 14, Box});
  v.push_back({kVrev, KindDrag, "Vrev", "", 303, down(269), 64, 14, Control});
  v.push_back({kSetSkip, KindCheckBox, "SetSkip", "Skip", 377, down(269), 42, 14, Box});
  v.push_back({kSkip, KindDrag, "Skip", "", 426, down(269), 64, 14, Control});
  return v;
}

// One column for the narrow window. Calibration, PL-phase, amplifier, CV and V-rev items are not
// defined here; Bind, Drag and Enable pass over them by finding no known kind.
std::vector<Def> ReducedLayout() {
  std::vector<Def> v;
  v.push_back({kWindowSwitch, KindList, "WindowSwitch", "", -129, 346, 120, 14, Control});
  v.push_back({kModeBack, KindText, "ModeBack", " ", 8, 64, 240, 50, Label});
  Row(v, kModeH, "LockInModeH", "LockIn Mode", kMode, KindList, "LockInMode", 19);
  v.push_back({kPhase180, KindRadioButton, "PhaseRange180", "Phase Range: 0 .. 180", 8, 41, 160, 14, Control});
  v.push_back({kPhase360, KindRadioButton, "PhaseRange360", "Phase Range: 0 .. 360", 8, 60, 160, 14, Control});
  Row(v, kPhaseShiftH, "LockInPSH", "Phase Shift", kPhaseShift, KindDrag, "LockInPS", 82);
  Row(v, kAttenuationH, "LockInAttH", "Attenuation", kAttenuation, KindDrag, "LockInAtt", 101);
  Row(v, kParentH, "ParentTraceH", "Parent Trace", kParent, KindList, "ParentTrace", 120);
  v.push_back({kWrite, KindCheckBox, "LockInWrite", "Write to Notebook", 8, 139, 240, 14, Box});
  Row(v, kAverageH, "AverageH", "Points to Average", kAverage, KindDrag, "Average", 155);
  v.push_back({kOfflineH, KindText, "OfflineH", "Offline Computation - Traces to create:", 8, 237, 240, 77, Frame});
  for (int32_t k = 0; k < 8; ++k) {
    // Entry 6 (Imp|Z|) goes to the second column, third row: x 78, bottom 190 + 30 = 220.
    v.push_back({kCreate[k].no, KindCheckBox, kCreate[k].name, kCreate[k].text, static_cast<int16_t>(k < 4 ? 10 : 78),
                 static_cast<int16_t>(190 + 15 * (k % 4)), static_cast<int16_t>(kCreate[k].no == kCreateAvg ? 92 : 64),
                 14, Box});
  }
  v.push_back({kCompute, KindButton, "Compute", "Compute LockIn of Marked Targets", 9, 256, 234, 16, Button});
  v.push_back({kYRangeBack, KindText, "YRangeBack", "Default Y-ranges:", 8, 346, 240, 86, Frame});
  v.push_back({kSetDefaults, KindButton, "SetDefaults", "Set Defaults", 171, 276, 72, 16, Button});
  const int32_t rows[3][2] = {{0, 3}, {1, 4}, {2, 5}};
  static std::string labels[7];
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t side = 0; side < 2; ++side) {
      // The fourth row has just Phase on the left, at bottom 292 + 48 = 340. Its right side is
      // taken by the Skip box and field added after the loop.
      const int32_t i = r < 3 ? rows[r][side] : (side == 0 ? 6 : -1);
      if (i < 0) continue;
      const int16_t bottom = static_cast<int16_t>(292 + 16 * r);
      const YRow& y = kYRows[i];
      labels[i] = std::string(y.name) + "H";
      v.push_back({y.label, KindText, labels[i].c_str(), y.text, static_cast<int16_t>(side == 0 ? 8 : 131),
                   static_cast<int16_t>(bottom + 3), 48, 16, Label});
      v.push_back({y.field, KindDrag, y.name, "", static_cast<int16_t>(side == 0 ? 57 : 180), bottom, 64, 14,
                   Control});
    }
  }
  v.push_back({kSetSkip, KindCheckBox, "SetSkip", "Skip", 131, 340, 42, 14, Box});
  v.push_back({kSkip, KindDrag, "Skip", "", 180, 340, 64, 14, Control});
  return v;
}

// Run by ModDialog::Initialize as a callback, before FillProcs binds values to the items defined
// here.
void FillDialog() {
  for (const Def& d : Full() ? FullLayout() : ReducedLayout()) {
    Define(d);
    if (d.no == kPhase360) {
      // Both phase range buttons are bound to the one flag PhaseRange180. The 360 button has its
      // off value set to true, so that it stands for the opposite state of the flag.
      if (DialogItem* it = It(kPhase360)) it->part.box.offValue = true;
    }
  }
  DialogUt::SetColors(Dialog, nullptr);
}

void CreateMenuLists() {
  ModDialogUt::CreateMenuList(Dialog, kMode, "");
  ModDialogUt::AddListItem(Dialog, kMode, "Off");
  if (Full()) {
    // The order is part of the logic: in the full layout CheckMode stores the entry number
    // directly as the mode, so these entries must stand in the order of the mode values, with
    // "Off" as 0.
    for (const char* e : {"Sine + DC", "Piecewise Linear", "On Cell", "Basic Spectroscopy"}) {
      ModDialogUt::AddListItem(Dialog, kMode, Strings::CStr::Z(e));
    }
    ModDialogUt::CreateMenuList(Dialog, kCalib, "");
    // This list is bound straight to the Calibration setting without a translating procedure, so
    // its order must match the calibration values.
    for (const char* e : {"Measured", "Calculated", "Manual"}) ModDialogUt::AddListItem(Dialog, kCalib, Strings::CStr::Z(e));
  } else {
    ModDialogUt::AddListItem(Dialog, kMode, "On");
  }
  ModDialogUt::CreateMenuList(Dialog, kParent, "");
  // "Linked Trace" is entry 0 and "-" is entry 1, so the appended traces start at entry 2.
  // SetParentTrace and UpdateParentTrace depend on these two leading entries.
  ModDialogUt::AddListItem(Dialog, kParent, "Linked Trace");
  ModDialogUt::AddListItem(Dialog, kParent, "-");
  TraceBuffer::AppendTraceMenuList(Dialog, kParent, false, "");
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

// The default branch stands for kYGP, and any other number would also give that field. Callers
// must stay within kYRealY to kYGP.
double* YField(int32_t item) {
  LockInCalc::LockInSettings& s = S();
  switch (item) {
    case kYRealY: return &s.YRange_RealY;
    case kYImagY: return &s.YRange_ImagY;
    case kYAdmitY: return &s.YRange_AdmitY;
    case kYRealZ: return &s.YRange_RealZ;
    case kYImagZ: return &s.YRange_ImagZ;
    case kYImpZ: return &s.YRange_ImpZ;
    case kYPhase: return &s.YRange_Phase;
    case kYCM: return &s.YRange_CM;
    case kYGM: return &s.YRange_GM;
    case kYGS: return &s.YRange_GS;
    case kYDC: return &s.YRange_DC;
    case kYCV: return &s.YRange_CV;
    default: return &s.YRange_GP;
  }
}

// The real and imaginary parts fall to the default and show no unit. The bytes for ohm and degree
// are codes of the dialog's character set, not UTF-8.
const char* YUnit(int32_t item) {
  switch (item) {
    case kYAdmitY:
    case kYGM:
    case kYGS:
    case kYDC:
    case kYGP: return " S";
    case kYCM:
    case kYCV: return " F";
    case kYImpZ: return " \xBD";  // Ω
    case kYPhase: return "\xA1";  // °
    default: return "";
  }
}

// As in YField, the default branch stands for the last item, kCreateGP, so the argument must lie
// between kCreateRealY and kCreateGP.
bool* CreateFlag(int32_t item) {
  LockInCalc::LockInSettings& s = S();
  switch (item) {
    case kCreateRealY: return &s.CreateRealY;
    case kCreateImagY: return &s.CreateImagY;
    case kCreateAdmitY: return &s.CreateAdmitY;
    case kCreateRealZ: return &s.CreateRealZ;
    case kCreateImagZ: return &s.CreateImagZ;
    case kCreateImpZ: return &s.CreateImpZ;
    case kCreatePhase: return &s.CreatePhase;
    case kCreateCM: return &s.CreateCM;
    case kCreateGM: return &s.CreateGM;
    case kCreateGS: return &s.CreateGS;
    case kCreateDC: return &s.CreateDC;
    case kCreateAvg: return &s.CreateAvg;
    case kCreateCV: return &s.CreateCV;
    default: return &s.CreateGP;
  }
}

bool Defined(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr && it->kind != KindNotKnown;
}

// Where a helper variable is bound in place of a setting, as with ModeEntry, execute carries it
// into the settings and update brings it back. The value is an untyped address, so for drag items
// the type must agree with the kind given to Drag.
void Bind(int32_t item, void* value, NoArgProc execute = nullptr, NoArgProc update = nullptr) {
  if (Defined(item)) ModDialogUt::FillProcField(Dialog, item, value, execute, update);
}

// The kind must fit the variable bound to the same item: ValueReal for a double, ValueInt16 for a
// 16-bit count.
void Drag(int32_t item, const char* unit, uint8_t format, uint8_t kind, int16_t digits, double step, double min,
          double max, uint8_t zeroText = 0) {
  if (Defined(item)) {
    ModDialogUt::FillDragField(Dialog, item, Strings::CStr::Z(unit), format, kind, 8, digits, step, min, max, 1, false,
                               zeroText);
  }
}

void SwitchToWindow();
void Activate();
void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& modifiers);
bool BroadcastCall(int32_t message);

// Needs the items in place, because Bind and Drag silently leave out undefined ones. It binds
// addresses inside the settings record, so edits go there directly unless a helper variable stands
// between.
void FillProcs() {
  LockInCalc::LockInSettings& s = S();
  Bind(kMode, &ModeEntry, &CheckMode, &UpdateMode);
  Bind(kPhase180, &s.PhaseRange180, &DoUpdatePhaseRange);
  Bind(kPhase360, &s.PhaseRange180, &DoUpdatePhaseRange);
  Bind(kCalib, &s.Calibration, &DoInternalCalibration);
  Bind(kPhaseShift, &s.ManualPhaseShift);
  Bind(kAttenuation, &s.ManualAttenuation);
  Bind(kParent, &ParentEntry, &SetParentTrace, &UpdateParentTrace);
  Bind(kPLPhase, &Setup::Settings.LockInExtPhase.Value, &SetExtPhase);
  Bind(kPLCompute, nullptr, &DoSetPLPhase);
  if (Defined(kCalibSeq)) {
    ModDialogUt::FillProcField(Dialog, kCalibSeq, s.CalibSequence, &CheckStimName, nullptr);
    // At most 31 characters, which leaves room for the closing zero in the 32 characters that
    // ValidCalibSeries reads.
    ModDialogUt::FillEdittextField(Dialog, kCalibSeq, s.CalibSequence, 31);
  }
  Bind(kPerformCalib, nullptr, &DoExternalCalibration);
  Bind(kWrite, &s.WriteFlag);
  Bind(kAverage, &s.PointsToAverage);
  Bind(kWindowSwitch, &Setup::Settings.WindowSwitch[kWindowSwitchEntry], &SwitchToWindow);
  if (DialogItem* it = It(kWindowSwitch)) it->executeAlways = true;
  // Relies on the create boxes having consecutive numbers from kCreateRealY to kCreateGP.
  for (int32_t item = kCreateRealY; item <= kCreateGP; ++item) Bind(item, CreateFlag(item));
  if (AmplifierRows()) {
    for (int32_t k = 0; k < Amplifiers(); ++k) Bind(kFirstAmplifier + k, &AmplifierBox[k], &SetAmplSet, &UpdateAmplSet);
  }
  Bind(kCompute, nullptr, &ComputeMarked);
  Bind(kComputeCV, nullptr, &ComputeCVMarked);
  Bind(kSetDefaults, nullptr, &SetDefaults);
  for (int32_t item = kYRealY; item <= kYGP; ++item) Bind(item, YField(item));
  Bind(kVrev, &s.Vrev);
  Bind(kSetVrev, &s.SetVrev);
  Bind(kSkip, &s.Skip);
  Bind(kSetSkip, &s.SetSkip);

  Drag(kPhaseShift, "\xA1", 1, ValueReal, 1, 0.01, -kHuge, kHuge);
  Drag(kPLPhase, "\xA1", 1, ValueReal, 1, 0.01, -kHuge, kHuge);
  // The lower limit of 0.001 keeps an attenuation entered here above zero.
  Drag(kAttenuation, "", 3, ValueReal, 7, 0.0001, 0.001, kHuge);
  for (int32_t item = kYRealY; item <= kYGP; ++item) {
    if (item == kYPhase) {
      Drag(item, "\xA1", 1, ValueReal, 1, 0.01, -kHuge, kHuge);
    } else {
      // Capacitances in farad are tiny, so CM and CV get a step of 1e-16. Ranges other than Phase
      // cannot be negative.
      Drag(item, YUnit(item), 3, ValueReal, 7, item == kYCM || item == kYCV ? 1e-16 : 0.0, 0.0, kHuge);
    }
  }
  Drag(kVrev, " V", 3, ValueReal, 7, 0.0001, -0.1, 0.1);
  Drag(kSkip, "", 0, ValueInt16, 0, 1, 0, kMaxCount);
  Drag(kAverage, "", 0, ValueInt16, 0, 1, 0, kMaxCount, 1);
  // SetProcs takes the whole set of callbacks at once, so the ones that are not replaced are
  // passed back as they stand in the record.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc, Dialog.beforeFilter,
                      &EventNotProcessed, Dialog.afterFilter, Dialog.updateProc, &HideDialog, &BroadcastCall,
                      Dialog.mayExecuteProc);
}

// Acts in selection mode 3 alone. The dialog ends as done and not cancelled, and hides itself
// before the chosen window is brought up.
void SwitchToWindow() {
  if (ModDialog::GetSelectionMode() != 3) return;
  Dialog.done = true;
  Dialog.cancelled = false;
  ModDialog::Hide(Dialog);
  const bool frontOnly = Dialog.frontOnly;
  // Cleared just for the switch and put back afterwards, so the dialog keeps its own setting for
  // the next time it is shown.
  Dialog.frontOnly = false;
  WindowTargets::ListSwitch(Setup::Settings.WindowSwitch[kWindowSwitchEntry]);
  Dialog.frontOnly = frontOnly;
}

// Returns at once if the dialog is already the active front window. Otherwise the enabled states
// are worked out again, as the settings may have changed while another window was in front.
void Activate() {
  DialogRecord* front = nullptr;
  if (ModDialog::FrontDialog(front) && front == &Dialog && Dialog.active) return;
  CopyToClipboard::DisableEditMenu();
  EnableExternalCalibration();
  EnableParentTrace();
  EnableItems();
}

void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& /*modifiers*/) {
  // 27 is the Escape character: it hides the dialog and raises the oscilloscope window if that is
  // visible. Clearing code and character afterwards marks the event as used up for the caller.
  if (code != 2 || character != 27) return;
  (void)HideDialog(0);  // hiding a window cannot fail
  if (OsciDialog::Dialog.open && OsciDialog::Dialog.visible) (void)ModDialog::BringToFront(OsciDialog::Dialog);  // only raises a window: it cannot fail
  code = 0;
  character = 0;
}

void ResetColors() { Redraw(); }

bool BroadcastCall(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, &ResetColors); }

// Asks for the tree root as well as the open flag, because the offline computation walks from that
// root.
bool FileOpen() {
  const auto& h = StimBase::State.DataFile;
  return h.DataFileRec.isOpen && h.ViveroRoot != nullptr;
}

// A sweep stores the position of its stimulation in the stimulus tree. The result is null without
// a sweep or without that tree, and LoadManualCalib tests for this.
Stim::StimulationRecord* SequenceOf(const Vivero::SweepRecord* sweep) {
  const auto& h = StimBase::State.DataFile;
  if (sweep == nullptr || h.StimRoot == nullptr) return nullptr;
  return static_cast<Stim::StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
}

// The user's manual correction, put back after a computation that applied
// an impedance-spectroscopy calibration per sweep.
struct Manual {
  double phase, attenuation;
};
Manual UserManual() { return {S().ManualPhaseShift, S().ManualAttenuation}; }
void Restore(const Manual& m) { UpdateManualCorrection(m.phase, m.attenuation); }

// The user's values for every sweep, with the calibration's correction for
// the sweep's own frequency where one applies.
Manual* walkManual = nullptr;
// Callback for the walk in ComputeSeries. It first puts the user's values back, so that a sweep
// without a calibration table does not inherit the correction loaded for the sweep before it.
bool CorrectedSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                    void* flag) {
  if (walkManual != nullptr) Restore(*walkManual);
  ProtBase::EventRecord event{};
  // FALSE: no EIS calibration table for this sweep; the correction in force stays
  (void)LoadManualCalib(series, sweep, event);
  return DoComputeSweep(group, series, sweep, flag);
}

}  // namespace

// ---- the window ----

void InitModule() {
  ComputeCVOnly = false;
  // An open window keeps its record; clearing it would lose the window's state while it is still
  // in use.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
  ModeEntry = ParentEntry = 0;
  for (bool& b : AmplifierBox) b = false;
  DialogHeight = 0;
}

// Returns true at once if the window exists. The order is fixed: size, record, items and lists,
// then bindings, then enabling, since each step uses what the one before has set up.
bool Initialize() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& cfg = Setup::Settings;
  int16_t width = 502;
  // The window size follows ProgramKind, while the choice of items follows ExtendedFields. The two
  // must agree for the items to fit the window.
  if (StimBase::ProgramKind >= StimBase::KindPotentiostat) {
    width = 256;
    DialogHeight = 350;
  } else {
    // Same sum as the shift in FullLayout: three amplifiers give 275 + 47 = 322.
    DialogHeight = 275 + (AmplifierRows() ? 14 * Amplifiers() + 5 : 0);
  }
  ModDialogUt::ClearRecord(Dialog);
  const int16_t left = cfg.LockInLeft, top = cfg.LockInTop;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "LockIn Configuration", "LockIn", cfg.DialogFont,
                                     cfg.DialogFontSize, kItems, left, static_cast<int16_t>(top + DialogHeight),
                                     width, static_cast<int16_t>(DialogHeight), 900)) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(kNotInitialized));
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenuLists, false, true, false, false, false, "L")) {
    return false;
  }
  // Comes after ModDialog::Initialize, which is given FillDialog and CreateMenuLists as callbacks;
  // before that there are no items to bind.
  FillProcs();
  EnableItems();
  // The calibration list exists in the full layout alone, and the entry is usable just for
  // amplifier kind 0.
  if (Full()) ModDialogUt::EnableItemInList(Dialog, kCalib, 2, Amplifier::AmplifierKind == 0);
  // If the companion dialog cannot be set up, this one is taken down again, so that callers do not
  // find one without the other.
  if (!LockInPgf::InitDialog()) {
    ModDialog::Shutdown(Dialog);
    return false;
  }
  if (cfg.LockInOn && cfg.LockInShow) {
    ModDialog::Show(Dialog);
  } else {
    ModDialog::Hide(Dialog);
  }
  ModDialog::Update(Dialog);
  ModDialog::StoreAndAlert(Dialog, "LockIn");
  return true;
}

void Configure() {
  const StimBase::StateRecord& state = StimBase::State;
  constexpr const char* kOff = "The LockIn Option in the Configuration Window has not been activated yet!";
  if (!Setup::Settings.LockInOn) {
    // While a protocol runs or data are acquired, the message goes to the text window, because an
    // alert box would wait for an answer and hold up the run.
    if (state.ProtocolRunning || state.Acquiring) {
      TermIO::WriteAlertLine(Strings::CStr::Z(kOff));
    } else {
      Alert::Beep();
      Alert::OK(Strings::CStr::Z(kOff));
    }
    return;
  }
  if (state.Acquiring) {
    TermIO::WriteAlertLine("Cannot configure LockIn while acquiring!");
    return;
  }
  // The window is made on first use if it does not exist yet.
  if (!Dialog.open && !Initialize()) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(kNotInitialized));
    return;
  }
  LockInCalc::LockInSettings& s = S();
  // An empty calibration name is filled with that of the current sequence as a starting point; a
  // name already entered is left alone.
  if (s.CalibSequence[0] == 0) {
    if (const Stim::StimulationRecord* seq = PgfDialog::GetCurrentSequence()) {
      Strings::Assign(Strings::Str(s.CalibSequence), Strings::CStr(seq->EntryName, 32));
    }
  }
  DialogUt::SetColors(Dialog, nullptr);
  EnableItems();
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::Beep();
    Alert::OK("LockIn dialog: BringToFront failed!");
  }
}

// Takes an item number and returns a bool to fit the callback slot in SetProcs. It returns true
// even if there was no window to hide.
bool HideDialog(int32_t /*item*/) {
  if (Dialog.open) ModDialog::Hide(Dialog);
  return true;
}

void BringToFront() {
  if (Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  ModDialogUt::ClearRecord(Dialog);
}

// The settings change even without a window; just the redraw needs one. Comparing first avoids
// needless redraws, as this runs for every sweep of a series computation.
void UpdateManualCorrection(double phaseShift, double attenuation) {
  LockInCalc::LockInSettings& s = S();
  // `!=` is TRUE whenever either side is NaN.
  if (phaseShift != s.ManualPhaseShift) {
    s.ManualPhaseShift = phaseShift;
    RedrawItem(kPhaseShift);
  }
  if (attenuation != s.ManualAttenuation) {
    s.ManualAttenuation = attenuation;
    RedrawItem(kAttenuation);
  }
}

// Besides the enabled states it can change settings, see the Create flags below, so it must run
// after LMode and Calibration have their final values.
void EnableItems() {
  LockInCalc::LockInSettings& s = S();
  const uint8_t mode = s.LMode;
  Enable(kPLCompute, mode == LockInCalc::ModePWLinear);
  Enable(kPLPhase, mode == LockInCalc::ModePWLinear);
  Enable(kPLPhaseH, mode == LockInCalc::ModePWLinear);
  // The calibration sequence serves two purposes, the PL-phase and the measured calibration, so
  // either one keeps its field usable.
  const bool sequence = mode == LockInCalc::ModePWLinear || s.Calibration == LockInCalc::CalMeasured;
  Enable(kCalibSeq, sequence);
  Enable(kCalibSeqH, sequence);
  if (!Full()) return;
  // The range test relies on the mode values being in order, with the piecewise linear mode lying
  // between these two.
  const bool fitted = mode >= LockInCalc::ModeSineDC && mode <= LockInCalc::ModeOnCell;
  for (int32_t item : {kCreateCM, kCreateGM, kCreateGS, kCreateDC}) Enable(item, fitted);
  // A disabled box can no longer be unticked by the user, so its flag is cleared here; otherwise
  // the setting would still ask for these traces.
  if (!fitted) s.CreateCM = s.CreateGM = s.CreateGS = s.CreateDC = false;
  const bool onCell = mode == LockInCalc::ModeOnCell;
  for (int32_t item : {kCreateCV, kCreateGP, kComputeCV}) Enable(item, onCell);
  Enable(kPhase180, mode == LockInCalc::ModeSpectroscopy);
  Enable(kPhase360, mode == LockInCalc::ModeSpectroscopy);
}

// Repeats the rule for the sequence field from EnableItems, so that a change of the calibration
// mode alone can be handled without running all of that function.
void EnableExternalCalibration() {
  const LockInCalc::LockInSettings& s = S();
  Enable(kPerformCalib, s.Calibration == LockInCalc::CalMeasured);
  const bool sequence = s.LMode == LockInCalc::ModePWLinear || s.Calibration == LockInCalc::CalMeasured;
  Enable(kCalibSeq, sequence);
  Enable(kCalibSeqH, sequence);
}

// Has an effect beyond the display: without manual calibration the parent trace falls back to 0,
// which the list shows as "Linked Trace".
void EnableParentTrace() {
  LockInCalc::LockInSettings& s = S();
  const bool manual = s.Calibration == LockInCalc::CalManual;
  Enable(kParent, manual);
  Enable(kParentH, manual);
  if (!manual) s.ParentTrace = 0;
}

// ---- item procedures ----

void CheckMode() {
  if (ModDialog::GetSelectionMode() == 1) return;
  LockInCalc::LockInSettings& s = S();
  uint8_t mode = s.LMode;
  // In the full layout the entry is the mode itself, and an entry above 4 keeps the current mode.
  // In the reduced layout entry 0 means off and entry 1 means spectroscopy.
  if (Full()) {
    if (ModeEntry <= 4) mode = ModeEntry;
  } else if (ModeEntry == 0) {
    mode = LockInCalc::ModeOff;
  } else if (ModeEntry == 1) {
    mode = LockInCalc::ModeSpectroscopy;
  }
  LockInQ9::SetMode(mode);
  // Tests the mode that the settings now hold, not the one asked for, so the dependent settings
  // fit what SetMode really left. Spectroscopy forces manual calibration; other modes clear the
  // phase range flag, whose buttons work in spectroscopy alone.
  if (s.LMode == LockInCalc::ModeSpectroscopy) {
    s.Calibration = LockInCalc::CalManual;
  } else {
    s.PhaseRange180 = false;
  }
  // Comes after the calibration mode is settled, because the state of the sequence field depends
  // on it.
  EnableItems();
  PgfFill::UpdateLockIn();
  Redraw();
}

// The reverse of CheckMode. In the reduced layout every mode except off shows as entry 1, so mode
// 4 and mode 2 look alike there.
void UpdateMode() {
  const uint8_t mode = S().LMode;
  ModeEntry = Full() ? mode : (mode == LockInCalc::ModeOff ? 0 : 1);
}

// Both buttons show the same flag, so a click on one must redraw the other too.
void DoUpdatePhaseRange() {
  RedrawItem(kPhase180);
  RedrawItem(kPhase360);
}

void SetDefaults() {
  (void)LockInCalc::InitSettings();
  Redraw();
}

void DoInternalCalibration() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // Goes first because it may reset the parent trace, which must have its final value before the
  // calibration is worked out. EnableExternalCalibration follows it and reads the calibration mode
  // as it then stands.
  EnableParentTrace();
  LockInCalc::InternalCalibration();
  EnableExternalCalibration();
  Redraw();
}

// The sequence can be non-null although the result is false, namely when it was found but does not
// qualify. Callers must go by the return value. The alerts argument decides whether a failure is
// reported to the user.
bool ValidCalibSeries(Stim::StimulationRecord*& sequence, bool alerts) {
  sequence = PgfDialog::FindSequence(Strings::CStr(S().CalibSequence, 32));
  if (sequence != nullptr) return LockInCalc::ValidCalibrationSequence(sequence, alerts);
  if (alerts) {
    Alert::Beep();
    Alert::OK("Calibration Series not found!");
  }
  return false;
}

namespace {
// Null means that the user has already been told why, so the callers simply do nothing.
Stim::StimulationRecord* CalibrationSequence() {
  if (S().CalibSequence[0] == 0) {
    Alert::Beep();
    Alert::OK("You must select a valid calibration Series beforehand!");
    return nullptr;
  }
  Stim::StimulationRecord* sequence = nullptr;
  return ValidCalibSeries(sequence, true) ? sequence : nullptr;
}
}  // namespace

void DoExternalCalibration() {
  if (Stim::StimulationRecord* sequence = CalibrationSequence()) LockInCalc::ExternalCalibration(sequence);
}

void DoSetPLPhase() {
  if (Stim::StimulationRecord* sequence = CalibrationSequence()) LockInCalc::SetPLPhase(sequence);
}

void SetExtPhase() {
  // A phase entered by hand stays as typed; any other source gives the
  // phase again.
  Setup::ParamDescriptor& phase = Setup::Settings.LockInExtPhase;
  if (phase.Source == 16) Setup::EnterValue(phase, phase.Value);
  Monitor::DoExtPhase();
  IOControls::Refresh();
}

// An empty name is accepted without a check. A name that does not lead to a valid sequence is
// reported by ValidCalibSeries, and the field then returns to its former value.
void CheckStimName() {
  if (S().CalibSequence[0] == 0) return;
  Stim::StimulationRecord* sequence = nullptr;
  if (ValidCalibSeries(sequence, true)) {
    RunControl::UpdateSeqPool(sequence);
  } else {
    ModDialog::RestoreLastValue(Dialog);
  }
}

// Entries 0 and 1 both give trace 0; entry 2 gives trace 1.
void SetParentTrace() {
  S().ParentTrace = static_cast<char>(ParentEntry > 0 ? ParentEntry - 1 : 0);
}

void UpdateParentTrace() {
  // A plain char may be signed; the cast keeps trace numbers above 127 from turning negative.
  // Trace 0 shows entry 0 and trace 1 shows entry 2, so entry 1 is never set from here.
  const int32_t p = static_cast<unsigned char>(S().ParentTrace);
  ParentEntry = static_cast<uint8_t>(p == 0 ? 0 : p + 1);
}

// Goes through all the boxes whichever one was clicked. With two amplifiers, the set 5 (bits 0 and
// 2), the first box off and the second on, the result is 6: bit 2 has no box and stays as it was.
void SetAmplSet() {
  LockInCalc::LockInSettings& s = S();
  for (int32_t k = 0; k < Amplifiers(); ++k) {
    const uint16_t bit = static_cast<uint16_t>(1u << k);
    s.AmplifierSet = static_cast<uint16_t>(AmplifierBox[k] ? (s.AmplifierSet | bit) : (s.AmplifierSet & ~bit));
  }
}

void UpdateAmplSet() {
  const uint16_t set = S().AmplifierSet;
  for (int32_t k = 0; k < Amplifiers(); ++k) AmplifierBox[k] = (set & (1u << k)) != 0;
}

// ---- the offline computation ----

void ComputeMarked() { DoComputeMarked(false); }
void ComputeCVMarked() { DoComputeMarked(true); }

// The checks come before any state is changed, so an early return leaves nothing to undo except
// ComputeCVOnly, which the next run sets anew. From StartRunning on there is a single path to the
// end, which undoes the running state, the marked flags and the cursor even if the computation
// fails.
void DoComputeMarked(bool cvOnly) {
  ComputeCVOnly = cvOnly;
  StimBase::StateRecord& state = StimBase::State;
  if (LockIn::IsOff()) {
    TermIO::WriteAlertLine("LockIn mode is OFF.");
    return;
  }
  if (state.ActionRunning || state.Acquiring) {
    TermIO::WriteAlertLine("Cannot compute while performing another task such as acquiring! ");
    return;
  }
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return;
  }
  if (!ReplayRoute::TargetHasMarks()) {
    Alert::OK("There are no marked targets in the tree!");
    return;
  }
  auto& h = state.DataFile;
  // Fills in the relatives of the target. They are copied into locals because the steps below move
  // the selection and display other sweeps, which may change the fields of the file record.
  TreeTools::GetRelatives(h, h.Target);
  const int32_t level = h.TargetLevel;
  Vivero::GroupRecord* group = h.Group;
  Vivero::SeriesRecord* series = h.Series;
  Vivero::SweepRecord* sweep = h.Sweep;
  Vivero::TraceRecord* trace = h.Trace;
  Stim::StimulationRecord* stimulation = h.Stimulation;
  const int32_t cursor = Mouse::GetCursorShape();
  // The walk works on marked targets alone, and DoComputeSweep reads both flags. They must be
  // cleared again below, or later operations would still act as if in a marked walk.
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  bool ok = false;
  RunControl::StartRunning("recalculating");
  Mouse::SetWaitOrWatchCursor();
  ReplayRoute::MoveTreeLevel();
  switch (level) {
    case 0: ok = ComputeRoot(); break;
    case 1: ok = ComputeGroup(group, nullptr); break;
    case 2: ok = ComputeSeries(group, series, nullptr); break;
    case 3: ok = ComputeSweep(group, series, sweep, nullptr); break;
    case 4:
      // CV and GP are computed for a sweep as a whole, so a single trace is refused as the target.
      if (cvOnly) {
        Alert::OK("Target in Tree cannot be a Trace.");
      } else {
        ok = ComputeTrace(group, series, sweep, trace, stimulation);
      }
      break;
    default: Alert::OK("illegal Tree level."); break;
  }
  // The selection returns to the level it started from just after success; on failure it stays
  // where the walk stopped.
  if (ok) ReplayRoute::MoveLeft(level);
  // No sweep of the walk counts as shown: the target is drawn afresh, and
  // the Oscilloscope's redraws and cursors follow what it then shows.
  Display::Last.Valid = false;
  Display::Last.SweepComplete = false;
  state.OnlyMarked = false;
  state.MarkedIteration = false;
  Display::FlushTraces();
  Display::Wipe();
  // A computation may leave other manual correction values in the settings, so the dialog fetches
  // its values again.
  if (Built()) ModDialog::UpdateValues(Dialog);
  ReplayRoute::UpdateTreeWindow();
  (void)ReplayRoute::ShowTarget();  // FALSE only when no target is open: nothing to show
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

// Hands the walk down by callbacks: ComputeGroup, then DoComputeSeries, then DoComputeSweep.
// ForAll reports failure through the returned bool.
bool ComputeRoot() { return ForAll::InRoot(StimBase::State.DataFile.ViveroRoot, &ComputeGroup, nullptr); }

bool ComputeGroup(Vivero::GroupRecord* group, void* flag) {
  ReplayRoute::MoveSelection(StimBase::State.DataFile.ViveroRoot, group, 1);
  return ForAll::InGroup(group, &DoComputeSeries, flag);
}

// Used when the target is a group or the root. Unlike ComputeSeries, it goes straight to
// DoComputeSweep and keeps the manual correction in force for all its sweeps.
bool DoComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag) {
  ReplayRoute::MoveSelection(group, series, 2);
  return ForAll::InSeries(group, series, &DoComputeSweep, flag);
}

bool DoComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                    void* /*flag*/) {
  Mouse::SetWaitOrWatchCursor();
  const StimBase::StateRecord& state = StimBase::State;
  // Returns true for a sweep that is passed over, because false would count as a failure. During
  // DoComputeMarked the MarkedIteration flag is set, so this test does not skip anything there.
  if (state.OnlyMarked && !Tree::GetMark(sweep) && !state.MarkedIteration) return true;
  // The sweep must be displayed before it is computed; if that fails, the computation is not
  // tried.
  if (!ReplayRoute::DisplaySweep(group, series, sweep)) return false;
  return LockIn::ComputeSweep(series, sweep, SequenceOf(sweep), true, ComputeCVOnly);
}

// A series recorded by an impedance-spectroscopy event gets the calibration's
// correction for each sweep's own frequency; when the walk ends, the
// correction for the series' first sweep stays in the manual fields (the
// user's own values where no correction applies).
bool ComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag) {
  Manual user = UserManual();
  // CorrectedSweep reaches the user's values through this pointer. They live on this function's
  // stack, so the pointer must be cleared as soon as the walk is over.
  walkManual = &user;
  ReplayRoute::MoveSelection(group, series, 2);
  const bool ok = ForAll::InSeries(group, series, &CorrectedSweep, flag);
  walkManual = nullptr;
  // Drops the correction of the last sweep before the one for the first sweep is looked up, so the
  // fields hold the user's values if there is none.
  Restore(user);
  ProtBase::EventRecord event{};
  // FALSE: no EIS calibration table for this sweep; the correction in force stays
  (void)LoadManualCalib(series, static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1)), event);
  return ok;
}

// One sweep or one trace: the sweep's correction stays after the computation.
bool ComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, void* flag) {
  // A single sweep has no neighbours to protect, so the user's values are not saved here.
  ProtBase::EventRecord event{};
  // FALSE: no EIS calibration table for this sweep; the correction in force stays
  (void)LoadManualCalib(series, sweep, event);
  return DoComputeSweep(group, series, sweep, flag);
}

bool ComputeTrace(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                  Vivero::TraceRecord* trace, Stim::StimulationRecord* stimulation) {
  // The trace is displayed before the correction is loaded; if it cannot be shown, the manual
  // fields stay untouched.
  if (!Display::Trace(group, series, sweep, trace, true)) return false;
  ProtBase::EventRecord event{};
  // FALSE: no EIS calibration table for this sweep; the correction in force stays
  (void)LoadManualCalib(series, sweep, event);
  return LockIn::ComputeTrace(series, sweep, trace, stimulation, true);
}

// A pointer, so that the lookup of a series' event can be replaced. If it is null, LoadManualCalib
// reports that there is no correction.
MethodEventProc MethodEventOf = &MethodCalls::MethodProcs::MethodeTagToEvent;

// Returns true if a correction was looked up for this sweep. It gives up at the first condition
// that does not hold, before the calibration is loaded, so on false the manual correction is as it
// was. On success event holds the series' event.
bool LoadManualCalib(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, ProtBase::EventRecord& event) {
  if (series == nullptr || sweep == nullptr || MethodEventOf == nullptr ||
      !MethodEventOf(series, &event)) {
    return false;
  }
  // The kind is tested first, because Params.Eis has a meaning for an EIS event alone.
  if (event.Kind != ProtBase::EIS || !event.Params.Eis.EIS_CalibTable) return false;
  if (S().LMode != LockInCalc::ModeSpectroscopy) return false;
  Stim::StimulationRecord* stimulation = SequenceOf(sweep);
  if (stimulation == nullptr) return false;
  auto* first = static_cast<Stim::ChannelRecord*>(Tree::Get(stimulation, 1));
  Stim::ChannelRecord* channel = first != nullptr ? StimDecode::GetChannelDASource(first, stimulation) : nullptr;
  if (channel == nullptr) return false;
  const double cycle = LockIn::GetLockInCycle(channel);
  // Written as a negation so that NaN is rejected along with zero and negative values. This also
  // protects the division below, where a cycle of 0.01 gives a frequency of 100.
  if (!(cycle > 0.0)) return false;
  // a table it cannot load is said in its own alert; the correction below is then none
  (void)MethodCalls::EIS_Method::LoadCalibration(series);
  MethodCalls::EIS_Method::GetCalibrationCorrection(event.Params.Eis, 1.0 / cycle,
                                                    Amplifier::EIS_GetCurrentRangeIndex(series));
  return true;
}

// The flag is set before the other modules are called, so a module that calls back here during its
// own start returns at once. InitModule comes last, when the dialog modules it uses are ready.
void ModuleInit() {
  if (initialized) return;
  initialized = true;
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  LockIn::ModuleInit();
  LockInCalc::ModuleInit();
  LockInQ9::ModuleInit();
  LockInPgf::ModuleInit();
  ForAll::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  ReplayRoute::ModuleInit();
  InitModule();
}

}  // namespace LockInDialog
