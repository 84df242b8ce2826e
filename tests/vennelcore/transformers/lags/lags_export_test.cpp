// The lag family in the scoring pipeline, run by the runtime against
// transform: lookups of the history per lag size, rows after the end of
// training and after the mfr cut, unseen groups, and the interactions with
// divisors at and near zero.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/vexo_op_lines.h"
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/lags_interaction.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;

// Compares the pipelines written by the lag transformers with their own transform: each is fitted,
// its transform gives the wanted frame, and check_export runs the written operators on the same
// rows. Other tests look into the writer itself and check the kinds, number and column names of
// its operators. Exported forwards write_to_vexo to a transformer it holds by reference, so that
// transformer has to outlive it; the tests pass it as a temporary within a single call.
struct Exported : vexo::VexoExporter {
  const vexo::VexoExporter& t;
  explicit Exported(const vexo::VexoExporter& tt) : t(tt) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return t.write_to_vexo(v, f);
  }
};

// Two stores (text) and two departments (int32) with sales at times 1..30;
// a few values are missing and one is zero.
Frame two_stores(std::int64_t from, std::int64_t to, bool with_sales = true) {
  // Each time adds four rows in a fixed order, s1 with departments 1 and 2, then s2 with the same,
  // so row 4 * (time - from) starts a time.
  std::vector<std::int64_t> t;
  std::vector<std::int32_t> dept;
  std::vector<std::string> store;
  std::vector<double> v;
  for (std::int64_t i = from; i <= to; ++i)
    for (const char* s : {"s1", "s2"})
      for (const std::int32_t d : {1, 2}) {
        t.push_back(i);
        store.emplace_back(s);
        dept.push_back(d);
        // The half added for s2 keeps the stores apart: at time 4, department 2 has 8 in s1 and
        // 8.5 in s2, so a lookup in the wrong group shows.
        const double x = static_cast<double>(i * d) + (s[1] == '2' ? 0.5 : 0.0);
        // Depends on the time alone, so all four groups are hit together: in times 1 to 30 the
        // missing values fall at 3, 10, 17 and 24, the zeros at 5, 16 and 27.
        v.push_back(i % 7 == 3 ? std::nan("") : (i % 11 == 5 ? 0.0 : x));
      }
  Frame f{{"date", Column::from_vector(t)}, {"store", Column::from_strings(store)}, {"dept", Column::from_vector(dept)}};
  // Rows to be scored carry no sales, so their lags can come only from the fitted history.
  if (with_sales) f.set_column("sales", Column::from_vector(v));
  return f;
}

// Rows after the end of training, with a store and a department the
// history never saw.
Frame export_scored_rows() {
  Frame f = two_stores(31, 38, false);
  // Each extra row has one group column the history knows and one it does not, so a lookup that
  // ignored either column would wrongly find a value.
  Frame extra{{"date", ints({31, 33})}, {"store", texts({"s9", "s1"})},
              {"dept", Column::from_vector(std::vector<std::int32_t>{1, 7})}};
  f.rbind_inplace({extra});
  return f;
}

TEST_F(TransformersTest, LagExportScoresTheWorkedRows) {
  Frame hist{{"t", ints({10, 12})}, {"g", texts({"a", "a"})}, {"v", reals({5, 7})}};
  LagsTransformer t(LagsTransformer::Params{.time_column = "t", .tgc = {"t", "g"}, .pred_gap = 0, .pred_periods = 0,
                                            .lag_sizes = {1, 3}, .lag_feature = "v", .mfr = false});
  t.fit(hist);
  const Frame rows{{"t", ints({11, 13, 15})}, {"g", texts({"a", "a", "a"})}};
  const Frame want = t.transform(rows);
  // Lags go by time, not by row position: time 11 less 1 finds 10 and its value 5, while time 15
  // less 1 is 14, which has no row and gives the marker.
  EXPECT_EQ(want.column(0).to_scalars(), (std::vector<Scalar>{5.0, 7.0, -1.0}));
  // With size 3 the times looked up are 8, 10 and 12, so only the first has no row.
  EXPECT_EQ(want.column(1).to_scalars(), (std::vector<Scalar>{-1.0, 5.0, 7.0}));
  EXPECT_TRUE(vexo::check_export(Exported(t), rows, want));
  vexo::VexoWriter w;
  // Writing needs just the names and types of the input columns, not their data.
  const vexo::VexoFrame in{vexo::VexoColumn("t", "int64"), vexo::VexoColumn("g", "str")};
  const vexo::VexoFrame out = t.write_to_vexo(w, in);
  EXPECT_EQ(out.names(), t.feature_names());
  std::vector<std::string> kinds;
  // The operator's kind is the text before the first blank of its line.
  for (const std::string& line : vexo_op_lines(w)) kinds.push_back(line.substr(0, line.find(' ')));
  // One lookup and one fill per lag size, in the order of the sizes.
  EXPECT_EQ(kinds, (std::vector<std::string>{"Map", "FillNa", "Map", "FillNa"}));
  // Writing the pipeline must leave the fitted history as it was.
  EXPECT_EQ(t.history()->frame().column("t").to_scalars(), (std::vector<Scalar>{10, 12}));
  // A history without rows (the one fitted row has no group): every lag is
  // the marker, in the pipeline as in the transform.
  LagsTransformer bare(LagsTransformer::Params{.time_column = "t", .tgc = {"t", "g"}, .pred_gap = 0,
                                               .pred_periods = 0, .lag_sizes = {1, 3}, .lag_feature = "v",
                                               .mfr = false});
  bare.fit(Frame{{"t", ints({10})},
                 {"g", Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt})},
                 {"v", reals({5})}});
  // The check below means something only if the row without a group was really left out.
  ASSERT_EQ(bare.history()->size(), 0u);
  const Frame none = bare.transform(rows);
  EXPECT_EQ(none.column(0).to_scalars(), (std::vector<Scalar>{-1.0, -1.0, -1.0}));
  EXPECT_TRUE(vexo::check_export(Exported(bare), rows, none));
}

TEST_F(TransformersTest, LagExportsMatchTransformAfterTheCutAndForUnseenGroups) {
  // Without a lag feature the transformer lags the target, which is passed to fit in both rounds.
  for (const bool target : {false, true}) {
    LagsTransformer::Params p{.time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 1,
                              .pred_periods = 3, .lag_sizes = {2, 3, 7}, .mfr = true};
    if (!target) p.lag_feature = "sales";
    LagsTransformer t(p);
    const Frame train = two_stores(1, 30);
    t.fit_transform(train, train.column("sales"));
    // Without the cut in force the first comparison would say nothing about a shortened history.
    ASSERT_TRUE(t.mfr_applied());
    // The pipeline holds the cut history: rows after the end of training,
    // of seen and unseen groups, get what transform gives.
    const Frame later = export_scored_rows();
    EXPECT_TRUE(vexo::check_export(Exported(t), later, t.transform(later))) << target;
    // And the whole history after a refit.
    t.fit(train, train.column("sales"));
    EXPECT_TRUE(vexo::check_export(Exported(t), later, t.transform(later))) << target;
  }
}

TEST_F(TransformersTest, InteractionExportsMatchTransformAtZeroDivisors) {
  using LI = LagsInteraction;
  // The interactions cover the four operations, with division spelled both ways, one size paired
  // with itself, and pairs with the larger size first. Lag sizes 1, 2 and 3 are what they need
  // between them.
  LagsInteractionTransformer t(LagsInteractionTransformer::Params{
      .time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0, .pred_periods = 2,
      .lag_interactions = {LI(1, 2, "/"), LI(2, 1, "-"), LI(3, 3, "*"), LI(1, 3, "+"), LI(3, 2, "div")},
      .lag_feature = "sales", .mfr = true});
  Frame train = two_stores(1, 30);
  // Divisors at and near zero.
  Column s = train.column("sales");
  s = s.with_value(4, Scalar(1e-9)).with_value(8, Scalar(-1e-8)).with_value(12, Scalar(2e-8));
  train.set_column("sales", s);
  t.fit_transform(train);
  Frame later = two_stores(31, 34, false);
  // The store is unseen, so both operands of each interaction are missing for this row.
  later.rbind_inplace({Frame{{"date", ints({31})}, {"store", texts({"s9"})},
                             {"dept", Column::from_vector(std::vector<std::int32_t>{2})}}});
  const Frame want = t.transform(later);
  EXPECT_TRUE(vexo::check_export(Exported(t), later, want));
  // Near-zero divisors in the scored rows' lags themselves.
  LagsInteractionTransformer u(LagsInteractionTransformer::Params{
      .time_column = "date", .tgc = {"date"}, .pred_gap = 0, .pred_periods = 0,
      .lag_interactions = {LI(1, 2, "/")}, .lag_feature = "v", .mfr = false});
  // One value per time and no group columns, so each scored time picks a known pair of numerator
  // and divisor.
  Frame h{{"date", ints({1, 2, 3, 4, 5})}, {"v", reals({3, 1e-9, -1e-8, 2e-8, 0})}};
  u.fit(h);
  const Frame rows{{"date", ints({6, 5, 4, 3})}};
  const Frame wu = u.transform(rows);
  // The divisor is the lag of size 2, and one of magnitude 1e-8 or less gives the marker: time 5
  // would be 2e-8 / -1e-8 and time 4 -1e-8 / 1e-9, and both give -1. At time 6 the divisor 2e-8 is
  // large enough, so 0 / 2e-8 stays 0. A tiny numerator does no harm: time 3 keeps 1e-9 / 3.
  EXPECT_EQ(wu.column(0).to_scalars(), (std::vector<Scalar>{0.0, -1.0, -1.0, 1e-9 / 3}));
  EXPECT_TRUE(vexo::check_export(Exported(u), rows, wu));
}

TEST_F(TransformersTest, InteractionExportOpsFollowTheOperandTypes) {
  using vexo::VexoType;
  struct Case {
    const char* op;
    const char* xtype;
    const char* ytype;
    std::vector<std::string> ops;
    VexoType out;
    std::string repl;
  };
  // Casts appear only where the operand types call for them: none for two int64 or two float64
  // columns under + or *, one for a mixed pair, two for int32, whose result is int64. Division of
  // integers casts both sides to get a float64 result and adds an IntervalMap and a further
  // BinaryOp for the divisor. The filled marker follows the result type, -1 or -1.0.
  const Case cases[] = {
      {"+", "int64", "int64", {"Replace", "Replace", "BinaryOp", "FillNa"}, VexoType::INT64, "repl=-1"},
      {"/", "int64", "int64",
       {"Replace", "Replace", "AsType", "AsType", "IntervalMap", "BinaryOp", "BinaryOp", "FillNa"},
       VexoType::FLOAT64, "repl=-1.0"},
      {"*", "float64", "float64", {"Replace", "Replace", "BinaryOp", "FillNa"}, VexoType::FLOAT64, "repl=-1.0"},
      {"-", "int64", "float64", {"Replace", "Replace", "AsType", "BinaryOp", "FillNa"}, VexoType::FLOAT64,
       "repl=-1.0"},
      {"+", "int32", "int32", {"Replace", "Replace", "AsType", "AsType", "BinaryOp", "FillNa"}, VexoType::INT64,
       "repl=-1"},
  };
  const std::map<std::string, std::string> long_names = {
      {"+", "add"}, {"-", "subtract"}, {"*", "multiply"}, {"/", "divide"}};
  for (const Case& c : cases) {
    // A fresh writer for each case, so its operators are those of this interaction alone.
    vexo::VexoWriter w;
    const vexo::VexoFrame x{vexo::VexoColumn("A", c.xtype)}, y{vexo::VexoColumn("B", c.ytype)};
    const vexo::VexoFrame out = LagsInteraction(1, 2, c.op).calculate_vexo(w, x, y, -1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.names(), std::vector<std::string>{"0"});
    EXPECT_EQ(out.get_column(0).type(), c.out) << c.op;
    const std::vector<std::string> lines = vexo_op_lines(w);
    std::vector<std::string> kinds;
    for (const std::string& line : lines) kinds.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(kinds, c.ops) << c.op;
    // The arithmetic op by its long name, writing A_<op>_B; the fill writes
    // the returned column, with the marker in the result's type.
    const auto& arith = *w.ops()[w.ops().size() - 2];
    EXPECT_NE(lines[lines.size() - 2].find("op='" + long_names.at(c.op) + "'"), std::string::npos) << c.op;
    EXPECT_EQ(arith.oframe().get_column(0).name(), "A_" + long_names.at(c.op) + "_B");
    EXPECT_NE(lines.back().find(c.repl), std::string::npos) << lines.back();
    EXPECT_EQ(w.ops().back()->oframe().get_column(0).name(), "0");
  }
}

TEST_F(TransformersTest, InteractionExportWritesTheLagChainOnceAndKeepsDroppedChains) {
  using LI = LagsInteraction;
  const Frame train = two_stores(1, 30);
  const Frame rows = export_scored_rows();
  // The column types are taken from the rows that are scored at the end, so the operators counted
  // are written for the same input types.
  const vexo::VexoFrame iframe({vexo::VexoColumn("date", vexo::typemap(rows.column("date").stype())),
                                vexo::VexoColumn("store", vexo::typemap(rows.column("store").stype())),
                                vexo::VexoColumn("dept", vexo::typemap(rows.column("dept").stype()))});
  auto made = [&](std::vector<LI> li, std::vector<std::string> drop) {
    auto t = std::make_shared<LagsInteractionTransformer>(
        LagsInteractionTransformer::Params{.time_column = "date",
                                           .tgc = {"date", "store", "dept"},
                                           .pred_gap = 0,
                                           .pred_periods = 2,
                                           .lag_interactions = std::move(li),
                                           .lag_feature = "sales",
                                           .mfr = false,
                                           .output_features_to_drop = std::move(drop)});
    t->fit(train);
    return t;
  };
  // Each call starts an empty writer, which makes the counts comparable between transformers.
  auto ops_of = [&](const vexo::VexoExporter& e, std::vector<std::string>* names = nullptr) {
    vexo::VexoWriter w;
    const vexo::VexoFrame out = e.write_to_vexo(w, iframe);
    if (names) *names = out.names();
    return w.ops().size();
  };
  const auto one = made({LI(1, 3, "-")}, {});
  const auto two = made({LI(1, 3, "-"), LI(3, 1, "-")}, {});
  // The cost of one interaction is what remains after the inner transformer's own operators are
  // taken off.
  const std::size_t lags_only = ops_of(one->lags_transformer());
  const std::size_t chain = ops_of(*one) - lags_only;
  // With a chain of length 0 the equality below would hold without proving anything.
  EXPECT_GT(chain, 0u);
  // The two interactions share one lag chain.
  EXPECT_EQ(ops_of(*two), lags_only + 2 * chain);
  // Dropped outputs leave the frame; their chains stay in the writer.
  const auto dropped = made({LI(1, 3, "-"), LI(3, 1, "-")}, {"17_LagInteraction:dept:store.sales.1sub3"});
  std::vector<std::string> names;
  EXPECT_EQ(ops_of(*dropped, &names), ops_of(*two));
  EXPECT_EQ(names, std::vector<std::string>{"LagInteraction:dept:store.sales.3sub1"});
  const auto all = made({LI(1, 3, "-"), LI(3, 1, "-")}, {"1_LagInteraction:dept:store.sales.1sub3",
                                                         "2_LagInteraction:dept:store.sales.3sub1"});
  // With both features dropped the operator count is still the full one, though the returned frame
  // has no columns.
  EXPECT_EQ(ops_of(*all, &names), ops_of(*two));
  EXPECT_TRUE(names.empty());
  // The operators left over from the dropped feature must not disturb the result when the pipeline
  // runs.
  EXPECT_TRUE(vexo::check_export(Exported(*dropped), rows, dropped->transform(rows)));
}

}  // namespace
}  // namespace vennelcore::transformers
