// SetupParams (stand-in): the keys of the configuration that the I/O Control
// window reads beyond those the stand-in settings record (Setup::Settings)
// holds: the serial-port mode and text, the window-switch choices and the
// monitored parameters. Stand-in until the configuration's settings record
// holds these keys; then IOControls reads them from Setup::Settings and this
// file goes.
#pragma once

#include <cstdint>

namespace SetupParams {

// One monitored parameter: where its value comes from, how it is scaled,
// its current value and whether the I/O Control window has a row for it.
struct MonitorParam {
  char Table[256];   // lookup-table name; when not empty an ADC source maps through it
  char Name[32];     // the label shown in the window
  char Unit[8];
  double Factor;     // value = volts x factor + offset for ADC sources without a table
  double Offset;
  double Value;      // the current value (the window's field points here)
  double Stored;     // the value written to and read from the settings file
  double LastShown;  // the value the window drew last
  bool Shown;        // the window has a row for it
  uint8_t Source;    // 0..15 ADC channel, 16 entered by hand, 17 none, 18.. the amplifier
};

inline constexpr uint8_t SourceByHand = 16;
inline constexpr uint8_t SourceNone = 17;

struct Record {
  uint8_t SerialOn;         // the serial port number; 0 off
  char SerialString[80];    // the text the I/O Control window sends
  uint8_t WindowSwitch[256];  // the window-switch choice of each window
  double TestTrigAmplitude;   // above 0: the test trigger bit idles low
  MonitorParam AdcTheo[16];   // keys "AdcTheo1".."AdcTheo16"
  MonitorParam IGain, CSlow, RSeries, GLeak, CellPotential, Temperature, RsValue, PipettePressure, RMSNoise,
      PipetteResistance, SealResistance, Bandwidth, LockInExtPhase;
  MonitorParam UserParam[10];  // keys "UserParam1".."UserParam10"
};

extern Record Settings;

void ModuleInit();

}  // namespace SetupParams
