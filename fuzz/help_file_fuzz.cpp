// A help file read for the items of an open dialog.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "ui/dialogs/HelpDialog.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  HelpDialog::LoadBytes(data, static_cast<int32_t>(size), "fuzz.hlp");
  return 0;
}
