// TraceProperty: see TraceProperty.h.
#include "display/oscilloscope/TraceProperty.h"

#include <algorithm>

#include "base/Decode.h"
#include "config/Setup.h"
#include "display/oscilloscope/OsciDialog.h"
#include "records/StimBase.h"
#include "hooks/MenuBar.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace TraceProperty {

// Edits the per-trace display bits and the trace buffers' scaling sources through a window of one
// row per trace count. Values travel in a loop: UpdateParams unpacks the settings into plain
// arrays, the dialog items change those arrays, and each item's setter packs its one value back
// into the settings at once. Only the redraw is postponed, with ParamsModified and
// loadCorrectionChanged recording that it is owed and whether it must reload. Repaint settles both
// and refills the arrays. Initialize has to succeed before Show can bring the window up.
DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[ItemCount + 1] = {};
bool ParamsModified = false;

namespace {

using namespace DialogTypes;

// (every item number of the window, those the code does not name among them)
[[maybe_unused]] constexpr int32_t kDone = 1, kRepaint = 2, kExtendShow = 3, kExtendVector = 4,
                                   kExtendMarker = 5, kExtendCenter = 6, kExtendRef = 7, kExtendTBuffer = 8,
                                   kCopyText = 253, kWindowSwitch = 254;
// The item ranges lie end to end: Show 9..44, Vectors 45..80, markers 81..116, then the 32-row
// columns 117..148, 149..180 and 181..212, scaling 213..216 and names 217..252. The setters
// subtract the same bases as literals, so a base changed here must change there too.
int32_t ShowItem(int32_t t) { return 8 + t; }
int32_t VectorItem(int32_t t) { return 44 + t; }
int32_t MarkerItem(int32_t t) { return 80 + t; }
int32_t RefItem(int32_t t) { return 116 + t; }
int32_t CenterItem(int32_t t) { return 148 + t; }
int32_t TBufferItem(int32_t t) { return 180 + t; }
int32_t ScaleItem(int32_t i) { return 212 + i; }
int32_t NameItem(int32_t t) { return 216 + t; }

// The items' values, filled from DrawKind and written back by the items.
bool show[37], vectors[37], center[37], refCorr[37];
// Indexed directly by trace count or buffer number, so element 0 stays unused. FillProcs hands the
// addresses of these elements to the dialog items.
uint8_t marker[37], tbuffer[37], scaling[5];
uint8_t windowEntry = 0;

Setup::SettingsRecord& S() { return Setup::Settings; }
// Capped at 32 because 33..36 are the trace buffers' rows; a larger setting must not run into
// them.
int32_t Shown() { return std::clamp<int32_t>(S().ShownTraces, 0, 32); }
bool RowExists(int32_t t) { return (t >= 1 && t <= Shown()) || (t >= 33 && t <= 36); }
// Rows that FillDialog skipped have no usable item. Testing this lets CreateMenuLists and Bind
// loop over all 36 rows without caring how many are shown.
bool Defined(int32_t item) {
  const DialogItem* it = ItemOf(Dialog, item);
  return it != nullptr && it->kind != KindNotKnown;
}

void SetBit(uint16_t& set, int32_t bit, bool on) {
  set = static_cast<uint16_t>(on ? set | (1u << bit) : set & ~(1u << bit));
}

void UpdateParams() {
  for (int32_t t = 1; t <= 36; ++t) {
    const uint16_t k = S().DrawKind[t];
    show[t] = (k & 1) != 0;
    vectors[t] = (k & 4) != 0;
    marker[t] = 0;
    // The lowest marker bit wins if several are set. With DrawKind 0x45 (bits 0, 2 and 6) the row
    // is shown with vectors and b stops at 6, giving marker 3, the list's "Marker Star"; no bit
    // gives 0, "No Marker".
    for (int32_t b = 4; b <= 9; ++b) {
      if ((k & (1u << b)) != 0) {
        marker[t] = static_cast<uint8_t>(b - 3);
        break;
      }
    }
    // Shown() is at most 32, so buffer rows never get here; they have no items for these three
    // values.
    if (t <= Shown()) {
      center[t] = (k & 8) != 0;
      refCorr[t] = (k & (1u << 10)) != 0;
      tbuffer[t] = static_cast<uint8_t>(TBufferCorrIndex(t));
    }
  }
  // A negative entry becomes 0, separate scaling. The maximum is taken while the value is still
  // signed, since -1 cast first would turn into 255.
  for (int32_t i = 1; i <= 4; ++i) scaling[i] = static_cast<uint8_t>(std::max<int8_t>(S().TBufScale[i - 1], 0));
}

void Refill() {
  UpdateParams();
  if (Dialog.open) ModDialog::Update(Dialog);
}

// The row whose item just acted.
int32_t Row(int32_t item, int32_t base) {
  // The setters take no arguments, so the row comes from the active item, with
  // ModDialogTools::ActiveItem as the fallback when the dialog reports 0. Item 83 with the marker
  // base 80 is row 3.
  int32_t active = ModDialog::GetActiveItem(Dialog);
  if (active == 0) active = ModDialogTools::ActiveItem;
  (void)item;
  return active - base;
}

void Changed() { ParamsModified = true; }

// A row's reference-series or trace-buffer correction changed since the last
// repaint: both act when the data file loads a trace, so the display's loaded
// copies are stale and the repaint reloads instead of redrawing.
bool loadCorrectionChanged = false;
constexpr uint16_t kLoadCorrections = static_cast<uint16_t>((1u << 10) | (7u << 11));
void NoteLoadCorrection(uint16_t before, uint16_t after) {
  // The exclusive-or leaves just the bits that differ: 0x0005 to 0x0805 differs in bit 11 and sets
  // the flag. Setting the old value again does not clear it; that waits for Repaint.
  if (((before ^ after) & kLoadCorrections) != 0) loadCorrectionChanged = true;
}

void SetShow() {
  const int32_t t = Row(0, 8);
  if (t >= 1 && t <= 36) SetBit(S().DrawKind[t], 0, show[t]);
  Changed();
}
void SetVector() {
  const int32_t t = Row(0, 44);
  if (t >= 1 && t <= 36) SetBit(S().DrawKind[t], 2, vectors[t]);
  Changed();
}
void SetMarker() {
  const int32_t t = Row(0, 80);
  if (t < 1 || t > 36) return;
  uint16_t& k = S().DrawKind[t];
  // All six marker bits go first, which keeps at most one set. Choice 3 then sets bit 6, and
  // choice 0 leaves the row without a marker.
  k = static_cast<uint16_t>(k & ~(0x3Fu << 4));
  if (marker[t] >= 1 && marker[t] <= 6) k = static_cast<uint16_t>(k | (1u << (3 + marker[t])));
  Changed();
}
void SetRefCorr() {
  const int32_t t = Row(0, 116);
  if (t >= 1 && t <= 32) {
    const uint16_t before = S().DrawKind[t];
    SetBit(S().DrawKind[t], 10, refCorr[t]);
    NoteLoadCorrection(before, S().DrawKind[t]);
  }
  Changed();
}
void SetCenter() {
  const int32_t t = Row(0, 148);
  if (t >= 1 && t <= 32) SetBit(S().DrawKind[t], 3, center[t]);
  Changed();
}
void SetTBuffer() {
  const int32_t t = Row(0, 180);
  if (t < 1 || t > 32) return;
  uint16_t& k = S().DrawKind[t];
  const uint16_t before = k;
  // Only bits 11..13 are replaced, and the list choice is limited to the four buffers. Choice 2
  // stores 0x1000.
  k = static_cast<uint16_t>((k & ~(7u << 11)) | ((std::min<uint8_t>(tbuffer[t], 4) & 7u) << 11));
  NoteLoadCorrection(before, k);
  Changed();
}
void SetScaling() {
  const int32_t i = Row(0, 212);
  // Limited to the shown traces, so a buffer cannot be told to follow a trace count that has no
  // row.
  if (i >= 1 && i <= 4) S().TBufScale[i - 1] = static_cast<int8_t>(std::min<int32_t>(scaling[i], Shown()));
  Changed();
}

// Row 1's bits copied to the other rows: every row 2..36 (the buffer rows
// too), or with buffers off the data rows up to ShownTraces.
void Extend(uint16_t mask, bool buffers) {
  // Cleared bits are copied as well as set ones. For the marker mask 0x3F0, row 1 at 0x25 and row
  // 2 at 0x11 give first = 0x20 and a new row 2 of 0x21: its own show bit with row 1's marker.
  const uint16_t first = static_cast<uint16_t>(S().DrawKind[1] & mask);
  for (int32_t t = 2; t <= 36; ++t) {
    if (!buffers && t > Shown()) continue;
    const uint16_t before = S().DrawKind[t];
    S().DrawKind[t] = static_cast<uint16_t>((S().DrawKind[t] & ~mask) | first);
    NoteLoadCorrection(before, S().DrawKind[t]);
  }
  Changed();
  // The settings were changed behind the items' backs, so the arrays must be read again or the
  // window would go on showing the old values.
  Refill();
}
void ExtendShow() { Extend(1, true); }
void ExtendVector() { Extend(4, true); }
void ExtendMarker() { Extend(0x3F << 4, true); }
void ExtendCenter() { Extend(8, false); }
void ExtendRef() { Extend(1 << 10, false); }
void ExtendTBuffer() { Extend(7 << 11, false); }

void DoRepaint() { Repaint(); }

// Every setter has already written the settings, so closing keeps the edits and there is no
// cancel. Repaint runs only if a change has not been drawn yet.
void Close() {
  if (ParamsModified) Repaint();
  ModDialog::Hide(Dialog);
}
void DoneProc() { Close(); }
bool CloseProc(int32_t) {
  Close();
  return true;
}
// Escape acts like Done, including the owed repaint, and then raises the Oscilloscope window if it
// is open.
void KeyFilter(uint8_t& code, uint8_t& character, uint8_t&) {
  if (code == 2 && character == 27) {  // Escape
    Close();
    if (OsciDialog::Dialog.open) (void)ModDialog::BringToFront(OsciDialog::Dialog);  // only raises a window: it cannot fail
    code = 0;
  }
}
void SwitchWindow() {
  if (ModDialog::GetSelectionMode() != 3) return;
  // Draws pending changes before leaving for another window. Repaint clears the flag, so a later
  // Close does not draw them a second time.
  if (ParamsModified) Repaint();
  WindowTargets::ListSwitch(windowEntry);
}

void Fill(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width,
          int height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

// The buffer behind out must hold at least 32 characters, the capacity given to both string calls.
// "Trace" and 7 make "Trace7".
void Numbered(char* out, const char* prefix, int32_t n) {
  char number[16] = {};
  Decode::Integer(n, number, 0);
  Strings::Assign(Strings::Str(out, 32), Strings::CStr::Z(prefix));
  Strings::Concat(Strings::Str(out, 32), number);
}

void FillDialog() {
  int32_t row = 0;
  Fill(kDone, KindButton, "Done", "Done", 8, 20, 60, 16);
  Fill(kRepaint, KindButton, "Repaint", "Repaint", 76, 20, 60, 16);
  // Ordered by item number, not by position: Center is item 6 and Ref. Series Corr. item 7, yet
  // their columns stand at 400 and 300. The lefts repeat those of the rows below, and FillProcs
  // lists its procedures in the same order.
  const char* extendNames[6] = {"ExtendShow", "ExtendVector", "ExtendMarker", "ExtendCenter", "ExtendRefCorr",
                                "ExtendTBuffer"};
  const int extendLeft[6] = {80, 130, 190, 400, 300, 460};
  for (int32_t k = 0; k < 6; ++k) Fill(kExtendShow + k, KindButton, extendNames[k], "Extend", extendLeft[k], 40, 46, 14);
  Fill(kCopyText, KindText, "CopyToAll", "Copy 1. to all", 8, 40, 70, 14);
  for (int32_t t = 1; t <= 36; ++t) {
    if (!RowExists(t)) continue;
    ++row;
    // Placed by the count of existing rows, not by t, so the buffers follow the last trace without
    // a gap. With 4 shown traces, t = 33 is row 5 at y = 130.
    const int y = 40 + 18 * row;
    char name[32] = {};
    if (t <= 32) {
      char label[80] = {};
      DialogUt::TraceMenuIndex_to_Name(t - 1, "", label);
      Numbered(name, "Trace", t);
      Fill(NameItem(t), KindText, name, label, 8, y, 70, 14);
    } else {
      char label[32] = {};
      Numbered(label, "Buffer ", t - 32);
      Numbered(name, "Buffer", t - 32);
      Fill(NameItem(t), KindText, name, label, 8, y, 70, 14);
    }
    Numbered(name, "Show", t);
    Fill(ShowItem(t), KindCheckBox, name, "Show", 80, y, 48, 14);
    Numbered(name, "Vector", t);
    Fill(VectorItem(t), KindCheckBox, name, "Vectors", 130, y, 58, 14);
    Numbered(name, "Marker", t);
    Fill(MarkerItem(t), KindList, name, "", 190, y, 100, 14);
    if (t <= 32) {
      Numbered(name, "RefCorr", t);
      Fill(RefItem(t), KindCheckBox, name, "Ref. Series Corr.", 300, y, 98, 14);
      Numbered(name, "Center", t);
      Fill(CenterItem(t), KindCheckBox, name, "Center", 400, y, 58, 14);
      Numbered(name, "TBuffer", t);
      Fill(TBufferItem(t), KindList, name, "", 460, y, 110, 14);
    } else {
      Numbered(name, "TBufScale", t - 32);
      Fill(ScaleItem(t - 32), KindList, name, "", 300, y, 150, 14);
    }
  }
  Fill(kWindowSwitch, KindList, "WindowSwitch", "", -325, 20, 120, 12);
  DialogUt::SetColors(Dialog, nullptr);
}

void CreateMenuLists() {
  // The position in the list is the stored value: entry m stands for DrawKind bit 3 + m.
  // Reordering the names would change what existing settings display.
  static const char* markers[7] = {"No Marker",      "Marker Point", "Marker Plus",  "Marker Star",
                                   "Marker Diamond", "Marker Cross", "Marker Square"};
  for (int32_t t = 1; t <= 36; ++t) {
    if (!Defined(MarkerItem(t))) continue;
    ModDialogUt::CreateMenuList(Dialog, MarkerItem(t), "");
    for (const char* m : markers) ModDialogUt::AddListItem(Dialog, MarkerItem(t), Strings::CStr::Z(m));
    if (t <= 32 && Defined(TBufferItem(t))) {
      ModDialogUt::CreateMenuList(Dialog, TBufferItem(t), "");
      ModDialogUt::AddListItem(Dialog, TBufferItem(t), "No TBuffer Corr.");
      for (int32_t k = 1; k <= 4; ++k) {
        char text[32] = {};
        Numbered(text, "TBuffer", k);
        Strings::Concat(text, " Corr.");
        ModDialogUt::AddListItem(Dialog, TBufferItem(t), text);
      }
    }
  }
  for (int32_t i = 1; i <= 4; ++i) {
    if (!Defined(ScaleItem(i))) continue;
    ModDialogUt::CreateMenuList(Dialog, ScaleItem(i), "");
    ModDialogUt::AddListItem(Dialog, ScaleItem(i), "Use Separate Scaling");
    // Entry k is trace count k, the number kept in TBufScale. The list is as long as ShownTraces
    // was when the dialog was built.
    for (int32_t k = 1; k <= Shown(); ++k) {
      char text[32] = {};
      Numbered(text, "Use Trace", k);
      Strings::Concat(text, " Scaling");
      ModDialogUt::AddListItem(Dialog, ScaleItem(i), text);
    }
  }
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

// The kind must match the storage behind value, ValueBool for the bool arrays and ValueByte for
// the uint8_t ones. Buttons pass no value.
void Bind(int32_t item, void* value, uint8_t kind, NoArgProc proc) {
  if (!Defined(item)) return;
  ModDialogUt::FillProcField(Dialog, item, value, proc, nullptr);
  ItemOf(Dialog, item)->valueKind = kind;
}

void FillProcs() {
  Bind(kDone, nullptr, ValueBool, &DoneProc);
  if (Defined(kDone)) ModDialogUt::SetCommandKey(Dialog, kDone, KeyCharacter, 13, 0, true, true);  // Return
  Bind(kRepaint, nullptr, ValueBool, &DoRepaint);
  const NoArgProc extend[6] = {&ExtendShow, &ExtendVector, &ExtendMarker, &ExtendCenter, &ExtendRef, &ExtendTBuffer};
  for (int32_t k = 0; k < 6; ++k) Bind(kExtendShow + k, nullptr, ValueBool, extend[k]);
  for (int32_t t = 1; t <= 36; ++t) {
    Bind(ShowItem(t), &show[t], ValueBool, &SetShow);
    Bind(VectorItem(t), &vectors[t], ValueBool, &SetVector);
    Bind(MarkerItem(t), &marker[t], ValueByte, &SetMarker);
    if (t <= 32) {
      Bind(RefItem(t), &refCorr[t], ValueBool, &SetRefCorr);
      Bind(CenterItem(t), &center[t], ValueBool, &SetCenter);
      Bind(TBufferItem(t), &tbuffer[t], ValueByte, &SetTBuffer);
    }
  }
  for (int32_t i = 1; i <= 4; ++i) Bind(ScaleItem(i), &scaling[i], ValueByte, &SetScaling);
  Bind(kWindowSwitch, &windowEntry, ValueByte, &SwitchWindow);
}

void Activate() { CopyToClipboard::DisableEditMenu(); }

}  // namespace

bool Initialize() {
  if (Dialog.open) return true;
  // The shown traces plus the four buffer rows. With 4 traces that makes 8 rows and a height of
  // 245, the last row standing at y = 184. The layout is fixed here, and a call while the dialog
  // is open returns without rebuilding it.
  const int16_t rows = static_cast<int16_t>(Shown() + 4);
  const int16_t height = static_cast<int16_t>(18 * rows + 101);
  const int16_t size = S().DialogFontSize > 0 ? S().DialogFontSize : 12;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Trace Properties", "TrProperties",
                                     S().DialogFont, size, ItemCount, 60, static_cast<int16_t>(60 + height), 580,
                                     height, 0) ||
      !ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateMenuLists, false, true, false, false, false,
                             "TrProperties")) {
    Alert::Beep();
    Alert::OK("Trace properties dialog not initialized!");
    return false;
  }
  // Only the activate, key-filter and close procedures are replaced; the others are passed back as
  // the record holds them.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc, &KeyFilter,
                      Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &CloseProc,
                      Dialog.broadcastProc, Dialog.mayExecuteProc);
  // Has to follow the building of the items, because Bind skips those not yet defined.
  FillProcs();
  UpdateParams();
  ModDialog::StoreAndAlert(Dialog, "TrProperties");
  return true;
}

void Show() {
  ParamsModified = false;
  if (!Dialog.open) {
    Alert::Beep();
    Alert::OK("Trace properties dialog not initialized!");
    return;
  }
  // Reads the settings afresh, since they may have changed while the window was hidden.
  Refill();
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::Beep();
    Alert::OK("Trace properties dialog: BringToFront failed!");
  }
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

// Overwrites the record without going through Shutdown, so it belongs before Initialize.
void InitModule() {
  Dialog = DialogTypes::DialogRecord{};
  ParamsModified = false;
  loadCorrectionChanged = false;
}

int32_t TBufferCorrIndex(int32_t traceCount) {
  if (traceCount < 0 || traceCount > 36) return 0;
  return (Setup::Settings.DrawKind[traceCount] >> 11) & 7;
}

void SyncTBufScale() {
  Setup::SettingsRecord& s = Setup::Settings;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t k = s.TBufScale[i];
    // 0 leaves the buffer its own values. With TBufScale[1] = 5, buffer 2, which is trace count
    // 34, takes the values of count 5. This is a copy, not a link: later changes to count 5 arrive
    // only with the next call.
    if (k <= 0 || k > 32) continue;
    const int32_t b = 33 + i;
    s.FixedYmin[b] = s.FixedYmin[k];
    s.FixedYmax[b] = s.FixedYmax[k];
    s.DispGain[b] = s.DispGain[k];
    s.DispOffset[b] = s.DispOffset[k];
    s.AutoGain[b] = s.AutoGain[k];
    s.AutoOffset[b] = s.AutoOffset[k];
  }
}

void Repaint() {
  SyncTBufScale();
  int32_t first = 0;
  for (int32_t t = 1; t <= 36; ++t) {
    uint16_t& k = S().DrawKind[t];
    // Bits 0..9 are tested as a whole, and the correction bits above them do not matter: 0x0401
    // becomes 0x0405. Without vectors or a marker a shown trace would have nothing to be drawn
    // with.
    if ((k & 0x3FF) == 1) k = static_cast<uint16_t>(k | 4);
    if (first == 0 && (k & 1) != 0) first = t;
  }
  // Stays 0 when no row is shown.
  StimBase::State.FirstFlaggedTrace = first;
  ParamsModified = false;
  // Taken and cleared before the redraw, so a correction changed from then on counts towards the
  // next repaint.
  const bool reload = loadCorrectionChanged;
  loadCorrectionChanged = false;
  // Needed because the loop may have switched vectors on, which the check boxes must show.
  Refill();
  MenuBar::Repaint(reload);
}

void ModuleInit() {}

}  // namespace TraceProperty
