/*
 * Converts a state record to and from its block of fixed size. One list of fields,
 * ProcessStateRecord, holds the offsets and serves both directions; Bytes::InitProcs must set
 * buffer, size and mode right before it, because the field calls themselves name only an offset
 * and a variable. Reading clears the record, runs the list and then replaces certain stored
 * values; writing clears the block and runs the list on a copy.
 */
#include "amplifier/q9core/Q9StateFile.h"

#include <algorithm>
#include <cmath>

#include "base/Bytes.h"

namespace Q9StateFile {

// The comparison stops at the first byte that differs. No size is passed, so the caller has to
// know that four bytes are there.
bool IsQorState(const uint8_t* block) {
  return block != nullptr && block[0] == 'Q' && block[1] == 'O' && block[2] == 'R' && block[3] == '_';
}

int32_t GetStateBlockFileSize() { return kBlockSize; }
// Depends on how the compiler lays out the record, so it must not be used as the size of a stored
// block.
int32_t GetStateBlockRAMSize() { return static_cast<int32_t>(sizeof(Q9Types::Q9StateRecord)); }

// The offsets are the file format: moving one changes the meaning of blocks already stored. The
// order of the calls is free except for the flag at 371. Gaps such as 250 and 284 are not read,
// and the unnamed bool has no effect.
void ProcessStateRecord(Q9Types::Q9StateRecord& r, bool) {
  using namespace Bytes;
  ProcessPoly8(0, r.StateId);
  ProcessLReal(8, r.CurrentGain);
  ProcessLReal(16, r.ImonBandwidth);
  ProcessLReal(24, r.Filter2Frequency);
  ProcessLReal(32, r.RsValue);
  ProcessLReal(40, r.RsFraction);
  ProcessLReal(48, r.GLeak);
  ProcessLReal(56, r.CFast1);
  ProcessLReal(64, r.CFast2);
  ProcessLReal(72, r.CFastTau);
  // the flag decides the layout of bytes 80..95, so it goes first
  ProcessBool(371, r.SubtractCSlow2);
  // Four reals of 4 bytes share the space of two of 8: CSlow takes bytes 80..83 here and 80..87 in
  // the other layout. Without the flag, CSlow2 and RSeries2 are not stored and keep their cleared
  // values after reading.
  if (r.SubtractCSlow2) {
    ProcessSToLReal(80, r.CSlow);
    ProcessSToLReal(84, r.CSlow2);
    ProcessSToLReal(88, r.GSeries);
    ProcessSToLReal(92, r.RSeries2);
  } else {
    ProcessLReal(80, r.CSlow);
    ProcessLReal(88, r.GSeries);
  }
  ProcessLReal(96, r.StimDacScale);
  ProcessLReal(104, r.CCStimScale);
  ProcessLReal(112, r.VHold);
  ProcessLReal(120, r.VHoldRequested);
  ProcessLReal(128, r.VpOffset);
  ProcessLReal(136, r.VLiquidJunction);
  ProcessLReal(144, r.CCIHold);
  ProcessLReal(152, r.CSlowStimVolts);
  ProcessLReal(160, r.CCTrackHold);
  ProcessLReal(168, r.TimeoutCSlow);
  ProcessLReal(176, r.SearchDelay);
  ProcessLReal(184, r.GMembrane);
  ProcessLReal(192, r.Reserved);
  ProcessPoly8(200, r.SerialNumber);
  ProcessInt16(208, r.BoardCount);
  ProcessInt16(210, r.CSlowCycles);
  ProcessInt16(212, r.ImonAdc);
  ProcessInt16(214, r.VmonAdc);
  ProcessInt16(216, r.MuxAdc);
  ProcessInt16(218, r.TestDac);
  ProcessInt16(220, r.StimDac);
  ProcessInt16(222, r.StimDacOffset);
  ProcessInt16(224, r.MaxDigBitOut);
  ProcessBool(226, r.HasCFastHigh);
  ProcessBool(227, r.CFastHigh);
  ProcessBool(228, r.HasBathSense);
  ProcessBool(229, r.BathSense);
  ProcessBool(230, r.HasFilter2Routing);
  ProcessByte(231, r.Filter2Kind);
  ProcessByte(232, r.AmplKind);
  ProcessBool(233, r.IsQor9N);
  ProcessByte(234, r.ADBoard);
  ProcessChar(235, r.BoardVersion);
  ProcessByte(236, r.Board);
  ProcessByte(237, r.Mode);
  ProcessByte(238, r.Range);
  ProcessByte(239, r.Filter2Response);
  ProcessBool(240, r.RsOn);
  ProcessByte(241, r.CSlowRange);
  ProcessByte(242, r.CCRange);
  ProcessByte(243, r.CCGain);
  ProcessBool(244, r.StimPathBit);
  ProcessByte(245, r.ExtStimPath);
  ProcessByte(246, r.CCTrackTau);
  ProcessBool(247, r.Clipping);
  ProcessBool(248, r.RepetitiveCSlow);
  ProcessByte(249, r.VCCSlowRange);
  ProcessBool(251, r.HasCCFast);
  ProcessBool(252, r.HasCCRange01);
  ProcessBool(253, r.HasCCRange1);
  ProcessBool(254, r.HasTrueCC);
  ProcessBool(255, r.HasInternalVmon);
  ProcessBool(256, r.HasHighCCRanges);
  ProcessByte(257, r.Selector);
  ProcessBool(258, r.InvertCurrent);
  ProcessByte(259, r.CFastStatus);
  ProcessByte(260, r.CSlowStatus);
  ProcessBool(261, r.HasVmonX100);
  ProcessBool(262, r.TestDacActive);
  ProcessByte(263, r.MuxAdcSource);
  ProcessLReal(264, r.Filter1Bandwidth);
  ProcessLReal(272, r.StimScale);
  ProcessByte(280, r.Gain);
  ProcessByte(281, r.Filter1);
  ProcessBool(282, r.StimFilter);
  ProcessBool(283, r.RsSlow);
  ProcessBool(285, r.CCCFast);
  ProcessByte(286, r.CCSpeed);
  ProcessByte(287, r.Filter2Source);
  ProcessByte(288, r.TestRange);
  ProcessByte(289, r.TestDacPath);
  ProcessByte(290, r.MuxChannel);
  ProcessByte(291, r.MuxGain);
  ProcessBool(292, r.VmonX100);
  ProcessBool(293, r.MuxRouting);
  ProcessByte(294, r.BoardGroup);
  ProcessLReal(296, r.StimFilterFrequency);
  ProcessLReal(304, r.RsTau);
  ProcessLReal(312, r.DacToAdcDelay);
  ProcessLReal(320, r.InputFilterTau);
  ProcessLReal(328, r.OutputFilterTau);
  ProcessLReal(336, r.VmonFactor);
  ProcessPoly8(344, r.CalibrationDate);
  ProcessLReal(360, r.VmonOffset);
  ProcessByte(368, r.EEPROMKind);
  ProcessBool(369, r.VrefX2);
  ProcessBool(370, r.HasVrefX2);
  ProcessLReal(376, r.CCStimDacScale);
  ProcessLReal(384, r.VmonBandwidth);
  ProcessLReal(392, r.VmonFilterFrequency);
}

void MakeSafe(Q9Types::Q9StateRecord& r) {
  // A StateId that fills its field whole loses its last character, so that it can be read as a
  // terminated string.
  r.StateId[sizeof r.StateId - 1] = 0;
  // The serial number and the calibration date may fill their fields whole,
  // without a 0 byte behind them: every reader takes them with their capacity.
  // The setting bytes (range, gain, filters, C-slow range, multiplexer, test
  // paths) are kept as stored: a value no setting has reads as itself, and
  // each reader that names or applies a setting bounds it there (the
  // Parameters window shows "???").
}

void FileToState(const uint8_t* block, Q9Types::Q9StateRecord& record, bool swap) {
  // a whole block (or nil, leaving the record cleared): the size cannot be short
  (void)FileToState(block, block != nullptr ? kBlockSize : 0, record, swap);
}

// Returns the size in use: 0 for null or negative input, never more than blockSize. The record is
// cleared first so that nothing from an earlier use remains. The const_cast is needed because
// InitProcs takes the same writable pointer for reading and writing.
int32_t StartReading(const uint8_t* data, int32_t size, int32_t blockSize, Q9Types::Q9StateRecord& record, bool swap) {
  record = Q9Types::Q9StateRecord{};
  if (data == nullptr || size < 0) size = 0;
  size = std::min(size, blockSize);
  Bytes::InitProcs(const_cast<uint8_t*>(data), size, swap ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  return size;
}

// The record is filled and corrected even when the data are too short; only the result tells the
// caller. Data longer than a block count as whole.
bool FileToState(const uint8_t* data, int32_t size, Q9Types::Q9StateRecord& record, bool swap) {
  size = StartReading(data, size, kBlockSize, record, swap);
  ProcessStateRecord(record, true);
  // A zero here means that the block held no value. The replacements rely on VmonX100 and
  // StimDacScale, so they have to follow the field list.
  if (record.VmonFactor == 0) record.VmonFactor = record.VmonX100 ? 0.01 : 0.1;
  if (record.CCStimDacScale == 0) record.CCStimDacScale = record.StimDacScale;
  // In current clamp a magnitude above 1e-5 is taken as a count of 1e-9 units: 0.5 becomes 5e-10,
  // while a stored 2e-10 stays.
  if (record.Mode == Q9Types::kCurrentClamp && std::fabs(record.CCIHold) > 1e-5) record.CCIHold *= 1e-9;
  if (record.Mode >= 3 && record.AmplKind >= 2) record.AmplKind = 0;
  MakeSafe(record);
  return size == kBlockSize;
}

// The block must have room for kBlockSize bytes; null is ignored. Clearing it first puts 0 into
// the gaps between fields instead of old memory. The corrections made on reading are not applied
// here, so the record is written as it stands.
void StateToFile(const Q9Types::Q9StateRecord& record, uint8_t* block) {
  if (block == nullptr) return;
  Bytes::SetArray(block, kBlockSize, 0);
  Bytes::InitProcs(block, kBlockSize, Bytes::ModeWrite);
  Q9Types::Q9StateRecord copy = record;  // the field list takes the record by reference
  ProcessStateRecord(copy, false);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  Q9Types::ModuleInit();
}

}  // namespace Q9StateFile
