// ProtFill: the drag fields of the Protocol Editor, the pane title, the
// window geometry on resizing and list-font changes, the window's own
// colours and its title.
#include <cmath>
#include <iterator>
#include <string>

#include "base/IOBase.h"
#include "base/Bytes.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtDialog.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogConfig.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ProtFill {

namespace {

using namespace DialogTypes;

// Hands out the one shared dialog record by reference, so every change made through it acts
// directly on the editor window.
DialogRecord& D() { return ProtDialog::Dialog; }

// The result can be null, so callers test the pointer before they touch the item.
DialogItem* Item(int32_t item) { return ItemOf(D(), item); }

// The display format is independent of how the value is stored: kPhotoNewRVal, for instance, shows
// a ValueReal with kInteger and no decimals.
constexpr uint8_t kInteger = 0, kFixed = 1, kEngineering = 3;
constexpr uint8_t kZeroNumber = 0, kZeroDashes = 2;
// Serves as a practically open limit, with either sign, for fields that have no natural range.
constexpr double kBig = 9.999999999999995E31;
// Just below the largest 32-bit and 64-bit floats, as the limits are stored.
constexpr double kMaxFloat = 3.402823466385288E38;
constexpr double kMaxDouble = 1.797693134862314E308;

// One row holds the arguments of one FillDragField call, in the same order as its parameters after
// the dialog.
struct DragRow {
  int16_t item;
  // The text brings its own leading blank, and an empty string leaves a bare number. The micro
  // sign is the single byte B5, so these strings are in a one-byte character set and not UTF-8.
  const char* unit;
  uint8_t format, valueKind;
  int16_t length, digits;
  // Step and limits are in the stored unit, and factor leads to the unit shown. For
  // kPallixExposure the limits 0.001 and 0.025 with factor 1000 stand for 1 to 25 ms; the
  // positions use 1000000 to go from metres to micrometres.
  double step, min, max, factor;
  // In this table every row with a step of 0 has this set.
  bool relative;
  uint8_t zero;
};

// Each row names its own item, so the order of rows does not matter and a new field needs just one
// more row. The limits belong to the meaning of the field: kRepeatDel accepts negative times down
// to -3600 s, while the other times in seconds start at 0.
constexpr DragRow kDrags[] = {
    {kProtIndex, "", kInteger, ValueInt32, 6, 0, 1, 1, 2147483647, 1, false, kZeroNumber},
    {kDelay, " s", kEngineering, ValueReal, 7, 6, 0.01, 0, 3600, 1, true, kZeroNumber},
    {kMinWaitTime, " s", kEngineering, ValueReal, 9, 8, 0.001, 0, 1, 1, true, kZeroNumber},
    {kPGFAvg, "", kInteger, ValueInt32, 6, 0, 1, 1, 2147483647, 1, false, kZeroNumber},
    {kAmplVHold, " V", kEngineering, ValueReal, 9, 8, 0, -1, 1, 1, true, kZeroNumber},
    {kIfValue, "", kEngineering, ValueReal, 9, 8, 0.01, -kBig, kBig, 1, true, kZeroNumber},
    {kIfTolerance, "", kEngineering, ValueReal, 9, 8, 0.01, -kBig, kBig, 1, true, kZeroNumber},
    {kLCMRange, " F", kEngineering, ValueReal, 8, 7, 0, 0, kMaxFloat, 1, true, kZeroDashes},
    {kLGMRange, " S", kEngineering, ValueReal, 8, 7, 0, 0, kMaxFloat, 1, true, kZeroDashes},
    {kLGSRange, " S", kEngineering, ValueReal, 8, 7, 0, 0, kMaxFloat, 1, true, kZeroDashes},
    {kPgfValue, "", kEngineering, ValueReal, 9, 8, 0, -kBig, kBig, 1, true, kZeroNumber},
    {kPhotoNewRVal, "", kInteger, ValueReal, 7, 0, 1, 0, 1200, 1, false, kZeroNumber},
    {kPhotoNewWVal, "", kInteger, ValueReal, 7, 0, 1, 0, 1200, 1, false, kZeroNumber},
    {kPhotoNewSpeed, "", kInteger, ValueInt32, 6, 0, 1, 0, 7, 1, false, kZeroNumber},
    {kPallixExposure, " ms", kFixed, ValueReal, 9, 1, 0.001, 0.001, 0.025, 1000, false, kZeroNumber},
    {kPallixFps, "", kEngineering, ValueReal, 7, 6, 1, 0.1, 20, 1, false, kZeroNumber},
    {kRepeatN, "", kInteger, ValueInt32, 5, 0, 1, 1, 32767, 1, false, kZeroNumber},
    {kRepeatDur, " s", kEngineering, ValueReal, 7, 6, 0.01, 0, 3600, 1, true, kZeroNumber},
    {kRepeatDel, " s", kEngineering, ValueReal, 7, 6, 0.01, -3600, 3600, 1, true, kZeroNumber},
    {kDACVolt, " V", kFixed, ValueReal, 9, 3, 0.001, -10, 10, 1, true, kZeroNumber},
    // The digital word is a set of 16 lines: an unsigned 16-bit value.
    {kSetDigWord, "", kInteger, ValueWord16, 6, 0, 1, 0, 65535, 1, false, kZeroNumber},
    {kSolInt, "", kInteger, ValueInt32, 9, 0, 1, 0, 2147483647, 1, false, kZeroNumber},
    {kSolExt, "", kInteger, ValueInt32, 9, 0, 1, 0, 2147483647, 1, false, kZeroNumber},
    {kValue, "", kEngineering, ValueReal, 9, 8, 0, -kMaxDouble, kMaxDouble, 1, true, kZeroNumber},
    {kWaitDur, " s", kEngineering, ValueReal, 7, 6, 0.01, 0, 3600, 1, true, kZeroNumber},
    {kTBufFactor, "", kEngineering, ValueReal, 9, 8, 0.01, -kBig, kBig, 1, true, kZeroNumber},
    {kTBufOffset, "", kEngineering, ValueReal, 9, 8, 0.01, -kBig, kBig, 1, true, kZeroNumber},
    {kXpos, " \xB5m", kFixed, ValueReal, 10, 3, 0.001, -kBig, kBig, 1000000, true, kZeroNumber},
    {kYpos, " \xB5m", kFixed, ValueReal, 10, 3, 0.001, -kBig, kBig, 1000000, true, kZeroNumber},
    {kZpos, " \xB5m", kFixed, ValueReal, 10, 3, 0.001, -kBig, kBig, 1000000, true, kZeroNumber},
    {kPpos, " \xB5m", kFixed, ValueReal, 10, 3, 0.001, -kBig, kBig, 1000000, true, kZeroNumber},
    {kFpos, " \xB5m", kFixed, ValueReal, 10, 3, 0.001, -kBig, kBig, 1000000, true, kZeroNumber},
};

// Indexed by event kind; nil leaves the title unchanged.
constexpr const char* kTitles[] = {
    nullptr,
    "Acquire Properties",
    "Acquire Series",
    "Acquire Each Sweep",
    "Amplifier",
    "Annotation",
    "Beep",
    "BREAK",
    "Clear Key",
    "Digital Filters",
    "Display Properties",
    "File Operation",
    "GOTO",
    "GOTO_MARK",
    "IF ... THEN",
    "ELSIF ... THEN",
    "ELSE",
    "LockIn",
    "Macro Command",
    "Analysis",
    "PGF Parameters",
    nullptr,  // Photometry: by configuration
    "Pallix",
    "REPEAT",
    "Serial Output",
    "Set DAC",
    "Set Digital Bit",
    "Set Digital Word",
    "Solutions",
    "Sweep Label",
    "Set Value",
    "Switch Window",
    "Test Dovur",
    "Wait",
    "Write Icon Value",
    "IF_END",
    "REPEAT_END",
    "Trace Buffer",
    "Chain Protocol",
    "Replay",
    "Mirelt",
    "Launch",
    "Export",
    "Square Wave Voltammetry",
    "Open Circuit Potential",
    "Cyclic Voltammetry",
    "Impedance Spectroscopy",
    "Thales Impedance Spectroscopy",
    "Thales Remote Control",
    "Solution Changer",
};
// This checks the number of titles and not their order. A title put in the wrong place still
// compiles and shifts the names of the kinds after it.
static_assert(std::size(kTitles) == 50, "a title for every kind up to SolChanger");

// Must stay the index of the second nullptr in kTitles, since PaneTitle handles this kind before
// it looks at the table.
constexpr uint8_t kPhotometryKind = 21;

// Copies the three colour channels one by one because the settings and the dialog use different
// colour types. An item that does not exist is skipped.
void SetColor(int32_t item, const Setup::RGB& c) {
  if (DialogItem* it = Item(item)) it->backColor = RGBColor{c.red, c.green, c.blue};
}

}  // namespace

// Binds the general routine to the editor's own dialog, so callers name only the item and its
// properties.
void FillDragField(int32_t item, Strings::CStr unit, uint8_t format, uint8_t valueKind, int16_t length,
                   int16_t digits, double step, double min, double max, double factor, bool relative, uint8_t zero) {
  ModDialogUt::FillDragField(D(), item, unit, format, valueKind, length, digits, step, min, max, factor, relative,
                             zero);
}

// Works in three passes: the fixed table, then the digital filter fields, then the fields of the
// method panes.
void FillDragFields() {
  for (const DragRow& r : kDrags) {
    FillDragField(r.item, Strings::CStr::Z(r.unit), r.format, r.valueKind, r.length, r.digits, r.step, r.min, r.max,
                  r.factor, r.relative, r.zero);
  }
  // The digital filters: one field per trace and buffer, or the single
  // field of the alternate layout (item 214).
  for (int32_t item = kFilterFirst; item <= 252; item += 2) {
    // Every second item number is tried up to 252, and those that are missing or not drag fields
    // are passed over, so one loop serves either layout.
    const DialogItem* it = Item(item);
    if (it == nullptr || it->kind != KindDrag) continue;
    // Filter values are 32-bit reals, unlike the ValueReal fields of the table. The limits of
    // about 1E32 still fit, as such a float reaches about 3.4E38.
    FillDragField(item, "", kEngineering, ValueReal32, 8, 7, 0, -kBig, kBig, 1, true, kZeroNumber);
  }
  // CreateMenuLists hands the same kFirstMethodItem to CreateMethodLists, so the two calls must
  // stay in step.
  FillMethodDragFields(D(), 0, kFirstMethodItem);
}

void PaneTitle(uint8_t kind, Strings::Str title) {
  // Emptying the text first means that a kind without a title comes back as an empty string, which
  // PaneLabel takes as the sign to keep the old label. The test on cap protects a buffer of no
  // size.
  if (title.cap > 0) title.p[0] = 0;
  if (kind == kPhotometryKind) {
    const char* text = "Photometry (disabled)";
    // Imaging is tested first and so wins when both imaging and photometry are configured.
    if (Setup::Settings.ImagingKind > 0) {
      text = "Imaging";
    } else if (Setup::Settings.PhotoKind != 0) {
      text = "Photometry";
    }
    Strings::Assign(title, Strings::CStr::Z(text));
    return;
  }
  // The range test has to come before the table access: kind 50 or above has no entry and leaves
  // the title empty.
  if (kind < std::size(kTitles) && kTitles[kind] != nullptr) Strings::Assign(title, Strings::CStr::Z(kTitles[kind]));
}

void PaneLabel() {
  const ProtBase::EventRecord* event = ProtBase::Event;
  DialogItem* pane = Item(kBackPane);
  // Without a current event there is no kind to name, and the label stays as it is.
  if (event == nullptr || pane == nullptr) return;
  char title[80] = {};
  PaneTitle(event->Kind, title);
  if (title[0] != 0) Strings::Assign(pane->text, title);
}

void ResizeItems(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight) {
  // Only the difference counts: going from 800 to 900 wide gives dx = 100, and a smaller window
  // gives a negative shift.
  const int16_t dx = static_cast<int16_t>(newWidth - oldWidth);
  const int16_t dy = static_cast<int16_t>(newHeight - oldHeight);
  if (dx == 0 && dy == 0) return;
  DialogRecord& d = D();
  // The list keeps its top left corner and takes up the change in both directions, whereas the
  // frame below it only grows in width.
  if (DialogItem* list = Item(kList)) {
    list->rect.right = static_cast<int16_t>(list->rect.right + dx);
    list->rect.bottom = static_cast<int16_t>(list->rect.bottom + dy);
  }
  if (DialogItem* frame = Item(kFrame)) frame->rect.right = static_cast<int16_t>(frame->rect.right + dx);
  // The window-switch list, hidden by mirroring, is shown around the shift
  // in every configuration mode, so that it keeps its place beside the
  // other items and reappears there; it is hidden again as it was.
  DialogItem* windowSwitch = Item(kWindowSwitch);
  // A negative left edge marks a mirrored item. The state is noted before the shift because the
  // same flag decides whether to hide the item again afterwards.
  const bool hidden = windowSwitch != nullptr && windowSwitch->kind != KindNotKnown && windowSwitch->rect.left < 0;
  if (hidden) DialogUt::MoveHideIcon(*windowSwitch, true);
  // Items from 23 on move sideways and those from kToEnd to kWriteEvents move vertically. An item
  // lying in both ranges gets both shifts.
  for (int32_t item = 23; item <= kLastItem; ++item) ModDialogUt::RepositionItem(d, item, dx, 0);
  for (int32_t item = kToEnd; item <= kWriteEvents; ++item) ModDialogUt::RepositionItem(d, item, 0, dy);
  if (hidden) DialogUt::MoveHideIcon(*windowSwitch, false);
  d.updatePending = true;
}

void ResizeProc(int32_t item) {
  DialogRecord& d = D();
  // Item 0 supplies the content rectangle used below, so nothing can be computed while the dialog
  // is packed or has no items.
  if (d.packed || d.items == nullptr || d.items[0] == nullptr) return;
  const Rect& content = d.items[0]->rect;
  const int32_t width = content.right - content.left;
  const int32_t height = content.bottom - content.top;
  if (item == 0) {
    // The settings still hold the previous size here, so they must be overwritten only after this
    // call. With 800 by 600 stored and 900 by 650 now, the items shift by 100 and 50, and the next
    // resize starts from the new size.
    ResizeItems(width, height, Setup::Settings.ProtWidth, Setup::Settings.ProtHeight);
    Setup::Settings.ProtWidth = static_cast<int16_t>(width);
    Setup::Settings.ProtHeight = static_cast<int16_t>(height);
  } else if (item == kList) {
    DialogItem* list = Item(kList);
    if (list == nullptr) return;
    const int32_t room = height - list->rect.top - 3;
    // The height of a line is the font size plus 6, scaled and cut to whole pixels: size 9 at a
    // factor of 1.5 gives 22.
    const int32_t line = static_cast<int32_t>(std::trunc(MacEnv::ScreenFactor * (Setup::Settings.ProtListFontSize + 6)));
    // The list is refitted only if more than two lines have room; otherwise it keeps its bottom
    // edge. At a height of 400 that edge goes to 380.
    if (room > 2 * line) list->rect.bottom = static_cast<int16_t>(height - 20);
  } else {
    return;
  }
  ProtDialog::UpdateEventList();
}

void CustomColors() {
  // Channels run from 0 to 65535, so full red and green with a little less blue make a pale
  // yellow.
  if (DialogItem* list = Item(kList)) list->backColor = RGBColor{65535, 65535, 59391};
  SetColor(kUp, Setup::Settings.ButtonRGB);
  SetColor(kDown, Setup::Settings.ButtonRGB);
  // With the pane labels PGFNameH, PGFLabelH, PGFCommentH, RepeatNH,
  // RepeatDurH and RepeatDelH.
  for (int32_t item : {kEventF, kRunBack, kDelayH, kBackPane, 52, 59, 61, 144, 147, 149}) {
    SetColor(item, Setup::Settings.BackRGB);
  }
}

void ResetColors() {
  if (!D().open) return;
  // CustomColors goes in as a callback, so the editor's own colours are applied as part of the
  // general colouring; the redraw has to follow it.
  DialogUt::SetColors(D(), &CustomColors);
  ModDialog::Update(D());
}

void SetTitle(bool withFile) {
  DialogRecord& d = D();
  if (!d.open || d.items == nullptr || d.items[0] == nullptr) return;
  char title[80] = "Protocol Editor";
  if (withFile) {
    char name[256] = {};
    IOBase::ExtractNameFromPath(Setup::Settings.ProtocolFile, name);
    IOBase::StripExtension(name);
    const std::string text = "Protocol Editor:  " + std::string(name);
    // The cut to 79 characters leaves one byte of the buffer for the terminator. The prefix takes
    // 18 of them, so 61 remain for the protocol name.
    Strings::Assign(title, Strings::CStr::Of(text.substr(0, 79)));
  }
  // The title is kept in the text of item 0 as well as shown on the window, so both have to be set
  // together.
  Strings::Assign(d.items[0]->text, title);
  ModDialog::SetTitle(d, title);
}

// ---- key items of the Wait and IF panes ----

namespace {

constexpr int32_t kIfKeyItem = 298;

// The event bytes a key capture will write into, while it waits for the
// key; cleared when they are freed during the wait.
uint8_t* captureTarget = nullptr;

void CaptureKey(int32_t item) {
  DialogItem* it = Item(item);
  if (it != nullptr && it->value != nullptr) {
    auto* key = static_cast<uint8_t*>(it->value);
    uint8_t code = key[0];
    uint8_t character = key[1];
    // SelectKey needs this argument, but the event keeps just two bytes, the code and the
    // character, so the modifiers are dropped.
    uint8_t modifiers = 0;
    // The key is taken into local variables: the wait runs the remote link,
    // and a partner's command may free the event before the key arrives.
    captureTarget = key;
    const bool taken = ModDialogConfig::SelectKey(D(), item, code, character, modifiers, false);
    // The bytes are written only if a key was taken and KeyTargetGoing has not cleared the target
    // meanwhile; otherwise the old key stays.
    if (taken && captureTarget != nullptr) {
      captureTarget[0] = code;
      captureTarget[1] = character;
    }
    captureTarget = nullptr;
  }
  // Runs even when no key was taken or the item has no value.
  ProtDialog::UpdateEvents(true);
}

void ShowKey(int32_t item) {
  DialogItem* it = Item(item);
  if (it == nullptr) return;
  it->text[0] = 0;
  // A value that points at the item's own storage is not connected to an event, so there is no key
  // to show and the text stays empty.
  if (it->value == nullptr || it->value == static_cast<void*>(it->ownValue)) return;
  const auto* key = static_cast<const uint8_t*>(it->value);
  // Code 0 stands for no key.
  if (key[0] == 0) return;
  char name[80] = {};
  // a code outside the keys gives an empty text, which is what is shown
  (void)ModDialogUt::KeyToString(key[0], static_cast<char>(key[1]), 0, name);
  Strings::Assign(it->text, name);
}

}  // namespace

// To be called before the memory of a record is released. It tests the whole block, so a key lying
// anywhere inside a larger record is found, and CaptureKey then discards the key it receives.
void KeyTargetGoing(const void* record, size_t bytes) {
  if (Bytes::Within(captureTarget, record, static_cast<int64_t>(bytes))) captureTarget = nullptr;
}

// The dialog's procedures take no argument, so each key item needs its own pair of functions to
// pass on its number.
void GetWaitKey() { CaptureKey(kWaitKey); }
void GetIfKey() { CaptureKey(kIfKeyItem); }
void UpdateWaitKey() { ShowKey(kWaitKey); }
void UpdateIfKey() { ShowKey(kIfKeyItem); }

void FillWaitKeyProcs() {
  const struct {
    int32_t item;
    DialogTypes::NoArgProc get, update;
  } keys[] = {{kWaitKey, &GetWaitKey, &UpdateWaitKey}, {kIfKeyItem, &GetIfKey, &UpdateIfKey}};
  for (const auto& k : keys) {
    DialogItem* it = Item(k.item);
    if (it == nullptr) continue;
    it->valueKind = DialogTypes::ValueByte;
    // Together with the terminator this matches the 80-byte name buffer in ShowKey.
    it->length = 79;
    it->alignment = 1;
    SetColor(k.item, Setup::Settings.TextRGB);
    it->drawProc = &ModDialogIcons::DropShadow;
    it->executeProc = k.get;
    it->updateProc = k.update;
    it->executable = true;
  }
}

}  // namespace ProtFill
