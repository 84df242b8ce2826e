// The inline kernels over small columns, missing values included.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "builder.h"
#include "scratch.h"

namespace vexo_runtime::testing {
namespace {

// Runs single kernels through a whole pipeline: a test gives typed columns and a function that
// fills one step's record, and gets the output columns back. The run1 method does the wiring with
// a Builder, opens the result in the scratch folder and runs it. Missing values are part of nearly
// all the tests: NaN for reals, the least value of the type for integers and date-times, a null
// pointer for texts. The expected numbers are small enough to check by hand.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Kernels : public ScratchTest {
 protected:
  // A pipeline of one step from `in` (typed as given) to output columns of
  // `out_types`; `fill` sets the step's record.
  std::vector<ColumnPtr> run1(const std::vector<std::pair<ColumnPtr, vexopb::VexoType>>& in,
                              const std::vector<vexopb::VexoType>& out_types,
                              const std::function<void(Builder&, vexopb::Step&)>& fill) {
    // The step is tied to its columns by the ids the Builder hands out, so the order of `ids` and
    // `outs` is the order the kernel sees. The data in `cols` must follow the order in which the
    // inputs were declared.
    Builder b;
    std::vector<std::int64_t> ids, outs;
    std::vector<ColumnPtr> cols;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ids.push_back(b.input("x" + std::to_string(i), in[i].second));
      cols.push_back(in[i].first);
    }
    for (auto t : out_types) outs.push_back(b.column("y", t));  // equal names on purpose
    for (auto id : outs) b.output(id);
    fill(b, b.step(ids, outs));
    return b.open(dir_).run(cols);
  }
};

// NaN never equals itself, so a wanted NaN is checked with isnan. A size mismatch ends only this
// helper, not the calling test, but it does keep the loop from reading past the end.
void expect_doubles(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i << ": " << got[i];
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << "at " << i;
  }
}

TEST_F(Kernels, ElementWiseFunctionsPropagateMissingValues) {
  // `set` chooses the op in the step's record and `f` is the same function from the C++ library,
  // used to work out the wanted values.
  struct Case {
    const char* what;
    std::function<void(vexopb::Transform&)> set;
    std::function<double(double)> f;
  };
  const std::vector<Case> cases = {
      {"sigmoid", [](auto& t) { t.mutable_sigmoid_op(); }, [](double x) { return 1 / (1 + std::exp(-x)); }},
      {"log", [](auto& t) { t.mutable_log_op(); }, [](double x) { return std::log(x); }},
      {"exp", [](auto& t) { t.mutable_exp_op(); }, [](double x) { return std::exp(x); }},
      {"expm1", [](auto& t) { t.mutable_expm1_op(); }, [](double x) { return std::expm1(x); }},
      {"sqrt", [](auto& t) { t.mutable_sqrt_op(); }, [](double x) { return std::sqrt(x); }},
      {"power", [](auto& t) { t.mutable_power_op()->set_exp(0.25); }, [](double x) { return std::pow(x, 0.25); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An int32 input: its missing value is the type's least value.
    const auto out = run1({{i32({1, 4, std::numeric_limits<std::int32_t>::min()}), vexopb::INT32}}, {vexopb::FLOAT64},
                          [&](Builder&, vexopb::Step& s) { c.set(*s.mutable_transform()); });
    // The last row tells a missing value from a number: taken as -2147483648 it would give 0 for
    // sigmoid and exp and -1 for expm1, while log, sqrt and the fractional power would give NaN
    // either way.
    expect_doubles(doubles(*out[0]), {c.f(1), c.f(4), kNaN});
  }
}

TEST_F(Kernels, RowAggregates) {
  // Read the three columns across: the rows are (1, 3, 2), (2, 4, missing), (missing, 1, missing),
  // (5, 2, 5) and (6, missing, missing).
  const auto a = f64({1, 2, kNaN, 5, 6});
  const auto b = f64({3, 4, 1, 2, kNaN});
  const auto c3 = f64({2, kNaN, kNaN, 5, kNaN});
  struct Case {
    const char* what;
    std::function<void(vexopb::Transform&)> set;
    std::vector<double> want;
  };
  // Sum, product, min and max are missing as soon as one value in the row is. Moment 2 divides by
  // the number of values present: row 1 has mean 2 and (1 + 1 + 0) / 3 = 2/3, row 4 has mean 4 and
  // (1 + 4 + 1) / 3 = 2. The median of an even count is the mean of the middle two, so 2 and 4
  // give 3.
  const std::vector<Case> cases = {
      {"sum", [](auto& t) { t.mutable_agg_op()->set_type(vexopb::SUM); }, {6, kNaN, kNaN, 12, kNaN}},
      {"prod", [](auto& t) { t.mutable_agg_op()->set_type(vexopb::PROD); }, {6, kNaN, kNaN, 50, kNaN}},
      {"min", [](auto& t) { t.mutable_agg_op()->set_type(vexopb::MIN); }, {1, kNaN, kNaN, 2, kNaN}},
      {"max", [](auto& t) { t.mutable_agg_op()->set_type(vexopb::MAX); }, {3, kNaN, kNaN, 5, kNaN}},
      // Moments and medians leave missing values out; none left gives none.
      {"moment 2", [](auto& t) { t.mutable_moment_op()->set_order(2); }, {2.0 / 3, 1, 0, 2, 0}},
      {"moment 0", [](auto& t) { t.mutable_moment_op()->set_order(0); }, {1, 1, 1, 1, 1}},
      {"median", [](auto& t) { t.mutable_median_op(); }, {2, 3, 1, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = run1({{a, vexopb::FLOAT64}, {b, vexopb::FLOAT64}, {c3, vexopb::FLOAT64}}, {vexopb::FLOAT64},
                          [&](Builder&, vexopb::Step& s) { c.set(*s.mutable_transform()); });
    expect_doubles(doubles(*out[0]), c.want);
  }
  // A row of missing values only has no moment and no median.
  const auto none = run1({{f64({kNaN}), vexopb::FLOAT64}}, {vexopb::FLOAT64},
                         [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_median_op(); });
  EXPECT_TRUE(std::isnan(none[0]->f64[0]));
}

TEST_F(Kernels, IntegerSumsStayExactAndOverflowIsMissing) {
  // 2^62 + 1 needs more bits than a double holds, so a sum that went through a double would lose
  // the 1. In the last row 2^62 + 2^62 is 2^63, one past the greatest int64, and the result is
  // missing rather than wrapped round.
  const std::int64_t big = std::int64_t(1) << 62;
  const auto out = run1({{i64({big, 3, big}), vexopb::INT64}, {i64({1, 4, big}), vexopb::INT64}}, {vexopb::INT64},
                        [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_agg_op()->set_type(vexopb::SUM); });
  EXPECT_EQ(out[0]->i64[0], big + 1);
  EXPECT_EQ(out[0]->i64[1], 7);
  EXPECT_TRUE(out[0]->is_na(2));
}

TEST_F(Kernels, SoftmaxNormalizeAndImpute) {
  // The rows are (1, 2), (0, 0), (3, -4) and (missing, 1). The ops below work along a row and give
  // one output column per input column.
  const auto a = f64({1, 0, 3, kNaN});
  const auto b = f64({2, 0, -4, 1});
  auto run = [&](std::function<void(vexopb::Transform&)> set) {
    return run1({{a, vexopb::FLOAT64}, {b, vexopb::FLOAT64}}, {vexopb::FLOAT64, vexopb::FLOAT64},
                [&](Builder&, vexopb::Step& s) { set(*s.mutable_transform()); });
  };
  const auto sm = run([](auto& t) { t.mutable_softmax_op(); });
  // e / (e + e^2) simplifies to 1 / (1 + e).
  EXPECT_DOUBLE_EQ(sm[0]->f64[0], 1 / (1 + std::exp(1.0)));
  EXPECT_DOUBLE_EQ(sm[0]->f64[1] + sm[1]->f64[1], 1.0);
  const auto l1 = run([](auto& t) { t.mutable_normalize_op()->set_type(vexopb::L1_NORM); });
  expect_doubles(doubles(*l1[0]), {1.0 / 3, 0, 3.0 / 7, kNaN});  // a zero row stays zeros
  const auto mx = run([](auto& t) { t.mutable_normalize_op()->set_type(vexopb::MAX_NORM); });
  // The divisor is the greatest absolute value: the third row divides by 4, not by 3, so -4
  // becomes -1. In the last row this column does hold a value, 1, but the missing neighbour makes
  // the whole row missing.
  expect_doubles(doubles(*mx[1]), {1, 0, -1, kNaN});
  const auto imp = run([](auto& t) { t.mutable_impute_na_op()->set_type(vexopb::MEAN); });
  // The mean is taken over the row's other values, and here the only one is 1.
  EXPECT_EQ(imp[0]->f64[3], 1.0);
  const auto empty = run1({{f64({kNaN}), vexopb::FLOAT64}, {f64({kNaN}), vexopb::FLOAT64}},
                          {vexopb::FLOAT64, vexopb::FLOAT64}, [](Builder&, vexopb::Step& s) {
                            s.mutable_transform()->mutable_impute_na_op()->set_type(vexopb::MEAN);
                          });
  // With no value in the row to average, the fill is 0 and not a missing value.
  EXPECT_EQ(empty[1]->f64[0], 0.0);
}

TEST_F(Kernels, ArithmeticWithEpsAndConstants) {
  const auto a = f64({1, 1, 1, kNaN});
  const auto b = f64({0, -2, 4, 1});
  const auto div = run1({{a, vexopb::FLOAT64}, {b, vexopb::FLOAT64}}, {vexopb::FLOAT64}, [](Builder&, vexopb::Step& s) {
    auto* op = s.mutable_transform()->mutable_binary_op();
    op->set_type(vexopb::DIVIDE);
    op->set_float64_eps(0.5);
  });
  // The eps moves the divisor away from zero, in the direction of its sign: 0 becomes 0.5, -2
  // becomes -2.5 and 4 becomes 4.5. Adding 0.5 to -2 would give 1 / -1.5 instead.
  expect_doubles(doubles(*div[0]), {2, 1 / -2.5, 1 / 4.5, kNaN});
  struct Case {
    vexopb::ArithOp op;
    vexopb::ConstPos pos;
    std::vector<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The position says on which side the constant stands. For the input -2, SUBTRACT with 1 on the
  // left is 1 - (-2) = 3 and on the right -2 - 1 = -3; POW with 2 on the left is 2^-2 = 0.25 and
  // on the right (-2)^2 = 4.
  const std::vector<Case> cases = {
      {vexopb::SUBTRACT, vexopb::LEFT, {1, 3, -3, kNaN}},
      {vexopb::SUBTRACT, vexopb::RIGHT, {-1, -3, 3, kNaN}},
      // A constant's record has no eps: 1 / 0 is infinite.
      {vexopb::DIVIDE, vexopb::LEFT, {inf, 1 / -2.0, 0.25, kNaN}},
      {vexopb::POW, vexopb::LEFT, {1, 0.25, 16, kNaN}},
      {vexopb::POW, vexopb::RIGHT, {0, 4, 16, kNaN}},
  };
  for (const auto& c : cases) {
    const auto out = run1({{f64({0, -2, 4, kNaN}), vexopb::FLOAT64}}, {vexopb::FLOAT64}, [&](Builder&, vexopb::Step& s) {
      auto* op = s.mutable_transform()->mutable_const_binary_op();
      op->set_type(c.op);
      op->set_pos(c.pos);
      // The constant ends up as 2 for POW and 1 for SUBTRACT and DIVIDE.
      op->set_float64_val(c.op == vexopb::POW || c.op == vexopb::DIVIDE ? 2.0 : 1.0);
      if (c.op == vexopb::DIVIDE) op->set_float64_val(1.0);
    });
    expect_doubles(doubles(*out[0]), c.want);
  }
}

TEST_F(Kernels, ClipScaleAndMissingValueOps) {
  const auto clip = run1({{i32({-5, 3, 900, std::numeric_limits<std::int32_t>::min()}), vexopb::INT32}},
                         {vexopb::FLOAT64}, [](Builder&, vexopb::Step& s) {
                           auto* op = s.mutable_transform()->mutable_clip_op();
                           // The bounds are set in the field of the input's type, int32, although
                           // the output is float64.
                           op->set_int32_min(0);
                           op->set_int32_max(500);
                         });
  expect_doubles(doubles(*clip[0]), {0, 3, 500, kNaN});  // a missing value is no value below the bound
  const auto scale = run1({{f64({1, kNaN}), vexopb::FLOAT64}}, {vexopb::FLOAT64}, [](Builder&, vexopb::Step& s) {
    s.mutable_transform()->mutable_scale_op()->set_mean(0.5);
    s.mutable_transform()->mutable_scale_op()->set_scale(2.0);
  });
  // The mean is taken off before dividing: (1 - 0.5) / 2 = 0.25.
  expect_doubles(doubles(*scale[0]), {0.25, kNaN});
  const auto isna = run1({{str({"a", nullptr, ""}), vexopb::STR}}, {vexopb::BOOL},
                         [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_is_na_op(); });
  EXPECT_EQ(isna[0]->b, (std::vector<std::int8_t>{0, 1, 0}));  // "" is a value
  const auto fill = run1({{str({"a", nullptr, ""}), vexopb::STR}}, {vexopb::STR}, [](Builder&, vexopb::Step& s) {
    s.mutable_transform()->mutable_fill_na_op()->set_string_replacement("nan");
  });
  // The replacement is the ordinary text "nan". Only the null is filled; the empty text stays as
  // it is.
  EXPECT_EQ(fill[0]->s, (std::vector<std::string>{"a", "nan", ""}));
  const auto fill_int = run1({{i64({7, std::numeric_limits<std::int64_t>::min()}), vexopb::INT64}}, {vexopb::INT64},
                             [](Builder&, vexopb::Step& s) {
                               s.mutable_transform()->mutable_fill_na_op()->set_int64_replacement(
                                   (std::int64_t(1) << 60) + 1);
                             });
  // 2^60 + 1 has no exact double, so this holds only if the replacement stays an int64 all the
  // way.
  EXPECT_EQ(fill_int[0]->i64[1], (std::int64_t(1) << 60) + 1);
  const auto nc = run1({}, {vexopb::FLOAT32}, [](Builder&, vexopb::Step& s) {
    s.mutable_transform()->mutable_new_col_op()->set_int32_fill_value(0);
  });
  EXPECT_EQ(nc[0]->size(), 0u);  // a pipeline without inputs has no rows
}

TEST_F(Kernels, CastsWriteTextsAsTheHostDoes) {
  // The record names no target type: the cast takes it from the type of the step's output column.
  // A whole real keeps its ".0", and large and small numbers switch to the exponent form with at
  // least two digits.
  const auto num = run1({{f64({3, 0.1, 1e16, 1e-5, kNaN}), vexopb::FLOAT64}}, {vexopb::STR},
                        [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); });
  EXPECT_EQ(num[0]->s[0], "3.0");
  EXPECT_EQ(num[0]->s[1], "0.1");
  EXPECT_EQ(num[0]->s[2], "1e+16");
  EXPECT_EQ(num[0]->s[3], "1e-05");
  EXPECT_TRUE(num[0]->is_na(4));
  const auto ints = run1({{i32({3, -12}), vexopb::INT32}}, {vexopb::STR},
                         [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); });
  EXPECT_EQ(ints[0]->s, (std::vector<std::string>{"3", "-12"}));
  Column bools;
  bools.type = VType::BOOL;
  bools.b = {1, 0};
  const auto bs = run1({{std::make_shared<const Column>(bools), vexopb::BOOL}}, {vexopb::STR},
                       [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); });
  EXPECT_EQ(bs[0]->s, (std::vector<std::string>{"True", "False"}));
  const auto f32s = run1({{f32({0.1f}), vexopb::FLOAT32}}, {vexopb::STR},
                         [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); });
  // The shortest text is found for the float itself. Widened to a double first, 0.1f would be
  // written with many more digits.
  EXPECT_EQ(f32s[0]->s[0], "0.1");
  const auto trunc = run1({{f64({2.7, -2.7, kNaN, 1e300}), vexopb::FLOAT64}}, {vexopb::INT32},
                          [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); });
  // Reals are cut towards zero, so -2.7 gives -2 and not -3. NaN and 1e300, which no int32 can
  // hold, both come out missing.
  EXPECT_EQ(trunc[0]->i32[0], 2);
  EXPECT_EQ(trunc[0]->i32[1], -2);
  EXPECT_TRUE(trunc[0]->is_na(2));
  EXPECT_TRUE(trunc[0]->is_na(3));
  const auto dates = run1({{str({"2021-03-04 05:06:07", "04/03/2021", "junk"}), vexopb::STR}}, {vexopb::DATETIME64},
                          [](Builder&, vexopb::Step& s) {
                            s.mutable_transform()->mutable_as_type_op()->set_format_string("%d/%m/%Y");
                          });
  EXPECT_TRUE(dates[0]->is_na(0));  // not in the op's format
  // Day 18690 after 1970-01-01 is 4 March 2021, so the day is read before the month, as the format
  // says. Stamps are held in nanoseconds.
  EXPECT_EQ(dates[0]->i64[1], std::int64_t(18690) * 86400 * 1'000'000'000);
  EXPECT_TRUE(dates[0]->is_na(2));
  // Text that is no number stops the run with an error, whereas text that is no date in the cast
  // above only gives a missing value. A number followed by other characters counts as no number.
  EXPECT_THROW(run1({{str({"1.5x"}), vexopb::STR}}, {vexopb::FLOAT64},
                    [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); }),
               Error);
}

// Numbers meet date-times as milliseconds since 1970: a stamp casts to its
// whole milliseconds (rounded down, before 1970 too), and back; a missing
// value stays missing and a count beyond the stamps' range is missing.
TEST_F(Kernels, CastsBetweenStampsAndNumbersCountMilliseconds) {
  const std::int64_t na = std::numeric_limits<std::int64_t>::min();
  // One record serves all the casts below, since the column types alone decide the direction.
  auto cast = [](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_as_type_op(); };
  const auto ms = run1({{i64({1'500'000'999'999, -1, na}, VType::DATETIME64), vexopb::DATETIME64}},
                       {vexopb::INT64}, cast);
  // 1'500'000'999'999 ns is 1'500'000.999999 ms and rounds down. One nanosecond before 1970 gives
  // -1; cutting towards zero would give 0.
  EXPECT_EQ(ms[0]->i64[0], 1'500'000);
  EXPECT_EQ(ms[0]->i64[1], -1);
  EXPECT_TRUE(ms[0]->is_na(2));
  const auto real =
      run1({{i64({2'500'000}, VType::DATETIME64), vexopb::DATETIME64}}, {vexopb::FLOAT64}, cast);
  // 2.5 ms gives 2.0: the stamp is rounded down to whole milliseconds even when the target could
  // hold the fraction.
  EXPECT_EQ(real[0]->f64[0], 2.0);
  const auto stamps = run1({{i64({1'514'764'800'000, -1, na, std::int64_t{1} << 62}), vexopb::INT64}},
                           {vexopb::DATETIME64}, cast);
  // A millisecond is 1'000'000 ns, so 2^62 ms does not fit in an int64 of nanoseconds and comes
  // out missing below.
  EXPECT_EQ(stamps[0]->i64[0], 1'514'764'800'000'000'000);
  EXPECT_EQ(stamps[0]->i64[1], -1'000'000);
  EXPECT_TRUE(stamps[0]->is_na(2));
  EXPECT_TRUE(stamps[0]->is_na(3));
  const auto from_real = run1({{f64({1.5, kNaN}), vexopb::FLOAT64}}, {vexopb::DATETIME64}, cast);
  // In this direction the fraction is kept: 1.5 ms is 1'500'000 ns.
  EXPECT_EQ(from_real[0]->i64[0], 1'500'000);
  EXPECT_TRUE(from_real[0]->is_na(1));
}

TEST_F(Kernels, DatePartsNumberAsTheDateFeatures) {
  // 2021-01-03 is a Sunday of ISO week 53 of 2020; 2020-12-31 23:59:58.
  const std::int64_t ns = 1'000'000'000;
  // Day 18630 at midnight is the first stamp. The second is day 18627 plus 86398 seconds, two
  // seconds before the day ends. The third is the missing value.
  const std::vector<std::int64_t> stamps = {std::int64_t(18630) * 86400 * ns,
                                            (std::int64_t(18627) * 86400 + 86398) * ns,
                                            std::numeric_limits<std::int64_t>::min()};
  struct Case {
    vexopb::DatepartType fn;
    std::int64_t a, b;
  };
  // `a` and `b` are the wanted parts of the first and second stamp. Weekdays count from Monday as
  // 0, so Sunday is 6 and Thursday 3; quarters, months and days count from 1. 2020 is a leap year,
  // hence day 366. Both dates fall in week 53, though their years differ.
  const std::vector<Case> cases = {{vexopb::YEAR, 2021, 2020},   {vexopb::QUARTER, 1, 4}, {vexopb::MONTH, 1, 12},
                                   {vexopb::WEEK, 53, 53},       {vexopb::WEEKDAY, 6, 3}, {vexopb::DAY, 3, 31},
                                   {vexopb::DAYOFYEAR, 3, 366}, {vexopb::HOUR, 0, 23},   {vexopb::MINUTE, 0, 59},
                                   {vexopb::SECOND, 0, 58}};
  for (const auto& c : cases) {
    const auto out = run1({{i64(stamps, VType::DATETIME64), vexopb::DATETIME64}}, {vexopb::INT32},
                          [&](Builder&, vexopb::Step& s) { s.mutable_transform()->mutable_datepart_op()->set_type(c.fn); });
    EXPECT_EQ(out[0]->i32[0], c.a) << c.fn;
    EXPECT_EQ(out[0]->i32[1], c.b) << c.fn;
    EXPECT_TRUE(out[0]->is_na(2));
  }
}

}  // namespace
}  // namespace vexo_runtime::testing
