// The open-circuit potential method: the sequence and analysis it builds
// from its event, the text it stores, the holding it hands to the amplifier
// after a sweep, and the stimulus ranging it puts back once.
#include "electrochem/OCP_Method.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineTree.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Vivero.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfProcs.h"
#include "tests/base/FileTestFolder.h"
#include "tests/electrochem/MethodTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"

namespace {

class OcpMethodTest : public MethodTestFolder {
 protected:
  OcpMethodTest() : MethodTestFolder("Ocp", false) {}
  void InitMethod() override { OCP_Method::InitModule(); }
};

// The duration is at least 1 ms; about 1000 points; a Constant segment of at
// most 10 s and a Continuous one for the rest; the voltage input recorded.
TEST_F(OcpMethodTest, SequenceFromTheDuration) {
  struct Case {
    double duration, corrected;
    int segments;
  };
  for (double d : {0.0, -3.0, 0.0005}) {
    ProtBase::OCPParams p{d, false};
    EXPECT_EQ(OCP_Method::CheckParameters(p, false), nullptr);
    EXPECT_EQ(p.OCPDuration, 0.001) << d;
  }
  const Case cases[] = {{0.0, 0.001, 1}, {0.5, 0.5, 1}, {10.0, 10.0, 1}, {10.5, 10.5, 2}, {25.0, 25.0, 2}};
  for (const Case& c : cases) {
    ProtBase::OCPParams p{c.duration, false};
    StimulationRecord* s = OCP_Method::CheckParameters(p, true);
    ASSERT_NE(s, nullptr) << c.duration << " " << CheckStim::ErrorMessage;
    EXPECT_EQ(s, PgfProcs::FindSequence("OCP"));
    EXPECT_EQ(p.OCPDuration, c.corrected);
    EXPECT_STREQ(s->EntryName, "OCP");
    EXPECT_STREQ(s->AnalName, "OCP");
    EXPECT_FALSE(Tree::GetStore(s));
    EXPECT_EQ(s->NumberSweeps, 1);
    EXPECT_EQ(s->FilterFactor, 7.0);
    EXPECT_TRUE(s->BreakOnNext);
    // About 1000 points, fewer where the interface's 5 us minimum rules.
    EXPECT_NEAR(s->SampleInterval, std::max(c.corrected / 1000, 5e-6), 1e-7) << c.duration;
    ASSERT_EQ(Tree::Entries(s), 1);
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, 1));
    EXPECT_EQ(ch->AdcChannel, 1);
    EXPECT_STREQ(ch->AdcUnit, "V");
    EXPECT_EQ(ch->DacKind, 0);
    // The trace takes the count of the voltage trace the analysis measures.
    EXPECT_EQ(std::string(ch->BuildInstruction), ";Tcount=" + std::to_string(DialogUt::AmplTrace_to_TraceID(1, false)));
    ASSERT_EQ(Tree::Entries(ch), c.segments) << c.duration;
    auto* first = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
    EXPECT_EQ(first->SegmentClass, Stim::Constant);
    EXPECT_NEAR(first->Duration, std::min(c.corrected, 10.0), s->SampleInterval);
    if (c.segments == 2) {
      auto* rest = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
      EXPECT_EQ(rest->SegmentClass, Stim::Continuous);
      EXPECT_NEAR(rest->Duration, c.corrected - 10.0, s->SampleInterval);
    }
  }
  EXPECT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 1);  // reused, not created again
}

// The analysis "OCP": the mean of the last 5 % as "OCP-value", potential and
// time for the graph whose X axis spans the duration; built again in place.
TEST_F(OcpMethodTest, AnalysisMethod) {
  ProtBase::OCPParams p{12.5, true};
  ASSERT_TRUE(OCP_Method::CreateAnalysis(p));
  ASSERT_TRUE(OCP_Method::CreateAnalysis(p));
  ASSERT_EQ(Tree::Entries(OnlineBase::MasterRoot), 1);
  auto* m = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 1));
  EXPECT_STREQ(m->Name, "OCP");
  ASSERT_EQ(Tree::Entries(m), 3);
  const char* names[3] = {"OCP-value", "V-mon", "time"};
  const int kinds[3] = {10, 39, 47};
  for (int i = 0; i < 3; ++i) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Get(m, i + 1));
    EXPECT_STREQ(f->Name, names[i]);
    EXPECT_EQ(f->Kind, kinds[i]);
  }
  auto* mean = static_cast<OnlineFunctionRecord*>(Tree::Get(m, 1));
  EXPECT_EQ(mean->LBound, 0.95);
  EXPECT_EQ(mean->RBound, 1.0);
  EXPECT_TRUE(mean->ToNotebook);
  const OnlineGraphRecord& g = m->Graph[0];
  EXPECT_STREQ(g.Header, "Open Circuit Potential");
  EXPECT_EQ(g.XScaling.Min, 0.0);
  EXPECT_EQ(g.XScaling.Max, 12.5);
  EXPECT_EQ(g.Entry[0].XFunction, 3);
  EXPECT_EQ(g.Entry[0].YFunction, 2);
  EXPECT_EQ(OnlineBase::MasterRoot->GraphWindow[0], 1);
  OnlineBase::MasterRoot = nullptr;
  EXPECT_FALSE(OCP_Method::CreateAnalysis(p));
  EXPECT_EQ(Alert::Messages().back(), "Open Circuit Potential: Analysis pool has not been created.");
}

// The start stores the event's text and hands its index to the series; the
// hooks hand the measured potential to the amplifier only for an OCP event
// with SetOCP while a protocol runs, and put the ranging back once.
TEST_F(OcpMethodTest, StartStoresTheTextAndTheHooksFollowTheSweeps) {
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::OCP;
  event.Params.Ocp = ProtBase::OCPParams{5.0, true};
  Strings::Assign(event.KindName, "OCP");
  StimulationRecord* sequence = nullptr;
  int32_t code = -1;
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code)) << CheckStim::ErrorMessage;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(sequence, PgfProcs::FindSequence("OCP"));
  char text[256] = {};
  int32_t length = 0;
  char message[256] = {};
  ASSERT_TRUE(MethodProcs::GetMethod(MethodProcs::CurrentStore(), 1, text, 255, length, message));
  EXPECT_EQ(std::string(text).rfind("OCP", 0), 0u) << text;
  EXPECT_NE(std::string(text).find("SetOCP"), std::string::npos) << text;
  EXPECT_TRUE(OCP_Method::OldStimRangingDefined);
  // A second event adds the second text.
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code));
  EXPECT_EQ(code, 2);

  // The series' stored text turns back into the event; a block of 256
  // bytes without a zero is no text.
  Tree::TreeDescriptor* protocols = ProtTree::DefineTree();
  ASSERT_NE(protocols, nullptr);
  ProtBase::ProtocolTree = protocols;
  auto* root = Tree::Create(protocols, nullptr);
  ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protocols, root));
  auto* parsed = static_cast<ProtBase::EventRecord*>(Tree::Create(protocols, ProtBase::Protocol));
  Vivero::SeriesRecord series{};
  Strings::Assign(series.Method, "OCP");
  series.MethodTag = 1;
  ASSERT_TRUE(MethodProcs::MethodeTagToEvent(&series, parsed));
  EXPECT_EQ(parsed->Kind, ProtBase::OCP);
  EXPECT_EQ(parsed->Params.Ocp.OCPDuration, 5.0);
  EXPECT_TRUE(parsed->Params.Ocp.OCPSet);
  const std::string unterminated(300, 'x');
  int32_t index = 0;
  ASSERT_TRUE(MethodProcs::AddMethod(MethodProcs::CurrentStore(), unterminated.data(), 300, index, message));
  series.MethodTag = index;
  EXPECT_FALSE(MethodProcs::MethodeTagToEvent(&series, parsed));
  series.MethodTag = 0;
  EXPECT_FALSE(MethodProcs::MethodeTagToEvent(&series, parsed));
  ProtBase::Protocol = nullptr;
  ProtBase::ProtocolTree = nullptr;
  Tree::Shutdown(protocols);

  ASSERT_TRUE(OnlineRun::ReallocateMatrix(1, 3));
  OnlineRun::ResultMatrixPtr[0] = -0.125;
  StimBase::State.Holding = 0.0;
  ProtBase::Event = &event;
  StimBase::State.ProtocolRunning = false;
  OCP_Method::AfterSweepAcquisition();
  EXPECT_EQ(StimBase::State.Holding, 0.0);  // no protocol runs
  StimBase::State.ProtocolRunning = true;
  event.Params.Ocp.OCPSet = false;
  OCP_Method::AfterSweepAcquisition();
  EXPECT_EQ(StimBase::State.Holding, 0.0);  // measured, not set
  event.Params.Ocp.OCPSet = true;
  OnlineRun::ResultMatrixPtr[0] = std::nan("");  // no trace measured
  OCP_Method::AfterSweepAcquisition();
  EXPECT_EQ(StimBase::State.Holding, 0.0);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Open Circuit Potential: no potential measured, the holding stays.");
  OnlineRun::ResultMatrixPtr[0] = -0.125;
  OCP_Method::AfterSweepAcquisition();
  EXPECT_EQ(StimBase::State.Holding, -0.125);

  OCP_Method::OldStimRangingDefined = true;
  OCP_Method::AfterSeriesAcquisition();
  EXPECT_FALSE(OCP_Method::OldStimRangingDefined);
  OCP_Method::AfterBreak();  // nothing left to restore
  EXPECT_FALSE(OCP_Method::OldStimRangingDefined);
}

// The sequence the start creates is kept out of the pool file, unless the
// amplifier window's debug pane is on when it is created; a sequence that
// already exists keeps what it had.
TEST_F(OcpMethodTest, TheDebugPaneKeepsTheNewSequenceInThePoolFile) {
  const bool debug = Qor9Debug::DebugOn;
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::OCP;
  event.Params.Ocp = ProtBase::OCPParams{1.0, false};
  Strings::Assign(event.KindName, "OCP");
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  for (bool on : {true, false}) {
    Qor9Debug::DebugOn = on;
    ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code)) << CheckStim::ErrorMessage;
    EXPECT_EQ(Tree::GetStore(sequence), true) << "debug pane " << on;
  }
  Tree::Delete(pool, sequence);
  ASSERT_EQ(PgfProcs::FindSequence("OCP"), nullptr);
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code));
  EXPECT_EQ(Tree::GetStore(sequence), false);
  Qor9Debug::DebugOn = true;
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code));
  EXPECT_EQ(Tree::GetStore(sequence), false);
  Qor9Debug::DebugOn = debug;
}

// The Analysis window follows the start: the new method "OCP" appears in
// its method list, and when the user's active function of "OCP" is one the
// start deletes, the function list goes back to its first function.
TEST_F(OcpMethodTest, TheAnalysisWindowFollowsTheStart) {
  UseAnalysisPool();
  ASSERT_EQ(MethodSlots(), (std::vector<std::string>{"Def-1", "", "", ""}));
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::OCP;
  event.Params.Ocp = ProtBase::OCPParams{1.0, false};
  Strings::Assign(event.KindName, "OCP");
  StimulationRecord* sequence = nullptr;
  int32_t code = 0;
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code)) << CheckStim::ErrorMessage;
  EXPECT_EQ(MethodSlots(), (std::vector<std::string>{"Def-1", "OCP", "", ""}));

  auto* ocp = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, 2));
  ASSERT_NE(ActivateNewFunction(ocp), nullptr);
  ASSERT_EQ(Tree::Entries(ocp), 4);
  ASSERT_TRUE(OCP_Method::StartSequence(&event, sequence, code));
  ASSERT_EQ(Tree::Entries(ocp), 3);
  EXPECT_EQ(OnlineBase::OnlineFunction, Tree::Get(ocp, 1)) << "the active function was deleted";
  EXPECT_EQ(OnlineBase::ActiveFunctionIndex, 1);
}

}  // namespace
