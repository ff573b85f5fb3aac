// ImagingPeer: see ImagingPeer.h.
#include "sim/imaging/ImagingPeer.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ImagingPeer {

// Each index has its own decimal place, so a misplaced value shows where it came from: sweep 2,
// cycle 1, frame 0, ROI 1 gives 2111.25. This holds while ROI and cycle stay below 10 and frame
// below 9. The quarter is exact in binary.
float Value(int32_t sweep, int32_t cycle, int32_t frame, int32_t roi) {
  return static_cast<float>(1000 * sweep + 100 * (frame + 1) + 10 * roi + cycle) + 0.25f;
}

int32_t HistoCount(int32_t histogram, int32_t bin) { return 7 * histogram + bin; }

std::string Encode(const std::vector<uint32_t>& words, bool littleEndian) {
  std::string text;
  for (uint32_t w : words) {
    unsigned char b[4];
    // Shifting picks the bytes by value, so the result does not depend on the host's own byte
    // order.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(w >> (8 * (littleEndian ? i : 3 - i)));
    for (unsigned char c : b) {
      // Byte 0x41 becomes "!$". The characters run from blank to '/', which includes the quote and
      // the comma, so a reader must take the block by its length field and not split it at commas.
      text += static_cast<char>((c & 15) + 32);
      text += static_cast<char>((c >> 4) + 32);
    }
  }
  return text;
}

namespace {

BatchPartner::Options PartnerOptions(const Settings& s) {
  BatchPartner::Options o;
  o.folder = s.folder;
  o.driving = false;
  o.polling = true;
  return o;
}

// The numbers of a line's fields after its keyword, separated by ", " or
// ","; quoted fields are skipped (their text goes to `quoted`).
std::vector<int64_t> Numbers(const std::string& rest, std::vector<std::string>& quoted) {
  std::vector<int64_t> numbers;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == ',')) ++i;
    if (i >= rest.size()) break;
    if (rest[i] == '"') {
      // A quote that is never closed takes the rest of the line as its text.
      const size_t end = rest.find('"', i + 1);
      quoted.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? rest.size() : end + 1;
      continue;
    }
    size_t end = rest.find(',', i);
    if (end == std::string::npos) end = rest.size();
    // The conversion stops at the first character that is not part of a number, and a field
    // without one counts as 0.
    numbers.push_back(std::atoll(rest.substr(i, end - i).c_str()));
    i = end;
  }
  return numbers;
}

}  // namespace

Peer::Peer(const Settings& s) : settings(s), partner_(PartnerOptions(s)) {}

bool Peer::Prepare() { return partner_.Prepare(); }

void Peer::Received(const std::string& line, std::vector<std::string>& out) {
  log.push_back(line);
  if (!logFile.empty()) std::ofstream(logFile, std::ios::app) << line << "\n";
  std::vector<std::string> quoted;
  auto starts = [&](const char* word) { return line.rfind(word, 0) == 0; };
  if (line == "ImagingGetVersion") {
    out.push_back("Reply_ImagingGetVersion " + std::to_string(settings.major) + ", " + std::to_string(settings.minor));
  } else if (starts("Echo ")) {
    out.push_back(line.substr(5));
  } else if (starts("ImagingStartSeq ") || starts("ImagingRecompute ") || starts("ImagingComputeHisto ")) {
    const bool histo = starts("ImagingComputeHisto ");
    const std::vector<int64_t> n = Numbers(line.substr(line.find(' ') + 1), quoted);
    // Returns before the stream is touched, so a request with too few numbers leaves a running
    // stream going.
    if (n.size() < 3) return;
    // A fresh Stream sets the position and message count back to zero; whatever was left of an
    // earlier stream is dropped.
    stream_ = Stream{};
    stream_.on = true;
    stream_.offline = !starts("ImagingStartSeq ");
    stream_.histo = histo;
    stream_.group = static_cast<int32_t>(n[1]);
    stream_.series = static_cast<int32_t>(n[2]);
    // Frames x R values, or one histogram per ROI and frame.
    stream_.total = static_cast<int32_t>(n[0]) * settings.rois;
    if (!stream_.offline) {
      if (settings.answerStart && !quoted.empty()) out.push_back("ExecuteSequence \"" + quoted[0] + "\"");
      // Serve calls StreamLines right after the lines are taken, so without this the first frames
      // would go out in the same block as the answer to the start.
      stream_.held = true;
    }
  } else if (line == "ImagingBreak") {
    stream_.on = false;
  } else if (line == "Terminated") {
    ended = true;
  }
}

void Peer::StreamLines(std::vector<std::string>& out) {
  if (stream_.held) {
    stream_.held = false;
    return;
  }
  const int32_t f = settings.framesPerCycle, c = settings.cyclesPerSweep, r = settings.rois;
  // A stopped or finished stream adds nothing, yet Serve still answers the block.
  for (int32_t m = 0; m < settings.messagesPerBlock && stream_.on && stream_.next < stream_.total; ++m) {
    if (stream_.histo) {
      // Six histograms go out as four and then two. Each bin is one 32-bit word of eight
      // characters, so a full message carries 16 words, 128 characters.
      const int32_t bins = 4, count = std::min(stream_.total - stream_.next, 4);
      std::vector<uint32_t> words;
      for (int32_t h = 0; h < count; ++h)
        for (int32_t b = 0; b < bins; ++b)
          words.push_back(static_cast<uint32_t>(HistoCount(stream_.next + h, b)));
      out.push_back("ImagingSetHisto " + std::to_string(stream_.group) + "," + std::to_string(stream_.series) + "," +
                    std::to_string(stream_.total) + "," + std::to_string(stream_.next) + "," + std::to_string(r) +
                    "," + std::to_string(count) + ",1," + std::to_string(bins) + ",100," +
                    (settings.littleEndian ? "1," : "0,") + std::to_string(8 * words.size()) + "," +
                    Encode(words, settings.littleEndian));
      stream_.next += count;
      continue;
    }
    int32_t count = std::min(stream_.total - stream_.next, settings.chunk);
    int32_t offset = stream_.next;
    // Replaces the computed count even when fewer values remain, so the message may run past the
    // announced total.
    if (settings.fault == Fault::Overflow) count = 256;
    // With chunk 4 the second message claims to start at 1 instead of 4, and its values follow
    // that offset. The stream position still advances as usual, so the third starts at 8.
    if (settings.fault == Fault::OffsetConflict && stream_.sent == 1) offset = 1;
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = offset + i;
      const int32_t perSweep = f * c * r;
      // Undoes the frame layout, ROI fastest, then frame, cycle and sweep. With F=2, C=3, R=2 a
      // sweep has 12 values: number 17 is sweep 2, remainder 5, so cycle 1, frame 0, ROI 1.
      const int32_t s = v / perSweep + 1, w = v % perSweep;
      words.push_back(std::bit_cast<uint32_t>(Value(s, w / (f * r), (w / r) % f, w % r)));
    }
    std::string block = Encode(words, settings.littleEndian);
    int32_t length = static_cast<int32_t>(block.size());
    if (settings.fault == Fault::BadLength) {
      // The length is taken again after the cut, so it matches the text sent but is no multiple of
      // 8: eight values give 63 instead of 64.
      block.pop_back();
      length = static_cast<int32_t>(block.size());
    }
    const int32_t series = settings.fault == Fault::UnknownSeries ? stream_.series + 40 : stream_.series;
    std::string line = "ImagingSetSeriesROI " + std::to_string(stream_.group) + "," + std::to_string(series) + "," +
                       (stream_.offline ? "1," : "0,") + std::to_string(r) + "," + std::to_string(offset) + "," +
                       std::to_string(count) + "," + (settings.littleEndian ? "1," : "0,") +
                       std::to_string(length) + "," + block;
    if (settings.fault == Fault::BadLines) line = "ImagingSetSeriesROI " + std::to_string(stream_.group) + ",x";
    out.push_back(line);
    stream_.next += count;
    ++stream_.sent;
  }
}

bool Peer::Serve() {
  if (settings.fault == Fault::Silent) return false;
  const BatchPartner::Block b = partner_.Read();
  // The signature tells a new block from one already answered; without the test, repeated polling
  // would answer the same block again and advance the stream.
  if (!b.complete || b.signature == lastServed_) return false;
  lastServed_ = b.signature;
  std::vector<std::string> out;
  // All lines are taken before any stream data is added, so an "ImagingBreak" in this block
  // already keeps its answer free of frames.
  for (const std::string& line : b.lines) Received(line, out);
  StreamLines(out);
  if (settings.terminate) {
    out.push_back("Terminate");
    // Cleared so it goes out once; the program's main loop also watches this flag fall to know
    // when to end.
    settings.terminate = false;
  }
  if (settings.fault == Fault::BadHeader) {
    // The block is built whole and then damaged in one header byte, so it has to be written raw.
    std::string bytes = BatchPartner::MakeBlock('+', b.signature, out, false);
    bytes[3] = 'x';
    return partner_.WriteRaw(bytes);
  }
  return partner_.Send(out, b.signature);
}

}  // namespace ImagingPeer
