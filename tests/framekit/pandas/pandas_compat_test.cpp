/*
 * Checks the functions that reproduce pandas conversions on a Column: parsing text to numbers,
 * printing values as text, factorizing, cutting into quantile bins and naming dtypes. Each test
 * carries its expected results as literals, and the tests share only small helpers that build text
 * columns and read them back. NaN stands for a missing real in inputs and expectations alike; as
 * it never equals itself, missing results are tested with is_na or isnan instead of equality.
 */
#include "framekit/pandas/pandas_compat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framekit/base/errors.h"

namespace pandas_compat_test {

using namespace framekit;
namespace pd = framekit::pandas;

namespace {
using OptStr = std::optional<std::string>;
const double kCompatNaN = std::numeric_limits<double>::quiet_NaN();

Column strs(std::vector<OptStr> v) { return Column::from_strings(v); }

// Copies each cell without asking whether it is missing, so it suits columns free of missing
// values, such as the uniques of factorize.
std::vector<std::string> texts(const Column& c) {
    std::vector<std::string> out;
    for (size_t i = 0; i < c.nrows(); ++i) out.emplace_back(c.str(i));
    return out;
}
}  // namespace

// Expected results are those of pandas 1.5 on the same values.
TEST(PandasCompat, ToNumericParsesAsPandas) {
    struct Case {
        std::vector<OptStr> in;
        SType stype;
        std::vector<double> out;  // NaN for missing
    };
    // Whole numbers alone give int64; one decimal, infinite or missing cell turns the whole column
    // into float64. Empty text counts as missing and raises no error.
    const std::vector<Case> cases{
        {{"1", "+5", "-3"}, SType::int64, {1, 5, -3}},
        {{" 1.5 ", "1e3", ".5", "5."}, SType::float64, {1.5, 1000, 0.5, 5}},
        {{"inf", "-inf", "Infinity"}, SType::float64, {INFINITY, -INFINITY, INFINITY}},
        {{"1", std::nullopt}, SType::float64, {1, kCompatNaN}},
        {{"", "2"}, SType::float64, {kCompatNaN, 2}},
    };
    for (const auto& c : cases) {
        Column r = pd::to_numeric(strs(c.in));
        ASSERT_EQ(r.stype(), c.stype);
        // The cast lets int64 and float64 results be compared with one list of doubles; the
        // storage type itself has already been checked.
        Column d = r.cast(SType::float64);
        for (size_t i = 0; i < c.out.size(); ++i) {
            if (std::isnan(c.out[i]))
                EXPECT_TRUE(d.is_na(i));
            else
                EXPECT_EQ(d.values<double>()[i], c.out[i]) << i;
        }
    }
}

TEST(PandasCompat, ToNumericRaisesOrCoercesUnparsableText) {
    // The text "nan" is refused although "inf" parses, and a single blank is refused although
    // empty text is missing.
    for (const char* bad : {"x", " ", "nan", "NaN", "1,5", "True", "1_000", "0x10"}) {
        // The third cell cannot be parsed either, so the message must name the first failure,
        // counting positions from 0.
        Column c = strs({"1", bad, "zz"});
        try {
            pd::to_numeric(c);
            ADD_FAILURE() << bad << " parsed";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to parse string \"" + std::string(bad) + "\" at position 1");
        }
        // Coercing turns both bad cells into missing ones and keeps the 1, and the missing cells
        // make the result float64.
        Column r = pd::to_numeric(c, pd::Errors::coerce);
        EXPECT_EQ(r.stype(), SType::float64);
        EXPECT_EQ(r.values<double>()[0], 1.0);
        EXPECT_TRUE(r.is_na(1));
        EXPECT_TRUE(r.is_na(2));
    }
    // A column that is already numeric keeps its type: int32 is not widened to int64.
    Column ints = Column::from_vector(std::vector<int32_t>{1, 2});
    EXPECT_TRUE(pd::to_numeric(ints).equals(ints));
}

TEST(PandasCompat, AstypeStrPrintsAsPython) {
    const int32_t na32 = na_value<int32_t>();
    struct Case {
        const char* label;
        Column in;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases{
        {"float64",
         Column::from_vector(std::vector<double>{1.0, kCompatNaN, 1e-5, 1e16, 0.1}),
         {"1.0", "nan", "1e-05", "1e+16", "0.1"}},
        {"float32", Column::from_vector(std::vector<float>{0.1f, std::nanf("")}), {"0.1", "nan"}},
        {"int", Column::from_vector(std::vector<int32_t>{1, -2}), {"1", "-2"}},
        // pandas holds an int column with missing values as float64.
        {"int with NA", Column::from_vector(std::vector<int32_t>{1, na32}), {"1.0", "nan"}},
        {"bool",
         Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, 0, na_value<int8_t>()}),
         {"True", "False", "None"}},
        {"str", strs({"a", std::nullopt, ""}), {"a", "None", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Column r = pd::astype_str(c.in);
        EXPECT_TRUE(is_string(r.stype()));
        // Missing cells turn into words, "nan" for numbers and "None" for booleans and text, so no
        // cell of the result is missing.
        EXPECT_EQ(r.count_na(), 0u);
        EXPECT_EQ(texts(r), c.out);
    }
}

TEST(PandasCompat, FactorizeInOrderOfAppearanceOrSorted) {
    pd::Factorized f = pd::factorize(strs({"b", std::nullopt, "a", "b", ""}));
    // A code is a position in uniques. A missing cell gets -1 and no entry, while empty text is a
    // value like others, here 2 because it appears last.
    EXPECT_EQ(f.codes, (std::vector<int64_t>{0, -1, 1, 0, 2}));
    EXPECT_EQ(texts(f.uniques), (std::vector<std::string>{"b", "a", ""}));

    pd::Factorized s = pd::factorize(strs({"b", std::nullopt, "a", "b", ""}), true);
    // Sorting renumbers the codes along with the uniques: empty text moves from 2 to 0 and "b"
    // from 0 to 2.
    EXPECT_EQ(s.codes, (std::vector<int64_t>{2, -1, 1, 2, 0}));
    EXPECT_EQ(texts(s.uniques), (std::vector<std::string>{"", "a", "b"}));

    // pandas.factorize([3.0, nan, 1.0, -0.0, 0.0, 3.0], sort=True)
    pd::Factorized d =
        pd::factorize(Column::from_vector(std::vector<double>{3.0, kCompatNaN, 1.0, -0.0, 0.0, 3.0}), true);
    // Both zeros share code 0, so the uniques are 0, 1 and 3.
    EXPECT_EQ(d.codes, (std::vector<int64_t>{2, -1, 1, 0, 0, 2}));
    ASSERT_EQ(d.uniques.nrows(), 3u);
    EXPECT_EQ(d.uniques.stype(), SType::float64);
    EXPECT_EQ(d.uniques.values<double>()[2], 3.0);

    pd::Factorized e = pd::factorize(Column::make_na(SType::int32, 2));
    EXPECT_EQ(e.codes, (std::vector<int64_t>{-1, -1}));
    EXPECT_EQ(e.uniques.nrows(), 0u);
}

TEST(PandasCompat, QcutEdgesAndCodes) {
    // pandas.qcut(range(1, 11), 4, labels=False, retbins=True)
    std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    pd::QCut q = pd::qcut(v, 4);
    // Edges are interpolated between the sorted values. The first inner edge lies at position 9 *
    // 1/4 = 2.25, a quarter of the way from 3 to 4, which gives 3.25.
    EXPECT_EQ(q.bins, (std::vector<double>{1, 3.25, 5.5, 7.75, 10}));
    EXPECT_EQ(q.codes, (std::vector<int64_t>{0, 0, 0, 1, 1, 2, 2, 3, 3, 3}));

    // Missing values get -1 and are left out of the quantiles.
    pd::QCut n = pd::qcut(std::vector<double>{kCompatNaN, 0.5, 0.25, 7.0}, 3);
    EXPECT_EQ(n.codes, (std::vector<int64_t>{-1, 1, 0, 2}));
    // The three remaining values sort to 0.25, 0.5, 7. Position 2 * 1/3 lies two thirds of the way
    // from 0.25 to 0.5, about 0.4167, so 0.5 falls in bin 1.
    EXPECT_DOUBLE_EQ(n.bins[1], 0.41666666666666669);

    // The quartile edges are 1, 1, 1, 1, 2, and the repeated ones would bound empty bins.
    std::vector<double> dup{1, 1, 1, 1, 2};
    try {
        pd::qcut(dup, 4);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("Bin edges must be unique"), std::string::npos);
    }
    // Dropping duplicates leaves the edges 1 and 2, a single bin. Its lowest edge is included, so
    // the four ones get code 0 as well.
    pd::QCut dropped = pd::qcut(dup, 4, true);
    EXPECT_EQ(dropped.bins, (std::vector<double>{1, 2}));
    EXPECT_EQ(dropped.codes, (std::vector<int64_t>(5, 0)));
    // q = 1 keeps both edges even when they are equal.
    EXPECT_EQ(pd::qcut_edges(std::vector<double>{3, 3}, 1), (std::vector<double>{3, 3}));
    // With no value left after dropping the missing one there is nothing to interpolate, and the
    // edge is NaN.
    EXPECT_TRUE(std::isnan(pd::qcut_edges(std::vector<double>{kCompatNaN}, 2, true)[0]));
    EXPECT_EQ(pd::qcut(Column::from_vector(std::vector<int32_t>{1, 2, 3, 4}), 2).codes, (std::vector<int64_t>{0, 0, 1, 1}));

    // Edges interpolated from the upper neighbour from a fraction of 0.5 on,
    // to the last bit (tests/tools/framekit/make_qcut_fixtures.py).
    struct Case {
        std::vector<double> values;
        int q;
        std::vector<double> bins;
        std::vector<int64_t> codes;
    } cases[] = {
        {{3.1, 8.5}, 6, {3.1, 4.0, 4.9, 5.8, 6.699999999999999, 7.6, 8.5}, {0, 5}},
        {{3.1, 8.5, 6.7}, 6, {3.1, 4.3, 5.5, 6.7, 7.3, 7.8999999999999995, 8.5}, {0, 5, 2}},
    };
    for (const auto& c : cases) {
        pd::QCut r = pd::qcut(c.values, c.q);
        // Compared exactly, since a rounding difference in the last bit is what these cases
        // detect. Bins include their upper edge: in the second case 6.7 equals the edge between
        // bins 2 and 3 and gets code 2.
        EXPECT_EQ(r.bins, c.bins) << c.values.size() << " values";
        EXPECT_EQ(r.codes, c.codes) << c.values.size() << " values";
    }
}

TEST(PandasCompat, DtypeNamesAfterConversion) {
    EXPECT_EQ(pd::dtype_name(strs({"a"})), "object");
    EXPECT_EQ(pd::dtype_name(Column::from_vector(std::vector<int64_t>{1})), "int64");
    // In pandas an integer column with missing values is held as float64, so the name differs from
    // the storage type.
    EXPECT_EQ(pd::dtype_name(Column::from_vector(std::vector<int32_t>{na_value<int32_t>()})), "float64");
    EXPECT_EQ(pd::dtype_name(Column::from_vector(std::vector<float>{1.0f})), "float32");
    EXPECT_EQ(pd::dtype_name(Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1})), "bool");
}

}  // namespace pandas_compat_test
