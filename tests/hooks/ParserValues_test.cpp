// ParserValues: with an empty table the equation parser still answers every
// name it knows, as for a program without those values: no amplifier
// parameter, no analysis result, no trace, no trace buffer, no trace list.
#include "hooks/ParserValues.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Setup.h"
#include "display/oscilloscope/OsciDialog.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "protocols/ProtMacros.h"
#include "tests/records/SweepTree.h"

namespace {

class ParserValuesHooks : public testing::Test {
 protected:
  void SetUp() override {
    ParserProcs::ModuleInit();
    ParserProcs::InitExtensionArgs(args);
    shownTraces = Setup::Settings.ShownTraces;
    Setup::Settings.ShownTraces = 3;
    onlineResults = Setup::Settings.OnlineResults;
    Setup::Settings.OnlineResults = 3;
    OsciDialog::ClearTraceList();
    OsciDialog::SetTraceListEntry(1, "Imon");
  }
  void TearDown() override {
    ProtMacros::InstallParserValues();
    OsciDialog::ClearTraceList();
    Setup::Settings.ShownTraces = shownTraces;
    Setup::Settings.OnlineResults = onlineResults;
  }
  std::string Eval(const std::string& text, double& value) {
    char error[120] = "";
    int32_t position = 0;
    Parser::StringToReal(Strings::CStr::Of(text), value, error, position, ParserProcs::ParserExtension, &args);
    return error;
  }

  ParserExtensionArgs args{};
  int16_t shownTraces = 0;
  decltype(Setup::Settings.OnlineResults) onlineResults{};
};

// A trace named by its trace list entry: the name and the samples come
// through the table from the oscilloscope.
TEST_F(ParserValuesHooks, TraceListNamesReachTheParserThroughTheTable) {
  sweeptree::DataTree data("ParserValues.KD");
  ASSERT_TRUE(data.Ready());
  SweepRecord* sweep = data.AddSweep();
  TraceRecord* trace = data.AddTrace(sweep, 1);
  ASSERT_NE(trace, nullptr);
  const float samples[3] = {1.5f, 2.5f, 3.5f};
  ASSERT_NE(data.Hold(trace, samples), nullptr);
  args.traceMode = true;
  args.traceContext = sweep;
  args.index = 1;
  double value = 0;
  EXPECT_EQ(Eval("tr[Imon]", value), "");
  EXPECT_EQ(value, 2.5);
}

TEST_F(ParserValuesHooks, EmptyTableGivesTheAnswersOfAProgramWithoutTheValues) {
  ParserValues::SetProcs({});
  double value = -1;
  EXPECT_EQ(Eval("p[1]", value), "Incorrect function index");
  EXPECT_EQ(Eval("f[1]", value), "");
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Eval("icon[Amplifier_VHold]", value), "Incorrect function index");
  int sweep = 0;
  args.traceMode = true;
  args.traceContext = &sweep;
  EXPECT_EQ(Eval("tr[1]", value), "Trace-1 not found");
  EXPECT_EQ(Eval("tb[1]", value), "Buffer-1 not found");
  EXPECT_NE(Eval("tr[Imon]", value), "Trace-1 not found");
  char error[80] = "";
  char name[40] = "left";
  ParserValues::OsciDialog::GetTraceListEntry(1, name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(ParserValues::OnlineFit::ComputeTraceEquation(nullptr, 0, 1, 1, 0, nullptr, "1", nullptr, error), 0);
  ParserValues::ModuleInit();
}

}  // namespace
