/*
 * Builds the amplifier dialog from constant tables of rows, choosing and shifting them by
 * amplifier kind, local or remote control, sound, board type and hidden compensation items.
 * FillQ7Dialog stores the dialog and the inputs for the helpers, then walks down the left column
 * and afterwards the right one, passing each row with the running ItemYOffset to BravikQ9Base.
 * Amplifier kind 2 without an AD board gets the separate soft panel instead. At the end both
 * layouts publish the heights and the width of the reduced window views. FillCommandKeyItems
 * places its keys relative to items already in the dialog, so it has to run after the fill.
 */
#include "amplifier/q9window/BravikFillQ7.h"

#include <cstdio>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "amplifier/control/Qor8Calls.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikFillQ7 {

using namespace DialogTypes;

// Vertical shift applied to the rows of a table when they are placed. The fill code moves it
// between groups, so the groups depend on their order: inserting or dropping one means adapting
// the steps after it. For example, the readout titles have bottom 66 in their table and are placed
// at shift 19, which gives 85.
int32_t ItemYOffset = 0;

namespace {

constexpr uint8_t B = 1;  // bold style
constexpr uint8_t L = 0, C = 1, R = 2;
// Value items that only show the amplifier's value in local mode: a drag
// becomes a framed number, a list a framed list.
constexpr uint8_t KindDragOrShown = 250, KindListOrShown = 251;

using BravikQ9Base::MacroKind;
using BravikQ9Base::Row;

// Set at the start of FillQ7Dialog and used by the helpers below instead of parameters. Both are
// borrowed: the overload without arguments passes a temporary Inputs, so gIn may be followed only
// while that fill is running.
DialogRecord* gDialog = nullptr;
const Inputs* gIn = nullptr;

bool LocalMode() { return gIn->activeAmpl == 6; }
bool RemoteMode() { return gIn->activeAmpl == 5; }

// Kinds 250 and 251 exist only in the tables and have to be replaced here before an item is
// defined. A row that carries one of them must therefore go through Fill, or be given an explicit
// kind when it is handed to DefineRow directly.
uint8_t ResolvedKind(uint8_t kind) {
  if (kind == KindDragOrShown) return LocalMode() ? KindFramedNumber : KindDrag;
  if (kind == KindListOrShown) return LocalMode() ? KindFramedList : KindList;
  return kind;
}

// A value item shown only in local mode still takes part in macros.
int32_t Fill(const Row& r, uint8_t kind, const char* title) {
  // MacroKind gets the kind from the table and not the resolved one, so the macro flag of a row
  // doesn't depend on local or remote control.
  return BravikQ9Base::DefineRow(*gDialog, r, ItemYOffset, ResolvedKind(kind), MacroKind(kind), title);
}
int32_t Fill(const Row& r) { return Fill(r, r.kind, r.title); }

template <size_t N>
void FillAll(const Row (&rows)[N]) {
  for (const Row& r : rows) Fill(r);
}

// The Auto buttons and the Reset button only under remote control.
bool RemoteOnly(int16_t item) {
  return item == 164 || item == 169 || item == 175 || item == 210 || item == 201 || item == 202;
}

// Left-out rows are not defined at all, and the rows after them keep their places, since each row
// has its own coordinates. Tables placed with FillAll skip this test: AutoZero (164) in kOffsets
// appears under any control mode, but in the soft panel's kPanelZero only under remote control.
template <size_t N>
void FillRemote(const Row (&rows)[N]) {
  for (const Row& r : rows)
    if (!RemoteOnly(r.item) || RemoteMode()) Fill(r);
}

// The gain item shows a list when the amplifier sets the gain, a drag field
// when it is entered by hand and a readout when an AD channel measures it.
uint8_t GainItemKind(uint8_t source) {
  if (source == 17) return LocalMode() ? KindFramedList : KindList;
  if (source == 16) return KindDrag;
  return KindFramedNumber;
}

// ---- the simpler layout ----------------------------------------------------

const Row kTabs[] = {
    {2, KindPane, "Monitor", "Monitor", 3, 16, 65, 14, 20, 11, 10, 0, C},
    {3, KindPane, "Tune", "Tuning", 65, 16, 65, 14, 20, 11, 10, 0, C},
    {4, KindPane, "ShowAll", "Show All", 127, 16, 82, 14, 20, 11, 10, 0, C},
};
// The kind in this row is a placeholder: FillQ7Dialog takes the kind from GainItemKind.
const Row kGain = {138, KindList, "Gain", "", 4, 32, 98, 16, 14, 12, 12, 0, C};
const Row kGainH = {139, KindText, "GainH", "Gain", 3, 32, 100, 30, 31, 10, 9, B, C};
const Row kClipping = {13, KindFramedBool, "Clipping1", "Clip", 71, 13, 26, 10, 4, 8, 9, 0, C};
// VHold and IHold have the same rectangle on purpose, as only one is to be seen at a time. The
// fill hides item 140, so a change of position has to be made in both rows.
const Row kHolding[] = {
    {142, KindDrag, "VHold", "", 110, 32, 98, 16, 26, 12, 12, 0, C},
    {140, KindDrag, "IHold", "", 110, 32, 98, 16, 26, 12, 12, 0, C},
    {143, KindText, "VHoldH", "V-membrane", 109, 32, 100, 30, 15, 9, 9, B, C},
};
const Row kReadouts[] = {
    {29, KindFramedNumber, "Ipip1", "", 4, 53, 67, 18, 4, 15, 16, B, C},
    {37, KindFramedNumber, "Vmon1", "", 72, 53, 68, 18, 4, 15, 16, B, C},
    {45, KindFramedNumber, "Rmemb1", "", 141, 53, 67, 18, 4, 15, 16, B, C},
    {54, KindText, "IpipH", "I-mon", 3, 66, 70, 11, 2, 9, 9, B, C},
    {55, KindText, "VmonH", "V-mon", 72, 66, 70, 11, 2, 9, 9, B, C},
    {56, KindText, "RmembH", "R-memb", 141, 66, 70, 11, 2, 9, 9, B, C},
};
// The titles are empty because they are configurable and come from Inputs::modeTitles. The order
// of the rows has to match that array: startup, on-cell, whole-cell.
const Row kModeButtons[] = {
    {146, KindButton, "Setup", "", 3, 84, 57, 16, 6, 12, 10, B, C},
    {147, KindButton, "Oncell", "", 64, 84, 57, 16, 3, 12, 10, B, C},
    {148, KindButton, "WholeCell", "", 125, 84, 85, 16, 4, 12, 10, B, C},
};
const Row kInputAndMode[] = {
    {150, KindText, "TestAdcH", "Input ADC", 3, 98, 100, 30, 31, 10, 9, B, C},
    {149, KindList, "TestAdc", "", 4, 96, 98, 14, 14, 11, 12, 0, C},
    {145, KindText, "ModeH", "Recording Mode", 109, 98, 100, 30, 15, 10, 9, B, C},
    {144, KindListOrShown, "Mode", "", 110, 96, 98, 14, 15, 11, 12, 0, C},
};
const Row kTestDovur[] = {
    {155, KindRadioButton, "DovurOff", "off", 5, 123, 60, 17, 1, 12, 10, B, L},
    {156, KindRadioButton, "DovurOn", "", 5, 138, 17, 16, 1, 11, 10, B, L},
    {153, KindList, "DovurMode", "", 23, 136, 40, 12, 2, 10, 10, B, L},
    {157, KindRadioButton, "NoiseOn", "noise", 5, 154, 60, 16, 1, 12, 10, B, L},
    {159, KindText, "DovurAmpH", "Amplitude", 79, 136, 61, 13, 1, 10, 10, B, L},
    {158, KindDrag, "DovurAmp", "", 79, 152, 57, 14, 9, 11, 10, 0, C},
    {161, KindText, "ViverOurH", "Length", 150, 136, 57, 13, 9, 10, 10, B, L},
    {160, KindDrag, "ViverOur", "", 150, 152, 57, 14, 13, 11, 10, 0, C},
    {154, KindList, "DovurTrace", "", 150, 120, 57, 13, 9, 10, 10, 0, C},
    {245, KindText, "DovurH", "Test Dovur", 3, 156, 207, 52, 73, 14, 12, B, C},
};
const Row kOffsets[] = {
    {163, KindText, "LjuncH", "LJ", 3, 173, 73, 21, 2, 14, 10, B, L},
    {162, KindDrag, "Ljunc", "", 24, 169, 48, 14, 6, 11, 10, 0, C},
    {167, KindText, "VzeroH", "Vo", 80, 173, 130, 21, 1, 14, 11, B, L},
    {166, KindDrag, "Vzero", "", 102, 169, 48, 14, 3, 11, 10, 0, C},
    {164, KindButton, "AutoZero", "Auto", 157, 170, 49, 16, 9, 12, 12, 0, C},
};
const Row kZeroTracking = {165, KindSwitch, "SearchMode", "Zero Tracking", 5, 192, 99, 16, 21, 12, 10, B, C};
// The model 800's compensation frames; the soft panel has its own insets.
const Row kCompensation800[] = {
    {171, KindDragOrShown, "CFastTot", "", 58, 198, 70, 14, 3, 11, 12, 0, C},
    {170, KindDragOrShown, "CFastTau", "", 58, 217, 70, 14, 3, 11, 12, 0, C},
    {173, KindText, "CFastH", "C-fast", 3, 221, 207, 40, 3, 25, 14, B, L},
    {169, KindButton, "AutoCFast", "Auto", 135, 208, 71, 16, 3, 12, 12, 0, C},
    {178, KindText, "CSlowRangeH", "Range", 6, 241, 49, 15, 1, 10, 9, B, R},
    {177, KindListOrShown, "CSlowRange", "", 58, 240, 70, 14, 26, 11, 12, 0, C},
    {181, KindDragOrShown, "CSlow", "", 58, 259, 70, 14, 3, 11, 12, 0, C},
    {187, KindText, "CSlowH", "C-slow", 3, 282, 207, 59, 3, 35, 14, B, L},
    {180, KindText, "RSeriesH", "R-series", 6, 279, 49, 15, 1, 11, 9, B, R},
    {179, KindDragOrShown, "RSeries", "", 58, 278, 70, 14, 3, 11, 12, 0, C},
    {175, KindButton, "AutoCSlow", "Auto", 135, 260, 71, 16, 3, 12, 12, 0, C},
    {190, KindText, "RsCompH", "Rs Comp", 3, 305, 207, 21, 3, 14, 10, B, L},
    {124, KindListOrShown, "RsMode", "", 58, 301, 70, 14, 3, 11, 12, 0, C},
    {189, KindDragOrShown, "RsComp", "", 137, 301, 70, 14, 25, 11, 12, 0, C},
};
// FillQ7Dialog replaces the kind of both rows by a framed bool unless the amplifier is under
// remote control. Item 165 also stands in kZeroTracking with another title and place, so a layout
// may use only one of the two.
const Row kModel8Switches[] = {
    {137, KindSwitch, "CCSpeed", "CC Fast Speed", 5, 191, 99, 16, 4, 12, 10, B, C},
    {165, KindSwitch, "SearchMode", "Search Mode", 108, 191, 99, 16, 4, 12, 10, B, C},
};
const Row kFilters[] = {
    {194, KindText, "StimFilterH", "StimFilt.", 3, 214, 102, 21, 2, 14, 10, B, L},
    {135, KindListOrShown, "StimFilter", "", 62, 210, 39, 14, 2, 11, 10, B, C},
    {193, KindText, "Filter2H", "Filter", 109, 214, 102, 21, 3, 14, 10, B, L},
    {192, KindListOrShown, "Filter2", "", 150, 210, 57, 14, 4, 11, 10, B, C},
};
// Uses the item numbers 193 and 135 of kFilters again with other texts and places. Item 193 has to
// exist in both tables, because its bottom edge becomes YposTuning.
const Row kStimFilterOnly[] = {
    {193, KindText, "Filter2H", "StimFilter", 3, 216, 207, 21, 4, 14, 10, B, L},
    {135, KindList, "StimFilter", "", 73, 212, 47, 14, 3, 11, 10, B, C},
};
const Row kZapSoundReset[] = {
    {195, KindButton, "Zap", "Zap", 6, 191, 47, 16, 21, 12, 10, B, C},
    {217, KindSwitch, "SoundOn", "Sound", 57, 191, 47, 16, 7, 12, 10, B, C},
    {210, KindButton, "Reset", "Reset", 108, 191, 47, 16, 8, 12, 10, B, C},
};
// Bottoms relative to the zap frame's base.
const Row kZap[] = {
    {200, KindText, "ZapH", "Zap", 3, 34, 207, 32, 5, 18, 14, B, L},
    {199, KindText, "ZapAmpH", "Amplitude", 49, 15, 57, 13, 9, 10, 10, 0, C},
    {197, KindDrag, "ZapAmpl", "", 49, 30, 57, 14, 13, 11, 10, 0, C},
    {198, KindText, "ZapDurH", "Duration", 108, 15, 57, 13, 9, 10, 10, 0, C},
    {196, KindDrag, "ZapDur", "", 108, 30, 57, 14, 13, 11, 10, 0, C},
};
const Row kCCTracking[] = {
    {203, KindDragOrShown, "LFVCVmemb", "", 215, 50, 94, 16, 26, 12, 12, 0, C},
    {204, KindText, "LFVCVmembH", "LFVC V-memb", 214, 50, 96, 30, 15, 10, 9, B, C},
    {201, KindButton, "VmembToLFVCVmemb", "<- V-memb", 313, 36, 56, 15, 3, 11, 9, 0, L},
    {202, KindButton, "VmonToLFVCVmemb", "<- V-mon", 313, 50, 56, 15, 3, 11, 9, 0, L},
    {205, KindListOrShown, "LFVCVmembTau", "", 215, 69, 153, 14, 23, 11, 12, 0, C},
};
const Row kSaveRpip = {206, KindButton, "SaveRpip", "R-memb -> R-pip", 214, 18, 155, 16, 8, 12, 12, 0, C};
const Row kScales[] = {
    {214, KindSwitch, "TestOverlay", "Overlay", 214, 54, 88, 16, 7, 12, 10, B, C},
    {244, KindButton, "OneDovur", "One Dovur", 305, 54, 64, 16, 3, 12, 10, B, C},
    {225, KindText, "IScaleH", "I-scale", 214, 75, 157, 19, 5, 13, 10, B, L},
    {221, KindDrag, "IScale", "", 271, 72, 47, 14, 21, 11, 12, 0, C},
    {222, KindDrag, "IOffset", "", 320, 72, 47, 14, 21, 11, 12, 0, C},
    {226, KindText, "VScaleH", "V-scale", 214, 94, 157, 19, 5, 13, 10, B, L},
    {223, KindDrag, "VScale", "", 271, 91, 47, 14, 21, 11, 12, 0, C},
    {224, KindDrag, "VOffset", "", 320, 91, 47, 14, 21, 11, 12, 0, C},
};
const Row kSound[] = {
    {215, KindDrag, "SoundHz", "", 297, 112, 70, 14, 3, 11, 12, 0, C},
    {216, KindDrag, "SoundVol", "", 297, 131, 70, 14, 15, 11, 12, 0, C},
    {218, KindText, "SoundHzH", "Hz/M\xBD", 215, 108, 80, 10, 2, 9, 9, 0, R},
    {219, KindText, "SoundVolH", "Volume", 215, 132, 81, 10, 2, 9, 9, 0, R},
    {220, KindText, "SoundH", "Sound", 214, 134, 157, 38, 3, 24, 12, B, L},
};
const Row kAdcRange[] = {
    {229, KindText, "AdcRangeH", "Range", 214, 114, 157, 20, 5, 13, 10, B, L},
    {228, KindList, "AdcRangeIndex", "", 271, 110, 42, 14, 21, 10, 10, 0, C},
    {227, KindList, "AdcRange", "", 314, 110, 54, 14, 21, 10, 10, 0, C},
};
const Row kWindowSwitch = {322, KindList, "WindowSwitch", "", -368, 108, 152, 14, 2, 11, 10, 0, C};
// The bottom of 0 is filled in at the end of FillQ7Dialog, when the height of the debug pane is
// known.
const Row kDragFrame = {1, KindUser, "DragFrame", "", 440, 0, 77, 16, 3, 13, 12, 0, L};

// ---- the model 800's soft panel --------------------------------------------

const Row kPanelReadouts[] = {
    {55, KindText, "VmonH", "V-mon", 3, 12, 70, 11, 2, 9, 9, B, C},
    {54, KindText, "IpipH", "I-mon", 72, 12, 70, 11, 2, 9, 9, B, C},
    {57, KindText, "NoiseH", "Noise", 141, 12, 69, 11, 2, 9, 9, B, C},
    {37, KindFramedNumber, "Vmon1", "", 4, 31, 68, 18, 4, 14, 14, 0, C},
    {29, KindFramedNumber, "Ipip1", "", 73, 31, 68, 18, 4, 14, 14, 0, C},
    {53, KindFramedNumber, "Noise", "", 142, 31, 67, 18, 4, 14, 14, 0, C},
};
// Unlike the simpler layout, the panel has VHold and IHold side by side, so neither is hidden. The
// gain kind here depends on local mode only, not on the gain source.
const Row kPanelControls[] = {
    {143, KindText, "VHoldH", "V-membrane", 3, 32, 100, 30, 15, 9, 9, B, C},
    {142, KindDragOrShown, "VHold", "", 4, 32, 98, 16, 26, 12, 12, 0, C},
    {141, KindText, "IHoldH", "I-membrane", 109, 32, 100, 30, 15, 9, 9, B, C},
    {140, KindDragOrShown, "IHold", "", 110, 32, 98, 16, 26, 12, 12, 0, C},
    {139, KindText, "GainH", "Gain", 3, 66, 100, 30, 31, 10, 9, B, C},
    {138, KindListOrShown, "Gain", "", 4, 66, 98, 16, 14, 12, 12, 0, C},
    {13, KindFramedBool, "Clipping1", "Clip", 71, 47, 26, 10, 4, 8, 9, 0, C},
    {204, KindText, "LFVCVmembH", "LFVC V-memb", 109, 66, 100, 30, 31, 10, 9, B, C},
    {203, KindDragOrShown, "LFVCVmemb", "", 110, 66, 98, 16, 14, 12, 12, 0, C},
    {145, KindText, "ModeH", "Recording Mode", 3, 101, 100, 30, 15, 10, 9, B, C},
    {144, KindListOrShown, "Mode", "", 4, 99, 98, 14, 15, 11, 12, 0, C},
    {210, KindButton, "Reset", "Reset", 135, 94, 71, 16, 3, 12, 12, 0, C},
};
const Row kPanelZero[] = {
    {167, KindText, "VzeroH", "Vo", 3, 75, 207, 21, 1, 14, 11, B, L},
    {166, KindDragOrShown, "Vzero", "", 58, 71, 70, 14, 3, 11, 12, 0, C},
    {164, KindButton, "AutoZero", "Auto", 135, 72, 71, 16, 3, 12, 12, 0, C},
};
const Row kPanelFilters[] = {
    {194, KindText, "StimFilterH", "StimFilt.", 3, 214, 102, 21, 2, 14, 10, B, L},
    {135, KindListOrShown, "StimFilter", "", 62, 210, 39, 14, 2, 11, 10, 0, C},
    {193, KindText, "Filter2H", "Filter", 109, 214, 102, 21, 3, 14, 10, B, L},
    {192, KindListOrShown, "Filter2", "", 150, 210, 57, 14, 4, 11, 10, 0, C},
};

// The bottom edge of an item as placed.
int32_t BottomOf(int32_t item) {
  // Gives 0 for an item that is absent or was never defined, so the result is of use only after
  // the row has been placed.
  const DialogItem* it = ItemOf(*gDialog, item);
  return it != nullptr && it->kind != KindNotKnown ? it->rect.bottom : 0;
}

// The soft panel's compensation frames: the same rows with the frames'
// titles at inset 1.
void FillPanelCompensation() {
  // Does the work of FillRemote by hand because two rows need another inset. The change is made in
  // a copy, as the table also serves the simpler layout.
  for (const Row& r : kCompensation800) {
    if (RemoteOnly(r.item) && !RemoteMode()) continue;
    Row row = r;
    if (r.item == 173 || r.item == 187) row.inset = 1;
    Fill(row);
  }
}

// The steps add up to the shifts 0, 36, 86, -18 and 96. The negative one is needed because the
// compensation rows have coordinates made for the longer layout: the C-fast frame, bottom 221 and
// height 40, then runs from 163 to 203, just below the Vo frame, which ends at 161.
void FillQ800SoftPanel() {
  ItemYOffset = 0;
  FillAll(kPanelReadouts);
  ItemYOffset += 36;
  FillRemote(kPanelControls);
  ItemYOffset += 50;
  FillRemote(kPanelZero);
  ItemYOffset -= 104;
  FillPanelCompensation();
  ItemYOffset += 114;
  FillAll(kPanelFilters);
  ItemYOffset = 0;
  int32_t y = 36;
  Qor8Calls::DebugFillDialog(*gDialog, 250, y);
  // The panel has no separate monitor and tuning parts, so both heights are the same: the filter
  // frame ends at 214 + 96 = 310, and a margin of 2 gives 312.
  BravikQ9Base::YposMonitor = BravikQ9Base::YposTuning = BottomOf(193) + 2;
  BravikQ9Base::WidthTuning = 212;
}

void Define(DialogRecord& d, int32_t item, uint8_t kind, const char* name, bool macro, const char* title,
            int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t inset, int32_t baseline,
            int32_t size, uint8_t style, uint8_t align) {
  BravikQ9Base::DefineItem(d, item, kind, name, macro, title, left, bottom, width, height, inset, baseline, size,
                           style, align);
}

// dx and dy lead from the top left corner of the reference item to the left and bottom edge of the
// key. With the Gain title at left 3 and top 19, GainDec (0, 14) gets left 3 and bottom 33.
struct KeyItem {
  int16_t item;
  const char* name;
  int16_t reference;
  int16_t dx, dy;
  bool scale;  // a scale step: not in the amplifier-only edition
};
constexpr KeyItem kKeys[] = {
    {239, "GainDec", 139, 0, 14, false},    {238, "GainInc", 139, 0, 26, false},
    {243, "HoldDec2", 143, 0, 14, false},   {242, "HoldInc2", 143, 0, 26, false},
    {241, "HoldDec1", 143, 27, 14, false},  {240, "HoldInc1", 143, 27, 26, false},
    {231, "IScaleDec", 221, 0, 12, true},   {230, "IScaleInc", 221, 0, 24, true},
    {233, "IOffsetDec", 222, 0, 12, true},  {232, "IOffsetInc", 222, 0, 24, true},
    {235, "VScaleDec", 223, 0, 12, true},   {234, "VScaleInc", 223, 0, 24, true},
    {237, "VOffsetDec", 224, 0, 12, true},  {236, "VOffsetInc", 224, 0, 24, true},
};

}  // namespace

// Collects the global settings the layout depends on, so that a caller can also fill a dialog from
// inputs of its own. The protocol buttons are the exception: FillProtocolItems reads
// Setup::Settings itself.
Inputs CurrentInputs() {
  Inputs in;
  in.amplifierKind = StimBase::State.AmplifierKind;
  in.noAdBoard = StimBase::State.NoBoard;
  in.activeAmpl = Setup::Settings.ActiveAmpl;
  in.qor8Kind = Q9Base::Qor8Kind(Setup::Settings.AmplVersion);
  in.hideCompItems = BravikQ9Base::Layout.HideCompItems;
  in.boardType = Setup::Settings.ADBoard;
  in.gainSource = Setup::Settings.IGain.Source;
  in.sound = StimBase::State.Sound;
  in.modeTitles[0] = AmplSettings::Config.StartupName;
  in.modeTitles[1] = AmplSettings::Config.OncellName;
  in.modeTitles[2] = AmplSettings::Config.WholeCellName;
  return in;
}

// Kind 2 gets the compensation, tracking and clipping items, kind 1 its own two switches, and the
// other kinds the single stimulus filter. The right column starts only after the left one is
// complete, because ItemYOffset is set afresh for it.
void FillQ7Dialog(DialogRecord& d, const Inputs& in) {
  ModuleInit();
  gDialog = &d;
  gIn = &in;
  const uint8_t k = in.amplifierKind;
  if (k == 2 && in.noAdBoard) {
    FillQ800SoftPanel();
    return;
  }
  ItemYOffset = 0;
  FillAll(kTabs);

  ItemYOffset += 17;
  // The gain takes part in macros whatever its kind (also as a readout).
  BravikQ9Base::DefineRow(d, kGain, ItemYOffset, GainItemKind(in.gainSource), true, "");
  Fill(kGainH);
  if (k == 2) Fill(kClipping);
  FillAll(kHolding);
  // Shown in current clamp only, in place of the voltage.
  if (DialogItem* it = ItemOf(d, 140); it != nullptr && it->kind != KindNotKnown) it->visible = false;

  ItemYOffset += 2;
  FillAll(kReadouts);
  // The mode buttons run the amplifier's mode sequences: a macro does not
  // record them.
  for (int32_t i = 0; i < 3; ++i)
    BravikQ9Base::DefineRow(d, kModeButtons[i], ItemYOffset, KindButton, false, in.modeTitles[i]);

  // The odd steps leave a gap of 2 between frames. At shift 36 the mode title ends at 98 + 36 =
  // 134. The step of -4 then gives 32, and the next frame, bottom 156 and height 52, starts at
  // 136.
  ItemYOffset += 17;
  FillAll(kInputAndMode);
  ItemYOffset -= 4;
  FillAll(kTestDovur);
  ItemYOffset += 6;
  FillAll(kOffsets);

  if (k == 2) {
    Fill(kZeroTracking);
    // Both branches start from the same shift, here 38. Hidden compensation items give 40, shown
    // ones are placed at 53 and leave 167, which moves the filters and the button row down with
    // them.
    const int32_t o = ItemYOffset;
    if (in.hideCompItems) {
      ItemYOffset = o + 2;
    } else {
      ItemYOffset = o + 15;
      FillRemote(kCompensation800);
      ItemYOffset += 114;
    }
  }
  if (k == 1) {
    // Under remote control the switches set the amplifier; in local mode
    // they only show its state. Both take part in macros either way.
    const uint8_t kind = RemoteMode() ? KindSwitch : KindFramedBool;
    for (const Row& r : kModel8Switches)
      if (r.item != 137 || in.qor8Kind != 3)
        BravikQ9Base::DefineRow(d, r, ItemYOffset, kind, true, r.title);
  }
  if (k == 1 || k == 2) {
    FillAll(kFilters);
    ItemYOffset -= 1;
  } else {
    Fill(kZeroTracking);
    FillAll(kStimFilterOnly);
  }

  ItemYOffset += 43;
  for (const Row& r : kZapSoundReset)
    if ((r.item != 217 || in.sound) && (r.item != 210 || (k == 2 && RemoteMode()))) Fill(r);

  // These bases are fixed numbers and don't follow ItemYOffset, so a change of height further up
  // has to be repeated here. With compensation shown the button row ends at 191 + 209 = 400, and
  // the zap frame starts at 401 + 34 - 32 = 403.
  const int32_t zapBase = k == 2 ? (in.hideCompItems ? 275 : 401) : 272;
  ItemYOffset = zapBase;
  FillAll(kZap);

  // The right column begins again at the top. Kind 2 puts the tracking items first, so the scales
  // are placed at shift 52 instead of -1. Sound and ADC range add 42 and 24 only when present:
  // kind 2 with both reaches 118, and the protocols then start at 229.
  ItemYOffset = 17;
  if (k == 2) {
    ItemYOffset = -1;
    FillRemote(kCCTracking);
    ItemYOffset += 71;
  }
  Fill(kSaveRpip);
  ItemYOffset -= 18;
  FillAll(kScales);
  if (in.sound) {
    FillAll(kSound);
    ItemYOffset += 42;
  }
  if (in.boardType == 1) {
    FillAll(kAdcRange);
    ItemYOffset += 24;
  }
  Fill(kWindowSwitch);
  FillProtocolItems(d, 214, ItemYOffset + 111);

  // The model 800's debug pane (when it exists) and the drag frame below it.
  ItemYOffset = 0;
  int32_t y = 36;
  Qor8Calls::DebugFillDialog(d, 395, y);
  // Has to come after DebugFillDialog, since y then holds the bottom edge for the frame.
  Row frame = kDragFrame;
  frame.bottom = static_cast<int16_t>(y);
  Fill(frame);

  // The monitor view ends below the readout titles, the tuning view below the filter frame. Both
  // are read from the placed items and so follow the shifts above. The left column's frames end at
  // 3 + 207 = 210, which fits the width of 212.
  BravikQ9Base::YposMonitor = BottomOf(56);
  BravikQ9Base::YposTuning = BottomOf(193);
  BravikQ9Base::WidthTuning = 212;
}

void FillQ7Dialog() { FillQ7Dialog(Qor9Base::Dialog, CurrentInputs()); }

// Keys whose reference item is missing are left out without notice. The soft panel, for instance,
// places the titles 139 and 143 but none of the scale fields 221 to 224.
void FillCommandKeyItems(DialogRecord& d, bool amplifierOnly) {
  for (const KeyItem& k : kKeys) {
    if (k.scale && amplifierOnly) continue;
    const DialogItem* ref = DialogTypes::ItemOf(d, k.reference);
    if (ref == nullptr || ref->kind == DialogTypes::KindNotKnown) continue;
    Define(d, k.item, DialogTypes::KindUser, k.name, true, "", ref->rect.left + k.dx, ref->rect.top + k.dy, 20, 13, 1,
           9, 9, 0, 0);
  }
}

void FillProtocolItems(DialogRecord& d, int32_t x, int32_t y) {
  // The limit of 24 keeps the item numbers apart: the buttons take 247 to 270, and 271 is the
  // frame. With no protocols the Assign button is left out too.
  const int32_t n = Setup::Settings.AmplProtocols < 24 ? Setup::Settings.AmplProtocols : 24;
  if (n <= 0) return;
  // The 20 covers the line with the title and the Assign button, each pair of protocols adds 18.
  // Four protocols give 56: the pairs end at y + 36 and y + 54, inside the frame's bottom at y +
  // 56.
  const int32_t h = 18 * (n / 2) + 20;
  Define(d, 271, DialogTypes::KindText, "ProtocolH", false, "Protocols", x - 1, y + h, 154, h, 3, 14, 10, 1, 0);
  Define(d, 246, DialogTypes::KindButton, "ProtAssign", true, "Assign", x + 77, y + 18, 75, 16, 2, 12, 10, 0, 1);
  for (int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Protocol%d", static_cast<int>(i));
    const int32_t left = i % 2 == 0 ? x : x + 77;
    const int32_t bottom = y + 36 + 18 * (i / 2);
    Define(d, 247 + i, DialogTypes::KindButton, name, false, Setup::Settings.AmplProtName[i], left, bottom, 75, 16, 6,
           12, 10, 0, 1);
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a call coming back here through one of these modules returns at
  // once.
  done = true;
  Setup::ModuleInit();
  ModDialogUt::ModuleInit();
  Qor8Calls::ModuleInit();
}

}  // namespace BravikFillQ7
