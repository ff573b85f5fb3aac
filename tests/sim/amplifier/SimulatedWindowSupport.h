// The configuration the simulated start's Amplifier window runs on in the
// simulated-rig tests: one model 10 board whose channels are the board
// state's own, the window shown with every item, whole cell; and the window
// opened on it.
#pragma once

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"

namespace simwin {

inline void ConfigureAmplifierWindow() {
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  amplwin::ConfigureOneBoardWindow(q.ImonAdc, q.VmonAdc, q.StimDac, false);
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
}

// The Amplifier window as the program's start-up makes it, with every
// item's procedure, on that configuration with the holding output and the
// interface on; FALSE when the window could not be made.
inline bool OpenAmplifierWindow() {
  Amplifier::ModuleInit();
  AmplSettings::SetDefaults();
  ConfigureAmplifierWindow();
  Amplifier::HoldingOutput = true;
  Amplifier::SetEnableVrl(true);
  return AmplInit::InitializeDialog();
}

}  // namespace simwin
