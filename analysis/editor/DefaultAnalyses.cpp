// DefaultAnalyses: see DefaultAnalyses.h.
#include "analysis/editor/DefaultAnalyses.h"

#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Strings.h"
#include "records/Tree.h"

namespace DefaultAnalyses {

namespace {

// The analysis function kinds used (OnlineBase's table).
constexpr int32_t kAmplitude = 4, kMean = 10;

}  // namespace

const char* FileName(DefaultPools::Kind kind) {
  switch (kind) {
    case DefaultPools::Kind::Multi:
      return "DefAnal_Multi.onl";
    case DefaultPools::Kind::Sivr:
      return "DefAnal_Sivr.onl";
    case DefaultPools::Kind::Single:
      break;
  }
  return "DefAnal_Single.onl";
}

bool Make() {
  // The default analysis (a root, one method with one function) in a tree
  // of its own, made into the ready-made one.
  if (OnlineBase::MasterPool != nullptr) Tree::Shutdown(OnlineBase::MasterPool);
  OnlineProcs::InitAnalyses();
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr || Tree::Entries(root) != 1) return false;
  auto* method = static_cast<OnlineMethodRecord*>(Tree::Get(root, 1));
  if (method == nullptr || Tree::Entries(method) != 1) return false;
  Strings::Assign(method->Name, "IV");
  auto* voltage = static_cast<OnlineFunctionRecord*>(Tree::Get(method, 1));
  (void)OnlineProcs::FillDefaultFunction(voltage, kAmplitude);  // a function record in hand: only a nil one is refused
  Strings::Assign(voltage->Name, "V-step");
  auto* current = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, method));
  if (current == nullptr) return false;
  (void)OnlineProcs::FillDefaultFunction(current, kMean);  // a function record in hand: only a nil one is refused
  Strings::Assign(current->Name, "I-steady");
  current->LBound = kSteadyFrom;
  current->RBound = kSteadyTo;
  // Graph 1: the steady current over the step's voltage, one point a sweep,
  // joined, scaled to each series.
  OnlineGraphRecord& graph = method->Graph[0];
  graph.On = true;
  Strings::Assign(graph.Header, "IV");
  graph.XScaling.ScaleMode = 1;
  graph.YScaling.ScaleMode = 1;
  graph.XScaling.ZeroLine = graph.YScaling.ZeroLine = true;
  OnlineEntryRecord& entry = graph.Entry[0];
  entry.XFunction = 1;
  entry.YFunction = 2;
  entry.On = true;
  root->GraphWindow[0] = 1;
  root->GraphWindowsSet = true;
  return true;
}

}  // namespace DefaultAnalyses
