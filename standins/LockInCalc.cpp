// Stand-in; see LockInCalc.h.
#include "standins/LockInCalc.h"

namespace LockInCalc {

namespace {
LockInRecord gRecord{};
}

bool ExtendedFields = false;
LockInRecord* LockInPtr = &gRecord;

void ModuleInit() {}

}  // namespace LockInCalc
