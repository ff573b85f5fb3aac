// AmplSettings: the amplifier's part of the configuration.
//
// `Section` is the amplifier section of the configuration record, in the
// order of its keys; `Config` names the further fields of the configuration
// record that amplifier control reads and writes (sound, panel visibility,
// protocol names, test dovur, zap, stimulus and monitor scales). The configured amplifier choice itself is
// the configuration's `ActiveAmpl` field, reached here by reference.
// `AmplInit::ProcessSettings` reads and writes all of them; `Amplifier`
// copies the section into the live variables of the amplifier layer and
// back.
#pragma once

#include <cstdint>

namespace AmplSettings {

inline constexpr int32_t kBoards = 8;

struct SectionRecord {
  double RmembDelay;       // s, refresh interval of the amplifier monitor
  double TimeoutCSlow;     // s
  double TimeoutCFast;     // s
  double TimeoutOffset;    // s
  double TimeoutGLeak;     // s
  double TimeoutRsComp;    // s
  double CSlowStimVolts;   // V
  double SearchDelay;      // s
  int32_t CSlowCycles;
  uint8_t QorKind;         // kind byte of the model-9/10 unit stored last
  bool WriteCapTrack;
  bool RepetitiveCSlow;
  char SerialNumber1[16];
  char SerialNumber2[16];
  char SelectorVersion;
  bool RefGainTrimOn;
  bool ComputedCFast;
  bool ScaleFromDisk;
  uint16_t GLeakBeforeCSlow;  // kept and stored, read by nothing else
  char DeviceNumber[16];
  double TestDovurInt;        // s, shortest interval between two test dovur starts
  int16_t ProbeSelLeft, ProbeSelTop, ProbeSelWidth, ProbeSelHeight, ProbeSelProbes;
  bool ProbeSelShow;
  double RsCompOvershoot;     // fraction
  double RsCompBackoff;       // fraction
  bool VrefX2On[kBoards];
  bool CFastHigh[kBoards];
  uint8_t CCGain[kBoards];
};

// The further configuration fields that amplifier control reads and writes,
// named as amplifier control names them: each is a field of the
// configuration record itself (`Setup::Settings`), which the settings file
// loads and stores, so the amplifier always works with the configured value.
struct ConfigRecord {
  // Keys of the amplifier's own section kept in the configuration record.
  double& SoundHz;  // Hz per MOhm of measured resistance
  double& SoundVol;
  bool (&AmplVisible)[kBoards];
  char (&StartupName)[32];
  char (&OncellName)[32];
  char (&WholeCellName)[32];
  // (The configured amplifier and interface, AmplVersion, ADBoard and
  // Qor10Quadro, are the configuration's own fields.)
  bool& Elec3Mode;
  bool& AutoFilter;
  bool& SECM;
  // Test dovur and zap.
  uint8_t& TestDovurKind;
  int8_t& OldTestDovurMode;
  int8_t& VCTestDovur;
  int8_t& CCTestDovur;
  double& VCAmplitude;  // V
  double& VCDuration;   // s
  double& CCAmplitude;  // nA
  double& CCDuration;   // s
  bool& TestNoise;
  int8_t& TestTrace;
  double& TestFilterFactor;
  double& TestTrigAmplitude;
  double& ZapDur;
  double& ZapAmpl;
  bool& ZapOnCellOnly;
  double& TestVScale;  // voltage trace of the test dovur
  double& TestVOffset;
  bool& TestOverlay;
  double& VCStimScale;
  double& CCStimScale;
  double& VmonInScale;
};

// TRUE while the configuration holds the defaults (set by the configuration's
// default procedure), FALSE once a settings file has been read: the section
// is applied to the amplifier only then.
extern bool DefaultConfig;

extern SectionRecord Section;
extern ConfigRecord Config;
// The configured amplifier choice 0..9 (the configuration's ActiveAmpl).
extern uint8_t& ActiveAmpl;
// The configured board-version letter of the model-8 line (the
// configuration's AmplVersion).
extern char& AmplVersion;

// The amplifier's defaults: the section cleared with both Rs-compensation
// fractions 0.02; in the configuration record sound 100 Hz per MOhm at
// volume 1, every panel visible, the protocol names "SETUP", "SEAL",
// "WHOLE-CELL", the test dovur and zap defaults.
void SetDefaults();
// The section's defaults that differ from zero (both Rs-compensation
// fractions 0.02, every time-out 8 s), kept by the configuration's defaults.
void SectionDefaults(SectionRecord& section);
void ModuleInit();

}  // namespace AmplSettings
