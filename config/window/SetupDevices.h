// SetupDevices: the switched facilities of the Configuration window's
// Hardware pane: the serial port and its configuration, the sound device,
// the scanning probe, lock-in, spectroscopy, photometry and imaging, and
// switching photometry and imaging off again (imaging runs its link to the
// imaging application as the batch-communication sender).
#pragma once

namespace SetupDevices {

// The 2-second pause after the imaging or Pallix link was closed, so the
// partner sees the link go; tests put a recorder in its place.
extern void (*Wait)(double seconds);

// Binds the items of the Hardware pane handled here.
void FillProcs();
// On activation: "Configure Serial Port" is active only while the serial
// port is on.
void UpdateSerial();

// Photometry off (the kind becomes 0).
void DeactivatePhoto();
// Imaging off: photometry's link closed, batch communication off, after the
// pause the "Batch Communication" list enabled again; the kind becomes 0.
void DeactivateImaging();
// The same for the Pallix link.
void DeactivatePallix();
void DeactivatePhotoAndImaging();

void ModuleInit();

}  // namespace SetupDevices
