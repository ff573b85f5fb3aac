// The partner's side of a command exchange with the program's remote link:
// a block of command lines written into the link's in-file, the link run a
// second later on the virtual clock, the lines of the block it answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remote/TvnComm.h"
#include "tests/remote/RemoteTestSupport.h"

namespace RemoteTest {

// The partner's next block of `lines` (its signature two on from
// `signature`) into `in`; the lines of the answer block in `out`, its
// header line left out.
inline std::vector<std::string> ExchangeBlock(const std::string& in, const std::string& out, int32_t& signature,
                                              const std::vector<std::string>& lines) {
  signature += 2;
  WriteBytes(in, Block('+', signature, lines, false));
  VirtualTime() += 1.0;
  TvnComm::Process();
  std::vector<std::string> answers;
  const std::string o = ReadBytes(out);
  size_t p = o.find('\n');
  while (p != std::string::npos && p + 1 < o.size()) {
    const size_t q = o.find('\n', p + 1);
    answers.push_back(o.substr(p + 1, q - p - 1));
    p = q;
  }
  return answers;
}

// The first answer line, "(none)" without one.
inline std::string FirstAnswer(const std::vector<std::string>& answers) {
  return answers.empty() ? std::string("(none)") : answers.front();
}

// A partner on the program's link, started in a folder of its own and
// closed at the end: each line it sends is answered with the block's first
// line.
struct LinkPartner {
  TempFolder dir;
  int32_t signature = 10;
  bool started = StartBatchLink(dir.File("link"));
  ~LinkPartner() { StopBatchLink(); }
  std::string Ask(const std::string& line) {
    return FirstAnswer(ExchangeBlock(dir.File("link/Q9Batch.In"), dir.File("link/Q9Batch.Out"), signature, {line}));
  }
};

}  // namespace RemoteTest
