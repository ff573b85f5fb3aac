// ExperimentCalls in a program holding the whole tree: the records' trees
// get the subsystems' own record sizes and pool; with an empty table a new
// experiment is refused with the tree's reason instead of being built with
// trees of no size.
#include "hooks/ExperimentCalls.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/OnlineTree.h"
#include "files/MarkerBase.h"
#include "records/TreeDefs.h"
#include "records/TreeTools.h"
#include "shell/TvnInitialize.h"
#include "stimulus/PgfBase.h"
#include "ui/windows/Alert.h"

namespace {

class ExperimentCallsHooks : public testing::Test {
 protected:
  void SetUp() override {
    TreeTools::ModuleInit();
    Alert::ClearMessages();
  }
  void TearDown() override {
    TvnInitialize::InstallExperimentCalls();
    Alert::ClearMessages();
  }
};

TEST_F(ExperimentCallsHooks, TreesGetTheSubsystemsOwnSizesAndPool) {
  const std::span<const int32_t> online = ExperimentCalls::OnlineRamSizes();
  EXPECT_EQ(online.data(), OnlineTree::RamSizes);
  EXPECT_EQ(online.size(), 3u);
  EXPECT_EQ(ExperimentCalls::MarkerRamSizes().data(), MarkerBase::RamSizes);
  EXPECT_EQ(ExperimentCalls::MarkerRamSizes().size(), 2u);

  Stim::StimRootRecord* const saved = PgfBase::PgfPoolRoot;
  Stim::StimRootRecord pool{};
  PgfBase::PgfPoolRoot = &pool;
  EXPECT_EQ(ExperimentCalls::PgfPoolRoot(), &pool);
  PgfBase::PgfPoolRoot = saved;
}

TEST_F(ExperimentCallsHooks, WithoutInstalledProceduresANewExperimentIsRefused) {
  ExperimentCalls::SetProcs(ExperimentCalls::Procs{});
  EXPECT_EQ(ExperimentCalls::PgfPoolRoot(), nullptr);
  EXPECT_TRUE(ExperimentCalls::OnlineRamSizes().empty());
  EXPECT_FALSE(ExperimentCalls::AmplifierUseStateTree());
  EXPECT_FALSE(ExperimentCalls::LoginIsReadOnly());
  int32_t index = -1;
  char text[32] = "";
  EXPECT_FALSE(ExperimentCalls::AddMarker(0, 0, 1.0, "M", index, Strings::Str(text, sizeof text)));

  // The data and stimulus trees are the records' own; the analysis-plot
  // tree has no sizes without its subsystem, so the experiment stops there.
  TreeDefs::TreeHandle h{};
  TreeTools::ClearTreeHandle(h);
  EXPECT_FALSE(TreeTools::CreateTrees(h));
  EXPECT_NE(h.ViveroTree, nullptr);
  EXPECT_EQ(h.OnlinePlotTree, nullptr);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_FALSE(Alert::Messages()[0].empty());
  TreeTools::DeleteTrees(h);
  EXPECT_EQ(h.ViveroTree, nullptr);
}

}  // namespace
