// Assembly of one fold's data: names carry the gene id, drop lists and
// repeated descriptions drop columns, a retried model keeps fewer genes,
// and a fold that would have no feature takes a dropped one back.

#include <gtest/gtest.h>

#include <filesystem>

#include "framekit/column.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/assemble.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/scoring_seams.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {
namespace {

namespace fs = std::filesystem;
using core::Value;
using utils::TuneLevel;

class AssembleTest : public testing::EvolutionTest {
 protected:
  std::string tmp;
  void SetUp() override {
    EvolutionTest::SetUp();
    tmp = path("assemble");
    fs::create_directories(tmp);
    for (bool train : {true, false}) {
      const std::vector<double> x{1, 2, 3, 4};
      storage::write_dataframe(
          framekit::Frame({framekit::Column::from_vector(x), framekit::Column::from_vector(x)}, {"x1", "x2"}),
          get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, train));
      storage::save_obj(array_to_value(framekit::NdArray::from_vector(x)),
                        get_data_path(TuneLevel::LARGE, tmp, 0, std::string("None"), train));
    }
  }
  // A cached gene output of one column `col` described as `desc`.
  Value cached(const std::string& name, const std::string& col, const std::string& desc, Value drops) {
    const std::vector<double> v{5, 6, 7, 8};
    const framekit::Frame f({framekit::Column::from_vector(v)}, {col});
    const std::string t = join_tmp(tmp, name + "_t.bin"), va = join_tmp(tmp, name + "_v.bin");
    const std::string d = join_tmp(tmp, name + ".feature_desc.tmp.pickle");
    storage::write_dataframe(f, t);
    storage::write_dataframe(f, va);
    storage::save_obj(Value::list({desc}), d);
    return Value::dict({{0, Value::list({t, va, d, Value::none(), drops, "FrequentGene", Value::none()})}});
  }
  Value filter(const std::vector<std::string>& cols) {
    return Value::dict(
        {{0, Value::list({get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, true),
                          get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, false), Value::none(),
                          Value::none(), Value::list(), "FilterGene", testing::texts(cols)})}});
  }
};

TEST_F(AssembleTest, NamesDropsRepeatsAndTheTarget) {
  Value map = Value::dict();
  map.set(0, filter({"x1", "x2"}));
  map.set(1, cached("a", "freq", "frequency of c1", Value::list()));
  map.set(2, cached("b", "freq", "frequency of c1", Value::list()));  // a repeat of gene 1
  map.set(3, cached("c", "other", "other", Value::list({"3_other"})));
  const AssembledData d = assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp);
  EXPECT_EQ(d.train.names(), (std::vector<std::string>{"0_x1", "0_x2", "1_freq", "y"}));
  EXPECT_EQ(d.valid.names(), d.train.names());
  EXPECT_EQ(d.output_features_to_drop_more, std::vector<std::string>{"2_freq"});
  EXPECT_EQ(d.feature_desc.front().second, "x1 (original)");
  EXPECT_THROW(assemble_data(TuneLevel::LARGE, "y", 0, Value::dict(), "None", tmp), AssertionError);
}

TEST_F(AssembleTest, RetriesKeepFewerGenesAndNeverNone) {
  Value map = Value::dict();
  map.set(0, cached("a", "f1", "one", Value::list()));
  map.set(1, cached("b", "f2", "two", Value::list()));
  map.set(2, cached("c", "f3", "three", Value::list()));
  // Two retries at a fifth each keep 60 %: one gene of three.
  set("reduce_by_genes", Value(true));
  set("reduce_by_fraction", Value(0.2));
  EXPECT_EQ(assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp, 2).train.ncols(), 2u);
  EXPECT_EQ(assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp, 0).train.ncols(), 4u);

  // Every feature dropped: the second pass takes the first one back.
  Value dropped = Value::dict();
  dropped.set(5, cached("d", "only", "only", Value::list({"5_only"})));
  const AssembledData d = assemble_data(TuneLevel::LARGE, "y", 0, dropped, "None", tmp);
  EXPECT_EQ(d.train.names(), (std::vector<std::string>{"5_only", "y"}));
}

}  // namespace
}  // namespace vennelcore::evolution
