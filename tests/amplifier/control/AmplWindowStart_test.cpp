// The Amplifier window as a change of amplifier builds it for the simpler
// amplifiers (the model-8 line over the remote port, without an interface:
// the amplifier runs in demo mode), and what the user then meets in it.
#include <gtest/gtest.h>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Qor9Base.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"

namespace {

class AmplWindowStartTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Alert::ClearMessages();
    AmplInit::OldAmpl = 4;
    AmplSettings::ActiveAmpl = 4;
    Setup::Settings.ADBoard = 1;
    Setup::Settings.AmplVersion = 'D';
    Amplifier::ActiveAmplToAmplKind();
  }
  void TearDown() override {
    BravikQor9::CloseWindow();
    ModDialog::Shutdown(Qor9Base::Dialog);
    SivrAlert::Shutdown();
    AmplMenus::Shutdown();  // the change installed the amplifier's menu
    AmplControlFixture::TearDown();
  }
  // The user changes to the model 8 under program control; it does not
  // answer and runs in demo mode.
  static void ChangeToModel8() {
    Setup::Settings.AmplVersion = 'B';
    Alert::QueueAnswers({2});
    Amplifier::ChangeAmplifier(5);
    ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kQor8);
    ASSERT_TRUE(Qor9Base::Dialog.open);
  }
};

// A model-10 session left its test-channel choices in the board state (a
// monitor route in current clamp, an AD channel in voltage clamp). The
// model 8's window takes its current monitor for both clamps: switching to
// current clamp and back keeps the test dovur on the current input.
TEST_F(AmplWindowStartTest, Model8TestChannelIsTheCurrentInputInBothClamps) {
  Q9Base::BoardState.OsciChannelCC = -2;
  Q9Base::BoardState.OsciChannelVC = 3;
  Q9Base::BoardState.OsciChannel = 3;
  StimBase::State.ReadChannel = 3;
  Setup::Settings.TestTrace = 0;  // the dovur draws the test channel alone
  ChangeToModel8();
  const int32_t currentIn = Setup::Settings.CurrentIn;
  ASSERT_EQ(currentIn, 6);
  EXPECT_EQ(StimBase::State.ReadChannel, currentIn);

  struct Step {
    const char* what;
    int mode;
  } steps[] = {{"C-Clamp", Amplifier::kCClamp}, {"Whole Cell", Amplifier::kWholeCell}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    amplwin::PlayEntry(144, s.mode);
    ASSERT_EQ(StimBase::State.RecordingMode, s.mode);
    EXPECT_EQ(StimBase::State.ReadChannel, currentIn);
    EXPECT_EQ(Q9Base::BoardState.OsciChannel, currentIn);
  }
  // Auto-zero needs the current input.
  EXPECT_TRUE(DialogTypes::ItemOf(Qor9Base::Dialog, 164)->enabled);
  EXPECT_TRUE(DialogTypes::ItemOf(Qor9Base::Dialog, 166)->enabled);
  EXPECT_EQ(Q9Base::BoardState.OsciChannelCC, currentIn);
  EXPECT_EQ(Q9Base::BoardState.OsciChannelVC, currentIn);
}

// The model 8 under program control: every new window starts the current
// filter at 3 kHz and the gain at "1" mV/pA, and the amplifier gets both,
// whatever the configuration held before.
TEST_F(AmplWindowStartTest, Model8UnderProgramControlStartsAt3kHzAndGainOne) {
  ChangeToModel8();
  Lookups::SettingsParam& bandwidth = Lookups::Named(Lookups::kBandwidth);
  bandwidth.Value = 10000;
  amplwin::PlayEntry(138, 11);  // the user's gain: "10" mV/pA
  ASSERT_DOUBLE_EQ(Lookups::IGain().LastValue, 1e-10);
  ASSERT_TRUE(AmplInit::Recreate());
  EXPECT_EQ(bandwidth.Value, 3000);
  const DialogTypes::DialogItem& filter = *DialogTypes::ItemOf(Qor9Base::Dialog, 192);
  const int filterEntry = static_cast<int>(DialogTypes::ValueAsReal(filter));
  ASSERT_EQ(filterEntry, 5);
  EXPECT_STREQ(filter.part.list.entries[filterEntry].text, "  3 kHz");
  const DialogTypes::DialogItem& gain = *DialogTypes::ItemOf(Qor9Base::Dialog, 138);
  const int gainEntry = static_cast<int>(DialogTypes::ValueAsReal(gain));
  ASSERT_EQ(gainEntry, 8);
  EXPECT_STREQ(gain.part.list.entries[gainEntry].text, "1");
  EXPECT_DOUBLE_EQ(Lookups::IGain().LastValue, 1e-9);  // 1 mV/pA in A/V
}

// The configuration left the test dovur measuring noise: the new window
// titles the read-out "Noise" and shows it in amperes, also when it starts
// in the mode the window was configured for (nothing re-configures it).
TEST_F(AmplWindowStartTest, ANoiseMeasurementShowsItsTitleAndUnitInTheNewWindow) {
  ChangeToModel8();
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  for (const bool noise : {true, false}) {
    SCOPED_TRACE(noise);
    AmplSettings::Config.TestNoise = noise;
    ASSERT_TRUE(AmplInit::Recreate());
    EXPECT_STREQ(DialogTypes::ItemOf(Qor9Base::Dialog, 56)->text, noise ? "Noise" : "R-memb");
    EXPECT_STREQ(DialogTypes::ItemOf(Qor9Base::Dialog, 45)->unit, noise ? " A" : " \xBD");  // the ohm sign
  }
}

// The gain field shows where the gain comes from: a gain the user types is
// an entry field that a click edits (no gain table to step along); once the
// gain is telegraphed, the next mode change makes it a read-only field on
// the background of fixed texts.
TEST_F(AmplWindowStartTest, TheGainFieldShowsWhereTheGainComesFrom) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.TextRGB = Setup::RGB{0xCCCC, 0xCCCC, 0xFFFF};
  s.HardRGB = Setup::RGB{0xBBBB, 0xBBBB, 0xBBBB};
  ChangeToModel8();
  ASSERT_FALSE(Digitizer::IO.IGainTable.Valid);
  const DialogTypes::DialogItem* gain = nullptr;
  auto expect = [&](const Setup::RGB& back, bool editOnClick) {
    EXPECT_EQ(gain->backColor.red, back.red);
    EXPECT_EQ(gain->backColor.green, back.green);
    EXPECT_EQ(gain->backColor.blue, back.blue);
    EXPECT_EQ(gain->editOnClick, editOnClick);
  };
  Lookups::IGain().Source = 16;
  ASSERT_TRUE(AmplInit::Recreate());
  gain = DialogTypes::ItemOf(Qor9Base::Dialog, 138);
  {
    SCOPED_TRACE("typed by the user");
    expect(s.TextRGB, true);
  }
  Lookups::IGain().Source = 2;  // a telegraph on AD-2
  amplwin::PlayEntry(144, Amplifier::kOnCell);
  ASSERT_EQ(StimBase::State.RecordingMode, Amplifier::kOnCell);
  {
    SCOPED_TRACE("telegraphed");
    expect(s.HardRGB, false);
  }
}

}  // namespace
