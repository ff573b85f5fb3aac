// RigOperator: see RigOperator.h.
#include "sim/amplifier/RigOperator.h"

#include <cstdlib>

#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"

namespace RigOperator {

// `sloppy` counts the requests still to be ignored; each one skipped uses up one. Otherwise
// fixture and trim cable are set together, so a request without the cable also removes it.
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

// True means the text was recognised, even if a sloppy operator then did nothing. The cable text
// is tested ahead of the plain 10 MOhm one, so a message containing both still gets the cable.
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
    // The 8 skips " to Adc-": "Connect: Dac-1 to Adc-3" yields 3.
    const int32_t adc = std::atoi(text.c_str() + text.find(" to Adc-") + 8);
    BoardSim::Wiring w = BoardSim::WiringOf();
    // The map turns the Adc number into an analog input; without a map, or outside it, the number
    // is used unchanged.
    w.testDacOutLoop = adcInputs != nullptr && adc >= 0 && adc < adcInputCount ? adcInputs[adc] : adc;
    BoardSim::Configure(w);
  } else if (has("remove now all BNC-cables")) {
    UnplugAll();
  } else {
    return false;
  }
  return true;
}

// -1 marks a loop as unplugged. The rest of the wiring is kept, and `sloppy` is not consulted.
void Operator::UnplugAll() {
  BoardSim::Wiring w = BoardSim::WiringOf();
  w.testInputLoop = w.stimInputLoop = w.extCCLoop = -1;
  w.vmonLoop = w.imon1Loop = w.imon2Loop = w.testDacOutLoop = -1;
  BoardSim::Configure(w);
}

bool Operator::Connect(const std::string& line) {
  // Matches the jack only as the end of the line, after " to ".
  const auto ends = [&line](const char* jack) {
    const std::string j = std::string(" to ") + jack;
    return line.size() > j.size() && line.compare(line.size() - j.size(), j.size(), j) == 0;
  };
  const bool dac = line.rfind("Dac-", 0) == 0, adc = line.rfind("Adc-", 0) == 0;
  if (!dac && !adc) return false;
  const int32_t n = std::atoi(line.c_str() + 4);
  // Tested before the jack is known, so a skipped line counts as handled whatever jack it names.
  if (sloppy > 0) {
    --sloppy;
    return true;
  }
  const int16_t* map = dac ? dacOutputs : adcInputs;
  const int32_t count = dac ? dacOutputCount : adcInputCount;
  const int32_t at = map != nullptr && n >= 0 && n < count ? map[n] : n;
  BoardSim::Wiring w = BoardSim::WiringOf();
  if (dac && ends("Test Input")) {
    w.testInputLoop = at;
  } else if (dac && (ends("Stim Input") || ends("Ext. Stim. Input VC"))) {
    w.stimInputLoop = at;
  } else if (dac && ends("Ext. Stim. Input CC")) {
    w.extCCLoop = at;
    // This cable also feeds the test input, unless that already has a loop of its own.
    if (w.testInputLoop < 0) w.testInputLoop = at;
  } else if (adc && ends("V-Monitor")) {
    w.vmonLoop = at;
  } else if (adc && ends("FILTER-1")) {
    w.imon1Loop = at;
  } else if (adc && ends("FILTER-2")) {
    w.imon2Loop = at;
  } else {
    // Leaves before Configure, so an unknown jack changes no wiring.
    return false;
  }
  BoardSim::Configure(w);
  return true;
}

}  // namespace RigOperator
