// LogUtil: a plain-text log of time-stamped lines for service and debugging.
//
// The log file "Tvn_Log.txt" lies in the default folder of the file layer.
// It is closed unless the shell opens it (when the marker file "WriteLog.on"
// exists); while closed every writer returns at once, so modules call them
// unconditionally. Opening appends to an existing log: earlier runs' lines
// are kept and new lines follow them.
//
// A line: the time stamp "09-Apr-2019 14:30:00.123", " - ", the message; at
// most 255 characters (longer lines are cut), then the file layer's line end.
// Each line is written and flushed at once, so a crash leaves a complete log.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace LogUtil {

inline constexpr const char* kLogName = "Tvn_Log.txt";

// Marks the log closed.
void InitModule();
void ModuleInit();

// Opens (creating when missing) the log for appending. Always TRUE; when the
// open fails the log stays closed.
bool OpenLog();
// Closes the log when open: the close's success, TRUE when it was not open.
bool CloseLog();
[[nodiscard]] bool Shutdown();  // CloseLog
bool IsOpen();

void WriteToLog(Strings::CStr message);
// message ": " second
void WriteToLogString(Strings::CStr message, Strings::CStr second);
// message ": " value right-aligned in 8 places (longer numbers whole)
void WriteToLogInt(Strings::CStr message, int32_t value);
// message ": " value with width 20 and 10 decimals
void WriteToLogFixed(Strings::CStr message, double value);

}  // namespace LogUtil
