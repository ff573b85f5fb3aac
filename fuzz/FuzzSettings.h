// The settings sequence that the settings fuzz target reads and the seed
// writer writes: one value of every kind the settings codec has.
#pragma once

#include <cstdint>

#include "base/TextFile.h"

namespace FuzzSettings {

struct Settings {
  bool flag = false;
  uint32_t card = 0;
  uint16_t card16 = 0;
  int32_t integer = 0;
  int16_t int16 = 0;
  uint16_t set = 0;
  char ord = 0;
  int8_t byte = 0;
  char letter = 'a';
  double real = 0.0;
  double reals[2] = {};
  char name[32] = {};
  uint16_t color[3] = {};
  uint8_t block[70] = {};
  uint8_t bytes[40] = {};
  int16_t gains[3] = {};
  bool flags[2] = {};
};

inline void Process(Settings& s) {
  TextFile::ProcessBool("Flag", s.flag);
  TextFile::ProcessCard32("Card", s.card);
  TextFile::ProcessCard16("Card16", s.card16);
  TextFile::ProcessInt32("Integer", s.integer);
  TextFile::ProcessInt16("Int16", s.int16);
  TextFile::ProcessSet16("Set", s.set);
  TextFile::ProcessOrdOfChar("Ord", s.ord);
  TextFile::ProcessByte("Byte", s.byte);
  TextFile::ProcessChar("Letter", s.letter);
  TextFile::ProcessLongReal("Real", s.real);
  TextFile::ProcessString("Name", s.name);
  TextFile::ProcessColor("Color", s.color[0], s.color[1], s.color[2]);
  TextFile::ProcessBinhex("Block", s.block, sizeof s.block);
  TextFile::ProcessByteArray("Bytes", s.bytes);
  for (int32_t i = 0; i < 3; ++i) TextFile::ProcessIndexedInt16("Gain", i, s.gains[i]);
  for (int32_t i = 0; i < 2; ++i) TextFile::ProcessIndexedBool("On", i, s.flags[i]);
  for (int32_t i = 0; i < 2; ++i) TextFile::ProcessIndexedLongReal("R", i, s.reals[i]);
}

}  // namespace FuzzSettings
