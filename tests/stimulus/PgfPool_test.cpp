// The stimulus template pool: record defaults, the default pool, storing
// and loading ".pgf" files of either byte order and of the older versions,
// damaged files (the pool stays), the checks after a load, and merging.
#include "stimulus/PgfPool.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/Buffer.h"
#include "files/Convert8to9.h"
#include "files/Convert9to8.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimFileV8.h"
#include "records/TreeFiles.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "remote/TvnCommIO.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/stimulus/StimTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

constexpr size_t kRootAt = 8 + 4 * 4;  // magic, level count, four record sizes

class PgfPoolTest : public StimTest {
 protected:
  void SetUp() override {
    StimTest::SetUp();
    Strings::AssignStd(Setup::Settings.PgfFile, P("pool.pgf"));
  }
  // The pool's sequence names in order.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= Tree::Entries(PoolRoot()); ++i) names.emplace_back(Seq(i)->EntryName);
    return names;
  }
  // A pool of three sequences with distinct values, stored as pool.pgf.
  void StoreThree() {
    AddSequence("A")->NumberSweeps = 3;
    StimulationRecord* b = AddSequence("B");
    b->SampleInterval = 1e-4;
    b->SlowSampling = true;  // gap-free
    PoolRoot()->ParamValues[0][2] = 0.125;
    PoolRoot()->ParamValues[3][4] = -2.5;
    Seg(Chan(Seq(2), 1), 2)->Voltage = -0.08;
    ASSERT_TRUE(PgfPool::Save());
  }
  // Loads `bytes` as the pool file; the pool's identity before and after.
  bool LoadBytes(const std::vector<uint8_t>& bytes) {
    WriteBytes("pool.pgf", bytes);
    return PgfPool::Load();
  }
  // The pool's first two sequences in version-8 records, in a tree of
  // their own (`v8`, left nil when a step fails).
  void ConvertPoolToV8(Tree::TreeDescriptor*& v8) {
    Convert8to9::ModuleInit();
    Convert9to8::ModuleInit();
    Tree::TreeDescriptor* made8 = DefineTree(kStimV8Form, "V8Pool.KD");
    ASSERT_NE(made8, nullptr);
    StimV8::StimV8Root* root = nullptr;
    ASSERT_TRUE(Convert9to8::ConvertStimRoot(made8, root));
    TraceRecord first{};
    first.DAChannel = first.SourceChannel = 1;
    first.XInterval = 5e-5;
    for (int32_t n = 1; n <= 2; ++n) {
      StimV8::StimV8Stimulation* made = nullptr;
      ASSERT_TRUE(Convert9to8::ConvertStimStimulation(made8, root, &first, nullptr, Seq(n), made)) << n;
    }
    v8 = made8;
  }
  // pool.pgf as an older program leaves it: the sequences "Test" and "Old"
  // in version-8 records, with the root version `version`; the pool is the
  // default one ("Test") again afterwards.
  void StoreOlderPool(int16_t version) {
    AddSequence("Old")->NumberSweeps = 4;
    Tree::TreeDescriptor* v8 = nullptr;
    ConvertPoolToV8(v8);
    ASSERT_NE(v8, nullptr);
    ASSERT_EQ(TreeFiles::Store(S(P("pool.pgf")), nullptr, v8, true), 0);
    Tree::Shutdown(v8);
    // The version-8 writer always writes version 8: the root's 16-bit
    // version behind the magic, the level count and three record sizes.
    std::vector<uint8_t> file = ReadBytes("pool.pgf");
    std::memcpy(file.data() + 8 + 3 * 4, &version, 2);
    WriteBytes("pool.pgf", file);
    ASSERT_TRUE(PgfPool::GenDefPool());
  }
};

TEST_F(PgfPoolTest, DefaultsOfNewRecords) {
  StimulationRecord sequence{};
  PgfPool::FillDefaultStimulation(&sequence, "A name that is much longer than thirty-one");
  EXPECT_STREQ(sequence.EntryName, "A name that is much longer than");
  EXPECT_EQ(sequence.SampleInterval, 5e-5);
  EXPECT_EQ(sequence.LeakDelay, 0.01);
  EXPECT_EQ(sequence.NumberSweeps, 1);
  EXPECT_EQ(sequence.NumberLeaks, 4);
  EXPECT_TRUE(sequence.NoStartWait);
  EXPECT_TRUE(sequence.Checking);

  struct SegmentCase {
    double interval;  // 0: no sequence
    double duration;
  };
  for (const SegmentCase& c : {SegmentCase{0.01, 0.02}, SegmentCase{5e-5, 0.01}, SegmentCase{0.0, 0.01}}) {
    StimulationRecord s{};
    s.SampleInterval = c.interval;
    StimSegmentRecord g{};
    PgfPool::FillDefaultStimSegment(c.interval > 0 ? &s : nullptr, &g);
    EXPECT_EQ(g.Duration, c.duration) << c.interval;
    EXPECT_EQ(g.StoreKind, Stim::Stored);
    EXPECT_EQ(g.DurationIncMode, Stim::LogIncrease);
    EXPECT_EQ(g.DeltaVFactor, 1.0);
    EXPECT_EQ(g.DeltaTFactor, 1.0);
  }

  Setup::Settings.HoldOut = 2;
  Setup::Settings.CurrentIn = 3;
  struct ChannelCase {
    uint8_t kind;
    int16_t dac, adc;
    uint16_t flags;
  };
  for (const ChannelCase& c : {ChannelCase{StimBase::KindAcquisition, 2, 3, CheckStim::kApplyStimScale},
                               ChannelCase{StimBase::KindChart, 0, 0, 0}}) {
    StimBase::ProgramKind = c.kind;
    ChannelRecord channel{};
    channel.Holding = 5.0;
    PgfPool::FillDefaultChannel(&channel);
    EXPECT_EQ(channel.DacChannel, c.dac);
    EXPECT_EQ(channel.AdcChannel, c.adc);
    EXPECT_EQ(channel.StimToDacFlags, c.flags);
    EXPECT_EQ(channel.Holding, 0.0);
    EXPECT_EQ(channel.LeakHolding, -0.12);
    EXPECT_EQ(channel.LeakSize, 0.25);
    EXPECT_STREQ(channel.DacUnit, "V");
    EXPECT_STREQ(channel.AdcUnit, "A");
    EXPECT_EQ(channel.LinkedChannel, 1);
    EXPECT_EQ(channel.CompressionFactor, 1);
    EXPECT_TRUE(channel.DoWrite);
    EXPECT_TRUE(CheckStim::ChannelIsFixed(&channel));
  }
  // Nil records are left alone.
  PgfPool::FillDefaultRoot(nullptr);
  PgfPool::FillDefaultStimulation(nullptr, "x");
  PgfPool::FillDefaultChannel(nullptr);
  PgfPool::FillDefaultStimSegment(nullptr, nullptr);
}

TEST_F(PgfPoolTest, TheDefaultPool) {
  ASSERT_EQ(Names(), std::vector<std::string>{"Test"});
  StimulationRecord* s = Seq(1);
  EXPECT_EQ(s->SampleInterval, 5e-5);
  EXPECT_EQ(s->NumberSweeps, 1);
  ASSERT_EQ(Tree::Entries(s), 1);
  ChannelRecord* c = Chan(s, 1);
  EXPECT_STREQ(c->DacUnit, "V");
  EXPECT_STREQ(c->AdcUnit, "A");
  ASSERT_EQ(Tree::Entries(c), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(Seg(c, i)->SegmentClass, Stim::Constant);
    EXPECT_EQ(Seg(c, i)->Duration, 0.01);
    EXPECT_EQ(Seg(c, i)->Voltage, 0.0);
  }
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(PoolRoot()->ParamValues[0][i], 0.0);
    EXPECT_EQ(std::string(PoolRoot()->ParamNames[i]), std::string("p").append(std::to_string(i + 1)));
  }
  EXPECT_EQ(PoolRoot()->Version, 1000);
  EXPECT_EQ(PoolRoot()->ParamRowsStored, 1);
  EXPECT_EQ(PgfPool::GenDefStimulus(PoolTree(), nullptr, "x"), nullptr);
  StimulationRecord valid = *s;
  bool warnings = true;
  EXPECT_TRUE(CheckStim::Check(PoolTree(), s, warnings, false, false)) << CheckStim::ErrorMessage;
  (void)valid;
}

TEST_F(PgfPoolTest, StoresAndLoadsEitherByteOrder) {
  RemoteTest::PollingLink link;  // a loaded pool is announced to partners
  StoreThree();
  EXPECT_FALSE(StimBase::State.PoolModified);
  for (const char* order : {"native", "swapped"}) {
    if (order[0] == 's') StoreSwapped("pool.pgf", PoolTree(), StimFile::SwapImage);
    ASSERT_TRUE(PgfPool::GenDefPool());
    NotebookCapture::ClearLines();
    ASSERT_TRUE(PgfPool::Load()) << order << ": " << Tree::Error;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "A", "B"})) << order;
    EXPECT_EQ(Seq(2)->NumberSweeps, 3);
    EXPECT_DOUBLE_EQ(Seq(3)->SampleInterval, 1e-4);
    EXPECT_TRUE(Seq(3)->SlowSampling);
    EXPECT_FALSE(Seq(2)->SlowSampling);
    EXPECT_EQ(Seg(Chan(Seq(2), 1), 2)->Voltage, -0.08);
    EXPECT_EQ(PoolRoot()->ParamValues[0][2], 0.125);
    EXPECT_EQ(PoolRoot()->ParamValues[3][4], -2.5);
    EXPECT_TRUE(Seq(1)->Checking && Seq(2)->Checking && Seq(3)->Checking);
    EXPECT_EQ(link.Pending(0).back(), std::string("FileOpened read, \"") + Setup::Settings.PgfFile + "\"");
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    if (order[0] == 'n') {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{" \".pgf\"-file swapped. "});
    }
  }
  // Every store writes the running program's version into the root.
  PoolRoot()->Version = 9;
  PoolRoot()->ParamRowsStored = 0;
  Strings::Assign(PoolRoot()->VersionName, "old");
  ASSERT_TRUE(PgfPool::Save());
  EXPECT_EQ(PoolRoot()->Version, 1000);
  EXPECT_EQ(PoolRoot()->ParamRowsStored, 1);
  EXPECT_STREQ(PoolRoot()->VersionName, "v2.03 test");
}

TEST_F(PgfPoolTest, TruncatedFilesLeaveThePoolAsItWas) {
  ASSERT_TRUE(PgfPool::Save());
  const std::vector<uint8_t> whole = ReadBytes("pool.pgf");
  ASSERT_TRUE(PgfPool::GenDefPool());
  AddSequence("Mine");
  StimRootRecord* root = PoolRoot();
  for (size_t length = 0; length < whole.size(); ++length) {
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ASSERT_FALSE(LoadBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)})) << length;
    ASSERT_EQ(PoolRoot(), root) << length;
    ASSERT_EQ(Names(), (std::vector<std::string>{"Test", "Mine"})) << length;
    ASSERT_STREQ(Setup::Settings.PgfFile, P("pool.pgf").c_str());
    // The reason as a highlighted Notebook line, and one alert.
    ASSERT_FALSE(NotebookCapture::Lines().empty()) << length;
    const auto& line = NotebookCapture::Lines().front();
    ASSERT_EQ(line.text.rfind("## ", 0), 0u) << length << ": " << line.text;
    ASSERT_NE(line.text.find("pool.pgf\". ## "), std::string::npos) << line.text;
    ASSERT_TRUE(line.alert);
    ASSERT_EQ(Alert::Messages().size(), 1u) << length;
  }
  EXPECT_EQ(Alert::Messages().back().rfind("Error reading PGF Tree: ", 0), 0u) << Alert::Messages().back();
  EXPECT_TRUE(LoadBytes(whole));
}

TEST_F(PgfPoolTest, FlippedBytesNeverBreakTheLoad) {
  Seg(Chan(Seq(1), 1), 2)->DeltaVIncrement = 0.01;
  Seq(1)->NumberSweeps = 4;
  ASSERT_TRUE(PgfPool::Save());
  const std::vector<uint8_t> whole = ReadBytes("pool.pgf");
  int failed = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    ASSERT_TRUE(PgfPool::GenDefPool());
    StimRootRecord* root = PoolRoot();
    std::vector<uint8_t> bytes = whole;
    bytes[at] ^= 0xFF;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    if (LoadBytes(bytes)) {
      ASSERT_GE(Tree::Entries(PoolRoot()), 1) << at;
      continue;
    }
    ++failed;
    ASSERT_EQ(PoolRoot(), root) << at;
    ASSERT_EQ(Names(), std::vector<std::string>{"Test"}) << at;
    if (NotebookCapture::Lines().empty() && Alert::Messages().empty() && Alert::Questions().empty()) {
      // Only a file that reads as a pool without sequences fails quietly.
      Tree::TreeDescriptor* tree = Tree::Define("FlippedPool.KD", Stim::Levels, Stim::RamSizes, StimFile::FileSizes,
                                                StimFile::FileToRam, StimFile::RamToFile, StimFile::RecordInit);
      int32_t levels = 0;
      int32_t sizes[Stim::Levels] = {};
      void* read = nullptr;
      const int32_t code = TreeFiles::Load(S(P("pool.pgf")), nullptr, tree, levels, sizes, read);
      const bool empty = code == 0 && read != nullptr && Tree::Entries(read) == 0;
      Tree::Shutdown(tree);
      ASSERT_TRUE(empty) << "byte " << at << ": a failed load says why";
    }
  }
  EXPECT_GT(failed, 0);
}

TEST_F(PgfPoolTest, VersionNineAndOlderFiles) {
  StoreThree();
  std::vector<uint8_t> file = ReadBytes("pool.pgf");
  // Version 9 without stored rows: parameter sets 2..8 are not read.
  const int32_t nine = 9, none = 0;
  std::memcpy(file.data() + kRootAt, &nine, 4);
  std::memcpy(file.data() + kRootAt + 44, &none, 4);
  Alert::ClearQuestions();
  ASSERT_TRUE(LoadBytes(file));
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(PoolRoot()->ParamValues[0][2], 0.125);
  EXPECT_EQ(PoolRoot()->ParamValues[3][4], 0.0);

  // Version 8 goes through the conversion, after the backup question: an
  // older program's pool of "Test" and "Old"; with the backup the older file
  // is kept under "_v8". The converted pool has no parameter names of its
  // own: they are p1 .. p10.
  ASSERT_TRUE(PgfPool::GenDefPool());
  ASSERT_NO_FATAL_FAILURE(StoreOlderPool(8));
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  ASSERT_TRUE(PgfPool::Load());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Make backup copy before converting this older file ?");
  EXPECT_EQ(FileIO::ReadVersion(S(P("pool_v8.pgf")), true), 8);
  const std::vector<std::string> converted = {"Test", "Old"};
  EXPECT_EQ(Names(), converted);
  EXPECT_STREQ(PoolRoot()->ParamNames[0], "p1") << "an empty first name gives p1 .. p10";
  EXPECT_STREQ(PoolRoot()->ParamNames[9], "p10");

  // An unknown version: the warning, "Skip" by default, the pool stays.
  const int32_t newer = 500;
  std::memcpy(file.data() + kRootAt, &newer, 4);
  Alert::ClearQuestions();
  EXPECT_FALSE(LoadBytes(file));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "WARNING - Newer 'PGF'-version: 500");
  EXPECT_EQ(Names(), converted);

  // A conversion that fails (present records under version 8) keeps the
  // pool too.
  const int32_t eight = 8;
  std::memcpy(file.data() + kRootAt, &eight, 4);
  EXPECT_FALSE(LoadBytes(file));
  EXPECT_EQ(Names(), converted);
}

// A real version-8 pool, written by the version-8 record writer from two
// sequences of ours, in either byte order: converted on loading, one
// present sequence for each, after the backup question.
TEST_F(PgfPoolTest, AVersionEightPoolIsConverted) {
  StimulationRecord* ramp = AddSequence("Ramp");
  ramp->NumberSweeps = 5;
  Seg(Chan(ramp, 1), 2)->Voltage = -0.04;
  Tree::TreeDescriptor* v8 = nullptr;
  ConvertPoolToV8(v8);
  ASSERT_NE(v8, nullptr);
  for (const char* order : {"native", "swapped"}) {
    SCOPED_TRACE(order);
    if (order[0] == 'n') {
      ASSERT_EQ(TreeFiles::Store(S(P("pool.pgf")), nullptr, v8, true), 0);
    } else {
      StoreSwapped("pool.pgf", v8, StimFileV8::SwapImage);
    }
    ASSERT_TRUE(PgfPool::GenDefPool());
    Alert::ClearQuestions();
    Alert::QueueAnswers({0});  // no backup: the file stays as it is
    ASSERT_TRUE(PgfPool::Load()) << Tree::Error;
    ASSERT_EQ(Alert::Questions().size(), 1u) << Alert::Questions().back().text;
    EXPECT_EQ(Alert::Questions()[0].text, "Make backup copy before converting this older file ?");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Ramp"}));
    EXPECT_EQ(Seq(2)->NumberSweeps, 5);
    EXPECT_DOUBLE_EQ(Seg(Chan(Seq(2), 1), 2)->Voltage, -0.04);
    EXPECT_EQ(PoolRoot()->Version, 1000);
    EXPECT_STREQ(PoolRoot()->ParamNames[0], "p1");
  }
  // Converting again while the pool is itself a converted one; with the
  // backup the older file is kept under "_v8" and the converted pool stored
  // under its name.
  Alert::QueueAnswers({1});
  ASSERT_TRUE(PgfPool::Load());
  EXPECT_EQ(FileIO::ReadVersion(S(P("pool_v8.pgf")), true), 8);
  EXPECT_EQ(FileIO::ReadVersion(S(P("pool.pgf")), true), 1000);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Ramp"}));
  Tree::Shutdown(v8);
}

// An older pool is asked about once, as a 'PGF' file, by the loader; its
// conversion reads it as version-8 records (version 7 silently, an unknown
// version after the reader's own question) and asks nothing more.
TEST_F(PgfPoolTest, OlderPoolVersionsAreAskedAboutAsPgf) {
  const std::string backup = "Make backup copy before converting this older file ?";
  struct Case {
    int16_t version;
    std::vector<int32_t> answers;
    std::vector<std::string> questions;
  };
  const std::vector<Case> cases = {
      {7, {2, 0}, {"WARNING - Older 'PGF'-version: 7", backup}},
      {1001,
       {2, 0, 1},
       {"WARNING - Unknown 'PGF'-version: 1001", backup,
        std::string("This is an unknown \"pgf\"-file version (v1001).") + Alert::LF + "Load anyway?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_NO_FATAL_FAILURE(StoreOlderPool(c.version));
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    ASSERT_TRUE(PgfPool::Load());
    std::vector<std::string> asked;
    for (const Alert::Question& q : Alert::Questions()) asked.push_back(q.text);
    EXPECT_EQ(asked, c.questions);
    ASSERT_FALSE(Alert::Questions().empty());
    EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
    EXPECT_EQ(Alert::Questions()[0].buttons[1], "Convert");
    EXPECT_EQ(Alert::Questions()[0].buttons[2], "Skip");
    EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Old"}));
    EXPECT_EQ(Seq(2)->NumberSweeps, 4);
    EXPECT_EQ(PoolRoot()->Version, 1000);
  }
}

TEST_F(PgfPoolTest, ChecksAfterTheLoad) {
  // Parameter names that are present stay; the chart recorder drops the
  // stim scale of every channel.
  Strings::Assign(PoolRoot()->ParamNames[0], "Vtest");
  ASSERT_TRUE(PgfPool::Save());
  StimBase::ProgramKind = StimBase::KindChart;
  Setup::Settings.HoldOut = -1;  // no amplifier in the chart recorder
  ASSERT_TRUE(PgfPool::Load());
  EXPECT_STREQ(PoolRoot()->ParamNames[0], "Vtest");
  EXPECT_STREQ(PoolRoot()->ParamNames[1], "p2");
  EXPECT_EQ(Chan(Seq(1), 1)->StimToDacFlags & CheckStim::kApplyStimScale, 0);
  StimBase::ProgramKind = StimBase::KindAcquisition;
  Setup::Settings.HoldOut = 0;

  // Too many sample points: "Don't load" (the default) keeps the old pool,
  // "My risk" loads.
  AddSequence("Long");
  Seg(Chan(Seq(2), 1), 1)->Duration = 30.0;
  ASSERT_TRUE(PgfPool::Save());
  ASSERT_TRUE(PgfPool::GenDefPool());
  Alert::ClearQuestions();
  EXPECT_FALSE(PgfPool::Load());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Too many sample points:", 0), 0u);
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});
  Alert::QueueAnswers({1});
  EXPECT_TRUE(PgfPool::Load());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Long"}));

  // A sequence failing its check: "Stop checking PGF-file ?" - with Yes it
  // and all later ones are not valid; with No it stays valid.
  ASSERT_TRUE(PgfPool::GenDefPool());
  AddSequence("Bad")->NumberSweeps = 0;
  AddSequence("After");
  ASSERT_TRUE(PgfPool::Save());
  struct Case {
    int32_t answer;
    bool badValid, afterValid;
  };
  for (const Case& c : {Case{1, false, false}, Case{0, true, true}}) {
    Alert::ClearQuestions();
    Alert::QueueAnswers({3, c.answer});  // the check's OK, then the question
    ASSERT_TRUE(PgfPool::Load());
    ASSERT_EQ(Alert::Questions().size(), 2u);
    EXPECT_EQ(Alert::Questions()[1].text, "Stop checking PGF-file ?");
    EXPECT_TRUE(Seq(1)->Checking);
    EXPECT_EQ(Seq(2)->Checking, c.badValid) << c.answer;
    EXPECT_EQ(Seq(3)->Checking, c.afterValid) << c.answer;
  }
}

// A pool holding a lock-in sine whose cycle is no whole number of samples
// (204 us at 10 us, as a sequence typed with "Checking" off leaves it): the
// wave plays 20 samples, 200 us, and the check after the load measures the
// segments in those played cycles (times the cycles to average). Segments
// of whole played blocks stay as stored; one between blocks goes to the
// nearest. The cycle itself becomes the one played.
TEST_F(PgfPoolTest, ALockInSineOfNoWholeSamplesKeepsSegmentsOfWholePlayedCycles) {
  Setup::Settings.LockInOn = true;
  struct Case {
    const char* what;
    int16_t average;
    double stored[3], loaded[3];
  } cases[] = {
      {"whole played cycles", 1, {0.05, 0.2, 0.05}, {0.05, 0.2, 0.05}},
      {"blocks of two played cycles, the last 27.3 blocks", 2, {0.01, 0.2, 0.01093}, {0.01, 0.2, 0.0108}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PgfPool::GenDefPool());
    StimulationRecord* seq = AddSequence("LockIn");
    seq->SampleInterval = 1e-5;
    ChannelRecord* ch = Chan(seq, 1);
    while (Tree::Entries(ch) < 3) AddSegment(seq, ch);
    ch->StimToDacFlags |= CheckStim::kLockIn;
    ch->SineKind = 2;
    ch->SineWave = true;
    ch->SineCycle = 2.04e-4;
    ch->LockInAverage = c.average;
    Seg(ch, 2)->SegmentClass = Stim::Sine;
    for (int k = 1; k <= 3; ++k) Seg(ch, k)->Duration = c.stored[k - 1];
    ASSERT_TRUE(PgfPool::Save());
    ASSERT_TRUE(PgfPool::GenDefPool());
    ASSERT_TRUE(PgfPool::Load());
    ASSERT_EQ(Tree::Entries(PoolRoot()), 2);
    ch = Chan(Seq(2), 1);
    EXPECT_NEAR(ch->SineCycle, 2e-4, 1e-12);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(Seg(ch, k)->Duration, c.loaded[k - 1], 1e-9) << "segment " << k;
  }
}

// Compression fields of a damaged file: the check after the load refuses a
// factor below 1 with its message and keeps skip and offset where the editor
// keeps them, before the sampling frame's time offsets are computed from
// them (the extremes of the 32-bit range made that arithmetic overflow).
TEST_F(PgfPoolTest, CompressionFieldsFromTheFileAreBoundedBeforeUse) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t factor, skip, offset;
    bool valid;
    int32_t skipAfter, offsetAfter;
  };
  const Case cases[] = {
      {kMax, kMin, 0, true, 0, 0},
      {kMax, -7, kMin, true, 0, 0},
      {4, 9, -20, true, 3, -3},
      {4, kMax, kMin, true, 3, -3},
      {0, kMin, 0, false, 0, 0},
      {kMin, kMax, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PgfPool::GenDefPool());
    ChannelRecord* channel = Chan(AddSequence("Wild"), 1);
    channel->AdcKind = 1;
    channel->AdcChannel = 0;
    channel->CompressionMode = 2;  // the mean of each block
    channel->CompressionFactor = c.factor;
    channel->CompressionSkip = c.skip;
    channel->CompressionOffset = c.offset;
    ASSERT_TRUE(PgfPool::Save());
    ASSERT_TRUE(PgfPool::GenDefPool());
    Alert::ClearQuestions();
    // A refusal: its OK, then "Stop checking PGF-file ?" Yes.
    if (!c.valid) Alert::QueueAnswers({3, 1});
    ASSERT_TRUE(PgfPool::Load()) << c.factor << " " << c.skip;
    ASSERT_EQ(Tree::Entries(PoolRoot()), 2);
    EXPECT_EQ(Seq(2)->Checking, c.valid) << c.factor << " " << c.skip;
    if (c.valid) {
      EXPECT_EQ(Chan(Seq(2), 1)->CompressionSkip, c.skipAfter) << c.factor << " " << c.skip;
      EXPECT_EQ(Chan(Seq(2), 1)->CompressionOffset, c.offsetAfter) << c.factor << " " << c.skip;
      EXPECT_TRUE(std::isfinite(Chan(Seq(2), 1)->AdcTimeOffset));
    } else {
      ASSERT_FALSE(Alert::Questions().empty());
      EXPECT_NE(Alert::Questions()[0].text.find("Compression Factor must be >= 1."), std::string::npos)
          << Alert::Questions()[0].text;
    }
  }
}

// A digital-bit input reads one bit of the 16-bit input word. A file whose
// input names a bit beyond it is refused by the check after the load (the
// recording would show another bit's signal under this bit's name); bit 15,
// the highest, loads valid.
TEST_F(PgfPoolTest, ADigitalInputBitBeyondTheInputWordIsRefusedAtLoad) {
  struct Case {
    int16_t bit;
    bool valid;
  };
  for (const Case& c : {Case{20, false}, Case{16, false}, Case{15, true}}) {
    ASSERT_TRUE(PgfPool::GenDefPool());
    ChannelRecord* channel = Chan(AddSequence("Bits"), 1);
    channel->AdcKind = 3;
    channel->AdcChannel = c.bit;
    ASSERT_TRUE(PgfPool::Save());
    ASSERT_TRUE(PgfPool::GenDefPool());
    Alert::ClearQuestions();
    if (!c.valid) Alert::QueueAnswers({3, 1});  // the check's OK, then "Stop checking PGF-file ?" Yes
    ASSERT_TRUE(PgfPool::Load()) << c.bit;
    ASSERT_EQ(Tree::Entries(PoolRoot()), 2) << c.bit;
    EXPECT_EQ(Seq(2)->Checking, c.valid) << c.bit;
    if (c.valid) {
      EXPECT_TRUE(Alert::Questions().empty()) << c.bit << ": " << Alert::Questions()[0].text;
    } else {
      ASSERT_FALSE(Alert::Questions().empty()) << c.bit;
      EXPECT_NE(Alert::Questions()[0].text.find("Illegal ADC."), std::string::npos) << Alert::Questions()[0].text;
    }
  }
}

// A readable pool file whose root holds no sequence: the load fails without
// a word and the pool in use stays.
TEST_F(PgfPoolTest, FileWithoutSequencesFailsQuietly) {
  AddSequence("A");
  ASSERT_TRUE(PgfPool::Save());  // pool.pgf with "Test" and "A"
  while (Tree::Entries(PoolRoot()) > 0) {
    void* first = Tree::Get(PoolRoot(), 1);
    Tree::Delete(PoolTree(), first);
  }
  ASSERT_EQ(TreeFiles::Store(Setup::Settings.PgfFile, nullptr, PoolTree(), true), 0);
  ASSERT_TRUE(PgfPool::GenDefPool());
  StimRootRecord* root = PoolRoot();
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  Alert::ClearQuestions();
  EXPECT_FALSE(PgfPool::Load());
  EXPECT_EQ(PoolRoot(), root);
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});
  for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << "Notebook: " << l.text;
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << "alert: " << m;
  EXPECT_TRUE(Alert::Questions().empty());
}

TEST_F(PgfPoolTest, StoreFailures) {
  StimBase::State.PoolModified = true;
  Strings::AssignStd(Setup::Settings.PgfFile, P("missing/pool.pgf"));
  Alert::ClearMessages();
  EXPECT_FALSE(PgfPool::Save());
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0].rfind("Error: ", 0), 0u);
  EXPECT_TRUE(StimBase::State.PoolModified);

  void* only = Tree::Get(PoolRoot(), 1);
  Tree::Delete(PoolTree(), only);
  EXPECT_FALSE(PgfPool::Save());
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "PGF Tree not stored: it is empty. ");
}

TEST_F(PgfPoolTest, StartUpLoads) {
  // Default settings in the acquisition edition: the edition's default file
  // once, then stored under the default pool name.
  std::filesystem::create_directories(P("common/Setup_Protocols"));
  Strings::AssignStd(Setup::Settings.CommonPath, P("common/"));
  AddSequence("Single");
  Strings::AssignStd(Setup::Settings.PgfFile, P("common/Setup_Protocols/DefPgf_Single.pgf"));
  ASSERT_TRUE(PgfPool::Save());
  ASSERT_TRUE(PgfPool::GenDefPool());
  Setup::Settings.Header.NeverStored = true;
  Strings::Clear(Setup::Settings.PgfFile);
  Strings::Assign(Setup::Settings.PgfFile, "x");
  ASSERT_TRUE(PgfPool::LoadDefPool(true));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Single"}));
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("common/DefPgf.pgf"));
  EXPECT_TRUE(std::filesystem::exists(P("common/DefPgf.pgf")));
  EXPECT_FALSE(StimBase::State.PoolModified);
  EXPECT_FALSE(PgfBase::LoadStartupPgf);

  // No pool file configured, or one that cannot be read: the default pool.
  Setup::Settings.Header.NeverStored = false;
  AddSequence("Extra");
  Strings::Clear(Setup::Settings.PgfFile);
  PgfBase::NeedsRedraw = false;
  ASSERT_TRUE(PgfPool::LoadDefPool(true));
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});
  EXPECT_TRUE(PgfBase::NeedsRedraw);
  Strings::AssignStd(Setup::Settings.PgfFile, P("nothing.pgf"));
  AddSequence("Extra");
  ASSERT_TRUE(PgfPool::LoadDefPool(true));
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});
}

TEST_F(PgfPoolTest, AFirstStartMakesTheDefaultPoolQuietlyAndUnmodified) {
  // Default settings, no default file installed and no pool file yet: the
  // generated pool, without an alert or a Notebook line, and nothing to save.
  // With only the configured file present, that file is loaded.
  struct Case {
    bool configuredExists;
    std::vector<std::string> names;
  } cases[] = {{false, {"Test"}}, {true, {"Test", "Mine"}}};
  for (const Case& c : cases) {
    Strings::AssignStd(Setup::Settings.CommonPath, P("fresh/"));
    Strings::AssignStd(Setup::Settings.PgfFile, P("DefPgf.pgf"));
    std::filesystem::remove(P("DefPgf.pgf"));
    if (c.configuredExists) {
      AddSequence("Mine");
      ASSERT_TRUE(PgfPool::Save());
    }
    ASSERT_TRUE(PgfPool::GenDefPool());
    Setup::Settings.Header.NeverStored = true;
    PgfBase::LoadStartupPgf = true;
    StimBase::State.PoolModified = false;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    ASSERT_TRUE(PgfPool::LoadDefPool(true));
    EXPECT_EQ(Names(), c.names);
    EXPECT_FALSE(StimBase::State.PoolModified) << c.configuredExists;
    EXPECT_TRUE(Alert::Messages().empty()) << (Alert::Messages().empty() ? "" : Alert::Messages()[0]);
    for (const auto& l : NotebookCapture::Lines()) ADD_FAILURE() << l.text;
  }
  // The editor's own load of a missing file still says why it failed.
  Strings::AssignStd(Setup::Settings.PgfFile, P("gone.pgf"));
  Setup::Settings.Header.NeverStored = false;
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  EXPECT_FALSE(PgfPool::Load());
  EXPECT_FALSE(Alert::Messages().empty() && NotebookCapture::Lines().empty());
}

// ---- merging, with the file chooser and the name dialog on the headless screen ----

// Loading with the headless screen up, where alerts are modal dialogs.
class PgfScreenLoadTest : public PgfPoolTest {
 protected:
  void SetUp() override {
    PgfPoolTest::SetUp();
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    ToolkitEvents::ResetInput();
  }
  void TearDown() override {
    ToolkitScreen::Stop();
    PgfPoolTest::TearDown();
  }
};

class PgfMergeTest : public PgfScreenLoadTest {
 protected:
  void SetUp() override {
    PgfScreenLoadTest::SetUp();
    ToolkitDialogs::SetResponder(&Respond, this);
    // The file to merge: "Test", "A", "B".
    StoreThree();
    std::filesystem::rename(P("pool.pgf"), P("merge.pgf"));
    ASSERT_TRUE(PgfPool::GenDefPool());
    StimBase::State.PoolModified = false;
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(steps_.empty());
    PgfScreenLoadTest::TearDown();
  }
  // The chooser's answer "merge.pgf", then the given dialog steps.
  void Script(std::vector<dialogtest::Step> steps) {
    steps_ = {[this](ToolkitDialogs::DialogRef d, int16_t&) {
      ToolkitDialogs::SetDialogItemText(d, 5, (dir_ + "/").c_str());
      ToolkitDialogs::SetDialogItemText(d, 6, "merge.pgf");
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
    }};
    steps_.insert(steps_.end(), steps.begin(), steps.end());
  }

 private:
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<PgfMergeTest*>(user);
    if (self->steps_.empty()) return false;
    dialogtest::Step step = std::move(self->steps_.front());
    self->steps_.erase(self->steps_.begin());
    int16_t answer = 0;
    step(d, answer);
    if (answer > 0) itemHit = answer;
    return answer > 0;
  }
  std::vector<dialogtest::Step> steps_;
};

// When the tree for the older records cannot be defined, the user is told
// so in one alert, nothing goes to the Notebook, and the pool stays.
TEST_F(PgfScreenLoadTest, OlderPoolWhoseTreeCannotBeDefined) {
  ASSERT_NO_FATAL_FAILURE(StoreOlderPool(8));
  // A folder of the older tree's buffer name keeps that tree from being made.
  Buffer::NamedBuffer taken = Buffer::Create("OldStimBuf.KD", Buffer::OrgDirectory);
  ASSERT_NE(taken, nullptr);
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({0});  // no backup
  EXPECT_FALSE(PgfPool::Load());
  EXPECT_EQ(Alert::Messages(),
            std::vector<std::string>{"Could not define StimTree: Define - allocation of heap failed"});
  for (const NotebookCapture::Line& line : NotebookCapture::Lines()) {
    EXPECT_EQ(line.text.find("Could not define"), std::string::npos) << line.text;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});

  // Nothing of the failed attempt is left: with the name free the same file
  // converts.
  Buffer::Delete(taken);
  Alert::QueueAnswers({0});
  ASSERT_TRUE(PgfPool::Load());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Test", "Old"}));
}

TEST_F(PgfMergeTest, NameConflictRule) {
  struct Case {
    const char* what;
    std::vector<int32_t> answers;
    std::vector<dialogtest::Step> dialogs;
    std::vector<std::string> names;
    bool copyValid;
  };
  const std::vector<Case> cases = {
      {"skip", {1}, {}, {"Test", "A", "B"}, true},
      {"mark invalid", {2}, {}, {"Test", "Test", "A", "B"}, false},
      {"new name, taken once after trimming",
       {3, 3},
       {dialogtest::TypeAndClick("  Test  ", 1), dialogtest::TypeAndClick(" C 2 ", 1)},
       {"Test", "C 2", "A", "B"},
       true},
      {"new name cancelled", {3}, {dialogtest::Click(2)}, {"Test", "A", "B"}, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PgfPool::GenDefPool());
    StimBase::State.PoolModified = false;
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    Script(c.dialogs);
    ASSERT_TRUE(PgfPool::Merge()) << c.what;
    EXPECT_EQ(Names(), c.names) << c.what;
    EXPECT_TRUE(StimBase::State.PoolModified);
    ASSERT_EQ(Alert::Questions().size(), c.answers.size()) << c.what;
    EXPECT_EQ(Alert::Questions()[0].text, "Stimulus name \"Test\" is not unique!");
    EXPECT_EQ(Seq(2)->Checking, c.copyValid) << c.what;
    EXPECT_EQ(Seq(2)->NumberSweeps, c.names[1] == "A" ? 3 : 1) << "copied with its values: " << c.what;
  }
  EXPECT_EQ(std::string(PgfPool::MergeName), P("merge.pgf"));
}

// A merged sequence whose output is shorter than 2 sample intervals: the
// merge says so and repairs it on "Fix", as loading the same file does,
// instead of taking it over unrepaired without a word. Refused, the user
// still reads why.
TEST_F(PgfMergeTest, ASequenceWithTooFewPointsIsRepairedOrReported) {
  StimulationRecord* shortSeq = AddSequence("Short");
  const double interval = shortSeq->SampleInterval;
  for (int32_t i = 1; i <= Tree::Entries(Chan(shortSeq, 1)); ++i) Seg(Chan(shortSeq, 1), i)->Duration = 0.0;
  Seg(Chan(shortSeq, 1), 1)->Duration = 0.6 * interval;
  ASSERT_TRUE(PgfPool::Save());
  std::filesystem::rename(P("pool.pgf"), P("merge.pgf"));
  auto total = [](StimulationRecord* s) {
    double sum = 0;
    for (int32_t i = 1; i <= Tree::Entries(Chan(s, 1)); ++i) sum += Seg(Chan(s, 1), i)->Duration;
    return sum;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> answers;  // the check's question, then "Skip" for the name "Test"
    bool repaired;
  } cases[] = {{"fix", {1, 1}, true}, {"cancel", {3, 1}, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(PgfPool::GenDefPool());
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    Alert::QueueAnswers(c.answers);
    Script({});
    ASSERT_TRUE(PgfPool::Merge()) << c.what;
    ASSERT_EQ(Names(), (std::vector<std::string>{"Test", "Short"})) << c.what;
    bool asked = false;
    for (const auto& q : Alert::Questions()) {
      asked = asked || q.text.find("There must be at least 2 points per DA channel") != std::string::npos;
    }
    EXPECT_TRUE(asked) << c.what;
    if (c.repaired) {
      EXPECT_GE(total(Seq(2)) / interval, 2.0 - 1e-9) << c.what;
    } else {
      EXPECT_LT(total(Seq(2)) / interval, 1.5) << c.what;
      bool reported = false;
      for (const auto& line : NotebookCapture::Lines()) {
        reported = reported || line.text.find("There must be at least 2 points") != std::string::npos;
      }
      EXPECT_TRUE(reported) << c.what;
    }
  }
}

TEST_F(PgfMergeTest, RefusedWhileTheConfigurationIsLocked) {
  StimBase::State.SetupReadOnly = true;
  EXPECT_FALSE(PgfPool::Merge());
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot merge to PGF-pool: Configuration is locked.");
  EXPECT_EQ(Names(), std::vector<std::string>{"Test"});
}

}  // namespace
