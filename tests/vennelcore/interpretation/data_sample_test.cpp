// The interpretation's sample for training and scoring.
#include <set>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/interpretation/data_sample.h"

namespace vennelcore::interpretation {
namespace {

class DataSampleTest : public test_support::EngineTest {
 protected:
  DataSampleTest() : EngineTest("vz_interp_sample_") {}

  // 1000 rows: x, a 10 % minority class y and a prediction p.
  static framekit::Frame rows() {
    std::vector<double> x, p;
    std::vector<std::optional<std::string>> y;
    for (int i = 0; i < 1000; ++i) {
      x.push_back(i);
      p.push_back(i / 1000.0);
      y.emplace_back(i % 10 == 0 ? "rare" : "common");
    }
    return framekit::Frame({{"x", framekit::Column::from_vector(x)},
                            {"p", framekit::Column::from_vector(p)},
                            {"y", framekit::Column::from_strings(y)}});
  }
  static std::vector<double> positions(const framekit::Frame& f) {
    std::vector<double> out;
    for (std::size_t i = 0; i < f.nrows(); ++i) out.push_back(f.column("qiroframe_idx").get(i).as_double());
    return out;
  }
};

TEST_F(DataSampleTest, OnlyMoreRowsThanBothLimitsAreSampled) {
  struct Case {
    bool sample;
    std::int64_t size;
    std::int64_t above;
    bool sampled;
  };
  for (const Case c : {Case{true, 100, 500, true}, Case{false, 100, 500, false}, Case{true, 0, 500, false},
                       Case{true, 100, 1000, false}, Case{true, 1000, 500, false}}) {
    set("lumex_sample_above_for_scoring", Value(c.above));
    framekit::Frame df = rows();
    std::vector<std::string> ids{"x"};
    EXPECT_EQ(
        sample_for_training_and_scoring(
            {.sample = c.sample, .num_rows_to_sample = c.size, .classes = 2, .target = "y"}, df, ids, {}),
        c.sampled)
        << c.size << " " << c.above;
    EXPECT_EQ(df.nrows(), c.sampled ? 100u : 1000u);
    EXPECT_EQ(df.has_column("qiroframe_idx"), c.sampled);
    EXPECT_EQ(ids, c.sampled ? (std::vector<std::string>{"x", "qiroframe_idx"}) : std::vector<std::string>{"x"});
  }
}

TEST_F(DataSampleTest, SampledRowsKeepTheirPositionsStratifiedOnesUnderTheirOwnSeed) {
  set("lumex_sample_above_for_scoring", Value(500));
  for (const char* target : {"y", "absent"}) {
    const auto draw = [&] {
      framekit::Frame df = rows();
      std::vector<std::string> ids;
      sample_for_training_and_scoring({.num_rows_to_sample = 100, .classes = 2, .target = target}, df, ids,
                                      {});
      return df;
    };
    core::process_rng().seed(1);
    const framekit::Frame a = draw();
    ASSERT_EQ(a.nrows(), 100u) << target;
    EXPECT_EQ(a.names()[0], "qiroframe_idx");
    const auto pos = positions(a);
    EXPECT_EQ(std::set<double>(pos.begin(), pos.end()).size(), 100u) << target;
    for (std::size_t i = 0; i < a.nrows(); ++i) {
      // Each row is the row of the file at its position.
      ASSERT_EQ(a.column("x").get(i).as_double(), pos[i]) << target;
    }
    // A stratified sample is drawn with its own seed whatever the process's
    // generator holds; a plain one goes on from where that generator stands.
    const bool stratified = std::string(target) == "y";
    EXPECT_EQ(positions(draw()) == pos, stratified) << target;
    core::process_rng().seed(1);
    EXPECT_EQ(positions(draw()), pos) << target;
  }
  // Stratified by the response: the rare class is not lost.
  framekit::Frame df = rows();
  std::vector<std::string> ids;
  sample_for_training_and_scoring({.num_rows_to_sample = 100, .classes = 2, .target = "y"}, df, ids, {});
  EXPECT_EQ(df.column("y").nunique(), 2u);
}

TEST_F(DataSampleTest, DataThatHoldTheRowPositionColumnOrLackTheActualColumnAreRefused) {
  set("lumex_sample_above_for_scoring", Value(500));
  framekit::Frame df = rows();
  df.set_column("qiroframe_idx", df.column("x"));
  std::vector<std::string> ids;
  EXPECT_THROW(sample_for_training_and_scoring({.num_rows_to_sample = 100, .target = "y"}, df, ids, {}), ValueError);
  EXPECT_EQ(df.nrows(), 1000u);
  // An actual column to stratify classes by that the data lack: the frame's
  // own missing-column error, naming it.
  framekit::Frame rest = rows();
  try {
    sample_for_training_and_scoring(
        {.num_rows_to_sample = 100, .classes = 2, .target = "p", .actual_col = "nope"}, rest, ids, {});
    FAIL();
  } catch (const framekit::KeyError& e) {
    EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace vennelcore::interpretation
