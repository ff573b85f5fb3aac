// ProtFill: every popup list of the Protocol Editor, the insert catalogue
// and the IF lists, and the four refreshes of the lists that mirror the
// template pool, the protocol pool and the configuration's names.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/WindowTargets.h"
#include "analysis/OnlineBase.h"
#include "protocols/editor/ProtDialog.h"
#include "electrochem/scan/SECMProcs.h"
#include "hooks/MethodCalls.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ProtFill {

// Entry positions counted from 1, with 0 for an entry not yet added. AppendInsertList sets them
// and UpdateEventList uses them to enable entries. One set serves both insert lists, which works
// only because both have a single title line and the same order.
int32_t TestpulseListItem = 0, AmplifierListItem = 0, LockInListItem = 0, SECM_ListItem = 0, PhotometryListItem = 0,
        PallixListItem = 0;

namespace {

using namespace DialogTypes;

DialogRecord& D() { return ProtDialog::Dialog; }

// Checks the kind before reading the list part, and gives 0 for a missing item or one that is not
// a list. The refreshes below rely on this to tell whether a list has been built.
int32_t EntryCount(int32_t item) {
  const DialogItem* it = ItemOf(D(), item);
  if (it == nullptr || (it->kind != KindList && it->kind != KindFramedList)) return 0;
  return it->part.list.entryCount;
}

void Add(int32_t item, const std::string& text) { AddListItem(item, Strings::CStr::Of(text)); }

// Starts the list and appends the entries in order. Further Add or Numbered calls may follow to
// extend it.
void List(int32_t item, std::initializer_list<const char*> entries) {
  CreateMenuList(item);
  for (const char* e : entries) Add(item, e);
}

// "<prefix>n" for n = first .. last.
void Numbered(int32_t item, const char* prefix, int32_t first, int32_t last) {
  // Both ends are included: 0 to 15 gives 16 entries. If last is below first nothing is added, so
  // a configured count of 0 is harmless.
  for (int32_t n = first; n <= last; ++n) Add(item, prefix + std::to_string(n));
}

// Reads at most 31 characters, so a name that fills its field without a terminator is cut and not
// overrun.
std::string Name32(const char* text) { return std::string(text, strnlen(text, 31)); }

void ValueNames(int32_t item) {
  // The count comes from the settings, so it is clamped to keep the index within the user values;
  // a negative count adds no names.
  const int32_t n = std::clamp<int32_t>(Setup::Settings.ShownListValues, 0, Setup::UserValues);
  for (int32_t i = 0; i < n; ++i) Add(item, Name32(Setup::Settings.ValueName[i]));
}

const char* UserParamName(int32_t i) {
  // The first nine names are in an array and the tenth is in a field of its own, so index 9 goes
  // to UserParam10.
  return i < 9 ? Setup::Settings.UserParam[i].Name : Setup::Settings.UserParam10.Name;
}

void ParamNames(int32_t item) {
  // The loop includes its limit, because MaxParamsM1 gives the last index and not the count.
  for (int32_t i = 0; i <= Amplifier::MaxParamsM1(); ++i) {
    char name[32] = {};
    Amplifier::ParamMenuName(i, name);
    Add(item, Name32(name));
  }
}

// The place in the table counts: an entry's position plus 1 is its menu value, while kind is the
// event it creates. The leading blanks of a text set it off from its heading.
struct CatalogueEntry {
  const char* text;
  uint8_t kind;  // Invalid (50) for a heading
};

// Also the answer of SelectionToEvent for a value outside the catalogue, so callers handle
// headings and bad values alike.
constexpr uint8_t kInvalid = 50;

// Values 1 to 55.
constexpr CatalogueEntry kCatalogue[] = {
    {"Protocol Sequence", kInvalid},
    {"   Break", 7},
    {"   Chain Protocol", 38},
    {"   Clear Key", 8},
    {"   Goto", 12},
    {"   Goto_Mark", 13},
    {"   IF...Then", 14},
    {"   ElseIf...Then", 15},
    {"   Else", 16},
    {"   Launch", 41},
    {"   Macro Command", 18},
    {"   Repeat", 23},
    {"   Switch Window", 31},
    {"   Wait", 33},
    {"Acquisition", kInvalid},
    {"   Acquire Each Sweep", 3},
    {"   Acquire Properties", 1},
    {"   Acquire Series", 2},
    {"   Set Sweep Label", 29},
    {"   Test Dovur", 32},
    {"Hardware", kInvalid},
    {"   Amplifier", 4},
    {"   Serial Output", 24},
    {"   Set DAC", 25},
    {"   Set Digital Bit", 26},
    {"   Set Digital Word", 27},
    {"   Set Solution Changer", 49},
    {"Data/Display", kInvalid},
    {"   Analysis", 19},
    {"   Digital Filters", 9},
    {"   Display Properties", 10},
    {"   Export", 42},
    {"   File Operation", 11},
    {"   Replay", 39},
    {"   Trace Buffer", 37},
    {"Value/Parameter", kInvalid},
    {"   PGF Parameters", 20},
    {"   Set Solutions", 28},
    {"   Set Value", 30},
    {"Messages", kInvalid},
    {"   Annotation", 5},
    {"   Beep", 6},
    {"   Write Icon Value", 34},
    {"Extensions", kInvalid},
    {"   LockIn", 17},
    {"   Mirelt", 40},
    {"   Photometry", 21},
    {"   Pallix", 22},
    {"E-Chem Methods", kInvalid},
    {"   Cyclic Voltammetry", 45},
    {"   Impedance Spectroscopy", 46},
    {"   Open Circuit Potential", 44},
    {"   Square Wave Voltammetry", 43},
    {"   Thales Impedance Spectroscopy", 47},
    {"   Thales Remote Control", 48},
};
// Several functions below use catalogue values as plain numbers (20, 22, 45 to 48, 49 and 54).
// This check catches a changed count but not a changed order, so moving an entry means adapting
// those numbers too.
static_assert(std::size(kCatalogue) == 55, "the catalogue has 55 values after its title");

// Makes the two pool refreshes wait while a protocol runs or data are being acquired.
bool Running() { return StimBase::State.ProtocolRunning || StimBase::State.Acquiring; }

}  // namespace

void CreateMenuList(int32_t item) { ModDialogUt::CreateMenuList(D(), item, ""); }

void AddListItem(int32_t item, Strings::CStr text) { ModDialogUt::AddListItem(D(), item, text); }

// ---- the insert catalogue ----
void AppendInsertList(int32_t item) {
  for (int32_t value = 1; value <= 48; ++value) {
    Add(item, kCatalogue[value - 1].text);
    // The count just after adding is the position of the new entry. With the title line in front,
    // value 20 ends up as entry 21, which is why the positions are read here and not assumed.
    const int32_t count = EntryCount(item);
    switch (value) {
      case 20: TestpulseListItem = count; break;
      case 22: AmplifierListItem = count; break;
      case 45: LockInListItem = count; break;
      case 46: SECM_ListItem = count; break;
      case 47: PhotometryListItem = count; break;
      case 48: PallixListItem = count; break;
      default: break;
    }
  }
  // The chart edition gets no electrochemistry section. This and the Thales entries come last, so
  // leaving them out does not move the remembered positions.
  if (StimBase::ProgramKind == StimBase::KindChart) return;
  for (int32_t value = 49; value <= 53; ++value) Add(item, kCatalogue[value - 1].text);
  if (MethodCalls::Thales_Method::IsUsingThales()) {
    for (int32_t value = 54; value <= 55; ++value) Add(item, kCatalogue[value - 1].text);
  }
}

uint8_t SelectionToEvent(int32_t selection) {
  // Only the low byte holds the catalogue value. Selection 22 gives kind 4, the amplifier; 21 is
  // the heading above it and gives kInvalid; 0 is outside the table and also gives kInvalid.
  const int32_t value = selection & 0xFF;
  if (value < 1 || value > 55) return kInvalid;
  return kCatalogue[value - 1].kind;
}

void UpdateEventList(int32_t item) {
  // Nothing to do before CreateMenuLists has filled the list.
  if (EntryCount(item) == 0) return;
  // Position 0 means the entry was never added, so it is skipped.
  auto enable = [item](int32_t entry, bool on) {
    if (entry > 0) ModDialogUt::EnableItemInList(D(), item, static_cast<int16_t>(entry), on);
  };
  const uint8_t edition = StimBase::ProgramKind;
  // The edition is compared by its number: the amplifier entry is allowed up to 2, the next one
  // only up to 1.
  enable(AmplifierListItem, edition <= 2);
  enable(TestpulseListItem, edition <= 1);
  enable(LockInListItem, Setup::Settings.LockInOn);
  enable(SECM_ListItem, Setup::Settings.SECM);
  if (PhotometryListItem > 0) {
    // This text stays, with the entry disabled, when neither device is configured. As in
    // PaneTitle, imaging takes precedence over photometry.
    const char* text = "   Photometry/Imaging";
    bool on = false;
    if (Setup::Settings.ImagingKind > 0) {
      text = "   Imaging";
      on = true;
    } else if (Setup::Settings.PhotoKind != 0) {
      text = "   Photometry";
      on = true;
    }
    ModDialogUt::ChangeListText(D(), item, static_cast<int16_t>(PhotometryListItem), Strings::CStr::Z(text));
    enable(PhotometryListItem, on);
  }
  enable(PallixListItem, Setup::Settings.Pallix);
}

void UpdateEventLists() {
  UpdateEventList(kInsertBefore);
  UpdateEventList(kInsertAfter);
}

// ---- the IF lists ----
int32_t MaxIfChanM1() { return std::max<int32_t>(Amplifier::MaxParamsM1(), Setup::Settings.ShownListValues - 1); }

// The entries of the right list count from 0, and its shorter form has TRUE at 6 and FALSE at 7.
// In the extended list twelve more sources stand in place of "Number", which puts them at 17 and
// 18. Events store the extended numbers, so only these two need translating; entry 5 passes
// through and means "Number" on the right but "Key" on the left.
uint8_t RightSourceOfEntry(uint8_t entry) {
  if (entry == 6) return 17;
  if (entry == 7) return 18;
  return entry;
}

// The reverse of RightSourceOfEntry for every entry of the right list, used to find the entry for
// a stored source. The two must be changed together, along with the entries in CreateIfList.
uint8_t EntryOfRightSource(uint8_t source) {
  if (source == 17) return 6;
  if (source == 18) return 7;
  return source;
}

void CreateIfList(int32_t sourceItem, int32_t channelItem, bool extended) {
  List(sourceItem, {"ADC", "Digital In", "Parameter", "Analysis", "Value"});
  // Adding or removing a source here moves TRUE and FALSE, and with them the 17 and 18 in the two
  // translations above.
  if (extended) {
    for (const char* e : {"Key", "Icon Value", "Repeat Count", "Sweep Count", "Last Sweep", "Sweep Aborted",
                          "Selection Failed", "Break Alert", "Batch Comm.", "Serial Comm.", "Series Name",
                          "Overflow"}) {
      Add(sourceItem, e);
    }
  } else {
    Add(sourceItem, "Number");
  }
  Add(sourceItem, "TRUE");
  Add(sourceItem, "FALSE");
  CreateMenuList(channelItem);
  // One channel list serves all sources, so it is as long as the larger of the parameters and the
  // shown values. The limit is an index and is included: with a last parameter index of 40 and 32
  // shown values, 41 channels are added. Labels count from 1.
  for (int32_t i = 0; i <= MaxIfChanM1(); ++i) Add(channelItem, "Channel " + std::to_string(i + 1) + "    ");
  // Both calls of this function build this list, each time with the same content.
  List(kIfCOp, {"contains", "contains not"});
  // The editor re-checks the source of the first condition it shows: the
  // list's own value starts as -1, which no source equals.
  if (DialogItem* it = ItemOf(D(), sourceItem)) {
    const int32_t none = -1;
    // The own value is raw storage, so the number is copied in as bytes.
    std::memcpy(it->ownValue, &none, sizeof none);
  }
}

// ---- every list of the window ----
void CreateMenuLists() {
  // The edition and the settings are read at this moment; a later change in boards, probes or
  // traces shows up in the lists only when they are built again.
  const uint8_t edition = StimBase::ProgramKind;
  const Setup::SettingsRecord& s = Setup::Settings;
  // 1. The catalogue.
  List(kInsertAfter, {"Insert After"});
  // Has to follow the title, since the remembered positions count that line as well.
  AppendInsertList(kInsertAfter);
  List(kInsertBefore, {"Insert Before"});
  AppendInsertList(kInsertBefore);
  // 2.
  List(kSweepLblPos, {"Set in Next Sweep", "Set in Selected Sweep"});
  List(kWaitType, {"Absolute", "Relative", "Resume Icon", "Key", "Comment Alert"});
  // 3. The amplifier lists by edition.
  if (edition == StimBase::KindPotentiostat) {
    List(kAmplMode, {"Standby", "OCP", "Potentiostatic", "Galvanostatic"});
    List(kAmplBoard, {"Amplifier-1", "Amplifier-2"});
  } else if (edition <= 1) {
    // The mode list depends on the active amplifier: with 0 there are just the two clamp modes,
    // otherwise the recording configurations.
    if (s.ActiveAmpl == 0) {
      List(kAmplMode, {"C-Clamp", "V-Clamp"});
    } else {
      List(kAmplMode, {"In Out", "On Cell", "Out Out", "Whole Cell"});
      // Added at the end so that the four modes before it keep their positions whether or not it
      // is allowed.
      if (Amplifier::AllowCCMode()) Add(kAmplMode, "C-Clamp");
    }
    List(kAmplDoAmpl, {"Keep Amplifier", "Set Amplifier"});
    if (s.Probes > 0) Add(kAmplDoAmpl, "For all Active");
    CreateMenuList(kAmplBoard);
    Numbered(kAmplBoard, "Amplifier ", 1, s.AmplBoards);
    // The position lists are built only if there is more than one probe to choose from.
    if (s.Probes > 1) {
      List(kAmplPPosSet, {"Keep Position", "Set Probe", "Set Position", "Set Next Position"});
      CreateMenuList(kAmplPPos);
      Numbered(kAmplPPos, "", 1, s.Probes);
    }
  }
  // 4.
  List(kAmplAFilter, {"Auto Filter: keep", "Auto Filter: ON", "Auto Filters: OFF"});
  List(kRepeatMode, {"Repeat Counts", "Repeat Indefinite"});
  List(kBreakType, {"End Protocol", "End Repeat", "End If"});
  // 5.
  CreateIfList(kIfLSource, kIfLChannel, true);
  // The right side gets the short form, whose entries must pass through RightSourceOfEntry to
  // become sources.
  CreateIfList(kIfRSource, kIfRChannel, false);
  // 6.
  CreateMenuList(kDigChannel);
  Numbered(kDigChannel, "Dig-", 0, 15);
  List(kIfOp, {">", "<", "ABS >", "ABS <", "=", "<>", "MOD", "invalid"});
  List(kLWrite, {"Write to Notebook: keep", "Write to Notebook: ON", "Write to Notebook: OFF"});
  List(kSetOvlSweep, {"Overlay Sweeps: keep", "Overlay Sweeps: ON", "Overlay Sweeps: OFF"});
  List(kSetOvlSeries, {"Overlay Series: keep", "Overlay Series: ON", "Overlay Series: OFF"});
  List(kSetOSubZero, {"Subtract Zero: keep", "Subtract Zero: ON", "Subtract Zero: OFF"});
  List(kSetOSubLeak, {"Subtract Leaks: keep", "Subtract Leaks: ON", "Subtract Leaks: OFF"});
  List(kSetOShowLeak, {"Show Leaks: keep", "Show Leaks: ON", "Show Leaks: OFF"});
  List(kSetOInfo, {"Show Tree Info: keep", "Show Tree Info: ON", "Show Tree Info: OFF"});
  List(kStoreData, {"Store Data: keep", "Store Data: ON", "Store Data: OFF"});
  List(kStoreBreak, {"Save after Break: keep", "Save after Break: ON", "Save after Break: OFF"});
  // 7.
  List(kSetDacOperation,
       {"=", "increase by", "multiply by", "modulo", "keep", "= item", "inc by item", "dec by item", "mul by item",
        "div by item", "= param", "inc by param", "dec by param", "mul by param", "div by param", "= value",
        "inc by value", "dec by value", "mul by value", "div by value", "= analysis", "inc by analysis",
        "dec by analysis", "mul by analysis", "div by analysis", "= equation", "= input", "= batch comm. value"});
  CreateMenuList(kDacValue);
  ValueNames(kDacValue);
  CreateMenuList(kDacParam);
  ParamNames(kDacParam);
  CreateMenuList(kDacAnalysis);
  Numbered(kDacAnalysis, "Analysis-", 1, 32);
  CreateMenuList(kValIndex);
  // The order matters to UpdateValueList, which rewrites entries 1 to 10. The separator is entry
  // 11, so the value names start at 12.
  for (int32_t i = 0; i < 10; ++i) Add(kValIndex, Name32(UserParamName(i)));
  Add(kValIndex, "-");
  ValueNames(kValIndex);
  CreateMenuList(kValParam);
  ParamNames(kValParam);
  // Not interchangeable with the operations of kSetDacOperation: this list also has "decrease by"
  // and "devide by", so "= item" is at index 7 here and at 5 there.
  List(kValOperation,
       {"=", "increase by", "decrease by", "multiply by", "devide by", "modulo", "keep", "= item", "inc by item",
        "dec by item", "mul by item", "div by item", "= param", "inc by param", "dec by param", "mul by param",
        "div by param", "= value", "inc by value", "dec by value", "mul by value", "div by value", "= analysis",
        "inc by analysis", "dec by analysis", "mul by analysis", "div by analysis", "= equation", "= input",
        "= batch comm. value"});
  CreateMenuList(kValValue);
  ValueNames(kValValue);
  CreateMenuList(kValAnalysis);
  Numbered(kValAnalysis, "Analysis-", 1, 32);
  List(kValTargetOp, {"don't copy", "copy to item", "add to item ", "multiply to item"});
  // 8.
  List(kWriteIconText, {"Icon Value", "Icon Text"});
  List(kAnalysisMode, {"Analysis: Keep", "Analysis: Use Given Method", "Analysis: Use Selected Method",
                       "Analysis: Auto Stim Control - Pool"});
  if (OnlineBase::UseAssignedPool) Add(kAnalysisMode, "Analysis: Auto Stim Control - Assigned");
  // Follows an optional entry, so it is the fifth or the sixth depending on UseAssignedPool; its
  // position alone does not identify it.
  Add(kAnalysisMode, "Analysis: No Analysis");
  List(kAnalysisWipe, {"No Wipe", "Wipe All Graphs"});
  // Two fixed entries come first, so graph n is entry n + 2.
  Numbered(kAnalysisWipe, "Wipe Graph ", 1, 16);
  CreateMenuList(kSolAmpl);
  Numbered(kSolAmpl, "Target Amplifier ", 1, s.AmplBoards);
  CreateMenuList(kPgfIndex1);
  // Placeholders until UpdatePgfParamList puts in the names of the pool; it needs all ten to be
  // present.
  Numbered(kPgfIndex1, "PgfParameter-", 1, 10);
  List(kPgfOperation, {"=", "increase by", "decrease by", "multiply by", "divide by", "= value", "inc by value",
                       "dec by value", "mul by value", "div by value"});
  CreateMenuList(kPgfIndex2);
  ValueNames(kPgfIndex2);
  // 9.
  if (AlternateDigFilter()) {
    CreateMenuList(kFilterSelect);
    TraceBuffer::AppendTraceMenuList(D(), kFilterSelect, true, "");
  }
  // 10.
  CreateMenuList(kTBufSource);
  Numbered(kTBufSource, "Source Trace-", 1, s.ShownTraces);
  Add(kTBufSource, "-");
  // The buffers come after the traces and a separator, so their positions depend on the setting:
  // with 8 traces shown, the separator is entry 9 and the first buffer is entry 10.
  Numbered(kTBufSource, "Source Buffer-", 1, 4);
  CreateMenuList(kTBufTarget);
  Numbered(kTBufTarget, "Buffer-", 1, 4);
  List(kTBufOperation, {"no operation", "add to", "subtract from", "accumulate in", "deaccumulate from"});
  List(kTBufReplace, {"no replace"});
  Numbered(kTBufReplace, "Replace Trace-", 1, s.ShownTraces);
  List(kTBufScale, {"no operation", "Scale", "Equation"});
  List(kTBufSclTarget, {"Trace", "Buffer"});
  List(kReplayTarget, {"Nothing", "Root", "Group", "Series", "Sweep", "Trace"});
  List(kReplaySister,
       {"Select Last", "Select Present", "Select Next", "Replay Last", "Replay Present", "Replay Next"});
  // 11. The pool lists; the real names arrive with the refreshes.
  List(kPGFList, {"Select PGF-Template"});
  // With the title this makes 33 entries, the least that UpdatePgfList accepts. The index entry
  // comes after them and is not touched by the refresh.
  Numbered(kPGFList, "pgf-", 1, 32);
  Add(kPGFList, "-");
  Add(kPGFList, "Select by index");
  List(kChainList, {"Select Protocol:"});
  // Built like the PGF list, with entry n + 1 for protocol n, as UpdateProtocolList expects.
  Numbered(kChainList, "Protocol-", 1, 32);
  Add(kChainList, "-");
  Add(kChainList, "Select by index");
  // 12.
  List(kRelPos, {"Absolute Position", "Relative Position"});
  List(kChangerSolution, {"Off"});
  Numbered(kChangerSolution, "Solution-", 1, 16);
  List(kPallixBinning, {"1 x 1", "2 x 2"});
  List(kPallixFormat, {"TIFF", "JPG", "BMP", "PNG"});
  List(kPallixAction, {"No Action", "Take Snapshot", "Start Live", "Stop Live", "Start Triggered Snapshot",
                       "Stop Triggered Snapshot", "Start Video", "Stop Video"});
  // 13.
  CreateMethodLists(D(), kFirstMethodItem);
  CreateMenuList(kScan);
  SECMProcs::SECM_AddScanList(D(), kScan);
  DialogUt::DacList(D(), kDACChannel, false, false, false, false, false);
  WindowTargets::CreateMenuList(D(), kSwitchW);
  // Both window lists are filled by the same routine, so they offer the same windows.
  WindowTargets::CreateMenuList(D(), kWindowSwitch);
}

// ---- refreshes ----
void UpdatePgfList() {
  // Leaves the list alone during a run or when it has not been built; the names then stay as they
  // were until the next call.
  if (Running() || EntryCount(kPGFList) < 33) return;
  for (int32_t n = 1; n <= 32; ++n) {
    const StimulationRecord* sequence = PgfDialog::GetIndexedSequence(n);
    // The title takes entry 1, so sequence n is entry n + 1: the first is 2 and the last is 33.
    const int16_t entry = static_cast<int16_t>(n + 1);
    if (sequence != nullptr) {
      ModDialogUt::ChangeListText(D(), kPGFList, entry, Strings::CStr::Of(Name32(sequence->EntryName)));
    } else {
      // A slot without a sequence gets its placeholder back, so the name of a removed one does not
      // linger, and the entry is disabled below.
      ModDialogUt::ChangeListText(D(), kPGFList, entry, Strings::CStr::Of("pgf-" + std::to_string(n)));
    }
    ModDialogUt::EnableItemInList(D(), kPGFList, entry, sequence != nullptr);
  }
}

void UpdateProtocolList() {
  if (Running() || EntryCount(kChainList) < 33) return;
  // With no pool loaded the count is 0, and all 32 entries turn into disabled placeholders.
  const int32_t count = ProtBase::ProtocolRoot != nullptr ? Tree::Entries(ProtBase::ProtocolRoot) : 0;
  for (int32_t n = 1; n <= 32; ++n) {
    // The tree is asked only for entries it has. Protocols beyond the 32nd get no line of their
    // own.
    const auto* protocol =
        n <= count ? static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n)) : nullptr;
    const int16_t entry = static_cast<int16_t>(n + 1);
    if (protocol != nullptr) {
      ModDialogUt::ChangeListText(D(), kChainList, entry,
                                  Strings::CStr::Of(std::string(protocol->Name, strnlen(protocol->Name, 31))));
    } else {
      ModDialogUt::ChangeListText(D(), kChainList, entry, Strings::CStr::Of("Protocol-" + std::to_string(n)));
    }
    ModDialogUt::EnableItemInList(D(), kChainList, entry, protocol != nullptr);
  }
}

void UpdatePgfParamList() {
  // Without a pool the present texts stay, unlike in the protocol list, which goes back to
  // placeholders.
  if (PgfBase::PgfPoolRoot == nullptr || EntryCount(kPgfIndex1) < 10) return;
  for (int32_t i = 0; i < 10; ++i) {
    // This list has no title, so parameter i is entry i + 1.
    ModDialogUt::ChangeListText(D(), kPgfIndex1, static_cast<int16_t>(i + 1),
                                Strings::CStr::Of(Name32(PgfBase::PgfPoolRoot->ParamNames[i])));
  }
  // The texts can be changed while the window is closed, but a redraw makes sense only when it is
  // open.
  if (D().open) ModDialog::UpdateItem(D(), kPgfIndex1);
}

void UpdateValueList() {
  if (EntryCount(kValIndex) < 10) return;
  for (int32_t i = 0; i < 10; ++i) {
    // Renews the ten parameter names only. The separator and the value names after them keep the
    // texts given by CreateMenuLists.
    ModDialogUt::ChangeListText(D(), kValIndex, static_cast<int16_t>(i + 1),
                                Strings::CStr::Of(Name32(UserParamName(i))));
  }
  if (D().open) ModDialog::UpdateItem(D(), kValIndex);
}

}  // namespace ProtFill
