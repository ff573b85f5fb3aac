/*
 * Carries the settings record from defaults through load and repair to use and back into its file,
 * and handles the equations file and the scratch memory beside it. InitModule fills
 * Setup::Settings with defaults; LoadSettings reads the file over them, completes the paths and
 * repairs the values; Initialize and ActivateSettings then hand them to the rest of the program.
 * StoreSettings goes the other way under a StoreRollback. Window places are stored unscaled and
 * multiplied by MacEnv::ScreenFactor for the screen, so RepairSettings, which sets that factor,
 * has to run before Initialize. The path functions move the current folder while they work.
 */
#include "config/SetupProcs.h"
#include "ui/windows/ModWindow.h"

#include "hooks/RemoteLink.h"
#include "hooks/ReplayRoute.h"
#include "hooks/SettingsCalls.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/IconWindow.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/TermWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "base/SysLib.h"
#include "base/TellTaleFile.h"
#include "config/SetupFile.h"
#include "records/Digitizer.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "records/StimBase.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace SetupProcs {

// Set by Initialize. LoadSettings uses it as the first guess for `startupDialog`, which a valid
// file then replaces.
bool ConfigLoaded = false;
// TRUE after a file with a negative FileVersion was loaded. LoadDefPool passes it on and
// ActivateSettings clears it, so LoadDefPool has to be called first for the flag to count.
bool RelativePaths = false;
// The last answer of SetupFile::Read. It is TRUE also for a file that failed behind its header;
// SettingsUnread tells that case apart.
bool SettingsValid = false;
// TRUE when the file was refused or read only in part. StoreSettings then asks for a name before
// it writes, and a store that succeeds clears the flag.
bool SettingsUnread = false;
// A second name for the settings field and not a copy: a load, a reset or a rollback of the record
// changes this text at once.
char (&EquationsFile)[256] = Setup::Settings.EquationsFile;

namespace {

using Setup::SettingsRecord;
using Strings::CStr;
using Strings::Str;

constexpr int32_t LineCapacity = 1024;

SettingsRecord& S() { return Setup::Settings; }

// Takes the capacity from the array type, so the length handed on is that of the real field. A
// plain pointer does not match the template, and such a text has to state its size by hand.
template <size_t N>
Str Field(char (&f)[N]) {
  return Str(f, static_cast<int32_t>(N));
}

void Copy(Setup::RGB& c, const ToolkitTypes::RGBColor& from) { c = {from.red, from.green, from.blue}; }

ToolkitTypes::RGBColor AsColor(const Setup::RGB& c) { return {c.red, c.green, c.blue}; }

void Palette(Setup::RGB& c, int32_t index) {
  ToolkitTypes::RGBColor color{};
  ModColorPicker::WIN32sIndexToColor(index, color);
  Copy(c, color);
}

// The suffix keeps the default files of the editions apart in one folder: kind 1 gets
// "DefPgfUlmaro.pgf", kind 0 the bare "DefPgf.pgf". IsDefaultFile builds the same names, so a
// change here also changes which files count as defaults.
const char* EditionSuffix() {
  switch (StimBase::ProgramKind) {
    case 1: return "Ulmaro";
    case 2: return "Galvi";
    case 3: return "Scriva";
    default: return "";
  }
}

// The common folder followed by `name` into `field`, FALSE (and a Notebook
// line, the field unchanged) when that path is longer than the field holds:
// cut to fit, the default names of different files would become one file.
bool CommonFile(const std::string& name, Str field) {
  // Nothing is put between the two parts, so CommonPath has to end with its separator.
  const std::string whole = Strings::ToStd(Field(S().CommonPath)) + name;
  // One place is kept for the ending zero: a field of 256 takes at most 255 characters.
  if (whole.size() > static_cast<size_t>(field.cap - 1)) {
    TermIO::WriteAlertLine(CStr::Of("Path too long for the default file \"" + name + "\" in \"" +
                                    Strings::ToStd(Field(S().CommonPath)) + "\"."));
    return false;
  }
  Strings::AssignStd(field, whole);
  IOFiles::ReplaceSeparator(field);
  return true;
}

// Gives two results. `name` becomes stem and suffix without the extension, which VerifyPaths needs
// for its fallback in "../Data/", and `field` becomes the whole path in the common folder.
void DefaultName(const char* stem, const char* extension, Str name, Str field) {
  Strings::Assign(name, CStr::Z(stem));
  Strings::Concat(name, CStr::Z(EditionSuffix()));
  (void)CommonFile(Strings::ToStd(name) + extension, field);  // a path too long is said in the Notebook and the field kept
}

void CurrentFolder(Str folder) {
  IOFiles::GetDirectory(folder);
}

// The folder part of a path (up to and including its last separator).
void FolderOf(CStr path, Str folder) {
  // `cut` is the length of the folder part and moves on at each separator of the three kinds. For
  // "C:\Data\x.dat" it ends at 8, so the folder is "C:\Data\"; a bare name leaves it at 0 and the
  // folder empty.
  int32_t cut = 0;
  const int32_t n = Strings::Length(path);
  for (int32_t i = 0; i < n; ++i)
    if (path.p[i] == '/' || path.p[i] == ':' || path.p[i] == '\\') cut = i + 1;
  Strings::Substring(folder, path, 0, cut);
}

// Takes what FolderOf leaves over, so folder and name put together give the path again. A path
// that ends with a separator has an empty name.
void NameOf(CStr path, Str name) {
  char folder[256];
  FolderOf(path, Str(folder, sizeof folder));
  const int32_t cut = Strings::Length(CStr(folder, sizeof folder));
  Strings::Substring(name, path, cut, Strings::Length(path) - cut);
}

bool FileExists(CStr path) {
  int32_t length = 0;
  return IOFiles::Lookup(path, length);
}

// "## <file system error>: \"<file>\". ## " to the Notebook, then the alert.
void FileError(int16_t code, const char* title) {
  // The path shown is that of EquationsFile, so this function suits the load and the store of the
  // equations and nothing else. The Notebook line carries the path, the alert just the title and
  // the reason.
  char message[400];
  char reason[128];
  Strings::Clear(reason);
  IOFiles::Message(code, reason);
  Strings::Assign(message, "## ");
  Strings::Concat(message, reason);
  Strings::Concat(message, ": \"");
  Strings::Concat(message, EquationsFile);
  Strings::Concat(message, "\". ## ");
  TermIO::WriteAlertLine(message);
  char alert[200];
  Strings::Assign(alert, Strings::CStr::Z(title));
  Strings::Concat(alert, ": ");
  Strings::Concat(alert, reason);
  Alert::OK(alert);
}


}  // namespace

// ---------------------------------------------------------------------------
// Defaults.

int32_t TopBorder() { return ModDialogTools::TopOrigin(); }

void SetColor(Setup::RGB& color, uint16_t red, uint16_t green, uint16_t blue) { color = {red, green, blue}; }

// Brings a parameter to a one-to-one scale (factor 1, offset 0) and puts its default in through
// Setup::EnterValue. The source becomes 16 whatever it was, so a caller that wants another one,
// such as InitParams with 17, has to set it afterwards. With clearText FALSE the descriptor's text
// is kept.
void FillParameter(Setup::ParamDescriptor& p, CStr name, CStr unit, bool show, double defaultValue, bool clearText) {
  Strings::Assign(Field(p.Name), name);
  Strings::Assign(Field(p.Unit), unit);
  p.Factor = 1.0;
  p.Offset = 0.0;
  Setup::EnterValue(p, defaultValue);
  p.LastShown = Setup::UnsetValue();
  p.Show = show;
  p.Source = 16;
  if (clearText) p.Text[0] = 0;
}

// The text is cleared without a choice, unlike in FillParameter, so a reset drops the texts of the
// DACs even where InitAdcAndDac keeps those of the ADCs.
void FillDac(Setup::DacDescriptor& d, CStr name, CStr unit) {
  Strings::Assign(Field(d.Name), name);
  Strings::Assign(Field(d.Unit), unit);
  d.Factor = 1.0;
  d.Offset = 0.0;
  d.Text[0] = 0;
  d.Kind = 0;
}

// Runs for the defaults and again in each store, so a written file carries the present version and
// byte order even when the record came from an older file. It also sets NeverStored, which
// UpdateSettings clears again for an ordinary store; the header therefore has to be set up before
// that decision.
void InitHeader() {
  Setup::SettingsHeader& h = S().Header;
  Strings::Assign(Str(h.CONFIGURATION, 16), CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  h.FileVersion = SetupFile::WrittenVersion;
  h.IsLittleEndian = SysLib::IsLittleEndian();
  h.NeverStored = true;
  h.FileOS = 2;
}

// Later colours are derived from earlier ones, so the order counts: first the fixed traces, then
// the repeats, then the last four entries, and at the end the dimmed colours made from the
// finished table.
void InitColors() {
  SettingsRecord& s = S();
  SetColor(s.HardRGB, 0xBBBB, 0xBBBB, 0xBBBB);
  SetColor(s.BackRGB, 0xBBBB, 0xBBBB, 0xBBBB);
  SetColor(s.TextRGB, 0xCCCC, 0xCCCC, 0xFFFF);
  SetColor(s.TextLowRGB, 0x7777, 0x7777, 0x7777);
  SetColor(s.ButtonRGB, 0xFFFF, 0xCCCC, 0x0000);
  SetColor(s.SwitchOnRGB, 0xDDDD, 0x0000, 0x0000);
  SetColor(s.SwitchOffRGB, 0xFFFF, 0xCCCC, 0xFFFF);
  SetColor(s.WBackRGB, 0xCCCC, 0xCCCC, 0xCCCC);
  Copy(s.TermWBackRGB, Graphics::White);
  Copy(s.OsciBackRGB, Graphics::White);
  SetColor(s.TreeIconRGB, 0x0000, 0x9FFF, 0x9FFF);
  SetColor(s.TreeSelectRGB, 0x0000, 0xD0A3, 0xFFFF);
  Copy(s.TreeLineRGB, Graphics::Black);
  SetColor(s.GridRGB, 0x0000, 0x9FFF, 0x9FFF);
  SetColor(s.FitRGB, 0x0000, 0xFFFF, 0xDA02);
  Copy(s.TraceRGB[0], Graphics::Black);
  Copy(s.TraceRGB[1], Graphics::Black);
  Copy(s.TraceRGB[2], Graphics::Red);
  Copy(s.TraceRGB[3], Graphics::Blue);
  Copy(s.TraceRGB[4], Graphics::Green);
  // Changes the green part alone; red and blue stay those of Graphics::Green. The same is done for
  // trace 5 below.
  s.TraceRGB[4].green = 0xB34C;
  Copy(s.TraceRGB[5], Graphics::Yellow);
  s.TraceRGB[5].green = 0xB34C;
  Palette(s.TraceRGB[6], 3);
  Palette(s.TraceRGB[7], 4);
  Palette(s.TraceRGB[8], 5);
  // Repeats colours 1 to 8: trace 9 gets colour 2, trace 15 colour 8 and trace 16 colour 1. The
  // loop also fills entries 33 to 36, which the next lines replace, so they have to stay behind
  // it.
  for (int32_t i = 9; i < Setup::TraceEntries; ++i) s.TraceRGB[i] = s.TraceRGB[i % 8 + 1];
  Palette(s.TraceRGB[33], 13);
  Palette(s.TraceRGB[34], 14);
  Palette(s.TraceRGB[35], 10);
  Palette(s.TraceRGB[36], 1);
  // Entries 0 and 1 get a fixed grey. The rest are computed from their trace colours, which have
  // to be final here.
  SetColor(s.DimmedTraceRGB[0], 0xBBBB, 0xBBBB, 0xBBBB);
  SetColor(s.DimmedTraceRGB[1], 0xBBBB, 0xBBBB, 0xBBBB);
  for (int32_t i = 2; i < Setup::TraceEntries; ++i) {
    ToolkitTypes::RGBColor dimmed{};
    ModColorPicker::MakeDimmedRGB(AsColor(s.TraceRGB[i]), dimmed);
    Copy(s.DimmedTraceRGB[i], dimmed);
  }
}

// Touches fonts and sizes alone, so LoadSettings can call it after a valid load without losing
// other settings. It does so when the start-up dialog is due, and the stored fonts are replaced in
// that case.
void InitFonts() {
  SettingsRecord& s = S();
  s.DialogFont = static_cast<int16_t>(Graphics::Helvetica);
  s.DialogFontSize = 10;
  s.ProtListFont = static_cast<int16_t>(Graphics::Helvetica);
  s.ProtListFontSize = 11;
  s.OnlineFont = static_cast<int16_t>(Graphics::Courier);
  s.OnlineFontSize = 9;
  s.TreeFont = static_cast<int16_t>(Graphics::Paladino);
  s.TreeFontSize = 10;
  s.PrinterParams.Font = static_cast<int16_t>(Graphics::Helvetica);
  s.PrinterParams.FontSize = 10;
  s.NotebookWDescr.font = static_cast<int16_t>(Graphics::Courier);
  s.NotebookWDescr.size = 10;
}

// Used for the default layout and again in a store of defaults, where CopyToSettings may just have
// captured the real frame; the file then carries zeros and not that frame.
void ResetFrame() {
  Setup::WDescr& f = S().FrameWDescr;
  f.left = f.top = f.right = f.bottom = 0;
}

// Puts the Notebook 23 below the oscilloscope and in its column, except for kind 3, where it
// starts at the left edge. It reads the oscilloscope's place, so that has to be set before. With
// the default layout of kind 0 it spans 213 to 638 across and T + 330 to T + 422 down, T being the
// top border.
void InitNotebookWDescr() {
  SettingsRecord& s = S();
  Setup::WDescr& d = s.NotebookWDescr;
  d.left = s.OsciLeft;
  d.right = static_cast<int16_t>(d.left + s.OsciWidth);
  d.top = static_cast<int16_t>(s.OsciTop + s.OsciHeight + 23);
  switch (StimBase::ProgramKind) {
    case 1: d.bottom = static_cast<int16_t>(d.top + 158); break;
    case 2: d.bottom = static_cast<int16_t>(d.top + 151); break;
    case 3:
      d.left = 0;
      d.right = s.OsciWidth;
      d.bottom = static_cast<int16_t>(d.top + 123);
      break;
    default: d.bottom = static_cast<int16_t>(d.top + 92); break;
  }
}

// The places build on each other and must be assigned in this order. For kind 0 the amplifier
// window is 212 wide, the oscilloscope starts at 213 and is 425 wide, the tree starts at 639, and
// Graph1 begins 23 below the tree at T + 273. These are unscaled values; the screen factor is
// applied elsewhere.
void InitWindowsPos() {
  SettingsRecord& s = S();
  const auto T = static_cast<int16_t>(TopBorder());
  auto place = [](int16_t& l, int16_t& t, int32_t left, int32_t top) {
    l = static_cast<int16_t>(left);
    t = static_cast<int16_t>(top);
  };
  auto size = [](int16_t& w, int16_t& h, int32_t width, int32_t height) {
    w = static_cast<int16_t>(width);
    h = static_cast<int16_t>(height);
  };
  place(s.AmplLeft, s.AmplTop, 0, T);
  size(s.AmplWidth, s.AmplHeight, 212, 0);
  s.AmplShow = true;
  place(s.OsciLeft, s.OsciTop, s.AmplLeft + s.AmplWidth + 1, T);
  size(s.OsciWidth, s.OsciHeight, 425, 307);
  s.OsciShow = true;
  place(s.TreeLeft, s.TreeTop, s.OsciLeft + s.OsciWidth + 1, T);
  size(s.TreeWidth, s.TreeHeight, 204, 250);
  s.TreeShow = true;
  place(s.Graph1Left, s.Graph1Top, s.TreeLeft, s.TreeTop + s.TreeHeight + 23);
  size(s.Graph1Width, s.Graph1Height, 204, 249);
  s.Graph1Show = true;
  place(s.Graph2Left, s.Graph2Top, 0, T);
  size(s.Graph2Width, s.Graph2Height, 834, 232);
  s.Graph2Show = false;
  // 138 is a gap of 23, the Notebook's height of 92 for kind 0 and another 23, so the Control
  // window stands below the Notebook. The Notebooks of kinds 1 and 3 are 158 and 123 high, and the
  // switch below adds the difference, 66 and 31.
  place(s.CtrlLeft, s.CtrlTop, 0, s.OsciTop + s.OsciHeight + 138);
  size(s.CtrlWidth, s.CtrlHeight, 638, 0);
  s.CtrlShow = true;
  place(s.ProtLeft, s.ProtTop, 15, T + 62);
  size(s.ProtWidth, s.ProtHeight, 620, 446);
  s.ProtShow = false;
  place(s.OnlineLeft, s.OnlineTop, 10, T + 162);
  s.OnlineShow = false;
  place(s.PgfLeft, s.PgfTop, 15, T);
  s.PgfShow = false;
  place(s.SetupLeft, s.SetupTop, 15, T);
  place(s.IconLeft, s.IconTop, 0, T);
  size(s.IconWidth, s.IconHeight, 180, 4);
  s.IconShow = false;
  place(s.ShowParamLeft, s.ShowParamTop, 4, T + 4);
  s.ShowParamShow = false;
  place(s.IOParamLeft, s.IOParamTop, 20, T + 20);
  s.IOParamShow = false;
  place(s.CalculatorLeft, s.CalculatorTop, 0, 0);
  s.CalculatorWidth = 0;
  s.CalculatorShow = false;
  place(s.ParserLeft, s.ParserTop, 0, 0);
  s.ParserWidth = 0;
  place(s.LockInLeft, s.LockInTop, 48, T + 32);
  s.LockInShow = false;
  place(s.ChirpLeft, s.ChirpTop, 48, T + 32);
  s.ChirpShow = false;
  place(s.PhotoLeft, s.PhotoTop, 56, T + 56);
  size(s.PhotoWidth, s.PhotoHeight, 0, 0);
  s.PhotoShow = false;
  place(s.SolLeft, s.SolTop, 76, T + 80);
  place(s.MarkerLeft, s.MarkerTop, 0, 0);
  s.MarkerShow = false;
  place(s.SolChangerLeft, s.SolChangerTop, 0, 0);
  s.SolChangerShow = false;
  s.AmplWindMode = 0;
  s.HideCtrlPGF = false;
  s.HideCtrlProt = false;
  s.ShowAmplState = false;
  s.ShowCapTrack = false;
  s.ShowCSlow2 = false;
  s.ShowPgfLeaks = true;
  s.OnlineControl = 1;
  s.CompressVectors = true;
  s.IncludeAnaHeaders = true;
  s.PgfViewKind = 0;
  s.WindowScaling = 0.0;
  // Each edition names just what differs from the common layout above; the fields it leaves out
  // keep those values, and kind 0 has no changes at all.
  switch (StimBase::ProgramKind) {
    case 1:
      s.AmplShow = false;
      s.ProtShow = false;
      s.HideCtrlPGF = true;
      s.CtrlTop = static_cast<int16_t>(s.CtrlTop + 66);
      place(s.TreeLeft, s.TreeTop, 0, T);
      size(s.TreeWidth, s.TreeHeight, 212, 232);
      s.TreeShow = true;
      place(s.Graph1Left, s.Graph1Top, 0, s.TreeTop + s.TreeHeight + 23);
      size(s.Graph1Width, s.Graph1Height, 212, 215);
      s.Graph1Show = true;
      break;
    case 3:
      s.AmplShow = false;
      s.ShowPgfLeaks = false;
      s.CtrlTop = static_cast<int16_t>(s.CtrlTop + 31);
      place(s.TreeLeft, s.TreeTop, 0, T);
      size(s.TreeWidth, s.TreeHeight, 239, 307);
      s.TreeShow = true;
      s.ProtTop = static_cast<int16_t>(s.ProtTop - 11);
      place(s.OsciLeft, s.OsciTop, s.TreeLeft + s.TreeWidth + 1, s.TreeTop);
      size(s.OsciWidth, s.OsciHeight, 367, 307);
      s.OsciShow = true;
      place(s.Graph1Left, s.Graph1Top, s.OsciLeft + s.OsciWidth + 1, s.OsciTop);
      size(s.Graph1Width, s.Graph1Height, 247, s.OsciHeight);
      s.Graph1Show = true;
      // For this kind the Notebook runs from 0 to OsciWidth, so the second graph starts where it
      // ends, at 367. The next line makes it reach Graph1's right edge: 608 + 247 - 367 = 488
      // wide.
      place(s.Graph2Left, s.Graph2Top, s.TreeLeft + s.OsciWidth, s.Graph1Top + s.Graph1Height + 23);
      size(s.Graph2Width, s.Graph2Height, s.Graph1Left + s.Graph1Width - s.Graph2Left, 123);
      s.Graph2Show = true;
      place(s.IOParamLeft, s.IOParamTop, s.Graph1Left + s.Graph1Width - 239, s.Graph2Top + 5);
      s.IOParamShow = true;
      break;
    case 2:
      place(s.AmplLeft, s.AmplTop, 0, T);
      size(s.AmplWidth, s.AmplHeight, 234, 0);
      s.AmplWindMode = 1;
      s.ShowPgfLeaks = false;
      place(s.TreeLeft, s.TreeTop, s.AmplLeft + s.AmplWidth + 1, T);
      size(s.TreeWidth, s.TreeHeight, 239, 161);
      s.TreeShow = true;
      place(s.Graph1Left, s.Graph1Top, 0, s.TreeTop + s.TreeHeight + 23);
      size(s.Graph1Width, s.Graph1Height, 474, 279);
      s.Graph1Show = true;
      if (StimBase::AmplOnly) {
        s.OsciShow = false;
        s.AmplWindMode = 2;
      } else {
        place(s.OsciLeft, s.OsciTop, s.TreeLeft + s.TreeWidth + 1, T);
        size(s.OsciWidth, s.OsciHeight, 393, 307);
      }
      // Lines the right edges of the Control window and the oscilloscope up: 475 + 393 - 638 =
      // 230. With AmplOnly the oscilloscope keeps its common place, and the result is 213 + 425 -
      // 638 = 0.
      place(s.CtrlLeft, s.CtrlTop, s.OsciLeft + s.OsciWidth - s.CtrlWidth, s.Graph1Top + s.Graph1Height + 23);
      s.CtrlShow = true;
      s.HideCtrlPGF = false;
      break;
    default: break;
  }
  // Stands behind the switch, so it overrides windows an edition has just turned on. LoadSetupFile
  // repeats it after a read, because a file may carry these flags as shown.
  if (StimBase::AmplOnly) {
    s.TreeShow = s.Graph1Show = s.Graph2Show = s.CtrlShow = s.ProtShow = s.OnlineShow = false;
    s.ShowParamShow = s.PhotoShow = s.ChirpShow = s.LockInShow = false;
  }
  SettingsCalls::UlmaroInitWindowsPos();
  ResetFrame();
  // Comes last, because the Notebook is placed by the oscilloscope, whose place the switch above
  // may have changed.
  InitNotebookWDescr();
}

// An empty path has a meaning later on. VerifyPaths takes the current folder for CommonPath and
// default names for PgfFile, ProtocolFile, OnlineFile and SolBaseFile where the edition uses them,
// while empty batch and equations paths stay empty. TempPath and DiaFilesPath are not touched
// here.
void InitPathAndNames() {
  SettingsRecord& s = S();
  for (char* p : {s.CommonPath, s.PgfFile, s.OnlineFile, s.ProtocolFile, s.SolBaseFile, s.BatchCommPath,
                  s.EquationsFile})
    p[0] = 0;
  Strings::Assign(Field(s.DataFile), "../Data/NoName.dat");
  IOFiles::ReplaceSeparator(Field(s.DataFile));
}

// This and the next two functions also write the settings field, not just `name`. VerifyPaths
// counts on that when it tests the field right after the call.
void DefProtName(Str name) { DefaultName("DefProt", ".pro", name, Field(S().ProtocolFile)); }
void DefPgfName(Str name) { DefaultName("DefPgf", ".pgf", name, Field(S().PgfFile)); }
void DefAnalName(Str name) { DefaultName("DefAnal", ".onl", name, Field(S().OnlineFile)); }

// Compares the bare name exactly, case included, and leaves the folder out, so a default file
// counts as one wherever it stands. For kind 3 and the stem "DefPgf" the name sought is
// "DefPgfScriva.pgf".
bool IsDefaultFile(CStr path, const char* stem, const char* extension) {
  const std::string text = Strings::ToStd(path);
  const size_t slash = text.find_last_of("/:\\");
  const std::string bare = slash == std::string::npos ? text : text.substr(slash + 1);
  return bare == std::string(stem) + EditionSuffix() + extension;
}

// A folder named here takes the place of the home folder in ReadyMadePath; while it is empty,
// HostSystem is asked.
std::string ReadyMadeFolder;

std::string ReadyMadePath(const std::string& name) {
  const std::string inFolder = std::string("Setup_Protocols") + IOBase::Separator + name;
  // The copy in the common folder wins over the delivered one. When neither is found, this same
  // path is returned, so the answer is a usable name but no proof that the file exists.
  const std::string home = Strings::ToStd(Strings::CStr(S().CommonPath)) + inFolder;
  int32_t length = 0;
  if (IOFiles::Lookup(Strings::CStr::Of(home), length)) return home;
  std::string folder = ReadyMadeFolder;
  // Without a home folder `folder` stays empty and the common path's copy is named.
  if (folder.empty()) (void)HostSystem::HomeFolder(folder);
  const std::string delivered = folder + IOBase::Separator + inFolder;
  if (!folder.empty() && IOFiles::Lookup(Strings::CStr::Of(delivered), length)) return delivered;
  return home;
}

// Resets the channel descriptors and the live channel table together. The names count from 0
// ("Adc-0", "Dac-0"), while the keys of the same channels in the settings file count from 1.
// InitIORec writes names and scales into the live table and so has to run after this.
void InitAdcAndDac(bool clearText) {
  SettingsRecord& s = S();
  SettingsCalls::InitAdcAndDac();
  for (int32_t i = 0; i < Setup::AdcChannels; ++i) {
    s.AdcInputRanges[i] = 0;
    char name[32];
    Str n(name, sizeof name);
    Strings::Assign(n, "Adc-");
    Decode::Integer(i, n, 0);
    FillParameter(s.AdcTheo[i], n, "V", false, 1.0, clearText);
  }
  for (int32_t i = 0; i < Setup::DacChannels; ++i) {
    char name[32];
    Str n(name, sizeof name);
    Strings::Assign(n, "Dac-");
    Decode::Integer(i, n, 0);
    FillDac(s.DacTheo[i], n, "V");
  }
  for (auto& c : Digitizer::IO.Adc) Digitizer::ResetChannel(c);
  for (auto& c : Digitizer::IO.Dac) Digitizer::ResetChannel(c);
  Digitizer::IO.LastDigitalIn = -1;
  Digitizer::IO.LastDigitalOut = -1;
}

void InitIORec() {
  SettingsRecord& s = S();
  for (int32_t i = 0; i < Setup::DacChannels; ++i) {
    Digitizer::DigitizerChannel& c = Digitizer::IO.Dac[i];
    Strings::Assign(Field(c.Name), Field(s.DacTheo[i].Name));
    Strings::Assign(Field(c.Unit), Field(s.DacTheo[i].Unit));
    c.Factor = s.DacTheo[i].Factor;
    c.Offset = s.DacTheo[i].Offset;
    c.Volts = 0.0;
    c.HoldValue = 0.0;
    c.HoldMode = 3;
  }
  for (int32_t i = 0; i < Setup::AdcChannels; ++i) {
    Digitizer::DigitizerChannel& c = Digitizer::IO.Adc[i];
    Strings::Assign(Field(c.Name), Field(s.AdcTheo[i].Name));
    Strings::Assign(Field(c.Unit), Field(s.AdcTheo[i].Unit));
    // An input takes its scale from the descriptor's Value, not from its Factor as the outputs
    // above do. InitAdcAndDac enters 1.0 as the default value of each input, which makes the first
    // scale one to one.
    c.Factor = s.AdcTheo[i].Value;
    c.Offset = s.AdcTheo[i].Offset;
    c.Volts = 0.0;
    c.HoldValue = 0.0;
    c.HoldMode = 3;
  }
}

// Resets the measured parameters to their names, units and start values. keepGain leaves the gain
// and bandwidth as they were, yet for some amplifier choices their source is still set at the end.
// ActiveAmpl is read here, so it must be settled before the call.
void InitParams(bool keepGain) {
  SettingsRecord& s = S();
  const uint8_t kind = StimBase::ProgramKind;
  if (!keepGain) {
    FillParameter(s.IGain, "Current Gain", "A/V", false, kind <= 1 ? 1.000000000000001E-9 : 1.0, true);
    FillParameter(s.Bandwidth, "Bandwidth", "Hz", false, 10000.0, true);
  }
  FillParameter(s.Temperature, "Temperature", "C", false, 20.0, true);
  for (int32_t i = 0; i < 10; ++i) {
    char name[32];
    Str n(name, sizeof name);
    Strings::Assign(n, "User_");
    Decode::Integer(i + 1, n, 0);
    // The tenth parameter is a field of its own behind the array of nine, so the last pass of the
    // loop has to be led there. Its name is "User_10".
    FillParameter(i < 9 ? s.UserParam[i] : s.UserParam10, n, "V", false, 0.0, true);
  }
  // " \xBD" is a blank and the Mac Roman ohm sign; "\xA1" the degree sign.
  FillParameter(s.PipetteResistance, "Pipette Resistance", " \xBD", true, 0.0, true);
  FillParameter(s.LockInExtPhase, "PL Phase", "\xA1", false, 0.0, true);
  FillParameter(s.PipettePressure, "Pipette Pressure", "cm", false, 0.0, true);
  FillParameter(s.RMSNoise, "RMS Noise", "A", false, 0.0, true);
  const uint8_t ampl = s.ActiveAmpl;
  if (kind == 2) {
    FillParameter(s.CSlow, "SECM_X-pos", "m", false, 0.0, true);
    FillParameter(s.RSeries, "SECM_Y-pos", "m", false, 0.0, true);
    FillParameter(s.RsValue, "SECM_Z-pos", "m", false, 0.0, true);
    FillParameter(s.GLeak, "Spare", "", false, 0.0, true);
    FillParameter(s.CellPotential, "OCP", "V", true, 0.0, true);
    FillParameter(s.SealResistance, "ElectrodeArea", "cm2", false, 1.0, true);
    if (ampl == 1 || (ampl >= 3 && ampl <= 6)) s.IGain.Source = s.Bandwidth.Source = 17;
  } else {
    // FALSE keeps this descriptor's text across a reset; the other calls in this function clear
    // theirs.
    FillParameter(s.SealResistance, "Seal-Resistance", " \xBD", true, 0.0, false);
    FillParameter(s.CSlow, "C-Slow", "F", false, 0.0, true);
    FillParameter(s.RSeries, "R-Series", " \xBD", false, 0.0, true);
    FillParameter(s.RsValue, "Rs-Value", " \xBD", false, 0.0, true);
    FillParameter(s.GLeak, "G-Leak", "S", false, 0.0, true);
    FillParameter(s.CellPotential, "Cell Potential", "V", false, 0.0, true);
    // Choices 1 to 6 get source 17 for six parameters, choice 0 for gain and bandwidth alone.
    // FillParameter sets the source to 16, so this has to follow the calls above.
    if (ampl >= 1 && ampl <= 6) {
      for (Setup::ParamDescriptor* p : {&s.IGain, &s.Bandwidth, &s.CSlow, &s.RSeries, &s.RsValue, &s.GLeak})
        p->Source = 17;
    } else if (ampl == 0) {
      s.IGain.Source = s.Bandwidth.Source = 17;
    }
  }
  for (bool& v : s.Ampl_Visible) v = true;
}

// Sets the record to its defaults, with the exceptions of the editions at the end. keepHardware
// TRUE, as in a store of defaults, leaves the interface, amplifier and board fields and the gain
// and bandwidth alone; fields that no line here names then keep their old values too. With FALSE
// the whole record is rebuilt first.
void InitSettings(bool keepHardware) {
  SettingsRecord& s = S();
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  if (!keepHardware) {
    // Replaces also the fields that no line below names, so it has to stand before the first
    // assignment.
    s = SettingsRecord{};
    s.ADBoard = 0;
    s.ADBoardNo = 0;
    s.ActiveAmpl = SetupFile::NoAmplifier;
    s.OldAmpl = SetupFile::NoAmplifier;
    s.AmplVersion = 0;
    s.AmplBoards = 1;
    s.AmplBoard2 = 0;
    s.OldBoards = 0;
    s.OldBoards2 = 0;
    s.Qor10Quadro = false;
    s.LastQ9 = 0;
    s.WasQor9N = false;
  }
  InitHeader();
  s.Header.NextMBBufferSize = 16;
  s.StoreOnExit = true;
  s.VerifyExit = true;
  s.BreakStore = false;
  s.MaxStimTraces = 5;
  s.NextMaxSamplePoints = 500000;
  s.NextMaxStimPoints = 2000000;
  s.MaxFileBytes = 500000000;
  InitColors();
  InitFonts();
  InitWindowsPos();
  s.HideChargeItems = true;
  s.HideDensityItems = true;
  s.HighShow = 4;
  s.LowShow = 1;
  s.Tracing = 2;
  s.ShowLevel = 4;
  s.ScrollRate = 0.1;
  s.Ampl_SoundHz = 100.0;
  s.Ampl_SoundVol = 1.0;
  s.ClearComment = false;
  s.WipeAtStart = true;
  s.TBufFullTrace = false;
  for (auto& n : s.AmplProtName) n[0] = 0;
  for (int32_t i = 0; i < 4; ++i) {
    s.TBufScale[i] = 0;
    s.TBufEquation[i][0] = 0;
    s.TBufFactor[i] = 1.0;
    s.TBufOffset[i] = 0.0;
  }
  s.AutoFilter = false;
  s.ZapOnCellOnly = false;
  s.SpectroscopyOn = false;
  s.UseBundle = true;
  s.NextExpNumber = 1;
  s.VCAmplitude = 0.01;
  s.CCAmplitude = 0.0;
  s.VCDuration = 0.005;
  s.CCDuration = 0.1;
  s.TestFilterFactor = 5.0;
  // Taken from VCAmplitude, and the next line from VCDuration, so both source fields have to be
  // set before; a changed default there is followed here.
  s.TestAmplitude = s.VCAmplitude;
  s.TestDuration = s.VCDuration;
  s.TestVScale = 10.0;
  s.TestVOffset = 0.5;
  s.TestTrigAmplitude = 5.0;
  s.TestTrigChannel = 0;
  s.TestTrigBit = 0;
  s.TestTrigMode = 0;
  s.VCTestDovur = 2;
  s.CCTestDovur = 0;
  s.TestDovurKind = static_cast<uint8_t>(s.VCTestDovur);
  s.OldTestDovurMode = 2;
  s.TestTrace = 2;
  s.TestNoise = false;
  s.TestScalingEnabled = false;
  s.TestOverlay = false;
  s.OneDigBit = true;
  s.BackgroundEnabled = true;
  s.BatchCommKind = 0;
  s.BatchCommAddresses = 0;
  s.BatchCommTarget = 0;
  s.BatchCommNoWrite = false;
  s.BatchCommSync = false;
  s.BatchCommPolling = true;
  s.ScientUnits = true;
  s.TermIOClear = true;
  s.TermWasVisible = true;
  // Every sweep reaches the tree files as soon as it is stored: a crash
  // loses at most the sweep being recorded.
  s.FileFlush = 2;
  s.NotebookAutoStore = false;
  s.GrayBackTrace = true;
  s.AutoShow = true;
  s.ZeroLine = true;
  s.FreezeZeroLine = true;
  s.OverlayPages = false;
  s.OverlayTraces = true;
  s.OverlaySweeps = true;
  s.OverlayAll = false;
  s.ShowLeak = false;
  s.SubtractLeak = true;
  s.SubtractZero = true;
  s.AutoYScaling = false;
  s.ShowTreeInfo = false;
  s.WriteEvents = false;
  s.NotebookLength = 20000;
  Strings::Assign(Field(s.ASCIISeparator), ", ");
  s.ASCIIHeaders = true;
  // Takes the mode in use at this moment and not a constant. LoadSettings goes the other way and
  // puts the stored mode into IOBase::LineEndMode.
  s.LineEndMode = IOBase::LineEndMode;
  s.ExportTarget = 0;
  s.ExportSweep = true;
  s.ExportOnline = 0;
  s.ExportTime = 0;
  s.ExportStimulus = false;
  s.IgorGraph = true;
  s.IgorMode = 0;
  s.IgorLayout = false;
  s.IgorOneGraph = true;
  s.ExpTrace1 = 1;
  s.ExpTrace2 = 2;
  s.IgorOS = 0;
  s.SubRefSeries = false;
  s.SubTBuffers = false;
  s.SECM = false;
  s.UseThales = false;
  s.PgfPictMode = 0;
  s.PgfGridMode = 0;
  s.FixedXWidth = false;
  s.FixedYScale = false;
  s.GridMode = 1;
  s.GridXdigits = 6;
  s.GridYdigits = 6;
  s.NotebookDigits = 9;
  s.TimerDigits = 8;
  s.Graph3D = 0;
  s.GraphdX = 0.01;
  s.GraphdY = 0.01;
  s.StartTime = 0.0;
  s.EndTime = 1.0;
  s.FixedXmin = 0.0;
  s.FixedXmax = 1.0;
  for (int32_t i = 0; i < Setup::TraceEntries; ++i) {
    s.FixedYmin[i] = 0.0;
    s.FixedYmax[i] = 1.0;
    s.DispGain[i] = 1.0;
    s.DispOffset[i] = 0.0;
    s.AutoGain[i] = 1.0;
    s.AutoOffset[i] = 0.0;
    s.DigBandwidth[i] = 0.0;
    Setup::TraceCountEntry& tc = i == 0 ? s.Tc0 : s.TcTable[i - 1];
    tc.Kind = 0;
    // Entry 0 gets -1 and entry 1 gets 0, so the enumerators run one behind the entries.
    // RepairSettings gives entries 1 to 32 the same numbers when a file holds nothing but zeros.
    tc.Enumerator = static_cast<int16_t>(i - 1);
    // Bits 0 and 2 make 0x0005. Entry 1 gets bit 10 as well after the loop and ends as 0x0405;
    // RepairSettings insists that at least one entry from 1 on has that bit.
    s.DrawKind[i] = (1u << 0) | (1u << 2);
  }
  s.DrawKind[1] = static_cast<uint16_t>(s.DrawKind[1] | (1u << 10));
  s.OnlineSweeps = 1024;
  s.OnlineResults = 32;
  s.OnlineMaxSwp = 100;
  s.ActiveMethodIndex = 1;
  s.MethodScrollOffset = 0;
  s.OnlineExtend = true;
  s.CommonPath[0] = 0;
  s.PhotoKind = 0;
  s.ImagingKind = 0;
  s.Pallix = false;
  s.SerialOn = 0;
  s.SerialWrite = false;
  s.SerialString[0] = 0;
  s.ShowAdcs = 0xFFFF;
  s.ShowDigIn = true;
  s.ShowDigOut = true;
  s.ShowDacs = true;
  s.ShownValues = 4;
  s.FixedProtocols = 0;
  s.AmplProtocols = 0;
  s.ShownListValues = 32;
  std::memset(s.WindowSwitch, 0, sizeof s.WindowSwitch);
  if (amplOnly) {
    s.WindowSwitch[79] = 1;
  } else {
    s.WindowSwitch[78] = 3;
    s.WindowSwitch[71] = 3;
  }
  s.ShowSol = 0;
  s.SolBaseOn = false;
  if (kind == 0 && !amplOnly) {
    s.ShowSol = 1;
    s.SolBaseOn = true;
  }
  s.LockInOn = kind == 2;
  Strings::Assign(Field(s.Username), "Username");
  s.Probes = 0;
  s.MultiChannels = 0;
  s.GraphsPerPage = 10;
  s.PrinterParams.Margins[0] = 0.1;
  s.PrinterParams.Margins[1] = 0.04;
  s.PrinterParams.Margins[2] = 0.02;
  s.PrinterParams.Margins[3] = 0.04;
  s.PrinterParams.Values[0] = 3;
  s.PrinterParams.Values[1] = 1;
  s.PrinterParams.PrintFrame = true;
  s.PrinterParams.PrintComment = true;
  s.ZapDur = 0.0001;
  s.ZapAmpl = 0.4;
  s.MinWaitTime = 0.1;
  for (int32_t i = 0; i < 8; ++i) {
    Str t(s.TestSeries[i], 32);
    Strings::Assign(t, "TestSeries");
    // The first name stays without a number, and the others become "TestSeries2" to "TestSeries8".
    if (i > 0) Decode::Integer(i + 1, t, 0);
  }
  s.StartProtocol[0] = 0;
  s.Ampl_StartupName[0] = 0;
  s.Ampl_OncellName[0] = 0;
  s.Ampl_WholeCellName[0] = 0;
  s.AskForData = true;
  s.AutoName = true;
  Strings::Assign(Field(s.NameDescr), "[USER]_[DATE2]_[001]");
  for (int32_t i = 0; i < Setup::UserValues; ++i) {
    s.Value[i] = 0.0;
    Str n(s.ValueName[i], 32);
    Strings::Assign(n, "Value-");
    Decode::Integer(i + 1, n, 0);
  }
  InitAdcAndDac(false);
  InitParams(keepHardware);
  s.SoundMode = 0;
  s.TempPath[0] = 0;
  s.ShownTraces = 16;
  s.NoTimeRangeCheck = false;
  for (int32_t i = 0; i < 8; ++i) {
    s.Ampl_Visible[i] = true;
    s.IntSols[i] = 0;
    s.ExtSols[i] = 0;
  }
  // Overrides values set further up and has to stay behind them: TestVScale, for one, goes from 10
  // to 1 for kinds 2 and 3. The amplOnly block below overrides in turn, so BackgroundEnabled and
  // LockInOn end as false there for any kind.
  if (kind >= 2) {
    s.HideCompItems = true;
    s.Elec3Mode = true;
    s.BreakStore = true;
    s.TestVScale = 1.0;
    s.TestDovurKind = 0;
    s.OldTestDovurMode = 0;
    s.FreezeZeroLine = false;
    s.ShowLeak = false;
    s.SubtractLeak = false;
    s.SubtractZero = false;
  } else {
    s.HideCompItems = false;
    s.Elec3Mode = false;
  }
  if (amplOnly) {
    s.CtrlShow = s.ProtShow = s.TreeShow = s.OnlineShow = s.Graph1Show = s.Graph2Show = false;
    s.AmplShow = true;
    s.BackgroundEnabled = false;
    s.LockInOn = false;
    if (kind == 2) s.TermWasVisible = false;
  } else if (kind == 2) {
    s.AutoFilter = true;
    s.NoTimeRangeCheck = true;
  }
  InitPathAndNames();
  // The common path was just emptied, so this call takes the current folder for it and fills in
  // the default files. Nothing is reported, as no stored path is being judged.
  VerifyPaths(false, false);
  InitIORec();
  SettingsCalls::SerialDefaultState();
  SettingsCalls::AmplifierSetInitSettings();
  SettingsCalls::SecmSetInitSettings();
  for (auto& t : Digitizer::IO.AdcTables) Digitizer::ResetTable(t);
  for (auto& t : Digitizer::IO.DacTables) Digitizer::ResetTable(t);
  Digitizer::ResetTable(Digitizer::IO.IGainTable);
}

void InitVariables() {
  ConfigLoaded = false;
  RelativePaths = false;
  SettingsValid = false;
  SettingsUnread = false;
}

void InitModule() {
  InitVariables();
  // The record is complete after this call, so a start without a settings file can run on it, and
  // a file that lacks some keys is read over sound values.
  InitSettings(false);
}

// ---------------------------------------------------------------------------
// Loading.

bool IsRelativePath(CStr path) {
  // Matches "./x" and ".\x". A path like "../Data/x" does not match, because its second character
  // is a dot, and PathFound resolves it from the current folder. Callers drop the first two
  // characters and put a folder in front. The length is tested first, so an empty path is not
  // looked into.
  return Strings::Length(path) >= 2 && path.p[0] == '.' && (path.p[1] == '/' || path.p[1] == '\\');
}

void WritePathNotFound(CStr folder, CStr label) {
  TermIO::WriteString(label);
  TermIO::WriteString("\"");
  TermIO::WriteString(folder);
  TermIO::WriteLine("\" NOT found ##");
}

namespace {

// A completed path that does not fit: the name is left as it was, with a
// Notebook line. Cut to fit, the names of different files could become one.
void PathTooLong(const std::string& full, CStr label) {
  // The reason stands before the path, which may fill the rest of the line.
  TermIO::WriteAlertLine(CStr::Of(Strings::ToStd(label) + "too long for a path: \"" + full + "\" ##"));
}

}  // namespace

// Completes a stored path by letting the file system resolve it: go to its folder, read the
// current folder back and add the name. A folder that cannot be entered is replaced by
// defaultFolder while the file name is kept, and `bad` is set. `bad` is not cleared here, so one
// flag can gather several calls. The current folder moves as a side effect, and a later path with
// dots is resolved from there.
void PathFound(Str path, CStr label, CStr defaultFolder, bool& bad, bool report) {
  if (Strings::Length(path) == 0) return;
  if (IsRelativePath(path)) {
    // Skipping two characters drops the "./": with the common folder "C:/Lab/", "./x.pgf" becomes
    // "C:/Lab/x.pgf".
    const std::string full = Strings::ToStd(Field(S().CommonPath)) + Strings::ToStd(CStr(path.p + 2, path.cap - 2));
    if (full.size() > static_cast<size_t>(path.cap - 1)) {
      PathTooLong(full, label);
      return;
    }
    Strings::AssignStd(path, full);
    IOFiles::ReplaceSeparator(path);
  }
  char folder[256];
  char name[256];
  FolderOf(path, Str(folder, sizeof folder));
  NameOf(path, Str(name, sizeof name));
  // A bare name has no folder of its own and is placed in the default folder; this alone does not
  // count as a bad path.
  CStr target = Strings::Length(CStr(folder, sizeof folder)) == 0 ? defaultFolder : CStr(folder, sizeof folder);
  if (!IOFiles::SetDirectory(target)) {
    bad = true;
    if (report) WritePathNotFound(target, label);
    (void)IOFiles::SetDirectory(defaultFolder);  // the wrong path is reported above; the default folder is the fallback
  }
  char current[256];
  CurrentFolder(Str(current, sizeof current));
  // The name is added without a separator, so the current folder has to come back with one at its
  // end.
  const std::string full = Strings::ToStd(CStr(current, sizeof current)) + Strings::ToStd(CStr(name, sizeof name));
  if (full.size() > static_cast<size_t>(path.cap - 1)) {
    PathTooLong(full, label);
    return;
  }
  Strings::AssignStd(path, full);
}

// The order matters throughout: first CommonPath, on which other paths build, then the data file,
// then the default names, and last the completion of those names. resetCommonPath drops the stored
// common folder in favour of the current one and silences the report. At the end the common folder
// is made the current one.
void VerifyPaths(bool report, bool resetCommonPath) {
  SettingsRecord& s = S();
  bool bad = false;
  if (resetCommonPath) {
    s.CommonPath[0] = 0;
    report = false;
  }
  // The default data folder: "Data/" beside the current folder.
  char dataFolder[256];
  Str data(dataFolder, sizeof dataFolder);
  {
    char current[256];
    Str c(current, sizeof current);
    CurrentFolder(c);
    Strings::Clear(data);
    const int32_t n = Strings::Length(c);
    if (n > 2) {
      // Without its last separator the folder reads as a name, so FolderOf gives the parent:
      // "C:/Prog/App/" becomes "C:/Prog/App", then "C:/Prog/", and with the added part
      // "C:/Prog/Data/".
      current[n - 1] = 0;
      FolderOf(c, data);
      if (Strings::Length(data) > 0) Strings::Concat(data, "Data/");
    }
    // A folder text of one or two characters, or one without a parent, leaves `data` empty; the
    // relative form stands in for it then.
    if (Strings::Length(data) == 0) Strings::Assign(data, "../Data/");
    IOFiles::ReplaceSeparator(data);
  }
  if (Strings::Length(Field(s.CommonPath)) > 0 && !IOFiles::SetDirectory(Field(s.CommonPath))) {
    bad = true;
    if (report) WritePathNotFound(Field(s.CommonPath), "## CommonPath ");
  }
  // Read back whether or not the change above worked: an empty or missing common folder becomes
  // the current one, and an existing one is stored in the form the system gives it.
  CurrentFolder(Field(s.CommonPath));
  // An edition that records experiments makes the default data folder when
  // its data file is meant to be there and the folder does not exist yet
  // (a fresh installation): new experiments go there, not beside the
  // program.
  if (StimBase::ProgramKind != StimBase::KindAnalysis && !StimBase::AmplOnly) {
    char dataFileFolder[256];
    FolderOf(Field(s.DataFile), Str(dataFileFolder, sizeof dataFileFolder));
    IOFiles::ReplaceSeparator(Str(dataFileFolder, sizeof dataFileFolder));
    char relativeDefault[16] = "../Data/";
    IOFiles::ReplaceSeparator(Str(relativeDefault, sizeof relativeDefault));
    const CStr folder(dataFileFolder, sizeof dataFileFolder);
    const CStr relative(relativeDefault, sizeof relativeDefault);
    // Three forms count as the default folder: no folder at all, "../Data/", and the full path
    // found above. For any other folder nothing is created here.
    const bool inDefault =
        Strings::Length(folder) == 0 || Strings::Equal(folder, relative) || Strings::Equal(folder, data);
    // A folder that cannot be made shows when the data file is opened, which reports it.
    if (inDefault && !IOFiles::SetDirectory(data)) (void)IOFiles::CreateDirectory(data);
    (void)IOFiles::SetDirectory(Field(s.CommonPath));  // a missing folder shows when a file in it is opened, which reports it
  }
  (void)IOFiles::SetDirectory(data);  // a missing folder shows when a file in it is opened, which reports it
  // The data folder was made current just before, so "../Data/" in the default name leads back to
  // the same folder. PathFound then stores the full path in place of the dotted one.
  PathFound(Field(s.DataFile), "## Data-Path ", data, bad, report);
  const bool glp = StimBase::State.GlpMode;
  // Fills a path only when it is empty. In GLP mode the fixed name in the common folder is taken
  // without looking for the file. Otherwise the edition's default file in the common folder is
  // used if it exists, and if not, the same name in "../Data/". `def` writes the field as well as
  // `name`, which is why the field can be tested right after the call.
  auto defaultFile = [&](char (&fieldText)[256], void (*def)(Str), const char* glpStem, const char* ext) {
    Str field = Field(fieldText);
    if (Strings::Length(field) > 0) return;
    if (glp) {
      (void)CommonFile(std::string(glpStem) + ext, field);  // a path too long is said in the Notebook and the field kept
    } else {
      char name[64];
      def(Str(name, sizeof name));
      if (!FileExists(field)) {
        Strings::Assign(field, "../Data/");
        Strings::Concat(field, CStr(name, sizeof name));
        Strings::Concat(field, CStr::Z(ext));
      }
    }
    IOFiles::ReplaceSeparator(field);
  };
  const bool analysisEdition = StimBase::ProgramKind == 1;
  // Kind 1 gets no default for these two. If they are empty they stay so, since PathFound returns
  // at once for an empty path.
  if (!analysisEdition) {
    defaultFile(s.PgfFile, DefPgfName, "DefPgfPro", ".pgf");
    defaultFile(s.ProtocolFile, DefProtName, "DefProtPro", ".pro");
  }
  defaultFile(s.OnlineFile, DefAnalName, "DefAnalPro", ".onl");
  if (!StimBase::AmplOnly && s.SolBaseFile[0] == 0) {
    Str field = Field(s.SolBaseFile);
    if (!CommonFile("DefSolutionBase.sol", field)) Strings::Clear(field);
    if (!glp && !FileExists(field)) Strings::Assign(field, "../Data/DefSolutionBase.sol");
    IOFiles::ReplaceSeparator(field);
  }
  // `report` is FALSE in this call and the next two: a missing folder writes no line of its own,
  // yet it sets `bad` and so counts for the alert at the end.
  PathFound(Field(s.PgfFile), "## PGF-Path ", data, bad, false);
  PathFound(Field(s.OnlineFile), "## Analysis-Path ", data, bad, false);
  PathFound(Field(s.ProtocolFile), "## Protocol-Path ", data, bad, false);
  PathFound(Field(s.EquationsFile), "## Equations-Path ", Field(s.CommonPath), bad, report);
  if (StimBase::ProgramKind == 0 && !StimBase::AmplOnly)
    PathFound(Field(s.SolBaseFile), "## Solution-Base-Path ", Field(s.CommonPath), bad, false);
  (void)IOFiles::SetDirectory(Field(s.CommonPath));  // a missing folder shows when a file in it is opened, which reports it
  // Each PathFound moves the current folder, so it was set back to the common one just before;
  // dotted batch paths are resolved from there.
  PathFound(Field(s.BatchCommPath), "## Batch-Path ", Field(s.CommonPath), bad, report);
  PathFound(Field(s.DiaFilesPath), "## \"*.dia\" Files Path ", Field(s.CommonPath), bad, report);
  if (bad && report) {
    Alert::Beep();
    Alert::Big("Some incorrect file paths have been found !",
               "The incorrect file paths have been set to their default values.",
               "Now, you should check all file paths and names in the Configuration Dialog!",
               "Then, SAVE the new Configuration file !");
  }
  (void)IOFiles::SetDirectory(Field(s.CommonPath));  // a missing folder shows when a file in it is opened, which reports it
}

namespace {

// One line about the settings file, in the Notebook and on the terminal
// (a run without a window shows no Notebook):
// Settings file "<path>" <what>: <then>
// The settings file's name as a whole path.
std::string SettingsPath() {
  char full[512] = {};
  const CStr name(StimBase::SettingsFile, sizeof StimBase::SettingsFile);
  // A name too long to complete is shown as it is.
  if (!IOBase::ExtendFileName(name, Str(full, sizeof full))) return Strings::ToStd(name);
  return Strings::ToStd(CStr(full, sizeof full));
}

void TellSettings(const char* what, const char* then) {
  std::string line = "Settings file \"" + SettingsPath() + "\" " + what + ": " + then;
  TermIO::WriteLine(CStr::Of(line));
  // Notebook text is Mac Roman, so the line is converted for the terminal.
  std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(line).c_str());
}

void TellSettingsUnread(bool partly) {
  TellSettings(partly ? "could not be read whole" : "could not be read",
               partly ? "running on what was read and defaults for the rest; the file is kept as it is "
                        "until you store the settings under a name you confirm."
                      : "running on default settings; the file is kept as it is until you store the "
                        "settings under a name you confirm.");
}

// Asks for the name to store the settings under when the settings file could
// not be read at start; TRUE with StimBase::SettingsFile set to the confirmed
// name. Nobody to ask (an unattended quit): FALSE, nothing is stored.
// A settings file named without a folder is the one in the folder current
// at the start: its name gets that folder, so that the settings are stored
// where the next start reads them, whichever folder is current by then.
void CompleteSettingsName() {
  Str settingsPath(StimBase::SettingsFile, sizeof StimBase::SettingsFile);
  char folder[256];
  FolderOf(settingsPath, Str(folder, sizeof folder));
  // Any separator counts as a folder, so a name such as "./My.set" is left as it is.
  if (folder[0] != 0) return;
  char full[256];
  CurrentFolder(Str(full, sizeof full));
  const std::string whole = Strings::ToStd(CStr(full, sizeof full)) + Strings::ToStd(settingsPath);
  // A name that would not fit together with its folder stays bare and is not cut. The strict
  // comparison leaves room for the ending zero.
  if (full[0] != 0 && whole.size() < sizeof StimBase::SettingsFile) Strings::AssignStd(settingsPath, whole);
}

bool ConfirmSettingsName() {
  char name[256] = {};
  Strings::Assign(name, CStr::Of(SettingsPath()));
  // A cancelled question and an emptied name are treated alike: the message is written, and the
  // caller stores nothing.
  if (!Alert::EditString("The settings file could not be read at start. Store the settings as:", name) ||
      name[0] == 0) {
    TellSettings("could not be read at start", "the settings were not stored.");
    return false;
  }
  // StoreSettings makes its rollback copy after this, so the confirmed name stays in place even
  // when that store fails.
  Strings::Assign(Str(StimBase::SettingsFile, sizeof StimBase::SettingsFile), CStr(name, sizeof name));
  return true;
}

}  // namespace

// Tries settings files until one opens, the defaults are chosen or the user gives up. FALSE covers
// a refused file as well as a missing one, and the two flags tell more: `cancelled` means that the
// start should end, `defaultsPending` that a read which failed had already reset the record.
bool LoadSetupFile(bool interactive, bool& cancelled, bool& defaultsPending) {
  cancelled = false;
  defaultsPending = false;
  for (;;) {
    // Inside the loop, because a round with "Find File" can put another name into
    // StimBase::SettingsFile.
    CompleteSettingsName();
    IOBase::ByteFile file;
    if (IOBytes::Open(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile), StimBase::SettingsKey,
                      IOBase::OpenRead, file)) {
      bool reset = false;
      SettingsValid = SetupFile::Read(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile), file, reset);
      defaultsPending = reset;
      if (!IOBytes::Close(file)) Alert::IOError("Error closing Configuration file");
      // Read answers TRUE also for a file that broke off behind its header. The second flag is
      // needed so that such a file is not overwritten without a question at the next store.
      SettingsUnread = !SettingsValid || SetupFile::LastReadIncomplete;
      if (SettingsUnread) TellSettingsUnread(SettingsValid);
      SettingsRecord& s = S();
      if (SettingsValid) {
        Str settingsPath(StimBase::SettingsFile, sizeof StimBase::SettingsFile);
        char folder[256];
        FolderOf(settingsPath, Str(folder, sizeof folder));
        // A common folder that begins with "./" is meant from the folder of the settings file, not
        // from the current one: "./Lab/" in "D:/Rig/My.set" becomes "D:/Rig/Lab/". VerifyPaths
        // cannot do this, since it knows no settings folder.
        if (IsRelativePath(Field(s.CommonPath))) {
          const std::string full =
              Strings::ToStd(CStr(folder, sizeof folder)) + Strings::ToStd(CStr(s.CommonPath + 2, sizeof s.CommonPath - 2));
          if (full.size() < sizeof s.CommonPath) {
            Strings::AssignStd(Field(s.CommonPath), full);
            (void)IOFiles::SetDirectory(Field(s.CommonPath));  // a missing folder shows when a file in it is opened, which reports it
          } else {
            // Never cut to fit: the cut path would be another folder. The
            // common folder is then the current one, as for a missing one.
            PathTooLong(full, "## CommonPath ");
            Strings::Clear(Field(s.CommonPath));
          }
        }
        defaultsPending = false;
        // A width of zero or less is no usable place. The Notebook is then put below the
        // oscilloscope, whose place has just been read.
        if (s.NotebookWDescr.left >= s.NotebookWDescr.right) InitNotebookWDescr();
        // The configuration is locked when the settings file may not be written.
        IOBase::ByteFile probe;
        if (IOBytes::Open(settingsPath, StimBase::SettingsKey, IOBase::OpenWrite | IOBase::OpenAppend, probe)) {
          (void)IOBytes::Close(probe);  // a probe: nothing was written
          StimBase::State.SetupReadOnly = false;
        } else {
          // StoreSettings refuses to write while this is set. The flag is renewed at each valid
          // load, so it follows the file that was chosen last.
          StimBase::State.SetupReadOnly = true;
        }
      }
      if (StimBase::AmplOnly) {
        s.TreeShow = s.Graph1Show = s.Graph2Show = s.CtrlShow = s.ProtShow = s.OnlineShow = false;
        s.ShowParamShow = s.PhotoShow = s.ChirpShow = s.LockInShow = false;
      }
      return SettingsValid;
    }
    if (SettingsCalls::LoginIsReadOnly()) {
      Alert::OK("User CONFIGURATION File not found!");
      cancelled = true;
      return false;
    }
    // Button 1 ends the start, button 2 selects a file and goes round the loop again, and any
    // other answer runs on the defaults. With `interactive` FALSE the first button has no text.
    const int32_t button = Alert::Choice("Default CONFIGURATION File not found:",
                                         Strings::CStr::Z(interactive ? "Quit" : ""), "Find File", "Set Defaults", 3);
    if (button == 1) {
      cancelled = true;
      return false;
    }
    if (button != 2) {
      TellSettings("not found", "running on default settings.");
      return false;
    }
    // Leaving the file selection answers FALSE without setting `cancelled`, so LoadSettings goes
    // on with the defaults already in the record.
    if (!FileSelect::Select(Str(StimBase::SettingsFile, sizeof StimBase::SettingsFile), "*.set", FileSelect::kOpen,
                            "Configuration file"))
      return false;
  }
}

// This limit and the next are the upper bounds that AmplBoardsRange and ProbesRange in
// SetupKeys.cpp use, so a change has to be made in both places.
constexpr int32_t kMaxAmplBoards = 8;
constexpr int32_t kMaxProbes = 16;


// Checks what the read rules of single keys do not, above all relations between fields.
// LoadSettings runs it for a loaded file and for the defaults alike. It also passes the screen
// factor, the time range and the first flagged trace on to the rest of the program, which makes it
// part of the start and not just a check.
void RepairSettings() {
  SettingsRecord& s = S();
  // The order carries the flag down: OverlayAll turns OverlaySweeps on, and the next line then
  // turns OverlayTraces on.
  if (s.OverlayAll) s.OverlaySweeps = true;
  if (s.OverlaySweeps) s.OverlayTraces = true;
  // Written with a negated comparison so that NAN, for which the comparison is false, is replaced
  // too.
  if (!(s.MinWaitTime > 0.0)) s.MinWaitTime = 0.1;
  if (s.SolLeft <= 0 || s.SolTop <= 0) {
    s.SolLeft = 80;
    s.SolTop = static_cast<int16_t>(TopBorder() + 80);
  }
  if (s.ShowLevel == 0) s.ShowLevel = 4;
  if (!(s.ScrollRate > 0.0)) s.ScrollRate = 0.1;
  // Has to come before the next check, which uses the result: OnlineMaxSwp 0 with OnlineSweeps 50
  // ends as 100 and 100.
  if (s.OnlineMaxSwp < 1) s.OnlineMaxSwp = 100;
  // The analysis rings must hold the sweeps a parametric graph redraws, as
  // the Configuration window demands; else no sweep's result is stored.
  if (s.OnlineSweeps < s.OnlineMaxSwp) {
    s.OnlineSweeps = s.OnlineMaxSwp;
    char line[120] = {};
    Strings::Assign(line, " ## Configuration: \"Analysis Sweeps\" raised to \"Max. Sweep Redrawn\" (");
    Decode::Integer(s.OnlineSweeps, line, 0);
    Strings::Concat(line, "). ## ");
    TermIO::WriteAlertLine(line);
  }
  // Counts that size lists and channel tables, and the window scale, as an
  // edited or damaged file may carry them: boards 1 to 8, selector positions
  // 0 to 16, a scale within the range the Configuration window accepts
  // (else none, said in the Notebook). Only a positive scale is applied.
  s.AmplBoards = static_cast<int16_t>(std::clamp<int32_t>(s.AmplBoards, 1, kMaxAmplBoards));
  s.Probes = static_cast<int16_t>(std::clamp<int32_t>(s.Probes, 0, kMaxProbes));
  if (!std::isfinite(s.WindowScaling) || s.WindowScaling < kMinWindowScaling ||
      s.WindowScaling > kMaxWindowScaling) {
    s.WindowScaling = 0.0;
    TermIO::WriteAlertLine(" ## Configuration: \"Window Scaling\" out of range, windows not scaled. ## ");
  }
  if (s.WindowScaling > 0.0) {
    // Initialize and ScaleDialogPos scale with this factor, so it has to be set before they run.
    // Without a positive scale both factors keep the values they had.
    MacEnv::ScreenFactor = s.WindowScaling;
    MacEnv::FontFactor = s.WindowScaling / MacEnv::WinToMacScaling;
    // The start goes on under a fresh logo that says the configuration is
    // being activated.
    MacEnv::DisposeLogo();
    MacEnv::ShowLogo("Activating Configuration ...");
  }
  // A 0 is replaced by VCStimScale; any other value is kept.
  if (s.VmonInScale == 0.0) s.VmonInScale = s.VCStimScale;
  if (s.ShownTraces < 1 || s.ShownTraces > 32) s.ShownTraces = 16;
  if (s.ShownValues < 0 || s.ShownValues > 32) s.ShownValues = 4;
  if (s.ShownListValues < 1 || s.ShownListValues > 32) s.ShownListValues = 32;
  if (StimBase::ProgramKind == 1) StimBase::State.NoHardware = true;
  // A single entry with a kind or a number is enough to keep the table as it is. A table of
  // nothing but zeros is renumbered: entries 1 to 32 get enumerators 0 to 31, and entries 33 to 36
  // stay 0.
  bool allZero = s.Tc0.Kind == 0 && s.Tc0.Enumerator == 0;
  for (int32_t i = 0; i < Setup::TraceEntries - 1; ++i)
    allZero = allZero && s.TcTable[i].Kind == 0 && s.TcTable[i].Enumerator == 0;
  if (allZero)
    for (int32_t i = 1; i <= 32; ++i) s.TcTable[i - 1] = {static_cast<int16_t>(i - 1), 0};
  // Both flags are gathered before anything is changed. An empty table is filled with 0x0005, or
  // 0x0004 for entries above 32, and since no entry had bit 10, trace 1 then gets it and ends as
  // 0x0405. Entry 0 is not part of the test but is filled with the rest.
  bool allEmpty = true;
  bool anyTen = false;
  for (int32_t i = 1; i < Setup::TraceEntries; ++i) {
    allEmpty = allEmpty && s.DrawKind[i] == 0;
    anyTen = anyTen || (s.DrawKind[i] & (1u << 10)) != 0;
  }
  if (allEmpty)
    for (int32_t i = 0; i < Setup::TraceEntries; ++i) s.DrawKind[i] = i <= 32 ? 0x0005 : 0x0004;
  if (!anyTen) s.DrawKind[1] = static_cast<uint16_t>(s.DrawKind[1] | (1u << 10));
  // The oscilloscope opens on the stored time range; a range that is none
  // (an edited or damaged file) becomes the whole sweep.
  if (!std::isfinite(s.StartTime) || !std::isfinite(s.EndTime) || !(s.EndTime > s.StartTime)) {
    s.StartTime = 0.0;
    s.EndTime = 1.0;
  }
  // The state gets the repaired range, not the one from the file. UpdateSettings copies it back
  // into the record at the next store.
  StimBase::State.DisplayStart = s.StartTime;
  StimBase::State.DisplayEnd = s.EndTime;
  // 0 means that no trace is flagged. The search starts at entry 1 and stops at the first one with
  // bit 0 set.
  int32_t first = 0;
  for (int32_t i = 1; i < Setup::TraceEntries && first == 0; ++i)
    if ((s.DrawKind[i] & 1u) != 0) first = i;
  StimBase::State.FirstFlaggedTrace = first;
  if (s.IgorOS == 2) s.IgorOS = 0;
}

// FALSE means that the start should not go on: the user cancelled, or a read-only login has no
// usable file. In the other cases a missing or refused file gives TRUE, with defaults in the
// record.
bool LoadSettings(bool& startupDialog) {
  startupDialog = !ConfigLoaded;
  bool cancelled = false;
  bool defaultsPending = false;
  SettingsRecord& s = S();
  if (LoadSetupFile(true, cancelled, defaultsPending)) {
    // A valid file can still be one that was never set up. Kind 3 is judged by NeverStored, the
    // other kinds by the missing amplifier; a store of defaults writes both marks.
    startupDialog = StimBase::ProgramKind == 3 ? s.Header.NeverStored : s.ActiveAmpl == SetupFile::NoAmplifier;
    SettingsCalls::AmplifierActiveAmplToAmplKind();
    if (startupDialog) InitFonts();
    // The field is a whole byte in the file, so anything above 2 is taken as 2 here. The record
    // itself keeps the stored number.
    IOBase::LineEndMode = s.LineEndMode <= 2 ? s.LineEndMode : 2;
    // The sign of the version marks a file with relative paths. Those are expected to need
    // completing, so VerifyPaths is called without its report.
    RelativePaths = s.Header.FileVersion < 0;
    VerifyPaths(!RelativePaths, startupDialog);
  } else {
    if (SettingsCalls::LoginIsReadOnly()) {
      Alert::OK("Loading User CONFIGURATION File failed!");
      return false;
    }
    if (cancelled) return false;
    if (defaultsPending) {
      startupDialog = true;
      // The read that failed has already changed the record, so it is built anew from the start,
      // hardware fields included.
      InitSettings(false);
    }
  }
  RepairSettings();
  return true;
}

// ---------------------------------------------------------------------------
// Storing.

void CopyToSettings() {
  InitHeader();
  SettingsRecord& s = S();
  s.TermIOClear = TermWindow::ClearingEnabled;
  s.TermWasVisible = TermWindow::Visible;
  s.NotebookLength = TermWindow::GetMaxLength();
  // The analysis window's method selection; without an analysis window the
  // record keeps what it holds.
  int16_t index = s.ActiveMethodIndex, offset = s.MethodScrollOffset;
  // The answer goes into locals first, so a FALSE leaves the record as it was, whatever the call
  // did to them.
  if (SettingsCalls::AnalysisSelection(index, offset)) {
    s.ActiveMethodIndex = index;
    s.MethodScrollOffset = offset;
  }
  ToolkitTypes::Rect frame{};
  ModWindow::GetFrameWindowRect(frame);
  s.FrameWDescr.top = frame.top;
  s.FrameWDescr.left = frame.left;
  s.FrameWDescr.bottom = frame.bottom;
  s.FrameWDescr.right = frame.right;
  SettingsCalls::AmplifierGetSettings();
}

// Works in two directions. A capture copies the window's position into the fields; otherwise the
// values in the fields are scaled by ScreenFactor in place and the window is not looked at. The
// field pointers may be null, for windows without a stored size or flag.
void ScaleDialogPos(DialogTypes::DialogRecord* window, bool capture, int16_t* left, int16_t* top, int16_t* width,
                    int16_t* height, bool* shown) {
  auto put = [](int16_t* field, int32_t value) {
    // A scaled position beyond the 16-bit field stops at its limit; without the clamp the cast
    // would turn a large positive value into a negative one.
    if (field != nullptr) *field = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
  };
  auto get = [](const int16_t* field) -> int32_t { return field != nullptr ? *field : 0; };
  if (capture) {
    if (window == nullptr || !window->open) {
      if (shown != nullptr) *shown = false;
      return;
    }
    int32_t l = 0, t = 0, w = 0, h = 0;
    ModDialogUt::GetDialogPosition(*window, l, t, w, h);
    put(left, l);
    put(top, t);
    put(width, w);
    put(height, h);
    if (shown != nullptr) *shown = window->visible;
    return;
  }
  const int32_t l = get(left), t = get(top);
  ToolkitTypes::Rect r{};
  put(&r.top, t);
  put(&r.left, l);
  // ScaleCoords works on the edges of a rectangle, so the size is turned into edges here and read
  // back as differences after the scaling. A missing width or height counts as 0.
  put(&r.bottom, t + get(height));
  put(&r.right, l + get(width));
  ModDialogTools::ScaleCoords(r, MacEnv::ScreenFactor);
  put(left, r.left);
  put(top, r.top);
  put(width, int32_t{r.right} - r.left);
  put(height, int32_t{r.bottom} - r.top);
}

// StoreSettings calls this with TRUE before an ordinary write and with FALSE after it, so the
// fields hold unscaled places in the file and scaled ones while the program runs. A new window
// with a stored place needs its line in this list.
void ScaleAllDialogPos(bool capture) {
  SettingsRecord& s = S();
  if (TermWindow::Window != nullptr) {
    // Scaled around the top origin as start-up scales it back (Initialize).
    ModWindow::WindowParameters p;
    TermWindow::GetWindowParameters(p);
    ToolkitTypes::Rect r{p.top, p.left, p.bottom, p.right};
    // The inverse factor undoes the screen scaling: at a factor of 2 the edges are multiplied by
    // 0.5. A factor of 0 is treated as 1 and not divided by.
    ModDialogTools::ScaleCoords(r, MacEnv::ScreenFactor != 0 ? 1.0 / MacEnv::ScreenFactor : 1.0);
    s.NotebookWDescr = Setup::WDescr{r.top, r.left, r.bottom, r.right, p.fontNumber, p.fontSize};
  }
  // A window the edition or the configuration did not create is captured as
  // not shown, and its stored place stays in both directions: it holds the
  // place as the file has it, which only a window being created scales to
  // the screen. Scaling it on the way back would move it by the screen
  // factor at every store.
  auto place = [capture](DialogTypes::DialogRecord* window, int16_t* left, int16_t* top, int16_t* width,
                         int16_t* height, bool* shown) {
    if (window == nullptr || !window->open) {
      if (capture && shown != nullptr) *shown = false;
      return;
    }
    ScaleDialogPos(window, capture, left, top, width, height, shown);
  };
  // Without an Amplifier window its stored place and flag stay as they are.
  DialogTypes::DialogRecord* const amplifier = SettingsCalls::AmplifierWindow();
  // Tested here although `place` tests it too, because in a capture `place` would clear AmplShow
  // for a closed window.
  if (amplifier != nullptr && amplifier->open)
    place(amplifier, &s.AmplLeft, &s.AmplTop, &s.AmplWidth, &s.AmplHeight, &s.AmplShow);
  place(SettingsCalls::PhotometryWindow(), &s.PhotoLeft, &s.PhotoTop, &s.PhotoWidth, &s.PhotoHeight, &s.PhotoShow);
  place(SettingsCalls::SolutionWindow(), &s.SolLeft, &s.SolTop, nullptr, nullptr, nullptr);
  place(SettingsCalls::OsciWindow(), &s.OsciLeft, &s.OsciTop, &s.OsciWidth, &s.OsciHeight, &s.OsciShow);
  place(SettingsCalls::ControlWindow(), &s.CtrlLeft, &s.CtrlTop, &s.CtrlWidth, &s.CtrlHeight, &s.CtrlShow);
  place(SettingsCalls::ProtocolWindow(), &s.ProtLeft, &s.ProtTop, &s.ProtWidth, &s.ProtHeight, &s.ProtShow);
  place(SettingsCalls::Graph1Window(), &s.Graph1Left, &s.Graph1Top, &s.Graph1Width, &s.Graph1Height, &s.Graph1Show);
  place(SettingsCalls::Graph2Window(), &s.Graph2Left, &s.Graph2Top, &s.Graph2Width, &s.Graph2Height, &s.Graph2Show);
  place(SettingsCalls::SetupWindow(), &s.SetupLeft, &s.SetupTop, nullptr, nullptr, nullptr);
  place(SettingsCalls::PgfWindow(), &s.PgfLeft, &s.PgfTop, nullptr, nullptr, &s.PgfShow);
  place(SettingsCalls::OnlineWindow(), &s.OnlineLeft, &s.OnlineTop, nullptr, nullptr, &s.OnlineShow);
  place(SettingsCalls::IOControlsWindow(), &s.IOParamLeft, &s.IOParamTop, nullptr, nullptr, &s.IOParamShow);
  place(SettingsCalls::ParametersWindow(), &s.ShowParamLeft, &s.ShowParamTop, nullptr, nullptr, &s.ShowParamShow);
  place(SettingsCalls::LockInWindow(), &s.LockInLeft, &s.LockInTop, nullptr, nullptr, &s.LockInShow);
  place(SettingsCalls::ChirpWindow(), &s.ChirpLeft, &s.ChirpTop, nullptr, nullptr, &s.ChirpShow);
  place(SettingsCalls::MarkerWindow(), &s.MarkerLeft, &s.MarkerTop, nullptr, nullptr, &s.MarkerShow);
  place(&IconWindow::Record(), &s.IconLeft, &s.IconTop, &s.IconWidth, &s.IconHeight, &s.IconShow);
  place(SettingsCalls::CalculatorWindow(), &s.CalculatorLeft, &s.CalculatorTop, &s.CalculatorWidth, nullptr,
        &s.CalculatorShow);
  place(SettingsCalls::ParserWindow(), &s.ParserLeft, &s.ParserTop, &s.ParserWidth, nullptr, nullptr);
  place(SettingsCalls::SolChangerWindow(), &s.SolChangerLeft, &s.SolChangerTop, nullptr, nullptr, &s.SolChangerShow);
  ReplayRoute::ScaleDialogPos(capture);
  SettingsCalls::UlmaroScaleAllDialogPos(capture);
  // only moves windows: a SECM that is not installed has none
  (void)SettingsCalls::SecmScaleAllDialogPos(capture);
}

// Prepares the record and the file name for the write, and the order is what counts. InitHeader,
// called on both ways, sets NeverStored, which is decided afterwards; the file name is built from
// CommonPath before InitPathAndNames empties it. FALSE means that the name does not fit, and the
// caller then has to undo the changes made so far.
bool UpdateSettings(bool defaults) {
  SettingsRecord& s = S();
  // The time range the oscilloscope shows now is the one stored.
  s.StartTime = StimBase::State.DisplayStart;
  s.EndTime = StimBase::State.DisplayEnd;
  if (defaults) {
    // TRUE keeps the hardware fields. The time range copied just above is replaced by the default
    // 0..1 on this way.
    InitSettings(true);
  } else {
    CopyToSettings();
    s.OldAmpl = s.ActiveAmpl;
  }
  // With "StoreDef.On" an ordinary store is turned into a store of defaults from here on, although
  // the other settings were captured and not reset. The caller's own `defaults` stays FALSE, so it
  // still captures the window places.
  if (defaults || TellTaleFile::Exists("StoreDef.On")) {
    s.Header.NeverStored = true;
    s.ActiveAmpl = SetupFile::NoAmplifier;
    s.OldAmpl = SetupFile::NoAmplifier;
    ResetFrame();
    defaults = true;
  } else {
    s.Header.NeverStored = false;
  }
  if (!defaults && s.CommonPath[0] == 0) CurrentFolder(Field(s.CommonPath));
  bool named = true;
  if (defaults) {
    // The program's own file in the common folder. A name that does not fit
    // a path is never cut to fit: cut, it would name another file of that
    // folder, which the store would then replace.
    const std::string file = Strings::ToStd(Field(s.CommonPath)) +
                             Strings::ToStd(CStr(StimBase::ProgramName, sizeof StimBase::ProgramName)) + ".set";
    if (file.size() < sizeof StimBase::SettingsFile) {
      Strings::AssignStd(Str(StimBase::SettingsFile, sizeof StimBase::SettingsFile), file);
    } else {
      named = false;
      TermIO::WriteAlertLine(CStr::Of(" ## Configuration: \"" + file + "\" is too long for a file name; the settings "
                                      "were not stored. ## "));
      Alert::OK("Configuration not saved: the path of the settings file in the common folder is too long.");
    }
  }
  // Has to follow the building of the file name above. The emptied paths go into the file, and the
  // next load fills them in again through VerifyPaths.
  if (defaults || (!StimBase::State.GlpMode && TellTaleFile::Exists("RelPaths.On"))) InitPathAndNames();
  s.Header.FileOS = 2;
  return named;
}

namespace {

// The state a store changes before its file is written: the record, the
// settings file's name (a store of the defaults writes the program's own
// file in the common folder), the channel table and lookup tables and the
// subsystems' settings (which the defaults replace) and the current folder
// (which the check of the default paths moves).
class StoreRollback {
 public:
  // All copies are made on construction, so the object has to be created before the first change
  // it is meant to undo. The records are held through pointers and not inside the object, which
  // keeps it small on the stack.
  StoreRollback()
      : settings_(std::make_unique<SettingsRecord>(S())), io_(std::make_unique<Digitizer::DigitizerRecord>(Digitizer::IO)) {
    std::memcpy(file_, StimBase::SettingsFile, sizeof file_);
    CurrentFolder(Str(folder_, sizeof folder_));
    SettingsCalls::KeepSubsystemSettings();
  }
  void Restore() {
    // Copies the contents back into the same record, so references into it, such as EquationsFile,
    // stay valid.
    S() = *settings_;
    Digitizer::IO = *io_;
    std::memcpy(StimBase::SettingsFile, file_, sizeof file_);
    if (folder_[0] != 0) (void)IOFiles::SetDirectory(CStr(folder_, sizeof folder_));  // back to the folder that was current before
    SettingsCalls::RestoreSubsystemSettings();
  }

 private:
  std::unique_ptr<SettingsRecord> settings_;
  std::unique_ptr<Digitizer::DigitizerRecord> io_;
  char file_[sizeof StimBase::SettingsFile] = {};
  char folder_[IOBase::PathCapacity] = {};
};

}  // namespace

// Prepares the record, writes it into a replacement file and commits that file only after Save
// succeeded; otherwise it is abandoned. Each failure behind the creation of the rollback restores
// the old state, so a new early return needs a Restore as well.
bool StoreSettings(bool defaults, bool resetWindows) {
  if (StimBase::State.SetupReadOnly) {
    TermIO::WriteAlertLine("Cannot save settings: Configuration is locked.");
    return false;
  }
  // A settings file that could not be read is never replaced unasked.
  if (SettingsUnread && !ConfirmSettingsName()) return false;
  // What preparing the file changes is kept until the file is in place: a
  // store that fails leaves the program as it was.
  StoreRollback rollback;
  if (!UpdateSettings(defaults)) {
    rollback.Restore();
    return false;
  }
  // With resetWindows the default layout is written and not the places on the screen. A store of
  // defaults has that layout from InitSettings already, so nothing is captured for it either.
  if (resetWindows) InitWindowsPos();
  else if (!defaults) ScaleAllDialogPos(true);
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginReplace(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile), StimBase::SettingsKey,
                             replacement)) {
    Alert::IOError("Error creating Configuration File");
    rollback.Restore();
    return false;
  }
  const bool saved = SetupFile::Save(replacement.file);
  bool ok = saved;
  if (saved) {
    ok = IOBytes::CommitReplace(replacement);
    if (!ok) Alert::IOError("Error creating Configuration File");
  } else {
    IOBytes::AbandonReplace(replacement);
  }
  // Brings the fields of the open windows back to screen scale after the write. On a failed store
  // the rollback that follows replaces them anyway.
  ScaleAllDialogPos(false);
  if (!ok) rollback.Restore();
  // Once the settings are in a file of their own, the next store no longer asks for a name. After
  // a failure the flag stays and the question comes again.
  if (ok) SettingsUnread = false;
  return ok;
}

// ---------------------------------------------------------------------------
// Start-up.

void ActivateSettings() {
  SettingsRecord& s = S();
  RelativePaths = false;
  s.OldAmpl = s.ActiveAmpl;
  SettingsCalls::SetBatchWriteToTermIO(!s.BatchCommNoWrite);
  TermWindow::SetClearEnable(s.TermIOClear);
  // Lengths outside 1000..100000 go to the nearer limit, so 500 becomes 1000. A value of 0 or
  // below leaves the Notebook's present limit alone.
  if (s.NotebookLength > 0) {
    s.NotebookLength = std::clamp(s.NotebookLength, 1000, 100000);
    TermWindow::SetMaxLength(s.NotebookLength);
  }
  SettingsCalls::SetupHardwareUpdateQ9Lists(false);
  SettingsCalls::PgfFillUpdateQ9Lists(false);
  TermWindow::UpdateMenu();
}

bool LoadDefPool() { return SettingsCalls::PgfPoolLoadDefPool(RelativePaths); }

void Welcome() {
  TermIO::WriteLn();
  TermIO::WriteString("Welcome to ");
  TermIO::WriteString(CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  TermIO::WriteString(" - ");
  TermIO::WriteLine(CStr(StimBase::TextVersion, sizeof StimBase::TextVersion));
  if (SettingsValid) {
    TermIO::WriteString("Configuration file: \"");
    TermIO::WriteString(CStr(StimBase::SettingsFile, sizeof StimBase::SettingsFile));
    TermIO::WriteLine("\"");
  }
  TermIO::WriteLn();
}

// Brings the limits into range whether or not `alert` is set; the flag decides about the message
// alone. Each correction overwrites the text, so the alert shows the last one made.
void CheckMaxStimAndSampePoints(bool alert) {
  SettingsRecord& s = S();
  char message[128];
  Str m(message, sizeof message);
  Strings::Clear(m);
  if (s.MaxStimTraces < 2 || s.MaxStimTraces > 9) {
    s.MaxStimTraces = 9;
    Strings::Assign(m, "Max. Stim. Traces must be >= 2 and <= ");
    Decode::Integer(9, m, 0);
  }
  if (s.NextMaxSamplePoints > 104857600) {
    s.NextMaxSamplePoints = 104857600;
    Strings::Assign(m, "Max. Sample Points must be <= ");
    Decode::Integer(104857600, m, 0);
  }
  if (s.NextMaxStimPoints > 419430400) {
    s.NextMaxStimPoints = 419430400;
    Strings::Assign(m, "Max. Stim. Points must be <= ");
    Decode::Integer(419430400, m, 0);
  }
  // The sample limit is final after this step, and the stimulus limit is compared with it next:
  // 500000 sample points raise a stimulus limit of 400000 to 500000.
  if (s.NextMaxSamplePoints < 16382) {
    s.NextMaxSamplePoints = 16382;
    Strings::Assign(m, "Max. Sample Points must be >= ");
    Decode::Integer(16382, m, 0);
  }
  if (s.NextMaxStimPoints < s.NextMaxSamplePoints) {
    s.NextMaxStimPoints = s.NextMaxSamplePoints;
    Strings::Assign(m, "Max. Stim. Points must be >= Max. Sample Points");
  }
  if (alert && Strings::Length(m) > 0) Alert::OK(m);
}

namespace {

// Under "WriteAllDialogs.On" every window shows all its items so that its
// layout can be written into the layout folder's "Dia_Files/".
void ShowAllItems(SettingsRecord& s) {
  char folder[256] = {};
  Strings::Assign(folder, Field(s.CommonPath));
  Strings::Concat(folder, "Dia_Files/");
  Strings::Assign(Str(IODialog::DiaFilesPath, sizeof IODialog::DiaFilesPath), CStr(folder, sizeof folder));
  // From here on the running settings themselves are changed and not a copy, so an ordinary store
  // made later would write these values into the file.
  s.LockInOn = true;
  s.SpectroscopyOn = true;
  s.PhotoKind = 1;
  s.ImagingKind = 0;
  s.Pallix = false;
  s.SerialOn = 1;
  s.SolBaseOn = true;
  s.BatchCommKind = 1;
  s.FixedProtocols = 39;
  s.ShownListValues = 32;
  s.Temperature.Show = true;
  for (Setup::ParamDescriptor& p : s.UserParam) p.Show = true;
  s.UserParam10.Show = true;
  for (Setup::ParamDescriptor& p : s.AdcTheo) p.Show = true;
  switch (StimBase::ProgramKind) {
    case 0:
      s.SECM = true;
      s.SoundMode = 2;
      s.Elec3Mode = true;
      s.Probes = 16;
      s.AmplProtocols = 24;
      for (Setup::ParamDescriptor* p :
           {&s.IGain, &s.Bandwidth, &s.CellPotential, &s.SealResistance, &s.PipetteResistance, &s.LockInExtPhase,
            &s.PipettePressure, &s.RMSNoise, &s.CSlow, &s.RSeries, &s.GLeak, &s.RsValue}) {
        p->Show = true;
      }
      s.ShowSol = 2;
      break;
    case 2:
      s.SECM = true;
      s.AmplProtocols = 24;
      for (Setup::ParamDescriptor* p : {&s.IGain, &s.Bandwidth, &s.CellPotential, &s.SealResistance}) p->Show = true;
      s.ShowSol = 1;
      break;
    case 3: s.ShowSol = 1; break;
    default: break;
  }
}

}  // namespace

bool Initialize() {
  SettingsRecord& s = S();
  if (s.Ampl_StartupName[0] == 0) Strings::Assign(Field(s.Ampl_StartupName), "SETUP");
  if (s.Ampl_OncellName[0] == 0) Strings::Assign(Field(s.Ampl_OncellName), "SEAL");
  if (s.Ampl_WholeCellName[0] == 0) Strings::Assign(Field(s.Ampl_WholeCellName), "WHOLE-CELL");
  // The flag is derived from the board kind at this point, so a later change of ADBoard does not
  // reach it by itself.
  StimBase::State.NoBoard = s.ADBoard == SetupFile::NoBoard;
  for (auto& adc : s.AdcTheo) {
    // The value of an input serves as its scale (see InitIORec), and a scale of 0 would turn every
    // sample into the same number; it becomes 1.
    if (adc.DefaultValue == 0.0) adc.DefaultValue = 1.0;
    Setup::EnterValue(adc, adc.DefaultValue);
  }
  SettingsCalls::AmplifierSetSettings();
  // The windows' layouts are read from the configured folder.
  Strings::Assign(Str(IODialog::DiaFilesPath, sizeof IODialog::DiaFilesPath), Field(s.DiaFilesPath));
  // The Notebook's place was stored unscaled (ScaleAllDialogPos): it is
  // scaled for this screen before the Notebook is installed.
  ToolkitTypes::Rect notebook{s.NotebookWDescr.top, s.NotebookWDescr.left, s.NotebookWDescr.bottom,
                              s.NotebookWDescr.right};
  ModDialogTools::ScaleCoords(notebook, MacEnv::ScreenFactor);
  s.NotebookWDescr.top = notebook.top;
  s.NotebookWDescr.left = notebook.left;
  s.NotebookWDescr.bottom = notebook.bottom;
  s.NotebookWDescr.right = notebook.right;
  // Set before the broadcast below, so that whatever answers it finds the flag up.
  ConfigLoaded = true;
  (void)LoadEquations();  // a file that cannot be read is reported by the load
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(7);  // the configuration is loaded
  if (ModDialog::WriteAllDialogs) ShowAllItems(s);
  // Has to come before CreateScratchMemory, which takes the size of its block from these limits.
  CheckMaxStimAndSampePoints(false);
  SettingsCalls::MemoryCheckAtStart();
  // The rest of the start is skipped without scratch memory, but ConfigLoaded is already set; a
  // caller has to go by the answer and not by the flag.
  if (!CreateScratchMemory()) return false;
  if (s.CommonPath[0] == 0) CurrentFolder(Field(s.CommonPath));
  // Applies to settings that were never stored: board kind 3 gets mode 2, any other gets 0. A
  // stored choice is left alone.
  if (s.Header.NeverStored) s.SoundMode = s.ADBoard == 3 ? 2 : 0;
  OpenSound();
  return true;
}

bool ShowSound() {
  return SettingsCalls::SoundAvailable(1) || SettingsCalls::SoundAvailable(2) || SettingsCalls::SoundAvailable(3);
}

void OpenSound() {
  SettingsRecord& s = S();
  // Stays TRUE when no installation is tried. Mode 2 with an interface that is not open is
  // therefore kept in the settings and not reset to 0 at the end.
  bool installed = true;
  if (s.SoundMode == 1) {
    installed = SettingsCalls::SoundInstall(2);
  } else if (s.SoundMode == 2) {
    // The unit's sound needs the open interface; in the analysis edition
    // there is none to speak through.
    if (StimBase::State.AnalysisEdition) {
      installed = SettingsCalls::SoundInstall(0);
    } else if (SettingsCalls::InterfaceStatus() > 0) {
      installed = SettingsCalls::SoundInstall(3);
    }
  } else {
    // Any mode other than 1 and 2 arrives here and is stored as 0. Sound 1 is still installed when
    // it is available, else 0.
    s.SoundMode = 0;
    installed = SettingsCalls::SoundInstall(SettingsCalls::SoundAvailable(1) ? 1 : 0);
  }
  if (!installed) s.SoundMode = 0;
}

bool CreateScratchMemory() {
  const SettingsRecord& s = S();
  StimBase::StateRecord& state = StimBase::State;
  // Computed in 64 bits, because the products of two 32-bit numbers can be too large for 32. With
  // the default limits the terms are 16 * 500000 = 8000000 and 4 * 2000000 + 16 = 8000016, so the
  // second one counts. The highest limits that CheckMaxStimAndSampePoints allows give 1677721616,
  // which still fits an int32_t.
  const int64_t size = std::max<int64_t>(16 * static_cast<int64_t>(s.NextMaxSamplePoints),
                                         4 * static_cast<int64_t>(s.NextMaxStimPoints) + 16);
  state.ScratchHeap = Buffer::Create("ScratchHeap.KD", Buffer::OrgHeap);
  if (state.ScratchHeap == nullptr) {
    Alert::OK("ScratchHeap could not be allocated.");
    return false;
  }
  // Cleared before the size test, so a size too large to ask for ends in the same error branch as
  // a refused allocation.
  state.ScratchVector = nullptr;
  state.ScratchSize = 0;
  if (size <= std::numeric_limits<int32_t>::max()) {
    Buffer::Allocate(state.ScratchHeap, static_cast<int32_t>(size), state.ScratchVector);
  }
  if (state.ScratchVector == nullptr) {
    SettingsCalls::MemoryErrorAlert("ScratchVector could not be allocated.");
    return false;
  }
  state.ScratchSize = static_cast<int32_t>(size);
  // The state takes over the limits once the block exists, so they describe the memory that is
  // really there. A later change of the two settings does not reach them until this function runs
  // again.
  state.MaxSamplePoints = s.NextMaxSamplePoints;
  state.MaxStimPoints = s.NextMaxStimPoints;
  // The stimulus buffers, the ADC buffers' minimum and the chunk requests
  // all read this copy of "Max.Stim.Traces".
  state.DacsAllocated = std::clamp<int32_t>(s.MaxStimTraces, 2, 9);
  return true;
}

// The vector was allocated from the heap, so it is not released by itself; its pointer is just
// cleared. The test and the null left behind make a second call harmless.
void Shutdown() {
  StimBase::StateRecord& state = StimBase::State;
  if (state.ScratchHeap != nullptr) Buffer::Delete(state.ScratchHeap);
  state.ScratchHeap = nullptr;
  state.ScratchVector = nullptr;
  state.ScratchSize = 0;
}

// ---------------------------------------------------------------------------
// Equations file.

bool LoadEquations() {
  // No file named is no error: the answer is TRUE and nothing is loaded.
  if (Strings::Length(EquationsFile) == 0) return true;
  SettingsCalls::EquationsHandle() = Buffer::Create("ParserEquations", Buffer::OrgText);
  if (SettingsCalls::EquationsHandle() == nullptr) {
    Alert::OK("Load Equations: buffer allocation error.");
    return false;
  }
  IOBase::ByteFile file;
  if (!IOBytes::Open(EquationsFile, nullptr, IOBase::OpenRead, file)) {
    FileError(IOFiles::GetError(), "Loading Equations");
    Buffer::Delete(SettingsCalls::EquationsHandle());
    return false;
  }
  char line[LineCapacity];
  for (;;) {
    // ReadLine takes the capacity in `count` and leaves the length of the line there, so it has to
    // be set anew for each line.
    int32_t count = LineCapacity;
    if (!IOBytes::ReadLine(file, count, line)) break;
    // A line that fills the buffer is passed on with 1023 characters, one less than the capacity.
    BufferText::AppendChars(SettingsCalls::EquationsHandle(), line, count < LineCapacity ? count : LineCapacity - 1);
  }
  // Taken before the file is closed, since closing can set another result. The loop ends on any
  // failed read, and this code tells the end of the file from a real error; after an error the
  // partly filled buffer is dropped.
  const int16_t code = IOBase::Result;
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (code != 0 && code != IOBase::EndOfFile) {
    FileError(code, "Loading Equations");
    Buffer::Delete(SettingsCalls::EquationsHandle());
    return false;
  }
  // Filling the buffer is no change by the user, so the mark is cleared and a fresh load does not
  // count as unsaved.
  BufferText::SetModified(SettingsCalls::EquationsHandle(), false);
  RemoteLink::FileOpened(EquationsFile, false);
  SettingsCalls::CalculatorUpdate();
  return true;
}

// Writes the buffer line by line into a replacement file and commits it when each line went out. A
// failure at any step, the creation of the file included, ends in one branch that reports it.
bool SaveEquations() {
  if (Strings::Length(EquationsFile) == 0) {
    Alert::OK("Save Equations: no name specified.");
    return false;
  }
  if (SettingsCalls::EquationsHandle() == nullptr) {
    Alert::OK("Save Equations: buffer handle = nil.");
    return false;
  }
  IOBytes::Replacement replacement;
  bool ok = IOBytes::BeginReplace(EquationsFile, nullptr, replacement);
  const int32_t lines = BufferText::RecordCount(SettingsCalls::EquationsHandle());
  char line[LineCapacity];
  // The records count from 1. `ok` in the condition covers a failed BeginReplace as well as a
  // failed line, so nothing is written after the first failure.
  for (int32_t i = 1; ok && i <= lines; ++i) {
    BufferText::Get(SettingsCalls::EquationsHandle(), i, line);
    int32_t count = Strings::Length(line);
    ok = IOBytes::WriteLine(replacement.file, count, line);
  }
  if (ok) ok = IOBytes::CommitReplace(replacement);
  if (!ok) {
    // Kept before the replacement is abandoned, because that can set another result, and the
    // message would then name the wrong reason.
    const int16_t code = IOBase::Result;
    IOBytes::AbandonReplace(replacement);
    FileError(code, "Saving Equations");
    return false;
  }
  BufferText::SetModified(SettingsCalls::EquationsHandle(), false);
  return true;
}

void CloseEquations() {
  if (SettingsCalls::EquationsHandle() == nullptr) return;
  Buffer::Delete(SettingsCalls::EquationsHandle());
  // Comes after the buffer is gone, so the calculator is brought up to date with that state.
  SettingsCalls::CalculatorUpdate();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below: a module that leads back here finds the work taken and returns,
  // where it would otherwise go round without end.
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  SettingsCalls::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  StimBase::ModuleInit();
  Digitizer::ModuleInit();
  ModColorPicker::ModuleInit();
  Setup::ModuleInit();
  SetupFile::ModuleInit();
}

}  // namespace SetupProcs
