// OnlineTree: the memory record sizes of the three levels of an analysis
// tree (Root, method, function), handed to the tree library with the file
// sizes and record procedures of OnlineFile.
#pragma once

#include <cstdint>

namespace OnlineTree {

extern int32_t RamSizes[3];

void InitModule();
void ModuleInit();

}  // namespace OnlineTree
