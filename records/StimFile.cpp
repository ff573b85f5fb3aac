// StimFile: see StimFile.h.
#include "records/StimFile.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Strings.h"
#include "records/TreeFileModule.h"
#include "hooks/LockInCalls.h"

namespace StimFile {

// Translates the four record levels of the stimulus tree between memory and their fixed-offset
// file form. The public procedures hand the Form table to the shared driver of TreeFileModule, and
// Form names LevelSteps as the routine that runs the codec steps of a level. One step list per
// level serves reading, writing and byte swapping, so the directions cannot drift apart; what
// differs by direction is decided in LevelSteps and RootSteps. InitModule has to set up Form
// before any conversion. Form, LoadResult and the scratch record are shared, so conversions must
// not overlap.
int32_t FileSizes[Stim::Levels] = {};
uint8_t LoadResult = 0;
int32_t Levels[Stim::Levels] = {};
char TextDescriptor[32] = {};

namespace {

// The full root form (rows 1 to 7, checksum at 1140) is read for versions of
// 1000 and above and for version 9 with stored rows; older roots are short.
bool FullRoot(const StimRootRecord& r) {
  // Version 9 with no stored rows is short, as are all other versions below 1000.
  return r.Version >= 1000 || (r.Version == 9 && r.ParamRowsStored > 0);
}

// Returns the checksum offset of the form used.
int32_t RootSteps(StimRootRecord& r, bool writing) {
  // The first number of each step is the byte offset in the file record. Version and
  // ParamRowsStored have to be decoded before FullRoot is asked below, because on reading it
  // judges the values just taken from the file.
  Bytes::ProcessInt32(0, r.Version);
  Bytes::ProcessCard32(4, r.NodeFlags);
  Bytes::ProcessPoly8(8, r.VersionName);
  Bytes::ProcessInt32(40, r.MaxSamplePoints);
  Bytes::ProcessInt32(44, r.ParamRowsStored);
  // Row 0 has its own place in front of the names, at the same offset in both forms: ten 8-byte
  // values fill 48 to 127.
  Bytes::ProcessPoly64(48, static_cast<void*>(&r.ParamValues[0][0]), Stim::ParamsPerRow);
  Bytes::ProcessPoly8(128, static_cast<void*>(&r.ParamNames[0][0]), sizeof(r.ParamNames));
  Bytes::ProcessPoly8(448, r.RootBlock);
  if (writing || FullRoot(r)) {
    // Rows 1 to 7 take 7 * 10 * 8 = 560 bytes, from 580 up to the checksum at 1140. In the short
    // form the checksum itself lies at 580, so reading rows there would take it and whatever
    // follows as parameters.
    Bytes::ProcessPoly64(580, static_cast<void*>(&r.ParamValues[1][0]), 7 * Stim::ParamsPerRow);
    return 1140;
  }
  return 580;
}

// Offsets are part of the file format and must stay as they are, or existing files are misread.
// Bytes without a step, such as 176 to 239, have no field in the record; the checksum follows at
// 244.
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

// Expects the current layout, so an older image has to be moved first. Offset 216 has no step
// because it is the layout byte, which LevelSteps writes itself.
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
  // The text takes the 128 bytes from 264 to 391, which cover the place of the older checksum at
  // 268.
  Bytes::ProcessPoly8(264, r.BuildInstruction);
  Bytes::ProcessInt32(392, r.ImagingRows);
}

// Channels of the older layout held a 32-character text at 216 and their
// checksum at 268 (a layout byte of 9 or more at 216 tells them apart; the
// current layout writes 1 there). The image is moved to the current layout
// before any field is read, so that the fields which now lie at 216..267
// read as zero instead of as text characters.
void MoveOlderChannelLayout(uint8_t* image) {
  // The threshold works because printable characters start at 32, far above the layout byte of 1.
  if (image[216] < 9) return;
  // The checksum has to be moved first: the text copied below lands on 264 to 295 and overwrites
  // 268.
  std::memcpy(image + 396, image + 268, 4);
  std::memset(image + 268, 0, 4);
  std::memcpy(image + 264, image + 216, 32);
  // Clears the text's old place, including the layout byte at 216, once the text has been copied.
  std::memset(image + 216, 0, 32);
}

// Records from before the chirp and square parameters existed.
void FixOlderChannel(ChannelRecord& r) {
  // Applies to every channel read from a file, whether or not it has chirp parameters of its own.
  if (r.LeakHoldMode == 3) r.LeakHoldMode = 2;
  // A positive ChirpAmplitude marks a record with its own chirp and square values. Otherwise these
  // are filled from the sine fields, which keeps the amplitude the file gave for the sine wave.
  if (r.ChirpAmplitude > 0.0) return;
  r.ChirpAmplitude = r.SineAmplitude;
  r.ChirpSkip = r.LockInSkip;
  r.ChirpKind = r.SineKind;
  r.ChirpAmplSource = r.SineAmplSource;
  r.SquareKind = 0;
  r.SquarePosAmplitude = r.SineAmplitude;
  r.SquareNegAmplitude = r.SineAmplitude;
  r.SquarePosSource = r.SineAmplSource;
  // Has to come after ChirpKind was copied from SineKind, or the chirp would receive 2 instead of
  // the kind stored in the file.
  if ((r.StimToDacFlags & 8) != 0) r.SineKind = 2;
}

// The 4-byte source at 16 puts the following doubles at 20, 28 and 36, off their natural
// alignment, so a file record cannot simply be overlaid with a struct.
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
  // Lies behind the checksum at 68, unlike in the other levels, where the checksum is the last
  // item.
  Bytes::ProcessLReal(72, r.ScanRate);
}

// Written roots always have the full form, and so have the images that
// SwapImage converts. Written channels carry the current layout byte.
void LevelSteps(void* record, int32_t level, TreeFileModule::Conversion& c) {
  using TreeFileModule::Pass;
  switch (level) {
    case 0: {
      auto& r = *static_cast<StimRootRecord*>(record);
      // Changes the caller's record too, not just the image. A byte swap leaves the version as it
      // is.
      if (c.pass == Pass::WriteFile) r.Version = 1000;
      // Every pass but reading from a file uses the full form. The returned offset tells the
      // driver where this root's checksum lies, which for a short root differs from the entry in
      // CrcOffsets.
      c.crcOffset = RootSteps(r, c.pass != Pass::ReadFile);
      break;
    }
    case 1:
      StimulationSteps(*static_cast<StimulationRecord*>(record));
      break;
    case 2: {
      auto& r = *static_cast<ChannelRecord*>(record);
      // Has to run before ChannelSteps, which decodes from the image at the current offsets.
      if (c.pass == Pass::ReadFile) MoveOlderChannelLayout(c.image);
      ChannelSteps(r);
      // Limited to file reading, so that swapping an image changes its byte order and not its
      // values.
      if (c.pass == Pass::ReadFile) FixOlderChannel(r);
      if (!TreeFileModule::Reading(c.pass)) c.image[216] = 1;  // the current channel layout
      break;
    }
    // Any level other than 0 to 2 is handled as a segment, so the level has to be checked before
    // the steps run.
    default:
      SegmentSteps(*static_cast<StimSegmentRecord*>(record));
      break;
  }
}

// One buffer with the size and alignment for a record of any level; it holds one record at a time.
union Scratch {
  StimRootRecord root;
  StimulationRecord stimulation;
  ChannelRecord channel;
  StimSegmentRecord segment;
};
Scratch SwapScratch;

// Versions 1000 and 9 load silently; the user is asked about any other.
TreeFileModule::State Form{
    .TreeName = "Stim",
    .Levels = Stim::Levels,
    .FileSizes = FileSizes,
    .LoadResult = &LoadResult,
    .Counters = Levels,
    .TextDescriptor = &TextDescriptor,
    .CrcOffsets = {1140, 244, 396, 68},
    .VersionWidth = 4,
    .Versions = {.FileKind = "pgf", .Current = {1000, 9}, .OlderFirst = 10, .OlderLast = 999, .TooOldFirst = 1,
                 .TooOldLast = 0},
    .PresentVersion = nullptr,
    .Steps = LevelSteps,
    .Scratch = &SwapScratch,
    .ScratchSize = sizeof SwapScratch,
};

}  // namespace

// The file size argument is ignored here and in ImageToRam; sizes come from the Form table.
bool FileToRam(void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::FileToRam(Form, record, level, swapped);
}

bool ImageToRam(void* image, void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::ImageToRam(Form, image, record, level, swapped);
}

// Writing a root also sets its Version to 1000 in memory. Copy the image out before converting
// another record, as the buffer is reused.
bool RamToFile(void* record, int32_t level, void*& image) {
  return TreeFileModule::RamToFile(Form, record, level, image);
}

// A root image must have the full form, since bytes 580 to 1139 are converted as parameter rows
// whatever version it carries.
bool SwapImage(void* image, int32_t level) { return TreeFileModule::SwapImage(Form, image, level); }

int32_t FileBlockSize(int32_t level) { return TreeFileModule::FileBlockSize(Form, level); }

void InitModule() {
  Stim::InitModule();
  // Each size is the end of the last item: 1140 + 4, 244 + 4 and 396 + 4 for the checksums, and 72
  // + 8 for the segment's ScanRate. A step added beyond these ends needs a larger size here.
  const int32_t sizes[Stim::Levels] = {1144, 248, 400, 80};
  TreeFileModule::Setup(Form, sizes, Stim::RamSizes);
  Strings::Assign(TextDescriptor, "Stim");
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Stim::ModuleInit();
  Bytes::ModuleInit();
  LockInCalls::ModuleInit();
  Strings::ModuleInit();
  TreeFileModule::ModuleInit();
  // Runs last, after the modules it calls have been initialised.
  InitModule();
}

}  // namespace StimFile
