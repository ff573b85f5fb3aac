/*
 * Packs four characters into a code through Code; ModuleInit calls the empty InitModule only once.
 */
#include "base/KdrlTypes.h"

namespace KdrlTypes {

void MakeFourCharCode(FourCharCode& dst, char a, char b, char c, char d) { dst = Code(a, b, c, d); }

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule();
}

}  // namespace KdrlTypes
