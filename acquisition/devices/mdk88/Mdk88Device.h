// Mdk88Device: the units that share one device serial number (a single
// unit, or a joined master and slave), in unit-index order, with the
// device's status:
//   0 ready: every unit present and decoded;
//   1 ready with a session open (reported only, never stored);
//   2 no unit yet;
//   3 a unit's signature or device information is invalid;
//   4 a unit index has no unit;
//   5 a second unit arrived for a taken index, or a unit's index lies
//     outside the device's unit count.
// Statuses 3 and 5 are never recomputed.
#pragma once

#include <cstdint>

class Mdk88GlobalContext;
class Mdk88Unit;

class Mdk88Device {
 public:
  Mdk88Device(const char* serialNumber, int32_t unitCount, Mdk88GlobalContext* context);
  ~Mdk88Device();
  Mdk88Device(const Mdk88Device&) = delete;
  Mdk88Device& operator=(const Mdk88Device&) = delete;

  // Takes the unit when its device serial number is this device's (false:
  // the caller keeps it). A taken unit may be destroyed at once (duplicate
  // or out-of-range index).
  [[nodiscard]] bool AddUnit(Mdk88Unit* unit);
  // A unit whose identity did not decode far enough to be grouped: it is
  // the device's only unit, the device reports 3 and takes no other unit.
  void AddUnidentifiedUnit(Mdk88Unit* unit);
  void Clear();
  void GetSerialNumber(char* text, int32_t capacity) const;

  Mdk88Device* GetNext() const { return next_; }
  void SetNext(Mdk88Device* next) { next_ = next; }
  int32_t GetStatus() const { return status_; }
  int32_t GetUnitCount() const { return unit_count_; }
  Mdk88Unit* GetUnit(int32_t index) const { return units_[index]; }

 private:
  Mdk88Device* next_ = nullptr;
  // The context the device was found in (kept with it, read by no member yet).
  [[maybe_unused]] Mdk88GlobalContext* context_;
  int32_t unit_count_;
  Mdk88Unit** units_;
  int32_t status_ = 2;
  bool unidentified_ = false;
  char serial_number_[32] = {};
};
