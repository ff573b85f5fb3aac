// OnlineExport: see OnlineExport.h.
#include "export/OnlineExport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/OnlineRun.h"
#include "analysis/ParametricPlot.h"
#include "analysis/editor/OnlineFill.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/ExpIgor.h"
#include "export/base/IgorBinary.h"
#include "export/MatFile.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace OnlineExport {

// Decides whether online-analysis results are due for export and writes them as text, Igor text or
// MATLAB matrices, as Setup's ExportTarget selects. Each writer makes two passes, ordinary graphs
// first and parametric ones second. PrepareToExport refills the same flag table for each pass, and
// a set flag also guarantees that the graph's record exists. Text and Igor lines are assembled in
// the shared ExpBase::Work and handed on by ExpASCII::AddWork, so a line must be finished before
// the next begins; matrices go through MatFile. FirstAlert is kept between calls so that the
// message about missing data appears once until it is reset.
bool FirstAlert = true;

namespace {

using List = bool[OnlineGraphs16][4];

constexpr int32_t kNameLength = 31;  // the longest legal wave name

Setup::SettingsRecord& Set() { return Setup::Settings; }

// Null while no analysis method is present. Callers that dereference the result unchecked do so
// only for graphs whose list flag is set, which DoExportGraph prevents for a missing record. The
// index itself is not checked and must be 0 to OnlineGraphs16 - 1.
OnlineGraphRecord* GraphRecord(int32_t g) {
  return OnlineBase::OnlineMethod != nullptr ? &OnlineBase::OnlineMethod->Graph[g] : nullptr;
}

// Function numbers start at 1; 0 or less gives null without a lookup. The loops that count k
// upward from 1 take the first null as the end of the functions.
const OnlineFunctionRecord* Function(int32_t index) {
  OnlineFunctionRecord* f = nullptr;
  return index >= 1 && OnlineFill::GetFunction(index, f) ? f : nullptr;
}

// The generated name wins; the plain name serves only when the generated one is empty.
std::string FunctionName(const OnlineFunctionRecord& f) {
  const std::string generated = Strings::ToStd(Strings::CStr(f.GeneratedName));
  return generated.empty() ? Strings::ToStd(Strings::CStr(f.Name)) : generated;
}

std::string DataFileName() {
  char name[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(StimBase::State.DataFile.DataFileName), name);
  IOBase::StripExtension(name);
  return name;
}

// "_group_series" of the series; empty for nil.
std::string TreeIndices(const SeriesRecord* series) {
  if (series == nullptr) return {};
  const auto* group = static_cast<const GroupRecord*>(Tree::GetParent(series));
  // Group 1, series 3 gives "_1_3"; a series without a parent group gets 0 in the group's place.
  return "_" + std::to_string(group != nullptr ? group->GroupCount : 0) + "_" + std::to_string(series->SeriesCount);
}

// A legal name of at most 31 characters from its parts in order; parts
// marked as yielding are cut (the later ones first) when the whole is too
// long, so the fixed parts are kept whole.
struct Part {
  std::string text;
  bool yields;
};

// With parts of 10 (yielding), 9 (fixed), 15 (yielding) and 2 (fixed) characters and a leading
// letter, the total is 36 and 5 too many, so the later yielding part shrinks to 10 and the first
// stays whole. Only when a part is used up does the cut move on to an earlier one.
void LegalName(std::vector<Part> parts, Strings::Str name) {
  auto total = [&] {
    size_t n = 0;
    for (const Part& p : parts) n += p.text.size();
    return n;
  };
  std::string joined;
  for (const Part& p : parts) joined += p.text;
  const char first = joined.empty() ? 0 : joined[0];
  const bool letterFirst = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  const size_t room = kNameLength - (letterFirst ? 0 : 1);  // "W" goes in front otherwise
  for (auto p = parts.rbegin(); p != parts.rend() && total() > room; ++p) {
    if (!p->yields) continue;
    // The loop condition has just established that the total exceeds room, so this unsigned
    // difference cannot wrap.
    const size_t over = total() - room;
    p->text.resize(p->text.size() > over ? p->text.size() - over : 0);
  }
  joined.clear();
  for (const Part& p : parts) joined += p.text;
  char legal[64] = {};
  Strings::AssignStd(legal, joined);
  IgorBinary::CheckWaveName(legal);
  Strings::Assign(name, Strings::CStr(legal));
}

// Clears Work before filling it, so anything a caller has assembled there but not yet passed to
// AddWork is lost.
void Line(const std::string& text) {
  ExpBase::ClearWork();
  ExpBase::AppendWork(text);
  ExpASCII::AddWork();
}

std::string Scientific(double v) {
  char text[32] = {};
  Decode::Scientific(v, text, 16);
  return text;
}

// The ring indices of a graph's stored results, oldest first.
std::vector<int32_t> Stored(int32_t g) {
  std::vector<int32_t> out;
  // ForEachDo keeps its place in these two variables between calls, so a walk from the oldest
  // result needs a fresh pair of zeros.
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(g, true, index, state)) out.push_back(index);
  return out;
}

// An entry that is switched off does not count, and the function may serve as either X or Y.
bool FunctionInOverlayedGraph(int32_t k) {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const OnlineGraphRecord* graph = GraphRecord(g);
    if (graph == nullptr || !graph->Overlay || !OnlineGraphs::GraphActive(g)) continue;
    for (const OnlineEntryRecord& e : graph->Entry) {
      if (e.On && (e.XFunction == k || e.YFunction == k)) return true;
    }
  }
  return false;
}

// Mode 2 selects the overlay graphs and every other mode the rest, so a graph never belongs to
// both. The parametric flag divides them again in the same way, which keeps the two passes of a
// writer from exporting a graph twice.
bool DoExportGraph(int32_t g, bool parametric, int32_t mode) {
  OnlineGraphRecord* graph = GraphRecord(g);
  // Newest below 0 means the graph has no stored result yet.
  if (graph == nullptr || OnlineGraphs::GraphDescr[g].Newest < 0 || OnlineGraphs::GraphDescr[g].Values == nullptr) {
    return false;
  }
  if (ParametricPlot::IsParametric(*graph) != parametric) return false;
  return mode == 2 ? graph->Overlay : !graph->Overlay;
}

// ---- ASCII ----

std::string Sep() { return Strings::ToStd(Strings::CStr(Set().ASCIISeparator)); }

// The column headers of the listed graphs (the title line only for the
// summary graphs).
bool PrepareExportToASCII(bool parametric, int32_t mode, List& list, int32_t& highest) {
  const bool any = PrepareToExport(parametric, mode, highest, list);
  // The list and highest are already filled here, so switching the headers off drops only the
  // header lines and the caller can still write its rows.
  if (!any || !Set().ASCIIHeaders) return any;
  if (!parametric) {
    ExpBase::ClearWork();
    ExpASCII::ConcatNDigits(ExpBase::Work, "Summary", 6, false);
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      for (int32_t e = 0; e < 4; ++e) {
        if (!list[g][e]) continue;
        // The graph's header is written twice per entry because each entry fills two columns, X
        // and Y.
        for (int32_t column = 0; column < 2; ++column) {
          ExpBase::AppendWork(Sep());
          ExpASCII::ConcatNDigits(ExpBase::Work, Strings::CStr(GraphRecord(g)->Header), 16, true);
        }
      }
    }
    if (!ExpBase::WorkEmpty()) ExpASCII::AddWork();
  }
  ExpBase::ClearWork();
  ExpBase::AppendWork("\"Index\"");
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    for (int32_t e = 0; e < 4; ++e) {
      if (!list[g][e]) continue;
      const OnlineEntryRecord& entry = GraphRecord(g)->Entry[e];
      AddFunctionName(ExpBase::Work, Function(entry.XFunction));
      AddFunctionName(ExpBase::Work, Function(entry.YFunction));
    }
  }
  if (!ExpBase::WorkEmpty()) ExpASCII::AddWork();
  return any;
}

// The separator goes in front of the value, which works because the row's index is already in Work
// as the first column.
void AppendValue(double v) {
  ExpBase::AppendWork(Sep());
  if (Set().ScientUnits) Decode::Scientific(v, ExpBase::Work, 16);
  else Decode::Engineering(v, ExpBase::Work, 16);
}

// ---- Igor ----

// The text escaped whole: escaping at most doubles its length.
std::string EscapedText(const std::string& text) {
  // One byte beyond the doubled length holds the terminating zero: 5 characters get 11 bytes, and
  // an empty text still gets 1.
  std::vector<char> line(2 * text.size() + 1, 0);
  ExpIgor::AppendEscapedString(Strings::Str(line.data(), static_cast<int32_t>(line.size())),
                               Strings::CStr::Of(text));
  return line.data();
}

std::string GraphTitle(const SeriesRecord* series, int32_t g) {
  return DataFileName() + TreeIndices(series) + "_Online" + std::to_string(g + 1);
}

// When the function is missing it returns before writing a line, so no half wave is left behind.
// On success name holds the shortened, legal name, which the graph commands must use to find the
// wave.
bool AppendSummaryWave(const SeriesRecord* series, int32_t g, int32_t e, bool x, std::string& name) {
  const OnlineEntryRecord& entry = GraphRecord(g)->Entry[e];
  const OnlineFunctionRecord* f = Function(x ? entry.XFunction : entry.YFunction);
  if (f == nullptr) return false;
  char wave[32] = {};
  // Result -1 leaves the result number out of the name, since one summary wave holds all stored
  // results of the entry.
  MakeWaveName(series, g, e, -1, *f, x, wave);
  name = wave;
  Line("WAVES " + name);
  Line("BEGIN");
  for (int32_t index : Stored(g)) {
    Line(Scientific(x ? OnlineRun::GetResult_X(index, g, e) : OnlineRun::GetResult_Y(index, g, e)));
  }
  AppendWaveEnd(f, wave);
  return true;
}

void CreateIgorGraph(const SeriesRecord* series, int32_t g, const OnlineFunctionRecord& fx,
                     const OnlineFunctionRecord& fy) {
  char graph[32] = {};
  MakeGraphName(series, g, graph);
  ExpBase::ClearWork();
  ExpBase::AppendWork("X Display ");
  ExpIgor::NextWindowPos();
  ExpBase::AppendWork("as \"" + EscapedText(GraphTitle(series, g)) + "\"");
  ExpASCII::AddWork();
  // DoWindow/C renames the window in front, so it has to follow the Display command directly.
  // ModifyGraph builds the same name again through MakeGraphName to place the graph in the layout,
  // so both must be given the same series.
  Line("X DoWindow/C " + std::string(graph));
  Line("X TextBox/N=" + std::string(graph) + "Label/F=0/A=LT/Y=0 \"" + EscapedText(FunctionName(fy)) + " vs " +
       EscapedText(FunctionName(fx)) + "\"");
}

void AppendGraph(const SeriesRecord* series, int32_t g, int32_t e, const OnlineFunctionRecord& fx,
                 const OnlineFunctionRecord& fy, const std::string& xWave, const std::string& yWave, bool& made) {
  // Without the graph option only the waves are written; made then stays false and the callers
  // skip ModifyGraph as well.
  if (!Set().IgorGraph) return;
  // The window is created with the first entry that has waves, so a graph without any gets no
  // empty window. The label therefore names the functions of that first entry only.
  if (!made) {
    CreateIgorGraph(series, g, fx, fy);
    made = true;
  }
  Line("X AppendToGraph " + yWave + " vs " + xWave);
  const OnlineEntryRecord& entry = GraphRecord(g)->Entry[e];
  ExpIgor::AppendMarkerAndColor(Strings::CStr::Of(yWave), entry.MarkerType, entry.Color[0], entry.Color[1],
                                entry.Color[2], entry.MarkerSize, entry.Connect, entry.MarkerType != 0,
                                OnlineGraphs::GraphDescr[g].Highest);
}

// The axis commands name no window and act on the one in front, so this must run after the graph's
// last AppendToGraph and before the next graph is created.
void ModifyGraph(const SeriesRecord* series, int32_t g) {
  if (!Set().IgorGraph) return;
  const OnlineGraphRecord& graph = *GraphRecord(g);
  const struct {
    const OnlineScalingRecord& scaling;
    const char* axis;
  } axes[2] = {{graph.XScaling, "bottom"}, {graph.YScaling, "left"}};
  for (const auto& a : axes) {
    // Limits are written only for ScaleMode 0; in other modes no SetAxis is sent and Igor scales
    // the axis itself.
    if (a.scaling.ScaleMode == 0) {
      Line(std::string("X SetAxis ") + a.axis + " " + Scientific(a.scaling.Min) + "," + Scientific(a.scaling.Max));
    }
  }
  for (const auto& a : axes) {
    if (a.scaling.AxisType == 1) Line(std::string("X ModifyGraph log(") + a.axis + ")=1");
  }
  for (const auto& a : axes) {
    if (a.scaling.Grid) Line(std::string("X ModifyGraph grid(") + a.axis + ")=2");
  }
  for (const auto& a : axes) {
    if (a.scaling.ZeroLine) Line(std::string("X ModifyGraph zero(") + a.axis + ")=4");
  }
  char name[32] = {};
  MakeGraphName(series, g, name);
  ExpIgor::MoveToLayout(Strings::CStr(name), true);
  ExpASCII::AddEmptyLine();
}

}  // namespace

void ResetSomethingToExport() { FirstAlert = true; }

// Outside mode 2 the first existing function is enough for a yes, so the alert can only arise in
// mode 2, when functions exist but no active overlay graph uses them. A yes also clears
// FirstAlert, which silences the alert until ResetSomethingToExport or InitModule sets it again.
bool SomethingToExport(int32_t mode) {
  if (Set().ExportOnline != 1) return false;
  bool results = false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) results = results || OnlineGraphs::GraphDescr[g].Newest >= 0;
  if (!results) return false;
  bool answer = false;
  for (int32_t k = 1; Function(k) != nullptr; ++k) {
    if (mode != 2 || FunctionInOverlayedGraph(k)) {
      answer = true;
      break;
    }
  }
  if (answer) {
    FirstAlert = false;
  } else if (Function(1) != nullptr && FirstAlert) {
    TermIO::WriteAlertLine(" ## No analysis data to export ## ");
    FirstAlert = false;
  }
  return answer;
}

// True as soon as one active graph shown in the given window has the wanted overlay setting and at
// least one entry switched on.
bool OverlayInGraphs(int32_t window, bool overlay) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr) return false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const OnlineGraphRecord* graph = GraphRecord(g);
    if (graph == nullptr || root->GraphWindow[g] != window || !OnlineGraphs::GraphActive(g) ||
        graph->Overlay != overlay) {
      continue;
    }
    for (const OnlineEntryRecord& e : graph->Entry) {
      if (e.On) return true;
    }
  }
  return false;
}

bool ExportOnline(const SeriesRecord* series, int32_t mode) {
  // The mark matters in mode 1 only; there, with OnlyMarked set, a null series counts as unmarked.
  if (mode == 1 && StimBase::State.OnlyMarked && (series == nullptr || !Tree::GetMark(series))) return false;
  if (Set().ExportOnline != 1) return false;
  return SomethingToExport(mode);
}

// Looks at the functions alone, not at whether a graph shows them or holds results.
bool ParametricPlotToExport() {
  if (Set().ExportOnline != 1) return false;
  for (int32_t k = 1;; ++k) {
    const OnlineFunctionRecord* f = Function(k);
    if (f == nullptr) return false;
    if (ParametricPlot::IsExportable(f)) return true;
  }
}

// The user name is taken over before any writer runs; with a null series the previous one stays.
// An unknown target writes nothing and still reports success.
bool Export(const SeriesRecord* series, int32_t mode) {
  if (series != nullptr) Strings::Assign(ExpBase::Username, Strings::CStr(series->UserName));
  switch (Set().ExportTarget) {
    case 0: return ExportToASCII(series, mode);
    case 1: return ExportToIgor(series, mode);
    case 2: return ExportToMatLab(series, mode);
    default: return true;
  }
}

bool PrepareToExport(bool parametric, int32_t mode, int32_t& highest, List& list) {
  const int32_t cursor = Mouse::GetCursorShape();
  Mouse::SetCursorShape(Mouse::kWatch);
  highest = -1;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    // Flags are cleared before the graph is judged, so a list left from the previous pass carries
    // nothing over.
    for (int32_t e = 0; e < 4; ++e) list[g][e] = false;
    if (!DoExportGraph(g, parametric, mode)) continue;
    bool listed = false;
    for (int32_t e = 0; e < 4; ++e) {
      list[g][e] = GraphRecord(g)->Entry[e].On;
      listed = listed || list[g][e];
    }
    // A graph with no entry switched on does not raise highest, so -1 at the end means that
    // nothing is listed and the result is FALSE.
    if (listed) highest = std::max(highest, OnlineGraphs::GraphDescr[g].Highest);
  }
  Mouse::SetCursorShape(cursor);
  return highest >= 0;
}

// Only the file body may be cut, so names stay distinct by their numbers. Body "cell", group 1,
// series 3 and graph 0 give "cell_1_3_Online1"; a null series gives "cell_Online1".
void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name) {
  LegalName({{ExpBase::FileBody, true}, {TreeIndices(series) + "_Online" + std::to_string(graph + 1), false}}, name);
}

// Indices count from 0 and appear from 1: body "cell", group 1, series 3, graph 0, entry 1, result
// 4 and function "Peak" give "cell_1_3_1_2_5_Peak_X" for the X wave. A name that is too long loses
// the end of the function name first, then of the body; the numbers and the X or Y ending stay.
void MakeWaveName(const SeriesRecord* series, int32_t graph, int32_t entry, int32_t result,
                  const OnlineFunctionRecord& function, bool x, Strings::Str name) {
  std::string numbers = TreeIndices(series) + "_" + std::to_string(graph + 1) + "_" + std::to_string(entry + 1) + "_";
  if (result >= 0) numbers += std::to_string(result + 1) + "_";
  LegalName({{ExpBase::FileBody, true}, {numbers, false}, {FunctionName(function), true}, {x ? "_X" : "_Y", false}},
            name);
}

// A null function adds nothing, not even a separator. Otherwise the unit follows in brackets, as
// in "Peak[A]".
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* f) {
  if (f == nullptr) return;
  std::string title = FunctionName(*f);
  const std::string unit = Strings::ToStd(Strings::CStr(f->ResultUnit));
  if (!unit.empty()) title += "[" + unit + "]";
  Strings::Concat(line, Strings::CStr(Set().ASCIISeparator));
  ExpASCII::ConcatNDigits(line, Strings::CStr::Of(title), 16, true);
}

void AppendWaveEnd(const OnlineFunctionRecord* f, Strings::CStr waveName) {
  Line("END");
  const std::string unit = f != nullptr ? Strings::ToStd(Strings::CStr(f->ResultUnit)) : std::string();
  // SetScale d with 0,0 gives the wave its data unit; it names the wave, so it must come after the
  // END that completes it.
  Line("X SetScale d 0,0,\"" + EscapedText(unit) + "\", " + Strings::ToStd(waveName));
  ExpASCII::AddEmptyLine();
}

bool ExportToASCII(const SeriesRecord* series, int32_t mode) {
  if (Set().ASCIIHeaders) {
    Line("OnlineAnalysis: " + DataFileName() + (mode == 2 ? " - overlayed graph(s)" : TreeIndices(series)));
  }
  List list = {};
  int32_t highest = -1;
  if (PrepareExportToASCII(false, mode, list, highest)) {
    // Each graph walks its own ring, so each needs its own position. Row i then holds the i-th
    // oldest result of every listed graph, wherever the rings start.
    std::vector<int32_t> index(OnlineGraphs16, 0), state(OnlineGraphs16, 0);
    // The bound is inclusive: highest 4 gives rows 0 to 4. A failed write ends the rows early.
    for (int32_t i = 0; i <= highest && ExpBase::WritingOK; ++i) {
      ExpBase::ClearWork();
      for (int32_t g = 0; g < OnlineGraphs16; ++g) {
        const bool has = OnlineRun::ForEachDo(g, true, index[static_cast<size_t>(g)], state[static_cast<size_t>(g)]);
        for (int32_t e = 0; e < 4; ++e) {
          if (!list[g][e]) continue;
          // The index is written only before the row's first listed entry; a row that stays empty
          // is not output.
          if (ExpBase::WorkEmpty()) Decode::Integer(i, ExpBase::Work, 7);
          if (has) {
            AppendValue(OnlineRun::GetResult_X(index[static_cast<size_t>(g)], g, e));
            AppendValue(OnlineRun::GetResult_Y(index[static_cast<size_t>(g)], g, e));
          } else {
            // A graph with fewer results than the longest one fills its two columns with blanks,
            // so the columns of later graphs stay in place.
            ExpBase::AppendWork(Sep() + std::string(16, ' ') + Sep() + std::string(16, ' '));
          }
        }
      }
      if (!ExpBase::WorkEmpty()) ExpASCII::AddWork();
    }
  }
  if (PrepareExportToASCII(true, mode, list, highest)) return ParametricPlot::ExportToASCII(list);
  return true;
}

bool ExportToMatLab(const SeriesRecord* series, int32_t mode) {
  List list = {};
  int32_t highest = -1;
  if (PrepareToExport(false, mode, highest, list)) {
    for (int32_t g = 0; g < OnlineGraphs16 && !MatFile::Error; ++g) {
      int32_t columns = 0;
      for (int32_t e = 0; e < 4; ++e) columns += list[g][e] ? 1 : 0;
      if (columns == 0) continue;
      const std::vector<int32_t> stored = Stored(g);
      char name[40] = {};
      MakeGraphName(series, g, name);
      // The size must be known before the values, so the columns are counted and the results
      // collected first. With 3 stored results and 2 entries on, the matrix is 3 x 4 and takes 12
      // values.
      MatFile::AppendLongrealArrayTags(static_cast<int32_t>(stored.size()), 2 * columns, Strings::CStr(name));
      for (int32_t e = 0; e < 4; ++e) {
        if (!list[g][e]) continue;
        // MATLAB stores matrices column by column, so an entry's whole X column goes out before
        // its Y column; alternating X and Y per result would scramble the matrix.
        for (int32_t index : stored) MatFile::AppendLongReal(OnlineRun::GetResult_X(index, g, e));
        for (int32_t index : stored) MatFile::AppendLongReal(OnlineRun::GetResult_Y(index, g, e));
      }
      // a failed write sets MatFile::Error, which ends the loop and the export
      (void)MatFile::WriteScratch();
    }
  }
  if (PrepareToExport(true, mode, highest, list)) return ParametricPlot::ExportToMatLab(list, series);
  return true;
}

bool ExportToIgor(const SeriesRecord* series, int32_t mode) {
  List list = {};
  int32_t highest = -1;
  if (PrepareToExport(false, mode, highest, list)) {
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      bool made = false;
      for (int32_t e = 0; e < 4; ++e) {
        if (!list[g][e]) continue;
        std::string xWave, yWave;
        // Both waves are written before the graph command that refers to them. Success also proves
        // that both functions exist, which the dereferences below rely on.
        if (!AppendSummaryWave(series, g, e, true, xWave) || !AppendSummaryWave(series, g, e, false, yWave)) {
          return false;
        }
        const OnlineEntryRecord& entry = GraphRecord(g)->Entry[e];
        AppendGraph(series, g, e, *Function(entry.XFunction), *Function(entry.YFunction), xWave, yWave, made);
      }
      if (made) ModifyGraph(series, g);
    }
  }
  if (PrepareToExport(true, mode, highest, list)) {
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      bool made = false;
      for (int32_t e = 0; e < 4; ++e) {
        if (!list[g][e]) continue;
        const OnlineEntryRecord& entry = GraphRecord(g)->Entry[e];
        const OnlineFunctionRecord* fx = Function(entry.XFunction);
        const OnlineFunctionRecord* fy = Function(entry.YFunction);
        if (fx == nullptr || fy == nullptr) return false;
        const std::vector<int32_t> stored = Stored(g);
        // k is the position from the oldest result, while stored[k] is the ring index used to
        // fetch it. The wave names use k, so a skipped sweep leaves a gap in the numbers and the
        // others keep theirs.
        for (size_t k = 0; k < stored.size(); ++k) {
          char xWave[32] = {}, yWave[32] = {};
          // The waves carry the series' numbers like the summary waves: a
          // group's export writes a graph not kept across series once a
          // series, and waves named alike would stand for one another in
          // Igor. The graph window keeps its name without them.
          MakeWaveName(series, g, e, static_cast<int32_t>(k), *fx, true, xWave);
          MakeWaveName(series, g, e, static_cast<int32_t>(k), *fy, false, yWave);
          // A stored sweep whose arrays cannot be computed has no waves and
          // no place in the graph.
          if (!ParametricPlot::ExportToIgor(g, e, stored[k], fx, fy, Strings::CStr(xWave), Strings::CStr(yWave))) {
            continue;
          }
          AppendGraph(nullptr, g, e, *fx, *fy, xWave, yWave, made);
        }
      }
      // Null is passed here as in AppendGraph above, because the window name must match the one it
      // was created with.
      if (made) ModifyGraph(nullptr, g);
    }
  }
  return true;
}

void InitModule() { FirstAlert = true; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so a call that comes back here meanwhile returns
  // at once.
  done = true;
  ExpASCII::ModuleInit();
  ExpIgor::ModuleInit();
  MatFile::ModuleInit();
  IgorBinary::ModuleInit();
  ParametricPlot::ModuleInit();
  OnlineRun::ModuleInit();
  InitModule();
}

}  // namespace OnlineExport
