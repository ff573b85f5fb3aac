// Qor800Ampl (stand-in part): the model-800 driver's start-up, settings,
// window synchronisation and supervision. The command protocol and the
// state record are real (amplifier/others/Qor800Ampl); the operations below
// stay stand-ins until their part of the driver exists: each records its
// call in StandinCalls; readings and results are settable answers.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/others/Qor800Ampl.h"

namespace Qor800Ampl {

// Initialize records its arguments and gives InitializeAnswer.
extern bool InitializeAnswer;
extern bool LastRemote;
extern std::string LastFirstButton, LastSecondButton;

// The settable answers of the readings.
extern double GainAnswer, FilterAnswer, CSlowAnswer, RSeriesAnswer, RsValueAnswer;
extern bool ClippingAnswer;
extern int32_t BandwidthEnumAnswer;

// Back to the answers' defaults; the driver's debug level, alert switch
// and send delay back to their defaults too.
void ClearStandin();

}  // namespace Qor800Ampl
