// ViveroFile: see ViveroFile.h.
#include "records/ViveroFile.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "hooks/ExperimentCalls.h"
#include "records/StimBase.h"
#include "records/TreeFileModule.h"
#include "records/LockInTypes.h"
#include "hooks/LockInCalls.h"
#include "records/SECMFiles.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"

namespace ViveroFile {

// Converts the records of the five tree levels between memory and their fixed-size file images. A
// step list per level pairs file offsets with fields, and the same list serves reading and writing
// because the Bytes codec carries the direction. The public functions hand the shared Form to
// TreeFileModule, which comes back through LevelSteps for the level at hand. Form points at the
// tables below, so InitModule must have filled in the sizes before the first conversion.
int32_t FileSizes[Vivero::Levels] = {};
uint8_t LoadResult = 0;
// The per-level counters that Form hands out. Inside this namespace the plain name means this
// array, while the level count 5 is Vivero::Levels.
int32_t Levels[Vivero::Levels] = {};
char TextDescriptor[32] = {};

namespace {

// One descriptor fills 40 bytes, 32 of name and 8 of unit, which is why the callers step by 40.
void Descr(int64_t offset, Vivero::ParamDescr& d) {
  Bytes::ProcessPoly8(offset, d.Name);
  Bytes::ProcessPoly8(offset + 32, d.Unit);
}

// Bytes 532 to 535, right after MaxSamplePoints, have no step because they hold the checksum, at
// the offset Form lists for level 0. The other lists leave out their checksum field in the same
// way.
void RootSteps(ViveroRootRecord& r) {
  Bytes::ProcessInt32(0, r.Version);
  Bytes::ProcessCard32(4, r.NodeFlags);
  Bytes::ProcessPoly8(8, r.VersionName);
  Bytes::ProcessPoly8(40, r.ExtraText);
  Bytes::ProcessPoly8(120, r.RootText);
  Bytes::ProcessLReal(520, r.StartTime);
  Bytes::ProcessInt32(528, r.MaxSamplePoints);
  Bytes::ProcessSet16(536, r.UpgradeFlags);
  // The tables hold 32 entries in memory; the file holds the first 31.
  Bytes::ProcessPoly16(544, r.TcEnumerators, 31);
  Bytes::ProcessPoly8(608, r.TcKinds, 31);
}

void GroupSteps(GroupRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessPoly8(4, r.Label);
  Bytes::ProcessPoly8(36, r.GroupText);
  Bytes::ProcessInt32(116, r.ExpNumber);
  Bytes::ProcessInt32(120, r.GroupCount);
  Bytes::ProcessLReal(128, r.MatrixWidth);
  Bytes::ProcessLReal(136, r.MatrixHeight);
}

// The file splits three arrays that are whole in memory: UserParams 2 + 8, AuxParams 4 + 4 and
// AuxValues 4 + 4. The index shifts in the later loops join the parts again, so an offset and its
// index must change together.
void SeriesSteps(SeriesRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessPoly8(4, r.Label);
  Bytes::ProcessPoly8(36, r.Comment);
  Bytes::ProcessInt32(116, r.SeriesCount);
  Bytes::ProcessInt32(120, r.NumberSweeps);
  Bytes::ProcessInt32(124, r.AmplStateFlag);
  Bytes::ProcessInt32(128, r.AmplStateSeries);
  Bytes::ProcessInt32(132, r.MethodTag);
  Bytes::ProcessLReal(136, r.Time);
  Bytes::ProcessLReal(144, r.PageWidth);
  for (int32_t i = 0; i < 2; ++i) Descr(152 + 40 * i, r.UserParams[i]);
  Bytes::ProcessPoly8(312, r.Method);
  Bytes::ProcessPoly64(344, static_cast<void*>(&r.AuxValues[0]), 4);
  LockIn::ProcessParams(r.LockInParams, 376);
  Bytes::ProcessPoly8(872, r.UserName);
  for (int32_t i = 0; i < 4; ++i) Descr(952 + 40 * i, r.AuxParams[i]);
  Bytes::ProcessPoly64(1120, static_cast<void*>(&r.AuxValues[4]), 4);
  // The last of these, AuxParams[7], starts at 1152 + 120 = 1272 and ends at 1312, where the scan
  // block of SeriesBlocks begins.
  for (int32_t i = 0; i < 4; ++i) Descr(1152 + 40 * i, r.AuxParams[4 + i]);
  // For i = 7 this is UserParams[9] at 1408 + 280 = 1688, ending at 1728, the full size of a
  // series image.
  for (int32_t i = 0; i < 8; ++i) Descr(1408 + 40 * i, r.UserParams[2 + i]);
}

// The embedded amplifier and scan blocks run their own conversions, so they
// come after the codec steps of the record.
void SeriesBlocks(SeriesRecord& r, uint8_t* image, bool reading, bool swapped) {
  // These blocks are reached through the raw image and not through the codec, so the byte order
  // has to be passed along when reading. The test of AmplStateFlag relies on SeriesSteps having
  // converted that field already.
  if (reading) {
    // a block of no known amplifier is no fault of the file: the state stays as the codec read it
    if (r.AmplStateFlag > 0) (void)ExperimentCalls::AmplifierFileToState(image + 472, r.AmplState, swapped);
    (void)SECMFiles::FileToScan(image + 1312, r.ScanParams, swapped);  // a fixed-size block, whole in the image
  } else {
    (void)SECMFiles::ScanToFile(r.ScanParams, image + 1312);  // as above
  }
}

// Bytes 120 to 151 are left to ReadOldMarkers, which LevelSteps calls separately.
void SweepSteps(SweepRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessPoly8(4, r.Label);
  Bytes::ProcessInt32(36, r.SweepInt36);
  Bytes::ProcessInt32(40, r.StimIndex);
  Bytes::ProcessInt32(44, r.SweepCount);
  Bytes::ProcessLReal(48, r.Time);
  Bytes::ProcessLReal(56, r.Timer);
  Bytes::ProcessPoly64(64, static_cast<void*>(&r.UserValues[0]), 2);
  Bytes::ProcessLReal(80, r.PipettePressure);
  Bytes::ProcessLReal(88, r.RmsNoise);
  Bytes::ProcessLReal(96, r.Temperature);
  Bytes::ProcessInt32(104, r.OldIntSolution);
  Bytes::ProcessInt32(108, r.OldExtSolution);
  Bytes::ProcessSet16(112, r.DigitalIn);
  Bytes::ProcessSet16(114, r.SweepFlags);
  Bytes::ProcessSet16(116, r.DigitalOut);
  // The 16 doubles fill 160 to 287, so the remaining user values follow directly at 288 and end at
  // 352, the size of a sweep image.
  Bytes::ProcessPoly64(160, r.Holdings);
  Bytes::ProcessPoly64(288, static_cast<void*>(&r.UserValues[2]), 8);
}

// The old markers take bytes 304 to 383, ten doubles, just before XPosition. The memory-only
// fields at the end of the record have no step here; LevelSteps sets three of them after a file
// read.
void TraceSteps(TraceRecord& r) {
  Bytes::ProcessCard32(0, r.NodeFlags);
  Bytes::ProcessPoly8(4, r.Label);
  Bytes::ProcessInt32(36, r.TraceID);
  Bytes::ProcessInt32(40, r.DataOffset);
  Bytes::ProcessInt32(44, r.DataPoints);
  Bytes::ProcessInt32(48, r.IntSolution);
  Bytes::ProcessInt32(52, r.AverageCount);
  Bytes::ProcessInt32(56, r.LeakCount);
  Bytes::ProcessInt32(60, r.LeakTraces);
  Bytes::ProcessSet16(64, r.DataKind);
  Bytes::ProcessBool(66, r.TraceBool66);
  Bytes::ProcessByte(67, r.TcKind);
  Bytes::ProcessByte(68, r.RecordingMode);
  Bytes::ProcessChar(69, r.AmplIndex);
  Bytes::ProcessByte(70, r.DataFormat);
  Bytes::ProcessBool(71, r.TimeCourse);
  Bytes::ProcessLReal(72, r.DataFactor);
  Bytes::ProcessLReal(80, r.TimeOffset);
  Bytes::ProcessLReal(88, r.ZeroOffset);
  Bytes::ProcessPoly8(96, r.YUnit);
  Bytes::ProcessLReal(104, r.XInterval);
  Bytes::ProcessLReal(112, r.XStart);
  Bytes::ProcessPoly8(120, r.XUnit);
  Bytes::ProcessLReal(128, r.YRange);
  Bytes::ProcessLReal(136, r.YOffset);
  Bytes::ProcessLReal(144, r.Bandwidth);
  Bytes::ProcessLReal(152, r.PipetteResistance);
  Bytes::ProcessLReal(160, r.CellPotential);
  Bytes::ProcessLReal(168, r.SealResistance);
  Bytes::ProcessLReal(176, r.CSlow);
  Bytes::ProcessLReal(184, r.GSeries);
  Bytes::ProcessLReal(192, r.RsValue);
  Bytes::ProcessLReal(200, r.LeakComp);
  Bytes::ProcessLReal(208, r.MConductance);
  Bytes::ProcessInt32(216, r.DAChannel);
  Bytes::ProcessBool(220, r.YRangeKnown);
  Bytes::ProcessChar(221, r.SourceKind);
  Bytes::ProcessInt16(222, r.SourceNumber);
  Bytes::ProcessLReal(224, r.YMin);
  Bytes::ProcessLReal(232, r.YMax);
  Bytes::ProcessInt32(240, r.SourceChannel);
  Bytes::ProcessInt32(244, r.ExtSolution);
  Bytes::ProcessLReal(248, r.LockInCM);
  Bytes::ProcessLReal(256, r.LockInGM);
  Bytes::ProcessLReal(264, r.LockInPhase);
  Bytes::ProcessCard32(272, r.DataChecksum);
  Bytes::ProcessLReal(280, r.LockInGS);
  Bytes::ProcessInt32(288, r.RecordedChannel);
  Bytes::ProcessInt32(292, r.InterleaveSize);
  Bytes::ProcessInt32(296, r.InterleaveSkip);
  Bytes::ProcessInt32(300, r.ImagingOffset);
  Bytes::ProcessLReal(384, r.XPosition);
  Bytes::ProcessLReal(392, r.YPosition);
  Bytes::ProcessLReal(400, r.ZPosition);
  Bytes::ProcessLReal(408, r.Holding);
  Bytes::ProcessInt32(416, r.TcEnumerator);
  Bytes::ProcessInt32(420, r.ParamLink);
  Bytes::ProcessLReal(424, r.IntSolValue);
  Bytes::ProcessLReal(432, r.ExtSolValue);
  Bytes::ProcessPoly8(440, r.IntSolName);
  Bytes::ProcessPoly8(472, r.ExtSolName);
  Bytes::ProcessLReal(504, r.IntDataOffset);
}

// Older files kept event markers in sweeps (4 at 120) and traces (10 at 304):
// each time > 0 becomes a marker of the experiment's marker tree.
void ReadOldMarkers(int64_t offset, int32_t count, bool isTrace) {
  // Ten entries cover the larger caller, the trace with 10 markers; a count above that would
  // overrun the array.
  double times[10] = {};
  Bytes::ProcessPoly64(offset, static_cast<void*>(times), count);
  for (int32_t i = 0; i < count; ++i) {
    // Written as a negation so that a NaN time is skipped too; a test for times[i] <= 0.0 would
    // let it through.
    if (!(times[i] > 0.0)) continue;
    char text[32] = {};
    Strings::Assign(text, Strings::CStr::Z(isTrace ? "TraceMarker-" : "SweepMarker-"));
    // Markers are numbered from 1, so the slot with index 0 gives the number 1. Skipped slots
    // still count, and a marker's number shows its place in the file.
    Decode::Integer(i + 1, text, 0);
    char message[128] = {};
    int32_t index = 0;
    // A marker that cannot be added only produces an alert line; the loop goes on and the record's
    // conversion is not failed for it.
    if (!ExperimentCalls::AddMarker(0, isTrace ? i + 1 : 0, times[i], text, index, message)) {
      TermIO::WriteAlertLine(message);
    }
  }
}

void FillTraceCountTables(ViveroRootRecord& r) {
  int32_t n = Setup::Settings.TcCount;
  // A negative count copies nothing. Entries from n upward keep what the root record already held.
  if (n < 0) n = 0;
  // The root holds 32 entries, whatever the configuration holds.
  if (n > 32) n = 32;
  // The limit of 32 protects the destination and this one the source: a count of 40 becomes 32
  // first, then the table capacity if that is smaller.
  if (n > Setup::TcTableCapacity) n = Setup::TcTableCapacity;
  for (int32_t i = 0; i < n; ++i) {
    r.TcEnumerators[i] = Setup::Settings.TcTable[i].Enumerator;
    r.TcKinds[i] = Setup::Settings.TcTable[i].Kind;
  }
}

// Reading, the trace records take their old markers and loaded factor;
// writing, the root is marked version 1000 with the configuration's tables.
void LevelSteps(void* record, int32_t level, TreeFileModule::Conversion& c) {
  using TreeFileModule::Pass;
  // The default branch takes level 4, the traces, and would treat any number outside 0 to 3 as a
  // trace as well.
  switch (level) {
    case 0: {
      auto& r = *static_cast<ViveroRootRecord*>(record);
      // Must come before RootSteps so that the new values reach the image. Passes other than
      // WriteFile convert the root with the version it already has.
      if (c.pass == Pass::WriteFile) {
        r.Version = 1000;
        FillTraceCountTables(r);
      }
      RootSteps(r);
      break;
    }
    case 1:
      GroupSteps(*static_cast<GroupRecord*>(record));
      break;
    case 2: {
      auto& r = *static_cast<SeriesRecord*>(record);
      SeriesSteps(r);
      SeriesBlocks(r, c.image, TreeFileModule::Reading(c.pass), c.swapped);
      break;
    }
    case 3: {
      auto& r = *static_cast<SweepRecord*>(record);
      SweepSteps(r);
      // Adding markers changes the experiment outside this record, so it is tied to the ReadFile
      // pass alone, not to whatever Reading() accepts.
      if (c.pass == Pass::ReadFile) ReadOldMarkers(120, 4, false);
      break;
    }
    default: {
      auto& r = *static_cast<TraceRecord*>(record);
      TraceSteps(r);
      if (c.pass == Pass::ReadFile) {
        ReadOldMarkers(304, 10, true);
        // Depends on TraceSteps having just read DataFactor. With the display offset at zero, the
        // trace starts out with the stored scaling.
        r.LoadedFactor = r.DataFactor;
        r.WorkReals[0] = 0.0;
        r.TraceCount = 0;
      }
      break;
    }
  }
}

// As large as the largest of the five records, so one buffer can hold a record of any level.
union Scratch {
  ViveroRootRecord root;
  GroupRecord group;
  SeriesRecord series;
  SweepRecord sweep;
  TraceRecord trace;
};
// There is a single instance for all levels, so two conversions that use it must not overlap.
Scratch SwapScratch;

// Versions 1000 and 9 load silently; the user is asked about any other.
TreeFileModule::State Form{
    .TreeName = "Vivero",
    .Levels = Vivero::Levels,
    .FileSizes = FileSizes,
    .LoadResult = &LoadResult,
    .Counters = Levels,
    .TextDescriptor = &TextDescriptor,
    .CrcOffsets = {532, 124, 1116, 156, 276},
    .VersionWidth = 4,
    .Versions = {.FileKind = "pul", .Current = {1000, 9}, .OlderFirst = 10, .OlderLast = 999, .TooOldFirst = 1,
                 .TooOldLast = 0},
    .PresentVersion = nullptr,
    .Steps = LevelSteps,
    .Scratch = &SwapScratch,
    .ScratchSize = sizeof SwapScratch,
};

}  // namespace

// The file size argument is ignored: the conversion works from Form, whose FileSizes table
// InitModule sets.
bool FileToRam(void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::FileToRam(Form, record, level, swapped);
}

bool ImageToRam(void* image, void* record, int32_t level, int32_t /*fileSize*/, bool swapped) {
  return TreeFileModule::ImageToRam(Form, image, record, level, swapped);
}

// The record is not const because the root's write step assigns its version and trace-count tables
// before converting.
bool RamToFile(void* record, int32_t level, void*& image) {
  return TreeFileModule::RamToFile(Form, record, level, image);
}

// Takes no record from the caller; Form supplies SwapScratch as working space.
bool SwapImage(void* image, int32_t level) { return TreeFileModule::SwapImage(Form, image, level); }

void InitModule() {
  // Has to come first, since Setup below is handed RamSizes, which would otherwise still be zero
  // if InitModule were called on its own.
  Vivero::InitModule();
  // Each size reaches at least to the end of the last step of its list; for a trace, IntDataOffset
  // at 504 plus 8 bytes gives 512. A field added beyond that needs a larger size here.
  const int32_t sizes[Vivero::Levels] = {640, 144, 1728, 352, 512};
  TreeFileModule::Setup(Form, sizes, Vivero::RamSizes);
  Strings::Assign(TextDescriptor, "Vivero");
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module whose own initialisation leads back here returns
  // at once instead of recursing.
  done = true;
  Vivero::ModuleInit();
  Bytes::ModuleInit();
  ExperimentCalls::AmplifierModuleInit();
  Decode::ModuleInit();
  LockInCalls::ModuleInit();
  ExperimentCalls::MarkerProcsModuleInit();
  SECMFiles::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  TreeFileModule::ModuleInit();
  // Runs last because it calls into TreeFileModule and Strings, which are initialised above.
  InitModule();
}

}  // namespace ViveroFile
