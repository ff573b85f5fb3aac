// ProtTree: the shape of the protocol tree and the protocol version of the
// running program.
#pragma once

#include <cstdint>

#include "records/Tree.h"

namespace ProtTree {

// Memory record sizes of the root, protocol and event levels.
extern int32_t RamSizes[3];
// Protocol version written by this program: 10 with combined macro names,
// else 9. Fixed by InitModule.
extern int32_t VersionNumber;

// Fills RamSizes and fixes VersionNumber from `MacEnv::CombinedNames`; runs
// after the dialog framework has looked for the combined-names marker file.
void InitModule();

// Defines an empty protocol tree ("Protocol.KD", three levels; a further
// tree defined while that one exists gets "Protocol.KD2" and so on); nil
// with the reason in `Tree::Error` when it cannot.
Tree::TreeDescriptor* DefineTree();

void ModuleInit();

}  // namespace ProtTree
