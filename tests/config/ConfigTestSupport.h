// Shared fixture of the configuration tests: the dialog framework on the
// headless screen, the amplifier-only acquisition edition "Amvero", a
// settings file in this process's own temporary folder, and helpers that
// write, edit and read settings files as lines.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/Alert.h"

namespace configtest {

using Lines = std::vector<std::string>;

inline Lines ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Lines lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline void WriteLines(const std::string& path, const Lines& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

// The check sum of the lines, computed here from the rule: every line that
// does not begin with "CRC" adds its bytes as 32-bit little-endian words,
// a rest of 1..3 bytes adds b0, b0 + 256 b1 or b0 + 256 b1 + b2.
inline uint32_t LineSum(const Lines& lines) {
  uint32_t sum = 0;
  for (const auto& l : lines) {
    if (l.rfind("CRC", 0) == 0) continue;
    const auto* b = reinterpret_cast<const unsigned char*>(l.data());
    const size_t n = l.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) sum += b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint32_t(b[i + 3]) << 24);
    const size_t rest = n - i;
    if (rest == 1) sum += b[i];
    if (rest == 2) sum += b[i] | (b[i + 1] << 8);
    if (rest == 3) sum += (b[i] | (b[i + 1] << 8)) + b[i + 2];
  }
  return sum;
}

// Replaces the "CRC" line by the sum of the other lines.
inline void FixCRC(Lines& lines) {
  for (auto& l : lines)
    if (l.rfind("CRC ", 0) == 0) l = "CRC " + std::to_string(LineSum(lines));
}

// The first line where the two differ, for a readable failure.
inline void ExpectSameLines(const Lines& a, const Lines& b) {
  EXPECT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      ADD_FAILURE() << "line " << i << ": \"" << a[i] << "\" != \"" << b[i] << "\"";
      return;
    }
  }
}

inline int FindKey(const Lines& lines, const std::string& key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(key + " ", 0) == 0) return static_cast<int>(i);
  return -1;
}

inline void SetLine(Lines& lines, const std::string& key, const std::string& value) {
  const int i = FindKey(lines, key);
  ASSERT_GE(i, 0) << key;
  lines[i] = key + " " + value;
}

inline void DropLine(Lines& lines, const std::string& key) {
  const int i = FindKey(lines, key);
  ASSERT_GE(i, 0) << key;
  lines.erase(lines.begin() + i);
}

inline bool NotebookHas(const std::string& text) {
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

inline bool AlertHas(const std::string& text) {
  for (const auto& m : Alert::Messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

class ConfigFixture : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    folder = frametest::TempFolder();
    Strings::AssignStd(IOBase::DefaultDir, folder);
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    Strings::Assign(StimBase::ProgramName, "Amvero");
    Strings::Assign(StimBase::TextVersion, "v1.0 test");
    StimBase::State.GlpMode = false;
    StimBase::State.SetupReadOnly = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    settingsPath = folder + "Amvero.set";
    Strings::AssignStd(StimBase::SettingsFile, settingsPath);
    std::remove((folder + "StoreDef.On").c_str());
    SetupProcs::InitVariables();  // as at a start: nothing loaded, nothing left unread
    SetupProcs::InitSettings(false);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }

  void TearDown() override {
    std::remove((folder + "StoreDef.On").c_str());
    StimBase::ProgramKind = 0;
    StimBase::AmplOnly = true;
    FrameworkFixture::TearDown();
  }

  // Writes Setup::Settings into the file with SetupFile::Save.
  bool SaveTo(const std::string& path) {
    IOBase::ByteFile file;
    if (!IOBytes::Open(Strings::CStr::Of(path), nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate, file))
      return false;
    const bool ok = SetupFile::Save(file);
    EXPECT_TRUE(IOBytes::Close(file));
    return ok;
  }

  // SetupFile::Read of the file; reset receives the reset flag.
  bool LoadFrom(const std::string& path, bool* resetOut = nullptr) {
    IOBase::ByteFile file;
    if (!IOBytes::Open(Strings::CStr::Of(path), nullptr, IOBase::OpenRead, file)) return false;
    bool reset = false;
    const bool ok = SetupFile::Read(Strings::CStr::Of(path), file, reset);
    EXPECT_TRUE(IOBytes::Close(file));
    if (resetOut != nullptr) *resetOut = reset;
    return ok;
  }

  Lines WrittenDefaults() {
    EXPECT_TRUE(SaveTo(settingsPath));
    return ReadLines(settingsPath);
  }

  std::string folder;
  std::string settingsPath;
};

}  // namespace configtest
