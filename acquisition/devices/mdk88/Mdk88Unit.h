// Mdk88Unit: one acquisition unit: opens its register file and reads who the
// unit is (signature, device information), and offers its single operations:
// serial numbers, FIFO depths, control outputs, calibration scaling, short
// delays, clipping bits, and the EEPROM and port E service operations.
// A unit takes no lock; its callers serialise access.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

class Mdk88GlobalContext;

class Mdk88Unit {
 public:
  explicit Mdk88Unit(Mdk88GlobalContext* context);
  ~Mdk88Unit() { Close(); }
  Mdk88Unit(const Mdk88Unit&) = delete;
  Mdk88Unit& operator=(const Mdk88Unit&) = delete;

  // Opens the file (8 on failure), reads the signature and, when its magic
  // is right, the device information, and resets the acquisition. A unit
  // whose identity does not decode still opens: GetStatus says why.
  int32_t Open(const char* path);
  void Close() { command_.Close(); }
  bool IsUnitPath(const char* path) const { return command_.IsUnitPath(path); }

  void GetUnitSerialNumber(char* target, int32_t size) const;
  void GetDeviceSerialNumber(char* target, int32_t size) const;
  bool IsDeviceSerialNumber(const char* text) const;
  void GetFIFODepth(int32_t* input, int32_t* output) const;
  uint32_t GetStatus() const { return status_.decode_status; }
  int32_t GetUnitIndex() const { return status_.unit_index; }
  int32_t GetUnitCount() const { return status_.unit_count; }
  Mdk88UnitStatus* GetUnitStatus() { return &status_; }
  Mdk88UnitCommand* GetUnitCommand() { return &command_; }

  // 22 for an output other than 0 or 1; volts clamped to 0..5 V, 12-bit code.
  int32_t ControlWrite(int32_t output, double volts);
  void ServiceGetHardware(uint32_t* firmware, uint32_t* logic) const;
  void ServiceUnlock(bool flag) { status_.SetupUnlock(flag); }
  int32_t ServicePortEEnable(bool flag);
  int32_t ServicePortERead(int32_t size, uint8_t* data);
  int32_t ServicePortEWrite(int32_t size, const uint8_t* data);
  int32_t ServiceEEPROMRead(int32_t offset, int32_t size, uint8_t* data);
  int32_t ServiceEEPROMWrite(int32_t offset, int32_t size, const uint8_t* data);
  int32_t GetInputScaling(int32_t channel, double* scale, double* offset) const;
  int32_t GetOutputScaling(int32_t channel, double* scale, double* offset) const;
  // Short delays run on the unit (in timer ticks), longer ones on the host.
  int32_t Delay(double seconds);
  // Reads the recording status block: 0 and the clipping byte, or the read's
  // status and clipping 0.
  int32_t GetClipping(int32_t* clipping);

  // The control output code for a voltage: clamped to 0..5 V, x 819.2,
  // truncated, at most 4095.
  static int32_t ControlCode(double volts);

 private:
  Mdk88GlobalContext* context_;
  Mdk88UnitStatus status_;
  Mdk88UnitCommand command_;
};
