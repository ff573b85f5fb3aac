#include "amplifier/others/Qor8.h"

#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/hid/SimHid.h"
#include "ui/windows/Alert.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor8Ampl.h"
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
    Qor8Ampl::InitModule();
    Qor800Ampl::InitModule();
  }
  void TearDown() override {
    StimBase::State.AmplifierKind = savedKind;
    BravikQor9::WindowExists = savedExists;
    Qor9Base::Dialog.items = savedItems;
    Qor9Base::Dialog.lastItem = savedLast;
    Qor8Ampl::InitModule();
    Qor800Ampl::InitModule();
    FileTestFolder::TearDown();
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
  const Setup::SettingsRecord saved = Setup::Settings;
  // the model-8 driver decodes the stored status word (gain index 8, 1 mV/pA;
  // filter index 4, 1 kHz), the model-800 driver its state record
  StimBase::State.DigitalIn = 0x04 | (5 << 11);
  Qor800Ampl::ActiveState.Gain = 2.0;
  Qor800Ampl::ActiveState.Filter = 3000;
  for (uint8_t kind : {0, 1, 3, 4}) {
    SCOPED_TRACE(static_cast<int>(kind));
    StimBase::State.AmplifierKind = kind;
    EXPECT_DOUBLE_EQ(Qor8::GetGain(), 1e-9);
    EXPECT_EQ(Qor8::GetFilter(), 1000);
    EXPECT_EQ(Qor8::GetCSlow(), 0);
  }
  StimBase::State.AmplifierKind = Qor8::kModel800;
  EXPECT_DOUBLE_EQ(Qor8::GetGain(), 5e-10);
  EXPECT_EQ(Qor8::GetFilter(), 3000);
  // the status check runs for the model 8 only: with the interface closed
  // it lets the amplifier go
  for (uint8_t kind : {0, 1, 3, 4}) {
    Qor8Ampl::Active = true;
    StimBase::State.AmplifierKind = kind;
    Qor8::PeriodicTask();
    EXPECT_EQ(Qor8Ampl::Active, kind != Qor8::kModel8) << int(kind);
  }
  Qor8Ampl::InitModule();
  Qor800Ampl::InitModule();
  Setup::Settings = saved;
}

TEST_F(Qor8Test, ReadingsAndTheModel800StartUpChoice) {
  const Setup::SettingsRecord saved = Setup::Settings;
  StimBase::State.DigitalIn = 10;  // gain index 2, 0.02 mV/pA
  // The model 800's readings come from its state record.
  Qor800Ampl::ActiveState.Gain = 2.0;  // mV/pA
  Qor800Ampl::ActiveState.Clipping = true;
  Qor800Ampl::ActiveState.CSlowValue = 12e-12;
  StimBase::State.AmplifierKind = Qor8::kModel8;
  EXPECT_DOUBLE_EQ(Qor8::GetGain(), 5e-8);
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
  Setup::Settings.ADBoard = 4;  // no interface: the model 8 cannot run
  Alert::ClearQuestions();
  EXPECT_FALSE(Qor8::Initialize(true, text));
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(Q9Base::AmplKind, Q9Types::kModel8);
  Setup::Settings = saved;
}

TEST_F(Qor8Test, StartAndStopReachBothDriversWhateverTheKind) {
  for (uint8_t kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(static_cast<int>(kind));
    StimBase::State.AmplifierKind = kind;
    Qor800Ampl::WriteDebug = 2;
    Qor8Ampl::AlwaysSync = true;
    Qor8::InitModule();
    EXPECT_EQ(Qor800Ampl::WriteDebug, 0);  // the model-800 driver's defaults
    EXPECT_FALSE(Qor8Ampl::AlwaysSync);    // the model-8 driver's
    Qor800Ampl::Active = true;
    Qor8::ShutdownHardware();
    EXPECT_FALSE(Qor800Ampl::Active);  // the model-800 driver let go too
    // the model-8 driver closes its protocol log
    Qor8Ampl::WriteProtocol = true;
    Qor8Ampl::AppendToLog("line");
    Qor8::Shutdown();
    EXPECT_EQ(Get(Qor8Ampl::kProtocolFile).substr(0, 4), "CRC ");
    std::remove(P(Qor8Ampl::kProtocolFile).c_str());
    Qor8Ampl::InitModule();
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
