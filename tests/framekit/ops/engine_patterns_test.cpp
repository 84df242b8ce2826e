// The ways the engine combines frame operations, each as one table: what its
// callers rely on when they chain the library's calls.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <limits>
#include <variant>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "framekit/ops/expr.h"

namespace framekit {
namespace {

namespace fs = std::filesystem;
using S = Scalar;
using V = std::vector<Scalar>;
using Rows = std::vector<std::vector<Scalar>>;

// Missing-value markers are typed by reading them as one CSV line without a
// header and without NA strings; the frame is then cleaned in two passes:
// the typed markers, then the marker texts.
TEST(EnginePatterns, MarkersTypedByTheReaderThenReplacedInTwoPasses) {
    std::vector<std::string> markers{
        "",   "?", "None", "nan", "NA", "N/A", "unknown", "inf", "-inf", "-1", "1.7976931348623157e+308",
        "a,b"};
    std::string line;
    for (size_t i = 0; i < markers.size(); ++i) line += (i ? "," : "") + markers[i];
    CsvOptions o;
    o.na_strings = {};
    o.header = false;
    auto rows = read_csv_text(line, o).to_tuples();
    ASSERT_EQ(rows.size(), 1u);
    const auto& typed = rows[0];
    ASSERT_EQ(typed.size(), markers.size() + 1);  // "a,b" gives two values
    EXPECT_TRUE(typed[0].is_na());
    EXPECT_EQ(typed[1], S("?"));
    EXPECT_EQ(typed[4], S("NA"));  // no NA strings: the text itself
    EXPECT_EQ(typed[7], S(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(typed[9], S(-1));
    EXPECT_EQ(typed[10], S(1.7976931348623157e+308));
    EXPECT_EQ(typed[11], S("a"));

    Frame f{{"x", Column::from_scalars({1.5, -1.0, std::numeric_limits<double>::infinity(), 2.0})},
            {"i", Column::from_scalars({-1, 4, 5, -1})},
            {"s", Column::from_strings({"?", "a,b", "NA!", "-1"})},
            {"b", Column::from_scalars({true, false, true, S()})}};
    std::vector<Scalar> marker_texts(markers.begin(), markers.end());
    Frame table = f;
    table.replace(typed, std::vector<Scalar>{S()});
    table.replace(marker_texts, std::vector<Scalar>{S()});
    EXPECT_EQ(
        table.to_tuples(),
        (Rows{{1.5, S(), S(), true}, {S(), 4, S(), false}, {S(), 5, "NA!", true}, {2.0, S(), S(), S()}}));
    EXPECT_EQ(table.stypes(), f.stypes());
    EXPECT_EQ(f.column("s").get(0), S("?"));  // the source is not changed
    // A marker holding a line break gives more than one row.
    EXPECT_NE(read_csv_text("a\nb", o).nrows(), 1u);
}

TEST(EnginePatterns, ColumnAssignmentByNameOrPosition) {
    Frame f{{"a", Column::from_scalars({1, 2})}, {"b", Column::from_scalars({3, 4})}};
    Frame same = f;
    struct Case {
        std::variant<std::string, int64_t> where;
        std::vector<std::string> names;
        V last;
    } cases[] = {
        {std::string("c"), {"a", "b", "c"}, {"x", "y"}},  // a new name is appended
        {std::string("a"), {"a", "b"}, {3, 4}},           // an existing one replaced in place
        {int64_t{-1}, {"a", "b"}, {"x", "y"}},            // -1 is the last column
    };
    for (const auto& c : cases) {
        Frame g = f;
        Column v = std::holds_alternative<int64_t>(c.where) || std::get<std::string>(c.where) == "c"
                       ? Column::from_strings({"x", "y"})
                       : Column::from_scalars({5, 6});
        if (auto* i = std::get_if<int64_t>(&c.where))
            g.set_column(*i, v);
        else
            g.set_column(std::get<std::string>(c.where), v);
        EXPECT_EQ(g.names(), c.names);
        EXPECT_EQ(g.column(-1).to_scalars(), c.last);
    }
    EXPECT_THROW(f.set_column(int64_t{2}, Column::from_scalars({1, 2})), IndexError);
    EXPECT_THROW(f.set_column("a", Column::from_scalars({1, 2, 3})), ValueError);
    EXPECT_TRUE(f.equals(same));
}

TEST(EnginePatterns, SelectionsTheCallersMake) {
    Frame f{{"a", Column::from_scalars({3, S(), 1})},
            {"b", Column::from_strings({"x", "y", "z"})},
            {"c", Column::from_scalars({0.5, 1.5, S()})}};
    // The first row of a list of columns, in the listed order.
    EXPECT_EQ(f.select({"c", "a"}).rows(Slice{0, 1}).to_tuples(), (Rows{{0.5, 3}}));
    // The rows whose positions an integer array lists.
    std::vector<int64_t> pos{2, 0, 2};
    EXPECT_EQ(f.rows(pos).column("b").to_scalars(), (V{"z", "x", "z"}));
    // Columns by position, -1 the last.
    std::vector<int64_t> cols{-1, 0};
    EXPECT_EQ(f.select(cols).names(), (std::vector<std::string>{"c", "a"}));
    // Scalars of one-column frames; NA when there is no value.
    EXPECT_EQ(f.select_one("a").min1(), S(1));
    EXPECT_EQ(f.select_one("a").max1(), S(3));
    EXPECT_TRUE(f.select_one("a").rows(Slice{1, 2}).min1().is_na());
    EXPECT_EQ(f.select_one("c").countna1(), 1u);
    EXPECT_EQ(f.select_one("a").to_list(), (std::vector<V>{{3, S(), 1}}));
    // Casting a column in place by a column expression.
    update(f, "a", cast(col("a"), stype_from_name("float32")));
    EXPECT_EQ(f.column("a").stype(), SType::float32);
    EXPECT_EQ(f.column("a").to_scalars(), (V{3.0, S(), 1.0}));
    for (const char* pandas_name :
         {"int8", "int16", "int32", "int64", "float32", "float64", "bool", "object"})
        EXPECT_NO_THROW(stype_from_name(pandas_name)) << pandas_name;
    EXPECT_THROW(stype_from_name("complex128"), std::invalid_argument);
}

TEST(EnginePatterns, ArraysWithoutNamesAndTheStartUpTrial) {
    int saved = get_nthreads();
    set_nthreads(3);
    EXPECT_EQ(get_nthreads(), 3);
    set_nthreads(saved);

    // Columns of an unnamed numeric array are named C1, C2, ...
    NdArray a = NdArray::from_vector(std::vector<double>{1, 2, 3, 4}).reshape({2, 2});
    Frame f = to_frame(a);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"C1", "C2"}));
    // The start-up trial: a 1x1 frame of the integer 1 saved, opened and read
    // back as a two-dimensional array.
    fs::path p = fs::temp_directory_path() / ("framekit_trial_" + std::to_string(::getpid()));
    write_frame_file(Frame{{"C1", Column::from_scalars({1})}}, p);
    NdArray back = NdArray::from_frame(open_frame_file(p));
    EXPECT_EQ(back.shape(), (Shape{1, 1}));
    EXPECT_EQ(back.to_doubles()[0], 1.0);
    fs::remove(p);
}

}  // namespace
}  // namespace framekit
