// Assembly of one fold's data: names carry the gene id, drop lists and
// repeated descriptions drop columns, a retried model keeps fewer genes,
// and a fold that would have no feature takes a dropped one back.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <string>

#include "framekit/frame/column.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/scoring/assemble.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/seams.h"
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
  set("debug_print", Value(true));
  ::testing::internal::CaptureStdout();
  const AssembledData d = assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("duplicate feature - already made by a different gene: 2_freq frequency of c1"),
            std::string::npos)
      << printed;
  EXPECT_EQ(d.train.names(), (std::vector<std::string>{"0_x1", "0_x2", "1_freq", "y"}));
  EXPECT_EQ(d.valid.names(), d.train.names());
  EXPECT_EQ(d.output_features_to_drop_more, std::vector<std::string>{"2_freq"});
  EXPECT_EQ(d.feature_desc.front().second, "x1 (original)");
  VZ_EXPECT_RAISED_FROM(assemble_data(TuneLevel::LARGE, "y", 0, Value::dict(), "None", tmp), AssertionError);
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
  // A keep fraction above 1 asks for more genes than there are: the ordered
  // reduction keeps all three, the random one cannot draw them.
  set("keep_fraction_default", Value(2.0));
  set("reduce_randomly", Value(false));
  EXPECT_EQ(assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp, 0).train.ncols(), 4u);
  set("reduce_randomly", Value(true));
  // The traced call raises the plain Exception from the draw's ValueError.
  EXPECT_EQ(test_support::message_raised_from<ValueError>(
                [&] { assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp, 0); }),
            "Cannot take a larger sample than population when 'replace=False'");
  set("keep_fraction_default", Value(1.0));

  // Every feature dropped: the second pass takes the first one back.
  Value dropped = Value::dict();
  dropped.set(5, cached("d", "only", "only", Value::list({"5_only"})));
  const AssembledData d = assemble_data(TuneLevel::LARGE, "y", 0, dropped, "None", tmp);
  EXPECT_EQ(d.train.names(), (std::vector<std::string>{"5_only", "y"}));
}

// The fold's stored targets and the genes' outputs are checked before a
// model sees them; each fault names itself.
TEST_F(AssembleTest, FaultyTargetsAndOutputsAreRefusedByName) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const std::string train_y = get_data_path(TuneLevel::LARGE, tmp, 0, std::string("None"), true);
  const std::string valid_y = get_data_path(TuneLevel::LARGE, tmp, 0, std::string("None"), false);
  struct Case {
    std::vector<double> train, valid;
    std::string message;
  };
  const std::vector<Case> cases = {
      {.train = {1, nan, inf, 4}, .valid = {1, 2, 3, 4}, .message = "Response cannot contain missing values 1: " + train_y},
      {.train = {1, 2, -inf, 4}, .valid = {nan, 2, 3, 4}, .message = "Response cannot contain inf values 1: " + train_y},
      {.train = {1, 2, 3, 4}, .valid = {1, nan, 3, 4}, .message = "Response cannot contain missing values 2"},
      {.train = {1, 2, 3, 4}, .valid = {1, inf, 3, 4}, .message = "Response cannot contain inf values 2"},
      {.train = {1, 2, 3}, .valid = {1, 2, 3, 4}, .message = "Training rows mismatch during assembly: [4, 3]"},
      {.train = {1, 2, 3, 4}, .valid = {1, 2, 3, 4, 5}, .message = "Validation rows mismatch during assembly: [4, 5]"},
  };
  Value map = Value::dict();
  map.set(1, cached("a", "f1", "one", Value::list()));
  for (const Case& c : cases) {
    storage::save_obj(array_to_value(framekit::NdArray::from_vector(c.train)), train_y);
    storage::save_obj(array_to_value(framekit::NdArray::from_vector(c.valid)), valid_y);
    try {
      assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Exception& e) {
      EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  for (bool train : {true, false})
    storage::save_obj(array_to_value(framekit::NdArray::from_vector(std::vector<double>{1, 2, 3, 4})),
                      train ? train_y : valid_y);

  // A cache file gone, and a gene whose output has other rows than the first.
  Value gone = cached("g", "f", "gone", Value::list());
  fs::remove(gone.get(0).at(0).as_string());
  Value with_gone = Value::dict({{2, gone}});
  EXPECT_THROW(
      {
        try {
          assemble_data(TuneLevel::LARGE, "y", 0, with_gone, "None", tmp);
        } catch (const Exception& e) {
          EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
          EXPECT_EQ(std::string(e.what()).rfind("cache missing ", 0), 0u) << e.what();
          throw;
        }
      },
      Exception);
  const std::string short_t = join_tmp(tmp, "short_t.bin");
  storage::write_dataframe(framekit::Frame({framekit::Column::from_vector(std::vector<double>{1, 2})}, {"s"}),
                           short_t);
  Value short_gene = cached("s", "s", "short", Value::list());
  Value entry = short_gene.get(0);
  entry.as_list()[0] = Value(short_t);
  map.set(2, Value::dict({{0, entry}}));
  try {
    assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp);
    ADD_FAILURE() << "rows of gene 2 accepted";
  } catch (const Exception& e) {
    EXPECT_TRUE(is_or_caused_by<AssertionError>(e));
    EXPECT_STREQ(e.what(), "g=2 gene_name=FrequentGene mismatch in train rows: expected 4 but got 2");
  }
}

// How many times the file `path` is mapped into this process.
int mappings_of(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.ends_with(" " + fs::canonical(path).string())) ++n;
  return n;
}

TEST_F(AssembleTest, GenesOfOriginalColumnsShareOneOpeningOfTheFoldFiles) {
  // A wide fold: one gene per original column, as the search makes them.
  constexpr int kWidth = 300;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (int c = 0; c < kWidth; ++c) {
    cols.push_back(framekit::Column::from_vector(std::vector<double>{1.0 * c, 2.0 * c, 3.0 * c, 4.0 * c}));
    names.push_back("x" + std::to_string(c));
  }
  for (bool train : {true, false})
    storage::write_dataframe(framekit::Frame(cols, names),
                             get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, train));
  Value map = Value::dict();
  for (int c = kWidth - 1; c >= 0; --c) map.set(c, filter({names[static_cast<size_t>(c)]}));
  const AssembledData d = assemble_data(TuneLevel::LARGE, "y", 0, map, "None", tmp);
  // Each fold file is mapped once for all genes, not once per gene.
  for (bool train : {true, false})
    EXPECT_LE(mappings_of(get_data_path(TuneLevel::LARGE, tmp, 0, std::nullopt, train)), 1) << train;
  ASSERT_EQ(d.train.ncols(), static_cast<size_t>(kWidth) + 1);
  // Gene order, each gene's own column, and the target last.
  EXPECT_EQ(d.train.names().front(), std::to_string(kWidth - 1) + "_x" + std::to_string(kWidth - 1));
  EXPECT_EQ(d.train.names()[kWidth - 1], "0_x0");
  EXPECT_EQ(d.train.names().back(), "y");
  EXPECT_EQ(framekit::column_to_ndarray(d.valid.column(std::int64_t{0})).get(3), 4.0 * (kWidth - 1));
  // A column the fold lacks fails as before.
  Value missing = Value::dict();
  missing.set(0, filter({"nowhere"}));
  EXPECT_ANY_THROW(assemble_data(TuneLevel::LARGE, "y", 0, missing, "None", tmp));
}

}  // namespace
}  // namespace vennelcore::evolution
