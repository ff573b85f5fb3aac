// TreeBase: see TreeBase.h.
#include "records/TreeBase.h"

#include "base/Buffer.h"
#include "base/IOFiles.h"
#include "records/Tree.h"

namespace TreeBase {

// Initialises its three modules once; the flag is set first, so a circular call returns at once.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  IOFiles::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace TreeBase
