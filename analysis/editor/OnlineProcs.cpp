// OnlineProcs: see OnlineProcs.h.
#include "analysis/editor/OnlineProcs.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "hooks/SettingsCalls.h"
#include "analysis/OnlineEntries.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/OnlineTree.h"
#include "analysis/ParametricPlot.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineFunction.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/LogUtil.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "hooks/ExportCalls.h"
#include "files/FileIO.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserDialog.h"
#include "numerics/equations/ParserProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "hooks/RemoteLink.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineProcs {

// Empty until a merge file has been chosen. DoMerge then offers the configured analysis file as
// its first proposal and keeps the later choice here; InitVariables empties it again, so a newly
// loaded analysis starts from its own file.
char MergeName[256] = {};
char Title[80] = "Analysis";
// Names of the four methods on the current page: slot i (0 to 3) shows method MethodScrollOffset +
// i + 1. UpdateOnlinePool copies them, so a rename shows only after it has run again.
char SlotText[4][32] = {};
char FunctionSlotText[4][64] = {};
// Text of the index row of the eight entry lists: 0 to 3 belong to the X lists of entries 0 to 3,
// 4 to 7 to their Y lists. SetGraphEntry computes the place as (xList ? 0 : 4) + entry.
char EntryRow18[8][80] = {};
// Rows 0 to 15 stand for functions 1 to 16, row 16 is the separator "-" and row 17 selects by a
// typed index. GetGraphEntries and SetGraphEntry rely on the same row numbers, so a change of the
// layout has to be made in all of them.
char FunctionListText[18][80] = {};
bool FunctionListEnabled[18] = {};
// Row 0 is "Off" and row i is function i, so a row number equals the function index it stands for.
char AnkerListText[17][80] = {};
bool AnkerListEnabled[17] = {};

namespace {

bool initialized = false;

// ---- small helpers ----

int32_t Channels() { return Setup::Settings.MultiChannels; }

// Set for the whole configuration: it stops loading through the file selector, saving and merging,
// and keeps a default analysis from being written. AnalysisReadOnly is the narrower test on the
// analysis file and does not stop a load.
bool ConfigurationLocked() { return StimBase::State.SetupReadOnly; }
bool AnalysisReadOnly() { return StimBase::State.MethodsReadOnly; }

// Takes a 1-based position and answers nullptr for anything outside the tree. Callers use that as
// a plain test for an empty slot, as UpdateOnlinePool, ScrollOnline and DoSetOnlinePool do.
OnlineMethodRecord* MethodAt(const void* root, int32_t n) {
  if (root == nullptr || n < 1 || n > Tree::Entries(root)) return nullptr;
  return static_cast<OnlineMethodRecord*>(Tree::Get(root, n));
}

// Counts every function record of the method, also the copies ExpandMethod makes for further
// amplifiers. With 3 own functions and 2 channels, position 5 gives a copy; code that means the
// user's functions must limit n by GetVisibleFunctions first.
OnlineFunctionRecord* FunctionAt(const void* method, int32_t n) {
  if (method == nullptr || n < 1 || n > Tree::Entries(method)) return nullptr;
  return static_cast<OnlineFunctionRecord*>(Tree::Get(method, n));
}

int32_t MethodCount() { return OnlineBase::OnlineRoot != nullptr ? Tree::Entries(OnlineBase::OnlineRoot) : 0; }

// The loaded analysis lives in one of two named buffers, so that a load can
// read into the other one while the analysis it replaces is kept.
constexpr const char* kLoadBuffers[2] = {"Online.KD", "OnlineLoad.KD"};
// Index in kLoadBuffers of the tree in use. The start value 1 has no effect of its own, because
// FreeBuffer answers 0 as long as no analysis is loaded.
int32_t masterBuffer = 1;
// With an analysis in buffer 0 this gives 1 and the other way round, so a load never defines its
// tree under the name of the one it may have to keep.
int32_t FreeBuffer() { return OnlineBase::MasterPool != nullptr ? 1 - masterBuffer : 0; }

// The three levels are root, method and function. Loading, merging and a fresh analysis all go
// through here, so they share the same record sizes and the same conversion between file and
// memory.
Tree::TreeDescriptor* DefineTree(const char* name) {
  return Tree::Define(Strings::CStr::Z(name), 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                      OnlineFile::RamToFile, OnlineFile::RecordInit);
}

void Frame(Strings::Str line, const std::string& text) {
  Strings::AssignStd(line, "  ## " + text + " ## ");
}

void EditorAlertLine(const std::string& text) {
  char line[256] = {};
  Frame(line, text);
  TermIO::WriteAlertLine(line);
}

std::string Text(Strings::CStr s) { return Strings::ToStd(s); }

void TrimBlanks(Strings::Str s) {
  Strings::TrimLeading(s, ' ');
  Strings::TrimTrailing(s, ' ');
}

// True for the kinds whose LeftOp and RightOp name functions.
bool LeftIsFunction(int32_t kind) { return (kind >= 29 && kind <= 32) || kind == 65 || kind == 100 || kind == 101; }
// Not the same set as for the left operand: 33 to 38, 73 and 74 name a function only on the right,
// 100 and 101 only on the left. For other kinds these fields hold plain values, which renumbering
// must not touch.
bool RightIsFunction(int32_t kind) { return (kind >= 29 && kind <= 38) || kind == 65 || kind == 73 || kind == 74; }
// Both kinds take their result from ParseText. Kind 78 is the one evaluated in trace mode
// (CheckParserText), and the only one whose text is rewritten for further amplifiers.
bool IsEquationKind(int32_t kind) { return kind == 27 || kind == 78; }

// Rewrites every tag reference "tag<integer>]" (tag compared without regard
// to case) through map; FALSE (text unchanged) when the result does not fit.
bool MapReferences(Strings::Str text, Strings::CStr tag, const std::function<int32_t(int32_t)>& map) {
  const std::string in = Strings::ToStd(text);
  // The search runs in a capitalised copy, while the output is taken from the original text.
  // Capitals replace single characters, so both strings have the same length and a position found
  // in one is valid in the other.
  std::string upper = in;
  for (char& c : upper) c = Strings::Cap(c);
  std::string t = Strings::ToStd(tag);
  for (char& c : t) c = Strings::Cap(c);
  // An empty tag would be found at every position without moving pos on, and the loop would not
  // end.
  if (t.empty()) return true;
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t hit = upper.find(t, pos);
    if (hit == std::string::npos) break;
    const size_t from = hit + t.size();
    const size_t close = in.find(']', from);
    // The text up to and including the tag is written out before the number is looked at. Every
    // "continue" below therefore leaves that reference as it was and searches on behind its tag.
    out += in.substr(pos, from - pos);
    pos = from;
    if (close == std::string::npos) continue;
    const std::string number = in.substr(from, close - from);
    size_t digits = 0;
    bool integer = !number.empty();
    for (size_t i = 0; i < number.size() && integer; ++i) {
      const char c = number[i];
      // A minus counts only as the first character and only with something after it: "-3" is an
      // integer, "-" and "3-1" are not.
      if (c == '-' && i == 0 && number.size() > 1) continue;
      if (c < '0' || c > '9') integer = false;
      ++digits;
    }
    // Expressions such as "F[i+1]" keep their text. The limit of six digits also keeps std::stoi
    // within the range of an int, so that it cannot throw.
    if (!integer || digits > 6) continue;
    out += std::to_string(map(std::stoi(number)));
    // pos stays on the bracket, which is copied with the next piece. With 9 mapped to 10, "F[9]+1"
    // is built as "F[", "10" and, after the loop, "]+1".
    pos = close;
  }
  out += in.substr(std::min(pos, in.size()));
  // One byte of the capacity is kept for the terminating zero. The test comes before the only
  // write to text, which is why a refused result leaves no half-renumbered equation.
  if (static_cast<int32_t>(out.size()) > text.cap - 1) return false;
  Strings::AssignStd(text, out);
  return true;
}

// ---- references to function indices ----

// Applies map to every reference to a function of the method: the entries
// of all 16 graph slots, the operands, cursor sources and anchors and the
// "F[" references of the equations. cleared counts references that map sent
// to 0.
void RenumberReferences(OnlineMethodRecord* method, const std::function<int32_t(int32_t)>& map, int32_t& cleared,
                        int32_t& entriesOff) {
  // Both counters are reset here, so callers need not set them. cleared counts operands, cursor
  // sources, anchors and equation references; entriesOff counts graph entries that were on and had
  // to be switched off.
  cleared = 0;
  entriesOff = 0;
  for (OnlineGraphRecord& g : method->Graph) {
    for (OnlineEntryRecord& e : g.Entry) {
      // An index below 1 is read as function 1, the lowest valid one, before it is mapped.
      const int32_t x = map(e.XFunction < 1 ? 1 : e.XFunction);
      const int32_t y = map(e.YFunction < 1 ? 1 : e.YFunction);
      // An entry plots a pair, so losing either axis switches it off. Its index is then set to 1
      // rather than 0, which keeps the entry usable when it is switched on again.
      if (x == 0 || y == 0) {
        if (e.On) ++entriesOff;
        e.On = false;
      }
      e.XFunction = static_cast<int16_t>(x < 1 ? 1 : x);
      e.YFunction = static_cast<int16_t>(y < 1 ? 1 : y);
    }
  }
  const int32_t count = Tree::Entries(method);
  for (int32_t i = 1; i <= count; ++i) {
    OnlineFunctionRecord* f = FunctionAt(method, i);
    // The fields differ in width, so the helper is generic: it maps in 32 bits and casts back to
    // the type of the field. A field that was already 0 is not counted as cleared.
    auto apply = [&](auto& field) {
      const int32_t before = field;
      const int32_t after = map(before);
      if (after == 0 && before != 0) ++cleared;
      field = static_cast<std::remove_reference_t<decltype(field)>>(after);
    };
    // AvgPoints is the left operand for these kinds and a plain number for the others, hence the
    // test of the kind. Values of 0 or below name no function and stay.
    if (LeftIsFunction(f->Kind) && f->AvgPoints > 0) apply(f->AvgPoints);
    if (RightIsFunction(f->Kind) && f->RightOp > 0) apply(f->RightOp);
    // Negative values go through the map as well. The maps for moving and for deleting both return
    // them unchanged, since they alter only the moved or deleted index and those next to it in
    // range.
    if (f->CursorFunction != 0) apply(f->CursorFunction);
    if (f->CursorAnker > 0) apply(f->CursorAnker);
    if (IsEquationKind(f->Kind)) {
      // Fits: a deletion only shortens references, and a move is refused
      // beforehand when an equation could not follow (EquationsFollow).
      (void)MapReferences(Strings::Str(f->ParseText), "F[", [&](int32_t k) {
        // Indices below 1 name no function and are kept, so that a reference such as "F[0]" is not
        // counted as cleared.
        if (k < 1) return k;
        const int32_t after = map(k);
        if (after == 0) ++cleared;
        return after;
      });
    }
    OnlineFill::FunctionName(*f);
  }
}

// ---- paging ----

void SetFunctionPage(int32_t active) {
  // The lower limit is applied first and the upper one last, so an empty method gives index 0 and
  // a null active function instead of a position that does not exist. The scroll offset is left to
  // the caller.
  const int32_t n = GetVisibleFunctions(OnlineBase::OnlineMethod);
  if (active < 1) active = 1;
  if (active > n) active = n;
  OnlineBase::ActiveFunctionIndex = active;
  OnlineBase::OnlineFunction = FunctionAt(OnlineBase::OnlineMethod, active);
}

}  // namespace

// =========================================================================
// Records and defaults

void SetModified(bool modified) {
  // The two flags are kept equal. Load looks at both before it puts the ready-made analysis in
  // place of the configured one, so setting only one of them would let the two places disagree
  // about unsaved work.
  OnlineBase::AnalysisModified = modified;
  StimBase::State.MethodsModified = modified;
}

// Resets the root in place. Mark is carried over the reset, as in the defaults for methods and
// functions, and Version is set to the current one so that FixOnlineTree does not treat a new root
// as an old file.
bool FillDefaultRoot(void* root) {
  if (root == nullptr) return false;
  auto* r = static_cast<OnlineRootRecord*>(root);
  const int32_t mark = r->Mark;
  *r = OnlineRootRecord{};
  r->Mark = mark;
  r->Version = OnlineFile::CurrentFileVersion;
  return true;
}

// The values satisfy FixScaling from the start: GridFactor lies between 0.01 and 100, the spare
// range 0 to 1 is not empty, and NiceValues is allowed because ScaleMode is not 0.
void InitScalingRecord(OnlineScalingRecord& s) {
  s = OnlineScalingRecord{};
  s.Min = 0.0;
  s.Max = 1.0;
  s.SpareLow = 0.0;
  s.SpareHigh = 1.0;
  s.GridFactor = 1.0;
  s.SpareCount = 1;
  s.TicCount = 3;
  s.ScaleMode = 2;
  s.Grid = true;
  s.NiceValues = true;
  s.Labels = true;
  s.NiceTicCount = 5;
}

namespace {
// Red, blue, green, black.
constexpr uint16_t kEntryColors[4][3] = {{65535, 0, 0}, {0, 0, 65535}, {0, 65535, 0}, {0, 0, 0}};
}  // namespace

// All four entries begin on function 1 for both axes. Overlay and OverlaySweeps are set together
// because an overlay without overlaid sweeps is a state that CheckOverlay and CheckOvrlSwp
// exclude.
void FillDefaultGraph(OnlineGraphRecord& g, int32_t /*index*/) {
  g = OnlineGraphRecord{};
  g.Overlay = true;
  g.OverlaySweeps = true;
  InitScalingRecord(g.XScaling);
  InitScalingRecord(g.YScaling);
  for (int32_t e = 0; e < 4; ++e) {
    OnlineEntryRecord& en = g.Entry[e];
    en.XFunction = 1;
    en.YFunction = 1;
    en.MarkerSize = 3;
    for (int32_t c = 0; c < 3; ++c) en.Color[c] = kEntryColors[e][c];
    en.MarkerType = 3;
    en.Connect = true;
    en.TraceColor = true;
  }
}

// Clears the record except for Mark and fills all 16 graph slots. With OnlineControl 2 the name is
// "unnamed"; otherwise it carries the number of methods in the root, which already includes this
// one, so the first becomes "Def-1". CreateOnline then writes the chosen name over it.
void FillDefaultMethod(const void* root, OnlineMethodRecord* method) {
  if (method == nullptr) return;
  const int32_t mark = method->Mark;
  std::memset(static_cast<void*>(method), 0, sizeof *method);
  method->Mark = mark;
  if (Setup::Settings.OnlineControl == 2) {
    Strings::Assign(Strings::Str(method->Name), "unnamed");
  } else {
    Strings::Assign(Strings::Str(method->Name), "Def-");
    Decode::Integer(root != nullptr ? Tree::Entries(root) : 0, Strings::Str(method->Name), 0);
  }
  for (int32_t g = 0; g < OnlineGraphs16; ++g) FillDefaultGraph(method->Graph[g], g);
}

// Used for new functions and for a change of kind. The record is cleared except for Mark, the
// equation text and the result unit, so switching between kinds does not lose a typed equation.
// Everything else, operands, bounds and offsets included, goes back to its default.
bool FillDefaultFunction(OnlineFunctionRecord* f, int32_t kind) {
  if (f == nullptr) return false;
  OnlineFunctionRecord kept = *f;
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->Mark = kept.Mark;
  std::memcpy(f->ParseText, kept.ParseText, sizeof f->ParseText);
  std::memcpy(f->ResultUnit, kept.ResultUnit, sizeof f->ResultUnit);
  f->Kind = static_cast<uint8_t>(kind);
  f->AvgPoints = 1;
  // For these kinds RightOp starts at 0; for all others it starts at 1, which as an operand names
  // the first function.
  const bool noRightOp = kind == 11 || kind == 13 || kind == 15 || kind == 16 || kind == 53 || kind == 66 ||
                         kind == 79 || (kind >= 102 && kind <= 105);
  f->RightOp = noRightOp ? 0 : 1;
  f->LBound = 0.0;
  f->RBound = 1.0;
  f->YTrace = 1;
  f->ToNotebook = true;
  // These kinds start without a fit and with CursorSource 1, all others with a fit and
  // CursorSource 0. CheckDoFit separates the same two settings later for exportable functions.
  const bool traceKind = kind == 25 || (kind >= 39 && kind <= 47) || kind == 70 || kind == 78;
  f->DoFit = !traceKind;
  f->CursorSource = traceKind ? 1 : 0;
  if (IsEquationKind(kind) && f->ParseText[0] != 0) {
    // The equation kinds are given to the active function only; its text
    // must evaluate, else it is emptied.
    OnlineFunctionRecord* active = OnlineBase::OnlineFunction;
    // CheckParserText works on the active function, so f takes that place for the length of the
    // check and the former one is put back at once. Without the swap the text of another function
    // would be judged.
    OnlineBase::OnlineFunction = f;
    if (!CheckParserText(false)) std::memset(f->ParseText, 0, sizeof f->ParseText);
    OnlineBase::OnlineFunction = active;
  }
  // Runs after the general defaults because it overrides some of them for certain kinds, for
  // example Constant, which becomes 0.2 for kinds 84 to 95.
  CheckFunction(f);
  OnlineFill::FunctionName(*f);
  return true;
}

// Counts the functions the user works with. With one channel that is every record; with several it
// is the run of stored records at the start, since CloneFunction marks its copies as not stored. A
// method with 3 functions expanded for 4 channels holds 12 records, and the answer is 3.
int32_t GetVisibleFunctions(const OnlineMethodRecord* method) {
  if (method == nullptr) return 0;
  const int32_t count = Tree::Entries(method);
  if (Channels() < 2) return count;
  int32_t n = 0;
  while (n < count && Tree::GetStore(Tree::Get(method, n + 1))) ++n;
  return n;
}

namespace {

// The Equation Editor open on a function's text closes as Cancel does when
// that function's record (or one above it) is about to be freed, and a
// value dragged in one of them ends without writing.
void EditTargetsGoing(const void* node) {
  if (node == nullptr) return;
  const int32_t level = Tree::GetLevel(node);
  // The level selects the record's size, so the dialogs are given the whole stretch of memory that
  // is about to go. The test keeps the index inside the three sizes.
  if (level >= 0 && level < 3) {
    const auto bytes = static_cast<size_t>(OnlineTree::RamSizes[level]);
    ParserDialog::TargetGoing(node, bytes);
    ModDialogDrag::TargetGoing(node, bytes);
  }
  // Goes down to the methods and functions below, because deleting a node takes its children with
  // it and an edit may be open on one of those.
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) EditTargetsGoing(Tree::Get(node, i));
}

}  // namespace

// Has to run before the record is deleted, while its children can still be walked. A null method
// stands for the whole loaded analysis, whose root is read from MasterRoot; Load therefore calls
// it before InitVariables clears that pointer.
void MethodRecordGoing(const void* method) {
  const auto* record = static_cast<const OnlineMethodRecord*>(method);
  OnlineScale::MethodGoing(record);
  OnlineEntries::MethodGoing(record);
  EditTargetsGoing(method != nullptr ? method : static_cast<const void*>(OnlineBase::MasterRoot));
}

void FunctionRecordGoing(const void* function) { EditTargetsGoing(function); }

// Only forgets the pointers and frees nothing, so a caller that replaces an analysis must keep its
// descriptor and shut it down itself. Method and function indices start at 1, the graph index at
// 0.
void InitVariables() {
  OnlineBase::OnlinePool = nullptr;
  OnlineBase::OnlineRoot = nullptr;
  OnlineBase::OnlineMethod = nullptr;
  OnlineBase::OnlineFunction = nullptr;
  OnlineBase::MasterPool = nullptr;
  OnlineBase::MasterRoot = nullptr;
  OnlineBase::MasterMethod = 0;
  OnlineBase::ActiveMethodIndex = 1;
  OnlineBase::MethodScrollOffset = 0;
  OnlineBase::ActiveFunctionIndex = 1;
  OnlineBase::FunctionScrollOffset = 0;
  OnlineBase::ActiveGraphIndex = 0;
  OnlineBase::GraphScrollOffset = 0;
  OnlineBase::AbsoluteXSegOffset = 0;
  OnlineBase::AbsoluteYSegOffset = 0;
  MergeName[0] = 0;
}

// =========================================================================
// Analysis files

bool AllocateOnline() {
  // The tree and its root are made only when there is none; otherwise the call just adds one
  // method with one function to the present analysis. That is why InitAnalyses, CreateOnline and
  // the deletion of the last method can all use it.
  if (OnlineBase::OnlinePool == nullptr) {
    masterBuffer = FreeBuffer();
    OnlineBase::OnlinePool = DefineTree(kLoadBuffers[masterBuffer]);
    if (OnlineBase::OnlinePool == nullptr) {
      TermIO::WriteAlertLine("Error defining Analysis Tree. ");
      Alert::OK("Error defining Analysis Tree. ");
      return false;
    }
    OnlineBase::OnlineRoot = static_cast<OnlineRootRecord*>(Tree::Create(OnlineBase::OnlinePool, nullptr));
    if (OnlineBase::OnlineRoot == nullptr) return false;
    (void)FillDefaultRoot(OnlineBase::OnlineRoot);  // made just above: not nil
  }
  auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
  if (method == nullptr) {
    TermIO::WriteAlertLine("Error creating Analysis. ");
    Alert::OK("Error defining Analysis Tree. ");
    return false;
  }
  // The new method becomes the active one as soon as it exists, and its first function follows
  // below. Callers read both from OnlineBase afterwards.
  OnlineBase::OnlineMethod = method;
  FillDefaultMethod(OnlineBase::OnlineRoot, method);
  auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, method));
  if (f == nullptr) return false;
  OnlineBase::OnlineFunction = f;
  (void)FillDefaultFunction(f, 7);  // a function record in hand: only a nil one is refused
  return true;
}

// The fresh tree is entered as the loaded analysis as well, so that a later Load finds it as the
// one to replace. It drops the old pointers without freeing them, and Load calls it only while no
// analysis is loaded.
void InitAnalyses() {
  InitVariables();
  if (!AllocateOnline()) Alert::OK("OnlineDialog: Cannot allocated analysis function.");
  OnlineBase::MasterPool = OnlineBase::OnlinePool;
  OnlineBase::MasterRoot = OnlineBase::OnlineRoot;
}

// Makes a scaling record consistent after reading. ScaleMode 0 is the fixed scale and excludes
// NiceValues, every other mode excludes Centered, as in DoSetScaleMode. An empty spare range takes
// Min and Max, because choice 4 there copies the spare range back into the scale.
void FixScaling(OnlineScalingRecord& s) {
  if (s.GridFactor > 100.0) s.GridFactor = 100.0;
  if (s.GridFactor < 0.01) s.GridFactor = 0.01;
  if (s.ScaleMode == 0) {
    s.NiceValues = false;
  } else {
    s.Centered = false;
  }
  if (s.SpareLow == s.SpareHigh) {
    s.SpareLow = s.Min;
    s.SpareHigh = s.Max;
  }
}

void FixOnlineTree(OnlineRootRecord* root) {
  if (root == nullptr) return;
  const bool old = root->Version <= 9;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    OnlineMethodRecord* method = MethodAt(root, m);
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      OnlineGraphRecord& graph = method->Graph[g];
      if (old && g < OnlineStoredGraphs) {
        // Older files keep the window number in the graph's "On" byte.
        const uint8_t on = method->StoredOn[g];
        // Only the values 1 and 2 name a window. The number belongs to the root and not to the
        // method, so the first method that gives one for this slot decides and later methods do
        // not change it.
        if (root->GraphWindow[g] == 0 && (on == 1 || on == 2)) root->GraphWindow[g] = on;
        // Any value other than 0 means the graph was shown, also one that names no window.
        graph.On = on != 0;
      }
      FixScaling(graph.XScaling);
      FixScaling(graph.YScaling);
    }
  }
  root->GraphWindowsSet = true;
}

// SwitchMethod refuses a method without functions, so such a method could not be selected. tree
// must be the descriptor that root belongs to; DoMerge passes its own merge tree and not the
// active one.
void GiveEveryMethodAFunction(Tree::TreeDescriptor* tree, OnlineRootRecord* root) {
  if (tree == nullptr || root == nullptr) return;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    OnlineMethodRecord* method = MethodAt(root, m);
    if (method == nullptr || Tree::Entries(method) > 0) continue;
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
    if (f != nullptr) (void)FillDefaultFunction(f, 7);  // a function record in hand: only a nil one is refused
  }
}

void SetFirstReference(Strings::Str text, Strings::CStr tag, int32_t value) {
  bool done = false;
  // The first reference becomes `value`; its callers give 1, which never
  // makes the text longer.
  (void)MapReferences(text, tag, [&](int32_t k) {
    if (done) return k;
    done = true;
    return value;
  });
}

// With add, every reference is shifted by value; without it, every reference becomes value. FALSE
// means that the result did not fit and the text is as before.
bool FindAndFixup(Strings::Str text, Strings::CStr tag, int32_t value, bool add) {
  return MapReferences(text, tag, [&](int32_t k) { return add ? k + value : value; });
}

bool FixupTraceEquation(OnlineFunctionRecord& f, int32_t j, int32_t n) {
  // An empty text and one that starts with '@' are left alone, and this counts as success, so the
  // clone is kept. ExpandMethod skips the same two cases.
  if (f.ParseText[0] == 0 || f.ParseText[0] == '@') return true;
  char work[sizeof f.ParseText];
  // All three rewrites act on a copy that is stored only after the last one fitted. A failure
  // halfway thus cannot leave function references shifted and trace references not.
  std::memcpy(work, f.ParseText, sizeof work);
  // The clone reads trace j + 1 where the source reads its own trace (the
  // number of its first trace reference); references to other traces are
  // meant as they stand and keep their numbers.
  bool first = true;
  // Number of the first trace reference. It is used only when one was found, which is the case
  // when first has become false.
  int32_t own = 0;
  (void)MapReferences(work, "TR[", [&](int32_t k) {  // the same numbers back: the text keeps its length
    if (first) own = k;
    first = false;
    return k;
  });
  // Example with j = 2 and n = 3: "F[1]" becomes "F[7]", the same function in the block of the
  // third amplifier, "V[1]" becomes "V[3]", and with own = 1 "TR[1]" becomes "TR[3]" while "TR[2]"
  // stays.
  if (!FindAndFixup(work, "F[", j * n, true) || !FindAndFixup(work, "V[", j, true) ||
      (!first && !MapReferences(work, "TR[", [&](int32_t k) { return k == own ? j + 1 : k; }))) {
    EditorAlertLine("Error while expanding analysis: equation does not fit");
    return false;
  }
  std::memcpy(f.ParseText, work, sizeof work);
  return true;
}

// Makes target the counterpart of source for amplifier j, counted from 0, in a method with n own
// functions. On FALSE the target has already been overwritten, so the caller has to remove it.
bool CloneFunction(const OnlineFunctionRecord& source, OnlineFunctionRecord& target, int32_t j, int32_t n) {
  target = source;
  target.YTrace = static_cast<int16_t>(j + 1);
  // This mark separates copies from own functions: GetVisibleFunctions stops counting at the first
  // such record, and GenerateFunctionLabel gives no text for it when only stored functions are
  // wanted.
  Tree::SetStore(&target, false);
  const int32_t k = target.Kind;
  if ((k >= 29 && k <= 38) || k == 65 || k == 73 || k == 74 || k == 100 || k == 101) {
    // Each amplifier owns a block of n functions, so operands move by whole blocks. With n = 3 and
    // j = 1 an operand of 2 becomes 5, the copy of function 2 for the second amplifier.
    target.AvgPoints = static_cast<int16_t>(target.AvgPoints + j * n);
    target.RightOp = static_cast<int16_t>(target.RightOp + j * n);
  }
  // An equation that cannot follow (reported by FixupTraceEquation) would
  // leave the clone computing the source's quantity under its own name.
  if (k == 78 && !FixupTraceEquation(target, j, n)) return false;
  OnlineFill::FunctionName(target);
  return true;
}

void CloneGraphs(OnlineMethodRecord* method, int32_t n) {
  if (method == nullptr) return;
  // Each amplifier has two graph slots, limited to the 16 that exist: 3 channels use slots 1 to 6,
  // and 10 channels use all 16.
  const int32_t slots = std::min(2 * Channels(), OnlineGraphs16);
  for (int32_t s = 3; s <= slots; ++s) {
    OnlineGraphRecord& graph = method->Graph[s - 1];
    // Odd slots copy slot 1 and even ones slot 2. The loop starts at 3, so these two patterns are
    // not changed on the way.
    graph = method->Graph[(s % 2 == 1) ? 0 : 1];
    // k is the amplifier counted from 0. For slot 5 it is 2, so with n = 3 an entry on function 1
    // is moved to function 7.
    const int32_t k = (s - 1) / 2;
    for (OnlineEntryRecord& e : graph.Entry) {
      e.XFunction = static_cast<int16_t>(e.XFunction + n * k);
      e.YFunction = static_cast<int16_t>(e.YFunction + n * k);
    }
  }
  for (int32_t s = slots + 1; s <= OnlineGraphs16; ++s) method->Graph[s - 1].On = false;
}

// Repeats the method's own functions and its first two graphs once for each further amplifier. The
// result is blocks of n functions: own function i has its copy for amplifier j at position i + j *
// n. A method marked Expanded is left as it is, so whoever changes it must clear the mark first,
// as TruncateMethod and Collapse do.
void ExpandMethod(OnlineMethodRecord* method) {
  if (method == nullptr) return;
  LogUtil::WriteToLogString("OnlineProcs.ExpandMethod", Strings::CStr(method->Name));
  if (method->Expanded) return;
  const int32_t channels = Channels();
  const int32_t n = GetVisibleFunctions(method);
  for (int32_t i = 1; i <= n; ++i) {
    OnlineFunctionRecord* f = FunctionAt(method, i);
    // The own functions belong to the first amplifier. Their trace and the first trace reference
    // of an equation are set to 1 before copying, because CloneFunction and FixupTraceEquation
    // count from there.
    f->YTrace = 1;
    if (f->Kind == 78 && f->ParseText[0] != 0 && f->ParseText[0] != '@') {
      SetFirstReference(Strings::Str(f->ParseText), "TR[", 1);
    }
  }
  for (int32_t j = 1; j < channels; ++j) {
    for (int32_t i = 1; i <= n; ++i) {
      const OnlineFunctionRecord* source = FunctionAt(method, i);
      if (source == nullptr) {
        EditorAlertLine("Error while expanding analysis: source function not be found");
        return;
      }
      // Positions rise without gaps, so a missing record is always inserted behind the last one
      // and the n sources keep their places. A record left from an earlier expansion is
      // overwritten instead of inserted again.
      const int32_t position = i + j * n;
      auto* target = FunctionAt(method, position);
      if (target == nullptr) {
        target = static_cast<OnlineFunctionRecord*>(Tree::Insert(OnlineBase::OnlinePool, method, position));
      }
      if (target == nullptr) {
        EditorAlertLine("Error while expanding analysis: function could not be created");
        return;
      }
      if (!CloneFunction(*source, *target, j, n)) {
        // No copy for any further amplifier rather than copies that
        // compute another amplifier's result: the method stays not
        // expanded, with its own functions and graphs only.
        while (Tree::Entries(method) > n) {
          // Deletes from the end, so that positions 1 to n are not shifted. This also takes away
          // the copies already finished for other functions and amplifiers.
          void* last = Tree::Get(method, Tree::Entries(method));
          Tree::Delete(OnlineBase::OnlinePool, last);
        }
        for (int32_t s = 2; s < OnlineGraphs16; ++s) method->Graph[s].On = false;
        return;
      }
    }
  }
  // Surplus records remain when the method was expanded for more channels before. With n = 3 and 2
  // channels everything behind position 6 goes.
  while (Tree::Entries(method) > n * channels) {
    void* last = Tree::Get(method, Tree::Entries(method));
    Tree::Delete(OnlineBase::OnlinePool, last);
  }
  CloneGraphs(method, n);
  // Set last, so that each early return leaves the method not expanded and the next Expand tries
  // again.
  method->Expanded = true;
}

// Does nothing with a single channel. With several, the first two slots of each amplifier are
// placed in window 1 and the remaining slots in none, for all methods alike, since the placement
// is kept in the root.
void Expand() {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  const int32_t channels = Channels();
  if (root == nullptr || channels <= 1) return;
  for (int32_t s = 0; s < OnlineGraphs16; ++s) root->GraphWindow[s] = s < 2 * channels ? 1 : 0;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) ExpandMethod(MethodAt(root, m));
}

// Switches off every graph beyond the first two and clears the Expanded mark; the copied functions
// stay in the tree. Because the mark is cleared, the next Expand goes through all methods again
// and rebuilds functions and graphs.
void Collapse() {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr || Channels() <= 1) return;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    OnlineMethodRecord* method = MethodAt(root, m);
    for (int32_t s = 2; s < OnlineGraphs16; ++s) method->Graph[s].On = false;
    method->Expanded = false;
  }
}

// Builds the title from the bare file name. The folder is cut off before the extension, so a dot
// in a folder name does no harm: "C:\data.v1\Def.onl" gives "Analysis:  Def".
void SetTitle(bool loaded) {
  if (!loaded) {
    Strings::Assign(Title, "Analysis");
  } else {
    std::string name = Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile));
    const size_t slash = name.find_last_of("/\\:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    Strings::AssignStd(Title, "Analysis:  " + name);
  }
  // The window's title bar names the analysis file (the window sets it
  // only while it is open).
  ModDialog::SetTitle(OnlineDialog::Dialog, Strings::CStr(Title));
}

// Expand comes first so that the lists and labels are built from complete methods. SetOnlinePool
// goes through SwitchMethod, so function 1 and the first graph are active afterwards; callers that
// want to keep another selection must not end with this call.
void ReInitialize(bool redraw) {
  Expand();
  SetOnlinePool(redraw);
  UpdateFunction(redraw);
  UpdateFunctionPool();
  UpdateWave();
}

namespace {

// The analysis of a first start kept under the edition's default analysis
// name (when the configuration allows storing it and no file of that name
// exists); "OnlineFile" names it. TRUE when stored.
bool StoreAsDefaultAnalysis(Tree::TreeDescriptor* tree, OnlineRootRecord* root) {
  if (tree == nullptr || root == nullptr || ConfigurationLocked() || AnalysisReadOnly() || StimBase::AmplOnly ||
      StimBase::State.GlpMode || Tree::Entries(root) <= 0)
    return false;
  char stem[64] = {};
  SetupProcs::DefAnalName(stem);
  int32_t length = 0;
  // The lookup comes first, so an existing file is not overwritten. Store answers 0 on success.
  return !IOFiles::Lookup(Setup::Settings.OnlineFile, length) &&
         TreeFiles::Store(Setup::Settings.OnlineFile, nullptr, tree, true) == 0;
}

}  // namespace

// With select the user picks the file, otherwise the configured one is read or, with readyMade,
// possibly the one for the amplifier. The file goes into a second tree, and the pointers in
// OnlineBase are changed only after a complete read. If the read fails, the present analysis
// stays; if there is none, a default analysis is made, so the editor has something to work on
// either way.
bool Load(bool select, bool readyMade) {
  LogUtil::WriteToLog("OnlineProcs.Load");
  auto& state = StimBase::State;
  char file[256] = {};
  bool usedDefault = false;
  if (select) {
    LogUtil::WriteToLog("  Open FileSelector for loading ONL file");
    if (ConfigurationLocked()) {
      TermIO::WriteAlertLine("Cannot load new analysis: Configuration is locked.");
      return true;
    }
    char path[256] = {};
    Strings::Assign(path, Setup::Settings.OnlineFile);
    if (!FileIO::SelectFile(path, "Analysis file", ".onl", 3, false)) return false;
    // The chosen name becomes the configured one only once the file is read:
    // the analysis that stays after a failed read keeps its own file.
    Strings::Assign(file, path);
  } else {
    LogUtil::WriteToLog("  Open ONL File without opening FileSelector.");
    // The ready-made analysis replaces the configured file only for settings that were never
    // stored, only in the acquisition program and only when neither flag reports unsaved changes.
    usedDefault = readyMade && Setup::Settings.Header.NeverStored &&
                  StimBase::ProgramKind == StimBase::KindAcquisition && !OnlineBase::AnalysisModified &&
                  !state.MethodsModified;
    if (usedDefault) {
      // The amplifier's ready-made analysis: the home folder's
      // "Setup_Protocols", else the one delivered beside the program.
      const char* kind = state.AmplifierKind == 3 ? "Sivr" : (state.MultiAmplifier ? "Multi" : "Single");
      Strings::AssignStd(file, SetupProcs::ReadyMadePath(std::string("DefAnal_") + kind + ".onl"));
    } else {
      Strings::Assign(file, Setup::Settings.OnlineFile);
    }
  }
  LogUtil::WriteToLogString("  File to load", file);
  // The first start without the amplifier's ready-made analysis beside the
  // program, or with the edition's default analysis file not saved yet: the
  // default analysis takes its place, silently.
  int32_t readyMadeLength = 0;
  // readyMadeMissing, derived from this, has two effects: the read error is not written out, and
  // the default analysis made in place of the file may be stored under the default name.
  const bool defaultFile = usedDefault || (!select && readyMade && SetupProcs::IsDefaultFile(file, "DefAnal", ".onl"));
  const bool readyMadeMissing = defaultFile && !IOFiles::Lookup(file, readyMadeLength);
  bool savedAsync = false;
  // Holds asynchronous dialog updates while trees and pointers are exchanged. There is no return
  // between here and the restoring call at the end; a new early exit would have to restore them as
  // well.
  DialogUt::BlockAsyncUpdates(savedAsync);

  // The file is read into a tree of its own: the analysis it replaces goes
  // only when the read succeeded.
  const int32_t buffer = FreeBuffer();
  Tree::TreeDescriptor* tree = DefineTree(kLoadBuffers[buffer]);
  OnlineRootRecord* root = nullptr;
  bool ok = false;
  if (tree == nullptr) {
    TermIO::WriteAlertLine("Error defining Analysis Tree. ");
    if (state.ShowAlerts) Alert::OK("Error defining Analysis Tree. ");
  } else {
    int32_t levels = 0;
    int32_t sizes[3] = {};
    void* loaded = nullptr;
    OnlineFile::CurrentVersion = 0;
    const int32_t code = TreeFiles::Load(file, nullptr, tree, levels, sizes, loaded);
    // A readable file with another number of levels is refused too, since the code below treats
    // the levels as root, method and function.
    if (code != 0 || loaded == nullptr || levels != 3) {
      if (!readyMadeMissing)
        TermIO::WriteAlertLine(Strings::CStr::Of("## " + Text(Tree::Error) + ": \"" + Text(file) + "\". ## "));
      if (select) Alert::OK(Strings::CStr::Of("Error reading Analysis Tree: " + Text(Tree::Error)));
      Tree::Shutdown(tree);
    } else {
      root = static_cast<OnlineRootRecord*>(loaded);
      ok = true;
    }
  }
  // Has to be noted before the branches below, because InitAnalyses sets MasterPool. Its value
  // decides whether the title changes after a failed read.
  const bool keptAnalysis = !ok && OnlineBase::MasterPool != nullptr;
  if (ok) {
    if (select) {
      Strings::Assign(Setup::Settings.OnlineFile, file);
      SettingsCalls::RemoteFoldersChanged();
    }
    const int32_t readVersion = root->Version;
    const uint8_t loadResult = OnlineFile::LoadResult;
    // The previous loaded analysis goes; the data file's copy is not ours.
    Tree::TreeDescriptor* previous = OnlineBase::MasterPool;
    // Open edits on the old records are ended first, while MasterRoot still leads to them. Then
    // the pointers are cleared, and only then is the old tree shut down, so that at no time does
    // OnlineBase point into freed records.
    if (previous != nullptr) MethodRecordGoing(nullptr);
    InitVariables();
    if (previous != nullptr) Tree::Shutdown(previous);
    // From here on the buffer just filled counts as the one in use, and the next load takes the
    // other.
    masterBuffer = buffer;
    OnlineBase::MasterPool = tree;
    OnlineBase::MasterRoot = root;
    OnlineBase::OnlinePool = tree;
    OnlineBase::OnlineRoot = root;
    if (loadResult == 2) TermIO::WriteLine(" \".onl\"-file swapped. ");
    if (readVersion < OnlineFile::CurrentFileVersion) TermIO::WriteLine(" \".onl\"-file converted. ");
    // A ready-made analysis that could be stored under the default name counts as saved. Otherwise
    // the modified mark is set, because the configured file does not hold what is now loaded.
    if (usedDefault && StoreAsDefaultAnalysis(tree, root)) usedDefault = false;
    SetModified(usedDefault);
    if (!select) FileIO::GetFullPath(Setup::Settings.OnlineFile);
    FileIO::OnlineReadOnly();
    state.MethodsReadOnly = FileIO::OnlineIsReadOnly;
    FixOnlineTree(root);
    // A method stored without functions could never become the active one:
    // each gets the default function.
    GiveEveryMethodAFunction(tree, root);
    if (Tree::Entries(root) == 0 || Tree::Entries(Tree::Get(root, 1)) == 0) {
      // An analysis always has a method with a function.
      OnlineDialog::CheckMethodExists();
    }
    SwitchMethod(MethodAt(root, 1));
  } else if (OnlineBase::MasterPool == nullptr) {
    // Nothing loaded yet: a fresh default analysis.
    InitAnalyses();
    SwitchMethod(MethodAt(OnlineBase::OnlineRoot, 1));
    // Without a ready-made file it is the first start's analysis, kept under
    // the default name as a ready-made one would be.
    if (readyMadeMissing && StoreAsDefaultAnalysis(OnlineBase::OnlinePool, OnlineBase::OnlineRoot)) {
      FileIO::GetFullPath(Setup::Settings.OnlineFile);
      SetModified(false);
    }
  }
  if (ok && Setup::Settings.OnlineControl == 2) OnlineDialog::ResetOnlineControl();
  // After a failed read that kept the old analysis the title stays too, since it still names the
  // right file. A default analysis gets the plain title "Analysis".
  if (ok || !keptAnalysis) SetTitle(ok);
  ReInitialize(true);
  if (ok) RemoteLink::FileOpened(Setup::Settings.OnlineFile, false);
  DialogUt::RestoreAsyncUpdates(savedAsync);
  return ok;
}

bool DoLoad() { return Load(true); }

bool Save() {
  if (ConfigurationLocked()) {
    TermIO::WriteAlertLine("Cannot save analysis: Configuration is locked.");
    return false;
  }
  if (AnalysisReadOnly()) {
    TermIO::WriteAlertLine("Cannot save analysis: Analysis is read-only.");
    return false;
  }
  if (OnlineBase::OnlineMethod == nullptr || OnlineBase::OnlinePool == nullptr) {
    Alert::OK("Empty analysis methods cannot be saved.");
    return false;
  }
  char path[256] = {};
  Strings::Assign(path, Setup::Settings.OnlineFile);
  if (!FileIO::SelectFile(path, "Analysis file", ".onl", 0, false)) return false;
  Strings::Assign(Setup::Settings.OnlineFile, path);
  SettingsCalls::RemoteFoldersChanged();
  // The tree is written in its collapsed state, with the graphs of further amplifiers switched
  // off. Expand below brings them back whether or not the file could be written.
  Collapse();
  const int32_t code = TreeFiles::Store(Setup::Settings.OnlineFile, nullptr, OnlineBase::OnlinePool, true);
  bool ok = false;
  if (code != 0) {
    char text[256] = {};
    IOFiles::Message(static_cast<int16_t>(code), text);
    Alert::OK(Strings::CStr::Of("Error: " + Text(text)));
  } else {
    SetModified(false);
    ok = true;
  }
  Expand();
  SetTitle(true);
  return ok;
}

bool DoSave() { return Save(); }

void DoMerge() {
  if (MergeName[0] == 0) Strings::Assign(MergeName, Setup::Settings.OnlineFile);
  if (ConfigurationLocked()) {
    TermIO::WriteAlertLine("Cannot merge to analysis: Configuration is locked.");
    return;
  }
  if (AnalysisReadOnly()) {
    TermIO::WriteAlertLine("Cannot merge to analysis: Analysis is read-only.");
    return;
  }
  if (OnlineBase::OnlinePool == nullptr || OnlineBase::OnlineRoot == nullptr) return;
  if (!FileIO::SelectFile(MergeName, "Analysis file", ".onl", 3, false)) return;
  Tree::TreeDescriptor* merge = DefineTree("OnlineMerge.KD");
  if (merge == nullptr) {
    Alert::OK("Error defining Analysis Merge Tree. ");
    return;
  }
  // The present methods are collapsed before others are added. Expand then treats old and merged
  // methods alike and fits all of them to the number of channels.
  Collapse();
  int32_t levels = 0;
  int32_t sizes[3] = {};
  void* loaded = nullptr;
  bool failed = TreeFiles::Load(MergeName, nullptr, merge, levels, sizes, loaded) != 0 || loaded == nullptr ||
                levels != 3;
  if (!failed) {
    auto* mergeRoot = static_cast<OnlineRootRecord*>(loaded);
    // The merged tree gets the same repairs as a loaded one before anything is copied, so methods
    // from older files arrive in the present form and each with a function.
    FixOnlineTree(mergeRoot);
    GiveEveryMethodAFunction(merge, mergeRoot);
    for (int32_t m = 1; m <= Tree::Entries(mergeRoot); ++m) {
      OnlineMethodRecord* method = MethodAt(mergeRoot, m);
      char name[32] = {};
      Strings::Assign(name, Strings::CStr(method->Name));
      // The test is made against the present analysis, which already holds the methods merged so
      // far, so two methods of the same name within the merge file are noticed too. When the user
      // cancels, only this method is left out and the loop goes on.
      if (!UniqueName(name, OnlineBase::OnlineRoot, nullptr, false)) continue;
      const int32_t position = Tree::Entries(OnlineBase::OnlineRoot) + 1;
      // The new position is one behind the last. The name is written into the copy afterwards,
      // because the user may have replaced it.
      if (!Tree::Copy(OnlineBase::OnlinePool, method, OnlineBase::OnlineRoot, position)) {
        failed = true;
        break;
      }
      Strings::Assign(Strings::Str(MethodAt(OnlineBase::OnlineRoot, position)->Name), name);
    }
    Expand();
  }
  if (failed) {
    Alert::OK(Strings::CStr::Of("Error Merging File \"" + Text(MergeName) + "\": " + Text(Tree::Error)));
  }
  Tree::Shutdown(merge);
  SetModified(true);
  ReInitialize(true);
}

// =========================================================================
// Method pool

void UpdateOnlinePool(bool redraw) {
  const int32_t offset = OnlineBase::MethodScrollOffset;
  for (int32_t i = 1; i <= 4; ++i) {
    const OnlineMethodRecord* method = MethodAt(OnlineBase::OnlineRoot, offset + i);
    if (method != nullptr) {
      Strings::Assign(Strings::Str(SlotText[i - 1]), Strings::CStr(method->Name));
    } else {
      // An empty slot shows no text, except the very first one, where "OA-1" stands when there is
      // no method at all.
      Strings::Assign(Strings::Str(SlotText[i - 1]), Strings::CStr::Z(offset + i == 1 ? "OA-1" : ""));
    }
  }
  if (redraw) OnlineDialog::Refresh();
}

// Makes a method active and starts it at its first function and first graph. A null method or one
// without functions is refused and the former one stays active, so callers that have just deleted
// a method clear the pointer beforehand.
void SwitchMethod(OnlineMethodRecord* method) {
  if (method == nullptr || Tree::Entries(method) == 0) return;
  OnlineBase::OnlineMethod = method;
  const int32_t n = Tree::GetEntry(method);
  // The page moves only when the method is not the one already selected on it. Method 3 gives
  // offset 0 and slot 3; method 6 gives offset 2 and slot 4, the last of the page.
  if (n != OnlineBase::ActiveMethodIndex + OnlineBase::MethodScrollOffset) {
    if (n <= 4) {
      OnlineBase::MethodScrollOffset = 0;
      OnlineBase::ActiveMethodIndex = n;
    } else {
      OnlineBase::MethodScrollOffset = n - 4;
      OnlineBase::ActiveMethodIndex = 4;
    }
  }
  OnlineBase::OnlineFunction = FunctionAt(method, 1);
  OnlineBase::ActiveFunctionIndex = 1;
  OnlineBase::FunctionScrollOffset = 0;
  OnlineBase::GraphScrollOffset = 0;
  OnlineBase::ActiveGraphIndex = 0;
  OnlineDialog::UpdateActiveGraph();
  UpdateFunction(false);
}

void SetOnlinePool(bool redraw) {
  SwitchMethod(OnlineBase::OnlineMethod);
  UpdateOnlinePool(redraw);
}

// Kinds 0 to 3 page back, page forward, go to the beginning and go to the end; 4 creates a method
// and goes to the end. Other values, such as the 5 used by callers here, scroll nothing and only
// select what the present slot and offset point to.
void ScrollOnline(int32_t kind) {
  if (kind == 4) {
    if (CreateOnline(false)) ScrollOnline(3);
    return;
  }
  if (kind >= 0 && kind <= 3) {
    PgfProcs::DoScroll(OnlineBase::ActiveMethodIndex, OnlineBase::MethodScrollOffset, MethodCount(), 4, 3, true, kind);
  }
  // ActiveMethodIndex is the slot on the page (1 to 4), so the offset has to be added.
  // ActiveFunctionIndex, in contrast, is the position in the whole method.
  OnlineMethodRecord* method =
      MethodAt(OnlineBase::OnlineRoot, OnlineBase::ActiveMethodIndex + OnlineBase::MethodScrollOffset);
  if (method == nullptr) {
    // There is no method at this position, so one is created. If the user cancels, nothing is
    // selected.
    if (!CreateOnline(false)) return;
    method = OnlineBase::OnlineMethod;
  }
  SwitchMethod(method);
  OnlineDialog::UpdateActiveGraph();
  ReInitialize(true);
}

void SetOnline() { ScrollOnline(5); }

// Compares without regard to case, so "Test" and "TEST" count as the same name. leaveOut is the
// method being renamed, which may keep its own name.
bool NameIsUnique(Strings::CStr name, const OnlineRootRecord* root, const OnlineMethodRecord* leaveOut) {
  if (root == nullptr) return true;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    const OnlineMethodRecord* method = MethodAt(root, m);
    if (method != leaveOut && Strings::EqualCap(Strings::CStr(method->Name), name)) return false;
  }
  return true;
}

// Asks until the name is unique or the user gives up. The work goes on in a copy, and name is
// written only on success, so after FALSE the caller still has its old text. Without askFirst a
// name that is already unique is accepted without any question.
bool UniqueName(Strings::Str name, const OnlineRootRecord* root, const OnlineMethodRecord* leaveOut, bool askFirst) {
  char work[32] = {};
  Strings::Assign(work, name);
  bool ask = askFirst;
  for (;;) {
    if (ask) {
      if (!Alert::EditString("Name of new analysis method:", work)) return false;
      TrimBlanks(work);
    }
    if (NameIsUnique(work, root, leaveOut)) {
      Strings::Assign(name, work);
      return true;
    }
    const std::string message = "Method name \"" + Text(work) + "\" already exists:";
    if (Alert::Choice(Strings::CStr::Of(message), "Cancel", "New Name", "", 2) != 2) return false;
    ask = true;
  }
}

// Proposes "Method-" or the copied method's name with "-", followed by the next method number:
// with 4 methods a copy of "IV" is offered as "IV-5". The name is settled before anything is
// allocated, so cancelling leaves the tree unchanged.
bool CreateOnline(bool copy) {
  char name[32] = {};
  if (copy && OnlineBase::OnlineMethod != nullptr) {
    Strings::Assign(name, Strings::CStr(OnlineBase::OnlineMethod->Name));
    Strings::Concat(name, "-");
  } else {
    Strings::Assign(name, "Method-");
  }
  Decode::Integer(MethodCount() + 1, name, 0);
  if (!UniqueName(name, OnlineBase::OnlineRoot, nullptr, true)) return false;
  if (copy && OnlineBase::OnlineMethod != nullptr) {
    const int32_t position = MethodCount() + 1;
    if (!Tree::Copy(OnlineBase::OnlinePool, OnlineBase::OnlineMethod, OnlineBase::OnlineRoot, position)) {
      Alert::OK("Copying of Analysis Method failed");
      return false;
    }
    OnlineBase::OnlineMethod = MethodAt(OnlineBase::OnlineRoot, position);
    OnlineBase::OnlineFunction = FunctionAt(OnlineBase::OnlineMethod, 1);
  } else if (!AllocateOnline()) {
    Alert::OK("New analysis method could not be allocated");
    return false;
  }
  Strings::Assign(Strings::Str(OnlineBase::OnlineMethod->Name), name);
  SetModified(true);
  return true;
}

// Removes the copies for further amplifiers, so that functions can be inserted, moved or deleted
// among the own ones. With 3 own functions of 6 records, positions 6, 5 and 4 go, in this order.
// The cleared mark makes the next Expand build the copies anew, which is why the editing methods
// call it afterwards.
void TruncateMethod(OnlineMethodRecord* method) {
  if (method == nullptr) return;
  LogUtil::WriteToLogString("OnlineProcs.TruncateMethod", Strings::CStr(method->Name));
  const int32_t n = GetVisibleFunctions(method);
  const int32_t m = Tree::Entries(method);
  if (n <= 0 || n >= m) return;
  for (int32_t i = m; i > n; --i) {
    void* f = Tree::Get(method, i);
    // Called before each deletion, so that an editor open on that function lets go of it while the
    // record still exists.
    FunctionRecordGoing(f);
    Tree::Delete(OnlineBase::OnlinePool, f);
  }
  method->Expanded = false;
}

namespace {

// Renames (or, with an empty new name, clears) the method name of every
// sequence of the open data file that names old.
void ChangeStimReferences(Strings::CStr oldName, Strings::CStr newName) {
  const auto& h = StimBase::State.DataFile;
  if (h.StimRoot == nullptr) return;
  bool changed = false;
  for (int32_t s = 1; s <= Tree::Entries(h.StimRoot); ++s) {
    auto* sequence = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, s));
    // Case is ignored here just as in NameIsUnique, so a sequence that spells the method
    // differently is still found.
    if (Strings::EqualCap(Strings::CStr(sequence->AnalName), oldName)) {
      Strings::Assign(Strings::Str(sequence->AnalName), newName);
      changed = true;
    }
  }
  // The replay view is refreshed once, after all sequences, and only when one of them was changed.
  if (changed) PgfDialog::UpdateReplay(true);
}

}  // namespace

void RenameInStimTree(Strings::CStr oldName, Strings::CStr newName) { ChangeStimReferences(oldName, newName); }
void RemoveRefrencesInStimTree(Strings::CStr name) { ChangeStimReferences(name, ""); }

// A slot with a method selects it; an empty one offers to create a method, which is appended and
// therefore shown by going to the end.
void DoSetOnlinePool(int32_t slot) {
  if (slot < 1 || slot > 4) return;
  if (MethodAt(OnlineBase::OnlineRoot, OnlineBase::MethodScrollOffset + slot) != nullptr) {
    OnlineBase::ActiveMethodIndex = slot;
    ScrollOnline(5);
  } else if (CreateOnline(false)) {
    ScrollOnline(3);
  }
}

void DoBeginOnlineScroll() { ScrollOnline(2); }
void DoLeftOnlineScroll() { ScrollOnline(0); }
void DoRightOnlineScroll() { ScrollOnline(1); }
void DoEndOnlineScroll() { ScrollOnline(3); }

void DoNewOnline() {
  if (CreateOnline(false)) ScrollOnline(3);
}

void DoCopyOnline() {
  if (OnlineBase::OnlineMethod == nullptr) return;
  // The copies for other amplifiers are removed first, so that only the own functions are
  // duplicated. ScrollOnline(3) ends in ReInitialize, which expands both methods again.
  TruncateMethod(OnlineBase::OnlineMethod);
  if (CreateOnline(true)) ScrollOnline(3);
}

void DoMoveOnline() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr) {
    Alert::OK("No analysis method selected!");
    return;
  }
  const int32_t a = Tree::GetEntry(method);
  const int32_t m = MethodCount();
  int32_t p = Alert::Number("Position to which to move:", a);
  p = std::clamp(p, 1, m);
  if (p != a) {
    // The copy is inserted while the original is still there. Moving 2 to 4 inserts at 5, and
    // deleting the original at 2 brings the copy to 4; moving 4 to 2 inserts at 2 and pushes the
    // original to 5, which is a + 1.
    const int32_t at = p > a ? p + 1 : p;
    if (!Tree::Copy(OnlineBase::OnlinePool, method, OnlineBase::OnlineRoot, at)) {
      Alert::OK("Moving of analysis method failed !");
    } else {
      void* old = Tree::Get(OnlineBase::OnlineRoot, p > a ? a : a + 1);
      MethodRecordGoing(old);
      Tree::Delete(OnlineBase::OnlinePool, old);
      // Tells the run of the exchange from a to p, after the tree has its final order.
      // DoDeleteOnline passes 0 as the new position.
      OnlineRun::MethodMoved(a, p);
      OnlineMethodRecord* moved = MethodAt(OnlineBase::OnlineRoot, p);
      SwitchMethod(moved);
      ScrollOnline(5);
      SetModified(true);
    }
  }
  ReInitialize(true);
}

void DoDeleteOnline() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr) return;
  const bool assigned = Setup::Settings.OnlineControl == 2;
  if (assigned) {
    StimulationRecord* sequence = nullptr;
    // With OnlineControl 2 the sequences refer to methods by name. If one does, the question names
    // it, and on agreement the references are cleared from all sequences before the method goes.
    if (OnlineDialog::MethodInStimTree(Strings::CStr(method->Name), sequence)) {
      const std::string message = "This method is assigned e.g. to PGF-Template" + std::string(Alert::LF) +
                                  std::string(Alert::TAB) + "\"" + Text(sequence->EntryName) + "\"" +
                                  std::string(Alert::LF) + "Delete method and all references:";
      if (Alert::Choice(Strings::CStr::Of(message), "Cancel", "Delete", "", 1) != 2) return;
      RemoveRefrencesInStimTree(Strings::CStr(method->Name));
    }
  } else if (!Alert::YesNo("Really delete this analysis method?", false)) {
    return;
  }
  int32_t k = Tree::GetEntry(method);
  if (MethodCount() == 1) {
    // The replacement is made before the last method is deleted, so the root is not left empty and
    // a failed allocation loses nothing. The new method is second at first and moves to position 1
    // with the deletion.
    if (!AllocateOnline()) return;
    void* old = method;
    MethodRecordGoing(old);
    Tree::Delete(OnlineBase::OnlinePool, old);
    OnlineRun::MethodMoved(k, 0);
    k = 1;
    OnlineBase::ActiveMethodIndex = 1;
    OnlineBase::MethodScrollOffset = 0;
  } else {
    void* old = method;
    MethodRecordGoing(old);
    Tree::Delete(OnlineBase::OnlinePool, old);
    OnlineRun::MethodMoved(k, 0);
    // The last method was deleted, so the new last one becomes active and the slot moves back by
    // one. In the other cases the next method has moved up into the same position, and slot and
    // offset still fit.
    if (k > MethodCount()) {
      k = MethodCount();
      if (OnlineBase::ActiveMethodIndex >= 2) {
        --OnlineBase::ActiveMethodIndex;
      } else if (OnlineBase::MethodScrollOffset >= 2) {
        --OnlineBase::MethodScrollOffset;
      } else {
        OnlineBase::MethodScrollOffset = 0;
        OnlineBase::ActiveMethodIndex = 1;
      }
    }
  }
  // The pointer leads to a deleted record, or in the other branch to the replacement. SwitchMethod
  // leaves OnlineMethod alone when it refuses, so it is cleared first.
  OnlineBase::OnlineMethod = nullptr;
  SwitchMethod(MethodAt(OnlineBase::OnlineRoot, k));
  SetModified(true);
  ReInitialize(true);
}

void DoNameOnline(Strings::CStr typed) {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr) return;
  // The name is cut to its 31 characters before it is checked, so that two
  // names that differ only beyond them are seen as the same.
  char field[80] = {};
  Strings::Assign(field, typed);
  PgfProcs::TrimName(field);
  char name[32] = {};
  Strings::Assign(name, Strings::CStr(field));
  char old[32] = {};
  Strings::Assign(old, Strings::CStr(method->Name));
  bool renamed = false;
  // The method itself is left out of the comparison. If another method has the name, UniqueName
  // reports it and lets the user type a new one or cancel, which leaves the old name in place.
  if (NameIsUnique(name, OnlineBase::OnlineRoot, method)) {
    Strings::Assign(Strings::Str(method->Name), name);
    renamed = true;
  } else if (UniqueName(name, OnlineBase::OnlineRoot, method, false)) {
    Strings::Assign(Strings::Str(method->Name), name);
    renamed = true;
  }
  // This comparison is exact, unlike the test for uniqueness, so changing only the case counts as
  // a change and is passed on to the sequences.
  if (renamed && !Strings::Equal(Strings::CStr(old), Strings::CStr(method->Name))) {
    SetModified(true);
    if (Setup::Settings.OnlineControl == 2) RenameInStimTree(old, Strings::CStr(method->Name));
  }
  SetOnlinePool(true);
}

// =========================================================================
// Functions

void UpdateFunctionPool() {
  // Labels are asked for stored functions only, so slots that would fall on copies for further
  // amplifiers stay empty.
  const int32_t offset = OnlineBase::FunctionScrollOffset;
  for (int32_t i = 1; i <= 4; ++i) GenerateFunctionLabel(Strings::Str(FunctionSlotText[i - 1]), offset + i, true);
}

// Kinds are those of ScrollOnline without 4. DoScroll works with a slot on the page, so the
// position in the method is turned into slot = index - offset and back again afterwards.
void ScrollFunction(int32_t kind) {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr) return;
  const int32_t n = GetVisibleFunctions(method);
  if (kind >= 0 && kind <= 3) {
    int32_t slot = OnlineBase::ActiveFunctionIndex - OnlineBase::FunctionScrollOffset;
    if (slot < 1 || slot > 4) slot = 1;
    const int32_t kept = slot;
    PgfProcs::DoScroll(slot, OnlineBase::FunctionScrollOffset, n, 4, 3, false, kind);
    // Paging back and forth keeps the active slot; the beginning and the end
    // take the first and the last function.
    if (kind <= 1) slot = std::min(kept, n - OnlineBase::FunctionScrollOffset);
    // When paging, the slot kept is limited by the functions left on the page: with 6 functions,
    // offset 4 and slot 4, the slot becomes 2 and function 6 is active.
    OnlineBase::ActiveFunctionIndex = OnlineBase::FunctionScrollOffset + slot;
  }
  SetFunctionPage(OnlineBase::ActiveFunctionIndex);
  UpdateFunction(true);
}

// A slot behind the last own function starts a new one, so clicking an empty slot works like
// "New".
void DoSetActiveFunction(int32_t slot) {
  const int32_t index = OnlineBase::FunctionScrollOffset + slot;
  if (index > GetVisibleFunctions(OnlineBase::OnlineMethod)) {
    DoNewFunction();
    return;
  }
  OnlineBase::ActiveFunctionIndex = index;
  ScrollFunction(5);
  // The oscilloscope's cursors show the bounds of the function chosen.
  OnlineDialog::SetCursor();
}

void DoBeginFunctionScroll() { ScrollFunction(2); }
void DoLeftFunctionScroll() { ScrollFunction(0); }
void DoRightFunctionScroll() { ScrollFunction(1); }
void DoEndFunctionScroll() { ScrollFunction(3); }

// Inserts a function of kind 7 at the 1-based position and does not make it active. Copies for
// further amplifiers should be gone by then, as in DoNewFunction, or the position would no longer
// be the end of the own functions.
OnlineFunctionRecord* DoAllocateFunction(int32_t position) {
  if (OnlineBase::OnlineMethod == nullptr) return nullptr;
  auto* f = static_cast<OnlineFunctionRecord*>(Tree::Insert(OnlineBase::OnlinePool, OnlineBase::OnlineMethod, position));
  if (f == nullptr) return nullptr;
  (void)FillDefaultFunction(f, 7);  // a function record in hand: only a nil one is refused
  return f;
}

void DoNewFunction() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr) return;
  // Truncate, insert, select, expand, in this order: the new function must stand directly behind
  // the own ones to belong to them, and the expansion must come after it so that it is copied too.
  // The dialog opens last, on the finished method.
  TruncateMethod(method);
  if (DoAllocateFunction(GetVisibleFunctions(method) + 1) == nullptr) return;
  SetModified(true);
  ScrollFunction(3);
  Expand();
  OnlineFunction::SetFunctionKind(true);
}

void DoChangeActiveFunction() {
  SetFunctionPage(OnlineBase::ActiveFunctionIndex);
  UpdateFunction(true);
  OnlineFunction::SetFunctionKind(false);
}

// Kinds 39 to 51 start with TargetVal 0 after the choice. Only "Done" checks the graph entries,
// because that check may switch entries off and show an alert, which would not suit a choice that
// was cancelled.
void ReturnFromFunctionKind(bool done) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f != nullptr && f->Kind >= 39 && f->Kind <= 51) f->TargetVal = 0;
  UpdateFunction(true);
  if (done) CheckGraphEntries();
}

void DoCopyFunction() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr || OnlineBase::OnlineFunction == nullptr) {
    Alert::OK("No analysis function selected!");
    return;
  }
  TruncateMethod(method);
  if (!Tree::Copy(OnlineBase::OnlinePool, OnlineBase::OnlineFunction, method, GetVisibleFunctions(method) + 1)) {
    TermIO::WriteLine("ERROR Analysis: Copy failed");
  } else {
    SetModified(true);
  }
  ScrollFunction(3);
  Expand();
}

// Answers where reference r points after function a was moved to b. Moving 2 to 4 gives 2 to 4, 3
// to 2 and 4 to 3; moving 4 to 2 gives 4 to 2, 2 to 3 and 3 to 4. Indices outside the two
// positions, 0 and negative values included, stay.
int32_t FixupEntryIndex(int32_t r, int32_t a, int32_t b) {
  if (r == a) return b;
  if (a < b && r > a && r <= b) return r - 1;
  if (a > b && r >= b && r < a) return r + 1;
  return r;
}

namespace {

// TRUE when the "F[" references of every equation among the method's
// visible functions can be renumbered through map within its field; else
// says which cannot. A renumbered reference may grow ("F[9]" to "F[10]"),
// and an equation left as it was would read another function.
bool EquationsFollow(const OnlineMethodRecord* method, const std::function<int32_t(int32_t)>& map) {
  // Copies for further amplifiers are not checked, because they are removed before the move and
  // built again from the own functions.
  const int32_t n = GetVisibleFunctions(method);
  for (int32_t i = 1; i <= n; ++i) {
    const OnlineFunctionRecord* f = FunctionAt(method, i);
    if (f == nullptr || !IsEquationKind(f->Kind)) continue;
    // The trial runs on a copy, so that asking does not change the equations.
    char work[sizeof f->ParseText];
    std::memcpy(work, f->ParseText, sizeof work);
    if (!MapReferences(Strings::Str(work), "F[", [&](int32_t k) { return k < 1 ? k : map(k); })) {
      EditorAlertLine("Moving of analysis function failed: the equation of function " + std::to_string(i) +
                      " does not fit");
      return false;
    }
  }
  return true;
}

}  // namespace

void DoMoveFunction() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (method == nullptr || f == nullptr) {
    Alert::OK("No analysis function selected!");
    return;
  }
  const int32_t a = Tree::GetEntry(f);
  const int32_t n = GetVisibleFunctions(method);
  int32_t p = Alert::Number("Position to which to move:", a);
  p = std::clamp(p, 1, n);
  // A move to where the function is changes nothing: the copies of the
  // further amplifiers stay as they are.
  if (p == a) return;
  // Tested before the tree is touched, so a refusal leaves the method, its copies and all
  // references as they were.
  if (!EquationsFollow(method, [a, p](int32_t r) { return FixupEntryIndex(r, a, p); })) return;
  TruncateMethod(method);
  if (!Tree::Copy(OnlineBase::OnlinePool, f, method, p > a ? p + 1 : p)) {
    Alert::OK("Moving of analysis function failed !");
    Expand();
    return;
  }
  // The original stands at a after a move towards the end, and at a + 1 when the copy was inserted
  // before it.
  void* old = Tree::Get(method, p > a ? a : a + 1);
  FunctionRecordGoing(old);
  Tree::Delete(OnlineBase::OnlinePool, old);
  int32_t cleared = 0;
  int32_t off = 0;
  // Comes after the deletion, when each function has its final position, and before Expand, so
  // that the copies are made from corrected references.
  RenumberReferences(method, [a, p](int32_t r) { return FixupEntryIndex(r, a, p); }, cleared, off);
  SetModified(true);
  OnlineBase::FunctionScrollOffset = 0;
  OnlineBase::ActiveFunctionIndex = p;
  // The moved function is brought into view in the last slot: p = 6 gives offset 2, so functions 3
  // to 6 are shown.
  if (p > 4) OnlineBase::FunctionScrollOffset = p - 4;
  ScrollFunction(5);
  Expand();
}

void DoDeleteFunction() {
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (method == nullptr || f == nullptr) return;
  if (GetVisibleFunctions(method) <= 1) {
    Alert::OK("Cannot delete all functions.");
    return;
  }
  TruncateMethod(method);
  // The dialog for the function's kind closes while the record still exists. Position and open
  // edits are also dealt with before the deletion, after which f must not be used.
  OnlineFunction::FunctionDeleted(f);
  const int32_t d = Tree::GetEntry(f);
  void* node = f;
  FunctionRecordGoing(node);
  Tree::Delete(OnlineBase::OnlinePool, node);
  OnlineBase::OnlineFunction = nullptr;
  // The references above the deleted function move down with it; those
  // that named it are cleared, so that nothing silently reads another one.
  int32_t cleared = 0;
  int32_t entriesOff = 0;
  // With d = 3, a reference to 3 becomes 0, one to 5 becomes 4 and one to 2 stays. The 0 is what
  // RenumberReferences counts as cleared.
  RenumberReferences(method, [d](int32_t r) { return r == d ? 0 : (r > d ? r - 1 : r); }, cleared, entriesOff);
  if (cleared > 0 || entriesOff > 0) {
    EditorAlertLine("Deleted function " + std::to_string(d) + " was in use: " + std::to_string(cleared) +
                    " references cleared, " + std::to_string(entriesOff) + " graph entries switched off");
  }
  // The function before the deleted one becomes active, or the new first one when function 1 was
  // deleted.
  const int32_t active = d > 1 ? d - 1 : 1;
  OnlineBase::ActiveFunctionIndex = active;
  // The active function would lie before the page: deleting function 5 at offset 4 makes 4 active,
  // and the offset goes back to 0.
  if (OnlineBase::FunctionScrollOffset >= active) {
    OnlineBase::FunctionScrollOffset = std::max(0, OnlineBase::FunctionScrollOffset - 4);
  }
  SetFunctionPage(active);
  // Entries that no longer form a valid pair are switched off.
  for (OnlineGraphRecord& g : method->Graph) {
    for (OnlineEntryRecord& e : g.Entry) {
      char message[128] = {};
      if (e.On && !ParametricPlot::IsEntryValid(e, message)) e.On = false;
    }
  }
  SetModified(true);
  UpdateWave();
  ScrollFunction(5);
  Expand();
}

// =========================================================================
// Graphs

namespace {

// Gives nullptr without a method or with an index outside the 16 slots, so the many callers below
// need only one test. The pointer leads into the method record and is valid only as long as that
// record.
OnlineGraphRecord* ActiveGraph() {
  if (OnlineBase::OnlineMethod == nullptr) return nullptr;
  const int32_t g = OnlineBase::ActiveGraphIndex;
  if (g < 0 || g >= OnlineGraphs16) return nullptr;
  return &OnlineBase::OnlineMethod->Graph[g];
}

// The window (0 none) graph slot g is placed in.
int32_t WindowOf(int32_t g) {
  if (OnlineBase::OnlineRoot == nullptr || g < 0 || g >= OnlineGraphs16) return 0;
  return OnlineBase::OnlineRoot->GraphWindow[g];
}

// Item numbers in the dialog. The check boxes of the four entries follow one another, so entry e
// has item 118 + e.
constexpr int32_t kOvrlSwpItem = 115, kWrapItem = 117, kFirstEntryBox = 118;

// A graph shows only when it is switched on and its slot is placed in a window; the first is kept
// in the method, the second in the root.
bool Drawn(int32_t g) {
  return OnlineBase::OnlineMethod != nullptr && WindowOf(g) != 0 && OnlineBase::OnlineMethod->Graph[g].On;
}

}  // namespace

// Pages through the stored graphs, three rows at a time. The index starts at 0 and rows at 1,
// hence the + 1 and - 1. A kind outside 0 to 3 moves nothing and only brings the dialog up to date
// with the active graph.
void ScrollGraph(int32_t kind) {
  if (kind >= 0 && kind <= 3) {
    int32_t row = OnlineBase::ActiveGraphIndex - OnlineBase::GraphScrollOffset + 1;
    if (row < 1 || row > 3) row = 1;
    const int32_t kept = row;
    PgfProcs::DoScroll(row, OnlineBase::GraphScrollOffset, OnlineStoredGraphs, 3, 3, false, kind);
    row = kept;  // the active graph keeps its row
    OnlineBase::ActiveGraphIndex = std::clamp(OnlineBase::GraphScrollOffset + row - 1, 0, OnlineStoredGraphs - 1);
  }
  OnlineDialog::UpdateActiveGraph();
  UpdateFunction(true);
  CheckWrap(false);
}

void DoBeginGraphScroll() { ScrollGraph(2); }
void DoLeftGraphScroll() { ScrollGraph(0); }
void DoRightGraphScroll() { ScrollGraph(1); }
void DoEndGraphScroll() { ScrollGraph(3); }

void SetOnlineGraphByItem(int32_t row) {
  if (row < 0 || row > 2) return;
  OnlineBase::ActiveGraphIndex = OnlineBase::GraphScrollOffset + row;
}

void SetOnlineGraph(int32_t row) {
  SetOnlineGraphByItem(row);
  ScrollGraph(5);
}

void DoSetOnlineGraph(int32_t n) {
  if (n < 0 || n >= OnlineStoredGraphs) return;
  OnlineBase::ActiveGraphIndex = n;
  // The page starts at a multiple of three: graph 7 gives offset 6 and stands in the second row.
  OnlineBase::GraphScrollOffset = (n / 3) * 3;
}

void SetOnlineWindow(int32_t row, bool on) {
  // Mode 1 means that the mouse is still held on a list, so nothing is final yet. The other
  // setters of the dialog begin with the same test.
  if (ModDialog::GetSelectionMode() == 1) return;
  if (OnlineBase::OnlineMethod == nullptr || row < 0 || row > 2) return;
  const int32_t g = OnlineBase::GraphScrollOffset + row;
  if (g >= OnlineGraphs16) return;
  OnlineGraphRecord& graph = OnlineBase::OnlineMethod->Graph[g];
  if (graph.On == on) return;
  graph.On = on;
  SetModified(true);
  if (Channels() > 1) OnlineGraphs::MarkAsChanged(1);
  SetOnlineGraphByItem(row);
  if (on && Drawn(g)) {
    const int32_t window = WindowOf(g);
    // The first slot placed in the same window lends its X-scaling to the graph just switched on.
    // The search ends at that slot, also when it is the graph itself, which then keeps its own
    // scaling.
    for (int32_t s = 0; s < OnlineGraphs16; ++s) {
      if (WindowOf(s) == window) {
        if (s != g) CopyXScaling(OnlineBase::OnlineMethod->Graph[s], graph);
        break;
      }
    }
  }
  Expand();
  // Both windows are drawn again, since the graph may have appeared in or gone from either.
  OnlineRun::DrawLast(1);
  OnlineRun::DrawLast(2);
}

void CopyGraph() {
  OnlineGraphRecord* active = ActiveGraph();
  if (active == nullptr) return;
  int16_t index = 0;
  if (!InputDialog::One("Index of Graph from which to copy:", "Index:", &index, InputDialog::KindInt16)) return;
  // The user counts graphs from 1 while the active index counts from 0, hence the + 1. The graph
  // itself or a number out of range ends the call without any change.
  if (index < 1 || index > OnlineGraphs16 || index == OnlineBase::ActiveGraphIndex + 1) return;
  *active = OnlineBase::OnlineMethod->Graph[index - 1];
  SetModified(true);
  UpdateFunction(true);
}

// The "Print" item: the graphs as they are now, every graph holding results.
void DoPrint() {
  Expand();
  ExportCalls::PrintGraphs();
}

void RedrawActiveGraph() {
  // The shared X-scaling is passed on before drawing, because the other graphs of the window are
  // drawn with it as well.
  SyncSharedX();
  Expand();
  const int32_t window = WindowOf(OnlineBase::ActiveGraphIndex);
  if (window != 0) OnlineRun::DrawLast(window);
}

bool ScaleRecsAreValid() { return ActiveGraph() != nullptr; }

// Saves the range of a fixed scale as the spare range; in the other modes the saved one is kept.
// Choice 4 of DoSetScaleMode brings it back.
void DoCopyFixed(OnlineScalingRecord& s) {
  if (s.ScaleMode != 0) return;
  s.SpareLow = s.Min;
  s.SpareHigh = s.Max;
}

void CopyXfixed() {
  if (!ScaleRecsAreValid()) return;
  DoCopyFixed(ActiveGraph()->XScaling);
  SyncSharedX();
}

void CopyYfixed() {
  if (!ScaleRecsAreValid()) return;
  DoCopyFixed(ActiveGraph()->YScaling);
}

// Choices 0 to 2 set the mode. Choice 4 sets the fixed mode and restores the range DoCopyFixed
// saved. Any other choice keeps the mode. TRUE is returned only when the range itself was
// replaced.
bool DoSetScaleMode(OnlineScalingRecord& s, int32_t choice) {
  bool changed = false;
  if (choice == 4) {
    s.ScaleMode = 0;
    s.Min = s.SpareLow;
    s.Max = s.SpareHigh;
    changed = true;
  } else if (choice >= 0 && choice <= 2) {
    s.ScaleMode = static_cast<uint8_t>(choice);
  }
  if (s.ScaleMode == 0) {
    s.NiceValues = false;
  } else {
    s.Centered = false;
  }
  // Wrapping needs fixed scales on both axes, so leaving the fixed mode may end it; here the user
  // is told.
  CheckWrap(true);
  return changed;
}

void SetXScaleMode(int32_t choice) {
  if (ModDialog::GetSelectionMode() == 1) return;
  SyncSharedX();
  if (ScaleRecsAreValid()) (void)DoSetScaleMode(ActiveGraph()->XScaling, choice);  // the redraw shows any change
  RedrawActiveGraph();
}

void SetYScaleMode(int32_t choice) {
  if (ModDialog::GetSelectionMode() == 1) return;
  if (ScaleRecsAreValid()) (void)DoSetScaleMode(ActiveGraph()->YScaling, choice);  // the redraw shows any change
  RedrawActiveGraph();
}

// FALSE only without a method or graph to set, or a window that cannot open.
void SetScalingProperties() { (void)OnlineScale::SetScaleProperties(); }

// Answers whether the active graph's window shares its X-axis. enabled reports separately whether
// the graph has a window at all, so that FALSE with enabled means "not shared" and not "does not
// apply".
bool UpdateSharedX(bool& enabled) {
  enabled = false;
  if (OnlineBase::OnlineMethod == nullptr) return false;
  const int32_t window = WindowOf(OnlineBase::ActiveGraphIndex);
  enabled = window != 0;
  if (window == 1) return OnlineBase::OnlineMethod->ShareX1;
  if (window == 2) return OnlineBase::OnlineMethod->ShareX2;
  return false;
}

void SetSharedX(bool on) {
  if (OnlineBase::OnlineMethod == nullptr) return;
  const int32_t g = OnlineBase::ActiveGraphIndex;
  // Only a graph that is really shown may change the setting of its window; for any other graph
  // the stored setting remains.
  if (Drawn(g)) {
    if (WindowOf(g) == 1) OnlineBase::OnlineMethod->ShareX1 = on;
    if (WindowOf(g) == 2) OnlineBase::OnlineMethod->ShareX2 = on;
  }
  SyncSharedX();
}

// Wrap is copied too, because it depends on the X-scaling (see CheckWrap) and graphs sharing the
// axis would otherwise wrap differently.
void CopyXScaling(const OnlineGraphRecord& from, OnlineGraphRecord& to) {
  to.XScaling = from.XScaling;
  to.Wrap = from.Wrap;
}

void SyncSharedX() {
  bool enabled = false;
  if (!UpdateSharedX(enabled)) return;
  // The active graph is the source for all others drawn in its window. Call this after changing
  // its X-scaling, not after changing that of another graph, or the change would be overwritten.
  const int32_t g = OnlineBase::ActiveGraphIndex;
  if (!Drawn(g)) return;
  const int32_t window = WindowOf(g);
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  for (int32_t s = 0; s < OnlineGraphs16; ++s) {
    if (s != g && Drawn(s) && WindowOf(s) == window) CopyXScaling(method->Graph[g], method->Graph[s]);
  }
}

// Together with CheckOvrlSwp this keeps one rule: Overlay requires OverlaySweeps. Switching
// Overlay on switches the sweeps on, and switching the sweeps off there switches Overlay off, so
// the setting the user touched wins in both cases.
void CheckOverlay() {
  OnlineGraphRecord* g = ActiveGraph();
  if (g != nullptr && g->Overlay) g->OverlaySweeps = true;
}

void CheckOvrlSwp() {
  OnlineGraphRecord* g = ActiveGraph();
  if (g != nullptr && !g->OverlaySweeps) g->Overlay = false;
}

// "Wrap" and "OvrlSwp" share one place in the window: the one that goes
// is painted over and hidden, the other shown.
void HideShowWrapItem(bool showWrap) {
  DialogTypes::DialogRecord& d = OnlineDialog::Dialog;
  if (!d.open) return;
  const int32_t gone = showWrap ? kOvrlSwpItem : kWrapItem;
  const int32_t shown = showWrap ? kWrapItem : kOvrlSwpItem;
  DialogTypes::DialogItem* goneItem = DialogTypes::ItemOf(d, gone);
  DialogTypes::DialogItem* shownItem = DialogTypes::ItemOf(d, shown);
  if (goneItem == nullptr || shownItem == nullptr) return;
  // Painted over only while it is visible. Since both items share the place, clearing a hidden one
  // would wipe out the item that is shown there. The clearing must come before the item is hidden.
  if (goneItem->visible) ModDialog::ClearItem(d, gone);
  OnlineFill::HideShow(gone, false);
  OnlineFill::HideShow(shown, true);
  ModDialog::UpdateItem(d, shown);
}

// Decides by the X function of the first entry whether the graph can wrap, shows the matching
// check box and switches Wrap off where it is not allowed. Callers that merely refresh pass FALSE
// to avoid the message.
void CheckWrap(bool withMessage) {
  OnlineGraphRecord* g = ActiveGraph();
  if (g == nullptr) return;
  OnlineFunctionRecord* x = nullptr;
  if (!OnlineFill::GetFunction(g->Entry[0].XFunction < 1 ? 1 : g->Entry[0].XFunction, x)) return;
  const bool wholeTrace = ParametricPlot::IsExportable(x);
  HideShowWrapItem(!wholeTrace);
  if (wholeTrace) {
    g->Wrap = 0;
  } else if (g->Wrap != 0 &&
             (g->XScaling.ScaleMode != 0 || g->YScaling.ScaleMode != 0 || g->XScaling.AxisType != 0)) {
    // Wrap stays only with both axes fixed and an X-axis of type 0; one condition missing is
    // enough to end it.
    g->Wrap = 0;
    if (withMessage) {
      TermIO::WriteAlertLine("  ## Wrap deactivated: requires fixed X- and Y-scaling, and linear X-axis ! ## ");
    }
  }
  // Brings the other graphs of a shared window to the same Wrap value.
  SyncSharedX();
}

void DoCheckWrap() { CheckWrap(true); }

void GetGraphEntries() {
  OnlineGraphRecord* g = ActiveGraph();
  if (g == nullptr) return;
  for (int32_t e = 0; e < 4; ++e) {
    OnlineBase::XWaveCopy[e] = std::max<int16_t>(g->Entry[e].XFunction, 1);
    OnlineBase::YWaveCopy[e] = std::max<int16_t>(g->Entry[e].YFunction, 1);
    // Translates a function into the row its list shows: function 1 is row 0, function 16 is row
    // 15, and from 17 on every function shows row 17, since row 16 is the separator.
    OnlineBase::XWaveDisp[e] = static_cast<int16_t>(OnlineBase::XWaveCopy[e] <= 16 ? OnlineBase::XWaveCopy[e] - 1 : 17);
    OnlineBase::YWaveDisp[e] = static_cast<int16_t>(OnlineBase::YWaveCopy[e] <= 16 ? OnlineBase::YWaveCopy[e] - 1 : 17);
  }
}

// The way back from GetGraphEntries. Only the function indices are written; the displayed rows are
// derived from them and not stored in the graph.
void SetGraphEntries() {
  OnlineGraphRecord* g = ActiveGraph();
  if (g == nullptr) return;
  for (int32_t e = 0; e < 4; ++e) {
    g->Entry[e].XFunction = OnlineBase::XWaveCopy[e];
    g->Entry[e].YFunction = OnlineBase::YWaveCopy[e];
  }
}

// Takes a choice from one of the eight entry lists. Rows 0 to 15 are functions 1 to 16, row 17
// asks for an index unless typedIndex gives one that is not negative, and other rows are ignored.
// The copies in OnlineBase are changed first and then written to the graph by SetGraphEntries.
void SetGraphEntry(int32_t entry, bool xList, int32_t row, int32_t typedIndex) {
  if (entry < 0 || entry > 3 || ActiveGraph() == nullptr) return;
  // A list held open only shows the row under the mouse: the entry takes
  // the row the list is released on. A list closed without a choice shows
  // the entry's function again.
  const uint8_t selection = ModDialog::GetSelectionMode();
  if (selection == 1) return;
  OnlineBase::LastEntrySelection = 0;
  int16_t& index = xList ? OnlineBase::XWaveCopy[entry] : OnlineBase::YWaveCopy[entry];
  int16_t& disp = xList ? OnlineBase::XWaveDisp[entry] : OnlineBase::YWaveDisp[entry];
  // Mode 2 is a list closed without a choice: reading the entries back undoes the row shown
  // meanwhile.
  if (selection == 2) {
    GetGraphEntries();
    return;
  }
  char row18[80] = "Select by index...";
  if (row == 17) {
    const int32_t n = GetVisibleFunctions(OnlineBase::OnlineMethod);
    const int32_t k = typedIndex >= 0 ? typedIndex : Alert::Number("Enter function index:", index);
    if (k < 1 || k > n) {
      Alert::OK(Strings::CStr::Of("There is no function with index " + std::to_string(k) + "."));
      // The list shows the entry's function again, not the row it was left on.
      GetGraphEntries();
      OnlineDialog::Refresh();
      return;
    }
    index = static_cast<int16_t>(k);
    // Function 20 has no row of its own, so row 17 is shown with its label and "(#20)". An index
    // up to 16 typed here ends on the function's normal row.
    if (k > 16) {
      char label[64] = {};
      GenerateFunctionLabel(label, k, true);
      Strings::AssignStd(row18, Text(label) + " (#" + std::to_string(k) + ")");
      disp = 17;
    } else {
      disp = static_cast<int16_t>(k - 1);
    }
  } else if (row >= 0 && row < 16) {
    index = static_cast<int16_t>(row + 1);
    disp = static_cast<int16_t>(row);
  } else {
    return;
  }
  Strings::Assign(Strings::Str(EntryRow18[(xList ? 0 : 4) + entry]), Strings::CStr(row18));
  SetGraphEntries();
  SetModified(true);
  // The new pair may not be valid, in which case the entry is switched off with an alert. This
  // must follow SetGraphEntries, because the check reads the graph and not the copies.
  CheckEntry(entry);
  CheckWrap(false);
  // The lists' rows follow the entries: row 18 names a function chosen by
  // an index above 16.
  UpdateWave();
  OnlineDialog::Refresh();
}

void SetGraphXEntry(int32_t entry, int32_t row) {
  // Numbers the lists 1 to 4 for X and, in SetGraphYEntry, 5 to 8 for Y. SetGraphEntry puts it
  // back to 0 as soon as the list is no longer held, so it names the list being tracked.
  OnlineBase::LastEntrySelection = entry + 1;
  SetGraphEntry(entry, true, row);
}

void SetGraphYEntry(int32_t entry, int32_t row) {
  OnlineBase::LastEntrySelection = entry + 5;
  SetGraphEntry(entry, false, row);
}

void CheckEntry(int32_t entry) {
  OnlineGraphRecord* g = ActiveGraph();
  if (g == nullptr || entry < 0 || entry > 3) return;
  OnlineEntryRecord& e = g->Entry[entry];
  char message[128] = {};
  if (e.On && !ParametricPlot::IsEntryValid(e, message)) {
    e.On = false;
    Alert::OK(message);
  }
  // A parametric graph allows only axis type 0, so both axes are set back whenever an entry is
  // checked.
  if (ParametricPlot::IsParametric(*g)) {
    g->XScaling.AxisType = 0;
    g->YScaling.AxisType = 0;
  }
}

void CheckGraphEntries() {
  for (int32_t e = 0; e < 4; ++e) CheckEntry(e);
}

void UpdateWave() {
  GetGraphEntries();
  OnlineDialog::ShowFunctionLists();
  UpdateMarkerColor();
}

// The entries' check boxes are drawn in the entries' colours.
void UpdateMarkerColor() {
  OnlineGraphRecord* g = ActiveGraph();
  DialogTypes::DialogRecord& d = OnlineDialog::Dialog;
  if (g == nullptr || !d.open) return;
  // Changes only the colours kept in the items; the boxes appear in them the next time they are
  // drawn.
  for (int32_t e = 0; e < 4; ++e) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, kFirstEntryBox + e)) {
      const uint16_t* c = g->Entry[e].Color;
      it->backColor = DialogTypes::RGBColor{c[0], c[1], c[2]};
      DialogUt::SetInvertFlag(*it);
    }
  }
}

// An entry switched on through its check box must plot a valid pair.
void SetEntryOn(int32_t entry) {
  if (ModDialog::GetSelectionMode() == 1) return;
  // An invalid pair switches the entry off again, and the item is then redrawn so that its box
  // agrees with the record.
  CheckEntry(entry);
  if (OnlineDialog::Dialog.open) ModDialog::UpdateItem(OnlineDialog::Dialog, kFirstEntryBox + entry);
}

void SetEntryProperties(int32_t entry) {
  OnlineGraphRecord* g = ActiveGraph();
  if (g == nullptr || entry < 0 || entry > 3) return;
  OnlineEntries::SetEntryProperties(&g->Entry[entry]);
  RedrawActiveGraph();
}

namespace {

// Row text of function n in a list: its label, or "Function-" and n beyond
// the visible functions (disabled).
bool FunctionRow(int32_t n, int32_t visible, Strings::Str text) {
  if (n <= visible) {
    GenerateFunctionLabel(text, n, true);
    return true;
  }
  Strings::Assign(text, "Function-");
  Decode::Integer(n, text, 0);
  return false;
}

}  // namespace

void UpdateFunctionList(int32_t entry, bool xList) {
  // entry counts from 1 here, while the copies it reads count from 0.
  if (entry < 1 || entry > 4) return;
  const int32_t n = GetVisibleFunctions(OnlineBase::OnlineMethod);
  for (int32_t row = 1; row <= 16; ++row) {
    FunctionListEnabled[row - 1] = FunctionRow(row, n, Strings::Str(FunctionListText[row - 1]));
  }
  Strings::Assign(Strings::Str(FunctionListText[16]), "-");
  FunctionListEnabled[16] = false;
  const int32_t index = xList ? OnlineBase::XWaveCopy[entry - 1] : OnlineBase::YWaveCopy[entry - 1];
  Strings::Str last(FunctionListText[17]);
  if (index <= 16) {
    Strings::Assign(last, "Select by index...");
  } else {
    char label[64] = {};
    GenerateFunctionLabel(label, index, true);
    // The row stays empty when no label can be made, for example when the index lies behind the
    // last function.
    Strings::Clear(last);
    if (label[0] != 0) Strings::AssignStd(last, Text(label) + " (#" + std::to_string(index) + ")");
  }
  FunctionListEnabled[17] = true;
}

void UpdateAnkerList() {
  const int32_t n = GetVisibleFunctions(OnlineBase::OnlineMethod);
  Strings::Assign(Strings::Str(AnkerListText[0]), "Off");
  AnkerListEnabled[0] = true;
  for (int32_t i = 1; i <= 16; ++i) {
    const bool visible = FunctionRow(i, n, Strings::Str(AnkerListText[i]));
    const OnlineFunctionRecord* f = FunctionAt(OnlineBase::OnlineMethod, i);
    const int32_t k = f != nullptr ? f->Kind : -1;
    // An anchor can be chosen only among these kinds; the others are listed but disabled. Rows
    // without a function get kind -1 and are disabled as well.
    const bool findsPosition = k == 7 || k == 8 || k == 9 || k == 14 || k == 53 || k == 66 || k == 75 || k == 76 ||
                               k == 77 || k == 79 || k == 103 || k == 104;
    AnkerListEnabled[i] = visible && findsPosition;
  }
}

// =========================================================================
// Labels and checks

void GenerateFunctionLabel(Strings::Str text, int32_t n, bool storedOnly) {
  // Cleared first, so that a position without a function gives an empty text and not the former
  // label. With storedOnly the copies for further amplifiers give an empty text too.
  Strings::Clear(text);
  const OnlineFunctionRecord* f = FunctionAt(OnlineBase::OnlineMethod, n);
  if (f == nullptr) return;
  if (storedOnly && !Tree::GetStore(f)) return;
  OnlineBase::FunctionLabel(*f, text);
}

// Evaluates the equation of the active function. The text is trimmed in place even when the
// evaluation then fails. With messages a success writes the result and an error shows its place;
// without them only the answer counts, as in FillDefaultFunction.
bool CheckParserText(bool withMessages) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) return false;
  ParserProcs::Trim(Strings::Str(f->ParseText));
  ParserExtensionArgs args{};
  ParserProcs::InitExtensionArgs(args);
  args.traceMode = f->Kind == 78;
  double value = 0.0;
  char error[80] = {};
  int32_t position = 0;
  if (Parser::StringToReal(Strings::CStr(f->ParseText), value, error, position, ParserProcs::ParserExtension, &args)) {
    if (withMessages) {
      OnlineFill::FunctionName(*f);
      TermIO::WriteString("Equation result = ");
      TermIO::WriteEngineering(value, 9, 9);
      TermIO::WriteLn();
    }
    return true;
  }
  // The parser counts positions from 0, the user from 1.
  if (withMessages) Alert::OK(Strings::CStr::Of(Text(error) + " at position " + std::to_string(position + 1)));
  return false;
}

// A negative operand cannot name a function and becomes 1. Zero is left alone, since it marks a
// reference that was cleared when its function was deleted.
void CheckOperands(OnlineFunctionRecord* f) {
  if (f == nullptr) return;
  if (f->AvgPoints < 0 && ((f->Kind >= 29 && f->Kind <= 38) || f->Kind >= 65)) f->AvgPoints = 1;
  if (f->RightOp < 0 && f->Kind >= 29 && f->Kind <= 32) f->RightOp = 1;
}

// Puts fields that a kind does not let the user keep back to fixed values. For kinds 84 to 95 this
// happens on each call, so other values for these four fields do not survive a check.
void CheckFunction(OnlineFunctionRecord* f) {
  if (f == nullptr) return;
  const int32_t k = f->Kind;
  if (k == 50 || k == 51 || k == 53 || k == 66 || k == 103 || k == 104) f->Constant = 0.0;
  if ((k == 53 || k == 103 || k == 104) && f->RightOp < 0) f->RightOp = 0;
  if ((k >= 7 && k <= 16) || k == 66 || k == 75 || k == 76 || k == 77 || k == 79 || k == 99 || k == 102 || k == 105) {
    f->XOffs = 0;
  }
  if (k >= 84 && k <= 95) {
    f->XOffs = 0;
    f->YOffs = 0;
    f->Constant = 0.2;
    f->ResultTime = 0.0;
  }
  CheckOperands(f);
}

void UpdateOperand() {
  CheckOperands(OnlineBase::OnlineFunction);
  UpdateFunctionPool();
}

void CheckDoFit() {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  // An exportable function cannot have both a fit and CursorSource 1; the fit is kept and the
  // source goes back to 0.
  if (f != nullptr && ParametricPlot::IsExportable(f) && f->DoFit && f->CursorSource == 1) f->CursorSource = 0;
}

// Cuts the method to its first count functions. Whether the active function is among those to go
// is found out before deleting, because afterwards its record can no longer be asked.
void KeepMethodFunctions(Tree::TreeDescriptor* pool, OnlineMethodRecord* method, int32_t count, bool created) {
  if (method == nullptr) return;
  OnlineFunctionRecord* active = OnlineBase::OnlineFunction;
  const bool ours = active != nullptr && Tree::GetParent(active) == method;
  const bool activeDeleted = ours && Tree::GetEntry(active) > count;
  while (Tree::Entries(method) > count) {
    void* last = Tree::Get(method, Tree::Entries(method));
    Tree::Delete(pool, last);
  }
  if (activeDeleted) {
    // Cleared before scrolling, so that nothing reads the deleted record. The scroll to the
    // beginning then makes the first remaining function active.
    OnlineBase::OnlineFunction = nullptr;
    DoBeginFunctionScroll();
  } else if (ours) {
    UpdateFunction(true);
  }
  if (created) UpdateOnlinePool(true);
}

// The common last step after a change of function, method or graph. The index is taken from the
// record's place in the tree, so it is right again after insertions and deletions; then the entry
// lists, the fields of the kind and the slots follow. Without an active function nothing is
// updated.
void UpdateFunction(bool redraw) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) return;
  OnlineBase::ActiveFunctionIndex = Tree::GetEntry(f);
  if (OnlineBase::ActiveGraphIndex < 0 || OnlineBase::ActiveGraphIndex >= OnlineGraphs16) {
    TermIO::WriteAlertLine("Graph Index out of range.");
  } else {
    UpdateWave();
  }
  OnlineFill::ActivateFunctionKind(redraw);
  if (redraw) UpdateFunctionPool();
  // Closes the dialog for the function's kind when it was opened for another function than the one
  // now active.
  OnlineFunction::CheckTarget();
  // A redraw shows everything anew; otherwise only the values are bound to the items, so that a
  // caller can go on changing things and draw once at the end.
  if (redraw) {
    OnlineDialog::Refresh();
  } else {
    OnlineDialog::BindValues();
  }
}

void ModuleInit() {
  if (initialized) return;
  // Set before the calls below, so that a call coming back here from one of them returns at once.
  initialized = true;
  OnlineBase::ModuleInit();
  OnlineFile::ModuleInit();
  OnlineTree::ModuleInit();
  OnlineRun::ModuleInit();
  OnlineGraphs::ModuleInit();
  ParserProcs::ModuleInit();
  FileIO::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace OnlineProcs
