// Helpers shared by the driver tests: a temporary folder, file reading and
// a check that an HTML text is well-formed (every opened tag closed, in
// order).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace Mdk88Test {

inline std::string TempPath(const std::string& name) {
  static std::string folder;
  if (folder.empty()) {
    char pattern[] = "/tmp/mdk88testXXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made != nullptr ? made : "/tmp";
  }
  return folder + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when well-formed; else what went wrong. Returns the number of
// element pairs through `pairs`.
inline std::string CheckHtml(const std::string& html, int* pairs = nullptr) {
  std::vector<std::string> open;
  int count = 0;
  for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    const size_t end = html.find('>', i);
    if (end == std::string::npos) return "unterminated tag at " + std::to_string(i);
    std::string tag = html.substr(i + 1, end - i - 1);
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.erase(0, 1);
    tag = tag.substr(0, tag.find(' '));
    if (closing) {
      if (open.empty() || open.back() != tag) {
        return "</" + tag + "> at " + std::to_string(i) + " closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
      }
      open.pop_back();
      ++count;
    } else {
      // A row directly in a table opens the table's body: its start tag
      // may be left out in HTML, its end tag then closes it.
      if (tag == "tr" && !open.empty() && open.back() == "table") open.push_back("tbody");
      open.push_back(tag);
    }
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  if (pairs != nullptr) *pairs = count;
  return "";
}

}  // namespace Mdk88Test
