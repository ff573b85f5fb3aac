// SvScale: the constants of the Sivr90 unit in use and its calibration
// record. The constants start at their nominal values and are replaced at
// start-up by those of the amplifier descriptor read from the unit's
// EEPROM; the calibration record gets its defaults before every EEPROM
// read, so that a unit without a valid calibration runs on the defaults.
#pragma once

#include "amplifier/control/SvTypes.h"

namespace SvScale {

extern double CelShuntResistor;     // current-electrode shunt resistor, ohm
extern double IcelInputResistance;  // input resistance of the I-cel path, ohm
extern double InputResCompFactor;   // input-resistance compensation factor
extern double ClampCtrlMinGain;     // smallest clamp-controller gain
extern double CompCtrlMinGain;      // smallest compensation-controller gain
extern double ClampCtrlGainFactor;
extern double CompCtrlGainFactor;
extern double CompShuntResistor;    // compensation-electrode shunt resistor, ohm

extern SvTypes::SvAmplDescrRecord AmplDescr;
extern SvTypes::SvScaleRecord Scale;

// Nominal stimulus filter time constant (s) and its DAC8 code per index;
// any other index gives 0 s and 255.
double NominalStimFilterTau(int32_t index);
int16_t NominalStimFilterUnits(int32_t index);

// Clears the record, then gives it the nominal calibration (the I-hold
// factor from the present shunt resistor).
void SetDefaults(SvTypes::SvScaleRecord& record);
void SetDefaults();

// The constants to their nominal values, the records cleared.
void InitModule();
void ModuleInit();

}  // namespace SvScale
