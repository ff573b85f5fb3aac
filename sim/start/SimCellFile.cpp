/*
 * Turns the text of a cell file into model parameters. Read checks the file and hands its text to
 * Parse, which takes one line at a time: cut the comment, split at the equals sign, then match the
 * key. Word-valued keys are handled first, and what is left must be a number. Settings that depend
 * on each other or go to two cells are held back until the last line is read, and the caller's
 * cells are replaced only when everything has passed.
 */
#include "sim/start/SimCellFile.h"

#include "sim/amplifier/OutsideAmp.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace SimCellFile {

namespace {

// Text of white space alone comes back empty. The cast matters because isspace is undefined for
// negative char values. It also drops the carriage return that getline leaves on lines ending in
// CR LF.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])) != 0) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr const char* kSecondRackPrefix = "rack2.";

// The keys of the patch-clamp cell, which "Rack2." gives the second rack's.
bool IsPatchKey(const std::string& key) {
  static const char* const kKeys[] = {"patch", "rs", "rm", "cm", "seal", "cpipette", "taupipette",
                                      "cslow2", "rslow2", "offset", "noise", "resistor"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// A number in the C form (decimal point, optional exponent), whole text.
bool Number(const std::string& text, double& value) {
  // from_chars takes no leading plus, so one is skipped here. It ignores the locale, so the
  // decimal sign is always a point. Comparing end with last refuses trailing text such as "10e6x",
  // and isfinite refuses "inf" and "nan", which from_chars accepts.
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && first != last && std::isfinite(value);
}

}  // namespace

bool Parse(const std::string& text, Cells& cells, std::string& error) {
  // All changes go to this copy, so a failure on a late line leaves the caller's cells untouched.
  Cells c = cells;
  // -1 marks a value as not given, which works because these three must be above 0. Eoc may be 0
  // or negative, so it needs a flag of its own.
  double rsol = -1, rct = -1, cdl = -1, eoc = 0;
  bool eocGiven = false;
  bool noiseGiven = false, resistorGiven = false;
  double noise = 0, resistor = 0;
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  // Returns false so that callers can write "return fail(...)". Blank and comment lines count
  // towards the line number, which therefore matches a text editor's.
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    // The first equals sign splits the line; a later one stays in the value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("\"" + line + "\" is not \"Key = value\"");
    std::string key = Lower(Trim(line.substr(0, eq)));
    // Hides the parameter of the same name, whose content the stream has already copied.
    const std::string text = Trim(line.substr(eq + 1));
    // "Rack2." before a key of the patch-clamp cell: the second rack's cell
    const bool second = key.rfind(kSecondRackPrefix, 0) == 0;
    // With the prefix cut off, the key runs through the same branches as the first cell's. Keys
    // outside the patch-clamp set are refused here: "Rack2.Rsol" becomes "rsol" and fails, with
    // the message quoting the key as typed.
    if (second) {
      key.erase(0, std::strlen(kSecondRackPrefix));
      if (!IsPatchKey(key)) return fail("unknown key \"" + Trim(line.substr(0, eq)) + "\"");
      c.secondRackGiven = true;
    }
    // Refers into the working copy, so the branches below write straight to the chosen rack's
    // cell.
    AmplCell::Params& cell = second ? c.secondRack : c.patch;
    const std::string prefix = second ? "Rack2." : "";
    if (key == "patch") {
      const std::string v = Lower(text);
      if (v == "oncell") {
        cell.onCell = true;
      } else if (v == "wholecell") {
        cell.onCell = false;
      } else {
        return fail(prefix + "Patch is \"OnCell\" or \"WholeCell\", not \"" + text + "\"");
      }
      continue;
    }
    if (key == "clock") {
      const std::string v = Lower(text);
      if (v == "wall") {
        c.fastClock = false;
      } else if (v == "fast") {
        c.fastClock = true;
      } else {
        return fail("Clock is \"Wall\" or \"Fast\", not \"" + text + "\"");
      }
      continue;
    }
    if (key == "calibrated") {
      if (text.empty() || text.size() > 16) return fail("Calibrated is a date of 1 to 16 characters");
      c.calibrated = text;
      continue;
    }
    if (key == "electrodes") {
      const std::string v = Lower(text);
      if (v == "bath") {
        c.clamp.electrodes = SivrSim::kBath;
      } else if (v == "cell") {
        c.clamp.electrodes = SivrSim::kOn;
      } else if (v == "out") {
        c.clamp.electrodes = SivrSim::kOff;
      } else {
        return fail("Electrodes is \"Bath\", \"Cell\" or \"Out\", not \"" + text + "\"");
      }
      continue;
    }
    double v = 0;
    if (!Number(text, v)) return fail("\"" + text + "\" is not a number");
    // resistances and capacitances positive; a seal, a resistor or noise may be 0
    auto positive = [&](const char* name) { return v > 0 ? true : fail(prefix + name + " must be above 0"); };
    auto notNegative = [&](const char* name) {
      return v >= 0 ? true : fail(prefix + name + " must not be below 0");
    };
    if (key == "rs") {
      if (!positive("Rs")) return false;
      cell.rAccess = v;
    } else if (key == "rm") {
      if (!positive("Rm")) return false;
      cell.rMembrane = v;
    } else if (key == "cm") {
      if (!positive("Cm")) return false;
      cell.cMembrane = v;
    } else if (key == "seal") {
      if (!notNegative("Seal")) return false;
      cell.rSeal = v;
    } else if (key == "cpipette") {
      if (!notNegative("CPipette")) return false;
      cell.cPipette = v;
    } else if (key == "taupipette") {
      if (!positive("TauPipette")) return false;
      cell.tauPipette = v;
    } else if (key == "cslow2") {
      if (!notNegative("CSlow2")) return false;
      cell.cSlow2 = v;
    } else if (key == "rslow2") {
      if (!positive("RSlow2")) return false;
      cell.rSlow2 = v;
    } else if (key == "offset") {
      if (std::fabs(v) > 0.2) return fail(prefix + "Offset must lie within -0.2 and 0.2 V");
      cell.pipetteOffset = v;
    } else if (key == "noise") {
      // The second rack's noise is stored at once, while the plain key waits for the end because
      // it goes to two cells.
      if (!notNegative("Noise")) return false;
      if (second) {
        cell.noise = v;
      } else {
        noise = v;
        noiseGiven = true;
      }
    } else if (key == "resistor") {
      if (!notNegative("Resistor")) return false;
      if (second) {
        cell.calibrationResistor = v;
      } else {
        resistor = v;
        resistorGiven = true;
      }
    } else if (key == "rsol") {
      if (!positive("Rsol")) return false;
      rsol = v;
    } else if (key == "rct") {
      if (!positive("Rct")) return false;
      rct = v;
    } else if (key == "cdl") {
      if (!positive("Cdl")) return false;
      cdl = v;
    } else if (key == "eoc") {
      if (std::fabs(v) > 2) return fail("Eoc must lie within -2 and 2 V");
      eoc = v;
      eocGiven = true;
    } else if (key == "rcel") {
      if (!positive("Rcel")) return false;
      c.clamp.rcel = v;
    } else if (key == "rpel") {
      if (!positive("Rpel")) return false;
      c.clamp.rpel = v;
    } else if (key == "probe") {
      // A whole number a probe counter can hold: beyond it the number
      // names no probe (and would not convert).
      if (v < 0 || v != std::floor(v) || v > 2147483647.0) return fail("Probe is a whole number, 0 or above");
      // The check above keeps v a whole number from 0 to 2147483647, so the conversion is exact.
      c.probe = static_cast<int32_t>(v);
    } else if (key == "outsidegain") {
      // A gain passes when either of the two gain sets has it.
      if (!OutsideAmp::HasGain(v, OutsideAmp::kStepped) && !OutsideAmp::HasGain(v, OutsideAmp::kModel7))
        return fail("OutsideGain is one of 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000 mV/pA");
      c.outside.gainMvPerPa = v;
    } else if (key == "outsidefilter") {
      if (!OutsideAmp::HasFilter(v)) return fail("OutsideFilter is one of 1000, 2000, 5000, 10000, 50000 Hz");
      c.outside.filterHz = v;
    } else if (key == "roocyte") {
      if (!positive("Roocyte")) return false;
      c.clamp.rm = v;
    } else {
      return fail("unknown key \"" + Trim(line.substr(0, eq)) + "\"");
    }
  }
  // The cell is built anew from all four values, with those not given taken from the present cell.
  // With only "Rct = 5000" in the file, Rsol, Cdl and Eoc stay as they were. Noise and resistor
  // are no arguments of that call, so they are saved before it and put back after.
  if (rsol > 0 || rct > 0 || cdl > 0 || eocGiven) {
    const AmplCell::Params& e = c.electrochemical;
    const double noiseBefore = e.noise, resistorBefore = e.calibrationResistor;
    c.electrochemical = AmplCell::Electrochemical(rsol > 0 ? rsol : e.rAccess, rct > 0 ? rct : e.rMembrane,
                                                  cdl > 0 ? cdl : e.cMembrane, eocGiven ? eoc : e.eoc);
    c.electrochemical.noise = noiseBefore;
    c.electrochemical.calibrationResistor = resistorBefore;
  }
  // Must follow the rebuild above, which puts the earlier noise back. Applying it last also makes
  // the order of keys in the file irrelevant.
  if (noiseGiven) c.patch.noise = c.electrochemical.noise = noise;
  if (resistorGiven) c.patch.calibrationResistor = c.electrochemical.calibrationResistor = resistor;
  cells = c;
  return true;
}

bool Read(const std::string& path, Cells& cells, std::string& error) {
  // Only a file: a folder of that name opens, but holds no cell.
  std::error_code kind;
  std::ifstream file;
  // The error_code overload reports a missing path as false instead of throwing; the stream then
  // stays closed and the next test gives the message.
  if (std::filesystem::is_regular_file(path, kind)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    error = "cannot be read";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    error = "cannot be read";
    return false;
  }
  // Exactly 65536 bytes still pass.
  if (text.str().size() > 65536) {
    error = "is too long for a cell file";
    return false;
  }
  // An emptied file (a copy that stopped before its first byte) is no cell
  // of the defaults.
  if (text.str().empty()) {
    error = "is empty";
    return false;
  }
  // Text holding only comments and blank lines parses successfully and leaves the cells at the
  // values they came with.
  return Parse(text.str(), cells, error);
}

void ModuleInit() {}

}  // namespace SimCellFile
