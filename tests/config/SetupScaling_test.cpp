/*
 * Runs the scaling items of the configuration dialog with scripted input and checks what reaches
 * the settings. Where a test opens the number dialog, it first queues an alert answer, which picks
 * the kind of scaling, and the texts to type; executing the item then uses up both. The fixture's
 * Typing record is shared with the responder, which also hands back the texts the dialog proposed.
 */
#include "config/SetupScaling.h"

#include <string>
#include <vector>

#include "config/SetupDialog.h"
#include "config/SetupDialogBase.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
namespace TD = ToolkitDialogs;

// The number dialog: records the fields shown, types the queued texts into
// them (fields 6, 8, ...) and presses OK.
struct Typing {
  std::vector<std::string> typed;
  std::vector<std::string> shown;
};

bool Respond(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  auto* t = static_cast<Typing*>(user);
  // The template number carries the field count: 2011 gives 2 fields, items 6 and 8, while 2010
  // gives item 6 alone.
  const int count = templateId - 2009;
  t->shown.clear();
  for (int i = 0; i < count; ++i) {
    const auto item = static_cast<int16_t>(6 + 2 * i);
    // Read before the typed text goes in, so shown keeps the dialog's own proposal.
    t->shown.push_back(TD::GetDialogItemString(d, item));
    if (i < static_cast<int>(t->typed.size())) TD::SetDialogItemText(d, item, t->typed[i].c_str());
  }
  itemHit = 1;
  return true;
}

class SetupScalingTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    // The responder holds a pointer to this fixture's member, so TearDown has to unhook it before
    // the fixture goes.
    TD::SetResponder(&Respond, &typing);
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    SetupDialogBase::SelectedDacTheo = 0;
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  Typing typing;
};

TEST_F(SetupScalingTest, ScaleFactorAndOffsetOfAParameterAndAFactorOfZeroRefused) {
  auto& b = Setup::Settings.Bandwidth;
  b.Factor = 2;
  b.Offset = 0.001;
  b.Source = 3;
  Strings::Assign(b.Text, "old.tab");
  typing.typed = {"4", "3.2"};
  Alert::QueueAnswers({1});  // "Scaling"
  ModDialog::Execute(D(), 175);
  ASSERT_EQ(typing.shown.size(), 2u);
  // 0.001 x 3200 x 2 = 6.4, with the factor from before the edit.
  EXPECT_NEAR(std::stod(typing.shown[1]), 6.4, 1e-9) << "offset shown as offset x 3200 x factor";
  EXPECT_EQ(b.Factor, 4);
  // The typed offset is converted back with the new factor: 3.2 / (3200 x 4) = 0.00025.
  EXPECT_NEAR(b.Offset, 3.2 / (3200 * 4), 1e-15);
  EXPECT_EQ(b.Text[0], 0) << "scaling replaces the table";
  // A factor of 0 would divide the offset by 0: refused, values kept.
  typing.typed = {"0", "1"};
  Alert::QueueAnswers({1});
  Alert::ClearMessages();
  ModDialog::Execute(D(), 175);
  EXPECT_TRUE(AlertHas("A scale factor of 0 is not allowed!"));
  EXPECT_EQ(b.Factor, 4);
  EXPECT_NEAR(b.Offset, 3.2 / (3200 * 4), 1e-15);
}

TEST_F(SetupScalingTest, CurrentGainIsEditedInVoltsPerPicoampere) {
  auto& g = Setup::Settings.IGain;
  *static_cast<double*>(ItemOf(D(), 150)->value) = 2;
  ModDialog::Execute(D(), 150);
  // Stored as the inverse in amperes per volt: 1e-12 / 2 = 5e-13.
  EXPECT_NEAR(g.DefaultValue, 5e-13, 1e-25);
  *static_cast<double*>(ItemOf(D(), 150)->value) = 0;
  ModDialog::Execute(D(), 150);
  EXPECT_NEAR(g.DefaultValue, 5e-13, 1e-25) << "0 is not stored";
  // The item still holds the refused 0 until it is filled again from the stored gain.
  ModDialog::UpdateValues(D());
  EXPECT_NEAR(*static_cast<double*>(ItemOf(D(), 150)->value), 2, 1e-12);
}

TEST_F(SetupScalingTest, DaFactorOnlyForScaledChannelsAndZeroRefused) {
  auto& dac = Setup::Settings.DacTheo[2];
  dac.Kind = 1;
  Strings::Assign(dac.Text, "dac2.tab");
  SetupDialogBase::SelectedDacTheo = 2;
  // Works on the selected channel, so SelectedDacTheo must be set first.
  SetupScaling::UpdateDacScaling();
  EXPECT_FALSE(ItemOf(D(), 245)->enabled);
  EXPECT_EQ(std::string(ItemOf(D(), 246)->text), "table");
  // "Scaling" with 0 is refused and changes nothing.
  typing.typed = {"0"};
  Alert::QueueAnswers({3});
  ModDialog::Execute(D(), 246);
  EXPECT_EQ(dac.Kind, 1);
  EXPECT_FALSE(SetupDialogBase::DacTheoChanged);
  typing.typed = {"2.5"};
  Alert::QueueAnswers({3});
  ModDialog::Execute(D(), 246);
  EXPECT_EQ(dac.Kind, 0);
  EXPECT_EQ(dac.Text[0], 0);
  EXPECT_EQ(SetupDialogBase::DacFactors[2], 2.5);
  EXPECT_TRUE(SetupDialogBase::DacTheoChanged);
  EXPECT_TRUE(ItemOf(D(), 245)->enabled);
  EXPECT_EQ(std::string(ItemOf(D(), 246)->text), "scale");
  // Compared by address: the item edits the channel's array element directly.
  EXPECT_EQ(ItemOf(D(), 245)->value, &SetupDialogBase::DacFactors[2]);
}

}  // namespace
