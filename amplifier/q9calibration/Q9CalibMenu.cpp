/*
 * Builds the calibration menu of an amplifier and runs its commands: calibration, full test,
 * correction dialogs, scale source, protocol files and device upkeep. Long commands ask for one
 * position or all, note the active board and selector, step through the positions with
 * ActivateNext and then put the old position back. Calibration works on the global scale record,
 * parks it in temporary files while the extended stimulus range is in use, and stores positions
 * whose flag is set. Tests write into the result blocks behind MuxTest, Results and HFResults,
 * which SetResultsPointers must aim at the active position first. ModuleInit comes before Install.
 */
#include "amplifier/q9calibration/Q9CalibMenu.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9CCTest.h"
#include "amplifier/q9calibration/Q9CalHF.h"
#include "amplifier/q9calibration/Q9MakeAuto.h"
#include "amplifier/q9calibration/Q9TestExternal.h"
#include "amplifier/q9calibration/Q9TestGraphics.h"
#include "amplifier/q9calibration/Q9TestProbe.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Files.h"
#include "amplifier/q9core/Qor9Init.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "platform/HostSystem.h"
#include "records/StimBase.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace Q9CalibMenu {

// Handle of the menu, with 0 for none. Install and the removal functions test it before deleting,
// and UpdateVersionMenu does nothing while it is 0.
int32_t Menu = 0;
// Item numbers of the tools part, which exists when the menu stands on its own. They stay 0 in a
// submenu, and UpdateVersionMenu skips an item whose number is 0.
int32_t iJoinUnits = 0, iSplitUnits = 0, iWriteFPGA = 0, iWriteFirmware = 0, iIdentify = 0, iWriteInfo = 0;
Proc Sync_GUI_ToAmplProc = nullptr;
char ProtocolPath[256] = "", TempFileName[256] = "", RangesName[256] = "";
// These three follow the active board and selector position and are not updated by a mere position
// change. After SetQorBoard or SetSelector, call SetResultsPointers again before reading them, or
// the results of the previous position are used.
Q9Protocol::Q9MuxTestResults* MuxTest = nullptr;
Q9Protocol::Q9TestResults* Results = nullptr;
Q9Protocol::Q9HFCalResults* HFResults = nullptr;
// Verdicts of the last test, written by TestOneBoard and its helpers and read by DoTestAll for the
// status report.
bool AmplifierOK = false, ProbeOK = false, ExternalOK = false;

namespace {

bool gInitialized = false;
Proc gFirmware = nullptr;
// Every temporary scale file a calibration command wrote: deleted on its exit.
std::vector<std::string> gTempFiles;

// Stands in for a resync callback the caller did not give, so the pointer holds something callable
// once InitModule has run.
void Nothing() {}

Q9Types::Q9StateRecord& St() { return Q9Types::State; }
int32_t Board() { return Q9Base::ActiveBoard; }
// Selector positions count from 1 where a selector exists, while Board() counts from 0. Texts and
// file names therefore print Board() + 1 but the position as it is.
int32_t Position() { return St().Selector; }
bool HasSelector() { return Q9Base::MaxSelectors > 0; }
bool HasVrefX2Option() { return St().HasVrefX2; }
// Results is null until the first SetResultsPointers, and the answer is then false.
bool IsQuadro() { return Results != nullptr && Results->fourBoard; }

void Resync() {
  if (Sync_GUI_ToAmplProc != nullptr) Sync_GUI_ToAmplProc();
}

// A new command starts without the abort, stop or continue of the last run.
void ClearRunControl() {
  TestBase::Aborted = false;
  TestBase::Stopped = false;
  TestBase::Continue = false;
}

void NotebookLine(Strings::CStr text) { TermIO::WriteLine(text); }

// Notebook line that starts with the amplifier name of the position.
void NamedLine(Strings::CStr text) {
  char line[256] = "";
  AppendAmplName(line, true, true);
  Strings::Concat(line, text);
  NotebookLine(line);
}

bool Chosen(Strings::Str name, Strings::CStr pattern, int32_t mode, Strings::CStr prompt) {
  return FileSelect::Select(name, pattern, mode, prompt);
}

// Keeps the part of the path before the file name. The cut is made in a local copy, so path and
// folder may be the same buffer. GetProtocolName appends its file name directly to such a folder,
// so the separator has to be part of what is kept.
void FolderOf(Strings::CStr path, Strings::Str folder) {
  char copy[256] = "";
  Strings::Assign(copy, path);
  int32_t start = Q9Init::BeginningOfName(copy);
  if (start < static_cast<int32_t>(sizeof copy)) copy[start] = 0;
  Strings::Assign(folder, Strings::CStr::Z(copy));
}

}  // namespace

// ---- the menu ----

bool EnableMdk88Functions() { return Q9AD::GetBoardType() == 3; }

// Sets the state back without releasing anything. A menu that still exists must be deleted
// beforehand, as Shutdown does, because its handle is lost here.
void InitModule() {
  Menu = 0;
  iJoinUnits = iSplitUnits = iWriteFPGA = iWriteFirmware = iIdentify = iWriteInfo = 0;
  Sync_GUI_ToAmplProc = &Nothing;
  ProtocolPath[0] = 0;
  TempFileName[0] = 0;
  RangesName[0] = 0;
  MuxTest = nullptr;
  Results = nullptr;
  HFResults = nullptr;
  gFirmware = nullptr;
  gTempFiles.clear();
}

// Can be called again: an existing menu is deleted before the new one is made. Result blocks,
// range file name and run switches are set up first, since the menu commands rely on them. With
// submenu true the menu gets the ten common items and hangs under the Qor9 menu; otherwise it also
// gets the tools and goes into the menu bar itself.
void Install(bool submenu, Proc resync, Proc firmware) {
  Q9TestGraphics::Shutdown();
  Q9TestUt::InitAllResults(0.02, 0.025, MuxTest, Results, HFResults);
  Q9Tester::MakeRangesName("Selftest_", RangesName);
  Protocol::TestErrors = 0;
  TestBase::DataPlotting = TestBase::Pausing = TestBase::Aborted = false;
  TestBase::Stopped = TestBase::Continue = TestBase::WriteState = false;
  Protocol::DoCompare = true;
  Protocol::ShowLimits = false;
  ADMeasure::TestWriteMode = 0;
  Sync_GUI_ToAmplProc = resync != nullptr ? resync : &Nothing;
  gFirmware = firmware;
  iJoinUnits = iSplitUnits = iWriteFPGA = iWriteFirmware = iIdentify = iWriteInfo = 0;
  // The numbers must match the order in which the tools are appended below. The common part has
  // ten items and the tools begin with a separator, which is item 11, so Join Units is 12. The
  // second separator is 17, which is why Version Information is 18 and not 17.
  if (!submenu) {
    iJoinUnits = 12;
    iSplitUnits = 13;
    iWriteFPGA = 14;
    iWriteFirmware = 15;
    iIdentify = 16;
    iWriteInfo = 18;
  }
  if (Menu != 0) ModMenus::DeleteMenu(Menu);
  ModMenus::CreateMenu(Menu, "Calibrate");
  struct Item {
    const char* text;
    Proc proc;
  };
  // The order is fixed by the item constants UpdateVersionMenu uses. Separators take a number too:
  // Calibrate is 1, the first separator 5, Scale from/to EEPROM 6 and Print Protocol File 10.
  // Inserting an item here also shifts every tool number set above.
  const Item items[] = {{"Calibrate", &Qor10Calibration},
                        {"Full Test", &TestAll},
                        {"External Gain Calibration", &ExternalGainCalibration},
                        {"External Zero Calibration", &ExternalZeroCalibration},
                        {"-", nullptr},
                        {"Scale from/to EEPROM", &ScaleFromEEPROM},
                        {"Scale from/to Disk", &ScaleFromDisk},
                        {"-", nullptr},
                        {"Save Protocol", &WriteAllProtocolFiles},
                        {"Print Protocol File", &PrintProtocolFile}};
  int32_t n = 0;
  for (const Item& item : items) {
    ModMenus::AppendItem(Menu, Strings::CStr::Z(item.text));
    // Counted before SetItemProc because item numbers start at 1. A separator is counted but gets
    // no procedure.
    ++n;
    if (item.proc != nullptr) ModMenus::SetItemProc(Menu, n, item.proc);
  }
  if (!submenu) {
    const Item tools[] = {{"-", nullptr},
                          {"Join Units", &JoinUnits},
                          {"Split Units", &SplitUnits},
                          {"Upgrade FPGA", &WriteFPGA},
                          {"Upgrade Firmware", firmware != nullptr ? firmware : &Mdk88_WriteFirmware},
                          {"Identify Amplifier Unit", &IdentifyBoard},
                          {"-", nullptr},
                          {"Version Information", &VersionInformation}};
    for (const Item& item : tools) {
      ModMenus::AppendItem(Menu, Strings::CStr::Z(item.text));
      ++n;
      if (item.proc != nullptr) ModMenus::SetItemProc(Menu, n, item.proc);
    }
    ModMenus::AppendMenu(Menu);
  } else if (Qor9Menus::Qor9Menu != 0 && Qor9Menus::iCalibMenu != 0) {
    // Attached if both the parent menu and its item exist. Otherwise the menu has been created but
    // hangs nowhere.
    ModMenus::AttachMenu(Menu, Qor9Menus::Qor9Menu, Qor9Menus::iCalibMenu);
  }
  UpdateVersionMenu();
}

void RemoveMenu() {
  if (Menu != 0) ModMenus::DeleteMenu(Menu);
  Menu = 0;
  iJoinUnits = iSplitUnits = iWriteFPGA = iWriteFirmware = iIdentify = iWriteInfo = 0;
}

// Brings enabled items, check marks and the version text in line with the present state. It reads
// everything afresh, so it can be called after any change of device, board or scale source.
void UpdateVersionMenu() {
  if (Menu == 0) return;
  const bool open = Vrl::Status() > 0;
  const bool ready = open && static_cast<int32_t>(St().AmplKind) >= 2;
  // The EEPROM can be chosen if bit 13 of the hardware version is set and no selector position is
  // active. Without that choice both source items are disabled and the disk item is checked,
  // whatever ScaleFromDisk says.
  const bool eepromChoice = (Q9Base::HardwareVersion & (1u << 13)) != 0 && Position() == 0;
  const bool fromDisk = eepromChoice ? Q9Base::ScaleFromDisk : true;
  const bool mdk = EnableMdk88Functions();
  auto enable = [](int32_t item, bool on) {
    if (item != 0) ModMenus::EnableItem(Menu, item, on);
  };
  for (int32_t item : {kCalibrate, kFullTest, kExtGain, kExtZero, kSaveProtocol, kPrintProtocol}) enable(item, ready);
  enable(kFromEEPROM, ready && eepromChoice);
  enable(kFromDisk, ready && eepromChoice);
  ModMenus::CheckItem(Menu, kFromEEPROM, !fromDisk);
  ModMenus::CheckItem(Menu, kFromDisk, fromDisk);
  enable(iJoinUnits, mdk);
  enable(iSplitUnits, mdk);
  enable(iWriteFPGA, mdk);
  // Firmware can also be written on a board whose Qor8Kind is 2, although the other device tools
  // are then disabled.
  enable(iWriteFirmware, mdk || Q9Base::Qor8Kind(Q9Base::BoardVersion) == 2);
  enable(iIdentify, ready && Vrl::GetActiveUnits() > 1);
  if (iWriteInfo != 0) {
    // With a device open the fixed title is emptied and GetVersionInfo fills in the text, so the
    // item itself shows the version. When the device is closed the plain title returns and the
    // item is disabled.
    char text[80] = "Version Information";
    if (open) {
      text[0] = 0;
      Qor9Menus::GetVersionInfo(text);
    }
    ModMenus::SetItemText(Menu, iWriteInfo, Strings::CStr::Z(text));
    enable(iWriteInfo, open);
  }
  ModMenus::AdjustMenus(true);
}

// Changes the source for later reads and writes and moves the check mark. No scale is loaded or
// stored at this moment.
void ScaleFromEEPROM() {
  Q9Base::ScaleFromDisk = false;
  UpdateVersionMenu();
}

void ScaleFromDisk() {
  Q9Base::ScaleFromDisk = true;
  UpdateVersionMenu();
}

// The amplifier is shut down after the join because the set of units it was initialized with may
// no longer be the same. SplitUnits does likewise.
void JoinUnits() {
  Vrl::JoinUnits();
  Qor9Init::Shutdown();
}

void SplitUnits() {
  Vrl::SplitUnits();
  Qor9Init::Shutdown();
}

void WriteFPGA() { Alert::OK("Function requires \"Windows\"."); }

// menu item: the dialog is its own report; FALSE is "Continue" or no interface
void IdentifyBoard() { (void)Q9TestUt::IdentifyActiveRack(); }

void VersionInformation() { Qor9Menus::ShowHardwareOptions(); }

// Passes for exactly one device that holds exactly one unit, and explains any other case in an
// alert. Firmware is written without asking for a target, so the target has to be unambiguous.
bool CheckDeviceAndUnitCount() {
  int32_t devices = 0;
  if (!Mdk88Tools::OpenIfNotOpen() || !Mdk88Tools::GetDeviceCount(devices)) {
    Alert::OK(Strings::CStr::Z(Mdk88Tools::ErrorMessage));
    return false;
  }
  if (devices <= 0) {
    Alert::OK("Error: no Mdk8+8 devices found!");
    return false;
  }
  if (devices >= 2) {
    Alert::OK("Error: multiple Mdk8+8 device connected - only one allowed!");
    return false;
  }
  const int32_t units = Mdk88Tools::GetUnitCount();
  if (units <= 0) {
    Alert::OK("Error: no unit found in this device!");
    return false;
  }
  if (units >= 2) {
    Alert::OK("Error: this device has more than one unit. Split it first!");
    return false;
  }
  return true;
}

void Save_Mdk88_Calibration() {
  if (!Mdk88Tools::ReadDeviceInformation(0)) {
    NotebookLine("Mdk88 device information could not be read.");
    return;
  }
  char serial[64] = "";
  Mdk88Interface::GetUnitSerialNumber(1, serial);
  // Cuts the serial number to its first six characters, so the file name is "Mdk88Calib_", at most
  // six characters and ".txt".
  serial[6] = 0;
  char name[256] = "Mdk88Calib_";
  Strings::Concat(name, Strings::CStr::Z(serial));
  Strings::Concat(name, ".txt");
  char full[256] = "";
  // If the full path cannot be built, the bare name stays and the file goes to the current folder.
  if (IOBase::ExtendFileName(Strings::CStr::Z(name), full)) Strings::Assign(name, Strings::CStr::Z(full));
  char line[320] = "";
  const bool saved = Mdk88Tools::SaveCalibInfoAsASCII(Strings::CStr::Z(name), true);
  Strings::Assign(line, Strings::CStr::Z(saved ? "Mdk88-Calibration saved to: \"" : "Error saving Mdk88-Calibration: \""));
  Strings::Concat(line, Strings::CStr::Z(name));
  Strings::Concat(line, "\"");
  NotebookLine(line);
}

// The order matters. Cancelling the file dialog or failing the device check leaves the device
// untouched, and the calibration is saved to a text file before the firmware is written. The
// amplifier is shut down afterwards and has to be initialized again.
void Mdk88_WriteFirmware() {
  char name[256] = "";
  if (!Chosen(name, "*.QOR", FileSelect::kOpen, "Select Firmware File:")) return;
  if (!CheckDeviceAndUnitCount()) return;
  Save_Mdk88_Calibration();
  if (!Mdk88Tools::WriteFirmware(Strings::CStr::Z(name), -1)) Alert::OK(Strings::CStr::Z(Mdk88Tools::ErrorMessage));
  Qor9Init::Shutdown();
  Alert::OK("Power now the unit off and on again.");
}

// ---- shared by the commands ----

void AppendAmplName(Strings::Str text, bool withBoard, bool withProbe) {
  // Appends to text and does not clear it. With title "X", two boards, board index 0 and position
  // 3, and both switches true, an Qor9N unit adds "X/2, 1. amplifier, 3. probe". Other units have
  // no board part, and without a selector the probe part is left out.
  Strings::Concat(text, Strings::CStr::Z(Q9Base::Title));
  if (Q9Base::IsQor9N) {
    Strings::Concat(text, "/");
    Decode::Integer(St().BoardCount, text, 0);
    if (withBoard) {
      Strings::Concat(text, ", ");
      Decode::Integer(Board() + 1, text, 0);
      Strings::Concat(text, ". amplifier");
    }
  }
  if (withProbe && HasSelector()) {
    Strings::Concat(text, ", ");
    Decode::Integer(Position(), text, 0);
    Strings::Concat(text, ". probe");
  }
}

// Asks how far a command should reach and returns false for cancel. If the answer is All, the
// hardware is already moved to the first board and selector position on return, so callers must
// note the old position beforehand. The action word is used twice, as in "Calibrate the X." and
// "Calibrate all or the active probe only:".
bool AllSelector(Strings::CStr action, Strings::CStr duration, bool& all) {
  all = false;
  Alert::Beep();
  char text[512] = "";
  Strings::Assign(text, action);
  Strings::Concat(text, " the ");
  AppendAmplName(text, true, true);
  Strings::Concat(text, ".");
  Strings::Concat(text, Alert::LF);
  if (Q9Base::IsQor9N || HasSelector()) {
    const char* unit = HasSelector() ? "probe" : "amplifier";
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, "This will take about ");
    Strings::Concat(text, duration);
    Strings::Concat(text, " for each ");
    Strings::Concat(text, Strings::CStr::Z(unit));
    Strings::Concat(text, ".");
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, action);
    Strings::Concat(text, " all or the active ");
    Strings::Concat(text, Strings::CStr::Z(unit));
    Strings::Concat(text, " only:");
    switch (Alert::Choice(text, "Cancel", "Active Only", "All", 3)) {
      case 3:
        all = true;
        SetQorBoard(0);
        if (HasSelector()) Q9Panel::SetSelector(1);
        return true;
      case 2: return true;
      default: return false;
    }
  }
  // A single amplifier without a selector has nothing to choose from, so a yes or no is enough and
  // all stays false.
  Strings::Concat(text, "This will take about ");
  Strings::Concat(text, duration);
  Strings::Concat(text, ". Do you want to proceed?");
  return Alert::YesNo(text, true);
}

// SetStart puts the start settings on the newly selected board. The settings it saves are dropped
// on purpose: the command holds its own record from before the run, and that one goes to SetEnd.
void SetQorBoard(int32_t board) {
  Q9Panel::SetQ9Board(board);
  Q9Tester::SavedSettings unused;
  Q9Tester::SetStart(unused);
}

void UpdateAll() {
  ModDialog::Update(Qor9Base::Dialog);
  TermWindow::Update();
}

// Steps like an odometer, selector first and then board. With three selectors and two boards a run
// starting at board 0, selector 1 goes through 0/1, 0/2, 0/3, 1/1, 1/2 and 1/3, then gets false.
// By then the selector is back at 1 on the last board, so the caller has to restore the position
// it started from.
bool ActivateNext() {
  if (HasSelector()) {
    if (Position() < Q9Base::MaxSelectors) {
      Q9Panel::SetSelector(Position() + 1);
      return true;
    }
    Q9Panel::SetSelector(1);
  }
  if (Board() + 1 < Q9Base::Q9Boards) {
    SetQorBoard(Board() + 1);
    return true;
  }
  return false;
}

// Switches the high C-fast range and the extended stimulus range off before initializing, so each
// calibration or test begins in the normal range. False means no device answered; the failure is
// already in the notebook and the caller should just stop.
bool PrepareQor9() {
  Q9Panel::SetCFastHigh(false);
  Q9Panel::SetVrefX2(false);
  bool skip = false, exit = false;
  Qor9Init::InitializeAndCheckForLife(static_cast<int32_t>(Q9Base::AmplKind), true, Q9Base::AllowSecondRack, true,
                                      false, skip, exit);
  if (skip || Vrl::Status() == 0) {
    char line[80] = "Initialization of ";
    Strings::Concat(line, Strings::CStr::Z(Q9Base::Title));
    Strings::Concat(line, " FAILED !");
    NotebookLine(line);
    Mouse::SetArrowCursor();
    return false;
  }
  Q9Tester::SavedSettings unused;
  Q9Tester::SetStart(unused);
  return true;
}

// Takes the amplifier back to its default state after a run. Board, EEPROM kind and selector are
// handed to GetDefaultState so that they survive, while other settings made during the run are
// dropped.
void ResetQor9(bool withAlert) {
  const int32_t board = Board();
  Q9Types::Q9StateRecord& s = St();
  Q9Panel::GetDefaultState(s.Board, s.EEPROMKind, s.Selector, false, false, false);
  Q9Panel::LoadTheState();
  if (Qor9Base::ResetProc != nullptr) Qor9Base::ResetProc();
  bool skip = false, exit = false;
  Qor9Init::InitializeAndCheckForLife(static_cast<int32_t>(Q9Base::AmplKind), false, Q9Base::AllowSecondRack, true,
                                      false, skip, exit);
  VrlBase::SpinCursor = false;
  Q9Panel::LoadTheState();
  // Initialization may select another board. The old one is chosen again if it still exists, since
  // fewer boards may have been found this time.
  if (Board() != board && board < Q9Base::Q9Boards) SetQorBoard(board);
  // The Amplifier window shows the program's holding potential: the board
  // holds its default one again, and the window is to show that, not the
  // potential set before the reset.
  if (St().Mode != Q9Types::kCurrentClamp) {
    StimBase::State.Holding = St().VHold;
    StimBase::State.HoldingSent = St().VHold;
  }
  if (Qor9Base::ResetProc != nullptr) Qor9Base::ResetProc();
  UpdateVersionMenu();
  Mouse::SetArrowCursor();
  if (withAlert) Alert::OK("Amplifier re-initialized!");
}

// Must succeed before a position is calibrated or tested. It aims the three pointers at the
// position, fills in the information block, loads the limits if this block has none yet, and
// copies the shared protocol parts. False means there is no result block or no limits, for example
// because the operator cancelled the file dialog.
bool SetResultsAndReadProtocol() {
  if (!Q9TestUt::SetResultsPointers(Board(), Position(), MuxTest, Results, HFResults)) return false;
  Q9Protocol::FillInfo(*Results);
  if (!Results->rangeLoaded) {
    ReadProtocol();
    if (!Results->rangeLoaded) return false;
  }
  Q9TestUt::CopyProtocols(*MuxTest, *Results, *HFResults);
  return true;
}

// The range file is looked for by its name in the current folder, the
// settings folder; a settings folder of its own has none, and the one the
// build puts beside the program serves.
namespace {
void FindRangesFile() {
  // A name that already holds a folder or drive was chosen explicitly and is left alone.
  if (std::string(RangesName).find_first_of("/:\\") != std::string::npos) return;
  int32_t length = 0;
  if (IOFiles::Lookup(Strings::CStr::Z(RangesName), length)) return;
  std::string folder;
  if (!HostSystem::HomeFolder(folder)) return;
  const std::string beside = folder + "/" + RangesName;
  if (IOFiles::Lookup(Strings::CStr::Of(beside), length)) Strings::AssignStd(RangesName, beside);
}
}  // namespace

// Returns nothing: callers look at Results->rangeLoaded. The three result pointers are
// dereferenced here, so they must have been set before. The operator is asked for a file when
// reading failed and no limits were loaded, and the chosen path is kept in RangesName for the next
// position.
void ReadProtocol() {
  if (RangesName[0] == 0) Q9Tester::MakeRangesName("Selftest_", RangesName);
  FindRangesFile();
  if (!Q9Protocol::ReadProtocol(Strings::CStr::Z(RangesName), *MuxTest, *Results, *HFResults) &&
      !Results->rangeLoaded) {
    char prompt[300] = "File to load: \"";
    char name[256] = "";
    IOBase::ExtractNameFromPath(Strings::CStr::Z(RangesName), name);
    Strings::Concat(prompt, Strings::CStr::Z(name));
    Strings::Concat(prompt, "\"");
    char chosen[256] = "";
    Strings::Assign(chosen, Strings::CStr::Z(RangesName));
    if (Chosen(chosen, "*.QOR", FileSelect::kOpen, prompt)) {
      Strings::Assign(RangesName, Strings::CStr::Z(chosen));
      if (!Q9Protocol::ReadProtocol(Strings::CStr::Z(RangesName), *MuxTest, *Results, *HFResults))
        Alert::OK("Error while loading range file!");
    }
  }
  UpdateAll();
  // Protocol files go to the folder of the range file until another is set. A folder chosen
  // earlier is not replaced.
  if (ProtocolPath[0] == 0) FolderOf(Strings::CStr::Z(RangesName), ProtocolPath);
}

// ---- calibration ----

void IOErrorAlert(Strings::CStr message) {
  TermIO::WriteAlertLine(message);
  Alert::IOError(message);
}

// Guards every write of a scale record, temporary or final: one infinite or not-a-number value
// makes it false. The fields are listed by hand, so a floating-point field added to the record
// must be added here too, or it goes unchecked. Integer fields such as the gain-trim DAC need no
// check because they cannot hold such values.
bool ScaleRecordIsFinite(const Q9Scale::Q9ScaleRecord& r) {
  bool ok = true;
  auto all = [&ok](const double* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) ok = ok && std::isfinite(values[i]);
  };
  auto offsets = [&](const Q9Scale::Q9OffsetTable& t) {
    all(&t.DacMax, 1);
    all(&t.DacMin, 1);
    all(t.Offsets, 32);
  };
  auto gains = [&](const Q9Scale::Q9GainTable& t) {
    all(&t.DacMax, 1);
    all(&t.DacMin, 1);
    all(t.Gains, 16);
  };
  for (const Q9Scale::Q9RangeCalibration& range : r.Ranges) all(&range.RangeGain, 1);
  all(r.InjectionCaps, 4);
  all(r.CSlowRanges, 4);
  all(r.CCStimScales, 2);
  for (const Q9Scale::Q9Filter2Calibration& f : r.Filter2) {
    all(&f.Part1Factor, 1);
    all(&f.Part2Factor, 1);
  }
  all(r.CFastTaus, 16);
  const double singles[] = {r.CFastFactor,     r.CSlowFactor,    r.GSeriesFactor, r.RsFactor,       r.RsFractionFactor,
                            r.GLeakFactor,     r.StimScaleFactor, r.StimScaleOffset, r.VpOffsetScale, r.VpOffsetZero,
                            r.StimDacScale,    r.CCStimOffsetCal, r.TestAdcGain,   r.VmonX100Factor, r.VmonX100Offset};
  all(singles, static_cast<int32_t>(std::size(singles)));
  offsets(r.CSlowTable);
  offsets(r.CFast1Table);
  offsets(r.CFast2Table);
  gains(r.GSeriesTable);
  gains(r.RsTable);
  gains(r.GLeakTable);
  gains(r.SpareTable);
  all(r.ExtGainCorrections, 3);
  all(r.VpOffsets, 3);
  all(r.Filter1Bandwidths, 4);
  return ok;
}

// Gives the scale and C-fast names a folder when they have none. Afterwards both hold the folder
// alone, so the callers run DefaultScaleName next to complete them. A scale name that already has
// a folder is respected.
void GetDefaultTargetDirectory() {
  if (Q9Init::BeginningOfName(Q9Init::ScaleFileName) > 0) return;
  char folder[256] = "";
  char directory[256] = "";
  IOFiles::GetDirectory(directory);
  // A folder too long to complete leaves the names as they are: in the
  // default folder.
  if (!IOBase::ExtendFileName(Strings::CStr::Z(directory), folder)) return;
  Strings::Assign(Q9Init::ScaleFileName, Strings::CStr::Z(folder));
  Strings::Assign(Q9Init::CFastFileName, Strings::CStr::Z(folder));
  (void)IOFiles::SetDirectory("");  // back to the program's own folder, which is always there
}

// Rebuilds the name on each call, because board, selector and stimulus range may have changed
// since the last one. DefaultScaleName is run on the old name before "_temp" is added. Each new
// name is remembered once in gTempFiles, so the command can clean up files whose names
// TempFileName no longer holds.
bool MakeTempScaleFileName() {
  if (TempFileName[0] == 0) Strings::Assign(TempFileName, Strings::CStr::Z(Q9Init::ScaleFileName));
  Q9Init::DefaultScaleName(TempFileName, false);
  Strings::Concat(TempFileName, "_temp");
  const std::string name = TempFileName;
  if (std::find(gTempFiles.begin(), gTempFiles.end(), name) == gTempFiles.end()) gTempFiles.push_back(name);
  return true;
}

bool SaveTempScaleFile() {
  (void)MakeTempScaleFileName();  // it only builds the name: always TRUE
  const uint8_t* image = nullptr;
  int32_t length = 0;
  // The checks run from left to right and stop at the first failure, so a record with an invalid
  // value is not even converted, and no file is written for it.
  bool ok = ScaleRecordIsFinite(Q9Scale::Scale) && Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length) &&
            IOBytes::SaveFile(Strings::CStr::Z(TempFileName), 0, length, image);
  if (!ok) IOErrorAlert("Error loading temp. SCALE file");
  return ok;
}

bool LoadTempScaleFile() {
  (void)MakeTempScaleFileName();  // it only builds the name: always TRUE
  // Goes in as the room in the buffer, and is then used as the length of the data to decode.
  int32_t length = Q9Init::kFileBufferSize;
  char fileSerial[16] = "";
  char fileVersion = 0;
  // Decoding goes into a copy. The live scale is replaced after every step has succeeded, so a
  // missing or unreadable file leaves it as it was.
  Q9Scale::Q9ScaleRecord record = Q9Scale::Scale;
  bool ok = IOBytes::LoadFile(Strings::CStr::Z(TempFileName), 0, length, Q9Init::FileBuffer) &&
            Q9ScaleFiles::FileToScale(Q9Init::FileBuffer, length, &record, sizeof record,
                                      Strings::CStr::Z(Q9Base::SerialNumber), Q9Base::BoardVersion, fileSerial,
                                      fileVersion);
  if (ok) Q9Scale::Scale = record;
  else IOErrorAlert("Error loading temp. SCALE file");
  return ok;
}

namespace {
// Runs F with ForceVrefX2 raised and then puts the old value back. The flag is all that differs
// between the two ranges' save and load, so the scale itself must already belong to the extended
// range when saving.
template <bool (*F)()>
bool InExtendedRange() {
  const bool saved = Q9Base::ForceVrefX2;
  Q9Base::ForceVrefX2 = true;
  bool ok = F();
  Q9Base::ForceVrefX2 = saved;
  return ok;
}
}  // namespace

bool SaveTempVrefX2ScaleFile() { return InExtendedRange<&SaveTempScaleFile>(); }
bool LoadTempVrefX2ScaleFile() { return InExtendedRange<&LoadTempScaleFile>(); }

// Goes through both stimulus ranges of the active position. A file that does not exist counts as
// deleted; false means that one is still there. The flag is needed just for building the name and
// is restored before the disk is touched.
bool DeleteTempScaleFiles() {
  bool ok = true;
  for (bool extended : {false, true}) {
    const bool saved = Q9Base::ForceVrefX2;
    Q9Base::ForceVrefX2 = extended;
    (void)MakeTempScaleFileName();  // it only builds the name: always TRUE
    Q9Base::ForceVrefX2 = saved;
    int32_t length = 0;
    if (IOFiles::Lookup(Strings::CStr::Z(TempFileName), length) && !IOFiles::Delete(Strings::CStr::Z(TempFileName)))
      ok = false;
  }
  return ok;
}

namespace {
// Deletes whatever temporary scale files the command left.
void DeleteLeftoverTempFiles() {
  // Works from the list and not from the active position, so files of all boards and selectors of
  // the run are covered, even after an abort in the middle.
  for (const std::string& name : gTempFiles) {
    int32_t length = 0;
    // A temporary file that stays is only a leftover: the scale file is not in it.
    if (IOFiles::Lookup(Strings::CStr::Of(name), length)) (void)IOFiles::Delete(Strings::CStr::Of(name));
  }
  gTempFiles.clear();
}
}  // namespace

// Tries out write access before a long calibration, so that a full or locked folder shows up at
// the start and not when the results are to be stored. With the EEPROM as target it opens a
// temporary file, otherwise the scale file itself. A failure is shown with the path.
bool ScaleIsWritable() {
  // Emptied so that the temporary name is derived from the present scale file name and not from
  // that of an earlier run.
  TempFileName[0] = 0;
  GetDefaultTargetDirectory();
  Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
  const bool eeprom = Q9EEPROM::IsWriteTarget() && !Q9Base::ScaleFromDisk;
  IOBase::OpenMode mode = 27;
  const char* failure = "Error creating temporary file,";
  if (eeprom) {
    (void)MakeTempScaleFileName();  // it only builds the name: always TRUE
  } else {
    Strings::Assign(TempFileName, Strings::CStr::Z(Q9Init::ScaleFileName));
    int32_t length = 0;
    if (IOFiles::Lookup(Strings::CStr::Z(TempFileName), length)) {
      // An existing scale file is opened in the other mode. This also protects it below, where a
      // file probed with mode 27 is deleted again.
      mode = 7;
      failure = "Error writing to scale file,";
    } else {
      failure = "Error creating scale file,";
    }
  }
  IOBytes::ByteFile file;
  bool ok = IOBytes::Open(Strings::CStr::Z(TempFileName), 0, mode, file);
  if (ok) ok = IOBytes::Close(file);
  if (mode == 27) (void)IOFiles::Delete(Strings::CStr::Z(TempFileName));  // a probe file: a leftover only
  if (!ok) {
    char text[512] = "";
    Strings::Assign(text, Strings::CStr::Z(failure));
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, "write access failed:");
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, Alert::LF);
    Strings::Concat(text, Strings::CStr::Z(TempFileName));
    Alert::Beep();
    Alert::Choice(text, "", "", "Cancel", 3);
  }
  return ok;
}

// Returns true for code 0. Any other code is turned into a notebook line; codes above 3 or below 0
// read "Unknown error".
bool DoCFastTable() {
  int32_t code = Q9MakeAuto::MakeCFastTable(ADMeasure::TestWriteMode != 0);
  if (code == 0) return true;
  const char* text = code == 1 ? "Noise suspiciously low"
                     : code == 2 ? "Noise was high"
                     : code == 3 ? "Saturation occurred"
                                 : "Unknown error";
  TermIO::WriteLn();
  char line[128] = "";
  Strings::Assign(line, Strings::CStr::Z(text));
  Strings::Concat(line, " while generating C-fast table.");
  NotebookLine(line);
  return false;
}

namespace {

// Returns a reference, so callers can set the flag in place. Indexes are clamped to the table:
// without a selector a position of 0 uses column 0, and a board beyond the table shares the last
// row.
bool& Flag(CalibratedFlags& flags) {
  return flags.done[std::clamp(Board(), 0, kFlagBoards - 1)][std::clamp(Position(), 0, kFlagPositions - 1)];
}

// Starts a pass at the first position of the run.
void FirstPosition(bool all) {
  // When one position was asked for, the hardware stays where the operator left it.
  if (!all) return;
  SetQorBoard(0);
  if (HasSelector()) Q9Panel::SetSelector(1);
}

// Clears the flags of this position and of every later one of the run.
void ClearFromHere(bool all, CalibratedFlags& flags) {
  // Used after an abort. With all set and the run at board 1, position 2, the flags of 1/2 and
  // later positions and of all later boards are cleared, while board 0 and position 1/1 keep
  // theirs and can still be stored. Without all, just the active position's own flag is cleared.
  const int32_t board = Board(), position = Position();
  for (int32_t b = 0; b < kFlagBoards; ++b)
    for (int32_t p = 0; p < kFlagPositions; ++p)
      if (b > board || (b == board && p >= position) || !all) {
        if (!all && (b != board || p != position)) continue;
        flags.done[b][p] = false;
      }
}

}  // namespace

// Second pass of the calibration, which needs the 10 MOhm resistor on the probe. It covers
// positions whose flag was set in the first pass and clears the flag of one that fails, so its
// scale is not stored. If the operator refuses the resistor, aborted is set and the pass ends at
// once.
bool CalibrateVpOffset(bool all, CalibratedFlags& flags, bool& aborted) {
  bool result = false, anyFailed = false, anySucceeded = false;
  FirstPosition(all);
  do {
    // In this kind of loop continue jumps to the condition at the end, so ActivateNext still moves
    // on to the next position.
    if (!Flag(flags)) continue;
    // Noted because InitHardware may leave another board or selector active; both are put back
    // right after it.
    const int32_t board = Board(), position = Position();
    Q9Set::InitHardware();
    if (Board() != board) SetQorBoard(board);
    if (Position() != position) Q9Panel::SetSelector(position);
    Alert::Beep();
    NamedLine(": Calibrating VpOffset...");
    if (!Q9TestProbe::Request10MOhmResistor()) {
      aborted = true;
      ClearFromHere(all, flags);
      NotebookLine("Calibrating VpOffset aborted!");
      return false;
    }
    if (!Q9AutoCal::VpOffsets(false, true)) {
      Flag(flags) = false;
      anyFailed = true;
      NamedLine(": Calibrating VpOffset failed!");
      continue;
    }
    result = true;
    anySucceeded = true;
    NamedLine(": Calibrating VpOffset successful.");
    if (HasVrefX2Option()) {
      NamedLine(": Calibrating VpOffset Ext.Stim.Range...");
      // One scale record in memory serves both ranges. The normal scale is therefore parked in its
      // file, the extended one loaded, calibrated and saved, and the normal one loaded again. Each
      // step runs if the one before succeeded.
      result = SaveTempScaleFile();
      if (result) result = LoadTempVrefX2ScaleFile();
      if (result) {
        Q9Panel::SetVrefX2(true);
        Q9Panel::LoadTheState();
        result = Q9AutoCal::VpOffsets(false, false);
      }
      if (result) result = SaveTempVrefX2ScaleFile();
      if (result) result = LoadTempScaleFile();
      NamedLine(Strings::CStr::Z(result ? ": Calibrating VpOffset Ext.Stim.Range successful."
                                        : ": Calibrating VpOffset Ext.Stim.Range failed!"));
      Q9Panel::SetVrefX2(false);
      char error[256] = "";
      if (!Q9EEPROM::ReadScale(error)) {
        TermIO::WriteAlertLine(Strings::CStr::Z(error));
        Alert::OK("Error re-loading standard SCALE file.");
      }
      Q9Panel::LoadTheState();
    }
  } while (all && ActivateNext());
  if (!anyFailed && !anySucceeded) NotebookLine("No VpOffset Calibration performed.");
  return result;
}

// Stores the scale and C-fast table of every flagged position; the others keep what they had.
// Where the extended range exists its record is stored as well, taken from the temporary file the
// calibration left, and both temporary files are then deleted. Returns false if anything could not
// be stored.
bool StoreScaleAndCFast(bool all, const CalibratedFlags& flags) {
  const bool emulate = Q9Base::EmulateQor9N;
  GetDefaultTargetDirectory();
  FirstPosition(all);
  bool result = true;
  // Flag returns a changeable reference and so cannot take the constant flags.
  CalibratedFlags copy = flags;
  do {
    if (!Flag(copy)) continue;
    // The default names are built with emulation switched off. The old value is put back straight
    // after, before anything is saved.
    Q9Base::EmulateQor9N = false;
    Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
    Q9Init::DefaultCFastName(Q9Init::CFastFileName, Strings::CStr::Z(Q9Init::ScaleFileName), false);
    Q9Base::EmulateQor9N = emulate;
    // "<record> saved." for the EEPROM, "<file> '<name>' saved." for files;
    // the board's scale record starts after a line end.
    auto saved = [](const char* record, const char* file, Strings::CStr name, bool lineEnd) {
      if (lineEnd) TermIO::WriteLn();
      char line[320] = "";
      if (Q9Base::ScaleFromDisk) {
        Strings::Assign(line, Strings::CStr::Z(file));
        Strings::Concat(line, " '");
        Strings::Concat(line, name);
        Strings::Concat(line, "' saved.");
      } else {
        Strings::Assign(line, Strings::CStr::Z(record));
        Strings::Concat(line, " saved.");
      }
      NotebookLine(line);
    };
    if (ScaleRecordIsFinite(Q9Scale::Scale) && Qor9Files::SaveScaleFile()) {
      saved("Scale record", "Scale file", Strings::CStr::Z(Q9Init::ScaleFileName), true);
    } else {
      NotebookLine("Scale file failed to store.");
      result = false;
    }
    if (result && HasVrefX2Option()) {
      if (LoadTempVrefX2ScaleFile()) {
        Q9Panel::SetVrefX2(true);
        // The name is built again after the range switch, so the extended record gets the name for
        // its own range. It is built once more after switching back, before the C-fast table and
        // the next position follow.
        Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
        if (ScaleRecordIsFinite(Q9Scale::Scale) && Qor9Files::SaveScaleFile()) {
          saved("Ext.Stim.Range scale record", "Ext.Stim.Range scale file", Strings::CStr::Z(Q9Init::ScaleFileName),
                false);
        } else {
          NotebookLine("Ext.Stim.Range scale file failed to store.");
          result = false;
        }
        Q9Panel::SetVrefX2(false);
        Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
        // Back in the normal range its scale must be in memory again: from the
        // temporary file, else from the scale just stored; without either the
        // extended range's scale would drive the normal range.
        if (!LoadTempScaleFile() && !Qor9Files::LoadScaleFile()) {
          NotebookLine("Scale file failed to load.");
          result = false;
        }
      } else {
        // the extended range's record is lost with its temporary file
        NotebookLine("Ext.Stim.Range scale file failed to store.");
        result = false;
      }
      (void)DeleteTempScaleFiles();  // a file that could not be deleted is only a leftover; the scale files are stored
    }
    if (Qor9Files::SaveCFastFile()) {
      char line[320] = "CFast Table saved.";
      if (Q9Base::ScaleFromDisk) {
        Strings::Assign(line, "CFast Table '");
        Strings::Concat(line, Strings::CStr::Z(Q9Init::CFastFileName));
        Strings::Concat(line, "' saved.");
      }
      NotebookLine(line);
    } else {
      NotebookLine("CFast Table failed to store.");
      result = false;
    }
  } while (all && ActivateNext());
  Q9Base::EmulateQor9N = emulate;
  return result;
}

// Last pass, run after the scales are stored. A refusal of the operator's step ends it and sets
// aborted, while a failure at one position lets the others continue.
bool CalibrateRefGainTrimDac(bool all, bool& aborted) {
  // every position must pass, as in the other passes
  bool every = true;
  FirstPosition(all);
  do {
    const int32_t board = Board(), position = Position();
    Q9Set::InitHardware();
    if (Board() != board) SetQorBoard(board);
    if (Position() != position) Q9Panel::SetSelector(position);
    NamedLine(": Calibrating RefGainTrimDac...");
    if (!Q9TestProbe::RequestRefGainTrimDac()) {
      aborted = true;
      NotebookLine("Calibrating RefGainTrimDac aborted!");
      return false;
    }
    // an allocation that fails gives Results0's records, which the calibration then fills
    (void)Q9TestUt::SetResultsPointers(Board(), Position(), MuxTest, Results, HFResults);
    bool ok = Q9TestProbe::CalibrateRefGainTrimDac(*Results);
    NamedLine(Strings::CStr::Z(ok ? ": Calibrating RefGainTrimDac successful." : ": Calibrating RefGainTrimDac failed!"));
    // The calibration has already run when this is evaluated, so an earlier failure does not keep
    // later positions from being calibrated.
    every = every && ok;
  } while (all && ActivateNext());
  return every;
}

// Runs the passes in order: scale and C-fast table at each position, pipette offsets, storing, and
// the reference gain trim. Doing one whole pass over all positions before the next means the
// operator does not have to change the probe input back and forth at each position. The flags
// carry from pass to pass which positions may be stored.
void DoAutoCalibration(bool all) {
  CalibratedFlags flags;
  TermIO::ClearScreen();
  if (!Q9TestUt::ExecuteTests()) {
    // Without its measurements a run would only date the nominal record,
    // and storing that would destroy the board's calibration: a marker left
    // behind must not do that. Nothing is calibrated or stored.
    NotebookLine("The marker file \"QorTest.Off\" turns the calibration's measurements off: nothing was "
                 "calibrated or stored.");
    Alert::Beep();
    Alert::OK("Some errors occurred during the calibration!");
    return;
  }
  // The report is the AND over every position and pass: a position that
  // failed or was not stored makes it "Some errors ...".
  bool allOk = true;
  bool ok = false;
  do {
    Mouse::SetWaitOrWatchCursor();
    if (!PrepareQor9() || !SetResultsAndReadProtocol()) return;
    UpdateAll();
    TermIO::WriteLn();
    NamedLine(": Calibrating ...           ");
    ok = Q9AutoCal::CalibAll_NoVrefX2(*HFResults);
    if (ok && !ScaleRecordIsFinite(Q9Scale::Scale)) {
      // A value that is not a number never reaches a slot, file or EEPROM.
      NamedLine(": a calibrated value is not a number.");
      ok = false;
    }
    if (ok && HasVrefX2Option()) {
      // The normal scale is parked while the extended range is calibrated, and loaded again at the
      // end. If any of the four steps fails the position gets no flag, and neither scale is
      // stored.
      ok = SaveTempScaleFile();
      if (ok) ok = Q9AutoCal::Calib_VrefX2();
      if (ok) ok = SaveTempVrefX2ScaleFile();
      if (ok) ok = LoadTempScaleFile();
    }
    if (ok) {
      (void)Q9Select::FreezeScale();  // it stores the state in memory: it cannot fail here
      // Set before the C-fast table is made. A table that fails therefore counts as an error in
      // the report but does not keep the calibrated scale from being stored.
      Flag(flags) = true;
      NamedLine(": Calibration successful!   ");
      NamedLine(": Generating CFast Table ...");
      if (Q9TestUt::ExecuteTests()) ok = DoCFastTable();
      if (ok) {
        (void)Q9Select::FreezeCFast();  // it stores the state in memory: it cannot fail here
        NamedLine(": Generating CFast Table successful!");
      } else {
        NamedLine(": Generating CFast Table failed!");
      }
    } else {
      NamedLine(": Calibration failed!");
    }
    allOk = allOk && ok;
    // Checked after the position's own result has been counted. Positions flagged before the abort
    // are still stored below, while the offset and trim passes are skipped.
    if (TestBase::Aborted) {
      // An abort ends the run: the positions after it are not calibrated.
      allOk = false;
      break;
    }
  } while (all && ActivateNext());
  bool aborted = false;
  if (Q9TestUt::ExecuteTests() && !TestBase::Aborted && !CalibrateVpOffset(all, flags, aborted)) ok = allOk = false;
  // The stored states frozen in memory are still needed by the storing pass, so UnfreezeAll comes
  // after it.
  Q9Select::LoadScaleAndCFast();
  if (!StoreScaleAndCFast(all, flags)) ok = allOk = false;
  Q9Select::UnfreezeAll();
  // The reference gain trim follows the last position's outcome: an earlier
  // position that failed does not keep it from the positions that were
  // calibrated and stored; the report above still counts the failure.
  if (ok && !TestBase::Aborted && Q9TestUt::ExecuteTests() && Q9Panel::HasRefGainTrim()) {
    if (!CalibrateRefGainTrimDac(all, aborted)) allOk = false;
    Alert::OK("Please remove anything from the probe and shield the probe input.");
  }
  // Taken before the amplifier is reset, so the closing message rests on what happened during the
  // run.
  const bool wasAborted = TestBase::Aborted;
  ResetQor9(false);
  Alert::Beep();
  // An abort typed during a position was reported there ("Calibration
  // failed - Aborted"); the run ends as aborted.
  if (allOk) Alert::OK("Calibration successful.");
  else if (aborted || wasAborted) Alert::OK("Calibration aborted.");
  else Alert::OK("Some errors occurred during the calibration!");
}

// The conditions are in order of cost: the reach of the run, then write access, then the request
// to remove and shield the inputs. If one is refused nothing is calibrated. Background work is off
// during the run and goes back to what it was, not simply to on.
void Qor10Calibration() {
  ClearRunControl();
  const int32_t board = Board(), position = Position();
  const bool background = Qor9Base::BackgroundEnabled;
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  bool all = false;
  if (AllSelector("Calibrate", "10 min", all) && ScaleIsWritable() && Q9TestProbe::RequestRemoveAndShield(true, all)) {
    Qor9Base::BackgroundEnabled = false;
    DoAutoCalibration(all);
    Qor9Base::BackgroundEnabled = background;
    if (position != Position()) Q9Panel::SetSelector(position);
    // The run initializes the hardware anew, so the old board is selected again if it is still
    // among the boards found.
    if (board != Board() && board < Q9Base::Q9Boards) SetQorBoard(board);
    UpdateAll();
  }
  // Also runs after a cancel, because the write check may already have registered a temporary
  // name.
  DeleteLeftoverTempFiles();
  Q9Tester::SetEnd(saved);
  Resync();
  Mouse::SetArrowCursor();
}

// True accepts the factor, with 0.8 and 1.2 themselves included. On false, cancel tells the caller
// whether to give up or ask again. A value that is not a number fails both comparisons and is
// refused.
bool CheckFactor(double factor, bool& cancel) {
  cancel = false;
  if (factor >= 0.8 && factor <= 1.2) return true;
  cancel = Alert::Choice("Correction factors must be > 0.8 and < 1.2 !", "Cancel", "", "New Value", 3) != 3;
  return false;
}

// Works like CheckFactor for a symmetric range: -0.2 and 0.2 pass, 0.21 does not.
bool CheckOffset(double offset, bool& cancel) {
  cancel = false;
  if (std::fabs(offset) <= 0.2) return true;
  cancel = Alert::Choice("Offsets must be <= 0.2V and >= -0.2V !", "Cancel", "", "New Value", 3) != 3;
  return false;
}

bool FixGain(int32_t range, double factor) {
  range = std::clamp(range, 0, 2);
  Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  double d = c.Ranges[range].GainTrimDac * c.ExtGainCorrections[range] / factor;
  // Written as a negated range so that a result that is not a number is refused too. For a DAC of
  // 3500 and a change from 1.0 to 0.8 the result is 4375, which is too high; false is returned and
  // neither factor nor DAC has changed. After rounding, an accepted value lies between 1 and 4094.
  if (!(d >= 1 && d <= 4093.999999999999)) return false;
  c.ExtGainCorrections[range] = factor;
  c.Ranges[range].GainTrimDac = static_cast<uint16_t>(std::nearbyint(d));
  return true;
}

void SaveScaleFile() {
  if (!Qor9Files::AskAndSaveScaleFile()) return;
  TermIO::WriteLn();
  char line[320] = "Scale record saved.";
  if (Q9Base::ScaleFromDisk) {
    Strings::Assign(line, "Scale file '");
    Strings::Concat(line, Strings::CStr::Z(Q9Init::ScaleFileName));
    Strings::Concat(line, "' saved.");
  }
  NotebookLine(line);
}

namespace {

const char* const kRangeNames[3] = {"low", "medium", "high"};

// The three-value dialog and its check, repeated with "New Value".
bool AskThree(const char* title, const char* const prompts[3], double values[3], bool (*check)(double, bool&)) {
  // Values are edited in place, so after "New Value" the dialog opens with the last entries.
  // Checking stops at the first bad value, which gives one alert per round. The caller's array is
  // a working copy and must not be applied when this returns false.
  for (;;) {
    if (!InputDialog::Three(Strings::CStr::Z(title), Strings::CStr::Z(prompts[0]), &values[0],
                            InputDialog::KindReal64, Strings::CStr::Z(prompts[1]), &values[1],
                            InputDialog::KindReal64, Strings::CStr::Z(prompts[2]), &values[2],
                            InputDialog::KindReal64))
      return false;
    bool valid = true, cancel = false;
    for (int32_t i = 0; i < 3 && valid; ++i) valid = check(values[i], cancel);
    if (valid) return true;
    if (cancel) return false;
  }
}

}  // namespace

void ExternalGainCalibration() {
  ClearRunControl();
  Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  // A copy for the dialog, so that cancelling leaves the scale record untouched.
  double factors[3] = {c.ExtGainCorrections[0], c.ExtGainCorrections[1], c.ExtGainCorrections[2]};
  const char* const prompts[3] = {"   Gain [0.005..0.2mV/pA]", "   Gain [0.5..20mV/pA]", "   Gain [50..2000mV/pA]"};
  if (!AskThree("External Gain Correction Factors:", prompts, factors, &CheckFactor)) return;
  for (int32_t range = 0; range < 3; ++range) {
    // Ranges are handled one by one: a range whose DAC cannot follow is reported, and the others
    // still get their new factors.
    if (FixGain(range, factors[range])) continue;
    // The gain-trim DAC cannot follow: this range keeps its factor.
    char text[160] = "The gain correction of the ";
    Strings::Concat(text, Strings::CStr::Z(kRangeNames[range]));
    Strings::Concat(text, " range would move its gain-trim DAC out of range; it was not applied.");
    Alert::OK(text);
  }
  // The active range is set again, since until now just the numbers in the scale record have
  // changed.
  Q9Panel::SetRange(St().Range);
  SaveScaleFile();
  Resync();
}

void ExternalZeroCalibration() {
  ClearRunControl();
  Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  double offsets[3] = {c.VpOffsets[0], c.VpOffsets[1], c.VpOffsets[2]};
  const char* const prompts[3] = {"   Offset [V] of low range", "   Offset [V] of med. range",
                                  "   Offset [V] of high range"};
  if (!AskThree("External Zero Offsets:", prompts, offsets, &CheckOffset)) return;
  // The three offsets go in together, after all of them have passed the check.
  std::copy(offsets, offsets + 3, c.VpOffsets);
  Q9Panel::SetRange(St().Range);
  SaveScaleFile();
  Resync();
}

// ---- full test and protocol files ----

void WriteStatus(Strings::Str text, Strings::CStr label, bool ok) {
  Strings::Concat(text, label);
  Strings::Concat(text, Alert::TAB);
  Strings::Concat(text, Strings::CStr::Z(ok ? "OK" : "NOT ok"));
}

namespace {

// The results a position's own tests fill in, back to zero before the
// position is tested (the limits stay).
void ClearValues(Protocol::TestValueRecord& v) { v.value = 0; }
// Each overload goes down to the single value records and zeroes their values, leaving the limits
// that came from the range file.
void ClearValues(Protocol::TransferRecord& t) {
  for (Protocol::TestValueRecord* v : {&t.gain, &t.offset, &t.noise}) ClearValues(*v);
}
void ClearValues(Protocol::FQRecord& f) {
  ClearValues(f.fo);
  ClearValues(f.q);
}
void ClearValues(Protocol::SpanRecord& s) {
  for (Protocol::TestValueRecord* v : {&s.max, &s.min, &s.offset, &s.noise}) ClearValues(*v);
}
void ClearValues(Protocol::RisetimeRecord& r) {
  for (Protocol::TestValueRecord* v : {&r.amplitude, &r.y1, &r.y2, &r.y3}) ClearValues(*v);
}
void ClearValues(Protocol::ExponentialRecord& e) {
  for (Protocol::TestValueRecord* v : {&e.tau, &e.amplitude, &e.base}) ClearValues(*v);
}
void ClearValues(Protocol::BoolRecord& b) { b = Protocol::BoolRecord{}; }
// Handles arrays, including nested ones, by calling itself or the overload for the element. The
// overloads live in this namespace and not in that of the records, so a new one must be declared
// above this template, or it will not be found for array elements.
template <typename R, size_t N>
void ClearValues(R (&records)[N]) {
  for (R& r : records) ClearValues(r);
}

// Names each result field by hand, so a field added to the result blocks must be added here too.
// Otherwise a further probe would show a value left in its block as if it had been measured.
void ClearPositionResults(Q9Protocol::Q9MuxTestResults& mux, Q9Protocol::Q9TestResults& r) {
  ClearValues(mux.transfer);
  // current monitor
  ClearValues(r.f1Transfer);
  ClearValues(r.f1FQ);
  ClearValues(r.f1Risetime);
  ClearValues(r.probeOffsetDac);
  ClearValues(r.slowTau);
  ClearValues(r.hfComp);
  ClearValues(r.hfGain);
  ClearValues(r.probeToImon1);
  ClearValues(r.outputAmp);
  ClearValues(r.outputAmpFilter);
  ClearValues(r.filter2);
  ClearValues(r.clipping);
  // filter 2 and integrator
  ClearValues(r.muxSource);
  ClearValues(r.f2Response);
  ClearValues(r.vmonFilter);
  ClearValues(r.f2OffsetDac);
  ClearValues(r.out1pF);
  ClearValues(r.out10pF);
  ClearValues(r.autoZero);
  // stimulus path and current clamp
  ClearValues(r.stimBuffer);
  ClearValues(r.stimScaling);
  ClearValues(r.stimDacAndFilter);
  ClearValues(r.stimFilter);
  ClearValues(r.ccFeedThru);
  ClearValues(r.ccStepResponse);
  ClearValues(r.ccVmon);
  ClearValues(r.ccStim);
  ClearValues(r.ccGains);
  ClearValues(r.ccTracking);
  ClearValues(r.ccClipping);
  ClearValues(r.gLeak);
  ClearValues(r.gLeakFeedThru);
  ClearValues(r.vRef);
  ClearValues(r.vRefX2);
  ClearValues(r.vpOffsetDac);
  ClearValues(r.stimTo10pF);
  ClearValues(r.rSeries);
  ClearValues(r.rsCompTau);
  // C-fast and C-slow
  ClearValues(r.cfastAmp1_10pF);
  ClearValues(r.cfastAmp2_10pF);
  ClearValues(r.cfastAmp1_100pF);
  ClearValues(r.cfastAmp2_100pF);
  ClearValues(r.cfastTaus);
  ClearValues(r.cslow);
  ClearValues(r.gSeries);
  ClearValues(r.cslowTo1pF);
  ClearValues(r.cslowTo10pF);
  ClearValues(r.rsFactor);
}

// The connection stage: the mux test, then (with tests on, not on a
// four-board unit) the interface's DACs and ADCs through the BNC loops and
// the DAC sample-and-hold request. FALSE when the operator cancels or
// aborts; the failed connection items are counted in connectionErrors.
bool ConnectionStage(int32_t& connectionErrors) {
  // Counts afresh on each round, so after "Repeat" the failures of the earlier attempt do not
  // matter.
  connectionErrors = 0;
  for (;;) {
    if (!IsQuadro() && !Q9TestUt::TestAlert(140, 100)) return false;
    Mouse::SetWaitOrWatchCursor();
    Q9Panel::SetCFastHigh(false);
    Q9Panel::SetVrefX2(false);
    UpdateAll();
    Protocol::TestErrors = 0;
    // the test writes its own protocol block; its error count is reset next
    (void)Q9Tester::Mux(MuxTest->transfer, true);
    // Drops what the mux test counted, so connectionErrors holds the failures of the external
    // tests alone.
    Protocol::TestErrors = 0;
    Results->tested = true;
    if (Q9TestUt::ExecuteTests() && !IsQuadro()) {
      const bool ran = Q9TestExternal::External(*Results);
      // A plain failure is already counted in TestErrors and the sequence goes on. Returning false
      // is kept for an abort, which ends the whole test.
      if (!ran && TestBase::Aborted) return false;
      if (!Q9TestUt::TestDacSH_Alert()) return false;
      // the test DAC's sample-and-hold through the cable just asked for
      if (!Q9TestExternal::TestDacSH(*Results) && TestBase::Aborted) return false;
    }
    connectionErrors = Protocol::TestErrors;
    ExternalOK = connectionErrors == 0;
    Protocol::TestErrors = 0;
    if (connectionErrors == 0) return true;
    const int32_t answer = Alert::Choice("Connection test failed:", "Abort", "Continue", "Repeat", 3);
    // Nobody to answer (its default is Repeat): the cables cannot change
    // by themselves, so the test ends here instead of repeating for ever.
    if (answer == 1 || Alert::ChoiceDefaulted) return false;
    // The test goes on, but ExternalOK stays false, so the final report still shows the
    // connections as not ok. Answer 3 falls through to another round.
    if (answer == 2) {
      UpdateAll();
      return true;
    }
  }
}

// The probe tests of the active position (asking for the 10 MOhm
// resistor); a failure makes the probe NOT ok. FALSE when aborted.
bool ProbeTests(bool requestResistor) {
  if (!Q9TestProbe::All(*Results, false, true, requestResistor, true)) ProbeOK = false;
  return !TestBase::Aborted;
}

}  // namespace

// Tests the active board with its active probe, then with all set just the probe tests for the
// remaining selector positions. True means the sequence ran to its end, not that everything
// passed; the verdicts are in AmplifierOK, ProbeOK and ExternalOK. False means it was aborted or
// its result blocks or limits were not available.
bool TestOneBoard(bool all, int32_t& connectionErrors) {
  connectionErrors = 0;
  if (!SetResultsAndReadProtocol()) return false;
  if (!ConnectionStage(connectionErrors)) return false;
  if (!IsQuadro()) {
    Alert::Beep();
    Alert::OK("Please, remove now all BNC-cables.");
  }
  // Starts a new count after the connection stage, so bad cabling does not make the amplifier
  // count as faulty.
  Protocol::TestErrors = 0;
  ProbeOK = true;
  if (Q9TestUt::ExecuteTests()) {
    // each step writes its own failures to the protocol; only an abort ends
    // the sequence
    using Step = bool (*)(Q9Protocol::Q9TestResults&);
    const Step steps[] = {&Q9Tester::CurrentMonitor, &Q9Tester::Filter2, &Q9Tester::Integrator,
                          &Q9Tester::StimulusPath, &Q9Tester::CFastAndSlow};
    if (!Q9Tester::Mux(MuxTest->transfer, true) && TestBase::Aborted) return false;
    // A step that fails is followed by the next one, so a single run collects all failures.
    for (Step step : steps)
      if (!step(*Results) && TestBase::Aborted) return false;
    // the current clamp: on true-CC boards the tracking rates and the
    // request for the 10 MOhm resistor (a refusal ends the run), then the
    // test of the board's CC generation; the probe tests ask for the
    // resistor themselves unless it was asked for here
    bool resistorAsked = false;
    if ((Q9Base::HardwareVersion & 0x100) != 0) {
      if (!Q9CCTest::CCTrack(*Results) && TestBase::Aborted) return false;
      if (!Q9TestProbe::Request10MOhmResistor()) return false;
      resistorAsked = true;
    }
    if (!Q9Tester::CCTest(*Results) && TestBase::Aborted) return false;
    if (!ProbeTests(!resistorAsked)) return false;
  }
  // Taken before the count is reset for the other probes, so their failures affect ProbeOK and not
  // the amplifier.
  AmplifierOK = Protocol::TestErrors == 0;
  if (!all || Q9Base::MaxSelectors <= 1) return true;
  Protocol::TestErrors = 0;
  while (Position() < Q9Base::MaxSelectors) {
    Q9Panel::SetSelector(Position() + 1);
    if (!SetResultsAndReadProtocol()) return false;
    Results->tested = true;
    // The block of a further probe may hold values from an earlier run. Since just the probe tests
    // are run here, old values of the other tests would otherwise end up in its protocol.
    ClearPositionResults(*MuxTest, *Results);
    if (Q9TestUt::ExecuteTests() && !ProbeTests(true)) return false;
    if (TestBase::Aborted) return false;
  }
  if (Protocol::TestErrors != 0) ProbeOK = false;
  return true;
}

// Tests one board and shows the status. The return value says whether the test was completed, also
// when something is not ok, and TestAll stops at the first false. A failed initialization or a
// refused shielding request returns before any test and without the reset at the end.
bool DoTestAll(bool all) {
  TermIO::WriteLn();
  if (!PrepareQor9()) return false;
  if (!Q9TestProbe::RequestRemoveAndShield(true, all)) return false;
  Q9TestGraphics::Shutdown();
  TermIO::ClearScreen();
  char name[160] = "";
  // With all set the name leaves out the probe, since the status then covers every probe of the
  // board.
  AppendAmplName(name, true, !all);
  char line[200] = "Testing the ";
  Strings::Concat(line, Strings::CStr::Z(name));
  Strings::Concat(line, " ...");
  NotebookLine(line);
  int32_t connectionErrors = 0;
  const bool ok = TestOneBoard(all, connectionErrors);
  Mouse::SetArrowCursor();
  if (ok) {
    TermIO::WriteLn();
    char report[640] = "Status of ";
    Strings::Concat(report, Strings::CStr::Z(name));
    Strings::Concat(report, ":");
    Strings::Concat(report, Alert::LF);
    WriteStatus(report, "    Amplifier:  ", AmplifierOK);
    Strings::Concat(report, Alert::LF);
    WriteStatus(report, "    Probe:  ", ProbeOK);
    const bool quadro = IsQuadro();
    if (!quadro) {
      Strings::Concat(report, Alert::LF);
      WriteStatus(report, "    Connections:  ", ExternalOK);
    }
    // A four-board unit skips the external connection tests, so ExternalOK neither appears in its
    // report nor counts here.
    if (AmplifierOK && ProbeOK && (quadro || ExternalOK)) {
      Alert::Choice(report, "", "", "Ok", 3);
    } else {
      Strings::Concat(report, Alert::LF);
      Strings::Concat(report, "Please, print now the protocol file(s), then ");
      Strings::Concat(report, "contact KDRL or its local representative.");
      Strings::Concat(report, Alert::LF);
      Strings::Concat(report, "Phone and fax: see the documentation that came with the amplifier.");
      Alert::Choice(report, "", "", "Ok", 3);
      WriteSomeProtocolFiles(all);
      UpdateAll();
      if (Alert::YesNo("Do you want to print it now?", true)) DoPrintProtocolFile();
    }
  } else {
    NotebookLine("   ... Aborted.");
  }
  ResetQor9(true);
  return ok;
}

void TestAll() {
  ClearRunControl();
  const int32_t board = Board(), position = Position();
  const bool background = Qor9Base::BackgroundEnabled;
  bool all = false;
  // Returns before anything has been changed, so there is nothing to restore.
  if (!AllSelector("Test", "4 min", all)) return;
  Qor9Base::BackgroundEnabled = false;
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  // The loop below moves from board to board, while DoTestAll goes through the selector positions
  // of each board itself. It ends after the last board or when a test is aborted.
  if (all && HasSelector()) Q9Panel::SetSelector(1);
  while (DoTestAll(all) && all && Board() + 1 < Q9Base::Q9Boards) SetQorBoard(Board() + 1);
  if (board != Board() && board < Q9Base::Q9Boards) SetQorBoard(board);
  if (position != Position()) Q9Panel::SetSelector(position);
  Qor9Base::BackgroundEnabled = background;
  UpdateAll();
  Q9Tester::SetEnd(saved);
  Resync();
  Mouse::SetArrowCursor();
}

// Builds the default protocol name of the active position. With folder "/cal/", board index 0 and
// position 2 an Qor9N unit with a selector gives "/cal/Selftest-1_2.txt"; without boards and
// selector it is "/cal/Selftest.txt". If no folder is set yet, that of the loaded scale file is
// used and kept.
void GetProtocolName(Strings::Str name) {
  if (ProtocolPath[0] == 0 && Q9Init::ScaleFileLoaded) FolderOf(Strings::CStr::Z(Q9Init::ScaleFileName), ProtocolPath);
  Strings::Assign(name, Strings::CStr::Z(ProtocolPath));
  Strings::Concat(name, "Selftest");
  if (Q9Base::IsQor9N) {
    Strings::Concat(name, "-");
    Decode::Integer(Board() + 1, name, 0);
  }
  if (HasSelector()) {
    Strings::Concat(name, "_");
    Decode::Integer(Position(), name, 0);
  }
  Strings::Concat(name, ".txt");
}

void ExtractProtocolPath(Strings::CStr fileName) { FolderOf(fileName, ProtocolPath); }

// Writes the active position or, with all, every selector position of the board from the active
// one upward, so the caller has to start at position 1. With all the given name is ignored and
// each position gets its default name. A position that was not tested is reported and does not
// count as a failure; a file that cannot be written ends the loop.
bool WriteOneProtocolFile(Strings::CStr fileName, bool all) {
  char name[256] = "";
  Strings::Assign(name, fileName);
  for (;;) {
    if (all) GetProtocolName(name);
    if (!Q9TestUt::SetResultsPointers(Board(), Position(), MuxTest, Results, HFResults)) return false;
    if (Results->tested) {
      if (!Q9Protocol::WriteProtocol(Strings::CStr::Z(name), *MuxTest, *Results, false, true, false, false, false,
                                     0)) {
        // The report went to the Notebook only; an earlier file of the name
        // is kept as it was.
        Alert::IOError(Strings::CStr::Of("Error writing protocol file \"" + std::string(name) + "\""));
        return false;
      }
    } else {
      char text[160] = "Amplifier ";
      Strings::Concat(text, Strings::CStr::Z(Q9Base::Title));
      if (Q9Base::IsQor9N) {
        Strings::Concat(text, "-");
        Decode::Integer(Board() + 1, text, 0);
      }
      if (HasSelector()) {
        Strings::Concat(text, "_");
        Decode::Integer(Position(), text, 0);
      }
      Strings::Concat(text, " was not tested.");
      TermIO::WriteAlertLine(text);
      // In a run over all positions the notebook line is enough; an alert for each untested probe
      // would stop the run every time.
      if (!all) Alert::OK(text);
    }
    if (!all || !HasSelector() || Position() >= Q9Base::MaxSelectors) return true;
    Q9Panel::SetSelector(Position() + 1);
  }
}

// With all the operator picks a folder and the names are generated; otherwise one file name is
// picked, and its folder is remembered for later. Afterwards the board and selector that were
// active are selected again, also when the dialog was cancelled.
void WriteSomeProtocolFiles(bool all) {
  const int32_t board = Board(), position = Position();
  bool chosen = false;
  char name[256] = "";
  if (all) {
    SetQorBoard(0);
    if (HasSelector()) Q9Panel::SetSelector(1);
    Strings::Assign(name, Strings::CStr::Z(ProtocolPath));
    chosen = Chosen(name, "*.TXT", FileSelect::kFolder, "Path for Protocol files to write:");
    if (chosen) {
      Strings::Assign(ProtocolPath, Strings::CStr::Z(name));
      const int32_t n = Strings::Length(ProtocolPath);
      // GetProtocolName joins folder and file name without a separator of its own, so the folder
      // has to end with one. An empty folder stays empty.
      if (n > 0 && ProtocolPath[n - 1] != '/') Strings::Concat(ProtocolPath, "/");
    }
  } else {
    GetProtocolName(name);
    chosen = Chosen(name, "*.TXT", FileSelect::kSave, "Protocol file to write:");
    if (chosen) ExtractProtocolPath(Strings::CStr::Z(name));
  }
  if (chosen) {
    (void)WriteOneProtocolFile(Strings::CStr::Z(name), all);  // a file it could not write is said in its own alert
    while (all && Board() + 1 < Q9Base::Q9Boards) {
      SetQorBoard(Board() + 1);
      if (HasSelector()) Q9Panel::SetSelector(1);
      (void)WriteOneProtocolFile(Strings::CStr::Z(name), all);  // a file it could not write is said in its own alert
    }
  }
  if (board != Board() && board < Q9Base::Q9Boards) SetQorBoard(board);
  if (position != Position()) Q9Panel::SetSelector(position);
}

void WriteAllProtocolFiles() {
  ClearRunControl();
  bool all = false;
  // A single amplifier without a selector has just one protocol, so no question is asked and all
  // stays false.
  if (Q9Base::IsQor9N || HasSelector()) {
    Alert::Beep();
    const int32_t answer =
        Alert::Choice("Write protocol(s) of all or active amplifier/probe only:", "Cancel", "Active Only", "All", 3);
    if (answer != 2 && answer != 3) return;
    all = answer == 3;
  }
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  WriteSomeProtocolFiles(all);
  Q9Tester::SetEnd(saved);
}

// Starts at the first probe whatever was active, and prints the files of all probes of the active
// board. The operator picks the first file; the following ones take their default names. Printing
// stops at the first file that fails, and the old selector position is then restored.
void DoPrintProtocolFile() {
  const int32_t position = Position();
  if (HasSelector()) Q9Panel::SetSelector(1);
  char name[256] = "";
  GetProtocolName(name);
  if (Chosen(name, "*.TXT", FileSelect::kOpen, "Protocol file to print:") &&
      Q9TestUt::SetResultsPointers(Board(), Position(), MuxTest, Results, HFResults)) {
    bool printed = Q9TestUt::PrintProtocolFile(Strings::CStr::Z(name));
    while (printed && HasSelector() && Position() < Q9Base::MaxSelectors) {
      Q9Panel::SetSelector(Position() + 1);
      if (!Q9TestUt::SetResultsPointers(Board(), Position(), MuxTest, Results, HFResults)) break;
      GetProtocolName(name);
      printed = Q9TestUt::PrintProtocolFile(Strings::CStr::Z(name));
    }
  }
  if (position != Position()) Q9Panel::SetSelector(position);
}

void PrintProtocolFile() {
  ClearRunControl();
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  DoPrintProtocolFile();
  Q9Tester::SetEnd(saved);
}

// ---- life cycle ----

void Shutdown() {
  // Must come first, because InitModule sets Menu to 0 without deleting the menu behind it.
  if (Menu != 0) ModMenus::DeleteMenu(Menu);
  InitModule();
}

void InitTesterModules() {
  InitModule();
  Q9Tester::InitAllModules();
  Mdk88Tools::InitModule();
}

void ShutdownTesterModules() {
  // The menu goes first, so none of its commands can be started while the modules they use are
  // being shut down.
  Shutdown();
  Q9CalHF::Shutdown();
  Q9TestGraphics::Shutdown();
  Q9TestUt::Shutdown();
}

void ModuleInit() {
  // Makes repeated calls harmless. The mark is set before the other modules are initialized, so a
  // call that comes back here from one of them returns at once. InitTesterModules has no such
  // guard and resets the state each time.
  if (gInitialized) return;
  gInitialized = true;
  Q9AutoCal::ModuleInit();
  Q9Tester::ModuleInit();
  Q9TestUt::ModuleInit();
  Q9TestProbe::ModuleInit();
  Q9TestGraphics::ModuleInit();
  Q9MakeAuto::ModuleInit();
  Protocol::ModuleInit();
  Mdk88Tools::ModuleInit();
  InitModule();
}

}  // namespace Q9CalibMenu
