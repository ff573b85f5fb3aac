// Enciphered files: the input gives a key (mode, length and text), a read
// size and a position; the rest is the stored file. It is read through the
// cipher layer in pieces and from the position, loaded whole into a block
// buffer and as text into a text buffer, and written enciphered and read
// back, which must give the plain bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Buffer.h"
#include "base/IOBlowFish.h"
#include "base/IOBytes.h"
#include "base/Load.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  IOBlowFish::ModuleInit();
  IOBytes::ModuleInit();
  Load::ModuleInit();
  Buffer::InitModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const int32_t keyMode = in.Byte() % 4;
  const size_t keyLength = std::min<size_t>(in.Byte() % 64, in.size);
  const std::vector<uint8_t> keyText(in.data, in.data + keyLength);
  in.data += keyLength;
  in.size -= keyLength;
  const int32_t piece = 1 + in.Byte() * 97 % 30000;
  const int32_t position = in.Int32() % 70000;
  FuzzSupport::Forget();
  BlowFish::KeyRecord* key = nullptr;
  if (!IOBlowFish::CreateKey(keyText.data(), static_cast<int32_t>(keyText.size()), keyMode, key) || key == nullptr) {
    return 0;
  }
  if (FuzzSupport::WriteFile("stored", in.data, in.size)) {
    IOBase::ByteFile file;
    if (IOBytes::Open("stored", key, IOBase::OpenRead, file)) {
      std::vector<uint8_t> buffer(static_cast<size_t>(piece));
      for (;;) {
        int32_t count = piece;
        if (!IOBytes::Read(file, count, buffer.data()) || count <= 0) break;
      }
      if (IOBytes::SetPosition(file, IOBytes::FromStart, position)) {
        int32_t count = piece;
        IOBytes::Read(file, count, buffer.data());
      }
      (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    }
    Buffer::NamedBuffer block = Buffer::Create("/FuzzBlock", Buffer::OrgBlock);
    Load::Block("stored", key, block);
    Buffer::Delete(block);
    Buffer::NamedBuffer text = Buffer::Create("/FuzzText", Buffer::OrgText);
    Load::Text("stored", key, text, 256, (piece & 1) != 0);
    Buffer::Delete(text);
  }
  // Plain bytes written through the cipher read back as they were.
  IOBase::ByteFile out;
  if (IOBytes::Open("written", key, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, out)) {
    int32_t count = static_cast<int32_t>(in.size);
    const bool wrote = in.size == 0 || IOBytes::Write(out, count, in.data);
    std::vector<uint8_t> back(in.size + 1);
    int32_t got = static_cast<int32_t>(in.size);
    if (wrote && count == static_cast<int32_t>(in.size) && IOBytes::SetPosition(out, IOBytes::FromStart, 0) &&
        in.size > 0) {
      if (!IOBytes::Read(out, got, back.data()) || got != count || std::memcmp(back.data(), in.data, in.size) != 0) {
        std::abort();
      }
    }
    if (!IOBytes::Close(out)) std::abort();
  }
  IOBlowFish::DeleteKey(key);
  return 0;
}
