// The version-8 file set: exporting the open experiment and converting the
// files back (the round trip keeps what the version-8 form can hold).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "files/Convert8to9.h"
#include "files/Convert9to8.h"
#include "files/AmplTree.h"
#include "files/FileMerge.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/q9core/Q9Types.h"
#include "export/ExpBravikV8.h"
#include "export/Export.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "tests/files/FilesTestSupport.h"

namespace {

constexpr int32_t kPoints = 6;

class VersionEightTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    Convert8to9::ModuleInit();
    ExpBravikV8::ModuleInit();
    Setup::Settings.UseBundle = true;
    Setup::Settings.ExpTrace1 = 1;
    Setup::Settings.ExpTrace2 = 2;
    Setup::Settings.SubtractLeak = false;
    Setup::Settings.SubtractZero = true;
    ExpBase::FileName[0] = 0;
    ExpBase::TargetLevel = 0;
    StimBase::State.OnlyMarked = false;
    // No file dialog: the export replaces its files without asking.
    StimBase::State.ShowAlerts = false;
    ExpBase::AutoOverwrite = true;
    ExpBase::IsProtExport = false;
    ExpBase::Error[0] = 0;
    // Every exported sweep is shown through the display route first, which
    // loads it into the oscilloscope's buffers.
    savedMaxPoints = StimBase::State.MaxSamplePoints;
    StimBase::State.MaxSamplePoints = 1024;
    Setup::Settings.FixedXWidth = true;
    Setup::Settings.FixedXmin = 0.0;
    Setup::Settings.FixedXmax = 1.0;
    Strings::AssignStd(Setup::Settings.DataFile, P("exp.dat"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  }
  void TearDown() override {
    StimBase::State.MaxSamplePoints = savedMaxPoints;
    FilesTest::TearDown();
  }
  int32_t savedMaxPoints = 0;
  TreeHandle& H() { return StimBase::State.DataFile; }

  static int16_t Value(int32_t sweep, int32_t trace, int32_t i) {
    return static_cast<int16_t>(1000 * sweep + 100 * trace + i);
  }

  // A stimulation driving output 0 and recording two inputs.
  void NewStimulation(const char* name) {
    auto* ps = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    Strings::Assign(ps->EntryName, Strings::CStr::Z(name));
    ps->SampleInterval = 1e-4;
    ps->NumberSweeps = 2;
    for (int32_t c = 0; c < 2; ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, ps));
      channel->DacKind = c == 0 ? 1 : 0;
      channel->DacChannel = 0;
      channel->Holding = -0.07;
      channel->AdcKind = 1;
      channel->AdcChannel = static_cast<int16_t>(c);
      Strings::Assign(channel->AdcUnit, c == 0 ? "A" : "V");
      channel->DoWrite = true;
      channel->LinkedChannel = 1;
      channel->CompressionFactor = 1;
      auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, channel));
      segment->SegmentClass = Stim::Constant;
      segment->StoreKind = Stim::Stored;
      segment->Voltage = -0.02;
      segment->Duration = kPoints * 1e-4;
      segment->DeltaVFactor = segment->DeltaTFactor = 1;
    }
  }

  // One stored int16 trace of the sweep.
  TraceRecord* AddTrace(SweepRecord* sweep, int32_t count, int32_t no, uint16_t kind, const char* unit,
                        double factor) {
    TraceRecord* trace = nullptr;
    EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, Tree::Entries(sweep) + 1));
    trace->TraceCount = count;
    trace->DataKind = static_cast<uint16_t>(trace->DataKind | kind);
    trace->DataFormat = DataFile::FormatInt16;
    trace->DataFactor = trace->LoadedFactor = factor;
    trace->DataPoints = kPoints;
    trace->XInterval = 1e-4;
    trace->DAChannel = 1;
    trace->SourceChannel = count == 2 ? 2 : 1;
    Strings::Assign(trace->YUnit, Strings::CStr::Z(unit));
    std::vector<float> values(kPoints);
    const int32_t role = (kind & 2) != 0 ? 3 : count;
    for (int32_t i = 0; i < kPoints; ++i) values[static_cast<size_t>(i)] = static_cast<float>(Value(no, role, i) * factor);
    trace->DataPtr = values.data();
    trace->DataCount = kPoints;
    EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    trace->DataPtr = nullptr;
    return trace;
  }

  // Two groups; a series of two sweeps each with main, second and leak
  // traces, and a trace of another count that is not exported.
  void Record() {
    int32_t no = 1;
    for (int32_t g = 0; g < 2; ++g) {
      GroupRecord* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
      if (g > 0) {
        ASSERT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 7, 0));
      }
      NewStimulation(g == 0 ? "IV" : "Ramp");
      SeriesRecord* series = nullptr;
      ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
      Strings::Assign(series->Comment, "series comment");
      for (int32_t w = 1; w <= 2; ++w, ++no) {
        SweepRecord* sweep = nullptr;
        ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, w));
        sweep->StimIndex = Tree::Entries(H().StimRoot);
        sweep->Time = 100.0 + no;
        Strings::Assign(sweep->Label, "a sweep label longer than fourteen");
        TraceRecord* main = AddTrace(sweep, 1, no, 0, "A", 1e-12);
        AddTrace(sweep, 2, no, 0, "V", 1e-3);
        AddTrace(sweep, 5, no, 0, "A", 1e-12);
        TraceRecord* leak = AddTrace(sweep, 0, no, 2, "A", 1e-12);
        // A single leak of the main trace, linked as a recording links them.
        main->LeakTraces = 1;
        main->LeakCount = leak->TraceID;
        leak->LeakCount = main->TraceID;
      }
    }
  }

  static int16_t At(const std::vector<uint8_t>& file, size_t offset) {
    int16_t v = 0;
    std::memcpy(&v, file.data() + offset, 2);
    return v;
  }
};

// The export dispatcher hands format 5 to the version-8 export, at the
// level of the Replay selection; other formats do not write the file set.
TEST_F(VersionEightTest, TheDispatcherRunsTheVersionEightExportForItsFormat) {
  Record();
  // The Replay selection: the experiment's first trace and its stimulation.
  TreeHandle& h = H();
  h.Root = H().ViveroRoot;
  h.Group = static_cast<GroupRecord*>(Tree::Get(h.Root, 1));
  h.Series = static_cast<SeriesRecord*>(Tree::Get(h.Group, 1));
  h.Sweep = static_cast<SweepRecord*>(Tree::Get(h.Series, 1));
  h.Trace = static_cast<TraceRecord*>(Tree::Get(h.Sweep, 1));
  h.Stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, 1));
  Setup::Settings.ExportSweep = true;
  // The picture export (format 3) records the Oscilloscope window, which
  // this fixture does not open: it fails, and writes no version-8 files.
  Setup::Settings.ExportTarget = 3;
  EXPECT_FALSE(Export::DoExport());
  EXPECT_STREQ(ExpBase::Error, "Problems generating PICT files.");
  EXPECT_FALSE(std::filesystem::exists(P("expV8.pul")));
  Setup::Settings.ExportTarget = 5;
  H().TargetLevel = 0;
  ExpBase::TargetLevel = 3;
  EXPECT_TRUE(Export::DoExport()) << ExpBase::Error;
  EXPECT_EQ(ExpBase::TargetLevel, 0);
  EXPECT_TRUE(std::filesystem::exists(P("expV8.dat")));
  EXPECT_TRUE(std::filesystem::exists(P("expV8.pul")));
  EXPECT_TRUE(std::filesystem::exists(P("expV8.pgf")));
  Setup::Settings.ExportTarget = 0;
}

TEST_F(VersionEightTest, ExportThenImportKeepsWhatVersionEightHolds) {
  Record();
  std::vector<TraceRecord> before;
  for (void* t = Tree::SearchFirst(H().ViveroRoot, 4); t != nullptr; t = Tree::NextSister(t)) {
    before.push_back(*static_cast<TraceRecord*>(t));
  }
  // A longer file of the export's name is replaced, not overwritten in part.
  WriteBytes("expV8.dat", std::vector<uint8_t>(10000, 0xEE));

  ExpBravikV8::DoExport();
  EXPECT_STREQ(ExpBase::Error, "") << ExpBase::Error;
  EXPECT_STREQ(ExpBase::FileName, P("expV8.dat").c_str());
  EXPECT_TRUE(Setup::Settings.SubtractZero);
  EXPECT_FALSE(Setup::Settings.SubtractLeak);
  // The experiment's own trace records are untouched.
  size_t k = 0;
  for (void* t = Tree::SearchFirst(H().ViveroRoot, 4); t != nullptr; t = Tree::NextSister(t), ++k) {
    const auto* trace = static_cast<TraceRecord*>(t);
    ASSERT_LT(k, before.size());
    EXPECT_EQ(trace->DataKind, before[k].DataKind);
    EXPECT_EQ(trace->DataOffset, before[k].DataOffset);
  }

  // Raw data: per sweep main, leak, second, N int16 each, nothing else.
  const std::vector<uint8_t> dat = ReadBytes("expV8.dat");
  ASSERT_EQ(dat.size(), 4u * 3u * 2u * kPoints);
  for (int32_t no = 1; no <= 4; ++no) {
    const size_t p = static_cast<size_t>(no - 1) * 3 * 2 * kPoints;
    for (int32_t i = 0; i < kPoints; ++i) {
      EXPECT_EQ(At(dat, p + 2 * static_cast<size_t>(i)), Value(no, 1, i));
      EXPECT_EQ(At(dat, p + 2 * kPoints + 2 * static_cast<size_t>(i)), Value(no, 3, i));
      EXPECT_EQ(At(dat, p + 4 * kPoints + 2 * static_cast<size_t>(i)), Value(no, 2, i));
    }
  }

  // Back into present trees.
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* pulTree = nullptr;
  StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  ASSERT_TRUE(Convert8to9::PulAndPgf(Strings::CStr::Of(P("expV8.pgf")), Strings::CStr::Of(P("expV8.pul")), false,
                                     stimTree, stimRoot, pulTree, pulRoot));
  EXPECT_TRUE(NotebookHas("successfully converted"));
  ASSERT_EQ(Tree::Entries(pulRoot), 2);
  EXPECT_EQ(Tree::Entries(stimRoot), 2) << "one stimulation per series";
  EXPECT_EQ(static_cast<GroupRecord*>(Tree::Get(pulRoot, 2))->ExpNumber, 7);
  int32_t no = 1;
  for (int32_t g = 1; g <= 2; ++g) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(pulRoot, g), 1));
    ASSERT_NE(series, nullptr);
    EXPECT_STREQ(series->Comment, "series comment");
    EXPECT_STREQ(series->Label, g == 1 ? "IV" : "Ramp");
    ASSERT_EQ(Tree::Entries(series), 2);
    for (int32_t w = 1; w <= 2; ++w, ++no) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
      EXPECT_EQ(sweep->Time, 100.0 + no);
      EXPECT_STREQ(sweep->Label, "a sweep label") << "labels keep 13 characters";
      EXPECT_EQ(sweep->StimIndex, g);
      // Main, second, leak: the first two experiment traces and the leak.
      ASSERT_EQ(Tree::Entries(sweep), 3);
      const int32_t roles[3] = {1, 2, 3};
      for (int32_t t = 1; t <= 3; ++t) {
        auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
        EXPECT_EQ(trace->DataPoints, kPoints);
        EXPECT_EQ(trace->DataFormat, 0);
        EXPECT_NEAR(trace->XInterval, 1e-4, 1e-12);
        EXPECT_EQ((trace->DataKind & 2) != 0, t == 3);
        EXPECT_DOUBLE_EQ(trace->DataFactor, t == 2 ? 1e-3 : 1e-12);
        for (int32_t i = 0; i < kPoints; ++i) {
          EXPECT_EQ(At(dat, static_cast<size_t>(trace->DataOffset) + 2 * static_cast<size_t>(i)),
                    Value(no, roles[t - 1], i))
              << no << " " << t;
        }
      }
      EXPECT_STREQ(static_cast<TraceRecord*>(Tree::Get(sweep, 1))->YUnit, "A");
      EXPECT_STREQ(static_cast<TraceRecord*>(Tree::Get(sweep, 2))->YUnit, "V");
    }
  }
  Tree::Shutdown(stimTree);
  Tree::Shutdown(pulTree);
}

// A trace whose points would lie behind the end of the raw data file is
// refused with the conversion's trace message, not converted into a record
// that points outside the file.
TEST_F(VersionEightTest, ImportRefusesTracesOutsideTheDataFile) {
  Record();
  ExpBravikV8::DoExport();
  ASSERT_STREQ(ExpBase::Error, "") << ExpBase::Error;
  std::vector<uint8_t> dat = ReadBytes("expV8.dat");
  for (const size_t cut : {size_t{0}, size_t{1}}) {
    WriteBytes("expV8.dat", std::vector<uint8_t>(dat.begin(), dat.end() - static_cast<std::ptrdiff_t>(cut)));
    NotebookCapture::ClearLines();
    Tree::TreeDescriptor* stimTree = nullptr;
    Tree::TreeDescriptor* pulTree = nullptr;
    StimRootRecord* stimRoot = nullptr;
    ViveroRootRecord* pulRoot = nullptr;
    const bool ok = Convert8to9::PulAndPgf(Strings::CStr::Of(P("expV8.pgf")), Strings::CStr::Of(P("expV8.pul")),
                                           false, stimTree, stimRoot, pulTree, pulRoot);
    EXPECT_EQ(ok, cut == 0) << cut;
    EXPECT_EQ(NotebookHas("  -> Error allocating ViveroTrace ! "), cut != 0) << cut;
    Tree::Shutdown(stimTree);
    Tree::Shutdown(pulTree);
  }
}

TEST_F(VersionEightTest, RefusedTracesAndSecondTracesThatDoNotMatch) {
  Record();
  // Another sample interval: the second trace is dropped with its message.
  for (void* t = Tree::SearchFirst(H().ViveroRoot, 4); t != nullptr; t = Tree::NextSister(t)) {
    auto* trace = static_cast<TraceRecord*>(t);
    if (trace->TraceCount == 2) trace->XInterval = 2e-4;
  }
  ExpBravikV8::DoExport();
  EXPECT_TRUE(NotebookHas("Bravik v8.6 Export: the 2. trace differs in its X-interval"));
  EXPECT_EQ(ReadBytes("expV8.dat").size(), 4u * 2u * 2u * kPoints);

  // A first trace of 32-bit integers is refused by the record conversion,
  // one of 32-bit floats by the data writer; the files are not written.
  struct Case {
    uint8_t format;
    const char* message;
  };
  for (const Case& c : {Case{1, "Dataformat \"int32\" is not supported in v8.60!"},
                        Case{2, "only int16 format can be converted"}}) {
    for (void* t = Tree::SearchFirst(H().ViveroRoot, 4); t != nullptr; t = Tree::NextSister(t)) {
      auto* trace = static_cast<TraceRecord*>(t);
      if (trace->TraceCount == 1) trace->DataFormat = c.format;
    }
    std::filesystem::remove(P("expV8.pul"));
    NotebookCapture::ClearLines();
    ExpBravikV8::DoExport();
    EXPECT_TRUE(NotebookHas(c.message)) << c.message;
    EXPECT_TRUE(NotebookHas("problems during export."));
    EXPECT_FALSE(Exists("expV8.pul"));
  }
}

TEST_F(VersionEightTest, VersionQuestionAndFilesMovedAside) {
  struct Case {
    int32_t version;
    bool acceptOlder;
    const char* question;  // nil: no question
  };
  const Case cases[] = {{8, false, nullptr},
                        {7, true, nullptr},
                        {7, false, "WARNING - Older 'Stim'-version: 7"},
                        {1000, false, "File with present 'Stim'-version: 1000"},
                        {0, false, "WARNING - Unknown 'Stim'-version: 0"},
                        {1001, false, "WARNING - Unknown 'Stim'-version: 1001"},
                        {9, false, "WARNING - Newer 'Stim'-version: 9"}};
  for (const Case& c : cases) {
    Alert::ClearQuestions();
    Alert::QueueAnswers({2});
    const bool convert = Convert8to9::IsOldPgfVersion(c.version, "Stim", c.acceptOlder);
    EXPECT_TRUE(convert) << c.version;
    if (c.question == nullptr) {
      EXPECT_TRUE(Alert::Questions().empty()) << c.version;
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u) << c.version;
      EXPECT_EQ(Alert::Questions()[0].text.rfind(c.question, 0), 0u) << Alert::Questions()[0].text;
    }
  }
  Alert::QueueAnswers({});
  EXPECT_FALSE(Convert8to9::IsOldPulVersion(9, "Vivero")) << "Skip is the default";

  // Storing moves the old files aside; an existing "_v8" file stops it.
  Record();
  ExpBravikV8::DoExport();
  const std::vector<uint8_t> pgf = ReadBytes("expV8.pgf");
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* pulTree = nullptr;
  StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  WriteBytes("expV8_v8.pgf", {1, 2, 3});
  StimBase::State.ShowAlerts = false;
  EXPECT_FALSE(Convert8to9::PulAndPgf(Strings::CStr::Of(P("expV8.pgf")), Strings::CStr::Of(P("expV8.pul")), true,
                                      stimTree, stimRoot, pulTree, pulRoot));
  EXPECT_TRUE(NotebookHas("  -> Error renaming file - "));
  EXPECT_EQ(ReadBytes("expV8.pgf"), pgf);
  Tree::Shutdown(stimTree);
  Tree::Shutdown(pulTree);
  std::filesystem::remove(P("expV8_v8.pgf"));
  ASSERT_TRUE(Convert8to9::PulAndPgf(Strings::CStr::Of(P("expV8.pgf")), Strings::CStr::Of(P("expV8.pul")), true,
                                     stimTree, stimRoot, pulTree, pulRoot));
  EXPECT_EQ(ReadBytes("expV8_v8.pgf"), pgf);
  EXPECT_TRUE(Exists("expV8_v8.pul"));
  // The converted trees now stand under the old names.
  Tree::Shutdown(stimTree);
  Tree::Shutdown(pulTree);
  bool isOld = false;
  char probe[256] = {};
  Strings::AssignStd(probe, P("expV8.dat"));
  EXPECT_TRUE(FileIO::CheckTreeVersions(probe, isOld, false));
  EXPECT_FALSE(isOld);
}

// The data tree's type that cannot be defined is alerted and written to the
// Notebook; nothing is converted.
TEST_F(VersionEightTest, DataTreeThatCannotBeDefined) {
  Record();
  ExpBravikV8::DoExport();
  Buffer::NamedBuffer taken = Buffer::Create("OldViveroBuf.KD", Buffer::OrgDirectory);
  ASSERT_NE(taken, nullptr);
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* pulTree = nullptr;
  StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  Alert::ClearMessages();
  EXPECT_FALSE(Convert8to9::PulAndPgf(Strings::CStr::Of(P("expV8.pgf")), Strings::CStr::Of(P("expV8.pul")), false,
                                      stimTree, stimRoot, pulTree, pulRoot));
  const std::string text = "Could not define ViveroTree - Define - allocation of heap failed";
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{text});
  EXPECT_TRUE(NotebookHas("  -> " + text));
  EXPECT_EQ(pulTree, nullptr);
  Tree::Shutdown(stimTree);
  Buffer::Delete(taken);
}


// Texts of the version-8 records that fill their field (a comment of 80
// characters, no 0 behind it) keep every character in the present records,
// whose texts of those sizes are full without their end as well: merged
// into an experiment and read back from its files, the series comment and
// the group text are whole.
TEST_F(VersionEightTest, FullVersionEightTextsKeepEveryCharacter) {
  Record();
  ExpBravikV8::DoExport();
  ASSERT_STREQ(ExpBase::Error, "") << ExpBase::Error;
  FileIO::CloseFiles(true);
  // The texts as the older program may leave them: the group text (80
  // characters) and the series comment (80) of the first group.
  std::vector<uint8_t> pul = ReadBytes("expV8.pul");
  const size_t group0 = 24 + 438 + 4, series0 = group0 + 106 + 4;
  const std::string groupText(80, 'g'), comment(80, 'c');
  std::memcpy(pul.data() + group0 + 14, groupText.data(), 80);
  std::memcpy(pul.data() + series0 + 122, comment.data(), 80);
  WriteBytes("expV8.pul", pul);
  std::vector<uint8_t> raw = ReadBytes("expV8.dat");
  raw.resize(raw.size() + 1024, 0);
  WriteBytes("expV8.dat", raw);

  Setup::Settings.UseBundle = false;
  Strings::AssignStd(Setup::Settings.DataFile, P("open.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  StimBase::State.ShowAlerts = false;
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("expV8.amp")), nullptr, H().AmplTree, false), 0);
  Alert::QueueAnswers({2, 2, 2, 2});
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("expV8.dat"))));
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("open.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false));
  const SeriesRecord* merged = nullptr;
  for (void* s = Tree::SearchFirst(H().ViveroRoot, 2); s != nullptr && merged == nullptr; s = Tree::NextSister(s)) {
    if (Tree::Entries(s) > 0) merged = static_cast<SeriesRecord*>(s);
  }
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(std::string(merged->Comment, sizeof merged->Comment), comment);
  const auto* group = static_cast<const GroupRecord*>(Tree::GetParent(merged));
  EXPECT_EQ(std::string(group->GroupText, sizeof group->GroupText), groupText);
}

// "Merge..." of a version-8 file set: such a set has no amplifier records
// and is refused; with an amplifier file beside it the merged series keep
// the amplifier state the version-8 series held, after storing and
// opening the experiment again.
TEST_F(VersionEightTest, AMergedVersionEightSeriesKeepsItsAmplifierState) {
  Record();
  // Version 8 holds the gain as a range and a gain step: 5e8 V/A x 4 and
  // 5e10 V/A x 1.
  const uint8_t ranges[2] = {1, 2}, steps[2] = {2, 0};
  const double gains[2] = {2e9, 5e10};
  const double holdings[2] = {-0.06, -0.04};
  auto allSeries = [this]() {
    std::vector<SeriesRecord*> list;
    for (int32_t g = 1; g <= Tree::Entries(H().ViveroRoot); ++g) {
      void* group = Tree::Get(H().ViveroRoot, g);
      for (int32_t s = 1; s <= Tree::Entries(group); ++s) list.push_back(static_cast<SeriesRecord*>(Tree::Get(group, s)));
    }
    return list;
  };
  std::vector<SeriesRecord*> recorded = allSeries();
  ASSERT_EQ(recorded.size(), 2u);
  for (size_t g = 0; g < 2; ++g) {
    Q9Types::Q9StateRecord r{};
    Strings::Assign(r.StateId, "QOR_v9");
    r.Range = ranges[g];
    r.Gain = steps[g];
    r.VHold = holdings[g];
    AmplState::PutQorRecord(r, recorded[g]->AmplState);
  }
  ExpBravikV8::DoExport();
  ASSERT_STREQ(ExpBase::Error, "") << ExpBase::Error;
  FileIO::CloseFiles(true);
  // The raw data of a real recording are longer than a file header.
  std::vector<uint8_t> raw = ReadBytes("expV8.dat");
  raw.resize(raw.size() + 1024, 0);
  WriteBytes("expV8.dat", raw);

  Setup::Settings.UseBundle = false;
  Strings::AssignStd(Setup::Settings.DataFile, P("open.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  StimBase::State.ShowAlerts = false;
  Alert::QueueAnswers({2, 2, 2, 2});
  EXPECT_FALSE(FileMerge::Merge(Strings::CStr::Of(P("expV8.dat"))));
  EXPECT_TRUE(NotebookHas("it does NOT contain the required amplifier records !") ||
              MessagesHave("it does NOT contain the required amplifier records !"));

  // An amplifier file without series beside the set.
  ASSERT_NE(H().AmplTree, nullptr);
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("expV8.amp")), nullptr, H().AmplTree, false), 0);
  ASSERT_TRUE(FileMerge::Merge(Strings::CStr::Of(P("expV8.dat"))));
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("open.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 5, false));
  std::vector<SeriesRecord*> merged = allSeries();
  ASSERT_EQ(merged.size(), 2u);
  for (size_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const SeriesRecord* series = merged[g];
    const AmplTree::AmplStateRecord* state = AmplTree::GetState(series->AmplStateSeries, 1);
    ASSERT_NE(state, nullptr) << "series number " << series->AmplStateSeries;
    Q9Types::Q9StateRecord r{};
    ASSERT_TRUE(AmplState::GetQorRecord(state->State, r));
    EXPECT_DOUBLE_EQ(r.CurrentGain, gains[g]);
    EXPECT_NEAR(r.VHold, holdings[g], 1e-6) << "stored as a short real";
  }
}

}  // namespace
