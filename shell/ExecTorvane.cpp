// ExecTorvane: see ExecTorvane.h.
#include "shell/ExecTorvane.h"

#include "records/StimBase.h"
#include "shell/Torvane.h"

namespace ExecTorvane {

// Each start procedure hands Torvane::Run one program kind and one flag and returns its answer
// unchanged, so the editions differ here only in those two arguments.
bool StartTorvane() { return Torvane::Run(StimBase::KindAcquisition, false); }
bool StartUlmaro() { return Torvane::Run(StimBase::KindAnalysis, false); }
bool StartGalvi() { return Torvane::Run(StimBase::KindPotentiostat, false); }
bool StartScriva() { return Torvane::Run(StimBase::KindChart, false); }
bool StartAmvero() { return Torvane::Run(StimBase::KindAcquisition, true); }
bool StartStimra() { return Torvane::Run(StimBase::KindPotentiostat, true); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a call that comes back here returns at once.
  done = true;
  Torvane::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace ExecTorvane
