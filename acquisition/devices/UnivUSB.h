// UnivUSB: the USB HID transport of the maker's small USB instruments (the
// Lun12 tone generator, product 4098; the model-800 amplifier, product
// 4099). Commands and replies are 64-byte text reports.
//
// A device handle is the address of the device's context; every operation
// first looks the handle up in the list of open devices and ignores a
// handle that is not listed (a device that was shut down or unplugged).
//
// Status texts: "OK", "Invalid Device Handle", "No Connection to Device",
// "Command failed", "No Reply from Device". The status keeps the first
// error until UnivUSB_Flush.
//
// Replies and unplug notifications are delivered on the main thread by
// UnivUSB_RunLoop, which the program's periodic work calls; a device that
// is gone is reported once through its detach procedure and then shut down.
// UnivUSB_TestPort is the only place where a second thread runs.
#pragma once

#include <cstdint>

// The vendor identifier the maker's USB instruments report.
inline constexpr int32_t UnivUSB_VENDOR = 0x1209;
inline constexpr int32_t UnivUSB_REPORT_SIZE = 64;

struct UnivUSB_Device;
using UnivUSB_Handle = UnivUSB_Device*;
using UnivUSB_DetachProc = void (*)(void* argument);
using UnivUSB_ReplyProc = void (*)(const char* reply, void* argument);

// Opens the n-th matching device (n from 1); nullptr when there is none or
// it cannot be opened.
UnivUSB_Handle UnivUSB_Initialize(int32_t vendor, int32_t product, int32_t n);
// Sends the text (at most 64 characters, zero-filled to 64 bytes) as one
// report: 0 when sent; otherwise the status is set and the result is not 0.
int32_t UnivUSB_Command(UnivUSB_Handle handle, const char* text);
// Reads a waiting input report into the 64-byte buffer (zeroed first);
// "No Reply from Device" when none could be read.
void UnivUSB_Reply(UnivUSB_Handle handle, char* buffer);
void UnivUSB_RegisterDetachNotification(UnivUSB_Handle handle, UnivUSB_DetachProc proc, void* argument);
void UnivUSB_RegisterReplyCallback(UnivUSB_Handle handle, UnivUSB_ReplyProc proc, void* argument);
void UnivUSB_GetVersion(UnivUSB_Handle handle, int32_t* version);
void UnivUSB_Flush(UnivUSB_Handle handle);
// TRUE when an error is pending; copies the status (at most capacity - 1
// characters) when a text is given. An unlisted handle: TRUE, "Invalid
// Device Handle".
bool UnivUSB_GetStatus(UnivUSB_Handle handle, char* text, int32_t capacity);
const char* UnivUSB_GetError();
// Ends the handle. A port test's send given up on the device is waited for
// at most 1 s; one still running then keeps the device open underneath
// until it has ended (closed by the next UnivUSB call that finds it ended;
// a new UnivUSB_Initialize waits for that at most 1 s).
void UnivUSB_Shutdown(UnivUSB_Handle handle);
// TRUE when sending the text did not complete within `seconds` (the send is
// then aborted and its thread joined; a send that the abort does not end
// within 1 s more is given up, its thread detached, and until it has ended
// a further port test waits at most 1 s for it and then answers TRUE without
// sending); FALSE when it completed.
bool UnivUSB_TestPort(UnivUSB_Handle handle, const char* text, double seconds);
// Delivers waiting replies and unplug notifications.
void UnivUSB_RunLoop();
int32_t UnivUSB_DeviceCount();
