// Stand-in; see FileIO.h.
#include "standins/FileIO.h"

#include <cstring>
#include <string>

#include "base/Bytes.h"
#include "base/IOBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/TermIO.h"

namespace FileIO {

bool Administrator = false;

bool IsHidden(Strings::CStr path, bool adminExemption) {
  if (adminExemption && Administrator) return false;
  const std::string text = Strings::ToStd(path);
  // Only folder names count: the part after the last separator is the file.
  const char separator = IOBase::DirCharacter != 0 ? IOBase::DirCharacter : '/';
  const size_t end = text.find_last_of(separator);
  if (end == std::string::npos) return false;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '$' && text[i + 1] == separator) return true;
  }
  return false;
}

bool StoringActive = false;

int32_t ReadVersion(Strings::CStr fileName) {
  int32_t levels = 0;
  int32_t sizes[8] = {};
  bool swapped = false;
  uint8_t head[4] = {};
  int32_t length = 4;
  const int32_t code = TreeFiles::LoadInfo(fileName, nullptr, levels, sizes, swapped, head, length);
  if (code == 0 && length == 4) {
    int32_t version = 0;
    std::memcpy(&version, head, 4);
    if (swapped) version = Bytes::SwappedInt32(version);
    // Negative results mean failure: a negative stored version is unknown.
    return version < 0 ? 0 : version;
  }
  if (code == 0) Strings::Assign(Tree::Error, "the file is too short");
  char line[400] = {};
  Strings::Assign(line, "## ");
  Strings::Concat(line, Tree::Error);
  Strings::Concat(line, ": \"");
  Strings::Concat(line, fileName);
  Strings::Concat(line, "\". ## ");
  TermIO::WriteAlertLine(line);
  if (StimBase::State.ShowAlerts) {
    char message[300] = {};
    Strings::Assign(message, "Error opening \"");
    Strings::Concat(message, fileName);
    Strings::Concat(message, "\"");
    Alert::OK(message);
  }
  return -1;
}

void PgfReadOnly() {
  const auto& state = StimBase::State;
  bool readOnly = state.SetupReadOnly || state.UserActionsDisabled;
  if (!readOnly) {
    IOBase::ByteFile file{};
    readOnly = !IOBase::DoOpen(Setup::Settings.PgfFile, nullptr, IOBase::OpenRead | IOBase::OpenWrite, file);
    if (!readOnly) IOBase::DoClose(file);
  }
  StimBase::State.PoolReadOnly = readOnly;
}

void GetFullPath(Strings::Str name) {
  char full[256] = {};
  IOBase::ExtendFileName(name, full);
  Strings::Assign(name, full);
}

bool SelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, int32_t mode, bool /*flag*/) {
  char title[128] = {};
  Strings::Assign(title, Strings::CStr::Z(mode == 0 ? "Select new " : "Select existing "));
  Strings::Concat(title, prompt);
  char pattern[32] = {};
  Strings::Assign(pattern, "*");
  Strings::Concat(pattern, extension);
  return FileSelect::Select(path, pattern, mode == 0 ? FileSelect::kSave : FileSelect::kOpen, title);
}

void ModuleInit() {}

}  // namespace FileIO
