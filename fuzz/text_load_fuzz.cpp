// Text into a text buffer: the input's first bytes give the longest line
// and the wrap switch; the rest is split into lines, joined into one block
// again and split once more.
#include <cstddef>
#include <cstdint>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Load.h"
#include "base/Store.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Load::ModuleInit();
  Store::ModuleInit();
  Buffer::InitModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t options = in.Byte();
  const int32_t longest = in.Byte() * 8 + (options >> 4);
  const bool wrap = (options & 1) != 0;
  Buffer::NamedBuffer text = Buffer::Create("/FuzzText", Buffer::OrgText);
  if (text == nullptr) return 0;
  if (Load::BlockToText(reinterpret_cast<const char*>(in.data), static_cast<int32_t>(in.size), text, longest,
                        wrap)) {
    Buffer::NamedBuffer work = nullptr;
    char* block = nullptr;
    int32_t length = 0;
    if (Store::TextToBlock(text, 1 + (options >> 1) % 4, work, block, length)) {
      Buffer::NamedBuffer again = Buffer::Create("/FuzzAgain", Buffer::OrgText);
      Load::BlockToText(block, length, again, longest, wrap);
      Buffer::Delete(again);
    }
    Buffer::Delete(work);
  }
  Buffer::Delete(text);
  return 0;
}
