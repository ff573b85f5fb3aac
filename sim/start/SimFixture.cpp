// SimFixture: see SimFixture.h.
#include "sim/start/SimFixture.h"

#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/CCSim.h"
#include "sim/amplifier/PathSim.h"
#include "sim/amplifier/RigOperator.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "sim/amplifier/SivrSim.h"
#include "ui/windows/Alert.h"

namespace SimFixture {

namespace {

bool gInstalled = false;
bool gCellOn = true;
AmplSim::Models gCell;
RigOperator::Operator gOperator;
BoardFault gFault = nullptr;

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
  // the loop cables come off with the end of the run, if still plugged
  gOperator.UnplugAll();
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

// The operator reads the alert that came up. The start-up's question for a
// missing settings file gets "Set Defaults" (a first run on the simulated
// rig takes the defaults); the answer goes to that question only, never to
// a later one.
void Read() {
  const std::string& text = Alert::LastShown();
  if (text.rfind("Default CONFIGURATION File not found:", 0) == 0) {
    Alert::QueueAnswers({3});
    return;
  }
  if (EndsTheRun(text)) {
    CellOn();
    return;
  }
  if (text.find("Please remove anything from the probe") != std::string::npos) CellOff();
  (void)gOperator.Answer(text);  // FALSE: the operator has no answer for this text; the alert keeps its default
  // the two-electrode clamp's model cell on the same rig
  SivrSim::Operate(text);
}

// A request declined with its "Abort" button ends the run: the operator
// puts the cell back on the probe (the run has no end message of its own
// when it ends at its first request).
void Answered(int32_t button) {
  const std::vector<Alert::Question>& asked = Alert::Questions();
  if (asked.empty() || button < 1 || button > 3) return;
  if (asked.back().buttons[button - 1] == "Abort") CellOn();
}

// The operator reads the dialog that came up: the "External Test" dialog
// lists the loop cables to plug.
void ReadDialog(ToolkitDialogs::DialogRef d) {
  char title[256] = "";
  ToolkitWindows::GetWTitle(ToolkitDialogs::GetDialogWindow(d), title, sizeof title);
  if (std::string(title).rfind("External Test", 0) != 0) return;
  for (int16_t item = 1; item <= ToolkitDialogs::CountDITL(d); ++item) {
    int16_t kind = 0;
    ToolkitControls::Control* control = nullptr;
    ToolkitTypes::Rect rect;
    ToolkitDialogs::GetDialogItem(d, item, kind, control, rect);
    if ((kind & 0x7F) != ToolkitDialogs::statText) continue;
    // FALSE: a text the operator does not know; the other items are tried
    (void)gOperator.Connect(ToolkitDialogs::GetDialogItemString(d, item));
  }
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
  // the Vrl18's converter filters, DA-to-AD delay and input latency, which
  // the program's timing corrections take off
  wiring.timed = true;
  wiring.timing = PathSim::TimingOfKind(VrlBase::kVrl18);
  BoardSim::Configure(wiring);
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b = BoardSim::Healthy(1);
  b.cc.generation = CCSim::FromOptions(Q9Base::HardwareVersion);
  // the probe's noise as its parts make it: its feedback resistors'
  // thermal noise and its input stage's (a monitor reads its own bandwidth)
  b.probe.physicalNoise = true;
}

void Install() {
  if (gInstalled) Remove();
  ConfigureBoardModel();
  // The nominal constants, with filter 2's offset DAC nulling the monitor
  // at mid-scale as a healthy board's does in the self-test; the model
  // cell's current reading does not pass that DAC.
  BoardTruth::Truth truth = BoardTruth::Nominal();
  truth.f2OffsetImon = truth.f2OffsetVmon = kFilter2OffsetNull;
  // Filter 1's settings have the -3 dB frequencies of the board's own
  // filters behind its probe's poles, as its self-test measures them.
  const BoardSim::Board& b = BoardSim::Of(0, 0);
  for (int32_t i = 0; i < 4; ++i) truth.f1Bandwidth[i] = BoardTruth::Minus3dB(b.f1Fo[i], b.f1Q[i], b.probeFo, b.probeQ);
  BoardTruth::Apply(0, 0, truth);
  if (gFault != nullptr) gFault(BoardSim::Of(0, 0));
  gOperator = RigOperator::Operator{};
  gOperator.adcInputs = Vrl::AdcMappings;
  gOperator.adcInputCount = VrlBase::kAdcCodes;
  gOperator.dacOutputs = Vrl::DacMappings;
  gOperator.dacOutputCount = VrlBase::kDacCodes;
  gCellOn = true;
  Alert::SetShownProc(&Read);
  Alert::SetAnsweredProc(&Answered);
  ToolkitDialogs::SetShownProc(&ReadDialog);
  gInstalled = true;
}

void Remove() {
  if (!gInstalled) return;
  Alert::SetShownProc(nullptr);
  Alert::SetAnsweredProc(nullptr);
  ToolkitDialogs::SetShownProc(nullptr);
  CellOn();
  BoardSim::Reset();
  gInstalled = false;
}

bool CellOnProbe() { return gCellOn; }

void SetBoardFault(BoardFault fault) { gFault = fault; }

}  // namespace SimFixture
