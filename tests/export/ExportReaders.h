// Readers of written export files for the tests: whole files, lines,
// separated fields, the waves of an Igor text file, a shell command's output
// (the converters that read PDF and image files), the double matrices of a
// MATLAB level-5 file, and a python3 with the readers other programs use
// (the tests skip when it is missing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace exporttest {

// What a shell command prints on its standard output (empty when it does
// not start).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The fields of a line between the separators.
inline std::vector<std::string> SplitFields(const std::string& line, const std::string& sep = ", ") {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t s; (s = line.find(sep, at)) != std::string::npos; at = s + sep.size()) {
    out.push_back(line.substr(at, s - at));
  }
  out.push_back(line.substr(at));
  return out;
}

// The waves of an Igor text file: name -> samples (between "BEGIN" and
// "END"), and name -> the x start and step of its "X SetScale/P x" line.
inline std::map<std::string, std::vector<double>> IgorTextWaves(
    const std::vector<std::string>& lines, std::map<std::string, std::pair<double, double>>& scales) {
  std::map<std::string, std::vector<double>> waves;
  std::string open;
  bool data = false;
  for (const std::string& line : lines) {
    if (line.rfind("WAVES ", 0) == 0) {
      open = line.substr(line.find_last_of(' ') + 1);
    } else if (line == "BEGIN") {
      data = true;
    } else if (line == "END") {
      data = false;
    } else if (data) {
      waves[open].push_back(std::stod(line));
    } else if (line.rfind("X SetScale/P x,", 0) == 0) {
      const std::vector<std::string> f = SplitFields(line.substr(15), ",");
      if (f.size() == 4u) scales[f[3].substr(f[3].find_first_not_of(' '))] = {std::stod(f[0]), std::stod(f[1])};
    }
  }
  return waves;
}

// A python3 that imports the modules, or empty.
inline std::string PythonWith(const std::string& modules) {
  for (const char* candidate : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(candidate) + " -c 'import " + modules + "' >/dev/null 2>&1").c_str()) == 0) {
      return candidate;
    }
  }
  return {};
}

// Writes the script to scriptPath and runs it with the arguments; its exit
// code.
inline int RunPythonScript(const std::string& python, const std::string& scriptPath, const std::string& script,
                           const std::string& args) {
  std::ofstream(scriptPath) << script;
  return std::system((python + " " + scriptPath + " " + args).c_str());
}

// One real double matrix of a MAT file: its dimensions and its values,
// column after column.
struct MatMatrix {
  int32_t rows = 0, columns = 0;
  std::vector<double> values;
  double At(int32_t row, int32_t column) const { return values[static_cast<size_t>(column * rows + row)]; }
};

// The real double matrices of a MATLAB level-5 file in the machine's byte
// order, by name, decoded after the format's description: a 128-byte
// header, then data elements of an 8-byte tag (type, byte count) and their
// bytes padded to 8; a matrix element (type 14) holds the array flags (its
// class in the low byte, 6 for double), the dimensions, the name (in the
// 4-byte small form when it is that short) and the real values (type 9,
// doubles). Anything else is passed over; a malformed file gives what was
// read before it.
inline std::map<std::string, MatMatrix> MatDoubles(const std::string& bytes) {
  std::map<std::string, MatMatrix> out;
  auto u32 = [&bytes](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // A sub-element at `at` inside [.., end): its type, data and the next one.
  struct Element {
    uint32_t type = 0;
    size_t data = 0, size = 0, next = 0;
  };
  auto element = [&](size_t at, size_t end, Element& e) {
    if (at + 8 > end) return false;
    const uint32_t first = u32(at);
    if ((first >> 16) != 0) {  // small form: size in the upper, type in the lower 16 bits
      e.type = first & 0xFFFF;
      e.size = first >> 16;
      e.data = at + 4;
      e.next = at + 8;
    } else {
      e.type = first;
      e.size = u32(at + 4);
      e.data = at + 8;
      e.next = e.data + (e.size + 7) / 8 * 8;
    }
    return e.data + e.size <= end;
  };
  size_t at = 128;
  Element top;
  while (at < bytes.size() && element(at, bytes.size(), top)) {
    at = top.next;
    if (top.type != 14) continue;
    const size_t end = top.data + top.size;
    Element flags, dims, name, real;
    if (!element(top.data, end, flags) || !element(flags.next, end, dims) || !element(dims.next, end, name) ||
        !element(name.next, end, real)) {
      continue;
    }
    if (flags.size < 4 || (u32(flags.data) & 0xFF) != 6 || dims.size != 8 || real.type != 9) continue;
    MatMatrix m;
    m.rows = static_cast<int32_t>(u32(dims.data));
    m.columns = static_cast<int32_t>(u32(dims.data + 4));
    const size_t count = static_cast<size_t>(m.rows) * static_cast<size_t>(m.columns);
    if (real.size != 8 * count) continue;
    m.values.resize(count);
    if (count > 0) std::memcpy(m.values.data(), bytes.data() + real.data, 8 * count);
    out[bytes.substr(name.data, name.size)] = std::move(m);
  }
  return out;
}

}  // namespace exporttest
