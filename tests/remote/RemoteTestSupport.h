// Test helpers of the remote-control tests: a temporary batch folder, a
// virtual clock for the link, raw block images as a partner writes them,
// and the Notebook lines written meanwhile.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "remote/BatchComm.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace RemoteTest {

inline double& VirtualTime() {
  static double t = 0.0;
  return t;
}
inline double VirtualClock() { return VirtualTime(); }

// A fresh folder below the system's temporary folder, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "remoteXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path = ::mkdtemp(buffer.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return (path / name).string(); }
};

inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& file, const std::string& bytes, std::streamoff at = 0, bool keep = false) {
  if (!keep) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return;
  }
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(at);
  out << bytes;
}

// The bytes of a block: header, lines (LF line ends), and four zero bytes
// when the link has several connections.
inline std::string Block(char sign, int32_t signature, const std::vector<std::string>& lines, bool multi) {
  char digits[16] = {};
  std::snprintf(digits, sizeof digits, "%08d", signature < 0 ? -signature : signature);
  std::string b = std::string(1, sign) + digits + "\n";
  for (const auto& l : lines) b += l + "\n";
  if (multi) b += std::string(4, '\0');
  return b;
}

inline bool NotebookHas(const std::string& text) {
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace RemoteTest
