// RigOperator: see RigOperator.h.
#include "sim/amplifier/RigOperator.h"

#include <cstdlib>

#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"

namespace RigOperator {

void Operator::Fix(ProbeSim::Fixture fixture, bool refTrimCable) {
  if (sloppy > 0) {
    --sloppy;
    return;
  }
  BoardSim::Board& b = BoardSim::Of(rack, board);
  b.probe.fixture = fixture;
  b.refTrimFixture = refTrimCable;
  // a request for a bare probe also takes off a cell left on it
  if (fixture == ProbeSim::Fixture::kShielded) BoardTruth::Edit(rack, board).headstageLoaded = false;
}

bool Operator::Answer(const std::string& text) {
  const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  if (has("special BNC cable from DA-0")) {
    Fix(ProbeSim::Fixture::k10MOhm, true);
  } else if (has("10 MOhm position")) {
    Fix(ProbeSim::Fixture::k10MOhm, false);
  } else if (has("0.5 GOhm position")) {
    Fix(ProbeSim::Fixture::k500MOhm, false);
  } else if (has("Please remove anything from") || has("Something seems to be connected") ||
             has("connected to the head stage")) {
    Fix(ProbeSim::Fixture::kShielded, false);
  } else if (text.rfind("Connect: Dac-", 0) == 0 && has(" to Adc-")) {
    if (sloppy > 0) {
      --sloppy;
      return true;
    }
    const int32_t adc = std::atoi(text.c_str() + text.find(" to Adc-") + 8);
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.testDacOutLoop = adcInputs != nullptr && adc >= 0 && adc < adcInputCount ? adcInputs[adc] : adc;
    BoardSim::Configure(w);
  } else if (has("remove now all BNC-cables")) {
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.testInputLoop = w.stimInputLoop = w.extCCLoop = -1;
    w.vmonLoop = w.imon1Loop = w.imon2Loop = w.testDacOutLoop = -1;
    BoardSim::Configure(w);
  } else {
    return false;
  }
  return true;
}

}  // namespace RigOperator
