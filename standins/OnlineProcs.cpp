// OnlineProcs (stand-in): see OnlineProcs.h.
#include "standins/OnlineProcs.h"

#include <cstring>

#include "base/Decode.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Tree.h"

namespace OnlineProcs {

namespace {

// Resets analysis roots, graphs, methods and functions to their starting values. Each filler
// clears the whole record first and then sets the fields whose default is not zero. Roots, methods
// and functions carry Mark across the clearing. A method fills its graphs through
// FillDefaultGraph, which in turn uses DefaultScaling for both axes.
void DefaultScaling(OnlineScalingRecord& s) {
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

// Red, blue, green, black.
constexpr uint16_t kEntryColors[4][3] = {{65535, 0, 0}, {0, 0, 65535}, {0, 65535, 0}, {0, 0, 0}};

}  // namespace

bool FillDefaultRoot(void* root) {
  if (root == nullptr) return false;
  auto* r = static_cast<OnlineRootRecord*>(root);
  const int32_t mark = r->Mark;
  *r = OnlineRootRecord{};
  r->Mark = mark;
  r->Version = 11;
  return true;
}

void FillDefaultGraph(OnlineGraphRecord& g, int32_t /*index*/) {
  g = OnlineGraphRecord{};
  g.Overlay = true;
  g.OverlaySweeps = true;
  DefaultScaling(g.XScaling);
  DefaultScaling(g.YScaling);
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

bool FillDefaultMethod(const void* root, OnlineMethodRecord* method) {
  if (method == nullptr) return false;
  const int32_t mark = method->Mark;
  // Clears raw bytes, so the name and all graphs start at zero before the steps below fill them.
  std::memset(static_cast<void*>(method), 0, sizeof *method);
  method->Mark = mark;
  if (Setup::Settings.OnlineControl == 2) {
    Strings::Assign(Strings::Str(method->Name), "unnamed");
  } else {
    Strings::Assign(Strings::Str(method->Name), "Def-");
    // With three methods under the root the name is Def-3; without a root it is Def-0.
    Decode::Integer(root != nullptr ? Tree::Entries(root) : 0, Strings::Str(method->Name), 0);
  }
  for (int32_t g = 0; g < OnlineGraphs16; ++g) FillDefaultGraph(method->Graph[g], g);
  return true;
}

bool FillDefaultFunction(OnlineFunctionRecord* f, int32_t kind) {
  if (f == nullptr) return false;
  const int32_t mark = f->Mark;
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->Mark = mark;
  f->Kind = static_cast<uint8_t>(kind);
  f->AvgPoints = 1;
  // The listed kinds start with RightOp 0 and the others with 1: kind 102 gives 0, kind 101 gives
  // 1.
  const bool noRightOp = kind == 11 || kind == 13 || kind == 15 || kind == 16 || kind == 53 || kind == 66 ||
                         kind == 79 || (kind >= 102 && kind <= 105);
  f->RightOp = noRightOp ? 0 : 1;
  f->LBound = 0.0;
  f->RBound = 1.0;
  f->YTrace = 1;
  f->ToNotebook = true;
  // These kinds start with DoFit off and CursorSource 1, the others with the opposite; kind 40
  // belongs here through the range 39 to 47.
  const bool traceKind = kind == 25 || (kind >= 39 && kind <= 47) || kind == 70 || kind == 78;
  f->DoFit = !traceKind;
  f->CursorSource = traceKind ? 1 : 0;
  // Needs Kind to be set already, because the name and unit are derived from it.
  OnlineBase::FunctionName(*f);
  return true;
}

}  // namespace OnlineProcs
