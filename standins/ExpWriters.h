// ExpPict (stand-in): the picture export, which is not built yet. Each call
// is recorded in StandinCalls as "ExpPict::DoExport" and writes nothing.
#pragma once

namespace ExpPict {
void DoExport();
}  // namespace ExpPict
