// The solution tree's file form: the record bytes of a stored tree, the
// round trip through single precision, the root versions and their
// questions, files of the other byte order.
#include "records/SolutionFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/Solution.h"
#include "records/TreeFiles.h"
#include "lab/solutions/SolFile.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

using Solution::ChemicalRecord;
using Solution::SolutionRecord;
using Solution::SolutionRootRecord;

// Copies into bytes that must already exist, since the vector is not grown here. With swapped set
// the four bytes are reversed first, which gives the file form of the other byte order.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v, bool swapped = false) {
  uint32_t u = static_cast<uint32_t>(v);
  if (swapped) u = __builtin_bswap32(u);
  std::memcpy(b.data() + at, &u, 4);
}
// Takes the bit pattern of the float through an integer, so that a swap reorders the raw bytes and
// no numeric conversion can touch the value.
void PutReal(std::vector<uint8_t>& b, size_t at, float v, bool swapped = false) {
  uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  Put32(b, at, static_cast<int32_t>(u), swapped);
}
// Writes no terminator: the zero-filled image supplies it, so the text has to be shorter than its
// field.
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

// Holds the tree that tests store from. Tests that load define a second descriptor through Load
// and shut it down themselves, because TearDown releases just this one.
class SolutionFileTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    ASSERT_TRUE(SolFile::DefineSolTree(tree));
    root = static_cast<SolutionRootRecord*>(Tree::Create(tree, nullptr));
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    Tree::Shutdown(tree);
    RecordsTest::TearDown();
  }
  // Appends under root, so the order of calls is the order in the file. The values stay double
  // here; single precision enters when the tree is stored.
  SolutionRecord* AddSolution(int32_t index, const char* name, double value, double pH, double osmol) {
    auto* s = static_cast<SolutionRecord*>(Tree::Create(tree, root));
    s->Index = index;
    Strings::Assign(s->Name, Strings::CStr::Z(name));
    s->NumericValue = value;
    Strings::Assign(s->NumericName, "Free Ca");
    s->pH = pH;
    Strings::Assign(s->pHComp, "NaOH");
    s->Osmol = osmol;
    return s;
  }
  ChemicalRecord* AddChemical(SolutionRecord* s, double conc, const char* name) {
    auto* c = static_cast<ChemicalRecord*>(Tree::Create(tree, s));
    c->Conc = conc;
    Strings::Assign(c->Name, Strings::CStr::Z(name));
    return c;
  }
  // The file image of the tree built by Sample, packed at the documented
  // offsets: root, solution 7 with two ingredients, solution 9 without.
  static std::vector<uint8_t> SampleImage(bool swapped, int32_t version = 1000, const std::string& base = "Base.sol") {
    // The header is 20 bytes: the magic number, the level count and one record size for each of
    // the three levels.
    const size_t header = 4 + 4 + 3 * 4;
    // A 4-byte child count follows each record, which makes 20 + 92 + 164 + 2 * 44 + 164 = 528
    // bytes. The zero fill matters, since text ends, unused fields and record sums are expected to
    // be zero.
    std::vector<uint8_t> b(header + (88 + 4) + (160 + 4) + 2 * (40 + 4) + (160 + 4), 0);
    Put32(b, 0, TreeFiles::Magic, swapped);
    Put32(b, 4, 3, swapped);
    Put32(b, 8, 88, swapped);
    Put32(b, 12, 160, swapped);
    Put32(b, 16, 40, swapped);
    size_t p = header;
    Put32(b, p, version, swapped);
    PutText(b, p + 4, base);
    Put32(b, p + 88, 2, swapped);
    p += 92;
    // Offsets are relative to p, and p moves on by 164 at the end, so the calls must follow the
    // order of the file: a solution, then its ingredients, then the next solution.
    auto solution = [&](int32_t index, const std::string& name, float value, float pH, float osmol, int32_t children) {
      Put32(b, p, index, swapped);
      PutText(b, p + 4, name);
      PutReal(b, p + 84, value, swapped);
      PutText(b, p + 88, "Free Ca");
      PutReal(b, p + 118, pH, swapped);
      PutText(b, p + 122, "NaOH");
      PutReal(b, p + 152, osmol, swapped);
      Put32(b, p + 160, children, swapped);
      p += 164;
    };
    auto chemical = [&](float conc, const std::string& name) {
      PutReal(b, p, conc, swapped);
      PutText(b, p + 4, name);
      Put32(b, p + 40, 0, swapped);
      p += 44;
    };
    // The float literals are what the doubles in Sample become when stored. The child count of 2
    // has to match the two chemical calls that follow.
    solution(7, "Ringer", 0.0018F, 7.4F, 0.3F, 2);
    chemical(0.14F, "NaCl");
    chemical(0.0018F, "CaCl2");
    solution(9, "Pipette", 0.0F, 7.2F, 0.29F, 0);
    return b;
  }
  // Must stay in step with SampleImage: a value changed in one and not in the other breaks the
  // byte comparisons.
  void Sample() {
    Strings::Assign(root->BaseName, "Base.sol");
    SolutionRecord* s = AddSolution(7, "Ringer", 0.0018, 7.4, 0.3);
    AddChemical(s, 0.14, "NaCl");
    AddChemical(s, 0.0018, "CaCl2");
    AddSolution(9, "Pipette", 0.0, 7.2, 0.29);
  }
  // Defines reader afresh, leaves the outcome in code (0 means success) and returns the root. As
  // the helper returns a value it can use EXPECT but not ASSERT, so fatal checks are left to the
  // callers.
  SolutionRootRecord* Load(const std::string& name, Tree::TreeDescriptor*& reader) {
    EXPECT_TRUE(SolFile::DefineSolTree(reader));
    int32_t levels = 0;
    int32_t sizes[3] = {};
    void* loaded = nullptr;
    code = TreeFiles::Load(Strings::CStr::Of(P(name)), nullptr, reader, levels, sizes, loaded);
    return static_cast<SolutionRootRecord*>(loaded);
  }

  Tree::TreeDescriptor* tree = nullptr;
  SolutionRootRecord* root = nullptr;
  int32_t code = 0;
};

TEST_F(SolutionFileTest, StoredBytesAreTheDocumentedLayout) {
  Sample();
  root->Version = 5;  // written as the present version whatever it was
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("s.sol")), nullptr, tree, true), 0);
  // Comparing the whole file also covers the bytes between the fields, which must come out as
  // zero.
  EXPECT_EQ(ReadBytes("s.sol"), SampleImage(false));
  EXPECT_EQ(root->Version, 1000);
}

TEST_F(SolutionFileTest, LoadedTreeHoldsEveryFieldThroughSinglePrecision) {
  Sample();
  // More ingredients than the editor allows are kept all the same.
  SolutionRecord* many = AddSolution(11, "Many", 1.0, 7.0, 0.3);
  for (int32_t i = 0; i < 14; ++i) AddChemical(many, 0.001 * (i + 1), "X");
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("r.sol")), nullptr, tree, true), 0);
  Tree::TreeDescriptor* reader = nullptr;
  SolutionRootRecord* loaded = Load("r.sol", reader);
  ASSERT_EQ(code, 0) << Tree::Error;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(SolutionFile::LoadResult, 1);
  EXPECT_EQ(loaded->Version, 1000);
  EXPECT_STREQ(loaded->BaseName, "Base.sol");
  ASSERT_EQ(Tree::Entries(loaded), 3);
  const auto* ringer = static_cast<SolutionRecord*>(Tree::Get(loaded, 1));
  EXPECT_EQ(ringer->Index, 7);
  EXPECT_STREQ(ringer->Name, "Ringer");
  // This is 0.0018F widened to double. The exact comparison would fail if the value had kept its
  // double precision on the way through the file.
  EXPECT_EQ(ringer->NumericValue, 0.0017999999690800905);
  EXPECT_STREQ(ringer->NumericName, "Free Ca");
  EXPECT_EQ(ringer->pH, static_cast<double>(7.4F));
  EXPECT_STREQ(ringer->pHComp, "NaOH");
  EXPECT_EQ(ringer->Osmol, static_cast<double>(0.3F));
  ASSERT_EQ(Tree::Entries(ringer), 2);
  EXPECT_EQ(static_cast<ChemicalRecord*>(Tree::Get(ringer, 2))->Conc, static_cast<double>(0.0018F));
  EXPECT_STREQ(static_cast<ChemicalRecord*>(Tree::Get(ringer, 2))->Name, "CaCl2");
  const auto* loadedMany = static_cast<SolutionRecord*>(Tree::Get(loaded, 3));
  ASSERT_EQ(Tree::Entries(loadedMany), 14);
  EXPECT_EQ(static_cast<ChemicalRecord*>(Tree::Get(loadedMany, 14))->Conc, static_cast<double>(0.014F));
  Tree::Shutdown(reader);
}

// With GLP record sums on, each record carries the 32-bit word sum of its
// bytes (the sum field zero); a record changed afterwards is caught.
TEST_F(SolutionFileTest, GlpRecordSums) {
  Sample();
  StimBase::State.GlpMode = true;
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("g.sol")), nullptr, tree, true), 0);
  std::vector<uint8_t> want = SampleImage(false);
  struct Record {
    size_t at, size, sum;
  };
  // Offsets follow from the layout: 112 = 20 + 92, 276 = 112 + 164, 320 = 276 + 44 and 364 = 320 +
  // 44. The sum takes the last four bytes of each record, and the child count behind the record is
  // left out of it.
  const Record records[] = {{20, 88, 84}, {112, 160, 156}, {276, 40, 36}, {320, 40, 36}, {364, 160, 156}};
  for (const Record& r : records) {
    uint32_t sum = 0;
    for (size_t w = 0; w < r.size; w += 4) {
      uint32_t word = 0;
      std::memcpy(&word, want.data() + r.at + w, 4);
      sum += word;
    }
    // Written after the loop, so the field still counted as zero in its own sum. The unsigned
    // addition wraps at 32 bits.
    std::memcpy(want.data() + r.at + r.sum, &sum, 4);
    // A sum of zero would look the same as a record stored without one.
    EXPECT_NE(sum, 0u);
  }
  const std::vector<uint8_t> stored = ReadBytes("g.sol");
  ASSERT_EQ(stored, want);

  Tree::TreeDescriptor* reader = nullptr;
  ASSERT_NE(Load("g.sol", reader), nullptr);
  EXPECT_EQ(code, 0);
  Tree::Shutdown(reader);

  // The second solution's name changed behind the sum: the user declines.
  std::vector<uint8_t> changed = stored;
  // Record 364 is the second solution and its name starts at offset 4, so "Pipette" turns into
  // "Qipette" while the stored sum keeps its old value.
  changed[364 + 4] = 'Q';
  WriteBytes("c.sol", changed);
  NotebookCapture::ClearLines();
  SolutionFile::InitModule();  // the record counters name root 1
  Alert::QueueAnswers({2});    // "No" to loading it anyway
  Load("c.sol", reader);
  EXPECT_NE(code, 0);
  std::vector<std::string> alerts;
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert) alerts.push_back(l.text);
  EXPECT_EQ(alerts, (std::vector<std::string>{"CRC error in \"SolTree_1_2\". ", "Loading Solution Tree: CRC error !"}));
  Tree::Shutdown(reader);
  StimBase::State.GlpMode = false;
}

TEST_F(SolutionFileTest, FileOfTheOtherByteOrder) {
  // The 32-bit version of a big-endian writer reads as version 0 (the int16
  // at offset 0): the "unknown" question; answered Yes, every field swaps.
  WriteBytes("b.sol", SampleImage(true));
  Alert::QueueAnswers({1});
  Tree::TreeDescriptor* reader = nullptr;
  SolutionRootRecord* loaded = Load("b.sol", reader);
  ASSERT_EQ(code, 0) << Tree::Error;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "This is an unknown \"sol\"-file version (0).\rLoad anyway?");
  // 2 marks a load that went on after a question; 1 stands for a load that needed none.
  EXPECT_EQ(SolutionFile::LoadResult, 2);
  ASSERT_EQ(Tree::Entries(loaded), 2);
  const auto* ringer = static_cast<SolutionRecord*>(Tree::Get(loaded, 1));
  EXPECT_EQ(ringer->Index, 7);
  EXPECT_EQ(ringer->pH, static_cast<double>(7.4F));
  EXPECT_EQ(static_cast<ChemicalRecord*>(Tree::Get(ringer, 1))->Conc, static_cast<double>(0.14F));
  Tree::Shutdown(reader);
}

TEST_F(SolutionFileTest, RootVersions) {
  struct Case {
    int32_t version;
    const char* question;  // nullptr: none
    int32_t defaultAnswer;
    int32_t answer;
    bool loads;
  };
  // Older versions offer 1 (load) as the default and unknown ones 0. Both groups are tried with an
  // accepting and a declining answer, so the default cannot stand in for the answer given.
  const Case cases[] = {
      {1000, nullptr, 0, 0, true},
      {999, "This is an older \"sol\"-file version (999).\rLoad anyway?", 1, 1, true},
      {2, "This is an older \"sol\"-file version (2).\rLoad anyway?", 1, 0, false},
      {1001, "This is an unknown \"sol\"-file version (1001).\rLoad anyway?", 0, 0, false},
      {-3, "This is an unknown \"sol\"-file version (-3).\rLoad anyway?", 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    WriteBytes("v.sol", SampleImage(false, c.version));
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    Alert::QueueAnswers({c.answer});
    Tree::TreeDescriptor* reader = nullptr;
    SolutionRootRecord* loaded = Load("v.sol", reader);
    EXPECT_EQ(code == 0, c.loads);
    if (c.question == nullptr) {
      EXPECT_TRUE(Alert::Questions().empty());
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u);
      EXPECT_EQ(Alert::Questions()[0].text, c.question);
      EXPECT_EQ(Alert::Questions()[0].defaultAnswer, c.defaultAnswer);
    }
    if (c.loads) {
      ASSERT_NE(loaded, nullptr);
      // Loading keeps the version found in the file; it becomes 1000 when the tree is stored.
      EXPECT_EQ(loaded->Version, c.version);
      EXPECT_STREQ(loaded->BaseName, "Base.sol");
    } else {
      EXPECT_EQ(SolutionFile::LoadResult, 3);
      bool cancelled = false;
      for (const auto& l : NotebookCapture::Lines()) cancelled |= l.text == "User cancelled loading wrong version !";
      EXPECT_TRUE(cancelled);
    }
    Tree::Shutdown(reader);
  }
}

// The oldest roots (version 1) keep their base name at offset 2; written
// again they become version 1000 with the name at offset 4.
TEST_F(SolutionFileTest, VersionOneRootMovesItsBaseName) {
  std::vector<uint8_t> image = SampleImage(false, 1, "");
  // The name starts 2 bytes into the root, on top of the upper half of the 32-bit version word, so
  // the version can be read back as 1 from its low 16 bits alone.
  PutText(image, 20 + 2, "Old.sol");
  WriteBytes("old.sol", image);
  Tree::TreeDescriptor* reader = nullptr;
  SolutionRootRecord* loaded = Load("old.sol", reader);
  ASSERT_EQ(code, 0) << Tree::Error;
  // Version 1 loads without a question, although version 2 brings one up.
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(loaded->Version, 1);
  EXPECT_STREQ(loaded->BaseName, "Old.sol");
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("new.sol")), nullptr, reader, true), 0);
  EXPECT_EQ(ReadBytes("new.sol"), SampleImage(false, 1000, "Old.sol"));
  Tree::Shutdown(reader);
}

// Earlier bundles carry a placeholder tree of 128-byte records that hold no
// solution fields: it loads without a question as a present root.
TEST_F(SolutionFileTest, PlaceholderTreesOfEarlierBundlesLoad) {
  std::vector<uint8_t> image(20 + 2 * (128 + 4), 0);
  Put32(image, 0, TreeFiles::Magic);
  Put32(image, 4, 3);
  for (int32_t l = 0; l < 3; ++l) Put32(image, 8 + 4 * static_cast<size_t>(l), 128);
  // Read as a version this would be 81, between the versions 2 and 999 that do raise the
  // older-file question.
  Put32(image, 20, 0x51);  // the placeholder's flag word: no version
  Put32(image, 24, 1000);
  // The root's child count. The solution below it has none, as its own count stays zero from the
  // fill.
  Put32(image, 20 + 128, 1);
  WriteBytes("p.sol", image);
  Tree::TreeDescriptor* reader = nullptr;
  SolutionRootRecord* loaded = Load("p.sol", reader);
  ASSERT_EQ(code, 0) << Tree::Error;
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(loaded->Version, 1000);
  EXPECT_STREQ(loaded->BaseName, "");
  ASSERT_EQ(Tree::Entries(loaded), 1);
  EXPECT_EQ(static_cast<SolutionRecord*>(Tree::Get(loaded, 1))->Index, 0);
  Tree::Shutdown(reader);
}

TEST_F(SolutionFileTest, DefaultRootNamesTheConfiguredSolutionBase) {
  // The name field runs from offset 4 to the sum at 84, 80 bytes with the terminator, so 79 of the
  // 90 characters are kept.
  Strings::AssignStd(Setup::Settings.SolBaseFile, std::string(90, 'b'));
  SolFile::DefaultSolRoot(root);
  EXPECT_EQ(root->Version, 1000);
  EXPECT_EQ(std::string(root->BaseName), std::string(79, 'b'));
}

}  // namespace
