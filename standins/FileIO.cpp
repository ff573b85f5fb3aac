// Stand-in; see FileIO.h.
#include "standins/FileIO.h"

#include <string>

#include "base/IOBase.h"

namespace FileIO {

// Answers file-name questions from the given strings and two settable variables, without looking
// at the disk. Administrator lifts the hidden-folder test, and a non-empty AutoNameFailure turns
// each name expansion into a failure.
bool Administrator = false;

bool IsHidden(Strings::CStr path, bool adminExemption) {
  if (adminExemption && Administrator) return false;
  const std::string text = Strings::ToStd(path);
  // Only folder names count: the part after the last separator is the file.
  const char separator = IOBase::DirCharacter != 0 ? IOBase::DirCharacter : '/';
  const size_t end = text.find_last_of(separator);
  if (end == std::string::npos) return false;
  // Stopping before the last separator keeps text[i + 1] inside the string. With '/' as separator,
  // "a$/b" is hidden but "a/b$" is not.
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '$' && text[i + 1] == separator) return true;
  }
  return false;
}

char AutoNameFailure[256] = {};

bool GetAutoName(Strings::Str name, Strings::CStr userName, Strings::CStr descriptor, int32_t, bool, bool& hasCounter,
                 bool& tooLong) {
  hasCounter = tooLong = false;
  if (AutoNameFailure[0] != 0) {
    // The reason replaces the name, so a caller must test the result before using it.
    Strings::Assign(name, Strings::CStr(AutoNameFailure, sizeof AutoNameFailure));
    return false;
  }
  Strings::Assign(name, userName);
  Strings::Concat(name, "_");
  Strings::Concat(name, descriptor);
  return true;
}

void ModuleInit() {}

}  // namespace FileIO
