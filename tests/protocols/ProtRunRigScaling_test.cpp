// How recorded samples are scaled, on the simulated rig (ProtRunRigFixture.h)
// from the user's side: an AD input's scale offset entered in the
// Configuration window, and the input range chosen in the Amplifier window,
// followed into the series recorded after them.
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/window/SetupDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"

namespace {

using namespace rigtest;
namespace TD = ToolkitDialogs;

class ProtRunRigScaling : public ProtRunRigFixture {
 protected:
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    ProtRunRigFixture::TearDown();
  }

  // A sequence of one channel: the stimulus output holds, the AD input is
  // recorded for `seconds` at `interval`.
  StimulationRecord* Sequence(const char* name, int16_t adc, double seconds, double interval) {
    auto* s = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(s->EntryName, Strings::CStr::Z(name));
    s->NumberSweeps = 1;
    s->SampleInterval = interval;
    s->NoStartWait = true;
    s->Checking = true;
    auto* ch = rigtest::AddRecordingChannel(stimTree, s, 0, adc, kHolding, "V");
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
    seg->SegmentClass = Stim::Constant;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = kHolding;
    seg->Duration = seconds;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
    return s;
  }

  // Runs the sequence as the Control window starts it, to its end on the
  // rig's clock; the first trace of the series it recorded.
  TraceRecord* Record(StimulationRecord* sequence) {
    if (!ProtRun::StartSeq(sequence, false, true)) return nullptr;
    auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    const double end = RigClock() + 30.0;
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    if (series == nullptr || Tree::Entries(series) < 1) return nullptr;
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
  }
};

// The number dialog of the Configuration window's scale buttons: types the
// queued texts into its fields and presses OK.
std::vector<std::string> gTyped;
bool TypeNumbers(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  const int count = templateId - 2009;
  for (int i = 0; i < count && i < static_cast<int>(gTyped.size()); ++i)
    TD::SetDialogItemText(d, static_cast<int16_t>(6 + 2 * i), gTyped[i].c_str());
  itemHit = 1;
  return true;
}

// "Scale Factor" 1 and "Scale Offset" 0.01 for a spare AD input at 0 V: the
// stored samples are 0.01 in the input's unit, in a sweep read at once and
// in a sweep long enough to be read and stored chunk by chunk.
TEST_F(ProtRunRigScaling, AnInputsScaleOffsetIsStoredInItsOwnUnit) {
  constexpr int16_t kSpare = 2;  // loops back the idle DA output 2: 0 V
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  TD::SetResponder(&TypeNumbers, nullptr);
  DialogTypes::DialogRecord& window = SetupDialog::Dialog;
  // The list "AdcScale" chooses the input, its scale button scales it.
  *static_cast<uint8_t*>(DialogTypes::ItemOf(window, 147)->value) = kSpare;
  ModDialog::Execute(window, 147);
  gTyped = {"1", "0.01"};
  Alert::QueueAnswers({1});  // "Scaling"
  ModDialog::Execute(window, 155);
  EXPECT_DOUBLE_EQ(Setup::Settings.AdcTheo[kSpare].Value, 1.0);
  ASSERT_TRUE(SetupDialog::ExitDialog());
  SetupDialog::Shutdown();
  TD::SetResponder(nullptr, nullptr);

  struct Case {
    const char* name;
    double seconds, interval;
    bool chunked;
  } cases[] = {{"Short", 0.1, 1e-4, false}, {"Long", 2.0, 1e-3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StimulationRecord* sequence = Sequence(c.name, kSpare, c.seconds, c.interval);
    TraceRecord* trace = Record(sequence);
    ASSERT_NE(trace, nullptr) << Lines();
    EXPECT_EQ(Continuous::Context().LongSweepMode, c.chunked);
    const std::vector<double> samples = StoredSamples(trace);
    ASSERT_EQ(static_cast<double>(samples.size()), std::round(c.seconds / c.interval)) << Lines();
    const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    EXPECT_NEAR(mean, 0.01, 1e-3);
    EXPECT_NEAR(samples.front(), 0.01, 1e-3);
    EXPECT_NEAR(samples.back(), 0.01, 1e-3);
  }
}

// The input range chosen in the Amplifier window for the current monitor
// (the board's ±10, ±5, ±2 or ±1 V) is the Y range the next recorded
// trace stores: the monitor's full scale times 1, 1/2, 1/5 or 1/10.
TEST_F(ProtRunRigScaling, TheInputRangeChosenInTheAmplifierWindowIsTheTracesYRange) {
  // The model 10 Plus, whose window offers the Vrl18's input ranges.
  AmplSettings::ActiveAmpl = 2;
  ASSERT_TRUE(AmplInit::InitializeDialog());
  ASSERT_TRUE(Qor9Base::Dialog.open);
  struct Case {
    int code;
    double part;
  } cases[] = {{1, 0.5}, {2, 0.2}, {3, 0.1}, {0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    amplwin::PlayEntry(228, 0);  // the input: AD-0, the current monitor
    amplwin::PlayEntry(227, c.code);
    EXPECT_EQ(Setup::Settings.AdcInputRanges[0], c.code);
    // The monitor's full scale: its amperes per volt at the interface's
    // largest input voltage.
    const double fullScale = std::fabs(Digitizer::IO.Adc[0].Factor) * VrlBase::MaxInVolts;
    ASSERT_GT(fullScale, 0);
    TraceRecord* trace = Record(step);
    ASSERT_NE(trace, nullptr) << Lines();
    EXPECT_NEAR(trace->YRange, c.part * fullScale, 1e-6 * fullScale);
  }
}

}  // namespace
