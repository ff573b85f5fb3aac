/*
 * Collects the units of one device serial number in an owned array, indexed by unit index. AddUnit
 * places a unit or turns it away and keeps the status up to date; after AddUnidentifiedUnit it
 * refuses further units. Clear deletes the units held, and the destructor relies on it before
 * freeing the array.
 */
#include "acquisition/devices/mdk88/Mdk88Device.h"

#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"

Mdk88Device::Mdk88Device(const char* serialNumber, int32_t unitCount, Mdk88GlobalContext* context)
    : context_(context), unit_count_(unitCount) {
  MDK88_REQUIRE(serialNumber != nullptr && serialNumber[0] != 0);
  MDK88_REQUIRE(unitCount > 0);
  // The trailing parentheses zero the slots; AddUnit and Clear rely on null meaning empty.
  units_ = new Mdk88Unit*[static_cast<size_t>(unitCount)]();
  // Copies at most 31 characters; the zero-initialised array supplies the terminator.
  std::strncpy(serial_number_, serialNumber, sizeof serial_number_ - 1);
}

Mdk88Device::~Mdk88Device() {
  Clear();
  delete[] units_;
}

bool Mdk88Device::AddUnit(Mdk88Unit* unit) {
  MDK88_REQUIRE(unit != nullptr);
  if (unidentified_ || !unit->IsDeviceSerialNumber(serial_number_)) return false;
  const int32_t index = unit->GetUnitIndex();
  if (index < 0 || index >= unit_count_) {
    // Units of one serial number disagree about the unit count: this one has
    // no place in the device.
    delete unit;
    status_ = 5;
    return true;
  }
  if (units_[index] != nullptr) {
    delete unit;
    status_ = 5;
  } else {
    units_[index] = unit;
    if (unit->GetStatus() != 0) status_ = 3;
  }
  // With two units, the first arrival leaves a gap and gives 4; the second fills it and gives 0.
  if (status_ == 2 || status_ == 4) {
    status_ = 0;
    for (int32_t i = 0; i < unit_count_; ++i) {
      if (units_[i] == nullptr) status_ = 4;
    }
  }
  return true;
}

void Mdk88Device::AddUnidentifiedUnit(Mdk88Unit* unit) {
  MDK88_REQUIRE(unit != nullptr);
  MDK88_REQUIRE(units_[0] == nullptr);
  units_[0] = unit;
  unidentified_ = true;
  status_ = 3;
}

void Mdk88Device::Clear() {
  for (int32_t i = 0; i < unit_count_; ++i) {
    delete units_[i];
    units_[i] = nullptr;
  }
  status_ = 2;
}

void Mdk88Device::GetSerialNumber(char* text, int32_t capacity) const {
  MDK88_REQUIRE(text != nullptr);
  MDK88_REQUIRE(capacity >= 1);
  // strncpy does not terminate a text it cuts, hence the explicit zero afterwards.
  std::strncpy(text, serial_number_, static_cast<size_t>(capacity - 1));
  text[capacity - 1] = 0;
}
