// The program's names for the expression parser, against stand-in providers.
#include "numerics/equations/ParserProcs.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/LongMath.h"
#include "numerics/equations/Parser.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineRun.h"
#include "display/oscilloscope/OsciDialog.h"
#include "protocols/ProtMacros.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "tests/files/StoredSamples.h"
#include "tests/records/RecordsTestSupport.h"
#include "tests/records/SweepTree.h"

namespace {

std::string AllLines() {
  std::string all;
  for (const auto& line : NotebookCapture::Lines()) all += line.text + "\n";
  return all;
}

bool ItemValue(Strings::CStr descriptor, double& value, Strings::Str error) {
  if (Strings::ToStd(descriptor) == "Amplifier_VHold") {
    value = -0.07;
    return true;
  }
  Strings::Assign(error, " ## Error: source item not found ## ");
  return false;
}

class ParserProcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ParserProcs::ModuleInit();
    ParserProcs::InitExtensionArgs(args);
    for (int v = 0; v < 32; ++v) Setup::Settings.Values[v] = 10 * (v + 1);
    Setup::Settings.OnlineResults = 3;
    Setup::Settings.ShownTraces = 3;
    // The analysis's result matrix holds 4.5 as the result of function 2.
    ASSERT_TRUE(OnlineRun::ReallocateMatrix(Setup::Settings.OnlineSweeps, 3));
    for (int32_t n = 0; n < 3; ++n) OnlineRun::ResultMatrixPtr[n] = LongMath::NaN;
    OnlineRun::ResultMatrixPtr[1] = 4.5;
    Amplifier::ClearParams();
    Amplifier::SetParamValue(0, 1e9);
    Amplifier::SetParamValue(4, -0.05);
    ProtMacros::SetItemValueProc(ItemValue);
    OsciDialog::ClearTraceList();
    OsciDialog::SetTraceListEntry(1, "Imon");
    OsciDialog::SetTraceListEntry(2, "Vmon");
    dataTree = std::make_unique<sweeptree::DataTree>("ParserSweeps.KD");
    ASSERT_TRUE(dataTree->Ready());
    sweep = dataTree->AddSweep();
    for (int k = 0; k < 2; ++k) {
      const float values[3] = {1.0f + k, 2.0f + k, 3.0f + k};
      traces[k] = dataTree->AddTrace(sweep, k + 1);
      ASSERT_NE(traces[k], nullptr);
      samples[k] = dataTree->Hold(traces[k], values);
      ASSERT_NE(samples[k], nullptr);
    }
    TraceBuffer::Set(0, nullptr, nullptr);
  }
  void TearDown() override {
    ProtMacros::SetItemValueProc(nullptr);
    TraceBuffer::Set(0, nullptr, nullptr);
    dataTree.reset();
  }
  void TraceMode(int index) {
    args.traceMode = true;
    args.traceContext = sweep;
    args.x = 0.25;
    args.y = 7;
    args.q = 0.5;
    args.dt = -2;
    args.index = index;
  }
  std::string Eval(const std::string& text, double& value) {
    char error[120] = "";
    int32_t position = 0;
    Parser::StringToReal(Strings::CStr::Of(text), value, error, position, ParserProcs::ParserExtension, &args);
    return error;
  }
  double Value(const std::string& text) {
    double v = 0;
    const std::string e = Eval(text, v);
    EXPECT_EQ(e, "") << text;
    return v;
  }
  std::string Error(const std::string& text) {
    double v = 0;
    return Eval(text, v);
  }

  ParserExtensionArgs args{};
  std::unique_ptr<sweeptree::DataTree> dataTree;
  SweepRecord* sweep = nullptr;
  TraceRecord* traces[2] = {};
  float* samples[2] = {};  // the samples each trace holds
};

TEST_F(ParserProcsTest, NamesOfEveryEvaluation) {
  EXPECT_EQ(Value("v[1] + V(2)"), 30);
  EXPECT_EQ(Value("v[1.4]"), 10);  // the index is rounded half away from zero
  EXPECT_EQ(Value("v{1.5}"), 20);
  EXPECT_EQ(Value("f[2] * 2"), 9);
  EXPECT_EQ(args.lastFunction, 2);
  EXPECT_TRUE(std::isnan(Value("f[1]")));  // no result yet
  EXPECT_EQ(Value("p[1]"), 1e9);
  EXPECT_EQ(Value("p[5]*1000"), -50);
  EXPECT_DOUBLE_EQ(Value("icon[Amplifier_VHold]*1000"), -70);
  for (const char* text : {"f[0]", "f[4]", "v[0]", "v[33]", "p[28]", "p[33]", "icon[NoSuchItem]"}) {
    EXPECT_EQ(Error(text), "Incorrect function index") << text;
  }
  EXPECT_EQ(args.lastFunction, 1);  // only a successful F sets it
  EXPECT_EQ(Error("icon[]"), "Error empty bracket");
  // Without trace, range or amplitude mode these names are unknown.
  for (const char* text : {"y", "dt", "q", "i", "x", "tr[1]", "tb[1]", "ampl", "pi2"}) {
    EXPECT_EQ(Error(text), "Unknown token") << text;
  }
}

TEST_F(ParserProcsTest, TraceModeRangeModeAndAmplitude) {
  TraceMode(1);
  EXPECT_EQ(Value("x*4 + y + q*2 + dt + i"), 1 + 7 + 1 - 2 + 1);
  EXPECT_EQ(Value("tr[2]"), 3);
  EXPECT_EQ(Value("tr[imon] + TR(Vmon)"), 2 + 3);  // list names, case ignored
  EXPECT_EQ(Error("tr[NoSuchName]"), "Unknown token");
  EXPECT_EQ(Error("tr[4]"), "Incorrect function index");  // beyond the shown traces
  EXPECT_EQ(Error("tr[3]"), "Trace-3 not found");
  args.index = 3;
  EXPECT_EQ(Error("tr[1]"), "Overflow of data index of trace-1");
  args.index = -1;
  EXPECT_EQ(Value("tr[1] + tb[1]"), 0);  // no point before index 0
  args.index = 3;
  args.traceResolver = ParserProcs::OnlineVivero_TraceCountToDataAdr;
  EXPECT_EQ(Error("tr[1]"), "Overflow of data index of trace-1");

  args.index = 1;
  EXPECT_EQ(Error("tb[5]"), "Incorrect function index");
  EXPECT_EQ(Error("tb[1]"), "Buffer-1 not found");
  TraceRecord buffer{};
  buffer.DataPoints = 2;
  float bufferData[2] = {5, 6};
  TraceBuffer::Set(0, &buffer, bufferData);
  EXPECT_EQ(Value("tb[1]"), 6);
  args.index = 2;
  EXPECT_EQ(Error("tb[1]"), "Data index of buffer-1 overflow");

  args.rangeMode = true;
  args.rangeX = 42;
  args.xAllowed = true;
  EXPECT_EQ(Value("x"), 42);
  args.xAllowed = false;
  EXPECT_EQ(Error("x"), "X not allowed in range expression");

  args.amplitudeMode = true;
  args.amplitude = 0.125;
  EXPECT_EQ(Value("ampl*8"), 1);
}

// The names tr[...] accepts are those the Oscilloscope's trace list shows
// for the configured trace kinds (here two inputs named by the digitizer
// description), not only names some window entered by hand.
TEST_F(ParserProcsTest, TraceNamesAreThoseOfTheOscilloscopeList) {
  OsciDialog::ClearTraceList();
  const Setup::SettingsRecord keptSettings = Setup::Settings;
  char keptNames[2][32];
  for (int k = 0; k < 2; ++k) std::memcpy(keptNames[k], Digitizer::IO.Adc[k].Name, 32);
  Setup::Settings.TcCount = 2;
  Setup::Settings.TcTable[0] = Setup::TraceCountEntry{0, 2};
  Setup::Settings.TcTable[1] = Setup::TraceCountEntry{1, 2};
  Strings::Assign(Digitizer::IO.Adc[0].Name, "Imon");
  Strings::Assign(Digitizer::IO.Adc[1].Name, "Vmon");
  TraceMode(1);
  EXPECT_EQ(Value("tr[vmon]"), 3);  // point 1 of trace count 2
  EXPECT_EQ(Value("tr[Imon] * 10"), 20);
  EXPECT_EQ(Error("tr[Cslow]"), "Unknown token");
  Setup::Settings = keptSettings;
  for (int k = 0; k < 2; ++k) std::memcpy(Digitizer::IO.Adc[k].Name, keptNames[k], 32);
}

TEST_F(ParserProcsTest, ResolversDeliverTheTracesPoints) {
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  int32_t count = 0;
  char error[80] = "";
  ASSERT_TRUE(ParserProcs::Offline_TraceCountToDataAdr(2, sweep, trace, data, count, error));
  EXPECT_EQ(trace, traces[1]);
  EXPECT_EQ(data, samples[1]);
  EXPECT_EQ(count, 3);
  count = 10;  // more than the trace has
  ASSERT_TRUE(ParserProcs::OnlineVivero_TraceCountToDataAdr(1, sweep, trace, data, count, error));
  EXPECT_EQ(count, 3);
  count = 2;
  ASSERT_TRUE(ParserProcs::OnlineVivero_TraceCountToDataAdr(1, sweep, trace, data, count, error));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(ParserProcs::OnlineVivero_TraceCountToDataAdr(7, sweep, trace, data, count, error));
  EXPECT_STREQ(error, "Trace-7 not found");
}

// A trace whose samples are not in memory: the recorded-data resolver reads
// them from the file into the trace count's temporary block, once for all
// the points of an evaluation; a failed read is not taken for the samples
// at the next call. The trace is the child of a recorded sweep, its samples
// (sample i is 10 i) in a real data file.
TEST_F(ParserProcsTest, TheRecordedDataResolverReadsAStoredTrace) {
  const int32_t limit = StimBase::State.MaxSamplePoints;
  StimBase::State.MaxSamplePoints = 100;
  TempBuffer::Clear();
  StoredSamples file;
  ASSERT_TRUE(file.Open());
  Tree::TreeDescriptor* tree = DefineTree(kViveroForm, "ParserData.KD");
  ASSERT_NE(tree, nullptr);
  void* group = Tree::Create(tree, Tree::Create(tree, nullptr));
  auto* recorded = static_cast<SweepRecord*>(Tree::Create(tree, Tree::Create(tree, group)));
  auto* unloaded = static_cast<TraceRecord*>(Tree::Create(tree, recorded));
  unloaded->TraceCount = 7;
  auto tenfold = [](int32_t i, int32_t) { return 10.0 * i; };
  ASSERT_TRUE(file.StoreShape(unloaded, 4, tenfold));
  const int32_t stored = unloaded->DataOffset;
  unloaded->DataOffset = 1 << 30;  // beyond the end of the file: the read fails
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  int32_t count = 0;
  char error[80] = "";
  EXPECT_FALSE(ParserProcs::Offline_TraceCountToDataAdr(7, recorded, trace, data, count, error));
  EXPECT_STREQ(error, "Trace-7 failed to load");
  unloaded->DataOffset = stored;
  TraceMode(3);
  args.traceContext = recorded;
  Setup::Settings.ShownTraces = 8;
  EXPECT_EQ(Value("tr[7]"), 30.0);
  // Samples stored anew are not read: the block is reused for the next point.
  ASSERT_TRUE(file.Store(unloaded, {1000, 1010, 1020, 1030}, true));
  args.index = 0;
  EXPECT_EQ(Value("tr[7]"), 0.0) << "the block is reused for the next point";
  args.index = 4;
  EXPECT_EQ(Error("tr[7]"), "Overflow of data index of trace-7");
  EXPECT_EQ(unloaded->DataPtr, nullptr) << "the trace record is left as it was";
  // Longer than a temporary block holds.
  unloaded->DataPoints = 101;
  args.index = 0;
  EXPECT_EQ(Error("tr[7]"), "Out of memory while allocating buffer for trace-7");
  TempBuffer::Clear();
  Tree::Shutdown(tree);
  file.Close();
  StimBase::State.MaxSamplePoints = limit;
}

TEST(ParserProcsText, TrimAndHelp) {
  char text[20] = "  \t\tabc  ";
  ParserProcs::Trim(text);
  EXPECT_STREQ(text, "abc");
  NotebookCapture::ClearLines();
  ParserProcs::WriteHelp("Calculator", true, true);
  const std::string all = AllLines();
  EXPECT_NE(all.find("Calculator - Operations:"), std::string::npos);
  EXPECT_NE(all.find("   ampl = the given amplitude"), std::string::npos);
  EXPECT_NE(all.find("   tb[i] = the y-value of i'th buffer"), std::string::npos);
  EXPECT_NE(all.find("   @ as the first character will replace the given label"), std::string::npos);
  NotebookCapture::ClearLines();
  ParserProcs::WriteHelp("Calculator", false, false);
  EXPECT_EQ(AllLines().find("ampl ="), std::string::npos);
  EXPECT_EQ(AllLines().find("tr[i]"), std::string::npos);
}

}  // namespace
