// StimFile: see StimFile.h.
#include "records/StimFile.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "records/TreeTools.h"
#include "ui/windows/Alert.h"
#include "standins/LockIn.h"
#include "standins/TermIO.h"

namespace StimFile {

int32_t FileSizes[Stim::Levels] = {};
uint8_t LoadResult = 0;
int32_t Levels[Stim::Levels] = {};
char TextDescriptor[32] = {};

namespace {

int32_t MemSizes[Stim::Levels] = {};
constexpr int32_t kRootSize = 1144, kStimulationSize = 248, kChannelSize = 400, kSegmentSize = 80;
alignas(8) uint8_t TempBuffer[kRootSize];

// The full root form (rows 1 to 7, checksum at 1140) is read for versions of
// 1000 and above and for version 9 with stored rows; older roots are short.
bool FullRoot(const StimRootRecord& r) {
  return r.Version >= 1000 || (r.Version == 9 && r.ParamRowsStored > 0);
}

// Returns the checksum offset of the form used.
int32_t RootSteps(StimRootRecord& r, bool writing) {
  Bytes::ProcessInt32(0, r.Version);
  Bytes::ProcessCard32(4, r.NodeFlags);
  Bytes::ProcessPoly8(8, r.VersionName);
  Bytes::ProcessInt32(40, r.MaxSamplePoints);
  Bytes::ProcessInt32(44, r.ParamRowsStored);
  Bytes::ProcessPoly64(48, static_cast<void*>(&r.ParamValues[0][0]), Stim::ParamsPerRow);
  Bytes::ProcessPoly8(128, static_cast<void*>(&r.ParamNames[0][0]), sizeof(r.ParamNames));
  Bytes::ProcessPoly8(448, r.RootBlock);
  if (writing || FullRoot(r)) {
    Bytes::ProcessPoly64(580, static_cast<void*>(&r.ParamValues[1][0]), 7 * Stim::ParamsPerRow);
    return 1140;
  }
  return 580;
}

void StimulationSteps(StimulationRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessPoly8(4, r.EntryName);
  Bytes::ProcessPoly8(36, r.FileName);
  Bytes::ProcessPoly8(68, r.AnalName);
  Bytes::ProcessInt32(100, r.DataStartSegment);
  Bytes::ProcessLReal(104, r.DataStartTime);
  Bytes::ProcessLReal(112, r.SampleInterval);
  Bytes::ProcessLReal(120, r.SweepInterval);
  Bytes::ProcessLReal(128, r.LeakDelay);
  Bytes::ProcessLReal(136, r.FilterFactor);
  Bytes::ProcessInt32(144, r.NumberSweeps);
  Bytes::ProcessInt32(148, r.NumberLeaks);
  Bytes::ProcessInt32(152, r.Averages);
  Bytes::ProcessInt32(156, r.ActualDacChannels);
  Bytes::ProcessInt32(160, r.ActualAdcChannels);
  Bytes::ProcessByte(164, r.ExtTrigger);
  Bytes::ProcessBool(165, r.NoStartWait);
  Bytes::ProcessBool(166, r.UseScanRates);
  Bytes::ProcessBool(167, r.NoContinuousRedraw);
  Bytes::ProcessBool(168, r.LockInWaves);
  Bytes::ProcessByte(171, r.HtTemplate);
  Bytes::ProcessBool(172, r.BreakOnNext);
  Bytes::ProcessBool(173, r.HtExpanded);
  Bytes::ProcessByte(174, r.LeakCompMode);
  Bytes::ProcessBool(175, r.ChirpWaves);
  Bytes::ProcessBool(240, r.SlowSampling);
  Bytes::ProcessBool(241, r.ReplayNotify);
}

void ChannelSteps(ChannelRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessInt32(4, r.LinkedChannel);
  Bytes::ProcessInt32(8, r.CompressionFactor);
  Bytes::ProcessPoly8(12, r.AdcUnit);
  Bytes::ProcessInt16(20, r.AdcChannel);
  Bytes::ProcessByte(22, r.AdcKind);
  Bytes::ProcessBool(23, r.DoWrite);
  Bytes::ProcessByte(24, r.LeakStoreMode);
  Bytes::ProcessByte(25, r.AmplMode);
  Bytes::ProcessBool(26, r.OwnSegTime);
  Bytes::ProcessBool(27, r.SetLastSegVmemb);
  Bytes::ProcessInt16(28, r.DacChannel);
  Bytes::ProcessByte(30, r.DacKind);
  Bytes::ProcessBool(31, r.SquareWave);
  Bytes::ProcessInt32(32, r.RelevantXSegment);
  Bytes::ProcessInt32(36, r.RelevantYSegment);
  Bytes::ProcessPoly8(40, r.DacUnit);
  Bytes::ProcessLReal(48, r.Holding);
  Bytes::ProcessLReal(56, r.LeakHolding);
  Bytes::ProcessLReal(64, r.LeakSize);
  Bytes::ProcessByte(72, r.LeakHoldMode);
  Bytes::ProcessBool(73, r.LeakAlternate);
  Bytes::ProcessBool(74, r.AltLeakAveraging);
  Bytes::ProcessBool(75, r.LeakDovurOn);
  Bytes::ProcessSet16(76, r.StimToDacFlags);
  Bytes::ProcessSet16(78, r.CompressionMode);
  Bytes::ProcessInt32(80, r.CompressionSkip);
  Bytes::ProcessInt16(84, r.DacBit);
  Bytes::ProcessBool(86, r.SineWave);
  Bytes::ProcessByte(87, r.BreakMode);
  Bytes::ProcessInt32(88, r.ZeroSegment);
  Bytes::ProcessLReal(96, r.SineCycle);
  Bytes::ProcessLReal(104, r.SineAmplitude);
  Bytes::ProcessLReal(112, r.LockInVReversal);
  Bytes::ProcessLReal(120, r.ChirpStartFreq);
  Bytes::ProcessLReal(128, r.ChirpEndFreq);
  Bytes::ProcessLReal(136, r.ChirpMinPoints);
  Bytes::ProcessLReal(144, r.SquareNegAmplitude);
  Bytes::ProcessLReal(152, r.SquareDurFactor);
  Bytes::ProcessInt32(160, r.LockInSkip);
  Bytes::ProcessInt32(164, r.PhotoCycles);
  Bytes::ProcessInt32(168, r.PhotoCycleSegments);
  Bytes::ProcessInt32(172, r.LockInAverage);
  Bytes::ProcessInt32(176, r.RoiCount);
  Bytes::ProcessInt32(180, r.ChirpSkip);
  Bytes::ProcessLReal(184, r.ChirpAmplitude);
  Bytes::ProcessByte(192, r.PhotoAdaptLength);
  Bytes::ProcessByte(193, r.SineKind);
  Bytes::ProcessByte(194, r.PreChirp);
  Bytes::ProcessByte(195, r.SineAmplSource);
  Bytes::ProcessByte(196, r.SquareNegSource);
  Bytes::ProcessByte(197, r.SquarePosSource);
  Bytes::ProcessByte(198, r.ChirpKind);
  Bytes::ProcessByte(199, r.ChirpAmplSource);
  Bytes::ProcessLReal(200, r.DacTimeOffset);
  Bytes::ProcessLReal(208, r.AdcTimeOffset);
  Bytes::ProcessBool(217, r.ChirpWave);
  Bytes::ProcessByte(218, r.SquareKind);
  Bytes::ProcessByte(219, r.ImagingBinning);
  Bytes::ProcessInt32(220, r.LockInVChannel);
  Bytes::ProcessLReal(224, r.SquareStep);
  Bytes::ProcessLReal(232, r.SquareCycle);
  Bytes::ProcessLReal(240, r.SquarePosAmplitude);
  Bytes::ProcessInt32(248, r.CompressionOffset);
  Bytes::ProcessInt32(252, r.PhotoChannel);
  Bytes::ProcessLReal(256, r.BreakLevel);
  Bytes::ProcessPoly8(264, r.BuildInstruction);
  Bytes::ProcessInt32(392, r.ImagingRows);
}

// Channels of the older layout held a 32-character text at 216 and their
// checksum at 268 (a layout byte of 9 or more at 216 tells them apart; the
// current layout writes 1 there). The image is moved to the current layout
// before any field is read, so that the fields which now lie at 216..267
// read as zero instead of as text characters.
void MoveOlderChannelLayout() {
  if (TempBuffer[216] < 9) return;
  std::memcpy(TempBuffer + 396, TempBuffer + 268, 4);
  std::memset(TempBuffer + 268, 0, 4);
  std::memcpy(TempBuffer + 264, TempBuffer + 216, 32);
  std::memset(TempBuffer + 216, 0, 32);
}

// Records from before the chirp and square parameters existed.
void FixOlderChannel(ChannelRecord& r) {
  if (r.LeakHoldMode == 3) r.LeakHoldMode = 2;
  if (r.ChirpAmplitude > 0.0) return;
  r.ChirpAmplitude = r.SineAmplitude;
  r.ChirpSkip = r.LockInSkip;
  r.ChirpKind = r.SineKind;
  r.ChirpAmplSource = r.SineAmplSource;
  r.SquareKind = 0;
  r.SquarePosAmplitude = r.SineAmplitude;
  r.SquareNegAmplitude = r.SineAmplitude;
  r.SquarePosSource = r.SineAmplSource;
  if ((r.StimToDacFlags & 8) != 0) r.SineKind = 2;
}

void SegmentSteps(StimSegmentRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessByte(4, r.SegmentClass);
  Bytes::ProcessByte(5, r.StoreKind);
  Bytes::ProcessByte(6, r.VoltageIncMode);
  Bytes::ProcessByte(7, r.DurationIncMode);
  Bytes::ProcessLReal(8, r.Voltage);
  Bytes::ProcessInt32(16, r.VoltageSource);
  Bytes::ProcessLReal(20, r.DeltaVFactor);
  Bytes::ProcessLReal(28, r.DeltaVIncrement);
  Bytes::ProcessLReal(36, r.Duration);
  Bytes::ProcessInt32(44, r.DurationSource);
  Bytes::ProcessLReal(48, r.DeltaTFactor);
  Bytes::ProcessLReal(56, r.DeltaTIncrement);
  Bytes::ProcessLReal(72, r.ScanRate);
}

bool AcceptVersion(int32_t version) {
  if (version == 1000 || version == 9) return true;
  const bool older = version >= 10 && version <= 999;
  char question[160] = {};
  Strings::Assign(question, Strings::CStr::Z(older ? "This is an older" : "This is an unknown"));
  Strings::Concat(question, " \"pgf\"-file version (v");
  Decode::Integer(version, question, 0);
  Strings::Concat(question, ").");
  Strings::Concat(question, Alert::LF);
  Strings::Concat(question, "Load anyway?");
  return Alert::YesNo(question, older);
}

void IllegalLevel() { TermIO::WriteAlertLine("Fatal error: Illegal Stim.Tree level!"); }

constexpr int32_t kCrcOffsets[Stim::Levels] = {1140, 244, 396, 68};

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  if (level < 0 || level >= Stim::Levels) {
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
  for (int32_t l = level + 1; l < Stim::Levels; ++l) Levels[l] = 0;
  ++Levels[level];

  int32_t crcOffset = kCrcOffsets[level];
  switch (level) {
    case 0: {
      auto& r = *static_cast<StimRootRecord*>(record);
      int32_t version = 0;
      Bytes::ProcessInt32(0, version);
      if (!AcceptVersion(version)) {
        LoadResult = 3;
        TermIO::WriteAlertLine("User cancelled loading wrong version !");
        return false;
      }
      Bytes::InitProcs(TempBuffer, fileSize, mode);
      crcOffset = RootSteps(r, false);
      break;
    }
    case 1:
      StimulationSteps(*static_cast<StimulationRecord*>(record));
      break;
    case 2: {
      auto& r = *static_cast<ChannelRecord*>(record);
      MoveOlderChannelLayout();
      ChannelSteps(r);
      FixOlderChannel(r);
      break;
    }
    default:
      SegmentSteps(*static_cast<StimSegmentRecord*>(record));
      break;
  }
  const bool ok =
      TreeTools::ProcessCRC(TextDescriptor, Levels, level, crcOffset, fileSize, TempBuffer, false);
  if (!ok) TermIO::WriteAlertLine("Loading Stim Tree: CRC error !");
  return ok;
}

bool RamToFile(void* record, int32_t level, void*& image) {
  image = TempBuffer;
  if (level < 0 || level >= Stim::Levels) {
    IllegalLevel();
    return false;
  }
  const int32_t fileSize = FileSizes[level];
  std::memset(TempBuffer, 0, static_cast<size_t>(fileSize));
  Bytes::InitProcs(TempBuffer, fileSize, Bytes::ModeWrite);
  switch (level) {
    case 0: {
      auto& r = *static_cast<StimRootRecord*>(record);
      r.Version = 1000;
      RootSteps(r, true);
      break;
    }
    case 1:
      StimulationSteps(*static_cast<StimulationRecord*>(record));
      break;
    case 2:
      ChannelSteps(*static_cast<ChannelRecord*>(record));
      TempBuffer[216] = 1;  // the current channel layout
      break;
    default:
      SegmentSteps(*static_cast<StimSegmentRecord*>(record));
      break;
  }
  return TreeTools::ProcessCRC(TextDescriptor, Levels, level, kCrcOffsets[level], fileSize, TempBuffer, true);
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

bool SwapImage(void* image, int32_t level) {
  if (level < 0 || level >= Stim::Levels) return false;
  const int32_t fileSize = FileSizes[level];
  union Scratch {
    StimRootRecord root;
    StimulationRecord stimulation;
    ChannelRecord channel;
    StimSegmentRecord segment;
  };
  static Scratch scratch;
  for (int32_t mode : {Bytes::ModeReadSwapped, Bytes::ModeWrite}) {
    if (mode == Bytes::ModeReadSwapped) {
      std::memset(static_cast<void*>(&scratch), 0, sizeof(scratch));
    } else {
      std::memset(image, 0, static_cast<size_t>(fileSize));
    }
    Bytes::InitProcs(image, fileSize, mode);
    switch (level) {
      case 0:
        RootSteps(scratch.root, true);  // written roots always have the full form
        break;
      case 1:
        StimulationSteps(scratch.stimulation);
        break;
      case 2:
        ChannelSteps(scratch.channel);
        if (mode == Bytes::ModeWrite) static_cast<uint8_t*>(image)[216] = 1;
        break;
      default:
        SegmentSteps(scratch.segment);
        break;
    }
  }
  return !Bytes::CodecFailed();
}

int32_t FileBlockSize(int32_t level) {
  if (level < 0 || level >= Stim::Levels) {
    IllegalLevel();
    return 0;
  }
  return FileSizes[level];
}

void InitModule() {
  Stim::InitModule();
  const int32_t sizes[Stim::Levels] = {kRootSize, kStimulationSize, kChannelSize, kSegmentSize};
  for (int32_t l = 0; l < Stim::Levels; ++l) {
    FileSizes[l] = sizes[l];
    MemSizes[l] = Stim::RamSizes[l];
  }
  Strings::Assign(TextDescriptor, "Stim");
  Levels[0] = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  Bytes::ModuleInit();
  Alert::ModuleInit();
  Decode::ModuleInit();
  LockIn::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  TreeTools::ModuleInit();
  InitModule();
}

}  // namespace StimFile
