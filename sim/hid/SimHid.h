// SimHid: simulated USB HID devices behind HostHid: each takes 64-byte
// command reports, records their texts, and answers with scripted replies
// (an input report queued when a command starts with a scripted prefix).
// A device can be set to never complete a send (the send blocks until it is
// released, aborted through HostHid::AbortWrites or unplugged), and can be
// unplugged, which the next read reports as a gone device.
//
// A device may instead carry a responder, called with every command text it
// receives (outside the simulator's lock, so it may queue replies). Replies
// carry a due time on the simulator's clock and are read only once due; the
// clock is settable, so a test runs the device on virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SimHid {

// The vendor identifier the maker's small USB instruments report.
inline constexpr int32_t kVendor = 0x1209;
inline constexpr int32_t kToneGeneratorProduct = 4098;
inline constexpr int32_t kAmplifierProduct = 4099;

// Devices removed, the clock back to the host's monotonic counter.
void Reset();
int32_t AddDevice(int32_t vendor, int32_t product, int32_t version);
int32_t AddToneGenerator();  // vendor kVendor, product 4098, version 0x0102

void ScriptReply(int32_t id, const std::string& commandPrefix, const std::string& reply);
void SetHangingSends(int32_t id, bool hanging);

// The clock that reply due times are read on (seconds); nullptr: the host's.
using ClockProc = double (*)();
void SetClock(ClockProc clock);
double Now();
// Called with each command the device receives (after it was recorded).
using Responder = std::function<void(const std::string& command)>;
void SetResponder(int32_t id, Responder responder);
// Queues one input report: the bytes (at most 64, the rest zero), readable
// from `due` on. Of the reports that are due, the one queued first is read
// first.
void QueueReport(int32_t id, const std::string& bytes, double due);
int32_t PendingReports(int32_t id);
void Unplug(int32_t id);
// The device plugged in again: it can be opened anew (a handle from before
// the unplug stays gone); the commands it received stay recorded.
void PlugIn(int32_t id);

std::vector<std::string> Commands(int32_t id);
bool IsOpen(int32_t id);
// Closes of a handle while a write still ran on it, since Reset. HostHid's
// contract forbids them: the host's library frees the device under the
// blocked write.
int32_t ClosesUnderAWrite();

void Install();
void Remove();

}  // namespace SimHid
