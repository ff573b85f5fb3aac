// make_default_pools FOLDER: writes the first start's ready-made template
// pools (DefaultPools: DefPgf_Single.pgf, DefPgf_Multi.pgf, DefPgf_Sivr.pgf)
// into FOLDER with the pool's own writer. The project's Setup_Protocols
// holds the delivered files; run it there after changing what they hold:
//   build/test/bin/make_default_pools Setup_Protocols
#include <cstdio>
#include <string>

#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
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
  int status = 0;
  for (DefaultPools::Kind kind : DefaultPools::kKinds) {
    const std::string file = std::string(argv[1]) + "/" + DefaultPools::FileName(kind);
    Strings::AssignStd(Setup::Settings.PgfFile, file);
    if (!DefaultPools::Make(kind) || !PgfPool::Save()) {
      std::fprintf(stderr, "make_default_pools: %s not written\n", file.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
  }
  PgfPool::Shutdown();
  return status;
}
