// The header of the batch in-file: the input is the whole in-file, read at
// the link's start and again by one pass. Whatever it holds, the out-file
// afterwards begins with a complete block header ('+' and 8 digits), and
// no line of the input is executed unless its header is a whole number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/FuzzBatch.h"
#include "fuzz/FuzzSupport.h"

namespace {
int executed = 0;
bool Count() {
  ++executed;
  return false;
}
void Nothing() {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TvnComm::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzBatch::Configure();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The block at start-up is taken as seen: the input's header is read a
  // second time with another number.
  if (FuzzBatch::StartOn("")) {
    std::ofstream(FuzzBatch::In(), std::ios::binary | std::ios::trunc) << bytes;
    executed = 0;
    (void)BatchComm::Process(&Count, &Nothing, &Nothing);
    std::ifstream in(FuzzBatch::Out(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string out = s.str();
    if (out.size() < 10 || out[0] != '+') std::abort();
    for (int i = 1; i <= 8; ++i)
      if (out[static_cast<size_t>(i)] < '0' || out[static_cast<size_t>(i)] > '9') std::abort();
    size_t digits = bytes[0] == '+' || bytes[0] == '-' ? 1 : 0;
    const size_t first = digits;
    while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') ++digits;
    if (executed > 0 && (digits == first || bytes[0] == '-')) std::abort();
  }
  (void)FuzzBatch::StartOn(bytes);
  BatchComm::InitModule();
  return 0;
}
