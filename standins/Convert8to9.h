// Convert8to9 (stand-in, the pool file's part; the conversions themselves are files/Convert8to9): the experiment files' conversion of older
// (version-8) pool files, as far as the stimulus pool loader needs it.
// Stand-in until the experiment files subsystem exists: the version question
// follows that subsystem's rule, the conversion itself is a settable hook.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct StimRootRecord;
}
namespace Tree {
struct TreeDescriptor;
}

namespace Convert8to9 {

// TRUE for version 8. Any other version shows "WARNING - Unknown '" (below 1
// or above 1000), "WARNING - Older '" (below 8) or "WARNING - Newer '" (8 to
// 1000), then kind, "'-version: " and the version, with "Convert" and
// "Skip" (default "Skip"); TRUE for "Convert".
bool IsOldPgfVersion(int32_t version, Strings::CStr kind);

// Converts an older pool file into a current stimulus tree in the buffer
// "NewPoolBuf.KD". The stand-in calls `PgfHook` when set (tests build the
// converted tree there); without it the conversion fails with Tree::Error
// "older pool files cannot be converted".
using PgfProc = bool (*)(Strings::CStr fileName, Tree::TreeDescriptor*& tree, Stim::StimRootRecord*& root,
                         bool backup);
extern PgfProc PgfHook;
bool Pgf(Strings::CStr fileName, Tree::TreeDescriptor*& tree, Stim::StimRootRecord*& root, bool backup);


}  // namespace Convert8to9
