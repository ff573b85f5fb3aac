// BatchComm: see BatchComm.h.
#include "remote/BatchComm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/IOLinks.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermIO.h"

namespace BatchComm {

char InFile[IOBase::PathCapacity] = {};
char OutFile[IOBase::PathCapacity] = {};
IOBase::ByteFile InHandle, OutHandle;
bool IsSender = false;
bool Polling = false;
bool MultiConnections = false;
int32_t ConnectionsM1 = 0;
int32_t AddressIndex = 0;
bool UseReply = true;
uint8_t Status = 0;
bool Executing = false;

int32_t ReadSignature[MaxConnections] = {};
int32_t WriteSignature[MaxConnections] = {};
int32_t LastInSignature[MaxConnections] = {-1, -1, -1, -1};
int32_t LastOutSignature[MaxConnections] = {};
// The signature of the last block that carried a message of this side.
int32_t MessageSignature[MaxConnections] = {-1, -1, -1, -1};
int32_t PendingIndex[MaxConnections] = {};
int32_t MaxPendingStack[MaxConnections] = {};

double MinSleepTime = 0.1;
double ActiveSleepTime = 0.1;
double NextReadTime = 0.0;
double LastWriteTime = 0.0;
int32_t TimeoutCount = 0;
bool TimeoutOccurred = false;
bool MissmatchOccurred = false;

char InputString[TextCapacity] = {};
char OutputString[TextCapacity] = {};
char Command[TextCapacity] = {};
char EchoString[TextCapacity] = {};
char Message[MessageCapacity] = {};
int32_t InIndex = 0;
int32_t CommandLength = 0;
int32_t Error = 0;

bool WriteToTermIO = true;
bool WriteHeartbeat = false;
bool DebugLogToTermIO = false;
bool DebugLogToFile = false;
bool DebugOutFile = false;
int32_t DebugWriteIndex = 0;
IOBase::ByteFile DebugHandle;

namespace {

// A pending stack may not grow beyond this many entries (the room the link
// gives its queued messages); a message beyond it is dropped with a line.
// Answers to a partner's lines are never dropped: they are bounded by the
// lines of its blocks.
constexpr int32_t StackLimit = 4096;
constexpr int32_t MaxLine = TextCapacity - 1;
// The largest number a block header's eight digits hold.
constexpr int64_t MaxHeaderNumber = 99999999;

ClockProc clockProc = nullptr;
std::vector<std::string> stacks[MaxConnections];
bool stacksAllocated = false;

// Absolute positions of the next line to read and the next byte to write.
int64_t inPos = 0;
int64_t outPos = 0;
// The number in the in-file header of the block being answered.
int32_t headerNumber = 0;

struct PassFlags {
  bool stop = false, shutdown = false, terminate = false, wait = false;
};

std::string LineEnd() {
  char chars[4] = {};
  int32_t count = 0;
  IOBase::LineEndMode_To_LineEndChars(chars, count);
  return std::string(chars, static_cast<size_t>(count));
}

int64_t RegionStart(int32_t connection) {
  return MultiConnections ? static_cast<int64_t>(connection) * RegionSize : 0;
}
int64_t RegionEnd(int32_t connection) {
  return MultiConnections ? RegionStart(connection) + RegionSize : INT64_MAX;
}

int32_t Current() { return AddressIndex >= 0 && AddressIndex < MaxConnections ? AddressIndex : 0; }

void Line(const std::string& text) {
  if (WriteToTermIO) TermIO::WriteLine(Strings::CStr::Of(text));
}

std::string TimeOfDay() {
  char text[16] = {};
  RealTime::ToTime(Now(), text, true);
  return text;
}

bool ContainsNoCase(const std::string& text, const char* word) {
  std::string upper = text;
  for (auto& ch : upper) ch = Strings::Cap(ch);
  return upper.find(word) != std::string::npos;
}

void IOError(const char* text, const char* path) {
  Error = ErrFile;
  char message[80] = {};
  IOFiles::Message(IOBase::Result, message);
  Line(std::string(text) + " \"" + path + "\": " + message);
}

// Forces what was written to the file out to the disk, so that the partner
// sees the header change only after the lines it covers.
void FlushVolume(IOBase::ByteFile& file) {
  if (file.isOpen && file.refNum >= 0) (void)::fsync(file.refNum);
}

// ---- lines of the in-file ----

// The in-file's bytes as last read: the lines of a block are served from
// here instead of one read of the longest line's size each. Dropped before
// a header is read, since the partner writes between passes.
constexpr int32_t InCacheSize = 1 << 16;
std::vector<char> inCache;
int64_t inCacheStart = 0;
int32_t inCacheCount = 0;
bool inCacheAtEnd = false;  // the cache reaches the end of the file

void DropInCache() {
  inCacheStart = 0;
  inCacheCount = 0;
  inCacheAtEnd = false;
}

// As IOBytes::ReadAt on the in-file: count := the bytes there (fewer at
// the end of the file); FALSE when there are none (Result then set).
bool ReadIn(int64_t position, int32_t& count, char* buffer) {
  const int32_t want = std::max(count, 0);
  count = 0;
  const int64_t cacheEnd = inCacheStart + inCacheCount;
  if (position < inCacheStart || (position + want > cacheEnd && !(inCacheAtEnd && position <= cacheEnd))) {
    inCache.resize(static_cast<size_t>(std::max(want, InCacheSize)));
    int32_t got = static_cast<int32_t>(inCache.size());
    const bool ok = IOBytes::ReadAt(InHandle, position, got, inCache.data());
    inCacheStart = position;
    inCacheCount = ok || IOBase::Result == IOBase::EndOfFile ? std::max(got, 0) : 0;
    inCacheAtEnd = inCacheCount < static_cast<int32_t>(inCache.size());
    if (!ok && IOBase::Result != IOBase::EndOfFile) {
      DropInCache();
      return false;
    }
  }
  const int64_t available = inCacheStart + inCacheCount - position;
  count = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(want, available)));
  if (count > 0) std::memcpy(buffer, inCache.data() + (position - inCacheStart), static_cast<size_t>(count));
  if (count == 0 && want > 0) {
    IOBase::Result = IOBase::EndOfFile;
    return false;
  }
  IOBase::Result = IOBase::NoError;
  return true;
}

// A receiver's start found no in-file: whatever its partner writes there
// afterwards is new, not a block left from before.
bool inFileAwaited = false;

// The link's own retries of a start that failed (once a second while the
// partner has not created its files yet): the first failure is reported,
// a retry that fails the same way again stays silent.
bool retrying = false;
std::string lastOpenFailure;

// The partner's file the last failed start waits for ("" for none).
std::string awaitedFile;

// TRUE when nothing at all (no file, folder or link) has the name.
bool Absent(const char* path) {
  char full[IOBase::PathCapacity] = {};
  if (!IOBase::ExtendFileName(Strings::CStr::Z(path), full)) return false;
  struct stat st {};
  return ::lstat(IOBase::HostPath(Strings::CStr(full)).c_str(), &st) != 0 && errno == ENOENT;
}

// A receiver's start that failed because its partner has not created the
// file yet (awaited, not an error). FALSE for any other failure.
bool Awaited(const char* path) {
  return !IsSender && IOBase::Result == IOBase::FileNotFound && Absent(path);
}

// "Error opening" for one of the two files at start-up.
void OpenError(const char* path) {
  Error = ErrFile;
  char message[80] = {};
  IOFiles::Message(IOBase::Result, message);
  const std::string line = std::string("Error opening \"") + path + "\": " + message;
  if (!retrying || line != lastOpenFailure) Line(line);
  lastOpenFailure = line;
}

// What the last ReadLineFromInFile found besides the text.
enum class LineFault { None, TooLong, Unended };
LineFault lineFault = LineFault::None;

// CR, LF and a zero byte end a line; CR LF is one line end.
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == 0; }

// Moves inPos past the line end that follows, or to the end of the file or
// region when there is none.
void SkipToLineEnd(int64_t end) {
  static char chunk[TextCapacity];
  while (inPos < end) {
    int32_t count = static_cast<int32_t>(std::min<int64_t>(TextCapacity, end - inPos));
    const bool ok = ReadIn(inPos, count, chunk);
    if ((!ok && IOBase::Result != IOBase::EndOfFile) || count <= 0) return;
    int32_t n = 0;
    while (n < count && !IsLineEnd(chunk[n])) ++n;
    if (n == count) {
      inPos += count;
      continue;
    }
    inPos += n + 1;
    if (chunk[n] == '\r' && inPos < end) {
      char next = 0;
      int32_t one = 1;
      if (ReadIn(inPos, one, &next) && one == 1 && next == '\n') ++inPos;
    }
    return;
  }
}

// Reads the next line of the in-file from inPos into InputString, never
// beyond the connection's region. A line ends at CR, LF, CR LF or a zero
// byte; a block ends at an empty line, so the zero bytes that close a block
// with several connections read as an empty line. A line longer than the
// buffer is skipped up to its line end, and a line that reaches the
// region's or the file's end without a line end is taken whole: lineFault tells, and the
// command step refuses such a line rather than running a piece of it.
// FALSE at the end of the file (or region) and on a read error (Result
// then set).
bool ReadLineFromInFile() {
  InputString[0] = 0;
  lineFault = LineFault::None;
  if (!InHandle.isOpen) {
    IOBase::Result = IOBase::FileNotOpen;
    return false;
  }
  const int64_t end = RegionEnd(Current());
  if (inPos >= end) {
    IOBase::Result = IOBase::EndOfFile;
    return false;
  }
  // Room for the longest line and a CR LF behind it.
  static char buffer[TextCapacity + 1];
  int32_t want = static_cast<int32_t>(std::min<int64_t>(TextCapacity + 1, end - inPos));
  int32_t count = want;
  bool ok = ReadIn(inPos, count, buffer);
  if (!ok && (IOBase::Result != IOBase::EndOfFile || count <= 0)) return false;
  int32_t n = 0;
  while (n < count && !IsLineEnd(buffer[n])) ++n;
  const int32_t kept = std::min(n, MaxLine);
  std::memcpy(InputString, buffer, static_cast<size_t>(kept));
  InputString[kept] = 0;
  if (n > MaxLine) {
    lineFault = LineFault::TooLong;
    SkipToLineEnd(end);
  } else if (n < count) {
    int32_t advance = n + 1;
    if (buffer[n] == '\r' && n + 1 < count && buffer[n + 1] == '\n') advance = n + 2;
    inPos += advance;
  } else {
    // No line end before the end of the file or of the region: every line
    // of a block ends with a line end, so the file stopped inside this one
    // (a block cut short, a copy that broke off) or the region ended it.
    inPos += n;
    lineFault = LineFault::Unended;
  }
  IOBase::Result = 0;
  DebugWrite(Strings::CStr(InputString), true);
  return true;
}

// ---- writing the out-file ----

bool WriteBytes(const std::string& bytes) {
  int32_t count = static_cast<int32_t>(bytes.size());
  if (!IOBytes::WriteAt(OutHandle, outPos, count, bytes.data())) return false;
  outPos += count;
  return true;
}

// Room for a line (and the block's end) before the region's end.
bool Fits(const std::string& text, int32_t connection, int32_t reserve) {
  if (!MultiConnections) return true;
  const int64_t need = static_cast<int64_t>(text.size() + LineEnd().size()) + 4 + reserve;
  return outPos + need <= RegionEnd(connection);
}

// A line of the block being answered could not be written (a full disk):
// no later line goes into that block and its '+' is never set, so that the
// partner never takes a block with answers missing for the whole answer.
bool answerFailed = false;

// Writes one line; it goes into the debug log unless `logged` is FALSE.
bool WriteLineToOutFile(const std::string& text, bool logged = true) {
  if (answerFailed) return false;
  if (!WriteBytes(text + LineEnd())) {
    answerFailed = true;
    IOError("Error writing to out-file", OutFile);
    return false;
  }
  if (logged) DebugWrite(Strings::CStr::Of(text), false);
  return true;
}

bool WriteSignatureBody(int32_t signature, int32_t connection) {
  char digits[12] = {};
  MakeSignature(signature, digits);
  outPos = RegionStart(connection);
  if (!WriteBytes(std::string("-") + digits + LineEnd())) {
    IOError("Error writing signature", OutFile);
    return false;
  }
  return true;
}

bool WriteNegativeSignature(int32_t signature, int32_t connection) {
  answerFailed = false;
  if (!WriteSignatureBody(signature, connection)) return false;
  FlushVolume(OutHandle);
  return true;
}

bool WritePositiveSign(int32_t connection) {
  int32_t count = 1;
  if (!IOBytes::WriteAt(OutHandle, RegionStart(connection), count, "+")) {
    IOError("Error writing positive signature", OutFile);
    return false;
  }
  FlushVolume(OutHandle);
  ShowOutfile("WritePositiveSign ");
  return true;
}

bool WriteEndOfBlock(int32_t signature, int32_t connection) {
  bool ok = true;
  if (MultiConnections) {
    ok = WriteBytes(std::string(4, '\0'));
  } else {
    ok = outPos <= INT32_MAX && IOBytes::SetLength(OutHandle, static_cast<int32_t>(outPos));
  }
  if (!ok) IOError("Error terminating out-file", OutFile);
  if (!ok) return false;
  if (!WriteSignatureBody(signature, connection)) return false;
  if (!WritePositiveSign(connection)) return false;
  LastOutSignature[connection] = signature;
  LastWriteTime = Now();
  return true;
}

// One message block outside a pass.
bool DoWriteToOutFile(const std::string& text, int32_t connection) {
  if (!OutHandle.isOpen) return false;
  const int32_t s = CheckSignature(WriteSignature[connection]);
  WriteSignature[connection] = s;
  if (!WriteNegativeSignature(s, connection)) return false;
  if (!WriteLineToOutFile(text)) return false;
  if (!WriteEndOfBlock(s, connection)) return false;
  WriteAction("message ", Strings::CStr::Of(text), s);
  MessageSignature[connection] = s;
  return true;
}

// ---- pending stacks ----

bool AllocateStack(int32_t connection, int32_t count, bool unlimited = false) {
  const int32_t capacity = (count / StackGrowth + 1) * StackGrowth;
  if (capacity > StackLimit && !unlimited) return false;
  try {
    // The count grows by blocks; the room underneath by doubling, so that
    // a long run of answers is not copied over and over.
    auto& stack = stacks[connection];
    if (stack.capacity() < static_cast<size_t>(capacity))
      stack.reserve(std::max(static_cast<size_t>(capacity), 2 * stack.capacity()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  stacksAllocated = true;
  MaxPendingStack[connection] = capacity;
  return true;
}

void DeallocateStackBuffer() {
  for (int32_t c = 0; c < MaxConnections; ++c) {
    std::vector<std::string>().swap(stacks[c]);
    PendingIndex[c] = 0;
    MaxPendingStack[c] = 0;
  }
  stacksAllocated = false;
}

void PushOnStack(const std::string& text, bool unique, int32_t connection, bool answer = false) {
  auto& stack = stacks[connection];
  if (unique && !stack.empty()) {
    std::string key = text.substr(0, std::min(text.find(' '), text.size()));
    if (key.size() > 127) key.resize(127);
    std::erase_if(stack, [&](const std::string& entry) { return entry.compare(0, key.size(), key) == 0; });
    PendingIndex[connection] = static_cast<int32_t>(stack.size());
  }
  if (PendingIndex[connection] >= MaxPendingStack[connection] &&
      !AllocateStack(connection, PendingIndex[connection], answer)) {
    Line(" ## Batch Communication: Output buffer overflow ## ");
    return;
  }
  stack.push_back(text.substr(0, MaxLine));
  PendingIndex[connection] = static_cast<int32_t>(stack.size());
  if (DebugLogToTermIO) WriteAction("push    ", Strings::CStr::Of(text), ReadSignature[Current()]);
}

// Writes the pending messages, the sender's heartbeat and the end of the
// block. Messages that would pass the region's end stay pending.
bool ProcessWriting(int32_t signature, int32_t connection) {
  bool ok = true;
  auto& stack = stacks[connection];
  const std::string heartbeat = "Heartbeat";
  const int32_t reserve = IsSender && Polling ? static_cast<int32_t>(heartbeat.size() + LineEnd().size()) : 0;
  size_t written = 0;
  bool messages = false;
  for (; written < stack.size(); ++written) {
    const std::string& entry = stack[written];
    if (entry.empty()) continue;
    if (!Fits(entry, connection, reserve)) {
      Line(" ## Batch Communication: block full, " + std::to_string(stack.size() - written) +
           " message(s) kept for the next block ## ");
      break;
    }
    // A message that could not be written stays pending, and so do the
    // ones behind it.
    if (!WriteLineToOutFile(entry)) {
      ok = false;
      break;
    }
    WriteAction(DebugLogToTermIO ? "appended" : "message ", Strings::CStr::Of(entry), ReadSignature[connection]);
    messages = true;
  }
  stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(written));
  PendingIndex[connection] = static_cast<int32_t>(stack.size());
  // The heartbeat closes every block of a polling sender: left out of the
  // debug log, which would otherwise fill with it.
  if (IsSender && Polling && !WriteLineToOutFile(heartbeat, false)) ok = false;
  // A block whose lines were not all written keeps its '-'.
  if (answerFailed || !WriteEndOfBlock(signature, connection)) ok = false;
  if (messages) MessageSignature[connection] = signature;
  ReadSignature[connection] = signature;
  WriteSignature[connection] = signature;
  return ok;
}

void FlushOnePending(int32_t connection) {
  if (!Running()) return;
  const int32_t s = CheckSignature(ReadSignature[connection] + 2);
  if (!WriteNegativeSignature(s, connection)) return;
  (void)ProcessWriting(s, connection);  // unwritten messages stay pending; a failed write is reported (IOError)
}

void FlushPending() {
  if (IsSender && MultiConnections) {
    for (int32_t c = 0; c <= ConnectionsM1; ++c) FlushOnePending(c);
  } else {
    FlushOnePending(Current());
  }
}

// ---- the link's life ----

void SetToClose() {
  DropInCache();
  Executing = false;
  Error = 0;
  InHandle.isOpen = false;
  OutHandle.isOpen = false;
  NextReadTime = 0.0;
  LastWriteTime = 0.0;
  TimeoutCount = 0;
  for (int32_t c = 0; c < MaxConnections; ++c) {
    ReadSignature[c] = WriteSignature[c] = LastOutSignature[c] = 0;
    LastInSignature[c] = -1;
    MessageSignature[c] = -1;
    stacks[c].clear();
    PendingIndex[c] = 0;
  }
}

void DoClose() {
  if (InHandle.isOpen) (void)IOBytes::Close(InHandle);  // only read
  if (OutHandle.isOpen) (void)IOBytes::Close(OutHandle);  // each message went out with its own checked write
  DebugShutdown();
  SetToClose();
}

bool ExtendFile(IOBase::ByteFile& file, bool fromStart) {
  const int64_t total = static_cast<int64_t>(ConnectionsM1 + 1) * RegionSize;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) return false;
  int64_t pos = fromStart ? 0 : length;
  static const char zeros[TextCapacity] = {};
  while (pos < total) {
    int32_t count = static_cast<int32_t>(std::min<int64_t>(TextCapacity, total - pos));
    if (!IOBytes::WriteAt(file, pos, count, zeros)) return false;
    pos += count;
  }
  FlushVolume(file);
  return true;
}

// Reads a signed whole number at the start of the header line; FALSE when
// there is none, when a character other than CR, LF or a blank follows it,
// or when it needs more than the header's eight digits: answered under its
// last eight, it would be another block's number.
bool ParseHeaderNumber(const char* line, int32_t& value, int32_t& end) {
  int32_t i = 0;
  bool negative = false;
  if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
  int64_t v = 0;
  int32_t digits = 0;
  while (line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + (line[i++] - '0');
    if (++digits > 9) return false;
  }
  if (digits == 0 || v > MaxHeaderNumber) return false;
  if (line[i] != 0 && line[i] != '\r' && line[i] != '\n' && line[i] != ' ') return false;
  value = static_cast<int32_t>(negative ? -v : v);
  end = i;
  return true;
}

// Reads the header of the connection's in-file region.
bool GetSignature(bool atStart, int32_t& signature, bool& newInput) {
  const int32_t c = Current();
  Error = 0;
  newInput = true;
  if (!atStart) {
    inPos = RegionStart(c);
    DropInCache();
    if (!ReadLineFromInFile()) {
      Error = ErrFile;
      return false;
    }
    if (InputString[0] == 0) {
      ReadSignature[c] = 0;
      return false;
    }
    if (InputString[0] == '-' || std::strcmp(InputString, "+") == 0) return false;
  }
  int32_t number = 0, end = 0;
  if (!ParseHeaderNumber(InputString, number, end)) {
    Error = ErrSyntax;
    Alert::Beep();
    Line("  ## syntax error in command header! ##  ");
    if (InputString[0] != 0)
      Line(std::string("  ## -> \"") + InputString + "\"  ");
    else
      Line("  ## file is empty!                  ##  ");
    return false;
  }
  signature = number;
  if (atStart) {
    if (ContainsNoCase(InputString + end, "SHUTDOWN") || ContainsNoCase(InputString + end, "TERMINATE"))
      return false;
    ReadSignature[c] = number < 0 ? 0 : number;
    LastInSignature[c] = ReadSignature[c];
    return true;
  }
  if (number < 0) return false;
  if (!(IsSender && Polling)) {
    if (number == LastInSignature[c]) return false;
    ReadSignature[c] = LastInSignature[c] = number;
    return true;
  }
  // A polling sender: the partner answers each block with its number.
  if (number == LastOutSignature[c]) {
    TimeoutCount = 0;
    ActiveSleepTime = MinSleepTime;
  } else {
    MissmatchOccurred = true;
    if (DebugLogToTermIO) WriteAction("reading ", "NewSignature <> LastOutSignature", number);
    if (Now() < LastWriteTime + 2.0) return false;
    ++TimeoutCount;
    if (TimeoutCount == 3) {
      ActiveSleepTime = 5.0 * MinSleepTime;
      NextReadTime += 4.0 * ActiveSleepTime;
    }
    if (TimeoutCount > 6) {
      TimeoutOccurred = true;
      Line("Slave application not answering.");
    }
  }
  newInput = number != LastInSignature[c];
  int32_t next = number + 2;
  if (next == LastOutSignature[c]) next = number + 4;
  ReadSignature[c] = CheckSignature(next);
  LastInSignature[c] = number;
  return true;
}

// ---- the command step ----

bool DoGetNextString(char* text, int32_t capacity, int32_t& count, bool includeBlank, bool restOfLine) {
  count = 0;
  if (capacity <= 0) return false;
  text[0] = 0;
  const int32_t length = static_cast<int32_t>(std::strlen(InputString));
  while (InIndex < length && InputString[InIndex] == ' ') ++InIndex;
  if (InIndex < length && InputString[InIndex] == '"') {
    int32_t i = InIndex + 1;
    while (i < length && InputString[i] != '"') {
      if (count >= capacity - 1) {
        text[count] = 0;
        return false;
      }
      text[count++] = InputString[i++];
    }
    text[count] = 0;
    if (i >= length) return false;
    InIndex = i + 1;
    if (InIndex < length && InputString[InIndex] == ',') ++InIndex;
    return true;
  }
  if (restOfLine) {
    const int32_t n = std::min(length - InIndex, capacity - 1);
    std::memcpy(text, InputString + InIndex, static_cast<size_t>(std::max(n, 0)));
    count = std::max(n, 0);
    text[count] = 0;
    return count > 0;
  }
  while (InIndex < length && count < capacity - 1) {
    const char ch = InputString[InIndex];
    if (ch == ' ') {
      if (includeBlank) {
        text[count++] = ch;
        ++InIndex;
      }
      break;
    }
    if (ch == ',') {
      ++InIndex;
      break;
    }
    text[count++] = ch;
    ++InIndex;
    if (ch == '=') break;
  }
  text[count] = 0;
  // A word longer than the text holds fails, as a quoted one does: cut, it
  // would name another sequence, file or key, and its rest would be read as
  // the next argument.
  if (count == capacity - 1 && InIndex < length && text[count - 1] != '=') {
    // A word that fills the text exactly still ends at its comma.
    if (InputString[InIndex] == ',') ++InIndex;
    else if (InputString[InIndex] != ' ') return false;
  }
  return count > 0;
}

bool GetCommand() {
  InIndex = 0;
  OutputString[0] = 0;
  Error = 0;
  int32_t count = 0;
  const bool ok = DoGetNextString(Command, TextCapacity, count, true, false);
  CommandLength = count;
  return ok;
}

void InsertError() {
  const char* word = ErrorWord(Error);
  std::string out = OutputString;
  if (!out.empty())
    out = std::string(word) + ": " + out;
  else
    out = word;
  out += std::string(": \"") + Command + "\"";
  Strings::AssignStd(OutputString, out);
}

void SetOutput(const std::string& text) { Strings::AssignStd(OutputString, text); }

// The value text of a dialog item as "Get " reports it.
std::string ItemValueText(DialogTypes::DialogItem& item) {
  using namespace DialogTypes;
  auto boolValue = [&]() -> bool {
    if (item.value == nullptr) return false;
    switch (item.valueKind) {
      case ValueBool: return *static_cast<bool*>(item.value);
      case ValueByte: return *static_cast<uint8_t*>(item.value) != 0;
      case ValueInt16: case ValueSet16: case ValueWord16: return *static_cast<int16_t*>(item.value) != 0;
      case ValueInt32: return *static_cast<int32_t*>(item.value) != 0;
      default: return false;
    }
  };
  // A text value is an array whose highest index is the item's length: it
  // is read no further, whether or not it ends earlier.
  auto textValue = [&]() -> std::string {
    if (item.valueKind == ValueText && item.value != nullptr) {
      const int32_t size = std::clamp<int32_t>(item.length + 1, 1, 256);
      return Strings::ToStd(Strings::CStr(static_cast<const char*>(item.value), size));
    }
    return Strings::ToStd(Strings::CStr(item.text, sizeof item.text));
  };
  switch (item.kind) {
    case KindButton: case KindSwitch: case KindRadioButton: case KindCheckBox: case KindFramedBool: case KindPane:
      return boolValue() ? "TRUE" : "FALSE";
    case KindMultiCheck: {
      uint16_t set = 0;
      if (item.value != nullptr) set = *static_cast<uint16_t*>(item.value);
      // The number of boxes lives in the item's digits, as its drawing and
      // its value check take it.
      const int32_t choices = std::clamp<int32_t>(item.digits, 1, 16);
      std::string bits;
      for (int32_t b = choices - 1; b >= 0; --b) bits += (set >> b) & 1 ? '1' : '0';
      return bits;
    }
    case KindDrag2:
      return item.text;
    default:
      return textValue();
  }
}

// "Get " and "GetItemStatus ": the named item's value or state.
bool GetItemText(bool status) {
  DialogTypes::DialogRecord* dialog = nullptr;
  DialogTypes::MacroItem step;
  DialogTypes::ClearMacroItem(step);
  while (InputString[InIndex] == ' ') ++InIndex;
  if (!MacrosTools::GetDialogItem(Strings::CStr::Z(InputString), InIndex, dialog, step)) return false;
  std::string name, value;
  if (dialog == nullptr) {
    // A menu item: the step holds its menu and its number.
    const int32_t menu = step.menu, number = step.value.int32;
    value = ModMenus::GetItemChecked(menu, number) ? "Checked" : "NotChecked";
    value += ModMenus::GetItemEnabled(menu, number) ? ", Enabled" : ", Disabled";
  } else {
    if (step.item < 1 || step.item > dialog->lastItem || dialog->items == nullptr) return false;
    DialogTypes::DialogItem* item = dialog->items[step.item];
    if (item == nullptr) return false;
    ModDialog::UpdateItem(*dialog, step.item);
    name = item->name;
    if (status) {
      value = std::string(item->enabled ? " = Enabled" : " = Disabled") + (item->visible ? ", Visible" : ", Hidden") +
              (item->executable ? ", Executable" : ", Nonexecutable");
    } else {
      value = ItemValueText(*item);
    }
  }
  if (name.size() > 39) name.resize(39);
  if (value.size() > 39) value.resize(39);
  StartReply(status ? Strings::CStr("GetItemStatus ") : Strings::CStr("Get "));
  Strings::Concat(OutputString, Strings::CStr::Of(name + " " + value));
  return true;
}

bool RunMacroLine(bool& wait) {
  while (InputString[InIndex] == ' ') ++InIndex;
  bool force = false, waitFlag = false;
  if (std::strncmp(InputString + InIndex, "FORCE ", 6) == 0) {
    force = true;
    InIndex += 6;
  }
  if (std::strncmp(InputString + InIndex, "WAIT ", 5) == 0) {
    waitFlag = true;
    InIndex += 5;
  }
  std::string line;
  if (InputString[InIndex] == '"') {
    const char* start = InputString + InIndex + 1;
    const char* close = std::strchr(start, '"');
    line = close != nullptr ? std::string(start, static_cast<size_t>(close - start)) : std::string(start);
  } else {
    line = InputString + InIndex;
  }
  Strings::AssignStd(Command, line);
  CommandLength = static_cast<int32_t>(std::strlen(Command));
  if (MacrosTools::PlaybackActive && !force) {
    StartReply("Set Macro_Still_Executing");
    return true;
  }
  static char copy[TextCapacity];
  Strings::AssignStd(copy, line);
  if (MacrosTools::ExecutePartnerString(copy) != MacrosTools::ExecResult::Done) return false;
  wait = waitFlag;
  return true;
}

namespace {
DialogTypes::DialogRecord* foundDialog = nullptr;
std::string wantedName;
void FindDialog(DialogTypes::DialogRecord& dialog) {
  if (foundDialog == nullptr &&
      Strings::EqualCap(Strings::CStr(dialog.name), Strings::CStr::Of(wantedName)))
    foundDialog = &dialog;
}
}  // namespace

void HandleSystemEvent() {
  char target[256] = {}, name[256] = {}, action[256] = {};
  int32_t n = 0;
  if (!GetNextString(target, sizeof target, n) || !GetNextString(name, sizeof name, n)) {
    Error = ErrSyntax;
    return;
  }
  if (std::strcmp(target, "Application") == 0) {
    if (std::strcmp(name, "ToFront") != 0) {
      Error = ErrRange;
      return;
    }
    ModWindow::AllToFront();
    return;
  }
  if (std::strcmp(target, "Window") != 0) return;
  foundDialog = nullptr;
  wantedName = name;
  ModDialogLoop::ForAllDo(FindDialog);
  if (foundDialog == nullptr) {
    Error = ErrRange;
    return;
  }
  if (!GetNextString(action, sizeof action, n)) {
    Error = ErrSyntax;
    return;
  }
  if (std::strcmp(action, "Activate") == 0) {
    (void)ModDialog::ToFront(*foundDialog, true);  // the window was found above: bringing it up cannot miss
  } else if (std::strcmp(action, "Show") == 0) {
    ModDialog::Show(*foundDialog);
  } else if (std::strcmp(action, "Close") == 0) {
    (void)ModDialog::Close(*foundDialog);  // a window that refuses to close says why itself
  } else {
    Error = ErrRange;
  }
}

void SetSleep() {
  double value = 0.0;
  if (!GetNextReal(value)) return;
  if (DecimalCommaFollows()) {
    Error = ErrSyntax;
    return;
  }
  MinSleepTime = ActiveSleepTime = value;
  NextReadTime = Now() + value;
  TimeoutOccurred = false;
  const std::string rest = InputString + InIndex;
  const bool wasPolling = Polling;
  if (ContainsNoCase(rest, "BIDIRECTIONAL")) Polling = false;
  if (ContainsNoCase(rest, "POLLING")) Polling = true;
  if (ContainsNoCase(rest, "DEBUG_WRITEON"))
    DebugLogToTermIO = true;
  else if (ContainsNoCase(rest, "DEBUG_WRITEOFF"))
    DebugLogToTermIO = false;
  if (ContainsNoCase(rest, "DEBUG_LOGON"))
    DebugActivate();
  else if (ContainsNoCase(rest, "DEBUG_LOGOFF"))
    DebugShutdown();
  if (Polling != wasPolling) SetOutput(InputString);
}

bool ReadBooleanWord(bool& flag) {
  char word[128] = {};
  int32_t n = 0;
  if (!GetNextString(word, sizeof word, n)) {
    Error = ErrSyntax;
    return false;
  }
  flag = ContainsNoCase(word, "TRUE") && n == 4;
  return true;
}

std::string EngineeringText(double value) {
  char text[64] = {};
  Decode::Engineering(value, text, 8);
  std::string s = text;
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

void Echo() {
  char text[TextCapacity] = {};
  int32_t n = 0;
  if (!DoGetNextString(text, TextCapacity, n, false, true)) {
    Error = ErrSyntax;
    return;
  }
  Strings::AssignStd(EchoString, text);
  const int32_t c = Current();
  if (IsSender && MultiConnections && text[0] == '&' && text[1] >= '0' && text[1] <= '3' && n >= 3) {
    WriteToOutFile(Strings::CStr::Z(text + 3), false, text[1] - '0');
  } else if (Polling) {
    WriteToOutFile(Strings::CStr::Z(text), false, c);
  } else {
    SetOutput(text);
    ReadSignature[c] = CheckSignature(ReadSignature[c] + 2);
  }
}

void ProcessNextCommand(DispatchProc dispatcher, PassFlags& flags) {
  flags = PassFlags{};
  if (IsCommand(9, "Heartbeat") && !IsSender) {
    SetOutput("Heartbeat " + TimeOfDay());
  } else if (IsCommand(10, "Heartbeat ") && IsSender) {
  } else if (dispatcher != nullptr && dispatcher()) {
  } else if (IsCommand(12, "acknowledged")) {
  } else if (IsCommand(18, "ConnectionIdentify")) {
    SetOutput(std::string("ConnectionProperties ") + (IsSender ? "Sender" : "Receiver") +
              (Polling ? ", Polling" : ", Bidirectional") + ", Connections= " + std::to_string(ConnectionsM1 + 1) +
              ", Target= " + std::to_string(Current() + 1) + ", Sleep= " + EngineeringText(MinSleepTime));
  } else if (IsCommand(21, "ConnectionProperties ")) {
  } else if (IsCommand(5, "Echo ")) {
    Echo();
  } else if (IsCommand(7, "GetTime")) {
    SetOutput("Time " + TimeOfDay());
  } else if (std::strncmp(Command, "Reply_", 6) == 0) {
  } else if (IsCommand(9, "SetSleep ")) {
    SetSleep();
  } else if (IsCommand(8, "Shutdown")) {
    StartReply("Shutdown Done");
    flags.shutdown = flags.terminate = flags.stop = true;
  } else if (IsCommand(7, "Started")) {
    SetOutput("acknowledged");
    flags.stop = true;
  } else if (IsCommand(5, "Time ")) {
  } else if (IsCommand(15, "WriteHeartbeat ")) {
    (void)ReadBooleanWord(WriteHeartbeat);  // a missing word is answered as a syntax error (Error)
  } else if (IsCommand(10, "Terminated")) {
    SetOutput("acknowledged");
  } else if (std::strstr(InputString, "error_") != nullptr) {
  } else if (IsCommand(4, "Get ")) {
    if (!GetItemText(false)) Error = ErrSyntax;
  } else if (IsCommand(14, "GetItemStatus ")) {
    if (!GetItemText(true)) Error = ErrSyntax;
  } else if (IsCommand(4, "Set ")) {
    if (!ExecuteText(flags.wait)) Error = ErrSyntax;
  } else if (IsCommand(12, "SystemEvent ")) {
    HandleSystemEvent();
  } else if (IsCommand(9, "Terminate")) {
    StartReply("Terminated");
    Status = 3;
    flags.terminate = flags.stop = true;
  } else if (IsCommand(16, "WriteToNotebook ")) {
    char text[256] = {};
    int32_t n = 0;
    if (GetNextString(text, sizeof text, n))
      TermIO::WriteLine(text);
    else
      Error = ErrSyntax;
  } else if (IsCommand(14, "WriteToTermIO ")) {
    (void)ReadBooleanWord(WriteToTermIO);  // a missing word is answered as a syntax error (Error)
  } else {
    Error = ErrNotFound;
  }
}

void ProcessReading(DispatchProc dispatcher, int32_t signature, bool& shutdown, bool& terminate) {
  shutdown = terminate = false;
  const int32_t c = Current();
  // Once an answer did not fit, the later ones wait behind it, in order.
  bool full = false;
  while (ReadLineFromInFile()) {
    // The block ends at an empty line or a line of blanks (no command word):
    // what follows is not the partner's to run.
    if (!GetCommand() && lineFault == LineFault::None) break;
    WriteAction("received", Strings::CStr(InputString), signature);
    PassFlags flags;
    if (lineFault == LineFault::None) {
      ProcessNextCommand(dispatcher, flags);
    } else {
      // Not a whole line of text: refused, no piece of it runs.
      Error = ErrRange;
    }
    if (Error != 0) InsertError();
    if (OutputString[0] != 0) {
      const std::string answer = OutputString;
      if (!full && Fits(answer, c, 0)) {
        (void)WriteLineToOutFile(answer);  // a failed write is reported (IOError) and keeps the block's '-'
        WriteAction("answer  ", Strings::CStr::Of(answer), ReadSignature[c]);
      } else {
        // The region is full: the answer goes out with the next block.
        if (!full) Line(" ## Batch Communication: block full, answers kept for the next block ## ");
        full = true;
        PushOnStack(answer, false, c, true);
      }
    }
    shutdown = shutdown || flags.shutdown;
    terminate = terminate || flags.terminate;
    if (flags.stop) break;
    // A wait that ends by a break is the user's stop: the next command goes on.
    if (flags.wait) (void)MacrosTools::WaitForMacroCompletion();
  }
}

bool ProcessOneConnection(DispatchProc dispatcher, NoArgProc shutdownProc, NoArgProc endProc) {
  const int32_t c = Current();
  int32_t number = 0;
  bool newInput = false;
  if (!GetSignature(false, number, newInput)) return false;
  headerNumber = number;
  if (!WriteNegativeSignature(ReadSignature[c], c)) return false;
  Status = 2;
  Executing = true;
  bool shutdown = false, terminate = false;
  if (newInput) ProcessReading(dispatcher, headerNumber, shutdown, terminate);
  const bool ok = ProcessWriting(ReadSignature[c], c);
  Executing = false;
  if (terminate) {
    DoClose();
    Line("Batch processing stopped.");
    // Stopped before the end procedure runs: it may start the link again
    // (the imaging link restarting its application does).
    Status = 3;
    if (endProc != nullptr) endProc();
  }
  if (shutdown) {
    DoClose();
    Line("Batch processing stopped: shutdown...");
    if (shutdownProc != nullptr) shutdownProc();
    Status = 3;
  }
  return ok;
}

std::string DebugLogName() {
  std::string name = IsSender ? "BatchSender" : "BatchReceiver";
  if (!IsSender && MultiConnections) name += std::to_string(Current() + 1);
  char time[16] = {};
  RealTime::ToTime(Now(), time, false);
  std::string t = time;
  for (auto& ch : t) {
    if (ch == ' ')
      ch = '_';
    else if (ch == ':' || ch == '.' || ch == '/')
      ch = '-';
  }
  return name + "Log_" + t + ".txt";
}

}  // namespace

bool ExecuteText(bool& wait) { return RunMacroLine(wait); }

bool Quotable(Strings::CStr text) { return Strings::Search(text, "\"", 0) < 0; }

void RefuseUnquotable(Strings::CStr head) {
  StartReply(head);
  Strings::Concat(OutputString, "a double quote in a text cannot be sent");
  Error = ErrRange;
}

// ---- clock ----

void SetClock(ClockProc clock) { clockProc = clock; }
double Now() { return clockProc != nullptr ? clockProc() : RealTime::GetTime(); }

// ---- signatures ----

int32_t CheckSignature(int32_t signature) {
  return signature < 0 || signature > MaxSignature ? 0 : signature;
}

void MakeSignature(int32_t signature, Strings::Str text) {
  int64_t v = signature < 0 ? -static_cast<int64_t>(signature) : signature;
  char digits[16] = {};
  for (int i = 7; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  Strings::Assign(text, digits);
}

const char* PendingEntry(int32_t connection, int32_t n) {
  if (connection < 0 || connection >= MaxConnections || n < 0 ||
      n >= static_cast<int32_t>(stacks[connection].size()))
    return "";
  return stacks[connection][static_cast<size_t>(n)].c_str();
}

// ---- operations ----

void InitModule() {
  DoClose();
  inFileAwaited = false;
  lastOpenFailure.clear();
  Strings::Assign(InFile, "Q9Batch.In");
  Strings::Assign(OutFile, "Q9Batch.Out");
  MinSleepTime = ActiveSleepTime = 0.1;
  WriteToTermIO = true;
  UseReply = true;
  IsSender = Polling = MultiConnections = false;
  ConnectionsM1 = AddressIndex = 0;
  Status = 0;
  TimeoutOccurred = MissmatchOccurred = false;
  WriteHeartbeat = DebugLogToTermIO = DebugOutFile = false;
  DebugWriteIndex = 0;
  InputString[0] = OutputString[0] = Command[0] = EchoString[0] = Message[0] = 0;
  InIndex = CommandLength = 0;
  DeallocateStackBuffer();
}

const char* AwaitedFile() { return awaitedFile.c_str(); }

bool Startup(bool isSender, bool polling, int32_t connections, int32_t target) {
  DoClose();
  awaitedFile.clear();
  // A start of its own (not the link's retry while it waits for its
  // partner's file) takes what lies in the in-file as old, whatever an
  // earlier link, stopped while it waited, was waiting for.
  if (!retrying) {
    inFileAwaited = false;
    lastOpenFailure.clear();
  }
  Status = 1;
  IsSender = isSender;
  Polling = polling;
  MultiConnections = polling && connections > 1;
  ConnectionsM1 = connections - 1;
  UseReply = !TellTaleFile::Exists("BatchUseReply.Off");
  if (!MultiConnections) {
    ConnectionsM1 = 0;
    AddressIndex = 0;
  } else {
    AddressIndex = target;
    if (ConnectionsM1 < 0 || ConnectionsM1 > 3 || target < 0 || target > 3) ConnectionsM1 = AddressIndex = 0;
    if (ConnectionsM1 == 0) MultiConnections = false;
  }
  TimeoutOccurred = MissmatchOccurred = false;
  if (IsSender) AddressIndex = 0;
  using namespace IOBase;
  const OpenMode inMode = IsSender ? (OpenRead | OpenWrite | OpenCreate | OpenShared) : (OpenRead | OpenShared);
  if (!IOBytes::Open(Strings::CStr(InFile), nullptr, inMode | IOLinks::OpenNoFollow, InHandle)) {
    // A receiver waits for its partner to create the in-file: a block found
    // there later was written after the link started. Only waiting, that is
    // no error; any other failure is.
    if (!IsSender) inFileAwaited = true;
    if (Awaited(InFile))
      awaitedFile = InFile;
    else
      OpenError(InFile);
    return false;
  }
  bool nothingWaiting = true;
  if (!IsSender) {
    inPos = RegionStart(AddressIndex);
    DropInCache();
    // An empty header (an empty file, or the zero bytes of a partner's
    // prepared regions) means nothing is waiting.
    nothingWaiting = !(ReadLineFromInFile() && InputString[0] != 0);
    if (!nothingWaiting && !inFileAwaited) {
      int32_t number = 0;
      bool newInput = false;
      if (!GetSignature(true, number, newInput)) {
        if (WriteToTermIO) {
          TermIO::SetHighlight(true);
          TermIO::WriteLine(Strings::CStr::Of(std::string("Syntax error in \"") + InFile + "\" header!"));
          TermIO::SetHighlight(false);
        }
        DoClose();
        return false;
      }
    }
  }
  const OpenMode outMode =
      !IsSender && MultiConnections ? (OpenRead | OpenWrite | OpenShared) : (OpenRead | OpenWrite | OpenCreate | OpenShared);
  if (!IOBytes::Open(Strings::CStr(OutFile), nullptr, outMode | IOLinks::OpenNoFollow, OutHandle)) {
    // Awaited, a block the partner writes into its empty in-file meanwhile
    // is new, as with an in-file that was not there.
    if (!Awaited(OutFile)) {
      OpenError(OutFile);
    } else {
      awaitedFile = OutFile;
      if (nothingWaiting) inFileAwaited = true;
    }
    DoClose();
    return false;
  }
  if (MultiConnections) {
    if (!ExtendFile(InHandle, IsSender)) {
      IOError("Error extending", InFile);
      DoClose();
      return false;
    }
    if (!ExtendFile(OutHandle, IsSender)) {
      IOError("Error extending", OutFile);
      DoClose();
      return false;
    }
  }
  DebugOutFile = TellTaleFile::Exists("BatchLogOutFile.On");
  if (TellTaleFile::Exists("BatchCommDebug.On")) {
    DebugActivate();
    DebugWrite(Strings::CStr(InFile), true);
    DebugWrite(Strings::CStr(OutFile), false);
  }
  inFileAwaited = false;
  lastOpenFailure.clear();
  if (IsSender && MultiConnections) {
    // A failed write is reported by the writer (IOError); the partner then
    // sees no "Started".
    for (int32_t c = 0; c <= ConnectionsM1; ++c) (void)DoWriteToOutFile("Started", c);
  } else {
    (void)DoWriteToOutFile("Started", AddressIndex);  // as above
  }
  return true;
}

// TRUE when `path` still names the file open as `file`. A user or a partner
// may remove or replace a batch file while the link runs; the open handle
// then reaches a file that nobody reads (or that no partner writes).
bool InPlace(const IOBase::ByteFile& file, const char* path) {
  char full[IOBase::PathCapacity] = {};
  if (!file.isOpen || !IOBase::ExtendFileName(Strings::CStr::Z(path), full)) return false;
  struct stat atPath {}, open {};
  if (::lstat(IOBase::HostPath(Strings::CStr(full)).c_str(), &atPath) != 0 || ::fstat(file.refNum, &open) != 0)
    return false;
  return S_ISREG(atPath.st_mode) && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

// A batch file that is no longer in its place ends the running link with a
// Notebook line; Process then starts it again on the files at their
// places, as after a start that waited for them. Whatever the partner has
// written into its in-file meanwhile is taken as new.
bool FilesInPlace() {
  const char* gone = !InPlace(InHandle, InFile) ? InFile : !InPlace(OutHandle, OutFile) ? OutFile : nullptr;
  if (gone == nullptr) return true;
  Line(std::string("\"") + gone + "\" is no longer in its place: batch processing opens it again.");
  DoClose();
  inFileAwaited = true;
  lastOpenFailure.clear();
  return false;
}

bool Process(DispatchProc dispatcher, NoArgProc shutdownProc, NoArgProc endProc) {
  const double t = Now();
  if (t < NextReadTime) return false;
  if (Running() && FilesInPlace()) {
    NextReadTime = t + ActiveSleepTime;
    if (Executing) return false;
    if (IsSender && MultiConnections) {
      bool result = false;
      for (int32_t c = 0; c <= ConnectionsM1 && Running(); ++c) {
        AddressIndex = c;
        result = ProcessOneConnection(dispatcher, shutdownProc, endProc);
      }
      return result;
    }
    return ProcessOneConnection(dispatcher, shutdownProc, endProc);
  }
  retrying = true;
  const bool started = Status != 3 && Startup(IsSender, Polling, ConnectionsM1 + 1, AddressIndex);
  retrying = false;
  if (started) {
    Line(std::string("File \"") + InFile + "\" found, ");
    Line("batch processing started.");
    return true;
  }
  NextReadTime = t + 1.0;
  return false;
}

void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection) {
  if (!OutHandle.isOpen) return;
  const int32_t length = Strings::Length(text);
  if (length == 0) return;
  if (connection < 0 || connection >= MaxConnections) connection = Current();
  const std::string line(text.p, static_cast<size_t>(length));
  // While a pass writes its block, a message joins that block's pending
  // lines instead of overwriting the block with one of its own.
  if (Polling || Executing) {
    PushOnStack(line, unique, connection);
    return;
  }
  WriteSignature[connection] = CheckSignature(WriteSignature[connection] + 2);
  (void)DoWriteToOutFile(line, connection);  // a failed write is reported by the writer (IOError)
}

void Close() {
  if (IsSender && MultiConnections) {
    for (int32_t c = 0; c <= ConnectionsM1; ++c) WriteToOutFile("Terminated", true, c);
  } else {
    WriteToOutFile("Terminated", true, Current());
  }
  if (Polling) FlushPending();
  // A link that a partner's "Shutdown" or "Terminate" already stopped keeps
  // its files: the partner still has to read the answer block.
  const bool keep = (IsSender && Polling) || !Running();
  DoClose();
  if (!keep) DeleteFiles();
  Status = 3;
}

void Shutdown() {
  Close();
  DeallocateStackBuffer();
}

void DeleteFiles() {
  // Only existing files: an empty name would name the default folder.
  for (const char* name : {InFile, OutFile}) {
    int32_t length = 0;
    // A message file left behind is read by no one: the next start opens its own anew.
    if (name[0] != 0 && IOFiles::Lookup(Strings::CStr::Z(name), length)) (void)IOFiles::Delete(Strings::CStr::Z(name));
  }
}

bool Running() { return InHandle.isOpen; }
bool GetSender() { return IsSender; }
bool GetPolling() { return Polling; }
bool GetTimeout() { return TimeoutOccurred; }
int32_t LastMessageSignature(int32_t connection) {
  return connection >= 0 && connection < MaxConnections ? MessageSignature[connection] : -1;
}

void GetReadingBlock(int32_t& connection, int32_t& signature) {
  connection = Current();
  signature = headerNumber;
}

void GetSignatures(int32_t& readSignature, int32_t& writeSignature) {
  readSignature = ReadSignature[Current()];
  writeSignature = WriteSignature[Current()];
}

// ---- readers ----

bool IsCommand(int32_t length, Strings::CStr word) {
  return CommandLength == length && std::strncmp(Command, word.p, static_cast<size_t>(length)) == 0;
}

bool IsIndexedCommand(int32_t length, Strings::CStr word) {
  if (CommandLength < length || std::strncmp(Command, word.p, static_cast<size_t>(length)) != 0) return false;
  InIndex -= CommandLength - length;
  return true;
}

bool IsNext(int32_t length, Strings::CStr word) {
  if (std::strncmp(InputString + InIndex, word.p, static_cast<size_t>(length)) != 0 ||
      static_cast<int32_t>(std::strlen(InputString + InIndex)) < length)
    return false;
  InIndex += length;
  return true;
}

bool GetNextString(char* text, int32_t capacity, int32_t& count) {
  return DoGetNextString(text, capacity, count, false, false);
}

bool GetNextBlock(char* text, int32_t capacity, int32_t& count) {
  count = 0;
  if (capacity <= 0) return false;
  text[0] = 0;
  const int32_t rest = static_cast<int32_t>(std::strlen(InputString + InIndex));
  if (rest == 0 || rest >= capacity) return false;
  std::memcpy(text, InputString + InIndex, static_cast<size_t>(rest) + 1);
  count = rest;
  InIndex += rest;
  return true;
}

bool LineEnded() {
  const int32_t length = static_cast<int32_t>(std::strlen(InputString));
  for (int32_t i = std::max(InIndex, 0); i < length; ++i)
    if (InputString[i] != ' ' && InputString[i] != ',') return false;
  return true;
}

bool GetNextReal(double& value) {
  value = 0.0;
  if (Error != 0) return false;
  char token[128] = {};
  int32_t n = 0;
  if (!GetNextString(token, sizeof token, n)) {
    Error = ErrSyntax;
    return false;
  }
  int32_t pos = 0;
  double v = 0.0;
  const bool numeric = (token[0] >= '0' && token[0] <= '9') || token[0] == '-' || token[0] == '+' || token[0] == '.';
  // "+inf", "-nan" and a value its prefix carries past the largest real
  // read as reals but are no numbers: an endless sleep, say, would keep the
  // link from ever reading the partner's file again.
  if (!numeric || !EncodeNext::Engineering(Strings::CStr(token), pos, v) || pos < n || !std::isfinite(v)) {
    Error = ErrSyntax;
    return false;
  }
  value = v;
  return true;
}

bool GetNextNumber(int32_t& value, int32_t lowest, int32_t highest) {
  value = 0;
  if (Error != 0) return false;
  char token[128] = {};
  int32_t n = 0;
  if (!GetNextString(token, sizeof token, n)) {
    Error = ErrSyntax;
    return false;
  }
  int32_t pos = 0;
  int32_t v = 0;
  const bool numeric = (token[0] >= '0' && token[0] <= '9') || token[0] == '-' || token[0] == '+';
  if (!numeric || !EncodeNext::Integer(Strings::CStr(token), pos, v) || pos < n) {
    Error = ErrSyntax;
    return false;
  }
  value = v;
  if (v < lowest || v > highest) {
    Error = ErrRange;
    return false;
  }
  return true;
}

bool DecimalCommaFollows() {
  if (InIndex <= 0 || InputString[InIndex - 1] != ',') return false;
  const char next = InputString[InIndex];
  return next >= '0' && next <= '9';
}

bool SetLine(Strings::CStr line) {
  Strings::Assign(InputString, line);
  return GetCommand();
}

// ---- replies ----

void AddPrefix(Strings::CStr text, Strings::Str answer) {
  if (UseReply && Polling) {
    Strings::Assign(answer, "Reply_");
    Strings::Concat(answer, text);
  } else {
    Strings::Assign(answer, text);
  }
}

void StartReply(Strings::CStr text) { AddPrefix(text, OutputString); }

const char* ErrorWord(int32_t code) {
  switch (code) {
    case ErrSyntax: return "error_syntax";
    case ErrRange: return "error_range";
    case ErrNotFound: return "error_not_found";
    case ErrFile: return "error_ioerror";
    default: return "error_unknown";
  }
}

// ---- two characters per byte ----

bool CharToBinhex(const void* source, Strings::Str text, int32_t count) {
  const int32_t length = Strings::Length(text);
  if (count < 0 || static_cast<int64_t>(length) + 2 * static_cast<int64_t>(count) >= text.cap) return false;
  const auto* bytes = static_cast<const uint8_t*>(source);
  char* out = text.p + length;
  for (int32_t i = 0; i < count; ++i) {
    *out++ = static_cast<char>((bytes[i] % 16) + 32);
    *out++ = static_cast<char>((bytes[i] / 16) + 32);
  }
  *out = 0;
  return true;
}

void BinhexToChar(char* buffer, int32_t count) {
  auto* bytes = reinterpret_cast<uint8_t*>(buffer);
  const int32_t n = count / 2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t low = bytes[2 * i] - 32;
    const int32_t high = bytes[2 * i + 1] - 32;
    bytes[i] = static_cast<uint8_t>((low + 16 * high) & 0xFF);
  }
  for (int32_t i = n; i < 2 * n; ++i) bytes[i] = 0;
}

// ---- trace and debug log ----

void WriteAction(Strings::CStr label, Strings::CStr text, int32_t signature) {
  const std::string t(text.p, static_cast<size_t>(Strings::Length(text)));
  if (!WriteHeartbeat && ContainsNoCase(t, "HEARTBEAT")) return;
  std::string line = std::string(label.p, static_cast<size_t>(Strings::Length(label))) + " [" +
                     std::to_string(signature);
  if (DebugLogToTermIO && IsSender && Polling) {
    line += "," + std::to_string(TimeoutCount);
    if (MissmatchOccurred) line += ",missed";
    if (TimeoutOccurred) line += ",timeout";
  }
  line += "] " + t;
  Line(line);
}

void DebugActivate() {
  DebugShutdown();
  const std::string name = DebugLogName();
  char path[IOBase::PathCapacity] = {};
  // A name too long to complete leaves the path empty: its open below is
  // refused and reported.
  (void)IOBase::ExtendFileName(Strings::CStr::Of(name), path);
  using namespace IOBase;
  // Written over from its start, not cut: open an existing file without
  // creating, else create it.
  // A partner switches the log on ("SetSleep ... DEBUG_LOGON"): a link in
  // the log's place is not written through.
  bool ok = IOBytes::Open(Strings::CStr(path), nullptr, OpenWrite | OpenShared | IOLinks::OpenNoFollow, DebugHandle);
  if (!ok)
    ok = IOBytes::Open(Strings::CStr(path), nullptr, OpenWrite | OpenCreate | OpenShared | IOLinks::OpenNoFollow, DebugHandle);
  if (ok) {
    DebugLogToFile = true;
  } else {
    Alert::IOError("BatchLog Failed");
  }
}

void DebugWrite(Strings::CStr text, bool isInput) {
  if (!DebugLogToFile) return;
  if (isInput) DebugWriteIndex = (DebugWriteIndex + 1) % 1000000;
  const int32_t length = Strings::Length(text);
  if (length == 0) return;
  std::string prefix;
  if (isInput) {
    std::string n = std::to_string(DebugWriteIndex);
    prefix = std::string(6 - std::min<size_t>(6, n.size()), ' ') + n;
  } else {
    prefix = "   out";
  }
  if (MultiConnections) prefix += "-" + std::to_string(Current());
  prefix += ": ";
  const std::string line = prefix + std::string(text.p, static_cast<size_t>(length)) + LineEnd();
  int32_t count = static_cast<int32_t>(line.size());
  if (!IOBytes::Write(DebugHandle, count, line.data())) DebugLogToFile = false;
}

void DebugShutdown() {
  if (DebugLogToFile || DebugHandle.isOpen) {
    if (DebugHandle.isOpen) (void)IOBytes::Close(DebugHandle);  // a debugging trace: a lost tail costs nothing
  }
  DebugWriteIndex = 0;
  DebugLogToFile = false;
}

void ShowOutfile(Strings::CStr label) {
  if (!DebugOutFile || !OutHandle.isOpen) return;
  char bytes[80] = {};
  int32_t count = 79;
  if (!IOBytes::ReadAt(OutHandle, 0, count, bytes) && IOBase::Result != IOBase::EndOfFile) return;
  std::string shown;
  for (int32_t i = 0; i < count; ++i) {
    const char ch = bytes[i];
    shown += ch == '\r' || ch == '\n' ? '_' : ch == 0 ? static_cast<char>(165) : ch;
  }
  TermIO::WriteLine(Strings::CStr::Of(std::string(label.p, static_cast<size_t>(Strings::Length(label))) + ": " +
                                      std::to_string(count) + " => \"" + shown + "\""));
}

void FlushMessage() {
  if (WriteToTermIO) TermIO::WriteLine(Message);
}

void WriteMessage(Strings::CStr text) {
  Strings::Assign(Message, text);
  FlushMessage();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  IOLinks::ModuleInit();
  RealTime::ModuleInit();
  TermIO::ModuleInit();
  MacrosTools::ModuleInit();
  InitModule();
}

}  // namespace BatchComm
