// BatchPartner: see BatchPartner.h.
#include "sim/batch/BatchPartner.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace BatchPartner {

namespace {

int64_t RegionStart(int32_t connection, bool multi) {
  return multi ? static_cast<int64_t>(connection) * RegionSize : 0;
}

// A pwrite may take only part of the bytes, so the loop goes on from where it stopped. A return of
// 0 counts as a failure too, which keeps the loop from spinning.
bool PWrite(int fd, const std::string& bytes, int64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadAll(const std::string& file, int64_t from, int64_t limit) {
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  int64_t at = from;
  while (at < from + limit) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
    // A block ends at an empty line: enough once two line ends follow.
    if (bytes.find(std::string(4, '\0')) != std::string::npos) break;
  }
  ::close(fd);
  // Short reads can carry the last piece past the limit; cutting it off keeps the next
  // connection's region out of this block.
  if (static_cast<int64_t>(bytes.size()) > limit) bytes.resize(static_cast<size_t>(limit));
  return bytes;
}

// The width is a minimum: 42 gives "00000042", but a value above 99999999 takes more digits and
// would break the 10-byte header that Send splits off. The sign is dropped.
std::string Digits8(int32_t value) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "%08d", value < 0 ? -value : value);
  return text;
}

std::string Real(double v) {
  char text[40] = {};
  std::snprintf(text, sizeof text, "%.6E", v);
  return text;
}

}  // namespace

// With sign '-', signature 2 and the single line "Started", one connection gets
// "-00000002\nStarted\n", 18 bytes. No line may be empty, since ReadBlock takes an empty line as
// the end of the block.
std::string MakeBlock(char sign, int32_t signature, const std::vector<std::string>& lines, bool multi) {
  std::string b = std::string(1, sign) + Digits8(signature) + "\n";
  for (const auto& l : lines) b += l + "\n";
  if (multi) b += std::string(4, '\0');
  return b;
}

Block ReadBlock(const std::string& file, int32_t connection, bool multi) {
  Block block;
  const std::string bytes = ReadAll(file, RegionStart(connection, multi), RegionSize);
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t q = p;
    while (q < bytes.size() && bytes[q] != '\r' && bytes[q] != '\n' && bytes[q] != '\0') ++q;
    lines.push_back(bytes.substr(p, q - p));
    // CR LF counts as one line end. Taken singly, the LF would yield an empty line and end the
    // block right behind its header.
    if (q < bytes.size() && bytes[q] == '\r' && q + 1 < bytes.size() && bytes[q + 1] == '\n') ++q;
    p = q + 1;
    // The zero bytes behind a block end it here: each counts as a line end, so the first one after
    // the last line yields an empty line.
    if (lines.back().empty()) break;
  }
  if (lines.empty() || lines.front().size() < 9) return block;
  const std::string& header = lines.front();
  block.present = true;
  block.complete = header[0] == '+';
  block.signature = std::atoi(header.substr(1, 8).c_str());
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) break;
    block.lines.push_back(lines[i]);
  }
  return block;
}

// ---- the slave's fixture ----

bool SlaveFixture::Write() const {
  const int fd = ::open(dataFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (const SlaveTrace& t : traces) {
    std::string bytes;
    for (float f : t.samples) {
      uint32_t u = std::bit_cast<uint32_t>(f);
      const bool hostLittle = std::endian::native == std::endian::little;
      // The bytes are swapped only when the host's order differs from the file's: 1.0 is
      // 0x3F800000 and is stored as 00 00 80 3F when littleEndian is set.
      if (hostLittle != littleEndian) u = __builtin_bswap32(u);
      bytes.append(reinterpret_cast<const char*>(&u), 4);
    }
    ok = ok && PWrite(fd, bytes, t.offset);
  }
  ::close(fd);
  return ok;
}

std::string SlaveFixture::SweepInfoExt(const std::string& prefix) const {
  if (!malformed.empty()) return prefix + malformed;
  if (answerNil) return prefix + "SweepInfoExt error_nil";
  std::string a = prefix + "SweepInfoExt " + state + ", 1_1_1";
  for (const SlaveTrace& t : traces) {
    // The override changes only the reported count; Write still stores every sample, so the answer
    // and the data file can be made to disagree.
    const int32_t count = countOverride > 0 ? countOverride : static_cast<int32_t>(t.samples.size());
    a += "; " + std::to_string(t.traceCount) + ", " + std::to_string(count) + ", " + Real(t.interval) + ", " +
         Real(t.factor) + ", " + Real(0.0) + ", " + Real(10.0) + ", " + Real(0.0) + ", " + std::to_string(t.offset) +
         ", " + std::to_string(t.interleaveSize) + ", 0, " + std::to_string(t.format) + ", " +
         (littleEndian ? "1" : "0") + ", " + (t.inTempFile ? "1" : "0");
  }
  return a;
}

// ---- the partner ----

Partner::Partner(const Options& options) : options_(options) {}

std::string Partner::InPath() const { return options_.folder + "Q9Batch.In"; }
std::string Partner::OutPath() const { return options_.folder + "Q9Batch.Out"; }

bool Partner::Prepare() {
  for (const std::string& path : {WritePath(), ReadPath()}) {
    const bool mine = path == WritePath();
    // Only this side's own file is emptied. The other side's is created if absent, but a block
    // already in it stays.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | (mine ? O_TRUNC : 0) | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (Multi() && mine) {
      // The file grows with zero bytes, so a region not yet written reads as an empty first line
      // and thus as no block. Four connections give 4194304 bytes.
      if (::ftruncate(fd, static_cast<off_t>(options_.connections) * RegionSize) != 0) {
        ::close(fd);
        return false;
      }
    }
    ::close(fd);
  }
  return true;
}

bool Partner::WriteRaw(const std::string& bytes, int32_t connection) {
  const int fd = ::open(WritePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = PWrite(fd, bytes, RegionStart(connection, Multi()));
  // With several connections the file can't be cut here, because the other regions lie behind this
  // one.
  if (ok && !Multi()) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  (void)::fsync(fd);
  ::close(fd);
  return ok;
}

bool Partner::Send(const std::vector<std::string>& lines, int32_t signature, int32_t connection) {
  const int fd = ::open(WritePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const int64_t start = RegionStart(connection, Multi());
  const std::string block = MakeBlock('-', signature, lines, Multi());
  // The first 10 bytes are the sign, 8 digits and the line end. From here on a reader sees '-' and
  // leaves the block alone.
  bool ok = PWrite(fd, block.substr(0, 10), start);
  (void)::fsync(fd);
  ok = ok && PWrite(fd, block.substr(10), start + 10);
  // The rest of a longer earlier block must be gone before the '+' is set, or a reader could take
  // its old lines as part of this block.
  if (ok && !Multi()) ok = ::ftruncate(fd, static_cast<off_t>(block.size())) == 0;
  // This single byte releases the block, so it is written only if everything before it succeeded.
  ok = ok && PWrite(fd, "+", start);
  (void)::fsync(fd);
  ::close(fd);
  return ok;
}

Block Partner::Read(int32_t connection) const { return ReadBlock(ReadPath(), connection, Multi()); }

bool Partner::Request(const std::vector<std::string>& lines, std::vector<std::string>& answer, int32_t connection,
                      double timeoutSeconds) {
  const int32_t signature = next_[connection];
  if (!Send(lines, signature, connection)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Block b = Read(connection);
    if (b.complete && b.signature == signature) {
      answer = b.lines;
      // The signature moves on only with an answer: 2 sent and 2 answered makes 4 next. After a
      // time-out the next request uses the same signature again.
      next_[connection] = signature + 2;
      return true;
    }
    // "Echo " in bidirectional mode raises the answer's signature by 2.
    if (b.complete && b.signature == signature + 2 && !options_.polling) {
      answer = b.lines;
      // Here 2 was sent and 4 came back, so the next one is 6.
      next_[connection] = signature + 4;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool Partner::Serve(int32_t connection) {
  if (silent) return false;
  const Block b = Read(connection);
  // The signature is the only mark of a new block: one that repeats the last signature served is
  // not answered again, whatever its lines say.
  if (!b.complete || b.signature == lastServed_[connection]) return false;
  lastServed_[connection] = b.signature;
  const std::string prefix = options_.polling && options_.useReply ? "Reply_" : "";
  std::vector<std::string> answers;
  for (const std::string& line : b.lines) {
    if (line == "SweepInfoExt") {
      SlaveFixture& f = fixture;
      if (f.acquiringAnswers > 0) {
        --f.acquiringAnswers;
        answers.push_back(prefix + "SweepInfoExt Query_Acquiring, 1_1_1");
      } else {
        answers.push_back(f.SweepInfoExt(prefix));
      }
    } else if (line == "GetParameters DataFile") {
      answers.push_back(prefix + "GetParameters \"" + fixture.dataFile + "\"");
    } else if (line == "Started" || line == "Terminated") {
      answers.push_back("acknowledged");
    }
  }
  // A block without a known line still gets an answer, a bare header with the same signature. A
  // partner waiting in Request then returns with no lines instead of timing out.
  return Send(answers, b.signature, connection);
}

}  // namespace BatchPartner
