// Readers of written export files for the tests: whole files, lines,
// separated fields, the waves of an Igor text file, a shell command's output
// (the converters that read PDF and image files), and a python3 with the
// readers other programs use (the tests skip when it is missing).
#pragma once

#include <cstdio>
#include <cstdlib>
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

}  // namespace exporttest
