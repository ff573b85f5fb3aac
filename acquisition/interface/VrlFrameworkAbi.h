// VrlFrameworkAbi: the calls and records of the Vrl framework, the vendor
// library that drives the Vrl16, Vrl18 and Vrl1600 boards.
//
// The framework is loaded at run time (VrlFramework) and every call is found
// by its name; this header is the written contract between the program and
// whatever library stands in that place (the board simulator in sim/vrl
// implements it). All calls return a 32-bit status, 0 for success; records
// hold 32-bit fields in the host's byte order and native pointers, and the
// caller clears each record before it sets the fields named here.
#pragma once

#include <cstdint>

extern "C" {

// ---- records of the Vrl1600 calls ----

// One channel of a transfer (Vrl_AsyncIO, Vrl_ReadWriteFIFO, Vrl_GetDataAvailable).
struct VrlChannelData {
  int16_t direction;  // 0 input, 1 output
  int16_t flags;      // output at a start: 2, or 6 when the stimulus is complete; append: 4 last block, else 0
  int16_t channel;    // framework channel number
  int16_t reserved;
  int32_t value;      // one sample (single values) or the sample count of a transfer; availability answers here
  int32_t reserved2;
  int16_t* buffer;    // the channel's samples
};

// One channel of an acquisition set-up (Vrl_SetChannels).
struct VrlChannelSetup {
  int32_t reserved0;
  int32_t direction;  // 0 input, 1 output
  int32_t channel;    // framework channel number
  int32_t reserved12;
  int32_t kind;       // 2 outputs, 1 inputs
  int32_t reserved20[6];
  int32_t mode;          // 33
  double baseInterval;   // seconds
  double timeOffset;     // seconds within the sample period
  int32_t reserved64[4];
  int32_t multiplier;    // sampling interval = multiplier x base interval
  int32_t reserved84[3];
};

// One channel of a single scan (Vrl_SingleScan).
struct VrlScanEntry {
  int32_t direction;  // 0 input, 1 output
  int32_t channel;
  int32_t reserved8[3];
  int32_t count;      // samples
  int32_t ticks;      // sampling interval in 5 us ticks
  int32_t reserved28;
  int16_t* buffer;
};

struct VrlStartRecord {
  int32_t trigger;       // 0 none; 256 external trigger in trigger mode 1, else 1
  int32_t outputFilled;  // 1 when the output FIFO was filled before the start
  int32_t reserved8[2];
  int32_t mode;          // 0x000A0002
  int32_t reserved20[7];
};

inline constexpr int32_t kVrlStateOverflow = 16;
inline constexpr int32_t kVrlStateClipping = 32;
// Overflow answer bits in VrlStateRecord::answer.
inline constexpr int32_t kVrlOverflowBits = (1 << 16) | (1 << 20);

struct VrlStateRecord {
  int32_t question;  // kVrlStateOverflow or kVrlStateClipping
  int32_t reserved4;
  int32_t answer;    // overflow bits
  int32_t clipping;  // clipping bits: 0..3 rack 1 inputs, 16..19 rack 2 inputs
  int32_t reserved16[8];
};

struct VrlDeviceInfo {
  int32_t reserved0[3];
  int32_t fifoSize;  // twice the FIFO length in samples
  int32_t reserved16[6];
  int32_t dacCount;
  int32_t adcCount;
  int32_t reserved48[8];
};

struct VrlVersionRecord {
  int32_t major;
  int32_t minor;
  int32_t reserved[40];
};

struct VrlGlobalConfig {
  int32_t fifoBytes;  // 4096 x (FIFO length in samples rounded up to 1024) / 1024
  int32_t reserved[7];
};

struct VrlInitRecord {
  int32_t syncMode;  // 2 for mode 1, 1 for mode 2, else 0
  int32_t reserved[5];
};

// The status of an optical link that is not working (Vrl1600).
inline constexpr int32_t kVrlOpticalLinkDown = static_cast<int32_t>(0x8A513000u);

// Framework channel numbers of the Vrl1600 digital ports: outputs from 8
// (fast, amplifier, user; the second rack 3 higher), inputs from 26 (fast,
// user, amplifier).
inline constexpr int32_t kVrlFirstDigitalOut = 8;
inline constexpr int32_t kVrlFirstDigitalIn = 26;

// ---- the calls ----

using VrlHandle = void*;

// Vrl16 and Vrl18 (the board record is memory of GetStructureSize bytes
// owned by the caller).
using Vrl_GetStructureSize_t = int32_t (*)();
using Vrl_Board_t = int32_t (*)(void* board);
using Vrl_BoardInt_t = int32_t (*)(void* board, int32_t value);
using Vrl_BoardIntInt_t = int32_t (*)(void* board, int32_t a, int32_t b);
using Vrl_BoardOutInt_t = int32_t (*)(void* board, int32_t* value);
using Vrl_SetSequence_t = int32_t (*)(void* board, int32_t count, const uint32_t* words);
using Vrl_Start_t = int32_t (*)(void* board, int32_t trigger, int32_t output, int32_t switch3, int32_t switch4);
using Vrl_WriteFIFO_t = int32_t (*)(void* board, int32_t count, const int16_t* samples);
using Vrl_ReadFIFO_t = int32_t (*)(void* board, int32_t count, int16_t* samples);
using Vrl_GetStatusText_t = int32_t (*)(void* board, int32_t status, char* text, int32_t capacity);
using Vrl_SetRange_t = int32_t (*)(void* board, const int32_t* codes);  // 22 codes
using Vrl_SetDACShift_t = int32_t (*)(void* board, const int32_t* shifts);  // 8 shifts

// Vrl1600
using Vrl_GlobalConfig_t = int32_t (*)(VrlGlobalConfig* config);
using Vrl_OpenDevice_t = int32_t (*)(int32_t deviceType, int32_t number, int32_t mode, VrlHandle* handle);
using Vrl_Handle_t = int32_t (*)(VrlHandle handle);
using Vrl_HandleInt_t = int32_t (*)(VrlHandle handle, int32_t value);
using Vrl_GetVersions_t = int32_t (*)(VrlHandle handle, VrlVersionRecord* record, int32_t a, int32_t b);
using Vrl_InitDevice_t = int32_t (*)(VrlHandle handle, VrlInitRecord* record);
using Vrl_GetSerialNumbers_t = int32_t (*)(VrlHandle handle, int32_t a, uint32_t* rack1, uint32_t* rack2, int32_t b);
using Vrl_GetDeviceInfo_t = int32_t (*)(VrlHandle handle, VrlDeviceInfo* info);
using Vrl_GetState_t = int32_t (*)(VrlHandle handle, VrlStateRecord* state);
using Vrl_Transfer_t = int32_t (*)(VrlHandle handle, int32_t count, VrlChannelData* entries);
using Vrl_GetDataAvailable_t = int32_t (*)(VrlHandle handle, int32_t a, VrlChannelData* entry, int32_t b);
using Vrl_SetChannels_t = int32_t (*)(VrlHandle handle, int32_t count, VrlChannelSetup* setup);
using Vrl_StartDevice_t = int32_t (*)(VrlHandle handle, VrlStartRecord* record);
using Vrl_SingleScan_t = int32_t (*)(VrlHandle handle, int32_t count, VrlScanEntry* entries);
using Vrl_DeviceStatusText_t = int32_t (*)(VrlHandle handle, int32_t status, char* text, int32_t capacity);

}  // extern "C"
