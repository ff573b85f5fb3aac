// CV_Method (stand-in): see CV_Method.h.
#include "standins/CV_Method.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "protocols/ProtBase.h"
#include "standins/MethodStandin.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/windows/Alert.h"

namespace CV_Method {

// Hands out a preset stimulus sequence and keeps the parameters and items of the method pane
// consistent. CheckInput corrects the parameters first and then calls EnableItems, which only
// reads them; UpdateTotLength is separate and must be called on its own.
StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& cv) {
  auto enable = [&dialog](int32_t item, bool on) {
    // An item that the dialog lacks is skipped.
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item)) it->enabled = on;
  };
  enable(380, !cv.CVUseEInit);
  enable(392, !cv.CVAutoRanging);
  enable(393, !cv.CVKeep);
  for (int32_t item = 384; item <= 386; ++item) enable(item, cv.CVCycles > 1);
}

void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& cv) {
  if (cv.CVCycles < 1) cv.CVCycles = 1;
  // Must come before EnableItems, which enables item 393 from CVKeep.
  if (cv.CVAutoRanging) cv.CVKeep = false;
  constexpr double kMinRate = 1e-6;
  const double rate = std::fabs(cv.CVScanRate);
  // The negated test also catches NaN. A rate of -0.05 becomes 0.05 without an alert, while 0 is
  // raised to 1e-6 with one.
  if (!(rate >= kMinRate)) {
    Alert::OK("Cyclic Voltammetry: Scan rate must be >= 1us.");
    cv.CVScanRate = kMinRate;
  } else {
    cv.CVScanRate = rate;
  }
  if (cv.CVCursorLeft1 > cv.CVCursorRight1) std::swap(cv.CVCursorLeft1, cv.CVCursorRight1);
  if (cv.CVCursorLeft2 > cv.CVCursorRight2) std::swap(cv.CVCursorLeft2, cv.CVCursorRight2);
  EnableItems(dialog, cv);
}

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& cv) {
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, 397);
  if (it == nullptr) return;
  if (!(cv.CVTotLength > 0)) {
    Strings::Assign(it->text, "--:--:--");
    return;
  }
  const auto seconds = static_cast<long long>(std::llround(cv.CVTotLength));
  char text[32];
  // Hours are not wrapped into days: 3725 s gives "01:02:05" and 360000 s gives "100:00:00".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  Strings::Assign(it->text, Strings::CStr::Z(text));
}

}  // namespace CV_Method
