// PgfFill: see PgfFill.h.
#include "stimulus/PgfFill.h"

#include <string>

#include "acquisition/interface/VrlBase.h"
#include "records/StimBase.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfBase.h"
#include "config/Setup.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace PgfFill {

namespace {

using namespace DialogTypes;

// Every helper below works on this one dialog record, which PgfDialog owns; this module keeps no
// copy of it, so a change made through the reference takes effect in the editor's own record.
DialogRecord& D() { return PgfDialog::Dialog; }

// The Full-view place of the items the Condensed view moves.
struct StoredItem {
  // The four edges stand in the order the toolkit's Rect takes them, so RestoreItemPos can pass
  // them straight through.
  int16_t top, left, bottom, right;
  int32_t textLeft, textBase;
};
// The index in this table is also the index in StoredItems. kExecute must stay first, because
// ShowViewItems reads StoredItems[0] as the normal size of the Execute button.
constexpr int32_t kStoredNumbers[6] = {kExecute, kAutoSample, kSampleInt, kSampleIntH, kSweepNo, kSweepNoH};
// All zero until StoreItemPos has run. The Full view copies these values back and the Condensed
// view takes the Execute width from them, so the positions must be stored before the first call of
// ShowViewItems; otherwise the six items would shrink to empty rectangles at the origin.
StoredItem StoredItems[6] = {};

constexpr uint8_t kLeft = 0, kCentre = 1;

// An item with its title at a text position: plain, left-aligned, with the
// dialog font size.
void FillItem(int32_t item, uint8_t kind, const std::string& name, const std::string& title, int left, int bottom,
              int width, int height, int textLeft, int textBase) {
  // Boxes are given by their left and bottom edges and grow upwards by the height. The picture,
  // for example, has bottom 479 and height 105 and so starts at 374, which is 3 below the bottom
  // edge (371) of the picture mode list.
  ModDialogUt::FillItemField(D(), item, kind, Strings::CStr::Of(name), false, Strings::CStr::Of(title),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), static_cast<int16_t>(textLeft),
                             static_cast<int16_t>(textBase), Setup::Settings.DialogFontSize, 0, kLeft, false, 0, 0, 0);
}

// Takes the same box coordinates as FillItem, but passes no title position and no font size;
// FillTextField has to settle these. Use FillItem where the title must sit at a fixed place, as in
// the frames.
void Fill(int32_t item, uint8_t kind, const std::string& name, const std::string& title, int left, int bottom,
          int width, int height) {
  ModDialogUt::FillTextField(D(), item, kind, Strings::CStr::Of(name), false, Strings::CStr::Of(title),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

// The result can be null and most callers test it. ShowViewItems uses several items without a
// test, so it needs FillDialog to have run before it.
DialogItem* Item(int32_t n) { return ItemOf(D(), n); }

std::string N(const char* base, int n) {
  std::string text = base;
  text += std::to_string(n);
  return text;
}

// ---- the regions of the window ----

void SequenceRow() {
  // Each pass makes a pair: the odd item is the switch, the even one its label to the left. k = 0
  // gives items 5 and 6 at 51 and 34, k = 5 gives 15 and 16 at 501 and 484. StyleAndAlignment
  // finds the labels by these even numbers.
  for (int k = 0; k <= 5; ++k) {
    Fill(5 + 2 * k, KindSwitch, N("Seq", k), "", 51 + 90 * k, 35, 71, 14);
    Fill(6 + 2 * k, KindText, N("Seq", k) + "H", "", 34 + 90 * k, 35, 19, 14);
  }
  Fill(18, KindButton, "LeftSeq", "", 18, 34, 12, 12);
  Fill(19, KindButton, "RightSeq", "", 575, 34, 12, 12);
  Fill(20, KindButton, "BeginSeq", "", 4, 34, 12, 12);
  Fill(21, KindButton, "EndSeq", "", 589, 34, 12, 12);
}

void PoolAndName() {
  Fill(22, KindButton, "Load", "LOAD", 37, 54, 46, 14);
  Fill(23, KindButton, "Save", "SAVE", 141, 54, 46, 14);
  Fill(24, KindButton, "Merge", "MERGE", 86, 54, 52, 14);
  // The frame spans 38 to 57 and encloses the three buttons, which span 40 to 54. The Condensed
  // view hides it but still uses its top edge as the place for the segment table.
  FillItem(25, KindText, "Pool", "Pool", 2, 57, 187, 19, 5, 13);
  Fill(26, KindEditText, "Entry", "", 234, 54, 87, 14);
  Fill(27, KindButton, "List", "LIST", 549, 54, 50, 14);
  Fill(28, KindButton, "Copy", "COPY", 379, 54, 50, 14);
  Fill(29, KindButton, "Move", "MOVE", 432, 54, 50, 14);
  Fill(30, KindButton, "New", "NEW", 326, 54, 50, 14);
  Fill(31, KindButton, "Delete", "DELETE", 485, 54, 61, 14);
  FillItem(32, KindText, "Sequence", "Name", 193, 57, 408, 19, 5, 13);
}

void SegmentTable() {
  // The comparison relies on the order of the program kinds: those above KindAnalysis get their
  // titles in volts and seconds. FillDragFields draws the same line when it chooses number
  // formats.
  const bool volts = StimBase::ProgramKind > StimBase::KindAnalysis;
  const std::string vu = volts ? " [V]" : " [mV]";
  const std::string tu = volts ? " [s]" : " [ms]";
  // The order follows the rows of the column table below: title r has its bottom at 250 + 14 * (r
  // - 1), so "Duration" (r = 3) lies at 278, level with the "Dur" fields.
  const std::string rows[8] = {"Segment Class", "Voltage" + vu,      "Duration" + tu,       "V-incr. Mode",
                               "V-fact./incr." + vu, "t-incr. Mode", "t-fact./incr." + tu, "Scan Rate [V/s]"};
  for (int r = 1; r <= 8; ++r) Fill(32 + r, KindText, N("SegRow", r), rows[r - 1], 4, 250 + 14 * (r - 1), 94, 13);
  struct Column {
    const char* base;
    uint8_t kind;
    const char* title;
    int left, bottom, width;
  };
  // The position in this table is the item's offset within its column, and ColumnItem(c, j)
  // addresses the fields by it. Reordering the entries would attach menus and number formats to
  // the wrong fields. Some entries share a row: "Vtype" takes 100 to 120 in front of "Ampl", and
  // "Vfact" takes the left half beside "Vinc".
  static const Column kColumn[14] = {
      {"Store", KindList, "---", 120, 236, 44},  {"Class", KindList, "---", 100, 250, 64},
      {"Ampl", KindDrag, "---", 120, 264, 44},   {"Dur", KindDrag, "---", 120, 278, 44},
      {"Vmode", KindList, "---", 100, 292, 64},  {"Vinc", KindDrag, "---", 132, 306, 32},
      {"Tmode", KindList, "---", 100, 320, 64},  {"Tinc", KindDrag, "---", 132, 334, 32},
      {"ScanRate", KindDrag, "", 100, 348, 64},  {"Vtype", KindList, "", 100, 264, 20},
      {"Ttype", KindList, "", 100, 278, 20},     {"Vfact", KindDrag, "", 100, 306, 32},
      {"Tfact", KindDrag, "", 100, 334, 32},     {"SegH", KindText, "", 98, 236, 64},
  };
  for (int c = 1; c <= 6; ++c) {
    const int dx = 66 * (c - 1);
    for (int j = 0; j <= 13; ++j) {
      const Column& k = kColumn[j];
      // Six columns of 14 items fill the numbers 46 to 129 without a gap. Column 2, offset 3 is
      // item 46 + 14 + 3 = 63. ColumnItem repeats this formula, so the two must change together.
      const int item = 46 + 14 * (c - 1) + j;
      int width = k.width;
      // The last column makes room for the scroll buttons at 468 and 482. Its store list starts at
      // 120 + 330 = 450 and ends at 464 with width 14; with the usual 44 it would reach 494 and
      // cover both buttons. The header is cut for the same reason and ends at 462.
      if (c == 6 && j == 0) width = 14;
      if (c == 6 && j == 13) width = 34;
      // The header box overlaps the store list of its column, 98 to 162 against 120 to 164. Its
      // number is therefore placed by hand, 7 from the left edge, where it stays clear of the
      // list.
      if (j == 13) {
        FillItem(item, k.kind, N(k.base, c), std::to_string(c), k.left + dx, k.bottom, width, 14, 7, 11);
      } else {
        Fill(item, k.kind, N(k.base, c), k.title, k.left + dx, k.bottom, width, 12);
      }
    }
  }
  Fill(130, KindButton, "LeftSeg", "", 84, 235, 12, 12);
  Fill(131, KindButton, "RightSeg", "", 468, 235, 12, 12);
  Fill(132, KindButton, "BeginSeg", "", 70, 235, 12, 12);
  Fill(133, KindButton, "EndSeg", "", 482, 235, 12, 12);
  FillItem(134, KindText, "SegmentsH", "Segments", 2, 355, 496, 135, 5, 11);
}

void ModeRowAndTiming() {
  const auto kind = StimBase::ProgramKind;
  // FillDragFields repeats this test before it formats item 160; both must change together.
  // Without the filter factor its two item numbers stay undefined instead of being reused, so the
  // numbers of the other items do not depend on the configuration.
  const bool filter = Setup::Settings.ActiveAmpl <= 5;
  const int up = filter ? 0 : 16;  // without the filter factor the items below move up
  Fill(135, KindButton, "Execute", "EXECUTE", 515, 93, 85, 14);
  Fill(136, KindSwitch, "Checking", "Checking", 294, 93, 106, 14);
  Fill(137, KindButton, "SineWave", "Sine Wave", 404, 75, 96, 14);
  Fill(138, KindButton, "SquareWave", "Square Wave", 504, 75, 96, 14);
  Fill(139, KindButton, "Photometry", "Photometry", 294, 75, 106, 14);
  Fill(140, KindButton, "ChirpWave", "Chirp Wave", 404, 93, 96, 14);
  // Imaging has exactly the box of Photometry, item 139. Both items are created here, so they
  // would cover each other if both were shown.
  Fill(141, KindButton, "Imaging", "Imaging", 294, 75, 106, 14);
  // For the other program kinds item 142 remains undefined, but its rectangle is still moved as an
  // anchor when the Condensed view places the Execute button.
  if (kind == StimBase::KindPotentiostat) Fill(142, KindButton, "AutoSample", "Auto Sample", 210, 75, 75, 14);
  Fill(143, KindDrag, "SampleInt", "", 102, 136, 86, 12);
  Fill(144, KindText, "SampleIntH", "Sample Interval", 15, 137, 86, 13);
  Fill(145, KindDrag, "SweepNo", "", 102, 108, 86, 12);
  Fill(146, KindText, "SweepNoH", "No of Sweeps", 15, 109, 86, 13);
  Fill(147, KindButton, "AnalEdit", "Edit", 565, 309 - up, 32, 12);
  Fill(148, KindEditText, "AnalName", "", 505, 323 - up, 94, 12);
  Fill(149, KindText, "AnalNameH", "Analysis:          ", 505, 310 - up, 94, 14);
  Fill(150, KindRadioButton, "InteractiveMode", "Interactive Mode", 2, 76, 100, 16);
  Fill(151, KindRadioButton, "GapFree", "Gap Free Mode", 106, 76, 100, 16);
  // The potentiostat's Auto Sample button occupies 210 to 285 in this row, hence the start at 289
  // there.
  Fill(152, KindFramedBool, "NotStored", "Not Stored", kind == StimBase::KindPotentiostat ? 289 : 210, 74, 64, 12);
  Fill(153, KindList, "StartWait", "", 68, 94, 120, 12);
  Fill(154, KindList, "ScanRate", "", 191, 108, 86, 12);
  Fill(155, KindDrag, "SweepInt", "", 102, 122, 86, 12);
  Fill(156, KindText, "SweepIntH", "Sweep Interval", 15, 123, 86, 13);
  if (kind <= StimBase::KindPotentiostat) Fill(157, KindList, "AmplMode", "", 505, 263, 94, 12);
  Fill(158, KindDrag, "CondBreak", "", 561, 249, 38, 12);
  Fill(159, KindList, "CondBreakH", "", 505, 249, 54, 12);
  if (filter) {
    Fill(160, KindDrag, "FiltFactor", "", 505, 293, 94, 12);
    Fill(161, KindText, "FiltFactorH", "Filter Factor", 505, 279, 94, 13);
  }
  Fill(162, KindList, "OwnTime", "", 505, 235, 94, 12);
  Fill(163, KindFramedNumber, "DacDelay", "", 231, 371, 42, 12);
  Fill(164, KindFramedNumber, "AdcDelay", "", 297, 371, 42, 12);
  Fill(165, KindText, "DacDelayH", "Delay: DA", 176, 371, 58, 13);
  Fill(166, KindText, "AdcDelayH", "AD", 276, 371, 24, 13);
  Fill(167, KindDrag, "RelXSeg", "", 561, 337 - up, 38, 12);
  Fill(168, KindText, "RelXSegH", "Rel X-seg", 505, 337 - up, 56, 13);
  Fill(169, KindDrag, "RelYSeg", "", 561, 351 - up, 38, 12);
  Fill(170, KindText, "RelYSegH", "Rel Y-seg", 505, 351 - up, 56, 13);
  Fill(187, KindDrag, "StartSeg", "", 240, 122, 37, 12);
  Fill(188, KindText, "StartSegH", "StartSeg", 190, 122, 52, 13);
  Fill(189, KindDrag, "StartTime", "", 240, 136, 37, 12);
  Fill(190, KindText, "StartTimeH", "StartTime", 190, 136, 52, 13);
  Fill(191, KindList, "ExtTrigger", "", 191, 94, 86, 12);
  // The frames are filled with FillItem because their heading belongs in the upper left corner and
  // not at the place a plain field would get.
  FillItem(214, KindText, "Timing", "Timing", 2, 141, 280, 62, 5, 13);
  FillItem(215, KindText, "MiskH", "", 501, 355, 101, 135, 5, 11);
  Fill(291, KindFramedNumber, "StimChnTime", "", 457, 138, 70, 12);
  Fill(292, KindFramedNumber, "StimChnPoint", "", 528, 138, 70, 12);
  Fill(293, KindText, "StimChnH", "Stimulus", 404, 138, 53, 13);
  Fill(294, KindFramedNumber, "TotSwpTime", "", 457, 112, 70, 12);
  Fill(295, KindFramedNumber, "TotSwpPoint", "", 528, 112, 70, 12);
  Fill(296, KindText, "TotalSwpH", "Total", 404, 112, 53, 13);
  Fill(297, KindFramedNumber, "StoredSwpTime", "", 457, 125, 70, 12);
  Fill(298, KindFramedNumber, "StoredSwpBytes", "", 528, 125, 70, 12);
  Fill(299, KindText, "StoredSwpH", "Stored", 404, 125, 53, 13);
  FillItem(300, KindText, "SwpLength", "Sweep Length", 300, 141, 302, 44, 5, 13);
}

void HoldingAndLeaks() {
  // Without leak pulses the items 174 to 186 and 306 are left undefined. Later code must therefore
  // test for a missing or unknown item, as List and CustomColors do for a missing one, before it
  // relies on a leak field.
  const bool leaks = Setup::Settings.ShowPgfLeaks;
  const bool volts = StimBase::ProgramKind > StimBase::KindAnalysis;
  Fill(171, KindDrag, "Vmemb", "", 367, 389, 67, 12);
  Fill(172, KindCheckBox, "HoldLastSeg", "Set Last Seg. Amplitude", 453, 390, 146, 14);
  FillItem(173, KindText, "VholdH", volts ? "E-initial [V]  (display)" : "V-membrane [mV]  (display)", 343, 395, 259,
           37, 5, 13);
  if (leaks && StimBase::State.AmplifierKind == 3) Fill(174, KindList, "LeakComp", "", 511, 427, 85, 12);
  if (leaks) {
    Fill(175, KindDrag, "LeakSize", "", 428, 455, 75, 12);
    Fill(176, KindText, "LeakSizeH", "Leak Size", 346, 456, 80, 13);
    Fill(177, KindText, "LeakMax", "", 427, 411, 168, 13);
    Fill(178, KindDrag, "LeakHold", "", 428, 469, 75, 12);
    Fill(179, KindText, "LeakHoldH", volts ? "Leak Hold" : "Leak Hold [mV]", 346, 470, 80, 13);
    Fill(180, KindDrag, "LeakDelay", "", 428, 441, 75, 12);
    Fill(181, KindText, "LeakDelayH", "Leak Delay", 346, 442, 80, 13);
    Fill(182, KindDrag, "LeakNo", "", 428, 427, 75, 12);
    Fill(183, KindText, "LeakNoH", "No of Leaks", 346, 428, 80, 13);
    Fill(184, KindSwitch, "LeakAlt", "Leak Alternate", 510, 442, 88, 14);
    Fill(185, KindSwitch, "AltLeakAlt", "Alt.Leak Average", 510, 456, 88, 14);
    Fill(186, KindList, "RelLeakHold", "", 511, 469, 85, 12);
    FillItem(306, KindText, "LeakH", "Leak Pulses", 343, 479, 259, 81, 5, 11);
  }
  if (StimBase::State.SlowAcquisition && StimBase::ProgramKind == StimBase::KindPotentiostat) {
    // With leaks shown, the frame above takes 398 to 479 and the parameter row follows down to
    // 509, so the list goes below both at 527. Without leaks it moves up to 413, into the space
    // the frame would have used.
    Fill(192, KindList, "AutoRange", "", 346, leaks ? 527 : 413, 120, 12);
  }
}

void Channels() {
  const bool leaks = Setup::Settings.ShowPgfLeaks;
  Fill(216, KindDrag, "SetChan", "", 5, 157, 50, 12);
  Fill(217, KindButton, "PageUpChan", "", 5, 171, 12, 12);
  Fill(218, KindButton, "UpChan", "", 5, 185, 12, 12);
  Fill(219, KindButton, "DownChan", "", 5, 199, 12, 12);
  Fill(220, KindButton, "PageDownChan", "", 5, 213, 12, 12);
  struct Header {
    int item;
    const char* name;
    const char* title;
    int left, width;
  };
  // The item numbers are written out because they follow neither the order on the screen nor a
  // fixed step. The DA and AD headings are made separately, since they need their own text
  // position.
  static const Header kHeaders[] = {
      {224, "ChanY", "Unit", 348, 22},          {225, "ChanCompr", "Compr.", 400, 49},
      {227, "ChanPts", "Points", 449, 40},      {228, "ChanStore", "Store", 488, 29},
      {230, "Link", "Link", 370, 30},           {231, "ChanDAUnit", "Unit", 116, 25},
      {232, "ChanZero", "Zero", 518, 29},       {233, "ChanStimID", "Stimulus -> DA", 143, 118},
  };
  FillItem(222, KindText, "ChanDA", "DA", 57, 157, 59, 12, 5, 10);
  FillItem(223, KindText, "ChanAD", "AD", 290, 157, 59, 12, 5, 10);
  for (const Header& h : kHeaders) Fill(h.item, KindText, h.name, h.title, h.left, 157, h.width, 12);
  if (leaks) {
    Fill(229, KindText, "ChanLMode", "Leak", 546, 157, 49, 12);
    Fill(234, KindText, "ChanLeakOn", "Leak", 261, 157, 30, 12);
  }
  struct Cell {
    const char* suffix;
    uint8_t kind;
    int left, bottom, width, height;
    bool leak;
  };
  // As in the segment table, the index is the item's offset within its row: RowItem(r, 1) is the
  // DA list, RowItem(r, 2) the AD list, RowItem(r, 12) the stimulus list. A new cell can't be put
  // in the middle without renumbering all of these uses.
  static const Cell kCells[14] = {
      {"", KindSwitch, 18, 172, 39, 14, false},         {"DA", KindList, 57, 171, 57, 12, false},
      {"AD", KindList, 290, 171, 57, 12, false},        {"Y", KindEditText, 349, 171, 21, 12, false},
      {"Comp", KindDrag, 403, 171, 36, 12, false},      {"CompM", KindList, 440, 171, 10, 12, false},
      {"Pts", KindFramedNumber, 452, 172, 39, 13, false}, {"Store", KindCheckBox, 492, 171, 27, 12, false},
      {"LMode", KindList, 550, 171, 47, 12, true},      {"Dac", KindDrag, 372, 171, 29, 12, false},
      {"DAUnit", KindEditText, 116, 171, 25, 12, false}, {"Zero", KindDrag, 521, 171, 27, 12, false},
      {"StimID", KindList, 143, 171, 119, 12, false},   {"LeakOn", KindCheckBox, 261, 171, 23, 12, true},
  };
  // Four rows of 14 items take the numbers 235 to 290, each row 14 lower than the one before.
  // These are places on the screen, which need not be the channel numbers of the sequence.
  for (int r = 1; r <= 4; ++r) {
    const int dy = 14 * (r - 1);
    for (int j = 0; j <= 13; ++j) {
      const Cell& c = kCells[j];
      // Skipping the cell leaves a hole in the numbering; j still advances, so the cells after it
      // keep their item numbers.
      if (c.leak && !leaks) continue;
      // The first cell uses its name, such as "Chan1", as its title too. The others get names like
      // "Chan1Store", and StyleAndAlignment depends on the part after the fifth character.
      Fill(235 + 14 * (r - 1) + j, c.kind, N("Chan", r) + c.suffix, j == 0 ? N("Chan", r) : "", c.left,
           c.bottom + dy, c.width, c.height);
    }
    // The boxes sit further right than the framework puts them.
    for (const auto& [j, shift] : {std::pair{7, 8}, std::pair{13, 6}}) {
      // Offsets 7 and 13 are the store and leak check boxes. The kind is tested because the leak
      // box is undefined when leaks are not shown, and part.box is meaningful for a check box and
      // not for the other kinds.
      if (DialogItem* it = Item(235 + 14 * (r - 1) + j); it != nullptr && it->kind == KindCheckBox) {
        ToolkitTypes::OffsetRect(it->part.box.boxRect, static_cast<int16_t>(shift), 0);
      }
    }
  }
  // The two backgrounds span 144 to 217 behind the headings and the four rows. In the Full view
  // the bottom edge of the DA background decides where the segment table starts: 217 + 3 = 220.
  Fill(304, KindText, "AdcChanBack", "", 288, 217, 314, 73);
  Fill(305, KindText, "DacChanBack", "", 4, 217, 286, 73);
}

void ParametersAndLastRow() {
  // Ten pairs fill the items 193 to 212, with the value on the odd number and its name above it on
  // the even one. n = 9 gives items 211 and 212 at left 537.
  for (int n = 0; n <= 9; ++n) {
    Fill(193 + 2 * n, KindDrag, N("p", n), "", 6 + 59 * n, 509, 57, 12);
    Fill(194 + 2 * n, KindEditText, N("p", n) + "H", N("p", n), 6 + 59 * n, 496, 57, 13);
    if (DialogItem* it = Item(193 + 2 * n)) it->editOnClick = true;
  }
  Fill(301, KindList, "PictMode", "", 6, 371, 166, 12);
  Fill(302, KindFramedNumber, "Traces", "", 146, 527, 24, 12);
  Fill(303, KindText, "TracesH", "Traces", 104, 529, 68, 16);
  // The box runs from -298 to -178 and so lies outside the left edge of the window. Its number is
  // also above 306, so the hiding and showing of items in ShowViewItems leaves it alone.
  Fill(307, KindList, "WindowSwitch", "", -298, 527, 120, 12);
}

// Titles and values are centred in the controls and some labels, left
// elsewhere; the frames, headers and command buttons are bold.
void StyleAndAlignment() {
  // The entries are compared with the item names given in the Fill calls, letter for letter. An
  // item renamed there loses its bold title unless this list changes too.
  static const char* const kBold[] = {"Pool",     "Sequence", "Timing",     "SwpLength",  "SegmentsH",  "MiskH",
                                      "VholdH",   "LeakH",    "ChanDA",     "ChanAD",     "Load",       "Merge",
                                      "Save",     "New",      "Copy",       "Move",       "Delete",     "List",
                                      "Execute",  "Checking", "SineWave",   "SquareWave", "Photometry", "ChirpWave",
                                      "Imaging",  "Chan1",    "Chan2",      "Chan3",      "Chan4"};
  // Needs the kind and name of every item, so all regions must be filled before. Alignment is
  // settled in three steps, each able to override the one before: by kind, then by number or name,
  // then for check boxes.
  for (int32_t n = 1; n <= kLastItem; ++n) {
    DialogItem* it = Item(n);
    if (it == nullptr || it->kind == KindNotKnown) continue;
    const std::string name = it->name;
    bool centred = false;
    switch (it->kind) {
      case KindButton:
      case KindSwitch:
      case KindList:
      case KindFramedList:
      case KindPane:
      case KindDrag:
      case KindFramedNumber:
      case KindEditText:
        centred = true;
        break;
      default:
        break;
    }
    // The even numbers 6 to 16 are the labels of the sequence switches, and 222 to 233 are
    // headings of the channel table. These are plain texts, which the kinds above would leave
    // aligned to the left.
    if ((n >= 6 && n <= 16 && n % 2 == 0) || name == "AnalNameH" || name == "FiltFactorH" ||
        (n >= 222 && n <= 233)) {
      centred = true;
    }
    // Replaces whatever was decided above. "Chan1Store" leaves "Store" from the fifth character on
    // and is centred; "Chan1LeakOn" leaves "LeakOn" and goes to the left. The length is tested
    // first because substr throws when the start lies beyond the end of the name.
    if (it->kind == KindCheckBox) centred = name.size() > 5 && name.substr(5) == "Store";
    it->alignment = centred ? kCentre : kLeft;
    for (const char* bold : kBold) {
      if (name == bold) it->style = 1;
    }
  }
}

// The ranges of group 2 are the ones ShowViewItems shows in the Condensed view, and group 1 is the
// range it shows in the Full view. A change to what a view contains has to be made in both places.
void DefineItemGroups() {
  ModDialogUt::SetGroupRange(D(), 1, 5, 306);
  ModDialogUt::SetGroupRange(D(), 2, 5, 20);
  ModDialogUt::SetGroupRange(D(), 2, 33, 134);
  ModDialogUt::SetGroupRange(D(), 2, 147, 149);
  ModDialogUt::SetGroupRange(D(), 3, 4, 4);
}

// ---- moving items ----

void ShiftLeft(ToolkitTypes::Rect& r, bool hide) {
  // Hiding puts an item 10000 to the right, out of sight, and the remainder makes repetition
  // harmless: 51 becomes 10051, hiding it again gives 10051, showing it gives 51. This holds for
  // left edges from 0 to 9999; a negative one would not come back correctly.
  const int32_t left = r.left % 10000 + (hide ? 10000 : 0);
  // The right edge moves by the same distance, so the width is kept. If the item is already in the
  // wanted state the distance is 0.
  const int32_t dh = left - r.left;
  r.left = static_cast<int16_t>(left);
  r.right = static_cast<int16_t>(r.right + dh);
}

void HideOrShow(int32_t first, int32_t last, bool hide) {
  for (int32_t n = first; n <= last; ++n) {
    DialogItem* it = Item(n);
    if (it == nullptr) continue;
    ShiftLeft(it->rect, hide);
    // Panes and check boxes carry a second rectangle of their own. It must travel with the item,
    // or the control would stay behind in the window while its frame is hidden.
    if (it->kind == KindPane) ShiftLeft(it->part.caption.paneRect, hide);
    if (it->kind == KindCheckBox || it->kind == KindMultiCheck) ShiftLeft(it->part.box.boxRect, hide);
  }
}

void HideItems(int32_t first, int32_t last) { HideOrShow(first, last, true); }
void ShowItems(int32_t first, int32_t last) { HideOrShow(first, last, false); }

void MoveItems(int32_t first, int32_t last, int32_t newTop, int32_t oldTop, int32_t newLeft, int32_t oldLeft) {
  // Just the differences count, not the absolute values. A caller that wants a purely vertical
  // move can pass 0 for both left positions, as ShowViewItems does for the segment table.
  if (newTop == oldTop && newLeft == oldLeft) return;
  const auto dh = static_cast<int16_t>(newLeft - oldLeft);
  const auto dv = static_cast<int16_t>(newTop - oldTop);
  for (int32_t n = first; n <= last; ++n) {
    DialogItem* it = Item(n);
    if (it == nullptr) continue;
    if (it->kind == KindNotKnown) {
      // An undefined item's empty rectangle still serves as an anchor.
      ToolkitTypes::OffsetRect(it->rect, dh, dv);
    } else {
      ModDialogUt::RepositionItem(D(), n, dh, dv);
    }
  }
}

// Moves one item so that its top-left corner lands at (top, left).
void MoveTo(int32_t first, int32_t last, int32_t anchor, int32_t top, int32_t left) {
  // The whole range moves by the distance that brings the anchor to the target, so the items keep
  // their places relative to each other. The sweep count, for example, stays 87 to the right of
  // its label when the label is the anchor.
  const DialogItem* a = Item(anchor);
  if (a == nullptr) return;
  // The anchor's position is passed by value, so it stays valid as the starting point even though
  // the anchor itself usually belongs to the range being moved.
  MoveItems(first, last, top, a->rect.top, left, a->rect.left);
}

void RestoreItemPos() {
  for (int32_t i = 0; i < 6; ++i) {
    DialogItem* it = Item(kStoredNumbers[i]);
    if (it == nullptr) continue;
    const StoredItem& s = StoredItems[i];
    // Writes absolute positions instead of moving back by a distance. That undoes the moves of the
    // Condensed view, the doubled Execute button and a leftover hiding offset at once, however
    // many view changes came before.
    it->rect = ToolkitTypes::Rect{s.top, s.left, s.bottom, s.right};
    it->textLeft = static_cast<int16_t>(s.textLeft);
    it->textBase = static_cast<int16_t>(s.textBase);
  }
}

}  // namespace

// Lays the items out in their Full-view positions. StoreItemPos should follow while they are still
// there, then ShowViewItems can switch to the chosen view. The menus and number formats come from
// CreateMenuLists and FillDragFields, which need the items to exist.
void FillDialog() {
  FillItem(kFullView, KindPane, "FullView", "Full View", 2, 17, 115, 14, 20, 11);
  FillItem(kCondensedView, KindPane, "CondensedView", "Condensed View", 114, 17, 115, 14, 20, 11);
  FillItem(kCartoonView, KindPane, "CartoonView", "Cartoon View", 226, 17, 115, 14, 20, 11);
  Fill(kPicture, KindGWindow, "PgfWindow", "", 6, 479, 333, 105);
  SequenceRow();
  PoolAndName();
  SegmentTable();
  ModeRowAndTiming();
  HoldingAndLeaks();
  Channels();
  ParametersAndLastRow();
  // "Interactive Mode" is the pair's inverted button: choosing it clears the value.
  if (DialogItem* it = Item(150)) it->part.box.offValue = true;
  // Must come after all regions: it reads their kinds and names, and FillItem has set its items to
  // left alignment, which is overwritten here.
  StyleAndAlignment();
  DefineItemGroups();
  DialogUt::SetColors(D(), &CustomColors);
}

// In the Cartoon view the picture runs from 6 to 339, which leaves a margin of 6 in a width of
// 345. The other two views share the full width.
int32_t DialogWidth() { return Setup::Settings.PgfViewKind == 1 ? 345 : 604; }

// The heights follow from the layout in ShowViewItems and must be adapted with it. In the Cartoon
// view the picture ends at 17 + 4 + 105 = 126, in the Condensed view at 38 + 135 + 4 + 105 = 282;
// each leaves 4 below it.
int32_t DialogHeight() {
  switch (Setup::Settings.PgfViewKind) {
    case 1:
      return 130;
    case 2:
      return 286;
    default:
      return 531;
  }
}

// Call this while the items are visible and in their Full-view places. Positions taken in another
// view would be restored later as if they were the Full-view ones.
void StoreItemPos() {
  for (int32_t i = 0; i < 6; ++i) {
    const DialogItem* it = Item(kStoredNumbers[i]);
    if (it == nullptr) continue;
    StoredItems[i] = StoredItem{it->rect.top, it->rect.left, it->rect.bottom, it->rect.right, it->textLeft,
                                it->textBase};
  }
}

// Chooses the view, hides and shows items, works out new places for the segment table and the
// picture from anchor items, and then moves them. Distances are measured from the current
// positions, so it can be called from any view and again for the same one. The cartoon flag wins
// over the condensed flag; with neither set the result is the Full view, whatever the value of
// full.
void ShowViewItems(bool full, bool condensed, bool cartoon, bool resize) {
  for (int32_t n = kFullView; n <= kCartoonView; ++n) {
    if (DialogItem* it = Item(n)) it->style = 0;
  }
  int32_t selected = kFullView;
  if (cartoon) {
    Setup::Settings.PgfViewKind = 1;
    selected = kCartoonView;
    full = condensed = false;
  } else if (condensed) {
    Setup::Settings.PgfViewKind = 2;
    selected = kCondensedView;
    full = false;
  } else {
    Setup::Settings.PgfViewKind = 0;
    full = true;
  }
  Item(selected)->style = 1;
  const bool values[3] = {full, condensed, cartoon};
  for (int32_t n = kFullView; n <= kCartoonView; ++n) {
    (void)DialogTypes::StoreReal(*Item(n), values[n - 1] ? 1.0 : 0.0);  // a whole number into the item's own value: it cannot be refused
  }

  DialogItem* picture = Item(kPicture);
  const int32_t pictureTop = picture->rect.top, pictureLeft = picture->rect.left;
  const int32_t pictureHeight = picture->rect.bottom - picture->rect.top;
  const int32_t pictureWidth = picture->rect.right - picture->rect.left;
  // Read before anything moves, because it is the starting point for the two MoveItems calls near
  // the end. Hiding changes horizontal positions alone, so the value remains right after
  // HideItems.
  const int32_t tableTop = Item(kSegmentFrame)->rect.top;
  int32_t tableTarget = tableTop;
  int32_t newTop = pictureTop, newLeft = pictureLeft;
  if (cartoon) {
    HideItems(5, 306);
    newLeft = Item(kFullView)->rect.left % 10000 + 4;
    newTop = Item(kFullView)->rect.bottom + 4;
  } else if (condensed) {
    // Everything is hidden first and the wanted ranges are shown again, so nothing is left over
    // from the previous view. The sweep, sampling and Execute items are not among these ranges;
    // MoveTo brings them back by giving them a new position inside the window.
    HideItems(5, 306);
    ShowItems(5, 20);
    ShowItems(33, 134);
    ShowItems(147, 149);
    const DialogItem* pool = Item(kPoolFrame);
    tableTarget = pool->rect.top;
    // The picture goes below the segment table at its new place: 38 for the pool frame's top, 135
    // for the table and a gap of 4 make 177.
    newTop = pool->rect.top + (Item(kSegmentFrame)->rect.bottom - Item(kSegmentFrame)->rect.top) + 4;
    // The picture mode list has just been hidden, so its left edge reads 10006; the remainder
    // gives back 6.
    newLeft = Item(kPictMode)->rect.left % 10000;
    // From here each item is placed by the one before it, so the order of the moves matters. The
    // label of the sweep count comes first, at top 177 + 8 = 185 and left 6 + 333 + 8 = 347, to
    // the right of the picture.
    MoveTo(kSweepNo, kSweepNoH, kSweepNoH, newTop + 8, newLeft + pictureWidth + 8);
    const DialogItem* sweepNoH = Item(kSweepNoH);
    MoveTo(kSampleInt, kSampleIntH, kSampleIntH, sweepNoH->rect.bottom + 8, sweepNoH->rect.left);
    const DialogItem* sampleInt = Item(kSampleInt);
    // Moved even where no Auto Sample button exists, since the Execute button is placed from this
    // rectangle in either case.
    MoveTo(kAutoSample, kAutoSample, kAutoSample, sampleInt->rect.bottom + 1, sampleInt->rect.left);
    const DialogItem* autoSample = Item(kAutoSample);
    const int32_t storedWidth = StoredItems[0].right - StoredItems[0].left;
    // Starting half a width further left centres the doubled button on the place of a normal one:
    // from 434 it goes back 42 to 392 and, 170 wide, ends at 562.
    MoveTo(kExecute, kExecute, kExecute, autoSample->rect.bottom + 8, autoSample->rect.left - storedWidth / 2);
    DialogItem* execute = Item(kExecute);
    const int32_t width = execute->rect.right - execute->rect.left;
    const int32_t height = execute->rect.bottom - execute->rect.top;
    // The button is doubled once. On a repeated call, or on coming back from the Cartoon view, its
    // width already differs from the stored one and it keeps its size. The text moves by half of
    // the added size to stay in the middle.
    if (width == storedWidth) {
      execute->rect.bottom = static_cast<int16_t>(execute->rect.bottom + height);
      execute->rect.right = static_cast<int16_t>(execute->rect.right + width);
      execute->textBase = static_cast<int16_t>(execute->textBase + height / 2);
      execute->textLeft = static_cast<int16_t>(execute->textLeft + width / 2);
    }
  } else {
    // Showing comes first, because the anchors below are read without removing the hiding offset.
    // The six moved items are put back last, from their stored positions.
    ShowItems(5, 306);
    tableTarget = Item(kDacChanBack)->rect.bottom + 3;
    newLeft = Item(kPictMode)->rect.left;
    newTop = Item(kPictMode)->rect.bottom + 3;
    RestoreItemPos();
  }
  // The table and the analysis fields move by the same distance, so they stay side by side. Going
  // from the Full to the Condensed view this is 38 - 220 = -182; in the Cartoon view target and
  // start are equal and nothing moves.
  MoveItems(33, 134, tableTarget, tableTop, 0, 0);
  MoveItems(147, 149, tableTarget, tableTop, 0, 0);
  // The picture has a window of its own, which does not follow the item's rectangle by itself. The
  // rectangle is set first and the window is then created from it; with an unchanged position the
  // existing window is kept.
  if (newTop != pictureTop || newLeft != pictureLeft) {
    picture->rect = ToolkitTypes::Rect{static_cast<int16_t>(newTop), static_cast<int16_t>(newLeft),
                                       static_cast<int16_t>(newTop + pictureHeight),
                                       static_cast<int16_t>(newLeft + pictureWidth)};
    ModDialogUt::CreateItemWindow(D(), kPicture);
  }
  // Without resize the items are rearranged in the record, but the dialog window is neither
  // resized nor redrawn here; that is left to the caller.
  if (resize) {
    ModDialog::SetWindowPos(D(), -1, -1, DialogHeight(), DialogWidth());
    ModDialog::Update(D());
  }
}

// ---- lists, value fields and colours ----

int32_t StimIDItemsOffset = 2;

namespace {

// Lies at the top of the range of a 32-bit float and serves as the limit of fields that should
// accept practically any number.
constexpr double kRealMax = 3.402823466385288e38;
// These are ColumnItem(c, 1) for the six columns, from 46 + 1 = 47 in steps of 14.
constexpr int32_t kClassLists[6] = {47, 61, 75, 89, 103, 117};

void List(int32_t item, std::initializer_list<const char*> entries) {
  const DialogItem* it = Item(item);
  // An item that this configuration does not define is passed over, which lets CreateMenuLists
  // fill lists such as the leak mode without repeating the conditions under which they were
  // created.
  if (it == nullptr || (it->kind != KindList && it->kind != KindFramedList)) return;
  ModDialogUt::CreateMenuList(D(), item, "");
  for (const char* e : entries) ModDialogUt::AddListItem(D(), item, Strings::CStr::Z(e));
}

void Add(int32_t item, const std::string& entry) { ModDialogUt::AddListItem(D(), item, Strings::CStr::Of(entry)); }

// Must agree with the numbering in Channels: row 2, offset 5 is 235 + 14 + 5 = 254.
int32_t RowItem(int32_t r, int32_t j) { return 235 + 14 * (r - 1) + j; }
int32_t ColumnItem(int32_t c, int32_t j) { return 46 + 14 * (c - 1) + j; }

// Step and limits are in the unit of the stored value, not of the displayed one: the durations use
// the same limits with scale 1 for seconds as with scale 1000 for milliseconds. Fields made as
// framed numbers get 0 for step and both limits.
void Drag(int32_t item, const char* unit, uint8_t format, uint8_t type, int16_t length, int16_t digits, double step,
          double min, double max, double scale, bool fraction, uint8_t zero) {
  ModDialogUt::FillDragField(D(), item, Strings::CStr::Z(unit), format, type, length, digits, step, min, max, scale,
                             fraction, zero);
}

// These values reach FillDragField as plain numbers, so they must keep matching the coding used
// there.
enum Format : uint8_t { kInteger = 0, kFixed = 1, kScientific = 2, kEngineering = 3 };
enum Zero : uint8_t { kNumber = 0, kOff = 1 };

void ChannelLists(int32_t r) {
  const auto kind = StimBase::ProgramKind;
  DialogUt::DacList(D(), RowItem(r, 1), true, true, false, true, true);
  DialogUt::AdcList(D(), RowItem(r, 2), true, true);
  const int32_t stimID = RowItem(r, 12);
  ModDialogUt::CreateMenuList(D(), stimID, "");
  Add(stimID, "Stim to DA");
  if (kind != StimBase::KindChart) Add(stimID, "   apply StimScale");
  Add(stimID, kind == StimBase::KindPotentiostat ? "   relative to E-init" : "   relative to Holding");
  for (const char* e : {"   load from file template", "   use for LockIn", "   use for Wavelength", "   use DA-Scaling",
                        "   use for Spectroscopy", "   use for Camera Trigger"}) {
    Add(stimID, e);
  }
  // Entries are counted from 1. "apply StimScale" is missing for the chart kind, which moves all
  // later entries up by one; the offset makes up for that. "use for LockIn" is entry 5 = 2 + 3
  // normally and entry 4 = 1 + 3 for the chart kind. UpdateQ9Lists depends on it.
  StimIDItemsOffset = kind == StimBase::KindChart ? 1 : 2;
  List(RowItem(r, 5), {"Compression Mode:", "   single sample", "   mean", "-", "   2-byte integer", "   4-byte real",
                       "-", "Set Skip (Skip = 0)", "Set Points (Points = 0)", "-", "Digital Filter", "-",
                       "Set Defaults", "-", "Build Instructions:", "   empty           "});
  List(RowItem(r, 8), {"No Leak", "Store Avg.", "Store Each", "Store None"});
}

void ColumnLists(int32_t c) {
  const int32_t vtype = ColumnItem(c, 9), ttype = ColumnItem(c, 10);
  List(vtype, {"val", StimBase::ProgramKind == StimBase::KindPotentiostat ? "E-init" : "holding"});
  // The "-" also keeps the positions equal: in this list and in the one above, p1 is entry 3, so
  // UpdateParamLists can change both with the same index.
  List(ttype, {"val", "-"});
  for (int32_t p = 1; p <= 10; ++p) {
    Add(vtype, N("p", p));
    Add(ttype, N("p", p));
  }
  // UpdateSegmClassesList addresses these entries by position, so a new segment class or a changed
  // order has to be carried over there.
  List(ColumnItem(c, 1), {"Constant", "Ramp", "Continuous", "Sine", "Square", "Chirp", "-", "Insert", "Duplicate",
                          "Delete", "Duplicate...", "Delete..."});
  List(ColumnItem(c, 4), {"Increase", "Decrease", "Interleave +", "Interleave -", "Alternate", "Toggle", "-",
                          "V * Factor", "dV * Factor"});
  List(ColumnItem(c, 6), {"Increase", "Decrease", "Interleave +", "Interleave -", "Alternate", "-", "t * Factor",
                          "dt * Factor"});
  List(ColumnItem(c, 0), {"Not Stored", "Stored", "First Sweep", "Last Sweep"});
}

}  // namespace

// Needs the items from FillDialog. The order inside matters as well: UpdateQ9Lists enables entries
// that ChannelLists has just made, and UpdateParamLists rewrites entries that ColumnLists has
// added.
void CreateMenuLists() {
  const auto kind = StimBase::ProgramKind;
  if (Item(kWindowSwitch) != nullptr) WindowTargets::CreateMenuList(D(), kWindowSwitch);
  List(kPictMode, {"Draw: Active Channel, all Sweeps", "Draw: Active Channel, 1. Sweep",
                   "Draw: Active Channel, Last Sweep", "Draw: All Channels, all Sweeps", "Draw: All Channels, 1. Sweep",
                   "Draw: All Channels, Last Sweep", "Draw no cartoon"});
  List(186, {"wait = abs. hold", "wait = rel. hold", "wait = abs. leak hold"});
  List(174, {"Software Leak", "Hardware Leak"});
  // The first three entries keep their positions in both variants, so a chosen trigger mode among
  // them has the same number with and without leaks.
  if (Setup::Settings.ShowPgfLeaks) {
    List(191, {"Not Triggered", "Trigger Series", "Trigger Sweeps, Main + Leaks", "Trigger Sweep, Main only"});
  } else {
    List(191, {"Not Triggered", "Trigger Series", "Trigger Sweeps"});
  }
  List(153, {"Wait before 1. Sweep", "No wait before 1. Sweep", "-", "Allow Continuous Redraw"});
  // One probe adds the entry for sequential sweeps, at position 6 after a second "-"; two or more
  // also add the one for sequential series, at position 7.
  if (Setup::Settings.Probes > 0) {
    Add(153, "-");
    Add(153, "HT-Template for Sequential Sweeps");
  }
  if (Setup::Settings.Probes > 1) Add(153, "HT-Template for Sequential Series");
  List(154, {"Use Durations", "Use Scan Rates"});
  for (int32_t r = 1; r <= 4; ++r) ChannelLists(r);
  UpdateQ9Lists(false);
  for (int32_t c = 1; c <= 6; ++c) ColumnLists(c);
  List(162, {"Common Timing", "Separate Timing"});
  if (kind == StimBase::KindPotentiostat) {
    List(157, {"Any Mode", "Potentiostatic", "Galvanostatic"});
  } else if (kind != StimBase::KindChart) {
    List(157, {"Any Mode", "Voltage Clamp", "Current Clamp"});
  }
  List(192, {"No Auto Ranging", "Auto Current Range"});
  List(159, {"No Break", "Break if >", "Break if <", "Break if abs>", "-", "Break on \"next\""});
  // The pool is usually loaded before the window is made: its parameter
  // names go into the new lists.
  UpdateParamLists();
}

void FillDragFields() {
  const bool engineering = StimBase::ProgramKind > StimBase::KindAnalysis;
  // The fields marked as edition-dependent: engineering with 7 digits and
  // scale 1 above the analysis edition.
  auto varying = [&](int32_t item, int16_t digits, double step, double min, double max, double scale) {
    // In the engineering format the digits and scale passed by the caller are ignored in favour of
    // 7 and 1, so the arguments at the calls below describe the fixed format alone.
    if (engineering) {
      Drag(item, "", kEngineering, ValueReal, 9, 7, step, min, max, 1, true, kNumber);
    } else {
      Drag(item, "", kFixed, ValueReal, 9, digits, step, min, max, scale, true, kNumber);
    }
  };
  Drag(145, "", kInteger, ValueInt32, 5, 0, 1, 1, 32767, 1, false, kNumber);
  Drag(155, " s", kEngineering, ValueReal, 9, 6, 0.01, 0, 3600, 1, true, kNumber);
  // The step is one tick of the acquisition clock as VrlBase gives it; the limits are 5
  // microseconds and 1 second.
  Drag(143, " s", kEngineering, ValueReal, 9, 6, VrlBase::SecPerTick, 5e-6, 1, 1, true, kNumber);
  Drag(187, "", kInteger, ValueInt32, 4, 0, 1, 0, 2147483647, 1, false, kOff);
  varying(189, 2, 5e-6, 0, StimBase::State.MaxSamplePoints, 1000);
  for (int32_t item : {294, 297, 291}) Drag(item, " s", kEngineering, ValueReal, 9, 7, 0, 0, 0, 1, false, kNumber);
  for (int32_t item : {295, 292}) Drag(item, " pts", kInteger, ValueInt32, 5, 0, 0, 0, 0, 1, false, kNumber);
  Drag(298, " bytes", kInteger, ValueInt32, 5, 0, 0, 0, 0, 1, false, kNumber);
  Drag(216, "", kInteger, ValueInt32, 0, 0, 1, 1, 32, 1, false, kNumber);
  Drag(302, "", kInteger, ValueInt32, 5, 0, 0, 0, 0, 1, false, kNumber);
  for (int32_t r = 1; r <= 4; ++r) {
    Drag(RowItem(r, 9), "", kInteger, ValueInt32, 4, 0, 1, 1, 128, 1, false, kNumber);
    Drag(RowItem(r, 4), "", kInteger, ValueInt32, 4, 0, 1, 1, kRealMax, 1, false, kNumber);
    Drag(RowItem(r, 6), "", kInteger, ValueInt32, 5, 0, 0, 0, 0, 1, false, kNumber);
    Drag(RowItem(r, 11), "", kInteger, ValueInt32, 4, 0, 1, 0, 2147483647, 1, false, kOff);
  }
  for (int32_t c = 1; c <= 6; ++c) {
    // Amplitudes are held in volts and scaled by 1000, so the limits of -10 and 10 correspond to
    // -10000 and 10000 in the field, and the step of 0.001 to 1.
    Drag(ColumnItem(c, 2), "", kFixed, ValueReal, 9, 0, 0.001, -10, 10, 1000, true, kNumber);
    Drag(ColumnItem(c, 11), "", kFixed, ValueReal, 9, 2, 0.001, -10, 10, 1, true, kNumber);
    Drag(ColumnItem(c, 5), "", kFixed, ValueReal, 9, 0, 0.001, -10, 10, 1000, true, kNumber);
    // The factor for durations starts at 0.01, which keeps out zero and negative times; the factor
    // for voltages above may change the sign.
    Drag(ColumnItem(c, 12), "", kFixed, ValueReal, 9, 2, 0.001, 0.01, 10, 1, true, kNumber);
    Drag(ColumnItem(c, 8), "", kEngineering, ValueReal, 9, 7, 0, -kRealMax, kRealMax, 1, true, kNumber);
    varying(ColumnItem(c, 3), 2, 5e-6, 0, 100000, 1000);
    varying(ColumnItem(c, 7), 2, 0, -kRealMax, kRealMax, 1000);
  }
  // The same condition as in ModeRowAndTiming, because item 160 is undefined for the other
  // amplifiers.
  if (Setup::Settings.ActiveAmpl <= 5) Drag(160, "", kFixed, ValueReal, 8, 1, 0.5, 0, 1000, 1, true, kOff);
  Drag(158, "", kEngineering, ValueReal, 7, 6, 0, -kRealMax, kRealMax, 0, true, kOff);
  for (int32_t item : {167, 169}) Drag(item, "", kInteger, ValueInt32, 4, 0, 1, 1, 2147483647, 1, false, kNumber);
  for (int32_t item : {164, 163}) Drag(item, " s", kEngineering, ValueReal, 7, 6, 0, 0, 0, 1, false, kNumber);
  for (int32_t n = 0; n <= 9; ++n) {
    Drag(193 + 2 * n, "", kEngineering, ValueReal, 9, 8, 0, -kRealMax, kRealMax, 1, true, kNumber);
  }
  Drag(171, "", engineering ? kEngineering : kFixed, ValueReal, 9, 0, 0.001, -10, 10, engineering ? 1 : 1000, false,
       kNumber);
  Drag(178, "", kFixed, ValueReal, 9, 0, 0.001, -10, 10, engineering ? 1 : 1000, false, kNumber);
  Drag(182, "", kInteger, ValueInt32, 4, 0, 1, 0, 32767, 1, false, kNumber);
  Drag(180, " s", kEngineering, ValueReal, 9, 6, 0.01, -100, 100, 1, true, kNumber);
  Drag(175, "", kFixed, ValueReal, 8, 3, 0.05, -2, 2, 1, true, kNumber);
}

void CustomColors() {
  const auto& back = Setup::Settings.BackRGB;
  // These are mainly the frames and their headings. The leak frame, 306, may be undefined in this
  // configuration, hence the test of each item.
  for (int32_t item : {173, 306, 215, 25, 32, 214, 134, 300, 188, 190, 4}) {
    if (DialogItem* it = Item(item)) it->backColor = RGBColor{back.red, back.green, back.blue};
  }
}

// Brings the channel menus in line with the current settings without rebuilding them, so it can be
// called again after a setting changes. The lists must exist already, and StimIDItemsOffset must
// fit them. The redraw flag goes to the DA and AD menus alone.
void UpdateQ9Lists(bool redraw) {
  const auto& s = Setup::Settings;
  const int32_t o = StimIDItemsOffset;
  for (int32_t r = 1; r <= 4; ++r) {
    if (Item(RowItem(r, 1)) == nullptr) continue;
    // The amplifier's own channels (every board's stimulus output and
    // monitors) stay enabled: a sequence records through them.
    DialogUt::UpdateDacMenu(D(), RowItem(r, 1), redraw, false, true, true, true, false);
    DialogUt::UpdateAdcMenu(D(), RowItem(r, 2), redraw, false, false);
    const int32_t item = RowItem(r, 12);
    auto enable = [&](int32_t entry, bool on) { ModDialogUt::EnableItemInList(D(), item, static_cast<int16_t>(entry), on); };
    enable(o + 3, s.LockInOn);
    enable(o + 6, s.SpectroscopyOn);
    enable(o + 7, s.ImagingKind != 0 || s.Pallix);
    enable(o, false);
    // "use DA-Scaling" is switched off whatever the settings are, unlike the entries around it
    // that follow a hardware option.
    enable(o + 5, false);
    enable(o + 4, s.PhotoKind != 0 || s.ImagingKind != 0);
  }
}

void UpdateSegmClassesList(bool enable) {
  for (int32_t item : kClassLists) {
    // The positions stand for Ramp, Sine, Square and Chirp. Constant, Continuous and the editing
    // commands further down the list keep their state.
    for (int16_t entry : {2, 4, 5, 6}) ModDialogUt::EnableItemInList(D(), item, entry, enable);
  }
}

void UpdateParamLists() {
  const StimRootRecord* root = PgfBase::PgfPoolRoot;
  // Without a loaded pool the lists keep the plain names p1 to p10 that ColumnLists gave them.
  if (root == nullptr) return;
  // The first name decides for all ten: if it is empty, the pool counts as having no names and the
  // plain numbers are shown.
  const bool named = root->ParamNames[0][0] != 0;
  for (int32_t c = 1; c <= 6; ++c) {
    for (int32_t j = 0; j <= 9; ++j) {
      std::string text = std::to_string(j + 1);
      text.insert(text.begin(), 'p');
      if (named) text += ": \"" + Strings::ToStd(root->ParamNames[j]) + "\"";
      // Keeps the entries at 16 characters or fewer. For p1 the prefix takes 5, so a name of 10
      // characters still fits with its closing quote; a longer one loses the quote and then its
      // own end.
      if (text.size() > 16) text.resize(16);
      for (int32_t item : {ColumnItem(c, 9), ColumnItem(c, 10)}) {
        // Entries 1 and 2 are the fixed choices, so parameter j = 0 is entry 3 and j = 9 is entry
        // 12, in the voltage and the duration list alike.
        ModDialogUt::ChangeListText(D(), item, static_cast<int16_t>(j + 3), Strings::CStr::Of(text));
      }
    }
  }
}

void UpdateChirp() {
  // The choice belongs to the AD list of a channel row, so all four rows must be updated together.
  // The lock-in and photometry updates below work on the same lists.
  for (int32_t r = 1; r <= 4; ++r) DialogUt::EnableChirpList(D(), RowItem(r, 2));
}
void UpdateLockIn() {
  for (int32_t r = 1; r <= 4; ++r) DialogUt::EnableLockInList(D(), RowItem(r, 2));
}
void UpdatePhoto() {
  for (int32_t r = 1; r <= 4; ++r) DialogUt::EnablePhotoList(D(), RowItem(r, 2));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started: if one of them calls back into this function, the
  // call returns at once instead of running in a circle.
  done = true;
  PgfDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  ModDialog::ModuleInit();
  DialogUt::ModuleInit();
}

}  // namespace PgfFill
