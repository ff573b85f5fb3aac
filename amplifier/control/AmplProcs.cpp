// AmplProcs: see AmplProcs.h.
#include "amplifier/control/AmplProcs.h"

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "records/StimBase.h"
#include "amplifier/q9window/BravikQor9.h"
#include "standins/Qor8.h"

namespace AmplProcs {

void ActivateMode() {
  if (!BravikQor9::WindowExists) return;
  if (AmplSettings::Config.TestNoise) SetDovurOff();
  const bool invert = Amplifier::InvertCurrent();
  StimBase::State.CurrentSign = invert;
  Q9Types::State.InvertCurrent = invert;
  if (AmplSettings::ActiveAmpl == 5) Qor8::SetMode(StimBase::State.RecordingMode);
  BravikQor9::SetRecordingMode(StimBase::State.RecordingMode);
}

void StepVHold(double delta) {
  if (!BravikQor9::WindowExists) return;
  if (Amplifier::AmplifierKind == Amplifier::kSivr && StimBase::State.RecordingMode == Amplifier::kCClamp)
    delta *= 1e5;
  StimBase::State.Holding += delta;
  Amplifier::SetVHold();
}

bool InFront() { return BravikQor9::WindowExists && BravikQor9::WindowInFront; }

void SetDovurOff() {
  AmplSettings::Config.TestDovurKind = 0;
  AmplSettings::Config.TestNoise = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplSettings::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace AmplProcs
