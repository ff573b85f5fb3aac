// OnlineScale: see OnlineScale.h.
#include "analysis/OnlineScale.h"

#include <cstring>

#include "base/Bytes.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/ParametricPlot.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "hooks/OnlineCalls.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineScale {

// Edits the axis scaling, title, normalisation and sorting of one graph through working copies.
// SetScaleProperties picks the graph, loads its fields into the variables below and shows the
// dialog, whose items are bound to those variables; HandleDone copies them back, rescales and
// redraws, while HandleCancel just hides the dialog. InitDialog builds it in a fixed order: layout
// and lists while ModDialog::Initialize runs, then the bindings in FillProcs. TheGraph points into
// a method record, so MethodGoing has to run before that record is freed.
DialogTypes::DialogRecord Dialog{};
OnlineGraphRecord* TheGraph = nullptr;

namespace {

using DialogTypes::DialogItem;
namespace DT = DialogTypes;

bool initialized = false;
// The item numbers used here run up to 44 (the "GridH" label), so a new item with a higher number
// needs a look at this size.
DT::ItemVector Items[46] = {};

// The items' values while the dialog is open; [0] X, [1] Y.
bool unit[2], zeroLine[2], grid[2], includeZero[2], nice[2], centered[2], labels[2];
uint8_t position[2], axisType[2];
int16_t tics[2];
double gridFactor[2];
char header[40];  // the title typed: up to the 32 characters of `Header`
uint8_t normalize;
bool sortValues;

// Registers one item of whatever kind, buttons, lists and check boxes included, not text alone.
void Text(int32_t item, uint8_t kind, const char* name, const char* text, int16_t left, int16_t bottom,
          int16_t width, int16_t height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text), left, bottom,
                             width, height);
}

// Places the X item in the column at 97 and the Y item in the one at 188, both moved right by
// offset. The lists use offset 17 and so start at 114 and 205, in line with the grid factor fields
// that FillDialog places by hand beside their check boxes.
void Pair(int32_t x, int32_t y, uint8_t kind, const char* xName, const char* yName, int16_t offset, int16_t bottom,
          int16_t width) {
  Text(x, kind, xName, "", static_cast<int16_t>(97 + offset), bottom, width, 14);
  Text(y, kind, yName, "", static_cast<int16_t>(188 + offset), bottom, width, 14);
}

// Lays the items out but binds no values; that is left to FillProcs. The row labels carry plain
// numbers, and some of these are used again elsewhere: 12, 22 and 25 in SetScaleProperties, and 4,
// 5, 6 and 9 in MayExecute. Renumbering a label means changing those places too.
void FillDialog() {
  Text(kDone, DT::KindButton, "Done", "Done", 165, 264, 80, 18);
  Text(kCancel, DT::KindButton, "Cancel", "Cancel", 35, 264, 80, 18);
  Text(kHeader, DT::KindEditText, "Header", "", 97, 194, 176, 14);
  Text(4, DT::KindText, "HeaderH", "Header", 6, 195, 85, 16);
  Text(5, DT::KindText, "XMScAx", "X-axis", 97, 17, 85, 14);
  Text(6, DT::KindText, "YMScAx", "Y-axis", 188, 17, 85, 14);
  Pair(kXUnit, kYUnit, DT::KindCheckBox, "XUnit", "YUnit", 0, 33, 14);
  Text(9, DT::KindText, "UnitH", "Unit", 6, 33, 85, 14);
  Pair(kXZeroLine, kYZeroLine, DT::KindCheckBox, "XZLine", "YZLine", 0, 49, 14);
  Text(28, DT::KindText, "ZLineH", "Zero-line", 6, 49, 85, 14);
  Pair(kXLevel, kYLevel, DT::KindList, "XLevel", "YLevel", 17, 65, 68);
  Text(31, DT::KindText, "LevelH", "Position", 6, 65, 85, 14);
  Pair(kXType, kYType, DT::KindList, "XScType", "YScType", 17, 81, 68);
  Text(34, DT::KindText, "ScTypeH", "Mode", 6, 81, 85, 14);
  Pair(kXTics, kYTics, DT::KindDrag, "XTicNr", "YTicNr", 17, 97, 21);
  // The value type given to a drag field has to match the variable that FillProcs binds to it:
  // tics is int16_t, hence ValueInt16.
  for (int32_t item : {kXTics, kYTics}) {
    ModDialogUt::FillDragField(Dialog, item, "", 1, DT::ValueInt16, 3, 0, 1, 2, 100, 1, false, 0);
  }
  Text(39, DT::KindText, "TicH", "Tics", 6, 97, 85, 14);
  Text(kXGrid, DT::KindCheckBox, "XGrid", "", 97, 113, 14, 14);
  Text(kYGrid, DT::KindCheckBox, "YGrid", "", 188, 113, 14, 14);
  Text(kXGridFactor, DT::KindDrag, "XGridFac", "", 114, 113, 68, 14);
  Text(kYGridFactor, DT::KindDrag, "YGridFac", "", 205, 113, 68, 14);
  // gridFactor is a double, hence ValueReal; the binding goes through void*, so the compiler would
  // not notice a mismatch.
  for (int32_t item : {kXGridFactor, kYGridFactor}) {
    ModDialogUt::FillDragField(Dialog, item, "", 1, DT::ValueReal, 6, 2, 0.1, 0.01, 100, 1, true, 0);
  }
  Text(44, DT::KindText, "GridH", "Grid, Factor", 6, 113, 85, 14);
  Pair(kXIncludeZero, kYIncludeZero, DT::KindCheckBox, "XIncludeZero", "YIncludeZero", 0, 129, 14);
  Text(25, DT::KindText, "IncludeZeroH", "Include Zero", 6, 129, 85, 14);
  Pair(kXNice, kYNice, DT::KindCheckBox, "XNice", "YNice", 0, 145, 14);
  Text(12, DT::KindText, "NiceH", "Nice Values", 6, 145, 85, 14);
  Pair(kXCentered, kYCentered, DT::KindCheckBox, "XCentered", "YCentered", 0, 161, 14);
  Text(22, DT::KindText, "CenteredH", "Centered", 6, 161, 85, 14);
  Pair(kXLabel, kYLabel, DT::KindCheckBox, "XLabel", "YLabel", 0, 177, 14);
  Text(15, DT::KindText, "LabelH", "Labels", 6, 177, 85, 14);
  Text(kNormalize, DT::KindList, "Normalize", "", 97, 212, 176, 14);
  Text(17, DT::KindText, "NormalizeH", "Normalize", 6, 213, 85, 16);
  Text(kSort, DT::KindCheckBox, "Sort", "", 97, 228, 14, 14);
  Text(19, DT::KindText, "SortH", "Sort", 6, 228, 85, 14);
}

// The order of the entries matters: the choice ends up as a small number in the graph record, so
// inserting an entry in the middle would change what the stored numbers mean.
void List(int32_t item, std::initializer_list<const char*> entries) {
  ModDialogUt::CreateMenuList(Dialog, item, "");
  for (const char* e : entries) ModDialogUt::AddListItem(Dialog, item, Strings::CStr::Z(e));
}

void CreateLists() {
  // The X axis is placed at a height along Y and the Y axis at a place along X, which is why each
  // list names the other axis.
  List(kXLevel, {"Y-min", "Y-zero", "Y-max"});
  List(kYLevel, {"X-min", "X-zero", "X-max"});
  for (int32_t item : {kXType, kYType}) List(item, {"linear", "log", "inverse", "sqrt", "square"});
  List(kNormalize, {"None", "y' = y / max", "y' = ( y - min ) / ( max - min )"});
}

// Sets both flags together, because MayExecute demands both before an item may act.
void Show(int32_t item, bool on) {
  if (DialogItem* it = ItemOf(Dialog, item)) {
    it->visible = on;
    it->enabled = on;
  }
}

// Leaves the item visible, unlike Show, so its value or caption can still be read while it is
// switched off.
void Enable(int32_t item, bool on) {
  if (DialogItem* it = ItemOf(Dialog, item)) it->enabled = on;
}

// Normalised values are ratios and carry no Y unit, so the check box goes away as soon as a
// normalisation is chosen. HandleDone applies the same rule to the record.
void HandleNormalize() { Show(kYUnit, normalize == 0); }

// Axis 0 is X, any other number Y. TheGraph is not tested here, so callers must have set it.
OnlineScalingRecord& Scaling(int32_t axis) { return axis == 0 ? TheGraph->XScaling : TheGraph->YScaling; }

// The analysis may not be changed: its file opens read-only, or the
// program's state holds the analysis read-only.
bool ReadOnly() { return FileIO::OnlineIsReadOnly || StimBase::State.MethodsReadOnly; }

void HandleDone() {
  Dialog.cancelled = false;
  // A read-only analysis keeps its graphs whatever the items show.
  if (TheGraph != nullptr && !ReadOnly()) {
    for (int32_t a = 0; a < 2; ++a) {
      OnlineScalingRecord& s = Scaling(a);
      s.GridFactor = gridFactor[a];
      s.TicCount = tics[a];
      s.TicMode = 0;
      s.AxisPosition = position[a];
      s.AxisType = axisType[a];
      // The record stores the opposite of the check box. For Y a normalisation wins over the box:
      // with normalize 1 and the unit ticked, NoUnit still becomes true, while X follows its box
      // alone.
      s.NoUnit = !unit[a] || (a == 1 && normalize != 0);
      s.NiceValues = nice[a];
      s.Labels = labels[a];
      s.Centered = centered[a];
      s.ZeroLine = zeroLine[a];
      s.Grid = grid[a];
      s.IncludeZero = includeZero[a];
    }
    TheGraph->Normalize = normalize;
    TheGraph->Sort = sortValues;
    // The title fills the whole field when typed that long (no 0 byte then).
    std::memset(TheGraph->Header, 0, sizeof TheGraph->Header);
    std::memcpy(TheGraph->Header, header, strnlen(header, sizeof TheGraph->Header));
    if (OnlineBase::OnlineMethod != nullptr) OnlineBase::OnlineMethod->Expanded = false;
    // The other graphs of the window share the new X axis when so set; the
    // clones of the further amplifiers take the new scaling.
    OnlineCalls::SyncSharedX();
    // The descriptor takes the graph's scaling, but a centred fixed axis
    // keeps the range it was centred to (its typed limits give only the
    // width); the next series centres it again.
    const int32_t g = OnlineBase::ActiveGraphIndex;
    const bool inRange = g >= 0 && g < OnlineGraphs16;
    // Taken before SetGraphScale replaces the limits in the descriptor. For example, a centred
    // axis typed as -10 to 10 that was centred on a mean of 50 stands at 40 to 60 here, and gets
    // these limits back below.
    double limits[4] = {};
    if (inRange) {
      const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
      limits[0] = d.XMin, limits[1] = d.XMax, limits[2] = d.YMin, limits[3] = d.YMax;
    }
    OnlineGraphs::SetGraphScale(g);
    if (inRange) {
      OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
      // Tests the record after the copy back, so a Centered box ticked in this very dialog counts
      // as well. ScaleMode 0 is the fixed range.
      const auto centred = [](const OnlineScalingRecord& s) { return s.ScaleMode == 0 && s.Centered; };
      if (centred(TheGraph->XScaling)) d.XMin = limits[0], d.XMax = limits[1];
      if (centred(TheGraph->YScaling)) d.YMin = limits[2], d.YMax = limits[3];
    }
    // Expanding and redrawing come after the limits are restored, so that the graph is not drawn
    // with the range as typed.
    OnlineCalls::Expand();
    OnlineCalls::RedrawActiveGraph();
  }
  ModDialog::Hide(Dialog);
}

// The working copies are simply left behind; the next SetScaleProperties loads them anew from the
// graph.
void HandleCancel() {
  Dialog.cancelled = true;
  ModDialog::Hide(Dialog);
}

// Closing the window counts as Cancel, so unsaved choices are dropped.
bool CloseProc(int32_t) {
  HandleCancel();
  return true;
}

// 1 redraw; 2 the configured dialog colours, 3 the configured dialog font
// again, each then redrawn.
bool BroadcastCall(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, 0, nullptr); }

// Whether an item may act: shown and enabled, and, for the items that edit
// (the normalisation and the sorting among them), not in a read-only
// analysis.
bool MayExecute(int32_t item) {
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr || !it->visible || !it->enabled) return false;
  // Done, Cancel and these labels change no value, so they pass before the read-only test and
  // without setting the modified flags below.
  if (item == kDone || item == kCancel || item == 4 || item == 5 || item == 6 || item == 9) return true;
  if (ReadOnly()) {
    TermIO::WriteAlertLine("Cannot modify read-only analysis.");
    return false;
  }
  // The quit question and the analysis editor read the program's flag.
  OnlineBase::AnalysisModified = true;
  StimBase::State.MethodsModified = true;
  return true;
}

// Binds each item to the address of its working variable. It has to run after
// ModDialog::Initialize, which creates the items through FillDialog.
void FillProcs() {
  auto bind = [](int32_t item, void* value) { ModDialogUt::FillProcField(Dialog, item, value, nullptr, nullptr); };
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &HandleCancel, nullptr);
  bind(kHeader, header);
  ModDialogUt::FillEdittextField(Dialog, kHeader, header, 33);  // 32 characters and the 0 byte
  // pairs and values run in parallel, 11 rows each: row k of one belongs to row k of the other. A
  // new pair needs a row at the same place in both, and as the values are void*, a swapped row
  // compiles without complaint.
  const int32_t pairs[][2] = {{kXUnit, kYUnit},       {kXZeroLine, kYZeroLine}, {kXLevel, kYLevel},
                              {kXType, kYType},       {kXTics, kYTics},         {kXGrid, kYGrid},
                              {kXGridFactor, kYGridFactor}, {kXIncludeZero, kYIncludeZero},
                              {kXNice, kYNice},       {kXCentered, kYCentered}, {kXLabel, kYLabel}};
  void* values[][2] = {{&unit[0], &unit[1]},         {&zeroLine[0], &zeroLine[1]}, {&position[0], &position[1]},
                       {&axisType[0], &axisType[1]}, {&tics[0], &tics[1]},         {&grid[0], &grid[1]},
                       {&gridFactor[0], &gridFactor[1]}, {&includeZero[0], &includeZero[1]},
                       {&nice[0], &nice[1]},         {&centered[0], &centered[1]}, {&labels[0], &labels[1]}};
  for (size_t k = 0; k < std::size(pairs); ++k) {
    bind(pairs[k][0], values[k][0]);
    bind(pairs[k][1], values[k][1]);
  }
  ModDialogUt::FillProcField(Dialog, kNormalize, &normalize, &HandleNormalize, nullptr);
  bind(kSort, &sortValues);
  // 13 is the Return character and 27 is Escape.
  ModDialogUt::SetCommandKey(Dialog, kDone, DT::KeyCharacter, 13, 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, DT::KeyCharacter, 27, 0, false, true);
  // SetProcs takes the whole set at once, so the procedures already in the record are handed back
  // and just the close, broadcast and permission procedures are replaced.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, Dialog.activateProc, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &CloseProc, &BroadcastCall, &MayExecute);
}

}  // namespace

// Returns at once while the dialog is open, so SetScaleProperties can call it each time. If either
// step of the setup fails, an alert is shown and FillProcs is not reached.
bool InitDialog() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  // A font size of zero or less in the settings falls back to 9.
  const int16_t fontSize = s.DialogFontSize > 0 ? s.DialogFontSize : 9;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, false, "Scale Properties", "OnlineScale", s.DialogFont,
                                     fontSize, 45, 60, 60 + 272, 280, 272, 900) ||
      !ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateLists, false, true, false, false, false, "OnlineScale")) {
    Alert::OK("OnlineScale: setup failed");
    return false;
  }
  FillProcs();
  return true;
}

bool SetScaleProperties() {
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  const int32_t g = OnlineBase::ActiveGraphIndex;
  if (m == nullptr || g < 0 || g >= OnlineGraphs16 || !InitDialog()) return false;
  // Set only after the index is checked and the dialog exists, so a failed call leaves the earlier
  // graph in place.
  TheGraph = &m->Graph[g];
  const int32_t niceItem[2] = {kXNice, kYNice}, centeredItem[2] = {kXCentered, kYCentered},
                zeroItem[2] = {kXIncludeZero, kYIncludeZero};
  bool anyNice = false, anyCentered = false, anyZero = false;
  for (int32_t a = 0; a < 2; ++a) {
    OnlineScalingRecord& s = Scaling(a);
    const bool fixed = s.ScaleMode == 0;
    // Nice values apply to a computed range and centring to a fixed one. The flag that does not
    // fit the scale mode is cleared in the record before the copies are taken, so a hidden item
    // cannot carry it along.
    if (fixed) s.NiceValues = false;
    else s.Centered = false;
    Show(niceItem[a], !fixed);
    Show(centeredItem[a], fixed);
    Show(zeroItem[a], !fixed);
    anyNice = anyNice || !fixed;
    anyCentered = anyCentered || fixed;
    anyZero = anyZero || !fixed;
    gridFactor[a] = s.GridFactor;
    tics[a] = s.TicCount;
    position[a] = s.AxisPosition;
    axisType[a] = s.AxisType;
    unit[a] = !s.NoUnit;
    nice[a] = s.NiceValues;
    labels[a] = s.Labels;
    centered[a] = s.Centered;
    zeroLine[a] = s.ZeroLine;
    grid[a] = s.Grid;
    includeZero[a] = s.IncludeZero;
  }
  // A row label stays enabled while at least one axis shows its item. With X fixed and Y
  // automatic, X offers Centered and Y offers Nice Values and Include Zero, so all three labels
  // are on.
  Enable(12, anyNice);
  Enable(22, anyCentered);
  Enable(25, anyZero);
  const bool parametric = ParametricPlot::IsParametric(*TheGraph);
  Enable(kXType, !parametric);
  Enable(kYType, !parametric);
  normalize = TheGraph->Normalize;
  sortValues = TheGraph->Sort;
  Show(kYUnit, normalize == 0);
  // header has 40 characters, so a title that fills the 32 of the record still finds room for its
  // 0 byte.
  Strings::Assign(Strings::Str(header), Strings::CStr(TheGraph->Header));
  ModDialog::Show(Dialog);
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::OK("OnlineGraph: BringToFront failed");
    return false;
  }
  ModDialog::Update(Dialog);
  return true;
}

// Also forgets the graph, after which MethodGoing has nothing to do until the dialog is opened
// again.
void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  TheGraph = nullptr;
}

void MethodGoing(const OnlineMethodRecord* method) {
  if (TheGraph == nullptr) return;
  // The graph is a member of the method's Graph array, so the test is whether its address lies
  // inside the record, not whether two pointers are equal.
  if (method == nullptr || Bytes::Within(TheGraph, method, sizeof(OnlineMethodRecord))) Shutdown();
}

void InitModule() {
  ModDialogUt::ClearRecord(Dialog);
  TheGraph = nullptr;
}

void ModuleInit() {
  if (initialized) return;
  // Set before OnlineBase is initialised, so a call that comes back here meanwhile returns at
  // once.
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace OnlineScale
