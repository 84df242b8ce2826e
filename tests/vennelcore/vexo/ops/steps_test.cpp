// The export steps: the cast of a frame, the lookup table and the row
// statistics, run by the runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vennelcore/core/errors.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/row_chains.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::vexo {
namespace {

using framekit::Column;
using framekit::Frame;

// Wraps a plain function as an exporter, so that check_export can run one chain without a class
// for it.
struct Chain : VexoExporter {
  std::function<VexoFrame(VexoWriter&, const VexoFrame&)> f;
  explicit Chain(std::function<VexoFrame(VexoWriter&, const VexoFrame&)> g) : f(std::move(g)) {}
  VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const override {
    return f(vexo, iframe);
  }
};

// Turns rows into columns: the rows {2, 4} and {3, 3} become x0 = {2, 3} and x1 = {4, 3}. At least
// one row is needed, because rows[0] sets the width, and later rows must be as long as the first.
Frame rows_frame(const std::vector<std::vector<double>>& rows) {
  Frame f;
  for (std::size_t j = 0; j < rows[0].size(); ++j) {
    std::vector<double> v;
    for (const auto& r : rows) v.push_back(r[j]);
    f.set_column("x" + std::to_string(j), Column::from_vector(v));
  }
  return f;
}

Frame one(const std::vector<double>& v) {
  return Frame{{"C0", Column::from_vector(v)}};
}

TEST(VexoRowChains, StatisticsOfARowThroughTheRuntime) {
  // The first row has mean 5 and squared deviations that sum to 32, so the variance is 32 / 8 = 4
  // and the deviation 2. Cubes sum to 42, giving a skew of 5.25 / 8 = 0.65625; fourth powers sum
  // to 356, giving 44.5 / 16 - 3 = -0.21875. The constant row has no spread and must give 0 and
  // -3, not NaN.
  const Frame X = rows_frame({{2, 4, 4, 4, 5, 5, 7, 9}, {3, 3, 3, 3, 3, 3, 3, 3}});
  struct Case {
    VexoFrame (*chain)(VexoWriter&, const VexoFrame&);
    std::vector<double> want;
    std::string name;
  };
  const std::vector<Case> cases = {
      {.chain = vexo_sum, .want = {40, 24}, .name = "sum"},
      {.chain = vexo_mean, .want = {5, 3}, .name = "mean"},
      {.chain = vexo_min, .want = {2, 3}, .name = "min"},
      {.chain = vexo_max, .want = {9, 3}, .name = "max"},
      {.chain = vexo_median, .want = {4.5, 3}, .name = "median"},
      {.chain = vexo_std, .want = {2, 0}, .name = "std_dev"},
      {.chain = vexo_skew, .want = {0.65625, 0}, .name = "skew"},
      {.chain = vexo_kurtosis, .want = {-0.21875, -3}, .name = "fischer_moment"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(check_export(Chain(c.chain), X, one(c.want))) << c.name;
    VexoWriter w;
    // A chain names its output column after the statistic, whatever the input is called.
    EXPECT_EQ(c.chain(w, VexoFrame{VexoColumn("a", "float64")}).names(), std::vector<std::string>{c.name});
  }
}

TEST(VexoRowChains, SmallRowsAndTheShapeOfTheChains) {
  // The mean is 1 and the deviations are -1, -1 and 2, so the cubes average 2 and the variance is
  // 2. All three moments divide by the number of values, not by one less.
  EXPECT_TRUE(check_export(Chain(vexo_skew), rows_frame({{0, 0, 3}}), one({2 / std::pow(2.0, 1.5)})));
  EXPECT_TRUE(check_export(Chain(vexo_kurtosis), rows_frame({{1, 2, 3, 4}}), one({-1.36})));
  EXPECT_TRUE(check_export(Chain(vexo_std), rows_frame({{1, 2, 3, 4}}), one({std::sqrt(1.25)})));
  VexoWriter w;
  const VexoFrame abc{VexoColumn("a", "float64"), VexoColumn("b", "float64"), VexoColumn("c", "float64")};
  vexo_std(w, abc);
  // Two steps come first; then column a gets its difference and its square as separate steps, at
  // positions 2 and 3.
  ASSERT_EQ(w.ops().size(), 11u);
  EXPECT_EQ(w.ops()[2]->oframe().names(), std::vector<std::string>{"a_diff"});
  EXPECT_EQ(w.ops()[3]->oframe().names(), std::vector<std::string>{"a_diff_squared"});
  VexoWriter k;
  vexo_kurtosis(k, abc);
  EXPECT_EQ(k.ops().size(), 6u);
  // int32 columns sum into int32; their mean is refused after the sum was appended.
  VexoWriter i;
  const VexoFrame ints{VexoColumn("a", "int32"), VexoColumn("b", "int32")};
  EXPECT_EQ(vexo_sum(i, ints).types(0), VexoType::INT32);
  EXPECT_ANY_THROW(vexo_mean(i, ints));
  // One step is from vexo_sum, the other is the sum that the refused mean left behind; the writer
  // does not undo it.
  EXPECT_EQ(i.ops().size(), 2u);
}

TEST(VexoAsType, PassesCastsAndIgnoresAsTheFrameAsks) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> ignore;
    std::size_t casts;
  };
  // An ignored type is spared when the whole frame has it. In the mixed frame the float32 columns
  // are cast although float32 is on the list, so the result has one type.
  const std::vector<Case> cases = {
      {.in = {}, .ignore = {}, .casts = 0},
      {.in = {"float64", "float64"}, .ignore = {}, .casts = 0},
      {.in = {"float32", "float32"}, .ignore = {"float32"}, .casts = 0},
      {.in = {"float32", "float64", "float32"}, .ignore = {"float32"}, .casts = 2},
      {.in = {"float64", "int64"}, .ignore = {}, .casts = 1},
  };
  for (const auto& c : cases) {
    VexoWriter w;
    VexoFrame in;
    for (std::size_t i = 0; i < c.in.size(); ++i) in += VexoColumn("c" + std::to_string(i), c.in[i].c_str());
    const VexoFrame out = AsType("float64", c.ignore).write_to_vexo(w, in);
    EXPECT_EQ(w.ops().size(), c.casts);
    ASSERT_EQ(out.names(), in.names());
    for (std::size_t i = 0; i < in.size(); ++i) {
      // A column that needs no cast must come back as the same column, and a cast one must differ
      // even though its name stays.
      const bool kept = in.types(i) == VexoType::FLOAT64 || (c.casts == 0 && !c.ignore.empty());
      EXPECT_EQ(out.get_column(i) == in.get_column(i), kept) << i;
    }
  }
  VexoWriter w;
  VexoColumn when("when", "str"), other("n", "str");
  // The format is registered on the writer for this column, and the cast to datetime64 picks it up
  // from there. The cast to float64 has none to carry.
  w.set_datetime_format_str(when, "%Y-%m-%d");
  AsType("datetime64").write_to_vexo(w, VexoFrame{when});
  AsType("float64").write_to_vexo(w, VexoFrame{other});
  ASSERT_EQ(w.ops().size(), 2u);
  EXPECT_EQ(w.ops()[0]->params().at(Value("format")).as_string(), "%Y-%m-%d");
  EXPECT_FALSE(w.ops()[1]->params().contains(Value("format")));
  EXPECT_THROW(AsType("nonsense"), KeyError);
}

TEST(VexoMergeTransformer, FromAFrameCastsKeysAndFillsUnseenWithMissing) {
  const Frame stats{{"cat", Column::from_strings({"a", "b", "7"})},
                    {"n", Column::from_vector(std::vector<std::int64_t>{3, 1, 2})},
                    {"share", Column::from_vector(std::vector<double>{0.5, 0.25, 0.25})}};
  // The single missing value is repeated for both value columns, and the key column is left out of
  // the names.
  const auto m = MergeTransformer::from_frame(stats, {"cat"}, Value(0));
  EXPECT_EQ(m.names(), (std::vector<std::string>{"n", "share"}));
  EXPECT_EQ(m.missing(), Value::list({Value(0), Value(0)}));
  // Scored rows: a seen key, an unseen one, NA, and a key written as a number in the table.
  const Frame X{{"cat", Column::from_strings(
                            std::vector<std::optional<std::string>>{"b", "zz", std::nullopt, "a", "7"})}};
  // The unseen key and the NA both take the missing values, and the last row finds the table's
  // numeric key 7 through its text form.
  const Frame want{{"cat", X.columns()[0]},
                   {"n", Column::from_vector(std::vector<std::int64_t>{1, 0, 0, 3, 9})},
                   {"share", Column::from_vector(std::vector<double>{0.25, 0, 0, 0.5, 1})}};
  MergeTransformer numeric_key({"cat"}, {"n", "share"}, {VexoType::INT64, VexoType::FLOAT64},
                               {{.key = {Value("b")}, .values = {Value(1), Value(0.25)}},
                                {.key = {Value("a")}, .values = {Value(3), Value(0.5)}},
                                {.key = {Value(7)}, .values = {Value(9), Value(1.0)}}},
                               Value::list({Value(0), Value(0.0)}));
  EXPECT_TRUE(check_export(
      Chain([&](VexoWriter& v, const VexoFrame& f) { return numeric_key.write_to_vexo(v, f); }), X, want));
  VexoWriter w;
  const VexoFrame in{VexoColumn("cat", "str")};
  MergeTransformer no_missing({"cat"}, {"n"}, {VexoType::INT64}, {});
  // Without missing values the table can be built but not written, and the refusal comes before a
  // step is appended.
  EXPECT_ANY_THROW(no_missing.write_to_vexo(w, in));
  EXPECT_TRUE(w.ops().empty());
}

}  // namespace
}  // namespace vennelcore::vexo
