/*
 * Fills the table of record sizes for the protocol tree's three levels once, after the two modules
 * it uses, and answers both tree-file requests with the same alert and FALSE.
 */
#include "protocols/ProtFile.h"

#include "protocols/ProtBase.h"
#include "ui/windows/Alert.h"

namespace ProtFile {

int32_t FileSizes[3] = {0, 0, 0};

namespace {
constexpr char kNoTreeFiles[] = "Protocols cannot not be stored as TREE files ....";
}  // namespace

void InitModule() {
  FileSizes[0] = static_cast<int32_t>(sizeof(ProtBase::ProtRootRecord));
  FileSizes[1] = static_cast<int32_t>(sizeof(ProtBase::ProtocolRecord));
  FileSizes[2] = static_cast<int32_t>(sizeof(ProtBase::EventRecord));
}

bool FileToRam(void*, int32_t, int32_t, bool) {
  Alert::OK(kNoTreeFiles);
  return false;
}

bool RamToFile(void*, int32_t, void*& image) {
  // Cleared before the alert, so that a refused request leaves the caller no old image pointer to
  // use or free.
  image = nullptr;
  Alert::OK(kNoTreeFiles);
  return false;
}

void RecordInit(void*, int32_t) {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace ProtFile
