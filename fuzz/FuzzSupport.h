// What the fuzz targets share: a private folder for the files a loader
// reads, the quiet set-up of the program's reporting, and a reader of the
// parameters a target takes from the front of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace FuzzSupport {

// The folder of this process (made at the first call, removed at exit); it
// is also the file layer's current directory.
inline const std::string& Folder() {
  // Kept for the whole run (never destroyed), so that the exit handler that
  // removes the folder still finds its name.
  static const std::string* folder = [] {
    std::error_code ec;
    const std::filesystem::path p =
        std::filesystem::temp_directory_path(ec) / ("torvane_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p, ec);
    auto* name = new std::string(p.string());
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(Folder(), e);
    });
    return name;
  }();
  return *folder;
}

// Sets up the file layer in the folder and keeps reports quiet. The
// process's own current folder stays where it was (libFuzzer writes its job
// logs there); the file layer completes names with its folder itself.
inline void Start() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  IOBase::Initialize();
  IOBase::SetDirectory(Strings::CStr::Of(Folder() + "/"));
  if (!here.empty()) std::filesystem::current_path(here, ec);
}

// Forgets what the program reported for the last input (the records are
// bounded, but a target should not carry them from one input to the next).
inline void Forget() {
  Alert::ClearMessages();
  Alert::ClearQuestions();
  Alert::QueueAnswers({});
}

// Writes bytes as a file of the folder; true when it was written whole.
inline bool WriteFile(const char* name, const uint8_t* data, size_t size) {
  std::ofstream out(Folder() + "/" + name, std::ios::binary | std::ios::trunc);
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Removes the folder's files of that name with any extension (what an
// earlier input left beside the file a loader reads).
inline void RemoveStem(const char* stem) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
    if (entry.path().stem() == stem) std::filesystem::remove(entry.path(), ec);
  }
}

// Takes parameters from the front of an input; past its end every value is 0.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
};

}  // namespace FuzzSupport
