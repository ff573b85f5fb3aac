// SweepCycle (stand-in): see SweepCycle.h.
#include "standins/SweepCycle.h"

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/Tree.h"

namespace SweepCycle {

// Carries out sample reads, halts, sweep flushes and stimulus set-up against the shared descriptor
// StimRun::AqDescr. Reads go through the replaceable Reader, which starts as DefaultRead; Reset
// restores it and zeroes both counters. The descriptor's Simulated flag keeps DefaultRead and Halt
// from calling Vrl.
ReadProc Reader = DefaultRead;
int32_t Halts = 0;
int32_t Flushes = 0;

bool DefaultRead(int32_t count, bool last, int16_t* const* buffers, int32_t channels) {
  if (StimRun::AqDescr.Simulated) return true;
  return Vrl::ReadStimAndSample(channels, count, last, buffers);
}

bool ReadStimAndSample(int32_t count, bool last, int16_t* const* buffers, int32_t channels) {
  // A null Reader falls back to DefaultRead, so clearing the pointer is allowed.
  return (Reader != nullptr ? Reader : DefaultRead)(count, last, buffers, channels);
}

void Halt() {
  // Counted before the Simulated test, so halts without a board show up too.
  ++Halts;
  if (!StimRun::AqDescr.Simulated) Vrl::Halt();
}

void FlushSweep() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!d.StoreSeries || Setup::Settings.FileFlush != 2 || d.Sweep == nullptr) return;
  // A sweep without its store flag is neither appended nor counted.
  if (!Tree::GetStore(d.Sweep)) return;
  ++Flushes;
  FileIO::AppendSweep(d.Group, d.Series, d.Sweep, false);
}

void PrepareStimulus(uint8_t dovurKind, int32_t leakIndex, const int16_t* dacList, int32_t count) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const bool leak = dovurKind == StimRun::LeakBeforeMain || dovurKind == StimRun::LeakAfterMain;
  for (int32_t c = 0; c < count && c < StimRun::ListEntries; ++c) {
    // Entries from 8 up share the digital slot, while 3 stays slot 3; the LeakAlternate search
    // below still compares the unmapped number.
    const int32_t slot = dacList[c] >= 8 ? StimGen::DigitalSlot : dacList[c];
    if (slot < 0 || slot >= StimGen::Slots) continue;
    bool alternate = false;
    if (leak && leakIndex % 2 == 0 && d.SourceStim != nullptr) {
      for (int32_t n = 1; n <= Tree::Entries(d.SourceStim); ++n) {
        auto* ch = static_cast<ChannelRecord*>(Tree::Get(d.SourceStim, n));
        if (ch->DacChannel == dacList[c] && ch->LeakAlternate) alternate = true;
      }
    }
    if (!leak) {
      d.DacBuffers[c] = StimGen::MainDovur[slot];
      d.DacHolding[c] = StimGen::HoldDacUnits[slot];
    } else {
      // Without an alternate buffer for this slot, an even leak uses the ordinary leak dovur.
      d.DacBuffers[c] = alternate && StimGen::AltLDovur[slot] != nullptr ? StimGen::AltLDovur[slot]
                                                                          : StimGen::LeakDovur[slot];
      d.DacHolding[c] = StimGen::LeakHoldDacUnits[slot];
    }
  }
}

void Reset() {
  Reader = DefaultRead;
  Halts = 0;
  Flushes = 0;
}

}  // namespace SweepCycle
