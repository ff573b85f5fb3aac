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

#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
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

// The program's file link in `folder` (made here) as the rig tests run it:
// the link afresh on the virtual clock at 10:00 on 4 March 2026, one
// connection, not polling, remote control on, the partner's input file
// empty. FALSE when the link did not start.
inline bool StartBatchLink(const std::string& folder) {
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  BatchComm::SetClock(&VirtualClock);
  VirtualTime() = RealTime::FromDate("2026/03/04 10:00:00");
  std::filesystem::create_directories(folder);
  auto& s = Setup::Settings;
  Strings::AssignStd(s.BatchCommPath, folder + "/");
  s.BatchCommKind = 1;
  s.BatchCommPolling = false;
  s.BatchCommAddresses = 0;
  StimBase::State.RemoteActive = true;
  WriteBytes(folder + "/Q9Batch.In", "");
  return TvnComm::Startup();
}
// The link closed and its clock given back.
inline void StopBatchLink() {
  TvnComm::Close();
  TvnComm::InitModules();
  BatchComm::SetClock(nullptr);
}

// A running polling link in a temporary folder, with the settings of a
// synchronising link of the given kind (1 receiver, 2 sender): messages
// that the program sends wait on the connections' pending stacks, where a
// test reads them. Everything is put back at the end.
struct PollingLink {
  TempFolder dir;
  int8_t kind;
  uint8_t addresses;
  bool sync, polling;
  std::string inFile;
  int32_t signature = 0;
  PollingLink(int8_t linkKind = 1, int32_t connections = 1) {
    auto& s = Setup::Settings;
    kind = s.BatchCommKind;
    addresses = s.BatchCommAddresses;
    sync = s.BatchCommSync;
    polling = s.BatchCommPolling;
    s.BatchCommKind = linkKind;
    s.BatchCommAddresses = static_cast<uint8_t>(connections - 1);
    s.BatchCommSync = true;
    s.BatchCommPolling = true;
    BatchComm::ModuleInit();
    BatchComm::InitModule();
    const bool sender = linkKind == 2;
    WriteBytes(dir.File(sender ? "Q9Batch.Out" : "Q9Batch.In"), "");
    WriteBytes(dir.File(sender ? "Q9Batch.In" : "Q9Batch.Out"), "");
    inFile = dir.File(sender ? "Q9Batch.Out" : "Q9Batch.In");
    Strings::AssignStd(BatchComm::InFile, dir.File(sender ? "Q9Batch.Out" : "Q9Batch.In"));
    Strings::AssignStd(BatchComm::OutFile, dir.File(sender ? "Q9Batch.In" : "Q9Batch.Out"));
    EXPECT_TRUE(BatchComm::Startup(sender, true, connections, 0));
  }
  ~PollingLink() {
    BatchComm::InitModule();
    auto& s = Setup::Settings;
    s.BatchCommKind = kind;
    s.BatchCommAddresses = addresses;
    s.BatchCommSync = sync;
    s.BatchCommPolling = polling;
  }
  // A block of command lines from the partner, handled by the program's
  // command dispatcher when it next looks at the link. The answer block
  // takes the messages waiting on the pending stack along.
  void PartnerSends(const std::vector<std::string>& lines) {
    signature += 2;
    WriteBytes(inFile, Block('+', signature, lines, false));
    BatchComm::NextReadTime = 0.0;
    (void)TvnComm::Process();
  }
  std::vector<std::string> Pending(int32_t connection) const {
    std::vector<std::string> lines;
    for (int32_t n = 0; n < BatchComm::PendingIndex[connection]; ++n)
      lines.push_back(BatchComm::PendingEntry(connection, n));
    return lines;
  }
};

}  // namespace RemoteTest
