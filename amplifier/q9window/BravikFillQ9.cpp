/*
 * Builds the Amplifier window from constant row tables. The tables give the edges for one
 * reference arrangement, and FillQ9Dialog walks down the left and then the right column, shifting
 * ItemYOffset where a group is added or left out. Fill and FillItemField take that offset and the
 * dialog pointer gDialog from shared variables, so they work only during a build. Inputs decides
 * which tables are used, and CurrentInputs fills it from the live state. On the way the builder
 * records where the Monitor and Tuning views end, for the window code to size them.
 */
#include "amplifier/q9window/BravikFillQ9.h"

#include <cstdio>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikFillQ7.h"
#include "amplifier/control/SivrCalls.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "amplifier/control/Qor8Calls.h"
#include "base/Strings.h"
#include "records/StimBase.h"
#include "config/Setup.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikFillQ9 {

using namespace DialogTypes;

// Signed, since groups that are left out make it smaller: the right column of a model 10 without
// the trueCC group goes from 16 to 16 - 18 = -2.
int32_t ItemYOffset = 0;

namespace {

constexpr uint8_t B = 1;  // bold style
// Alignment codes as Row::align counts them.
constexpr uint8_t L = 0, C = 1, R = 2;

using BravikQ9Base::MacroKind;
using BravikQ9Base::Row;

// Set on entry to FillQ9Dialog and cleared before it returns; Fill and FillItemField dereference
// it, so they must not be called outside a build.
DialogRecord* gDialog = nullptr;

// Gives nullptr for a missing table or a number outside 1..lastItem, so callers test the result,
// and the template in slot 0 cannot be reached this way.
DialogItem* Item(DialogRecord& dialog, int32_t item) {
  if (dialog.items == nullptr || item < 1 || item > dialog.lastItem) return nullptr;
  return dialog.items[item];
}

// Defines one item with the running offset added; returns the final bottom.
int32_t FillItemField(int32_t item, uint8_t kind, const char* name, bool macro, const char* title, int32_t left,
                      int32_t bottom, int32_t width, int32_t height, int32_t inset, int32_t baseline, int32_t size,
                      uint8_t style, uint8_t align) {
  const int32_t finalBottom = bottom + ItemYOffset;
  BravikQ9Base::DefineItem(*gDialog, item, kind, name, macro, title, left, finalBottom, width, height, inset, baseline,
                           size, style, align);
  return finalBottom;
}

// The macro flag follows from the kind here, whereas FillItemField is told it. The returned bottom
// edge includes the offset, which lets a caller hang the next group below a row.
int32_t Fill(const Row& r) {
  return BravikQ9Base::DefineRow(*gDialog, r, ItemYOffset, r.kind, MacroKind(r.kind), r.title);
}

template <size_t N>
void FillAll(const Row (&rows)[N]) {
  for (const Row& r : rows) Fill(r);
}

// Finds the row of an item in a group table (the groups that are defined
// only in part).
template <size_t N>
const Row& Find(const Row (&rows)[N], int16_t item) {
  for (const Row& r : rows)
    if (r.item == item) return r;
  // An item the table lacks yields the first row, as a reference cannot be null. The one call
  // below asks for 193, which is in kFilters.
  return rows[0];
}

const Row kTabs[] = {
    {2, KindPane, "Monitor", "Monitor", 3, 16, 65, 14, 20, 11, 10, 0, C},
    {3, KindPane, "Tune", "Tuning", 65, 16, 65, 14, 20, 11, 10, 0, C},
    {4, KindPane, "ShowAll", "Show All", 127, 16, 82, 14, 20, 11, 10, 0, C},
};
// For a single board and for activeAmpl 2. With several boards otherwise, FillAmplItem defines
// item 13 inside the first board's row, so the two conditions exclude each other.
const Row kClipping1 = {13, KindFramedBool, "Clipping1", "Clip", 71, 13, 26, 10, 4, 8, 9, 0, C};
const Row kGain = {138, KindList, "Gain", "", 4, 32, 98, 16, 14, 12, 12, 0, C};
const Row kGainH = {139, KindText, "GainH", "Gain   ", 3, 34, 100, 32, 31, 10, 9, B, L};
const Row kVHold = {142, KindDrag, "VHold", "", 110, 32, 98, 16, 26, 12, 12, 0, C};
// Lies on the same rectangle as VHold; FillQ9Dialog hides item 140 after defining it, so the two
// do not start on top of each other.
const Row kIHold = {140, KindDrag, "IHold", "", 110, 32, 98, 16, 26, 12, 12, 0, C};
const Row kVHoldH = {143, KindText, "VHoldH", "V-membrane", 109, 34, 100, 32, 15, 10, 9, B, C};
const Row kReadoutLabels[] = {
    {54, KindText, "IpipH", "I-mon", 3, 67, 70, 11, 2, 9, 9, B, C},
    {55, KindText, "VmonH", "V-mon", 72, 67, 70, 11, 2, 9, 9, B, C},
    {56, KindText, "RmembH", "R-memb", 141, 67, 70, 11, 2, 9, 9, B, C},
};
// The titles are blank because FillQ9Dialog puts the configured mode names into a copy of each
// row.
const Row kModeButtons[] = {
    {146, KindButton, "Setup", "", 3, 85, 57, 16, 6, 12, 10, B, C},
    {147, KindButton, "Oncell", "", 64, 85, 57, 16, 3, 12, 10, B, C},
    {148, KindButton, "WholeCell", "", 125, 85, 85, 16, 4, 12, 10, B, C},
};
const Row kInput[] = {
    {150, KindText, "TestAdcH", "Input ADC", 3, 102, 100, 30, 31, 10, 9, B, C},
    {149, KindList, "TestAdc", "", 4, 100, 98, 14, 14, 11, 12, 0, C},
};
const Row kMode[] = {
    {145, KindText, "ModeH", "Recording Mode", 109, 102, 100, 30, 15, 10, 9, B, C},
    {144, KindList, "Mode", "", 110, 100, 98, 14, 15, 11, 12, 0, C},
};
const Row kTestDovur[] = {
    {155, KindRadioButton, "DovurOff", "off", 5, 123, 60, 17, 1, 12, 10, B, L},
    {156, KindRadioButton, "DovurOn", "", 5, 138, 17, 16, 1, 11, 10, 0, L},
    {153, KindList, "DovurMode", "", 23, 136, 40, 12, 2, 10, 10, B, L},
    {157, KindRadioButton, "NoiseOn", "noise", 5, 154, 60, 16, 1, 12, 10, B, L},
    {159, KindText, "DovurAmpH", "Amplitude", 79, 136, 61, 13, 3, 10, 10, B, C},
    {158, KindDrag, "DovurAmp", "", 79, 152, 57, 14, 9, 11, 10, 0, C},
    {161, KindText, "ViverOurH", "Length", 150, 136, 57, 13, 9, 10, 10, B, C},
    {160, KindDrag, "ViverOur", "", 150, 152, 57, 14, 13, 11, 10, 0, C},
    {154, KindList, "DovurTrace", "", 150, 120, 57, 13, 9, 10, 10, 0, C},
    {245, KindText, "DovurH", "Test Dovur", 3, 156, 207, 52, 63, 14, 12, B, C},
};
const Row kOffsets[] = {
    {163, KindText, "LjuncH", "LJ", 3, 179, 64, 21, 2, 14, 10, B, L},
    {162, KindDrag, "Ljunc", "", 22, 175, 41, 14, 6, 11, 10, 0, C},
    {167, KindText, "VzeroH", "Vo", 67, 179, 143, 21, 1, 14, 11, B, L},
    {166, KindDrag, "Vzero", "", 86, 175, 41, 14, 6, 11, 10, 0, C},
    {164, KindButton, "AutoZero", "Auto", 135, 176, 34, 16, 9, 12, 12, 0, C},
    {165, KindSwitch, "SearchMode", "Track", 171, 176, 36, 16, 9, 12, 12, 0, C},
};
// The error indicator 168 lies inside the rectangle of button 169 (x 192..201 within 157..206), so
// whoever draws the button has to draw the indicator after it.
const Row kCFast[] = {
    {171, KindDrag, "CFastTot", "", 58, 198, 70, 14, 3, 11, 12, 0, C},
    {170, KindDrag, "CFastTau", "", 58, 217, 70, 14, 3, 11, 12, 0, C},
    {173, KindText, "CFastH", "C-fast", 3, 221, 207, 40, 1, 25, 14, B, L},
    {172, KindDrag2, "CFast2", "<>", 135, 208, 17, 16, 3, 11, 12, 0, C},
    {169, KindButton, "AutoCFast", "Auto   ", 157, 208, 49, 16, 3, 12, 12, 0, C},
    {168, KindFramedBool, "CFastError", "E", 192, 204, 9, 8, 2, 6, 6, 0, L},
};
// The C-slow frame with one component; the capacitance-tracking line (the
// last three rows) only with "ShowCapTrack".
const Row kCSlow1[] = {
    {178, KindText, "CSlowRangeH", "Range", 6, 241, 49, 15, 1, 10, 9, B, R},
    {177, KindList, "CSlowRange", "", 58, 240, 70, 14, 26, 11, 12, 0, C},
    {181, KindDrag, "CSlow", "", 58, 259, 70, 14, 3, 11, 12, 0, C},
    {187, KindText, "CSlowH", "C-slow", 3, 282, 207, 59, 1, 35, 14, B, L},
    {180, KindText, "RSeriesH", "R-series", 6, 279, 49, 15, 1, 11, 9, B, R},
    {179, KindDrag, "RSeries", "", 58, 278, 70, 14, 3, 11, 12, 0, C},
    {182, KindDrag2, "CSlowAndRSeries", "<>", 135, 279, 17, 16, 3, 11, 12, 0, C},
    {175, KindButton, "AutoCSlow", "Auto   ", 157, 279, 49, 16, 3, 12, 12, 0, C},
    {174, KindFramedBool, "CSlowError", "E", 192, 275, 9, 8, 2, 6, 6, 0, L},
    {176, KindSwitch, "CapTrack", "Cap Track", 135, 242, 72, 16, 4, 12, 12, 0, C},
    {152, KindText, "DelayH", "Delay", 135, 260, 32, 16, 3, 11, 9, 0, L},
    {151, KindDrag, "Delay", "", 166, 259, 39, 14, 3, 11, 10, 0, C},
};
// The C-slow frame with the second component; item 187's bottom and height
// depend on the capacitance-tracking line and are set when it is defined.
const Row kCSlow2[] = {
    {178, KindText, "CSlowRangeH", "Range", 6, 241, 49, 15, 1, 10, 9, B, R},
    {177, KindList, "CSlowRange", "", 58, 240, 70, 14, 26, 11, 12, 0, C},
    {181, KindDrag, "CSlow", "", 58, 259, 70, 14, 3, 11, 12, 0, C},
    {187, KindText, "CSlowH", "C-slow", 3, 0, 207, 0, 1, 35, 14, B, L},
    {180, KindText, "RSeriesH", "R-series", 6, 279, 49, 15, 1, 11, 9, B, R},
    {179, KindDrag, "RSeries", "", 58, 278, 70, 14, 3, 11, 12, 0, C},
    {186, KindCheckBox, "SubtractCSlow2", "Sub. Slow2", 134, 241, 72, 16, 1, 12, 10, 0, L},
    {184, KindDrag, "CSlow2", "", 136, 259, 70, 14, 3, 11, 12, 0, C},
    {183, KindDrag, "RSeries2", "", 136, 278, 70, 14, 3, 11, 12, 0, C},
    {185, KindSwitch, "GetCSlow2", "Get Slow2", 136, 298, 70, 16, 3, 12, 12, 0, C},
    {182, KindDrag2, "CSlowAndRSeries", "<>", 58, 298, 17, 16, 3, 11, 12, 0, C},
    {175, KindButton, "AutoCSlow", "Auto   ", 80, 298, 49, 16, 3, 12, 12, 0, C},
    {174, KindFramedBool, "CSlowError", "E", 115, 294, 9, 8, 2, 6, 6, 0, L},
    {176, KindSwitch, "CapTrack", "Cap Track", 58, 317, 72, 16, 4, 12, 12, 0, C},
    {152, KindText, "DelayH", "Delay", 135, 318, 32, 16, 3, 11, 9, 0, L},
    {151, KindDrag, "Delay", "", 166, 317, 39, 14, 3, 11, 10, 0, C},
};
// This frame ends at 325 while the filter table is written to begin at 307, so the filters need
// the 20 units that FillQ9Dialog adds when this group is present.
const Row kRsComp[] = {
    {190, KindText, "RsCompH", "Rs Comp", 3, 325, 207, 41, 3, 14, 10, B, L},
    {189, KindDrag, "RsComp", "", 58, 301, 52, 14, 3, 11, 12, 0, C},
    {124, KindList, "RsMode", "", 117, 301, 52, 14, 25, 11, 12, 0, C},
    {188, KindButton, "AutoRsComp", "Auto", 174, 302, 34, 16, 2, 12, 12, 0, C},
    {125, KindButton, "RsOff", "Off", 8, 321, 34, 16, 2, 12, 12, 0, C},
    {127, KindCheckBox, "RsPredictOn", "Prediction", 45, 321, 70, 16, 1, 11, 10, 0, L},
    {126, KindDrag, "RsPrediction", "", 117, 321, 52, 14, 25, 11, 12, 0, C},
};
const Row kFilters[] = {
    {193, KindText, "Filter2H", "Filter2", 3, 328, 207, 21, 3, 15, 10, B, L},
    {192, KindDrag, "Filter2", "", 136, 325, 70, 14, 3, 11, 12, 0, C},
    {191, KindList, "F2Response", "", 58, 325, 70, 14, 14, 11, 12, 0, C},
    {134, KindText, "Filter1H", "Filter1", 3, 348, 207, 21, 3, 14, 10, B, L},
    {133, KindList, "Filter1", "", 58, 344, 149, 14, 23, 11, 12, 0, C},
};
const Row kLeak[] = {
    {131, KindText, "GLeakH", "Leak Comp", 3, 371, 207, 21, 4, 14, 10, B, L},
    {130, KindDrag, "GLeak", "", 75, 367, 52, 14, 16, 11, 12, 0, C},
    {128, KindButton, "AutoGLeak", "Auto", 134, 368, 34, 16, 2, 12, 12, 0, C},
    {129, KindSwitch, "TrackGLeak", "Track", 170, 368, 36, 16, 1, 12, 12, 0, C},
};
const Row kStim[] = {
    {194, KindText, "StimFilterH", "Stim", 3, 394, 88, 21, 4, 14, 10, B, L},
    {135, KindList, "StimFilter", "", 41, 390, 44, 14, 3, 11, 12, 0, C},
    {209, KindText, "ExtScaleH", "External", 90, 394, 120, 21, 5, 14, 10, B, L},
    {136, KindDrag, "ExtScale", "", 151, 390, 55, 14, 17, 11, 12, 0, C},
};
const Row kElectrMode = {208, KindList, "ElectrMode", "", 3, 410, 203, 14, 15, 11, 12, 0, C};
const Row kZapRow[] = {
    {195, KindButton, "Zap", "Zap", 3, 412, 65, 16, 13, 12, 10, B, C},
    {217, KindSwitch, "SoundOn", "Sound", 73, 412, 65, 16, 7, 12, 10, B, C},
    {210, KindButton, "Reset", "Reset", 142, 412, 65, 16, 8, 12, 10, B, C},
};
// Written 43 units lower than it is placed: the builder subtracts 43 first, which takes the
// frame's top from 458 to 415, just under the button row ending at 412.
const Row kZap[] = {
    {200, KindText, "ZapH", "Zap", 3, 490, 207, 32, 5, 18, 14, B, L},
    {199, KindText, "ZapAmpH", "Amplitude", 49, 471, 57, 13, 1, 10, 10, 0, C},
    {197, KindDrag, "ZapAmpl", "", 49, 486, 57, 14, 13, 11, 10, 0, C},
    {198, KindText, "ZapDurH", "Duration", 108, 471, 57, 13, 9, 10, 10, 0, C},
    {196, KindDrag, "ZapDur", "", 108, 486, 57, 14, 13, 11, 10, 0, C},
};
const Row kTrueCC[] = {
    {203, KindDrag, "LFVCVmemb", "", 215, 51, 94, 16, 26, 12, 12, 0, C},
    {204, KindText, "LFVCVmembH", "LFVC V-memb", 214, 53, 96, 32, 15, 10, 9, B, C},
    {201, KindButton, "VmembToLFVCVmemb", "<- V-memb", 313, 37, 56, 15, 3, 11, 9, 0, L},
    {202, KindButton, "VmonToLFVCVmemb", "<- V-mon", 313, 51, 56, 15, 3, 11, 9, 0, L},
    {205, KindList, "LFVCVmembTau", "", 215, 70, 153, 14, 23, 11, 12, 0, C},
};
const Row kCCRows[] = {
    {206, KindButton, "SaveRpip", "R-memb -> R-pip", 214, 19, 155, 16, 8, 12, 12, 0, C},
    {212, KindList, "CCGain", "", 215, 36, 153, 14, 8, 11, 12, 0, C},
    {207, KindList, "GentleSwitch", "", 215, 55, 153, 14, 8, 11, 12, 0, C},
};
const Row kCCSpeed = {137, KindSwitch, "CCSpeed", "CC Fast Speed", 214, 75, 88, 16, 4, 12, 10, B, C};
const Row kVmonX100 = {132, KindList, "VmonX100", "", 215, 92, 153, 14, 8, 11, 12, 0, C};
const Row kAdcRange[] = {
    {229, KindText, "AdcRangeH", "Range", 214, 96, 157, 19, 5, 13, 10, B, L},
    {228, KindList, "AdcRangeIndex", "", 271, 93, 46, 14, 21, 10, 10, 0, C},
    {227, KindList, "AdcRange", "", 319, 93, 46, 14, 21, 10, 10, 0, C},
};
const Row kLastVHold = {213, KindButton, "LastVHold", "Last V-memb", 214, 93, 88, 16, 4, 12, 10, B, C};
const Row kOverlay = {214, KindSwitch, "TestOverlay", "Overlay", 305, 93, 64, 16, 3, 12, 10, B, C};
const Row kListState[] = {
    {211, KindButton, "ListState", "List State", 214, 147, 88, 16, 4, 12, 10, B, C},
    {244, KindButton, "OneDovur", "One Dovur", 305, 147, 64, 16, 3, 12, 10, B, C},
};
const Row kScales[] = {
    {225, KindText, "IScaleH", "I-scale", 214, 216, 157, 19, 5, 13, 10, B, L},
    {221, KindDrag, "IScale", "", 271, 213, 47, 14, 21, 11, 12, 0, C},
    {222, KindDrag, "IOffset", "", 320, 213, 47, 14, 21, 11, 12, 0, C},
    {226, KindText, "VScaleH", "V-scale", 214, 235, 157, 19, 5, 13, 10, B, L},
    {223, KindDrag, "VScale", "", 271, 232, 47, 14, 21, 11, 12, 0, C},
    {224, KindDrag, "VOffset", "", 320, 232, 47, 14, 21, 11, 12, 0, C},
};
const Row kSound[] = {
    {215, KindDrag, "SoundHz", "", 297, 147, 70, 14, 3, 11, 12, 0, C},
    {216, KindDrag, "SoundVol", "", 297, 166, 70, 14, 15, 11, 12, 0, C},
    {218, KindText, "SoundHzH", "Hz/M\xBD", 237, 145, 58, 10, 2, 9, 9, 0, R},
    {219, KindText, "SoundVolH", "Volume", 257, 165, 38, 10, 2, 9, 9, 0, R},
    {220, KindText, "SoundH", "Sound", 214, 169, 157, 38, 3, 24, 12, B, L},
};
// Placed with its horizontal extent mirrored into negative coordinates: it
// starts hidden and shows when it is mirrored back.
const Row kWindowSwitch = {322, KindList, "WindowSwitch", "", -367, 186, 153, 14, 2, 11, 10, 0, C};
// Begins at x 440, beyond the 374 wide view of a window without debug pane. Its bottom edge
// depends on the debug strip and is set when it is defined.
const Row kDragFrame = {1, KindUser, "DragFrame", "", 440, 0, 77, 16, 3, 13, 12, 0, L};

// One amplifier board's row; board is 0-based, y the bottom before the offset.
void FillAmplItem(const Inputs& in, int32_t board, int32_t y) {
  // Twelve characters hold any 32-bit number with its sign and the closing zero.
  char n[12];
  std::snprintf(n, sizeof n, "%d", static_cast<int>(board + 1));
  char name[32];
  if (in.multiBoard) {
    // With activeAmpl 2 the single indicator of kClipping1 is used and the board rows carry none.
    if (in.activeAmpl != 2) {
      std::snprintf(name, sizeof name, "Clipping%s", n);
      FillItemField(13 + board, KindFramedBool, name, false, "Clip", 56, y - 5, 26, 10, 4, 8, 9, 0, C);
    }
    char title[32];
    std::snprintf(name, sizeof name, "Ampl%s", n);
    std::snprintf(title, sizeof title, "%s. Amplifier", n);
    // Item numbers are block start plus board: switches from 5, clipping from 13, stimulus lists
    // from 21, read-outs from 29, 37 and 45. The blocks are eight apart, so a board index of 8
    // would land in the next block; the clamp in FillQ9Dialog prevents that.
    FillItemField(5 + board, KindSwitch, name, true, title, 3, y, 90, 16, 1, 12, 12, 0, C);
    std::snprintf(name, sizeof name, "TestDacToStim%s", n);
    FillItemField(21 + board, KindList, name, true, "", 93, y - 2, 115, 13, 2, 10, 9, 0, C);
    // Moves the read-outs defined next below the switch line; the caller gets the offset back
    // already raised.
    ItemYOffset += 15;
  }
  std::snprintf(name, sizeof name, "Ipip%s", n);
  FillItemField(29 + board, KindFramedNumber, name, false, "", 4, y + 3, 67, 18, 4, 15, 16, B, C);
  std::snprintf(name, sizeof name, "Vmon%s", n);
  FillItemField(37 + board, KindFramedNumber, name, false, "", 72, y + 3, 68, 18, 4, 15, 16, B, C);
  // For kind 3 the first board's third read-out keeps item 45 but is named "VcelMon" instead of
  // "Rmemb1".
  if (board == 0 && in.amplifierKind == 3)
    std::snprintf(name, sizeof name, "VcelMon");
  else
    std::snprintf(name, sizeof name, "Rmemb%s", n);
  FillItemField(45 + board, KindFramedNumber, name, false, "", 141, y + 3, 67, 18, 4, 15, 16, B, C);
}

}  // namespace

bool HasVmonX100() {
  return StimBase::State.AmplifierKind != 3 && Q9Types::State.HasVmonX100;
}

// Takes a snapshot, so that one build works with one set of conditions. BravikQ9Base::Layout has
// to be loaded from the configuration before this, or the three layout flags are stale.
Inputs CurrentInputs() {
  Inputs in;
  in.amplifierKind = StimBase::State.AmplifierKind;
  in.multiBoard = Q9Types::State.IsQor9N;
  in.boards = BravikQ9Base::ClampBoards(Setup::Settings.AmplBoards);
  in.activeAmpl = Setup::Settings.ActiveAmpl;
  in.hideCompItems = BravikQ9Base::Layout.HideCompItems;
  in.showCSlow2 = BravikQ9Base::Layout.ShowCSlow2;
  in.showCapTrack = BravikQ9Base::Layout.ShowCapTrack;
  in.elec3Mode = AmplSettings::Config.Elec3Mode;
  in.refGainTrim = Q9Panel::HasRefGainTrim();
  in.bathSense = Q9Types::State.HasBathSense;
  in.trueCC = Q9Types::State.HasTrueCC;
  in.vmonX100 = HasVmonX100();
  in.sound = StimBase::State.Sound;
  in.noAcqBoard = StimBase::State.NoBoard;
  // Each debug pane exists only for its own amplifier kind.
  in.debugPane = Qor9Debug::DebugOn || Qor8Calls::DebugOn;
  // Pointers, not copies of the text: the names must stay in place while the snapshot is in use.
  in.modeTitles[0] = AmplSettings::Config.StartupName;
  in.modeTitles[1] = AmplSettings::Config.OncellName;
  in.modeTitles[2] = AmplSettings::Config.WholeCellName;
  return in;
}

// Within a column each step works on the offset the earlier ones left, so the order of groups
// cannot be changed freely. The right column and the debug strip restart the offset, so changes in
// the left column do not shift them.
void FillQ9Dialog(DialogRecord& dialog, const Inputs& in) {
  ModuleInit();
  gDialog = &dialog;
  const bool sivr = in.amplifierKind == 3;
  const int32_t boards = BravikQ9Base::ClampBoards(in.boards);

  // Left column.
  ItemYOffset = 0;
  FillAll(kTabs);
  // Makes room for the tab row, which ends at 16.
  ItemYOffset += 17;
  if (!sivr) {
    if (!in.multiBoard || in.activeAmpl == 2) Fill(kClipping1);
    Fill(kGain);
  }
  Fill(kGainH);
  Fill(kVHold);
  Fill(kIHold);
  if (DialogItem* it = Item(dialog, 140)) it->visible = false;
  Fill(kVHoldH);

  // Board rows: the clipping indicators of boards 2..8 start disabled.
  for (int32_t i = 14; i <= 20; ++i)
    if (DialogItem* it = Item(dialog, i)) it->enabled = false;
  // At offset 17 a single board's read-outs end at 52 + 3 + 17 = 72. With several boards the
  // switch ends at 69 and the read-outs at 87.
  FillAmplItem(in, 0, 52);
  if (in.multiBoard) {
    for (int32_t board = 1; board < boards; ++board) {
      // A further board takes 37 units: 15 added inside FillAmplItem and 22 here. The second
      // board's switch ends at 74 + 32 = 106, the third's at 74 + 69 = 143.
      FillAmplItem(in, board, 74);
      ItemYOffset += 22;
    }
  }

  FillAll(kReadoutLabels);
  // The Monitor view ends with the read-out labels, at 67 + 17 = 84 for a single board; the mode
  // buttons begin below it, at 85 - 16 + 17 = 86.
  const int32_t yposMonitor = 67 + ItemYOffset;
  for (int32_t i = 0; i < 3; ++i) {
    Row r = kModeButtons[i];
    // A missing title becomes an empty one, so no null pointer goes into the item definition.
    r.title = in.modeTitles[i] != nullptr ? in.modeTitles[i] : "";
    Fill(r);
  }
  ItemYOffset += 15;

  FillAll(kInput);
  if (!sivr) FillAll(kMode);
  FillAll(kTestDovur);
  // The two-electrode clamp's own items continue below the test dovur.
  const int32_t sivrOffset = ItemYOffset;

  if (!sivr) {
    FillAll(kOffsets);
    if (in.hideCompItems) {
      // Moves the filters up over the omitted frames: their top is written as 307 and that of the
      // C-fast frame as 181, 126 apart.
      ItemYOffset -= 126;
    } else {
      FillAll(kCFast);
      if (!in.showCSlow2) {
        // Without the capacitance line its three rows are skipped, but the frame keeps its height,
        // because they sit beside the other controls.
        for (const Row& r : kCSlow1)
          if (in.showCapTrack || (r.item != 176 && r.item != 152 && r.item != 151)) Fill(r);
      } else {
        // Both heights leave the frame's top at 223: 320 - 97 with the capacitance line, 301 - 78
        // without.
        const int32_t h = in.showCapTrack ? 97 : 78;
        for (const Row& r : kCSlow2) {
          if (!in.showCapTrack && (r.item == 176 || r.item == 152 || r.item == 151)) continue;
          Row row = r;
          if (row.item == 187) {
            row.bottom = static_cast<int16_t>(h + 223);
            row.height = static_cast<int16_t>(h);
          }
          Fill(row);
        }
        // The later tables are written for a C-slow frame 59 high, so they move down by the
        // excess, 38 or 19 units.
        ItemYOffset += h - 59;
      }
      if (in.refGainTrim) {
        // Closes the filters up to the C-slow frame when Rs compensation is absent: their top
        // becomes 307 - 22 = 285, the frame above ends at 282.
        ItemYOffset -= 22;
      } else {
        FillAll(kRsComp);
        ItemYOffset += 20;
      }
    }
    FillAll(kFilters);
    // The Tuning view is cut just under the Filter2 frame. For a single board with one C-slow
    // component and Rs compensation that is 328 + 52 + 1 = 381.
    const int32_t yposTuning = Find(kFilters, 193).bottom + ItemYOffset + 1;
    // The leak frame belongs to the hidden groups as well; 23 is the step from its bottom edge
    // (371) to the next frame's (394).
    if (in.hideCompItems)
      ItemYOffset -= 23;
    else
      FillAll(kLeak);
    FillAll(kStim);
    // Not reached for the two-electrode clamp, which leaves these values as they were. The width
    // 212 takes in the left column's frames, which end at x 210.
    BravikQ9Base::YposMonitor = yposMonitor;
    BravikQ9Base::YposTuning = yposTuning;
    BravikQ9Base::WidthTuning = 212;

    // ZoomSize adds the same 18 units under the same condition; the two have to change together.
    if (in.bathSense && in.elec3Mode) {
      Fill(kElectrMode);
      ItemYOffset += 18;
    }
    // Without sound the middle button is left out and its place stays empty, as the three share
    // one line.
    for (const Row& r : kZapRow)
      if (r.item != 217 || in.sound) Fill(r);
    ItemYOffset -= 43;
    FillAll(kZap);
  }

  // Right column, offset on its own.
  if (sivr) {
    ItemYOffset = -22;
  } else {
    ItemYOffset = 16;
    if (in.trueCC) {
      // Together with the 71 below this is a net 53. The last list of the group then ends at 70 -
      // 2 = 68, and the first current-clamp button begins at 19 - 16 + 69 = 72.
      ItemYOffset -= 18;
      FillAll(kTrueCC);
      ItemYOffset += 71;
    }
    FillAll(kCCRows);
  }
  // The speed switch is laid out for activeAmpl 4 alone; otherwise 18 units close its line.
  if (in.activeAmpl == 4)
    Fill(kCCSpeed);
  else
    ItemYOffset -= 18;
  if (in.vmonX100 && !sivr) {
    Fill(kVmonX100);
    ItemYOffset += 19;
  }
  if (in.activeAmpl == 2) {
    FillAll(kAdcRange);
    ItemYOffset += 20;
  }
  if (!sivr) Fill(kLastVHold);
  Fill(kOverlay);
  // Pulls the list-state row, written at 147, up to 111, one line of 18 units below the overlay
  // row at 93.
  ItemYOffset -= 36;
  FillAll(kListState);
  ItemYOffset -= 48;
  FillAll(kScales);
  // Undoes the two steps before it and adds 22. Counted from the offset before them, the sound
  // frame begins at 169 - 38 + 22 = 153, below the V-scale frame ending at 235 - 84 = 151.
  ItemYOffset += 106;
  if (in.sound)
    FillAll(kSound);
  else
    ItemYOffset -= 40;
  if (sivr) {
    // The clamp's items get the left column's offset as an argument, so the running one is zero
    // during the call.
    const int32_t saved = ItemYOffset;
    ItemYOffset = 0;
    SivrCalls::FillSivrIcons(17, sivrOffset, 16);
    ItemYOffset = saved;
  } else {
    // The window-switch row is defined inside the argument list: its placed bottom edge plus 4 is
    // where the protocol group starts.
    BravikFillQ7::FillProtocolItems(dialog, 214, Fill(kWindowSwitch) + 4);
  }

  // Debug strip: the hardware debug pane (when it exists) and the drag
  // frame below it.
  ItemYOffset = 0;
  int32_t y = 36;
  if (in.debugPane) Qor9Debug::FillDialog(dialog, 395, y);
  Row frame = kDragFrame;
  frame.bottom = static_cast<int16_t>(y);
  Fill(frame);
  ItemYOffset = 0;
  gDialog = nullptr;
}

void FillQ9Dialog() { FillQ9Dialog(Qor9Base::Dialog, CurrentInputs()); }

// The flag is set before the calls, so a module that leads back here returns at once instead of
// looping.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Types::ModuleInit();
  Q9Panel::ModuleInit();
  Qor9Base::ModuleInit();
  AmplSettings::ModuleInit();
  BravikQ9Base::ModuleInit();
}

}  // namespace BravikFillQ9
