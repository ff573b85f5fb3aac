// TraceDisplayCalls in a program holding the whole tree: the experiment
// files reach the Control window and the running-average buffers
// themselves; an empty table has no buffer and converts nothing.
#include "hooks/TraceDisplayCalls.h"

#include <gtest/gtest.h>

#include "acquisition/sweeps/TraceBuffer.h"
#include "display/oscilloscope/TraceProperty.h"
#include "shell/ControlDialog.h"
#include "shell/TvnInitialize.h"

namespace {

class TraceDisplayCallsHooks : public testing::Test {
 protected:
  void TearDown() override { TvnInitialize::InstallTraceDisplayCalls(); }
};

TEST_F(TraceDisplayCallsHooks, CallsReachTheWindowAndTheBuffers) {
  EXPECT_EQ(TraceDisplayCalls::ControlWindow(), &ControlDialog::Dialog);
  EXPECT_EQ(TraceDisplayCalls::TraceBufferCount(), TraceBuffer::Count);
  const int32_t first = TraceBuffer::FirstTraceCount;
  EXPECT_EQ(TraceDisplayCalls::TraceBufferIndex(first), TraceProperty::TBufferCorrIndex(first));
  EXPECT_EQ(TraceDisplayCalls::TraceBufferTrace(0), TraceBuffer::Trace(0));

  // Stored 16-bit samples to reals in memory: value * factor + offset.
  const int16_t stored[2] = {100, -50};
  float values[2] = {};
  ASSERT_TRUE(TraceDisplayCalls::ConvertFormat(0, 2, stored, values, 2, 0.5, 1.0, true));
  EXPECT_FLOAT_EQ(values[0], 51.0f);
  EXPECT_FLOAT_EQ(values[1], -24.0f);
}

TEST_F(TraceDisplayCallsHooks, WithoutInstalledProceduresThereIsNoBufferAndNoConversion) {
  TraceDisplayCalls::SetProcs(TraceDisplayCalls::Procs{});
  EXPECT_EQ(TraceDisplayCalls::ControlWindow(), nullptr);
  EXPECT_EQ(TraceDisplayCalls::TraceBufferCount(), 0);
  EXPECT_EQ(TraceDisplayCalls::TraceBufferData(0), nullptr);
  float* buffer = nullptr;
  int32_t bytes = 0;
  EXPECT_FALSE(TraceDisplayCalls::AllocateTempBuffer(0, buffer, bytes));
  const int16_t stored[1] = {7};
  float values[1] = {3.0f};
  EXPECT_FALSE(TraceDisplayCalls::ConvertFormat(0, 2, stored, values, 1, 1.0, 0.0, true));
  EXPECT_EQ(values[0], 3.0f);
}

}  // namespace
