// OnlineExport (stand-in): see OnlineExport.h.
#include "standins/OnlineExport.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "export/ExpASCII.h"
#include "export/ExpBase.h"
#include "export/IgorBinary.h"
#include "standins/StandinCalls.h"

namespace OnlineExport {

// Builds the text pieces that analysis exports share: column heads for ASCII files, the closing
// lines of an Igor text wave, and wave names for graphs. AppendWaveEnd composes each line in the
// shared buffer ExpBase::Work and hands it on with AddWork, so earlier contents of that buffer are
// lost. The questions of the export writers are answered from settable flags. A null function
// still gets its separator and an empty field in AddFunctionName, which keeps later columns in
// place.
void AddFunctionName(Strings::Str line, const OnlineFunctionRecord* f) {
  Strings::Concat(line, Strings::CStr(Setup::Settings.ASCIISeparator));
  char text[48] = {};
  if (f != nullptr) {
    Strings::Assign(text, Strings::CStr(f->GeneratedName));
    Strings::Concat(text, "[");
    Strings::Concat(text, Strings::CStr(f->ResultUnit));
    Strings::Concat(text, "]");
  }
  ExpASCII::ConcatNDigits(line, Strings::CStr(text), 16, true);
}

void AppendWaveEnd(const OnlineFunctionRecord* f, Strings::CStr waveName) {
  Strings::Assign(ExpBase::Work, "END");
  ExpASCII::AddWork();
  Strings::Assign(ExpBase::Work, "X SetScale d 0,0,\"");
  // Without a function the unit between the quotes stays empty and the command keeps its form.
  if (f != nullptr) Strings::Concat(ExpBase::Work, Strings::CStr(f->ResultUnit));
  Strings::Concat(ExpBase::Work, "\", ");
  Strings::Concat(ExpBase::Work, waveName);
  ExpASCII::AddWork();
  ExpASCII::AddEmptyLine();
}

void MakeGraphName(const SeriesRecord* series, int32_t graph, Strings::Str name) {
  char body[256] = {};
  IOBase::ExtractNameFromPath(Strings::CStr(ExpBase::FileName), body);
  IOBase::StripExtension(body);
  Strings::Assign(name, Strings::CStr(body));
  if (series != nullptr) {
    const void* group = Tree::GetParent(series);
    Strings::Concat(name, "_");
    // A series without a parent is numbered as group 0. With file body cell, group 2, series 3 and
    // graph 0, the name reaches the final check as cell_2_3_Online1.
    Decode::Integer(group != nullptr ? Tree::GetEntry(group) : 0, name, 0);
    Strings::Concat(name, "_");
    Decode::Integer(Tree::GetEntry(series), name, 0);
  }
  Strings::Concat(name, "_Online");
  Decode::Integer(graph + 1, name, 0);
  // Has to come last, so that the check sees the complete name with its suffix.
  IgorBinary::CheckWaveName(name);
}

bool ExportOnlineAnswer = false;
bool ParametricPlotAnswer = false;
bool ExportResult = true;

bool ExportOnline(const SeriesRecord*, int32_t) { return ExportOnlineAnswer; }

bool Export(const SeriesRecord*, int32_t level) {
  StandinCalls::Record(("OnlineExport::Export " + std::to_string(level)).c_str());
  return ExportResult;
}

bool ParametricPlotToExport() { return ParametricPlotAnswer; }
void ResetSomethingToExport() {}

}  // namespace OnlineExport
