// "Extended Stimulus Range" of the amplifier menu on the "-SIMULATE" rig,
// with the board of a version that has it ('U', of the Mdk 1600 line, whose
// channels are the Vrl18 boards'; the rig's start-up on the Vrl18 finds its
// board as a 'Q', so the board takes the 'U' identity after the start, as
// the calibration rig's tests give it) and its EEPROM carrying the record of
// the extended range beside the normal one. Picked with the mouse: the board
// switches its reference, the program its stimulus scale, so that a level
// beyond the normal range (1 V at the interface's 10 V) reaches the cell;
// picked again, the normal range with its limit. Every figure comes from
// the resistor's current.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "base/RealTime.h"
#include "display/oscilloscope/Display.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simstimrange {

using namespace amplwin;
using namespace simrig;

constexpr double kResistor = 1e9;  // ohm: the cell file's resistor
constexpr double kInterval = 5e-5;  // s
constexpr double kLevel = 1.5;      // V, beyond the normal range's 1.024 V
constexpr double kNormalLimit = 1.024;  // V: the interface's 10.24 V at 10 V per volt

// A sequence "Far" of one sweep: 0 V for 2 ms, then kLevel for 3 ms, on
// the amplifier's stimulus, the current monitor recorded, and the voltage
// monitor beside it.
struct RangeMachinery : RigSession {
  bool Up(const std::string& dataFile) {
    if (!RigSession::Up(false) || !NewSequencePool()) return false;
    const Q9Types::Q9StateRecord& q = Q9Types::State;
    auto* seq = NewSweepSequence("Far", kInterval);
    auto* ch = rigtest::AddRecordingChannel(stimTree, seq, q.StimDac, q.ImonAdc, 0.0, "A");
    auto* v = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
    *v = *ch;
    v->DacKind = 0;  // an input without an output of its own
    v->AdcChannel = q.VmonAdc;
    Strings::Assign(v->AdcUnit, "V");
    for (Stim::ChannelRecord* c : {ch, v}) AddSteps(c, {{0.0, 0.002}, {kLevel, 0.003}});
    return OpenExperiment(dataFile, 2, "Range");
  }
  // The mean stored current and voltage over the step's last half (NaN
  // when nothing was recorded).
  std::pair<double, double> Record() {
    if (!RecordSeries("Far")) return {NAN, NAN};
    auto* sweep = LastSeriesSweep();
    double mean[2] = {NAN, NAN};
    for (int k = 0; sweep != nullptr && k < 2; ++k) {
      auto* t = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, k + 1));
      std::vector<float> s(100, 0.0f);
      if (t == nullptr || t->DataPoints != 100 || !Display::ReadSamples(sweep, t, 0, t->DataPoints, s.data(), true))
        continue;
      double sum = 0;
      for (size_t i = 70; i < 100; ++i) sum += s[i];
      mean[k] = sum / 30;
    }
    return {mean[0], mean[1]};
  }
};

// What each pick gave.
struct RangeSeen {
  bool on = false, marked = false, boardSwitch = false, cfastHigh = false;
  double stimDacScale = 0, current = NAN, voltage = NAN;
};
struct Seen {
  bool window = false, item = false;
  double currentBefore = NAN, voltageBefore = NAN;  // the normal range's
  std::vector<RangeSeen> picks;
  std::vector<std::string> alerts;
  std::string notebook;
};
Seen gSeen;
std::string gDataFile;

// The calibration record of the extended range in the board's EEPROM (page
// 228 of the first board), as a factory calibration writes it: the nominal
// record of the day with the stimulus DAC's scale of the range, 0.5 V per
// volt.
void StoreTheExtendedRecord() {
  const auto kept = Q9Scale::Scale;
  Q9Scale::Scale.StimDacScale = 0.5;
  std::vector<uint8_t> record(Q9EEPROM::kScaleRecordBytes);
  Q9EEPROM::BuildScaleRecord(record.data());
  EXPECT_TRUE(AmplSim::StoreRecord(0, 0, 228, record.data(), static_cast<int32_t>(record.size()), false));
  Q9Scale::Scale = kept;
}

bool PickTheRange() {
  if (!simwin::OpenAmplifierWindow()) return true;
  gSeen.window = true;
  gRig = &VrlSim::Get();
  // The board of a version with the extended range ('U': hardware bits 1
  // to 14), as it reports itself.
  Q9Base::BoardVersion = 'U';
  Q9Base::HardwareVersion = static_cast<uint16_t>((Q9Base::HardwareVersion & 64) | 0x7FFE);
  Q9Panel::CopyQ9BaseFields();
  Q9Types::State.BoardVersion = 'U';
  StoreTheExtendedRecord();
  Amplifier::InstallMenu();
  const int32_t menu = Qor9Menus::Qor9Menu;
  gSeen.item = menu != 0 && Qor9Menus::iVrefX2 != 0 && ModMenus::GetItemEnabled(menu, Qor9Menus::iVrefX2);
  PlayEntry(138, 7);  // 0.5 mV/pA
  PlayReal(142, 0);
  RangeMachinery m;
  if (gSeen.item && m.Up(gDataFile)) {
    std::tie(gSeen.currentBefore, gSeen.voltageBefore) = m.Record();
    Alert::ClearMessages();
    for (int pick = 0; pick < 2; ++pick) {
      RangeSeen r;
      menutest::Pick(menu, "Extended Stimulus Range");
      const Q9Types::Q9StateRecord& q = Q9Types::State;
      r.on = q.VrefX2;
      r.marked = ModMenus::GetItemChecked(menu, Qor9Menus::iVrefX2);
      r.boardSwitch = (AmplSim::Registers(0, 0)[29] & 8) != 0;
      r.cfastHigh = q.CFastHigh;
      r.stimDacScale = q.StimDacScale;
      std::tie(r.current, r.voltage) = m.Record();
      gSeen.picks.push_back(r);
    }
    for (const auto& a : Alert::Messages()) gSeen.alerts.push_back(a);
  }
  gSeen.notebook = NotebookText();
  m.Down();
  Qor9Menus::Shutdown();
  gRig = nullptr;
  CloseWindow();
  return true;
}

class SimulatedStimulusRangeTest : public SimulatedRunTest {
 protected:
  SimulatedStimulusRangeTest() : SimulatedRunTest("simstimrange") {}
};

TEST_F(SimulatedStimulusRangeTest, TheExtendedRangeTakesTheStimulusBeyondTheNormalOne) {
  char text[120];
  std::snprintf(text, sizeof text, "Resistor = %g\nOffset = 0\nNoise = 0\n", kResistor);
  const std::string cell = folder + "range.cell";
  std::ofstream(cell) << text;
  gDataFile = folder + "range";
  gSeen = {};
  StartWithCell(cell, &PickTheRange);
  ASSERT_TRUE(gSeen.window);
  ASSERT_TRUE(gSeen.item) << "the menu offers the range for the board's version";
  ASSERT_EQ(gSeen.picks.size(), 2u) << gSeen.notebook;
  for (const auto& a : gSeen.alerts) ADD_FAILURE() << a;
  const double unit = 10.0 / 32768 / 5e8;  // A, a converter unit at 0.5 mV/pA
  std::printf("current at %.2f V: %.4f nA normal, %.4f nA extended, %.4f nA normal again\n", kLevel,
              gSeen.currentBefore * 1e9, gSeen.picks[0].current * 1e9, gSeen.picks[1].current * 1e9);
  // The normal range: the stimulus stops at the interface's limit (the
  // voltage monitor, 10 V per volt there, is at its own limit).
  EXPECT_NEAR(gSeen.currentBefore, kNormalLimit / kResistor, 2 * unit + 0.01 * kNormalLimit / kResistor);
  // On: the board's reference doubled, the stimulus DAC at 2 V per volt,
  // the extended C-fast range with it; the level reaches the resistor.
  const RangeSeen& on = gSeen.picks[0];
  EXPECT_TRUE(on.on);
  EXPECT_TRUE(on.marked);
  EXPECT_TRUE(on.boardSwitch);
  EXPECT_TRUE(on.cfastHigh);
  EXPECT_NEAR(on.stimDacScale, 2.0, 1e-6);
  EXPECT_NEAR(on.current, kLevel / kResistor, 2 * unit + 0.01 * kLevel / kResistor);
  // The voltage monitor, at a fifth of its gain, shows the level too.
  EXPECT_NEAR(on.voltage, kLevel, 0.01 * kLevel);
  // Off: the normal range and its limit again; the C-fast range follows
  // the stimulus range back.
  const RangeSeen& off = gSeen.picks[1];
  EXPECT_FALSE(off.on);
  EXPECT_FALSE(off.marked);
  EXPECT_FALSE(off.boardSwitch);
  EXPECT_FALSE(off.cfastHigh);
  EXPECT_NEAR(off.stimDacScale, 10.0, 1e-5);
  EXPECT_NEAR(off.current, kNormalLimit / kResistor, 2 * unit + 0.01 * kNormalLimit / kResistor);
}

}  // namespace simstimrange
