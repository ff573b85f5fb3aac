// Recording while the display subtracts a reference series, on the
// simulated rig with the Replay window and the menu bar as start-up makes
// them (ReplayRigFixture.h): the subtraction is a way of showing a sweep,
// and a sweep it cannot be applied to (the reference holds no sweep of
// that number) ends the series, but is never dropped from the experiment.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/MainMenus.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace rigtest;

class ProtRunReferenceRig : public ReplayRigFixture {
 protected:
  static TreeHandle& H() { return StimBase::State.DataFile; }
  // Records one series of "Step" with `sweeps` sweeps.
  bool Record(int32_t sweeps) {
    step->NumberSweeps = sweeps;
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    return RunProtocol();
  }
  // The sweep counts of the experiment's series, in order.
  static std::vector<int32_t> SeriesSweeps() {
    std::vector<int32_t> counts;
    void* group = Tree::Get(H().ViveroRoot, 1);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) counts.push_back(Tree::Entries(Tree::Get(group, s)));
    return counts;
  }
  static double Mean(const std::vector<double>& v, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return sum / static_cast<double>(to - from);
  }
};

// The reference is a series of two sweeps ("Set" in Replay > Reference
// Series, with Display > "Subtract Ref. Series" on; trace 1 takes part in
// the correction as the configuration delivers it). A series of four
// sweeps, each stepping 20 mV further than the one before, is recorded:
// sweep 3 has no sweep of its number in the reference, the Notebook says
// so and the series ends there, as at any step of a sweep's completion that
// fails; but the sweep is stored before the display's correction, and it is
// kept with the two before it, in the tree and in the file, each holding
// its own step's current as recorded. A series the reference covers
// records whole after it, and the experiment closes and opens again alike.
TEST_F(ProtRunReferenceRig, SweepsTheReferenceCannotCorrectAreStoredAllTheSame) {
  ASSERT_TRUE(Record(2)) << Lines();
  ASSERT_EQ(SeriesSweeps(), std::vector<int32_t>{2});
  TreeProcs::NewSelection(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1), false);
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  menutest::Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  ASSERT_TRUE(Setup::Settings.SubRefSeries);
  ASSERT_NE(H().RefSeries, nullptr);
  ASSERT_NE(Setup::Settings.DrawKind[1] & (1u << 10), 0u) << "trace 1 takes part in the correction";

  constexpr double kFirst = -0.03, kIncrement = 0.02;
  StepFrom(kFirst, kIncrement);
  NotebookCapture::ClearLines();
  EXPECT_TRUE(Record(4)) << Lines();
  EXPECT_NE(Lines().find("Corresponding sweep in Reference Series not found!"), std::string::npos) << Lines();
  EXPECT_EQ(SeriesSweeps(), (std::vector<int32_t>{2, 3})) << Lines();
  EXPECT_TRUE(Record(2)) << Lines();
  EXPECT_EQ(SeriesSweeps(), (std::vector<int32_t>{2, 3, 2})) << "the next series records whole" << Lines();

  // Each kept sweep holds its own step: the current of the last fifth of
  // the step against the holding current before it, from the file.
  auto check = [&](const char* when) {
    for (int32_t n : {2, 3}) {
      void* series = Tree::Get(Tree::Get(H().ViveroRoot, 1), n);
      ASSERT_NE(series, nullptr) << when;
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        SCOPED_TRACE(std::string(when) + ", series " + std::to_string(n) + ", sweep " + std::to_string(w));
        auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
        ASSERT_NE(trace, nullptr);
        const std::vector<double> v = StoredSamples(trace);
        ASSERT_EQ(v.size(), static_cast<size_t>(kPoints));
        const double step = (kFirst + kIncrement * (w - 1)) - kHolding;
        const double want = step / kCellInput;
        const double got = Mean(v, 500, 600) - Mean(v, 0, 100);
        EXPECT_NEAR(got, want, 0.05 * std::abs(want));
      }
    }
  };
  check("recorded");
  SeriesRecord* reopened = ReopenedLastSeries();
  ASSERT_NE(reopened, nullptr) << Lines();
  EXPECT_EQ(SeriesSweeps(), (std::vector<int32_t>{2, 3, 2})) << "after closing and opening again";
  check("opened again");
}

}  // namespace
