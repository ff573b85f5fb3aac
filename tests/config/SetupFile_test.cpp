/*
 * Checks how the settings record is written to its text file and read back. Expect and
 * ExpectedMainLines rebuild the expected lines from the key table and the live record, so the
 * writer is compared with a second computation of the same format. Most tests then share one path:
 * set the defaults, write a file, edit its lines, load it, and look at the record, the alerts and
 * the Notebook. The record, the edition variables, the messages and the serial and
 * solution-changer settings are globals, so the order of resetting, clearing and loading matters.
 * A last test feeds cut and randomly altered files to the same reader.
 */
#include <cstdio>
#include <functional>

#include "config/SetupKeys.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "lab/serial/SerialDialog.h"
#include "lab/solutions/SolChanger.h"
#include "tests/config/ConfigTestSupport.h"

namespace {

using namespace configtest;
using SetupKeys::Form;
using SetupKeys::Key;

// The width is one more than a positive number with a two-digit exponent needs, so such a value
// gets a leading blank. With 16 digits the format is %22.15E: 1.0 becomes "
// 1.000000000000000E+00", and after the key's own blank the line shows two. A minus sign takes the
// place of that blank; a three-digit exponent widens the text instead of being cut.
std::string Real(double v, int digits) {
  char b[64];
  std::snprintf(b, sizeof b, "%*.*E", digits + 6, digits - 1, v);
  return b;
}
// Adds the delimiters without treating double quotes inside the text, so it matches the writer for
// texts that hold none.
std::string Quoted(const char* t) { return std::string("\"") + t + "\""; }

// The lines of one row as the file format describes them, computed here
// from the field values (not by the writer).
void Expect(const Key& row, const std::string& key, void* f, Lines& out) {
  // One blank ends the key. Bytes builds its own key with a line number, and Serial uses fixed
  // keys, so neither takes this prefix.
  const std::string k = key + " ";
  switch (row.form) {
    case Form::Int16:
    // Each cast must have the exact width of the field behind the untyped pointer; a wider one
    // would take in bytes of the neighbouring field.
    case Form::WindowTop: out.push_back(k + std::to_string(*static_cast<int16_t*>(f))); break;
    case Form::Int32: out.push_back(k + std::to_string(*static_cast<int32_t*>(f))); break;
    // std::to_string promotes the 8-bit types to int, so the value appears as a number and not as
    // a character.
    case Form::Int8: out.push_back(k + std::to_string(*static_cast<int8_t*>(f))); break;
    case Form::UInt8: out.push_back(k + std::to_string(*static_cast<uint8_t*>(f))); break;
    // A bit set is written as a signed number: with bit 15 set, 0x8001 gives -32767.
    case Form::Set16: out.push_back(k + std::to_string(static_cast<int16_t>(*static_cast<uint16_t*>(f)))); break;
    // The word carries its own leading blank, so the line holds two blanks after the key, as in
    // "NeverStored  TRUE".
    case Form::Bool: out.push_back(k + (*static_cast<bool*>(f) ? " TRUE" : " FALSE")); break;
    case Form::Real:
    case Form::AnyReal: out.push_back(k + Real(*static_cast<double*>(f), 16)); break;
    case Form::Color: {
      auto* c = static_cast<Setup::RGB*>(f);
      out.push_back(k + std::to_string(c->red) + ", " + std::to_string(c->green) + ", " + std::to_string(c->blue));
      break;
    }
    case Form::Char: {
      const char c = *static_cast<char*>(f);
      // A zero character is written as an empty pair of double quotes, any other one bare, without
      // quotes.
      out.push_back(k + (c == 0 ? std::string("\"\"") : std::string(1, c)));
      break;
    }
    case Form::Text:
    case Form::Name:
    case Form::Path: out.push_back(k + Quoted(static_cast<char*>(f))); break;
    case Form::Bytes: {
      auto* b = static_cast<uint8_t*>(f);
      // One line for each 32 bytes, the last one possibly shorter. A size of 40 gives Key1 with
      // bytes 0 to 31 and Key2 with bytes 32 to 39; a size of 32 or less gives a single line whose
      // key has no number. Starting a line only while c * 32 is below the size avoids an empty one
      // at exact multiples.
      for (int c = 0; c * 32 < row.size; ++c) {
        std::string line = key + (row.size > 32 ? std::to_string(c + 1) : "") + " ";
        // The bytes are separated by a bare comma, unlike the comma and blank of the other lines
        // with several values.
        for (int i = c * 32; i < row.size && i < c * 32 + 32; ++i) line += (i > c * 32 ? "," : "") + std::to_string(b[i]);
        out.push_back(line);
      }
      break;
    }
    case Form::WDescr:
    case Form::FrameWDescr: {
      auto* d = static_cast<Setup::WDescr*>(f);
      // The file's order is left, bottom, right, top, which is not that of the struct: its first
      // member is the top, as the initialiser of NotebookWDescr further down shows.
      out.push_back(k + std::to_string(d->left) + ", " + std::to_string(d->bottom) + ", " + std::to_string(d->right) +
                    ", " + std::to_string(d->top) + ", " + std::to_string(d->font) + ", " + std::to_string(d->size));
      break;
    }
    case Form::Amplifier: {
      char n[32] = {};
      // The file holds the name, not the number, and the name depends on AmplVersion as well. The
      // expected line is therefore right only while the record holds the version that the writer
      // used.
      Amplifier::ToAmplifierName(*static_cast<uint8_t*>(f), Setup::Settings.AmplVersion, n);
      out.push_back(k + Quoted(n));
      break;
    }
    case Form::ADBoard: {
      char n[32] = {};
      Amplifier::ToInterfaceName(*static_cast<uint8_t*>(f), n);
      out.push_back(k + Quoted(n));
      break;
    }
    case Form::Separator: {
      auto* s = static_cast<char*>(f);
      // A tab becomes the bare word HT, a zero an empty pair of quotes, and any other character is
      // quoted.
      auto one = [](char c) { return c == '\t' ? std::string("HT") : c == 0 ? std::string("\"\"") : "\"" + std::string(1, c) + "\""; };
      // When the first character is the terminator, the second is taken as zero too, because the
      // byte after it is not part of the text. A lone tab gives: HT, "".
      out.push_back(k + one(s[0]) + ", " + one(s[0] == 0 ? 0 : s[1]));
      break;
    }
    case Form::Dac: {
      auto* d = static_cast<Setup::DacDescriptor*>(f);
      // The name comes first and the text last, with the kind in front of the text. The reader
      // also accepts shorter forms of this line, which the cases for older files cover.
      out.push_back(k + Quoted(d->Name) + ", " + Quoted(d->Unit) + ", " + Real(d->Factor, 16) + ", " +
                    Real(d->Offset, 16) + ", " + std::to_string(d->Kind) + ", " + Quoted(d->Text));
      break;
    }
    case Form::Param: {
      auto* p = static_cast<Setup::ParamDescriptor*>(f);
      // The text stands before the name here, the reverse of the Dac line, and the flag is written
      // as 1 or 0 rather than TRUE or FALSE.
      out.push_back(k + Quoted(p->Text) + ", " + Quoted(p->Name) + ", " + Quoted(p->Unit) + ", " + Real(p->Factor, 16) +
                    ", " + Real(p->Offset, 16) + ", " + Real(p->DefaultValue, 16) + ", " + (p->Show ? "1" : "0") +
                    ", " + std::to_string(p->Source));
      break;
    }
    case Form::Printer: {
      auto* p = static_cast<Setup::PrinterParamsRecord*>(f);
      std::string line = k;
      // Margins are written with 9 significant digits, not the 16 of the other reals.
      for (int i = 0; i < 4; ++i) line += (i ? ", " : "") + Real(p->Margins[i], 9);
      line += ", " + std::to_string(p->Values[0]) + ", " + std::to_string(p->Values[1]) + ", " +
              (p->PrintFrame ? "1" : "0") + ", " + (p->PrintComment ? "1" : "0");
      out.push_back(line);
      break;
    }
    case Form::Serial: {
      // These four lines come from the serial module's own settings. Neither the key nor the field
      // pointer is used, so the row may have no name and no accessor.
      auto& s = SerialDialog::SerialParams;
      out.push_back("SerialVersion " + Quoted(s.Version));
      out.push_back("SerialPortName " + Quoted(s.PortName));
      out.push_back("SerialStartupString " + Quoted(s.StartupString));
      std::string b = "SerialPortSettings ";
      for (int i = 0; i < 6; ++i) b += (i ? "," : "") + std::to_string(s.PortSettings[i]);
      out.push_back(b);
      break;
    }
    case Form::LoopBegin:
    // Loop markers give no line themselves; ExpectedMainLines expands the rows between them.
    case Form::LoopEnd: break;
  }
}

// The header and main section of the file, from the key tables.
Lines ExpectedMainLines() {
  Lines out;
  auto& s = Setup::Settings;
  out.push_back("CONFIGURATION " + Quoted(StimBase::ProgramName));
  out.push_back("ProgramVersion " + Quoted(StimBase::TextVersion));
  // The version is a literal here, so a change of the written file version makes the comparison
  // fail until this line follows.
  out.push_back("FileVersion 949");
  out.push_back("NextMBBufferSize " + std::to_string(s.Header.NextMBBufferSize));
  // Written as a constant, so the test expects to run on a little-endian machine.
  out.push_back(std::string("IsLittleEndian ") + " TRUE");
  out.push_back(std::string("NeverStored ") + (s.Header.NeverStored ? " TRUE" : " FALSE"));
  out.push_back("FileOS " + std::to_string(s.Header.FileOS));
  const SetupKeys::Table t = SetupKeys::MainKeys();
  for (int i = 0; i < t.count; ++i) {
    const Key& row = t.keys[i];
    if (row.form != Form::LoopBegin) {
      // Bit n of kinds stands for edition n: under kind 2 a row is expected when the mask contains
      // 4. This test covers the rows outside loops; a loop and its rows are expanded without it.
      if ((row.kinds & (1u << StimBase::ProgramKind)) == 0) continue;
      // Rows without a name or an accessor pass an empty key and a null pointer, which is sound
      // only for forms that do not use them, such as Serial.
      Expect(row, row.name ? row.name : "", row.at ? row.at(&s, 0) : nullptr, out);
      continue;
    }
    // The first end marker closes the loop, so loops must not be nested and each start needs its
    // end; the search has no other bound.
    int end = i + 1;
    while (t.keys[end].form != Form::LoopEnd) ++end;
    // On a loop's first row, size is the number of entries. The entries form the outer loop, so
    // all keys of one entry stand together: rows A and B numbered from one give A1, B1, A2, B2.
    for (int e = 0; e < row.size; ++e)
      for (int r = i + 1; r < end; ++r) {
        // The numbering of the keys differs between tables while the accessor always takes the
        // index from zero. In the tests below DacTheo1 is entry 0, but ValueName2 is entry 2.
        const int number = row.loop == SetupKeys::Loop::FromOne ? e + 1 : e;
        Expect(t.keys[r], t.keys[r].name + std::to_string(number), t.keys[r].at(&s, e), out);
      }
    // Continues at the end marker, which the loop's increment then steps over.
    i = end;
  }
  return out;
}

// The two variables that select an edition. The amplifier-only flag is separate from the kind
// because kind 0 is tested with it and without it.
struct Edition {
  uint8_t kind;
  bool amplOnly;
};

class SetupFileTest : public ConfigFixture {};

// The defaults of each edition are written line by line as the key table
// and the line forms say, end with the GLP block and a check sum computed
// from the lines, and read back without a missing key into the same file.
TEST_F(SetupFileTest, DefaultsOfEveryEditionAreWrittenAsTheKeyTableSaysAndReadBackIdentically) {
  for (Edition ed : {Edition{0, true}, Edition{0, false}, Edition{1, false}, Edition{2, false}, Edition{3, false}}) {
    SCOPED_TRACE("kind " + std::to_string(ed.kind) + (ed.amplOnly ? " amplifier-only" : ""));
    StimBase::ProgramKind = ed.kind;
    StimBase::AmplOnly = ed.amplOnly;
    // Must follow the two edition variables, since the defaults depend on them.
    SetupProcs::InitSettings(false);
    const Lines expected = ExpectedMainLines();
    const Lines written = WrittenDefaults();
    // Strictly more lines are required because the closing block follows the main section; this
    // also keeps the indexing below in range.
    ASSERT_GT(written.size(), expected.size());
    // Stops at the first difference, since one missing or extra line would shift all the later
    // ones and bury the cause.
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "line " << i;
    EXPECT_EQ(FindKey(written, "ShowPgfLeaks") >= 0, ed.kind == 2);
    // GLP block and check sum close the file.
    const size_t n = written.size();
    // The last 65 lines are the 64 GLP lines and the check sum, so GLPParams1 is at n - 65 and
    // GLPParams64 at n - 2.
    ASSERT_GE(n, 65u);
    EXPECT_EQ(written[n - 65], "GLPParams1 \"" + std::string(64, ' ') + "\"");
    EXPECT_EQ(written[n - 2].substr(0, 12), "GLPParams64 ");
    EXPECT_EQ(written[n - 1], "CRC " + std::to_string(LineSum(written)));
    EXPECT_EQ(Setup::Settings.CRC, LineSum(written));

    // Drops what earlier steps reported, so that the search for "not found" judges this load
    // alone.
    NotebookCapture::ClearLines();
    bool reset = false;
    ASSERT_TRUE(LoadFrom(settingsPath, &reset));
    EXPECT_TRUE(reset);
    // The streamed text is evaluated only when the check fails, and then at least one Notebook
    // line exists to be the front.
    EXPECT_FALSE(NotebookHas("not found")) << NotebookCapture::Lines().front().text;
    EXPECT_TRUE(Alert::Messages().empty());
    const std::string again = folder + "again.set";
    ASSERT_TRUE(SaveTo(again));
    ExpectSameLines(ReadLines(again), written);
  }
}

// Writes changed values, resets the record, reads the file and writes it again. The direct checks
// cover selected fields; comparing the two files also catches a changed value that the reader
// drops or alters without a check of its own here.
TEST_F(SetupFileTest, ChangedValuesOfEveryFormSurviveAWriteAndARead) {
  auto& s = Setup::Settings;
  s.ShownTraces = 7;
  s.MaxStimTraces = 200;
  s.TraceRGB[36] = {1, 2, 3};
  s.AmplVersion = 'C';
  s.ActiveAmpl = 5;  // "QOR800_Remote" with version C
  s.ADBoard = 3;
  // Above 127, so a reading as a signed byte would give -2 instead of 254.
  s.TestTrigMode = 0xFE;
  s.Graph3D = 0x8001;
  s.NotebookWDescr = {100, 10, 300, 400, 4, 12};
  Strings::Assign(s.ASCIISeparator, "\t");
  Strings::Assign(s.DataFile, "/data/my file.dat");
  // A negative number with a three-digit exponent is longer than the usual column, which shows
  // that neither the writer nor the reader cuts it.
  s.Value[31] = -1.25e-300;
  Strings::Assign(s.ValueName[31], "last one");
  Strings::Assign(s.UserParam10.Name, "0123456789012345678901234567890");  // 31 characters
  Strings::Assign(s.DacTheo[7].Text, "x*2");
  s.DacTheo[7].Kind = 2;
  s.AdcTheo[15].Source = 17;
  s.PrinterParams.PrintFrame = false;
  s.WindowSwitch[255] = 9;
  s.TBufOffset[3] = 3.5;
  s.GLPParams[2047] = 0xA5;
  s.Tc0 = {-1, 4};
  s.TcTable[35] = {300, 7};
  ASSERT_TRUE(SaveTo(settingsPath));
  const Lines first = ReadLines(settingsPath);
  // Puts the defaults back, so the values found afterwards can only have come from the file.
  SetupProcs::InitSettings(false);
  ASSERT_TRUE(LoadFrom(settingsPath));
  EXPECT_EQ(s.ActiveAmpl, 5);
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_EQ(s.TestTrigMode, 0xFE);
  EXPECT_EQ(s.NotebookWDescr.top, 100);
  EXPECT_EQ(std::string(s.ASCIISeparator), "\t");
  EXPECT_EQ(s.Value[31], -1.25e-300);
  EXPECT_EQ(std::string(s.UserParam10.Name), "0123456789012345678901234567890");
  EXPECT_EQ(s.DacTheo[7].Kind, 2);
  EXPECT_EQ(s.AdcTheo[15].Source, 17);
  EXPECT_EQ(s.GLPParams[2047], 0xA5);
  EXPECT_EQ(s.TcTable[35].Enumerator, 300);
  EXPECT_EQ(s.TcTable[35].Kind, 7);
  ASSERT_TRUE(SaveTo(folder + "second.set"));
  ExpectSameLines(ReadLines(folder + "second.set"), first);
}

// Older and hand-edited files: each case edits a freshly written default
// file and states what loading it must give.
struct EditCase {
  const char* name;
  // Changes the lines of a default file in place, before the check sum is brought up to date.
  std::function<void(Lines&)> edit;
  // True recomputes the check sum after the edit, so that the load is judged by the edit itself.
  // False leaves the old sum, or the one the edit set, for the cases about the check sum.
  bool fixCRC;
  std::function<void()> check;
};

TEST_F(SetupFileTest, OlderAndHandEditedFilesLoadWithTheirRepairsAndMessages) {
  auto& s = Setup::Settings;
  const std::vector<EditCase> cases = {
      {"missing key keeps its default and is counted", [](Lines& l) { DropLine(l, "ZapDur"); }, true,
       [&] {
         EXPECT_EQ(s.ZapDur, 0.0001);
         EXPECT_TRUE(NotebookHas("\"ZapDur\" not found."));
         EXPECT_TRUE(NotebookHas("Configuration file successfully loaded, 1 new parameter(s) added."));
         EXPECT_TRUE(Alert::Messages().empty());
       }},
      {"missing FileOS passes the header check", [](Lines& l) { DropLine(l, "FileOS"); }, true,
       [&] { EXPECT_TRUE(NotebookHas("Configuration file successfully loaded, 1 new parameter(s) added.")); }},
      {"keys out of order and extra keys are found",
       [](Lines& l) {
         // The key is moved to just before the last three lines, in between the GLP lines, and an
         // unknown key is put near the top. The index is looked up before anything is inserted,
         // because inserting shifts the positions.
         const int i = FindKey(l, "ShownTraces");
         l.erase(l.begin() + i);
         l.insert(l.end() - 3, "ShownTraces 9");
         l.insert(l.begin() + 20, "SomethingNew 12");
       },
       true,
       [&] {
         EXPECT_EQ(s.ShownTraces, 9);
         EXPECT_FALSE(NotebookHas("not found"));
       }},
      {"a key is matched as a whole first word",
       [](Lines& l) { DropLine(l, "OsciTop"); l.insert(l.begin() + 30, "OsciTopX 77"); }, true,
       [&] {
         // A match on the beginning of the word would have taken 77 from OsciTopX.
         EXPECT_NE(s.OsciTop, 77);
         EXPECT_TRUE(NotebookHas("\"OsciTop\" not found."));
       }},
      {"edited by hand: the check sum is rejected, the values are kept and the user is told",
       [](Lines& l) { SetLine(l, "ZapAmpl", "5.0"); }, false,
       [&] {
         EXPECT_EQ(s.ZapAmpl, 5.0);
         EXPECT_TRUE(AlertHas("Error loading Configuration:"));
         EXPECT_TRUE(AlertHas("CRC error in Configuration file."));
       }},
      {"check sum 0 is accepted", [](Lines& l) { SetLine(l, "ZapAmpl", "5.0"); SetLine(l, "CRC", "0"); }, false,
       [&] {
         EXPECT_EQ(s.ZapAmpl, 5.0);
         EXPECT_TRUE(Alert::Messages().empty());
       }},
      {"other byte order: the check sum is not compared",
       [](Lines& l) { SetLine(l, "IsLittleEndian", " FALSE"); }, false,
       [&] { EXPECT_TRUE(Alert::Messages().empty()); }},
      {"missing CRC line is reported", [](Lines& l) { DropLine(l, "CRC"); }, false,
       [&] { EXPECT_TRUE(AlertHas("\"CRC\" not found: the file ends before its check sum (cut short?).")); }},
      {"damaged line ends the pass; later keys keep their defaults",
       [](Lines& l) { SetLine(l, "MaxFileBytes", "abc"); SetLine(l, "ZapAmpl", "7.0"); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"MaxFileBytes\": encoding error."));
         // ZapAmpl is read after MaxFileBytes, so the pass ends before it and the 7.0 in the file
         // is not taken.
         EXPECT_EQ(s.ZapAmpl, 0.4);
       }},
      // The serial line settings are indices into the serial window's lists;
      // one beyond its list is a damaged line, never the list's last entry.
      {"a baud index beyond the list stops the pass; the serial settings stay",
       [](Lines& l) { SetLine(l, "SerialPortSettings", "14,0,0,3,1,0"); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"SerialPortSettings\": encoding error."));
         EXPECT_EQ(SerialDialog::SerialParams.PortSettings[0], 8);
       }},
      {"a data-bit index beyond the list stops the pass",
       [](Lines& l) { SetLine(l, "SerialPortSettings", "2,0,0,4,1,0"); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"SerialPortSettings\": encoding error."));
         // The baud index 2 in this line is valid by itself, yet the old 8 stays: the line is
         // taken whole or not at all.
         EXPECT_EQ(SerialDialog::SerialParams.PortSettings[0], 8);
         EXPECT_EQ(SerialDialog::SerialParams.PortSettings[3], 3);
       }},
      {"a stop-bit index beyond the list stops the pass",
       [](Lines& l) { SetLine(l, "SerialPortSettings", "8,3,0,3,1,0"); }, true,
       [&] { EXPECT_TRUE(AlertHas("\"SerialPortSettings\": encoding error.")); }},
      {"the last entry of every list is taken",
       [](Lines& l) { SetLine(l, "SerialPortSettings", "13,2,2,3,1,1"); }, true,
       [&] {
         EXPECT_TRUE(Alert::Messages().empty());
         const uint8_t last[6] = {13, 2, 2, 3, 1, 1};
         for (int k = 0; k < 6; ++k) EXPECT_EQ(SerialDialog::SerialParams.PortSettings[k], last[k]) << k;
       }},
      // A channel or bit the interface does not have is a damaged line, not
      // channel 0 or digital line 0.
      {"a stimulus output beyond the interface's stops the pass",
       [](Lines& l) { SetLine(l, "HoldOut", "99"); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"HoldOut\": encoding error."));
         EXPECT_EQ(s.HoldOut, 0);
       }},
      {"a current input beyond the interface's stops the pass",
       [](Lines& l) { SetLine(l, "CurrentIn", "-3"); }, true,
       [&] { EXPECT_TRUE(AlertHas("\"CurrentIn\": encoding error.")); }},
      {"a test trigger bit beyond 15 stops the pass",
       [](Lines& l) { SetLine(l, "TestTrigBit", "16"); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"TestTrigBit\": encoding error."));
         EXPECT_EQ(s.TestTrigBit, 0);
       }},
      {"the highest channel and bit are taken",
       [](Lines& l) { SetLine(l, "TestTrigBit", "15"); SetLine(l, "TestTrigChannel", "15"); }, true,
       [&] {
         EXPECT_TRUE(Alert::Messages().empty());
         EXPECT_EQ(s.TestTrigBit, 15);
         EXPECT_EQ(s.TestTrigChannel, 15);
       }},
      {"an amplifier name in other letter case is accepted",
       [](Lines& l) { SetLine(l, "ActiveAmpl", "\"qor10_usb\""); }, true, [&] { EXPECT_EQ(s.ActiveAmpl, 1); }},
      {"an unknown amplifier name stops the pass",
       [](Lines& l) { SetLine(l, "ActiveAmpl", "\"Nonsense\""); }, true,
       [&] {
         EXPECT_TRUE(AlertHas("\"ActiveAmpl\": Amplifier incorrect."));
         EXPECT_EQ(s.ActiveAmpl, SetupFile::NoAmplifier);
       }},
      {"a missing interface line leaves the interface as it was", [](Lines& l) { DropLine(l, "ADBoard"); }, true,
       [&] {
         EXPECT_EQ(s.ADBoard, 0);
         EXPECT_TRUE(NotebookHas("\"ADBoard\" not found."));
       }},
      {"read rules clamp indices and counts",
       [](Lines& l) {
         SetLine(l, "ADBoardNo", "7");
         SetLine(l, "FixedProtocols", "50");
         SetLine(l, "AmplProtocols", "30");
         SetLine(l, "AutoGain5", "0");
         SetLine(l, "AutoGain34", "0");
         SetLine(l, "ValueName2", "\"\"");
         SetLine(l, "SoundMode", "200");
         SetLine(l, "ShownTraces", "40");
         SetLine(l, "TimerDigits", "0");
       },
       true,
       [&] {
         // The repairs are of different kinds. Some values go to a limit (FixedProtocols 50 to 39,
         // AmplProtocols 30 to 24, ShownTraces 40 to 16), others to a substitute (gain 0 to 1.0,
         // SoundMode 200 to 0, TimerDigits 0 to 8). ADBoardNo 7 becomes 3 although 5 is valid, as
         // the next case shows, so 3 is not its upper limit.
         EXPECT_EQ(s.ADBoardNo, 3);
         EXPECT_EQ(s.FixedProtocols, 39);
         EXPECT_EQ(s.AmplProtocols, 24);
         EXPECT_EQ(s.AutoGain[5], 1.0);
         EXPECT_EQ(s.AutoGain[34], 1.0);
         // The key counts from zero but the replacement name counts from one, so entry 2 becomes
         // "Value-3".
         EXPECT_EQ(std::string(s.ValueName[2]), "Value-3");
         EXPECT_EQ(s.SoundMode, 0);
         EXPECT_EQ(s.ShownTraces, 16);
         EXPECT_EQ(s.TimerDigits, 8);
       }},
      {"ADBoardNo 5, AmplProtocols 24 and ExportTarget 5 (the version-8 file set) stay",
       [](Lines& l) {
         SetLine(l, "ADBoardNo", "5");
         SetLine(l, "AmplProtocols", "24");
         SetLine(l, "ExportTarget", "5");
       },
       true,
       [&] {
         EXPECT_EQ(s.ADBoardNo, 5);
         EXPECT_EQ(s.AmplProtocols, 24);
         EXPECT_EQ(s.ExportTarget, 5);
       }},
      {"an export format no writer knows is kept, not turned into ASCII",
       [](Lines& l) { SetLine(l, "ExportTarget", "9"); }, true, [&] { EXPECT_EQ(s.ExportTarget, 9); }},
      {"version 937: window-switch bytes 78 and 79",
       [](Lines& l) { SetLine(l, "FileVersion", "937"); }, true,
       [&] {
         // Both bytes are set by the version rule, not taken from the file; the test of negative
         // versions shows them replacing a stored 7 and 9.
         EXPECT_EQ(s.WindowSwitch[78], 3);
         EXPECT_EQ(s.WindowSwitch[79], 0);
       }},
      {"version 931: index base 1 and the short tables",
       [](Lines& l) {
         SetLine(l, "FileVersion", "931");
         SetLine(l, "TraceRGB1", "11, 12, 13");
         SetLine(l, "TraceRGB18", "21, 22, 23");
         SetLine(l, "Value1", "4.5");
         SetLine(l, "SolChanger_Kind1", "6");
       },
       true,
       [&] {
         EXPECT_EQ(s.TraceRGB[0].red, 11);
         // In this layout key n fills entry n - 1 up to key 17, and then entries 17 to 32 are
         // passed over: key 18 lands on 17 + 16 = 33.
         EXPECT_EQ(s.TraceRGB[33].red, 21);
         EXPECT_EQ(s.TraceRGB[20].red, Graphics::Yellow.red);  // entries 17..32 keep their defaults
         EXPECT_EQ(s.Value[0], 4.5);
         EXPECT_EQ(SolChanger::Settings.Entry[0].Kind, 6);
       }},
      {"older system: window tops and path separators",
       [](Lines& l) {
         SetLine(l, "FileOS", "1");
         SetLine(l, "OsciTop", "40");
         SetLine(l, "CtrlTop", "0");
         SetLine(l, "FrameWDescr", "1, 2, 3, 40, 0, 0");
         SetLine(l, "NotebookWDescr", "1, 200, 3, 40, 0, 0");
         SetLine(l, "DataFile", "\"Disk:Data:x.dat\"");
         SetLine(l, "SolBaseFile", "\"Disk:Sol\\\\base.sol\"");
       },
       true,
       [&] {
         // The shift of the tops is selective: 40 becomes 54 for the oscilloscope and the
         // Notebook, while a top of 0 and the top of the frame window stay as stored.
         EXPECT_EQ(s.OsciTop, 54);
         EXPECT_EQ(s.CtrlTop, 0);
         EXPECT_EQ(s.FrameWDescr.top, 40);
         EXPECT_EQ(s.NotebookWDescr.top, 54);
         EXPECT_EQ(std::string(s.DataFile).find(':'), std::string::npos);
         // A path that already contains backslashes is left as it is, including its colon.
         EXPECT_EQ(std::string(s.SolBaseFile), "Disk:Sol\\\\base.sol");
       }},
      {"separators: HT and two double quotes, comma and blank",
       [](Lines& l) { SetLine(l, "ASCIISeparator", "HT, \"\""); }, true,
       [&] { EXPECT_EQ(std::string(s.ASCIISeparator), "\t"); }},
      {"DA scaling in the older two-number form and without a kind",
       [](Lines& l) {
         SetLine(l, "DacTheo1", "\"Out\", \"mV\", 2.0, 0.5");
         SetLine(l, "DacTheo2", "\"Out\", \"mV\", 2.0, 0.5, \"table.txt\"");
       },
       true,
       [&] {
         // The number of values decides the form. Four values give kind 0 and an empty text; a
         // text directly after the offset, with no kind, gives kind 1.
         EXPECT_EQ(s.DacTheo[0].Kind, 0);
         EXPECT_EQ(std::string(s.DacTheo[0].Text), "");
         EXPECT_EQ(s.DacTheo[0].Factor, 2.0);
         EXPECT_EQ(s.DacTheo[1].Kind, 1);
         EXPECT_EQ(std::string(s.DacTheo[1].Text), "table.txt");
       }},
      {"a parameter name longer than its field is a damaged line",
       [](Lines& l) { SetLine(l, "IGain", "\"\", \"" + std::string(40, 'n') + "\", \"A\", 1, 0, 1, 0, 16"); }, true,
       [&] { EXPECT_TRUE(AlertHas("\"IGain\": input buffer overflow.")); }},
  };
  // Written once, before the cases change the record; each case edits its own copy.
  const Lines base = WrittenDefaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks hold references to the shared record, so what the previous case loaded must be
    // gone before the next one starts.
    SetupProcs::InitSettings(false);
    Lines l = base;
    c.edit(l);
    if (c.fixCRC) FixCRC(l);
    WriteLines(settingsPath, l);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    // Loading succeeds even for cases with a damaged line: the reader reports it and keeps what it
    // has. A refusal comes from the header check, which has its own test.
    EXPECT_TRUE(LoadFrom(settingsPath));
    c.check();
  }
}

// A negative version only marks a file with relative paths; its keys are
// laid out as those of the version's magnitude. A file saved by this
// program and then marked -949 reads every per-trace, user-value and
// module-table entry back where it was; -935 still gets the older
// window-switch bytes, and -931 the older numbering.
TEST_F(SetupFileTest, ANegativeVersionIsReadWithTheLayoutOfItsMagnitude) {
  auto& s = Setup::Settings;
  // These settings live in their own module, outside the record that InitSettings resets, so the
  // test saves them here and puts them back at the end.
  const SolChanger::SolChangerSettings solChanger = SolChanger::Settings;
  auto store = [&] {
    // Each colour encodes its entry and component (105 is red of entry 5, 206 green of entry 6),
    // so a shift by one entry shows in the value read.
    s.TraceRGB[5] = {105, 205, 305};
    s.TraceRGB[6] = {106, 206, 306};
    s.TraceRGB[20] = {120, 220, 320};
    s.TraceRGB[34] = {134, 234, 334};
    s.Value[20] = 20.5;
    s.WindowSwitch[78] = 7;
    s.WindowSwitch[79] = 9;
    SolChanger::Settings.Entry[3].Kind = 4;
  };
  struct Case {
    const char* version;
    bool newLayout;
    bool oldWindowSwitch;
  } cases[] = {{"-949", true, false}, {"-935", true, true}, {"-931", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetupProcs::InitSettings(false);
    store();
    Lines l = WrittenDefaults();
    SetLine(l, "FileVersion", c.version);
    FixCRC(l);
    WriteLines(settingsPath, l);
    SetupProcs::InitSettings(false);
    // Cleared by hand, as this value is not part of the record; otherwise the 4 from store() could
    // pass for one read from the file.
    SolChanger::Settings.Entry[3].Kind = 0;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ASSERT_TRUE(LoadFrom(settingsPath));
    // The sign stays in the record; the layout alone goes by the magnitude.
    EXPECT_EQ(s.Header.FileVersion, std::stoi(c.version));
    if (c.newLayout) {
      EXPECT_EQ(s.TraceRGB[5].red, 105);
      EXPECT_EQ(s.TraceRGB[6].green, 206);
      EXPECT_EQ(s.TraceRGB[20].blue, 320);
      EXPECT_EQ(s.TraceRGB[34].red, 134);
      EXPECT_EQ(s.Value[20], 20.5);
      EXPECT_EQ(SolChanger::Settings.Entry[3].Kind, 4);
      EXPECT_FALSE(NotebookHas("not found"));
    } else {
      EXPECT_EQ(s.TraceRGB[5].red, 106) << "key 6 fills entry 5";
      EXPECT_EQ(s.TraceRGB[20].red, Graphics::Yellow.red) << "entries 17..32 keep their defaults";
      EXPECT_EQ(SolChanger::Settings.Entry[2].Kind, 4) << "key 3 fills entry 2";
    }
    EXPECT_EQ(s.WindowSwitch[78], c.oldWindowSwitch ? 3 : 7);
    EXPECT_EQ(s.WindowSwitch[79], c.oldWindowSwitch ? 0 : 9);
  }
  SolChanger::Settings = solChanger;
}

TEST_F(SetupFileTest, HeaderCheckRefusesForeignAndBinaryFilesAndLeavesTheRecord) {
  Lines l = WrittenDefaults();
  auto& s = Setup::Settings;
  struct Case {
    const char* name;
    // A std::string because the binary case contains zero bytes, at which a C string would end.
    std::string firstLine;
    const char* alert;
  } cases[] = {
      {"another program", "CONFIGURATION \"Other\"", "File \"Amvero.set\" is not a correct Configuration file!"},
      {"another program of a name longer than the header holds", "CONFIGURATION \"Amvero Extended Edition\"",
       "File \"Amvero.set\" is not a correct Configuration file!"},
      {"binary file of this program", std::string("Amvero") + std::string(10, '\0') + std::string(20, '\x01'),
       "This is an old binary Configuration file. It can be converted with an earlier version!"},
      {"damaged header", "CONFIGURATION Amvero", "Error loading Configuration:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines edited = l;
    edited[0] = c.firstLine;
    WriteLines(settingsPath, edited);
    // A value no file here holds, so finding it unchanged shows that the refused load did not
    // write it.
    s.ZapAmpl = 123.0;
    Alert::ClearMessages();
    // Starts as true, so the check for false proves that the load sets it also when it refuses the
    // file.
    bool reset = true;
    EXPECT_FALSE(LoadFrom(settingsPath, &reset));
    EXPECT_FALSE(reset);
    EXPECT_EQ(s.ZapAmpl, 123.0);
    EXPECT_TRUE(AlertHas(c.alert));
    EXPECT_EQ(std::string(StimBase::SettingsFile), settingsPath);
  }
}

TEST_F(SetupFileTest, DoubleQuotesInNamesAndUnitsAreWrittenSoTheFileReadsBack) {
  auto& s = Setup::Settings;
  Strings::Assign(s.AdcTheo[0].Name, "5\" pipette");
  Strings::Assign(s.DacTheo[0].Unit, "\"V\"");
  ASSERT_TRUE(SaveTo(settingsPath));
  SetupProcs::InitSettings(false);
  ASSERT_TRUE(LoadFrom(settingsPath));
  EXPECT_TRUE(Alert::Messages().empty());
  // The round trip is not exact by design of the format: a double quote ends a text, so the writer
  // puts a single quote in its place and that is what comes back.
  EXPECT_EQ(std::string(s.AdcTheo[0].Name), "5' pipette");
  EXPECT_EQ(std::string(s.DacTheo[0].Unit), "'V'");
}

TEST_F(SetupFileTest, UnderStoreDefTheCheckSumIsZero) {
  // The presence of this file in the folder switches the mode on. The sum 0 it leads to is the one
  // the reader accepts without comparing.
  WriteLines(folder + "StoreDef.On", {"x"});
  const Lines l = WrittenDefaults();
  EXPECT_EQ(l.back(), "CRC 0");
}

TEST_F(SetupFileTest, BatchPathReadsTheRemoteControlKeysOnly) {
  auto& s = Setup::Settings;
  s.BatchCommKind = 1;
  Strings::Assign(s.BatchCommPath, "/remote/");
  s.ZapAmpl = 9.0;
  ASSERT_TRUE(SaveTo(settingsPath));
  SetupProcs::InitSettings(false);
  EXPECT_TRUE(SetupFile::ReadBatchPath(Strings::CStr::Of(settingsPath)));
  EXPECT_EQ(std::string(s.BatchCommPath), "/remote/");
  // The file holds 9.0, but this reader takes the remote-control keys and leaves the rest at the
  // defaults.
  EXPECT_EQ(s.ZapAmpl, 0.4);
  s.BatchCommKind = 0;
  ASSERT_TRUE(SaveTo(settingsPath));
  // The result tells whether the file has remote control selected: kind 1 gave true above, kind 0
  // gives false.
  EXPECT_FALSE(SetupFile::ReadBatchPath(Strings::CStr::Of(settingsPath)));
}

TEST_F(SetupFileTest, AmplifierNamesAndTheOlderNumbering) {
  uint8_t choice = 0;
  EXPECT_TRUE(SetupFile::NameToAmplifier("tol8_local", 'D', choice));
  EXPECT_EQ(choice, 6);
  EXPECT_FALSE(SetupFile::NameToAmplifier("QOR8_Local", 'D', choice));
  EXPECT_EQ(choice, SetupFile::NoAmplifier);
  // The arrays are read in pairs: old number 1 becomes 2, 10 becomes 1, and 9, 11 and 200 all
  // become 10. The conversion works in place and must run once for each value, since a second pass
  // would turn the 10 made from 9 into 1.
  const uint8_t older[] = {0, 1, 9, 10, 11, 200};
  const uint8_t present[] = {0, 2, 10, 1, 10, 10};
  for (int i = 0; i < 6; ++i) {
    uint8_t c = older[i];
    SetupFile::FixAmplifierKind(c);
    EXPECT_EQ(c, present[i]) << int(older[i]);
  }
}

}  // namespace

namespace {

using namespace configtest;

class SetupFileDamageTest : public ConfigFixture {};

// Truncated and mutated files: each read either refuses the file or loads it
// with what it could read, and a loaded configuration writes a file that
// reads back cleanly.
TEST_F(SetupFileDamageTest, TruncatedAndMutatedFilesLoadWithAMessageOrAreRefused) {
  ASSERT_TRUE(SaveTo(settingsPath));
  // Binary mode keeps the bytes as they are on disk, so the cuts and changes below act on exact
  // positions.
  std::ifstream in(settingsPath, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 1000u);
  std::vector<std::string> inputs;
  // The cuts give an empty file, two that end near the beginning, one of half the length and one
  // that lacks just the last byte.
  for (size_t cut : {size_t{0}, size_t{27}, size_t{60}, whole.size() / 2, whole.size() - 1})
    inputs.push_back(whole.substr(0, cut));
  // A fixed seed makes the altered files the same on each run, so a failing input number can be
  // reproduced. The unsigned product wraps, and the low 8 bits are dropped because they repeat
  // with a short period in such a generator.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int m = 0; m < 8; ++m) {
    std::string mutated = whole;
    // The eight files get 1, 2, 3, 4, 1, 2, 3 and 4 changed bytes; two changes may fall on the
    // same position.
    for (int k = 0; k < 1 + m % 4; ++k) {
      const size_t at = next() % mutated.size();
      // Characters that matter to the format: quotes, separators, line breaks, signs, digits, and
      // bytes that do not belong in text.
      const char replacement[] = {'"', ',', '\n', ' ', '-', '9', 'x', '\0', '\t', '\xFF'};
      mutated[at] = replacement[next() % sizeof replacement];
    }
    inputs.push_back(mutated);
  }
  const std::string again = folder + "again.set";
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    {
      // The block closes the stream, so the whole input is on disk before it is loaded.
      std::ofstream out(settingsPath, std::ios::binary | std::ios::trunc);
      out << inputs[i];
    }
    SetupProcs::InitSettings(false);
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    const bool loaded = LoadFrom(settingsPath);
    if (!loaded) {
      // A refusal must not be silent.
      EXPECT_FALSE(Alert::Messages().empty());
      continue;
    }
    ASSERT_TRUE(SaveTo(again));
    // The first load may rightly have raised alerts; from here on, one would mean that the file
    // just saved does not read back.
    Alert::ClearMessages();
    EXPECT_TRUE(LoadFrom(again));
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  }
}

}  // namespace
