// What the batch-link fuzz targets share: a receiver link on batch files in
// the fuzz folder, with the configured folders inside it and the link's
// clock standing still.
#pragma once

#include <string>

#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"

namespace FuzzBatch {

inline double Clock() { return 1000.0; }

inline std::string In() { return FuzzSupport::Folder() + "/Q9Batch.In"; }
inline std::string Out() { return FuzzSupport::Folder() + "/Q9Batch.Out"; }

// The configuration of a bidirectional receiver whose folders all lie in
// the fuzz folder.
inline void Configure() {
  auto& s = Setup::Settings;
  const std::string f = FuzzSupport::Folder() + "/";
  Strings::AssignStd(s.DataFile, f + "data/Fuzz.dat");
  Strings::AssignStd(s.PgfFile, f + "pool/Fuzz.pgf");
  Strings::AssignStd(s.ProtocolFile, f + "pool/Fuzz.pro");
  Strings::AssignStd(s.OnlineFile, f + "pool/Fuzz.onl");
  Strings::AssignStd(s.CommonPath, f + "common/");
  Strings::AssignStd(s.BatchCommPath, f);
  s.BatchCommKind = 1;
  s.BatchCommPolling = false;
  s.BatchCommAddresses = 0;
  s.BatchCommTarget = 0;
  s.BatchCommSync = true;
  StimBase::State.RemoteActive = true;
  std::error_code ec;
  for (const char* sub : {"data", "pool", "common"}) std::filesystem::create_directories(f + sub, ec);
}

// Starts the receiver on the bytes of an in-file; FALSE when the link did
// not start (a bad header at start-up).
inline bool StartOn(const std::string& inFile) {
  BatchComm::ModuleInit();
  BatchComm::InitModule();
  BatchComm::SetClock(&Clock);
  BatchComm::WriteToTermIO = false;
  std::ofstream(In(), std::ios::binary | std::ios::trunc) << inFile;
  Strings::AssignStd(BatchComm::InFile, In());
  Strings::AssignStd(BatchComm::OutFile, Out());
  return BatchComm::Startup(false, false, 1, 0);
}

}  // namespace FuzzBatch
