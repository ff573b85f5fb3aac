// SimFixture: see SimFixture.h.
#include "sim/start/SimFixture.h"

#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/CCSim.h"
#include "sim/amplifier/RigOperator.h"
#include "ui/windows/Alert.h"

namespace SimFixture {

namespace {

bool gInstalled = false;
bool gCellOn = true;
AmplSim::Models gCell;
RigOperator::Operator gOperator;

int32_t Mapped(const int16_t* mappings, int32_t count, int32_t code) {
  return code >= 0 && code < count ? mappings[code] : -1;
}

void CellOff() {
  if (!gCellOn) return;
  gCell = AmplSim::InstalledModels();
  BoardSim::Attach();
  gCellOn = false;
}

void CellOn() {
  if (gCellOn) return;
  AmplSim::InstallModels(gCell);
  // the fixture comes off the probe with the cell going on
  gOperator.Fix(ProbeSim::Fixture::kShielded, false);
  gCellOn = true;
}

bool EndsTheRun(const std::string& text) {
  return text == "Amplifier re-initialized!" || text == "Calibration successful." ||
         text == "Calibration aborted." || text == "Some errors occurred during the calibration!";
}

// The operator reads the alert that came up.
void Read() {
  const std::string& text = Alert::LastShown();
  if (EndsTheRun(text)) {
    CellOn();
    return;
  }
  if (text.find("Please remove anything from the probe") != std::string::npos) CellOff();
  gOperator.Answer(text);
}

}  // namespace

void ConfigureBoardModel() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  BoardSim::Reset();
  BoardSim::Wiring wiring;
  wiring.testDac = Mapped(Vrl::DacMappings, VrlBase::kDacCodes, s.TestDac);
  wiring.stimulusDac = Mapped(Vrl::DacMappings, VrlBase::kDacCodes, s.StimDac);
  wiring.muxInput = Mapped(Vrl::AdcMappings, VrlBase::kAdcCodes, s.MuxAdc);
  wiring.vmonInput = Mapped(Vrl::AdcMappings, VrlBase::kAdcCodes, s.VmonAdc);
  wiring.imonInput = Mapped(Vrl::AdcMappings, VrlBase::kAdcCodes, s.ImonAdc);
  BoardSim::Configure(wiring);
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b = BoardSim::Healthy(1);
  b.cc.generation = CCSim::FromOptions(Q9Base::HardwareVersion);
  // a shielded probe's current noise as a real headstage has it
  b.probe.white[1] = 2e-14;
  b.probe.white[2] = 1e-14;
}

void Install() {
  if (gInstalled) Remove();
  ConfigureBoardModel();
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  gOperator = RigOperator::Operator{};
  gOperator.adcInputs = Vrl::AdcMappings;
  gOperator.adcInputCount = VrlBase::kAdcCodes;
  gCellOn = true;
  Alert::SetShownProc(&Read);
  gInstalled = true;
}

void Remove() {
  if (!gInstalled) return;
  Alert::SetShownProc(nullptr);
  CellOn();
  BoardSim::Reset();
  gInstalled = false;
}

bool CellOnProbe() { return gCellOn; }

}  // namespace SimFixture
