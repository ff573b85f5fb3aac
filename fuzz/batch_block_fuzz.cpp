// One block of command lines through one pass of the batch link with the
// program's dispatcher: the first input byte switches GLP operation on
// (odd) or off, the rest are the block's lines behind a good header. The
// configured folders lie in the fuzz folder with a small fixture tree. A
// block of one command line answered with an error word leaves the files
// of that tree and the configuration byte-identical (but for the path that
// a failed open leaves completed, as the open commands document).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/FuzzBatch.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "shell/ControlDialog.h"

namespace {

bool glp = false;
bool IsGlp() { return glp; }
bool NoLogin(Strings::CStr, Strings::CStr) { return false; }
void Nothing() {}

std::map<std::string, std::string> FixtureFiles() {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const char* sub : {"data", "pool", "common"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(FuzzSupport::Folder() + "/" + sub, ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      files[e.path().string()] = s.str();
    }
  }
  return files;
}

std::string ReadOut() {
  std::ifstream in(FuzzBatch::Out(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  ControlDialog::ModuleInit();
  TvnComm::ModuleInit();
  TvnComm::SetLoginProcs(&IsGlp, &NoLogin);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  FuzzSupport::Input input{data, size};
  glp = (input.Byte() & 1) != 0;
  FuzzBatch::Configure();
  StimBase::State.LoginRequired = false;
  std::ofstream(FuzzSupport::Folder() + "/data/Fixture.txt", std::ios::binary | std::ios::trunc) << "fixture";
  std::ofstream(FuzzSupport::Folder() + "/pool/Fixture.pgf", std::ios::binary | std::ios::trunc) << "pool";
  TvnComm::InitModules();
  TvnComm::SetLoginProcs(&IsGlp, &NoLogin);
  if (!FuzzBatch::StartOn("")) return 0;
  const std::string lines(reinterpret_cast<const char*>(input.data), input.size);
  std::ofstream(FuzzBatch::In(), std::ios::binary | std::ios::trunc) << "+00000002\n" << lines;
  const Setup::SettingsRecord before = Setup::Settings;
  const auto treeBefore = FixtureFiles();
  (void)BatchComm::Process(&TvnComm::Process_TvnCommands, &Nothing, &Nothing);
  // One command line: its answer decides.
  const size_t end = lines.find_first_of(std::string("\r\n\0", 3));
  const bool oneLine = end == std::string::npos || lines.find_first_not_of(std::string("\r\n\0", 3), end) == std::string::npos;
  const std::string out = ReadOut();
  const size_t answerStart = out.find('\n') == std::string::npos ? out.size() : out.find('\n') + 1;
  const std::string answer = out.substr(answerStart);
  if (oneLine && answer.rfind("error_", 0) == 0 && answer.rfind("error_open_failed", 0) != 0) {
    if (std::memcmp(&before, &Setup::Settings, sizeof before) != 0) std::abort();
    if (FixtureFiles() != treeBefore) std::abort();
  }
  Setup::Settings = before;
  BatchComm::InitModule();
  TvnCommIO::InitModule();
  return 0;
}
