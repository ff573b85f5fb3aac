// GapFree: see GapFree.h.
#include "acquisition/sweeps/GapFree.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "hooks/SweepCalls.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "base/SampleCount.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "numerics/equations/TraceMath.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RemoteLink.h"
#include "stimulus/CheckStim.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace GapFree {

// Plays a series of several sweeps, leak pulses or averages as one unbroken stream held in a
// temporary file. BuildStimulus writes the output words of every dovur and the holding gaps
// between them, and StartStimulus starts the interface for the first dovur alone. From then on
// ReadAndWrite sends output words from the file and stores the input over words already sent,
// while AvailableSamples and ReadSamples hand each dovur its part. The positions shared by these
// steps live in G, so the build must come first, StartStimulus must precede the reads of each
// dovur, and EndOfSeries closes the series.
ClockProc Clock = RealTime::GetTime;
WaitProc Wait = RealTime::Wait;

namespace {

// Highest byte position a write may end at, because file lengths are read and set here as signed
// 32-bit numbers.
constexpr int64_t FileLimit = 2147483647;
constexpr int32_t TableStep = 1024;

struct State {
  bool acquiring = false;
  int32_t dacChannels = 0, adcChannels = 0, channels = 0;
  bool dacEnabled = false;
  int32_t blockSize = 0;
  // Sample indices per channel, not bytes: dacWrite is the end of the built stream, dacRead how
  // far output words were loaded, adcWrite how far input has replaced them. adcWrite must not pass
  // dacRead, or input would overwrite words that are still to be played.
  int64_t dacWrite = 0, dacRead = 0, adcWrite = 0;
  // One entry per dovur in playing order. StartStimulus computes an index into it, so an entry
  // left out or added would shift all later dovurs.
  std::vector<AqBlock> table;
  int32_t inputBlock = 0;
  // acquired counts the input of the whole series, beforeSweep is the stream index where the
  // current dovur begins, and transferred is how much of that dovur the sweep cycle has taken. All
  // three are samples per channel.
  int64_t acquired = 0, beforeSweep = 0, transferred = 0;
  double startTime = 0.0, interval = 0.0;
  bool triggerPending = false;
  int32_t oldAfterStimPoints = 0;
  char fileName[256] = {};
  IOBase::ByteFile file{};
  int64_t fileLength = -1;  // known length of the open stream file; -1 unknown
  int16_t dacList[StimRun::ListEntries] = {};
  int16_t adcList[StimRun::ListEntries] = {};
  int32_t readCount = 0;  // dovur reads, for the debug lines
  int32_t building = 0;   // the running-average repetition the build writes; 0 outside the build
  int32_t debug = 0;      // debug level from the marker file "GapFreeWrite.On"
  bool debugInitialized = false;
};

State G;
// One buffer per channel serves both directions: output words are loaded into it and sent, then
// the input is read into the same memory. The two uses must therefore not overlap.
std::vector<int16_t> transfer[StimRun::ListEntries];

// The pointers are collected anew on each call, since a buffer that grew may have moved. Channels
// without a buffer get a null pointer.
int16_t* const* TransferBuffers() {
  static int16_t* pointers[StimRun::ListEntries];
  for (int32_t c = 0; c < StimRun::ListEntries; ++c) pointers[c] = transfer[c].empty() ? nullptr : transfer[c].data();
  return pointers;
}

void AlertLine(const char* text) { TermIO::WriteAlertLine(Strings::CStr::Z(text)); }

// ---- debug lines on the Notebook ----

void Text(const char* text) { TermIO::WriteString(Strings::CStr::Z(text)); }
void Number(int64_t value, int32_t width = 8) {
  TermIO::WriteInt(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), width);
}
void Time(double seconds) { TermIO::WriteRealFixed(seconds, 14, 4); }

// Level 2 and above: the entry point (its name padded to 26 characters) and
// whether the stream runs.
void EntryLine(const char* name) {
  if (G.debug < 2) return;
  Text(name);
  Text(" - ");
  TermIO::WriteBoolean(G.acquiring);
  TermIO::WriteLn();
}

// What a piece of a file transfer moves, for its debug line.
enum class Piece { None, DacWrite, HoldWrite, DacLoad, AdcWrite, AdcLoad };

// The building writes show from level 1, the loading of output words and the storing of input from
// level 3. A hold piece reads data[0], so it needs at least one word, which Transfer's loop
// guarantees.
void PieceLine(Piece kind, int32_t channel, int64_t offset, int32_t bytes, const int16_t* data, int32_t count) {
  const int32_t level = G.debug;
  switch (kind) {
    case Piece::DacWrite:
      if (level <= 0) return;
      Text("   WriteDacBlock: channel =");
      break;
    case Piece::HoldWrite:
      if (level <= 0) return;
      Text("   WriteHoldingToFile: channel =");
      break;
    case Piece::DacLoad:
      if (level <= 2) return;
      Text("   LoadDacBlock: channel =");
      break;
    case Piece::AdcWrite:
      if (level <= 2) return;
      Text("   WriteAdcBlock: channel =");
      break;
    case Piece::AdcLoad:
      // The sweep cycle's reads show at level 1 and from level 3 on, but not at level 2.
      if (level <= 2 && level != 1) return;
      Text("   LoadAdcBlock-");
      Number(G.readCount, 0);
      Text(":  channel =");
      break;
    case Piece::None: return;
  }
  Number(channel, 3);
  Text(", offset =");
  Number(offset, 10);
  Text(", bytes =");
  Number(bytes);
  if (kind == Piece::HoldWrite) {
    Text(", hold =");
    Number(data[0], 7);
  }
  TermIO::WriteLn();
  if (kind == Piece::DacWrite) {
    Text("      data: ");
    for (int32_t i = 0; i < std::min(count, 5); ++i) Number(data[i], 7);
    Text(" ... ");
    // With fewer than ten words the two groups overlap: for 7 words the first loop prints words 0
    // to 4 and this one words 2 to 6.
    for (int32_t i = std::max(count - 5, 0); i < count; ++i) Number(data[i], 7);
    TermIO::WriteLn();
  }
}

// Reads the debug level once per run: the marker's number rounded, 3 when
// that is below 1; 0 without the marker.
void InitDebug() {
  if (G.debugInitialized) return;
  G.debugInitialized = true;
  G.debug = 0;
  if (!TellTaleFile::Exists("GapFreeWrite.On")) return;
  const double level = std::round(TellTaleFile::Number("GapFreeWrite.On"));
  // A marker number of 1.6 gives level 2, while 0.4 rounds to 0 and gives 3. The upper bound keeps
  // the conversion to a 32-bit integer in range.
  G.debug = level < 1.0 ? 3 : static_cast<int32_t>(std::min(level, 1e6));
}

StimulationRecord* Source() { return StimRun::AqDescr.SourceStim; }

int32_t LeakCount(const StimulationRecord* s) { return std::max(s->NumberLeaks, 0); }

// The whole samples in a span of time, the fraction dropped; a span of a
// whole number of samples counts in full although its quotient falls just
// below it (0.3 s / 0.1 ms = 2999.9999999999995).
int64_t WholeSamples(double seconds, double interval) {
  return static_cast<int64_t>(SampleCount::Whole(seconds / interval));
}

// Leak pulses play with a leak delay of at least one sample interval, and
// after the main dovur with a delay of exactly 0: the sweep cycle then
// starts and reads them right after the main dovur, so the stream must hold
// them there (else each would read what follows in the stream, the next
// sweep's main response). Other delays within one interval are refused.
bool LeaksBefore(const StimulationRecord* s) {
  return LeakCount(s) > 0 && s->LeakDelay <= -s->SampleInterval;
}
bool LeaksAfter(const StimulationRecord* s) {
  // With a sample interval of 0.1 ms, a delay of -0.1 ms puts the leak pulses before the main
  // dovur, and 0 or 0.1 ms puts them after it. A delay of 0.05 ms satisfies neither test, which is
  // why CheckStimulus refuses it.
  return LeakCount(s) > 0 && (s->LeakDelay >= s->SampleInterval || s->LeakDelay == 0.0);
}

// At least 1, so that the build loop runs once and the block arithmetic in StartStimulus still
// holds when averaging is off.
int32_t Averages() { return std::max(StimRun::AqDescr.RunningAverage, 1); }

// ---- the stream file ----

bool OpenFile() {
  // The file stays open from one series to the next, so a later build reuses it and writes over
  // the old stream.
  if (G.file.isOpen) return true;
  if (G.fileName[0] == 0) {
    const Setup::SettingsRecord& s = Setup::Settings;
    Strings::Assign(G.fileName, Strings::CStr::Z(s.TempPath[0] != 0 ? s.TempPath : s.CommonPath));
    Strings::Concat(G.fileName, "TempTemplate");
    Strings::Concat(G.fileName, ".tmp");
  }
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(G.fileName, length);
  IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
  if (!exists) mode = static_cast<IOBase::OpenMode>(mode | IOBase::OpenCreate);
  // Unknown until the length has been read. If that query fails the file is still used, but
  // Transfer then skips its check against reading behind the end.
  G.fileLength = -1;
  if (IOBytes::Open(G.fileName, nullptr, mode, G.file)) {
    int32_t now = 0;
    if (IOBytes::GetLength(G.file, now)) G.fileLength = now;
    return true;
  }
  Alert::IOError("Error creating temporary template file");
  (void)IOBytes::Close(G.file);  // the failure is reported above; the close only frees the handle
  (void)IOFiles::Delete(G.fileName);  // the failure is reported above; a file left is an empty leftover
  return false;
}

// The file is a sequence of rounds, each holding one block per channel in channel order. With
// blocks of 1000 samples and 2 channels, sample 2500 of channel 1 lies in round 2, so the result
// is 2 * (1000 * (1 + 2 * 2) + 500) = 11000 bytes.
int64_t Offset(int32_t channel, int64_t sample) {
  const int64_t b = G.blockSize;
  return 2 * (b * (channel + (sample / b) * G.channels) + sample % b);
}

// Moves count samples of one channel between data and the stream from
// stream index `at`, one piece per block, each with one positioned read or
// write (a write behind the end grows the file).
bool Transfer(int32_t channel, int64_t at, int32_t count, int16_t* data, bool write, const char* seekError,
              const char* ioError, Piece kind = Piece::None) {
  while (count > 0) {
    // A piece ends at the block boundary because the next file block belongs to another channel.
    // With blocks of 1000, moving 300 samples from index 900 takes a piece of 100 and then one of
    // 200.
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, G.blockSize - at % G.blockSize));
    const int64_t offset = Offset(channel, at);
    int32_t bytes = piece * 2;
    if (write) PieceLine(kind, channel, offset, bytes, data, piece);
    if (write && offset + bytes > FileLimit) {
      Alert::IOError(
          "GapFree - Temporary Stimulus Template file size exceeds 2 GB limit. Either reduce number of sweeps of "
          "sampling rate.");
      return false;
    }
    if (!write && offset + bytes > G.fileLength && G.fileLength >= 0) {
      // Never read behind what the stream holds.
      Alert::IOError(Strings::CStr::Z(seekError));
      return false;
    }
    const int32_t asked = bytes;
    const bool ok = write ? IOBytes::WriteAt(G.file, offset, bytes, data) : IOBytes::ReadAt(G.file, offset, bytes, data);
    // Reads are logged after the call, so the line shows the bytes really read; writes are logged
    // before it.
    if (!write) PieceLine(kind, channel, offset, bytes, data, piece);
    if (!ok || bytes != asked) {
      // After a failed or short write the end of the file is uncertain, so the known length is
      // given up rather than left at a wrong value.
      if (write) G.fileLength = -1;
      Alert::IOError(Strings::CStr::Z(ioError));
      return false;
    }
    if (write && G.fileLength >= 0) G.fileLength = std::max(G.fileLength, offset + bytes);
    data += piece;
    at += piece;
    count -= piece;
  }
  return true;
}

// ---- building the stream ----

bool WriteDacBlock(int32_t points) {
  // The entry is made even for a dovur without points, because StartStimulus counts dovurs and not
  // samples when it looks up an entry.
  G.table.push_back(AqBlock{static_cast<int32_t>(G.dacWrite), points, 0});
  if (points <= 0) return true;
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  std::vector<int16_t> hold;
  for (int32_t c = 0; c < G.channels; ++c) {
    // All stream channels are filled, also those used for input alone, since the input later takes
    // the same places. An output channel without a buffer gets its holding word, and a channel
    // without output gets zeros.
    int16_t* words = G.dacEnabled && c < G.dacChannels ? d.DacBuffers[c] : nullptr;
    if (words == nullptr) {
      hold.assign(static_cast<size_t>(points), G.dacEnabled && c < G.dacChannels ? d.DacHolding[c] : 0);
      words = hold.data();
    }
    if (!Transfer(c, G.dacWrite, points, words, true, "GapFree - Error seeking write Dac data",
                  "GapFree - Error writing Dac data", Piece::DacWrite)) {
      return false;
    }
  }
  // The position moves on after the last channel, so that all channels are written at the same
  // stream index.
  G.dacWrite += points;
  return true;
}

bool WriteHoldingBlock(int64_t n) {
  // A wait is booked on the dovur in front of it, so there must be one.
  if (G.table.empty()) {
    AlertLine("GapFree: waiting cannot preceed sweep data.");
    return false;
  }
  if (n <= 0) return true;
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  // A long gap is written from one buffer of at most a block, which keeps the memory small however
  // long the gap is.
  const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(n, G.blockSize));
  std::vector<int16_t> hold(static_cast<size_t>(chunk));
  for (int32_t c = 0; c < G.channels; ++c) {
    std::fill(hold.begin(), hold.end(), G.dacEnabled && c < G.dacChannels ? d.DacHolding[c] : int16_t{0});
    for (int64_t done = 0; done < n; done += chunk) {
      const int32_t m = static_cast<int32_t>(std::min<int64_t>(chunk, n - done));
      if (!Transfer(c, G.dacWrite + done, m, hold.data(), true, "GapFree - Error seeking write Dac data",
                    "GapFree - Error writing Dac data", Piece::HoldWrite)) {
        return false;
      }
    }
  }
  G.dacWrite += n;
  // Waits add up on the last entry, so Start + Samples + Wait of an entry is the Start of the next
  // one. StartStimulus relies on this sum to find where a dovur begins.
  G.table.back().Wait += static_cast<int32_t>(n);
  return true;
}

// Appends one dovur: the sweep cycle's own preparation chooses its output
// words (leak or alternate leak pulse, main dovur) and hold words.
bool Dovur(bool first, uint8_t kind, int32_t leakIndex, int32_t points) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  d.LeakIndex = leakIndex;
  d.DovurKind = kind;
  if (!StimRun::PrepareStimulus(first, kind, kind == StimRun::MainDovur)) return false;
  return WriteDacBlock(points);
}

bool BuildSweeps(StimulationRecord* s) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const double si = s->SampleInterval;
  const int32_t leaks = LeakCount(s);
  bool first = true;
  int64_t written = 0;
  for (int32_t i = 1; i <= std::max(s->NumberSweeps, 1); ++i) {
    // The stimulus is computed for the first sweep and after that when the one at hand does not
    // hold for sweep i.
    if (first || !StimGen::ValidSeq(s, i)) {
      if (!StimGen::Stimulus(s, i, d.MainPoints, d.LeakPoints, d.SwitchChannel, d.SwitchSegment, true)) {
        return false;
      }
    }
    if (i > 1 && s->SweepInterval >= si) {
      // Without leak pulses, a sweep interval of 1 s at 0.1 ms per sample is 10000 samples; if the
      // previous sweep wrote 4000, then 6000 holding samples follow. An interval shorter than one
      // sample skips this step and the sweeps follow each other directly.
      const int64_t gap = WholeSamples(s->SweepInterval, si) - written;
      if (gap < 0) {
        AlertLine("GapFree: Sweep Interval must be at least sweep duration (or zero).");
        return false;
      }
      if (!WriteHoldingBlock(gap)) return false;
    }
    written = 0;
    for (int32_t j = 1; j <= Averages(); ++j) {
      // Tells BuildingAverageCount which repetition is being prepared. BuildStimulus sets it back
      // to 0 afterwards, also when the build fails.
      G.building = j;
      if (LeaksBefore(s)) {
        for (int32_t k = 1; k <= leaks; ++k) {
          if (!Dovur(first, StimRun::LeakBeforeMain, k, d.LeakPoints)) return false;
          written += d.LeakPoints;
        }
        if (!WriteHoldingBlock(WholeSamples(std::fabs(s->LeakDelay), si))) return false;
      }
      if (!Dovur(first, StimRun::MainDovur, 0, d.MainPoints)) return false;
      written += d.MainPoints;
      if (LeaksAfter(s)) {
        // With a delay of 0 this writes nothing and succeeds, so the first leak pulse directly
        // follows the main dovur.
        if (!WriteHoldingBlock(WholeSamples(s->LeakDelay, si))) return false;
        for (int32_t k = 1; k <= leaks; ++k) {
          if (!Dovur(first, StimRun::LeakAfterMain, k, d.LeakPoints)) return false;
          written += d.LeakPoints;
        }
      }
      // The flag stays set for all dovurs of the first repetition, its leak pulses included, and
      // is off for the rest of the series.
      first = false;
    }
  }
  return true;
}

// The longest continuous last segment of any channel, in samples (at least 1).
int64_t ContinuousTail(StimulationRecord* s) {
  int64_t most = 1;
  for (int32_t n = 1; n <= Tree::Entries(s); ++n) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, n));
    const int32_t last = Tree::Entries(ch);
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, last));
    if (seg == nullptr || seg->SegmentClass != Stim::Continuous) continue;
    most = std::max(most, WholeSamples(seg->Duration, s->SampleInterval));
  }
  return most;
}

bool LoadDacBlock(int64_t available) {
  const int64_t n = std::min(available, G.dacWrite - G.dacRead);
  // Running out of output words is no error: they are loaded ahead of the input, so the last polls
  // still have input to read. The buffers then keep their old contents, and the caller must not
  // send them.
  if (n <= 0) {
    if (G.debug > 2) TermIO::WriteLine(Strings::CStr::Z("   LoadDacBlock: EOF"));
    return true;
  }
  for (int32_t c = 0; c < G.channels; ++c) {
    if (!Transfer(c, G.dacRead, static_cast<int32_t>(n), transfer[c].data(), false,
                  "GapFree - Error seeking read Dac data", "GapFree - Error reading Dac data", Piece::DacLoad)) {
      return false;
    }
  }
  G.dacRead += n;
  return true;
}

bool AllocateTransferBuffers() {
  const int32_t size = std::max(StimBase::State.MaxSamplePoints, 1);
  for (int32_t c = 0; c < G.channels; ++c) {
    // Buffers grow but do not shrink here, so a later series of the same or a smaller size needs
    // no new memory.
    if (static_cast<int32_t>(transfer[c].size()) >= size) continue;
    try {
      transfer[c].assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      AlertLine("GapFree: transfer buffers could not be allocated.");
      return false;
    }
  }
  return true;
}

}  // namespace

bool GapFreeFlag(const StimulationRecord* stimulation) { return stimulation != nullptr && stimulation->SlowSampling; }

bool IsGapFree() {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const StimulationRecord* s = d.SourceStim;
  if (!GapFreeFlag(s) || d.Simulated) return false;
  // A single dovur has no gap to bridge, so a flagged sequence with one sweep, no leak pulses and
  // no averaging is not treated as gap-free.
  return s->NumberSweeps > 1 || s->NumberLeaks > 0 || d.RunningAverage > 1;
}

bool IsAcquiring() { return G.acquiring; }
void SetAcquiring(bool running) { G.acquiring = running; }

bool CheckStimulus(StimulationRecord* s, Strings::Str text) {
  // The text is empty on success, and the first condition that applies gives the message, so the
  // order of the tests decides what the user reads when several apply.
  Strings::Clear(text);
  if (!GapFreeFlag(s)) return true;
  const char* refusal = nullptr;
  int32_t channel = 0, segment = 0;
  char error[256] = {};
  // The build adds the continuous tail once, behind the last dovur, so there is no room for such a
  // tail between sweeps.
  if (s->NumberSweeps > 1 && CheckStim::ContinuousSegmentInSequence(s)) {
    refusal = "GapFree: Number of Sweeps must be set to 1 if continuous segments are used.";
  } else if (s->HtTemplate != 0 && StimBase::ProgramKind == StimBase::KindPotentiostat) {
    refusal = "No auto-ranging allowed during gap-free acquisition.";
  } else if (s->HtTemplate != 0 && StimBase::ProgramKind <= StimBase::KindAnalysis && Setup::Settings.Probes > 1) {
    refusal = "No active probe selector allowed during gap-free acquisition.";
  } else if (s->ExtTrigger > 1) {
    refusal = "Illegal trigger mode for gap-free acquisition.";
  } else if (s->LeakCompMode == 1) {
    refusal = "Hardware leak not allowed for gap-free acquisition.";
  } else if (TraceMath::SwitchMode(s, channel, segment, error) && channel != 0) {
    refusal = "Mode switching not allowed for gap-free acquisition.";
  } else if (RemoteLink::HasExternalTraces(s)) {
    refusal = "Loading external traces not allowed for gap-free acquisition.";
  } else if (s->NumberLeaks > 0 && std::fabs(s->LeakDelay) < s->SampleInterval && s->LeakDelay != 0.0) {
    // A leak delay inside one sample interval would play no leak pulses
    // while the sweep cycle still reads them from the stream.
    refusal = "GapFree: Leak Delay must be 0 or at least one sample interval.";
  }
  if (refusal == nullptr) return true;
  Strings::Assign(text, Strings::CStr::Z(refusal));
  return false;
}

bool SetupSeries(char* message, int32_t capacity) {
  ModuleInit();
  if (message != nullptr && capacity > 0) message[0] = 0;
  EntryLine("GapFree.SetupSeries       ");
  if (!IsGapFree()) return true;
  // Without a place for the message the check runs all the same, on a local text, so the answer
  // does not depend on whether the caller wants the words.
  if (message == nullptr || capacity <= 0) {
    char text[128] = {};
    return CheckStimulus(Source(), text);
  }
  return CheckStimulus(Source(), Strings::Str(message, capacity));
}

bool BuildStimulus() {
  ModuleInit();
  if (!IsGapFree()) return true;
  InitDebug();
  EntryLine("GapFree.BuildStimulus     ");
  StimulationRecord* s = Source();
  // Stays off until the build has fully succeeded, so after a failure the stream functions refuse
  // to run.
  G.acquiring = false;
  int32_t nDac = 0, nAdc = 0, physical = 1;
  StimGen::FillChannelInfo(s, nDac, nAdc, G.dacList, G.adcList, physical);
  G.dacEnabled = nDac > 0;
  G.dacChannels = std::max(nDac, 1);
  G.adcChannels = std::max(nAdc, 1);
  // Output and input share the same file places, so the larger count sets the layout. One output
  // and four inputs give four stream channels, three of them with zeros as output.
  G.channels = std::max(G.dacChannels, G.adcChannels);
  if (!OpenFile()) return false;
  // Chosen once and kept for later series until InitModule clears it. Offset depends on it, so it
  // must not change while a stream is in the file.
  if (G.blockSize == 0) G.blockSize = std::max(StimBase::State.MaxSamplePoints, 1);
  if (!AllocateTransferBuffers()) return false;
  const int64_t entries = static_cast<int64_t>(std::max(s->NumberSweeps, 1)) * Averages() * (LeakCount(s) + 1);
  G.table.clear();
  // Rounds the room up to whole steps: 10 sweeps with 2 leak pulses make 30 entries and reserve
  // 1024, while 1025 entries would reserve 2048.
  G.table.reserve(static_cast<size_t>((entries + TableStep - 1) / TableStep * TableStep));
  G.oldAfterStimPoints = StimGen::AfterStimPoints;
  // Set to 0 while the stream is built and played; the old number of points is written once as
  // holding at the stream's end. EndOfSeries puts the value back, and so does the failure path
  // below.
  StimGen::AfterStimPoints = 0;
  G.dacWrite = G.dacRead = G.adcWrite = 0;
  G.acquired = G.beforeSweep = G.transferred = 0;
  G.inputBlock = 0;
  G.readCount = 0;
  G.triggerPending = false;
  // Building prepares every dovur of the series through the descriptor;
  // the sweep cycle's own state is what it was before.
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const StimRun::AqDescrRecord saved = d;
  bool ok = BuildSweeps(s);
  G.building = 0;
  // Just these five fields are put back, whether or not the build succeeded. The other descriptor
  // fields stay as the build left them.
  d.LeakIndex = saved.LeakIndex;
  d.DovurKind = saved.DovurKind;
  d.DovurPoints = saved.DovurPoints;
  d.StimulusDuration = saved.StimulusDuration;
  d.WaitForTrigger = saved.WaitForTrigger;
  // The stream ends in holding words: the continuous tail of at least one sample, then the
  // after-stimulus points and the excess samples. They count as waiting time of the last dovur,
  // and nothing is written when the build has failed.
  ok = ok && WriteHoldingBlock(ContinuousTail(s)) && WriteHoldingBlock(G.oldAfterStimPoints + DacExcessSamples);
  int64_t length = 0;
  if (ok) {
    const int64_t blocks = (G.dacWrite + G.blockSize - 1) / G.blockSize;
    // Counts whole blocks, so the last round has room for all channels. With blocks of 1000, 2
    // channels and 2500 samples, this is 3 * 1000 * 2 * 2 = 12000 bytes.
    length = blocks * G.blockSize * G.channels * 2;
    int32_t now = 0;
    if (length > FileLimit) {
      Alert::IOError(
          "GapFree - Temporary Stimulus Template file size exceeds 2 GB limit. Either reduce number of sweeps of "
          "sampling rate.");
      ok = false;
    } else if (!IOBytes::GetLength(G.file, now) ||
               (now < length && !IOBytes::SetLength(G.file, static_cast<int32_t>(length)))) {
      Alert::IOError("Error extending temporary Adc-Data file");
      ok = false;
    } else {
      G.fileLength = std::max<int64_t>(now, length);
    }
  }
  if (ok && G.debug > 0) {
    Text("   BuildStimulus: Dac-total =");
    Number(G.dacWrite);
    Text(", file length =");
    Number(length);
    Text(", block size =");
    Number(G.blockSize);
    TermIO::WriteLn();
    for (size_t k = 0; k < G.table.size(); ++k) {
      Text("   BuildStimulus: sweep =");
      Number(static_cast<int64_t>(k) + 1, 3);
      Text(", start =");
      Number(G.table[k].Start);
      Text(", samples =");
      Number(G.table[k].Samples);
      Text(", wait =");
      Number(G.table[k].Wait);
      TermIO::WriteLn();
    }
  }
  // Loads the first block into the transfer buffers, which StartStimulus passes to the interface.
  // This keeps the output one block ahead of the input.
  ok = ok && LoadDacBlock(G.blockSize);
  if (!ok) {
    // Needed here because EndOfSeries restores the value just while the stream is on, and after a
    // failure it is not.
    StimGen::AfterStimPoints = G.oldAfterStimPoints;
    return false;
  }
  G.acquiring = true;
  return true;
}

// startTime receives the stream's start only when this dovur starts the
// interface; a later dovur of the stream keeps the caller's time, which the
// sweep cycle times the next sweep and a running-average repetition by.
bool StartStimulus(double& startTime) {
  EntryLine("GapFree.StartStimulus     ");
  if (!G.acquiring) return false;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  StimulationRecord* s = Source();
  const int32_t leaks = LeakCount(s);
  // The sweep's own number: with "Store" off every sweep reuses the first
  // sweep record, whose place in the tree says nothing about the stream.
  int32_t block = (std::max(d.SweepNumber, 1) - 1) * Averages() * (leaks + 1);
  if (Averages() > 1) block += TraceBuffer::AverageCount() * (leaks + 1);
  // Finds the dovur within its repetition, as BuildSweeps laid it down. With 2 averages and 4 leak
  // pulses before the main dovur, sweep 3 begins at entry 2 * 2 * 5 = 20; an average count of 1
  // adds 5, and the main dovur adds 4, which gives entry 29.
  switch (d.DovurKind) {
    case StimRun::LeakAfterMain: block += d.LeakIndex; break;
    case StimRun::MainDovur: block += leaks >= 1 && s->LeakDelay < 0.0 ? leaks : 0; break;
    case StimRun::LeakBeforeMain: block += d.LeakIndex - 1; break;
    default: block += leaks; break;
  }
  block = std::clamp(block, 0, std::max(static_cast<int32_t>(G.table.size()) - 1, 0));
  const int32_t previous = G.inputBlock;
  G.inputBlock = block;
  // Reading restarts at the beginning of the chosen dovur, even if the sweep cycle left samples of
  // the previous one unread.
  G.transferred = 0;
  G.beforeSweep = 0;
  if (block > 0) {
    const AqBlock& prev = G.table[static_cast<size_t>(block - 1)];
    G.beforeSweep = static_cast<int64_t>(prev.Start) + prev.Samples + prev.Wait;
  }
  if (G.debug > 2) {
    Text("   Next_Stimulus: prev. aqblock = ");
    Number(previous, 0);
    Text(", next aqblock = ");
    Number(block, 0);
    Text(", before =");
    Number(G.beforeSweep);
    switch (d.DovurKind) {
      case StimRun::LeakAfterMain: Text(", LeakAfter"); break;
      case StimRun::MainDovur: Text(", MainDovur"); break;
      case StimRun::LeakBeforeMain: Text(", LeakBefore"); break;
      default: Text(", DovurNone"); break;
    }
    Text(", leak count = ");
    Number(leaks, 0);
    if (Averages() > 1) {
      Text(", average = ");
      Number(TraceBuffer::AverageCount(), 0);
    }
    TermIO::WriteLn();
  }
  // Later dovurs are already part of the running stream, so choosing their entry is all that is
  // needed.
  if (block > 0) return true;
  bool started = true;
  int32_t available = 0;
  const double si = d.Stim != nullptr ? d.Stim->SampleInterval : s->SampleInterval;
  if (Vrl::Status() != 0) {
    G.triggerPending = d.WaitForTrigger;
    // Matches the number of samples BuildStimulus loaded into the transfer buffers: one block, or
    // the whole stream when that is shorter.
    const int32_t first = static_cast<int32_t>(std::min<int64_t>(G.dacWrite, G.blockSize));
    const int32_t dacCount = d.Stim != nullptr ? d.Stim->ActualDacChannels : G.dacChannels;
    const int32_t adcCount = std::max(d.Stim != nullptr ? d.Stim->ActualAdcChannels : G.adcChannels, 1);
    double interval = si;
    bool immediate = d.ImmediateMode;
    started = Vrl::StartStimAndSample(dacCount, adcCount, G.dacEnabled ? first : 0, first, d.StartFlags, G.dacList,
                                      StimRun::ListEntries, G.adcList, StimRun::ListEntries, interval,
                                      TransferBuffers(), StimRun::ListEntries, ContAlloc::AdcBufArray(),
                                      ContAlloc::MaxAdcBuffers, immediate, false, true);
    d.ImmediateMode = immediate;
    if (started) {
      bool running = false, timeout = false;
      if (!Vrl::AvailableStimAndSample(available, running, timeout)) {
        AlertLine("GapFree - Error in Vrl.Available");
        return false;
      }
    }
  }
  if (G.triggerPending && available > 0) G.triggerPending = false;
  // Samples already waiting show that the stream began earlier: 50 samples of 0.1 ms seen at
  // 10.000 s put the start at 9.995 s. While a trigger is awaited the start is unknown and stays 0
  // until ReadAndWrite sees the first samples.
  G.startTime = G.triggerPending ? 0.0 : Clock() - available * si;
  G.interval = si;
  startTime = G.startTime;
  if (G.debug > 2) {
    Text("   StartStimulus = ");
    Time(G.startTime);
    TermIO::WriteLn();
  }
  return started;
}

bool ReadAndWrite() {
  EntryLine("GapFree.ReadAndWrite      ");
  if (G.acquired >= G.dacWrite) {
    if (G.debug > 2) TermIO::WriteLine(Strings::CStr::Z("   All samples acquired"));
    return true;
  }
  int64_t available = 0;
  const bool open = Vrl::Status() != 0;
  const double now = Clock();
  if (open) {
    int32_t count = 0;
    bool running = false, timeout = false;
    if (!Vrl::AvailableStimAndSample(count, running, timeout)) {
      AlertLine("GapFree - Error in Vrl.Available");
      return false;
    }
    // An interface that stopped (after a FIFO overflow, say) before the
    // stream is in has lost samples: what it still answers would be stored
    // shifted or stale, so the series ends with the sweeps completed.
    if (!running) {
      AlertLine("GapFree - Acquisition stopped before the series was complete");
      return false;
    }
    available = count;
  } else if (G.interval > 0.0 && now - G.startTime > G.interval) {
    // With the interface closed, the clock stands in for it: 2.55 ms after the start at 0.1 ms per
    // sample 25 samples are due, and if 20 were taken before, 5 are new.
    available = static_cast<int64_t>((now - G.startTime) / G.interval) - G.acquired;
    if (G.debug > 2) {
      Text("   available: now= ");
      Time(now);
      Text(", start= ");
      Time(G.startTime);
      Text(", elapsed= ");
      Time(now - G.startTime);
      Text(", samples= ");
      Number(available, 0);
      TermIO::WriteLn();
    }
  } else if (G.debug > 2) {
    TermIO::WriteLine(Strings::CStr::Z("   available: no acquisition"));
  }
  if (G.triggerPending && available > 0) {
    G.triggerPending = false;
    G.startTime = now - available * G.interval;
  }
  if (G.debug > 2 && available > G.blockSize) {
    TermIO::WriteLine(Strings::CStr::Z("   should never happen: available > ChannelBlockSize"));
  }
  // Limits one call to what fits the transfer buffers and to the end of the stream. What is left
  // over is taken by the next call.
  available = std::max<int64_t>(0, std::min({available, G.dacWrite - G.adcWrite, static_cast<int64_t>(G.blockSize)}));
  if (available == 0) return true;
  // The output words to send; with the interface closed every input echoes
  // the output sample at its own stream position.
  const int64_t n = std::min(available, G.dacWrite - G.dacRead);
  if (open) {
    // Loading and sending must come before the read below, which puts the input into the same
    // buffers. The count n was taken beforehand because loading moves dacRead on.
    if (!LoadDacBlock(available)) return false;
    if (G.dacEnabled && n > 0 &&
        !Vrl::AppendToFIFO(G.dacChannels, static_cast<int32_t>(n), false, TransferBuffers())) {
      AlertLine("GapFree - Error in Vrl.AppendToFIFO");
      return false;
    }
    if (!Vrl::ReadStimAndSample(G.adcChannels, static_cast<int32_t>(available), false, TransferBuffers())) {
      return false;
    }
  } else {
    G.dacRead += n;  // nothing to feed: the words are read once, as the echo
    // Reads at adcWrite, where the output words still stand, before the loop below overwrites
    // them. An input channel beyond the outputs echoes the zeros the build put there.
    for (int32_t c = 0; c < G.adcChannels; ++c) {
      if (!Transfer(c, G.adcWrite, static_cast<int32_t>(available), transfer[c].data(), false,
                    "GapFree - Error seeking read Dac data", "GapFree - Error reading Dac data")) {
        return false;
      }
    }
  }
  for (int32_t c = 0; c < G.adcChannels; ++c) {
    // The input replaces the output words at the same stream index. Those words are no longer
    // needed, because dacRead starts a block ahead and moves on with each read until the output is
    // used up.
    if (!Transfer(c, G.adcWrite, static_cast<int32_t>(available), transfer[c].data(), true,
                  "GapFree - Error seeking write Adc data", "GapFree - Error writing Adc data", Piece::AdcWrite)) {
      return false;
    }
  }
  // Both counts move after all channels are stored, so a failed write does not make a partly
  // stored piece look acquired.
  G.adcWrite += available;
  G.acquired += available;
  if (G.debug > 2 && G.acquired >= G.dacWrite) {
    Text("   All samples acquired: ");
    Number(G.dacWrite);
    Number(G.adcWrite);
    Number(G.acquired);
    TermIO::WriteLn();
  }
  return true;
}

bool AvailableSamples(int32_t& available, bool& running, bool& timeout) {
  available = 0;
  running = true;
  timeout = false;
  EntryLine("GapFree.AvailableSamples  ");
  if (!G.acquiring) return false;
  if (!ReadAndWrite()) return false;
  // Can be more than the dovur holds, since the gap and later dovurs also count. It is 0 while the
  // stream has not reached the dovur: 12000 acquired, 10000 before it and 500 taken leave 1500.
  available = static_cast<int32_t>(std::max<int64_t>(0, G.acquired - G.beforeSweep - G.transferred));
  if (G.debug > 2) {
    Text("   Available =");
    Number(available);
    Number(G.acquired);
    Number(G.beforeSweep);
    Number(G.transferred);
    TermIO::WriteLn();
  }
  return true;
}

bool ReadSamples(int32_t count, int16_t* const* buffers, int32_t capacity) {
  EntryLine("GapFree.ReadSamples       ");
  if (!G.acquiring) return false;
  if (count <= 0) return true;
  // Never past what was acquired: the file there still holds output words.
  if (G.beforeSweep + G.transferred + count > G.acquired) return false;
  ++G.readCount;
  for (int32_t c = 0; c < G.adcChannels && c < capacity; ++c) {
    // A channel without a buffer is passed over, yet its samples count as taken, because one
    // transferred count serves all channels.
    if (buffers[c] == nullptr) continue;
    if (!Transfer(c, G.beforeSweep + G.transferred, count, buffers[c], false,
                  "GapFree - Error seeking read Adc data", "GapFree - Error reading Adc data", Piece::AdcLoad)) {
      return false;
    }
  }
  G.transferred += count;
  return true;
}

bool SweepStartTime(double& time) {
  EntryLine("GapFree.SweepStartTime    ");
  // Computed from the position in the stream and not from the clock: a start at 10 s and 10000
  // samples of 0.1 ms before the dovur give 11 s. The time is set even when the function returns
  // FALSE.
  time = G.startTime + G.beforeSweep * G.interval;
  if (G.debug > 2 && G.acquiring) {
    Text("   Sweep: StartTime = ");
    Time(time);
    Text(", before =");
    Number(G.beforeSweep);
    TermIO::WriteLn();
  }
  return G.acquiring;
}

bool WaitBeforeSweep(double& now) {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  EntryLine("GapFree.WaitBeforeSweep   ");
  if (!G.acquiring || d.SweepNumber <= 1 || Source() == nullptr) return false;
  // Reckoned from the start of the series and not from the previous sweep, so small delays do not
  // add up from sweep to sweep.
  const double start = G.startTime + (d.SweepNumber - 1) * Source()->SweepInterval;
  if (G.debug > 2) {
    Text("   wait_until = ");
    Time(start);
    TermIO::WriteLn();
  }
  if (start > now) {
    Wait(start - now);
    // The caller gets the planned time rather than a new clock reading. When the sweep is already
    // late, now is left unchanged and the result is still TRUE.
    now = start;
  }
  return true;
}

void EndOfSeries() {
  EntryLine("GapFree.EndOfSeries       ");
  // The test makes a second call harmless: the saved points are put back once and do not overwrite
  // a value set since then.
  if (G.acquiring) {
    StimGen::AfterStimPoints = G.oldAfterStimPoints;
    G.acquiring = false;
  }
  G.startTime = 0.0;
}

// Moves up to one block per call, which keeps the output fed and the input drained while the sweep
// cycle is not polling.
void PeriodicTask() {
  // a failure is said by its alert line; the sweep's own read meets it again and ends the series
  if (G.acquiring) (void)ReadAndWrite();
}

// Repetitions 1, 2, 3 and 4 give 1, 1, 2 and 3; outside the build the answer is 0.
int32_t BuildingAverageCount() {
  // The running average raises the count after it has taken in a
  // repetition's pulses, from the second repetition on.
  return G.building == 0 ? 0 : std::max(G.building - 1, 1);
}

int32_t ActiveChannels() { return G.channels; }
int32_t ChannelBlockSize() { return G.blockSize; }
int64_t DacWritePosition() { return G.dacWrite; }
int64_t AdcWritePosition() { return G.adcWrite; }
int64_t AcquiredSeriesSamples() { return G.acquired; }
int32_t BlockCount() { return static_cast<int32_t>(G.table.size()); }
// Entries are numbered from 0, and a number outside the table gives an entry of zeros.
AqBlock Block(int32_t n) {
  if (n < 0 || n >= BlockCount()) return AqBlock{0, 0, 0};
  return G.table[static_cast<size_t>(n)];
}
Strings::CStr TempFileName() { return Strings::CStr::Z(G.fileName); }

void InitModule() {
  ModuleInit();
  if (G.file.isOpen) (void)IOBytes::Close(G.file);  // a scratch stream file: nothing in it is kept
  G.acquiring = false;
  G.dacChannels = G.adcChannels = G.channels = 0;
  G.dacEnabled = false;
  // With 0 the next build takes the block size anew from the current MaxSamplePoints.
  G.blockSize = 0;
  G.dacWrite = G.dacRead = G.adcWrite = 0;
  G.table.clear();
  G.inputBlock = 0;
  G.acquired = G.beforeSweep = G.transferred = 0;
  G.startTime = G.interval = 0.0;
  G.triggerPending = false;
  G.oldAfterStimPoints = 0;
  G.readCount = 0;
  G.debug = 0;
  G.debugInitialized = false;
  G.fileName[0] = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  for (auto& t : transfer) std::vector<int16_t>().swap(t);
}

void Shutdown() {
  // The file is closed before it is deleted, since some platforms refuse to delete an open file.
  if (G.file.isOpen) (void)IOBytes::Close(G.file);  // the temporary file is deleted next
  if (G.fileName[0] != 0) (void)IOFiles::Delete(G.fileName);  // a temporary template: a leftover holds no sweep
  G.fileName[0] = 0;
  G.acquiring = false;
  for (auto& t : transfer) std::vector<int16_t>().swap(t);
}

// Hands these functions to the sweep hooks as a table of pointers. ImmediateLimit is wrapped in a
// small function so that each call reads its present value and not the one at installation.
void InstallSweepCalls() {
  SweepCalls::SetProcs(SweepCalls::Procs{
      .IsAcquiring = IsAcquiring,
      .Reset = StimGen::Reset,
      .ModuleInit = ModuleInit,
      .ImmediateMode = StimGen::ImmediateMode,
      .ImmediateLimit = [] { return StimGen::ImmediateLimit; },
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so a call that comes back here from one of them
  // returns at once instead of looping.
  done = true;
  InstallSweepCalls();
  StimRun::ModuleInit();
  StimGen::ModuleInit();
  TraceBuffer::ModuleInit();
}

}  // namespace GapFree
