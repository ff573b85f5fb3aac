// PgfPool (stand-in): fills a new stimulus-tree root with its defaults.
// Stand-in until the dovur generator exists. Header-only because it reads the
// program state of the records library.
#pragma once

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/StimBase.h"

namespace PgfPool {

// All zero, Version 1000, ParamRowsStored 1, the state's MaxSamplePoints and
// the program version text; nothing for nil.
inline void FillDefaultRoot(Stim::StimRootRecord* root) {
  if (root == nullptr) return;
  *root = Stim::StimRootRecord{};
  root->Version = 1000;
  root->ParamRowsStored = 1;
  root->MaxSamplePoints = StimBase::State.MaxSamplePoints;
  Strings::Assign(root->VersionName, StimBase::TextVersion);
}

}  // namespace PgfPool
