// SimHid: simulated USB HID devices behind HostHid: each takes 64-byte
// command reports, records their texts, and answers with scripted replies
// (an input report queued when a command starts with a scripted prefix).
// A device can be set to never complete a send (the send blocks until it is
// released, aborted through HostHid::AbortWrites or unplugged), and can be
// unplugged, which the next read reports as a gone device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SimHid {

// The vendor identifier the maker's small USB instruments report.
inline constexpr int32_t kVendor = 0x1209;
inline constexpr int32_t kToneGeneratorProduct = 4098;
inline constexpr int32_t kAmplifierProduct = 4099;

void Reset();
int32_t AddDevice(int32_t vendor, int32_t product, int32_t version);
int32_t AddToneGenerator();  // vendor kVendor, product 4098, version 0x0102

void ScriptReply(int32_t id, const std::string& commandPrefix, const std::string& reply);
void SetHangingSends(int32_t id, bool hanging);
void Unplug(int32_t id);

std::vector<std::string> Commands(int32_t id);
bool IsOpen(int32_t id);

void Install();
void Remove();

}  // namespace SimHid
