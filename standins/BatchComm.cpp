// BatchComm (stand-in): see BatchComm.h.
#include "standins/BatchComm.h"

#include <cstring>
#include <string>

#include "base/EncodeNext.h"
#include "base/Strings.h"

namespace BatchComm {

// Splits one command line into blank-separated tokens and builds the reply text. SetLine stores
// the line and rewinds the shared position; each reader then takes one token through NextToken, so
// calls must follow the order of the tokens. Error keeps a number failure until the next SetLine,
// as a successful read does not clear it.
int32_t Error = 0;
bool Sender = false;
bool Polling = false;
bool GetSender() { return Sender; }
bool GetPolling() { return Polling; }
char OutputString[OutputCapacity] = {};
char ReplyPrefix[32] = {};

namespace {
std::string line;
size_t position = 0;

// The next blank-separated token, or an empty text at the end of the line.
std::string NextToken() {
  while (position < line.size() && line[position] == ' ') ++position;
  size_t start = position;
  while (position < line.size() && line[position] != ' ') ++position;
  return line.substr(start, position - start);
}
}  // namespace

void SetLine(const char* text) {
  line = text != nullptr ? text : "";
  position = 0;
  Error = 0;
}

void StartReply(const char* text) {
  std::string reply = std::string(ReplyPrefix) + text;
  // strncpy adds no terminator when the text fills the buffer, hence the explicit 0 in the last
  // byte.
  std::strncpy(OutputString, reply.c_str(), OutputCapacity - 1);
  OutputString[OutputCapacity - 1] = 0;
}

bool GetNextNumber(int32_t& n, int32_t low, int32_t high) {
  std::string token = NextToken();
  int32_t pos = 0;
  int32_t value = 0;
  if (token.empty() || !EncodeNext::Integer(Strings::CStr::Of(token), pos, value) ||
      pos != static_cast<int32_t>(token.size())) {
    Error = 1;
    return false;
  }
  if (value < low || value > high) {
    Error = 2;
    return false;
  }
  // Written only on success, so the caller's value survives an error.
  n = value;
  return true;
}

bool GetNextString(char* token, int32_t capacity, int32_t& length) {
  std::string t = NextToken();
  length = 0;
  if (t.empty() || capacity <= 0) return false;
  const int32_t n = static_cast<int32_t>(t.size());
  // One byte is reserved for the terminator: with capacity 4, "abcde" gives "abc", length 3 and
  // FALSE.
  const int32_t kept = n < capacity - 1 ? n : capacity - 1;
  std::memcpy(token, t.data(), static_cast<size_t>(kept));
  token[kept] = 0;
  length = kept;
  return kept == n;
}

}  // namespace BatchComm
