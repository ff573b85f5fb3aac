#include "config/window/SetupTraces.h"

#include <string>

#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupScaling.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"
#include "acquisition/interface/VrlBase.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "platform/toolkit/ToolkitEvents.h"

namespace {

using namespace configtest;
using namespace DialogTypes;

bool dataOpen = false, analysisModified = false, quitting = false;
int closed = 0, reloaded = 0;

class SetupTracesTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    dataOpen = analysisModified = quitting = false;
    closed = reloaded = 0;
    SetupTraces::Gate = SetupTraces::GateCalls{
        [] { return dataOpen; }, [] { ++closed; dataOpen = false; }, [] { return analysisModified; },
        [] { ++reloaded; analysisModified = false; },
        [] {
          if (quitting) StimBase::State.ProgramStatus = StimBase::StatusQuit;
          return quitting;
        },
        [] { return dataOpen; }};
    Alert::ClearQuestions();
    // Every trace on its own source.
    for (int i = 1; i <= 32; ++i) SetupTraces::SetAssignment(i, 0, static_cast<int16_t>(i - 1));
    SetupTraces::SaveAssignments();
    SetupDialog::TcModeModified = false;
  }
  void TearDown() override {
    StimBase::State.ProgramStatus = 0;
    SetupDialog::TcModeModified = false;
    SetupTraces::Gate = SetupTraces::DefaultGate();
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
  }
  static const std::string& LastQuestion() { return Alert::Questions().back().text; }
  // The window in front, showing its I/O Control pane.
  void ShowIOControlPane() {
    ModDialog::Show(SetupDialog::Dialog);
    EXPECT_TRUE(ModDialog::BringToFront(SetupDialog::Dialog));
    ModDialogLoop::ActiveTerminal = SetupDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &SetupDialog::Dialog;
    ModDialog::DialogPtr = &SetupDialog::Dialog;
    Drain();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(SetupDialog::Dialog, *ItemOf(SetupDialog::Dialog, 279)));  // "I/O Control"
    Drain();
  }
};

TEST_F(SetupTracesTest, SourceCountsFollowKindAndAmplifierConfiguration) {
  auto& s = Setup::Settings;
  struct Case {
    uint8_t kind, activeAmpl;
    int boards, probes, count;
  } cases[] = {
      {1, 3, 1, 0, 2}, {1, 3, 2, 4, 16}, {1, 0, 2, 4, 4}, {1, 3, 8, 4, 32},  // never above 32
      {2, 3, 1, 0, 16}, {4, 3, 1, 0, 17}, {8, 3, 1, 0, 5}, {9, 3, 1, 0, 30}, {11, 3, 1, 0, 4}, {12, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    s.ActiveAmpl = c.activeAmpl;
    s.AmplBoards = static_cast<int16_t>(c.boards);
    s.Probes = static_cast<int16_t>(c.probes);
    EXPECT_EQ(SetupTraces::SourceCount(c.kind), c.count) << int(c.kind) << " " << c.boards << "x" << c.probes;
  }
  StimBase::ProgramKind = StimBase::KindChart;
  EXPECT_EQ(SetupTraces::SourceCount(10), 0);
}

TEST_F(SetupTracesTest, ChoosingAKindClampsTheEnumeratorAndFillsTheList) {
  SetupTraces::SetAssignment(3, 8, 9);
  SetupTraces::UpdateTraceKindLists();
  EXPECT_EQ(SetupTraces::EnumeratorOf(3), 4);
  // Entries past the kind's five sources are blank and disabled.
  const DialogItem* list = ItemOf(SetupDialog::Dialog, 3 * 3 + 278);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->part.list.entries[4].enabled);
  EXPECT_FALSE(list->part.list.entries[5].enabled);
}

TEST_F(SetupTracesTest, DuplicatesCountOnlyAmongShownTraces) {
  Setup::Settings.ShownTraces = 4;
  SetupTraces::SetAssignment(5, 0, 2);  // same as trace 3, but not shown
  EXPECT_EQ(SetupTraces::DuplicatePairs(), 0);
  SetupTraces::SetAssignment(4, 0, 1);  // same as trace 2
  EXPECT_EQ(SetupTraces::DuplicatePairs(), 1);
  SetupTraces::SetAssignment(3, 0, 1);  // three alike: three pairs
  EXPECT_EQ(SetupTraces::DuplicatePairs(), 3);
}

TEST_F(SetupTracesTest, LeavingAsksAboutDuplicatesAndRestart) {
  Setup::Settings.ShownTraces = 4;
  SetupDialog::TcModeModified = true;
  SetupTraces::SetAssignment(4, 0, 1);
  // "Resolve" keeps the window open.
  Alert::QueueAnswers({3});
  EXPECT_FALSE(SetupTraces::CheckTraceKinds());
  EXPECT_NE(LastQuestion().find("There are 1 duplicated trace assignment(s):"), std::string::npos);
  // "Keep", then "Undo" in the restart question: assignments restored, the
  // window stays; leaving again passes without a question.
  Alert::QueueAnswers({1, 1});
  EXPECT_FALSE(SetupTraces::CheckTraceKinds());
  EXPECT_NE(LastQuestion().find("re-start Amvero"), std::string::npos);
  EXPECT_EQ(SetupTraces::EnumeratorOf(4), 3);
  EXPECT_FALSE(SetupDialog::TcModeModified);
  Alert::ClearQuestions();
  EXPECT_TRUE(SetupTraces::CheckTraceKinds());
  EXPECT_TRUE(Alert::Questions().empty());
  // "Restart" passes only when the quit check ends the program.
  SetupDialog::TcModeModified = true;
  Alert::QueueAnswers({2});
  EXPECT_FALSE(SetupTraces::CheckTraceKinds());
  quitting = true;
  Alert::QueueAnswers({2});
  EXPECT_TRUE(SetupTraces::CheckTraceKinds());
}

TEST_F(SetupTracesTest, GateProtectsAssignmentsWhileFilesAreOpen) {
  struct Case {
    bool data, analysis;
    int answer;
    bool passes;
    int closed, reloaded;
  } cases[] = {
      {true, false, 2, false, 0, 0}, {true, false, 1, true, 1, 0},  {false, true, 2, false, 0, 0},
      {false, true, 1, true, 0, 1},  {false, false, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    dataOpen = c.data;
    analysisModified = c.analysis;
    closed = reloaded = 0;
    SetupDialog::TcModeModified = false;
    Alert::QueueAnswers({c.answer});
    EXPECT_EQ(SetupTraces::CheckModification(), c.passes);
    EXPECT_EQ(SetupDialog::TcModeModified, c.passes);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(reloaded, c.reloaded);
  }
}

TEST_F(SetupTracesTest, ResetAndUndo) {
  SetupTraces::SetAssignment(2, 2, 7);
  SetupTraces::SaveAssignments();
  SetupTraces::ResetTraceAssignments();
  EXPECT_EQ(SetupTraces::KindOf(2), 0);
  EXPECT_EQ(SetupTraces::EnumeratorOf(2), 1);
  EXPECT_TRUE(SetupDialog::TcModeModified);
  SetupTraces::UndoTraceAssignments();
  EXPECT_EQ(SetupTraces::KindOf(2), 2);
  EXPECT_EQ(SetupTraces::EnumeratorOf(2), 7);
  EXPECT_FALSE(SetupDialog::TcModeModified);
  // All zero: nothing to reset, nothing marked as changed.
  for (int i = 0; i <= 32; ++i) SetupTraces::SetAssignment(i, 0, 0);
  SetupTraces::ResetTraceAssignments();
  EXPECT_EQ(SetupTraces::EnumeratorOf(5), 0);
  EXPECT_FALSE(SetupDialog::TcModeModified);
}

TEST_F(SetupTracesTest, SwitchingInputsReleasesTheOldChannelAndScalesTheNew) {
  auto& s = Setup::Settings;
  s.CurrentIn = 0;
  s.VoltageIn = 1;
  s.HoldOut = 0;
  s.VCStimScale = 0.1;
  Digitizer::IO.Adc[0].Factor = 5.0;
  ASSERT_TRUE(SetupTraces::ChangeCurrentIn(2));
  EXPECT_STREQ(s.AdcTheo[0].Name, "Adc0");
  EXPECT_STREQ(s.AdcTheo[0].Unit, "V");
  EXPECT_EQ(s.AdcTheo[0].Factor, 1.0);
  EXPECT_STREQ(Digitizer::IO.Adc[0].Name, "Adc0");
  EXPECT_EQ(Digitizer::IO.Adc[0].Factor, 1.0);
  EXPECT_STREQ(s.AdcTheo[2].Name, "CurrentIn");
  EXPECT_STREQ(s.AdcTheo[2].Unit, "A");
  EXPECT_EQ(s.AdcTheo[2].Value, 1.000000000000001e-9);
  ASSERT_TRUE(SetupTraces::ChangeHoldOut(3));
  EXPECT_STREQ(s.DacTheo[0].Name, "Dac0");
  EXPECT_STREQ(s.DacTheo[3].Name, "Stim-out");
  EXPECT_DOUBLE_EQ(s.DacTheo[3].Factor, 10.0);
  // Out of range: refused, nothing changed.
  EXPECT_FALSE(SetupTraces::ChangeVoltageIn(16));
  EXPECT_FALSE(SetupTraces::ChangeHoldOut(-1));
  EXPECT_EQ(s.VoltageIn, 1);
  EXPECT_EQ(s.HoldOut, 3);
  // The window's lists make the same changes.
  struct Pick {
    int item, value;
    int16_t* field;
  } picks[] = {{67, 4, &s.CurrentIn}, {69, 5, &s.VoltageIn}, {63, 2, &s.HoldOut}};
  for (const Pick& p : picks) {
    *static_cast<uint8_t*>(ItemOf(SetupDialog::Dialog, p.item)->value) = static_cast<uint8_t>(p.value);
    ModDialog::Execute(SetupDialog::Dialog, p.item);
    EXPECT_EQ(*p.field, p.value) << "list " << p.item;
  }
  EXPECT_STREQ(s.AdcTheo[4].Name, "CurrentIn");
  EXPECT_STREQ(s.DacTheo[2].Name, "Stim-out");
}

TEST_F(SetupTracesTest, AnAdInputFeedingTwoParametersIsReported) {
  auto& s = Setup::Settings;
  for (auto& p : s.AdcTheo) p.Source = 16;
  s.Temperature.Source = 3;
  EXPECT_TRUE(SetupTraces::SourceAdcIsFree());
  s.AdcTheo[3].Source = 5;  // AD 3 itself has a source: collides with the parameter
  EXPECT_FALSE(SetupTraces::SourceAdcIsFree());
  EXPECT_TRUE(AlertHas("AD-3 is already used!"));
}

TEST_F(SetupTracesTest, IOControlItems) {
  auto& s = Setup::Settings;
  s.ValueName[0][0] = 0;
  SetupTraces::SetValueName(0);
  EXPECT_STREQ(s.ValueName[0], "Value-1");
  SetupTraces::SetShownValues(3);
  EXPECT_EQ(s.ShownValues, 12);
  SetupTraces::SetShowAdc(false);
  EXPECT_EQ(s.ShowAdcs, 0);
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
}

}  // namespace

namespace {

TEST_F(SetupTracesTest, SourceChangesAreRefusedWhenAnAdInputWouldFeedTwoParameters) {
  auto& s = Setup::Settings;
  for (auto& p : s.AdcTheo) p.Source = 16;
  s.Temperature.Source = 3;
  s.Bandwidth.Source = 16;
  int32_t adcEntry = 0;
  ASSERT_EQ(SetupScaling::ParameterOfItem(173, adcEntry), &s.Bandwidth);
  EXPECT_EQ(adcEntry, -1);
  EXPECT_FALSE(SetupScaling::ChangeSource(s.Bandwidth, -1, 3));
  EXPECT_EQ(s.Bandwidth.Source, 16);
  EXPECT_TRUE(AlertHas("AD-3 is already used!"));
  // An AD channel cannot feed itself.
  SetupDialogBase::SelectedAdcTheo = 5;
  Setup::ParamDescriptor* adc5 = SetupScaling::ParameterOfItem(153, adcEntry);
  ASSERT_EQ(adc5, &s.AdcTheo[5]);
  EXPECT_FALSE(SetupScaling::ChangeSource(*adc5, adcEntry, 5));
  EXPECT_TRUE(AlertHas("Adc Scale: ADC source cannot be the ADC itself!"));
  // Giving up an AD input drops the lookup table; an AD channel falls back
  // to its default value 1.0.
  ASSERT_TRUE(SetupScaling::ChangeSource(*adc5, adcEntry, 7));
  Strings::Assign(Strings::Str(adc5->Text, sizeof adc5->Text), "table.txt");
  adc5->DefaultValue = adc5->Value = 4.0;
  ASSERT_TRUE(SetupScaling::ChangeSource(*adc5, adcEntry, 16));
  EXPECT_EQ(adc5->Text[0], 0);
  EXPECT_EQ(adc5->Value, 1.0);
  EXPECT_TRUE(SetupDialog::ReloadLookupTables);
  // Selecting a channel that is its own source resets it.
  s.AdcTheo[9].Source = 9;
  s.AdcTheo[9].Offset = 0.5;
  SetupScaling::SelectAdcTheo(9);
  EXPECT_EQ(s.AdcTheo[9].Source, 16);
  EXPECT_EQ(s.AdcTheo[9].Offset, 0.0);
  SetupDialogBase::SelectedAdcTheo = 0;
}

}  // namespace

namespace {

TEST_F(SetupTracesTest, ShowAdCheckboxShowsAllOrNoInputs) {
  auto& s = Setup::Settings;
  s.ShowAdcs = 0x0005;
  SetupDialog::RecreateIODialog = false;
  DialogItem* box = ItemOf(SetupDialog::Dialog, 249);
  ASSERT_NE(box, nullptr);
  *static_cast<bool*>(box->value) = true;
  ModDialog::Execute(SetupDialog::Dialog, 249);
  EXPECT_EQ(s.ShowAdcs, 0xFFFF);
  EXPECT_TRUE(SetupDialog::RecreateIODialog);
}

}  // namespace

namespace {

// The row under the AD boxes of the I/O Control pane numbers the boxes: it
// draws no boxes of its own (a box's frame would run along the whole top
// edge of its place), and a click on it changes nothing.
TEST_F(SetupTracesTest, TheAdLabelRowNumbersTheBoxesAndDrawsNoBoxes) {
  ShowIOControlPane();
  const DialogItem* boxes = ItemOf(SetupDialog::Dialog, 247);
  const DialogItem* labels = ItemOf(SetupDialog::Dialog, 248);
  ASSERT_NE(labels, nullptr);
  ASSERT_TRUE(labels->visible);
  const uint32_t paper = Pixel(SetupDialog::Dialog, labels->rect.right - 2, labels->rect.top + 1);
  // Dark points along the top edge of box i's place in a row.
  auto topEdge = [&](const DialogItem& row, int i) {
    const ToolkitTypes::Rect& b = row.part.box.boxRect;
    int dark = 0;
    for (int h = b.left; h < b.right; ++h) {
      dark += Pixel(SetupDialog::Dialog, h + i * row.part.box.boxPitch, b.top) != paper ? 1 : 0;
    }
    return std::pair{dark, b.right - b.left};
  };
  for (int i = 0; i < 4; ++i) {
    const auto [boxDark, width] = topEdge(*boxes, i);
    EXPECT_EQ(boxDark, width) << "box " << i << " has its frame";
    const auto [labelDark, labelWidth] = topEdge(*labels, i);
    EXPECT_LT(labelDark, labelWidth / 2) << "label " << i;
  }
  EXPECT_FALSE(labels->executable);
  const uint16_t shown = Setup::Settings.ShowAdcs;
  const uint16_t before = DialogTypes::ValueAsSet(*labels);
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(Global(SetupDialog::Dialog, labels->part.box.boxRect.left + 3,
                                  (labels->part.box.boxRect.top + labels->part.box.boxRect.bottom) / 2));
  Drain();
  EXPECT_EQ(DialogTypes::ValueAsSet(*labels), before);
  EXPECT_EQ(Setup::Settings.ShowAdcs, shown);
}

}  // namespace

namespace {

// The binary digits of a set as "Get " answers a multi-check: one per box,
// the highest bit first.
std::string Digits(uint16_t set, int boxes) {
  std::string s;
  for (int b = boxes - 1; b >= 0; --b) s += (set >> b) & 1 ? '1' : '0';
  return s;
}

// A partner reads the AD boxes as the user set them: one digit per box of
// the board's channels, the clicked boxes among them; its "Set " line
// changes the shown channels, cut to the board's boxes.
TEST_F(SetupTracesTest, APartnerReadsAndSetsEveryAdBox) {
  const int32_t adcs = VrlBase::NumberAdcChannels;
  struct Case {
    int boxes;
    int clicks[2];
    const char* set;
    uint16_t setTo;
  } cases[] = {{16, {5, 12}, "1000000000000010", 0x8002}, {4, {1, 3}, "1111111111110110", 0x0006}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes);
    VrlBase::NumberAdcChannels = c.boxes;
    Setup::Settings.ShowAdcs = 0x0F0F;
    RemoteTest::LinkPartner partner;
    ASSERT_TRUE(partner.started);
    // The window comes to the front (its boxes follow the board).
    ShowIOControlPane();
    const DialogItem& boxes = *ItemOf(SetupDialog::Dialog, 247);
    const uint16_t before = Setup::Settings.ShowAdcs;
    for (int box : c.clicks) {
      ToolkitEvents::AdvanceTicks(60);
      ToolkitEvents::PostClick(BoxPoint(SetupDialog::Dialog, boxes, box));
      Drain();
    }
    const uint16_t clicked = static_cast<uint16_t>(before ^ (1u << c.clicks[0]) ^ (1u << c.clicks[1]));
    EXPECT_EQ(Setup::Settings.ShowAdcs, clicked);
    EXPECT_EQ(partner.Ask("Get S ADChans"), "Get ADChans " + Digits(clicked, c.boxes));

    EXPECT_EQ(partner.Ask(std::string("Set S ADChans ") + c.set), "(none)");
    EXPECT_EQ(Setup::Settings.ShowAdcs, c.setTo);
    EXPECT_EQ(partner.Ask("Get S ADChans"), "Get ADChans " + Digits(c.setTo, c.boxes));
    ModDialog::Hide(SetupDialog::Dialog);
  }
  VrlBase::NumberAdcChannels = adcs;
}

}  // namespace
