// ViveroFileV8: see ViveroFileV8.h.
#include "records/ViveroFileV8.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Strings.h"
#include "hooks/ExperimentCalls.h"
#include "records/TreeFileModule.h"

namespace ViveroFileV8 {

// Converts the four record levels of the older tree between file bytes and memory by pairing file
// offsets with memory fields. The public procedures hand Form to the shared driver; its Steps
// entry, LevelSteps, picks the steps for the level and pass. PresentVersion ties the calls
// together: reading a series or sweep takes its layout from it, so a tree's root has to be
// converted before its deeper records. InitModule must have filled the size table before any
// conversion.
int32_t FileSizes[ViveroV8::Levels] = {};
uint8_t LoadResult = 0;
int32_t PresentVersion = 0;

namespace {

using namespace ViveroV8;

void RootSteps(ViveroV8Root& r) {
  Bytes::ProcessInt16(0, r.Version);
  Bytes::ProcessPoly8(2, r.VersionName);
  Bytes::ProcessPoly8(16, r.ExtraText);
  Bytes::ProcessPoly8(30, r.RootText);
  Bytes::ProcessLReal(430, r.StartTime);
}

// File fields are packed: GroupReal starts at 98, straight after the four bytes at 94, and ends
// the record at 98 + 8 = 106. The memory struct has alignment padding, so the fields need separate
// steps instead of one block copy.
void GroupSteps(ViveroV8Group& r) {
  Bytes::ProcessPoly8(0, r.Label);
  Bytes::ProcessPoly8(14, r.GroupText);
  Bytes::ProcessInt32(94, r.ExpNumber);
  Bytes::ProcessLReal(98, r.GroupReal);
}

// The amplifier block lies at 202 in versions 7 and 8.
void SeriesSteps(ViveroV8Series& r) {
  Bytes::ProcessLReal(0, r.Time);
  Bytes::ProcessLReal(8, r.SeriesReal8);
  Bytes::ProcessLReal(16, r.VHold);
  Bytes::ProcessLReal(24, r.SeriesHold2);
  Bytes::ProcessLReal(32, r.SeriesReal32);
  Bytes::ProcessLReal(40, r.SeriesReal40);
  Bytes::ProcessLReal(48, r.BackgroundNoise);
  Bytes::ProcessLReal(56, r.SeriesReal56);
  Bytes::ProcessLReal(64, r.PipettePressure);
  Bytes::ProcessLReal(72, r.UserValue1);
  Bytes::ProcessPoly8(80, r.UserName1);
  Bytes::ProcessPoly8(94, r.UserUnit1);
  Bytes::ProcessLReal(96, r.UserValue2);
  Bytes::ProcessPoly8(104, r.UserName2);
  Bytes::ProcessPoly8(118, r.UserUnit2);
  Bytes::ProcessByte(120, r.RecordingMode);
  Bytes::ProcessByte(121, r.SeriesByte121);
  Bytes::ProcessPoly8(122, r.Comment);
  // Comment ends at 122 + 80 = 202 and this field starts at 202 + 104 = 306. The gap is the
  // amplifier block, which LevelSteps handles itself.
  Bytes::ProcessInt32(306, r.SeriesInt306);
  Bytes::ProcessInt32(310, r.SeriesInt310);
  Bytes::ProcessPoly8(314, r.Unit1);
  Bytes::ProcessPoly8(316, r.Unit2);
  Bytes::ProcessPoly8(318, r.SeriesBytes318);
  Bytes::ProcessPoly8(322, r.SeriesBytes322);
  Bytes::ProcessPoly64(326, r.SeriesReals326);
  Bytes::ProcessPoly64(366, r.SeriesReals366);
  Bytes::ProcessPoly64(398, r.LockInReals);
  Bytes::ProcessByte(438, r.LockInByte1);
  Bytes::ProcessByte(439, r.LockInByte2);
}

// Versions 5 and 6: another layout of the same size; the amplifier block
// lies at 178.
void OlderSeriesSteps(ViveroV8Series& r) {
  Bytes::ProcessLReal(0, r.Time);
  Bytes::ProcessLReal(8, r.SeriesReal8);
  Bytes::ProcessLReal(32, r.VHold);
  Bytes::ProcessLReal(40, r.SeriesHold2);
  Bytes::ProcessLReal(56, r.SeriesReal32);
  Bytes::ProcessLReal(64, r.SeriesReal40);
  Bytes::ProcessLReal(72, r.BackgroundNoise);
  Bytes::ProcessByte(80, r.RecordingMode);
  Bytes::ProcessLReal(82, r.SeriesReal56);
  Bytes::ProcessLReal(90, r.PipettePressure);
  Bytes::ProcessPoly8(98, r.Comment);
  // These are 16-bit values in the older layout, so they pass through locals and are widened with
  // their sign. The locals start at zero and never take the record's values, so this function
  // suits reading only.
  int16_t i306 = 0, i310 = 0;
  Bytes::ProcessInt16(282, i306);
  Bytes::ProcessInt16(284, i310);
  r.SeriesInt306 = i306;
  r.SeriesInt310 = i310;
  // No step above reads units or user values, so fixed ones replace whatever the record held
  // before.
  Strings::Assign(r.Unit1, "A");
  Strings::Assign(r.Unit2, "V");
  r.UserValue1 = r.UserValue2 = 0.0;
  std::memset(r.UserName1, 0, sizeof r.UserName1);
  std::memset(r.UserName2, 0, sizeof r.UserName2);
  std::memset(r.UserUnit1, 0, sizeof r.UserUnit1);
  std::memset(r.UserUnit2, 0, sizeof r.UserUnit2);
  r.SeriesReals326[4] = 0.0;
}

// Versions 5 and 6 hold the fields below file offset 104 only.
void SweepHead(ViveroV8Sweep& r) {
  Bytes::ProcessLReal(0, r.Time);
  Bytes::ProcessInt32(8, r.StimIndex);
  Bytes::ProcessInt32(12, r.SweepCount);
  Bytes::ProcessInt32(16, r.SweepInt16);
  Bytes::ProcessBool(20, r.LeakStored);
  Bytes::ProcessBool(21, r.SecondTrace);
  Bytes::ProcessPoly8(22, r.Label);
  Bytes::ProcessInt32(36, r.SweepInt36);
  Bytes::ProcessInt32(40, r.DataOffset);
  Bytes::ProcessLReal(48, r.DataFactor1);
  Bytes::ProcessLReal(56, r.DataFactor2);
  Bytes::ProcessPoly64(64, r.TraceParams);
}

void SweepSteps(ViveroV8Sweep& r) {
  SweepHead(r);
  Bytes::ProcessLReal(104, r.SweepReal104);
  Bytes::ProcessLReal(112, r.SweepReal112);
  Bytes::ProcessInt32(120, r.DataPoints);
  Bytes::ProcessInt32(124, r.SweepInt124);
  Bytes::ProcessSet16(128, r.SweepFlags);
  Bytes::ProcessInt32(130, r.PhotoPoints);
  Bytes::ProcessInt32(134, r.SweepInt134);
  Bytes::ProcessPoly64(142, r.SweepReals142);
  Bytes::ProcessByte(174, r.SweepByte174);
  Bytes::ProcessByte(175, r.SweepByte175);
  Bytes::ProcessLReal(176, r.SweepReal176);
  Bytes::ProcessInt32(184, r.SweepInt184);
  Bytes::ProcessLReal(188, r.SweepReal188);
  Bytes::ProcessPoly8(196, r.SweepBytes196);
  Bytes::ProcessLReal(200, r.SweepReal200);
  Bytes::ProcessLReal(208, r.SweepReal208);
}

// Version 0, the state before any root is read, is not older and so selects the current layout.
bool Older(int32_t version) { return version == 5 || version == 6; }

// The amplifier block of a series (104 bytes at 202) is kept as it is when
// an image changes its byte order.
uint8_t SwappedAmplifierBlock[104];

void LevelSteps(void* record, int32_t level, TreeFileModule::Conversion& c) {
  using TreeFileModule::Pass;
  switch (level) {
    case 0:
      RootSteps(*static_cast<ViveroV8Root*>(record));
      break;
    case 1:
      GroupSteps(*static_cast<ViveroV8Group*>(record));
      break;
    case 2: {
      auto& r = *static_cast<ViveroV8Series*>(record);
      // Only this pass looks at PresentVersion. Writing and both swap passes use the version-8
      // offsets whatever was loaded last.
      if (c.pass == Pass::ReadFile) {
        if (Older(PresentVersion)) {
          OlderSeriesSteps(r);
          // the state is written field by field either way; FALSE only says a field was out of its block
          (void)ExperimentCalls::AmplifierFileV8ToStateV9(c.image + 178, r.AmplState, c.swapped);
        } else {
          SeriesSteps(r);
          // the state is written field by field either way; FALSE only says a field was out of its block
          (void)ExperimentCalls::AmplifierFileV8ToStateV9(c.image + 202, r.AmplState, c.swapped);
        }
        break;
      }
      // SeriesSteps never touches bytes 202 to 305, so the swap carries them through a side
      // buffer: SwapRead saves them and the SwapWrite that follows puts them back unchanged.
      if (c.pass == Pass::SwapRead) {
        std::memcpy(SwappedAmplifierBlock, c.image + 202, sizeof SwappedAmplifierBlock);
      } else if (c.pass == Pass::SwapWrite) {
        std::memcpy(c.image + 202, SwappedAmplifierBlock, sizeof SwappedAmplifierBlock);
      }
      SeriesSteps(r);
      // Fills the gap that SeriesSteps leaves, converting the state from its current form to the
      // version-8 file block.
      if (c.pass == Pass::WriteFile) ExperimentCalls::AmplifierStateV9ToFileV8(r.AmplState, c.image + 202);
      break;
    }
    default: {
      auto& r = *static_cast<ViveroV8Sweep*>(record);
      if (c.pass == Pass::ReadFile && Older(PresentVersion)) {
        SweepHead(r);
        // SweepHead stops before the fields at 120 and 142, so their values are derived from what
        // it did read: the point count from SweepInt36, the last two reals from the data factors.
        r.DataPoints = r.SweepInt36;
        r.SweepReals142[2] = r.DataFactor1;
        r.SweepReals142[3] = r.DataFactor2;
        // Byte 21 has been read as SecondTrace by now, but for version 5 its value is discarded.
        if (PresentVersion == 5) r.SecondTrace = false;
        break;
      }
      // Sets bits 0 and 3 in the record itself before the flags are stored, so 4 becomes 13. A
      // byte order swap skips this and keeps the flags as they were.
      if (c.pass == Pass::WriteFile) r.SweepFlags |= 1 | 8;
      SweepSteps(r);
      break;
    }
  }
}

// Holds one record of any level while SwapImage works, so its size follows the largest of the
// four.
union Scratch {
  ViveroV8Root root;
  ViveroV8Group group;
  ViveroV8Series series;
  ViveroV8Sweep sweep;
};
Scratch SwapScratch;

// Versions 7 and 8 load silently; the user is asked about any other.
TreeFileModule::State Form{
    .TreeName = "ViveroV8",
    .Levels = Levels,
    .FileSizes = FileSizes,
    .LoadResult = &LoadResult,
    .Counters = nullptr,
    .TextDescriptor = nullptr,
    .CrcOffsets = {},
    .VersionWidth = 2,
    .Versions = {.FileKind = "pul", .Current = {7, 8}, .OlderFirst = 5, .OlderLast = 6, .TooOldFirst = 1,
                 .TooOldLast = 4},
    .PresentVersion = &PresentVersion,
    .Steps = LevelSteps,
    .Scratch = &SwapScratch,
    .ScratchSize = sizeof SwapScratch,
};

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::FileToRam(Form, record, level, swapped);
}

bool ImageToRam(void* image, void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::ImageToRam(Form, image, record, level, swapped);
}

bool RamToFile(void* record, int32_t level, void*& image) {
  // This also affects later reads: after a write, series and sweeps are read in the version-8
  // layout until another root is read. Do not write records halfway through loading an older tree.
  PresentVersion = 8;
  return TreeFileModule::RamToFile(Form, record, level, image);
}

bool SwapImage(void* image, int32_t level) { return TreeFileModule::SwapImage(Form, image, level); }

void InitModule() {
  // Must come before Setup, which is given the RamSizes filled here.
  ViveroV8::InitModule();
  const int32_t sizes[Levels] = {438, 106, 440, 216};
  TreeFileModule::Setup(Form, sizes, ViveroV8::RamSizes);
  PresentVersion = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once instead of running the sequence
  // again.
  done = true;
  ViveroV8::ModuleInit();
  Bytes::ModuleInit();
  ExperimentCalls::AmplifierModuleInit();
  Strings::ModuleInit();
  TreeFileModule::ModuleInit();
  InitModule();
}

}  // namespace ViveroFileV8
