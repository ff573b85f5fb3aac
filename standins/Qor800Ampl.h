// Qor800Ampl (stand-in part): the model-800 driver's settings, window
// synchronisation and supervision. The command protocol, the state record,
// start-up and shutdown are real (amplifier/others/Qor800Ampl); the
// operations declared there but defined in standins/Qor800Ampl.cpp stay
// stand-ins until their part of the driver exists: each records its call in
// StandinCalls; readings are settable answers.
#pragma once

#include <cstdint>

#include "amplifier/others/Qor800Ampl.h"

namespace Qor800Ampl {

// The settable answers of the readings.
extern double GainAnswer, FilterAnswer, CSlowAnswer, RSeriesAnswer, RsValueAnswer;
extern bool ClippingAnswer;
extern int32_t BandwidthEnumAnswer;

// Back to the answers' defaults; the driver's debug level, alert switch
// and send delay back to their defaults too.
void ClearStandin();

}  // namespace Qor800Ampl
