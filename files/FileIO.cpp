// FileIO: see FileIO.h.
#include "files/FileIO.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/IOLinks.h"
#include "base/LogUtil.h"
#include "hooks/ExperimentCalls.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "files/AmplTree.h"
#include "files/Convert8to9.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "files/FileMerge.h"
#include "files/MarkerDialog.h"
#include "files/MarkerProcs.h"
#include "records/StimBase.h"
#include "hooks/RemoteLink.h"
#include "records/StimFile.h"
#include "records/ViveroFile.h"
#include "files/MarkerFile.h"
#include "hooks/OnlineCalls.h"
#include "hooks/ReplayRoute.h"
#include "base/LongMath.h"
#include "records/StimDecode.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "hooks/TraceDisplayCalls.h"
#include "hooks/LockInCalls.h"
#include "numerics/VectorReal.h"
#include "hooks/RunControl.h"
#include "program/Login.h"
#include "hooks/MenuBar.h"
#include "program/Ulmaro.h"
#include "config/Setup.h"
#include "ui/dialogs/DialogUt.h"
#include "platform/MacRoman.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace FileIO {

bool SetupIsReadOnly = false, PgfIsReadOnly = false, ProtIsReadOnly = false, OnlineIsReadOnly = false,
     SolIsReadOnly = false;

namespace {

bool initialized = false;

using Path = IOBase::PathText;

TreeHandle& Handle() { return StimBase::State.DataFile; }

// Calls f for every series of the data tree, group by group; f returns
// FALSE to end the pass through the series' group.
template <typename F>
void ForEachSeries(void* root, F f) {
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      if (!f(static_cast<SeriesRecord*>(Tree::Get(group, s)))) break;
    }
  }
}

// TRUE when a series of the data tree keeps its amplifier state in the
// amplifier tree alone (every series but an older file's).
bool StatesInAmplTree(void* root) {
  bool inTree = false;
  ForEachSeries(root, [&inTree](SeriesRecord* series) {
    inTree = inTree || series->AmplStateFlag <= 0;
    return !inTree;
  });
  return inTree;
}

// The position of the file name's extension dot in a path, -1 when none.
int32_t ExtensionDot(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return -1;
  if (slash != std::string_view::npos ? dot == slash + 1 : dot == 0) return -1;
  return static_cast<int32_t>(dot);
}

// path with its extension replaced by (or, without one, extended by) ext.
bool FileExists(Strings::CStr path) {
  int32_t length = 0;
  return IOFiles::Lookup(path, length);
}

void FileNamePart(Strings::CStr path, Strings::Str name) {
  if (IOBase::ExtractNameFromPath(path, name) < 0) Strings::Assign(name, path);
}

bool NotebookAutoStore() { return Setup::Settings.NotebookAutoStore; }

}  // namespace

// =========================================================================
// File chooser and names

bool DoSelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, uint8_t mode,
                  bool protectExisting, bool setDefaultFolder) {
  const bool isNewRequest = mode == 0 || mode == 2;
  char shown[128] = {};
  Strings::Assign(shown, Strings::CStr::Z(isNewRequest ? "Select new " : (mode <= 4 ? "Select existing " : "Select 'read-only' ")));
  Strings::Concat(shown, prompt);
  Strings::Concat(shown, ":");
  const bool hasExtension = Strings::Length(extension) > 0;
  char pattern[32] = "*";
  if (hasExtension) {
    Strings::Concat(pattern, extension);
  } else {
    Strings::Assign(pattern, "*.*");
  }
  Path proposal;
  Strings::Assign(proposal, path);
  if (hasExtension && proposal.c[0] != 0) {
    const std::string p = proposal.str();
    if (p.back() != '/') WithExtension(proposal, extension, proposal);
  }
  Path chosen;
  if (proposal.c[0] != 0) {
    (void)IOBase::ExtendFileName(proposal, chosen);  // a name too long to complete opens the chooser without a proposal
  }
  int32_t selectMode = isNewRequest ? FileSelect::kSave : FileSelect::kOpen;
  if (setDefaultFolder) selectMode |= FileSelect::kSetDefault;
  if (!FileSelect::Select(chosen, pattern, selectMode, shown)) return false;
  const bool newChecks = isNewRequest && !setDefaultFolder;
  Path name;
  FileNamePart(chosen, name);
  if (hasExtension) {
    const int32_t dot = ExtensionDot(chosen.str());
    if (dot < 0) {
      Strings::Concat(chosen, extension);
      if (newChecks && !CheckFilename(chosen)) return false;
    } else {
      const std::string own = chosen.str().substr(static_cast<size_t>(dot));
      if (!Strings::EqualCap(Strings::CStr::Of(own), extension)) {
        char message[400] = {};
        Strings::Assign(message, "The file \"");
        Strings::Concat(message, name);
        Strings::Concat(message, "\" has the wrong extension.");
        Strings::Concat(message, Alert::LF);
        Strings::Concat(message, "Enter no extension or \"");
        Strings::Concat(message, extension);
        Strings::Concat(message, "\" !");
        AlertOK(message, true);
        return false;
      }
      if (newChecks && !CheckFilename(chosen)) return false;
    }
  } else if (newChecks && !CheckFilename(chosen)) {
    return false;
  }
  // A new name that exists is replaced only when the user says so, whether
  // the extension was typed or added: the chooser itself does not ask.
  if (isNewRequest && !protectExisting && FileExists(chosen)) {
    if (!StimBase::State.ShowAlerts) return false;
    char question[300] = {};
    Strings::Assign(question, "Replace existing \"");
    Strings::Concat(question, chosen);
    Strings::Concat(question, "\" ?");
    if (Alert::Choice(question, "", "Cancel", "Replace", 2) != 3) return false;
  }
  if (protectExisting && isNewRequest && FileExists(chosen)) {
    if (StimBase::State.ShowAlerts) {
      char message[300] = {};
      Strings::Assign(message, "Existing file cannot be deleted:");
      Strings::Concat(message, Alert::LF);
      Strings::Concat(message, "\"");
      Strings::Concat(message, chosen);
      Strings::Concat(message, "\"");
      Alert::Choice(message, "", "", "OK", 3);
    }
    return false;
  }
  Strings::Assign(path, chosen);
  return true;
}

bool SelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, uint8_t mode,
                bool setDefaultFolder) {
  Path work;
  Strings::Assign(work, path);
  if (!DoSelectFile(work, prompt, extension, mode, false, setDefaultFolder)) return false;
  Strings::Assign(path, work);
  return true;
}

bool WriteChosenFile(Strings::CStr path, const std::function<bool(IOBase::ByteFile&)>& write) {
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginOutput(path, nullptr, replacement)) {
    Alert::IOError("Error opening file");
    return false;
  }
  if (IOBytes::FinishReplace(replacement, write)) return true;
  Alert::IOError("Error writing file");
  return false;
}

bool CheckFilename(Strings::CStr path) {
  const std::string full = Strings::ToStd(path);
  const size_t slash = full.find_last_of('/');
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.size() < 128) {
    char message[256] = {};
    if (!IOBase::CheckName(Strings::CStr::Of(name), message)) {
      AlertOK(message, true);
      return false;
    }
    return true;
  }
  std::string text = "Filename too long (max. 127 characters):";
  text += Alert::LF;
  text += "   \"" + name + "\"";
  text += Alert::LF;
  text += "-> \"" + name.substr(0, 127) + "\"";
  char message[600] = {};
  Strings::AssignStd(message, text);
  AlertOK(message, true);
  return false;
}

void GetFullPath(Strings::Str path) {
  Path folder;
  Path name;
  if (IOBase::ExtractPathAndName(path, folder, name) <= 0 || folder.c[0] == 0) return;
  Path remembered;
  Strings::Assign(remembered, IOBase::DefaultDir);
  if (!IOFiles::SetDirectory(folder)) return;
  Path full;
  // A completion longer than a path holds leaves the name as it was: cut,
  // two names that differ only at their ends would name one file.
  IOFiles::GetDirectory(full);
  if (Strings::Length(full) + Strings::Length(name) <= static_cast<int32_t>(sizeof full.c) - 1) {
    Strings::Concat(full, name);
    Strings::Assign(path, full);
  }
  (void)IOFiles::SetDirectory(remembered);  // back to the folder that was current before
}

bool IsHidden(Strings::CStr path, bool forDisplay) {
  // The login module has no administrators in this program, so forDisplay
  // never exempts a path.
  (void)forDisplay;
  const std::string text = Strings::ToStd(path);
  const size_t end = text.find_last_of('/');
  if (end == std::string::npos) return false;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '$' && text[i + 1] == '/') return true;
  }
  return false;
}

namespace {

// The path as the Notebook may show it: in a hidden folder only the name,
// or "HIDDEN".
std::string ShownFileName(Strings::CStr path) {
  if (!IsHidden(path, true)) return Strings::ToStd(path);
  Path name;
  FileNamePart(path, name);
  return name.c[0] != 0 ? name.str() : std::string("HIDDEN");
}

}  // namespace

void WriteFileName(Strings::CStr path) { TermIO::WriteString(Strings::CStr::Of(ShownFileName(path))); }

// =========================================================================
// Automatic names

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Digits(int32_t value, int32_t width) {
  std::string s = std::to_string(value);
  while (static_cast<int32_t>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

bool DatePattern(const std::string& pattern, const RealTime::DateTimeRecord& d, std::string& out, std::string& error) {
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'Y') {
      if (run == 4) {
        out += Digits(d.year, 4);
      } else if (run == 2) {
        out += Digits(d.year % 100, 2);
      } else {
        error = "Error of DATE string in Name Descriptor.";
        return false;
      }
    } else if (c == 'M') {
      if (run == 3) {
        out += kMonths[(d.month - 1 + 12) % 12];
      } else if (run == 2) {
        out += Digits(d.month, 2);
      } else {
        error = "Error of DATE string in Name Descriptor.";
        return false;
      }
    } else if (c == 'D') {
      if (run == 2) {
        out += Digits(d.day, 2);
      } else {
        error = "Error of DATE string in Name Descriptor.";
        return false;
      }
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return true;
}

// The counter term `digits` plus `offset`, written in as many digits as the
// term has (leading zeros kept); FALSE when the sum needs more digits or is
// negative.
bool CountOn(const std::string& digits, int32_t offset, std::string& out) {
  out = digits;
  int64_t carry = offset;
  for (size_t k = out.size(); k-- > 0 && carry != 0;) {
    const int64_t sum = (out[k] - '0') + carry;
    int64_t digit = sum % 10;
    carry = sum / 10;
    if (digit < 0) {
      digit += 10;
      carry -= 1;
    }
    out[k] = static_cast<char>('0' + digit);
  }
  return carry == 0;
}

}  // namespace

bool GetAutoName(Strings::Str name, Strings::CStr userName, Strings::CStr descriptor, int32_t counterOffset,
                 bool allowName, bool& hasCounter, bool& tooLong) {
  hasCounter = false;
  tooLong = false;
  const std::string_view desc = Strings::View(descriptor);
  const int32_t lastIndex = descriptor.cap - 1;
  std::string out;
  std::string term;
  bool termOpen = false;
  char opener = '[';
  bool digitsOnly = true;
  bool counterSeen = false;
  RealTime::DateTimeRecord now{};
  RealTime::SecondsToDateTime(RealTime::ToT1904(RealTime::GetTime()), now);
  auto fail = [&](const std::string& text) {
    Strings::AssignStd(name, text);
    return false;
  };
  for (size_t pos = 0;; ++pos) {
    if (out.size() > 127) {
      tooLong = true;
      return fail("Filename is too long (max=127).");
    }
    if (static_cast<int32_t>(pos) > lastIndex) {
      tooLong = true;
      return fail("Name descriptor is too long (max=" + std::to_string(lastIndex) + ").");
    }
    if (pos >= desc.size()) {
      if (termOpen) {
        return fail(opener == '[' ? "Closing \"]\" is missing in Name Descriptor."
                                  : "Closing \">\" is missing in Name Descriptor.");
      }
      if (out.empty()) return fail("Name is empty.");
      Strings::AssignStd(name, out);
      if (static_cast<int32_t>(out.size()) >= name.cap) {
        tooLong = true;
        return fail("Filename is too long (max=127).");
      }
      return true;
    }
    const char c = desc[pos];
    if (c == '[' || c == '<') {
      if (termOpen) return fail("Nesting of \"[\" or \"<\" not allowed in Name Descriptor.");
      termOpen = true;
      opener = c;
      term.clear();
      digitsOnly = true;
      continue;
    }
    if (c == ']' || c == '>') {
      if (!termOpen) {
        return fail(out + (c == ']' ? "\"]\" without preceding \"[\" in Name Descriptor."
                                    : "\">\" without preceding \"<\" in Name Descriptor."));
      }
      std::string value;
      if (term.rfind("DATE=", 0) == 0) {
        std::string error;
        if (!DatePattern(term.substr(5), now, value, error)) return fail(error);
      } else if (term == "DATE" || term == "DATE1") {
        value = Digits(now.day, 2) + "-" + kMonths[(now.month - 1 + 12) % 12] + "-" + Digits(now.year, 4);
      } else if (term == "DATE2") {
        value = Digits(now.year, 4) + "-" + Digits(now.month, 2) + "-" + Digits(now.day, 2);
      } else if (term == "DATE3") {
        value = Digits(now.year, 4) + Digits(now.month, 2) + Digits(now.day, 2);
      } else if (term == "DATE4") {
        value = Digits(now.year % 100, 2) + Digits(now.month, 2) + Digits(now.day, 2);
      } else if (term == "NAME" && allowName) {
        Path file;
        FileNamePart(Handle().DataFileName, file);
        value = file.str();
      } else if (term == "TIME" || term == "TIME1") {
        value = Digits(now.hour, 2) + "-" + Digits(now.minute, 2) + "-" + Digits(now.second, 2);
      } else if (term == "TIME2") {
        value = Digits(now.hour, 2) + Digits(now.minute, 2) + Digits(now.second, 2);
      } else if (term.rfind("USER", 0) == 0) {
        std::string user = Strings::ToStd(userName);
        if (user.empty()) user = "Username";
        const std::string rest = term.substr(4);
        size_t n = 127;
        if (!rest.empty() && rest.size() <= 3 && rest.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(rest) <= 127) {
          n = static_cast<size_t>(std::stoi(rest));
        }
        value = user.substr(0, n);
      } else if (!term.empty() && digitsOnly) {
        if (counterSeen) return fail("Only one counter allowed in Name Descriptor.");
        counterSeen = true;
        hasCounter = true;
        // The counter keeps every digit of its term, however many: the sum
        // is made digit by digit, so that no value is taken for another.
        if (!CountOn(term, counterOffset, value)) return fail("index overflow.");
      } else {
        return fail("unknown \"[" + term + "]\" in Name Descriptor.");
      }
      for (char& ch : value) {
        if (ch == ':' || ch == '/') ch = '-';
      }
      out += value;
      termOpen = false;
      continue;
    }
    if (termOpen) {
      term += c;
      if (c < '0' || c > '9') digitsOnly = false;
      continue;
    }
    if (c == '/' || c == ':' || c == '\\') return fail("Illegal character in Name Descriptor: '/', '\\', ':'");
    out += c;
  }
}

bool MakeAutoName(Strings::Str path, Strings::CStr folder, Strings::CStr extension, Strings::CStr descriptor,
                  bool noCheck, bool allowName) {
  const Strings::CStr user = Setup::Settings.UserName;
  for (int32_t offset = 0;; ++offset) {
    char name[256] = {};
    bool hasCounter = false;
    bool tooLong = false;
    if (!GetAutoName(name, user, descriptor, offset, allowName, hasCounter, tooLong)) {
      std::string text = "Auto-naming failed: ";
      text += Alert::LF;
      text += Alert::LF;
      text += name;
      char message[512] = {};
      Strings::AssignStd(message, text);
      AlertOK(message, true);
      Strings::Assign(path, name);
      return false;
    }
    // A path that does not fit is refused: cut, the names of two counter
    // values would be one file.
    const std::string whole = Strings::ToStd(folder) + name + Strings::ToStd(extension);
    if (whole.size() > static_cast<size_t>(IOBase::PathCapacity - 1)) {
      AlertOK("Auto-naming failed: path too long.", true);
      return false;
    }
    Path candidate;
    Strings::AssignStd(candidate, whole);
    if (noCheck || !FileExists(candidate)) {
      Strings::Assign(path, candidate);
      return true;
    }
    if (!hasCounter) {
      AlertOK("Auto-naming failed: file already exists.", true);
      return false;
    }
  }
}

bool DoAutoName(Strings::Str path) {
  Path folder;
  IOBase::ExtractPath(Setup::Settings.DataFile, folder);
  return MakeAutoName(path, folder, FileExtension::Dat, Setup::Settings.NameDescr, false, false);
}

// =========================================================================
// Opening

bool FileAccessFree() {
  const StimBase::StateRecord& s = StimBase::State;
  return (!s.Acquiring && !s.ActionRunning) || s.ProgramStatus > 4;
}

bool FileAccessAllowed() {
  if (FileAccessFree()) return true;
  TermIO::WriteAlertLine("Cannot access files: still acquiring or busy... ");
  return false;
}

bool Storing() {
  const TreeHandle& h = Handle();
  return StimBase::State.StoreData && h.DataFileRec.isOpen && h.Writable;
}

bool ViveroTreeIsEmpty() {
  const TreeHandle& h = Handle();
  const int32_t groups = Tree::Entries(h.ViveroRoot);
  if (groups == 0) return true;
  if (groups > 1) return false;
  void* group = Tree::Get(h.ViveroRoot, 1);
  const int32_t series = Tree::Entries(group);
  if (series == 0) return true;
  return series == 1 && !Tree::GetStore(Tree::Get(group, 1));
}

void AlertOK(Strings::CStr text, bool asChoice) {
  // The Notebook line gives the alert's lines as one line of text: a line
  // break there would show as a box.
  std::string line = Strings::ToStd(text);
  for (size_t at = line.find(Alert::LF[0]); at != std::string::npos; at = line.find(Alert::LF[0], at)) {
    line[at] = ' ';
  }
  TermIO::WriteAlertLine(Strings::CStr::Of(line));
  if (!StimBase::State.ShowAlerts) return;
  if (asChoice) {
    Alert::Choice(text, "", "", "OK", 3);
  } else {
    Alert::OK(text);
  }
}

bool GetFilename(bool interactive, uint8_t mode, Strings::Str path, bool& isNew, bool& modify) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("File cannot be opened while acquiring! ");
    return false;
  }
  const Setup::SettingsRecord& cfg = Setup::Settings;
  if (mode == 3 || mode == 4) {
    if (StimBase::State.GlpMode) {
      Alert::OK("GLP mode: Files cannot be opened in modify mode.");
      return false;
    }
    isNew = false;
    modify = true;
  } else if (mode == 2) {
    isNew = true;
    modify = true;
  } else {
    isNew = false;
    modify = false;
  }
  Strings::Assign(path, cfg.DataFile);
  if (interactive) {
    if (mode == 2 && cfg.AutoName && cfg.NameDescr[0] != 0) {
      if (!DoAutoName(path)) return false;
    } else if (!DoSelectFile(path, "data file", FileExtension::Dat, mode, StimBase::State.GlpMode, false)) {
      return false;
    }
  }
  if (isNew) {
    Path pgf;
    WithExtension(path, FileExtension::Pgf, pgf);
    if (cfg.PgfFile[0] != 0 && Strings::EqualCap(pgf, cfg.PgfFile)) {
      Alert::Beep();
      Alert::OK("This name is used by the current PGF file!");
      return false;
    }
    if (FileExists(pgf)) {
      Alert::Beep();
      Alert::OK("There is already a PGF file with that name!");
      return false;
    }
  }
  return true;
}

bool CreateTrees() {
  TreeHandle& h = Handle();
  // The data file and its state stay as they are; only the trees are renewed.
  const IOBase::ByteFile dataFile = h.DataFileRec;
  const IOBase::ByteFile tempFile = h.TempFileRec;
  Path dataFileName, experimentName, tempFileName;
  Strings::Assign(dataFileName, h.DataFileName);
  Strings::Assign(experimentName, h.ExperimentName);
  Strings::Assign(tempFileName, h.TempFileName);
  const uint8_t fileKind = h.FileKind;
  const bool writable = h.Writable;
  const bool nativeOrder = h.NativeOrder;
  const bool converted = h.Converted;
  const int32_t writePos = h.WritePos;
  h.DataFileRec = IOBase::ByteFile{};
  h.TempFileRec = IOBase::ByteFile{};
  TreeTools::DeleteTrees(h);
  h.DataFileRec = dataFile;
  h.TempFileRec = tempFile;
  Strings::Assign(h.DataFileName, dataFileName);
  Strings::Assign(h.ExperimentName, experimentName);
  Strings::Assign(h.TempFileName, tempFileName);
  h.FileKind = fileKind;
  h.Writable = writable;
  h.NativeOrder = nativeOrder;
  h.Converted = converted;
  h.WritePos = writePos;
  if (!TreeTools::CreateTrees(h)) {
    AlertOK("Fatal error: \"Trees\" could not be created!", false);
    return false;
  }
  return true;
}

namespace {
// TRUE when the data tree file (".pul") lies beside the data file.
bool HasTreeFile(Strings::CStr dataPath) {
  Path pul;
  WithExtension(dataPath, FileExtension::Pul, pul);
  return FileExists(pul);
}

// The refusal of the older program's version-8 file set.
void AlertOldFileSet() {
  std::string text = "The old Bravik data file format is no longer supported ";
  text += Alert::LF;
  text += Alert::LF;
  text += "Please try to open this file either with Bravik or with an older Torvane version !";
  char message[400] = {};
  Strings::AssignStd(message, text);
  AlertOK(message, true);
}

// Whether the data file is the raw-data file of a version-8 set: a stimulus
// tree file of version 8 beside it.
bool IsVersion8Set(Strings::CStr path) {
  Path pgf;
  WithExtension(path, FileExtension::Pgf, pgf);
  return FileExists(pgf) && ReadVersion(pgf, true) == 8;
}

}  // namespace

bool OpenDataFile(Strings::Str path, DataFileHeader& header, bool isNew, bool modify) {
  TreeHandle& h = Handle();
  h.Converted = false;
  WithExtension(path, FileExtension::Dat, path);
  auto couldNotOpen = [&]() {
    std::string text = "File could not be opened: \"" + Strings::ToStd(path) + "\".";
    char message[400] = {};
    Strings::AssignStd(message, text);
    Alert::IOError(message);
    return false;
  };
  if (isNew) {
    if (!IOBytes::Open(path, nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate |
                           IOBase::OpenShared,
                       h.DataFileRec)) {
      return couldNotOpen();
    }
    DeleteAllTreeFiles(path);
    std::memset(&header, 0, sizeof header);
    if (!DataFile::WriteHeader(header, h.DataFileRec, true, false)) {
      DataFile::IOError("Cannot write to data file", true);
      (void)IOBytes::Close(h.DataFileRec);  // the failure is reported above; the close only frees the handle
      return false;
    }
  } else if (modify) {
    if (!IOBytes::Open(path, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.DataFileRec)) {
      Alert::IOError("Error opening file (read-write)");
      return false;
    }
  } else if (!IOBytes::Open(path, nullptr, IOBase::OpenRead | IOBase::OpenShared, h.DataFileRec) &&
             !IOBytes::Open(path, nullptr, IOBase::OpenRead, h.DataFileRec)) {
    return couldNotOpen();
  }
  int32_t existing = 0;
  if (!isNew && modify && IOBytes::GetLength(h.DataFileRec, existing) && existing < DataFile::HeaderSize &&
      !HasTreeFile(path)) {
    // Shorter than a header and no data tree beside it: the file was being
    // created when the program ended. It gets the empty header a new file
    // gets, and opens as an experiment without sweeps.
    std::memset(&header, 0, sizeof header);
    if (!DataFile::WriteHeader(header, h.DataFileRec, true, false)) {
      DataFile::IOError("Cannot write to data file", true);
      (void)IOBytes::Close(h.DataFileRec);  // the failure is reported above; the close only frees the handle
      return false;
    }
    TermIO::WriteAlertLine("The data file had no header: it was given an empty one.");
  } else if (!isNew && !DataFile::ReadHeader(header, h.DataFileRec, modify, true)) {
    int32_t length = 0;
    // A file too short for a header may still be an old headerless one.
    if (!IOBytes::GetLength(h.DataFileRec, length) || length >= DataFile::HeaderSize) {
      (void)IOBytes::Close(h.DataFileRec);  // the file is not taken: nothing was written to it
      return false;
    }
  }
  h.FileKind = DataFile::GetFileKind(Strings::CStr::Of(std::string(header.Signature, strnlen(header.Signature, 8))));
  if (!isNew && modify && h.FileKind < 2) {
    // A header would overwrite the first samples of an older raw-data
    // layout: such files are read only. A version-8 set is not opened at
    // all, read only neither: it gets the refusal that says so.
    if (IsVersion8Set(path)) {
      AlertOldFileSet();
    } else {
      AlertOK("This data file can only be opened read-only.", false);
    }
    (void)IOBytes::Close(h.DataFileRec);  // the file is not taken: nothing was written to it
    return false;
  }
  h.Writable = modify;
  h.WritePos = 0;
  Strings::Assign(h.DataFileName, path);
  Path name;
  FileNamePart(path, name);
  IOBase::StripExtension(name);
  Strings::Assign(h.ExperimentName, name);
  if (IsHidden(path, false)) {
    // A hidden folder is not remembered: the configuration keeps only the
    // folder of the previous data file.
    Path folder;
    if (IOBase::ExtractPath(Setup::Settings.DataFile, folder) >= 0) Strings::Assign(Setup::Settings.DataFile, folder);
  } else {
    Strings::Assign(Setup::Settings.DataFile, path);
  }
  const char* line = "Existing File opened read-only: ";
  if (isNew) {
    line = "New file opened read-write: ";
  } else if (modify && header.FormatWord >= DataFile::FormatWord) {
    line = "Existing file opened read-write: ";
  } else if (modify) {
    if (!BackupFile()) {
      TermIO::WriteLine("No backup file for conversion could be created !");
      (void)IOBytes::Close(h.DataFileRec);  // the file is not taken: nothing was written to it
      return false;
    }
    h.Converted = true;
    line = "Existing file converted and opened read-write: ";
  }
  TermIO::WriteLine(Strings::CStr::Z(line));
  TermIO::WriteString("  \"");
  WriteFileName(path);
  TermIO::WriteString("\". ");
  TermIO::WriteLn();
  return true;
}

namespace {

// Where a member is read from: the bundle slot, the separate file beside
// the data file, or nowhere.
enum class Source { None, Bundle, Separate };

Source SeparateIfExists(Strings::CStr path, Strings::CStr extension) {
  Path file;
  WithExtension(path, extension, file);
  return FileExists(file) ? Source::Separate : Source::None;
}

// Replaces the tree's default root by the member read from the source; the
// load code (0 when nothing was read).
int32_t LoadMember(Strings::CStr path, Strings::CStr extension, Tree::TreeDescriptor* tree, void*& root,
                   const DataFileHeader& header, int32_t slot, Source source) {
  root = tree == nullptr ? nullptr : Tree::GetRoot(tree);
  if (source == Source::None || tree == nullptr) return 0;
  Tree::Delete(tree, root);
  int32_t levels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  const std::span<int32_t> span(sizes, static_cast<size_t>(tree->Levels));
  if (source == Source::Bundle) {
    return TreeFiles::LoadFromBundle(Handle().DataFileRec, header.BundleItems[slot].Start, tree, levels, span, root);
  }
  Path file;
  WithExtension(path, extension, file);
  return TreeFiles::Load(file, nullptr, tree, levels, span, root);
}

// Reports a tree of the experiment that could not be read: which tree and
// the tree layer's text (as merging another file reports it).
bool ReadFailed(const char* tree) {
  std::string text = std::string("Error reading ") + tree + " Tree: ";
  text += Strings::View(Tree::Error);
  char line[400] = {};
  Strings::AssignStd(line, text);
  AlertOK(line, false);
  return false;
}


// A tree that came without a root gets its owner's default root.
void* EnsureRoot(Tree::TreeDescriptor* tree, void* root, void (*fill)(void*)) {
  if (root != nullptr || tree == nullptr) return root;
  root = Tree::Create(tree, nullptr);
  if (root != nullptr && fill != nullptr) fill(root);
  return root;
}

// A number of sample points as the sample-limit question writes it.
std::string PointsText(int64_t points, bool required) {
  if (points < 100000) return std::to_string(points) + " ";
  return std::to_string(required ? (points + 1000) / 1000 : points / 1000) + " k";
}

// FALSE only for a nil root, which the tree never hands to a record's initialiser
void DefaultOnlineRoot(void* root) { (void)ExperimentCalls::OnlineFillDefaultRoot(root); }

}  // namespace

bool CheckMaxPoints() {
  TreeHandle& h = Handle();
  int64_t required = 0;
  for (int32_t i = 1; i <= Tree::Entries(h.StimRoot); ++i) {
    auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, i));
    for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, c));
      if (channel->AdcKind < 1 || channel->AdcKind > 3) continue;
      if (StimDecode::GetChannelDASource(channel, stimulation) == nullptr) {
        TermIO::WriteAlertLine("CheckMaxPoints - linked channel not found.");
        continue;
      }
      // A channel without a sampling interval or compression tells nothing.
      if (stimulation->SampleInterval <= 0 || channel->CompressionFactor < 1) {
        TermIO::WriteAlertLine("CheckMaxPoints - channel without sample interval or compression skipped.");
        continue;
      }
      const double points =
          StimDecode::PageWidth(stimulation) / stimulation->SampleInterval / channel->CompressionFactor;
      required = std::max<int64_t>(required, LongMath::ToInt32Sat(std::round(points)));
    }
  }
  const int64_t present = StimBase::State.MaxSamplePoints;
  if (present >= required) return true;
  const std::string text = std::string("Too many sample points:") + Alert::LF + "   present max: " + Alert::TAB +
                           PointsText(present, false) + "samples" + Alert::LF + "   requiring: " + Alert::TAB +
                           PointsText(required, true) + "samples" + Alert::LF +
                           "E.g., data cannot be displayed completely in the screen " +
                           "and no analysis will be performed on data beyond " + PointsText(present, false) +
                           "samples.";
  return Alert::Choice(Strings::CStr::Of(text), "My risk", "", "Don't load", 3) == 1;
}

bool ConvertAmpStates() {
  TreeHandle& h = Handle();
  if (h.ViveroRoot == nullptr || h.AmplTree == nullptr) return false;
  if (h.AmplRoot == nullptr) {
    h.AmplRoot = Tree::Create(h.AmplTree, nullptr);
    if (h.AmplRoot == nullptr) return false;
    AmplTree::FillDefaultRoot(h.AmplRoot);
  }
  bool ok = true;
  ForEachSeries(h.ViveroRoot, [&ok](SeriesRecord* series) { return ok = MoveAmpState(series, series->SeriesCount); });
  return ok;
}

bool MoveAmpState(SeriesRecord* series, int32_t number) {
  TreeHandle& h = Handle();
  if (h.AmplTree == nullptr || h.AmplRoot == nullptr) return false;
  auto* node = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(h.AmplTree, h.AmplRoot));
  // The state stored in the series record moves into the tree; the series
  // record keeps no copy of it.
  if (node == nullptr || !ExperimentCalls::AmplifierMoveStates(series, node)) return false;
  node->SeriesNumber = number;
  series->AmplStateFlag = 0;
  series->AmplStateSeries = number;
  for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
    void* sweep = Tree::Get(series, w);
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      ExperimentCalls::AmplifierMapTrace(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
    }
  }
  return true;
}

bool BackupFile() {
  Path backup;
  WithExtension(Handle().DataFileName, ".bak", backup);
  int32_t length = 0;
  if (IOFiles::Lookup(backup, length) && length > 0) return true;
  return IOFiles::Copy(Handle().DataFileName, backup);
}

namespace {

// A bundle item that names a member where no member can lie (in the header,
// or with a negative length) is a damaged item table: the member is refused
// with its read message, never taken as an empty one (storing the experiment
// would then lose what the bundle holds). A member behind the file's end is
// refused by its loader.
bool BundleItemsInPlace(const DataFileHeader& header) {
  struct Member {
    int32_t slot;
    const char* name;
  };
  const Member members[] = {{DataFile::SlotPul, "Vivero Tree"},  {DataFile::SlotPgf, "Stim Tree"},
                            {DataFile::SlotAmp, "Amplifier Tree"}, {DataFile::SlotSol, "Solution Tree"},
                            {DataFile::SlotTxt, "Notebook"},       {DataFile::SlotMrk, "Marker Tree"},
                            {DataFile::SlotMth, "Methods"},        {DataFile::SlotOnl, "Analysis-Plot Tree"}};
  const int32_t items = std::clamp(header.Items, 0, DataFile::ItemSlots);
  for (const Member& m : members) {
    if (m.slot >= items) continue;
    const BundleItem& item = header.BundleItems[m.slot];
    const bool inPlace = item.Length == 0 || (item.Length > 0 && item.Start >= DataFile::HeaderSize);
    if (inPlace) continue;
    std::string text = std::string("Error reading ") + m.name + ": the bundle's item table is damaged.";
    char message[300] = {};
    Strings::AssignStd(message, text);
    AlertOK(message, false);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The members beside the experiment's trees of sweeps and stimuli: the
// analysis plots, the markers, the method store and the Notebook.
bool OpenOtherMembers(Strings::CStr path, const DataFileHeader& header, bool isBundle) {
  TreeHandle& h = Handle();
  const int32_t items = header.Items;
  auto slotOr = [&](bool inBundle, const char* extension) {
    if (isBundle && inBundle) return Source::Bundle;
    return SeparateIfExists(path, Strings::CStr::Z(extension));
  };
  void* root = nullptr;
  // Analysis plots: from the bundle's slot when its header lists 10 items,
  // else from the separate file (a "DAT1" header lists none, yet its
  // experiment keeps them beside the data file when it is not bundled).
  if (h.OnlinePlotTree != nullptr) {
    const Source onl = slotOr(items >= DataFile::ItemSlots && header.BundleItems[DataFile::SlotOnl].Length >= 1,
                              FileExtension::Onl);
    if (LoadMember(path, FileExtension::Onl, h.OnlinePlotTree, root, header, DataFile::SlotOnl, onl) != 0) {
      h.OnlinePlotRoot = nullptr;
      return ReadFailed("Analysis-Plot");
    }
    h.OnlinePlotRoot = EnsureRoot(h.OnlinePlotTree, root, DefaultOnlineRoot);
    if (onl != Source::None) ReportLoadResult(ExperimentCalls::OnlineLoadResult(), FileExtension::Onl);
  }
  // Markers: a bundle of fewer than 8 items has none.
  if (h.MarkerTree != nullptr) {
    const Source mrk = isBundle ? (items > DataFile::SlotMrk ? Source::Bundle : Source::None)
                                : SeparateIfExists(path, FileExtension::Mrk);
    if (LoadMember(path, FileExtension::Mrk, h.MarkerTree, root, header, DataFile::SlotMrk, mrk) != 0) {
      h.MarkerRoot = nullptr;
      return ReadFailed("Marker");
    }
    h.MarkerRoot = EnsureRoot(h.MarkerTree, root, MarkerProcs::FillDefaultRoot);
    if (mrk != Source::None) ReportLoadResult(MarkerFile::LoadResult, FileExtension::Mrk);
  }
  {
    char message[256] = {};
    if (!ExperimentCalls::MethodLoadFromFile(h.Methods, path, h.DataFileRec, &header, isBundle, message)) {
      AlertOK(message, false);
      return false;
    }
  }
  DoLoadNotebook(path, header);
  return true;
}

// A series is stored when its method text's append was refused (the text
// is a note on a sweep whose samples, stimulus and amplifier state are all
// in their files); a program that ended then leaves the method file
// without that text. Such a series has no method text: kept, its index
// would be given to the next series' text, which it would then show.
void DropMissingMethodTexts() {
  TreeHandle& h = Handle();
  if (h.Methods == nullptr || h.ViveroRoot == nullptr) return;
  const int32_t entries = ExperimentCalls::MethodGetEntries(h.Methods);
  int32_t dropped = 0;
  std::string first;
  for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
    void* group = Tree::Get(h.ViveroRoot, g);
    for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, n));
      if (series->MethodTag <= entries) continue;
      series->MethodTag = 0;
      if (++dropped == 1) first = "series " + std::to_string(n) + " of group " + std::to_string(g);
    }
  }
  // One line, however many series a method file that is gone leaves.
  if (dropped == 0) return;
  const std::string line =
      dropped == 1 ? "Methods: " + first + " has no method text: the method file does not hold it."
                   : "Methods: " + std::to_string(dropped) + " series, the first " + first +
                         ", have no method text: the method file does not hold their texts.";
  TermIO::WriteAlertLine(Strings::CStr::Of(line));
}

}  // namespace

bool OpenTreeFiles(Strings::CStr path, const DataFileHeader& header, bool modify, bool isBundle, bool isOld) {
  TreeHandle& h = Handle();
  if (isOld) return false;
  if (isBundle && !BundleItemsInPlace(header)) return false;
  if (!CreateTrees()) return false;
  const int32_t items = header.Items;
  auto slotOr = [&](bool inBundle, const char* extension) {
    if (isBundle && inBundle) return Source::Bundle;
    return SeparateIfExists(path, Strings::CStr::Z(extension));
  };
  void* root = nullptr;
  // Data and stimulus trees: never optional.
  const Source pul = isBundle && items > DataFile::SlotPul ? Source::Bundle : Source::Separate;
  if (LoadMember(path, FileExtension::Pul, h.ViveroTree, root, header, DataFile::SlotPul, pul) != 0 ||
      root == nullptr) {
    h.ViveroRoot = nullptr;
    return ReadFailed("Vivero");
  }
  h.ViveroRoot = static_cast<ViveroRootRecord*>(root);
  ReportLoadResult(ViveroFile::LoadResult, FileExtension::Pul);
  const Source pgf = isBundle && items > DataFile::SlotPgf ? Source::Bundle : Source::Separate;
  if (LoadMember(path, FileExtension::Pgf, h.StimTree, root, header, DataFile::SlotPgf, pgf) != 0 ||
      root == nullptr) {
    h.StimRoot = nullptr;
    return ReadFailed("Stim");
  }
  h.StimRoot = static_cast<StimRootRecord*>(root);
  ExperimentCalls::ComputeFixed(h.StimRoot);
  ReportLoadResult(StimFile::LoadResult, FileExtension::Pgf);
  if (!CheckMaxPoints()) return false;

  // Amplifier states: rebuilt from the data tree when the file has none.
  // Only the series of older files hold their own states; a series recorded
  // since keeps its state in the amplifier tree alone. An amplifier tree
  // that is there but cannot be read is then a read error: rebuilt, those
  // series would get empty states that pass for recorded ones, and storing
  // them would replace the file that holds the real ones.
  if (h.AmplTree != nullptr) {
    const Source amp = slotOr(items >= 4 && header.BundleItems[DataFile::SlotAmp].Length >= 1, FileExtension::Amp);
    const bool loaded = amp != Source::None &&
                        LoadMember(path, FileExtension::Amp, h.AmplTree, root, header, DataFile::SlotAmp, amp) == 0 &&
                        root != nullptr;
    if (loaded) {
      h.AmplRoot = root;
      AmplTree::TreeLoadResult();
    } else if (amp != Source::None && StatesInAmplTree(h.ViveroRoot)) {
      h.AmplRoot = nullptr;
      return ReadFailed("Amplifier");
    } else {
      if (amp != Source::None) Tree::Delete(h.AmplTree, root);
      h.AmplRoot = nullptr;
      if (amp == Source::None) {
        void* fresh = Tree::GetRoot(h.AmplTree);
        Tree::Delete(h.AmplTree, fresh);
      }
      if (!ConvertAmpStates()) return ReadFailed("Amplifier");
    }
  }
  // Solutions: a bundle of 4 items or fewer keeps them in a separate file.
  if (h.SolTree != nullptr) {
    Source sol = Source::None;
    if (isBundle && items > DataFile::SlotSol) {
      if (header.BundleItems[DataFile::SlotSol].Length > 0) sol = Source::Bundle;
    } else {
      sol = SeparateIfExists(path, FileExtension::Sol);
    }
    if (sol == Source::None) {
      if (modify && Setup::Settings.SolBaseOn) {
        AlertOK("Error - This file has no solution file, yet one is require, when \"Solution Base\" is active.",
                false);
        return false;
      }
      Tree::Shutdown(h.SolTree);
      h.SolRoot = nullptr;
    } else {
      if (LoadMember(path, FileExtension::Sol, h.SolTree, root, header, DataFile::SlotSol, sol) != 0) {
        h.SolRoot = nullptr;
        return ReadFailed("Solution");
      }
      h.SolRoot = EnsureRoot(h.SolTree, root, ExperimentCalls::DefaultSolRoot);
      ExperimentCalls::SolTreeLoadResult();
    }
  }
  h.Root = h.ViveroRoot;
  h.Group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
  if (!OpenOtherMembers(path, header, isBundle)) return false;
  DropMissingMethodTexts();
  // The analysis edition's add-on keeps its own file beside the data file.
  if (StimBase::State.AnalysisEdition) {
    Path analysis;
    WithExtension(path, FileExtension::Ana, analysis);
    if (!Ulmaro::OpenAnalFile(analysis)) return false;
  }
  FixTraceSolutions();
  FixViveroHolding();
  FixTraceKind();
  return true;
}

void ResetTreeWindow() {
  TreeHandle& h = Handle();
  h.SelectAnchor = h.ViveroRoot;
  h.Target = h.ViveroRoot;
  h.TargetLevel = 0;
  UpdateMenu();
}

int32_t ReadVersion(Strings::CStr path, bool check16) {
  int32_t levels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  bool swapped = false;
  uint8_t first[4] = {};
  int32_t length = 4;
  const int32_t code = TreeFiles::LoadInfo(path, nullptr, levels, sizes, swapped, first, length);
  if (code != 0 || length < 4) {
    char line[400] = {};
    Strings::Assign(line, "## ");
    Strings::Concat(line, Tree::Error);
    Strings::Concat(line, ": \"");
    Strings::Concat(line, path);
    Strings::Concat(line, "\". ## ");
    TermIO::WriteAlertLine(line);
    if (StimBase::State.ShowAlerts) {
      Path name;
      FileNamePart(path, name);
      char text[400] = {};
      Strings::Assign(text, "Error opening \"");
      Strings::Concat(text, name);
      Strings::Concat(text, "\": ");
      Strings::Concat(text, Tree::Error);
      Alert::OK(text);
    }
    return -1;
  }
  int32_t word = 0;
  std::memcpy(&word, first, 4);
  if (swapped) word = Bytes::SwappedInt32(word);
  if (check16 && (word < 0 || word > 32766)) {
    int16_t half = 0;
    std::memcpy(&half, first, 2);
    if (swapped) half = Bytes::SwappedInt16(half);
    if (half >= 0 && half <= 32766) return half;
    std::memcpy(&word, first, 4);
  }
  // A negative stored version is returned as it is: the callers refuse a
  // negative version (as they refuse an unreadable file), never take it for
  // another one.
  return word;
}

bool CheckTreeVersions(Strings::Str path, bool& isOld, bool modify) {
  isOld = false;
  if (modify && ExperimentCalls::AmplifierUseStateTree()) {
    WithExtension(path, FileExtension::Amp, path);
    if (FileExists(path) && ReadVersion(path, false) != 1000) return false;
  }
  WithExtension(path, FileExtension::Pgf, path);
  const int32_t v = ReadVersion(path, true);
  if (v < 0) return false;
  // Another version is asked about (version 8 is taken as old at once).
  if (v != 1000 && v != 9) {
    isOld = Convert8to9::IsOldPgfVersion(v, "Stim", !modify);
    if (!isOld) return false;
  }
  WithExtension(path, FileExtension::Pul, path);
  const int32_t w = ReadVersion(path, true);
  if (w < 0) return false;
  if (w == 1000) {
    if (v == 1000) return true;
    Alert::OK("\"pul\"-file and \"pgf\"-file have different versions!");
    return false;
  }
  if (w == 9) return true;
  isOld = Convert8to9::IsOldPulVersion(w, "Vivero", !modify);
  return isOld;
}

bool DoOpenFiles(Strings::CStr path, bool isNew, bool modify, bool analysisFlag) {
  TreeHandle& h = Handle();
  CloseFiles(true);
  // The experiment open before could not be stored and stays open: no
  // other is opened in its place.
  if (h.DataFileRec.isOpen) return false;
  auto fail = [&]() {
    CloseFiles(false);
    return false;
  };
  Path work;
  Strings::Assign(work, path);
  if (isNew && !CreateTrees()) return fail();
  DataFileHeader header{};
  if (!OpenDataFile(work, header, isNew, modify)) return fail();
  // A "DAT1" file without its data tree file: the program ended before the
  // trees reached the disk (a crash in the first series, or while the file
  // was created). It opens with empty trees; its raw data stay as they are.
  const bool withoutTrees = !isNew && h.FileKind == 2 && !HasTreeFile(work);
  if (withoutTrees) {
    if (!CreateTrees()) return fail();
    TermIO::WriteAlertLine(
        "The experiment's tree files are missing: it was opened with an empty data tree.");
    // The members that did reach the disk (the Notebook, the markers, the
    // analysis plots, the methods) are the experiment's still: storing it
    // must not write the empty ones over them.
    if (!OpenOtherMembers(work, header, false)) return fail();
  }
  // Where the raw data in use ended when the file was opened: a bundle's raw
  // data slot, else the file's end.
  int32_t rawEnd = 0;
  if (modify && !isNew && h.FileKind == 3) {
    const int64_t end = static_cast<int64_t>(header.BundleItems[DataFile::SlotDat].Start) +
                        header.BundleItems[DataFile::SlotDat].Length;
    if (header.BundleItems[DataFile::SlotDat].Start >= 0 && end >= DataFile::HeaderSize) {
      rawEnd = static_cast<int32_t>(std::min<int64_t>(end, std::numeric_limits<int32_t>::max()));
    }
  } else if (modify && !isNew && h.FileKind == 2) {
    if (!IOBytes::GetLength(h.DataFileRec, rawEnd)) {
      Alert::IOError("Error getting filelength");
      return fail();
    }
  }
  if (!isNew && !withoutTrees) {
    bool isOld = false;
    if (h.FileKind != 3) {
      Path probe;
      Strings::Assign(probe, work);
      if (!CheckTreeVersions(probe, isOld, modify)) return fail();
      if (isOld) {
        AlertOldFileSet();
        return fail();
      }
    }
    if (!OpenTreeFiles(work, header, modify, h.FileKind == 3, isOld)) return fail();
    if (modify && h.FileKind == 3) {
      const bool withAmp = h.AmplTree != nullptr;
      const bool ampItem = header.Items >= 4 && header.BundleItems[DataFile::SlotAmp].Length > 0;
      const bool wanted = withAmp ? ampItem : !ampItem;
      const char* cannot = "Cannot open with write permission: ";
      // Solutions the program keeps no tree for would be lost when the
      // bundle is taken apart: refused as when "Solution Base" is off.
      if (header.Items >= 5 && header.BundleItems[DataFile::SlotSol].Length > 0 &&
          (h.SolTree == nullptr || !Setup::Settings.SolBaseOn)) {
        std::string text = std::string(cannot) + Alert::LF + "   file contains a solution file and \"Solution Base\" is off !";
        char message[300] = {};
        Strings::AssignStd(message, text);
        AlertOK(message, true);
        return fail();
      }
      if (header.Items >= 6 && header.BundleItems[DataFile::SlotTxt].Length > 0 && !NotebookAutoStore()) {
        std::string text =
            std::string(cannot) + Alert::LF + "   file contains a notebook file and \"NotebookAutoStore\" is off !";
        char message[300] = {};
        Strings::AssignStd(message, text);
        AlertOK(message, true);
        return fail();
      }
      if (!wanted) {
        // Left a bundle, the next sweep would be written over its members.
        std::string text = std::string("Cannot append to this file: ") + Alert::LF +
                           (withAmp ? "   it does NOT contain the required amplifier records !"
                                    : "   it originates from an QOR/N !");
        char message[300] = {};
        Strings::AssignStd(message, text);
        AlertOK(message, false);
        return fail();
      }
      {
        // The raw data end where the bundle's members begin; the header's
        // place and length must lie inside the file.
        const int64_t end = static_cast<int64_t>(header.BundleItems[DataFile::SlotDat].Start) +
                            header.BundleItems[DataFile::SlotDat].Length;
        int32_t fileLength = 0;
        const bool inside = header.BundleItems[DataFile::SlotDat].Start >= 0 &&
                            header.BundleItems[DataFile::SlotDat].Length >= 0 &&
                            IOBytes::GetLength(h.DataFileRec, fileLength) && end <= fileLength;
        if (inside) h.WritePos = static_cast<int32_t>(end);
        if (!inside || !DoStoreTreeFiles(false) || h.FileKind != 2) {
          std::string text = std::string(cannot) + Alert::LF + "   could not un-bundle the bundle file!";
          char message[300] = {};
          Strings::AssignStd(message, text);
          AlertOK(message, true);
          return fail();
        }
      }
    }
    if (modify) {
      const bool withAmp = ExperimentCalls::AmplifierUseStateTree();
      if (withAmp && h.AmplTree == nullptr) {
        std::string text = std::string("Cannot append to this file: ") + Alert::LF +
                           "   it does NOT contain the required amplifier records !";
        char message[300] = {};
        Strings::AssignStd(message, text);
        AlertOK(message, false);
        return fail();
      }
    }
  }
  DataFile::ResetCurrWritePos();
  int32_t length = 0;
  if (!IOBytes::GetLength(h.DataFileRec, length)) {
    Alert::IOError("Error getting filelength");
    return fail();
  }
  if (length < h.WritePos) {
    Alert::OK("Open data file failed: write pointer points beyond file end!");
    return fail();
  }
  // Samples behind the last sweep the trees describe are sweeps whose tree
  // records never reached the disk: they are kept, and new sweeps go behind
  // them.
  rawEnd = std::min(rawEnd, length);
  if (rawEnd > h.WritePos) {
    const int32_t kept = rawEnd - h.WritePos;
    DataFile::KeepBytesUpTo(rawEnd);
    DataFile::ResetCurrWritePos();
    TermIO::WriteAlertLine(Strings::CStr::Of(
        std::to_string(kept) + " bytes behind the sweeps that the trees describe are kept; " +
        "new sweeps are stored behind them."));
  }
  ComputeYrange();
  if (h.Writable) {
    FlushDataFile();
    StimBase::State.StoreData = true;
    h.NativeOrder = DataFile::IsNative();
  } else {
    h.NativeOrder = true;
  }
  h.AnalysisFile = StimBase::State.AnalysisEdition && analysisFlag;
  ResetTreeWindow();
  ReplayRoute::FileOpenedOrMerged();
  ReplayRoute::FileOpened();
  Login::DataFileOpened();
  RemoteLink::DataFileOpened(isNew, modify);
  // The data file's analysis copy may become the analysis in use.
  OnlineCalls::ResetOnlineControl();
  return true;
}

bool OpenFiles(bool skipAccessCheck, bool interactive, uint8_t mode, bool analysisFlag) {
  LogUtil::WriteToLog("FileIO.OpenFiles");
  if (!skipAccessCheck && !FileAccessAllowed()) {
    RunControl::UpdateMemory();
    return false;
  }
  Path path;
  bool isNew = false;
  bool modify = false;
  bool opened = false;
  if (GetFilename(interactive, mode, path, isNew, modify)) {
    char line[300] = "  DoOpenFiles ";
    Strings::Concat(line, path);
    LogUtil::WriteToLog(line);
    opened = DoOpenFiles(path, isNew, modify, analysisFlag);
  }
  // The windows that show the experiment, also when no file was chosen.
  RunControl::UpdateStore();
  MarkerDialog::Reset();
  RunControl::UpdateMemory();
  return opened;
}

// A file not opened is reported by the open (or was cancelled by the user).
void DoNew() { (void)OpenFiles(false, true, StimBase::State.AnalysisEdition ? 5 : 2, true); }
void DoOpenModify() { (void)OpenFiles(false, true, 4, true); }  // as above
void DoOpenReadOnly() {
  if (OpenFiles(false, true, 5, false)) ShowOpened();
}

void ShowOpened() {
  const TreeHandle& h = Handle();
  if (h.ViveroRoot == nullptr) return;
  int32_t series = 0, sweeps = 0;
  GroupRecord* lastGroup = nullptr;
  SeriesRecord* lastSeries = nullptr;
  const int32_t groups = Tree::Entries(h.ViveroRoot);
  for (int32_t g = 1; g <= groups; ++g) {
    auto* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, g));
    const int32_t n = Tree::Entries(group);
    for (int32_t k = 1; k <= n; ++k) {
      auto* one = static_cast<SeriesRecord*>(Tree::Get(group, k));
      sweeps += Tree::Entries(one);
      if (Tree::Entries(one) > 0) {
        lastGroup = group;
        lastSeries = one;
      }
    }
    series += n;
  }
  auto count = [](int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const std::string line = "Opened read only: \"" + ShownFileName(h.DataFileName) + "\": " +
                           count(groups, "group", "groups") + ", " + count(series, "series", "series") + ", " +
                           count(sweeps, "sweep", "sweeps") + ".";
  TermIO::WriteLine(Strings::CStr::Of(line));
  if (lastSeries == nullptr) return;
  // The last series with sweeps, drawn from the file sweep by sweep.
  const int32_t n = Tree::Entries(lastSeries);
  for (int32_t k = 1; k <= n; ++k) {
    if (!TraceDisplayCalls::DisplaySweep(lastGroup, lastSeries, static_cast<SweepRecord*>(Tree::Get(lastSeries, k)),
                                         true, false, false)) {
      break;
    }
  }
}

namespace {
// Update File: whether the trees are stored now.
bool Update() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !h.Writable) return false;
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("File cannot be updated while acquiring! ");
    return false;
  }
  const bool stored = StoreTreeFiles();
  h.NativeOrder = DataFile::IsNative();
  UpdateMenu();
  return stored;
}
}  // namespace

void DoMerge() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !h.Writable || !FileAccessAllowed()) return;
  Path path;
  Strings::Assign(path, h.DataFileName);
  if (!SelectFile(path, "Data file to merge", FileExtension::Dat, 3, false)) return;
  // The merge rewrites the data file from the trees as they are stored: an
  // experiment whose trees could not be stored first is left as it is, with
  // the sweeps it holds in memory, for a store once there is room.
  if (!Update()) {
    AlertOK("Merge: the experiment could not be updated first, so nothing was merged.", false);
    return;
  }
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  if (FileMerge::Merge(path)) {
    FixTraceSolutions();
    FixViveroHolding();
    FixTraceKind();
  }
  ResetTreeWindow();
  ReplayRoute::FileOpenedOrMerged();
  RunControl::UpdateStore();
  ReplayRoute::UpdateTreeWindow();
  MarkerDialog::Reset();
  RunControl::UpdateMemory();
  DialogUt::RestoreAsyncUpdates(saved);
}

void DoClose() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !FileAccessAllowed()) return;
  const double start = RealTime::GetTime();
  Path path;
  Strings::Assign(path, h.DataFileName);
  CloseFiles(true);
  if (h.DataFileRec.isOpen) return;  // not stored: it stays open
  RunControl::UpdateStore();
  RunControl::UpdateMemory();
  char line[300] = "Close File: ";
  Strings::Concat(line, path);
  LogUtil::WriteToLog(line);
  char took[64] = "Closing File took (s) ";
  Decode::Fixed(RealTime::GetTime() - start, took, 0, 3);
  LogUtil::WriteToLog(took);
}

void DoUpdate() { (void)Update(); }  // a tree not written is reported by the store (StoreTree)

namespace {

// The raw data in one byte order. A rebuild turns the data file into a
// bundle whose members lie right behind the raw data, where the next traces
// go: the trees are written out as separate files at once, which takes the
// bundle apart. When that fails the bundle is the experiment's only
// readable form and it is closed rather than written over.
void DoConvert(bool toBigEndian) {
  TreeHandle& h = Handle();
  // The access test keeps the file as it is while a series is under way
  // (not merely the one the Control window's comment goes to, which stays
  // after its end).
  if (!h.DataFileRec.isOpen || !h.Writable || !FileAccessAllowed()) return;
  const bool converted = toBigEndian ? DataFile::ConvertToPPC() : DataFile::ConvertToIntel();
  if (converted && h.DataFileRec.isOpen) {
    const bool stored = DoStoreTreeFiles(false);
    FlushDataFile();
    if (!stored && h.FileKind == 3) {
      AlertOK("The converted data file could not be taken apart: it was closed.", false);
      CloseFiles(false);
    }
  }
  h.NativeOrder = DataFile::IsNative();
  UpdateMenu();
}

}  // namespace

void DoConvertToPPC() { DoConvert(true); }
void DoConvertToIntel() { DoConvert(false); }

void WriteFileStatus() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen) {
    TermIO::WriteLine("NO open file.");
    return;
  }
  TermIO::WriteString(Strings::CStr::Z(h.Writable ? "read-write" : "read-only"));
  TermIO::WriteString(" file:  \"");
  WriteFileName(h.DataFileName);
  TermIO::WriteLine("\".");
  TermIO::WriteString("length: ");
  int32_t length = 0;
  if (IOBytes::GetLength(h.DataFileRec, length)) {
    TermIO::WriteInt(length / 1024, 0);
  } else {
    TermIO::WriteString("???");
  }
  TermIO::WriteString(" kb;   ");
}

void WriteFreeSpace() {
  double bytes = 0.0;
  Path folder;
  IOBase::ExtractPath(Handle().DataFileName[0] != 0 ? Strings::CStr(Handle().DataFileName)
                                                    : Strings::CStr(IOBase::DefaultDir),
                      folder);
  if (folder.c[0] == 0) Strings::Assign(folder, IOBase::DefaultDir);
  if (!IOFiles::FreeSpace(bytes, folder)) return;  // nothing when it cannot be read
  if (bytes < 1) {
    TermIO::WriteAlertLine("  ##  DISK IS FULL ! ##  ");
    return;
  }
  // Engineering notation in 7 characters, the prefix letter set off by a
  // blank (" 12.3 G").
  char number[32] = {};
  Decode::Engineering(bytes, number, 6);
  std::string text = number;
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.back())) != 0) {
    text.insert(text.size() - 1, 1, ' ');
  } else {
    text.insert(text.begin(), ' ');
  }
  TermIO::WriteLine("free disk space:");
  TermIO::WriteLine(Strings::CStr::Of(text + "B. "));
}

void DoInfo() {
  TreeHandle& h = Handle();
  TermIO::WriteLn();
  if (h.DataFileRec.isOpen) {
    if (Storing()) TermIO::WriteLine("Storing to disk ENABLED,");
    WriteFileStatus();
  } else {
    TermIO::WriteString("NO open file - ");
  }
  WriteFreeSpace();
  // The header only on request: with the option key held.
  constexpr uint8_t kOptionHeld = 8;
  if (h.DataFileRec.isOpen && (ANSITerm::KeyDown() & kOptionHeld) != 0) {
    switch (h.FileKind) {
      case 0: TermIO::WriteLine("plain binary data file."); break;
      case 1: TermIO::WriteLine("has \"DATA\" header."); break;
      default: {
        DataFileHeader header{};
        if (DataFile::ReadHeader(header, h.DataFileRec, false, false)) {
          DataFile::ListHeader(header);
        } else {
          TermIO::WriteLine("bundle file - error reading header!");
        }
        break;
      }
    }
  }
  RunControl::UpdateMemory();
}

void DoLoadNotebook(Strings::CStr path, const DataFileHeader& header) {
  if (!NotebookAutoStore()) return;
  TermIO::Flush();
  // Lines no file has yet (written while no experiment stored them, or
  // while one opened for reading was open) go on behind the experiment's
  // own Notebook, so that they are stored with it (or kept at the end).
  const std::vector<std::string> unsaved = TermWindow::UnsavedLines();
  Path txt;
  WithExtension(path, FileExtension::Txt, txt);
  // The Notebook is saved beside the experiment from now on.
  Strings::Assign(TermWindow::FileName, txt);
  const TreeHandle& h = Handle();
  bool loaded = false;
  if (h.FileKind == 3 && header.Items > DataFile::SlotTxt) {
    const BundleItem& item = header.BundleItems[DataFile::SlotTxt];
    if (item.Length > 0) {
      loaded = TermWindow::LoadNotebook(Handle().DataFileRec, item.Start, item.Length);
    }
  } else if (FileExists(txt)) {
    loaded = TermWindow::Revert(txt, false);
  }
  if (!loaded && h.Writable) TermWindow::ClearNotebook();
  if (loaded || h.Writable) TermWindow::AppendLines(unsaved);
  if (loaded) {
    Path name;
    FileNamePart(txt, name);
    TermWindow::SetTitle(name);
  } else {
    TermWindow::FileName[0] = 0;
    TermWindow::SetDefaultTitle();
  }
}

void LoadNotebook() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen) return;
  DataFileHeader header{};
  if (DataFile::ReadHeader(header, h.DataFileRec, false, false)) DoLoadNotebook(h.DataFileName, header);
}

void UpdateMenu() {
  MenuBar::UpdateFileMenu();
  MenuBar::Update();
}

namespace {
bool OpensReadWrite(Strings::CStr path) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(path, nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, file)) return false;
  (void)IOBytes::Close(file);  // a probe: nothing was written
  return true;
}
}  // namespace

// The configuration's lock (StateRecord.SetupReadOnly): this program has no
// read-only users, so the lock follows the settings file alone, as at
// start-up: a file that exists and cannot be written locks it; a file not
// there yet is written by the first save.
void SetupReadOnly() {
  SetupIsReadOnly = false;
  const Strings::CStr settings(StimBase::SettingsFile, sizeof StimBase::SettingsFile);
  int32_t length = 0;
  bool writable = true;
  if (IOFiles::Lookup(settings, length)) {
    IOBase::ByteFile probe;
    writable = IOBytes::Open(settings, StimBase::SettingsKey, IOBase::OpenWrite | IOBase::OpenAppend, probe);
    if (writable) (void)IOBytes::Close(probe);  // a probe: nothing was written
  }
  StimBase::State.SetupReadOnly = SetupIsReadOnly || !writable;
}
// The pool's read-only state (StateRecord.PoolReadOnly), which the editor
// and the quit question read: a pool file that is not there yet (a first
// start's pool, kept only when saved) is written by the pool's first save
// and is not read-only; an existing one is read-only when it cannot be
// opened for writing.
void PgfReadOnly() {
  PgfIsReadOnly = OpensReadWrite(Setup::Settings.PgfFile) ? SetupIsReadOnly : true;
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(Setup::Settings.PgfFile, length);
  StimBase::State.PoolReadOnly = exists ? PgfIsReadOnly : SetupIsReadOnly;
}
void ProtReadOnly() { ProtIsReadOnly = OpensReadWrite(Setup::Settings.ProtocolFile) && SetupIsReadOnly; }
void OnlineReadOnly() { OnlineIsReadOnly = OpensReadWrite(Setup::Settings.OnlineFile) && SetupIsReadOnly; }
void SolFileReadOnly() {
  SolIsReadOnly = Setup::Settings.SolBaseFile[0] != 0 && OpensReadWrite(Setup::Settings.SolBaseFile) &&
                  SetupIsReadOnly;
}

// =========================================================================
// Growing, storing, bundling, closing

namespace {

void TreeErrorLine(Strings::CStr extension) {
  char text[300] = {};
  Strings::Assign(text, "Error storing \"");
  Strings::Concat(text, extension);
  Strings::Concat(text, "\"-file: ");
  Strings::Concat(text, Tree::Error);
  TermIO::WriteAlertLine(text);
}

bool IsFirstGroupWithOneSeries(GroupRecord* group) {
  const TreeHandle& h = Handle();
  return static_cast<void*>(group) == Tree::Get(h.ViveroRoot, 1) && Tree::Entries(group) <= 1;
}

// Appends every entry of level 1 behind the last one stored (all of them
// while the file holds none yet), so that the file written so far holds
// every solution and marker its sweeps refer to. Entries are only ever added
// at the end of these trees (solutions in the order of first use, markers
// added in time order at the end while recording). FALSE when an entry is
// not in the file and cannot be appended (the file's last store failed):
// the caller then writes every file whole.
bool AppendNextEntry(Tree::TreeDescriptor* tree) {
  if (tree == nullptr || tree->Root == nullptr) return true;
  if (tree->FileEnd == 0) return Tree::Entries(tree->Root) == 0;
  void* last = TreeFiles::GetLastStored(tree, 1);
  void* next = last == nullptr ? Tree::Get(tree->Root, 1)
                               : Tree::Get(Tree::GetParent(last), Tree::GetEntry(last) + 1);
  if (next == nullptr || TreeFiles::IsStored(next)) return true;
  bool allowed = false;
  if (!TreeFiles::CheckAppend(tree, next, allowed) || !allowed) return false;
  return TreeFiles::Append(tree, next) == 0;
}

// Appends the records a new series refers to in the other trees: its
// stimulus and its amplifier states. TRUE when both are in their files;
// FALSE when one is not and cannot be appended (its file's last store
// failed), so that the caller writes every file whole rather than list a
// series whose stimulus or amplifier state no file holds.
bool AppendSeriesMembers(SeriesRecord* series, SweepRecord* sweep) {
  TreeHandle& h = Handle();
  bool allowed = false;
  void* stim = Tree::Get(h.StimRoot, sweep->StimIndex);
  if (stim != nullptr && !TreeFiles::IsStored(stim)) {
    if (!TreeFiles::CheckAppend(h.StimTree, stim, allowed) || !allowed) return false;
    if (TreeFiles::Append(h.StimTree, stim) != 0) return false;
  }
  if (h.AmplTree != nullptr) {
    void* ampl = AmplTree::GetSeries(series->AmplStateSeries);
    if (ampl != nullptr && !TreeFiles::IsStored(ampl)) {
      if (!TreeFiles::CheckAppend(h.AmplTree, ampl, allowed) || !allowed) return false;
      if (TreeFiles::Append(h.AmplTree, ampl) != 0) return false;
    }
  }
  return true;
}

// TRUE while the data tree keeps sweeps the tree files do not list (see
// KeepsUnlistedSweeps); a store that writes every file whole clears it.
bool unlistedSweeps = false;

}  // namespace

void KeepsUnlistedSweeps() { unlistedSweeps = true; }

// The data tree file is written last: only its entry makes a sweep belong
// to the experiment, so everything the entry refers to (the stimulus, the
// amplifier states, solutions, markers, methods) is in its file before it.
// A program ended between the two then leaves records nothing refers to
// yet, never a sweep whose stimulus or amplifier state is missing (which
// the next series would take over) or a data tree without the other trees.
// The samples come before the entry, too: a sweep whose samples are not
// whole in the data file (its write fell short on a full disk, or the trace
// the disk refused was taken out of it, leaving none) is refused, however
// the sweep cycle comes to ask again, so that the tree files never list it.
// The caller reports the sweep as not stored.
bool AppendSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool overwriteSeries) {
  TreeHandle& h = Handle();
  if (!Storing() || group == nullptr || series == nullptr || sweep == nullptr) return true;
  if (Tree::Entries(sweep) < 1 || !DataFile::SweepInFile(sweep)) return false;
  if (IsFirstGroupWithOneSeries(group) && !TreeFiles::IsStored(series)) {
    return StoreTreeFiles();
  }
  // Appended behind sweeps the files do not list, the new records would
  // leave those out of the files for good: all files are written whole.
  if (unlistedSweeps) return StoreTreeFiles();
  // How the data tree takes the sweep: the new series with it, the sweep
  // behind the series' last one, or the series rewritten in place.
  enum class Step { AppendSeries, AppendSweep, OverwriteSeries };
  Step step = Step::AppendSweep;
  bool allowed = false;
  const bool newSeries = !TreeFiles::IsStored(series);
  if (!newSeries) {
    if (!TreeFiles::CheckAppend(h.ViveroTree, sweep, allowed)) {
      // A sweep in the file already (a series that ended early flushes its
      // last sweep again): the series is rewritten in place, with its
      // sweep count as it ended; nothing is appended twice.
      if (!TreeFiles::IsStored(sweep)) {
        TermIO::WriteAlertLine(Tree::Error);
        return false;
      }
      step = Step::OverwriteSeries;
    } else if (!allowed) {
      return StoreTreeFiles();
    } else {
      step = overwriteSeries ? Step::OverwriteSeries : Step::AppendSweep;
    }
  } else {
    if (!TreeFiles::CheckAppend(h.ViveroTree, series, allowed)) {
      TermIO::WriteAlertLine(Tree::Error);
      return false;
    }
    if (!allowed) {
      return StoreTreeFiles();
    }
    step = Step::AppendSeries;
  }
  // The other trees first; when one of them cannot take its append, all
  // files are written whole (the data tree last, see StoreSeparate).
  if ((newSeries && !AppendSeriesMembers(series, sweep)) || !AppendNextEntry(h.SolTree) ||
      !AppendNextEntry(h.MarkerTree)) {
    TermIO::WriteAlertLine(Tree::Error);
    return StoreTreeFiles();
  }
  {
    char message[256] = {};
    if (!ExperimentCalls::MethodAppendToFile(h.Methods, h.DataFileName, StimBase::EncryptionKey, message)) {
      TermIO::WriteAlertLine(message);
    }
  }
  int32_t code = 0;
  switch (step) {
    case Step::AppendSeries: code = TreeFiles::Append(h.ViveroTree, series); break;
    case Step::AppendSweep: code = TreeFiles::Append(h.ViveroTree, sweep); break;
    case Step::OverwriteSeries: code = TreeFiles::Overwrite(h.ViveroTree, series); break;
  }
  if (code != 0) {
    TermIO::WriteAlertLine(Tree::Error);
    return false;
  }
  RemoteLink::DataFileUpdated();
  return true;
}

bool CheckAppend(GroupRecord* group, SeriesRecord* series, Strings::Str message) {
  Strings::Clear(message);
  if (group == nullptr || series == nullptr) {
    Strings::Assign(message, "CheckAppend: target = nil");
    return false;
  }
  if (IsFirstGroupWithOneSeries(group)) return true;
  bool allowed = false;
  if (!TreeFiles::CheckAppend(Handle().ViveroTree, series, allowed)) {
    Strings::Assign(message, Tree::Error);
    return false;
  }
  if (allowed) return true;
  // The files cannot take the series as an append: write them whole now,
  // without the new series, so that its sweeps can be appended.
  const bool store = Tree::GetStore(series);
  Tree::SetStore(series, false);
  const bool ok = DoStoreTreeFiles(false);
  Tree::SetStore(series, store);
  if (!ok) Strings::Assign(message, Tree::Error);
  return ok;
}

void ReplaceTrace(TraceRecord* trace) {
  TreeHandle& h = Handle();
  if (!Storing() || ViveroTreeIsEmpty() || trace == nullptr) return;
  Path pul;
  WithExtension(h.DataFileName, FileExtension::Pul, pul);
  if (TreeFiles::Replace(pul, nullptr, h.ViveroTree, trace) != 0)
    TermIO::WriteAlertLine(Tree::Error);
  else
    RemoteLink::DataFileUpdated();
}

bool StoreTreeFiles() {
  if (!DoStoreTreeFiles(false)) return false;
  RemoteLink::DataFileUpdated();
  return true;
}

bool StoreTree(Strings::CStr path, Tree::TreeDescriptor*& tree, Strings::CStr extension) {
  if (tree == nullptr) return true;
  Path file;
  WithExtension(path, extension, file);
  for (;;) {
    int32_t code = TreeFiles::Store(file, nullptr, tree, false);
    if (code == IOBase::DiskFull) code = TreeFiles::Store(file, nullptr, tree, false);
    if (code == 0) return true;
    TreeErrorLine(extension);
    if (!StimBase::State.ShowAlerts) return false;
    char text[400] = {};
    Strings::Assign(text, "Error storing \"");
    Strings::Concat(text, extension);
    Strings::Concat(text, "\"-file: ");
    Strings::Concat(text, Tree::Error);
    Strings::Concat(text, Alert::LF);
    char reason[128] = {};
    IOFiles::Message(static_cast<int16_t>(code), reason);
    Strings::Concat(text, reason);
    if (Alert::Choice(text, "", "Abort", "New Path", 2) != 3) return false;
    char prompt[32] = {};
    Strings::Assign(prompt, extension);
    Strings::Concat(prompt, " file");
    // A cancelled chooser gives up like "Abort".
    if (!DoSelectFile(file, prompt, extension, 0, false, false)) return false;
  }
}

bool StoreNotebook() {
  // The user's "Clear when Saved" switch is kept in the setting while the
  // experiment's own save runs with it off, and comes back from there.
  Setup::Settings.TermIOClear = TermWindow::ClearingEnabled;
  if (!NotebookAutoStore()) return true;
  Path txt;
  WithExtension(Handle().DataFileName, FileExtension::Txt, txt);
  TermWindow::SetClearEnable(false);
  // The user's own Notebook saves go to the experiment's ".txt" from now on.
  Strings::Assign(TermWindow::FileName, txt);
  const bool ok = TermWindow::SaveNotebook();
  TermWindow::SetClearEnable(Setup::Settings.TermIOClear);
  return ok;
}

namespace {

// Whether the last DoStoreTreeFiles saved the Notebook (in the bundle or as
// the ".txt" file); TRUE when it is not to be stored with the experiment.
bool notebookStored = true;

// Writes every member behind the raw data of file and turns its header into
// a bundle header; FALSE (header unchanged) when any member failed.
bool Bundle(DataFileHeader& header, IOBase::ByteFile& file) {
  TreeHandle& h = Handle();
  std::memset(header.Signature, 0, sizeof header.Signature);
  std::memcpy(header.Signature, "DAT2", 4);
  header.Items = DataFile::ItemSlots;
  for (BundleItem& item : header.BundleItems) item = BundleItem{};
  auto setSlot = [&](int32_t slot, int32_t start, int32_t length, const char* extension) {
    header.BundleItems[slot].Start = start;
    header.BundleItems[slot].Length = length;
    Strings::Assign(header.BundleItems[slot].Extension, Strings::CStr::Z(extension));
  };
  setSlot(DataFile::SlotDat, DataFile::HeaderSize, h.WritePos - DataFile::HeaderSize, FileExtension::Dat);
  int32_t p = h.WritePos;
  struct Member {
    Tree::TreeDescriptor* tree;
    int32_t slot;
    const char* extension;
    bool write;
  };
  const Member members[] = {{h.ViveroTree, DataFile::SlotPul, FileExtension::Pul, true},
                            {h.StimTree, DataFile::SlotPgf, FileExtension::Pgf, true},
                            {h.AmplTree, DataFile::SlotAmp, FileExtension::Amp, h.AmplTree != nullptr},
                            {h.SolTree, DataFile::SlotSol, FileExtension::Sol, h.SolTree != nullptr},
                            {h.OnlinePlotTree, DataFile::SlotOnl, FileExtension::Onl,
                             h.OnlinePlotTree != nullptr && Tree::Entries(h.OnlinePlotRoot) > 0},
                            {h.MarkerTree, DataFile::SlotMrk, FileExtension::Mrk, h.MarkerTree != nullptr}};
  for (const Member& m : members) {
    if (!m.write) continue;
    int32_t length = 0;
    // The member files stay complete on disk until the bundle header is
    // written; the bundle's copies get their own positions.
    if (TreeFiles::StoreToBundle(file, p, m.tree, length) != 0) {
      TreeErrorLine(Strings::CStr::Z(m.extension));
      return false;
    }
    setSlot(m.slot, p, length, m.extension);
    p += length;
  }
  if (ExperimentCalls::MethodGetEntries(h.Methods) > 0) {
    int32_t length = 0;
    char message[256] = {};
    if (!ExperimentCalls::MethodStoreToBundle(h.Methods, file, p, length, message)) {
      TermIO::WriteAlertLine(message);
      return false;
    }
    setSlot(DataFile::SlotMth, p, length, FileExtension::Mth);
    p += length;
  }
  if (NotebookAutoStore()) {
    int32_t length = 0;
    if (!TermWindow::AppendNotebook(file, p, length)) return false;
    setSlot(DataFile::SlotTxt, p, length, FileExtension::Txt);
    p += length;
  }
  if (!IOBytes::SetLength(file, p)) {
    DataFile::IOError("Writing bundle failed", false);
    return false;
  }
  if (!DataFile::WriteHeader(header, file, false, true)) {
    Alert::IOError("Writing signature failed");
    return false;
  }
  return true;
}

bool StoreSeparate() {
  TreeHandle& h = Handle();
  bool ok = true;
  // The data tree goes last (see AppendSweep): a program ended in between
  // leaves the experiment as the data tree file on disk describes it, with
  // every record that tree refers to in the files beside it.
  ok = StoreTree(h.DataFileName, h.StimTree, FileExtension::Pgf) && ok;
  ok = StoreTree(h.DataFileName, h.AmplTree, FileExtension::Amp) && ok;
  ok = StoreTree(h.DataFileName, h.SolTree, FileExtension::Sol) && ok;
  if (h.OnlinePlotTree != nullptr && Tree::Entries(h.OnlinePlotRoot) > 0) {
    ok = StoreTree(h.DataFileName, h.OnlinePlotTree, FileExtension::Onl) && ok;
  }
  ok = StoreTree(h.DataFileName, h.MarkerTree, FileExtension::Mrk) && ok;
  {
    char message[256] = {};
    if (!ExperimentCalls::MethodStoreToFile(h.Methods, h.DataFileName, StimBase::EncryptionKey, message)) {
      TermIO::WriteAlertLine(message);
      ok = false;
    }
  }
  ok = StoreTree(h.DataFileName, h.ViveroTree, FileExtension::Pul) && ok;
  // The trees' result: a Notebook that could not be saved keeps the trees
  // from nothing, it only stays in its window.
  notebookStored = StoreNotebook();
  return ok;
}

}  // namespace

namespace {

// TRUE when the file layer follows no link for the experiment's names.
bool MembersGuarded() { return IOLinks::Refuses(IOBase::HostPath(Strings::CStr(Handle().DataFileName))); }

// A bundle the disk refused part-way leaves the members it wrote behind the
// raw data of a "DAT1" file, whose length alone says where its samples end:
// the next open would take those bytes for samples of sweeps whose trees
// were lost, keep them and write new sweeps behind them. They are cut off;
// the separate member files hold the trees.
void CutBehindRawData() {
  TreeHandle& h = Handle();
  if (h.FileKind != 2 || h.WritePos < DataFile::HeaderSize) return;
  int32_t length = 0;
  if (!IOBytes::GetLength(h.DataFileRec, length) || length <= h.WritePos) return;
  if (!IOBytes::SetLength(h.DataFileRec, h.WritePos)) {
    DataFile::IOError("Cutting the data file behind its samples failed", false);
  }
}

}  // namespace

bool BundleInto(IOBase::ByteFile& file) {
  DataFileHeader header{};
  if (!DataFile::ReadHeader(header, file, true, false)) return false;
  if (Handle().Converted) {
    Strings::Assign(header.Version, StimBase::TextVersion);
    header.FormatWord = DataFile::FormatWord;
  }
  return Bundle(header, file);
}

bool DoStoreTreeFiles(bool bundle) {
  LogUtil::WriteToLog("FileIO.DoStoreTreeFiles");
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !h.Writable) return true;
  // A data tree left empty (its series removed) is stored as empty where
  // tree files already lie: they would list sweeps whose samples the next
  // series writes over. Without tree files there is nothing to store yet.
  if (ViveroTreeIsEmpty() && !HasTreeFile(h.DataFileName) && h.FileKind != 3) return true;
  // Methods that no sequence names are not bundled with the data file;
  // while the experiment stays open they are kept for sequences to come.
  if (bundle) OnlineCalls::CleanAssignedPool();
  void* lastGroup = Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot));
  const bool groupStore = Tree::GetStore(lastGroup);
  if (Tree::Entries(lastGroup) == 1 && !Tree::GetStore(Tree::Get(lastGroup, 1))) Tree::SetStore(lastGroup, false);
  bool result = true;
  bool attempted = false;
  bool bundled = false;
  DataFileHeader header{};
  if (bundle && Setup::Settings.UseBundle && (h.FileKind == 2 || h.FileKind == 3)) {
    // The members go straight from the trees behind the raw data: a member
    // file that cannot be written beside the data file keeps nothing out of
    // the bundle. The separate files stay as they are until the bundle
    // header is written; when bundling fails they are all written below.
    attempted = true;
    if (BundleInto(h.DataFileRec)) {
      bundled = true;
      notebookStored = true;  // the bundle holds it
      h.FileKind = 3;
      DeleteBundledMembers(h.DataFileName);
    } else {
      CutBehindRawData();
    }
  }
  if (!bundled) {
    const bool separate = StoreSeparate();
    result = separate;
    if (!separate && MembersGuarded()) {
      // A member file was refused where links are not followed (its name
      // or its folder now leads elsewhere): the members go into the data
      // file, which is written through its open handle, so that the
      // recorded sweeps stay described. The store still counts as failed,
      // so that nothing is cut from the data file afterwards.
      if (!BundleInto(h.DataFileRec)) {
        CutBehindRawData();
      } else {
        h.FileKind = 3;
        notebookStored = true;
        DeleteBundledMembers(h.DataFileName);
        const std::string line =
            "The member files were not written beside \"" + ShownFileName(h.DataFileName) + "\": they are kept inside it.";
        TermIO::WriteAlertLine(Strings::CStr::Of(line));
      }
    } else if (h.FileKind == 3) {
      // The header turns into "DAT1" only when every member file exists:
      // until then the bundle is the experiment's readable form.
      if (!separate) {
        result = false;
      } else if (!DataFile::ReadHeader(header, h.DataFileRec, true, false)) {
        Alert::IOError("Error reading header");
        result = false;
      } else if (!DataFile::WriteHeader(header, h.DataFileRec, true, true)) {
        Alert::IOError("Writing signature failed");
        result = false;
      } else {
        h.FileKind = 2;
      }
    }
  }
  Tree::SetStore(lastGroup, groupStore);
  IOFiles::Flush();
  // The files now list what the data tree holds, nothing removed before:
  // the samples of removed entries may be written over from here on.
  if (result && DataFile::ListedEnd() > 0) {
    DataFile::ListedUpTo(0);
    DataFile::ResetCurrWritePos();
  }
  if (result) unlistedSweeps = false;
  if (attempted && !bundled && result && StimBase::State.ShowAlerts) {
    Alert::OK("Data stored, but combining to bundle file failed !");
  }
  return result;
}

namespace {
// Closes the experiment; with store its trees are written first. Where the
// trees are written only by Update File or at a series' end, a store that
// fails leaves recorded sweeps in memory only: with mayKeep the experiment
// then stays open, so that nothing recorded is lost, and can be closed again
// once the disk has room (or its members were given a new path). Only the
// program's end closes it regardless.
void DoCloseFiles(bool store, bool mayKeep);
}  // namespace

void CloseFiles(bool store) { DoCloseFiles(store, true); }

namespace {
void DoCloseFiles(bool store, bool mayKeep) {
  TreeHandle& h = Handle();
  const bool wasOpen = h.DataFileRec.isOpen;
  // The editors bound to the experiment's records let go of them first.
  ExperimentCalls::ExperimentClosing();
  if (store && h.DataFileRec.isOpen && h.Writable) {
    GroupRecord* last = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
    bool changed = false;
    RemoveNonStored(last, changed, false);
    DataFile::Truncate();
    // Kept samples (see DoOpenFiles) are neither deleted with an empty
    // experiment nor dropped by compacting.
    const bool keptSamples = DataFile::KeptEnd() > DataFile::HeaderSize;
    if (ViveroTreeIsEmpty()) {
      // With kept samples the member files beside them stay too: an
      // experiment opened without its data tree file may have the other
      // trees of those samples there, which nothing else holds.
      if (!keptSamples) {
        Path path;
        Strings::Assign(path, h.DataFileName);
        DeleteAllFiles(path, true);
      }
    } else {
      bool stored;
      if (StimBase::State.GlpMode || keptSamples || DataFile::NoCompactionNeeded()) {
        stored = DoStoreTreeFiles(true);
      } else {
        // The member files first describe the present raw data. A rebuild
        // writes the compacted raw data together with the members (new data
        // positions) into one bundle that replaces the data file at once;
        // when it is declined or fails the experiment stays a "DAT1" file
        // with separate member files.
        stored = DoStoreTreeFiles(false);
        // A declined rebuild leaves the raw data as they are: they are
        // bundled uncompacted.
        if (stored && (DataFile::Compact() || DataFile::RebuildDeclined()) && h.DataFileRec.isOpen) {
          if (h.FileKind == 3 && !Setup::Settings.UseBundle) {
            // Separate members wanted: take the bundle apart, then cut it.
            if (DoStoreTreeFiles(false)) DataFile::Truncate();
          } else if (h.FileKind != 3) {
            (void)DoStoreTreeFiles(true);  // a tree not written is reported by the store (StoreTree)
          }
        } else if (!stored && h.DataFileRec.isOpen && h.FileKind != 3 && Setup::Settings.UseBundle) {
          // A member file could not be written beside the data file: the
          // raw data stay uncompacted and the members go into the data file
          // from the trees, so that the one the disk refused is not lost.
          stored = DoStoreTreeFiles(true);
        }
      }
      if (stored && NotebookAutoStore()) {
        if (notebookStored) {
          TermWindow::ClearNotebook();
        } else if (mayKeep) {
          TermIO::WriteAlertLine("## The Notebook could not be saved: it is kept. ##");
        }
      }
      // Written "After Sweeps", the member files on disk already hold every
      // sweep kept (a sweep whose records the disk refused was taken out),
      // unless a template series whose records the disk refused stays;
      // otherwise the sweeps since the last store are in memory only.
      if (!stored && (Setup::Settings.FileFlush != 2 || unlistedSweeps)) {
        if (mayKeep) {
          TermIO::WriteAlertLine(
              "## The experiment could not be stored: it stays open. Make room, then close it again. ##");
          return;
        }
        // The program's end cannot wait for room: say what is lost, also on
        // the terminal, as a run without a window shows no Notebook.
        const std::string line = "## The experiment \"" + ShownFileName(h.DataFileName) +
                                 "\" could not be stored: the sweeps recorded since it was last stored are lost. ##";
        TermIO::WriteAlertLine(Strings::CStr::Of(line));
        if (Alert::Unattended) std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(line).c_str());
      }
    }
  }
  DataTempFile::CloseAndDelete();
  DataFile::Close();
  unlistedSweeps = false;
  if (h.ViveroTree != nullptr || h.StimTree != nullptr) {
    // The reference series goes with the trees, and its subtraction with
    // it: left on, the next experiment's every trace would be refused.
    CheckRefSeries(h.RefSeries);
    const bool storeData = StimBase::State.StoreData;
    TreeTools::DeleteTrees(h);
    StimBase::State.StoreData = storeData;
  }
  // The data file's analysis copy is gone: the loaded analysis is used.
  OnlineCalls::ResetOnlineControl();
  ReplayRoute::FileClosed();
  MarkerDialog::Reset();
  if (wasOpen) {
    RemoteLink::DataFileClosed();
    // Close, Update File, Merge and the conversions are offered for an open
    // file only: the menu follows the closing, whoever closed.
    UpdateMenu();
  }
}
}  // namespace

void DeleteFile(Strings::CStr path, Strings::CStr extension) {
  Path file;
  WithExtension(path, extension, file);
  if (!FileExists(file)) return;
  // What cannot be deleted is emptied, where it can be, so that it is not
  // taken for the experiment's tree.
  if (!IOFiles::Delete(file)) (void)DataFile::SetZeroLength(file);
}

void DeleteAllTreeFiles(Strings::CStr path) {
  if (Strings::Length(path) == 0) return;
  LogUtil::WriteToLog("FileIO.DeleteAllTreeFiles");
  TreeHandle& h = Handle();
  for (Tree::TreeDescriptor* t : {h.ViveroTree, h.StimTree, h.AmplTree, h.SolTree, h.OnlinePlotTree,
                                  h.AnalysisTree, h.MarkerTree}) {
    if (t != nullptr) TreeFiles::Reset(t);
  }
  for (const char* ext : {FileExtension::Pul, FileExtension::Pgf, FileExtension::Amp, FileExtension::Sol,
                          FileExtension::Onl, FileExtension::Ana, FileExtension::Mrk, FileExtension::Mth,
                          FileExtension::Txt}) {
    DeleteFile(path, Strings::CStr::Z(ext));
  }
}

void DeleteBundledMembers(Strings::CStr path) {
  if (Strings::Length(path) == 0) return;
  LogUtil::WriteToLog("FileIO.DeleteBundledMembers");
  TreeHandle& h = Handle();
  for (Tree::TreeDescriptor* t : {h.ViveroTree, h.StimTree, h.AmplTree, h.SolTree, h.OnlinePlotTree,
                                  h.AnalysisTree, h.MarkerTree}) {
    if (t != nullptr) TreeFiles::Reset(t);
  }
  // The same members as the bundle holds (see Bundle); a ".onl" file is the
  // plot tree's even when the tree is empty and left out of the bundle.
  DeleteFile(path, FileExtension::Pul);
  DeleteFile(path, FileExtension::Pgf);
  if (h.AmplTree != nullptr) DeleteFile(path, FileExtension::Amp);
  if (h.SolTree != nullptr) DeleteFile(path, FileExtension::Sol);
  if (h.OnlinePlotTree != nullptr) DeleteFile(path, FileExtension::Onl);
  if (h.MarkerTree != nullptr) DeleteFile(path, FileExtension::Mrk);
  // The bundle holds the method texts; the next append writes a new file.
  if (ExperimentCalls::MethodGetEntries(h.Methods) > 0) {
    ExperimentCalls::MethodCloseFile(h.Methods);
    h.Methods->Written = 0;
    DeleteFile(path, FileExtension::Mth);
  }
  if (NotebookAutoStore()) DeleteFile(path, FileExtension::Txt);
}

void DeleteAllFiles(Strings::CStr path, bool withDataFile) {
  if (Strings::Length(path) == 0) return;
  DataTempFile::CloseAndDelete();
  if (withDataFile) {
    TreeHandle& h = Handle();
    if (h.DataFileRec.isOpen) (void)IOBytes::Close(h.DataFileRec);  // the file is deleted next: nothing in it is kept
    h.DataFileRec.isOpen = false;
    DeleteFile(path, FileExtension::Dat);
  }
  DeleteAllTreeFiles(path);
}

void FlushDataFile() {
  if (Handle().DataFileName[0] != 0) IOFiles::FlushFile(Handle().DataFileName);
}

namespace {
// At the program's end: a Notebook whose lines the experiment could not
// store (a full disk, an experiment opened for reading) is written into a
// file of its own in a folder that takes it, named on the Notebook and the
// terminal, rather than lost with the program.
void KeepNotebookAtEnd() {
  std::vector<std::string> folders;
  folders.push_back(Strings::ToStd(Setup::Settings.CommonPath));
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (!ec) folders.push_back(temp.string());
  std::string kept;
  std::string line;
  if (TermWindow::KeepNotebook(folders, kept)) {
    line = "## The Notebook could not be saved with the experiment: it is kept in \"" + kept + "\". ##";
  } else {
    line = "## The Notebook could not be saved: its lines since the last save are lost. ##";
  }
  TermIO::WriteAlertLine(Strings::CStr::Of(line));
  std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(line).c_str());
}
}  // namespace

void Shutdown() {
  const bool hadExperiment = Handle().DataFileRec.isOpen;
  DoCloseFiles(true, false);
  if (hadExperiment && NotebookAutoStore() && TermWindow::HoldsUnsavedLines()) KeepNotebookAtEnd();
  DataFile::Shutdown();
}

// =========================================================================
// Removing entries

namespace {

bool MarkedOnlySkips(const void* node) { return StimBase::State.OnlyMarked && !Tree::GetMark(node); }

}  // namespace

void CheckRefSeries(SeriesRecord* series) {
  if (series == nullptr || Handle().RefSeries != series) return;
  Handle().RefSeries = nullptr;
  // Nothing is left to subtract: left on, the subtraction would refuse to
  // load every trace.
  Setup::Settings.SubRefSeries = false;
}

void DeleteSweepIfEmpty(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord*& sweep) {
  if (root == nullptr || group == nullptr || series == nullptr || sweep == nullptr) return;
  if (Tree::Entries(sweep) > 0) return;
  Tree::Delete(Handle().ViveroTree, sweep);
}

void DeleteSeriesIfEmpty(ViveroRootRecord* root, GroupRecord* group, SeriesRecord*& series, void*& stimEntry) {
  TreeHandle& h = Handle();
  if (root == nullptr || group == nullptr || series == nullptr || Tree::Entries(series) > 0) return;
  const int32_t method = series->MethodTag;
  if (stimEntry != nullptr || method > 0) {
    for (void* s = Tree::NextSister(series); s != nullptr; s = Tree::NextSister(s)) {
      auto* later = static_cast<SeriesRecord*>(s);
      if (method > 0 && later->MethodTag > method) --later->MethodTag;
      if (stimEntry != nullptr) {
        for (int32_t w = 1; w <= Tree::Entries(later); ++w) --static_cast<SweepRecord*>(Tree::Get(later, w))->StimIndex;
      }
    }
    if (stimEntry != nullptr) Tree::Delete(h.StimTree, stimEntry);
    if (method > 0) ExperimentCalls::MethodDelete(h.Methods, method);
  }
  CheckRefSeries(series);
  // the Control window's comment goes to the series being recorded
  if (StimBase::State.RecordingSeries == series) StimBase::State.RecordingSeries = nullptr;
  AmplTree::DeleteSeries(series);
  Tree::Delete(h.ViveroTree, series);
  TraceDisplayCalls::RecordsRemoved();
  if (ViveroTreeIsEmpty()) {
    if (h.DataFileRec.isOpen) {
      DataFile::ResetCurrWritePos();
    } else {
      h.WritePos = 0;
    }
  }
}

void DeleteGroupIfEmpty(ViveroRootRecord* root, GroupRecord*& group) {
  if (root == nullptr || group == nullptr || Tree::Entries(root) <= 1) return;
  const int32_t n = Tree::Entries(group);
  if (n == 1 && !Tree::GetStore(Tree::Get(group, 1))) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 1));
    (void)RemoveSeries(root, group, series, true);  // root, group and series are there
  }
  if (Tree::Entries(group) == 0) Tree::Delete(Handle().ViveroTree, group);
}

bool RemoveTrace(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep,
                 TraceRecord*& trace, void*& stimEntry, bool keepGroup) {
  if (root == nullptr || group == nullptr || series == nullptr || sweep == nullptr || trace == nullptr) {
    return false;
  }
  if (MarkedOnlySkips(trace)) return true;
  DataFile::DeallocateTrace(trace);
  Tree::Delete(Handle().ViveroTree, trace);
  DeleteSweepIfEmpty(root, group, series, sweep);
  if (sweep == nullptr) DeleteSeriesIfEmpty(root, group, series, stimEntry);
  if (!keepGroup && series == nullptr) DeleteGroupIfEmpty(root, group);
  return true;
}

bool RemoveSweep(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep,
                 void*& stimEntry, bool keepGroup) {
  if (root == nullptr || group == nullptr || series == nullptr) return false;
  for (int32_t t = sweep == nullptr ? 0 : Tree::Entries(sweep); t >= 1 && sweep != nullptr; --t) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
    SweepRecord* keep = sweep;
    SeriesRecord* keepSeries = series;
    if (!RemoveTrace(root, group, keepSeries, keep, trace, stimEntry, true)) return false;
    if (keep == nullptr) {
      sweep = nullptr;
      series = keepSeries;
      break;
    }
  }
  DeleteSweepIfEmpty(root, group, series, sweep);
  if (sweep == nullptr && series != nullptr) DeleteSeriesIfEmpty(root, group, series, stimEntry);
  if (!keepGroup && series == nullptr) DeleteGroupIfEmpty(root, group);
  return true;
}

bool RemoveSeries(ViveroRootRecord* root, GroupRecord*& group, SeriesRecord*& series, bool keepGroup) {
  if (root == nullptr || group == nullptr || series == nullptr) return false;
  void* stimEntry = nullptr;
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  if (first != nullptr) stimEntry = Tree::Get(Handle().StimRoot, first->StimIndex);
  for (int32_t w = Tree::Entries(series); w >= 1 && series != nullptr; --w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    if (!RemoveSweep(root, group, series, sweep, stimEntry, true)) return false;
  }
  if (series != nullptr) DeleteSeriesIfEmpty(root, group, series, stimEntry);
  if (!keepGroup) DeleteGroupIfEmpty(root, group);
  return true;
}

bool RemoveGroup(ViveroRootRecord* root, GroupRecord*& group) {
  if (root == nullptr || group == nullptr) return false;
  for (int32_t s = Tree::Entries(group); s >= 1; --s) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
    GroupRecord* g = group;
    if (!RemoveSeries(root, g, series, true)) return false;
  }
  DeleteGroupIfEmpty(root, group);
  return true;
}

bool RemoveRoot(ViveroRootRecord* root) {
  if (root == nullptr) return false;
  for (int32_t g = Tree::Entries(root); g >= 1; --g) {
    auto* group = static_cast<GroupRecord*>(Tree::Get(root, g));
    if (!RemoveGroup(root, group)) return false;
  }
  TreeHandle& h = Handle();
  h.SelectAnchor = Tree::Get(root, 1);
  h.Target = h.SelectAnchor;
  return true;
}

void RemoveNonStored(GroupRecord*& group, bool& changed, bool keepGroup) {
  TreeHandle& h = Handle();
  if (group == nullptr) return;
  ViveroRootRecord* root = h.ViveroRoot;
  auto* last = static_cast<SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
  if (last != nullptr && Tree::GetStore(last)) {
    for (;;) {
      void* found = Tree::SearchLast(group, 4);
      if (found == nullptr || Tree::GetLevel(found) != 4 || Tree::GetStore(found)) break;
      auto* trace = static_cast<TraceRecord*>(found);
      auto* sweep = static_cast<SweepRecord*>(Tree::GetParent(trace));
      auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
      auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
      void* stimEntry = first != nullptr ? Tree::Get(h.StimRoot, first->StimIndex) : nullptr;
      const bool selected = h.SelectAnchor == trace || h.Target == trace || h.SelectAnchor == sweep ||
                            h.Target == sweep || h.SelectAnchor == series || h.Target == series;
      if (selected) changed = true;
      const bool onlyMarked = StimBase::State.OnlyMarked;
      StimBase::State.OnlyMarked = false;
      const bool ok = RemoveTrace(root, group, series, sweep, trace, stimEntry, true);
      StimBase::State.OnlyMarked = onlyMarked;
      if (!ok) break;
    }
  } else if (last != nullptr) {
    if (h.SelectAnchor == last || h.Target == last) changed = true;
    (void)RemoveSeries(root, group, last, keepGroup);  // root, group and series are there
  }
  if (group != nullptr && Tree::Entries(group) == 0 && !keepGroup && Tree::Entries(root) > 1) {
    changed = true;
    (void)RemoveGroup(root, group);  // root and group are there, and the group is empty
  }
}

bool Remove(void* target, bool keepGroup, bool compact) {
  TreeHandle& h = Handle();
  if (target == nullptr) return false;
  const int32_t level = Tree::GetLevel(target);
  if (level > 4) return false;
  ViveroRootRecord* root = h.ViveroRoot;
  // Tree files on disk list the entries about to go until the trees are
  // stored again (at once below unless they are written only on Update
  // File, and only when that store succeeds): their samples stay where
  // they are until then.
  if (HasTreeFile(h.DataFileName) || h.FileKind == 3) {
    DataFile::ListedUpTo(std::max(DataFile::ListedEnd(), DataFile::EndPosition()));
  }
  bool result = false;
  switch (level) {
    case 0: result = RemoveRoot(root); break;
    case 1: {
      auto* group = static_cast<GroupRecord*>(target);
      result = RemoveGroup(root, group);
      break;
    }
    case 2: {
      auto* series = static_cast<SeriesRecord*>(target);
      auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
      result = RemoveSeries(root, group, series, keepGroup);
      break;
    }
    case 3: {
      auto* sweep = static_cast<SweepRecord*>(target);
      auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
      auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
      auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
      void* stimEntry = first != nullptr ? Tree::Get(h.StimRoot, first->StimIndex) : nullptr;
      // The stimulus entry goes only with the series.
      if (Tree::Entries(series) > 1) stimEntry = nullptr;
      result = RemoveSweep(root, group, series, sweep, stimEntry, keepGroup);
      break;
    }
    default: {
      auto* trace = static_cast<TraceRecord*>(target);
      auto* sweep = static_cast<SweepRecord*>(Tree::GetParent(trace));
      auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
      auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
      void* stimEntry = nullptr;
      if (Tree::Entries(series) == 1 && Tree::Entries(sweep) == 1) {
        stimEntry = Tree::Get(h.StimRoot, static_cast<SweepRecord*>(Tree::Get(series, 1))->StimIndex);
      }
      result = RemoveTrace(root, group, series, sweep, trace, stimEntry, keepGroup);
      break;
    }
  }
  // Samples of removed traces may now be gaps in the raw data, which
  // closing compacts away when they are large.
  if (result) h.NeedsCompaction = true;
  // Nothing that drew or cached the removed records may reach them again.
  TraceDisplayCalls::RecordsRemoved();
  if (level != 0) {
    auto* last = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
    bool changed = false;
    RemoveNonStored(last, changed, true);
  }
  void* firstGroup = Tree::Get(root, 1);
  if (Tree::Entries(firstGroup) == 0) {
    h.SelectAnchor = firstGroup;
    h.Target = firstGroup;
  }
  if (Setup::Settings.FileFlush != 0) {
    (void)StoreTreeFiles();  // a tree not written is reported by the store (StoreTree)
  } else {
    for (Tree::TreeDescriptor* t : {h.ViveroTree, h.StimTree, h.AmplTree}) {
      if (t != nullptr) TreeFiles::Reset(t);
    }
  }
  if (compact) {
    FlushDataFile();
    DataFile::ResetCurrWritePos();
  }
  // What the menus offer follows the removal: the conversion to this
  // machine's byte order (which compacts the gaps) once entries went, and
  // no reference check marks once the reference series went with them.
  UpdateMenu();
  return result;
}

void WithExtension(Strings::CStr path, Strings::CStr ext, Strings::Str result) {
  std::string p = Strings::ToStd(path);
  const int32_t dot = ExtensionDot(p);
  if (dot >= 0) p.resize(static_cast<size_t>(dot));
  p += Strings::ToStd(ext);
  Strings::AssignStd(result, p);
}

void ReportLoadResult(int32_t loadResult, const char* extension) {
  const char* outcome = loadResult == 4 ? "\"-file converted. " : loadResult == 2 ? "\"-file swapped. " : nullptr;
  if (outcome == nullptr) return;
  TermIO::WriteLine(Strings::CStr::Of(std::string(" \"") + extension + outcome));
}

// ---- groups, experiment numbers and upgrades of opened trees ----

bool NewGroup() {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot create new Group while acquiring !");
    return false;
  }
  return CreateGroup(Setup::Settings.ExpNumber, "Group");
}

bool NewExperiment() {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot create new Experiment while acquiring !");
    return false;
  }
  if (!CreateGroup(Setup::Settings.ExpNumber + 1, "Experiment")) return false;
  ++Setup::Settings.ExpNumber;
  return true;
}

bool CreateGroup(int32_t number, Strings::CStr kindText) {
  TreeHandle& h = Handle();
  auto line = [&](const char* before, const char* after) {
    std::string text = before;
    text += Strings::View(kindText);
    text += after;
    TermIO::WriteLine(Strings::CStr::Of(text));
  };
  if (!h.DataFileRec.isOpen || h.ViveroRoot == nullptr) {
    line("Cannot create new ", ": no open file. ");
    return false;
  }
  DoUpdate();
  auto* last = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
  bool changed = false;
  RemoveNonStored(last, changed, true);
  GroupRecord* group = nullptr;
  if (!TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, group, number, 0)) {
    Alert::Beep();
    line("Cannot create new ", ": allocation error. ");
    return false;
  }
  auto* created = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
  std::string text = "New ";
  text += Strings::View(kindText);
  text += " \"";
  text += std::string(created->Label, strnlen(created->Label, sizeof created->Label));
  text += "\" created. ";
  TermIO::WriteLine(Strings::CStr::Of(text));
  // The Replay selection: the new group, or, when the Replay window shows a
  // lower level, the last entry of that level in the group before it. The
  // anchor, the target and their relatives move together, so that a command
  // on the selection (an export, a deletion) works on what is selected.
  void* selection = created;
  const int32_t low = Setup::Settings.LowShow;
  if (low > 1) {
    selection = last != nullptr && last != created ? Tree::SearchLast(last, low) : nullptr;
    if (selection != nullptr && Tree::GetLevel(selection) != low) selection = nullptr;
  }
  if (selection != nullptr) {
    h.SelectAnchor = selection;
    h.Target = selection;
    TreeTools::GetRelatives(h, selection);
    ReplayRoute::NewSelection(selection, false);
  }
  return true;
}

void SetNewExpNumber() {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !h.Writable || h.ViveroRoot == nullptr) return;
  DoUpdate();
  auto* last = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, Tree::Entries(h.ViveroRoot)));
  if (last == nullptr || Tree::Entries(last) != 0) return;
  last->ExpNumber = Setup::Settings.ExpNumber;
  Strings::Assign(last->Label, "E-");
  Decode::Integer(last->ExpNumber, last->Label, 0);
  ReplayRoute::UpdateTreeWindow();
}

namespace {

// A series of an older file: the solution numbers of its sweeps and of its
// amplifier states (kind 2) move to the traces.
void MoveTraceSolutions(SeriesRecord* series) {
  for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
      trace->IntSolution = sweep->OldIntSolution;
      trace->ExtSolution = sweep->OldExtSolution;
    }
    sweep->OldIntSolution = 0;
    sweep->OldExtSolution = 0;
  }
  AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(series->AmplStateSeries);
  for (int32_t i = 1; ampl != nullptr && i <= Tree::Entries(ampl); ++i) {
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(ampl, i));
    if (state->Kind != 2) continue;
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      void* sweep = Tree::Get(series, w);
      for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
        auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
        if (static_cast<uint8_t>(trace->AmplIndex) != i) continue;
        trace->IntSolution = state->IntSolution;
        trace->ExtSolution = state->ExtSolution;
      }
    }
    state->Kind = 1;
    state->IntSolution = 0;
    state->ExtSolution = 0;
  }
}

// The traces' holdings of a series of an older file from its stimulation.
void TraceHoldings(SeriesRecord* series, StimulationRecord* stimulation) {
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  if (first == nullptr) return;
  for (int32_t n = 1; n <= Tree::Entries(first); ++n) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(first, n));
    trace->Holding = StimDecode::OldTraceHolding(trace, first->SweepCount, stimulation);
    for (int32_t w = 2; w <= Tree::Entries(series); ++w) {
      auto* later = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), n));
      if (later == nullptr) break;
      later->Holding = trace->Holding;
    }
  }
}

// A series of an older file: its traces' holdings (unless `traceHoldingsDone`)
// and every sweep's holding table from its stimulation. FALSE when the
// series cannot tell its stimulation, which ends the pass through its group.
bool SweepHoldings(SeriesRecord* series, bool traceHoldingsDone) {
  TreeHandle& h = Handle();
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  auto* stimulation =
      first == nullptr ? nullptr : static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, first->StimIndex));
  if (stimulation == nullptr) return false;
  if (!traceHoldingsDone) TraceHoldings(series, stimulation);
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, c));
    if (channel->DacKind == 1 && channel->DacChannel >= 0 && channel->DacChannel <= 15) {
      first->Holdings[channel->DacChannel] = channel->Holding;
    }
  }
  for (int32_t w = 2; w <= Tree::Entries(series); ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    std::memcpy(sweep->Holdings, first->Holdings, sizeof sweep->Holdings);
  }
  return true;
}

}  // namespace

void FixTraceSolutions() {
  TreeHandle& h = Handle();
  ViveroRootRecord* root = h.ViveroRoot;
  if (root == nullptr || (root->UpgradeFlags & 1) != 0) return;
  ForEachSeries(root, [](SeriesRecord* series) {
    MoveTraceSolutions(series);
    return true;
  });
  root->UpgradeFlags = static_cast<uint16_t>(root->UpgradeFlags | 1u);
}

void FixTraceHolding(SeriesRecord* series, StimulationRecord* stimulation) {
  TreeHandle& h = Handle();
  if (h.ViveroRoot == nullptr || (h.ViveroRoot->UpgradeFlags & 2) != 0 || stimulation == nullptr) return;
  TraceHoldings(series, stimulation);
}

void FixViveroHolding() {
  TreeHandle& h = Handle();
  ViveroRootRecord* root = h.ViveroRoot;
  if (root == nullptr || (root->UpgradeFlags & 4) != 0) return;
  const bool traceHoldingsDone = (root->UpgradeFlags & 2) != 0;
  ForEachSeries(root, [traceHoldingsDone](SeriesRecord* series) { return SweepHoldings(series, traceHoldingsDone); });
  root->UpgradeFlags = static_cast<uint16_t>(root->UpgradeFlags | 2u | 4u);
}

void UpgradeMergedGroups(int32_t firstGroup, uint16_t mergedFlags) {
  void* root = Handle().ViveroRoot;
  if (root == nullptr) return;
  const bool solutionsDone = (mergedFlags & 1) != 0;
  const bool traceHoldingsDone = (mergedFlags & 2) != 0;
  const bool sweepHoldingsDone = (mergedFlags & 4) != 0;
  for (int32_t g = std::max(firstGroup, 1); g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; !solutionsDone && s <= Tree::Entries(group); ++s) {
      MoveTraceSolutions(static_cast<SeriesRecord*>(Tree::Get(group, s)));
    }
    for (int32_t s = 1; !sweepHoldingsDone && s <= Tree::Entries(group); ++s) {
      if (!SweepHoldings(static_cast<SeriesRecord*>(Tree::Get(group, s)), traceHoldingsDone)) break;
    }
  }
}

namespace {

// A trace name padded with blanks or cut to 20 characters.
std::string TraceName20(uint8_t kind, int32_t enumerator) {
  char name[64] = {};
  DialogUt::TcKind_to_String(kind, enumerator, name);
  std::string text(name);
  text.resize(20, ' ');
  return text;
}

}  // namespace

void FixTraceKind() {
  TreeHandle& h = Handle();
  ViveroRootRecord* root = h.ViveroRoot;
  if (root == nullptr) return;
  bool used[Setup::TraceEntries] = {};
  ForEachSeries(root, [&h, &used](SeriesRecord* series) {
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
      auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
      if (stimulation == nullptr) break;
      for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
        auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
        DialogUt::Trace_to_TcKind(series, sweep, trace, stimulation, true, false);
        if (trace->TraceCount >= 0 && trace->TraceCount < Setup::TraceEntries) used[trace->TraceCount] = true;
      }
      DialogUt::AssignDefaultTraceCounts(sweep);
      sweep->OldIntSolution = 0;
      sweep->OldExtSolution = 0;
    }
    return true;
  });
  bool conflict = false;
  const int32_t shown = std::min<int32_t>(Setup::Settings.ShownTraces, 32);
  for (int32_t c = 0; c < shown; ++c) {
    if (!used[c]) continue;
    const Setup::TraceCountEntry& app = c == 0 ? Setup::Settings.Tc0 : Setup::Settings.TcTable[c - 1];
    if (root->TcKinds[c] == app.Kind || root->TcEnumerators[c] == app.Enumerator) continue;
    if (!conflict) {
      TermIO::WriteLine("Conflicting Trace Assignments:");
      TermIO::WriteLine("          in data file         -> in application");
      conflict = true;
    }
    char count[8] = {};
    Decode::Integer(c, count, 2);
    const std::string line = std::string("trace ") + count + ": " + TraceName20(root->TcKinds[c], root->TcEnumerators[c]) +
                             " -> " + TraceName20(app.Kind, app.Enumerator);
    TermIO::WriteLine(Strings::CStr::Of(line));
  }
  if (conflict) {
    std::string text = std::string("Trace Assignments in data file differ") + Alert::LF + "from the ones in " +
                       MacEnv::ShortName + "." + Alert::LF + "Analysis Assignments may conflict as well.";
    char message[300] = {};
    Strings::AssignStd(message, text);
    AlertOK(message, true);
  }
}

void ComputeYrange() {
  TreeHandle& h = Handle();
  float* buffer = nullptr;
  int32_t bytes = 0;
  if (h.ViveroRoot == nullptr) return;
  for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
    void* group = Tree::Get(h.ViveroRoot, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      void* series = Tree::Get(group, s);
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
        auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
          if (trace->SourceChannel == 0 && stimulation != nullptr) {
            trace->SourceChannel = TreeTools::GetSourceChannel(stimulation, trace);
          }
          if (trace->YRangeKnown || trace->DataPoints < 1) continue;
          // The display buffer is asked for only when a trace needs it (a new
          // or complete file needs none).
          if (buffer == nullptr && !TraceDisplayCalls::AllocateTempBuffer(0, buffer, bytes)) {
            TermIO::WriteAlertLine("ComputeYrange - temp. storage failed.");
            return;
          }
          // The samples are lent by the display buffer and given back at once.
          float* const ownPtr = trace->DataPtr;
          const Buffer::NamedBuffer ownHeap = trace->DataOwned;
          const int32_t ownCapacity = trace->DataCapacity, ownCount = trace->DataCount, ownFirst = trace->DataFirst;
          // One load gives at most MaxSamplePoints samples: the range is
          // taken over every piece's extremes, kept in sample order.
          const int32_t piece = std::max(std::min(StimBase::State.MaxSamplePoints, bytes / 4), 1);
          const bool zeroIsValue = !LockInCalls::IsLockInTrace(trace);
          std::vector<float> extremes;
          bool loaded = true;
          for (int32_t first = 0; loaded && first < trace->DataPoints; first += piece) {
            trace->DataPtr = buffer;
            trace->DataOwned = nullptr;
            trace->DataCapacity = bytes;
            trace->YRangeKnown = false;
            loaded = DataFile::LoadRawTrace(sweep, trace, nullptr, std::min(piece, trace->DataPoints - first), first,
                                            false, false);
            double minimum = 0.0, maximum = 0.0;
            int32_t minIndex = -1, maxIndex = -1;
            if (loaded) VectorReal::Limits(buffer, trace->DataCount, minimum, maximum, minIndex, maxIndex, zeroIsValue);
            if (minIndex >= 0 && maxIndex >= 0) {
              extremes.push_back(static_cast<float>(minIndex <= maxIndex ? minimum : maximum));
              extremes.push_back(static_cast<float>(minIndex <= maxIndex ? maximum : minimum));
            }
          }
          trace->YRangeKnown = false;
          if (loaded) DataFile::GetTraceYrange(trace, extremes.data(), static_cast<int32_t>(extremes.size()));
          trace->DataPtr = ownPtr;
          trace->DataOwned = ownHeap;
          trace->DataCapacity = ownCapacity;
          trace->DataCount = ownCount;
          trace->DataFirst = ownFirst;
          if (!loaded) return;
        }
      }
    }
  }
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  TreeTools::ModuleInit();
  TreeFiles::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  FileSelect::ModuleInit();
  DataFile::ModuleInit();
  DataTempFile::ModuleInit();
  AmplTree::ModuleInit();
  MarkerProcs::ModuleInit();
}

}  // namespace FileIO
