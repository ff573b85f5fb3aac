// The trace-menu list of dialogs: the shown traces, and with the trace
// buffers a separator and the four buffers, each with the caller's prefix.
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "config/Setup.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using namespace frametest;

class TraceMenuListTest : public AllKindsFixture {
 protected:
  // Copies the texts out of the dialog item, so the checks work on plain strings.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    const auto& list = all.d.record.items[kList]->part.list;
    for (int32_t e = 0; e < list.entryCount; ++e) out.push_back(Strings::ToStd(list.entries[e].text));
    return out;
  }
};

TEST_F(TraceMenuListTest, ShownTracesAndOptionallyTheFourBuffers) {
  const int16_t shown = Setup::Settings.ShownTraces;
  Setup::Settings.ShownTraces = 3;
  for (bool buffers : {false, true}) {
    SCOPED_TRACE(buffers);
    // The list is made anew in each round, so the counts below cover that round's entries alone.
    ModDialogUt::CreateMenuList(all.d.record, kList, "");
    TraceBuffer::AppendTraceMenuList(all.d.record, kList, buffers, "> ");
    const std::vector<std::string> entries = Entries();
    // Three traces, or three traces plus a separator and four buffers.
    ASSERT_EQ(entries.size(), buffers ? 8U : 3U);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].rfind("> ", 0), 0U) << entries[i];
    if (buffers) {
      // The separator carries no prefix. Buffer texts count from 1, so buffer 1 stands at index 4.
      EXPECT_EQ(entries[3], "-");
      for (int32_t b = 1; b <= 4; ++b) EXPECT_EQ(entries[3 + b], "> Buffer " + std::to_string(b));
    }
  }
  Setup::Settings.ShownTraces = shown;
}

}  // namespace
