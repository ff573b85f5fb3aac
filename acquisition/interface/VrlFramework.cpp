/*
 * Reaches the acquisition driver through a library loaded at run time, whose entries are looked up
 * by name and kept as function pointers. Mdk1600_LoadLibrary loads and binds for all boards;
 * without it the wrappers around an entry answer kLibraryMissing, or 0 for a structure size. Vrl16
 * and Vrl18 calls pass almost straight through, while Vrl1600 calls fill transfer records first. A
 * Vrl1600 start also stores its channel lists, which the later append, read and available calls
 * rely on. These records and lists are shared and unlocked, so the caller must keep such calls
 * from overlapping.
 */
#include "acquisition/interface/VrlFramework.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/HostLibrary.h"

namespace VrlFramework {

namespace {

bool gInitialized = false;
std::string gPath = "libVrl.so";
std::string gLoadError;
HostLibrary::Library* gLibrary = nullptr;

// The framework's entries, found by name. The Vrl16 and Vrl18 share most
// calls under their own prefixes.
struct BoardEntries {
  Vrl_GetStructureSize_t size;
  Vrl_BoardInt_t open;
  Vrl_Board_t close, initAcq, stop;
  Vrl_SetSequence_t setSequence;
  Vrl_Start_t start;
  Vrl_WriteFIFO_t write;
  Vrl_BoardOutInt_t available, overflow, clipping;
  Vrl_ReadFIFO_t read;
  Vrl_GetStatusText_t text;
} g16, g18;

// Calls that differ between Vrl16 and Vrl18, and those of the Vrl1600. Being static, this table
// and the two above start zeroed, so an entry is null until bound and Call can test for it.
struct Entries {
  Vrl_Board_t v16Initialize;
  Vrl_BoardInt_t v16SetInterval, v18Initialize;
  Vrl_BoardIntInt_t v18SetInterval, v18SetTriggerMode;
  Vrl_BoardOutInt_t v18FifoSize;
  Vrl_SetRange_t v18SetRange;
  Vrl_SetDACShift_t v18SetShift;
  Vrl_GlobalConfig_t globalConfig;
  Vrl_OpenDevice_t openDevice;
  Vrl_GetVersions_t getVersions;
  Vrl_InitDevice_t initDevice;
  Vrl_GetSerialNumbers_t getSerials;
  Vrl_GetDeviceInfo_t getInfo;
  Vrl_HandleInt_t updateNow, stop;
  Vrl_GetState_t getState;
  Vrl_GetDataAvailable_t dataAvailable;
  Vrl_Transfer_t readWrite, asyncIO;
  Vrl_Handle_t closeDevice, resetChannels, updateChannels;
  Vrl_DeviceStatusText_t statusText;
  Vrl_SetChannels_t setChannels;
  Vrl_StartDevice_t start;
  Vrl_SingleScan_t singleScan;
} gE;

template <typename F>
void Bind(F& f, const char* name) {
  // The cast cannot check that F fits the library's function; a wrong type would show only when
  // the entry is called.
  f = reinterpret_cast<F>(HostLibrary::Find(gLibrary, name));
}

void BindBoard(BoardEntries& e, const std::string& prefix) {
  // Joins prefix and call, so "Vrl18" and "_Open" look up "Vrl18_Open". Both boards' tables are
  // thus filled by the same list.
  auto bind = [&](auto& f, const char* call) { Bind(f, (prefix + call).c_str()); };
  bind(e.size, "_GetStructureSize");
  bind(e.open, "_Open");
  bind(e.close, "_Close");
  bind(e.initAcq, "_InitializeAcquisition");
  bind(e.stop, "_Stop");
  bind(e.setSequence, "_SetSequence");
  bind(e.start, "_Start");
  bind(e.write, "_WriteFIFO");
  bind(e.available, "_GetFIFOReadAvailable");
  bind(e.overflow, "_GetFIFOOverflow");
  bind(e.clipping, "_IsClipping");
  bind(e.read, "_ReadFIFO");
  bind(e.text, "_GetStatusText");
}

// Reports nothing about a name that is not found; this shows later, when the call itself answers
// kLibraryMissing.
void BindAll() {
  BindBoard(g16, "Vrl16");
  BindBoard(g18, "Vrl18");
  Bind(gE.v16Initialize, "Vrl16_Initialize");
  Bind(gE.v18Initialize, "Vrl18_Initialize");
  Bind(gE.v18FifoSize, "Vrl18_GetFIFOSize");
  Bind(gE.v16SetInterval, "Vrl16_SetSamplingInterval");
  Bind(gE.v18SetInterval, "Vrl18_SetSamplingInterval");
  Bind(gE.v18SetRange, "Vrl18_SetRange");
  Bind(gE.v18SetShift, "Vrl18_SetDACShift");
  Bind(gE.v18SetTriggerMode, "Vrl18_SetExternalTriggerMode");
  Bind(gE.globalConfig, "Vrl_GlobalConfig");
  Bind(gE.openDevice, "Vrl_OpenDevice");
  Bind(gE.getVersions, "Vrl_GetVersions");
  Bind(gE.initDevice, "Vrl_InitDevice");
  Bind(gE.getSerials, "Vrl_GetSerialNumbers");
  Bind(gE.getInfo, "Vrl_GetDeviceInfo");
  Bind(gE.updateNow, "Vrl_UpdateNow");
  Bind(gE.getState, "Vrl_GetState");
  Bind(gE.dataAvailable, "Vrl_GetDataAvailable");
  Bind(gE.readWrite, "Vrl_ReadWriteFIFO");
  Bind(gE.asyncIO, "Vrl_AsyncIO");
  Bind(gE.stop, "Vrl_Stop");
  Bind(gE.closeDevice, "Vrl_CloseDevice");
  Bind(gE.statusText, "Vrl_GetStatusText");
  Bind(gE.resetChannels, "Vrl_ResetChannels");
  Bind(gE.setChannels, "Vrl_SetChannels");
  Bind(gE.updateChannels, "Vrl_UpdateChannels");
  Bind(gE.start, "Vrl_Start");
  Bind(gE.singleScan, "Vrl_SingleScan");
}

// Calls an entry, or answers kLibraryMissing when it was not found.
template <typename F, typename... A>
int32_t Call(F f, A... args) {
  // With a missing entry nothing is written, so a wrapper that passes on the address of its
  // caller's variable leaves the old value there. Callers must look at the status before the
  // value.
  return f == nullptr ? kLibraryMissing : f(args...);
}

// Transfer records of the Vrl1600 calls.
constexpr int32_t kEntries = 47;
// 47 entries fit the largest start, 15 outputs plus 32 inputs; the clamps in the calls below keep
// to these limits.
VrlChannelData sData[kEntries];
VrlChannelSetup sInfo[kEntries];
VrlScanEntry sScan[kEntries];
// Channels of the last start in list order. Later appends and reads pass buffers only and take the
// channel of buffer i from here.
int32_t gDacSequence[15];
int32_t gAdcSequence[32];
int32_t gLastAdc = 0;

int32_t StatusTextOf(int32_t result, Strings::Str text) {
  // Ends the text at its last byte whatever the library wrote, so the capacity must be at least 1.
  // The library call is an argument and has therefore already run.
  text.p[text.cap - 1] = 0;
  return result;
}

}  // namespace

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  HostLibrary::ModuleInit();
  Strings::ModuleInit();
}

// Takes effect at the next load; a library already loaded stays in use until Unload.
void SetLibraryPath(Strings::CStr path) { gPath = Strings::ToStd(path); }
bool Loaded() { return gLibrary != nullptr; }
void LoadError(Strings::Str text) { Strings::AssignStd(text, gLoadError); }

// Clears the tables as well, so no pointer into the unloaded library can be called and the next
// load binds afresh. Devices have to be closed before this, because afterwards even the close
// calls answer kLibraryMissing.
void Unload() {
  HostLibrary::Unload(gLibrary);
  gLibrary = nullptr;
  gE = Entries{};
  g16 = g18 = BoardEntries{};
}

// ---- Vrl16 ----
int32_t Mdk16_GetStructureSize() { return g16.size == nullptr ? 0 : g16.size(); }
int32_t Mdk16_Open(void* board, int32_t number) { return Call(g16.open, board, number); }
int32_t Mdk16_Initialize(void* board) { return Call(gE.v16Initialize, board); }
int32_t Mdk16_Close(void* board) { return Call(g16.close, board); }
int32_t Mdk16_InitializeAcquisition(void* board) { return Call(g16.initAcq, board); }
int32_t Mdk16_SetSequence(void* board, int32_t count, const uint32_t* words) {
  return Call(g16.setSequence, board, count, words);
}
int32_t Mdk16_SetSamplingInterval(void* board, int32_t ticks) { return Call(gE.v16SetInterval, board, ticks); }
int32_t Mdk16_Start(void* board, bool trigger, bool output, bool switch3, bool switch4) {
  return Call(g16.start, board, int32_t{trigger}, int32_t{output}, int32_t{switch3}, int32_t{switch4});
}
int32_t Mdk16_WriteFIFO(void* board, int32_t count, const int16_t* samples) {
  return Call(g16.write, board, count, samples);
}
int32_t Mdk16_GetFIFOReadAvailable(void* board, int32_t& count) { return Call(g16.available, board, &count); }
int32_t Mdk16_ReadFIFO(void* board, int32_t count, int16_t* samples) {
  return Call(g16.read, board, count, samples);
}
int32_t Mdk16_GetFIFOOverflow(void* board, int32_t& flags) { return Call(g16.overflow, board, &flags); }
int32_t Mdk16_IsClipping(void* board, int32_t& flags) { return Call(g16.clipping, board, &flags); }
int32_t Mdk16_Stop(void* board) { return Call(g16.stop, board); }
int32_t Mdk16_GetStatusText(void* board, int32_t status, Strings::Str text) {
  // Cleared first, so that a missing library gives an empty text instead of what the buffer held
  // before. The other two status text calls do the same.
  Strings::Clear(text);
  return StatusTextOf(Call(g16.text, board, status, text.p, text.cap), text);
}

// ---- Vrl18 ----
int32_t Mdk18_GetStructureSize() { return g18.size == nullptr ? 0 : g18.size(); }
int32_t Mdk18_Open(void* board, int32_t number) { return Call(g18.open, board, number); }
// Takes a mode that the Vrl16 call lacks, so its entry sits in gE and not in the shared table; the
// same goes for the sampling interval.
int32_t Mdk18_Initialize(void* board, int32_t mode) { return Call(gE.v18Initialize, board, mode); }
int32_t Mdk18_GetFIFOSize(void* board, int32_t& size) { return Call(gE.v18FifoSize, board, &size); }
int32_t Mdk18_Close(void* board) { return Call(g18.close, board); }
int32_t Mdk18_InitializeAcquisition(void* board) { return Call(g18.initAcq, board); }
int32_t Mdk18_SetSequence(void* board, int32_t count, const uint32_t* words) {
  return Call(g18.setSequence, board, count, words);
}
int32_t Mdk18_SetSamplingInterval(void* board, int32_t ticks, int32_t mode) {
  return Call(gE.v18SetInterval, board, ticks, mode);
}
int32_t Mdk18_Start(void* board, bool trigger, bool output, bool switch3, bool switch4) {
  return Call(g18.start, board, int32_t{trigger}, int32_t{output}, int32_t{switch3}, int32_t{switch4});
}
int32_t Mdk18_WriteFIFO(void* board, int32_t count, const int16_t* samples) {
  return Call(g18.write, board, count, samples);
}
int32_t Mdk18_GetFIFOReadAvailable(void* board, int32_t& count) { return Call(g18.available, board, &count); }
int32_t Mdk18_ReadFIFO(void* board, int32_t count, int16_t* samples) {
  return Call(g18.read, board, count, samples);
}
int32_t Mdk18_GetFIFOOverflow(void* board, int32_t& flags) { return Call(g18.overflow, board, &flags); }
int32_t Mdk18_IsClipping(void* board, int32_t& flags) { return Call(g18.clipping, board, &flags); }
int32_t Mdk18_Stop(void* board) { return Call(g18.stop, board); }
int32_t Mdk18_GetStatusText(void* board, int32_t status, Strings::Str text) {
  Strings::Clear(text);
  return StatusTextOf(Call(g18.text, board, status, text.p, text.cap), text);
}
// The list goes on as a bare pointer without a count, as do the shifts below, so the caller must
// supply as many values as the library reads.
int32_t Mdk18_SetRange(void* board, const int32_t* codes) { return Call(gE.v18SetRange, board, codes); }
int32_t Mdk18_SetDACShift(void* board, const int32_t* shifts) { return Call(gE.v18SetShift, board, shifts); }
int32_t Mdk18_SetExternalTriggerMode(void* board, int32_t a, int32_t b) {
  return Call(gE.v18SetTriggerMode, board, a, b);
}

// ---- Vrl1600 ----
int32_t Mdk1600_LoadLibrary() {
  // Loads once; later calls only repeat the answer. The Vrl16 and Vrl18 entries are bound here
  // too, so those boards also need this call first. After a failure the next call tries again, and
  // LoadError gives the reason.
  if (gLibrary == nullptr) {
    gLoadError.clear();
    gLibrary = HostLibrary::Load(gPath.c_str(), &gLoadError);
    if (gLibrary == nullptr) return kLibraryMissing;
    BindAll();
  }
  // A library without Vrl_InitDevice counts as missing for this answer, although whatever else was
  // found in it stays bound.
  return gE.initDevice == nullptr ? kLibraryMissing : 0;
}

int32_t Mdk1600_SetFifoSize(int32_t samples) {
  VrlGlobalConfig config{};
  // Rounds up to whole blocks of 1024 samples and takes 4 bytes for each: 1000 samples give 1024
  // and 4096 bytes, 1025 give 2048 and 8192 bytes. The 64-bit arithmetic keeps large requests from
  // overflowing before the cap at INT32_MAX.
  int64_t rounded = (static_cast<int64_t>(samples) + 1023) / 1024 * 1024;
  config.fifoBytes = static_cast<int32_t>(std::min<int64_t>(4096 * rounded / 1024, INT32_MAX));
  return Call(gE.globalConfig, &config);
}

int32_t Mdk1600_OpenDevice(VrlHandle& handle, int32_t number) {
  return Call(gE.openDevice, int32_t{2}, number, int32_t{1}, &handle);
}

int32_t Mdk1600_GetDriverVersion(VrlHandle handle, int32_t& major, int32_t& minor) {
  // Zeroed here and in the record, so a missing library yields version 0.0.
  major = 0;
  minor = 0;
  VrlVersionRecord record{};
  int32_t status = Call(gE.getVersions, handle, &record, int32_t{0}, int32_t{0});
  major = record.major;
  minor = record.minor;
  return status;
}

int32_t Mdk1600_Initialize(VrlHandle handle, int32_t syncMode, uint32_t& serial1, uint32_t& serial2) {
  VrlInitRecord record{};
  // The library numbers the two modes the other way round: 1 goes out as 2, 2 as 1, and any other
  // value as 0.
  record.syncMode = syncMode == 1 ? 2 : syncMode == 2 ? 1 : 0;
  int32_t status = Call(gE.initDevice, handle, &record);
  // The serial numbers are asked for only after a successful initialisation; on failure the
  // caller's two values stay as they were.
  if (status != 0) return status;
  return Call(gE.getSerials, handle, int32_t{0}, &serial1, &serial2, int32_t{0});
}

int32_t Mdk1600_GetInfo(VrlHandle handle, int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount,
                        int32_t& racks) {
  VrlDeviceInfo info{};
  int32_t status = Call(gE.getInfo, handle, &info);
  // On failure the caller's four values are left alone.
  if (status != 0) return status;
  fifoLength = info.fifoSize / 2;
  dacCount = info.dacCount;
  adcCount = info.adcCount;
  // Counts 8 inputs to a rack: 16 inputs give 2 racks, and fewer than 8 give 0.
  racks = info.adcCount / 8;
  return 0;
}

// Starts an acquisition in one of two ways. `singleScan` is a request on entry and the answer on
// return: 1 means the scan was used and, with status 0, the input buffers are already filled; 0
// means the data must be fetched through the FIFO. `buffers` lists the outputs first, so input i
// is at dacCount + i.
int32_t Mdk1600_StartStimAndSample(VrlHandle handle, int32_t dacCount, int32_t adcCount, int32_t dacSamples,
                                   int32_t adcSamples, bool trigger, int32_t triggerMode, bool output,
                                   bool complete, const int16_t* dacChannels, const int16_t* adcChannels,
                                   const int16_t* dacSlots, const int16_t* adcSlots, double& baseInterval,
                                   int32_t adcMultiplier, int32_t dacMultiplier, int16_t* const* buffers,
                                   int32_t& singleScan) {
  // Both limits match the sizes of the stored channel lists, which the loops below index without a
  // further check.
  dacCount = std::clamp(dacCount, 0, 15);
  adcCount = std::clamp(adcCount, 0, 32);
  // 1. Whether a single scan can do the whole acquisition at once.
  if (singleScan != 0) {
    // The base interval in steps of 5 us, rounded to the nearest: a quotient of 3.9999 becomes 4,
    // where plain truncation would give 3.
    int64_t baseTicks = static_cast<int64_t>(std::trunc(baseInterval / 5e-6 + 0.4999));
    int64_t dacTicks = dacMultiplier * baseTicks, adcTicks = adcMultiplier * baseTicks;
    // Outputs and inputs are each held to 1024 as ticks x channels x samples: 2 inputs of 100
    // samples at 4 ticks make 800 and pass, 3 make 1200 and go through the FIFO. A trigger, an
    // incomplete stimulus or more than 15 channels also rule the scan out.
    if (trigger || !complete || dacTicks * dacCount * dacSamples > 1024 || adcTicks * adcCount * adcSamples > 1024 ||
        dacCount + adcCount > 15) {
      singleScan = 0;
    } else if (dacSamples > 1 || adcSamples > 1) {
      // With more than one sample per channel, the first digital port in either list forces the
      // FIFO. One-sample scans skip this test, so digital ports may take part in them.
      singleScan = 1;
      for (int32_t i = 0; i < dacCount; ++i)
        if (dacChannels[i] == kVrlFirstDigitalOut) singleScan = 0;
      for (int32_t i = 0; i < adcCount; ++i)
        if (adcChannels[i] == kVrlFirstDigitalIn) singleScan = 0;
    }
    // 2. The single scan; the data are complete on return.
    if (singleScan != 0) {
      // Turns any nonzero request into the plain 1 that the caller gets back.
      singleScan = 1;
      std::memset(sScan, 0, sizeof sScan);
      int32_t n = 0;
      for (int32_t i = 0; i < dacCount; ++i, ++n) {
        gDacSequence[i] = dacChannels[i];
        sScan[n].direction = 1;
        sScan[n].channel = dacChannels[i];
        sScan[n].count = dacSamples;
        sScan[n].ticks = static_cast<int32_t>(dacTicks);
        sScan[n].buffer = buffers[i];
      }
      // inputs whose buffer is missing are left out, one by one
      int32_t scanned = 0;
      for (int32_t i = 0; i < adcCount; ++i) {
        int16_t* buffer = buffers[dacCount + i];
        if (buffer == nullptr) continue;
        gAdcSequence[scanned++] = adcChannels[i];
        sScan[n].direction = 0;
        sScan[n].channel = adcChannels[i];
        sScan[n].count = adcSamples;
        sScan[n].ticks = static_cast<int32_t>(adcTicks);
        sScan[n].buffer = buffer;
        // Moves on only for inputs taken, so n ends as the number of filled entries: 2 outputs and
        // 3 inputs, one of them without a buffer, give 4.
        ++n;
      }
      return Call(gE.singleScan, handle, n, sScan);
    }
  }
  // 3. An acquisition through the FIFO.
  std::memset(sInfo, 0, sizeof sInfo);
  std::memset(sData, 0, sizeof sData);
  VrlStartRecord start{};
  (void)Call(gE.resetChannels, handle);
  // Runs on through both loops, so sInfo holds the outputs followed by the inputs. sData is filled
  // for outputs alone, as it serves the first filling of the FIFO.
  int32_t n = 0;
  for (int32_t i = 0; i < dacCount; ++i, ++n) {
    gDacSequence[i] = dacChannels[i];
    sInfo[n].direction = 1;
    sInfo[n].channel = dacChannels[i];
    sInfo[n].kind = 2;
    sInfo[n].mode = 33;
    sInfo[n].baseInterval = baseInterval;
    // Slots count from 1 in steps of 5 us: slot 1 starts at 0, slot 3 at 10 us. A slot below 1
    // also gives 0.
    sInfo[n].timeOffset = dacSlots[i] >= 1 ? 5e-6 * (dacSlots[i] - 1) : 0.0;
    sInfo[n].multiplier = dacMultiplier;
    sData[i].direction = 1;
    // 6 is 2 plus the 4 that Mdk1600_AppendToFIFO sets with its last block. A complete stimulus is
    // marked as ended right here, an incomplete one by a later append.
    sData[i].flags = complete ? 6 : 2;
    sData[i].channel = dacChannels[i];
    sData[i].value = dacSamples;
    sData[i].buffer = buffers[i];
  }
  for (int32_t i = 0; i < adcCount; ++i, ++n) {
    gAdcSequence[i] = adcChannels[i];
    sInfo[n].direction = 0;
    sInfo[n].channel = adcChannels[i];
    sInfo[n].kind = 1;
    sInfo[n].mode = 33;
    sInfo[n].baseInterval = baseInterval;
    sInfo[n].timeOffset = adcSlots[i] >= 1 ? 5e-6 * (adcSlots[i] - 1) : 0.0;
    sInfo[n].multiplier = adcMultiplier;
  }
  // Mdk1600_GetFIFOReadAvailable asks about this one channel. A start without inputs keeps the
  // former one.
  if (adcCount > 0) gLastAdc = adcChannels[adcCount - 1];
  // 4. Channels, first output data, start.
  int32_t status = Call(gE.setChannels, handle, n, sInfo);
  // Each step runs only if the one before succeeded, and the first failing status is returned. The
  // output data go in ahead of the start, so that the outputs have samples from the beginning.
  if (status == 0) status = Call(gE.updateChannels, handle);
  if (status == 0 && output && dacCount > 0) status = Call(gE.readWrite, handle, dacCount, sData);
  if (status == 0) {
    // `triggerMode` counts only when `trigger` is set: mode 1 gives 256, any other mode 1.
    start.trigger = !trigger ? 0 : triggerMode == 1 ? 256 : 1;
    start.outputFilled = output ? 1 : 0;
    start.mode = 0x000A0002;
    status = Call(gE.start, handle, &start);
  }
  return status;
}

// Hands over no samples of its own; it only makes the library's update call.
int32_t Mdk1600_TransferToFIFO(VrlHandle handle) { return Call(gE.updateNow, handle, int32_t{0}); }

int32_t Mdk1600_GetFIFOOverflow(VrlHandle handle, int32_t& flags) {
  VrlStateRecord state{};
  // The same library call serves overflow and clipping; `question` selects which is asked, and the
  // answers come back in different fields.
  state.question = kVrlStateOverflow;
  int32_t status = Call(gE.getState, handle, &state);
  // Drops all state bits but those for overflow. The record starts zeroed, so a missing library
  // gives 0.
  flags = state.answer & kVrlOverflowBits;
  return status;
}

int32_t Mdk1600_GetFIFOReadAvailable(VrlHandle handle, int32_t& count) {
  VrlChannelData entry{};
  entry.direction = 0;
  // The last input of the latest start stands for all inputs, so a start with inputs must have
  // come before.
  entry.channel = static_cast<int16_t>(gLastAdc);
  int32_t status = Call(gE.dataAvailable, handle, int32_t{1}, &entry, int32_t{1});
  count = entry.value;
  return status;
}

int32_t Mdk1600_ReadStimAndSample(VrlHandle handle, int32_t adcCount, int32_t samples, bool,
                                  int16_t* const* buffers) {
  // The unnamed flag has no effect here. `adcCount` should not exceed the count given at the
  // start, since entries beyond it would hold channels of an earlier one.
  adcCount = std::clamp(adcCount, 0, 32);
  std::memset(sData, 0, sizeof sData);
  for (int32_t i = 0; i < adcCount; ++i) {
    sData[i].direction = 0;
    sData[i].channel = static_cast<int16_t>(gAdcSequence[i]);
    sData[i].value = samples;
    sData[i].buffer = buffers[i];
  }
  return Call(gE.readWrite, handle, adcCount, sData);
}

int32_t Mdk1600_AppendToFIFO(VrlHandle handle, int32_t dacCount, int32_t samples, bool last,
                             int16_t* const* buffers) {
  // Buffers must come in the order of the start's output list, because the channels are taken from
  // there.
  dacCount = std::clamp(dacCount, 0, 15);
  std::memset(sData, 0, sizeof sData);
  for (int32_t i = 0; i < dacCount; ++i) {
    sData[i].direction = 1;
    sData[i].flags = last ? 4 : 0;
    sData[i].channel = static_cast<int16_t>(gDacSequence[i]);
    sData[i].value = samples;
    sData[i].buffer = buffers[i];
  }
  return Call(gE.readWrite, handle, dacCount, sData);
}

int32_t Mdk1600_GetClipping(VrlHandle handle, int32_t& bits) {
  VrlStateRecord state{};
  state.question = kVrlStateClipping;
  int32_t status = Call(gE.getState, handle, &state);
  bits = state.clipping;
  return status;
}

int32_t Mdk1600_ReadAdc(VrlHandle handle, int32_t channel, int16_t& value) {
  VrlChannelData entry{};
  entry.direction = 0;
  entry.channel = static_cast<int16_t>(channel);
  int32_t status = Call(gE.asyncIO, handle, int32_t{1}, &entry);
  // Keeps the low 16 bits of the entry. It is 0 when the library is missing, so only the status
  // tells a reading from a failure.
  value = static_cast<int16_t>(entry.value);
  return status;
}

int32_t Mdk1600_SetDac(VrlHandle handle, int32_t channel, int16_t value) {
  VrlChannelData entry{};
  entry.direction = 1;
  entry.channel = static_cast<int16_t>(channel);
  entry.value = value;
  return Call(gE.asyncIO, handle, int32_t{1}, &entry);
}

int32_t Mdk1600_ReadAll(VrlHandle handle, int32_t count, const int32_t* channels, double* values,
                        int16_t* digital) {
  count = std::clamp(count, 0, kEntries);
  std::memset(sData, 0, sizeof sData);
  for (int32_t i = 0; i < count; ++i) {
    sData[i].direction = 0;
    sData[i].channel = static_cast<int16_t>(channels[i]);
  }
  int32_t status = Call(gE.asyncIO, handle, count, sData);
  // A failed read leaves both result arrays untouched.
  if (status == 0) {
    // The channel list must end with the two digital inputs: with a count of 10, entries 0 to 7 go
    // to `values`, and 8 and 9 to `digital`.
    for (int32_t i = 0; i < count - 2; ++i) values[i] = sData[i].value;
    for (int32_t k = 0; k < 2 && count - 2 + k >= 0; ++k) digital[k] = static_cast<int16_t>(sData[count - 2 + k].value);
  }
  return status;
}

int32_t Mdk1600_Stop(VrlHandle handle) { return Call(gE.stop, handle, int32_t{0}); }
int32_t Mdk1600_CloseDevice(VrlHandle handle) { return Call(gE.closeDevice, handle); }
int32_t Mdk1600_GetStatusText(VrlHandle handle, int32_t status, Strings::Str text) {
  Strings::Clear(text);
  return StatusTextOf(Call(gE.statusText, handle, status, text.p, text.cap), text);
}
// Answers from constants, so it works before the library is loaded.
void Mdk1600_GetDigChanOffsets(int32_t& firstIn, int32_t& firstOut) {
  firstIn = kVrlFirstDigitalIn;
  firstOut = kVrlFirstDigitalOut;
}

}  // namespace VrlFramework
