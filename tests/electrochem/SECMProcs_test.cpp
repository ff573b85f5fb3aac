// The empty scanning-probe interface and the microscope trace test.
#include "electrochem/SECMProcs.h"

#include <gtest/gtest.h>

#include "config/Setup.h"
#include "electrochem/SECMBase.h"
#include "records/Vivero.h"

namespace {

// The interface is empty: the switch cannot stay on, a Mirelt event is not
// executed, no position is reported; microscope traces are computed traces
// of kinds 81..90.
TEST(ScanningProbe, InterfaceAnswersAndTraceTest) {
  Setup::Settings.SECM = true;
  EXPECT_TRUE(SECMProcs::InitDialog());
  EXPECT_FALSE(Setup::Settings.SECM);
  double value = 3.0;
  EXPECT_FALSE(SECMProcs::GetParam(1, value));
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(SECMProcs::ScaleAllDialogPos(true));
  EXPECT_FALSE(SECMProcs::ScaleAllDialogPos(false));
  EXPECT_FALSE(SECMProcs::HasFocusAxis());
  EXPECT_TRUE(SECMProcs::ProcessSettings(true));
  SECMProcs::ScanParams.S1 = 4;
  SECMProcs::InitAllModules();
  EXPECT_EQ(SECMProcs::ScanParams.S1, 0);

  struct Case {
    uint8_t dataKind;
    int32_t kind;
    bool secm;
  };
  const Case cases[] = {{4, 81, true}, {4, 90, true}, {4, 80, false}, {4, 91, false}, {0, 85, false}};
  for (const Case& c : cases) {
    Vivero::TraceRecord trace{};
    trace.DataKind = c.dataKind;
    trace.SourceNumber = c.kind;
    EXPECT_EQ(SECMBase::IsSecmTrace(&trace), c.secm) << int(c.dataKind) << " " << c.kind;
  }
  EXPECT_FALSE(SECMBase::IsSecmTrace(nullptr));
}

}  // namespace
