// Equal-population and monotonic binning of numeric columns.
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/equal_bin.h"
#include "vennelcore/transformers/numeric/monotonic_bin.h"

namespace vennelcore::transformers::testing {
namespace {

namespace bins_test {

constexpr double kBinsNaN = std::numeric_limits<double>::quiet_NaN();
using framekit::DType;
using framekit::NdArray;

std::vector<double> bins_doubles(const nlohmann::json& a) {
  std::vector<double> v;
  for (const auto& x : a) v.push_back(x.is_null() ? kBinsNaN : x.get<double>());
  return v;
}
std::vector<int64_t> int_codes(const NdArray& a) {
  std::vector<int64_t> v;
  for (double d : a.to_doubles()) v.push_back(static_cast<int64_t>(d));
  return v;
}

// Read once and kept: the loops below iterate over members of it.
const nlohmann::json& fixtures() {
  static const nlohmann::json doc = [] {
    std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/bins.json");
    return nlohmann::json::parse(in);
  }();
  return doc;
}

// Within one unit in the last place, NaN matching NaN.
bool within_ulp(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b || std::nextafter(a, b) == b;
}

TEST(EqualBinTest, EdgesAndCodesMatchQcutAndCut) {
  for (const auto& c : fixtures()["equal"]) {
    SCOPED_TRACE(c["bins"].dump() + " bins over " + std::to_string(c["x"].size()) + " values");
    EqualBinTransformerEx binner(c["bins"].get<int>());
    const NdArray codes = binner.fit_transform(NdArray::from_vector(bins_doubles(c["x"])));
    const std::vector<double> want = bins_doubles(c["edges"]);
    ASSERT_EQ(binner.cutpoints().size(), 1u);
    const std::vector<double>& got = binner.cutpoints()[0];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(within_ulp(got[i], want[i])) << got[i] << " " << want[i];
    EXPECT_EQ(codes.ndim(), 1u);
    EXPECT_EQ(int_codes(codes), c["codes"].get<std::vector<int64_t>>());
    EXPECT_EQ(int_codes(binner.transform(NdArray::from_vector(bins_doubles(c["probe"])))),
              c["probe_codes"].get<std::vector<int64_t>>());
  }
}

TEST(EqualBinTest, DegenerateColumnsGiveTheMissingCode) {
  // Constant, all-missing, and bins 1 on a constant (both edges kept).
  EqualBinTransformerEx b(4, -7);
  b.fit(NdArray::from_vector(std::vector<double>{2, kBinsNaN, 2, kBinsNaN, 2, kBinsNaN}, 3, 2));
  EXPECT_EQ(b.cutpoints()[0], std::vector<double>{2});
  ASSERT_EQ(b.cutpoints()[1].size(), 1u);
  EXPECT_TRUE(std::isnan(b.cutpoints()[1][0]));
  EXPECT_EQ(int_codes(b.transform(NdArray::from_vector(std::vector<double>{2, 1, 3, kBinsNaN}, 2, 2))),
            (std::vector<int64_t>{-7, -7, -7, -7}));
  EqualBinTransformerEx one(1);
  EXPECT_EQ(int_codes(one.fit_transform(NdArray::from_vector(std::vector<double>{5, 5, 5}))),
            (std::vector<int64_t>{0, 0, 0}));
  // bins 1 on an all-missing column: two NaN edges, every value the missing code.
  EXPECT_EQ(int_codes(one.fit_transform(NdArray::from_vector(std::vector<double>{kBinsNaN, kBinsNaN}))),
            (std::vector<int64_t>{-1, -1}));
  ASSERT_EQ(one.cutpoints()[0].size(), 2u);
  EXPECT_EQ(int_codes(one.transform(NdArray::from_vector(std::vector<double>{0.0}))),
            (std::vector<int64_t>{-1}));
}

TEST(EqualBinTest, ShapeElementTypeAndCodeType) {
  // A float32 matrix keeps its shape and element type; the input is not written.
  const NdArray X = NdArray::from_vector(std::vector<float>{-2, 7, -1, 6, 0, 5, 1, 4, 2, 3}, 5, 2);
  EqualBinTransformerEx b(2);
  const NdArray codes = b.fit_transform(X);
  EXPECT_EQ(codes.dtype(), DType::float32);
  EXPECT_EQ(codes.shape(), (framekit::Shape{5, 2}));
  EXPECT_EQ(int_codes(codes), (std::vector<int64_t>{0, 1, 0, 1, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(X.at<float>(0, 0), -2.0f);

  // Frames: int64 codes under an integer code, float64 under a floating one.
  const Frame f({reals({1, 2, 3, 4}), ints({1, 1, 2, 2})}, {"a", "b"});
  EXPECT_EQ(EqualBinTransformerEx(2).fit_transform(f).column(1).stype(), framekit::SType::int64);
  const Frame fc = EqualBinTransformerEx(2, -1.5).fit_transform(f);
  EXPECT_EQ(fc.column(0).stype(), framekit::SType::float64);
  EXPECT_EQ(fc.names(), f.names());
  EXPECT_EQ(values(fc, "a"), (std::vector<Scalar>{Scalar(0.0), Scalar(0.0), Scalar(1.0), Scalar(1.0)}));
}

TEST(EqualBinTest, Float32ColumnsAreBinnedAsTheirFloat64Values) {
  // A float32 column is read in place: its codes are those of the same
  // values cast to float64, on and around the edges, missing and infinite.
  const Frame fit({reals({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8})}, {"x"});
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN(), below = std::nextafter(0.1f, 0.0f);
  const std::vector<float> v{0.1f, 0.2f, 0.25f, 0.3f, 0.45f, 0.8f, 0.81f, 0.0f, -inf, inf, nan, below};
  const Frame f32({framekit::Column::from_vector(v)}, {"x"});
  const Frame f64({f32.column(0).cast(framekit::SType::float64)}, {"x"});
  for (const double code : {-1.0, kBinsNaN}) {
    EqualBinTransformerEx b(4, code);
    b.fit(fit);
    const Frame a = b.transform(f32), e = b.transform(f64);
    EXPECT_TRUE(a.equals(e)) << a.to_string() << "\n" << e.to_string();
  }
}

TEST(EqualBinTest, ThreadsFailuresAndUnfittedColumns) {
  const NdArray X = NdArray::from_vector(std::vector<double>{1, 9, 2, 8, 3, 7, 4, 6, 5, 5, 6, 4}, 4, 3);
  EqualBinTransformerEx one(3, -1, true, 1), four(3, -1, true, 4);
  EXPECT_EQ(int_codes(one.fit_transform(X)), int_codes(four.fit_transform(X)));
  EXPECT_EQ(one.cutpoints(), four.cutpoints());

  // A text column fails naming itself; the failed fit keeps no cut points.
  const Frame bad({reals({1, 2}), texts({"x", "y"})}, {"num", "word"});
  try {
    four.fit(bad);
    FAIL() << "no error";
  } catch (const TypeError& e) {
    EXPECT_NE(e.message().find("word"), std::string::npos) << e.message();
  }
  EXPECT_TRUE(four.cutpoints().empty());
  EXPECT_THROW(four.transform(X), KeyError);
  EXPECT_THROW(EqualBinTransformerEx(3, -1, true, 0).fit(X), ValueError);
  // The pool opens first: an empty one is refused before the column checks
  // (a text array, a column that was not fitted).
  EqualBinTransformerEx no_pool(3, -1, true, 0);
  EXPECT_THROW(no_pool.fit(NdArray::from_strings({"a", "b"}, 2, 1)), ValueError);
  EXPECT_THROW(no_pool.transform(X), ValueError);
  EXPECT_THROW(no_pool.transform(Frame({reals({1, 2})}, {"a"})), ValueError);
  // More columns than fitted: KeyError; zero columns fit to nothing.
  one.fit(NdArray::from_vector(std::vector<double>{1, 2, 3}));
  EXPECT_THROW(one.transform(X), KeyError);
  const Frame none;
  EXPECT_EQ(EqualBinTransformerEx().fit_transform(none).ncols(), 0u);
  // Rows without columns keep their shape.
  const NdArray rows_only = NdArray::zeros(DType::float64, {3, 0});
  EqualBinTransformerEx empty;
  EXPECT_EQ(empty.fit_transform(rows_only).shape(), (framekit::Shape{3, 0}));
  EXPECT_TRUE(empty.cutpoints().empty());
}

TEST(EqualBinTest, StoredAndLoadedBinnerGivesTheSameCodes) {
  auto b = std::make_shared<EqualBinTransformerEx>(4, 9.5, false, 2);
  b->fit(NdArray::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  const std::string env = storage::dumps_obj(b);
  const auto back = storage::loads_envelope<std::shared_ptr<EqualBinTransformerEx>>(
      storage::decode_envelope(env, "binner"), "binner");
  EXPECT_EQ(back->cutpoints(), b->cutpoints());
  EXPECT_EQ(back->nan_value(), 9.5);
  EXPECT_FALSE(back->integer_codes());
  EXPECT_EQ(back->n_jobs(), 2);
}

// fit_transform is traced, which needs the engine's temporary directory.
class MonotonicBinTest : public TransformersTest {};

TEST_F(MonotonicBinTest, CutPointsAndCodesMatchTheReferenceSearch) {
  for (const auto& c : fixtures()["monotonic"]) {
    SCOPED_TRACE(c["bins"].dump() + " bins over " + std::to_string(c["x"].size()) + " values");
    MiniMonotonicityBinTransformer b(c["bins"].get<int>());
    const std::vector<double> x = bins_doubles(c["x"]), y = bins_doubles(c["y"]);
    const std::vector<int64_t> codes = b.fit_transform(x, y);
    const std::vector<double> want = c["fitted_bins"].get<std::vector<double>>();
    ASSERT_EQ(b.fitted_bins().size(), want.size());
    // The cut points are quantiles summed in another order than NumPy's:
    // equal to a few units in the last place, with the same codes.
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(b.fitted_bins()[i], want[i], 1e-12 * std::fabs(want[i]));
    EXPECT_EQ(b.nan_replace(), c["nan_replace"].get<double>());
    EXPECT_EQ(codes, c["codes"].get<std::vector<int64_t>>());
    EXPECT_EQ(b.transform(bins_doubles(c["probe"])), c["probe_codes"].get<std::vector<int64_t>>());
  }
}

TEST_F(MonotonicBinTest, SearchEdges) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    int bins;
    std::vector<double> cuts;
    double fill;
  };
  std::vector<double> ramp23, swapped23, ramp22, swapped22;
  for (int i = 1; i <= 23; ++i) ramp23.push_back(i);
  swapped23 = ramp23;
  std::swap(swapped23[10], swapped23[11]);
  ramp22.assign(ramp23.begin(), ramp23.end() - 1);
  swapped22 = ramp22;
  std::swap(swapped22[10], swapped22[11]);
  std::vector<double> cuts23;  // the first pass over 23 one-row buckets
  for (int k = 1; k < 23; ++k) cuts23.push_back(1 + 22.0 * k / 23);
  const Case cases[] = {
      {.what = "constant, y ignored", .x = {5, 5, kBinsNaN, 5}, .y = {1}, .bins = 3, .cuts = {5}, .fill = 5},
      {.what = "all missing",
       .x = {kBinsNaN, kBinsNaN, kBinsNaN},
       .y = {1, 2, 3},
       .bins = 2,
       .cuts = {0},
       .fill = 0},
      {.what = "constant target",
       .x = ramp23,
       .y = std::vector<double>(23, 1.0),
       .bins = 4,
       .cuts = {1},
       .fill = 12},
      {.what = "only cut at the maximum",
       .x = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       .y = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
       .bins = 2,
       .cuts = {0},
       .fill = 1},
      {.what = "one swap in 23 buckets is accepted",
       .x = ramp23,
       .y = swapped23,
       .bins = 23,
       .cuts = cuts23,
       .fill = 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MiniMonotonicityBinTransformer b(c.bins);
    b.fit(c.x, c.y);
    ASSERT_EQ(b.fitted_bins().size(), c.cuts.size());
    for (size_t i = 0; i < c.cuts.size(); ++i) EXPECT_NEAR(b.fitted_bins()[i], c.cuts[i], 1e-12);
    EXPECT_EQ(b.nan_replace(), c.fill);
  }
  // A constant column's one cut point is its mean as NumPy sums it: ten
  // times 0.1 averages to 0.1 itself, so the constant is in bucket 0.
  MiniMonotonicityBinTransformer tenth(2);
  tenth.fit(std::vector<double>(10, 0.1), std::vector<double>(10, 1.0));
  EXPECT_EQ(tenth.fitted_bins(), std::vector<double>{0.1});
  EXPECT_EQ(tenth.transform(std::vector<double>{0.1, 0.2}), (std::vector<int64_t>{0, 1}));
  // With 22 one-row buckets the same swap is rejected at the first pass.
  MiniMonotonicityBinTransformer b22(22);
  b22.fit(ramp22, swapped22);
  EXPECT_LT(b22.fitted_bins().size(), 21u);
}

TEST_F(MonotonicBinTest, ValuesOnCutPointsLabelsAndErrors) {
  MiniMonotonicityBinTransformer b(10, true);
  b.fit(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 10, 9});
  EXPECT_EQ(b.transform_labels(std::vector<double>{1, 2.125, 2.2, kBinsNaN, 8.875, 9, 100}),
            (std::vector<std::string>{"bin_0", "bin_0", "bin_1", "bin_3", "bin_6", "bin_7", "bin_7"}));

  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.message();
    }
    return std::string("<none>");
  };
  EXPECT_EQ(message([] { MiniMonotonicityBinTransformer(1); }), "The number of bins cannot be less than 2");
  EXPECT_THROW(MiniMonotonicityBinTransformer().transform(std::vector<double>{1}), AttributeError);
  EXPECT_THROW(MiniMonotonicityBinTransformer().fit(std::vector<double>{}, std::vector<double>{}),
               IndexError);
  EXPECT_THROW(MiniMonotonicityBinTransformer(2).fit(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2}),
               ValueError);

  const NdArray y = NdArray::from_vector(std::vector<double>{0, 1, 0});
  MonotonicityBinTransformer m(4);
  EXPECT_EQ(message([&] {
              m.fit(NdArray::from_vector(std::vector<double>{1, 2, 3}), y);
            }),
            "The size of the variable cannot be less than the number of bins");
  // The row check comes first, also for a text matrix; a text column then
  // fails in its binner, which stays stored unfitted.
  EXPECT_EQ(message([&] {
              m.fit(NdArray::from_strings({"a", "b", "c"}, 3, 1), y);
            }),
            "The size of the variable cannot be less than the number of bins");
  MonotonicityBinTransformer words(2);
  EXPECT_THROW(words.fit(NdArray::from_strings({"a", "b", "c"}, 3, 1), y), TypeError);
  ASSERT_EQ(words.binners().size(), 1u);
  EXPECT_FALSE(words.binners().at(0).fitted());
  EXPECT_EQ(message([&] {
              m.transform(NdArray::from_vector(std::vector<double>{1, 2, 3, 4}));
            }),
            "fit() method needs ro be run first");
  EXPECT_EQ(message([&] {
              MonotonicityBinTransformer(2, false, std::vector<int64_t>{})
                  .fit(NdArray::from_vector(std::vector<double>{1, 2, 3}), y);
            }),
            "the provided cols need to have 1 or more values");
  EXPECT_EQ(message([&] {
              MonotonicityBinTransformer(2).fit(NdArray::zeros(DType::float64, {3, 0}), y);
            }),
            "matrix needs to have at least one column");
}

TEST_F(MonotonicBinTest, SeveralColumnsInTheGivenOrder) {
  // Column 0 rises with the target, column 2 falls; column 1 is not asked for.
  std::vector<double> flat, target;
  for (int i = 0; i < 12; ++i) {
    flat.insert(flat.end(), {static_cast<double>(i), 100.0, static_cast<double>(-i)});
    target.push_back(i);
  }
  flat[3 * 5] = kBinsNaN;  // filled with the column's median before binning
  const NdArray X = NdArray::from_vector(flat, 12, 3);
  MonotonicityBinTransformer m(3, false, std::vector<int64_t>{2, 0});
  const NdArray codes = m.fit_transform(X, NdArray::from_vector(target, 12, 1));
  EXPECT_EQ(codes.shape(), (framekit::Shape{12, 2}));
  const MiniMonotonicityBinTransformer& c2 = m.binners().at(2);
  const MiniMonotonicityBinTransformer& c0 = m.binners().at(0);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(codes.get(i, 0), static_cast<double>(c2.transform(std::vector<double>{flat[3 * i + 2]})[0]));
    EXPECT_EQ(codes.get(i, 1), static_cast<double>(c0.transform(std::vector<double>{flat[3 * i]})[0]));
  }
  EXPECT_EQ(codes.get(5, 1), static_cast<double>(c0.transform(std::vector<double>{c0.nan_replace()})[0]));
  EXPECT_TRUE(std::isnan(X.get(5, 0)));

  MonotonicityBinTransformer labels(3, true);
  const NdArray text = labels.fit_transform(NdArray::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6}),
                                            NdArray::from_vector(std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(text.dtype(), DType::str);
  EXPECT_EQ(text.shape(), (framekit::Shape{6, 1}));
  EXPECT_EQ(*text.str_at(5, 0), "bin_2");
}

}  // namespace bins_test

}  // namespace
}  // namespace vennelcore::transformers::testing
