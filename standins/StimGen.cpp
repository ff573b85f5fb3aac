// StimGen (stand-in): see StimGen.h.
#include "standins/StimGen.h"

#include <cmath>
#include <set>

#include "acquisition/interface/VrlBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"

namespace StimGen {

// Works out how many interface channels a stimulus sequence occupies and which sample interval it
// can use. NearestSampleInterval takes its lower limit from GetChannelInfo and rounds to whole
// clock ticks.
int32_t InterfaceKind = 0;

int32_t GetChannelInfo(Stim::StimulationRecord* sequence, bool /*flag*/, double& minInterval) {
  minInterval = VrlBase::MinSamplingTime;
  if (sequence == nullptr) return 1;
  // Sets count a channel used by several records once: two records that both read input 1 and
  // drive output 1 make 2 channels.
  std::set<int32_t> inputs, outputs;
  bool digitalIn = false, digitalOut = false;
  const int32_t channels = Tree::Entries(sequence);
  for (int32_t i = 1; i <= channels; ++i) {
    const auto* c = static_cast<const Stim::ChannelRecord*>(Tree::Get(sequence, i));
    if (c->AdcKind == 1) inputs.insert(c->AdcChannel);
    if (c->AdcKind == 2 || c->AdcKind == 3) digitalIn = true;
    if (c->DacKind == 1) outputs.insert(c->DacChannel);
    if (c->DacKind == 2 || c->DacKind == 3) digitalOut = true;
  }
  int32_t count = static_cast<int32_t>(inputs.size() + outputs.size()) + (digitalIn ? 1 : 0) + (digitalOut ? 1 : 0);
  if (count < 1) count = 1;
  if (InterfaceKind != 2 && InterfaceKind != 3) minInterval *= count;
  if (sequence->HtTemplate > 0 && StimBase::ProgramKind <= 1) minInterval /= 10.0;
  return count;
}

double NearestSampleInterval(Stim::StimulationRecord* sequence) {
  if (sequence == nullptr) return 0.0;
  double minimum = 0.0;
  GetChannelInfo(sequence, true, minimum);
  const double tick = VrlBase::SecPerTick > 0.0 ? VrlBase::SecPerTick : 1e-6;
  double ticks = std::round(sequence->SampleInterval / tick);
  // A value that is not finite or rounds to 0 becomes one tick.
  if (!std::isfinite(ticks) || ticks < 1.0) ticks = 1.0;
  double interval = ticks * tick;
  // Rounds up so the result is not below the minimum. The small deduction absorbs division noise:
  // 10.0000000001 ticks stay 10 instead of becoming 11.
  if (interval < minimum) interval = std::ceil(minimum / tick - 1e-9) * tick;
  return interval;
}

void ModuleInit() {}

}  // namespace StimGen
