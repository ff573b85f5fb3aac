// ProbeSelector (stand-in): the probe-selector window's iteration over the
// active selector positions and its selection commands, as amplifier events
// use them. Stand-in until the probe-selector window exists: the positions
// 1..Probes of the configuration are all active; calls are recorded in
// StandinCalls.
#pragma once

#include <cstdint>

namespace ProbeSelector {

using Procedure = void (*)();
// Makes each active position current in turn (Q9Select::ActivateSelector)
// and calls the procedure there.
void ForAllDo(Procedure procedure);
void SetSelector(int32_t n);
void SetPosition(int32_t n);
void SetNextPosition();
// board + (position - 1) x boards + 1 with more than one position, else board + 1.
int32_t StateToAmplIndex(int32_t board, int32_t position);

}  // namespace ProbeSelector
