// The analysis tree's file form: the record images at their offsets, files
// of the other byte order, the older versions and their conversions, the
// repair of out-of-range values, and a stored tree read back.
#include "analysis/OnlineFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/OnlineTree.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "analysis/editor/OnlineProcs.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

// A little writer of file images, in either byte order.
struct Image {
  std::vector<uint8_t> b;
  bool swapped;
  Image(size_t size, bool sw) : b(size, 0), swapped(sw) {}
  template <typename T>
  void Put(size_t at, T v) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    if (swapped) std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(b.data() + at, bytes, sizeof(T));
  }
  void Text(size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }
  void Byte(size_t at, uint8_t v) { b[at] = v; }
};

class OnlineFileTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    OnlineFile::ModuleInit();
    OnlineTree::ModuleInit();
    OnlineFile::InitModule();
    Strings::Assign(StimBase::TextVersion, "v2.1.0");
    // Trace counts 1..4: two amplifier traces (kind 1, enumerations 0, 1)
    // and two plain traces (kind 0, enumerations 0, 1).
    Setup::Settings.TcCount = 4;
    const Setup::TraceCountEntry table[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int32_t i = 0; i < 4; ++i) Setup::Settings.TcTable[i] = table[i];
  }
  void TearDown() override {
    Tree::Shutdown(tree);
    OnlineFile::InitModule();
    RecordsTest::TearDown();
  }
  // Reads an image as the tree library hands it over: the file bytes at the
  // front of a zeroed memory record.
  template <typename R>
  bool Read(const Image& image, int32_t level, R& record) {
    std::vector<uint8_t> area(sizeof(R) > image.b.size() ? sizeof(R) : image.b.size(), 0);
    std::memcpy(area.data(), image.b.data(), image.b.size());
    const bool ok = OnlineFile::FileToRam(area.data(), level, static_cast<int32_t>(image.b.size()), image.swapped);
    std::memcpy(static_cast<void*>(&record), area.data(), sizeof(R));
    return ok;
  }
  static Image RootImage(bool swapped, int32_t version, uint8_t traces) {
    Image r(64, swapped);
    r.Put<int32_t>(0, version);
    r.Text(8, "v1.9");
    r.Byte(41, traces);
    r.Byte(42, 1);
    r.Byte(48, 1);
    r.Byte(59, 2);
    return r;
  }
  bool ReadRoot(bool swapped, int32_t version, uint8_t traces) {
    OnlineRootRecord root{};
    return Read(RootImage(swapped, version, traces), 0, root);
  }
  static Image FunctionImage(bool swapped, uint8_t kind, uint8_t tcKind, int16_t enumeration) {
    Image f(168, swapped);
    f.Text(4, "peak");
    f.Text(36, "A");
    f.Put<int16_t>(44, 3);
    f.Put<int16_t>(46, 0);
    f.Put<double>(48, 0.25);
    f.Put<double>(56, 0.75);
    f.Put<double>(64, 1.5);
    f.Put<int32_t>(72, 1);
    f.Put<int32_t>(76, -1);
    f.Put<int16_t>(80, enumeration);
    f.Byte(82, kind);
    f.Byte(83, 1);
    f.Byte(85, 1);
    f.Put<int16_t>(86, 4);
    f.Byte(89, tcKind);
    f.Text(96, "T1*2");
    f.Byte(160, 1);
    f.Byte(161, 2);
    f.Put<int16_t>(162, 5);
    f.Put<int16_t>(164, 2);
    return f;
  }
  bool ReadFunction(const Image& image, OnlineFunctionRecord& f) { return Read(image, 2, f); }
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.alert) out.push_back(l.text);
    }
    return out;
  }

  Tree::TreeDescriptor* tree = nullptr;
};

TEST_F(OnlineFileTest, WrittenRecordsEqualTheImagesAtTheirOffsets) {
  OnlineRootRecord root{};
  OnlineProcs::FillDefaultRoot(&root);
  root.Mark = 1;
  root.GraphWindowsSet = true;
  root.GraphWindow[0] = 1;
  root.GraphWindow[11] = 2;
  root.GraphWindow[12] = 1;  // memory only
  void* image = nullptr;
  ASSERT_TRUE(OnlineFile::RamToFile(&root, 0, image));
  Image r(64, false);
  r.Put<int32_t>(0, 11);
  r.Put<int32_t>(4, 1);
  r.Text(8, "v2.1.0");
  r.Byte(41, 32);
  r.Byte(42, 1);
  r.Byte(48, 1);
  r.Byte(59, 2);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + 64), r.b);
  EXPECT_STREQ(root.VersionText, "v2.1.0");  // the memory Root follows the save

  OnlineMethodRecord method{};
  OnlineProcs::FillDefaultMethod(nullptr, &method);
  Strings::Assign(method.Name, "IV");
  method.ShareX2 = true;
  OnlineGraphRecord& g = method.Graph[3];
  Strings::Assign(g.Header, "peaks");
  g.On = true;
  g.Wrap = 2;
  g.Normalize = 1;
  g.Sort = true;
  g.XScaling.Min = -0.1;
  g.XScaling.Max = 0.05;
  g.XScaling.SpareLow = 7;
  g.YScaling.SpareHigh = 9;
  g.YScaling.AxisType = 1;
  g.YScaling.IncludeZero = true;
  g.Entry[2] = OnlineEntryRecord{4, 5, 7, {1, 2, 3}, 5, true, false, true};
  ASSERT_TRUE(OnlineFile::RamToFile(&method, 1, image));
  const auto* m = static_cast<const uint8_t*>(image);
  Image e(2640, false);
  e.Text(4, "IV");
  e.Byte(37, 1);
  const size_t at = 40 + 152 * 3;
  e.Byte(at + 0, 1);
  e.Byte(at + 1, 1);
  e.Byte(at + 2, 2);
  e.Byte(at + 3, 1);
  e.Byte(at + 4, 1);
  e.Byte(at + 5, 1);
  EXPECT_EQ(std::vector<uint8_t>(m + at, m + at + 8), std::vector<uint8_t>(e.b.begin() + at, e.b.begin() + at + 8));
  double min = 0, max = 0;
  std::memcpy(&min, m + at + 8, 8);
  std::memcpy(&max, m + at + 16, 8);
  EXPECT_EQ(min, -0.1);
  EXPECT_EQ(max, 0.05);
  EXPECT_EQ(m[at + 48 + 30], 1);  // Y axis type
  EXPECT_EQ(m[at + 48 + 39], 1);  // Y include zero
  const uint8_t entry[16] = {4, 0, 5, 0, 7, 0, 1, 0, 2, 0, 3, 0, 5, 1, 0, 1};
  EXPECT_EQ(std::memcmp(m + at + 88 + 32, entry, 16), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 1872 + 32 * 3)), "peaks");
  double spare = 0;
  std::memcpy(&spare, m + 2256 + 8 * 3, 8);
  EXPECT_EQ(spare, 7);
  std::memcpy(&spare, m + 2544 + 8 * 3, 8);
  EXPECT_EQ(spare, 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 4)), "IV");
  EXPECT_EQ(m[36], 0);
  EXPECT_EQ(m[37], 1);

  // A function of kind 7 on trace count 2 (the amplifier trace of
  // enumeration 1): its trace stored as (1, 2).
  OnlineFunctionRecord f{};
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(&f, 7));
  f.YTrace = 2;
  f.Constant = 1.5;
  f.TargetVal = 4;
  f.Baseline = 1;
  f.SearchDir = 2;
  f.SourceVal = 5;
  f.CursorAnker = 2;
  Strings::Assign(f.ParseText, "T1*2");
  ASSERT_TRUE(OnlineFile::RamToFile(&f, 2, image));
  const auto* p = static_cast<const uint8_t*>(image);
  int16_t enumeration = 0;
  std::memcpy(&enumeration, p + 80, 2);
  EXPECT_EQ(enumeration, 2);
  EXPECT_EQ(p[89], 1);
  EXPECT_EQ(p[82], 7);
  EXPECT_EQ(p[83], 1);  // to the Notebook
  EXPECT_EQ(p[85], 1);  // name valid
  EXPECT_EQ(p[160], 1);
  EXPECT_EQ(p[161], 2);
  int16_t v = 0;
  std::memcpy(&v, p + 162, 2);
  EXPECT_EQ(v, 5);
  std::memcpy(&v, p + 86, 2);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 96)), "T1*2");
  int32_t sum = 1;
  std::memcpy(&sum, p + 92, 4);
  EXPECT_EQ(sum, 0);  // no check sums outside GLP mode
}

TEST_F(OnlineFileTest, RootsOfEitherByteOrderLoadAndTellTheirOrder) {
  for (bool swapped : {false, true}) {
    OnlineRootRecord root{};
    ASSERT_TRUE(Read(RootImage(swapped, 11, 32), 0, root)) << swapped;
    EXPECT_EQ(root.Version, 11);
    EXPECT_STREQ(root.VersionText, "v1.9");
    EXPECT_TRUE(root.GraphWindowsSet);
    EXPECT_EQ(root.GraphWindow[0], 1);
    EXPECT_EQ(root.GraphWindow[11], 2);
    EXPECT_EQ(OnlineFile::LoadResult, swapped ? 2 : 1);
    EXPECT_EQ(OnlineFile::ReadFileMaxTraces, 32);

    OnlineFunctionRecord f{};
    ASSERT_TRUE(ReadFunction(FunctionImage(swapped, 8, 1, 2), f));
    EXPECT_EQ(f.YTrace, 2);
    EXPECT_DOUBLE_EQ(f.LBound, 0.25);
    EXPECT_DOUBLE_EQ(f.Constant, 1.5);
    EXPECT_EQ(f.YOffs, -1);
    EXPECT_EQ(f.TargetVal, 4);
    EXPECT_EQ(f.CursorAnker, 2);
    EXPECT_STREQ(f.GeneratedName, "peak");
  }
  EXPECT_TRUE(Alert::Questions().empty());
}

TEST_F(OnlineFileTest, OldVersionsConvertAndVersion8AsksFirst) {
  struct Case {
    int32_t version;
    std::vector<int32_t> answers;
    bool loads;
    size_t questions;
  } cases[] = {
      {11, {}, true, 0}, {10, {}, true, 0}, {9, {}, true, 0}, {12, {}, true, 0}, {8, {1}, true, 1}, {8, {0}, false, 1},
  };
  for (const Case& c : cases) {
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    NotebookCapture::ClearLines();
    EXPECT_EQ(ReadRoot(false, c.version, 32), c.loads) << c.version;
    ASSERT_EQ(Alert::Questions().size(), c.questions) << c.version;
    if (c.questions > 0) {
      EXPECT_EQ(Alert::Questions()[0].text, "This is an unknown \"online\"-file version (v8).\rLoad anyway?");
      EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 0);  // No
    }
    if (!c.loads) {
      EXPECT_EQ(OnlineFile::LoadResult, 3);
      EXPECT_EQ(Warnings(), std::vector<std::string>{"User cancelled loading wrong version !"});
    }
  }
  // A version-10 Root: its functions pass the conversion.
  ASSERT_TRUE(ReadRoot(false, 10, 32));
  OnlineFunctionRecord f{};
  ASSERT_TRUE(ReadFunction(FunctionImage(false, 13, 0, 1), f));  // slope
  EXPECT_EQ(f.RightOp, 0);
  EXPECT_EQ(f.SourceVal, 0);
  ASSERT_TRUE(ReadFunction(FunctionImage(false, 77, 0, 1), f));  // threshold time
  EXPECT_EQ(f.SourceVal, 4);  // the old target value becomes the source
  EXPECT_EQ(f.TargetVal, 0);
  ASSERT_TRUE(ReadFunction(FunctionImage(false, 39, 0, 1), f));  // a whole trace
  EXPECT_DOUBLE_EQ(f.LBound, 0.0);
  EXPECT_DOUBLE_EQ(f.RBound, 1.0);
  EXPECT_EQ(f.CursorSource, 1);
  // The same records of a version-11 file stay as stored.
  ASSERT_TRUE(ReadRoot(false, 11, 32));
  ASSERT_TRUE(ReadFunction(FunctionImage(false, 77, 0, 1), f));
  EXPECT_EQ(f.SourceVal, 5);
  EXPECT_EQ(f.TargetVal, 4);
}

TEST_F(OnlineFileTest, FunctionsAreConvertedOnReading) {
  struct Case {
    const char* what;
    uint8_t rootTraces;
    uint8_t kind, tcKind;
    int16_t enumeration;
    int32_t yTrace;
    uint8_t loadedKind;
  } cases[] = {
      {"the trace kind finds its new count", 32, 8, 0, 2, 4, 8},
      {"kinds without a trace take count 1", 32, 28, 1, 2, 1, 28},
      {"unknown assignment: enumeration + 1", 32, 8, 5, 7, 7, 8},
      {"16-trace writers: buffers 17 become 33", 0, 8, 0, 17, 33, 8},
      {"16-trace writers: data traces stay", 0, 8, 0, 12, 12, 8},
      {"kind 69 becomes a mean over the trace", 32, 69, 0, 1, 3, 10},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ReadRoot(false, 11, c.rootTraces));
    OnlineFunctionRecord f{};
    ASSERT_TRUE(ReadFunction(FunctionImage(false, c.kind, c.tcKind, c.enumeration), f)) << c.what;
    EXPECT_EQ(f.YTrace, c.yTrace) << c.what;
    EXPECT_EQ(f.Kind, c.loadedKind) << c.what;
    if (c.kind == 69) {
      EXPECT_EQ(f.CursorSource, 1);
      EXPECT_EQ(f.XOffs, 0);
      EXPECT_EQ(f.YOffs, 0);
    }
  }
  // The warning of an assignment the configuration does not know.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(ReadRoot(false, 11, 32));
  OnlineFunctionRecord f{};
  ASSERT_TRUE(ReadFunction(FunctionImage(false, 8, 5, 7), f));
  EXPECT_EQ(Warnings(), std::vector<std::string>{" ## Error loading function \"peak\": Trace\" assignment failed. ## "});

  // Histogram bins and reversal take their averaging from the constant.
  for (uint8_t kind : {51, 66}) {
    ASSERT_TRUE(ReadFunction(FunctionImage(false, kind, 0, 1), f));
    EXPECT_EQ(f.AvgPoints, 2) << int(kind);  // 1.5 rounds to 2
    EXPECT_EQ(f.Constant, 0.0);
  }
  // A name flagged invalid is dropped; the generated name shows.
  Image image = FunctionImage(false, 10, 0, 1);
  image.Byte(85, 0);
  ASSERT_TRUE(ReadFunction(image, f));
  EXPECT_STREQ(f.Name, "");
  EXPECT_STREQ(f.GeneratedName, "Mean");
}

// Texts that fill their whole field (no 0 byte) are copied as they stand,
// without a warning: a 64-character equation from another writer keeps its
// last digit, and so do the names, the unit, the title and the version.
TEST_F(OnlineFileTest, TextsFillingTheirFieldsAreKeptWhole) {
  std::string digits;
  for (int32_t i = 0; i < 64; ++i) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
  const std::string equation = ("F[1]*0." + digits).substr(0, 64);
  const std::string name = "Peak amplitude of pulse two (pA)";  // 32 characters
  ASSERT_EQ(name.size(), 32u);
  NotebookCapture::ClearLines();
  Image root = RootImage(false, 11, 32);
  root.Text(8, name);
  OnlineRootRecord r{};
  ASSERT_TRUE(Read(root, 0, r));
  EXPECT_EQ(std::string(r.VersionText, sizeof r.VersionText), name);

  Image m(2640, false);
  m.Text(4, name);
  m.Text(1872, name);  // the title of graph 0
  OnlineMethodRecord method{};
  ASSERT_TRUE(Read(m, 1, method));
  EXPECT_EQ(std::string(method.Name, sizeof method.Name), name);
  EXPECT_EQ(std::string(method.Graph[0].Header, sizeof method.Graph[0].Header), name);

  Image image = FunctionImage(false, 27, 0, 1);
  image.Text(4, name);
  image.Text(36, "mV/pA*ms");
  image.Text(96, equation);
  OnlineFunctionRecord f{};
  ASSERT_TRUE(ReadFunction(image, f));
  EXPECT_EQ(std::string(f.Name, sizeof f.Name), name);
  EXPECT_EQ(std::string(f.ResultUnit, sizeof f.ResultUnit), "mV/pA*ms");
  EXPECT_EQ(std::string(f.ParseText, sizeof f.ParseText), equation);
  EXPECT_EQ(Strings::Length(Strings::CStr(f.ParseText)), 64);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

// Setting bytes this program has no name for (a later program's kinds and
// modes, or a damaged record's) are read as stored, with a warning that
// says so, and written back unchanged; a trace reference the assignment
// does not know falls back to trace 1 with its warning.
TEST_F(OnlineFileTest, SettingBytesComeBackAsStored) {
  ASSERT_TRUE(ReadRoot(false, 11, 32));
  Image image = FunctionImage(false, 200, 0, 1);
  image.Text(4, std::string(32, 'n'));   // no terminator: kept whole
  image.Text(96, std::string(64, 'e'));  // nor here
  image.Byte(85, 0);                     // no user name: the generated one is shown
  image.Byte(88, 9);                     // cursor source
  image.Byte(160, 7);                    // baseline
  image.Byte(161, 3);                    // search direction
  image.Put<int16_t>(80, 90);            // enumeration beyond the traces
  NotebookCapture::ClearLines();
  OnlineFunctionRecord f{};
  ASSERT_TRUE(ReadFunction(image, f));
  EXPECT_EQ(f.Kind, 200);
  EXPECT_EQ(f.GeneratedName[0], 0) << "a kind above the last has no short name";
  EXPECT_EQ(f.CursorSource, 9);
  EXPECT_EQ(f.Baseline, 7);
  EXPECT_EQ(f.SearchDir, 3);
  EXPECT_EQ(Strings::ToStd(Strings::CStr(f.ParseText)), std::string(64, 'e'));
  EXPECT_EQ(f.YTrace, 1);
  const std::string kept = "Loading Analysis Tree: values this program does not know are kept as stored !";
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            " ## Error loading function \"" + std::string(31, 'n') + "\": Trace\" assignment failed. ## ",
                            kept}));
  void* written = nullptr;
  ASSERT_TRUE(OnlineFile::RamToFile(&f, 2, written));
  const auto* bytes = static_cast<const uint8_t*>(written);
  for (int32_t at : {82, 88, 160, 161}) EXPECT_EQ(bytes[at], image.b[static_cast<size_t>(at)]) << at;

  Image m(2640, false);
  m.Byte(40 + 2, 5);        // wrap of graph 0
  m.Byte(40 + 4, 6);        // its normalisation
  m.Byte(40 + 8 + 28, 4);   // X tic placement
  m.Byte(40 + 8 + 29, 3);   // X axis position
  m.Byte(40 + 8 + 30, 9);   // X axis type
  m.Byte(40 + 8 + 31, 4);   // X scale mode ("Fixed with last Min/Max" of a later program)
  m.Byte(40 + 88 + 12, 8);  // marker type of entry 0
  NotebookCapture::ClearLines();
  OnlineMethodRecord method{};
  ASSERT_TRUE(Read(m, 1, method));
  EXPECT_EQ(Warnings(), std::vector<std::string>{kept});
  const OnlineGraphRecord& g = method.Graph[0];
  EXPECT_EQ(g.Wrap, 5);
  EXPECT_EQ(g.Normalize, 6);
  EXPECT_EQ(g.XScaling.TicMode, 4);
  EXPECT_EQ(g.XScaling.AxisPosition, 3);
  EXPECT_EQ(g.XScaling.AxisType, 9);
  EXPECT_EQ(g.XScaling.ScaleMode, 4);
  EXPECT_EQ(g.Entry[0].MarkerType, 8);
  EXPECT_FALSE(method.Expanded);
  ASSERT_TRUE(OnlineFile::RamToFile(&method, 1, written));
  bytes = static_cast<const uint8_t*>(written);
  for (int32_t at : {42, 44, 76, 77, 78, 79, 140}) EXPECT_EQ(bytes[at], m.b[static_cast<size_t>(at)]) << at;

  Image root = RootImage(false, 11, 32);
  root.Byte(50, 7);  // window number of graph 2
  OnlineRootRecord r{};
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Read(root, 0, r));
  EXPECT_EQ(r.GraphWindow[2], 7);
  EXPECT_EQ(Warnings(), std::vector<std::string>{kept});
  // Values this program knows read without a word.
  NotebookCapture::ClearLines();
  ASSERT_TRUE(ReadRoot(false, 11, 32));
  Image known(2640, false);
  known.Byte(40 + 2, 2);
  known.Byte(40 + 8 + 31, 1);
  ASSERT_TRUE(Read(known, 1, method));
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

TEST_F(OnlineFileTest, AStoredTreeComesBackWithGraphs12To15Empty) {
  tree = Tree::Define("Online.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                      OnlineFile::RamToFile, OnlineFile::RecordInit);
  auto* root = static_cast<OnlineRootRecord*>(Tree::Create(tree, nullptr));
  OnlineProcs::FillDefaultRoot(root);
  root->GraphWindow[2] = 1;
  root->GraphWindow[13] = 2;
  auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(tree, root));
  OnlineProcs::FillDefaultMethod(root, method);
  method->Graph[11].On = true;
  method->Graph[14].On = true;
  method->Expanded = true;
  auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(f, 105));
  f->YTrace = 3;
  for (bool otherOrder : {false, true}) {
    if (otherOrder) {
      StoreSwapped("a.onl", tree, OnlineFile::SwapImage);
    } else {
      ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("a.onl")), nullptr, tree, true), 0);
    }
    Tree::TreeDescriptor* reader = Tree::Define("OnlineRead.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes,
                                                OnlineFile::FileToRam, OnlineFile::RamToFile, OnlineFile::RecordInit);
    int32_t levels = 0;
    int32_t sizes[8] = {};
    void* loaded = nullptr;
    ASSERT_EQ(TreeFiles::Load(Strings::CStr::Of(P("a.onl")), nullptr, reader, levels, sizes, loaded), 0);
    EXPECT_EQ(OnlineFile::LoadResult, otherOrder ? 2 : 1);
    auto* r = static_cast<OnlineRootRecord*>(loaded);
    EXPECT_EQ(r->GraphWindow[2], 1);
    EXPECT_EQ(r->GraphWindow[13], 0);
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Get(r, 1));
    EXPECT_EQ(std::memcmp(&m->Graph[0], &method->Graph[0], sizeof(OnlineGraphRecord) * 12), 0);
    const OnlineGraphRecord empty{};
    EXPECT_EQ(std::memcmp(&m->Graph[14], &empty, sizeof empty), 0);
    EXPECT_FALSE(m->Expanded);
    auto* g = static_cast<OnlineFunctionRecord*>(Tree::Get(m, 1));
    EXPECT_EQ(g->Kind, 105);
    EXPECT_EQ(g->YTrace, 3);
    EXPECT_STREQ(g->GeneratedName, "Tau");
    Tree::Shutdown(reader);
  }
}

}  // namespace
