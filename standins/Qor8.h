// Qor8 (stand-in): the model-8 line's and model 800's gain-range test that
// the amplifier window's gain list follows. Stand-in until those amplifiers
// exist: the answer is settable.
#pragma once

namespace Qor8 {

// TRUE while the amplifier's current-clamp gain lies in its low range.
bool IsLowGainRange();
extern bool LowGainRangeAnswer;  // the stand-in's answer

}  // namespace Qor8
