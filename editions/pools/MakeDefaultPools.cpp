// make_default_pools FOLDER: writes the first start's ready-made template
// pools (DefaultPools: DefPgf_Single.pgf, DefPgf_Multi.pgf, DefPgf_Sivr.pgf)
// and analyses (DefaultAnalyses: DefAnal_Single.onl, DefAnal_Multi.onl,
// DefAnal_Sivr.onl) into FOLDER with the trees' own writers. The project's
// Setup_Protocols holds the delivered files; run it there after changing
// what they hold:
//   build/test/bin/make_default_pools Setup_Protocols
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/OnlineBase.h"
#include "analysis/editor/DefaultAnalyses.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "stimulus/DefaultPools.h"
#include "stimulus/PgfPool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_pools FOLDER\n");
    return 2;
  }
  PgfPool::ModuleInit();
  // The program's state as it starts (the pool's sample limit); the files
  // carry no program version of their own.
  StimBase::InitModule();
  Strings::Clear(StimBase::TextVersion);
  const std::string folder = std::filesystem::absolute(argv[1]).string();
  int status = 0;
  const auto written = [&](const std::string& file, bool ok) {
    if (!ok) {
      std::fprintf(stderr, "make_default_pools: %s not written\n", file.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
  };
  for (DefaultPools::Kind kind : DefaultPools::kKinds) {
    const std::string pool = folder + "/" + DefaultPools::FileName(kind);
    Strings::AssignStd(Setup::Settings.PgfFile, pool);
    written(pool, DefaultPools::Make(kind) && PgfPool::Save());
    const std::string analysis = folder + "/" + DefaultAnalyses::FileName(kind);
    written(analysis, DefaultAnalyses::Make() &&
                          TreeFiles::Store(Strings::CStr::Of(analysis), nullptr, OnlineBase::OnlinePool, true) == 0);
  }
  PgfPool::Shutdown();
  if (OnlineBase::MasterPool != nullptr) Tree::Shutdown(OnlineBase::MasterPool);
  return status;
}
