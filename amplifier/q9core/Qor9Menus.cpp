/*
 * Builds the amplifier menu for the configured hardware, answers its entries, and composes the
 * texts that describe amplifier and interface. Install numbers the entries as it appends them and
 * leaves 0 for those it omits; the other functions use these numbers to reach an entry. UpdateMenu
 * then sets check marks and enabling from the working state record and the flags in Q9Base and
 * Qor9Base, so a handler that changes one of these values calls it afterwards. The parameter
 * dialogues edit local copies or single values, and those that touch the record's common
 * parameters finish with Q9Select::SyncCommonParameters. Shutdown deletes the menus and sets all
 * numbers back to 0, after which UpdateMenu does nothing.
 */
#include "amplifier/q9core/Qor9Menus.h"

#include <algorithm>
#include <string_view>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Files.h"
#include "amplifier/q9core/Qor9Init.h"
#include "base/Decode.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace Qor9Menus {

// Menu handles; 0 means not created, which UpdateMenu and Shutdown test before they touch a menu.
int32_t Qor9Menu = 0, CFastMenu = 0;
// Positions of the entries within Qor9Menu, counted from 1. An entry that Install leaves out keeps
// 0, so code using one of these must test it first.
int32_t iBatchControl = 0, iBackground = 0, iCFastMode = 0, iCFastRange = 0, iVrefX2 = 0, iWriteCapTrack = 0,
        iAutoCSlow = 0, iAutoRsComp = 0, iTimeouts = 0, iRmembDelay = 0, iSearchDelay = 0, iDovurInterval = 0,
        iCalibMenu = 0, iInitQor9 = 0, iJoinMdkUnits = 0, iSplitMdkUnits = 0, iSerialNo = 0;

namespace {

Q9Types::Q9StateRecord& St() { return Q9Types::State; }
// Separates amplifiers that run through the full start-up with calibration from kinds 0 and 1,
// where the interface alone is initialized.
bool IsModel9or10() { return Q9Base::AmplKind >= 2; }

void Cat(Strings::Str text, Strings::CStr part) { Strings::Concat(text, part); }
// The number is formed in an emptied buffer of its own and then appended, so the text before it
// stays. Sixteen characters hold the longest 32-bit value, a sign and ten digits, with its
// terminator.
void CatInt(Strings::Str text, int32_t value) {
  char number[16] = {};
  Decode::Integer(value, number, 0);
  Strings::Concat(text, number);
}
// Concat takes a zero-terminated text, so the single letter is first made into one.
void CatLetter(Strings::Str text, char letter) {
  char s[2] = {letter, 0};
  Strings::Concat(text, s);
}

// The amplifier part of the version text: title, board count, serial number, letter.
void AmplifierInfo(Strings::Str text) {
  // Parts that are unknown are left out together with their punctuation. Two boards, serial number
  // 1234 and letter C give the title followed by "/2, Serial No 1234-C"; one board without a
  // serial number gives the title and "-C".
  Cat(text, Q9Base::Title);
  if (Q9Base::Q9Boards > 1) {
    Cat(text, "/");
    CatInt(text, Q9Base::Q9Boards);
  }
  if (Q9Base::SerialNumber[0] != 0) {
    Cat(text, ", Serial No ");
    Cat(text, Q9Base::SerialNumber);
  }
  if (Q9Base::BoardVersion != 0) {
    Cat(text, "-");
    CatLetter(text, Q9Base::BoardVersion);
  }
}

// The interface name and, for the Mdk 8+8 unit, its driver, firmware and logic versions.
void AppendInterfaceInfo(Strings::Str text) {
  // The name is appended before the versions are asked for, so another interface, or a unit whose
  // versions cannot be read, still appears by name.
  AppendInterfaceName(text);
  if (Vrl::GetBoardType() != VrlBase::kMdk88) return;
  int32_t driver = 0, firmware = 0, logic = 0;
  if (Mdk88Interface::GetVersions(0, driver, firmware, logic) != 0) return;
  Cat(text, " (Driver: ");
  CatInt(text, driver);
  Cat(text, ", Firmware: ");
  CatInt(text, firmware);
  Cat(text, ", FPGA: ");
  CatInt(text, logic);
  Cat(text, ")");
}

// ", " between entries of a list, or `first` before the first.
void ListSeparator(Strings::Str text, Strings::CStr first) { Cat(text, text.p[0] != 0 ? Strings::CStr(", ") : first); }

// The counter is raised before the append so that it equals the new entry's position. This holds
// only while everything appended to Qor9Menu is counted here or in Separator. A null proc gives
// the entry a number but no handler.
void AppendItemWithProc(int32_t& item, int32_t& counter, Strings::CStr text, ModMenus::ItemProc proc) {
  item = ++counter;
  ModMenus::AppendItem(Qor9Menu, text);
  if (proc != nullptr) ModMenus::SetItemProc(Qor9Menu, item, proc);
}

// A separator takes up a position like any entry. Without the increment, each entry below it would
// be stored one too low and marks and handlers would land on its neighbour.
void Separator(int32_t& counter) {
  ++counter;
  ModMenus::AppendItem(Qor9Menu, "-");
}

// Entries that were not installed are skipped, which lets UpdateMenu list its marks without
// knowing which options Install was given.
void Mark(int32_t item, bool on) {
  if (item != 0) ModMenus::CheckItem(Qor9Menu, item, on);
}

}  // namespace

void AppendInterfaceName(Strings::Str text) {
  char name[64];
  VrlBase::ToInterfaceName(Vrl::GetBoardType(), name);
  Cat(text, name);
}

// Three forms: kinds 2 and up show the amplifier alone; kind 1 with a letter after B adds the
// interface if there is one; everything else centres on the interface. In the last form a kind 1
// with letter A or B still puts its amplifier part in front, while letter 0 leaves the interface
// to start the text.
void GetVersionInfo(Strings::Str text) {
  Strings::Clear(text);
  const int32_t kind = Q9Base::AmplKind;
  const char letter = Q9Base::BoardVersion;
  if (kind >= 2) {
    AmplifierInfo(text);
  } else if (kind == 1 && letter > 'B') {
    AmplifierInfo(text);
    if (Vrl::GetBoardType() != VrlBase::kNoBoard) {
      Cat(text, ", ");
      AppendInterfaceName(text);
    }
  } else {
    if (kind == 1 && letter != 0) {
      AmplifierInfo(text);
      Cat(text, ", ");
    }
    AppendInterfaceName(text);
    if (Q9Base::ExtEEPROMVersion1[0] != 0) {
      Cat(text, ", Serial No ");
      Cat(text, Q9Base::ExtEEPROMVersion1);
    }
  }
}

// Creates the menu from scratch. The flags say what the caller wants, but several entries also
// depend on the hardware: calibration, for instance, needs both showCalibration and a kind of 2 or
// more. The order of the append calls is the order on screen and fixes the stored numbers.
void Install(Strings::CStr title, int32_t amplKind, bool showBackground, bool showMonitorRefresh,
             bool showSearchDelay, bool showDovurInterval, bool showCalibration, bool showInitialize,
             bool showBatchControl) {
  const bool model9 = amplKind >= 2;
  const bool model800 = amplKind == 1 && Q9Base::Qor8Kind(Q9Base::BoardVersion) == 2;
  const bool info = model9 || Q9Base::ADBoard >= 2 || model800;
  const bool autoRs = model9 && !Q9Panel::HasRefGainTrim();
  const bool calibration = showCalibration && model9;
  // The range entries are created when at least one board has the feature, because the menu is
  // built once for all boards. UpdateMenu later greys them while the working record belongs to a
  // board without it. Boards without a state record are passed over.
  bool cfastHigh = false, vrefX2 = false;
  if (model9) {
    for (int32_t b = 0; b < Q9Base::Q9Boards; ++b) {
      const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s == nullptr) continue;
      cfastHigh = cfastHigh || s->HasCFastHigh;
      vrefX2 = vrefX2 || s->HasVrefX2;
    }
  }
  // Must come before the first append: numbers left from an earlier menu would otherwise make
  // omitted entries look installed. It clears the variables without deleting a menu, which is left
  // to Shutdown.
  InitModule();
  ModMenus::CreateNamedMenu(Qor9Menu, "AmplMenu", title);
  int32_t n = 0;
  if (showBatchControl) AppendItemWithProc(iBatchControl, n, "Enable Batch Control", nullptr);
  if (showBackground) AppendItemWithProc(iBackground, n, "Enable Background", &EnableBackground);
  if (model9) AppendItemWithProc(iCFastMode, n, "C-fast Mode", nullptr);
  if (cfastHigh) AppendItemWithProc(iCFastRange, n, "Extended C-fast Range", &ToggleCFastRange);
  if (vrefX2) AppendItemWithProc(iVrefX2, n, "Extended Stimulus Range", &ToggleVrefX2);
  if (model9) AppendItemWithProc(iWriteCapTrack, n, "Log Tracking", &ToggleWriteCapTrack);
  if (model9) AppendItemWithProc(iAutoCSlow, n, "Auto C-slow Settings", &SetAutoCSlow);
  if (autoRs) AppendItemWithProc(iAutoRsComp, n, "Auto Rs-Comp Settings", &SetAutoRsComp);
  if (model9) AppendItemWithProc(iTimeouts, n, "Timeout Settings", &SetTimeouts);
  if (showMonitorRefresh) AppendItemWithProc(iRmembDelay, n, "Monitor Refresh Interval", &SetRmembDelay);
  if (showSearchDelay) AppendItemWithProc(iSearchDelay, n, "Search Mode Delay", &SetSearchDelay);
  if (showDovurInterval) AppendItemWithProc(iDovurInterval, n, "Minimum Test Dovur Interval", nullptr);
  // The calibration entry requires model9, so this condition covers both entries that can follow
  // the line.
  if (model9 || showInitialize) Separator(n);
  if (calibration) AppendItemWithProc(iCalibMenu, n, "Test and Calibrate", nullptr);
  if (showInitialize) {
    AppendItemWithProc(iInitQor9, n, "Initialize", &InitializeQor9);
    if (Q9Base::ADBoard == 3) {
      AppendItemWithProc(iJoinMdkUnits, n, "Join two Units", &JoinUnits);
      AppendItemWithProc(iSplitMdkUnits, n, "Split joined Units", &SplitUnits);
    }
  }
  if (info) {
    Separator(n);
    AppendItemWithProc(iSerialNo, n, "Info", &ShowHardwareOptions);
  }
  // Both entries share one handler, which tells them apart by the selected position. Positions 1
  // and 2 are therefore relied upon in SetComputedCFast and UpdateMenu as well, and a new entry
  // placed before them would shift the meaning.
  if (model9) {
    ModMenus::CreateNamedMenu(CFastMenu, "CFastMode", "CFastMode");
    ModMenus::AppendItem(CFastMenu, "Use Lookup Table");
    ModMenus::AppendItem(CFastMenu, "Computed");
    ModMenus::SetItemProc(CFastMenu, 1, &SetComputedCFast);
    ModMenus::SetItemProc(CFastMenu, 2, &SetComputedCFast);
    ModMenus::AttachMenu(CFastMenu, Qor9Menu, iCFastMode);
  }
  // The entry was appended with a plain placeholder text; the full wording, such as "Initialize "
  // and the title, is put in once its number is known.
  if (iInitQor9 != 0) {
    char text[80];
    Strings::Assign(text, "Initialize ");
    if (model9) {
      Cat(text, Q9Base::Title);
    } else {
      // The interface is what starts again; a model 800 starts with it.
      if (model800) {
        char name[32];
        Q9Base::GetName(static_cast<Q9Types::Q9AmplKind>(amplKind), name);
        Cat(text, name);
        Cat(text, " and ");
      }
      AppendInterfaceName(text);
    }
    ModMenus::SetItemText(Qor9Menu, iInitQor9, text);
  }
  if (iSerialNo != 0) {
    char text[80];
    GetVersionInfo(text);
    ModMenus::SetItemText(Qor9Menu, iSerialNo, text);
  }
  ModMenus::AppendMenu(Qor9Menu);
  // Has to follow the creation of both menus, since it sets marks by the numbers assigned above.
  UpdateMenu();
}

// Does nothing without a menu, so handlers may call it at any time. What it shows is that of the
// working record, so it has to run again when another board's record becomes the working one.
void UpdateMenu() {
  if (Qor9Menu == 0) return;
  const Q9Types::Q9StateRecord& s = St();
  if (iCFastRange != 0) ModMenus::EnableItem(Qor9Menu, iCFastRange, s.HasCFastHigh);
  Mark(iCFastRange, s.CFastHigh);
  if (iVrefX2 != 0) ModMenus::EnableItem(Qor9Menu, iVrefX2, s.HasVrefX2);
  Mark(iVrefX2, s.VrefX2);
  Mark(iBatchControl, Qor9Base::BatchControlEnabled);
  Mark(iBackground, Qor9Base::BackgroundEnabled);
  Mark(iWriteCapTrack, Qor9Base::WriteCapTrack);
  if (CFastMenu != 0) {
    // The extended range overrides the user's choice: with CFastHigh set and ComputedCFast clear,
    // both entries are grey and "Computed" is checked. ComputedCFast itself is not changed, so
    // leaving the extended range brings the check back to the lookup table.
    const bool computed = s.CFastHigh || Q9Base::ComputedCFast;
    ModMenus::EnableItem(CFastMenu, 1, !s.CFastHigh);
    ModMenus::EnableItem(CFastMenu, 2, !s.CFastHigh);
    ModMenus::CheckItem(CFastMenu, 1, !computed);
    ModMenus::CheckItem(CFastMenu, 2, computed);
  }
}

// The submenu is deleted before the menu it is attached to. InitModule then zeroes the handles, so
// a second call finds nothing to delete.
void Shutdown() {
  if (CFastMenu != 0) ModMenus::DeleteMenu(CFastMenu);
  if (Qor9Menu != 0) ModMenus::DeleteMenu(Qor9Menu);
  InitModule();
}

// The C-fast range also decides the marks and enabling of the C-fast submenu, so the whole menu is
// refreshed rather than this one entry.
void ToggleCFastRange() {
  Q9Panel::ToggleCFastRange();
  UpdateMenu();
}

void ToggleVrefX2() {
  if (!Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile)) {
    Alert::OK("Changing Stimulus Range: scale file failed to load!");
    // The new range's record did not load: the working record is the other
    // range's, whose stimulus scale is off by the range factor in this one
    // (five times every command in the extended range). Back to the range
    // the record belongs to, reloaded and sent whole.
    // a reload that fails is said by the loader; the state is then not sent
    (void)Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile);
  }
  // Reached after success and after the return to the old range alike, so the mark follows the
  // record and not the request.
  UpdateMenu();
}

// A negative answer selects the default: -1 stores 0.3, while 0 is kept as 0.
void SetRmembDelay() {
  double v = Alert::Fixed("Monitor refresh interval [s] (def: 0.3s):", Qor9Base::RmembDelay, 3);
  Qor9Base::RmembDelay = v < 0 ? 0.3 : v;
}

void EnableBackground() {
  Qor9Base::BackgroundEnabled = !Qor9Base::BackgroundEnabled;
  UpdateMenu();
}

void ToggleWriteCapTrack() {
  Qor9Base::WriteCapTrack = !Qor9Base::WriteCapTrack;
  UpdateMenu();
}

void SetAutoRsComp() {}

void SetComputedCFast() {
  Q9Base::ComputedCFast = ModMenus::SelectedItem == 2;
  UpdateMenu();
}

// Works on copies until all values pass, so cancelling leaves the record as it was. The copies
// live outside the loop, and a refused entry is therefore shown again for correction. The kind
// given with each pointer must match the variable's type, 16 bits for the cycles and a double for
// the others.
void SetAutoCSlow() {
  Q9Types::Q9StateRecord& s = St();
  double amplitude = s.CSlowStimVolts * 1000;
  int16_t cycles = s.CSlowCycles;
  double timeout = s.TimeoutCSlow;
  for (;;) {
    if (!InputDialog::Three("Auto C-slow parameters", "Amplitude [mV] (def=5mV)", &amplitude, InputDialog::KindReal64,
                            "Cycles (def=10)", &cycles, InputDialog::KindInt16, "Timeout [s] (def=8s)", &timeout,
                            InputDialog::KindReal64))
      return;
    // The dialogue speaks millivolts and the record holds volts. An entry of 5 becomes 0.005 and
    // passes; 25 becomes 0.025, above 0.02, and needs consent; 0.5 becomes 0.0005, below 0.001,
    // and is refused outright.
    const double volts = amplitude / 1000;
    // A timeout under one second is raised without an alert, unlike the other two values, which
    // are asked for again.
    timeout = std::max(timeout, 1.0);
    char value[32] = {};
    Decode::Engineering(volts, value, 10);  // 7 significant digits
    Strings::TrimLeading(value, ' ');
    char text[256];
    bool accepted = true;
    if (volts > 0.02) {
      Alert::Beep();
      Strings::Assign(text, "The C-slow Peak Amplitude ( ");
      Cat(text, value);
      Cat(text, "V ) is very large.");
      Cat(text, Alert::LF);
      Cat(text, "Default is 5mV.");
      // Only button 2, "Accept", keeps the large amplitude. The default is "Decline", which leads
      // back to the dialogue.
      accepted = Alert::Choice(text, "", "Accept", "Decline", 3) == 2;
    } else if (volts < 0.001) {
      Alert::Beep();
      Strings::Assign(text, "The C-slow Peak Amplitude ( ");
      Cat(text, value);
      Cat(text, "V ) must be  >=  1mV.");
      Cat(text, Alert::LF);
      Cat(text, "Default is 5mV.");
      Alert::OK(text);
      accepted = false;
    }
    // Checked only once the amplitude is accepted, so one round reports one problem. Both limits
    // are allowed: 4 and 38 pass, 3 and 39 do not.
    if (accepted && (cycles > 38 || cycles < 4)) {
      Alert::Beep();
      Strings::Assign(text, Strings::CStr::Z(cycles > 38 ? "Too many C-slow Cycles: " : "Too few C-slow Cycles: "));
      CatInt(text, cycles);
      Cat(text, ".");
      Cat(text, Alert::LF);
      Cat(text, "Min is 4, max is 38, default is 10.");
      Alert::Choice(text, "Ok", "", "", 1);
      accepted = false;
    }
    if (!accepted) continue;
    // The three values are stored together after the last check, and the synchronization follows
    // so that it sees the new ones.
    s.TimeoutCSlow = timeout;
    s.CSlowStimVolts = volts;
    s.CSlowCycles = cycles;
    Q9Select::SyncCommonParameters();
    return;
  }
}

// These timeouts are held in Q9Base and not in a board's record, so no synchronization is needed.
// Entries below one second are stored as 1, and cancelling changes nothing.
void SetTimeouts() {
  double cfast = Q9Base::TimeoutCFast, offset = Q9Base::TimeoutOffset, gleak = Q9Base::TimeoutGLeak;
  if (!InputDialog::Three("Timeout parameters (min=1s, def=8s)", "Auto C-fast [s]", &cfast, InputDialog::KindReal64,
                          "Auto Offset [s]", &offset, InputDialog::KindReal64, "Auto G-leak [s]", &gleak,
                          InputDialog::KindReal64))
    return;
  Q9Base::TimeoutCFast = std::max(cfast, 1.0);
  Q9Base::TimeoutOffset = std::max(offset, 1.0);
  Q9Base::TimeoutGLeak = std::max(gleak, 1.0);
}

void SetSearchDelay() {
  double v = Alert::Fixed("Search Mode Delay [s] (default: 2s):", St().SearchDelay, 1);
  // Any shorter delay, zero and negative answers included, becomes 0.3333 s.
  St().SearchDelay = std::max(v, 0.3333);
  Q9Select::SyncCommonParameters();
}

// Asks first, then repeats the start-up for the whole amplifier or, for kinds below 2, for the
// interface alone.
void InitializeQor9() {
  char text[160];
  Strings::Assign(text, "Are you sure you want to RE-INITIALIZE the ");
  if (IsModel9or10()) Cat(text, Q9Base::Title);
  else AppendInterfaceName(text);
  Cat(text, " ?");
  Alert::Beep();
  if (!Alert::YesNo(text, true)) return;
  if (IsModel9or10()) {
    // The reset procedure is optional and runs on both sides of the start-up: before the hardware
    // is set up anew, and again on the state that the start-up leaves.
    if (Qor9Base::ResetProc != nullptr) Qor9Base::ResetProc();
    bool skip = false, exit = false;
    // The arguments ask for all boards and not just the current one, with calibration loaded and
    // without an "Exit" button in the retry dialogue.
    Qor9Init::InitializeAndCheckForLife(Q9Base::AmplKind, false, Q9Base::AllowSecondRack, true, false, skip, exit);
    if (Qor9Base::ResetProc != nullptr) Qor9Base::ResetProc();
  } else {
    // The interface alone, with the start-up's retry dialogue, device-number
    // check and firmware check.
    bool skip = false, exit = false;
    Qor9Init::InitializeInterface(Q9Base::AmplKind, Q9Base::ADBoard, true, true, "", skip, exit);
  }
  // Serial number, letter and interface may differ after the start-up, so the information entry is
  // worded again, provided it was installed.
  if (Qor9Menu != 0 && iSerialNo != 0) {
    char info[128];
    GetVersionInfo(info);
    ModMenus::SetItemText(Qor9Menu, iSerialNo, info);
  }
}

// The amplifier layers are shut down after the units are joined, and nothing here starts them
// again; that is done through the "Initialize" entry, which is installed whenever this one is.
void JoinUnits() {
  Vrl::JoinUnits();
  Qor9Init::Shutdown();
}

void SplitUnits() {
  Vrl::SplitUnits();
  Qor9Init::Shutdown();
}

// Fills four blocks of text, each of which may contain line feeds. They are emptied first because
// everything below appends, and because later steps test whether a block is still empty to choose
// a separator or to close gaps.
void HardwareOptionsLines(Strings::Str l1, Strings::Str l2, Strings::Str l3, Strings::Str l4) {
  Strings::Clear(l1);
  Strings::Clear(l2);
  Strings::Clear(l3);
  Strings::Clear(l4);
  const Q9Types::Q9StateRecord& s = St();
  const char letter = Q9Base::BoardVersion;
  if (Q9Base::AmplKind >= 2) {
    Cat(l1, Q9Base::Title);
    if (Q9Base::IsQor9N) {
      Cat(l1, "/");
      CatInt(l1, Q9Base::Q9Boards);
    }
    Cat(l1, ", Version ");
    CatLetter(l1, letter != 0 ? letter : '?');
    Cat(l1, ", ");
    AppendInterfaceInfo(l1);
    if (Q9Base::EmulateQor9N) Cat(l1, " EMULATION");
    if (Q9Base::SerialNumber[0] != 0) {
      Cat(l1, Alert::LF);
      Cat(l1, "Serial Number: ");
      // One number is enough when the second is empty or equals the first; two different ones are
      // listed side by side, separated by a comma.
      if (Q9Base::SerialNumber2[0] == 0 || Strings::Equal(Q9Base::SerialNumber2, Q9Base::SerialNumber1)) {
        Cat(l1, Q9Base::SerialNumber);
        if (Q9Base::ExtEEPROMVersion2[0] != 0) {
          Cat(l1, ", ");
          Cat(l1, Q9Base::ExtEEPROMVersion2);
        }
      } else {
        Cat(l1, Q9Base::SerialNumber1);
        Cat(l1, ", ");
        Cat(l1, Q9Base::SerialNumber2);
      }
    }
    if (Q9Base::DeviceNumber[0] != 0) {
      Cat(l2, "Device Number: ");
      Cat(l2, Q9Base::DeviceNumber);
    }
    Cat(l2, Alert::LF);
    Cat(l2, Alert::LF);
    if (s.HasTrueCC) {
      Cat(l2, "Has TRUE-CC");
      Cat(l2, ", ");
      Cat(l2, "Slow Freq. VC");
    } else if (s.HasCCFast) {
      Cat(l2, "Has CC-fast");
    }
    Cat(l3, "CC-ranges:  ");
    // The ranges are gathered in a list of their own because ListSeparator looks for an empty
    // text, and l3 already holds its heading.
    char list[96] = {};
    if (s.HasCCRange01) {
      ListSeparator(list, "");
      Cat(list, "0.1pA/mV");
    }
    if (s.HasCCRange1) {
      ListSeparator(list, "");
      Cat(list, "1pA/mV");
    }
    if (s.HasHighCCRanges) {
      ListSeparator(list, "");
      Cat(list, "10pA/mV, 100pA/mV");
    }
    Cat(l3, list);
    if (s.HasInternalVmon) {
      Cat(l3, Alert::LF);
      Cat(l3, "Has internal V-mon connection");
      if (s.HasVmonX100) Cat(l3, ", V-mon x 100");
    }
    if (s.HasCFastHigh) Cat(l4, "Has extended C-fast");
    if (s.HasVrefX2) {
      // The first feature named brings the word "Has". Both features give "Has extended C-fast,
      // ext.stim.range", the second alone "Has ext.stim.range".
      Cat(l4, l4.p[0] != 0 ? Strings::CStr(", ") : Strings::CStr("Has "));
      Cat(l4, "ext.stim.range");
    }
    if (Q9Base::IsQor9N) {
      if (l4.p[0] != 0) Cat(l4, Alert::LF);
      Cat(l4, Q9Base::Title);
      Cat(l4, "/");
      CatInt(l4, Q9Base::Q9Boards);
    }
    if (Q9Base::MaxSelectors > 0) {
      // With IsQor9N set, the title and board count have just opened a line and the probes
      // continue it after a comma; otherwise they start a new line if anything stands above.
      if (l4.p[0] != 0) Cat(l4, Q9Base::IsQor9N ? Strings::CStr(", ") : Strings::CStr(Alert::LF));
      Cat(l4, "Probes: ");
      CatInt(l4, Q9Base::MaxSelectors);
      Cat(l4, "/");
      CatLetter(l4, static_cast<char>(Q9Base::SelectorVersion));
    } else if (Q9Base::IsQor9N || Q9Base::Crn14Active) {
      Cat(l4, l4.p[0] != 0 ? Strings::CStr(Alert::LF) : Strings::CStr(", "));
      if (Q9Base::Crn14Active) Cat(l4, "Crn14: ");
      // The bits count from 0, so a highest bit of 15 is shown as 16 outputs.
      CatInt(l4, Q9Base::MaxDigBitOut + 1);
      Cat(l4, " dig-out");
    }
  } else {
    Cat(l1, Q9Base::Title);
    if (letter != 0) {
      Cat(l1, ", Version ");
      CatLetter(l1, letter);
    }
    const bool noInterface = Vrl::GetBoardType() == VrlBase::kNoBoard;
    if (!noInterface) {
      Cat(l1, ", ");
      AppendInterfaceInfo(l1);
    }
    if (Q9Base::SerialNumber[0] != 0) {
      Cat(l1, Alert::LF);
      Cat(l1, "Serial Number: ");
      Cat(l1, Q9Base::SerialNumber);
    }
    if (!noInterface) {
      if (Q9Base::DeviceNumber[0] != 0) {
        Cat(l2, "Device Number: ");
        Cat(l2, Q9Base::DeviceNumber);
      }
      Cat(l2, Alert::LF);
      // The unit number is listed only when its first six characters differ from those of the
      // serial number: 123456A beside 123456-C is left out as a repeat. Texts shorter than six
      // characters are compared whole, as substr stops at the end.
      if (Q9Base::ExtEEPROMVersion1[0] != 0 && std::string_view(Q9Base::ExtEEPROMVersion1).substr(0, 6) !=
                                                   std::string_view(Q9Base::SerialNumber).substr(0, 6)) {
        Cat(l2, "Unit-1 Number: ");
        Cat(l2, Q9Base::ExtEEPROMVersion1);
      }
      if (Q9Base::ExtEEPROMVersion2[0] != 0) {
        Cat(l3, "Unit-2 Number: ");
        Cat(l3, Q9Base::ExtEEPROMVersion2);
      }
      if (Q9Base::Crn14Active) {
        Cat(l4, Alert::LF);
        Cat(l4, "Crn14: ");
        CatInt(l4, Q9Base::MaxDigBitOut + 1);
        Cat(l4, " dig-out");
      }
    }
  }
  // Applies to both branches above. Channel counts are shown from nine ADC channels on, on a new
  // line if l4 already has text.
  if (VrlBase::NumberAdcChannels > 8) {
    if (l4.p[0] != 0) Cat(l4, Alert::LF);
    CatInt(l4, VrlBase::NumberDacChannels);
    Cat(l4, " DAC, ");
    CatInt(l4, VrlBase::NumberAdcChannels);
    Cat(l4, " ADC");
  }
  // Moves blocks up to fill gaps, l3 before l2. Without an interface, and with more than eight ADC
  // channels, the counts stand alone in l4: the first step moves them to l3, the second to l2,
  // leaving l3 and l4 empty.
  if (l3.p[0] == 0) {
    Strings::Assign(l3, l4);
    Strings::Clear(l4);
  }
  if (l2.p[0] == 0) {
    Strings::Assign(l2, l3);
    Strings::Assign(l3, l4);
    Strings::Clear(l4);
  }
}

void ShowHardwareOptions() {
  // The buffers need no initial value, since HardwareOptionsLines clears all four before it
  // appends.
  char l1[128], l2[128], l3[128], l4[128];
  HardwareOptionsLines(l1, l2, l3, l4);
  Alert::Big(l1, l2, l3, l4);
}

// Forgets the menus without deleting them. A new entry number has to be added here too, or it
// would keep its old value when the next Install omits the entry.
void InitModule() {
  Qor9Menu = CFastMenu = 0;
  iBatchControl = iBackground = iCFastMode = iCFastRange = iVrefX2 = iWriteCapTrack = iAutoCSlow = iAutoRsComp = 0;
  iTimeouts = iRmembDelay = iSearchDelay = iDovurInterval = iCalibMenu = iInitQor9 = iJoinMdkUnits = 0;
  iSplitMdkUnits = iSerialNo = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are called, so that a call coming back here through one of them
  // returns at once instead of starting over.
  done = true;
  Alert::ModuleInit();
  Decode::ModuleInit();
  InputDialog::ModuleInit();
  ModMenus::ModuleInit();
  Q9Base::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Select::ModuleInit();
  Qor9Base::ModuleInit();
  Qor9Files::ModuleInit();
  Qor9Init::ModuleInit();
  Vrl::ModuleInit();
  InitModule();
}

}  // namespace Qor9Menus
