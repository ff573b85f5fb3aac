/*
 * Turns the configured amplifier choice into its names and works out which parts of the gain list
 * may be used. The names follow from AmplSettings alone. The gain rule also reads the working
 * state, so its answer is out of date once the mode, CCGain, CFastHigh or VrefX2 changes.
 */
#include "amplifier/q9core/QorInit.h"

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"

namespace QorInit {

namespace {
bool gInitialized = false;
}

void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text) {
  const char* name = "Undefined";
  switch (choice) {
    case 0: name = "Sivr90"; break;
    case 1: name = "QOR10_USB"; break;
    case 2: name = "QOR10_Plus"; break;
    case 3: name = "QOR10"; break;
    case 4: name = "QOR9"; break;
    case 5:
    case 6: {
      uint8_t k = Q9Base::Qor8Kind(letter);
      name = k == 2 ? "QOR800" : k == 3 ? "Tol8" : "QOR8";
      break;
    }
    case 7: name = "QOR7"; break;
    case 8: name = "Axon200B"; break;
    case 9: name = "Amplifier"; break;
    default: break;
  }
  Strings::Assign(text, Strings::CStr::Z(name));
  if (suffix && choice == 5) Strings::Concat(text, "_Remote");
  if (suffix && choice == 6) Strings::Concat(text, "_Local");
}

// The short name goes to the program state and Q9Base::Title, the longer one to the caller: choice
// 4 stores "QOR9" and returns "QOR9 Amplifier". Choice 9 gets no ending because its name already
// is "Amplifier".
void SetAmplifierName(Strings::Str text) {
  int32_t choice = AmplSettings::ActiveAmpl;
  char name[32] = {};
  ToAmplifierName(choice, AmplSettings::AmplVersion, false, name);
  Strings::Assign(StimBase::State.AmplifierName, name);
  Strings::Assign(Q9Base::Title, name);
  if (choice == 8) {
    Strings::Assign(text, "Axon-200B Amplifier");
    return;
  }
  Strings::Assign(text, name);
  if (choice == 5) Strings::Concat(text, " Remote");
  else if (choice == 6) Strings::Concat(text, " Local");
  else if ((choice >= 0 && choice <= 4) || choice == 7) Strings::Concat(text, " Amplifier");
}

// The flags are written even when the result is FALSE (in current clamp high is off by then), so a
// caller may use them only after TRUE. Kind 0 in current clamp with CCGain 3 gives low alone, with
// CCGain 1 middle alone.
bool GainListEnables(bool& low, bool& middle, bool& high) {
  low = middle = high = true;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (s.Mode == Q9Types::kCurrentClamp) {
    high = false;
    switch (Amplifier::AmplifierKind) {
      case 0:
        low = s.CCGain == 2 || s.CCGain == 3;
        middle = !low;
        break;
      case 1:
        if (Q9Base::Qor8Kind(AmplSettings::AmplVersion) == 0) {
          low = false;
          middle = true;
          break;
        }
        return false;  // the model-8 variants ask the model-8 line, not built here
      default: return false;
    }
  }
  if (s.CFastHigh || s.VrefX2) high = false;
  return true;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Base::ModuleInit();
}

}  // namespace QorInit
