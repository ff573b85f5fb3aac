// TvnCommIO: see TvnCommIO.h.
#include "remote/TvnCommIO.h"
#include "hooks/RemoteLink.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/IOLinks.h"
#include "base/LogUtil.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "lockin/LockInCalc.h"
#include "platform/MacRoman.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtDialog.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommProcs.h"
#include "hooks/RunControl.h"
#include "program/Login.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/IconWindow.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace TvnCommIO {

char (&LastInput)[1024] = RemoteLink::LastInput;
double& LastValue = RemoteLink::LastValue;
char CommandWaiting[128] = {};
bool CommandReceived = false;
bool OpenFilePending = false;
bool UpdateFilePending = false;
bool CloseFilePending = false;
bool SuppressWrite = false;
IOBase::ByteFile ExtFileHandle[4];
char TargetWindow[80] = {};
int32_t TargetTop = 0, TargetLeft = 0, TargetHeight = 0, TargetWidth = 0;

namespace {

Setup::SettingsRecord& S() { return Setup::Settings; }

std::string Upper(std::string s) {
  for (auto& ch : s) ch = Strings::Cap(ch);
  return s;
}

void Append(const std::string& text) { Strings::Concat(BatchComm::OutputString, Strings::CStr::Of(text)); }
void Reply(const std::string& text) { Strings::AssignStd(BatchComm::OutputString, text); }

bool DataFileOpen() { return StimBase::State.DataFile.DataFileRec.isOpen; }

// Follows no symbolic link in the last part of a name for the file
// operations of a remote command (see IOLinks::RefuseLinks).
struct NoLinks {
  bool refuse;
  NoLinks() : refuse(IOLinks::RefuseLinks) { IOLinks::RefuseLinks = true; }
  ~NoLinks() { IOLinks::RefuseLinks = refuse; }
};

// Saves and restores the alerts-allowed flag and SuppressWrite around a
// file operation of the remote-control code, during which no link is
// followed.
struct Quiet {
  bool alerts, suppress;
  NoLinks noLinks;
  Quiet() : alerts(StimBase::State.ShowAlerts), suppress(SuppressWrite) {
    StimBase::State.ShowAlerts = false;
    SuppressWrite = true;
  }
  ~Quiet() {
    StimBase::State.ShowAlerts = alerts;
    SuppressWrite = suppress;
  }
};

std::filesystem::path Resolved(Strings::CStr path) {
  char full[IOBase::PathCapacity] = {};
  if (!IOBase::ExtendFileName(path, full)) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(IOBase::HostPath(Strings::CStr(full)), ec);
  if (ec) return {};
  return p;
}

// The configured folders, resolved when the link starts (ResolveRoots): a
// link in a configured path that is re-pointed later does not move them.
std::vector<std::filesystem::path> roots;
bool rootsResolved = false;

// The folder of a configured path (or the path itself for a folder path).
void AddRoot(std::vector<std::filesystem::path>& list, Strings::CStr configured, bool isFolder) {
  if (Strings::Length(configured) == 0) return;
  char folder[IOBase::PathCapacity] = {};
  if (isFolder) {
    Strings::Assign(folder, configured);
  } else if (IOBase::ExtractPath(configured, folder) <= 0) {
    // A bare file name lies in the default folder, as the file layer
    // completes it.
    Strings::Assign(folder, IOBase::DefaultDir);
  }
  std::filesystem::path root = Resolved(Strings::CStr(folder));
  if (!root.empty()) list.push_back(root);
}

// TRUE when some part of the path is a symbolic link. A resolved path has
// none among its existing parts; a link that points nowhere is left in it.
bool HoldsLink(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, ec))) return true;
  }
  return false;
}

// TRUE when the resolved path lies below one of the configured folders.
bool BelowRoots(const std::filesystem::path& target) {
  if (!rootsResolved) ResolveRoots();
  for (const auto& root : roots) {
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end() && t != target.end() && *r == *t; ++r, ++t) {
    }
    // The root may end with an empty element (a trailing separator).
    if (r != root.end() && r->empty() && std::next(r) == root.end()) r = root.end();
    if (r == root.end() && t != target.end()) return true;
  }
  return false;
}

// The resolved path (program text) when the path lies below one of the
// configured folders and holds no link that resolving left; else empty.
std::string Confined(Strings::CStr path) {
  if (Strings::Length(path) == 0) return {};
  const std::filesystem::path target = Resolved(path);
  if (target.empty() || HoldsLink(target) || !BelowRoots(target)) return {};
  return MacRoman::FromUtf8(target.string());
}

// A partner's data file, which this program only reads (the experiment a
// synchronising receiver follows, the slave's file of slave traces), is held
// to the configured folders like every remote path: a partner that keeps its
// data elsewhere is refused until the user configures that folder (the
// common folder is the place for data two programs share). The resolved
// path, or empty when refused.
std::string PartnerFile(Strings::CStr path) {
  const std::string resolved = Confined(path);
  return resolved.size() > 255 ? std::string() : resolved;
}

// The Notebook's word on a refused partner file: for one outside the
// configured folders, which folder to configure.
std::string PartnerFileRefused(Strings::CStr path) {
  const std::string named = "The partner's file \"" + Strings::ToStd(path) + "\"";
  const std::filesystem::path target = Resolved(path);
  if (target.empty() || BelowRoots(target)) return named + " is refused.";
  std::string folder = MacRoman::FromUtf8(target.parent_path().string());
  if (folder.empty() || folder.back() != '/') folder += '/';
  return named + " lies outside the configured folders; configure its folder \"" + folder + "\" as \"CommonPath\".";
}

// The data-file path that a followed partner file replaced in the
// configuration, and the partner file put there: the configured folders
// stay those of this program's own data, so that following a partner
// widens no write of a remote command.
std::string ownDataFile, followedFile;

// Path completion of the open commands: a bare name goes into the folder of
// the configured path of that file kind, and the configured path becomes the
// resolved path, which the loader then opens. FALSE (nothing changed) when
// the completed path lies outside the configured folders.
bool CompletePath(Strings::CStr argument, char (&configured)[256]) {
  char folder[IOBase::PathCapacity] = {};
  char name[IOBase::PathCapacity] = {};
  IOBase::ExtractPathAndName(argument, folder, name);
  if (Strings::Length(name) == 0) Strings::Assign(name, argument);
  if (Strings::Length(folder) == 0) (void)IOBase::ExtractPath(configured, folder);
  std::string completed = std::string(folder) + name;
  if (completed.size() > 255) return false;
  const std::string resolved = Confined(Strings::CStr::Of(completed));
  if (resolved.empty() || resolved.size() > 255) return false;
  Strings::AssignStd(configured, resolved);
  return true;
}

// Completes a pool's path into its configured setting for a load that reads
// it from there; a load that fails puts the former path back, so that the
// setting keeps naming the pool that stays in memory.
class PoolPath {
 public:
  explicit PoolPath(char (&configured)[256]) : configured_(configured) { Strings::Assign(kept_, configured); }
  bool Complete(Strings::CStr argument) { return CompletePath(argument, configured_); }
  void Failed() { Strings::Assign(configured_, kept_); }

 private:
  char (&configured_)[256];
  char kept_[256] = {};
};

// Reads the path argument of a file command, the last of its line; a
// syntax error when missing, longer than 255 characters or followed by
// anything (a quote inside a quoted name ends the name early).
bool ReadPath(char (&path)[256]) {
  int32_t n = 0;
  if (!BatchComm::GetNextString(path, sizeof path, n) || n == 0) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  const int32_t length = Strings::Length(Strings::CStr(BatchComm::InputString));
  int32_t i = BatchComm::InIndex;
  while (i < length && BatchComm::InputString[i] == ' ') ++i;
  if (i < length) {
    path[0] = 0;
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  return true;
}

// TRUE when the experiment's data file or one of the member files that a
// new experiment of that name would replace exists.
bool ExperimentExists(Strings::CStr path) {
  for (const char* ext : {FileExtension::Dat, FileExtension::Pul, FileExtension::Pgf, FileExtension::Amp,
                          FileExtension::Sol, FileExtension::Onl, FileExtension::Ana, FileExtension::Mrk,
                          FileExtension::Mth, FileExtension::Txt}) {
    char name[IOBase::PathCapacity] = {};
    FileIO::WithExtension(path, Strings::CStr::Z(ext), name);
    int32_t length = 0;
    if (IOFiles::Lookup(Strings::CStr(name), length) || IOLinks::IsLink(Strings::CStr(name))) return true;
  }
  return false;
}

std::string SweepName() {
  const auto& f = StimBase::State.DataFile;
  auto position = [](const void* node) -> int32_t {
    if (node == nullptr) return 0;
    return Tree::GetEntry(node);
  };
  return std::to_string(position(f.Group)) + "_" + std::to_string(position(f.Series)) + "_" +
         std::to_string(position(f.Sweep));
}

std::string Real(double value, int32_t width) {
  char text[64] = {};
  Decode::Scientific(value, text, width);
  return text;
}

std::string TimeText(double t) {
  char text[16] = {};
  RealTime::ToTime(t, text, true);
  return text;
}

void Alert(const std::string& text) { TermIO::WriteAlertLine(Strings::CStr::Of(text)); }

bool AnalysisWord(uint8_t& destination) {
  char word[32] = {};
  int32_t n = 0;
  if (!BatchComm::GetNextString(word, sizeof word, n)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  const std::string w = Upper(word);
  if (w == "ALL") {
    destination = 2;
  } else if (w == "NOTEBOOK") {
    destination = 1;
  } else if (w == "OFF") {
    destination = 0;
  } else {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  return true;
}

// ---- windows ----
enum class WindowAction { Show, Close, Position };
WindowAction windowAction = WindowAction::Show;

void ApplyToTarget(DialogTypes::DialogRecord& dialog) {
  if (!Strings::EqualCap(Strings::CStr(dialog.name), Strings::CStr(TargetWindow))) return;
  switch (windowAction) {
    case WindowAction::Show: ModDialog::Show(dialog); break;
    case WindowAction::Close: (void)ModDialog::Close(dialog); break;  // a window that refuses says why
    case WindowAction::Position:
      ModDialog::SetWindowPos(dialog, TargetTop, TargetLeft, TargetHeight, TargetWidth);
      break;
  }
}

void ForNamedDialogs(WindowAction action) {
  // The dialog chain changes while a dialog closes: collect first.
  std::vector<DialogTypes::DialogRecord*> found;
  static std::vector<DialogTypes::DialogRecord*>* sink = nullptr;
  sink = &found;
  ModDialogLoop::ForAllDo([](DialogTypes::DialogRecord& d) { sink->push_back(&d); });
  windowAction = action;
  for (auto* d : found) ApplyToTarget(*d);
}

void WindowCommand(bool show) {
  char name[80] = {};
  int32_t n = 0;
  while (BatchComm::GetNextString(name, sizeof name, n)) {
    const std::string w = Upper(name);
    if (w == "ALL") {
      if (show && IconWindow::WindowsHidden) IconWindow::RestoreAll();
      if (!show && !IconWindow::WindowsHidden) IconWindow::HideAll();
    } else if (w == "NOTEBOOK") {
      if (show)
        TermWindow::DoOpen();
      else
        TermWindow::Close();
    } else if (w == "AMPLIFIER") {
      if (Amplifier::DialogPtr != nullptr && Amplifier::DialogPtr->open) {
        if (show)
          ModDialog::Show(*Amplifier::DialogPtr);
        else
          (void)ModDialog::Close(*Amplifier::DialogPtr);  // a window that refuses says why
      }
    } else {
      Strings::Assign(TargetWindow, name);
      ForNamedDialogs(show ? WindowAction::Show : WindowAction::Close);
    }
  }
  BatchComm::StartReply(show ? Strings::CStr::Z("ShowWindow  Done") : Strings::CStr::Z("CloseWindow  Done"));
}

// ---- slave traces ----

// Reads a number at a position of the answer (EncodeNext skips blanks).
bool NextInteger(const std::string& text, int32_t& pos, int32_t& value) {
  return EncodeNext::Integer(Strings::CStr::Of(text), pos, value);
}
// The answer's fields are separated by commas: a comma is never a decimal
// separator here, so that a real written as a plain integer ("1, 2") is not
// read as "1.2" nor takes the next field's separator with it.
bool NextReal(const std::string& text, int32_t& pos, double& value) {
  const bool comma = EncodeUt::AllowComma(false);
  const bool ok = EncodeNext::Real(Strings::CStr::Of(text), pos, value);
  (void)EncodeUt::AllowComma(comma);  // puts the caller's setting back; the one returned is ours
  return ok;
}

}  // namespace

// ---- partner messages ----

void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection) {
  std::memset(LastInput, 0, sizeof LastInput);
  LastValue = 0.0;
  const bool multiSender = S().BatchCommAddresses > 0 && BatchComm::GetSender() && BatchComm::GetPolling();
  if (connection == -1 && !multiSender) connection = StimBase::State.CommSlave;
  if (connection != -1) {
    BatchComm::WriteToOutFile(text, unique, connection);
    return;
  }
  for (int32_t c = 0; c <= std::min<int32_t>(S().BatchCommAddresses, 3); ++c) BatchComm::WriteToOutFile(text, unique, c);
}

namespace {
bool NotifyAllowed() { return S().BatchCommKind != 0 && S().BatchCommSync && !SuppressWrite; }
}  // namespace

void SendFileOpened(Strings::CStr path, Strings::CStr mode) {
  std::string shown = Strings::ToStd(path);
  if (FileIO::IsHidden(path, true)) {
    char name[IOBase::PathCapacity] = {};
    IOBase::ExtractNameFromPath(path, name);
    shown = name[0] != 0 ? name : "HIDDEN";
  }
  // A partner reads the path up to the next double quote: a path holding
  // one would reach it cut, and the partner would follow another file.
  if (!BatchComm::Quotable(Strings::CStr::Of(shown))) {
    TermIO::WriteLine(Strings::CStr::Of("\"FileOpened\" not sent to the partner: the path \"" + shown +
                                        "\" holds a double quote."));
    return;
  }
  std::string line = "FileOpened " + Strings::ToStd(mode) + ", \"" + shown + "\"";
  if (line.size() > 511) line.resize(511);
  WriteToOutFile(Strings::CStr::Of(line), true, -1);
}

void FileOpened(Strings::CStr path, bool modify) {
  if (!NotifyAllowed()) return;
  SendFileOpened(path, modify ? Strings::CStr("modify") : Strings::CStr("read"));
}

void DataFileOpened(bool isNew, bool modify) {
  if (!NotifyAllowed() || !DataFileOpen()) return;
  SendFileOpened(Strings::CStr(StimBase::State.DataFile.DataFileName),
                 isNew ? Strings::CStr("new") : modify ? Strings::CStr("modify") : Strings::CStr("read"));
}

void DataFileClosed() {
  IOLinks::ReleaseGuards();
  if (NotifyAllowed()) WriteToOutFile("FileClosed", true, -1);
}

void DataFileUpdated() {
  if (NotifyAllowed()) WriteToOutFile("FileUpdated", true, -1);
}

// ---- synchronisation ----

namespace {
bool SyncReceiver() { return S().BatchCommSync && S().BatchCommKind == 1; }
}  // namespace

void DoFileOpened() {
  if (!SyncReceiver()) {
    BatchComm::OutputString[0] = 0;
    return;
  }
  BatchComm::StartReply("FileOpened  ");
  char mode[32] = {};
  char path[256] = {};
  int32_t n = 0;
  if (!BatchComm::GetNextString(mode, sizeof mode, n)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  const std::string m = Upper(mode);
  if ((m != "READ" && m != "MODIFY" && m != "NEW") || !ReadPath(path)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  char extension[IOBase::PathCapacity] = {};
  IOBase::ExtractExtensionFromName(path, extension);
  if (Upper(extension) != "DAT") {
    Append("Ok");
    return;
  }
  // Opened read-only where it lies below the configured folders; refused
  // elsewhere, with the experiment that is open left as it was.
  const std::string resolved = PartnerFile(Strings::CStr(path));
  if (resolved.empty()) {
    TermIO::WriteAlertLine(Strings::CStr::Of(" ## " + PartnerFileRefused(Strings::CStr(path)) + " ## "));
    Reply("error_open_denied");
    return;
  }
  DetachExtFile();
  if (followedFile.empty() || followedFile != S().DataFile) ownDataFile = S().DataFile;
  followedFile = resolved;
  Strings::AssignStd(S().DataFile, followedFile);
  if (FileIO::FileAccessAllowed()) {
    if (m == "NEW" || !DoOpenDataFile(5)) OpenFilePending = true;
    Append("Done");
  } else {
    BatchComm::OutputString[0] = 0;
    OpenFilePending = true;
    UpdateFilePending = false;
    RunControl::SetBreak();
  }
}

void DoFileClosed() {
  BatchComm::OutputString[0] = 0;
  if (!SyncReceiver()) return;
  DetachExtFile();
  if (FileIO::FileAccessAllowed()) {
    CloseDataFile();
  } else {
    CloseFilePending = true;
    UpdateFilePending = false;
    RunControl::SetBreak();
  }
}

void DoFileUpdated() {
  BatchComm::OutputString[0] = 0;
  if (!SyncReceiver()) return;
  DetachExtFile();
  if (FileIO::FileAccessAllowed()) {
    if (OpenFilePending && !DoOpenDataFile(5)) {
      Reply("error_file_not_open");
      return;
    }
    UpdateDataFile();
  } else {
    UpdateFilePending = true;
    RunControl::SetBreak();
  }
}

bool OpenDataFile() { return DoOpenDataFile(5); }

bool DoOpenDataFile(uint8_t openMode) {
  Quiet quiet;
  OpenFilePending = UpdateFilePending = CloseFilePending = false;
  if (StimBase::State.TestDovurState != 0) Amplifier::SetDovurType(0, 0);
  if (DataFileOpen()) FileIO::CloseFiles(true);
  if (!FileIO::OpenFiles(true, false, openMode, true)) return false;
  // The experiment's folder was reached for the partner: its member files
  // are written under the same rules when it closes later, whoever closes
  // it (DataFileClosed lets go).
  const std::string host = IOBase::HostPath(Strings::CStr(StimBase::State.DataFile.DataFileName));
  const size_t slash = host.rfind('/');
  if (slash != std::string::npos) IOLinks::GuardFolder(host.substr(0, slash + 1));
  return true;
}

void CloseDataFile() {
  Quiet quiet;
  CloseFilePending = false;
  if (DataFileOpen()) FileIO::DoClose();
}

void UpdateDataFile() {
  UpdateFilePending = false;
  if (OpenFilePending) (void)DoOpenDataFile(5);  // a file not opened is reported by the open
  if (!DataFileOpen()) return;
  if (StimBase::State.DataFile.Writable) {
    Quiet quiet;
    FileIO::DoUpdate();
  } else {
    CloseDataFile();
    (void)OpenDataFile();  // a file not opened is reported by the open
  }
}

// The slaves' data files are let go (closed, so that a partner's every file
// announcement does not cost a descriptor) and opened anew on the next read.
void DetachExtFile() {
  for (auto& f : ExtFileHandle) {
    if (f.isOpen) (void)IOBytes::Close(f);  // the partner's data file, only read
    f.isOpen = false;
    f.refNum = -1;
  }
}

// ---- file commands ----

void ResolveRoots() {
  roots.clear();
  const bool following = !followedFile.empty() && followedFile == S().DataFile;
  AddRoot(roots, Strings::CStr::Of(following ? ownDataFile : std::string(S().DataFile)), false);
  AddRoot(roots, Strings::CStr(S().PgfFile), false);
  AddRoot(roots, Strings::CStr(S().OnlineFile), false);
  AddRoot(roots, Strings::CStr(S().ProtocolFile), false);
  AddRoot(roots, Strings::CStr(S().CommonPath), true);
  AddRoot(roots, Strings::CStr(S().BatchCommPath), true);
  rootsResolved = true;
  // Below these folders the file layer reaches every name of a remote
  // command folder by folder, following no link.
  std::vector<std::string> folders;
  for (const auto& root : roots) folders.push_back(root.string());
  IOLinks::SetConfinedFolders(folders);
}

bool PathAllowed(Strings::CStr path) { return !Confined(path).empty(); }

void DoOpenFile() {
  if (BatchComm::Error != 0) return;
  if (!FileIO::FileAccessAllowed()) {
    Reply("error_open_denied");
    return;
  }
  char mode[32] = {};
  char path[256] = {};
  int32_t n = 0;
  if (!BatchComm::GetNextString(mode, sizeof mode, n) || !ReadPath(path)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  const std::string m = Upper(mode);
  uint8_t openMode = 0;
  if (m == "NEW") {
    openMode = 2;
  } else if (m == "MODIFY") {
    if (Login::IsGLP()) {
      Reply("error_access_denied");
      return;
    }
    openMode = 4;
  } else if (m == "READ") {
    openMode = 5;
  } else {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  if (!CompletePath(path, S().DataFile)) {
    Reply("error_open_denied");
    return;
  }
  // Decided before the open experiment is closed: a new experiment never
  // replaces a recorded one, and a missing file leaves the open one open.
  char dat[IOBase::PathCapacity] = {};
  FileIO::WithExtension(Strings::CStr(S().DataFile), Strings::CStr::Z(FileExtension::Dat), dat);
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(Strings::CStr(dat), length);
  if (openMode == 2 ? ExperimentExists(Strings::CStr(S().DataFile)) : !exists) {
    Alert(openMode == 2 ? "Remote OpenFile NEW: \"" + std::string(dat) + "\" exists, nothing replaced."
                        : "Remote OpenFile: \"" + std::string(dat) + "\" not found.");
    Reply("error_open_failed");
    return;
  }
  if (!DoOpenDataFile(openMode)) Reply("error_open_failed");
}

void DoOpenOnlineFile() {
  if (BatchComm::Error != 0) return;
  LogUtil::WriteToLogString("TvnCommIO.DoOpenOnlineFile: Load ONL via Batch", "");
  if (!FileIO::FileAccessAllowed()) {
    Reply("error_open_denied");
    return;
  }
  char path[256] = {};
  if (!ReadPath(path)) return;
  PoolPath pool(S().OnlineFile);
  if (!pool.Complete(path)) {
    Reply("error_open_denied");
    return;
  }
  Quiet quiet;
  // The partner's file, never the ready-made analysis of a first start.
  if (!OnlineDialog::Load(false, false)) {
    pool.Failed();
    Reply("error_open_failed");
  }
}

void DoOpenPgfFile() {
  if (BatchComm::Error != 0) return;
  if (!FileIO::FileAccessAllowed()) {
    Reply("error_open_denied");
    return;
  }
  if (PgfDialog::Dialog.open) {
    // Nothing was loaded: the partner reads why.
    Reply("OpenPgfFile  PgfWindow is open");
    return;
  }
  char path[256] = {};
  if (!ReadPath(path)) return;
  PoolPath pool(S().PgfFile);
  if (!pool.Complete(path)) {
    Reply("error_open_denied");
    return;
  }
  Quiet quiet;
  BatchComm::OutputString[0] = 0;
  // The partner's file, never the ready-made pool of a first start (which
  // is still pending when the start found none installed).
  PgfBase::LoadStartupPgf = false;
  if (!PgfProcs::LoadNew(BatchComm::OutputString)) {
    pool.Failed();
    Reply("error_open_failed");
  }
}

void DoOpenProtFile() {
  if (BatchComm::Error != 0) return;
  if (!FileIO::FileAccessAllowed()) {
    Reply("error_open_denied");
    return;
  }
  char path[256] = {};
  if (!ReadPath(path)) return;
  PoolPath pool(S().ProtocolFile);
  if (!pool.Complete(path)) {
    Reply("error_open_denied");
    return;
  }
  Quiet quiet;
  // The partner's file, never the amplifier's ready-made pool of a first
  // start.
  if (!ProtDialog::Load(false, false)) {
    pool.Failed();
    Reply("error_open_failed");
  }
}

void DoExport() {
  if (BatchComm::Error != 0) return;
  char word[32] = {};
  char name[256] = {};
  int32_t n = 0;
  if (!BatchComm::GetNextString(word, sizeof word, n) || !ReadPath(name)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  const std::string w = Upper(word);
  if (w != "OVERWRITE" && w != "NOOVERWRITE") {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  // The writers run the event loop and with it this link: a request that
  // arrives during an export leaves the running export's settings alone.
  if (ExpBase::Exporting) {
    BatchComm::StartReply("Export error: Cannot export while exporting... ");
    return;
  }
  ExpBase::AutoOverwrite = w == "OVERWRITE";
  char folder[IOBase::PathCapacity] = {};
  char bare[IOBase::PathCapacity] = {};
  IOBase::ExtractPathAndName(name, folder, bare);
  std::string file = name;
  if (folder[0] == 0) {
    if (IOBase::ExtractPath(ExpBase::FileName, folder) <= 0) (void)IOBase::ExtractPath(S().DataFile, folder);
    file = std::string(folder) + name;
  }
  const std::string resolved = file.size() > 255 ? std::string() : Confined(Strings::CStr::Of(file));
  if (resolved.empty() || resolved.size() > 255) {
    BatchComm::StartReply("Export error: the file lies outside the configured folders");
    return;
  }
  // The writers open the path that was checked, following no link.
  Strings::AssignStd(ExpBase::FileName, resolved);
  ExpBase::IsProtExport = true;
  ExpBase::Error[0] = 0;
  bool exported = false;
  {
    NoLinks noLinks;
    const bool alerts = StimBase::State.ShowAlerts;
    StimBase::State.ShowAlerts = false;
    exported = Export::DoExport();
    StimBase::State.ShowAlerts = alerts;
  }
  BatchComm::StartReply("Export ");
  if (exported && ExpBase::Error[0] == 0)
    Append("Done");
  else
    Append(std::string("error: ") + (ExpBase::Error[0] != 0 ? ExpBase::Error : "export failed"));
}

// ---- queries ----

bool GetNextIndexedString(Strings::Str name, int32_t& index) {
  index = 0;
  int32_t n = 0;
  if (!BatchComm::GetNextString(name.p, name.cap, n)) return false;
  char* dash = std::strchr(name.p, '-');
  if (dash == nullptr) return true;
  const char* p = dash + 1;
  if (*p == 0) return false;
  int64_t value = 0;
  for (; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
  }
  index = static_cast<int32_t>(value);
  dash[1] = 0;
  return true;
}

void DoGetParameters() {
  BatchComm::StartReply("GetParameters ");
  const auto& state = StimBase::State;
  const auto& file = state.DataFile;
  auto range = []() { Reply("error_range"); };
  for (;;) {
    char name[128] = {};
    int32_t index = 0;
    const int32_t before = BatchComm::InIndex;
    if (!GetNextIndexedString(name, index)) {
      char probe[128] = {};
      int32_t n = 0;
      BatchComm::InIndex = before;
      // The end of the line ends the list; a word that is there but cannot
      // be read (an open quote, an over-long word) does not.
      if (BatchComm::GetNextString(probe, sizeof probe, n) || !BatchComm::LineEnded())
        BatchComm::Error = BatchComm::ErrSyntax;
      return;
    }
    std::string out = BatchComm::OutputString;
    if (out != "GetParameters " && out != "Reply_GetParameters ") {
      if (!out.empty() && out.back() == ' ')
        out.back() = ',';
      else
        out += ",";
      Reply(out);
    }
    const std::string key = Upper(name);
    if (key == "AD-") {
      if (index > 15) return range();
      Append(Real(state.AdcValues[index], 12));
    } else if (key == "AMPLIFIER") {
      char descr[128] = {};
      Amplifier::AppendAmplDescr(descr);
      Append(descr);
    } else if (key == "CLIPPING") {
      char text[32] = {};
      Decode::Set16(static_cast<uint16_t>(state.ClippingFlags), text, 9, 8);
      Append(text);
    } else if (key == "CURRENTSWEEP") {
      Append(std::to_string(ProtRun::GetCurrentSweep()));
    } else if (key == "DATAFILE") {
      // A name with a double quote cannot go out between double quotes.
      const std::string name = DataFileOpen() ? file.DataFileName : "";
      if (!BatchComm::Quotable(Strings::CStr::Of(name))) return range();
      Append("\"" + name + "\"");
    } else if (key == "DIGITAL" || key == "DIGITAL-") {
      if (index != 0) return range();
      Append(std::to_string(static_cast<uint16_t>(state.DigitalIn)));
    } else if (key == "LOCKIN") {
      // The calibration in force: its phase, then its attenuation.
      const LockInCalc::LockInCriticalParams& cal = LockInCalc::CriticalParams;
      if (cal.MeasuredValid || cal.CalculatedValid) {
        Append(Real(cal.CalPhase, 12) + "," + Real(cal.CalAttenuation, 12));
      } else {
        Append("0.0, 0.0");
      }
    } else if (key == "ONLINEFILE") {
      if (!BatchComm::Quotable(Strings::CStr(S().OnlineFile))) return range();
      Append(std::string("\"") + S().OnlineFile + "\"");
    } else if (key == "ONLINE-") {
      // The bound first: the index may be as large as the reader saturates it.
      if (index >= Setup::Settings.OnlineResults) return range();
      const double v = OnlineRun::GetLastResult(index + 1);
      if (std::isnan(v)) return range();
      Append(Real(v, 12));
    } else if (key == "PARAM-") {
      double v = 0.0;
      if (!Amplifier::GetParam(index, v)) return range();
      Append(Real(v, 12));
    } else if (key == "PGFFILE") {
      if (!BatchComm::Quotable(Strings::CStr(S().PgfFile))) return range();
      Append(std::string("\"") + S().PgfFile + "\"");
    } else if (key == "PROTOCOLFILE") {
      if (!BatchComm::Quotable(Strings::CStr(S().ProtocolFile))) return range();
      Append(std::string("\"") + S().ProtocolFile + "\"");
    } else if (key == "SERIESDATE" || key == "SERIESTIME") {
      // Without a series the value is the word; the other names are still
      // answered.
      char text[32] = {};
      if (file.Series == nullptr)
        Strings::Assign(text, "error_nil");
      else if (key == "SERIESDATE")
        RealTime::ToDate(file.Series->Time, text, false, false);
      else
        RealTime::ToTime(file.Series->Time, text, true);
      Append(text);
    } else if (key == "SWEEPNAME") {
      Append(SweepName());
    } else if (key == "SWEEPTIMER" || key == "SWEEPTIME") {
      if (file.Sweep == nullptr)
        Append("error_nil");
      else
        Append(TimeText(key == "SWEEPTIMER" ? file.Sweep->Timer : file.Sweep->Time));
    } else if (key == "VALUE-") {
      if (index > 31) return range();
      Append(Real(S().Value[index], 12));
    } else {
      BatchComm::Error = BatchComm::ErrSyntax;
      return;
    }
  }
}

void AppendBoolean(bool value) { Append(value ? "TRUE" : "FALSE"); }

void GetSettings() {
  // The batch folder goes out between double quotes.
  if (!BatchComm::Quotable(Strings::CStr(S().BatchCommPath))) {
    BatchComm::RefuseUnquotable("GetSettings  ");
    return;
  }
  BatchComm::StartReply("GetSettings  ");
  Append("ActiveAmpl=" + std::to_string(S().ActiveAmpl));
  Append(", NextMaxSamplePoints=" + std::to_string(S().NextMaxSamplePoints));
  Append(", NextMaxStimPoints=" + std::to_string(S().NextMaxStimPoints));
  Append(", StoreOnExit=");
  AppendBoolean(S().StoreOnExit);
  Append(", VerifyExit=");
  AppendBoolean(S().VerifyExit);
  Append(", BreakStore=");
  AppendBoolean(S().BreakStore);
  Append(", AskForData=");
  AppendBoolean(S().AskForData);
  Append(std::string(", BatchCommPath=\"") + S().BatchCommPath + "\"");
}

// The partner's choice is the send mode the analysis reads when it sends
// the result lines of an acquired or a stored sweep.
// A missing word is answered as a syntax error (BatchComm::Error).
void SendOnlineAnalysis() { (void)AnalysisWord(OnlineBase::SendOnlineAnalysis); }
void SendOfflineAnalysis() { (void)AnalysisWord(OnlineBase::SendOfflineAnalysis); }  // as above

// ---- windows ----

void DoShowWindow() { WindowCommand(true); }
void DoCloseWindow() { WindowCommand(false); }

void SetWindow() {
  char name[80] = {};
  int32_t n = 0;
  int32_t top = 0, left = 0, height = 0, width = 0;
  const bool ok = BatchComm::GetNextString(name, sizeof name, n) && BatchComm::GetNextNumber(top, 0, INT32_MAX) &&
                  BatchComm::GetNextNumber(left, 0, INT32_MAX) && BatchComm::GetNextNumber(height, 0, INT32_MAX) &&
                  BatchComm::GetNextNumber(width, 0, INT32_MAX);
  if (!ok) {
    BatchComm::StartReply("SetWindow  ");
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  Strings::Assign(TargetWindow, name);
  TargetTop = top;
  TargetLeft = left;
  TargetHeight = height;
  TargetWidth = width;
  const std::string w = Upper(name);
  if (w == "FRAMEWINDOW") {
    // The program has no frame window around its windows here.
  } else if (w == "NOTEBOOK") {
    TermWindow::SetWindowPos(top, left, height, width);
  } else {
    ForNamedDialogs(WindowAction::Position);
  }
}

// ---- slave traces ----

bool HasExternalTraces(const StimulationRecord* stimulation) {
  if (stimulation == nullptr) return false;
  const int32_t channels = Tree::Entries(stimulation);
  for (int32_t n = 1; n <= channels; ++n) {
    const auto* c = static_cast<const ChannelRecord*>(Tree::Get(stimulation, n));
    if (c == nullptr) continue;
    std::string text(c->BuildInstruction, strnlen(c->BuildInstruction, sizeof c->BuildInstruction));
    if (Upper(text).find("SLAVE") != std::string::npos) return true;
  }
  return false;
}

bool GetCommTarget(const TraceRecord* trace, Strings::CStr text, int32_t& slaveTrace, int32_t& connection) {
  const std::string t = Strings::ToStd(text);
  if (t.empty() || S().BatchCommKind == 0 || !StimBase::State.RemoteActive) return false;
  const size_t at = Upper(t).find("SLAVE");
  if (at == std::string::npos) return false;
  size_t p = at + 5;
  if (p < t.size() && t[p] >= '1' && t[p] <= '4') {
    connection = t[p] - '1';
    ++p;
  } else {
    connection = StimBase::State.CommSlave;
  }
  slaveTrace = trace != nullptr ? trace->TraceCount : 0;
  if (p >= t.size() || t[p] != '=') {
    Alert(" ## Equal sign after \"Slave\" is missing ## ");
    return false;
  }
  int32_t pos = static_cast<int32_t>(p + 1);
  int32_t value = 0;
  if (!NextInteger(t, pos, value)) {
    Alert(" ## Error decoding number after \"Slave=\" ## ");
    return false;
  }
  slaveTrace = value;
  return true;
}

bool ParseTraceInfo(Strings::CStr answer, SlaveTable& table) {
  for (auto& e : table) e = SlaveTraceInfo{};
  const std::string a = Strings::ToStd(answer);
  if (a.find("error_nil") != std::string::npos) {
    Alert(" ## Communication error: source trace missing ## ");
    return false;
  }
  const size_t query = a.find("Query_");
  if (query == std::string::npos) {
    Alert(" ## Communication error: Query parameter missing ## ");
    return false;
  }
  const size_t semicolon = a.find(';', query);
  if (semicolon == std::string::npos) {
    Alert(" ## Communication error: semicolon missing ## ");
    return false;
  }
  auto fail = []() {
    Alert(" ## Communication error: decoding error ## ");
    return false;
  };
  int32_t pos = static_cast<int32_t>(semicolon + 1);
  const int32_t end = static_cast<int32_t>(a.size());
  while (pos < end) {
    int32_t count = 0;
    if (!NextInteger(a, pos, count) || count < 1 || count > MaxSlaveTraces) return fail();
    SlaveTraceInfo e{};
    int32_t samples = 0, offset = 0, size = 0, skip = 0, format = 0, little = 0, temp = 0;
    auto skipOne = [&]() {
      if (pos >= end) return false;
      ++pos;
      return true;
    };
    if (!(skipOne() && NextInteger(a, pos, samples) && skipOne() && NextReal(a, pos, e.SampleInterval) &&
          skipOne() && NextReal(a, pos, e.ScalingFactor) && skipOne() && NextReal(a, pos, e.IntDataOffset) &&
          skipOne() && NextReal(a, pos, e.YRange) && skipOne() && NextReal(a, pos, e.ZeroOffset) && skipOne() &&
          NextInteger(a, pos, offset) && skipOne() && NextInteger(a, pos, size) && skipOne() &&
          NextInteger(a, pos, skip) && skipOne() && NextInteger(a, pos, format) && skipOne() &&
          NextInteger(a, pos, little) && skipOne() && NextInteger(a, pos, temp)))
      return fail();
    // A real that is no number ("nan", "inf") cannot describe the trace.
    for (double real : {e.SampleInterval, e.ScalingFactor, e.IntDataOffset, e.YRange, e.ZeroOffset})
      if (!std::isfinite(real)) return fail();
    if (samples < 0 || format < 0 || format > 255) return fail();
    e.SampleCount = samples;
    e.DataOffset = offset;
    e.InterleaveSize = size;
    e.InterleaveSkip = skip;
    e.DataFormat = static_cast<uint8_t>(format);
    e.LittleEndian = little > 0;
    e.InTempFile = temp > 0;
    table[count] = e;
    while (pos < end && a[static_cast<size_t>(pos)] == ' ') ++pos;
    if (pos < end) ++pos;  // the ';'
  }
  return true;
}

bool ParseFileAnswer(Strings::CStr answer, Strings::CStr head, Strings::Str fileName) {
  const std::string a = Strings::ToStd(answer);
  const size_t start = Strings::Length(head);
  const size_t open = a.find('"', start);
  if (open == std::string::npos || open >= 1024) {
    Alert(" ## Communication error: imput command too long ## ");
    return false;
  }
  const size_t close = a.find('"', open + 1);
  if (close == std::string::npos || close >= 1024) {
    Alert(" ## Communication error: imput command too long ## ");
    return false;
  }
  if (close - open - 1 > 255 || static_cast<int32_t>(close - open - 1) >= fileName.cap) {
    Alert(" ## Communication error: filename too long ## ");
    return false;
  }
  Strings::AssignStd(fileName, a.substr(open + 1, close - open - 1));
  return true;
}

namespace {
// Per connection, the signature of the block whose request ran into its
// deadline: the partner may still answer it, late, and that answer is not
// the answer to a later request.
int32_t OwedSignature[4] = {-1, -1, -1, -1};

bool WaitForAnswerOn(int32_t connection, Strings::CStr head, double deadline) {
  if (WaitForAnswer(head, deadline)) return true;
  if (connection >= 0 && connection < 4) OwedSignature[connection] = BatchComm::LastMessageSignature(connection);
  return false;
}
}  // namespace

bool LateAnswer() {
  int32_t connection = 0, signature = 0;
  BatchComm::GetReadingBlock(connection, signature);
  return connection >= 0 && connection < 4 && OwedSignature[connection] >= 0 && signature == OwedSignature[connection];
}

void ForgetLateAnswers() {
  for (int32_t& s : OwedSignature) s = -1;
}

bool WaitForAnswer(Strings::CStr head, double deadline) {
  CommandReceived = false;
  Strings::Assign(CommandWaiting, head);
  bool result = false;
  for (;;) {
    (void)TvnComm::Process();  // what came is told by CommandReceived below
    if (CommandReceived) {
      result = true;
      break;
    }
    if (BatchComm::Now() > deadline) {
      Alert(" ## Communication error: timeout ## ");
      break;
    }
    TvnComm::IdleWait();
  }
  CommandWaiting[0] = 0;
  CommandReceived = false;
  return result;
}

bool ReadTraceInfo(int32_t connection, SlaveTable& table) {
  for (auto& e : table) e.SampleCount = 0;
  if (!ExtFileHandle[connection].isOpen && !GetExternalFile(connection)) return false;
  char head[64] = {};
  BatchComm::AddPrefix("SweepInfoExt", head);
  const double deadline = BatchComm::Now() + 2.0;
  for (;;) {
    WriteToOutFile("SweepInfoExt", true, connection);
    if (!WaitForAnswerOn(connection, head, deadline)) return false;
    if (std::strstr(LastInput, "Query_Acquiring") == nullptr) break;
  }
  return ParseTraceInfo(Strings::CStr(LastInput), table);
}

bool GetExternalFile(int32_t connection) {
  char head[64] = {};
  BatchComm::AddPrefix("GetParameters", head);
  WriteToOutFile("GetParameters DataFile", true, connection);
  if (!WaitForAnswerOn(connection, head, BatchComm::Now() + 2.0)) return false;
  char name[256] = {};
  if (!ParseFileAnswer(Strings::CStr(LastInput), head, name)) return false;
  const std::string resolved = PartnerFile(Strings::CStr(name));
  if (resolved.empty()) {
    IOBase::Result = IOBase::PermissionError;
    WriteIOError(" ## Error opening external file: ");
    TermIO::WriteLine(Strings::CStr::Of(PartnerFileRefused(Strings::CStr(name))));
    return false;
  }
  if (!IOBytes::Open(Strings::CStr::Of(resolved), nullptr,
                     IOBase::OpenRead | IOBase::OpenShared | IOLinks::OpenNoFollow, ExtFileHandle[connection])) {
    WriteIOError(" ## Error opening external file: ");
    return false;
  }
  return true;
}

bool ReadExternalTrace(const SlaveTable& table, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                       int32_t connection, int32_t slaveTrace, bool store) {
  if (slaveTrace < 1 || slaveTrace > MaxSlaveTraces) {
    Alert(" ## Index of source trace out of bounds ## ");
    return false;
  }
  const SlaveTraceInfo& e = table[slaveTrace];
  if (e.SampleCount > 0) {
    // The slave trace must hold all the local samples. Read into the local
    // trace's buffer, it must fit that buffer; stored at once, it is written
    // in place of the local trace's stored points, so it may not be longer
    // than those either: the samples behind them belong to the next trace.
    const bool refused = trace->DataPoints > e.SampleCount ||
                         (store ? e.SampleCount > trace->DataPoints : e.SampleCount > trace->DataCapacity / 4);
    if (refused) {
      Alert(" ## Communication error: source trace is longer than target trace ## ");
      return false;
    }
    if (e.SampleCount > StimBase::State.MaxSamplePoints) {
      Alert(" ## Communication error: too many samples to read ## ");
      return false;
    }
    if (trace->DataFormat != 2 || e.DataFormat != 2) {
      Alert(" ## Communication error: target trace must be of type 4-byte real ## ");
      return false;
    }
    if (e.InterleaveSize >= 1) {
      Alert(" ## Communication error: target trace cannot be interleaved ## ");
      return false;
    }
    if (e.InTempFile) {
      Alert(" ## Communication error: target trace is in temp. file ## ");
      return false;
    }
  }
  const int32_t bytesPer = DataFile::BytesPerPoint(e.DataFormat);
  const int32_t bytes = e.SampleCount > 0 ? e.SampleCount * bytesPer : 0;
  // Stored at once, the samples go into the program's work buffer: the data
  // file writes a trace stored without conversion from there.
  std::vector<float> work;
  float* buffer = trace->DataPtr;
  if (store) {
    buffer = static_cast<float*>(StimBase::State.ScratchVector);
    if (buffer == nullptr || bytes > StimBase::State.ScratchSize) {
      Alert(" ## Communication error: too many samples to read ## ");
      return false;
    }
  } else if (buffer == nullptr) {
    work.assign(static_cast<size_t>(std::max(e.SampleCount, 1)), 0.0f);
    buffer = work.data();
  }
  if (bytes > 0) {
    int32_t count = bytes;
    if (!IOBytes::ReadAt(ExtFileHandle[connection], e.DataOffset, count, buffer) || count != bytes) {
      WriteIOError(" ## Error reading data: ");
      return false;
    }
    const bool littleHost = std::endian::native == std::endian::little;
    if (e.LittleEndian != littleHost) Bytes::SwapArray(bytesPer, buffer, buffer, e.SampleCount);
  }
  trace->DataPoints = e.SampleCount;
  // A slave trace without samples (or missing from the answer, whose entry
  // stays empty) describes nothing: the local trace keeps its format,
  // interval and scaling.
  if (e.SampleCount > 0) {
    trace->XInterval = e.SampleInterval;
    trace->DataFactor = e.ScalingFactor;
    trace->IntDataOffset = e.IntDataOffset;
    trace->YRange = e.YRange;
    trace->ZeroOffset = e.ZeroOffset;
    trace->DataFormat = e.DataFormat;
  }
  if (!store) {
    if (buffer != trace->DataPtr && trace->DataPtr != nullptr)
      std::memcpy(trace->DataPtr, buffer, static_cast<size_t>(bytes));
    trace->DataCount = e.SampleCount;
    return true;
  }
  float* own = trace->DataPtr;
  trace->DataPtr = buffer;
  trace->DataCount = e.SampleCount;
  const bool stored = DataFile::StoreTrace(trace, true, false, false);
  trace->DataPtr = own;
  trace->DataCount = 0;
  if (!stored) return false;
  Display::FlushTrace(trace->TraceCount);
  if (!Display::LoadTrace(series, sweep, trace, true)) {
    Alert(" ## Communication error: loading trace failed ## ");
    return false;
  }
  return true;
}

namespace {
struct SlaveRef {
  TraceRecord* trace;
  int32_t slaveTrace;
  int32_t connection;
  bool copied;
};

// The sweep's traces that name a slave trace, in the order of their trace
// counts; each reference is parsed (and a bad one reported) once.
std::vector<SlaveRef> SlaveTracesOf(SweepRecord* sweep, const StimulationRecord* stimulation) {
  std::vector<SlaveRef> found;
  int32_t count = 0;
  TraceRecord* trace = nullptr;
  while (Display::NextTraceByTraceCount(sweep, count, trace)) {
    ChannelRecord* channel = StimDecode::GetTraceADSource(trace, const_cast<StimulationRecord*>(stimulation));
    if (channel == nullptr || channel->BuildInstruction[0] == 0) continue;
    int32_t slaveTrace = 0, target = 0;
    if (!GetCommTarget(trace, Strings::CStr(channel->BuildInstruction), slaveTrace, target)) continue;
    found.push_back(SlaveRef{trace, slaveTrace, target, false});
  }
  return found;
}

bool ReadOneConnection(int32_t connection, SeriesRecord* series, SweepRecord* sweep, std::vector<SlaveRef>& refs,
                       bool store) {
  bool tableRead = false;
  SlaveTable table{};
  for (SlaveRef& r : refs) {
    if (r.connection != connection) continue;
    if (!tableRead) {
      if (!ReadTraceInfo(connection, table)) return false;
      tableRead = true;
    }
    if (!ReadExternalTrace(table, series, sweep, r.trace, connection, r.slaveTrace, store)) return false;
    r.copied = true;
  }
  return true;
}
}  // namespace

bool ReadExternalTraces(SeriesRecord* series, SweepRecord* sweep, const StimulationRecord* stimulation, bool store) {
  if (!HasExternalTraces(stimulation)) return true;
  std::vector<SlaveRef> refs = SlaveTracesOf(sweep, stimulation);
  // The sweep is still stored with its local traces: a slave trace that
  // was not copied holds no samples rather than what the local input
  // recorded in its place (traces stored one by one are in the file).
  const auto failed = [&] {
    if (!store) {
      for (SlaveRef& r : refs) {
        if (r.copied) continue;
        r.trace->DataPoints = 0;
        r.trace->DataCount = 0;
      }
    }
    return false;
  };
  const int32_t last = std::min<int32_t>(S().BatchCommAddresses, 3);
  // A channel naming a connection the link has not would read nothing.
  for (const SlaveRef& r : refs) {
    if (r.connection >= 0 && r.connection <= last) continue;
    Alert(" ## Communication error: the link has no connection " + std::to_string(r.connection + 1) + " ## ");
    return failed();
  }
  for (int32_t c = 0; c <= last; ++c) {
    if (!ReadOneConnection(c, series, sweep, refs, store)) return failed();
  }
  return true;
}

void WriteIOError(Strings::CStr text) {
  char message[80] = {};
  IOFiles::Message(IOBase::Result, message);
  std::string line = Strings::ToStd(text) + message + " ## ";
  if (line.size() > 127) line.resize(127);
  Alert(line);
}

void Close() {
  for (auto& f : ExtFileHandle)
    if (f.isOpen) (void)IOBytes::Close(f);  // the partners' data files, only read
}

void InitModule() {
  std::memset(LastInput, 0, sizeof LastInput);
  LastValue = 0.0;
  CommandWaiting[0] = 0;
  ForgetLateAnswers();
  CommandReceived = OpenFilePending = UpdateFilePending = CloseFilePending = SuppressWrite = false;
  TargetWindow[0] = 0;
  TargetTop = TargetLeft = TargetHeight = TargetWidth = 0;
  DetachExtFile();
  roots.clear();
  rootsResolved = false;
  ownDataFile.clear();
  followedFile.clear();
}

void InstallRemoteLink() {
  RemoteLink::SetProcs(RemoteLink::Procs{
      .WriteToOutFile = WriteToOutFile,
      .FileOpened = FileOpened,
      .DataFileOpened = DataFileOpened,
      .DataFileUpdated = DataFileUpdated,
      .DataFileClosed = DataFileClosed,
      .HasExternalTraces = HasExternalTraces,
      .ReadExternalTraces = ReadExternalTraces,
      .Close = Close,
      .NotifyExternal = TvnCommProcs::NotifyExternal,
      .GetSender = BatchComm::GetSender,
      .GetPolling = BatchComm::GetPolling,
      .GetTimeout = BatchComm::GetTimeout,
      .TimeoutCount = [] { return BatchComm::TimeoutCount; },
      .CharToBinhex = BatchComm::CharToBinhex,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallRemoteLink();
  BatchComm::ModuleInit();
  InitModule();
}

}  // namespace TvnCommIO
