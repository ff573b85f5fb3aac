// Lookups: see Lookups.h.
#include "amplifier/control/Lookups.h"

#include <cmath>
#include <cstring>

#include "amplifier/control/AmplSettings.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "records/StimBase.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Lookups {

SettingsParam& Named(int32_t n) {
  Setup::SettingsRecord& c = Setup::Settings;
  switch (n) {
    case kPipettePressure: return c.PipettePressure;
    case kSealResistance: return c.SealResistance;
    case kPipetteResistance: return c.PipetteResistance;
    case kRMSNoise: return c.RMSNoise;
    case kTemperature: return c.Temperature;
    case kRsValue: return c.RsValue;
    case kGLeak: return c.GLeak;
    case kRSeries: return c.RSeries;
    case kCSlow: return c.CSlow;
    case kLockInExtPhase: return c.LockInExtPhase;
    case kCellPotential: return c.CellPotential;
    case kBandwidth: return c.Bandwidth;
    default: break;
  }
  if (n > kUserParam1 && n < kUserParam1 + 9) return c.UserParam[n - kUserParam1];
  if (n == kUserParam1 + 9) return c.UserParam10;
  return c.UserParam[0];
}

SettingsParam& IGain() { return Setup::Settings.IGain; }

void ResetParams() {
  auto reset = [](SettingsParam& p, double value) {
    p.Text[0] = 0;
    p.Factor = 1;
    p.Offset = 0;
    p.Value = p.LastValue = value;
    p.Source = 16;
  };
  for (int32_t n = 0; n < kNamedParams; ++n) reset(Named(n), 0);
  reset(IGain(), 0);
  for (SettingsParam& p : Setup::Settings.AdcTheo) reset(p, 1);
  for (Setup::DacDescriptor& p : Setup::Settings.DacTheo) {
    p.Text[0] = 0;
    p.Factor = 1;
    p.Offset = 0;
    p.Kind = 0;
  }
}

namespace {

constexpr int32_t kMaxRows = 60;
constexpr int32_t kLineCapacity = 128;  // 127 characters and the 0 byte
constexpr double kLargest = 1.797693134862314e308;

// A source of lines: the next line into line (0-terminated); FALSE at the
// end; error is set when reading failed.
struct LineSource {
  bool (*next)(void* context, char* line, bool& error);
  void* context;
};

struct TextLines {
  const char* text;
  int32_t length;
  int32_t position;
  bool afterCR;
};

bool NextTextLine(void* context, char* line, bool& error) {
  error = false;
  TextLines& t = *static_cast<TextLines*>(context);
  if (t.position >= t.length) return false;
  int32_t n = 0;
  // The LF of a CR LF line end starts the next line (and reads as a blank).
  if (t.afterCR && t.text[t.position] == '\n') line[n++] = t.text[t.position++];
  while (t.position < t.length && t.text[t.position] != '\r' && t.text[t.position] != '\n' &&
         n < kLineCapacity - 1)
    line[n++] = t.text[t.position++];
  line[n] = 0;
  t.afterCR = false;
  if (t.position < t.length && (t.text[t.position] == '\r' || t.text[t.position] == '\n')) {
    t.afterCR = t.text[t.position] == '\r';
    ++t.position;
  }
  return true;
}

bool NextFileLine(void* context, char* line, bool& error) {
  error = false;
  IOBase::ByteFile& file = *static_cast<IOBase::ByteFile*>(context);
  int32_t count = kLineCapacity - 1;
  const bool ok = IOBytes::ReadLine(file, count, line);
  line[count >= 0 && count < kLineCapacity ? count : 0] = 0;
  if (ok) return true;
  if (IOBase::Result == -39) return count > 0;  // the last line counts when it holds characters
  Alert::IOError("Error reading Lookup Table");
  error = true;
  return false;
}

bool Blank(const char* line) {
  for (const char* p = line; *p != 0; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  return true;
}

// The first six characters, in capitals, are "FACTOR".
bool IsFactorLine(const char* line) {
  static const char kWord[] = "FACTOR";
  for (int32_t i = 0; i < 6; ++i)
    if (Strings::Cap(line[i]) != kWord[i]) return false;
  return true;
}

void Fail(const char* message) {
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(message));
}

bool Load(LookupTable& table, LineSource source, bool inverse) {
  table.Last = 0;
  table.Factor = inverse ? 1e9 : 1.0;
  bool result = true;
  int32_t lineNumber = 0;
  char line[kLineCapacity];
  bool error = false;
  while (source.next(source.context, line, error)) {
    ++lineNumber;
    if (line[0] == 0) break;  // an empty line ends the table
    if (line[0] == '\n') line[0] = ' ';
    if (char* semicolon = std::strchr(line, ';')) *semicolon = 0;
    const Strings::CStr text(line, kLineCapacity);
    if (lineNumber == 1 && IsFactorLine(line)) {
      int32_t pos = 6;
      while (line[pos] == ' ') ++pos;
      bool ok = false;
      if (line[pos] == '=') {
        ++pos;
        double factor = 0;
        // The whole rest of the line is the factor, a finite number other
        // than 0: "2e9abc" is no factor of 2e9, and NAN, INF or 0 would turn
        // every row into no gain or an infinite one.
        ok = EncodeNext::Real(text, pos, factor) && Blank(line + pos) && std::isfinite(factor) && factor != 0;
        if (ok) table.Factor = factor;
      }
      if (!ok) {
        result = false;
        Fail("Loading table: error while converting \"FACTOR\"!");
      }
      continue;
    }
    int32_t pos = 0;
    double input = 0, value = 0;
    bool ok = EncodeNext::Real(text, pos, input);
    if (ok) {
      while (line[pos] == ' ' || line[pos] == ',' || line[pos] == '\t') ++pos;
      // Nothing but blanks may follow the value: a row run together with
      // damaged bytes ("4.8 5" and garbage where "4.8 50" stood) would
      // otherwise give a wrong gain and swallow the rows behind it.
      ok = EncodeNext::Real(text, pos, value) && Blank(line + pos);
    }
    // A row maps a finite input to a finite value: NAN or INF, or a 0 of an
    // inverse (gain) table (an infinite gain), is a row no table can hold.
    double mapped = 0;
    if (ok) {
      mapped = inverse ? 1 / (table.Factor * value) : table.Factor * value;
      ok = std::isfinite(input) && std::isfinite(value) && std::isfinite(mapped);
    }
    if (ok) {
      table.Entries[table.Last][0] = input;
      table.Entries[table.Last][1] = mapped;
      ++table.Last;
    } else if (!Blank(line)) {
      result = false;
      char message[80] = "Loading table: conversion error in line ";
      char number[16] = {};
      Decode::Integer(lineNumber, number, 0);
      Strings::Concat(message, number);
      Alert::Beep();
      Alert::OK(message);
      break;
    }
    if (table.Last >= kMaxRows) {
      Fail("Loading stopped: there are too many entries for the lookup table (max. is 59) !");
      break;
    }
  }
  if (error) result = false;
  if (table.Last > 1) {
    table.Last -= 2;
    return result;
  }
  table.Last = -1;
  Fail("At least 2 ranges needed!");
  return false;
}

// The file name part of a path (behind its last separator of either kind).
const char* BareName(const char* name) {
  const char* bare = name;
  for (const char* p = name; *p != 0; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') bare = p + 1;
  return bare;
}

// A row of a built-in table: the input is the telegraph voltage itself, as
// in a table file; only the mapped value carries the table's factor.
void Row(LookupTable& t, double a, double b, bool gain) {
  if (t.Last < 0) t.Last = 0;
  if (t.Last >= kMaxRows) return;
  t.Entries[t.Last][0] = a;
  t.Entries[t.Last][1] = gain ? 1 / (t.Factor * b) : t.Factor * b;
  ++t.Last;
}

template <size_t N>
void Fill(LookupTable& t, double factor, const double (&rows)[N][2], bool gain, bool valid) {
  t.Factor = factor;
  t.Last = 0;
  for (const auto& r : rows) Row(t, r[0], r[1], gain);
  t.Last -= 2;
  t.Valid = valid;
}

}  // namespace

bool LoadFromText(const char* text, int32_t length, LookupTable& table, bool inverse) {
  TextLines lines{text, length > 0 ? length : 0, 0, false};
  table.Valid = Load(table, LineSource{&NextTextLine, &lines}, inverse);
  return table.Valid;
}

void DefaultPath(Strings::CStr name, Strings::Str result) {
  Strings::Assign(result, Setup::Settings.CommonPath);
  Strings::Concat(result, "LookupTables");
  Strings::Concat(result, IOBase::Separator);
  Strings::Concat(result, Strings::CStr::Z(BareName(name.p)));
}

bool LoadTable(Strings::Str name, LookupTable& table, bool inverse) {
  IOBase::ByteFile file{};
  bool open = IOBytes::Open(name, nullptr, IOBase::OpenRead, file);
  if (!open && (IOBase::Result == -43 || IOBase::Result == -120 || IOBase::Result == -35)) {
    char path[512] = {};
    DefaultPath(name, path);
    open = IOBytes::Open(path, nullptr, IOBase::OpenRead, file);
    if (open) {
      char bare[256] = {};
      Strings::Assign(bare, Strings::CStr::Z(BareName(name.p)));
      Strings::Assign(name, bare);
    } else {
      Alert::IOError("Error loading Lookup Table");
    }
  }
  if (!open) {
    table.Valid = false;
    return false;
  }
  table.Valid = Load(table, LineSource{&NextFileLine, &file}, inverse);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return table.Valid;
}

namespace {

// LoadTableIfNeeded: every named table is read from its file again, so a
// built-in table whose parameter names a file is replaced by that file, or
// left invalid (not evaluated) when the file is missing or does not load.
void LoadNamedTable(Strings::Str name, LookupTable& table, bool inverse) {
  table.Valid = false;
  if (name.p[0] == 0) return;
  const bool loaded = LoadTable(name, table, inverse);
  TermIO::WriteString(Strings::CStr::Z(loaded ? "table loaded: " : "table NOT loaded: "));
  TermIO::Write('"');
  TermIO::WriteString(name);
  TermIO::WriteString("\".  ");
  TermIO::WriteLn();
}

}  // namespace

bool SelectAndLoadTable(Strings::CStr prompt, Strings::Str path, LookupTable& table, bool inverse) {
  char chosen[256] = {};
  if (Strings::Length(path) > 0) {
    Strings::Assign(chosen, path);
  } else {
    DefaultPath("", chosen);
  }
  // A file that does not load is reported by the loader; the user chooses
  // again or cancels.
  for (;;) {
    if (!FileIO::SelectFile(chosen, prompt, "", 1, false)) return false;
    char name[256] = {};
    Strings::Assign(name, chosen);
    if (LoadTable(name, table, inverse)) {
      Strings::Assign(path, chosen);
      return true;
    }
  }
}

void LoadTableIfNeeded(Strings::Str name, LookupTable& table, bool inverse) {
  LoadNamedTable(name, table, inverse);
}

void LoadAllTables(bool fill) {
  Digitizer::DigitizerRecord& io = Digitizer::IO;
  // The amplifier's table names and sources are set, and its built-in
  // tables filled, only when asked to (a new configuration or another
  // amplifier): the user may have changed the names since. A table whose
  // parameter names a file is then read from that file below.
  if (fill && !StimBase::AmplOnly) {
    const uint8_t amp = AmplSettings::ActiveAmpl;
    SettingsParam& gain = IGain();
    auto name = [](SettingsParam& p, const char* text, uint8_t source) {
      Strings::Assign(p.Text, Strings::CStr::Z(text));
      p.Source = source;
    };
    switch (StimBase::ProgramKind) {
      case StimBase::KindPotentiostat:
        // Every amplifier of the model-9/10 and model-8 lines, the model 10
        // Plus (2) among them, sets its gain itself: the gain comes from the
        // amplifier, and no telegraph table is looked for.
        if (amp >= 1 && amp <= 6) {
          name(gain, "", 17);
        } else if (amp == 7 || amp == 8) {
          name(gain, "", 16);
          FillZu285GainTable(io.IGainTable);
        } else {
          name(gain, "IGainTable", 3);
          FillZu285GainTable(io.IGainTable);
        }
        break;
      case StimBase::KindAcquisition:
      case StimBase::KindAnalysis:
        if (amp == 8) {
          name(gain, "IGainTable_Axon200B", 3);
          name(Named(kBandwidth), "BandwidthTable_Axon200B", 4);
          FillAxon200GainTable(io.IGainTable);
          FillAxon200BandwTable(io.AdcTables[4]);
        } else if (amp == 7) {
          name(gain, "IGainTable_QOR7", 16);
          FillQ7GainTable(io.IGainTable);
        } else {
          name(gain, "", amp >= 9 ? 16 : 17);
        }
        break;
      default: break;
    }
  }
  SettingsParam* const adc = Setup::Settings.AdcTheo;
  for (int32_t n = 0; n < kNamedParams; ++n) {
    const SettingsParam& p = Named(n);
    if (p.Source < 16) Strings::Assign(adc[p.Source].Text, p.Text);
  }
  for (SettingsParam& p : Setup::Settings.AdcTheo)
    if (p.Source < 16 && &adc[p.Source] != &p) Strings::Assign(adc[p.Source].Text, p.Text);
  const int32_t current = Setup::Settings.CurrentIn;
  if (current >= 0 && current < 16) adc[current].Text[0] = 0;
  for (int32_t n = 0; n < 16; ++n) LoadNamedTable(adc[n].Text, io.AdcTables[n], false);
  for (int32_t n = 0; n < 8; ++n) {
    Setup::DacDescriptor& dac = Setup::Settings.DacTheo[n];
    if (dac.Kind == 1) {
      LoadNamedTable(dac.Text, io.DacTables[n], false);
    } else {
      io.DacTables[n].Valid = false;
    }
  }
  LoadNamedTable(IGain().Text, io.IGainTable, true);
}

double NextEntry(double value, const LookupTable& table, bool up) {
  const double target = up ? 1.1 * value : 0.9 * value;
  double largest = 0, smallest = kLargest;
  for (int32_t i = 0; i <= table.Last && i + 1 < kMaxRows; ++i) {
    double low = table.Entries[i][1], high = table.Entries[i + 1][1];
    if (low > high) {
      const double t = low;
      low = high;
      high = t;
    }
    if (low <= target && target <= high) return up ? high : low;
    if (high > largest) largest = high;
    if (low < smallest) smallest = low;
  }
  return up ? largest : smallest;
}

double CheckBounds(double value, const LookupTable& table) {
  double lower = kLargest, upper = 0;
  for (int32_t i = 0; i <= table.Last + 1 && i < kMaxRows; ++i) {
    const double v = table.Entries[i][1];
    if (v < lower) lower = v;
    if (v > upper) upper = v;
  }
  if (value < lower) return lower;
  if (value > upper) return upper;
  return value;
}

void FillQ7GainTable(LookupTable& t) {
  static const double rows[][2] = {{9.5, 0.5}, {7, 1},   {5, 2},      {3, 5},    {1, 10},     {-1, 20},
                                   {-3, 50},   {-5.1, 100}, {-7, 200}, {-9.5, 500}, {-12, 1000}};
  Fill(t, 1e9, rows, true, false);
}

void FillAxon200GainTable(LookupTable& t) {
  static const double rows[][2] = {{6.3, 500}, {5.8, 200}, {5.3, 100}, {4.8, 50},  {4.3, 20},
                                   {3.8, 10},  {3.3, 5},   {2.8, 2},   {2.3, 1},   {1.8, 0.5},
                                   {1.3, 0.2}, {0.8, 0.1}, {-10, 0.05}};
  Fill(t, 1e9, rows, true, true);
}

void FillAxon200BandwTable(LookupTable& t) {
  static const double rows[][2] = {{9, 50000}, {7, 10000}, {5, 5000}, {3, 2000}, {-10, 1000}};
  Fill(t, 1, rows, false, true);
}

void FillZu285GainTable(LookupTable& t) {
  static const double rows[][2] = {{5.75, 1},     {5.25, 0.2},   {4.75, 0.1},   {4.25, 0.02}, {3.75, 0.01},
                                   {3.25, 0.002}, {2.75, 0.001}, {2.25, 2e-4},  {1.75, 1e-4}, {1.25, 2e-5},
                                   {0.75, 1e-5},  {0.25, 2e-6},  {-12, 1e-6}};
  Fill(t, 1e6, rows, true, false);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplSettings::ModuleInit();
  Digitizer::ModuleInit();
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace Lookups
