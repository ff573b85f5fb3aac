// BatchComm (stand-in): the remote-control link's token reader and reply
// text as the amplifier's remote answer uses them. Stand-in until remote
// control exists: a test sets the rest of the command line with SetLine;
// tokens are separated by blanks.
#pragma once

#include <cstdint>

namespace BatchComm {

inline constexpr int32_t OutputCapacity = 10240;

extern int32_t Error;                       // 0 none, 1 syntax, 2 range
extern char OutputString[OutputCapacity];   // the reply
extern char ReplyPrefix[32];                // the link's reply prefix ("" for none)
// Batch traffic is logged to the Notebook while TRUE.
inline bool WriteToTermIO = true;

// The rest of the command line that the readers below take tokens from.
void SetLine(const char* line);
// Output := the reply prefix and the text.
void StartReply(const char* text);
// The next integer token: Error 1 when it is no number (or missing), 2 when
// it lies outside low..high; FALSE then.
bool GetNextNumber(int32_t& n, int32_t low, int32_t high);
// The next token into token (capacity bytes, length its characters); FALSE
// at the end of the line or when the token does not fit (length then holds
// the characters kept).
bool GetNextString(char* token, int32_t capacity, int32_t& length);

// This program is the sending side of the link, and the link polls
// (settable answers, FALSE by default).
extern bool Sender;
extern bool Polling;
bool GetSender();
bool GetPolling();

}  // namespace BatchComm
