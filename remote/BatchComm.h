// BatchComm: the batch link, the program's channel to other programs.
//
// Two files in one folder carry blocks of text lines: "Q9Batch.In" holds
// the blocks of the driving program (the sender), "Q9Batch.Out" those of
// the driven one (the receiver). Both programs open both files without
// locks; the block format and its signatures keep them apart:
//
//   +00000042<line end>      header: '-' while written, '+' when complete,
//   line<line end>            then the signature in 8 zero-padded digits
//   ...
//   end of block              four zero bytes with several connections;
//                             with one connection the file ends here
//
// Each connection (up to four, only when polling) owns a region of 1 MB of
// both files, from connection x 1 MB; a block never passes its region's end:
// answers and messages that do not fit stay pending for the next block.
//
// The module also holds the command step: it splits a block's lines into a
// command word and arguments, answers the generic commands (heartbeat,
// time, echo, sleep and mode, Notebook output, dialog items, macro lines,
// window events, termination) and hands every other command to the
// program's dispatcher. The argument readers, the reply helpers and the
// two-characters-per-byte encoding serve every remote command procedure.
//
// Trace lines of the traffic go to the Notebook while WriteToTermIO is set;
// a debug log file records every line read and written.
//
// Time comes from a settable clock (SetClock), so that tests run the poll
// periods and waits on virtual time. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace BatchComm {

inline constexpr int32_t TextCapacity = 10240;  // 10239 characters and the 0 byte
inline constexpr int32_t OutputCapacity = TextCapacity;
inline constexpr int32_t MessageCapacity = 1024;
inline constexpr int32_t MaxConnections = 4;
inline constexpr int32_t RegionSize = 1048576;
inline constexpr int32_t MaxSignature = 99999996;
inline constexpr int32_t StackGrowth = 32;

// Error codes of the current line.
inline constexpr int32_t ErrNone = 0, ErrSyntax = 1, ErrRange = 2, ErrNotFound = 3, ErrFile = 4;

using DispatchProc = bool (*)();
using NoArgProc = void (*)();
using ClockProc = double (*)();

// ---- the clock ----
// The time source of the link (seconds); nullptr restores the program clock.
void SetClock(ClockProc clock);
double Now();

// ---- files and roles ----
extern char InFile[IOBase::PathCapacity];
extern char OutFile[IOBase::PathCapacity];
extern IOBase::ByteFile InHandle, OutHandle;
extern bool IsSender;
extern bool Polling;
extern bool MultiConnections;
extern int32_t ConnectionsM1;
extern int32_t AddressIndex;
extern bool UseReply;
extern uint8_t Status;  // 0 never started, 1 started, 2 a block processed, 3 stopped
extern bool Executing;

// ---- per connection ----
extern int32_t ReadSignature[MaxConnections];
extern int32_t WriteSignature[MaxConnections];
extern int32_t LastInSignature[MaxConnections];
extern int32_t LastOutSignature[MaxConnections];
extern int32_t PendingIndex[MaxConnections];
extern int32_t MaxPendingStack[MaxConnections];

// ---- timing and partner state ----
extern double MinSleepTime;
extern double ActiveSleepTime;
extern double NextReadTime;
extern double LastWriteTime;
extern int32_t TimeoutCount;
extern bool TimeoutOccurred;
extern bool MissmatchOccurred;

// ---- buffers of the command step ----
extern char InputString[TextCapacity];
extern char OutputString[TextCapacity];
extern char Command[TextCapacity];
extern char EchoString[TextCapacity];
extern char Message[MessageCapacity];
extern int32_t InIndex;
extern int32_t CommandLength;
extern int32_t Error;

// ---- trace switches ----
extern bool WriteToTermIO;
extern bool WriteHeartbeat;
extern bool DebugLogToTermIO;
extern bool DebugLogToFile;
extern bool DebugOutFile;
extern int32_t DebugWriteIndex;
extern IOBase::ByteFile DebugHandle;

// ---- operations ----
// Sets every default (file names "Q9Batch.In" and "Q9Batch.Out", sleep
// 0.1 s, receiver, bidirectional, one connection, stacks released) and
// resets the link.
void InitModule();
// Opens the link; TRUE when both files are open and "Started" was written.
// A receiver whose partner has not created its files yet (the in-file, and
// with several connections the out-file) gets no error line: FALSE, and
// Process starts the link once the file is there.
[[nodiscard]] bool Startup(bool isSender, bool polling, int32_t connections, int32_t target);
// After a Startup that returned FALSE: the path of the partner's file the
// link waits for ("" when the start failed for another reason).
const char* AwaitedFile();
// One processing pass when due; the dispatcher answers the program's own
// commands, the two procedures run after "Shutdown" and "Terminate".
bool Process(DispatchProc dispatcher, NoArgProc shutdownProc, NoArgProc endProc);
// Sends a message line to the partner (pending stack when polling, else a
// block of its own); nothing when the out-file is closed or the text empty.
void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection);
// Closes the link ("Terminated", last pending block, files deleted unless a
// polling sender) and releases the pending stacks.
void Shutdown();
void Close();
void DeleteFiles();
bool Running();
bool GetSender();
bool GetPolling();
bool GetTimeout();
void GetSignatures(int32_t& readSignature, int32_t& writeSignature);
// The signature of the last block that carried a message of this side on
// the connection; -1 when none went out since the link was reset.
int32_t LastMessageSignature(int32_t connection);
// The connection and the header signature of the partner's block whose
// lines are being dispatched.
void GetReadingBlock(int32_t& connection, int32_t& signature);

// A signature counted up here stays in 0..99999996.
int32_t CheckSignature(int32_t signature);
// The 8 digits of the absolute value, zero-padded.
void MakeSignature(int32_t signature, Strings::Str text);
// The pending message n (0 = oldest) of a connection; empty when none.
const char* PendingEntry(int32_t connection, int32_t n);

// ---- readers of the current line (InputString from InIndex) ----
bool IsCommand(int32_t length, Strings::CStr word);
bool IsIndexedCommand(int32_t length, Strings::CStr word);
bool IsNext(int32_t length, Strings::CStr word);
bool GetNextString(char* text, int32_t capacity, int32_t& count);
bool GetNextBlock(char* text, int32_t capacity, int32_t& count);
// A real with an optional engineering prefix; "inf", "nan" and a value
// beyond the largest real are no number (a syntax error).
bool GetNextReal(double& value);
// TRUE when nothing but blanks and commas is left of the line: a reader
// that failed there met the end of the arguments, not a word it could not
// read (an open quote, a word longer than its text holds).
bool LineEnded();
bool GetNextNumber(int32_t& value, int32_t lowest, int32_t highest);
// TRUE when the number just read ended at a comma with a digit right behind
// it ("1,5"): a decimal written with a comma. A command that takes no
// further number there refuses it rather than take its whole part.
bool DecimalCommaFollows();
// Makes a line the current one and splits off its command word, as the
// command step does for each line of a block; TRUE when a word was found.
bool SetLine(Strings::CStr line);

// "Set ": the macro line of the current line (behind "FORCE " and "WAIT ")
// executed as a partner's line; FALSE when it was refused (the command's
// syntax error). wait: the line asked to wait for the macro's end.
[[nodiscard]] bool ExecuteText(bool& wait);

// ---- replies ----
void AddPrefix(Strings::CStr text, Strings::Str answer);
void StartReply(Strings::CStr text);
// A text that an answer or a message carries between double quotes may hold
// commas and blanks; a double quote in it would end it early on the
// partner's side, and its rest would be read as further values. TRUE when
// the text holds none.
bool Quotable(Strings::CStr text);
// The answer to a command whose text cannot be sent (not Quotable): its
// head and the reason, with "error_range".
void RefuseUnquotable(Strings::CStr head);
// The error word of a code ("error_syntax", ...).
const char* ErrorWord(int32_t code);

// ---- two characters per byte ----
bool CharToBinhex(const void* source, Strings::Str text, int32_t count);
void BinhexToChar(char* buffer, int32_t count);

// ---- trace and debug log ----
void WriteAction(Strings::CStr label, Strings::CStr text, int32_t signature);
void DebugActivate();
void DebugWrite(Strings::CStr text, bool isInput);
void DebugShutdown();
void ShowOutfile(Strings::CStr label);
void FlushMessage();
void WriteMessage(Strings::CStr text);

void ModuleInit();

}  // namespace BatchComm
