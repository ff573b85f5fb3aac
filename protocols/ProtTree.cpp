#include "protocols/ProtTree.h"

#include <string>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtFile.h"

namespace ProtTree {

int32_t RamSizes[3] = {0, 0, 0};
int32_t VersionNumber = 9;

void InitModule() {
  RamSizes[0] = static_cast<int32_t>(sizeof(ProtBase::ProtRootRecord));
  RamSizes[1] = static_cast<int32_t>(sizeof(ProtBase::ProtocolRecord));
  RamSizes[2] = static_cast<int32_t>(sizeof(ProtBase::EventRecord));
  VersionNumber = MacEnv::CombinedNames ? 10 : 9;
}

Tree::TreeDescriptor* DefineTree() {
  ModuleInit();
  // Trees live in named buffers, and defining a buffer of a name in use
  // empties that buffer: a second pool (read beside the one in use) gets a
  // name of its own.
  std::string name = "Protocol.KD";
  for (int32_t n = 2; Buffer::Lookup(Strings::CStr::Of(name)) != nullptr; ++n) name = "Protocol.KD" + std::to_string(n);
  return Tree::Define(Strings::CStr::Of(name), 3, RamSizes, ProtFile::FileSizes, ProtFile::FileToRam, ProtFile::RamToFile,
                      ProtFile::RecordInit);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  ProtFile::ModuleInit();
  InitModule();
}

}  // namespace ProtTree
