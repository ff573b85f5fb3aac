// PgfBase (stand-in): see PgfBase.h.
#include "standins/PgfBase.h"

#include "records/Stim.h"

namespace PgfBase {

// Holds the stimulus pool's root and substitutes parameters from its row 0: source 2 reads column
// 0, source 11 column 9, while other sources or a nil root leave the value alone.
Stim::StimRootRecord* PgfPoolRoot = nullptr;

double SubstituteParameter(double& value, int32_t source) {
  if (source >= 2 && source <= 11 && PgfPoolRoot != nullptr) {
    value = PgfPoolRoot->ParamValues[0][source - 2];
  }
  return value;
}

void ModuleInit() {}

}  // namespace PgfBase
