// CV_Method (stand-in): see CV_Method.h.
#include "standins/CV_Method.h"

#include "protocols/ProtBase.h"
#include "standins/MethodStandin.h"
#include "ui/dialogs/DialogTypes.h"

namespace CV_Method {

StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& cv) {
  auto enable = [&dialog](int32_t item, bool on) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item)) it->enabled = on;
  };
  enable(380, !cv.CVUseEInit);
  enable(392, !cv.CVAutoRanging);
  enable(393, !cv.CVKeep);
  for (int32_t item = 384; item <= 386; ++item) enable(item, cv.CVCycles > 1);
}

}  // namespace CV_Method
