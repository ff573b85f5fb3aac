// Trace math: the input is a channel's trace-math text, computed on a small
// sweep of a data tree (traces of different lengths, one trace buffer, user
// values) as the first chunk of a recording, again as its continuation, and
// checked alone without a sweep. Every trace is lent an array of exactly its
// own points, as the acquisition lends a sweep's traces their buffers, so a
// read or write past a trace's end is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "numerics/equations/TraceMath.h"
#include "config/Setup.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "tests/records/SweepTree.h"

namespace {

constexpr int32_t Target = 5;
sweeptree::DataTree* gTree = nullptr;
SweepRecord* gSweep = nullptr;
std::vector<float> gData[Target + 1];
TraceRecord gBufferTrace{};
std::vector<float> gBuffer;

void AddTrace(int32_t count, int32_t points) {
  gData[count].assign(static_cast<size_t>(points), 0.0f);
  for (int32_t i = 0; i < points; ++i) gData[count][static_cast<size_t>(i)] = static_cast<float>(count + 0.5 * i);
  TraceRecord* trace = gTree->AddTrace(gSweep, count);
  if (trace == nullptr) return;
  trace->XInterval = 0.001;
  trace->ZeroOffset = 0.125 * count;
  sweeptree::Lend(trace, gData[count].data(), points);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TraceMath::ModuleInit();
  // The sweep lives as long as the process.
  gTree = new sweeptree::DataTree("TraceMathFuzz.KD");
  gSweep = gTree->AddSweep();
  AddTrace(1, 16);
  AddTrace(2, 16);
  AddTrace(3, 5);  // shorter than the target
  AddTrace(4, 1);
  AddTrace(Target, 16);
  gBuffer.assign(12, 2.0f);
  gBufferTrace.DataPoints = 12;
  gBufferTrace.XInterval = 0.001;
  TraceBuffer::Set(0, &gBufferTrace, gBuffer.data());
  for (int v = 0; v < 32; ++v) Setup::Settings.Values[v] = v - 3;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const Strings::CStr t(text.data(), static_cast<int32_t>(text.size()));
  char error[256] = {};
  TraceMath::Compute(t, nullptr, Target, gSweep, true, error);
  TraceMath::Compute(t, nullptr, Target, gSweep, false, error);
  TraceMath::Compute(t, nullptr, Target, nullptr, true, error);
  return 0;
}
