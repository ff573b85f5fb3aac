// LockInCalc (stand-in): the lock-in configuration that the channel lists
// read. Stand-in until the lock-in subsystem exists; tests set the answers.
#pragma once

#include <cstdint>

namespace LockInCalc {

struct LockInRecord {
  uint8_t Mode;  // 1..3 enable the extended entries, 3 also CV and GP
};

extern bool ExtendedFields;    // the lock-in offers its extended modes
extern LockInRecord* LockInPtr;

void ModuleInit();

}  // namespace LockInCalc
