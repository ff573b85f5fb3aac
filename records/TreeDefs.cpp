// TreeDefs: see TreeDefs.h.
#include "records/TreeDefs.h"

#include "base/Buffer.h"
#include "base/IOFiles.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace TreeDefs {

// Initialises the five modules below in the order written; the flag, set beforehand, turns a
// repeated or circular call into a no-op.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  IOFiles::ModuleInit();
  Vivero::ModuleInit();
  Stim::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace TreeDefs
