// SweepCycle (stand-in): see SweepCycle.h.
#include "standins/SweepCycle.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimRun.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/Tree.h"

namespace SweepCycle {

ReadProc Reader = DefaultRead;
int32_t Halts = 0;
int32_t Flushes = 0;

bool DefaultRead(int32_t count, bool last, int16_t* const* buffers, int32_t channels) {
  if (StimRun::AqDescr.Simulated) return true;
  return Vrl::ReadStimAndSample(channels, count, last, buffers);
}

bool ReadStimAndSample(int32_t count, bool last, int16_t* const* buffers, int32_t channels) {
  return (Reader != nullptr ? Reader : DefaultRead)(count, last, buffers, channels);
}

void Halt() {
  ++Halts;
  if (!StimRun::AqDescr.Simulated) Vrl::Halt();
}

void FlushSweep() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!d.StoreSeries || Setup::Settings.FileFlush != 2 || d.Sweep == nullptr) return;
  if (!Tree::GetStore(d.Sweep)) return;
  ++Flushes;
  FileIO::AppendSweep(d.Group, d.Series, d.Sweep, false);
}

void Reset() {
  Reader = DefaultRead;
  Halts = 0;
  Flushes = 0;
}

}  // namespace SweepCycle
