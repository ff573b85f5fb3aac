// BatchPartner: an outside program's side of the batch link, written from
// the block format alone, for tests and for driving the program by hand.
//
// Both batch files live in one folder: "Q9Batch.In" carries the blocks of
// the driving side, "Q9Batch.Out" those of the driven side. A block starts
// with a 9-character header ('-' while written, '+' when complete, then
// the signature in 8 zero-padded digits) and a line end, then its lines,
// each with a line end; with one connection the file ends behind the last
// line, with several the block ends with four zero bytes and every
// connection n owns the megabyte from n x 1 MB of both files.
//
// A Partner writes blocks as such a program must: the header with '-',
// the lines, the end of the block, then the '+' over the '-', and forces
// the file to disk after the '-' header and after the '+'. It reads the
// other side's blocks only once their '+' is there. It plays
//  - the driving side (it writes "Q9Batch.In"): bidirectional (it sends a
//    block and waits for the block with the same signature) or polling (it
//    sends a block on every poll, its number 2 above the last answer);
//  - the driven side as a slave (it writes "Q9Batch.Out"): it answers the
//    blocks of a program that drives it, with "SweepInfoExt" and
//    "GetParameters DataFile" answers about a data-file fixture it serves.
// It can also leave faults in the files: a bad header, a stale block, a
// block stuck at '-', garbage and over-long lines, or stay silent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace BatchPartner {

inline constexpr int32_t RegionSize = 1048576;

// The bytes of one block (line end LF).
std::string MakeBlock(char sign, int32_t signature, const std::vector<std::string>& lines, bool multi);

// A block read from a file region: complete ('+') or not, its signature and
// lines.
struct Block {
  bool present = false;   // a header could be read
  bool complete = false;  // its sign is '+'
  int32_t signature = -1;
  std::vector<std::string> lines;
};
// Reads the block at the region's start; lines end at CR, LF, CR LF or a
// zero byte, the block at an empty line or the end of the file.
Block ReadBlock(const std::string& file, int32_t connection, bool multi);

// The slave's data-file fixture: float samples of traces, stored at known
// offsets of a file, in either byte order.
struct SlaveTrace {
  int32_t traceCount = 1;
  std::vector<float> samples;
  double interval = 1e-4;
  double factor = 1.0;
  int32_t offset = 0;        // where the samples lie in the file
  int32_t format = 2;        // 2: 32-bit real
  int32_t interleaveSize = 0;
  bool inTempFile = false;
};
struct SlaveFixture {
  std::string dataFile;      // the file the slave reports
  bool littleEndian = true;  // byte order of the stored samples
  std::vector<SlaveTrace> traces;
  std::string state = "Query_Idle";
  int32_t acquiringAnswers = 0;      // answer "Query_Acquiring" this many times first
  bool answerNil = false;            // answer "error_nil"
  std::string malformed;             // when set, the whole "SweepInfoExt" answer
  int32_t countOverride = 0;         // when set, the sample count reported
  // Writes the data file with the samples at their offsets.
  bool Write() const;
  std::string SweepInfoExt(const std::string& prefix) const;
};

struct Options {
  std::string folder;        // ending with '/'
  bool driving = true;       // writes "Q9Batch.In"
  bool polling = false;
  int32_t connections = 1;
  bool useReply = true;      // a polling slave's answers start with "Reply_"
};

class Partner {
 public:
  explicit Partner(const Options& options);

  std::string InPath() const;   // "Q9Batch.In"
  std::string OutPath() const;  // "Q9Batch.Out"
  std::string WritePath() const { return options_.driving ? InPath() : OutPath(); }
  std::string ReadPath() const { return options_.driving ? OutPath() : InPath(); }
  bool Multi() const { return options_.connections > 1; }

  // Creates the file this side writes (both, zero-filled, with several
  // connections) as the other side expects to find them.
  bool Prepare();
  // Writes a complete block into the connection's region of this side's
  // file: '-' header, fsync, lines, end, '+', fsync.
  bool Send(const std::vector<std::string>& lines, int32_t signature, int32_t connection = 0);
  // The raw bytes, written at the region's start (faults).
  bool WriteRaw(const std::string& bytes, int32_t connection = 0);
  // The other side's block on the connection.
  Block Read(int32_t connection = 0) const;

  // Driving side: sends the lines with the next signature and waits (real
  // time, polling every few milliseconds) for the block that answers it;
  // the answer's lines, or FALSE on a time-out.
  bool Request(const std::vector<std::string>& lines, std::vector<std::string>& answer, int32_t connection = 0,
               double timeoutSeconds = 10.0);
  int32_t NextSignature(int32_t connection) const { return next_[connection]; }
  void SetNextSignature(int32_t connection, int32_t signature) { next_[connection] = signature; }

  // Slave side: when the driving program has completed a new block on the
  // connection, answers it ("Heartbeat" is not answered, "SweepInfoExt"
  // and "GetParameters DataFile" from the fixture, "Started" and
  // "Terminated" with "acknowledged"); TRUE when a block was answered.
  bool Serve(int32_t connection = 0);
  SlaveFixture fixture;
  bool silent = false;  // never answers

 private:
  Options options_;
  int32_t next_[4] = {2, 2, 2, 2};
  int32_t lastServed_[4] = {-1, -1, -1, -1};
};

}  // namespace BatchPartner
