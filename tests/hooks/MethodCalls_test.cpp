// MethodCalls in a program holding the whole tree: installed before main,
// the calls reach the electrochemistry methods; an empty table answers
// FALSE and 0 and leaves what it is given as it was.
#include "hooks/MethodCalls.h"

#include <gtest/gtest.h>

#include "electrochem/EIS_Method.h"
#include "electrochem/MethodDialog.h"
#include "electrochem/Thales_Method.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"

namespace {

// Two tests share one process-wide procedure table: the first compares calls made through it with
// direct calls to the methods, the second swaps in an empty table and checks return values and
// arguments. TearDown installs the real procedures again after each test, so an emptied table
// doesn't carry over into the next one.
class MethodCallsHooks : public testing::Test {
 protected:
  void TearDown() override { MethodDialog::InstallMethodCalls(); }
};

TEST_F(MethodCallsHooks, CallsReachTheMethodsWithoutTheirInitialisation) {
  // Both sides are computed rather than compared with fixed numbers, so the test holds for
  // whatever the method answers, including at -1; the position is printed on failure.
  for (int32_t position = -1; position <= 7; ++position) {
    EXPECT_EQ(MethodCalls::EIS_Method::FreqPerDecade_to_Integer(position),
              EIS_Method::FreqPerDecade_to_Integer(position))
        << position;
  }
  EXPECT_EQ(MethodCalls::Thales_Method::IsUsingThales(), Thales_Method::IsUsingThales());
}

TEST_F(MethodCallsHooks, EmptyTableAnswersNothing) {
  MethodCalls::SetProcs({});
  ProtBase::EventRecord event{};
  event.Kind = ProtBase::EIS;
  Stim::StimulationRecord* sequence = nullptr;
  // A nonzero start value makes a write visible: a call that set the code to 0 would fail the
  // check for -7 below.
  int32_t code = -7;
  for (auto start : {&MethodCalls::CV_Method::StartSequence, &MethodCalls::EIS_Method::StartSequence,
                     &MethodCalls::OCP_Method::StartSequence, &MethodCalls::SqVoltammetry::StartSequence}) {
    EXPECT_FALSE(start(&event, sequence, code));
    EXPECT_EQ(sequence, nullptr);
    EXPECT_EQ(code, -7);
  }
  EXPECT_EQ(MethodCalls::EIS_Method::FreqPerDecade_to_Integer(2), 0);
  EXPECT_FALSE(MethodCalls::EIS_Method::LoadCalibration(nullptr));
  EXPECT_FALSE(MethodCalls::Thales_Method::IsUsingThales());
  EXPECT_EQ(MethodCalls::Thales_Method::ThalesSend("x", 1), 0);
  EXPECT_FALSE(MethodCalls::MethodProcs::MethodeTagToEvent(nullptr, &event));
  ProtBase::SqrVoltammParams before{}, params{};
  // Nonzero values in both copies reveal a call that clears or corrects the parameters; only these
  // two fields are compared afterwards.
  before.SqCycles = params.SqCycles = -3;
  before.SqSampleLeft = params.SqSampleLeft = 2.5;
  MethodCalls::SqVoltammetry::CheckInput(params);
  MethodCalls::SqVoltammetry::SetCycles(params);
  EXPECT_EQ(params.SqCycles, before.SqCycles);
  EXPECT_EQ(params.SqSampleLeft, before.SqSampleLeft);
  // These calls return nothing to check; the test only needs them to come back with the table
  // empty.
  MethodCalls::MethodDialog::Update();
  MethodCalls::ModuleInit();
}

}  // namespace
