// The microscope trace test: computed traces of kinds 81..90.
#include "records/SECMBase.h"

#include <gtest/gtest.h>

#include "records/Vivero.h"

namespace {

TEST(ScanningProbe, MicroscopeTracesAreComputedTracesOfKinds81To90) {
  struct Case {
    uint8_t dataKind;
    int32_t kind;
    bool secm;
  };
  // Both bounds are tried from inside and outside (81 and 90 belong, 80 and 91 do not), and kind
  // 85 with DataKind 0 shows that the kind range alone is not enough.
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
