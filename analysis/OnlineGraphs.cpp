// OnlineGraphs: see OnlineGraphs.h.
#include "analysis/OnlineGraphs.h"

namespace OnlineGraphs {

OnlineGraphDescriptor GraphDescr[OnlineGraphs16] = {};

namespace {
bool initialized = false;
}  // namespace

bool GraphActive(int32_t g) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  return g >= 0 && g < OnlineGraphs16 && root != nullptr && m != nullptr && root->GraphWindow[g] != 0 &&
         m->Graph[g].On;
}

void InitModule() {
  for (OnlineGraphDescriptor& d : GraphDescr) {
    d.PlotWindow = nullptr;
    d.XMin = d.YMin = 0;
    d.XMax = d.YMax = 1;
  }
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace OnlineGraphs
