// ExportCalls in a program holding the whole tree: installed before main,
// the work-line services are the ASCII export's; an empty table writes
// nothing and refuses what would write a file.
#include "hooks/ExportCalls.h"

#include <gtest/gtest.h>

#include "export/ExpASCII.h"
#include "export/Export.h"

namespace {

class ExportCallsHooks : public testing::Test {
 protected:
  void TearDown() override { Export::InstallExportCalls(); }
};

TEST_F(ExportCallsHooks, WorkLineServicesAreTheAsciiExports) {
  struct Case {
    const char* text;
    int32_t width;
    bool quoted;
  };
  for (const Case& c : {Case{"ab", 6, true}, Case{"abcdef", 3, false}, Case{"", 2, false}}) {
    char viaTable[40] = "x", direct[40] = "x";
    ExportCalls::ConcatNDigits(viaTable, Strings::CStr::Z(c.text), c.width, c.quoted);
    ExpASCII::ConcatNDigits(direct, Strings::CStr::Z(c.text), c.width, c.quoted);
    EXPECT_STREQ(viaTable, direct) << c.text;
  }
}

TEST_F(ExportCallsHooks, EmptyTableWritesNothing) {
  ExportCalls::SetProcs({});
  char line[40] = "kept";
  ExportCalls::ConcatNDigits(line, "ab", 6, true);
  ExportCalls::AddFunctionName(line, nullptr);
  EXPECT_STREQ(line, "kept");
  EXPECT_FALSE(ExportCalls::SelectFile("ASCII parameter file", ".asc"));
  EXPECT_FALSE(ExportCalls::WriteScratch());
  int32_t first = -1, count = -1;
  EXPECT_FALSE(ExportCalls::GetDataOffsets(nullptr, nullptr, nullptr, first, count));
  EXPECT_EQ(first, -1);
  ExportCalls::AddWork();
  ExportCalls::CountNotebookLines();
  ExportCalls::PrintGraphs();
  ExportCalls::ModuleInit();
}

}  // namespace
