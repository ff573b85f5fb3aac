/*
 * Creates the Amplifier window and keeps it up to date. Initialize loads the layout keys, works
 * out the size and opens the dialog, with FillDialog and CreateMenuListsProc as callbacks that
 * define items, limits, colours and lists; procedures and frames are bound afterwards, because
 * they need defined items. Later changes go through EnableItems, which applies a pending recording
 * mode and then refreshes enabling, menus and limits from new snapshots. Functions without a
 * dialog argument work on Qor9Base::Dialog. SetWindow keeps the chosen view both in the layout
 * keys and in the configuration.
 */
#include "amplifier/q9window/BravikQ9Init.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9window/BravikFillQ7.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/QorInitCalls.h"
#include "amplifier/q9core/Qor9Base.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "base/Strings.h"
#include "records/StimBase.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/SivrCalls.h"
#include "config/Setup.h"
#include "hooks/TraceListCalls.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikQ9Init {

// Computed apart from the item edges, so it has to follow the same conditions as FillQ9Dialog.
// Four boards of kind 0 with one C-slow component and no other option give 519 + 37 * 3 + 17 - 17
// = 630.
Size ZoomSize(const BravikFillQ9::Inputs& in) {
  Size s;
  switch (in.amplifierKind) {
    case 0: {
      s.width = 374 + (in.debugPane ? 210 : 0);
      int32_t h = 519;
      // 37 is what the layout spends on a further board: 15 for its switch line and 22 for its
      // read-outs.
      if (in.multiBoard) h = 519 + 37 * (BravikQ9Base::ClampBoards(in.boards) - 1) + 17;
      if (in.bathSense && in.elec3Mode) h += 18;
      // 519 stands for the two-component C-slow frame without the capacitance line. The line makes
      // that frame 19 higher (97 instead of 78). The one-component frame has room for the line
      // beside its controls, so there the height does not depend on it.
      if (in.showCSlow2) {
        if (in.showCapTrack) h += 19;
      } else {
        h -= 17;
      }
      // Hiding the compensation frames takes out Rs compensation too, so the second reduction must
      // not be added to the first.
      if (in.hideCompItems)
        h -= 167;
      else if (in.refGainTrim)
        h -= 40;
      s.height = h;
      break;
    }
    case 2:
      // The model 800's debug pane lies beside the layout (from x 395, or
      // from x 250 beside the soft panel): the full view reaches past it so
      // that the pane can be seen and used.
      s.width = in.debugPane ? (in.noAcqBoard ? 250 : 395) + 214 : 374;
      // The soft panel keeps 438 whatever hideCompItems says.
      s.height = in.hideCompItems && !in.noAcqBoard ? 312 : 438;
      break;
    case 3:
      s.width = SivrCalls::MaxWidth();
      s.height = SivrCalls::MaxHeight();
      break;
    default:
      s.width = 374;
      s.height = 308;
      break;
  }
  return s;
}

// A stored size counts only for the amplifier it was saved with, and width and height are judged
// separately: a stored 0 by 450 with a full size of 374 by 502 gives 374 by 450.
Size CreationSize(const Size& zoom, bool atDefaults, bool sameAmplifier, int32_t storedWidth, int32_t storedHeight) {
  Size s = zoom;
  if (atDefaults || !sameAmplifier) return s;
  if (storedHeight > 0) s.height = storedHeight;
  if (storedWidth > 0) s.width = storedWidth;
  return s;
}

// Builds the five texts of one board's stimulus list. For board 0 with a StimDac of neither 10 nor
// 13 the first reads "TestDA to Stim-1: OFF". Their positions matter, because EnableItems switches
// the second and fifth by number.
TestDacEntries TestDacToStimEntries(int32_t board) {
  TestDacEntries e{};
  // A board outside 0..7 and a board without a state record take the same null path, which gives
  // "DA-?" texts instead of an error.
  const Q9Types::Q9StateRecord* state = board >= 0 && board < BravikQ9Base::kMaxBoards ? Q9Select::GetStateAdr(board)
                                                                                         : nullptr;
  char name[16];
  char stem[40];
  if (state != nullptr) {
    std::snprintf(name, sizeof name, "TestDA");
    // Output 10 gets its own name only if the second rack has boards; otherwise it stays plain
    // "TestDA".
    if (state->StimDac == 10 && Q9Base::SecondRackBoards > 0) std::snprintf(name, sizeof name, "TestDA[1]");
    if (state->StimDac == 13) std::snprintf(name, sizeof name, "TestDA[2]");
    std::snprintf(stem, sizeof stem, "%s to Stim-%d: ", name, static_cast<int>(board + 1));
  } else {
    std::snprintf(name, sizeof name, "DA-?");
    std::snprintf(stem, sizeof stem, "DA-? to Stim-?: ");
  }
  std::snprintf(e.entries[0], sizeof e.entries[0], "%sOFF", stem);
  std::snprintf(e.entries[1], sizeof e.entries[1], "%sON", stem);
  std::snprintf(e.entries[2], sizeof e.entries[2], "Ext. Stim. Input: ON");
  std::snprintf(e.entries[3], sizeof e.entries[3], "-");
  std::snprintf(e.entries[4], sizeof e.entries[4], "AutoCSlow -> %s", name);
  return e;
}

void CreateTestDacToStimItem(DialogTypes::DialogRecord& dialog, int32_t board) {
  const TestDacEntries e = TestDacToStimEntries(board);
  // The same number block as the "TestDacToStim" rows of the layout, 21 for the first board.
  const int32_t item = 21 + board;
  ModDialogUt::CreateMenuList(dialog, item, "");
  for (const auto& entry : e.entries) ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(entry));
}

namespace {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

DialogItem* Item(DialogRecord& dialog, int32_t item) {
  if (dialog.items == nullptr || item < 1 || item > dialog.lastItem) return nullptr;
  return dialog.items[item];
}

// The order of the texts fixes the positions that stored values and the enabling code rely on; a
// "-" takes a position as well.
void List(DialogRecord& dialog, int32_t item, std::initializer_list<const char*> entries, const char* unit = "") {
  ModDialogUt::CreateMenuList(dialog, item, Strings::CStr::Z(unit));
  for (const char* e : entries) ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(e));
}

void Add(DialogRecord& dialog, int32_t item, const char* entry) {
  ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(entry));
}

// An item that is not shown or not defined is never enabled.
void EnableItem(DialogRecord& dialog, int32_t item, bool flag) {
  DialogItem* it = Item(dialog, item);
  if (it == nullptr) return;
  // Visibility is read at this moment, so a caller that changes both has to call SetVisible first.
  it->enabled = flag && it->visible && it->kind != DialogTypes::KindNotKnown;
}

// Entries count from 1 here, whereas the stored value of a list counts from 0.
void EnableEntry(DialogRecord& dialog, int32_t item, int16_t entry, bool flag) {
  ModDialogUt::EnableItemInList(dialog, item, entry, flag);
}

void SetVisible(DialogRecord& dialog, int32_t item, bool flag) {
  if (DialogItem* it = Item(dialog, item)) it->visible = flag;
}

}  // namespace

ListInputs CurrentListInputs() {
  ListInputs in;
  // Reuses the layout's snapshot, so lists and items are chosen by the same conditions.
  in.layout = BravikFillQ9::CurrentInputs();
  in.extStimRange = Q9Types::State.HasVrefX2;  // the board option, not the path in use
  in.filter2Bypass = Q9Types::State.HasFilter2Routing;
  in.allowCCMode = Amplifier::AllowCCMode();
  in.amplifierOnly = StimBase::AmplOnly;
  in.vrl18 = Setup::Settings.ADBoard == 1;
  in.currentIn = Setup::Settings.CurrentIn;
  in.voltageIn = Setup::Settings.VoltageIn;
  in.amplifierNames = true;
  return in;
}

// Texts depend on kind and options, but positions are a contract: enabling functions and stored
// values address entries by number. An entry inserted in the middle means adapting those numbers.
void CreateMenuLists(DialogRecord& d, const ListInputs& in) {
  const uint8_t kind = in.layout.amplifierKind;
  // The soft panel of the model 800, which needs different mode and stimulus-filter lists.
  const bool noBoard800 = kind == 2 && in.layout.noAcqBoard;
  if (kind == 0 || kind == 2)
    List(d, 205, {"Low Freq. VC: Off", "-", "Low Freq. VC: 100", "Low Freq. VC: 30", "Low Freq. VC: 10",
                  "Low Freq. VC: 3", "Low Freq. VC: 1"});
  if (kind == 0) {
    List(d, 212, {"CC-Gain: 0.1 pA/mV", "CC-Gain: 1.0 pA/mV", "CC-Gain: 10 pA/mV", "CC-Gain: 100 pA/mV"});
    List(d, 207, {"Gentle CC-Switch: OFF", "Gentle CC-Switch: ON"});
    if (in.layout.multiBoard)
      for (int32_t b = 0; b < BravikQ9Base::ClampBoards(in.layout.boards); ++b) CreateTestDacToStimItem(d, b);
  }
  List(d, 153, {"double dovur", "single dovur", "ramp"});
  // In the amplifier-only edition the list ends at "ramp". Otherwise the series name, a separator
  // and the name entry follow as entries 4, 5 and 6, with an empty text if no series is given.
  if (!in.amplifierOnly) {
    Add(d, 153, in.testSeries != nullptr ? in.testSeries : "");
    Add(d, 153, "-");
    Add(d, 153, "Enter Name");
  }
  List(d, 154, {"current, i.e. \"InputAdc\"", "voltage", "show both"});
  // The two-electrode clamp makes its own lists in place of this group; the shared lists after the
  // branch are created for it as well.
  if (kind == 3) {
    SivrCalls::CreateMenuLists();
  } else {
    List(d, 177, {"    Off", "    30 pF", "  100 pF", "1000 pF"});
    // The separators count. From 0 the entries run 0.005, 0.010, 0.020, 0.050, 0.1, 0.2, "-", 0.5,
    // 1, so gain "1" has the value 8, the number Initialize stores.
    List(d, 138, {"0.005", "0.010", "0.020", "0.050", "0.1", "0.2", "-", "0.5", "1", "2", "5", "10", "20", "-", "50",
                  "100", "200", "500", "1000"},
         " mV/pA");
    if (kind == 0 || kind == 2) Add(d, 138, "2000");
    // "Off" comes first here and shifts the two filter entries by one place against the list of
    // the other case.
    if (noBoard800)
      List(d, 135, {"Off", "2 \xB5s", "20 \xB5s"});
    else
      List(d, 135, {"2 \xB5s", "20 \xB5s"});
  }
  List(d, 133, {"Bessel 100 kHz", "Bessel 30 kHz", "Bessel 10 kHz"});
  Add(d, 133, in.layout.refGainTrim ? "Bessel 15 Hz" : "HQ 30 kHz");
  // In both variants 0 and 1 are the plain responses and 2 is "Bypass" where it exists;
  // EnableFilter2 tests these positions, and 3 and 4 for the voltage responses.
  if (in.extStimRange) {
    List(d, 191, {"I_Bessel", "I_Butterworth", "Bypass", "V_Bessel", "V_Butterworth"});
  } else {
    List(d, 191, {"Bessel", "Butterworth"});
    if (in.filter2Bypass) Add(d, 191, "Bypass");
  }
  // Follows the layout, which has no Rs-compensation group with refGainTrim. Kind 2 lacks the "5"
  // entry, so "2" is its entry 4 but entry 5 for the others.
  if (!in.layout.refGainTrim) {
    List(d, 124, {"Off", "100 \xB5s", "10 \xB5s"});
    if (kind != 2) Add(d, 124, "5 \xB5s");
    Add(d, 124, "2 \xB5s");
  }
  List(d, 132, {"V-mon * 10", "V-mon * 100"});
  // Item 192 is a menu for these two kinds; for kind 0 FillQ9DragFields sets it up as a drag
  // field.
  if (kind == 1 || kind == 2) {
    List(d, 192, {"100 Hz", "300 Hz", "500 Hz", "700 Hz", "  1 kHz", "  3 kHz", "  5 kHz", "  7 kHz", "10 kHz"});
    if (kind == 2) {
      Add(d, 192, "30 kHz");
      Add(d, 192, "100 kHz");
    } else {
      Add(d, 192, "20 kHz");
      Add(d, 192, "30 kHz");
      Add(d, 192, "Full Bandwidth");
    }
  }
  if (noBoard800) {
    List(d, 144, {"VC", "CC", "LFVC 100", "LFVC 30", "LFVC 10", "LFVC 3", "LFVC 1"});
  } else {
    // Counted from 0 the positions agree with the recording modes tested below: 1, "On Cell", for
    // Zap, and 4, "C-Clamp", in which the voltage-clamp controls are switched off.
    List(d, 144, {"In Out", "On Cell", "Out Out", "Whole Cell"});
    if (in.allowCCMode) Add(d, 144, "C-Clamp");
  }
  DialogUt::AdcList(d, 149, false, false);
  if (in.vrl18) {
    List(d, 227, {"+/- 10 V", "+/- 5 V", "+/- 2 V", "+/- 1 V"});
    ModDialogUt::CreateMenuList(d, 228, "");
    for (int32_t c = 0; c < 8; ++c) {
      char text[8];
      std::snprintf(text, sizeof text, "AD-%d", static_cast<int>(c));
      Add(d, 228, text);
    }
  }
  List(d, 208, {"2 Electrode Mode", "3 Electrode Mode"});
}

void UpdateQ9Menus(DialogRecord& d, const ListInputs& in) {
  // Model-9/10 line: the monitor routes stay behind the sixteen channel
  // entries, which alone are renamed; the channels the interface lacks stay
  // in the list, disabled, so that every route keeps its list value.
  const bool routes = in.layout.amplifierKind == 0;
  // For kind 0 the number of channel entries before the routes is asked for, so that no route is
  // renamed; the other kinds take 16.
  int16_t channels = routes ? AmplProcs::TestAdcChannelEntries(d, 149) : int16_t{16};
  // Restores the plain names first, so an earlier "Voltage" or "Current" disappears when the
  // configured channel has changed. Channel c is entry c + 1.
  for (int16_t c = 0; c < 16 && c < channels; ++c) {
    char text[8];
    std::snprintf(text, sizeof text, "AD-%d", static_cast<int>(c));
    ModDialogUt::ChangeListText(d, 149, static_cast<int16_t>(c + 1), Strings::CStr::Z(text));
    EnableEntry(d, 149, static_cast<int16_t>(c + 1), true);
  }
  // A setting outside the list, such as a negative one, is skipped. Voltage is written before
  // current, so if both name the same channel it reads "Current".
  if (in.voltageIn >= 0 && in.voltageIn < channels)
    ModDialogUt::ChangeListText(d, 149, static_cast<int16_t>(in.voltageIn + 1), "Voltage");
  if (in.currentIn >= 0 && in.currentIn < channels)
    ModDialogUt::ChangeListText(d, 149, static_cast<int16_t>(in.currentIn + 1), "Current");
  if (in.amplifierNames) {
    Amplifier::UpdateAdcMenu(d, 149, false);
    if (!routes) DialogUt::CleanAdcMenu(d, 149);
  }
  // Takes the channel count, because the routes begin right after the channel entries.
  if (routes) AmplProcs::SetTestAdcRoutes(d, 149, channels);
}

// The ranges overlap: 5..321 is set first and the narrower ones, which lie inside it, afterwards.
// Keep this order, as the later calls cover items of the first.
void DefineItemGroups(DialogRecord& d) {
  ModDialogUt::SetGroupRange(d, 3, 5, 321);
  ModDialogUt::SetGroupRange(d, 1, 5, 57);
  ModDialogUt::SetGroupRange(d, 1, 138, 143);
  ModDialogUt::SetGroupRange(d, 1, 238, 243);
  ModDialogUt::SetGroupRange(d, 2, 144, 193);
  ModDialogUt::SetGroupRange(d, 2, 124, 127);
  ModDialogUt::SetGroupRange(d, 4, 272, 321);
  if (StimBase::State.AmplifierKind == 3) SivrCalls::DefineItemGroups();
}

// Two sources describe the mode: recordingMode is the program's setting, which most item rules
// use, and currentClamp comes from the amplifier state and decides about the current-clamp gain
// list.
EnableInputs CurrentEnableInputs() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  EnableInputs in;
  in.amplifierKind = StimBase::State.AmplifierKind;
  in.recordingMode = StimBase::State.RecordingMode;
  in.refGainTrim = Q9Panel::HasRefGainTrim();
  in.elec3Mode = AmplSettings::Config.Elec3Mode;
  in.rsPredictionOn = s.RsPredictionOn;
  in.currentClamp = s.Mode == Q9Types::kCurrentClamp;
  in.gainRangeHigh = s.Range == 2;
  in.ccGainIndex = s.CCGain;
  in.ccRange01 = s.HasCCRange01;
  in.ccRange1 = s.HasCCRange1;
  in.ccRange10 = s.HasHighCCRanges;
  in.cfastHigh = s.CFastHigh;
  in.vrefX2 = s.VrefX2;
  in.model9 = static_cast<int32_t>(Q9Base::AmplKind) == 2;
  in.ccFastOption = s.HasCCFast;
  in.quadro = Setup::Settings.Qor10Quadro;
  in.adBoardKind = s.ADBoard;
  in.zapOnCellOnly = AmplSettings::Config.ZapOnCellOnly;
  in.multiBoard = s.IsQor9N;
  in.boards = BravikQ9Base::ClampBoards(Setup::Settings.AmplBoards);
  return in;
}

// Decides which current-clamp gains and Rs-compensation speeds can be picked. Kinds 1 and 2 just
// have the gain list disabled, and kind 3 is left alone.
void EnableCCGainAndCCTracking(DialogRecord& d, const EnableInputs& in) {
  const uint8_t kind = in.amplifierKind;
  if (kind == 3) return;
  if (kind == 1 || kind == 2) EnableItem(d, 212, false);
  if (kind != 0) return;
  // The gain list is locked while the amplifier is in current clamp, and its entries then keep
  // their last state.
  EnableItem(d, 212, !in.currentClamp);
  if (!in.currentClamp) {
    EnableEntry(d, 212, 1, in.ccRange01);
    EnableEntry(d, 212, 2, in.ccRange1);
    // The two largest gains depend on one and the same option.
    EnableEntry(d, 212, 3, in.ccRange10);
    EnableEntry(d, 212, 4, in.ccRange10);
  }
  if (!in.refGainTrim) {
    const bool r = !in.gainRangeHigh;
    const bool vc = in.recordingMode != 4;
    // Indices 2 and 3 are the "10 pA/mV" and "100 pA/mV" gains. In recording mode 4 with one of
    // these, speeds "100" and "10" are off while "5" and "2" stay; with a smaller gain it is "5"
    // that goes. The high gain range turns off these four and leaves the first entry, "Off".
    const bool f = in.ccGainIndex == 2 || in.ccGainIndex == 3;
    EnableEntry(d, 124, 2, r && (vc || !f));
    EnableEntry(d, 124, 3, r && (vc || !f));
    EnableEntry(d, 124, 4, r && (vc || f));
    EnableEntry(d, 124, 5, r);
  }
}

// Entry 1, "Off", is not touched. With cfastHigh set, 30 pF and 100 pF are unavailable, while 1000
// pF depends on the gain range alone.
void EnableCSlowRanges(DialogRecord& d, const EnableInputs& in) {
  const bool low = !in.cfastHigh && !in.vrefX2;
  EnableEntry(d, 177, 2, low);
  EnableEntry(d, 177, 3, low);
  EnableEntry(d, 177, 4, !in.gainRangeHigh);
}

// Applies the snapshot to the items. EnableItem passes over items a layout lacks, so the same
// number lists serve the different layouts.
void EnableItems(DialogRecord& d, const EnableInputs& in) {
  const uint8_t kind = in.amplifierKind;
  if (kind != 3) {
    const bool vc = in.recordingMode != 4;
    const bool q = kind == 0;
    const bool a800 = kind == 2;
    if (q) {
      if (!in.refGainTrim) {
        // Has to come before the enabling: EnableItem refuses hidden items, so in recording mode 4
        // item 126 stays disabled even with prediction on.
        for (int32_t item : {125, 126, 127}) SetVisible(d, item, vc);
        EnableItem(d, 126, in.rsPredictionOn);
      }
      EnableCCGainAndCCTracking(d, in);
      EnableCSlowRanges(d, in);
    }
    // Reached for kinds other than 3, whose value is set in Initialize.
    BravikQ9Base::Qor9Enabled = q;
    EnableEntry(d, 144, 6, !q);
    EnableEntry(d, 208, 2, in.elec3Mode);
    // Automatic adjustment, offset tracking and the second C-slow component are unavailable in
    // recording mode 4, whatever the kind.
    for (int32_t item : {165, 169, 175, 184, 185, 186, 188, 164}) EnableItem(d, item, vc);
    for (int32_t item : {133, 128, 129, 176, 168, 174}) EnableItem(d, item, q && vc);
    for (int32_t item : {130, 183, 136}) EnableItem(d, item, q);
    for (int32_t item : {181, 182, 177, 205, 210}) EnableItem(d, item, q || a800);
    // The stimulus filter is locked in recording mode 4 for kind 0 alone.
    EnableItem(d, 135, !q || vc);
    for (int32_t item : {29, 37, 45}) EnableItem(d, item, true);
    // Kind 1 has the speed switch enabled unconditionally; within kind 0 it takes both the model 9
    // and its option.
    EnableItem(d, 137, kind == 1 || (q && in.model9 && in.ccFastOption));
    if (in.quadro && q && in.multiBoard) {
      // Entries 2 and 5 are the "ON" and "AutoCSlow" texts of TestDacToStimEntries; "OFF" and the
      // external input are not restricted.
      for (int32_t b = 0; b < BravikQ9Base::ClampBoards(in.boards); ++b) {
        EnableEntry(d, 21 + b, 2, in.adBoardKind == 3);
        EnableEntry(d, 21 + b, 5, in.adBoardKind == 3);
      }
    }
    if ((q && !in.refGainTrim) || a800) {
      // The same controls serve both clamps, so the frame's title changes between "Rs Comp" and,
      // in recording mode 4, "Bridge".
      if (DialogItem* it = Item(d, 190))
        std::snprintf(it->text, sizeof it->text, "%s", vc ? "Rs Comp" : "Bridge");
    }
  }
  // Stands outside the kind test. With zapOnCellOnly off Zap is free; with it on, recording mode
  // 1, "On Cell", is needed.
  EnableItem(d, 195, in.recordingMode == 1 || !in.zapOnCellOnly);
}

namespace {

// About the largest single-precision number; as a limit it leaves a field practically unbounded.
constexpr double kHuge = 3.402823466385288e38;
enum Format : uint8_t { Integer = 0, Fixed = 1, Engineering = 3 };
enum Zero : uint8_t { Number = 0, Off = 1, Dashes = 2 };

// One row of drag-field settings. step, min and max are in the unit of the stored value, and
// factor converts to the shown one: item 160 has a minimum of 0.0001 and a factor of 1000, which
// is 0.1 ms.
struct DragSpec {
  int32_t item;
  const char* unit;
  uint8_t format;
  int16_t width, digits;
  double step, min, max, factor;
  bool relative;
  uint8_t zero;
};

void FillDrag(DialogRecord& d, const DragSpec& s) {
  ModDialogUt::FillDragField(d, s.item, Strings::CStr::Z(s.unit), s.format, DialogTypes::ValueReal, s.width, s.digits,
                             s.step, s.min, s.max, s.factor, s.relative, s.zero);
}

// Items first .. first + boards - 1, one per board.
void FillMultiDragField(DialogRecord& d, int32_t first, int32_t boards, const char* unit, uint8_t format,
                        int16_t width, int16_t digits, double factor, uint8_t zero) {
  // Board i gets item first + i, so the count has to be clamped beforehand or the loop runs into
  // the next item block.
  for (int32_t i = 0; i < boards; ++i)
    FillDrag(d, {first + i, unit, format, width, digits, 1, -kHuge, kHuge, factor, true, zero});
}

// Fields whose limits depend on neither the amplifier kind nor the holding range. Item 196 runs
// from 5e-6 to 1 with a factor of 1000, that is from 0.005 ms to 1000 ms.
const DragSpec kSetupFields[] = {
    {140, " pA", Fixed, 10, 1, 0.001, -1, 1, 1000, false, Number},
    {203, " mV", Fixed, 10, 1, 0.0001, -0.2047, 0.2047, 1000, false, Number},
    {160, " ms", Fixed, 9, 1, 0.0001, 0.0001, 1, 1000, false, Number},
    {158, " mV", Fixed, 9, 1, 0.0001, -0.1, 0.1, 1000, false, Off},
    {151, "s", Fixed, 8, 2, 0.1, 0, 3600, 1, true, Off},
    {162, "mV", Fixed, 9, 1, 0.0001, -0.2, 0.2, 1000, false, Number},
    {215, "", Integer, 7, 0, 1, 0, 10000, 1, false, Off},
    {216, " %", Integer, 7, 0, 0.01, 0, 1, 100, false, Off},
    {166, "mV", Fixed, 9, 1, 0.0001, -0.2, 0.2, 1000, false, Number},
    {221, " x", Fixed, 7, 1, 0.1, 0.1, kHuge, 1, false, Number},
    {222, "", Engineering, 7, 6, 0.01, -kHuge, kHuge, 1, false, Number},
    {223, " x", Fixed, 7, 1, 0.1, 0.1, kHuge, 1, false, Number},
    {224, "", Engineering, 7, 6, 0.01, -kHuge, kHuge, 1, false, Number},
    {196, " ms", Fixed, 9, 3, 5e-6, 5e-6, 1, 1000, false, Number},
};

}  // namespace

// The flags are tested in the order monitor, tuning, showAll, and the first true one wins; with
// none the mode becomes 0 and the window keeps its size. The sizes come from the layout build and
// from Initialize, so those must have run before.
void SetWindow(DialogRecord& d, bool monitor, bool tuning, bool showAll, bool update) {
  // Clears the marking of the three tabs first, so the previous view's tab does not stay bold.
  for (int32_t item : {2, 3, 4})
    if (DialogItem* it = Item(d, item)) it->style = 0;
  uint8_t& mode = BravikQ9Base::Layout.AmplWindMode;
  int32_t tab = 0, width = 0, height = 0;
  if (monitor) {
    tab = 2;
    mode = 1;
    width = BravikQ9Base::WidthTuning;
    height = BravikQ9Base::YposMonitor;
  } else if (tuning) {
    tab = 3;
    mode = 2;
    width = BravikQ9Base::WidthTuning;
    height = BravikQ9Base::YposTuning;
  } else if (showAll) {
    tab = 4;
    mode = 3;
    width = BravikQ9Base::ZoomWidth;
    height = BravikQ9Base::ZoomHeight;
  } else {
    mode = 0;
  }
  // The configuration keeps the view (none after a user resize), so that
  // the next window comes back as the user left it.
  Setup::Settings.AmplWindMode = mode;
  // With no view chosen tab is 0, for which Item returns nullptr, so no tab turns bold.
  if (DialogItem* it = Item(d, tab)) it->style = 1;
  // The Show All pane also reads as set when no view is chosen, although the mode is then 0 and
  // not 3.
  const bool values[3] = {monitor, tuning, showAll || (!monitor && !tuning)};
  for (int32_t i = 0; i < 3; ++i)
    if (DialogItem* it = Item(d, 2 + i); it != nullptr && it->kind == DialogTypes::KindPane)
      DialogTypes::StoreByte(*it, values[i] ? 1 : 0);
  if (tab != 0) ModDialog::SetWindowPos(d, 0, 0, height, width);
  if (update) ModDialog::Update(d);
}

// Mode 0 calls nothing, so the window keeps the size it was created with. Default settings open in
// the Tuning view, and SetWindow then stores mode 2. No redraw is requested, as Initialize calls
// this before it shows the window.
void UpdateWindowPane(DialogRecord& d, bool atDefaults) {
  const uint8_t mode = BravikQ9Base::Layout.AmplWindMode;
  if (atDefaults || mode == 2)
    SetWindow(d, false, true, false, false);
  else if (mode == 1)
    SetWindow(d, true, false, false, false);
  else if (mode == 3)
    SetWindow(d, false, false, true, false);
}

// Limit in volts. More than one probe fixes it at 2.048; with a single probe, a stimulus scale of
// 0.1 and a full scale of 10.24 give 1.024, shown as +/-1024 mV.
double MaxHolding(int32_t probes, double vcStimScale, double daFullScale) {
  return probes > 1 ? 2.048 : vcStimScale * daFullScale;
}

void FillVHoldingDragFields(DialogRecord& d, double h) {
  // The Zap amplitude (197) shares the limits of the holding potential (142).
  for (int32_t item : {142, 197}) FillDrag(d, {item, " mV", Fixed, 10, 1, 0.001, -h, h, 1000, false, Number});
}

void FillSetupDragFields(DialogRecord& d, const BravikFillQ9::Inputs& in, double maxHolding) {
  FillVHoldingDragFields(d, maxHolding);
  for (const DragSpec& s : kSetupFields) FillDrag(d, s);
  // The soft panel has a single set of read-outs plus item 53. It returns here, so that the
  // general formats below, such as whole millivolts for item 37, do not replace these.
  if (in.amplifierKind == 2 && in.noAcqBoard) {
    FillDrag(d, {29, " A", Engineering, 6, 6, 0.01, -kHuge, kHuge, 1, false, Number});
    FillDrag(d, {37, " mV", Fixed, 9, 1, 0.0001, -kHuge, kHuge, 1000, false, Number});
    FillDrag(d, {53, " A", Engineering, 6, 6, 0.01, -kHuge, kHuge, 1, false, Number});
    return;
  }
  const int32_t boards = BravikQ9Base::ClampBoards(in.boards);
  FillMultiDragField(d, 29, boards, " A", Engineering, 6, 6, 1, Number);
  FillMultiDragField(d, 37, boards, " mV", Integer, 7, 0, 1000, Number);
  FillMultiDragField(d, 45, boards, " \xBD", Engineering, 6, 6, 1, Dashes);
}

void FillQ9DragFields(DialogRecord& d, const BravikFillQ9::Inputs& in) {
  const uint8_t kind = in.amplifierKind;
  // The series resistance is stored differently: kind 2 needs the factor 1e-6 for display, the
  // others hold it in the shown unit. Both come to a range of 0.1 to 9999.9.
  if (kind == 2) {
    FillDrag(d, {179, " M\xBD", Fixed, 10, 1, 100000, 100000, 9.9999e9, 1e-6, true, Number});
  } else {
    FillDrag(d, {179, " M\xBD", Fixed, 10, 1, 0.1, 0.1, 9999.9, 1, true, Number});
    FillDrag(d, {183, " M\xBD", Fixed, 10, 1, 100000, 0, 9.9999e9, 1e-6, true, Number});
  }
  if (!in.refGainTrim) {
    FillDrag(d, {189, " %", Integer, 9, 5, 0.01, 0, 99.99, 100, false, Off});
    FillDrag(d, {126, " %", Integer, 9, 5, 0.01, 0, 99.99, 100, false, Off});
  }
  // Stored in farads: 9.999e-10 times 1e12 is an upper limit of 999.9 pF, and the step is 0.1 pF.
  FillDrag(d, {181, " pF", Fixed, 10, 2, 1e-13, 0, 9.999e-10, 1e12, true, Number});
  FillDrag(d, {184, " pF", Fixed, 10, 2, 1e-13, 0, 9.999e-10, 1e12, true, Number});
  FillDrag(d, {171, " pF", Fixed, 9, 2, 1e-14, 1e-14, 2e-10, 1e12, true, Number});
  FillDrag(d, {130, "S", Engineering, 9, 6, 1e-13, 0, 2e-5, 1, true, Off});
  // The clamp sets its fields after the shared ones, so its settings stand where both name the
  // same item.
  if (kind == 3) {
    SivrCalls::FillDragFields();
    return;
  }
  FillDrag(d, {170, " \xB5s", Fixed, 8, 2, 1e-8, 0, 8e-6, 1e6, true, Number});
  FillDrag(d, {136, "x", Fixed, 6, 3, 0.01, -1, 1, 1, true, Off});
  // Stored in hertz and shown in kHz: 1 to 100000 corresponds to 0.001 to 100 kHz.
  if (kind == 0) FillDrag(d, {192, " kHz", Fixed, 9, 1, 1, 1, 100000, 0.001, true, Number});
}

// ---- the window ----------------------------------------------------------

namespace {

// The Amplifier window's dialog, which belongs to Qor9Base.
DialogRecord& W() { return Qor9Base::Dialog; }
constexpr int16_t kMenuBarBottom = 40;  // the menu bar and a title bar
Setup::SettingsRecord& Cfg() { return Setup::Settings; }

// The configuration holds its built-in defaults (never stored).
bool AtDefaults() { return AmplSettings::DefaultConfig; }

// The window's keys of the configuration as the layout reads them.
void ReadLayoutKeys() {
  BravikQ9Base::LayoutKeys& k = BravikQ9Base::Layout;
  const Setup::SettingsRecord& c = Cfg();
  k.AmplLeft = c.AmplLeft;
  k.AmplTop = c.AmplTop;
  k.AmplWidth = c.AmplWidth;
  k.AmplHeight = c.AmplHeight;
  k.AmplShow = c.AmplShow;
  k.AmplWindMode = c.AmplWindMode;
  k.OldAmpl = c.OldAmpl;
  k.HideCompItems = c.HideCompItems;
  k.ShowCSlow2 = c.ShowCSlow2;
  k.ShowCapTrack = c.ShowCapTrack;
}

constexpr ToolkitTypes::RGBColor kRed{0xFFFF, 0, 0}, kBlack{0, 0, 0};

// Stricter than Item: a slot the present layout did not define also gives nullptr, so callers may
// name items that exist only in other layouts.
DialogItem* Defined(int32_t item) {
  DialogItem* it = Item(W(), item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

// Text colour: the "on" colour of the kinds that have one.
void SetTextColor(int32_t item, const ToolkitTypes::RGBColor& color) {
  DialogItem* it = Defined(item);
  if (it == nullptr) return;
  switch (it->kind) {
    case DialogTypes::KindButton:
    case DialogTypes::KindSwitch:
    case DialogTypes::KindFramedBool:
    case DialogTypes::KindPane: DialogTypes::HighColor(*it) = color; break;
    default: break;
  }
}
void SetBackColor(int32_t item, const ToolkitTypes::RGBColor& color) {
  if (DialogItem* it = Defined(item)) it->backColor = color;
}

// Item 154 shows which trace the test dovur draws.
void FrameDovurTraceButton(int32_t item) {
  // Rewrites the title at each drawing, so it follows the trace and channel settings without a
  // separate update. With the channel entry "AD-3" chosen, trace 0 reads "AD-3", 1 reads "voltage"
  // and any other "AD-3 + voltage".
  DialogItem* it = Defined(item);
  if (it == nullptr) return;
  const uint8_t trace = AmplSettings::Config.TestTrace;
  char text[80] = {};
  // If the channel being read is the configured current input, fixed words replace the channel's
  // name.
  if (Cfg().CurrentIn == StimBase::State.ReadChannel) {
    Strings::Assign(text, Strings::CStr::Z(trace == 0 ? "current" : trace == 1 ? "voltage" : "show both"));
  } else {
    const DialogItem* adc = Defined(149);
    char name[80] = {};
    if (adc != nullptr && adc->part.list.entries != nullptr) {
      // The list value counts from 0 and indexes the entries directly; a value past the end leaves
      // the name empty.
      const int32_t e = DialogTypes::ValueAsByte(*adc);
      if (e >= 0 && e < adc->part.list.entryCount) Strings::Assign(name, adc->part.list.entries[e].text);
    }
    if (trace == 1)
      Strings::Assign(text, "voltage");
    else
      std::snprintf(text, sizeof text, "%s%s", name, trace == 0 ? "" : " + voltage");
  }
  Strings::Assign(it->text, text);
  ModDialogIcons::DropShadow(item);
}

// The button is drawn first, because the error indicator lies on it and would be painted over.
void FrameAutoCSlowButton(int32_t item) {
  ModDialogIcons::FrameButton(item);
  ModDialogIcons::ErrorIcon(174);
}
// Same order as for C-slow, with indicator 168.
void FrameAutoCFastButton(int32_t item) {
  ModDialogIcons::FrameButton(item);
  ModDialogIcons::ErrorIcon(168);
}
// The board number is item - 5. The switch value is taken from the active board at drawing time,
// so a board change shows at the next drawing.
void FrameAmplifierButton(int32_t item) {
  DialogItem* it = Defined(item);
  if (it == nullptr) return;
  (void)DialogTypes::StoreReal(*it, item - 5 == Q9Types::State.Board ? 1 : 0);  // a whole number into the item's own value: it cannot be refused
  ModDialogIcons::FrameButton(item);
  // The board's clipping indicator is item + 8 and lies within the button (x 56..82 in 3..93), so
  // a lit one is drawn again on top.
  const DialogItem* clip = Defined(item + 8);
  if (clip != nullptr && DialogTypes::ValueAsReal(*clip) != 0) ModDialog::UpdateItem(W(), item + 8);
}

// Skips items the present layout lacks, so SetFrameProcs need not ask which groups exist.
void SetFrame(int32_t item, DialogTypes::ItemProc proc) {
  if (DialogItem* it = Defined(item)) it->drawProc = proc;
}

void SetFrameProcs(const BravikFillQ9::Inputs& in) {
  SetFrame(154, &FrameDovurTraceButton);
  SetFrame(1, &ModDialogIcons::SimpleFrame);
  if (in.amplifierKind != 0) return;
  SetFrame(174, &ModDialogIcons::ErrorIcon);
  SetFrame(168, &ModDialogIcons::ErrorIcon);
  SetFrame(175, &FrameAutoCSlowButton);
  SetFrame(169, &FrameAutoCFastButton);
  const int32_t boards = BravikQ9Base::ClampBoards(in.boards);
  for (int32_t b = 0; b < boards; ++b) {
    SetFrame(5 + b, &FrameAmplifierButton);
    SetFrame(13 + b, &ModDialogIcons::TextOnly);
  }
}

double PresentMaxHolding() {
  return MaxHolding(Cfg().Probes, AmplSettings::Config.VCStimScale, 10.24);
}

// Passed to the framework by Initialize. The layout comes first, because drag limits, command-key
// items and colours apply to defined items. Colours come last and so cover the command-key items
// too.
void FillDialog() {
  const BravikFillQ9::Inputs in = BravikFillQ9::CurrentInputs();
  if (in.amplifierKind == 0 || in.amplifierKind == 3)
    BravikFillQ9::FillQ9Dialog(W(), in);
  else
    BravikFillQ7::FillQ7Dialog();
  FillQ9DragFields(W(), in);
  BravikFillQ7::FillCommandKeyItems(W(), StimBase::AmplOnly);
  FillSetupDragFields(W(), in, PresentMaxHolding());
  AmplProcs::SetAmplUnits();  // the resistance read-outs' title and units
  FillDialogColors(true);
}

void CreateMenuListsProc() {
  CreateMenuLists(W(), CurrentListInputs());
  Qor9Debug::CreateMenuLists(W());
  Qor8Calls::DebugCreateMenuLists(W());
  // The window-switch list: a "Switch to " row for every window target.
  if (Defined(322) != nullptr) WindowTargets::CreateMenuList(W(), 322);
}

// FillCommonItems ties item 144 to StimBase::State.RecordingMode, so that variable is the mode to
// apply. EnableItems then brings the item states in line with it.
void ModeChosen() {
  if (ModDialog::GetSelectionMode() == 1) return;
  Amplifier::SetMode(StimBase::State.RecordingMode);
  EnableItems();
}
void HoldingChanged() { Amplifier::SetVHold(); }
void ResizeWindow() {}

// The items the window needs beyond its model-9/10 controls: the view tabs,
// the recording mode and the holding potential.
void FillCommonItems() {
  ModDialogUt::FillProcField(W(), 2, nullptr, &SetMonitorView, nullptr);
  ModDialogUt::FillProcField(W(), 3, nullptr, &SetTuningView, nullptr);
  ModDialogUt::FillProcField(W(), 4, nullptr, &SetShowAllView, nullptr);
  ModDialogUt::FillProcField(W(), 144, &StimBase::State.RecordingMode, &ModeChosen, nullptr);
  ModDialogUt::FillProcField(W(), 142, &StimBase::State.Holding, &HoldingChanged, nullptr);
  (void)&ResizeWindow;
}

void Activated() { BravikQor9::WindowInFront = true; }
void Deactivated() { BravikQor9::WindowInFront = false; }
// After every event of the window the debug pane shows the values in force.
void AfterEvent(uint8_t&, uint8_t&, uint8_t&) { Qor9Debug::UpdateItems(); }

// Reports a failed framework step of Initialize, which then returns false, and marks the dialog as
// done.
void Fail(const char* message) {
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(message));
  W().done = true;
}

}  // namespace

// The tab procedures ask for an immediate redraw, unlike UpdateWindowPane during start-up.
void SetMonitorView() { SetWindow(W(), true, false, false, true); }
void SetTuningView() { SetWindow(W(), false, true, false, true); }
void SetShowAllView() { SetWindow(W(), false, false, true, true); }

void FillClippingColors() {
  // Item 14, the second board's indicator, is disabled by the layout at first; while it is, the
  // indicators keep their colours.
  if (!StimBase::State.MultiBoard || !ModDialog::IsEnabled(W(), 14)) return;
  const DialogItem* board = Defined(5);
  if (board == nullptr) return;
  // The first board's switch supplies both colours. The active board's indicator gets them
  // exchanged, the others get them as they are.
  const ToolkitTypes::RGBColor back = board->backColor;
  const ToolkitTypes::RGBColor text = DialogTypes::HighColor(*const_cast<DialogItem*>(board));
  for (int32_t i = 0; i < BravikQ9Base::ClampBoards(Cfg().AmplBoards); ++i) {
    DialogItem* clip = Defined(13 + i);
    if (clip == nullptr) continue;
    const bool active = i == Q9Types::State.Board;
    clip->inverted = active;
    clip->backColor = active ? text : back;
    DialogTypes::HighColor(*clip) = active ? back : text;
  }
}

void FillDialogColors(bool) {
  // The order matters: general colours first, the special ones over them, then the invert flags
  // once more. Items 195 and 13 are cleared after that second pass, which could otherwise set
  // their flags again.
  DialogUt::SetDialogColors(W());
  DialogUt::SetInvertFlags(W());
  for (int32_t item : {137, 217, 176, 165, 129}) SetTextColor(item, kRed);
  for (int32_t item : {139, 143, 141, 204}) SetBackColor(item, kBlack);
  SetBackColor(195, kRed);
  // The error indicators take the background of the button they lie on.
  if (const DialogItem* a = Defined(169)) SetBackColor(168, a->backColor);
  if (const DialogItem* a = Defined(175)) SetBackColor(174, a->backColor);
  SetBackColor(13, kBlack);
  SetTextColor(13, kRed);
  DialogUt::SetInvertFlags(W());
  for (int32_t item : {195, 13})
    if (DialogItem* it = Defined(item)) it->inverted = false;
  if (StimBase::State.MultiBoard) {
    // The switches turn red before FillClippingColors, which reads its text colour from the first
    // of them.
    for (int32_t b = 0; b < BravikQ9Base::ClampBoards(Cfg().AmplBoards); ++b) SetTextColor(5 + b, kRed);
    FillClippingColors();
  }
  if (StimBase::State.AmplifierKind == 3) SivrCalls::SetCustomColors();
}

// The Filter2 frequency can be set for responses 0 and 1 unless Filter1 is at position 3, and for
// 3 and 4 regardless of Filter1. Response 2, "Bypass", leaves it off, and an OsciChannel of -3
// switches it off in any case.
void EnableFilter2(DialogRecord& d, bool redraw) {
  if (StimBase::State.AmplifierKind != 0 || !d.open) return;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  bool on = false;
  switch (s.Filter2Response) {
    case 0:
    case 1: on = s.Filter1 != 3; break;
    case 3:
    case 4: on = true; break;
    default: break;
  }
  on = on && Q9Base::BoardState.OsciChannel != -3;
  EnableItem(d, 192, on);
  if (redraw) ModDialog::UpdateItem(d, 192);
}

void EnableItems() {
  // A recording mode set elsewhere (a board switch, a restored state) is
  // applied first, also while the window is closed.
  const uint8_t mode = StimBase::State.RecordingMode;
  if (mode != AmplProcs::LastConfiguredMode) AmplProcs::SetMode(mode);
  DialogRecord& d = W();
  if (!d.open) return;
  const uint8_t kind = StimBase::State.AmplifierKind;
  if (kind == 3) {
    SivrCalls::EnableIcons();
    SivrCalls::FillDragFields();
  } else {
    BravikQor9::EraseClipping();
    EnableItems(d, CurrentEnableInputs());
    EnableFilter2(d, false);
    // Menus and limits are refreshed along with the enabling, since they depend on the same
    // options.
    UpdateQ9Menus(d, CurrentListInputs());
    FillQ9DragFields(d, BravikFillQ9::CurrentInputs());
  }
  // From here on the steps run for the two-electrode clamp as well.
  BravikQor9::ActivateGainMenu();
  BravikQor9::UpdateExtScale();
  ModDialog::Update(d);
}

// Builds the window anew, closing an open one first. Returns false, after an alert, if either
// framework step fails; a window that is configured to stay hidden still counts as success.
bool Initialize() {
  ModuleInit();
  DialogRecord& d = W();
  const uint8_t kind = StimBase::State.AmplifierKind;
  if (d.open) ModDialog::Shutdown(d);
  BravikQor9::WindowExists = false;
  BravikQor9::WindowInFront = false;
  Qor9Debug::Initialize();
  Qor8Calls::DebugInitialize();
  // Has to precede CurrentInputs, which takes the hidden-group, second C-slow and capacitance-line
  // flags from BravikQ9Base::Layout.
  ReadLayoutKeys();
  char title[40] = {};
  QorInitCalls::SetAmplifierName(title);

  const BravikFillQ9::Inputs in = BravikFillQ9::CurrentInputs();
  const Size zoom = ZoomSize(in);
  // Kept for SetWindow, which uses them for the Show All view.
  BravikQ9Base::ZoomWidth = zoom.width;
  BravikQ9Base::ZoomHeight = zoom.height;
  const BravikQ9Base::LayoutKeys& k = BravikQ9Base::Layout;
  // The stored size is reused only if the configured amplifier is the one it belongs to and
  // AmplInit reports no different one.
  const bool same = Cfg().ActiveAmpl == k.OldAmpl && !AmplInit::DifferentAmplifier();
  const Size size = CreationSize(zoom, AtDefaults(), same, k.AmplWidth, k.AmplHeight);
  const int16_t font = Cfg().DialogFontSize > 0 ? Cfg().DialogFontSize : 12;
  // A stored position under the menu bar (or none) puts the window just below it.
  const int16_t top = k.AmplTop < kMenuBarBottom ? kMenuBarBottom : k.AmplTop;
  const int16_t left = k.AmplLeft < 0 ? 0 : k.AmplLeft;
  // The bottom edge is passed, not the top, so the height is added: top 40 and height 502 give
  // 542.
  if (!ModDialogUt::InitializeRecord(d, BravikQ9Base::ItemVector, true, true, Strings::CStr::Z(title), "Amplifier",
                                     Cfg().DialogFont, font, BravikQ9Base::kLastItem, left,
                                     static_cast<int16_t>(top + size.height),
                                     static_cast<int16_t>(size.width), static_cast<int16_t>(size.height), 900)) {
    Fail("Amplifier Dialog could not be initialized!");
    return false;
  }
  // Hands over the two callbacks that create items and lists; the procedures and frames bound
  // below rely on those items being defined.
  if (!ModDialog::Initialize(d, 0, &FillDialog, &CreateMenuListsProc, true, true, true, false, false, "E")) {
    Fail("Amplifier Dialog could not be opened!");
    return false;
  }
  BravikQor9::WindowExists = true;
  ModDialog::SetProcs(d, &ModDialogUt::ReturnFALSE, &ModDialogUt::NoItem, &Activated, &Deactivated,
                      &ModDialogUt::NoKey, &ModDialogUt::NoKey, &AfterEvent, &ModDialogUt::NoProc,
                      &ModDialogUt::ReturnTRUE, &ModDialogUt::ReturnTRUE, &ModDialogUt::ReturnTRUE);
  DefineItemGroups(d);
  UpdateWindowPane(d, AtDefaults());
  // The limit is the full size and not the present one, so a window opened in a smaller view can
  // still grow to it.
  ModDialogUt::SetMaxZoom(d, left, top, static_cast<int16_t>(zoom.width),
                          static_cast<int16_t>(zoom.height), true, false);
  // The model-9/10 items belong to the model-9/10 line alone: the other kinds
  // bind their own procedures (gain here, the rest with the setup items), and
  // must not take a model-9/10 board's options for theirs.
  if (kind == 0) BravikQor9::FillQ9Procs();
  if (kind != 0 && kind != 3) {
    // Without a model-9/10 board the test dovur shows the current monitor
    // in both clamps, whatever a model-9/10 session left in the board state.
    Q9Types::Q9BoardState& b = Q9Base::BoardState;
    b.OsciChannel = b.OsciChannelVC = b.OsciChannelCC = Cfg().CurrentIn;
    AmplProcs::FillGainProcs();
  }
  // Copied after the branches above, because they can change OsciChannel; taken earlier, the shown
  // channel could be the old one.
  Q9Base::BoardState.OsciChannelShown = Q9Base::BoardState.OsciChannel;
  // For kinds other than 3 EnableItems sets this again by its own rule; for kind 3 the value given
  // here stands.
  BravikQ9Base::Qor9Enabled = kind == 0 || kind == 3;
  SetFrameProcs(in);
  FillCommonItems();
  if (kind == 3) {
    SivrCalls::SetDefaultMode();
  } else if (kind != 0) {
    if (Cfg().ActiveAmpl == 5) {
      // The model-8 line under program control starts at a 3 kHz current
      // filter and the gain entry "1" (a telegraphed gain shows no list).
      BravikQor9::SetCurrFilter(3000, false, true, false);
      DialogItem* gain = Defined(138);
      // 8 is the position of "1" in the gain list, counted from 0 with the separator included. The
      // kind test keeps a list position from being written into an item that is no list.
      if (gain != nullptr && (gain->kind == DialogTypes::KindList || gain->kind == DialogTypes::KindFramedList))
        (void)DialogTypes::StoreReal(*gain, 8);  // a whole number into the item's own value: it cannot be refused
    }
    AmplProcs::DoSetOsciChannel(StimBase::State.ReadChannel, false);
  } else {
    // The test dovur reads the channel the board state holds (a route
    // through the multiplexer switches it).
    AmplProcs::DoSetOsciChannel(Q9Base::BoardState.OsciChannel, false);
  }
  UpdateQ9Menus(d, CurrentListInputs());
  // The configuration's test scaling, Zap and per-board displays.
  Amplifier::UpdateSettings(false);
  // Comes after the channel, the menus and the settings, so the item states reflect what those
  // steps have put in place.
  EnableItems();
  if (ModDialogTools::ConfigMode == 1)
    if (DialogItem* it = Defined(322)) DialogUt::MoveHideIcon(*it, true);
  if (k.AmplShow) {
    ModDialog::Show(d);
    ModDialog::Update(d);
    BravikQor9::WindowInFront = d.inFront;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that leads back here returns at once.
  done = true;
  Q9Base::ModuleInit();
  Q9Select::ModuleInit();
  BravikFillQ9::ModuleInit();
  BravikFillQ7::ModuleInit();
  BravikQor9::ModuleInit();
  Qor9Debug::ModuleInit();
}

}  // namespace BravikQ9Init
