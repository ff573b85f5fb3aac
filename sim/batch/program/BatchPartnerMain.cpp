// batch_partner: sends one block of command lines to a program driven
// through the batch folder and prints the lines of its answer.
//
//   batch_partner FOLDER [-polling] [-connections N] [-connection C]
//                 [-signature S] [-timeout SECONDS] LINE...
//
// The folder is the batch folder ("BatchCommPath") of the driven program.
// The block is written into "Q9Batch.In" of the connection's region with
// the signature S (default: 2 above the signature found in "Q9Batch.Out"),
// and the answer block with the same signature is awaited in
// "Q9Batch.Out". Exit status 0 with an answer, 1 on a time-out, 2 on a
// usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/batch/BatchPartner.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: batch_partner FOLDER [-polling] [-connections N] [-connection C] [-signature S] "
                 "[-timeout SECONDS] LINE...\n");
    return 2;
  }
  BatchPartner::Options options;
  options.folder = argv[1];
  if (options.folder.back() != '/') options.folder += '/';
  int32_t connection = 0;
  int32_t signature = -1;
  double timeout = 10.0;
  std::vector<std::string> lines;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-polling") {
      options.polling = true;
    } else if (a == "-connections" && i + 1 < argc) {
      options.connections = std::atoi(argv[++i]);
    } else if (a == "-connection" && i + 1 < argc) {
      connection = std::atoi(argv[++i]);
    } else if (a == "-signature" && i + 1 < argc) {
      signature = std::atoi(argv[++i]);
    } else if (a == "-timeout" && i + 1 < argc) {
      timeout = std::atof(argv[++i]);
    } else {
      lines.push_back(a);
    }
  }
  if (options.connections < 1 || options.connections > 4 || connection < 0 || connection >= options.connections) {
    std::fprintf(stderr, "batch_partner: bad connection numbers\n");
    return 2;
  }
  BatchPartner::Partner partner(options);
  if (signature < 0) {
    const BatchPartner::Block last = partner.Read(connection);
    signature = last.present ? last.signature + 2 : 2;
  }
  partner.SetNextSignature(connection, signature);
  std::vector<std::string> answer;
  if (!partner.Request(lines, answer, connection, timeout)) {
    std::fprintf(stderr, "batch_partner: no answer within %.1f s\n", timeout);
    return 1;
  }
  for (const std::string& line : answer) std::printf("%s\n", line.c_str());
  return 0;
}
