// MethodStandin (stand-in): what the electrochemical method stand-ins
// (EIS_Method) share: handing a protocol event the
// settable sequence, or reporting the settable refusal when there is none.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "ui/windows/TermIO.h"

namespace MethodStandin {

inline bool Start(StimulationRecord* answer, int32_t answerCode, const char (&refusal)[128], int32_t& calls,
                  StimulationRecord*& sequence, int32_t& code) {
  ++calls;
  sequence = answer;
  code = answerCode;
  if (sequence == nullptr) TermIO::WriteAlertLine(refusal);
  return sequence != nullptr;
}

}  // namespace MethodStandin
