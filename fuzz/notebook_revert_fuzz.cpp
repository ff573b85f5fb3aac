// The Notebook's revert from a text file and its merge of one: bit 0 of the
// first input byte merges (else reverts); the rest is the text file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzNotebook.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzNotebook::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const bool merge = (in.Byte() & 1) != 0;
  FuzzSupport::Forget();
  FuzzNotebook::Clear();
  if (!FuzzSupport::WriteFile("notebook.txt", in.data, in.size)) return 0;
  const std::string path = FuzzSupport::Folder() + "/notebook.txt";
  Strings::AssignStd(TermWindow::MergeName, path);
  TermWindow::Revert(Strings::CStr::Of(path), merge);
  return 0;
}
