// A dialog layout file read over an open dialog; the dialog is then drawn
// with whatever the file gave its items.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "ui/dialogs/IODialog.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  Alert::QueueAnswers({2, 2, 2});
  IODialog::LoadBytes(FuzzDialogs::Dialog, data, static_cast<int32_t>(size), "fuzz.dia", true);
  ModDialog::ForceUpdate(FuzzDialogs::Dialog);
  ModDialog::Update(FuzzDialogs::Dialog);
  return 0;
}
