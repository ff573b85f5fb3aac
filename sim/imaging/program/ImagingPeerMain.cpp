// imaging_peer: the simulated imaging application (or documentation
// camera) as a program, as a launcher script "Quorlin.app" or "Pallix.app"
// starts it:
//
//   imaging_peer BATCHFOLDER SCRIPT LOG
//
// SCRIPT holds settings, one a line: "version M m", "rois R", "frames F",
// "cycles C", "chunk N", "order big", "fault silent|header|lines|length|
// offset|overflow|series", "terminate" (ends the link with "Terminate"
// after the first answer, and then the program), "nostart" (never answers "ImagingStartSeq"
// with "ExecuteSequence"), "seconds S" (the run time, default 60). Every
// line received is appended to LOG, then "ended" when the program ends
// (after "Terminated" or its run time). Exit status 0, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sim/imaging/ImagingPeer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: imaging_peer BATCHFOLDER SCRIPT LOG\n");
    return 2;
  }
  ImagingPeer::Settings s;
  s.folder = argv[1];
  if (s.folder.empty() || s.folder.back() != '/') s.folder += '/';
  double seconds = 60.0;
  std::ifstream script(argv[2]);
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream in(line);
    std::string word, value;
    in >> word;
    if (word == "version") in >> s.major >> s.minor;
    else if (word == "rois") in >> s.rois;
    else if (word == "frames") in >> s.framesPerCycle;
    else if (word == "cycles") in >> s.cyclesPerSweep;
    else if (word == "chunk") in >> s.chunk;
    else if (word == "order") { in >> value; s.littleEndian = value != "big"; }
    else if (word == "terminate") s.terminate = true;
    else if (word == "nostart") s.answerStart = false;
    else if (word == "seconds") in >> seconds;
    else if (word == "fault") {
      in >> value;
      using F = ImagingPeer::Fault;
      s.fault = value == "silent" ? F::Silent : value == "header" ? F::BadHeader : value == "lines" ? F::BadLines
              : value == "length" ? F::BadLength : value == "offset" ? F::OffsetConflict
              : value == "overflow" ? F::Overflow : value == "series" ? F::UnknownSeries : F::None;
    }
  }
  ImagingPeer::Peer peer(s);
  peer.logFile = argv[3];
  std::ofstream(peer.logFile, std::ios::app) << "started\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!peer.ended && std::chrono::steady_clock::now() < end) {
    const bool ending = peer.settings.terminate;
    if (!peer.Serve()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (ending && !peer.settings.terminate) {
      break;  // "Terminate" went out: the application has ended
    }
  }
  std::ofstream(peer.logFile, std::ios::app) << "ended\n";
  return 0;
}
