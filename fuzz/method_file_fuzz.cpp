// The method store's loader: a ".mth" file or the method item of an
// experiment bundle. The input's first byte chooses the source (bit 0: a
// bundle item) and the byte order the data file's header declares (bit 1:
// the other one, bit 2: a header without an order flag). For a bundle the
// next two 32-bit words are the item's start and length inside the rest,
// which is the bundle file. Whatever loads is written again as a ".mth"
// file and read back: the second load must give the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/IOBytes.h"
#include "base/SysLib.h"
#include "electrochem/MethodProcs.h"
#include "files/DataFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool SameTexts(MethodProcs::MethodStore a, MethodProcs::MethodStore b) {
  if (MethodProcs::GetEntries(a) != MethodProcs::GetEntries(b)) return false;
  for (int32_t n = 1; n <= MethodProcs::GetEntries(a); ++n) {
    const MethodProcs::MethodEntry& x = a->Vector[n - 1];
    const MethodProcs::MethodEntry& y = b->Vector[n - 1];
    // An empty entry has no block.
    if (x.Size != y.Size || (x.Size > 0 && std::memcmp(x.Block, y.Block, static_cast<size_t>(x.Size)) != 0))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const bool bundle = (mode & 1) != 0;
  FuzzSupport::Forget();
  DataFile::DataFileHeader header{};
  header.FormatWord = (mode & 4) != 0 ? 0 : DataFile::FormatWord;
  header.IsLittleEndian = ((mode & 2) != 0) != SysLib::IsLittleEndian();
  header.Items = DataFile::ItemSlots;
  if (bundle) {
    header.BundleItems[DataFile::SlotMth].Start = in.Int32();
    header.BundleItems[DataFile::SlotMth].Length = in.Int32();
  }
  std::remove((FuzzSupport::Folder() + "/in.mth.damaged").c_str());
  const char* name = bundle ? "in.dat" : "in.mth";
  if (!FuzzSupport::WriteFile(name, in.data, in.size)) return 0;
  MethodProcs::MethodStore store = nullptr;
  char message[256] = {};
  if (!MethodProcs::Create(store, "FuzzMethods.KD", message)) return 0;
  IOBase::ByteFile file;
  if (bundle && !IOBytes::Open("in.dat", nullptr, IOBase::OpenRead, file)) {
    MethodProcs::Shutdown(store);
    return 0;
  }
  const bool loaded = MethodProcs::LoadFromFile(store, "in.dat", file, &header, bundle, message);
  if (file.isOpen) (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (loaded && MethodProcs::GetEntries(store) > 0 &&
      MethodProcs::StoreToFile(store, "out.dat", nullptr, message)) {
    MethodProcs::MethodStore again = nullptr;
    if (MethodProcs::Create(again, "FuzzMethodsAgain.KD", message)) {
      IOBase::ByteFile none;
      if (!MethodProcs::LoadFromFile(again, "out.dat", none, nullptr, false, message) ||
          !SameTexts(store, again)) {
        std::abort();
      }
      MethodProcs::Shutdown(again);
    }
  }
  MethodProcs::Shutdown(store);
  return 0;
}
