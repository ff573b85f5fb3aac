/*
 * These tests run SysLib against the real machine: number and text conversion, threads and
 * mutexes, shared libraries, program start, free disk space and small helpers. Most of them give
 * an output variable a value the call should not produce, so that an output left untouched is
 * noticed. The thread functions take no arguments and share their state through the globals beside
 * them, which a test must set before it starts a thread.
 */
#include "base/SysLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/HostSystem.h"
#include "platform/HostThreads.h"

namespace {

TEST(SysLibTest, ByteOrderMatchesTheMachine) {
  const uint32_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  EXPECT_EQ(SysLib::IsLittleEndian(), first == 1);
}

TEST(SysLibTest, BeepSoundsTheSystemAlert) {
  // The difference is compared, not the total, since the count may already include earlier beeps.
  const int64_t before = HostSystem::BeepCount();
  SysLib::Sys_Beep(1);
  EXPECT_EQ(HostSystem::BeepCount(), before + 1);
}

TEST(SysLibTest, StrToRealStatuses) {
  struct Case {
    const char* text;
    double value;
    uint8_t status;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Leading blanks are skipped, but a trailing one counts as trailing text. Text without a number
  // gives 0 and ConvTrailing; ConvEmpty is for no text at all. 0.0000000001e-320 is 1e-330, below
  // the smallest double, although its exponent alone would still be in range.
  const Case cases[] = {
      {"12.5", 12.5, SysLib::ConvOK},
      {"  -3e2", -300.0, SysLib::ConvOK},
      {"+.25", 0.25, SysLib::ConvOK},
      {"12.5x", 12.5, SysLib::ConvTrailing},
      {"12.5 ", 12.5, SysLib::ConvTrailing},
      {"abc", 0.0, SysLib::ConvTrailing},
      {"1e999", inf, SysLib::ConvOutOfRange},
      {"-1e999", -inf, SysLib::ConvOutOfRange},
      {"1e-999", 0.0, SysLib::ConvOutOfRange},
      {"0.0000000001e-320", 0.0, SysLib::ConvOutOfRange},
      {"INF", inf, SysLib::ConvOK},
      {"", 0.0, SysLib::ConvEmpty},
  };
  for (const Case& c : cases) {
    double value = 99.0;
    uint8_t status = 99;
    SysLib::StrToReal(c.text, value, status);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double value = 1.0;
  uint8_t status = 0;
  SysLib::StrToReal(nullptr, value, status);
  EXPECT_EQ(status, SysLib::ConvEmpty);
}

TEST(SysLibTest, RealToTextFollowsThePrintfForms) {
  struct Case {
    bool fixed;
    double x;
    int32_t n;
    const char* text;
  };
  // For RealToFloat n counts significant digits, so 3 gives "1.23E+03" with two places; for
  // RealToFixed it counts the places behind the point. -2.5 is an exact tie and goes to the even
  // -2.
  const Case cases[] = {
      {false, 1234.5, 3, "1.23E+03"},
      {false, -0.000125, 2, "-1.3E-04"},  // ties round to even in binary: 1.25e-4 is a bit above
      {false, 1e100, 1, "1E+100"},
      {false, 5.0, 0, "5.000000E+00"},  // no digits asked: printf's default precision
      {false, std::nan(""), 4, "NAN"},
      {true, 3.14159, 2, "3.14"},
      {true, -2.5, 0, "-2"},
      {true, 1.0 / 3.0, 4, "0.3333"},
  };
  for (const Case& c : cases) {
    char out[40];
    // Filled with 'x' so that the loop below can tell 0 bytes written by the call from ones that
    // were there before.
    std::memset(out, 'x', sizeof out);
    if (c.fixed) {
      SysLib::RealToFixed(c.x, c.n, out);
    } else {
      SysLib::RealToFloat(c.x, c.n, out);
    }
    EXPECT_STREQ(out, c.text);
    // Places behind the text are 0 bytes.
    for (size_t i = std::strlen(c.text); i < sizeof out; ++i) ASSERT_EQ(out[i], 0);
  }
}

TEST(SysLibTest, RealToTextCopiesAtMostCapacityAndFortyBytes) {
  char small[5];
  SysLib::RealToFloat(1234.5, 3, small);  // "1.23E+03" cut to 5, no 0 byte
  EXPECT_EQ(std::string(small, 5), "1.23E");
  char big[60];
  std::memset(big, 'x', sizeof big);
  SysLib::RealToFixed(1e300, 2, big);  // longer than the work area: 39 characters
  EXPECT_EQ(std::strlen(big), 39u);
  EXPECT_EQ(big[45], 'x');  // nothing beyond 40 bytes is touched
}

TEST(SysLibTest, TextFormsIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text its pointer refers to.
  const std::string saved = old != nullptr ? old : "C";
  // German writes a decimal comma. A conversion that followed the locale would give "2,5" and
  // would stop reading "2.5" at the point, with the value 2.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  char out[40];
  SysLib::RealToFixed(2.5, 1, out);
  double value = 0;
  uint8_t status = 9;
  SysLib::StrToReal("2.5", value, status);
  // The locale belongs to the whole process, so it is put back before the results are checked.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(out, "2.5");
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(status, SysLib::ConvOK);
}

TEST(SysLibTest, FreeDiskBytes) {
  EXPECT_GT(SysLib::FreeDiskBytes("/"), 0.0);
  // A folder that cannot be queried gives 0 bytes, not an error; so does the overlong path below.
  EXPECT_EQ(SysLib::FreeDiskBytes("/no/such/folder/anywhere"), 0.0);
  const std::string tooLong(1100, 'a');
  EXPECT_EQ(SysLib::FreeDiskBytes(tooLong.c_str()), 0.0);
}

std::atomic<int> gCounter{0};
SysLib::MutexHandle gMutex = nullptr;

void AddUnderMutex() {
  for (int i = 0; i < 10000; ++i) {
    SysLib::Mutex_Lock(gMutex);
    // A separate load and store, not one atomic increment: without the mutex two threads could
    // read the same value and lose a count. The atomic type only keeps the accesses themselves
    // well defined.
    gCounter.store(gCounter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    SysLib::Mutex_Release(gMutex);
  }
}

TEST(SysLibTest, ThreadsShareWorkUnderAMutex) {
  gMutex = SysLib::Mutex_Create();
  ASSERT_NE(gMutex, nullptr);
  gCounter = 0;
  SysLib::ThreadHandle a = SysLib::ThreadStart(&AddUnderMutex, 0);
  SysLib::ThreadHandle b = SysLib::ThreadStart(&AddUnderMutex, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // ThreadEnd has to wait for the thread to finish. Only then is the counter final, at 2 * 10000,
  // and the mutex free to be destroyed.
  SysLib::ThreadEnd(a);
  SysLib::ThreadEnd(b);
  EXPECT_EQ(gCounter.load(), 20000);
  SysLib::Mutex_Destroy(gMutex);
  gMutex = nullptr;
}

std::atomic<bool> gLoopStarted{false};

// The loop has no exit of its own; TestCancel is the point where a kill can take effect.
void LoopUntilCancelled() {
  gLoopStarted = true;
  for (;;) HostThreads::TestCancel();
}

TEST(SysLibTest, ThreadKillEndsAThreadAtItsCancellationPoint) {
  gLoopStarted = false;
  SysLib::ThreadHandle t = SysLib::ThreadStart(&LoopUntilCancelled, 0);
  ASSERT_NE(t, nullptr);
  // Waits until the thread is really running, so that the kill meets the loop and not a thread
  // that has yet to start.
  while (!gLoopStarted) {
  }
  SysLib::ThreadKill(t);  // returns only once the thread has ended
  // Getting here is the result: a kill that did not work would leave the test hanging.
  SUCCEED();
}

// Nil is accepted throughout, so cleanup code can pass a handle that was never created. Starting a
// nil function gives a nil handle.
TEST(SysLibTest, NilHandlesDoNothing) {
  SysLib::ThreadEnd(nullptr);
  SysLib::ThreadKill(nullptr);
  SysLib::Mutex_Lock(nullptr);
  SysLib::Mutex_Release(nullptr);
  SysLib::Mutex_Destroy(nullptr);
  EXPECT_EQ(SysLib::ThreadStart(nullptr, 0), nullptr);
}

TEST(SysLibTest, LoadFrameworkBundleFindsFunctionsByName) {
  EXPECT_EQ(SysLib::LoadFrameworkBundle("libm.so.6", nullptr), SysLib::kParamErr);
  SysLib::Bundle bundle = nullptr;
  ASSERT_EQ(SysLib::LoadFrameworkBundle("libm.so.6", &bundle), 0);
  ASSERT_NE(bundle, nullptr);
  using CosFn = double (*)(double);
  // The pointer comes back without a type, so CosFn must match the real signature of cos. It is
  // called before ReleaseBundle, as the code may be unloaded after that.
  auto fn = reinterpret_cast<CosFn>(SysLib::GetFunctionPointer(bundle, "cos"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(0.0), 1.0);
  EXPECT_EQ(SysLib::GetFunctionPointer(bundle, "no_such_function_here"), nullptr);
  SysLib::ReleaseBundle(bundle);

  // Starts as a non-nil dummy, so that the nil found afterwards proves the failed load cleared it.
  SysLib::Bundle missing = reinterpret_cast<SysLib::Bundle>(&bundle);
  EXPECT_EQ(SysLib::LoadFrameworkBundle("libNoSuchLibrary.so", &missing), SysLib::kBundleLoadErr);
  EXPECT_EQ(missing, nullptr);
}

TEST(SysLibTest, ApplicationStartNeedsAnExistingProgram) {
  EXPECT_FALSE(SysLib::ApplicationStart("/no/such/program", "", true));
  EXPECT_FALSE(SysLib::ApplicationStart("/", "", true));  // a folder is no program
  EXPECT_TRUE(SysLib::ApplicationStart("/bin/true", "ignored", false));
}

TEST(SysLibTest, CRC16StepIsTheReflectedA001Crc) {
  // The step keeps no state: the caller passes the last result back in for each byte. The start
  // value matters, as the check value below belongs to a CRC that starts at 0.
  uint16_t crc = 0;
  for (const char* p = "123456789"; *p != 0; ++p) crc = SysLib::CRC16Step(crc, static_cast<uint8_t>(*p));
  EXPECT_EQ(crc, 0xBB3D);  // the published check value of this CRC
}

TEST(SysLibTest, AddressArithmetic) {
  // Offsets count bytes, and subtracting the same offset leads back to the start of the block.
  char block[16];
  EXPECT_EQ(SysLib::AddADR(block, 5), block + 5);
  EXPECT_EQ(SysLib::SubADR(block + 5, 5), static_cast<void*>(block));
}

}  // namespace
