// The partner's command blocks on the simulated rig (the model-9/10 board
// with the model cell, the real sweep cycle storing into an experiment
// file): its blocks go into "Q9Batch.In" of a running receiver, the answers
// are read from "Q9Batch.Out"; the pools live below the test's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files/MarkerProcs.h"
#include "records/Tree.h"
#include "stimulus/PgfPool.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"

namespace remoterig {

using namespace rigtest;
using Texts = std::vector<std::string>;

constexpr double kInput = kCellInput;

// The partner's side of the batch link: the block files "Q9Batch.In" and
// "Q9Batch.Out" of a folder with a receiver running on them, and the
// signature of the partner's next block.
struct PartnerLink {
  std::string in, out;
  int32_t signature = 10;

  void StartPartnerLink(const std::string& folder) {
    in = folder + "/Q9Batch.In";
    out = folder + "/Q9Batch.Out";
    ASSERT_TRUE(RemoteTest::StartBatchLink(folder));
  }
  // One block of the partner and the answer lines of the block after it.
  Texts Exchange(const Texts& lines) { return RemoteTest::ExchangeBlock(in, out, signature, lines); }
};

// The kinds of the markers set so far, in their order.
inline void MarkerKinds(std::vector<int32_t>& kinds) {
  kinds.clear();
  for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
    double time = 0.0;
    int32_t value = 0;
    uint8_t kind = 9;
    char text[80] = {};
    ASSERT_TRUE(MarkerProcs::GetMarkerInfo(i, time, value, kind, text));
    kinds.push_back(kind);
  }
}

class RemoteCommandRig : public ProtRunRigFixture, protected PartnerLink {
 protected:

  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    std::filesystem::create_directories(P("pool"));
    auto& s = Setup::Settings;
    Strings::AssignStd(s.PgfFile, P("pool/rig.pgf"));
    Strings::AssignStd(s.ProtocolFile, P("pool/rig.pro"));
    Strings::AssignStd(s.OnlineFile, P("pool/rig.onl"));
    ASSERT_NO_FATAL_FAILURE(StartPartnerLink(P("batch")));
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    RemoteTest::StopBatchLink();
    StopReplayTree();
    // Pools the partner loaded replaced (and ended) the rig's own trees.
    if (PgfBase::PgfPoolTree != stimTree) {
      stimTree = nullptr;
      PgfPool::Shutdown();
    }
    if (ProtBase::ProtocolTree != protTree) {
      protTree = nullptr;
      Tree::Shutdown(ProtBase::ProtocolTree);
    }
    ProtRunRigFixture::TearDown();
  }

  // The Notebook lines written from now on, by `what`.
  template <class What>
  Texts NotebookOf(What&& what) {
    NotebookCapture::ClearLines();
    what();
    Texts lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    return lines;
  }

  // A protocol the partner started, run on the rig to its end.
  void RunStarted() {
    PassUntilDone(RigClock() + 30.0, [] {});
  }

  // The first trace of every sweep of the experiment's last series.
  static std::vector<TraceRecord*> LastSeriesTraces() {
    std::vector<TraceRecord*> traces;
    auto* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    for (int32_t n = 1; series != nullptr && n <= Tree::Entries(series); ++n)
      traces.push_back(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1)));
    return traces;
  }
};

}  // namespace remoterig
