// One input report of the model-800 amplifier: the input is the report's
// bytes (the first 64 count), taken by the link's reply callback as the
// transport hands it over and then parsed into the state record with the
// change report on. Whatever it holds, nothing crashes, the queued reply is
// a terminated text of at most 63 characters, and so are the record's
// serial number and revision.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "fuzz/FuzzSupport.h"

namespace {
// A clock that jumps, so the exchange a reset reply starts times out at once.
double Jumping = 0;
double JumpingClock() {
  Jumping += 10.0;
  return Jumping;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Qor800Ampl::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  Qor800Ampl::InitModule();
  Qor800Ampl::Clock = &JumpingClock;
  Qor800Ampl::WriteDebug = 1;
  Qor800Ampl::ActiveState.Remote = size > 0 && (data[size - 1] & 1) != 0;
  Qor800_USB::Flush();
  // The transport's reply buffer: the report and a terminating zero.
  char report[Qor800_USB::kLineSize + 1] = {};
  if (size > 0) std::memcpy(report, data, size < 64 ? size : 64);
  int dummy = 0;
  Qor800_USB::PrivateReplyCallback(report, &dummy);
  if (Qor800_USB::InputCount > 1) std::abort();
  char reply[Qor800_USB::kLineSize] = {};
  if (Qor800_USB::InputCount == 1) std::memcpy(reply, Qor800_USB::InputFifo[0], sizeof reply);
  if (std::memchr(reply, 0, sizeof reply) == nullptr) std::abort();
  Qor800Ampl::HandleInput(reply);
  Qor800Ampl::CompareState(reply);
  if (std::memchr(Qor800Ampl::ActiveState.SerialNumber, 0, sizeof Qor800Ampl::ActiveState.SerialNumber) == nullptr ||
      std::memchr(Qor800Ampl::ActiveState.Revision, 0, sizeof Qor800Ampl::ActiveState.Revision) == nullptr)
    std::abort();
  for (int32_t i = 0; i < Qor800_USB::OutputCount; ++i) {
    if (std::memchr(Qor800_USB::OutputFifo[i], 0, Qor800_USB::kLineSize) == nullptr) std::abort();
  }
  Qor800Ampl::Clock = nullptr;
  return 0;
}
