// PgfBase (stand-in): the root of the stimulus template pool. Stand-in until
// the dovur generator exists; the pool root is nil until a caller sets it.
#pragma once

#include <cstdint>

namespace Stim {
struct StimRootRecord;
}

namespace PgfBase {

// The pool tree's root record; nil when no pool is loaded. The stimulus query
// layer reads its ParamValues for parameter substitution.
extern Stim::StimRootRecord* PgfPoolRoot;

// Parameter substitution shared by the stand-ins of lock-in and chirp: for a
// source 2..11, the value of pool parameter source-2 of row 0 is written into
// value (when the pool root exists); returns value.
double SubstituteParameter(double& value, int32_t source);

void ModuleInit();

}  // namespace PgfBase
