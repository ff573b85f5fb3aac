#include "amplifier/others/Qor8.h"

#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/hid/SimHid.h"
#include "ui/windows/Alert.h"
#include "amplifier/others/Qor800Ampl.h"
#include "standins/Qor8Ampl.h"
#include "standins/StandinCalls.h"
#include "tests/base/FileTestFolder.h"
#include "ui/dialogs/DialogTypes.h"

namespace {

class Qor8Test : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    Qor8::ModuleInit();
    savedKind = StimBase::State.AmplifierKind;
    savedExists = BravikQor9::WindowExists;
    savedItems = Qor9Base::Dialog.items;
    savedLast = Qor9Base::Dialog.lastItem;
    Qor8Ampl::ClearStandin();
    Qor800Ampl::InitModule();
    StandinCalls::Clear();
  }
  void TearDown() override {
    StimBase::State.AmplifierKind = savedKind;
    BravikQor9::WindowExists = savedExists;
    Qor9Base::Dialog.items = savedItems;
    Qor9Base::Dialog.lastItem = savedLast;
    Qor8Ampl::ClearStandin();
    Qor800Ampl::InitModule();
    StandinCalls::Clear();
    FileTestFolder::TearDown();
  }
  // Runs an operation with the kind set and gives the driver calls it made.
  std::string Calls(uint8_t kind, const std::function<void()>& op) {
    StimBase::State.AmplifierKind = kind;
    StandinCalls::Clear();
    op();
    return StandinCalls::Joined();
  }
  // An Amplifier window whose gain list (item 138) shows `entry`.
  void GainListShows(int32_t entry) {
    gain = entry;
    item = DialogTypes::DialogItem{};
    item.kind = DialogTypes::KindList;
    item.valueKind = DialogTypes::ValueInt32;
    item.value = &gain;
    table.assign(139, nullptr);
    table[138] = &item;
    Qor9Base::Dialog.items = table.data();
    Qor9Base::Dialog.lastItem = 138;
  }

  uint8_t savedKind = 0;
  bool savedExists = false;
  DialogTypes::ItemVector* savedItems = nullptr;
  int16_t savedLast = 0;
  int32_t gain = 0;
  DialogTypes::DialogItem item{};
  std::vector<DialogTypes::ItemVector> table;
};

TEST_F(Qor8Test, OperationsGoToTheDriverOfTheKind) {
  struct Case {
    const char* name;
    std::function<void()> op;
    const char* model8;    // kind 1
    const char* model800;  // kind 2
    const char* other;     // kinds 0, 3 and 4
  };
  const std::vector<Case> cases = {
      {"BandwidthToEnum", [] { Qor8::BandwidthToEnum(1000); }, "Qor8Ampl::BandwidthToEnum",
       "", "Qor8Ampl::BandwidthToEnum"},
      {"GetFilter", [] { Qor8::GetFilter(); }, "Qor8Ampl::GetFilter", "", "Qor8Ampl::GetFilter"},
      {"SetFilter", [] { Qor8::SetFilter(); }, "Qor8Ampl::SetFilter", "", "Qor8Ampl::SetFilter"},
      {"GetGain", [] { Qor8::GetGain(); }, "Qor8Ampl::GetGain", "", "Qor8Ampl::GetGain"},
      {"SetGain", [] { Qor8::SetGain(); }, "Qor8Ampl::SetGain", "", "Qor8Ampl::SetGain"},
      {"SetMode", [] { Qor8::SetMode(2); }, "Qor8Ampl::SetMode", "", "Qor8Ampl::SetMode"},
      {"Resync", [] { Qor8::Resync(); }, "Qor8Ampl::Resync", "", "Qor8Ampl::Resync"},
      {"InitVariables", [] { Qor8::InitVariables(); }, "Qor8Ampl::InitVariables", "", "Qor8Ampl::InitVariables"},
      {"GetClipping", [] { Qor8::GetClipping(); }, "", "", ""},
      {"PeriodicTask", [] { Qor8::PeriodicTask(); }, "Qor8Ampl::PeriodicTask", "", ""},
      {"SetCFast", [] { Qor8::SetCFast(); }, "", "", ""},
      {"SetCFastTau", [] { Qor8::SetCFastTau(); }, "", "", ""},
      {"GetCSlow", [] { Qor8::GetCSlow(); }, "", "", ""},
      {"SetCSlow", [] { Qor8::SetCSlow(); }, "", "", ""},
      {"SetCSlowRange", [] { Qor8::SetCSlowRange(); }, "", "", ""},
      {"GetRSeries", [] { Qor8::GetRSeries(); }, "", "", ""},
      {"SetRSeries", [] { Qor8::SetRSeries(); }, "", "", ""},
      {"GetRsValue", [] { Qor8::GetRsValue(); }, "", "", ""},
      {"SetRsValue", [] { Qor8::SetRsValue(); }, "", "", ""},
      {"SetRsMode", [] { Qor8::SetRsMode(); }, "", "", ""},
      {"SetStimFilter", [] { Qor8::SetStimFilter(); }, "", "", ""},
      {"SetLFVCMode", [] { Qor8::SetLFVCMode(); }, "", "", ""},
      {"SetLFVCHold", [] { Qor8::SetLFVCHold(); }, "", "", ""},
      {"AutoCFast", [] { Qor8::AutoCFast(); }, "", "", ""},
      {"AutoCSlow", [] { Qor8::AutoCSlow(); }, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Calls(Qor8::kModel8, c.op), c.model8);
    EXPECT_EQ(Calls(Qor8::kModel800, c.op), c.model800);
    for (uint8_t kind : {0, 3, 4}) EXPECT_EQ(Calls(kind, c.op), c.other) << int(kind);
  }
}

TEST_F(Qor8Test, ReadingsAndTheModel800StartUpChoice) {
  const Setup::SettingsRecord saved = Setup::Settings;
  Qor8Ampl::GainAnswer = 2e-9;
  // The model 800's readings come from its state record.
  Qor800Ampl::ActiveState.Gain = 2.0;  // mV/pA
  Qor800Ampl::ActiveState.Clipping = true;
  Qor800Ampl::ActiveState.CSlowValue = 12e-12;
  StimBase::State.AmplifierKind = Qor8::kModel8;
  EXPECT_EQ(Qor8::GetGain(), 2e-9);
  EXPECT_FALSE(Qor8::GetClipping());
  EXPECT_EQ(Qor8::GetCSlow(), 0);
  StimBase::State.AmplifierKind = Qor8::kModel800;
  EXPECT_EQ(Qor8::GetGain(), 5e-10);
  EXPECT_TRUE(Qor8::GetClipping());
  EXPECT_EQ(Qor8::GetCSlow(), 12e-12);
  Qor800Ampl::InitModule();
  Setup::Settings = saved;
  // The model 800's start-up offers the caller's button and the demo mode
  // besides "Retry" when its USB link cannot be opened.
  char text[31] = "Cancel";
  SimHid::Reset();
  SimHid::Install();
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor8::Initialize(true, text));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Cancel");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "\"Demo\" Mode");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "Retry");
  Alert::QueueAnswers({2});
  EXPECT_TRUE(Qor8::Initialize(true, text));
  EXPECT_FALSE(Qor800Ampl::Active);
  SimHid::Remove();
  Alert::ClearQuestions();
  Qor800Ampl::InitModule();
  // Each kind's start-up goes to its own driver.
  StimBase::State.AmplifierKind = Qor8::kModel8;
  StandinCalls::Clear();
  Qor8::Initialize(true, text);
  EXPECT_EQ(StandinCalls::Joined(), "Qor8Ampl::Initialize");
}

TEST_F(Qor8Test, StartAndStopReachBothDriversWhateverTheKind) {
  for (uint8_t kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Qor800Ampl::WriteDebug = 2;
    EXPECT_EQ(Calls(kind, [] { Qor8::InitModule(); }), "Qor8Ampl::InitModule");
    EXPECT_EQ(Qor800Ampl::WriteDebug, 0);  // the model-800 driver's defaults
    Qor800Ampl::Active = true;
    EXPECT_EQ(Calls(kind, [] { Qor8::ShutdownHardware(); }),
              "Qor8Ampl::ShutdownHardware");
    EXPECT_FALSE(Qor800Ampl::Active);  // the model-800 driver let go too
    EXPECT_EQ(Calls(kind, [] { Qor8::Shutdown(); }),
              "Qor8Ampl::ShutdownHardware "
              "Qor8Ampl::Shutdown");
  }
}

TEST_F(Qor8Test, BoardVersionFromTheMarkerFile) {
  struct Case {
    const char* contents;  // nullptr: no file
    bool found;
    char version;
  } cases[] = {{nullptr, false, '?'}, {"", false, '?'},          {"Board B\n", true, 'B'},
               {"C", true, 'C'},      {"rev 2\nB\n", true, '2'}, {"A trailing blank \n", true, ' '}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents != nullptr ? c.contents : "(none)");
    std::remove(P("Q8Board.On").c_str());
    if (c.contents != nullptr) Put("Q8Board.On", c.contents);
    char version = '?';
    EXPECT_EQ(Qor8::GetBoardVersionFromFile(version), c.found);
    EXPECT_EQ(version, c.version);
  }
}

TEST_F(Qor8Test, LowGainRangeNeedsTheWindow) {
  GainListShows(6);
  BravikQor9::WindowExists = false;
  EXPECT_FALSE(Qor8::IsLowGainRange());
  BravikQor9::WindowExists = true;
  const struct {
    int32_t entry;
    bool low;
  } cases[] = {{0, true}, {5, true}, {6, true}, {7, false}, {18, false}};
  for (const auto& c : cases) {
    GainListShows(c.entry);
    EXPECT_EQ(Qor8::IsLowGainRange(), c.low) << c.entry;
  }
  Qor9Base::Dialog.items = nullptr;  // the window's items are not built
  EXPECT_FALSE(Qor8::IsLowGainRange());
}

}  // namespace
