// Mdk88DataLogger: the driver's HTML transaction log. One paragraph per unit
// transaction: device and unit, the error when the transaction failed, and
// the decoded register block that was written or read.
//
// File: "<html><head><title>Mdk88 data log</title></head><body>\n", the
// entries (each flushed at once), and "</body></html>" when closed. Numbers
// are formatted without regard to the process locale. The logger takes no
// lock: the driver keeps two threads from logging the same unit at once.
#pragma once

#include <cstdint>
#include <cstdio>

class Mdk88UnitStatus;

class Mdk88DataLogger {
 public:
  Mdk88DataLogger() = default;
  ~Mdk88DataLogger() { Close(); }
  Mdk88DataLogger(const Mdk88DataLogger&) = delete;
  Mdk88DataLogger& operator=(const Mdk88DataLogger&) = delete;

  // Closes an open file first; creates the file and writes the head line.
  // 0, or 33 when the file cannot be created (the logger stays closed).
  int32_t Open(const char* path);
  // Writes the closing tags once and closes; nothing when closed.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // One entry per kind of unit transaction. Each expects an open file.
  void ControlWrite(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void RecordingControl(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void RecordingSettings(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void RecordingStatus(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void DataTransferSize(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void DataOutput(int32_t status, const Mdk88UnitStatus* unit, int32_t dataSize, int32_t transferSize);
  void DataInput(int32_t status, const Mdk88UnitStatus* unit, int32_t dataSize, int32_t transferSize);
  void EEPROMRead(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void EEPROMWrite(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void PortEWrite(int32_t status, const Mdk88UnitStatus* unit, int32_t size, const uint8_t* block);
  void PortERead(int32_t status, const Mdk88UnitStatus* unit, int32_t size, const uint8_t* block);
  void CommandSignatureRead(int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void SignatureRead(int32_t status, const Mdk88UnitStatus* unit);

  static void DecodeControlRegister(std::FILE* file, int32_t control);
  static void DecodeSequenceEntry(std::FILE* file, int32_t number, uint16_t entry);

 private:
  void Begin(int32_t status, const Mdk88UnitStatus* unit);
  void End();
  void DataTransfer(const char* direction, int32_t status, const Mdk88UnitStatus* unit, int32_t dataSize,
                    int32_t transferSize, int32_t frameSamples);
  void EEPROMBlock(const char* title, int32_t status, const Mdk88UnitStatus* unit, const uint8_t* block);
  void PortE(const char* direction, int32_t status, const Mdk88UnitStatus* unit, int32_t size,
             const uint8_t* block);
  static void ByteTable(std::FILE* file, const uint8_t* bytes, int32_t size, int32_t columns);

  std::FILE* file_ = nullptr;
};
