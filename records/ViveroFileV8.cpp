// ViveroFileV8: see ViveroFileV8.h.
#include "records/ViveroFileV8.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "ui/windows/Alert.h"
#include "standins/Amplifier.h"
#include "standins/TermIO.h"

namespace ViveroFileV8 {

int32_t FileSizes[ViveroV8::Levels] = {};
uint8_t LoadResult = 0;
int32_t PresentVersion = 0;

namespace {

using namespace ViveroV8;

int32_t MemSizes[Levels] = {};
alignas(8) uint8_t TempBuffer[440];

void RootSteps(ViveroV8Root& r) {
  Bytes::ProcessInt16(0, r.Version);
  Bytes::ProcessPoly8(2, r.VersionName);
  Bytes::ProcessPoly8(16, r.ExtraText);
  Bytes::ProcessPoly8(30, r.RootText);
  Bytes::ProcessLReal(430, r.StartTime);
}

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
  int16_t i306 = 0, i310 = 0;
  Bytes::ProcessInt16(282, i306);
  Bytes::ProcessInt16(284, i310);
  r.SeriesInt306 = i306;
  r.SeriesInt310 = i310;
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

bool Older(int32_t version) { return version == 5 || version == 6; }

bool AcceptVersion(int32_t version) {
  if (version == 7 || version == 8) return true;
  const char* lead = Older(version) ? "This is an older"
                     : (version >= 1 && version <= 4) ? "This is a too old"
                                                      : "This is an unknown";
  char question[160] = {};
  Strings::Assign(question, Strings::CStr::Z(lead));
  Strings::Concat(question, " \"pul\"-file version (v");
  Decode::Integer(version, question, 0);
  Strings::Concat(question, ").");
  Strings::Concat(question, Alert::LF);
  Strings::Concat(question, "Load anyway?");
  return Alert::YesNo(question, Older(version));
}

void IllegalLevel() { TermIO::WriteAlertLine("Fatal error: Illegal ViveroV8.Tree level!"); }

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  if (level < 0 || level >= Levels) {
    LoadResult = 3;
    IllegalLevel();
    return false;
  }
  const int32_t fileSize = FileSizes[level];
  std::memcpy(TempBuffer, record, static_cast<size_t>(fileSize));
  std::memset(record, 0, static_cast<size_t>(MemSizes[level]));
  const int32_t mode = swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative;
  Bytes::InitProcs(TempBuffer, fileSize, mode);
  LoadResult = swapped ? 2 : 1;
  switch (level) {
    case 0: {
      auto& r = *static_cast<ViveroV8Root*>(record);
      int16_t version = 0;
      Bytes::ProcessInt16(0, version);
      PresentVersion = version;
      if (!AcceptVersion(version)) {
        LoadResult = 3;
        TermIO::WriteAlertLine("User cancelled loading wrong version !");
        return false;
      }
      Bytes::InitProcs(TempBuffer, fileSize, mode);
      RootSteps(r);
      break;
    }
    case 1:
      GroupSteps(*static_cast<ViveroV8Group*>(record));
      break;
    case 2: {
      auto& r = *static_cast<ViveroV8Series*>(record);
      if (Older(PresentVersion)) {
        OlderSeriesSteps(r);
        Amplifier::FileV8ToStateV9(TempBuffer + 178, r.AmplState, swapped);
      } else {
        SeriesSteps(r);
        Amplifier::FileV8ToStateV9(TempBuffer + 202, r.AmplState, swapped);
      }
      break;
    }
    default: {
      auto& r = *static_cast<ViveroV8Sweep*>(record);
      if (Older(PresentVersion)) {
        SweepHead(r);
        r.DataPoints = r.SweepInt36;
        r.SweepReals142[2] = r.DataFactor1;
        r.SweepReals142[3] = r.DataFactor2;
        if (PresentVersion == 5) r.SecondTrace = false;
      } else {
        SweepSteps(r);
      }
      break;
    }
  }
  return true;
}

bool RamToFile(void* record, int32_t level, void*& image) {
  image = TempBuffer;
  PresentVersion = 8;
  if (level < 0 || level >= Levels) {
    IllegalLevel();
    return false;
  }
  std::memset(TempBuffer, 0, static_cast<size_t>(FileSizes[level]));
  Bytes::InitProcs(TempBuffer, FileSizes[level], Bytes::ModeWrite);
  switch (level) {
    case 0:
      RootSteps(*static_cast<ViveroV8Root*>(record));
      break;
    case 1:
      GroupSteps(*static_cast<ViveroV8Group*>(record));
      break;
    case 2: {
      auto& r = *static_cast<ViveroV8Series*>(record);
      SeriesSteps(r);
      Amplifier::StateV9ToFileV8(r.AmplState, TempBuffer + 202);
      break;
    }
    default: {
      auto& r = *static_cast<ViveroV8Sweep*>(record);
      r.SweepFlags |= 1 | 8;
      SweepSteps(r);
      break;
    }
  }
  return true;
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

bool SwapImage(void* image, int32_t level) {
  if (level < 0 || level >= Levels) return false;
  const int32_t fileSize = FileSizes[level];
  union Scratch {
    ViveroV8Root root;
    ViveroV8Group group;
    ViveroV8Series series;
    ViveroV8Sweep sweep;
  };
  static Scratch scratch;
  uint8_t block[104];
  for (int32_t mode : {Bytes::ModeReadSwapped, Bytes::ModeWrite}) {
    if (mode == Bytes::ModeReadSwapped) {
      std::memset(static_cast<void*>(&scratch), 0, sizeof(scratch));
      if (level == 2) std::memcpy(block, static_cast<uint8_t*>(image) + 202, sizeof block);
    } else {
      std::memset(image, 0, static_cast<size_t>(fileSize));
      if (level == 2) std::memcpy(static_cast<uint8_t*>(image) + 202, block, sizeof block);
    }
    Bytes::InitProcs(image, fileSize, mode);
    switch (level) {
      case 0:
        RootSteps(scratch.root);
        break;
      case 1:
        GroupSteps(scratch.group);
        break;
      case 2:
        SeriesSteps(scratch.series);
        break;
      default:
        SweepSteps(scratch.sweep);
        break;
    }
  }
  return !Bytes::CodecFailed();
}

void InitModule() {
  ViveroV8::InitModule();
  const int32_t sizes[Levels] = {438, 106, 440, 216};
  for (int32_t l = 0; l < Levels; ++l) {
    FileSizes[l] = sizes[l];
    MemSizes[l] = ViveroV8::RamSizes[l];
  }
  PresentVersion = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ViveroV8::ModuleInit();
  Bytes::ModuleInit();
  Alert::ModuleInit();
  Amplifier::ModuleInit();
  Decode::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  InitModule();
}

}  // namespace ViveroFileV8
