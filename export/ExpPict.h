// ExpPict: the picture export (export format 3): what the oscilloscope
// draws, recorded as ".Pict" picture files into a new folder named after
// the export file (beside the data file).
//
// One picture per exported sweep ("<body>_<group>_<series>_<sweep>.Pict"),
// or per trace for a trace target ("<body>_<group>_<series>_<sweep>_<trace>
// .Pict"), and per series the two analysis windows when they were plotted
// ("Analysis1_<group>_<series>.Pict", "Analysis2_..."). Each picture holds
// one sweep alone (the overlay and grey-back settings are off during the
// export) and a positioning marker (a plus in the grid colour at the second
// corner of the drawing's coordinates) so that pictures can be laid over
// each other.
//
// Failures: "Creating folder" (also when the folder exists) and "Setting
// path" with the file-system message, "Illegal Tree level.", "Problems
// generating PICT files." (a picture was not written or a walker failed).
// Main thread only.
#pragma once

namespace ExpPict {

void DoExport();
void ModuleInit();

}  // namespace ExpPict
