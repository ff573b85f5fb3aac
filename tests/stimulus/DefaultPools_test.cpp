// The template pools the build delivers for a first start
// (Setup_Protocols/DefPgf_*.pgf) are the ones DefaultPools makes, written
// by the pool's own writer as make_default_pools writes them: a change of
// their content or of the pool file's form shows here until the files are
// written again.
#include "stimulus/DefaultPools.h"

#include <fstream>
#include <iterator>
#include <string>

#include "tests/stimulus/StimTestSupport.h"

namespace {

class DefaultPoolsTest : public StimTest {};

TEST_F(DefaultPoolsTest, TheDeliveredFilesAreWhatTheWriterMakes) {
  // As make_default_pools writes them: the program's starting sample limit,
  // no version text.
  StimBase::State.MaxSamplePoints = 500000;
  Strings::Clear(StimBase::TextVersion);
  for (DefaultPools::Kind kind : DefaultPools::kKinds) {
    const std::string name = DefaultPools::FileName(kind);
    SCOPED_TRACE(name);
    ASSERT_TRUE(DefaultPools::Make(kind));
    Strings::AssignStd(Setup::Settings.PgfFile, P(name));
    ASSERT_TRUE(PgfPool::Save());
    std::ifstream made(P(name), std::ios::binary), delivered(std::string(DELIVERED_POOLS) + "/" + name, std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(made)), {}), b((std::istreambuf_iterator<char>(delivered)), {});
    ASSERT_FALSE(b.empty()) << "not delivered";
    EXPECT_TRUE(a == b) << "differs from what make_default_pools writes now: run it on Setup_Protocols";
  }
}

}  // namespace
