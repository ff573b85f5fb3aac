// Fixture of the automatic-compensation tests: the model cell on the
// simulated headstage of board 0, answering the current monitor and the
// monitor multiplexer (channel 14), with the interface on its virtual clock.
//
// The rig is wired so that the cell's command is the stimulus DAC: the
// interface simulator loops each input back from output (input mod 4), so
// the stimulus DAC is output 3 and the current monitor input 3; the
// multiplexer reads input 7.
#pragma once

#include <cmath>

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9CSlowFit.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

class Q9CellFixture : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Auto::ModuleInit();
    Q9CSlowFit::ModuleInit();
    Q9Scale::LoadDefaults();
    sim.SetVirtualClock(1, 1e-4);
    OpenAmplifier(VrlBase::kVrl18);
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.StimDac = 3;
    s.ImonAdc = 3;
    s.MuxAdc = 7;
    Q9Base::InitBoardState();
    Q9Auto::InitModule();
    Q9Init::CFastFileLoaded = false;
    Q9Base::ComputedCFast = false;
    Q9Panel::SetMode(Q9Types::kVoltageClamp);
    Q9Panel::SetRange(1);
    Q9Panel::SetGain(0);
    Q9Panel::SetVpOffset(0);
    Q9Panel::SetVHold(0);
    Play();
  }
  void TearDown() override {
    KdrlBoards::SetClockHandler(nullptr);
    sim.SetAnalogListener(nullptr, nullptr);
    Q9Auto::CheckTimeout = true;
    Q9Fixture::TearDown();
  }
  // A fresh rig for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
  // Puts a cell on the headstage (noise and pipette offset off unless asked).
  void UseCell(const AmplCell::Params& cell) {
    AmplCell::Reset(cell);
    AmplCell::Attach(Q9Types::State.ImonAdc, 3200, 1 / Q9Types::State.StimDacScale, 1e-5);
    AmplCell::AttachMux(Q9Types::State.MuxAdc);
    // the stimulus output drives the headstage's command, as on the rig
    AmplCell::AttachCommandOutput(Q9Types::State.StimDac, 3200);
    sim.SetAnalogListener(&AmplCell::AnalogOutput, nullptr);
  }
  static AmplCell::Params QuietCell() {
    AmplCell::Params p;
    p.noise = 0;
    p.pipetteOffset = 0;
    return p;
  }
};
