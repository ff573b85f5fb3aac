// The configuration the simulated start's Amplifier window runs on in the
// simulated-rig tests: one model 10 board whose channels are the board
// state's own, the window shown with every item, whole cell.
#pragma once

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "records/StimBase.h"

namespace simwin {

inline void ConfigureAmplifierWindow() {
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  Setup::SettingsRecord& c = Setup::Settings;
  c.AmplBoards = 1;
  c.CurrentIn = q.ImonAdc;
  c.VoltageIn = q.VmonAdc;
  c.HoldOut = q.StimDac;
  c.AmplShow = true;
  c.AmplLeft = 20;
  c.AmplTop = 60;
  c.AmplWindMode = 2;
  c.DialogFontSize = 12;
  c.ShowCSlow2 = c.HideCompItems = false;
  c.ShowCapTrack = false;
  c.Probes = 0;
  for (bool& v : c.Ampl_Visible) v = true;
  StimBase::State.AmplifierKind = Amplifier::kQor9;
  StimBase::State.MultiBoard = false;
  StimBase::State.NoBoard = false;
  StimBase::State.HardwareAccess = true;
  StimBase::State.HardwareBlocked = false;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
}

}  // namespace simwin
