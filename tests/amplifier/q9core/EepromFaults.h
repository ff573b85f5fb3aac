// Damage done to a good image in a model-9/10 board's EEPROM the way a
// board meets it: the image empty (the empty marker its reader looks for,
// or an erased version page), its identification wrong, 16 bytes inverted
// in the middle of its body (a bad cell, a bad transfer), or the data line
// answering nothing from the middle of the image on while it is read (a
// contact lost mid-read, AmplSim::SetEepromSilentFrom), or a record sealed
// whole around a value that is not a number (the scale record's medium
// range gain, the C-fast table's twelfth entry; the check sum made anew over
// the bytes, as a writer would). The tests write
// the good images through the program, damage one with Inject, run the
// user's path over it and compare the EEPROM's bytes afterwards with what
// Inject left.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "amplifier/q9core/Q9EEPROM.h"
#include "sim/amplifier/AmplSim.h"

namespace eepromfaults {

enum class Image { Version, Scale, CFast, ExtScale };
enum class Fault { Empty, WrongId, Damaged, SilentMidRead, NaNValue };

inline const char* NameOf(Image i) {
  switch (i) {
    case Image::Version:
      return "Version";
    case Image::Scale:
      return "Scale";
    case Image::CFast:
      return "CFast";
    case Image::ExtScale:
      return "ExtScale";
  }
  return "?";
}

inline const char* NameOf(Fault f) {
  switch (f) {
    case Fault::Empty:
      return "Empty";
    case Fault::WrongId:
      return "WrongId";
    case Fault::Damaged:
      return "Damaged";
    case Fault::SilentMidRead:
      return "SilentMidRead";
    case Fault::NaNValue:
      return "NaNValue";
  }
  return "?";
}

// Where an image of board 0..3 of a rack lies (byte address), where its body
// begins and how many of its bytes carry something: the version page's text
// ("4711AAQ" at 16); a record's header and the body its writer fills (the
// scale record's fields end at body offset 1436, the C-fast table's 2307
// values at 9228). ExtScale is the scale record of the extended stimulus
// range.
struct Place {
  int32_t first, body, used;
};

inline Place PlaceOf(Image image, int32_t board, int32_t versionLength = 7) {
  switch (image) {
    case Image::Version:
      return {0, 16, 16 + versionLength};
    case Image::Scale:
      return {(56 * board + 4) * 256, 32, 32 + 1436};
    case Image::CFast:
      return {(56 * board + 20) * 256, 32, 32 + 9228};
    case Image::ExtScale:
      return {(16 * board + 228) * 256, 32, 32 + 1436};
  }
  return {};
}

// The bytes of the board's EEPROM (the whole chip, to compare afterwards).
inline std::vector<uint8_t> Content(int32_t rack, int32_t board) {
  const uint8_t* m = AmplSim::EepromMemory(rack, board);
  return std::vector<uint8_t>(m, m + AmplSim::kEepromBytes);
}

// Injects the fault into the image of the board; the line's silence lasts
// until AmplSim::SetEepromSilentFrom(rack, board, -1) or AmplSim::Reset.
inline void Inject(int32_t rack, int32_t board, Image image, Fault fault) {
  uint8_t* m = AmplSim::EepromMemory(rack, board);
  const Place p = PlaceOf(image, board);
  uint8_t* at = m + p.first;
  switch (fault) {
    case Fault::Empty:
      if (image == Image::Version)
        std::memset(at, 0xFF, 256);  // an erased page
      else
        at[20] = image == Image::CFast ? 173 : 255;  // the byte-order byte's empty marker
      break;
    case Fault::WrongId:
      at[0] = static_cast<uint8_t>(~at[0]);
      break;
    case Fault::Damaged: {
      const int32_t length = p.used - p.body < 16 ? p.used - p.body : 16;
      const int32_t from = p.body + (p.used - p.body - length) / 2;
      for (int32_t i = from; i < from + length; ++i) at[i] = static_cast<uint8_t>(~at[i]);
      break;
    }
    case Fault::SilentMidRead:
      AmplSim::SetEepromSilentFrom(rack, board, p.first + p.body + (p.used - p.body) / 2);
      break;
    case Fault::NaNValue: {
      // A 32-bit float at body offset 44 (the scale record's medium range
      // gain, the C-fast table's entry 11) in this machine's byte order,
      // which the images written here carry; then the sum of all bytes with
      // the sum's own four bytes counted as zero.
      const float nan = std::numeric_limits<float>::quiet_NaN();
      std::memcpy(at + p.body + 24 + 20, &nan, sizeof nan);
      const int32_t size = image == Image::CFast ? Q9EEPROM::kCFastRecordBytes : Q9EEPROM::kScaleRecordBytes;
      uint32_t sum = 0;
      for (int32_t i = 0; i < size; ++i) sum += i >= 16 && i < 20 ? 0u : at[i];
      std::memcpy(at + 16, &sum, sizeof sum);
      break;
    }
  }
}

}  // namespace eepromfaults
