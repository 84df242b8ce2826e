/*
 * Checks that fitted equal-population and monotonic binners, written out as VEXO operations, score
 * rows as their own `transform` does. A binner is fitted first, then writes its operations into a
 * `VexoWriter`; the tests compare the text of those operations, or wrap the binner in
 * `BinnerExport` and let `check_export` run it on a scoring frame against expected codes. The
 * cases concentrate on values lying on an edge, outside the edges or missing, on columns with too
 * few edges, and on frames that lack a fitted position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/vexo_op_lines.h"
#include "vennelcore/transformers/numeric/equal_bin.h"
#include "vennelcore/transformers/numeric/monotonic_bin.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace binning_export_test {

using namespace testing;

constexpr double kBinNaN = std::numeric_limits<double>::quiet_NaN();

// A binner's export seen as an exporter, so the runtime can run it.
struct BinnerExport : vexo::VexoExporter {
  using Write = std::function<vexo::VexoFrame(vexo::VexoWriter&, const vexo::VexoFrame&)>;
  // Holding the call as a function lets binners of unrelated types share this one exporter type.
  explicit BinnerExport(Write w) : write(std::move(w)) {}
  Write write;
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& in) const override {
    return write(v, in);
  }
};

// The lambda keeps a reference to the binner, so the binner must outlive the returned exporter.
// The calls below pass the exporter as a temporary while the binner is a local of the test.
template <class B>
BinnerExport exporter(const B& b) {
  return BinnerExport(
      [&b](vexo::VexoWriter& v, const vexo::VexoFrame& in) { return b.write_to_vexo(v, in); });
}

// Columns are named by their place in `cols`, not by the input position a binner was fitted on.
Frame codes_frame(const std::vector<std::vector<double>>& cols) {
  Frame f;
  for (std::size_t j = 0; j < cols.size(); ++j)
    f.set_column("x" + std::to_string(j), Column::from_vector(cols[j]));
  return f;
}

TEST_F(TransformersTest, EqualBinExportOfAColumnWithoutTrainingValues) {
  const Frame train({reals({kBinNaN, kBinNaN, kBinNaN})}, {"a"});
  // Four bins: one missing edge, every row takes the missing code.
  EqualBinTransformerEx four(4);
  four.fit(train);
  // A single edge bounds no interval, so even the ordinary numbers 1.0 and -3.0 get -1, the
  // default missing code.
  EXPECT_TRUE(vexo::check_export(exporter(four), Frame({reals({1.0, kBinNaN, -3.0})}, {"a"}),
                                 codes_frame({{-1, -1, -1}})));
  // One bin: two missing edges are no increasing breakpoints, and the
  // interval map refuses them with its bare assertion.
  EqualBinTransformerEx one(1);
  // Fitting succeeds here; it is the export that refuses the two NaN edges.
  one.fit(train);
  vexo::VexoWriter w;
  try {
    one.write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("a", "float64")});
    FAIL() << "exported";
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "");
  }
}

// Eight bins over five values put an edge at every half position. At position 3 the fraction is 0
// and the gap from 4 to infinity is infinite, and multiplying the two would give NaN.
TEST_F(TransformersTest, EqualBinCutPointsStayNumbersBesideInfinities) {
  EqualBinTransformerEx b(8);
  b.fit(Frame({reals({1, 2, 3, 4, std::numeric_limits<double>::infinity()})}, {"a"}));
  const std::vector<double>& cuts = b.cutpoints().at(0);
  for (const double c : cuts) EXPECT_FALSE(std::isnan(c));
  // NaN is ruled out first because it compares false with everything, which would make the
  // sortedness check meaningless.
  EXPECT_TRUE(std::is_sorted(cuts.begin(), cuts.end()));
  // n edges bound n - 1 intervals coded from 0, so infinity in the topmost one has code n - 2.
  EXPECT_EQ(
      b.transform_column(std::vector<double>{1, 4, std::numeric_limits<double>::infinity()}, cuts).back(),
      static_cast<double>(cuts.size() - 2));
}

TEST_F(TransformersTest, EqualBinExportScoresAsTransformAtEdgesOutsideAndMissing) {
  EqualBinTransformerEx b(3);
  const Frame train({reals({1, 2, 5, 9})}, {"a"});
  b.fit(train);
  // Three bins over four values put the quantiles exactly on the values, so the scores below can
  // hit each kind of edge.
  ASSERT_EQ(b.cutpoints().at(0), (std::vector<double>{1, 2, 5, 9}));
  auto w = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame out = b.write_to_vexo(*w, vexo::VexoFrame{vexo::VexoColumn("a", "int64")});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"x0"}));
  // Intervals are closed on the right, so the lowest breakpoint is moved down by one double to let
  // 1.0 fall into bin 0. Four breakpoints need six rows of values: below, three bins, above, and
  // missing. The outer two and the missing row all hold -1.
  EXPECT_EQ(vexo_op_lines(*w),
            (std::vector<std::string>{"AsType type='float64'",
                                      "IntervalMap breakpoints=[0.9999999999999999, 2.0, 5.0, 9.0] "
                                      "values=[[-1.0], [0.0], [1.0], [2.0], [-1.0], [-1.0]]"}));

  const Frame score({reals({0.5, 1.0, 2.0, 2.5, 9.0, 9.5, kBinNaN})}, {"a"});
  EXPECT_TRUE(vexo::check_export(exporter(b), score, codes_frame({{-1, 0, 0, 1, 2, -1, -1}})));
  // The literal codes above pin the rule; this second check ties the export to the binner's own
  // scoring of the same values.
  EXPECT_TRUE(vexo::check_export(
      exporter(b), score,
      codes_frame({b.transform_column(std::vector<double>{0.5, 1.0, 2.0, 2.5, 9.0, 9.5, kBinNaN},
                                      b.cutpoints().at(0))})));
}

TEST_F(TransformersTest, EqualBinExportOfDegenerateColumnsAndSeveralColumns) {
  // A constant column, an all-missing one and one with a negative lowest
  // edge, fitted together: x0, x1, x2 in position order.
  EqualBinTransformerEx b(4, NanCode(kBinNaN));
  b.fit(Frame({reals({3, 3, 3, 3}), reals({kBinNaN, kBinNaN, kBinNaN, kBinNaN}), reals({-5, 0, 1, 7})},
              {"c", "m", "n"}));
  const Frame score({reals({3, 2, kBinNaN, 4}), reals({1, kBinNaN, 0, -1}), reals({-5, 7, 7.5, -6})},
                    {"c", "m", "n"});
  // The constant column gives the missing code even for 3, the value it was fitted on. In the
  // third column -5 and 7 are the outer edges and get bins 0 and 3, while 7.5 and -6 lie outside.
  EXPECT_TRUE(vexo::check_export(exporter(b), score,
                                 codes_frame({{kBinNaN, kBinNaN, kBinNaN, kBinNaN},
                                              {kBinNaN, kBinNaN, kBinNaN, kBinNaN},
                                              {0, 3, kBinNaN, kBinNaN}})));
  auto w = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame out =
      b.write_to_vexo(*w, vexo::VexoFrame{vexo::VexoColumn("c", "float64"), vexo::VexoColumn("m", "float32"),
                                          vexo::VexoColumn("n", "float64")});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"x0", "x1", "x2"}));
  // The constant and the all-missing column have one edge each: one
  // breakpoint and three rows of the missing code, as transform gives.
  const auto ops = vexo_op_lines(*w);
  // Three interval maps plus one cast: only the float32 column needs conversion to float64.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0], "IntervalMap breakpoints=[2.9999999999999996] values=[[None], [None], [None]]");
  EXPECT_EQ(ops[1], "AsType type='float64'");
  EXPECT_EQ(ops[2], "IntervalMap breakpoints=[nan] values=[[None], [None], [None]]");
  // The search from position 0 compares just the beginning of the line, leaving the values open.
  // The quantiles of -5, 0, 1, 7 are interpolated: -5 + 0.75 * 5 = -1.25. Moving the negative
  // lowest edge down makes its magnitude larger.
  EXPECT_EQ(ops[3].rfind("IntervalMap breakpoints=[-5.000000000000001, -1.25, 0.5, 2.5, 7.0]", 0), 0u)
      << ops[3];

  // Unfitted: nothing to write.
  EXPECT_EQ(EqualBinTransformerEx().write_to_vexo(*w, out).size(), 0u);

  // A frame without the third fitted position: IndexError, the first two
  // columns' operations kept.
  auto short_w = std::make_shared<vexo::VexoWriter>();
  try {
    b.write_to_vexo(*short_w,
                    vexo::VexoFrame{vexo::VexoColumn("c", "float64"), vexo::VexoColumn("m", "float64")});
    FAIL() << "no error";
  } catch (const IndexError& e) {
    EXPECT_EQ(e.message(), "list index out of range");
  }
  // Both columns are float64 here, so no casts are written and two operations mean two finished
  // columns.
  EXPECT_EQ(vexo_op_lines(*short_w).size(), 2u);
  // A position that was not fitted: KeyError naming it.
  EXPECT_THROW(b.write_to_vqt_imap(*short_w, vexo::VexoFrame{vexo::VexoColumn("c", "float64")}, 3), KeyError);
  MonotonicityBinTransformer several(2, false, std::vector<int64_t>{2, 0});
  several.fit(framekit::NdArray::from_vector(std::vector<double>{1, 5, 3, 2, 6, 1, 3, 7, 2, 4, 8, 0}, 4, 3),
              framekit::NdArray::from_vector(std::vector<double>{0, 1, 0, 1}));
  // Position 2 is asked for first, and a frame of two columns does not have it.
  EXPECT_THROW(several.write_to_vexo(*short_w, vexo::VexoFrame{vexo::VexoColumn("a", "float64"),
                                                               vexo::VexoColumn("b", "float64")}),
               IndexError);
}

TEST_F(TransformersTest, MonotonicBinExportFillsThenBinsAsTransform) {
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(i);
  }
  MiniMonotonicityBinTransformer one(8);
  one.fit(x, y);
  // The target rises with x, so the first try with 8 buckets is kept. Its 7 inner cuts are 1 +
  // 9k/8, from 2.125 to 8.875; the minimum and maximum are not stored.
  ASSERT_EQ(one.fitted_bins(), (std::vector<double>{2.125, 3.25, 4.375, 5.5, 6.625, 7.75, 8.875}));
  auto w = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame out = one.write_to_vexo(*w, vexo::VexoFrame{vexo::VexoColumn("v", "int32")});
  EXPECT_EQ(out.names(), (std::vector<std::string>{"0"}));
  // The fill must come before the map: a missing value becomes the median 5.5, falls into the
  // interval ending at 5.5 and gets code 3. The map's own missing row is therefore not reached.
  // The end buckets are open, so 100 gets code 7 rather than a missing code.
  EXPECT_EQ(
      vexo_op_lines(*w),
      (std::vector<std::string>{"AsType type='float64'", "FillNa repl=5.5",
                                "IntervalMap breakpoints=[2.125, 3.25, 4.375, 5.5, 6.625, 7.75, 8.875] "
                                "values=[[0.0], [1.0], [2.0], [3.0], [4.0], [5.0], [6.0], [7.0], [None]]"}));
  // A float32 column is binned in double precision too, as the engine bins it.
  auto w32 = std::make_shared<vexo::VexoWriter>();
  one.write_to_vexo(*w32, vexo::VexoFrame{vexo::VexoColumn("v", "float32")});
  EXPECT_EQ(vexo_op_lines(*w32).front(), "AsType type='float64'");
  const std::vector<double> s{1, 2.125, 2.2, kBinNaN, 8.875, 9, 100};
  const Frame score({Column::from_vector(s)}, {"v"});
  EXPECT_TRUE(vexo::check_export(exporter(one), score, codes_frame({{0, 0, 1, 3, 6, 7, 7}})));

  // Several columns, in the order of `cols`, each named by its position.
  std::vector<double> m;
  // The matrix is filled row by row: column 0 rises, column 1 falls and column 2 cycles through 0,
  // 1, 2.
  for (int i = 0; i < 10; ++i) {
    m.push_back(i + 1);
    m.push_back(10 - i);
    m.push_back(i % 3);
  }
  MonotonicityBinTransformer several(2, false, std::vector<int64_t>{2, 0});
  several.fit(framekit::NdArray::from_vector(m, 10, 3), framekit::NdArray::from_vector(y, 10, 1));
  auto w2 = std::make_shared<vexo::VexoWriter>();
  // The output follows the requested order 2, 0, and the names keep the input positions.
  EXPECT_EQ(several
                .write_to_vexo(
                    *w2, vexo::VexoFrame{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64"),
                                         vexo::VexoColumn("c", "float64")})
                .names(),
            (std::vector<std::string>{"x2", "x0"}));
  const framekit::NdArray coded = several.transform(framekit::NdArray::from_vector(m, 10, 3));
  std::vector<double> a, b, c;
  for (int i = 0; i < 10; ++i) {
    a.push_back(m[i * 3]);
    b.push_back(m[i * 3 + 1]);
    c.push_back(m[i * 3 + 2]);
  }
  // Column b is not binned but has to be present, since the binners find their inputs by position
  // and c must stay at 2.
  const Frame abc({Column::from_vector(a), Column::from_vector(b), Column::from_vector(c)}, {"a", "b", "c"});
  std::vector<double> want2, want0;
  // `coded` has two columns per row, read here by flat index: even places hold column 2 and odd
  // places column 0.
  for (int i = 0; i < 10; ++i) {
    want2.push_back(coded.get(i * 2));
    want0.push_back(coded.get(i * 2 + 1));
  }
  EXPECT_TRUE(vexo::check_export(exporter(several), abc, codes_frame({want2, want0})));
  // An unfitted monotonic binner throws, whereas the unfitted equal-population binner above
  // returns an empty frame.
  EXPECT_THROW(MonotonicityBinTransformer().write_to_vexo(*w2, vexo::VexoFrame{}), Exception);
}

}  // namespace binning_export_test

}  // namespace
}  // namespace vennelcore::transformers
