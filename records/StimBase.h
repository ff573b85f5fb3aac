// StimBase: the program-wide state record and the program's identity.
//
// `StimBase::State` is read and written directly by almost every subsystem;
// there are no access procedures. `InitModule` sets every default (once,
// early in module initialisation, after the edition kind is known);
// `InitVersion` sets the program's name, version text and settings file.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "records/TreeDefs.h"
#include "records/Vivero.h"

namespace BlowFish {
struct KeyRecord;
}

namespace StimBase {

// Program kinds (editions).
enum ProgramKind : uint8_t { KindAcquisition = 0, KindAnalysis = 1, KindPotentiostat = 2, KindChart = 3 };
// Program status values.
enum ProgramStatus : uint8_t { StatusRunning = 0, StatusWait = 1, StatusNext = 2, StatusStop = 3, StatusBreak = 4,
                               StatusQuit = 5 };

inline constexpr int32_t TraceDisplaySlots = 37;  // 0, data traces 1..32, buffers 33..36

struct TraceDisplayEntry {
  float* Samples;          // display copy of the trace's samples
  TraceRecord* Trace;      // the trace shown in this slot
  int32_t FirstPoint;      // first sample held; -1 when nothing is held
  double XLeft, XRight;
  double YBottom, YTop;
  bool LabelsDrawn;
};

struct StateRecord {
  // Limits and work memory.
  int32_t MaxSamplePoints;
  int32_t MaxStimPoints;
  Buffer::NamedBuffer ScratchHeap;
  int32_t ScratchSize;
  void* ScratchVector;
  int32_t DacsAllocated;
  // Recording.
  SeriesRecord* RecordingSeries;
  char Comment[80];
  char NextSweepLabel[80];
  char AmplifierName[32];
  TreeDefs::TreeHandle DataFile;
  int32_t ActiveAmplifier;
  // Display state.
  TraceDisplayEntry TraceDisplay[TraceDisplaySlots];
  double XCorrection;
  double Shift3DX, Shift3DY;
  double DisplayStart, DisplayEnd;
  int32_t FirstFlaggedTrace;
  // Program flags.
  bool LoginRequired;
  bool StopLoop;
  bool NoHardware;
  bool AnalysisEdition;
  bool ShowReplaySeq;
  bool Acquiring;
  bool ProtocolRunning;
  bool ExternalEvent;
  bool TuningWait;
  bool ClampActive;
  bool HardwareAccess;
  bool HardwareBlocked;
  bool MacroRunning;
  uint8_t ProgramStatus;
  uint8_t TestDovurState;
  // Amplifier and monitor values.
  double Holding;
  double HoldingSent;
  double TimerStart;
  double MonitorDue, MonitorLast, TickLast, CapTrackDelayEnd, AutoZeroDue;
  double ResistanceSum[8];
  int32_t ResistanceCount[8];
  bool ResistanceRestart[8];
  int32_t ReadChannel;
  bool MultiAmplifier;
  uint8_t RecordingMode;
  uint8_t ModeItem;
  bool CurrentSign;
  double MaxInVolts;
  double MaxOutVolts;
  double TestDovurInterval;
  double TestDovurScale;
  double TestDovurOffset;
  double PageNumber;
  double AutoZeroValue;
  int32_t AutoZeroDac;
  bool AutoZeroTracking;
  bool VinChecked;
  bool TestViverOrawn;
  bool NewYRange;
  bool OnlyMarked;
  bool MarkedIteration;
  bool ExportFull;
  double AdcValues[16];
  // Inputs 0..7 again, for the emulated four-board unit.
  double QuadroAdcValues[8];
  int32_t MaxDigitalIn;
  int32_t MaxDigitalOut;
  int16_t DigitalIn;
  int16_t SivrPanelStatus;
  int16_t ClippingFlags;
  bool HardwareOff;
  bool NoBoard;
  // User-interface, file and option flags.
  bool ActionRunning;
  bool DragCursors;
  bool CursorsFromAnalysis;
  bool MeasureCursors;
  bool ScanCursors;
  bool Printing;
  bool DrawingToClipboard;
  bool RemoteActive;
  bool GlpMode;
  bool SetupReadOnly;
  bool PoolModified, PoolReadOnly;
  bool ProtReadOnly;
  bool MethodsModified, MethodsReadOnly;
  bool SolutionsModified, SolutionsReadOnly;
  bool UserActionsDisabled;
  bool ShowAlerts;
  bool StoreData;
  bool Crn14Active;
  bool SlowAcquisition;
  bool AllowTestDac;
  bool TestDacAvailable;
  bool Sound;
  uint8_t AmplifierKind;
  bool MultiBoard;  // a multi-board amplifier unit was found at start-up
  int32_t CommSlave;
  int32_t MarkerCursor;
  int32_t FunctionKeys[32];
};

extern uint8_t ProgramKind;  // set by the main module before any initialisation
extern bool AmplOnly;
extern char ProgramName[40];
extern char TextVersion[40];
extern char SettingsFile[256];
extern char ApplHomePath[256];
extern void* FirstDialogPtr;
extern const BlowFish::KeyRecord* EncryptionKey;
extern const BlowFish::KeyRecord* SettingsKey;
extern StateRecord State;

// Sets the defaults of all globals above (see the record's comments).
void InitModule();
// Sets the program's identity and the settings file name.
void InitVersion();
void ModuleInit();

}  // namespace StimBase
