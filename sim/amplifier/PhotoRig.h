// PhotoRig: the photometry light path of the simulated rig. A xenon arc
// lamp lights the entrance slit of a grating monochromator whose grating a
// galvanometer turns by the control voltage on its input; the light of the
// exit slit passes an optional calibration filter (an interference band-pass
// the operator puts into the beam) and falls on a photodiode whose
// amplifier drives an analog input.
//
// The grating (1200 lines per mm, grating period d = 833.33 nm) sits in a
// constant-deviation mount of 30 degrees between the entrance and exit
// beams, so the wavelength it passes at rotation angle theta is
// lambda = 2 d cos(15 degrees) sin(theta). The galvanometer turns it to
// theta = (1.82 + 0.0725 V) / 2 pi radians at control voltage V (0.66
// degrees per volt about a rest angle of 16.6 degrees): the device's
// calibration as it leaves the factory. Over -10 to +10 V that is 279 to
// 634 nm; 380 nm lies at about -4.45 V and 505 nm at about +2.56 V.
//
// The exit slit's band (a few nm) is narrow beside the lamp's spectrum and
// the filters' bands, so the photodiode sees the light of the selected
// wavelength. The lamp's spectral output is a broad hump, largest at
// 470 nm and falling to 1/e 250 nm either side; a calibration filter passes
// kFilterPeak of it at its centre wavelength with a band of kFilterWidth nm
// (full width at half maximum, Gaussian). The photodiode's amplifier gives
// kDetectorVolts at the lamp's maximum with no filter in the beam.
#pragma once

namespace PhotoRig {

inline constexpr double kGratingPeriod = 1e6 / 1200.0;  // nm
inline constexpr double kDeviation = 30.0;               // degrees between the beams
inline constexpr double kRestAngle = 1.82;                // x 1/(2 pi) rad
inline constexpr double kAnglePerVolt = 0.0725;           // x 1/(2 pi) rad per volt
inline constexpr double kLampPeak = 470.0;               // nm
inline constexpr double kLampWidth = 250.0;              // nm, to 1/e of the peak
inline constexpr double kFilterPeak = 0.5;               // transmission at the centre
inline constexpr double kFilterWidth = 10.0;             // nm, full width at half maximum
inline constexpr double kDetectorVolts = 5.0;            // V at the lamp's maximum

// The wavelength (nm) the monochromator passes at control voltage `volts`;
// 0 when the grating passes none.
double Wavelength(double volts);
// The photodiode amplifier's output (V) at control voltage `volts`.
double Detector(double volts);

// The operator's hand: a calibration filter of centre wavelength `nm` into
// the beam (0: the beam clear).
void PlaceFilter(double nm);
double Filter();

}  // namespace PhotoRig
