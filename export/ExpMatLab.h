// ExpMatLab: the MAT-file export (export format 2, ".mat"): one double
// matrix per exported trace ("Trace_" and the trace's target id; time or
// the X trace's samples, the samples, the stimulus with "ExportStimulus"),
// then one matrix per visible trace buffer under its trace's label (made a
// legal, unique name), and the analysis graphs of the exported series.
//
// Failures: "Opening MAT-file" with the file-system message, "illegal Tree
// level.", "Problems generating MAT-file." (a write, a walker, the analysis
// export or the close failed). Main thread only.
#pragma once

namespace ExpMatLab {

void DoExport();
void ModuleInit();

}  // namespace ExpMatLab
