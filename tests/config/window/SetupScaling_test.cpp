#include "config/window/SetupScaling.h"

#include <cmath>
#include <string>
#include <vector>

#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupHardware.h"
#include "base/Decode.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/control/Qor9n.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "records/Digitizer.h"
#include "acquisition/interface/VrlBase.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
namespace TD = ToolkitDialogs;

// The number dialog: records the fields shown, types the queued texts into
// them (fields 6, 8, ...) and presses OK.
struct Typing {
  std::vector<std::string> typed;
  std::vector<std::string> shown;
  // The file chooser picks these files in turn (folder, name), then cancels.
  std::vector<std::pair<std::string, std::string>> files;
  int choosers = 0;
  bool cancel = false;  // the number dialogs are cancelled
};

bool RespondScaling(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  auto* t = static_cast<Typing*>(user);
  if (templateId == 3901) {
    ++t->choosers;
    if (t->files.empty()) {
      itemHit = 2;
      return true;
    }
    TD::SetDialogItemText(d, 5, t->files.front().first.c_str());
    TD::SetDialogItemText(d, 6, t->files.front().second.c_str());
    t->files.erase(t->files.begin());
    itemHit = 1;
    return true;
  }
  const int count = templateId - 2009;
  t->shown.clear();
  for (int i = 0; i < count; ++i) {
    const auto item = static_cast<int16_t>(6 + 2 * i);
    t->shown.push_back(TD::GetDialogItemString(d, item));
    if (i < static_cast<int>(t->typed.size())) TD::SetDialogItemText(d, item, t->typed[i].c_str());
  }
  itemHit = t->cancel ? 2 : 1;
  return true;
}

class SetupScalingTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    TD::SetResponder(&RespondScaling, &typing);
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    SetupDialogBase::SelectedDacTheo = 0;
    // A DA factor edited here and never applied must not reach a later
    // test's ActivateDacFactors.
    SetupDialogBase::DacTheoChanged = false;
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  // The window in front with its "I/O Control" pane shown.
  void ShowIOPane() {
    ModDialog::Show(D());
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialogLoop::ActiveTerminal = D().terminal;
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialog::DialogPtr = &D();
    Drain();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), 279)));  // the "I/O Control" tab
    Drain();
  }
  // Types `text` into the number `item` of the shown pane as a user does:
  // a double click opens it, Return takes the text.
  void TypeInto(int item, const char* text) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), item)));
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), item)));
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);  // Return
    Drain();
  }
  // Chooses `entry` of the list `item` in the shown pane with the mouse:
  // pressed on the list, moved onto the entry, released.
  void ChooseWithTheMouse(int item, int entry) {
    const DialogItem& list = *ItemOf(D(), item);
    const int present = static_cast<int>(*static_cast<const uint8_t*>(list.value));
    const ToolkitTypes::Point at = Middle(D(), list);
    const ToolkitTypes::Point onto{static_cast<int16_t>(at.v + (entry - present) * ToolkitMenus::MenuItemHeight()),
                                   at.h};
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(at);
    ToolkitEvents::PostMouseMove(onto);
    ToolkitEvents::PostMouseUp(onto);
    Drain();
  }
  // One pass of the monitor, as the program's periodic task makes it.
  static void MonitorPass() {
    Monitor::ForceNextUpdate();
    Monitor::AllParameters(0, false, false, true);
  }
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
  EXPECT_NEAR(std::stod(typing.shown[1]), 6.4, 1e-9) << "offset shown as offset x 3200 x factor";
  EXPECT_EQ(b.Factor, 4);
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
  EXPECT_NEAR(g.DefaultValue, 5e-13, 1e-25);
  *static_cast<double*>(ItemOf(D(), 150)->value) = 0;
  ModDialog::Execute(D(), 150);
  EXPECT_NEAR(g.DefaultValue, 5e-13, 1e-25) << "0 is not stored";
  ModDialog::UpdateValues(D());
  EXPECT_NEAR(*static_cast<double*>(ItemOf(D(), 150)->value), 2, 1e-12);
}

TEST_F(SetupScalingTest, DaFactorOnlyForScaledChannelsAndZeroRefused) {
  auto& dac = Setup::Settings.DacTheo[2];
  dac.Kind = 1;
  Strings::Assign(dac.Text, "dac2.tab");
  SetupDialogBase::SelectedDacTheo = 2;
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
  EXPECT_EQ(ItemOf(D(), 245)->value, &SetupDialogBase::DacFactors[2]);
}

// Choosing a parameter's source in its list makes its scale button usable
// (an AD input) or not (the default value) at once.
TEST_F(SetupScalingTest, ChoosingASourceSetsTheScaleButton) {
  auto& t = Setup::Settings.Temperature;
  t.Source = 16;
  t.Text[0] = 0;
  Digitizer::IO.AdcTables[5].Valid = false;
  ModDialog::UpdateValues(D());
  auto choose = [](int item, uint8_t value) {
    *static_cast<uint8_t*>(ItemOf(D(), item)->value) = value;
    ModDialog::Execute(D(), item);
  };
  choose(181, 5);  // "Temperature" from AD-5
  ASSERT_EQ(t.Source, 5);
  EXPECT_TRUE(ItemOf(D(), 183)->enabled);
  EXPECT_EQ(std::string(ItemOf(D(), 183)->text), "scale");
  choose(181, 16);  // back to its default value
  ASSERT_EQ(t.Source, 16);
  EXPECT_FALSE(ItemOf(D(), 183)->enabled);
}

// A parameter's value is typed into its row like any number of the window:
// a room temperature is taken (and shown with its unit), as is a user
// parameter's value in its own unit.
TEST_F(SetupScalingTest, AParametersValueIsTypedIntoItsRow) {
  auto& s = Setup::Settings;
  auto type = [](int item, const char* typed) {
    // A double click opens the field for typing.
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), item)));
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), item)));
    ToolkitEvents::PostText(typed);
    ToolkitEvents::PostKeyDown(13, 0x24);  // Return
    Drain();
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << item << ": " << m;
    Alert::ClearMessages();
  };
  auto showIOPane = [this] { ShowIOPane(); };
  for (Setup::ParamDescriptor* d : {&s.Temperature, &s.UserParam[0], &s.SealResistance}) {
    d->Source = 16;
    d->DefaultValue = 0.0;
  }
  showIOPane();
  struct Case {
    int item;
    const char* typed;
    double* value;
    double expected;
    const char* shown;
  } cases[] = {{182, "22.5", &s.Temperature.DefaultValue, 22.5, "22.500 C"},
               {194, "-150", &s.UserParam[0].DefaultValue, -150.0, "-150.00 V"}};
  for (const Case& c : cases) {
    type(c.item, c.typed);
    EXPECT_EQ(*c.value, c.expected) << c.item;
    EXPECT_EQ(std::string(ItemOf(D(), c.item)->text), c.shown) << c.item;
  }
  // The potentiostat's electrode area row.
  SetupDialog::Shutdown();
  const uint8_t kind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  showIOPane();
  type(238, "0.25");
  EXPECT_EQ(s.SealResistance.DefaultValue, 0.25);
  EXPECT_EQ(std::string(ItemOf(D(), 238)->text), "0.250 cm2");
  StimBase::ProgramKind = kind;
}

// A parameter fed by an AD input scales linearly or through a lookup table
// chosen with the file chooser; the scale button says which.
TEST_F(SetupScalingTest, LookupTablesAreChosenLoadedAndDroppedAgain) {
  auto& t = Setup::Settings.Temperature;
  auto& table = Digitizer::IO.AdcTables[5];
  WriteLines(folder + "temp.tab", {"0 20", "10 40", "", "junk"});
  WriteLines(folder + "short.tab", {"0 20"});
  t.Source = 5;
  t.Text[0] = 0;
  table.Valid = false;
  SetupScaling::DoShowHideScalingIcons(true, false);
  EXPECT_EQ(std::string(ItemOf(D(), 183)->text), "scale");
  EXPECT_TRUE(ItemOf(D(), 183)->enabled);
  // A file that does not load is reported and the chooser comes again.
  typing.files = {{folder, "short.tab"}, {folder, "temp.tab"}};
  Alert::QueueAnswers({2});  // "Lookup table"
  SetupDialog::ReloadLookupTables = false;
  ModDialog::Execute(D(), 183);
  EXPECT_EQ(typing.choosers, 2);
  EXPECT_TRUE(AlertHas("At least 2 ranges needed!"));
  EXPECT_EQ(std::string(t.Text), folder + "temp.tab");
  EXPECT_TRUE(table.Valid);
  EXPECT_EQ(table.Last, 0) << "two rows";
  EXPECT_TRUE(SetupDialog::ReloadLookupTables);
  EXPECT_EQ(std::string(ItemOf(D(), 183)->text), "table");
  // Cancelling the chooser keeps the table.
  Alert::QueueAnswers({2});
  ModDialog::Execute(D(), 183);
  EXPECT_TRUE(table.Valid);
  EXPECT_EQ(std::string(t.Text), folder + "temp.tab");
  // "Scaling" drops it.
  typing.typed = {"2", "0"};
  Alert::QueueAnswers({1});
  ModDialog::Execute(D(), 183);
  EXPECT_FALSE(table.Valid);
  EXPECT_EQ(t.Text[0], 0);
  EXPECT_EQ(t.Factor, 2);
  EXPECT_EQ(std::string(ItemOf(D(), 183)->text), "scale");
  // Without an AD source there is no table to load into, and the button is
  // not usable.
  t.Source = 16;
  Alert::ClearMessages();
  Alert::QueueAnswers({2});
  ModDialog::Execute(D(), 183);
  EXPECT_TRUE(AlertHas("The ADC to be used for input must be selected before!"));
  EXPECT_FALSE(ItemOf(D(), 183)->enabled);
}

TEST_F(SetupScalingTest, ScaleButtonsByRowSourceAndAmplifier) {
  auto& s = Setup::Settings;
  const uint8_t kind = Amplifier::AmplifierKind;
  struct Case {
    int row;
    Setup::ParamDescriptor* d;
    uint8_t source, amplifierKind;
    bool loaded, usable;
    const char* caption;
  } cases[] = {
      {172, &s.Bandwidth, 3, 0, false, true, "scale"},  {172, &s.Bandwidth, 3, 0, true, true, "table"},
      {172, &s.Bandwidth, 16, 0, false, false, ""},     {172, &s.Bandwidth, 17, 0, false, false, ""},
      {148, &s.IGain, 3, 4, false, true, "table"},      {148, &s.IGain, 3, 0, false, false, ""},
      {148, &s.IGain, 16, 4, false, false, ""},         {152, &s.AdcTheo[0], 16, 0, false, true, "scale"},
      {152, &s.AdcTheo[0], 17, 0, false, false, ""},
  };
  for (const Case& c : cases) {
    Amplifier::AmplifierKind = c.amplifierKind;
    SetupDialogBase::SelectedAdcTheo = 0;
    c.d->Source = c.source;
    Strings::Assign(c.d->Text, "some.tab");
    if (c.source < 16) Digitizer::IO.AdcTables[c.source].Valid = c.loaded;
    SetupScaling::ShowHideScaling(*c.d, c.row, false, false, true);
    const DialogItem* button = ItemOf(D(), c.row + 3);
    EXPECT_EQ(button->enabled, c.usable) << c.row << " source " << int(c.source);
    if (c.usable) {
      EXPECT_EQ(std::string(button->text), c.caption) << c.row << " source " << int(c.source);
    }
    // An unusable button forgets its table; a usable one keeps the name
    // until it is painted.
    EXPECT_EQ(c.d->Text[0] != 0, c.usable) << c.row << " source " << int(c.source);
  }
  Amplifier::AmplifierKind = kind;

  // In the shown window an unusable button is painted over in the window
  // colour: nothing of it is seen, and a click on its place does nothing.
  auto& b = s.Bandwidth;
  b.Text[0] = 0;
  b.Source = 3;
  Digitizer::IO.AdcTables[3].Valid = false;
  ShowIOPane();
  const DialogItem* button = ItemOf(D(), 175);
  const Setup::SettingsRecord::RGB& window = s.HardRGB;
  const uint32_t hard = (uint32_t(window.red >> 8) << 16) | (uint32_t(window.green >> 8) << 8) | (window.blue >> 8);
  auto otherPixels = [&] {
    int n = 0;
    for (int y = button->rect.top; y < button->rect.bottom; ++y)
      for (int x = button->rect.left; x < button->rect.right; ++x)
        if ((Pixel(D(), x, y) & 0xFFFFFF) != hard) ++n;
    return n;
  };
  auto choose = [](int item, uint8_t value) {
    *static_cast<uint8_t*>(ItemOf(D(), item)->value) = value;
    ModDialog::Execute(D(), item);
    Drain();
  };
  auto click = [button] {
    Alert::ClearQuestions();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(D(), *button));
    Alert::QueueAnswers({0});  // the scaling question, when it comes, is cancelled
    Drain();
    return !Alert::Questions().empty();
  };
  struct Shown {
    uint8_t source;
    bool seen;
  } shown[] = {{3, true}, {16, false}, {17, false}, {3, true}};
  for (const Shown& c : shown) {
    choose(173, c.source);  // the "Bandwidth" source list
    ASSERT_EQ(b.Source, c.source);
    EXPECT_EQ(otherPixels() > 0, c.seen) << "source " << int(c.source);
    EXPECT_EQ(click(), c.seen) << "source " << int(c.source);
  }
  // Shown again after a pane change, the hidden button stays unseen.
  choose(173, 16);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), 144)));  // the "Display" tab
  Drain();
  ShowIOPane();
  EXPECT_EQ(otherPixels(), 0);
}

// The row "Scale" edits the chosen AD channel in volts: its default value is
// the factor, its offset is kept in AD units.
TEST_F(SetupScalingTest, TheAdChannelRowScalesTheChannelItself) {
  auto& a = Setup::Settings.AdcTheo[2];
  SetupDialogBase::SelectedAdcTheo = 2;
  a.Source = 16;
  a.DefaultValue = a.Value = 1.0;
  a.Factor = 1.0;
  a.Offset = 3.2;  // AD units
  const double units = VrlBase::AdcUnitsPerVolt[2];
  VrlBase::AdcUnitsPerVolt[2] = 3200;
  SetupScaling::DoShowHideScalingIcons(false, false);
  typing.typed = {"2", "16"};
  Alert::QueueAnswers({1});
  ModDialog::Execute(D(), 155);
  ASSERT_EQ(typing.shown.size(), 2u);
  EXPECT_NEAR(std::stod(typing.shown[1]), 3.2, 1e-9) << "shown as for every row";
  EXPECT_EQ(a.DefaultValue, 2);
  EXPECT_EQ(a.Value, 2);
  EXPECT_EQ(Digitizer::IO.Adc[2].Factor, 2);
  EXPECT_NEAR(a.Offset, 16.0 / (3200 * 2) * 3200, 1e-12);
  // A cancelled dialog leaves the channel's scaling as it was.
  typing.cancel = true;
  Alert::QueueAnswers({1});
  ModDialog::Execute(D(), 155);
  typing.cancel = false;
  EXPECT_EQ(a.DefaultValue, 2);
  EXPECT_EQ(a.Factor, 2);
  EXPECT_NEAR(a.Offset, 8, 1e-12);
  VrlBase::AdcUnitsPerVolt[2] = units;
}

// The DA channel's table and equation.
TEST_F(SetupScalingTest, DaChannelsTakeATableOrAnEquation) {
  auto& dac = Setup::Settings.DacTheo[3];
  SetupDialogBase::SelectedDacTheo = 3;
  dac.Kind = 0;
  dac.Text[0] = 0;
  SetupScaling::UpdateDacScaling();
  WriteLines(folder + "dac.tab", {"-10 -1", "10 1"});
  typing.files = {{folder, "dac.tab"}};
  Alert::QueueAnswers({2});  // "Lookup"
  ModDialog::Execute(D(), 246);
  EXPECT_EQ(dac.Kind, 1);
  EXPECT_EQ(std::string(dac.Text), folder + "dac.tab");
  EXPECT_TRUE(Digitizer::IO.DacTables[3].Valid);
  EXPECT_TRUE(SetupDialogBase::DacTheoChanged);
  EXPECT_FALSE(ItemOf(D(), 245)->enabled);
  // The equation editor opens on an empty text for a table channel and its
  // accepted text becomes the channel's equation.
  const auto editor = SetupScaling::EditEquation;
  static std::string title;
  SetupScaling::EditEquation = [](Strings::CStr t, Strings::Str text, void (*done)()) {
    title = Strings::ToStd(t);
    EXPECT_EQ(text.p[0], 0);
    Strings::Assign(text, "2*x+1");
    done();
  };
  Alert::QueueAnswers({1});  // "Equation"
  ModDialog::Execute(D(), 246);
  EXPECT_EQ(title, "Scaling Equation of Dac-3:");
  EXPECT_EQ(dac.Kind, 2);
  EXPECT_EQ(std::string(dac.Text), "2*x+1");
  EXPECT_EQ(std::string(ItemOf(D(), 246)->text), "equation");
  SetupScaling::EditEquation = editor;
}

}  // namespace

namespace {

std::string Column(std::string text) {
  if (text.size() < 28) text.insert(0, 28 - text.size(), ' ');
  return text;
}
std::string Eng(double v) {
  char t[32] = {};
  Decode::Engineering(v, Strings::Str(t, sizeof t), 10);
  return t;
}

// The Notebook listing: the scaling text starts in column 29 unless the name
// is too long for that.
TEST_F(SetupScalingTest, TheScalingIsListedInTheNotebookInColumns) {
  auto& s = Setup::Settings;
  Strings::Assign(s.Bandwidth.Name, "Bandwidth");
  s.Bandwidth.Source = 16;
  s.Bandwidth.DefaultValue = 2000;
  Strings::Assign(s.Temperature.Name, "Temperature");
  s.Temperature.Source = 3;
  Strings::Assign(s.Temperature.Text, "temp.tab");
  Strings::AssignStd(s.UserParam[0].Name, std::string(30, 'u'));
  s.UserParam[0].Source = 16;
  s.UserParam[0].DefaultValue = 1;
  Strings::Assign(s.UserParam[1].Name, "Flow");
  s.UserParam[1].Source = 4;
  s.UserParam[1].Text[0] = 0;
  s.UserParam[1].Factor = 2;
  s.UserParam[1].Offset = 0;
  Strings::Assign(s.DacTheo[1].Name, "Dac1");
  s.DacTheo[1].Kind = 2;
  Strings::Assign(s.DacTheo[1].Text, "2*x");
  const int32_t adcs = VrlBase::NumberAdcChannels, dacs = VrlBase::NumberDacChannels;
  VrlBase::NumberAdcChannels = 2;
  VrlBase::NumberDacChannels = 2;
  // Without a controllable amplifier no channel is taken by its monitors
  // or stimulus.
  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = 4;
  SetupHardware::UpdateQ9Lists(false);
  NotebookCapture::ClearLines();
  ModDialog::Execute(D(), 146);  // "list"
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  auto has = [&](const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  };
  EXPECT_TRUE(has(Column("Bandwidth default:  ") + Eng(2000)));
  EXPECT_TRUE(has(Column("Temperature AD-3:  ") + "lookup: temp.tab"));
  EXPECT_TRUE(has(std::string(30, 'u') + " default:  " + Eng(1))) << "no blanks before a long name";
  EXPECT_TRUE(has(Column("Flow AD-4:  ") + "scale: " + Eng(2) + ", offset: " + Eng(0)));
  EXPECT_TRUE(has(Column("Dac1 equation: ") + "2*x"));
  // Only the channels the interface has.
  auto listed = [&](const char* name) {
    for (const auto& l : lines)
      if (l.find(std::string(name) + " ") != std::string::npos && l.find(" AD-") == std::string::npos &&
          l.find(" default:") != std::string::npos)
        return true;
    return false;
  };
  for (int n = 0; n < 16; ++n) EXPECT_EQ(listed(s.AdcTheo[n].Name), n < 2) << "AD channel " << n;
  for (int n = 0; n < 8; ++n) {
    bool found = false;
    for (const auto& l : lines) found |= l.find(std::string(s.DacTheo[n].Name) + " ") != std::string::npos;
    EXPECT_EQ(found, n < 2) << "DA channel " << n;
  }
  VrlBase::NumberAdcChannels = adcs;
  VrlBase::NumberDacChannels = dacs;
  Amplifier::AmplifierKind = kind;
}

}  // namespace

namespace {

// The "Show" box of the AD channel row stays bound to the chosen channel
// and still asks for the I/O Control window to be rebuilt.
TEST_F(SetupScalingTest, TheShowBoxOfTheChosenAdChannelRebuildsTheIOControls) {
  auto& a = Setup::Settings.AdcTheo[3];
  a.Source = 16;
  a.Show = false;
  SetupDialogBase::SelectedAdcTheo = 3;
  ModDialog::Execute(D(), 147);  // "AdcScale": AD-3
  EXPECT_EQ(ItemOf(D(), 152)->value, static_cast<void*>(&a.Show));
  SetupDialog::RecreateIODialog = false;
  ModDialog::Execute(D(), 152);  // "ScaleShow"
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
}

// A listed parameter line is cut at 128 characters, no shorter.
TEST_F(SetupScalingTest, ALongParameterLineIsCutAt128Characters) {
  auto& s = Setup::Settings;
  Strings::Assign(s.Bandwidth.Name, "Bandwidth");
  s.Bandwidth.Source = 0;
  Strings::AssignStd(s.Bandwidth.Text, std::string(120, 'b'));
  const uint8_t kind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = 4;
  SetupHardware::UpdateQ9Lists(false);
  NotebookCapture::ClearLines();
  ModDialog::Execute(D(), 146);  // "list"
  const std::string expected = (Column("Bandwidth AD-0:  ") + "lookup: " + std::string(120, 'b')).substr(0, 128);
  ASSERT_EQ(expected.size(), 128u);
  bool listed = false;
  for (const auto& l : NotebookCapture::Lines()) listed = listed || l.text == expected;
  EXPECT_TRUE(listed);
  Amplifier::AmplifierKind = kind;
}

// A user parameter's unit is shown by its value item; names and units ask
// for the I/O Control window to be rebuilt.
TEST_F(SetupScalingTest, UserUnitsAndNamesFollowTheirItems) {
  auto& u = Setup::Settings.UserParam[2];
  Strings::Assign(u.Unit, "mM");
  SetupDialog::RecreateIODialog = false;
  ModDialog::Execute(D(), 261);  // "User3Unit"
  EXPECT_EQ(std::string(ItemOf(D(), 202)->unit), "mM");
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
  SetupDialog::RecreateIODialog = false;
  ModDialog::Execute(D(), 260);  // "User3Name"
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
  SetupDialog::RecreateIODialog = false;
  ModDialog::Execute(D(), 200);  // its shown box
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
}

// An offset typed into the row "Scale" is in the channel's unit: a reading of
// v volts shows as v x factor + offset wherever the program turns the AD
// channel into its unit. Every path must agree with the recorded trace.
TEST_F(SetupScalingTest, TheOffsetOfTheScaleRowReadsAlikeOnEveryPath) {
  constexpr int32_t adc = 2;
  constexpr double units = 3200, factor = 2, offset = 0.5, volts = 0.25;
  constexpr double value = volts * factor + offset;  // 1.0 in the channel's unit
  auto& a = Setup::Settings.AdcTheo[adc];
  SetupDialogBase::SelectedAdcTheo = adc;
  a.Source = 16;
  a.DefaultValue = a.Value = a.Factor = 1.0;
  a.Offset = 0;
  Setup::Settings.CurrentIn = 0;
  Setup::Settings.VoltageIn = 1;
  const double savedUnits = VrlBase::AdcUnitsPerVolt[adc];
  VrlBase::AdcUnitsPerVolt[adc] = units;
  SetupScaling::DoShowHideScalingIcons(false, false);
  typing.typed = {"2", "0.5"};
  Alert::QueueAnswers({1});  // "Scaling"
  ModDialog::Execute(D(), 155);
  SetupProcs::InitIORec();
  ASSERT_EQ(Digitizer::IO.Adc[adc].Factor, factor);

  struct Path {
    const char* name;
    double (*read)();
  };
  const Path paths[] = {
      {"sweep sample (AD units)",
       [] {
         TraceRecord trace{};
         double f = 0, o = 0;
         Qor9n::FixupAdcFactor(&trace, adc, false, f, o);
         return volts * units * f + o;
       }},
      {"slow-acquisition sample (volts)",
       [] {
         TraceRecord trace{};
         double f = 0, o = 0;
         Qor9n::FixupAdcFactor(&trace, adc, true, f, o);
         return volts * f + o;
       }},
      {"test-dovur sample (AD units, offset added first)",
       [] {
         double f = 0, o = 0;
         Qor9n::FixupAdcFactor(nullptr, adc, false, f, o);
         return (volts * units + std::round(o)) * f;
       }},
      {"amplifier window's monitor read-out",
       [] {
         StimBase::State.AdcValues[adc] = volts;
         StimBase::State.AdcValues[adc + 1] = volts;
         double r = 0;
         Qor9n::UpdateOne(r, 0, adc, adc + 1, 0, true, true);
         return Qor9n::Shown.Current[0];
       }},
      {"AD volts kept from acquired samples, in the unit again",
       [] {
         ChannelRecord channel{};
         channel.AdcKind = 1;
         channel.AdcChannel = adc;
         const float samples[4] = {value, value, value, value};
         StimBase::State.AdcValues[adc] = 0;
         bool due = false, show = false;
         AmplProcs::ProcessData(&channel, nullptr, samples, 4, false, true, due, show);
         return StimBase::State.AdcValues[adc] * factor + offset;
       }},
  };
  for (const Path& p : paths) EXPECT_NEAR(p.read(), value, 1e-9) << p.name;
  VrlBase::AdcUnitsPerVolt[adc] = savedUnits;
}

}  // namespace

namespace {

// A parameter whose source goes back to its default value uses that value,
// the one its row shows: the monitor's passes do not bring back the last
// reading of the AD input it had before.
TEST_F(SetupScalingTest, ADefaultSourceChosenInTheWindowHoldsThroughTheMonitorsPasses) {
  auto& s = Setup::Settings;
  struct Case {
    const char* what;
    int row;
    Setup::ParamDescriptor* d;
    uint8_t ad;
  } cases[] = {{"Temperature", 180, &s.Temperature, 5}, {"Bandwidth", 172, &s.Bandwidth, 5}};
  StimBase::State.AdcValues[5] = 0.3;  // volts on the input
  ShowIOPane();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.d->Source, 16) << "the defaults take the default value";
    c.d->Factor = 100;  // the scaling of the sensor on the input: 30 units
    c.d->Offset = 0;
    const double shown = c.d->DefaultValue;
    auto choose = [&](uint8_t source) {
      ChooseWithTheMouse(c.row + 1, source);  // the entries: AD-0 .. AD-15, "Default"
      ASSERT_EQ(c.d->Source, source);
    };
    choose(c.ad);
    MonitorPass();
    ASSERT_NEAR(c.d->Value, 30.0, 1e-9) << "read from the input";
    choose(16);
    EXPECT_EQ(c.d->Value, shown) << "at once";
    MonitorPass();
    EXPECT_EQ(c.d->Value, shown) << "after a pass";
    MonitorPass();
    EXPECT_EQ(c.d->Value, shown) << "after another pass";
    EXPECT_EQ(c.d->DefaultValue, shown);
  }
}

// With an amplifier the program does not control, the current gain is the
// value typed in V/pA: the monitor's passes use it at once, and the current
// input's scale follows it.
TEST_F(SetupScalingTest, ACurrentGainTypedForAnUncontrolledAmplifierIsUsedAtOnce) {
  auto& s = Setup::Settings;
  auto& g = s.IGain;
  const uint8_t choice = s.ActiveAmpl;
  s.ActiveAmpl = 7;  // an amplifier outside the program's control
  ASSERT_EQ(g.Source, 16) << "its gain is not telegraphed";
  const int16_t current = s.CurrentIn;
  ASSERT_GE(current, 0);
  ASSERT_LT(current, 16);
  MonitorPass();
  const double before = g.Value;
  ShowIOPane();
  struct Case {
    const char* typed;
    double amperesPerVolt;  // 1 pA per (typed) V
  } cases[] = {{"2", 1e-12 / 2}, {"0.5", 1e-12 / 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NE(c.amperesPerVolt, before);
    TypeInto(150, c.typed);
    EXPECT_DOUBLE_EQ(g.DefaultValue, c.amperesPerVolt);
    MonitorPass();
    EXPECT_DOUBLE_EQ(g.Value, c.amperesPerVolt);
    EXPECT_DOUBLE_EQ(std::fabs(Digitizer::IO.Adc[current].Factor), c.amperesPerVolt);
    MonitorPass();
    EXPECT_DOUBLE_EQ(g.Value, c.amperesPerVolt) << "a second pass keeps it";
  }
  s.ActiveAmpl = choice;
}

}  // namespace
