// Replays inputs through a fuzz target without libFuzzer:
//   fuzz_replay <target> <file or folder>...
// The first argument names the target (its file name without "_fuzz.cpp");
// each further argument is a file or a folder of files (a missing folder
// holds nothing). The test build links every target into this program, so
// CTest runs the seed corpora and the inputs of earlier findings under the
// test build's sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cstring>

#include "ReplayTargets.h"

namespace {

const ReplayTarget* gTarget = nullptr;

bool Replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
    return false;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A copy of exactly the input's size, so that reading behind it is caught.
  std::vector<uint8_t> exact(bytes);
  gTarget->one(exact.empty() ? nullptr : exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (const ReplayTarget& t : kReplayTargets) {
    if (argc > 1 && std::strcmp(argv[1], t.name) == 0) gTarget = &t;
  }
  if (gTarget == nullptr) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\ntargets:");
    for (const ReplayTarget& t : kReplayTargets) std::fprintf(stderr, " %s", t.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The arguments as absolute paths: a target may change the current folder.
  std::vector<std::filesystem::path> args;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    args.push_back(std::filesystem::absolute(argv[i], ec));
  }
  if (gTarget->init != nullptr) gTarget->init(&argc, &argv);
  int replayed = 0;
  bool ok = true;
  for (const std::filesystem::path& arg : args) {
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(arg, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        ok = Replay(f) && ok;
        ++replayed;
      }
    } else if (std::filesystem::exists(arg, ec)) {
      ok = Replay(arg) && ok;
      ++replayed;
    }
  }
  std::printf("%d inputs replayed\n", replayed);
  if (replayed == 0) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  return ok ? 0 : 1;
}
