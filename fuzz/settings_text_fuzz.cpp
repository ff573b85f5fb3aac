// Settings text files: one reading pass of a sequence that uses every kind
// of value, then whatever was read is written and read back, which must
// succeed and give the same values (reals to their 16 written digits).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "fuzz/FuzzSettings.h"
#include "fuzz/FuzzSupport.h"

namespace {

using FuzzSettings::Settings;
using FuzzSettings::Process;

// One pass over the named file of the folder; false when it cannot be opened.
bool Pass(const char* name, bool toDisk, Settings& s, uint32_t& stored, uint32_t& computed) {
  IOBase::ByteFile file;
  IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
  if (toDisk) mode |= IOBase::OpenCreate;
  if (!IOBytes::Open(Strings::CStr::Z(name), nullptr, mode, file)) return false;
  if (toDisk) IOBytes::SetLength(file, 0);
  TextFile::InitVariables(file, toDisk);
  Process(s);
  TextFile::ProcessCRC(stored, computed);
  IOBytes::Close(file);
  return true;
}

bool SameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return std::isinf(a) && std::isinf(b);  // written "INF" without sign
  return a == b || std::fabs(a - b) <= std::fabs(a) * 1e-15;
}

bool Same(const Settings& a, const Settings& b) {
  return a.flag == b.flag && a.card == b.card && a.card16 == b.card16 && a.integer == b.integer &&
         a.int16 == b.int16 && a.set == b.set && a.ord == b.ord && a.byte == b.byte && a.letter == b.letter &&
         SameReal(a.real, b.real) && SameReal(a.reals[0], b.reals[0]) && SameReal(a.reals[1], b.reals[1]) &&
         std::strcmp(a.name, b.name) == 0 && std::memcmp(a.color, b.color, sizeof a.color) == 0 &&
         std::memcmp(a.block, b.block, sizeof a.block) == 0 && std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0 &&
         std::memcmp(a.gains, b.gains, sizeof a.gains) == 0 && a.flags[0] == b.flags[0] &&
         a.flags[1] == b.flags[1];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  TextFile::ModuleInit();
  IOBytes::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.set", data, size)) return 0;
  Settings read;
  uint32_t stored = 0, computed = 0;
  if (!Pass("in.set", false, read, stored, computed)) return 0;
  // The name is a C string: what lies behind its end is not part of it.
  read.name[sizeof read.name - 1] = 0;
  Settings written = read;
  if (!Pass("out.set", true, written, stored, computed) || TextFile::ErrorNumber != 0) std::abort();
  Settings back;
  back.letter = 'b';
  if (!Pass("out.set", false, back, stored, computed) || TextFile::ErrorNumber != 0 || TextFile::ID_NotFound != 0 ||
      stored != computed || !Same(read, back)) {
    std::abort();
  }
  return 0;
}
