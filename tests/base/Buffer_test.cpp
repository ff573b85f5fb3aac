#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Buffer::NamedBuffer;

namespace {

// A system allocator that records every request and grants only what a test
// allows: requests above `grantLimit` are refused, and after `blocksLeft`
// grants every request is refused.
struct FakeSystem {
  std::vector<int64_t> requests;
  int64_t grantLimit = INT64_MAX;
  int32_t blocksLeft = INT32_MAX;
  int32_t freed = 0;
};
FakeSystem* fake = nullptr;

void* FakeAlloc(int64_t size) {
  fake->requests.push_back(size);
  if (size > fake->grantLimit || fake->blocksLeft <= 0) return nullptr;
  --fake->blocksLeft;
  return std::malloc(static_cast<size_t>(size));
}
void FakeFree(void* block, int64_t) {
  ++fake->freed;
  std::free(block);
}

// Messages shown through the alert hooks.
std::vector<std::string> alerts;
int32_t choiceAnswer = 1;
void RecordAlert(Strings::CStr text) { alerts.push_back("exit:" + Strings::ToStd(text)); }
int32_t RecordChoice(Strings::CStr text, Strings::CStr b1, Strings::CStr b2, int32_t def) {
  alerts.push_back(Strings::ToStd(text) + " [" + Strings::ToStd(b1) + "|" + Strings::ToStd(b2) + "|" +
                   std::to_string(def) + "]");
  return choiceAnswer;
}

class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Buffer::ModuleInit();
    fake = &system_;
    alerts.clear();
    choiceAnswer = 1;
    Buffer::SetSystemAllocator(FakeAlloc, FakeFree);
    Buffer::SetAlertProcs(RecordAlert, RecordChoice);
    Buffer::InitModule();
    Buffer::SetHeapSizes(16000, 3600, 400);
  }
  void TearDown() override {
    char err[200];
    EXPECT_TRUE(Buffer::Verify(err)) << err;
    Buffer::Shutdown();
    Buffer::SetSystemAllocator(nullptr, nullptr);
    Buffer::SetAlertProcs(nullptr, nullptr);
    fake = nullptr;
  }
  void ExpectConsistent() {
    char err[200];
    EXPECT_TRUE(Buffer::Verify(err)) << err;
  }
  static int64_t FreeBytes(NamedBuffer b) {
    int64_t seg, fr;
    int32_t nseg, nfr;
    Buffer::GetSize(b, seg, nseg, fr, nfr);
    return fr;
  }
  static int64_t SegmentBytes(NamedBuffer b) {
    int64_t seg, fr;
    int32_t nseg, nfr;
    Buffer::GetSize(b, seg, nseg, fr, nfr);
    return seg;
  }
  static std::string Spec(NamedBuffer b) {
    char s[256];
    Buffer::GetSpec(b, s);
    return s;
  }
  static std::vector<std::string> Names(NamedBuffer dir) {
    std::vector<std::string> names;
    Buffer::ScanEntries(dir, [&](NamedBuffer e) { names.push_back(e->name); });
    return names;
  }
  FakeSystem system_;
};

}  // namespace

// ---- paths and directories --------------------------------------------------

TEST_F(BufferTest, LookupResolvesAbsoluteRelativeAndDirectoryPaths) {
  NamedBuffer shell = Buffer::Create("/Shell", Buffer::OrgDirectory);
  NamedBuffer list = Buffer::Create("/Shell/List", Buffer::OrgText);
  NamedBuffer user = Buffer::Create("User", Buffer::OrgDirectory);  // relative to the root
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(user, nullptr);
  Buffer::SetDefaultDirectory(user);
  NamedBuffer work = Buffer::Create("Work", Buffer::OrgHeap);
  Buffer::SetDefaultDirectory(list);  // not a directory: ignored
  EXPECT_EQ(Buffer::GetDefaultDirectory(), user);

  struct Case {
    const char* path;
    NamedBuffer want;
  };
  const Case cases[] = {
      {"/", Buffer::RootDirectory},
      {"", nullptr},
      {"/Shell/", shell},
      {"/Shell/List", list},
      {"Work", work},          // relative: in User
      {"/User/Work", work},
      {"/Work", nullptr},
      {"/Shell//List", nullptr},   // two '/' in a row
      {"/Shell/List/x", nullptr},  // through a non-directory
      {"/Nope/List", nullptr},
      {"/Shell/list", nullptr},    // names are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Buffer::Lookup(Strings::CStr::Z(c.path)), c.want);
  }
  EXPECT_EQ(Spec(list), "/Shell/List");
  EXPECT_EQ(Spec(Buffer::RootDirectory), "/");
  char name[32];
  Buffer::GetName(list, name);
  EXPECT_STREQ(name, "List");
  char shortSpec[8];
  Buffer::GetSpec(work, shortSpec);
  EXPECT_STREQ(shortSpec, "/User/W");
}

// A name longer than 31 characters is refused, not cut: cut, two names that
// share their first 31 characters would be one buffer.
TEST_F(BufferTest, LongComponentsAreRefused) {
  const std::string longest(31, 'n');
  NamedBuffer b = Buffer::Create(Strings::CStr::Of("/" + longest), Buffer::OrgHeap);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b->name), longest);
  EXPECT_EQ(Buffer::Lookup(Strings::CStr::Of("/" + longest)), b);
  const std::string tooLong = "/" + longest + "x";
  struct Case {
    const char* what;
    std::function<NamedBuffer()> call;
  };
  const Case cases[] = {
      {"Lookup", [&] { return Buffer::Lookup(Strings::CStr::Of("/" + std::string(35, 'n'))); }},
      {"Create", [&] { return Buffer::Create(Strings::CStr::Of(tooLong), Buffer::OrgHeap); }},
      {"Enter", [&] { return Buffer::Enter(Strings::CStr::Of(tooLong), Buffer::OrgHeap); }},
      {"Create below", [&] { return Buffer::Create(Strings::CStr::Of("/" + std::string(40, 'd') + "/x"), Buffer::OrgHeap); }},
      {"Rename", [&] { return Buffer::Rename(b, Strings::CStr::Of(tooLong)); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), nullptr) << c.what;
    EXPECT_STREQ(Buffer::Error, "Buffer: a name is longer than 31 characters") << c.what;
  }
  // The 31-character buffer is untouched and the next success clears the reason.
  EXPECT_EQ(Buffer::Lookup(Strings::CStr::Of("/" + longest)), b);
  EXPECT_STREQ(Buffer::Error, "");
}

TEST_F(BufferTest, CreateAgainEmptiesAndEnterChecksTheOrganisation) {
  NamedBuffer t = Buffer::Create("/T", Buffer::OrgText);
  void* p = nullptr;
  Buffer::Allocate(t, 5000, p);
  ASSERT_NE(p, nullptr);
  const uint8_t tag[4] = {1, 2, 3, 4};
  Buffer::SetTagField(t, tag, 4);
  Buffer::SetHeader(t, p, 5000);

  int64_t total, usedBefore, freeBefore;
  Buffer::GetMemoryInfo(total, usedBefore, freeBefore);
  EXPECT_EQ(Buffer::Create("/T", Buffer::OrgText), t);
  int64_t usedAfter, freeAfter;
  Buffer::GetMemoryInfo(total, usedAfter, freeAfter);
  EXPECT_EQ(SegmentBytes(t), 0);
  EXPECT_LT(usedAfter, usedBefore);  // the segments went back to the heap
  uint8_t back[4] = {9, 9, 9, 9};
  Buffer::GetTagField(t, back, 4);
  EXPECT_EQ(back[0] | back[1] | back[2] | back[3], 0);
  Buffer::BufferOrganization org = Buffer::OrgBlock;
  void* data = &org;
  int32_t len = -1;
  Buffer::GetHeader(t, org, data, len);
  EXPECT_EQ(org, Buffer::OrgText);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0);

  // Create again with another organisation re-sets it up.
  EXPECT_EQ(Buffer::Create("/T", Buffer::OrgHeap), t);
  EXPECT_EQ(Buffer::GetOrganization(t), Buffer::OrgHeap);
  // Enter: the same organisation finds it, another gives nil and leaves it.
  Buffer::Allocate(t, 100, p);
  EXPECT_EQ(Buffer::Enter("/T", Buffer::OrgHeap), t);
  EXPECT_EQ(Buffer::Enter("/T", Buffer::OrgText), nullptr);
  EXPECT_EQ(Buffer::GetOrganization(t), Buffer::OrgHeap);
  EXPECT_EQ(SegmentBytes(t), 2048);
  // Enter of a new name creates it.
  NamedBuffer n = Buffer::Enter("/New", Buffer::OrgText);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Buffer::Lookup("/New"), n);
  // Create on a directory's name fails; Enter of a directory finds it.
  NamedBuffer d = Buffer::Create("/D", Buffer::OrgDirectory);
  EXPECT_EQ(Buffer::Create("/D", Buffer::OrgHeap), nullptr);
  EXPECT_EQ(Buffer::Enter("/D", Buffer::OrgDirectory), d);
  // The last name must not be empty.
  EXPECT_EQ(Buffer::Create("/D/", Buffer::OrgHeap), nullptr);
  EXPECT_EQ(Buffer::GetOrganization(nullptr), Buffer::OrgHeap);
}

TEST_F(BufferTest, EntryTableGrowsAndKeepsNameOrder) {
  NamedBuffer dir = Buffer::Create("/Dir", Buffer::OrgDirectory);
  std::vector<std::string> names;
  // 70 names in a scrambled order, some differing only in case.
  for (int i = 0; i < 70; ++i) {
    const int k = (i * 37) % 70;
    std::string n(1, static_cast<char>(k % 2 ? 'a' + k % 26 : 'A' + k % 26));
    n += std::to_string(k);
    names.push_back(n);
    ASSERT_NE(Buffer::Create(Strings::CStr::Of("/Dir/" + n), Buffer::OrgHeap), nullptr) << n;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(dir), names);
  for (const std::string& n : names) EXPECT_NE(Buffer::Lookup(Strings::CStr::Of("/Dir/" + n)), nullptr) << n;
  ExpectConsistent();
}

TEST_F(BufferTest, DeleteRemovesOnlyEmptyDirectoriesAndReleasesMemory) {
  int64_t total, used0, free0;
  Buffer::GetMemoryInfo(total, used0, free0);
  NamedBuffer dir = Buffer::Create("/Dir", Buffer::OrgDirectory);
  NamedBuffer a = Buffer::Create("/Dir/A", Buffer::OrgHeap);
  void* p = nullptr;
  Buffer::Allocate(a, 10000, p);
  ASSERT_NE(p, nullptr);

  NamedBuffer keep = dir;
  Buffer::Delete(keep);
  EXPECT_EQ(keep, dir);
  EXPECT_EQ(Buffer::Lookup("/Dir"), dir);

  Buffer::SetDefaultDirectory(dir);
  Buffer::Delete(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Buffer::Lookup("/Dir/A"), nullptr);
  Buffer::Delete(keep);
  EXPECT_EQ(keep, nullptr);
  EXPECT_EQ(Buffer::Lookup("/Dir"), nullptr);
  // The default directory falls back to the root when it is deleted.
  EXPECT_EQ(Buffer::GetDefaultDirectory(), Buffer::RootDirectory);

  NamedBuffer root = Buffer::RootDirectory;
  Buffer::Delete(root);
  EXPECT_EQ(root, Buffer::RootDirectory);
  NamedBuffer none = nullptr;
  Buffer::Delete(none);

  // Everything but the root's own bookkeeping is back in the heap.
  int64_t used1, free1;
  Buffer::GetMemoryInfo(total, used1, free1);
  EXPECT_EQ(used1, SegmentBytes(Buffer::RootDirectory));
  ExpectConsistent();
}

// Renaming onto a name that another buffer uses must be refused visibly: no
// silent success, no second entry of that name, both buffers unchanged.
TEST_F(BufferTest, RenameOntoANameInUseIsRefusedWithAReason) {
  NamedBuffer a = Buffer::Create("/A", Buffer::OrgHeap);
  NamedBuffer b = Buffer::Create("/B", Buffer::OrgText);
  char* pa = nullptr;
  Buffer::Allocate(a, 16, pa);
  std::strcpy(pa, "data of A");

  EXPECT_EQ(Buffer::Rename(a, "/B"), nullptr);
  EXPECT_NE(std::string(Buffer::Error).find("\"B\" is already in use"), std::string::npos) << Buffer::Error;
  EXPECT_EQ(Buffer::Lookup("/A"), a);
  EXPECT_EQ(Buffer::Lookup("/B"), b);
  EXPECT_EQ(Buffer::GetOrganization(b), Buffer::OrgText);
  EXPECT_STREQ(pa, "data of A");
  EXPECT_EQ(Names(Buffer::RootDirectory), (std::vector<std::string>{"A", "B"}));

  // Onto its own path: nothing to do, the same reference.
  EXPECT_EQ(Buffer::Rename(a, "/A"), a);
  // Directories, the root and nil are refused with a reason.
  NamedBuffer d = Buffer::Create("/D", Buffer::OrgDirectory);
  EXPECT_EQ(Buffer::Rename(d, "/E"), nullptr);
  EXPECT_STRNE(Buffer::Error, "");
  EXPECT_EQ(Buffer::Rename(Buffer::RootDirectory, "/E"), nullptr);
  EXPECT_EQ(Buffer::Rename(nullptr, "/E"), nullptr);
  EXPECT_EQ(Buffer::Rename(a, "/Missing/E"), nullptr);
  EXPECT_EQ(Buffer::Lookup("/A"), a);
}

TEST_F(BufferTest, RenameKeepsDataInPlaceAndMovesSegmentRecords) {
  NamedBuffer src = Buffer::Create("/Src", Buffer::OrgDirectory);
  NamedBuffer dst = Buffer::Create("/Dst", Buffer::OrgDirectory);
  NamedBuffer b = Buffer::Create("/Src/Data", Buffer::OrgHeap);
  // Three separate segments (a neighbour takes memory in between).
  std::vector<char*> pieces;
  for (int i = 0; i < 3; ++i) {
    char* p = nullptr;
    Buffer::Allocate(b, 3000, p);
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a' + i, 3000);
    pieces.push_back(p);
    NamedBuffer spacer = Buffer::Create(Strings::CStr::Of("/Spacer" + std::to_string(i)), Buffer::OrgHeap);
    void* q = nullptr;
    Buffer::Allocate(spacer, 1, q);
  }
  const uint8_t tag[3] = {7, 8, 9};
  Buffer::SetTagField(b, tag, 3);
  int64_t seg0, free0;
  int32_t nseg0, nfree0;
  Buffer::GetSize(b, seg0, nseg0, free0, nfree0);
  EXPECT_EQ(nseg0, 3);
  const int64_t srcFreeBefore = FreeBytes(src);

  NamedBuffer moved = Buffer::Rename(b, "/Dst/Moved");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Buffer::Lookup("/Src/Data"), nullptr);
  EXPECT_EQ(Buffer::Lookup("/Dst/Moved"), moved);
  EXPECT_EQ(moved->parent, dst);
  EXPECT_EQ(Spec(moved), "/Dst/Moved");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i][0], 'a' + i);
    EXPECT_EQ(pieces[i][2999], 'a' + i);
  }
  int64_t seg1, free1;
  int32_t nseg1, nfree1;
  Buffer::GetSize(moved, seg1, nseg1, free1, nfree1);
  EXPECT_EQ(seg1, seg0);
  EXPECT_EQ(nseg1, 3);
  EXPECT_EQ(free1, free0);
  uint8_t back[3] = {};
  Buffer::GetTagField(moved, back, 3);
  EXPECT_EQ(back[2], 9);
  // The source directory got the descriptor and the three records back.
  EXPECT_GT(FreeBytes(src), srcFreeBefore);
  ExpectConsistent();

  // The moved buffer still allocates, releases and deletes normally.
  for (char*& p : pieces) Buffer::Deallocate(moved, 3000, p);
  Buffer::Delete(moved);
  EXPECT_EQ(moved, nullptr);
  ExpectConsistent();

  // Rename within one directory keeps the name order.
  NamedBuffer x = Buffer::Create("/Dst/X", Buffer::OrgHeap);
  Buffer::Create("/Dst/M", Buffer::OrgHeap);
  x = Buffer::Rename(x, "/Dst/A");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Names(dst), (std::vector<std::string>{"A", "M"}));
}

TEST_F(BufferTest, ScanEntriesToleratesDeletingTheCurrentEntry) {
  for (const char* n : {"/a", "/b", "/c", "/d"}) Buffer::Create(Strings::CStr::Z(n), Buffer::OrgHeap);
  std::vector<std::string> seen;
  Buffer::ScanEntries(Buffer::RootDirectory, [&](NamedBuffer e) {
    seen.push_back(e->name);
    if (e->name[0] == 'b' || e->name[0] == 'c') Buffer::Delete(e);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Names(Buffer::RootDirectory), (std::vector<std::string>{"a", "d"}));
}

// ---- memory inside a buffer ---------------------------------------------------

TEST_F(BufferTest, AllocationSizesAndSegments) {
  NamedBuffer b = Buffer::Create("/B", Buffer::OrgHeap);
  void* p = reinterpret_cast<void*>(1);
  Buffer::Allocate(b, 0, p);
  EXPECT_EQ(p, nullptr);
  Buffer::Allocate(nullptr, 16, p);
  EXPECT_EQ(p, nullptr);

  Buffer::Allocate(b, 1, p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(SegmentBytes(b), 2048);
  EXPECT_EQ(FreeBytes(b), 2048 - 16);

  NamedBuffer c = Buffer::Create("/C", Buffer::OrgHeap);
  void* q = nullptr;
  Buffer::Allocate(c, 2049, q);
  ASSERT_NE(q, nullptr);
  int64_t seg, fr;
  int32_t nseg, nfr;
  Buffer::GetSize(c, seg, nseg, fr, nfr);
  EXPECT_EQ(seg, 4096);
  EXPECT_EQ(nseg, 1);
  EXPECT_EQ(fr, 4096 - 2064);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, reinterpret_cast<uintptr_t>(p) % 16);

  // Segments taken one after another adjoin and share one record; after
  // releasing, a piece may span the joins.
  NamedBuffer g = Buffer::Create("/G", Buffer::OrgHeap);
  void* parts[3] = {};
  for (void*& part : parts) Buffer::Allocate(g, 2048, part);
  Buffer::GetSize(g, seg, nseg, fr, nfr);
  EXPECT_EQ(seg, 3 * 2048);
  EXPECT_EQ(nseg, 1);
  for (void*& part : parts) Buffer::Deallocate(g, 2048, part);
  void* whole = nullptr;
  Buffer::Allocate(g, 3 * 2048, whole);
  Buffer::GetSize(g, seg, nseg, fr, nfr);
  EXPECT_EQ(seg, 3 * 2048);
  EXPECT_EQ(fr, 0);

  struct Case {
    int32_t n, allocation, aligned;
  };
  const Case cases[] = {{0, 0, 0}, {1, 16, 1}, {2, 16, 2}, {3, 16, 4}, {4, 16, 4},
                        {5, 16, 8}, {16, 16, 16}, {17, 32, 24}, {2049, 2064, 2056}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    EXPECT_EQ(Buffer::AllocationSize(k.n), k.allocation);
    EXPECT_EQ(Buffer::AlignedSize(k.n), k.aligned);
  }
}

TEST_F(BufferTest, ReleasedNeighboursMergeIntoOnePiece) {
  NamedBuffer b = Buffer::Create("/B", Buffer::OrgHeap);
  void *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
  Buffer::Allocate(b, 100, p1);  // 112 bytes
  Buffer::Allocate(b, 40, p2);   // 48 bytes
  Buffer::Allocate(b, 16, p3);   // keeps the tail apart
  ASSERT_EQ(static_cast<char*>(p2), static_cast<char*>(p1) + 112);
  char* first = static_cast<char*>(p1);
  int64_t seg, fr;
  int32_t nseg, nfr;
  Buffer::Deallocate(b, 100, p1);
  Buffer::Deallocate(b, 40, p2);
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
  Buffer::GetSize(b, seg, nseg, fr, nfr);
  EXPECT_EQ(nfr, 2);  // the joint 160 bytes and the tail
  EXPECT_EQ(fr, 2048 - 16);
  // First fit hands the joint piece out again.
  void* again = nullptr;
  Buffer::Allocate(b, 160, again);
  EXPECT_EQ(again, first);
  Buffer::Deallocate(b, 16, p3);
  Buffer::Deallocate(b, 160, again);
  Buffer::GetSize(b, seg, nseg, fr, nfr);
  EXPECT_EQ(nfr, 1);
  EXPECT_EQ(fr, 2048);

  // Releasing nothing: nil address, size <= 0, a piece that is not the buffer's.
  void* none = nullptr;
  Buffer::Deallocate(b, 16, none);
  char outside[32];
  void* foreign = outside;
  Buffer::Deallocate(b, 32, foreign);
  Buffer::GetSize(b, seg, nseg, fr, nfr);
  EXPECT_EQ(fr, 2048);
}

TEST_F(BufferTest, AllocateBlockGivesOneRoundedBlock) {
  NamedBuffer blk = Buffer::Create("/Fifo", Buffer::OrgBlock);
  void* p = nullptr;
  Buffer::AllocateBlock(blk, 5000, p);
  ASSERT_NE(p, nullptr);
  Buffer::BufferOrganization org = Buffer::OrgHeap;
  void* data = nullptr;
  int32_t len = 0;
  Buffer::GetHeader(blk, org, data, len);
  EXPECT_EQ(org, Buffer::OrgBlock);
  EXPECT_EQ(data, p);
  EXPECT_EQ(len, 6144);
  std::memset(p, 0x5A, 6144);
  // A second block, another organisation and bad sizes give nil.
  void* q = reinterpret_cast<void*>(1);
  Buffer::AllocateBlock(blk, 100, q);
  EXPECT_EQ(q, nullptr);
  NamedBuffer heap = Buffer::Create("/H", Buffer::OrgHeap);
  Buffer::AllocateBlock(heap, 100, q);
  EXPECT_EQ(q, nullptr);
  NamedBuffer blk2 = Buffer::Create("/Fifo2", Buffer::OrgBlock);
  Buffer::AllocateBlock(blk2, 0, q);
  EXPECT_EQ(q, nullptr);
  // Delete gives the block back.
  int64_t total, used0, free0, used1, free1;
  Buffer::GetMemoryInfo(total, used0, free0);
  Buffer::Delete(blk);
  Buffer::GetMemoryInfo(total, used1, free1);
  EXPECT_EQ(free1 - free0, 6144 + 0);
}

TEST_F(BufferTest, TagFieldCopiesAtMost128Bytes) {
  NamedBuffer b = Buffer::Create("/B", Buffer::OrgHeap);
  uint8_t big[200];
  for (int i = 0; i < 200; ++i) big[i] = static_cast<uint8_t>(i + 1);
  Buffer::SetTagField(b, big);
  EXPECT_EQ(b->tag[127], 128);
  uint8_t out[200];
  std::memset(out, 0xEE, sizeof out);
  Buffer::GetTagField(b, out);
  EXPECT_EQ(out[127], 128);
  EXPECT_EQ(out[128], 0xEE);  // nothing beyond the tag field
  uint8_t small[74];
  std::memset(small, 0, sizeof small);
  Buffer::GetTagField(b, small);
  EXPECT_EQ(small[73], 74);
}

// ---- the heap ----------------------------------------------------------------------

TEST_F(BufferTest, HeapSetUpAsksForTheReducedSizeThenLessEachTime) {
  struct Case {
    int64_t granted;       // largest request the system grants
    const char* warning;   // expected warning text, or nullptr
  };
  const Case cases[] = {
      {16128000, nullptr},
      {16128000 - 5 * 131072, nullptr},
      {3676160, "WARNING: only 3.5 Mb of memory could be allocated for the Buffer Heap !"},
      {923648, "WARNING: only 902.0 kb of memory could be allocated for the Buffer Heap !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granted);
    Buffer::InitModule();
    system_ = FakeSystem{};
    system_.grantLimit = c.granted;
    alerts.clear();
    int64_t total, used, free;
    Buffer::GetMemoryInfo(total, used, free);
    ASSERT_FALSE(system_.requests.empty());
    EXPECT_EQ(system_.requests.front(), 16128000);
    for (size_t i = 1; i < system_.requests.size(); ++i)
      EXPECT_EQ(system_.requests[i], system_.requests[i - 1] - 131072);
    EXPECT_EQ(total, system_.requests.back());
    EXPECT_LE(total, c.granted);
    EXPECT_GT(total + 131072, c.granted);
    EXPECT_EQ(free, total);
    EXPECT_EQ(used, 0);
    if (c.warning != nullptr) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0], std::string(c.warning) + " [Continue|Abort|1]");
    } else {
      EXPECT_TRUE(alerts.empty());
    }
  }
}

TEST_F(BufferTest, HeapSetUpFailures) {
  struct Case {
    const char* what;
    int32_t heapKB, minKB, allocMinKB;
    int64_t grantLimit;
    int32_t answer;
    std::vector<std::string> want;
    bool heapReady;
  };
  const Case cases[] = {
      {"reduced size below the smallest reservation", 1000, 100, 900, INT64_MAX, 1,
       {"exit:Not enough heap space."}, false},
      {"system refuses everything", 16000, 3600, 400, 0, 1, {"exit:Heap allocation failed."}, false},
      {"small heap, user aborts", 16000, 3600, 400, 1048576, 2,
       {"WARNING: only 902.0 kb of memory could be allocated for the Buffer Heap ! [Continue|Abort|1]", "exit:"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer::InitModule();
    system_ = FakeSystem{};
    system_.grantLimit = c.grantLimit;
    Buffer::SetHeapSizes(c.heapKB, c.minKB, c.allocMinKB);
    alerts.clear();
    choiceAnswer = c.answer;
    NamedBuffer b = Buffer::Create("/B", Buffer::OrgHeap);
    void* p = nullptr;
    Buffer::Allocate(b, 16, p);
    EXPECT_EQ(alerts, c.want);
    EXPECT_EQ(p != nullptr, c.heapReady);
    if (!c.heapReady) {
      // The root could not even hold the entry: no buffer was made.
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(Buffer::TotalAllocated, 0);
    }
  }
}

// A long mixed workload on a small heap that must grow: buffers are created,
// grown piece by piece, shrunk, deleted and re-created, so the heap and the
// buffers' free lists fragment. Every piece carries its own pattern, so any
// two pieces handed out twice would show; the bookkeeping is verified as it
// goes, and at the end all memory is back in the heap in whole blocks.
TEST_F(BufferTest, HeapStaysSoundUnderCreateGrowDeleteAndFragmentation) {
  Buffer::SetHeapSizes(800, 0, 400);  // 563200 bytes first, then 2 MB blocks
  struct Piece {
    NamedBuffer* owner;
    uint8_t* p;
    int32_t size;
    uint8_t pattern;
  };
  constexpr int kBuffers = 12;
  NamedBuffer buffers[kBuffers] = {};
  std::vector<Piece> pieces;
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto path = [](int i) { return "/Work/B" + std::to_string(i); };
  ASSERT_NE(Buffer::Create("/Work", Buffer::OrgDirectory), nullptr);
  auto check = [&]() {
    for (const Piece& pc : pieces) {
      for (int32_t k = 0; k < pc.size; k += 61) ASSERT_EQ(pc.p[k], pc.pattern);
      ASSERT_EQ(pc.p[pc.size - 1], pc.pattern);
    }
    char err[200];
    ASSERT_TRUE(Buffer::Verify(err)) << err;
  };
  auto dropPiecesOf = [&](int i) {
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [&](const Piece& pc) { return pc.owner == &buffers[i]; }),
                 pieces.end());
  };

  for (int step = 0; step < 4000; ++step) {
    const int i = static_cast<int>(rnd(kBuffers));
    const uint32_t action = rnd(100);
    if (buffers[i] == nullptr || action < 3) {
      // Create (or empty by creating again).
      buffers[i] = Buffer::Create(Strings::CStr::Of(path(i)), Buffer::OrgHeap);
      ASSERT_NE(buffers[i], nullptr);
      dropPiecesOf(i);
    } else if (action < 60) {
      // Grow: sizes from 1 byte to 120 KB, mostly small.
      const int32_t size = rnd(6) == 0 ? 2048 + static_cast<int32_t>(rnd(120000)) : 1 + static_cast<int32_t>(rnd(700));
      uint8_t* p = nullptr;
      Buffer::Allocate(buffers[i], size, p);
      ASSERT_NE(p, nullptr);
      const uint8_t pattern = static_cast<uint8_t>(step);
      std::memset(p, pattern, static_cast<size_t>(size));
      pieces.push_back(Piece{&buffers[i], p, size, pattern});
    } else if (action < 92) {
      // Shrink: release a random piece of this buffer.
      for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].owner != &buffers[i]) continue;
        Buffer::Deallocate(buffers[i], pieces[k].size, pieces[k].p);
        pieces.erase(pieces.begin() + static_cast<long>(k));
        break;
      }
    } else {
      Buffer::Delete(buffers[i]);
      ASSERT_EQ(buffers[i], nullptr);
      dropPiecesOf(i);
    }
    if (step % 250 == 0) check();
  }
  check();
  EXPECT_GT(Buffer::HeapCount, 1);  // the heap had to grow

  // Release in an order unrelated to allocation, then delete everything.
  std::reverse(pieces.begin(), pieces.end());
  for (Piece& pc : pieces) Buffer::Deallocate(*pc.owner, pc.size, pc.p);
  pieces.clear();
  for (int i = 0; i < kBuffers; ++i) {
    if (buffers[i] == nullptr) continue;
    int64_t seg, fr;
    int32_t nseg, nfr;
    Buffer::GetSize(buffers[i], seg, nseg, fr, nfr);
    EXPECT_EQ(fr, seg) << "buffer " << i << " did not get all its pieces back";
    EXPECT_EQ(nfr, nseg) << "buffer " << i << ": free pieces not merged";
    Buffer::Delete(buffers[i]);
  }
  NamedBuffer work = Buffer::Lookup("/Work");
  Buffer::Delete(work);
  ASSERT_EQ(work, nullptr);
  check();
  int64_t total, used, free;
  Buffer::GetMemoryInfo(total, used, free);
  EXPECT_EQ(used, SegmentBytes(Buffer::RootDirectory));
  // The free heap is merged: one piece per block, plus one more for each
  // hole that the root's own segments cut.
  int64_t rootSeg, rootFree;
  int32_t rootSegments, rootPieces;
  Buffer::GetSize(Buffer::RootDirectory, rootSeg, rootSegments, rootFree, rootPieces);
  int32_t heapPieces = 0;
  for (void* f = Buffer::FreeMemory; f != nullptr; f = *static_cast<void**>(f)) ++heapPieces;
  EXPECT_LE(heapPieces, Buffer::HeapCount + rootSegments);
}

TEST_F(BufferTest, LargeRequestsGetABlockOfTheirOwnSize) {
  Buffer::SetHeapSizes(800, 0, 400);
  NamedBuffer b = Buffer::Create("/Big", Buffer::OrgHeap);
  void* p = nullptr;
  Buffer::Allocate(b, 3000000, p);
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 3000000);
  EXPECT_EQ(Buffer::HeapCount, 2);
  EXPECT_EQ(system_.requests.back(), 3000000 / 2048 * 2048 + 2048);
  // A small buffer later fits in the first block again.
  NamedBuffer s = Buffer::Create("/Small", Buffer::OrgHeap);
  void* q = nullptr;
  Buffer::Allocate(s, 100, q);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(Buffer::HeapCount, 2);
}

// When the system gives nothing more, operations fail cleanly and leave no
// half-made buffer behind.
TEST_F(BufferTest, ExhaustedMemoryLeavesNothingHalfMade) {
  Buffer::SetHeapSizes(400, 200, 400);  // one block of 409600 bytes
  system_.blocksLeft = 1;
  NamedBuffer d = Buffer::Create("/D", Buffer::OrgDirectory);
  ASSERT_NE(d, nullptr);
  int created = 0;
  for (int i = 0; i < 100000; ++i) {
    NamedBuffer b = Buffer::Create(Strings::CStr::Of("/D/b" + std::to_string(i)), Buffer::OrgHeap);
    if (b == nullptr) break;
    void* p = nullptr;
    Buffer::Allocate(b, 2000, p);  // one segment each
    if (p == nullptr) break;
    ++created;
  }
  EXPECT_GT(created, 50);
  EXPECT_LT(created, 400);
  ExpectConsistent();
  // The entries that exist are all reachable, and a big request fails.
  EXPECT_GE(static_cast<int>(Names(d).size()), created);
  NamedBuffer big = Buffer::Create("/Big", Buffer::OrgHeap);
  void* p = reinterpret_cast<void*>(1);
  if (big != nullptr) {
    Buffer::Allocate(big, 1000000, p);
    EXPECT_EQ(p, nullptr);
  }
  NamedBuffer blk = Buffer::Create("/Blk", Buffer::OrgBlock);
  if (blk != nullptr) {
    Buffer::AllocateBlock(blk, 1000000, p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(SegmentBytes(blk), 0);
  }
  // The heap used to its last segment is still set up: the refusals say
  // nothing and end nothing.
  EXPECT_TRUE(alerts.empty()) << testing::PrintToString(alerts);
  ExpectConsistent();
}

TEST_F(BufferTest, ShutdownReturnsEveryBlock) {
  Buffer::SetHeapSizes(800, 0, 400);
  NamedBuffer b = Buffer::Create("/B", Buffer::OrgHeap);
  void* p = nullptr;
  Buffer::Allocate(b, 3000000, p);
  ASSERT_EQ(Buffer::HeapCount, 2);
  Buffer::Shutdown();
  EXPECT_EQ(system_.freed, 2);
  EXPECT_EQ(Buffer::HeapCount, 0);
  EXPECT_EQ(Buffer::HeapVector, nullptr);
  EXPECT_EQ(Buffer::Lookup("/B"), nullptr);
}
