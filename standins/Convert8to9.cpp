// Convert8to9 (stand-in): see Convert8to9.h.
#include "standins/Convert8to9.h"

#include "base/Decode.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"

namespace Convert8to9 {

// Settles whether a pool file of another version is to be converted and passes the conversion to a
// hook; while the hook is null, a conversion fails with its reason in Tree::Error.
PgfProc PgfHook = nullptr;

bool IsOldPgfVersion(int32_t version, Strings::CStr kind) {
  if (version == 8) return true;
  char text[200] = {};
  // The range test comes first, so 0 reads as Unknown, not Older; 7 gives Older and 9 gives Newer.
  if (version < 1 || version > 1000) {
    Strings::Assign(text, "WARNING - Unknown '");
  } else if (version < 8) {
    Strings::Assign(text, "WARNING - Older '");
  } else {
    Strings::Assign(text, "WARNING - Newer '");
  }
  Strings::Concat(text, kind);
  Strings::Concat(text, "'-version: ");
  Decode::Integer(version, text, 0);
  return Alert::Choice(text, "Convert", "Skip", "", 2) == 1;
}

bool Pgf(Strings::CStr fileName, Tree::TreeDescriptor*& tree, Stim::StimRootRecord*& root, bool backup) {
  if (PgfHook != nullptr) return PgfHook(fileName, tree, root, backup);
  Strings::Assign(Tree::Error, "older pool files cannot be converted");
  return false;
}


}  // namespace Convert8to9
