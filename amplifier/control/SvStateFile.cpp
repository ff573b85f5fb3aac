// SvStateFile: see SvStateFile.h.
#include "amplifier/control/SvStateFile.h"

#include "base/Bytes.h"

namespace SvStateFile {

// Moves the clamp state between its record and a fixed 400-byte block. One field list,
// ProcessStateRecord, serves both directions: the caller first points the Bytes codec at a block
// and picks a mode, and that mode decides which way the fields go. Because this setup is state
// held by the codec, InitProcs has to come directly before the field list. Reading tests the
// prefix first and the codec's failure flag last, and only then hands the record over.
bool Is_Sv_State(const uint8_t* block) {
  return block != nullptr && SvTypes::HasStatePrefix(reinterpret_cast<const char*>(block));
}

void ProcessStateRecord(SvTypes::SvStateRecord& r) {
  using namespace Bytes;
  // The first argument is the byte offset in the block, so the order of members in the record may
  // change but no offset may. The four texts fill bytes 0 to 39 without a gap: 8, 16, 8 and 8
  // characters.
  ProcessPoly8(0, r.ID);
  ProcessPoly8(8, r.CalibDate);
  ProcessPoly8(24, r.SerialNumber);
  ProcessPoly8(32, r.AmplName);
  ProcessBool(40, r.SaveMode);
  ProcessChar(41, r.Version);
  ProcessByte(42, r.InterfaceKind);
  ProcessChar(43, r.ExtraLetter);
  ProcessBool(44, r.Active);
  ProcessBool(45, r.HighVoltage);
  ProcessBool(46, r.CompControllerOn);
  ProcessBool(47, r.Mdk88Mux);
  ProcessInt16(48, r.StimDac);
  ProcessInt16(50, r.TestDac);
  ProcessInt16(52, r.VmonAdc);
  ProcessInt16(54, r.VcelAdc);
  ProcessInt16(56, r.ImonAdc);
  ProcessInt16(58, r.MuxAdc);
  ProcessInt16(60, r.LeakDac);
  ProcessLReal(64, r.StimDacScale);
  ProcessByte(72, r.ClampMode);
  ProcessByte(73, r.ClampCtrlMode);
  ProcessBool(74, r.VpelOffsetReady);
  ProcessBool(75, r.VcelOffsetReady);
  ProcessBool(76, r.IcelOffsetReady);
  ProcessBool(77, r.VcelEnabled);
  ProcessByte(79, r.StimFilter);
  ProcessLReal(88, r.StimFilterTau);
  ProcessLReal(96, r.VpelOffset);
  ProcessLReal(104, r.VcelOffset);
  ProcessLReal(112, r.IcelOffset);
  ProcessLReal(120, r.VcompOffset);
  ProcessLReal(128, r.IcompOffset);
  ProcessLReal(136, r.PClampCtrlOffset);
  ProcessLReal(144, r.PIClampCtrlOffset);
  ProcessLReal(152, r.ClampCtrlGain);
  ProcessLReal(160, r.ClampCtrlTau);
  ProcessLReal(168, r.PCompCtrlOffset);
  ProcessLReal(176, r.PICompCtrlOffset);
  ProcessLReal(184, r.CompCtrlGain);
  ProcessLReal(192, r.CompCtrlTau);
  ProcessLReal(200, r.CompScale);
  ProcessLReal(208, r.CompScaleOffset);
  ProcessByte(216, r.CompSource);
  ProcessByte(217, r.IcelFilter);
  ProcessByte(218, r.IcelFilterRange);
  ProcessBool(219, r.IcompOffsetReady);
  ProcessByte(220, r.VCSource);
  ProcessBool(221, r.RpelEnabled);
  ProcessBool(222, r.TestDacToIcelFilter);
  ProcessLReal(224, r.IcelBandwidth);
  ProcessLReal(232, r.IcelFilterOffset);
  ProcessLReal(240, r.IcelGain);
  ProcessLReal(248, r.RpelValue);
  ProcessLReal(256, r.RcelValue);
  ProcessLReal(264, r.RcompValue);
  ProcessByte(272, r.CompCtrlMode);
  ProcessByte(273, r.IcelFiltMode);
  ProcessByte(274, r.TestStimMode);
  ProcessByte(275, r.MuxChannel);
  ProcessBool(276, r.RpelReady);
  ProcessBool(277, r.RcelReady);
  ProcessBool(278, r.RcompReady);
  ProcessByte(279, r.Gain);
  ProcessLReal(280, r.VmonScale);
  ProcessLReal(288, r.VmonOffset);
  ProcessLReal(296, r.StimFilterOffset);
  ProcessLReal(304, r.VHold);
  ProcessLReal(312, r.IHold);
  // The last field ends at byte 328, so the 72 bytes up to 400 stay zero.
  ProcessLReal(320, r.StimDacOffset);
}

void StateToFile(const SvTypes::SvStateRecord& record, uint8_t* block) {
  if (block == nullptr) return;
  // Clearing comes first because the field list skips bytes such as 62, 63 and 78, which would
  // otherwise keep old contents.
  Bytes::SetArray(block, kBlockSize, 0);
  Bytes::InitProcs(block, kBlockSize, Bytes::ModeWrite);
  SvTypes::SvStateRecord copy = record;  // the field list takes the record by reference
  ProcessStateRecord(copy);
}

// The block's bytes are taken as stored: a setting byte that names no
// setting stays what it was (the listing shows "unknown", saving writes it
// back); the text fields keep every stored character: a text that fills its
// field has no 0 byte, and every reader bounds it by the field's size.
bool FileToState(const uint8_t* data, int32_t size, SvTypes::SvStateRecord& record, bool swapped) {
  // The size is tested before the prefix, so a short buffer is refused without being read.
  if (data == nullptr || size < kBlockSize || !Is_Sv_State(data)) return false;
  // Decoding into a zeroed local keeps the caller's record whole on failure. On success the
  // members without a place in the block, such as HwClampCtrlGain, arrive as zero.
  SvTypes::SvStateRecord read{};
  Bytes::InitProcs(const_cast<uint8_t*>(data), kBlockSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  ProcessStateRecord(read);
  if (Bytes::CodecFailed()) return false;
  record = read;
  return true;
}

bool FileToState(const uint8_t* block, SvTypes::SvStateRecord& record, bool swapped) {
  // A null block gets size 0 and fails the length test; any other pointer must have 400 readable
  // bytes behind it.
  return FileToState(block, block != nullptr ? kBlockSize : 0, record, swapped);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Bytes::ModuleInit();
  SvTypes::ModuleInit();
}

}  // namespace SvStateFile
