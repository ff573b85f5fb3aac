// ImagingPeer: a simulated imaging application (Quorlin) or documentation
// camera (Pallix) on the driven side of the batch link, for tests and for
// running the program against by hand.
//
// It answers the blocks of the program (a polling sender) as a receiver
// through BatchPartner: every line received is logged; "ImagingGetVersion"
// gets "Reply_ImagingGetVersion M, m"; "Echo X" sends X back as a command;
// "ImagingStartSeq" gets "ExecuteSequence" with the sequence's name (unless
// `answerStart` is off) and, from the next answer on, a stream of
// "ImagingSetSeriesROI" messages of the announced frames (online), "ImagingRecompute" the same as offline data,
// "ImagingComputeHisto" sends "ImagingSetHisto" messages; "ImagingBreak"
// stops a stream. Values follow Value() of the frame layout (value number
// n = (s-1)FCR + cFR + kR + r), at most `chunk` per message, in the byte
// order chosen. Faults on demand: silence, garbage, "Terminate".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/batch/BatchPartner.h"

namespace ImagingPeer {

// The value of ROI r in frame k of cycle c of sweep s (s from 1, the others
// from 0).
float Value(int32_t sweep, int32_t cycle, int32_t frame, int32_t roi);
// Histogram count b of histogram h.
int32_t HistoCount(int32_t histogram, int32_t bin);
// Two characters per byte (low 4 bits + 32, then high 4 bits + 32) of
// 32-bit values in the given byte order.
std::string Encode(const std::vector<uint32_t>& words, bool littleEndian);

enum class Fault {
  None,
  Silent,          // answers nothing
  BadHeader,       // leaves a block with a damaged header
  BadLines,        // "ImagingSetSeriesROI" with fields missing
  BadLength,       // a block length not 8 x N
  OffsetConflict,  // the second message repeats the first offset
  Overflow,        // a message with 256 values
  UnknownSeries,   // a series the program does not have
};

struct Settings {
  std::string folder;  // the batch folder, ending with '/'
  int32_t major = 1, minor = 9;
  int32_t rois = 2;             // R of the streams
  int32_t framesPerCycle = 2;   // F
  int32_t cyclesPerSweep = 3;   // C
  int32_t chunk = 255;          // values per message at most
  int32_t messagesPerBlock = 1; // stream messages per answered block
  bool littleEndian = true;
  Fault fault = Fault::None;
  bool terminate = false;       // sends "Terminate" with the next answer
  // Answers "ImagingStartSeq" with "ExecuteSequence" and the sequence's
  // name, as the application does when it is ready; the frames follow
  // from the next answer on. FALSE: never starts the awaited series.
  bool answerStart = true;
};

class Peer {
 public:
  explicit Peer(const Settings& settings);
  bool Prepare();
  // Answers the program's newest complete block, if any; TRUE when one
  // was answered.
  bool Serve();
  Settings settings;
  std::vector<std::string> log;  // every line received, in order
  std::string logFile;           // also appended here when set
  bool ended = false;            // the program said "Terminated"

 private:
  struct Stream {
    bool on = false;
    bool offline = false;
    bool histo = false;
    bool held = false;  // streams from the next answer
    int32_t group = 0, series = 0, total = 0, next = 0, sent = 0;
  };
  void Received(const std::string& line, std::vector<std::string>& out);
  void StreamLines(std::vector<std::string>& out);
  BatchPartner::Partner partner_;
  Stream stream_;
  int32_t lastServed_ = -1;
};

}  // namespace ImagingPeer
