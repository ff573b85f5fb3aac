// Fixture of the self-test tests: the simulated boards with their signal
// path model (BoardSim) behind the interface simulator on its virtual clock.
//
// Wiring: a model 10 Plus board (test DAC output 0, stimulus DAC output 3);
// the rack's multiplexer answers on input 7.
#pragma once

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/PathSim.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

// The simulator whose virtual clock the waits and the test output's clock
// follow (UseVirtualClock).
namespace q9clock {
inline VrlSim*& Sim() {
  static VrlSim* sim = nullptr;
  return sim;
}
inline void Advance(double seconds) { Sim()->Advance(seconds); }
inline double Now() { return Sim()->Now(); }
}  // namespace q9clock

class Q9BoardFixture : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Tester::ModuleInit();
    Q9Tester::InitAllModules();
    // The board model plays with the Vrl18's delay, filters and input
    // latency: the measuring toolkit starts from its own initial state with
    // that interface's timing corrections, whatever an earlier run left.
    ADMeasure::InitModule();
    ASSERT_TRUE(ADMeasure::LoadCorrections(VrlBase::kVrl18));
    // the program's own interface kind is the Vrl18 too (the square-wave
    // fits start where that interface's latency has passed, the range
    // file's step-response key is that interface's)
    savedADBoard_ = Q9Base::ADBoard;
    Q9Base::ADBoard = VrlBase::kVrl18;
    Q9Scale::LoadDefaults();
    sim.SetVirtualClock(1, 1e-4);
    OpenAmplifier(VrlBase::kVrl18);
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Types::Q9StateRecord& s = Q9Types::State;
    // a model 10 Plus board: test DAC 0, stimulus DAC 3
    Q9Base::BoardVersion = 'G';
    s.BoardVersion = 'G';
    Q9Panel::FillAdcAndDac(s);
    s.MuxAdc = 7;
    s.MuxRouting = false;
    Q9Base::HardwareVersion = 1;  // mux gain x64 option
    BoardSim::Reset();
    BoardSim::Wiring wiring;
    wiring.testDac = s.TestDac;
    wiring.stimulusDac = s.StimDac;
    wiring.muxInput = s.MuxAdc;
    wiring.timed = true;
    wiring.timing = PathSim::TimingOfKind(VrlBase::kVrl18);
    BoardSim::Configure(wiring);
    BoardSim::Of(0, 0) = BoardSim::Healthy(1);
    BoardSim::Attach();
    sim.SetAnalogListener(&BoardSim::AnalogOutput, nullptr);
    ADMeasure::TestWriteMode = 1;
    Play();
  }
  // The board link's waits advance the simulator's virtual clock, its
  // time-outs and the test output read their time there;
  // ReleaseVirtualClock undoes it.
  void UseVirtualClock() {
    q9clock::Sim() = &sim;
    KdrlBoards::SetWaitHandler(&q9clock::Advance);
    KdrlBoards::SetClockHandler(&q9clock::Now);
    TestIO::SetClock(&q9clock::Now);
  }
  // A healthy board of the seed with the calibration's nominal constants
  // installed (the board a calibrated unit has, whose reference, capacitance
  // compensation and Rs paths have the gains the constants give): board 0
  // of the first rack.
  static BoardSim::Board& NominalBoard(uint32_t seed) {
    BoardSim::Of(0, 0) = BoardSim::Healthy(seed);
    BoardTruth::Apply(0, 0, BoardTruth::Nominal());
    return BoardSim::Of(0, 0);
  }
  void ReleaseVirtualClock() {
    KdrlBoards::SetWaitHandler(nullptr);
    KdrlBoards::SetClockHandler(nullptr);
    TestIO::SetClock(nullptr);
  }
  void TearDown() override {
    TestIO::WriteLn();  // a step's last report line may be left open
    sim.SetAnalogListener(nullptr, nullptr);
    BoardSim::Reset();
    ADMeasure::InitModule();
    Q9Base::ADBoard = savedADBoard_;
    Q9Fixture::TearDown();
  }

 private:
  uint8_t savedADBoard_ = 0;
};
