#include "protocols/ProtTree.h"

#include "base/MacEnv.h"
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
  return Tree::Define("Protocol.KD", 3, RamSizes, ProtFile::FileSizes, ProtFile::FileToRam, ProtFile::RamToFile,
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
