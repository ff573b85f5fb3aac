// GLP: the settings of calibration-date checking and the expiry check.
//
// The calibration readers and the single-block file header check read these
// settings; the self-test and firmware tools set them for a while.
#pragma once

#include "base/Strings.h"

namespace GLP {

extern bool Check;           // check calibration dates and check sums (FALSE)
extern bool Enforce;         // refuse expired calibrations and bad check sums (FALSE)
extern double CalibExpiry;   // days after which a calibration expires (366.0); <= 0: never

// Sets the defaults above.
void InitModule();
void ModuleInit();

// `date` is a calibration date "dd-Mon-yyyy" (09-Apr-2019). A text of any
// other form (its third or seventh character not '-') is made empty, and an
// empty text counts as 1 January 1990. `days` := the days since that date.
// FALSE when CalibExpiry > 0 and days >= CalibExpiry, else TRUE.
bool CheckExpiration(Strings::Str date, double& days);

}  // namespace GLP
