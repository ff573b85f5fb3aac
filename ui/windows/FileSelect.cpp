// FileSelect: see FileSelect.h.
#include "ui/windows/FileSelect.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/KdrlTypes.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/Alert.h"

namespace FileSelect {

ChooserRecord gOpenCallbackData;
ChooserRecord gSaveCallbackData;
ChooserRecord gChooCallbackData;
bool DisplayAllSearch = true;
bool DisplayAllTypes = false;
bool gDialogsModal = true;

namespace {

constexpr int32_t kPathLimit = 255;  // characters of a chosen path

// TRUE while a chooser is open (a second Select then chooses nothing).
bool gChooserOpen = false;

// A path as a full path: one not starting with '/' lies in the default
// folder (the chooser answers full paths, so that a later change of the
// default folder cannot move the caller's file elsewhere).
std::string Absolute(std::string path) {
  if (path.empty() || path.front() == IOBase::DirCharacter) return path;
  return Strings::ToStd(IOBase::DefaultDir) + path;
}

bool IsFolder(Strings::CStr path) {
  if (Strings::Length(path) == 0) return false;
  std::error_code ec;
  return std::filesystem::is_directory(IOBase::HostPath(path), ec);
}

// The folder the chooser starts in: `path`, else the folder part of
// `name`; "" (the chooser's own choice) when there is none or it is not an
// existing folder. Host form.
std::string DefaultLocation(const ChooserRecord& rec) {
  char folder[256] = {};
  if (rec.path[0] != 0) {
    Strings::Assign(folder, rec.path);
  } else {
    IOBase::ExtractPath(rec.name, folder);
  }
  const std::string full = Absolute(folder);
  if (!IsFolder(Strings::CStr::Of(full))) return std::string();
  return IOBase::HostPath(Strings::CStr::Of(full));
}

// The free space of the volume that holds `path`, as the chooser's
// message; "" when it cannot be examined.
std::string FreeSpaceMessage(Strings::CStr path) {
  double bytes = 0.0;
  if (Strings::Length(path) == 0 || !IOFiles::FreeSpace(bytes, path)) return std::string();
  char text[40];
  DecodeFreeSpace(bytes, text);
  return Strings::ToStd(text);
}

// Stores the chooser's answer (a UTF-8 host path) in the record: the folder
// with its '/' in `path`, the name in `name` (empty for the folder
// chooser). `selected` stays FALSE when the answer does not fit or a save
// target is not a folder.
void ExtractStrings(ChooserRecord& rec, ToolkitDialogs::ChooseMode mode, const std::string& utf8Path) {
  const std::string chosen = Absolute(MacRoman::FromUtf8(utf8Path));
  if (chosen.empty()) return;
  std::string folder;
  std::string name;
  if (mode == ToolkitDialogs::ChooseMode::Folder) {
    folder = chosen;
    if (folder.back() != IOBase::DirCharacter) folder.push_back(IOBase::DirCharacter);
  } else {
    const size_t cut = chosen.rfind(IOBase::DirCharacter);
    if (cut == std::string::npos) return;
    folder = chosen.substr(0, cut + 1);
    name = chosen.substr(cut + 1);
  }
  // The result is stored as path + name in a variable of 256 bytes: a
  // longer one is no choice (never a silently cut file name).
  if (static_cast<int32_t>(folder.size()) > kPathLimit ||
      static_cast<int32_t>(folder.size() + name.size()) > kPathLimit)
    return;
  if (mode == ToolkitDialogs::ChooseMode::Save && !IsFolder(Strings::CStr::Of(folder))) return;
  Strings::AssignStd(rec.path, folder);
  Strings::AssignStd(rec.name, name);
  rec.selected = true;
}

void RunChooser(ChooserRecord& rec, ToolkitDialogs::ChooseMode mode) {
  rec.selected = false;
  if (gChooserOpen) return;
  ToolkitDialogs::ChooseRequest request;
  request.mode = mode;
  request.title = rec.prompt;
  switch (mode) {
    case ToolkitDialogs::ChooseMode::Open:
      request.pattern = DisplayAllSearch ? std::string() : std::string(rec.filter);
      break;
    case ToolkitDialogs::ChooseMode::Save: {
      // A bare name with folders in it: split at its last '/'.
      if (rec.path[0] == 0) {
        const std::string name = rec.name;
        const size_t cut = name.rfind(IOBase::DirCharacter);
        if (cut != std::string::npos && cut + 1 < name.size()) {
          Strings::AssignStd(rec.path, name.substr(0, cut + 1));
          Strings::AssignStd(rec.name, name.substr(cut + 1));
        }
      }
      request.message = FreeSpaceMessage(rec.path);
      request.name = MacRoman::ToUtf8(rec.name);
      break;
    }
    case ToolkitDialogs::ChooseMode::Folder:
      request.message = FreeSpaceMessage(rec.path);
      break;
  }
  request.folder = DefaultLocation(rec);
  gChooserOpen = true;
  std::string answer;
  // An unattended run has nobody to choose a file: the chooser is cancelled,
  // as its questions take their default answers.
  const ToolkitTypes::Status status =
      Alert::Unattended ? ToolkitTypes::userCanceledErr : ToolkitDialogs::ChooseFile(request, answer);
  gChooserOpen = false;
  if (status == ToolkitTypes::noErr) {
    ExtractStrings(rec, mode, answer);
  } else if (status != ToolkitTypes::userCanceledErr) {
    rec.error = status;
  }
}

}  // namespace

bool Select(Strings::Str fileName, Strings::CStr pattern, int32_t mode, Strings::CStr prompt) {
  const int32_t savedShape = Mouse::GetCursorShape();
  MacEnv::HideLogo();
  Mouse::SetArrowCursor();
  char savedDir[IOBase::PathCapacity];
  Strings::Assign(savedDir, IOBase::DefaultDir);

  DisplayAllSearch = Strings::Equal(pattern, "*") || Strings::Equal(pattern, "*.*");

  ToolkitDialogs::ChooseMode chooseMode = ToolkitDialogs::ChooseMode::Folder;
  ChooserRecord* rec = &gChooCallbackData;
  if ((mode & kOpen) != 0) {
    chooseMode = ToolkitDialogs::ChooseMode::Open;
    rec = &gOpenCallbackData;
  } else if ((mode & kSave) != 0) {
    chooseMode = ToolkitDialogs::ChooseMode::Save;
    rec = &gSaveCallbackData;
  }
  Strings::Clear(rec->path);
  Strings::Clear(rec->name);
  IOBase::ExtractPathAndName(fileName, rec->path, rec->name);
  Strings::Assign(rec->filter, pattern);
  Strings::Assign(rec->prompt, prompt);
  rec->error = 0;
  rec->selected = false;

  RunChooser(*rec, chooseMode);

  if (rec->selected) {
    Strings::Assign(fileName, rec->path);
    Strings::Concat(fileName, rec->name);
  }
  if (rec->selected && (mode & kSetDefault) != 0) {
    IOBase::Result = IOBase::SetDirectory(rec->path);
  } else {
    IOBase::Result = IOBase::SetDirectory(savedDir);
  }
  if (!rec->selected && rec->error != 0) {
    char message[80];
    Strings::Assign(message, "FileSelector error: ");
    Decode::Integer(rec->error, message, 0);
    Alert::OK(message);
  }
  Mouse::SetCursorShape(savedShape);
  return rec->selected;
}

bool FindMatch(const char* name, int32_t nameLength, const char* pattern, int32_t patternLength,
               bool caseSensitive) {
  if (name == nullptr || pattern == nullptr || nameLength <= 0 || patternLength <= 0) return false;
  // The chooser's own rule, so that what it lists and what this answers agree.
  return ToolkitDialogs::MatchName(std::string_view(name, static_cast<size_t>(nameLength)),
                                   std::string_view(pattern, static_cast<size_t>(patternLength)), caseSensitive);
}

bool Matches(Strings::CStr name, Strings::CStr pattern) {
  return FindMatch(name.p, Strings::Length(name), pattern.p, Strings::Length(pattern), false);
}

void DecodeFreeSpace(double bytes, Strings::Str text) {
  Strings::Clear(text);
  if (bytes < 1000.0) {
    Decode::Integer(LongMath::ToInt32Sat(bytes), text, 0);
    Strings::Concat(text, " B");
  } else {
    // "  1.50k" -> "  1.50 kB": the prefix letter (or blank) moves one place
    // right behind a blank.
    char field[16] = {};
    Decode::Engineering(bytes, field, 6);
    std::string s = field;
    if (s.size() >= 6) {
      const char prefix = s[5];
      s.resize(5);
      s.push_back(' ');
      s.push_back(prefix);
    }
    s.push_back('B');
    Strings::AssignStd(text, s);
  }
  Strings::Concat(text, " free");
}

void Initialize() {
  DisplayAllSearch = true;
  DisplayAllTypes = false;
  gDialogsModal = true;
  gChooserOpen = false;
}

void Shutdown() { gChooserOpen = false; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Alert::ModuleInit();
  Decode::ModuleInit();
  KdrlTypes::ModuleInit();
  IOBase::ModuleInit();
  IOFiles::ModuleInit();
  MacEnv::ModuleInit();
  Mouse::ModuleInit();
  Strings::ModuleInit();
  ScrapUtil::ModuleInit();
}

}  // namespace FileSelect
