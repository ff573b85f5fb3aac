// StimFileV8: see StimFileV8.h.
#include "records/StimFileV8.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/Strings.h"
#include "records/TreeFileModule.h"

namespace StimFileV8 {

int32_t FileSizes[StimV8::Levels] = {};
uint8_t LoadResult = 0;
int32_t PresentVersion = 0;
bool MustConvert = false;

namespace {

using namespace StimV8;

// The fields up to file offset 119 are the same in every version.
void StimulationHead(StimV8Stimulation& r) {
  Bytes::ProcessPoly8(0, r.FileName);
  Bytes::ProcessPoly8(14, r.EntryName);
  Bytes::ProcessLReal(28, r.SampleInterval);
  Bytes::ProcessLReal(36, r.FilterFactor);
  Bytes::ProcessLReal(44, r.SweepInterval);
  Bytes::ProcessInt32(52, r.NumberSweeps);
  Bytes::ProcessInt32(56, r.StimInt56);
  Bytes::ProcessLReal(60, r.StimReal60);
  Bytes::ProcessPoly8(68, r.StimText68);
  Bytes::ProcessLReal(82, r.StimReal82);
  Bytes::ProcessInt32(90, r.NumberLeaks);
  Bytes::ProcessLReal(94, r.StimReal94);
  Bytes::ProcessLReal(102, r.StimReal102);
  Bytes::ProcessBool(110, r.StimBool110);
  Bytes::ProcessByte(111, r.StimByte111);
  Bytes::ProcessLReal(112, r.LeakDelay);
}

// The fields from NumberTriggers to HoldingMode, at their offset minus shift.
void StimulationMiddle(StimV8Stimulation& r, int64_t shift) {
  Bytes::ProcessInt16(204 - shift, r.NumberTriggers);
  Bytes::ProcessInt16(206 - shift, r.StimInt206);
  Bytes::ProcessInt16(208 - shift, r.StimInt208);
  Bytes::ProcessByte(210 - shift, r.StimByte210);
  Bytes::ProcessByte(211 - shift, r.IncrementMode);
  Bytes::ProcessInt32(212 - shift, r.StimInt212);
  Bytes::ProcessInt32(216 - shift, r.StimInt216);
  Bytes::ProcessInt16(220 - shift, r.NumberChannels);
  Bytes::ProcessByte(222 - shift, r.StimByte222);
  Bytes::ProcessByte(223 - shift, r.HoldingMode);
}

void StimulationSteps(StimV8Stimulation& r) {
  StimulationHead(r);
  for (int32_t t = 0; t < 3; ++t) {
    StimV8Trigger& g = r.Triggers[t];
    const int64_t at = 120 + 28 * t;
    Bytes::ProcessInt16(at, g.Segment);
    Bytes::ProcessLReal(at + 2, g.Time);
    Bytes::ProcessLReal(at + 10, g.TriggerReal2);
    Bytes::ProcessLReal(at + 18, g.TriggerReal3);
    // Two bytes packed as one set16: low byte TriggerByte1, high byte TriggerByte2.
    uint16_t packed = static_cast<uint16_t>(g.TriggerByte1 + 256 * g.TriggerByte2);
    Bytes::ProcessSet16(at + 26, packed);
    g.TriggerByte1 = static_cast<uint8_t>(packed & 0xFF);
    g.TriggerByte2 = static_cast<uint8_t>(packed >> 8);
  }
  StimulationMiddle(r, 0);
  Bytes::ProcessBool(224, r.StimBool224);
  Bytes::ProcessBool(225, r.LogIncrement);
  Bytes::ProcessInt16(226, r.DefaultAdc);
  Bytes::ProcessInt16(228, r.StimInt228);
  Bytes::ProcessInt16(230, r.StimInt230);
  Bytes::ProcessPoly8(232, r.StimUnit1);
  Bytes::ProcessPoly8(234, r.StimUnit2);
  Bytes::ProcessSToLReal(236, r.HoldingIncrement);
  Bytes::ProcessByte(240, r.ExtTrigger);
  Bytes::ProcessBool(241, r.StimBool241);
  Bytes::ProcessSet16(242, r.StimFlags);
  Bytes::ProcessLReal(244, r.StimReal244);
  Bytes::ProcessLReal(252, r.StimReal252);
  Bytes::ProcessBool(260, r.StimBool260);
  Bytes::ProcessByte(261, r.SweepHoldMode);
  Bytes::ProcessPoly64(262, r.StimReals262);
  Bytes::ProcessInt16(318, r.StimInt318);
  Bytes::ProcessInt32(320, r.StimInt320);
  Bytes::ProcessLReal(324, r.StimReal324);
  Bytes::ProcessByte(332, r.StimByte332);
  Bytes::ProcessByte(333, r.StimByte333);
  Bytes::ProcessByte(366, r.StimByte366);
  Bytes::ProcessByte(367, r.NoStartWait);
  Bytes::ProcessInt16(368, r.ActualDacChannels);
  Bytes::ProcessInt16(370, r.ActualAdcChannels);
  Bytes::ProcessInt16(372, r.StimInt372);
  Bytes::ProcessInt16(374, r.StimInt374);
  Bytes::ProcessPoly64(376, r.StimReals376);
  Bytes::ProcessInt16(400, r.StimInt400);
  Bytes::ProcessInt16(402, r.StimInt402);
  Bytes::ProcessInt16(404, r.StimInt404);
}

// Versions 5 and 6: three triggers of 18 bytes, the later fields 30 bytes
// earlier, nothing after HoldingMode. The older layout has no trigger-byte
// words (the positions where version 8 keeps them lie inside other fields),
// so the trigger bytes stay 0.
void OlderStimulationSteps(StimV8Stimulation& r, int32_t version) {
  StimulationHead(r);
  for (int32_t t = 0; t < 3; ++t) {
    StimV8Trigger& g = r.Triggers[t];
    const int64_t at = 120 + 18 * t;
    Bytes::ProcessInt16(at, g.Segment);
    Bytes::ProcessLReal(at + 2, g.Time);
    Bytes::ProcessLReal(at + 10, g.TriggerReal2);
    g.TriggerReal3 = 5.0;
    g.TriggerByte1 = g.TriggerByte2 = 0;
  }
  StimulationMiddle(r, 30);
  if (version == 5) r.NumberChannels = 1;
  r.StimInt212 = r.StimInt216;
  r.StimBool224 = false;
  r.LogIncrement = false;
  r.DefaultAdc = 3;
  r.StimInt228 = 6;
  r.StimInt230 = 0;
  Strings::Assign(r.StimUnit1, "A");
  Strings::Assign(r.StimUnit2, "V");
  r.HoldingIncrement = 0.0;
  r.ExtTrigger = 0;
  r.StimBool241 = false;
  r.StimFlags = 0;
  r.StimReal244 = 1.0;
  r.StimBool260 = false;
  r.SweepHoldMode = 0;
  r.StimByte366 = 0;
  r.NoStartWait = 0;
  r.ActualDacChannels = 0;
  r.ActualAdcChannels = 0;
}

void SegmentSteps(StimV8Segment& r) {
  Bytes::ProcessByte(0, r.SegmentClass);
  Bytes::ProcessBool(1, r.UseHolding);
  Bytes::ProcessLReal(2, r.Voltage);
  Bytes::ProcessLReal(10, r.Duration);
  Bytes::ProcessLReal(18, r.DeltaVFactor);
  Bytes::ProcessLReal(26, r.DeltaVIncrement);
  Bytes::ProcessLReal(34, r.DeltaTFactor);
  Bytes::ProcessLReal(42, r.DeltaTIncrement);
}

void LevelSteps(void* record, int32_t level, TreeFileModule::Conversion& c) {
  if (level == 0) {
    // Read only: a root is written as its own image.
    auto& r = *static_cast<StimV8Root*>(record);
    Bytes::ProcessInt16(0, r.Version);
    if (MustConvert) r.Version = 8;
  } else if (level == 1) {
    auto& r = *static_cast<StimV8Stimulation*>(record);
    if (c.pass == TreeFileModule::Pass::ReadFile && (PresentVersion == 5 || PresentVersion == 6)) {
      OlderStimulationSteps(r, PresentVersion);
    } else {
      StimulationSteps(r);
    }
  } else {
    SegmentSteps(*static_cast<StimV8Segment*>(record));
  }
}

union Scratch {
  StimV8Stimulation stimulation;
  StimV8Segment segment;
};
Scratch SwapScratch;

// Versions 7 and 8 load silently; the user is asked about any other. The
// root's version is checked by FileToRam itself, before the driver runs.
TreeFileModule::State Form{
    .TreeName = "StimV8",
    .Levels = Levels,
    .FileSizes = FileSizes,
    .LoadResult = &LoadResult,
    .Counters = nullptr,
    .TextDescriptor = nullptr,
    .CrcOffsets = {},
    .VersionWidth = 0,
    .Versions = {.FileKind = "pgf", .Current = {7, 8}, .OlderFirst = 5, .OlderLast = 6, .TooOldFirst = 1,
                 .TooOldLast = 4},
    .PresentVersion = &PresentVersion,
    .Steps = LevelSteps,
    .Scratch = &SwapScratch,
    .ScratchSize = sizeof SwapScratch,
};

}  // namespace

namespace {

// The root's version rule, which FileToRam applies before the driver runs.
bool CheckRoot(const void* image, int32_t level, bool swapped) {
  if (level != 0) return true;
  const int32_t version = TreeFileModule::RootVersion(image, 2, swapped);
  MustConvert = version != 8;
  return TreeFileModule::CheckVersion(Form, version);
}

// An unswapped version-8 record whose file and memory forms are the same
// stays as read.
bool KeptAsRead(int32_t level, int32_t fileSize, bool swapped) {
  return TreeFileModule::LegalLevel(Form, level) && !swapped && fileSize == Form.MemSizes[level] && !MustConvert;
}

}  // namespace

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (!CheckRoot(record, level, swapped)) return false;
  if (KeptAsRead(level, fileSize, swapped)) {
    LoadResult = 0;
    return true;
  }
  return TreeFileModule::FileToRam(Form, record, level, swapped);
}

bool ImageToRam(void* image, void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (!CheckRoot(image, level, swapped)) return false;
  if (KeptAsRead(level, fileSize, swapped)) {
    // The bytes the loader would have read into the record (fileSize, the
    // memory size, is at most the record's size, so the image holds them).
    Bytes::CopyArray(image, record, fileSize);
    LoadResult = 0;
    return true;
  }
  return TreeFileModule::ImageToRam(Form, image, record, level, swapped);
}

bool RamToFile(void* record, int32_t level, void*& image) {
  MustConvert = false;
  if (level == 0) {
    // File and memory forms are the same: the record is its own image.
    static_cast<StimV8Root*>(record)->Version = 8;
    image = record;
    return true;
  }
  return TreeFileModule::RamToFile(Form, record, level, image);
}

bool SwapImage(void* image, int32_t level) {
  if (level == 0) {
    int16_t v = 0;
    std::memcpy(&v, image, 2);
    v = Bytes::SwappedInt16(v);
    std::memcpy(image, &v, 2);
    return true;
  }
  return TreeFileModule::SwapImage(Form, image, level);
}

void InitModule() {
  StimV8::InitModule();
  const int32_t sizes[Levels] = {2, 408, 50};
  TreeFileModule::Setup(Form, sizes, StimV8::RamSizes);
  PresentVersion = 0;
  MustConvert = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  StimV8::ModuleInit();
  Bytes::ModuleInit();
  Strings::ModuleInit();
  TreeFileModule::ModuleInit();
  InitModule();
}

}  // namespace StimFileV8
