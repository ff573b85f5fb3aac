// ShowVivero (stand-in): see ShowVivero.h.
#include "standins/ShowVivero.h"

#include <cstring>

#include "base/TextFile.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "standins/StandinCalls.h"

namespace ShowVivero {

uint8_t WriteFlags[FlagBytes] = {};
TargetShown LastTarget{};
int32_t TargetCalls = 0;

void Target(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
            TraceRecord* trace, void* amplState) {
  // Only the pointers are kept, so LastTarget can be followed no longer than the records it points
  // to exist.
  LastTarget = TargetShown{root, group, series, sweep, trace, amplState};
  ++TargetCalls;
}

void RootInfo(ViveroRootRecord*, GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*) {
  StandinCalls::Record("ShowVivero::RootInfo");
}
void GroupInfo(ViveroRootRecord*, GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*) {
  StandinCalls::Record("ShowVivero::GroupInfo");
}
void SeriesInfo(ViveroRootRecord*, GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*) {
  StandinCalls::Record("ShowVivero::SeriesInfo");
}
void SweepInfo(ViveroRootRecord*, GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*) {
  StandinCalls::Record("ShowVivero::SweepInfo");
}
void TraceInfo(ViveroRootRecord*, GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*) {
  StandinCalls::Record("ShowVivero::TraceInfo");
}

namespace {

uint8_t tempFlagBlock[FlagBytes];

// Runs of one group: old start, new start, length.
constexpr int32_t kRuns[][3] = {{0, 0, 21}, {21, 21, 15}, {36, 63, 24}, {60, 141, 45}, {105, 252, 57}, {162, 393, 111}};

}  // namespace

bool ProcessSettings(bool toDisk) {
  // Version 934 and later already use groups of 1024 and need no conversion; 933 itself is still
  // converted.
  if (toDisk || Setup::Settings.Header.FileVersion > 933) {
    TextFile::ProcessByteArray("WriteFlags", WriteFlags, FlagBytes);
    return TextFile::ErrorNumber == 0;
  }
  // The old layout is read into a separate block, so WriteFlags stays untouched until the read has
  // succeeded and the key was found.
  std::memset(tempFlagBlock, 0, sizeof tempFlagBlock);
  // ID_NotFound is compared with its earlier value: a rise during the read means that the key is
  // absent.
  const int32_t missing = TextFile::ID_NotFound;
  TextFile::ProcessByteArray("WriteFlags", tempFlagBlock, FlagBytes);
  if (TextFile::ErrorNumber != 0) return false;
  if (TextFile::ID_NotFound > missing) return true;  // nothing stored: the flags stay
  // Each run moves to its new start: in group 1, old flag 40 lies in the run from 36, so byte 512
  // + 40 = 552 goes to 1024 + 63 + 4 = 1091. New positions between the runs, such as 36 to 62,
  // keep their present value.
  for (int32_t g = 0; g < 4; ++g)
    for (const auto& run : kRuns)
      std::memcpy(WriteFlags + g * 1024 + run[1], tempFlagBlock + g * 512 + run[0], static_cast<size_t>(run[2]));
  return true;
}

const char* DecodeMode(int32_t mode) {
  static const char* const kModes[5] = {"In-Out", "On-Cell", "Out-Out", "Whole-Cell", "C-Clamp"};
  if (StimBase::ProgramKind == 2) {
    if (mode >= 0 && mode <= 3) return "Potentiostatic";
    return mode == 4 ? "Galvanostatic" : "-------";
  }
  // The range is tested before kModes is indexed, so -1 and 5 give the dashes.
  return mode >= 0 && mode <= 4 ? kModes[mode] : "-------";
}

void ModuleInit() {}

}  // namespace ShowVivero
