/*
 * Judges the age of a calibration date against a limit that callers may change. InitModule
 * restores the defaults; ModuleInit does so on its first call only.
 */
#include "base/GLP.h"

#include "base/RealTime.h"

namespace GLP {

bool Check = false;
bool Enforce = false;
double CalibExpiry = 366.0;

void InitModule() {
  Check = false;
  Enforce = false;
  CalibExpiry = 366.0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  RealTime::ModuleInit();
  InitModule();
}

bool CheckExpiration(Strings::Str date, double& days) {
  const int32_t len = Strings::Length(date);
  auto at = [&](int32_t i) { return i < len ? date.p[i] : '\0'; };
  if (len > 0 && (at(2) != '-' || at(6) != '-')) Strings::Clear(date);
  days = (RealTime::GetTime() - RealTime::FromDate(date)) / 86400.00000000001;
  // With 366.0, a date 365 days back passes and one 367 days back fails.
  return !(CalibExpiry > 0.0 && days >= CalibExpiry);
}

}  // namespace GLP
