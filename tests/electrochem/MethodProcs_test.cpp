// The method store: entries and their blocks, the ".mth" byte layout the
// writers produce, loading in either byte order, and the damaged files that
// a load must stop at without losing them.
#include "electrochem/MethodProcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBytes.h"
#include "base/SysLib.h"
#include "files/DataFile.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using MethodProcs::MethodStore;

// The bytes of one entry as a writer of either byte order puts it: length
// word (the text + zero rounded up to 16, or the size of a reused block),
// text, zero, zero fill.
std::string Entry(const std::string& text, bool swapped = false, int32_t block = 0) {
  const int32_t size = block > 0 ? block : ((static_cast<int32_t>(text.size()) + 1 + 15) / 16) * 16;
  const int32_t word = swapped ? Bytes::SwappedInt32(size) : size;
  std::string out(reinterpret_cast<const char*>(&word), 4);
  out += text;
  out.append(static_cast<size_t>(size) - text.size(), '\0');
  return out;
}

class MethodStoreTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    char message[256] = {};
    ASSERT_TRUE(MethodProcs::Create(store, "MethodsTest.KD", message)) << message;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    MethodProcs::Shutdown(store);
    FileTestFolder::TearDown();
  }
  int32_t Add(const std::string& text) {
    int32_t index = -1;
    char message[256] = {};
    EXPECT_TRUE(MethodProcs::AddMethod(store, text.c_str(), static_cast<int32_t>(text.size()) + 1, index, message))
        << message;
    return index;
  }
  std::string Text(int32_t n) {
    char text[300] = {};
    int32_t length = 0;
    char message[256] = {};
    if (!MethodProcs::GetMethod(store, n, text, sizeof text - 1, length, message)) return "<" + std::string(message) + ">";
    return text;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= MethodProcs::GetEntries(store); ++n) out.push_back(Text(n));
    return out;
  }
  bool Load(const std::string& dataName, std::string& message, const DataFile::DataFileHeader* header = nullptr) {
    IOBase::ByteFile none;
    char text[256] = {};
    const bool ok = MethodProcs::LoadFromFile(store, S(P(dataName)), none, header, false, text);
    message = text;
    return ok;
  }
  bool Alerted(const std::string& part) {
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert && l.text.find(part) != std::string::npos) return true;
    return false;
  }

  MethodStore store = nullptr;
};

// A 37-character text takes a 48-byte block; index 0 asks for nothing; an
// index behind the last entry does not exist; nil and empty are refused with
// their texts.
TEST_F(MethodStoreTest, EntriesTheirBlocksAndTheRefusals) {
  const std::string text37(37, 'x');
  EXPECT_EQ(Add(text37), 1);
  EXPECT_EQ(store->Vector[0].Size, 48);
  char buffer[64] = {};
  int32_t length = -1;
  char message[256] = {};
  EXPECT_TRUE(MethodProcs::GetMethod(store, 0, buffer, 64, length, message));
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(MethodProcs::GetMethod(store, 1, buffer, 20, length, message));
  EXPECT_EQ(length, 20);
  EXPECT_FALSE(MethodProcs::GetMethod(store, 2, buffer, 64, length, message));
  EXPECT_STREQ(message, "Methods: Get - block does not exist");
  EXPECT_FALSE(MethodProcs::GetMethod(nullptr, 1, buffer, 64, length, message));
  EXPECT_STREQ(message, "Methods: Get - NIL handle");
  int32_t index = -1;
  EXPECT_TRUE(MethodProcs::AddMethod(store, "x", 0, index, message));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(MethodProcs::AddMethod(nullptr, "x", 2, index, message));
  EXPECT_STREQ(message, "Methods: Add - NIL handle");
  MethodStore other = nullptr;
  EXPECT_FALSE(MethodProcs::Create(other, "", message));
  EXPECT_STREQ(message, "Methods: Create - empty heap name");
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(MethodProcs::GetEntries(nullptr), 0);
}

// Deleting entry 2 of 3 closes the gap, and the next addition reuses the
// removed block when it is large enough; the 1025th entry extends the vector
// without losing any.
TEST_F(MethodStoreTest, DeletionReusesTheBlockAndTheVectorGrows) {
  Add("CV one");
  Add(std::string(40, 'b'));
  Add("SWV three");
  const uint8_t* removed = store->Vector[1].Block;
  MethodProcs::Delete(store, 2);
  MethodProcs::Delete(store, 9);  // out of range: nothing
  EXPECT_EQ(Texts(), (std::vector<std::string>{"CV one", "SWV three"}));
  EXPECT_EQ(store->Vector[2].Block, removed);
  EXPECT_EQ(Add("OCP four"), 3);
  EXPECT_EQ(store->Vector[2].Block, removed);
  EXPECT_EQ(store->Vector[2].Size, 48);  // the reused block keeps its size
  for (int32_t i = 4; i <= 1025; ++i) Add("E" + std::to_string(i));
  EXPECT_EQ(store->Capacity, 2048);
  EXPECT_EQ(MethodProcs::GetEntries(store), 1025);
  EXPECT_EQ(Text(1), "CV one");
  EXPECT_EQ(Text(1024), "E1024");
  EXPECT_EQ(Text(1025), "E1025");
}

// The file holds length word, text, zero and fill per entry; appending after
// each sweep writes only the new entries, a deletion of a written entry
// rewrites the file from there and cuts it, and StoreToFile writes
// everything from the start.
TEST_F(MethodStoreTest, WritersProduceTheFileLayout) {
  const std::string cv = "CV Rate=0.1 From=-0.5 To=0.5";
  const std::string swv = "SqrVoltamm Rate=0.1 From=-0.5 To=0.5 Ampl=0.025";
  char message[256] = {};
  EXPECT_TRUE(MethodProcs::AppendToFile(store, S(P("exp.dat")), nullptr, message));
  EXPECT_FALSE(Exists("exp.mth"));  // nothing to write yet
  Add(cv);
  ASSERT_TRUE(MethodProcs::AppendToFile(store, S(P("exp.dat")), nullptr, message)) << message;
  EXPECT_EQ(Get("exp.mth"), Entry(cv));
  Add(swv);
  ASSERT_TRUE(MethodProcs::AppendToFile(store, S(P("exp.dat")), nullptr, message)) << message;
  EXPECT_EQ(Get("exp.mth"), Entry(cv) + Entry(swv));
  EXPECT_EQ(store->Written, 2);
  MethodProcs::Delete(store, 1);
  Add("OCP Time=1");  // in the removed entry's 32-byte block
  Add("EIS");
  ASSERT_TRUE(MethodProcs::AppendToFile(store, S(P("exp.dat")), nullptr, message)) << message;
  const std::string ocp = Entry("OCP Time=1", false, 32);
  EXPECT_EQ(Get("exp.mth"), Entry(swv) + ocp + Entry("EIS"));
  MethodProcs::Delete(store, 2);
  ASSERT_TRUE(MethodProcs::AppendToFile(store, S(P("exp.dat")), nullptr, message)) << message;
  EXPECT_EQ(Get("exp.mth"), Entry(swv) + Entry("EIS"));
  ASSERT_TRUE(MethodProcs::StoreToFile(store, S(P("exp.dat")), nullptr, message)) << message;
  EXPECT_FALSE(store->File.isOpen);
  EXPECT_EQ(Get("exp.mth"), Entry(swv) + Entry("EIS"));
  EXPECT_FALSE(MethodProcs::AppendToFile(nullptr, S(P("exp.dat")), nullptr, message));
  EXPECT_STREQ(message, "Appending methods: descriptor is NIL");
}

// The bundle item: entries of 48 and 64 bytes make an item of 120 bytes at
// the given position; the bundle loader reads it back from the header's
// item 8 and ignores a header of 8 items.
TEST_F(MethodStoreTest, BundleItemWrittenAndRead) {
  const std::string a(40, 'a'), b(50, 'b');
  Add(a);
  Add(b);
  IOBase::ByteFile file;
  ASSERT_TRUE(IOBytes::Open(S(P("bundle.dat")), nullptr,
                            IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
  int32_t length = 0;
  char message[256] = {};
  ASSERT_TRUE(MethodProcs::StoreToBundle(store, file, 300, length, message)) << message;
  EXPECT_EQ(length, 120);
  EXPECT_EQ(store->Written, 0);  // the ".mth" file is not the bundle
  int32_t size = 0;
  ASSERT_TRUE(IOBytes::GetLength(file, size));
  EXPECT_EQ(size, 420);
  EXPECT_EQ(Get("bundle.dat").substr(300), Entry(a) + Entry(b));

  MethodStore loaded = nullptr;
  ASSERT_TRUE(MethodProcs::Create(loaded, "LoadedTest.KD", message));
  DataFile::DataFileHeader header{};
  header.Items = 8;
  header.FormatWord = DataFile::FormatWord;
  header.IsLittleEndian = SysLib::IsLittleEndian();
  header.BundleItems[DataFile::SlotMth] = {300, 120, ".mth"};
  EXPECT_TRUE(MethodProcs::LoadFromFile(loaded, S(P("bundle.dat")), file, &header, true, message));
  EXPECT_EQ(MethodProcs::GetEntries(loaded), 0);
  header.Items = 10;
  EXPECT_TRUE(MethodProcs::LoadFromFile(loaded, S(P("bundle.dat")), file, &header, true, message)) << message;
  ASSERT_EQ(MethodProcs::GetEntries(loaded), 2);
  char text[128] = {};
  ASSERT_TRUE(MethodProcs::GetMethod(loaded, 2, text, 128, length, message));
  EXPECT_EQ(std::string(text), b);
  MethodProcs::Shutdown(loaded);
  EXPECT_TRUE(IOBytes::Close(file));
}

// Loading: no file is no message; entries follow those in the store (a
// merge appends); a file of the other byte order is read by the header's
// flag or by its first length word.
TEST_F(MethodStoreTest, LoadingAppendsInEitherByteOrder) {
  std::string message;
  EXPECT_TRUE(Load("none.dat", message));
  EXPECT_EQ(message, "");
  Add("host");
  Put("native.mth", Entry("CV a") + Entry(std::string(20, 'c')));
  EXPECT_TRUE(Load("native.dat", message)) << message;
  EXPECT_EQ(Texts(), (std::vector<std::string>{"host", "CV a", std::string(20, 'c')}));
  EXPECT_EQ(store->Written, 0);

  Put("other.mth", Entry("SWV b", true) + Entry("OCP c", true));
  DataFile::DataFileHeader header{};
  header.FormatWord = DataFile::FormatWord;
  header.IsLittleEndian = !SysLib::IsLittleEndian();
  EXPECT_TRUE(Load("other.dat", message, &header)) << message;
  header.IsLittleEndian = SysLib::IsLittleEndian();  // a wrong flag: the length word tells
  EXPECT_TRUE(Load("other.dat", message, &header)) << message;
  EXPECT_TRUE(Load("other.dat", message)) << message;
  EXPECT_EQ(MethodProcs::GetEntries(store), 9);
  EXPECT_EQ(Text(4), "SWV b");
  EXPECT_EQ(Text(9), "OCP c");
}

// A damaged file stops the load with a "Loading methods: " text, keeps the
// entries read so far, and is set aside whole, so that the next append
// creates a new file instead of cutting the unread texts.
TEST_F(MethodStoreTest, DamagedFileStopsTheLoadAndIsKept) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t loaded;
  };
  const int32_t negative = -16;
  const int32_t huge = 1 << 30;
  const Case cases[] = {
      {"negative", Entry("CV a") + std::string(reinterpret_cast<const char*>(&negative), 4) + "rest", 1},
      {"pastend", Entry("CV a") + Entry("SWV b").substr(0, 10), 1},
      {"huge", std::string(reinterpret_cast<const char*>(&huge), 4) + Entry("CV a"), 0},
      {"cutword", Entry("CV a") + "ab", 1},
  };
  for (const Case& c : cases) {
    MethodProcs::Shutdown(store);
    char text[256] = {};
    ASSERT_TRUE(MethodProcs::Create(store, "MethodsTest.KD", text));
    NotebookCapture::ClearLines();
    const std::string mth = std::string(c.name) + ".mth";
    Put(mth, c.bytes);
    std::string message;
    EXPECT_FALSE(Load(std::string(c.name) + ".dat", message)) << c.name;
    EXPECT_EQ(message.rfind("Loading methods: ", 0), 0u) << c.name << ": " << message;
    EXPECT_EQ(MethodProcs::GetEntries(store), c.loaded) << c.name;
    EXPECT_FALSE(Exists(mth)) << c.name;
    EXPECT_EQ(Get(mth + ".damaged"), c.bytes) << c.name;
    EXPECT_TRUE(Alerted("did not load completely")) << c.name;
    Add("EIS new");
    ASSERT_TRUE(MethodProcs::AppendToFile(store, S(P(std::string(c.name) + ".dat")), nullptr, text)) << text;
    EXPECT_EQ(Get(mth + ".damaged"), c.bytes) << c.name;
    MethodProcs::CloseFile(store);
  }
}

}  // namespace
