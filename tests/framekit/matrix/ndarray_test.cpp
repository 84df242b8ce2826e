/*
 * Checks the array type and its free functions against NumPy's results, written here as literal
 * figures, and then the conversions between arrays and frames. Most results are read back through
 * to_doubles, which hides the element type, so the dtype is checked separately where it matters.
 * Rounding and sums are compared exactly, since the last bit is part of what is promised. The
 * tests share only two constants and a helper that builds float64 vectors, and can run in any
 * order.
 */
#include "framekit/matrix/ndarray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framekit/base/errors.h"
#include "framekit/frame/frame.h"

namespace ndarray_test {

using namespace framekit;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

NdArray vec(std::vector<double> v) { return NdArray::from_vector(v); }
}  // namespace

TEST(NdArray, ShapesDtypesAndReshape) {
    NdArray flat = NdArray::from_vector(std::vector<int32_t>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(flat.ndim(), 1u);
    EXPECT_EQ(flat.shape_str(), "(6,)");
    EXPECT_EQ(flat.dtype_name(), "int32");
    // -1 stands for the length that fits the rest: 6 elements over 1 column give 6 rows.
    NdArray col = flat.reshape({-1, 1});
    EXPECT_EQ(col.shape(), (Shape{6, 1}));
    EXPECT_EQ(col.shape_str(), "(6, 1)");
    EXPECT_NE(col.shape(), flat.shape());  // a column vector is not a flat vector
    NdArray m = flat.reshape({2, 3});
    // Storage is row by row, so (1, 0) in a 2 by 3 matrix is element 1 * 3 + 0 = 3, the value 4.
    EXPECT_EQ(m.at<int32_t>(1, 0), 4);
    // Unlike at<T>, get needs no element type and hands back a double.
    EXPECT_EQ(m.get(0, 2), 3.0);
    EXPECT_EQ(m.ravel().shape(), (Shape{6}));
    // Column 1 takes elements 1 and 4 of the flat data, 2 and 5.
    EXPECT_EQ(m.column(1).to_doubles(), (std::vector<double>{2, 5}));
    // The buffer must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.values<int32_t>().data()) % 64, 0u);

    try {
        flat.reshape({4});
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "cannot reshape array of size 6 into shape (4,)");
    }
    // With two open lengths the shape is ambiguous.
    EXPECT_THROW(flat.reshape({-1, -1}), ValueError);
    // at<T> does not convert: T has to be the stored type, here int32.
    EXPECT_THROW(flat.at<double>(0), TypeError);
    EXPECT_THROW(m.at<int32_t>(2, 0), IndexError);

    struct Name {
        DType d;
        const char* name;
    };
    // Each name is checked in both directions. Strings go by "object", as in NumPy.
    for (auto [d, name] : {Name{DType::bool_, "bool"}, Name{DType::int8, "int8"}, Name{DType::int64, "int64"},
                           Name{DType::float32, "float32"}, Name{DType::float64, "float64"}, Name{DType::str, "object"}}) {
        EXPECT_EQ(dtype_name(d), name);
        EXPECT_EQ(dtype_from_name(name), d);
    }
    // "str" is accepted as a second spelling, though dtype_name answers "object" for it.
    EXPECT_EQ(dtype_from_name("str"), DType::str);
}

// Copies behave as independent values: a write through one must not show in the other, for numbers
// and for strings.
TEST(NdArray, WritesCopyOnlyTheWriter) {
    NdArray a = vec({1, 2, 3});
    NdArray b = a;
    b.set<double>(0, 9.0);
    EXPECT_EQ(a.at<double>(0), 1.0);
    EXPECT_EQ(b.at<double>(0), 9.0);

    // A missing string and an empty one are different values and must stay so.
    NdArray s = NdArray::from_strings({"a", std::nullopt, ""});
    NdArray t = s;
    t.set_str(1, "b");
    EXPECT_FALSE(s.str_at(1).has_value());
    EXPECT_EQ(*t.str_at(1), "b");
    EXPECT_EQ(*s.str_at(2), "");
    EXPECT_EQ(s.dtype_name(), "object");
}

TEST(NdArray, AsTypeFollowsNumPyAndRefusesNaNToInt) {
    NdArray a = vec({1.7, -1.7, 0.0});
    // Conversion to an integer cuts towards zero, so -1.7 becomes -1 and not -2.
    EXPECT_EQ(a.astype(DType::int32).to_doubles(), (std::vector<double>{1, -1, 0}));
    // Any nonzero value is true, negative ones included; true reads back as 1.
    EXPECT_EQ(a.astype(DType::bool_).to_doubles(), (std::vector<double>{1, 1, 0}));
    // A whole double keeps its ".0" as text, while an int64 is written without one.
    NdArray s = NdArray::from_vector(std::vector<double>{1.0, 0.5}).astype(DType::str);
    EXPECT_EQ(*s.str_at(0), "1.0");
    EXPECT_EQ(*s.str_at(1), "0.5");
    EXPECT_EQ(*NdArray::from_vector(std::vector<int64_t>{7}).astype(DType::str).str_at(0), "7");
    EXPECT_THROW(vec({kNaN}).astype(DType::int64), ValueError);
}

TEST(NdArray, IsCloseAsNumPy) {
    // Close means |a - b| <= atol + rtol * |b|, with defaults rtol 1e-5 and atol 1e-8. The first
    // pair differs by 1e5 and may differ by about 100001; the second differs by 9e-9, which atol
    // alone allows. Infinities match only with the same sign, and NaN matches nothing.
    NdArray r = isclose(vec({1e10, 1e-8, kNaN, kInf, kInf, 1.0}), vec({1.00001e10, 1e-9, kNaN, kInf, -kInf, 1.0 + 1e-6}));
    EXPECT_EQ(r.dtype(), DType::bool_);
    EXPECT_EQ(r.to_doubles(), (std::vector<double>{1, 1, 0, 1, 0, 1}));
    // The last argument makes two NaNs count as equal.
    EXPECT_TRUE(isclose(vec({kNaN}), vec({kNaN}), 1e-5, 1e-8, true).at<bool>(0));
    EXPECT_TRUE(allclose(vec({1, 2, 3}), vec({1, 2, 3.00000001})));
    // The difference of 0.1 is far above the roughly 3.1e-5 allowed at 3.1.
    EXPECT_FALSE(allclose(vec({1, 2, 3}), vec({1, 2, 3.1})));
    EXPECT_EQ(isclose(vec({1, 2}), vec({2})).to_doubles(), (std::vector<double>{0, 1}));  // one side broadcast
    EXPECT_THROW(isclose(vec({1, 2}), vec({1, 2, 3})), ValueError);
}

TEST(NdArray, NanToNum) {
    // The limits must be those of float: the largest double would not fit the element type.
    NdArray f = NdArray::from_vector(std::vector<float>{std::nanf(""), INFINITY, -INFINITY, 2.0f});
    NdArray r = nan_to_num(f);
    EXPECT_EQ(r.at<float>(0), 0.0f);
    EXPECT_EQ(r.at<float>(1), std::numeric_limits<float>::max());
    EXPECT_EQ(r.at<float>(2), std::numeric_limits<float>::lowest());
    EXPECT_EQ(r.at<float>(3), 2.0f);
    EXPECT_TRUE(std::isnan(f.at<float>(0)));  // the input is untouched
    // The extra arguments replace NaN and positive infinity, in that order.
    EXPECT_EQ(nan_to_num(vec({kNaN, kInf}), -1.0, 5.0).to_doubles(), (std::vector<double>{-1, 5}));
}

TEST(NdArray, ArgmaxTakesTheFirstMaximumAndNaNAsMaximum) {
    EXPECT_EQ(argmax(vec({1, 3, 3, 2})), 1u);
    // The first NaN wins even though a 3 follows it.
    EXPECT_EQ(argmax(vec({1, kNaN, 3, kNaN})), 1u);
    EXPECT_EQ(argmax(NdArray::from_vector(std::vector<bool>{false, true, true})), 1u);
    // The rows are {1, 5}, {7, 2} and {7, NaN}. Axis 0 gives one row index per column: the first 7
    // at row 1, the NaN at row 2. Axis 1 gives one column index per row: 1, 0, 1.
    NdArray m = NdArray::from_vector(std::vector<double>{1, 5, 7, 2, 7, kNaN}, 3, 2);
    EXPECT_EQ(argmax(m, 0).to_doubles(), (std::vector<double>{1, 2}));
    EXPECT_EQ(argmax(m, 1).to_doubles(), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(argmax(m, 1).dtype(), DType::int64);
    EXPECT_THROW(argmax(vec({})), ValueError);
}

TEST(NdArray, RoundHalfToEvenAsNumPyAround) {
    // Figures from numpy.around.
    struct Case {
        std::vector<double> in;
        int decimals;
        std::vector<double> out;
    };
    // Ties go to the even digit after scaling: 1.25 at one decimal is 12.5, which goes to 12 and
    // so 1.2; at -2, 1250 is 12.5 and gives 1200, while 1350 is 13.5 and gives 1400.
    const std::vector<Case> cases{
        {{0.5, 1.5, 2.5, -0.5, -2.5}, 0, {0.0, 2.0, 2.0, -0.0, -2.0}},
        {{1.25, 2.675, 0.125}, 1, {1.2, 2.7, 0.1}},
        {{0.125, 1234.5678}, 2, {0.12, 1234.57}},
        {{1234.5678, 1250.0, 1350.0}, -2, {1200.0, 1200.0, 1400.0}},
        {{kNaN, kInf}, 3, {kNaN, kInf}},
    };
    for (const auto& c : cases) {
        auto got = round(vec(c.in), c.decimals).to_doubles();
        for (size_t i = 0; i < got.size(); ++i) {
            // NaN never equals itself, so it needs a check of its own.
            if (std::isnan(c.out[i]))
                EXPECT_TRUE(std::isnan(got[i]));
            else
                EXPECT_EQ(got[i], c.out[i]) << c.in[i] << " at " << c.decimals;
        }
    }
    NdArray ints = NdArray::from_vector(std::vector<int32_t>{15, 25, -25, 7});
    // In tens these are 1.5, 2.5, -2.5 and 0.7, which round to 2, 2, -2 and 1. The result stays
    // int32.
    EXPECT_EQ(round(ints, -1).to_doubles(), (std::vector<double>{20, 20, -20, 10}));
    EXPECT_EQ(round(ints, -1).dtype(), DType::int32);
    // Integers have no decimals to drop, so a positive count leaves them as they are.
    EXPECT_EQ(round(ints, 2).to_doubles(), ints.to_doubles());
    EXPECT_EQ(round(NdArray::from_vector(std::vector<float>{0.125f}), 2).at<float>(0), 0.12f);
}

TEST(NdArray, LinearPercentile) {
    // numpy.percentile([1, 2, 3, 4], [0, 10, 33, 50, 100]).
    auto p = percentile(NdArray::from_vector(std::vector<int64_t>{4, 1, 3, 2}), {0, 10, 33, 50, 100});
    // The input is unsorted, so percentile has to order it first. For q = 10 the index is 0.1 * 3
    // = 0.3, which lies between 1 and 2 and gives 1.3; for q = 33 it is 0.99, giving 1.99.
    std::vector<double> want{1.0, 1.3, 1.99, 2.5, 4.0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(p[i], want[i]);
    EXPECT_EQ(percentile(vec({5}), 37.0), 5.0);
    // One NaN makes the whole result NaN, whatever its place in the input.
    EXPECT_TRUE(std::isnan(percentile(vec({1, kNaN, 3}), 50)));
    EXPECT_THROW(percentile(vec({1, 2}), 101), ValueError);
    EXPECT_THROW(percentile(vec({}), 50), ValueError);
    // The index is (q / 100) * (n - 1), as NumPy forms it; (n - 1) * q / 100
    // rounds otherwise and lands on the other side of a whole index.
    // numpy.percentile(values, q) of NumPy 1.24:
    const struct {
        std::vector<double> values;
        double q;
        double want;
    } exact[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100.0 * 7 / 9, 6.999999999999999},
        {{0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, 100.0 * 7 / 9, 1.9999999999999991},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 100.0 * 3 / 7, 9.0},
    };
    // Compared exactly, since the cases differ only in the last digits. In the first two the index
    // falls just short of 7, so the result stays just below the element there. sorted_percentile
    // relies on input already in order, and these values are.
    for (const auto& c : exact) {
        EXPECT_EQ(sorted_percentile(c.values, c.q), c.want) << c.q;
        EXPECT_EQ(percentile(vec(c.values), c.q), c.want) << c.q;
    }
}

TEST(NdArray, SumAndMeanMatchNumPyBitForBit) {
    // Golden figures from NumPy, whose pairwise summation differs from a
    // plain left-to-right loop.
    NdArray tenths = NdArray::full(DType::float64, {1000}, 0.1);
    // Hexadecimal floats fix every bit: this is one unit in the last place above 100.
    EXPECT_EQ(sum(tenths), 0x1.9000000000001p+6);
    EXPECT_EQ(mean(tenths), 0x1.999999999999bp-4);
    NdArray f32 = NdArray::full(DType::float32, {1001}, 0.1);
    // A float32 array is summed in float32, so the rounding differs from a sum in double.
    EXPECT_EQ(sum(f32), 0x1.90666ap+6);
    EXPECT_EQ(mean(f32), 0x1.99999ep-4);
    NdArray m = NdArray::full(DType::float64, {300, 200}, 0.1);
    // The 300 tenths of a column end 44 units in the last place above 30, while the 200 of a row
    // give exactly 20. NumPy sums pairwise only along the contiguous axis, so the two directions
    // round differently.
    EXPECT_EQ(sum(m, 0).at<double>(0), 0x1.e00000000002cp+4);
    EXPECT_EQ(sum(m, 1).at<double>(0), 0x1.4p+4);
    EXPECT_EQ(sum(m, 0).size(), 200u);
    EXPECT_EQ(sum(m), 0x1.7700000000001p+12);
    std::vector<int32_t> ints(20001);
    // 20001 values hold 2857 full cycles of 0 to 6, each adding up to 21, plus a 0 and a 1: 59998
    // in all, a mean just under 3.
    for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int32_t>(i % 7);
    EXPECT_EQ(mean(NdArray::from_vector(ints)), 0x1.7ff7cef3ee21dp+1);

    NdArray im = NdArray::from_vector(std::vector<int8_t>{100, 100, 100, 100}, 2, 2);
    // 100 + 100 does not fit in int8, so integer sums are widened to int64.
    EXPECT_EQ(sum(im, 0).dtype(), DType::int64);
    EXPECT_EQ(sum(im, 0).to_doubles(), (std::vector<double>{200, 200}));
    // int64 sums wrap around as NumPy's do, without signed overflow.
    NdArray wide = NdArray::from_vector(std::vector<int64_t>{INT64_MAX, 1, 2, -2}, 2, 2);
    // Down the first column, INT64_MAX + 2 wraps to INT64_MIN + 1; along the first row, INT64_MAX
    // + 1 wraps to INT64_MIN.
    EXPECT_EQ(sum(wide, 0).values<int64_t>()[0], INT64_MIN + 1);
    EXPECT_EQ(sum(wide, 1).values<int64_t>()[0], INT64_MIN);
    EXPECT_EQ(sum(wide, 1).values<int64_t>()[1], 0);
    EXPECT_EQ(sum(wide), static_cast<double>(INT64_MIN));
    // The mean of integers is float64, but that of float32 stays float32.
    EXPECT_EQ(mean(im, 1).dtype(), DType::float64);
    EXPECT_EQ(mean(NdArray::full(DType::float32, {2, 2}, 1.0), 1).dtype(), DType::float32);
    EXPECT_TRUE(std::isnan(sum(vec({1, kNaN}))));
    // A matrix has only axes 0 and 1.
    EXPECT_THROW(sum(m, 2), ValueError);
}

TEST(NdArray, FromFrameGivesARowMajorMatrix) {
    Frame f({{"a", Column::from_vector(std::vector<int32_t>{1, na_value<int32_t>(), 3})},
             {"b", Column::from_vector(std::vector<double>{0.5, 1.5, 2.5})}});
    NdArray m = NdArray::from_frame(f, DType::float32);
    EXPECT_EQ(m.shape(), (Shape{3, 2}));
    EXPECT_EQ(m.dtype(), DType::float32);
    EXPECT_EQ(m.at<float>(0, 1), 0.5f);
    // The missing integer has to become NaN; copied as it is, its marker would look like an
    // ordinary number.
    EXPECT_TRUE(std::isnan(m.at<float>(1, 0)));
    EXPECT_EQ(NdArray::from_frame(f).at<double>(2, 0), 3.0);
    // An int32 matrix has no NaN to stand for the missing value, and the request is refused as a
    // type error.
    EXPECT_THROW(NdArray::from_frame(f, DType::int32), TypeError);
}

TEST(NdArray, ToFrameAndBackFromColumns) {
    NdArray m = NdArray::from_vector(std::vector<double>{1, 2, 3, std::nan(""), 5, 6}, 3, 2);
    Frame f = to_frame(m);
    // Default names count from 1, not 0.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"C1", "C2"}));
    EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::float64, SType::float64}));
    EXPECT_EQ(f.column("C1").values<double>()[2], 5.0);
    // NaN in the array becomes a missing value in the frame, as nullopt does for strings below.
    EXPECT_TRUE(f.column("C2").is_na(1));
    Frame named = to_frame(NdArray::from_strings({"a", std::nullopt}), {"s"});
    EXPECT_EQ(named.column("s").str(0), "a");
    EXPECT_TRUE(named.column("s").is_na(1));
    // Given names must match the number of columns, here two.
    EXPECT_THROW(to_frame(m, {"only_one"}), ValueError);

    struct Case {
        Column column;
        DType dtype;
    };
    // The dtype depends on the values as well as the column type: int32 stays int32 when complete,
    // but one missing value turns it into float64, which can hold NaN.
    const std::vector<Case> cases{
        {Column::from_vector(std::vector<int32_t>{1, 2}), DType::int32},
        {Column::from_vector(std::vector<int32_t>{1, na_value<int32_t>()}), DType::float64},
        {Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, 0}), DType::bool_},
        {Column::from_vector(std::vector<float>{1.5f}), DType::float32},
        {Column::from_strings(std::vector<std::string>{"x"}), DType::str},
    };
    for (const auto& c : cases) EXPECT_EQ(column_to_ndarray(c.column).dtype(), c.dtype);
    NdArray with_na = column_to_ndarray(Column::from_vector(std::vector<int32_t>{7, na_value<int32_t>()}));
    EXPECT_EQ(with_na.at<double>(0), 7.0);
    EXPECT_TRUE(std::isnan(with_na.at<double>(1)));
    EXPECT_TRUE(column_to_ndarray(Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, 0})).at<bool>(0));
}

}  // namespace ndarray_test
