#include "framekit/csv/csv_reader.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framekit/base/errors.h"
#include "framekit/base/warnings.h"
#include "test_paths.h"

namespace framekit {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Row-major cell texts: "NA" for missing, True/False, numbers via Scalar.
std::vector<std::vector<std::string>> cells(const Frame& f) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : f.to_tuples()) {
        std::vector<std::string> r;
        for (const auto& v : row) r.push_back(v.is_na() ? "<NA>" : v.to_string());
        out.push_back(r);
    }
    return out;
}

Frame text(std::string_view t, CsvOptions o = {}) {
    return read_csv_text(t, o);
}

TEST(CsvReader, SniffsTheSeparator) {
    struct Case {
        const char* input;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;
    };
    std::vector<Case> cases = {
        {"a,b\n1,2\n", {"a", "b"}, {{"1", "2"}}},
        {"a\tb\n1\t2\n", {"a", "b"}, {{"1", "2"}}},
        {"a;b\n1,5;2,5\n", {"a", "b"}, {{"1,5", "2,5"}}},
        {"a|b|c\n1|2|3\n", {"a", "b", "c"}, {{"1", "2", "3"}}},
        {"a  b   c\n  1 2  3  \n", {"a", "b", "c"}, {{"1", "2", "3"}}},
        // Blanks inside values do not make a blank-separated file.
        {"first name,last name\nJohn Smith,Jane Doe\n",
         {"first name", "last name"},
         {{"John Smith", "Jane Doe"}}},
        // A separator inside quotes does not count.
        {"x;y\n\"1;2\";3\n\"4;5\";6\n", {"x", "y"}, {{"1;2", "3"}, {"4;5", "6"}}},
        // No separator at all: one column.
        {"name\nAnn Lee\nBob\n", {"name"}, {{"Ann Lee"}, {"Bob"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Frame f = text(c.input);
        EXPECT_EQ(f.names(), c.names);
        EXPECT_EQ(cells(f), c.rows);
    }
}

TEST(CsvReader, ExplicitSeparatorWins) {
    CsvOptions o;
    o.sep = ';';
    Frame f = text("a,b;c\n1,2;3\n", o);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a,b", "c"}));
}

TEST(CsvReader, QuotingFollowsRfc4180) {
    Frame f = text("a,b\n\"x,y\",\"he said \"\"hi\"\"\"\n\"multi\nline\",\"\"\n  \"padded\"  ,plain  \n");
    ASSERT_EQ(f.nrows(), 3u);
    EXPECT_EQ(f.column("a").str(0), "x,y");
    EXPECT_EQ(f.column("b").str(0), "he said \"hi\"");
    EXPECT_EQ(f.column("a").str(1), "multi\nline");
    // A quoted empty field is the empty string, not NA.
    EXPECT_FALSE(f.column("b").is_na(1));
    EXPECT_EQ(f.column("b").str(1), "");
    EXPECT_EQ(f.column("a").str(2), "padded");
    EXPECT_EQ(f.column("b").str(2), "plain");
}

TEST(CsvReader, LineEndings) {
    for (const char* input :
         {"a,b\r\n1,2\r\n3,4\r\n", "a,b\n1,2\n3,4", "a,b\r1,2\r3,4\r", "a,b\r\n1,\"x\r\ny\"\r\n"}) {
        SCOPED_TRACE(input);
        Frame f = text(input);
        EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(f.nrows(), std::string(input).find("x") != std::string::npos ? 1u : 2u);
    }
    Frame f = text("a,b\r\n1,\"x\r\ny\"\r\n");
    EXPECT_EQ(f.column("b").str(0), "x\r\ny");
}

TEST(CsvReader, HeaderDetection) {
    struct Case {
        const char* input;
        size_t nrows;  // lines - 1 when the first line is taken as the header
    };
    std::vector<Case> cases = {
        {"a,b\n1,2\n", 1},
        {"1,2\n3,4\n", 2},
        {"a,b\nx,y\n", 1},     // all text: the first line names the columns
        {"a,1\n2,3\n", 2},     // a number in the first line
        {",b,c\n0,1,2\n", 1},  // an empty first name (a row index)
        {"flag\nTrue\nFalse\n", 2},
        {"True,x\nFalse,y\n", 2},  // true/false above a bool column
        {"NA,b\n1,2\n", 1},
        {"a,b,c\n", 0},  // header only
        {"1,2,3\n", 1},  // one data line
        {"\"1\",\"2\"\n\"3\",\"4\"\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(text(c.input).nrows(), c.nrows);
    }
    CsvOptions o;
    o.header = false;
    Frame f = text("a,b\n1,2\n", o);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"C1", "C2"}));
    EXPECT_EQ(f.nrows(), 2u);
    o.header = true;
    f = text("1,2\n3,4\n", o);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(f.nrows(), 1u);
}

TEST(CsvReader, EmptyAndDuplicateNames) {
    Frame f = text("a,,a,b,a\n1,2,3,4,5\n");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "C2", "a.1", "b", "a.2"}));
}

TEST(CsvReader, TypeBumping) {
    struct Case {
        std::vector<std::string> values;  // one column, after header "x"
        SType stype;
    };
    std::vector<Case> cases = {
        {{"True", "False", ""}, SType::bool8},
        {{"true", "false"}, SType::bool8},
        {{"0", "1", "1"}, SType::int32},  // 0/1 is int, not bool
        {{"1", "-2147483647"}, SType::int32},
        {{"1", "-2147483648"}, SType::int64},  // int32's minimum is its NA
        {{"1", "3000000000"}, SType::int64},
        {{"1", "99999999999999999999"}, SType::float64},  // beyond int64
        {{"1", "2.5"}, SType::float64},
        {{"1e3", "-inf", "+4"}, SType::float64},
        {{"1", "2.5", "abc"}, SType::str32},
        {{"True", "1"}, SType::str32},  // words never become 0/1
        {{"1", "True"}, SType::str32},
        {{"", "NA"}, SType::bool8},  // only missing values
        {{"007", "-0"}, SType::int32},
    };
    for (const auto& c : cases) {
        std::string input = "x\n";
        for (const auto& v : c.values) input += v + "\n";
        SCOPED_TRACE(input);
        Frame f = text(input);
        ASSERT_EQ(f.nrows(), c.values.size());
        EXPECT_EQ(f.column(int64_t{0}).stype(), c.stype);
    }
    Frame f = text("x\n1\n2.5\nabc\n007\n");
    EXPECT_EQ(f.column(int64_t{0}).str(0), "1");
    EXPECT_EQ(f.column(int64_t{0}).str(3), "007");  // text keeps its spelling
    f = text("x\n1\n99999999999999999999\n");
    EXPECT_DOUBLE_EQ(f.column(int64_t{0}).values<double>()[1], 1e20);
    f = text("b,i\nTrue,7\n,\nFalse,-3\n");
    EXPECT_EQ(cells(f),
              (std::vector<std::vector<std::string>>{{"True", "7"}, {"<NA>", "<NA>"}, {"False", "-3"}}));
}

TEST(CsvReader, NaStrings) {
    // Default: "NA" and empty unquoted fields.
    Frame f = text("a,b\nNA,x\n,NA\n\"NA\",\"\"\n");
    EXPECT_EQ(f.column("a").stype(), SType::bool8);
    EXPECT_EQ(f.column("a").count_na(), 3u);
    EXPECT_TRUE(f.column("b").is_na(1));
    EXPECT_FALSE(f.column("b").is_na(2));  // "" quoted is a value

    CsvOptions o;
    o.na_strings = {"", "?", "-999", "missing"};
    f = text("a,b,c\n1,?,x\n-999,2,missing\n  ?  ,3,\"\"\n", o);
    EXPECT_EQ(f.column("a").stype(), SType::int32);
    EXPECT_EQ(f.column("a").count_na(), 2u);
    EXPECT_EQ(f.column("b").count_na(), 1u);
    EXPECT_EQ(f.column("c").count_na(), 2u);  // "missing" and quoted "" (in the list)

    // Markers and blanks inside numeric columns.
    f = text("x,y\n1,2.5\nNA,NA\n 3 ,\t4\n");
    EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::int32, SType::float64}));
    EXPECT_EQ(cells(f),
              (std::vector<std::vector<std::string>>{{"1", "2.5"}, {"<NA>", "<NA>"}, {"3", "4.0"}}));

    // Markers are whole fields: "NAB" is text.
    f = text("a\nNAB\nNA\n");
    EXPECT_EQ(f.column(int64_t{0}).stype(), SType::str32);
    EXPECT_TRUE(f.column(int64_t{0}).is_na(1));

    // No markers at all: "NA" is text, typed markers read as values.
    o.na_strings = {};
    o.header = false;
    f = text("NA,?,-999,1.5,True", o);
    EXPECT_EQ(cells(f), (std::vector<std::vector<std::string>>{{"NA", "?", "-999", "1.5", "True"}}));
    EXPECT_EQ(f.column(int64_t{2}).stype(), SType::int32);
}

// Markers that read as numbers ("-999", "inf", the largest double) are
// missing wherever they lie, as the reader takes many plain rows at once, a
// plain row alone (after a quoted field) or a row the general way (after a
// blank); the same number written otherwise is a value.
TEST(CsvReader, MarkersThatReadAsNumbersAreMissingOnEveryPath) {
    CsvOptions o;
    o.na_strings = {"", "NA", "-999", "inf", "nan", "1.7976931348623157e+308"};
    std::string csv = "i,r,big,s\n";
    std::vector<std::vector<std::string>> want;
    for (int k = 0; k < 3000; ++k) {
        // Blanks every third row for a while: many rows are then read one
        // by one between short blocks.
        const bool pad = k % 89 == 3 || (k >= 1000 && k < 1300 && k % 3 == 0);
        const std::string s = k % 97 == 5 ? "\"q,uoted\"" : pad ? " pad" : "t" + std::to_string(k);
        const std::string shown = k % 97 == 5 ? "q,uoted" : pad ? "pad" : "t" + std::to_string(k);
        std::string i = std::to_string(k), r = std::to_string(k) + ".5";
        std::string big = std::to_string(k + 1) + "0000000000";
        std::string wi = i, wr = r, wbig = big;
        if (k % 7 == 1) i = "-999", wi = "<NA>";
        if (k % 7 == 2) i = "-9990", wi = "-9990";
        if (k % 11 == 1) r = "inf", wr = "<NA>";
        if (k % 11 == 2) r = "-inf", wr = "-inf";
        if (k % 13 == 1) r = "1.7976931348623157e+308", wr = "<NA>";
        if (k % 13 == 2) r = "1.7976931348623157E+308", wr = "1.7976931348623157e+308";
        if (k % 17 == 1) r = "nan", wr = "<NA>";
        if (k % 19 == 1) big = "-999", wbig = "<NA>";
        csv += i + "," + r + "," + big + "," + s + "\n";
        want.push_back({wi, wr, wbig, shown});
    }
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        o.nthreads = threads;
        const Frame f = text(csv, o);
        EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::int32, SType::float64, SType::int64, SType::str32}));
        EXPECT_EQ(cells(f), want);
    }
}

TEST(CsvReader, ShortAndLongRows) {
    CsvOptions fill;
    fill.fill = true;
    Frame f = text("a,b,c\n1,2,3\n4\n5,6\n", fill);
    EXPECT_EQ(cells(f), (std::vector<std::vector<std::string>>{
                            {"1", "2", "3"}, {"4", "<NA>", "<NA>"}, {"5", "6", "<NA>"}}));

    try {
        text("a,b,c\n1,2,3\n4\n");
        FAIL() << "short row without fill";
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("line 3 of <text>"));
        EXPECT_THAT(e.what(), HasSubstr("expected 3, found 1"));
        EXPECT_THAT(e.what(), HasSubstr("read with fill"));
    }
    // A lenient read fills short rows unless filling is turned off; then
    // the short row is refused like a long one, without the fill hint.
    CsvOptions all_text;
    all_text.lenient = true;
    EXPECT_EQ(text("a,b\n1,2\n3\n", all_text).nrows(), 2u);
    all_text.fill = false;
    try {
        text("a,b\n1,2\n3\n", all_text);
        FAIL() << "short row of a lenient read without fill";
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Too few fields on line 3 of <text>: expected 2, found 1"));
        EXPECT_THAT(e.what(), Not(HasSubstr("read with fill")));
    }
    for (const CsvOptions& o : {CsvOptions{}, fill}) {
        try {
            text("a,b\n1,2\n\"x\ny\",2\n3,4,5\n", o);
            FAIL() << "long row";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Too many fields on line 5 of <text>: expected 2, found 3"));
        }
    }
}

// Lines not read as written (filled with NA, or with bytes that are not
// UTF-8 replaced) are warned of, counted over every chunk, with the first
// one's line; a caller may refuse a quote never closed in a lenient read.
TEST(CsvReader, LinesReadOtherThanWrittenAreWarnedOf) {
    std::vector<std::string> warned;
    set_warning_handler([&](const std::string& m) { warned.push_back(m); });
    struct Case {
        std::string input;
        CsvOptions options;
        std::vector<std::string> warnings;
    };
    CsvOptions fill;
    fill.fill = true;
    CsvOptions lenient;
    lenient.lenient = true;
    // Many chunks, each parsed on its own: the count and the first line
    // are the whole input's.
    CsvOptions chunked = fill;
    chunked.chunk_bytes = 64;
    chunked.nthreads = 4;
    std::string big = "a,b,c\n";
    for (int i = 0; i < 400; ++i) big += i % 100 == 57 ? "7,8\n" : "1,2,3\n";
    const std::vector<Case> cases = {
        {"a,b,c\n1,2,3\n4\n5,6\n", fill,
         {"Filled 2 lines of <text> with NA: fewer fields than the 3 columns, the first on line 3"}},
        {"a,b\n1,2\n# a comment\n3,4\n", fill,
         {"Filled 1 line of <text> with NA: fewer fields than the 2 columns, the first on line 3"}},
        {big, chunked,
         {"Filled 4 lines of <text> with NA: fewer fields than the 3 columns, the first on line 59"}},
        {"a,b\n1,2\n3,4\n", fill, {}},
        {"a;b\n1;2\n3\nx;\xff\ny;caf\xe9\n", lenient,
         {"Filled 1 line of <text> with NA: fewer fields than the 2 columns, the first on line 3",
          "Read 2 lines of <text> with U+FFFD for bytes that are not UTF-8, the first on line 4"}},
        {"a,\xff\n1,2\n", lenient,
         {"Read 1 line of <text> with U+FFFD for bytes that are not UTF-8, the first on line 1"}},
    };
    for (const Case& c : cases) {
        warned.clear();
        const Frame f = text(c.input, c.options);
        EXPECT_EQ(warned, c.warnings) << c.input.substr(0, 40);
    }
    set_warning_handler(nullptr);

    CsvOptions strict_quotes = lenient;
    strict_quotes.unclosed_quote_to_end = false;
    EXPECT_EQ(text("a,b\n1,\"x\n2,y\n", lenient).nrows(), 1u);
    try {
        text("a,b\n1,x\n2,\"open\n3,y\n", strict_quotes);
        FAIL() << "a quote never closed, refused by the caller";
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Unbalanced quote on line 3 of <text>"));
    }
}

TEST(CsvReader, BlankLines) {
    Frame f = text("\n\na,b\n1,2\n\n3,4\n\n");
    EXPECT_EQ(f.nrows(), 2u);
    // In one column a blank line is a missing value.
    f = text("a\n1\n\n3\n");
    EXPECT_EQ(cells(f), (std::vector<std::vector<std::string>>{{"1"}, {"<NA>"}, {"3"}}));
}

TEST(CsvReader, Errors) {
    struct Case {
        std::string input;
        std::string message;
    };
    std::vector<Case> cases = {
        {"", "Empty input: <text> holds no data"},
        {" \n\r\n", "Empty input"},
        {"a,b\n1,2\n3,\"open\n4,5\n", "Unbalanced quote on line 3 of <text>"},
        {"a,b\n1,2\nok,\xff\xfe\n", "Invalid UTF-8 on line 3 of <text>"},
        {"a,\xc3\n1,2\n", "Invalid UTF-8 on line 1 of <text>"},
        {std::string("\xFF\xFE"
                     "a\0,\0b\0",
                     8),
         "<text> is UTF-16 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            text(c.input);
            FAIL() << "no error";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    EXPECT_THROW(read_csv("/nonexistent/dir/file.csv"), IOError);
    EXPECT_THROW(read_csv(VENNEL_TEST_DATA_DIR), IOError);
}

TEST(CsvReader, AnonymizedErrorsShowNoData) {
    const char* input = "a,b\n1,2\nsecret,3,4\n";
    try {
        text(input);
        FAIL();
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), HasSubstr("secret"));
    }
    CsvOptions o;
    o.anonymize = true;
    try {
        text(input, o);
        FAIL();
    } catch (const IOError& e) {
        EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("secret")));
        EXPECT_THAT(e.what(), HasSubstr("line 3"));
    }
}

TEST(CsvReader, HeaderOnlyGivesZeroRows) {
    Frame f = text("a,b,c\n");
    EXPECT_EQ(f.shape(), (std::pair<size_t, size_t>{0, 3}));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CsvReader, Utf8AndBom) {
    Frame f = text("\xEF\xBB\xBFnom,\xC3\xA9t\xC3\xA9\nz\xC3\xBCrich,1\n");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"nom", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_EQ(f.column(int64_t{0}).str(0), "z\xC3\xBCrich");
}

TEST(CsvReader, ColumnsAndMaxRows) {
    CsvOptions o;
    o.columns = {"c", "a"};
    Frame f = text("a,b,c\n1,x,2.5\n3,y,4\n", o);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(cells(f), (std::vector<std::vector<std::string>>{{"2.5", "1"}, {"4.0", "3"}}));
    o.columns = {"zz"};
    EXPECT_THROW(text("a,b\n1,2\n", o), KeyError);

    CsvOptions m;
    m.max_nrows = 2;
    f = text("a\n1\n2\nthree\n", m);
    EXPECT_EQ(f.nrows(), 2u);
    EXPECT_EQ(f.column(int64_t{0}).stype(), SType::int32);
}

TEST(CsvReader, LenientReadsEverythingAsText) {
    CsvOptions o;
    o.lenient = true;
    Frame f = text("a;b\n1;2\n3\nx;\xff\n", o);
    EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::str32, SType::str32}));
    EXPECT_EQ(cells(f),
              (std::vector<std::vector<std::string>>{{"1", "2"}, {"3", "<NA>"}, {"x", "\xEF\xBF\xBD"}}));
}

TEST(CsvReader, VerboseLogsAndProgress) {
    std::vector<std::string> lines;
    double last = -1;
    CsvOptions o;
    o.verbose = true;
    o.logger = [&](const std::string& m) { lines.push_back(m); };
    o.progress_fn = [&](double p) { last = p; };
    text("a,b\n1,2\n", o);
    EXPECT_FALSE(lines.empty());
    EXPECT_DOUBLE_EQ(last, 1.0);
}

// Inputs above a few megabytes are split into chunks parsed in parallel; the
// result must not depend on where the chunks fall.
TEST(CsvReader, ParallelChunksAgreeWithSerialReading) {
    std::string big = "i,r,late,quote\n";
    const size_t n = 400000;
    for (size_t k = 0; k < n; ++k) {
        big += std::to_string(k) + ",";
        big += (k == n / 2 ? std::string("2.5") : std::to_string(k % 10)) + ",";  // int, then real mid-way
        big += (k == n - 3 ? std::string("text") : std::to_string(k)) + ",";      // text near the end
        // Stray quotes inside unquoted fields throw off quote counting;
        // quoted line breaks make line starts ambiguous.
        big += k % 1000 == 0 ? "5\" inch" : k % 777 == 0 ? "\"a\nb,c\"" : "q";
        big += "\n";
    }
    CsvOptions one;
    one.nthreads = 1;
    Frame serial = text(big, one);
    Frame parallel = text(big);
    ASSERT_EQ(serial.nrows(), n);
    EXPECT_EQ(serial.stypes(),
              (std::vector<SType>{SType::int32, SType::float64, SType::str32, SType::str32}));
    EXPECT_TRUE(parallel.equals(serial));
    EXPECT_EQ(parallel.column("late").str(10), "10");
    EXPECT_EQ(parallel.column("quote").str(0), "5\" inch");
    EXPECT_EQ(parallel.column("quote").str(777), "a\nb,c");

    // An error deep in a large input still names its line.
    std::string bad = big + "1,2,3,4,5\n";
    try {
        text(bad);
        FAIL();
    } catch (const IOError& e) {
        size_t lines = static_cast<size_t>(std::count(big.begin(), big.end(), '\n'));
        EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(lines + 1) + " of <text>"));
    }
    // An error early on names its own line, not one of a later chunk, with
    // and without a progress callback (which parses in waves).
    size_t cut = big.find('\n', big.size() / 4) + 1;
    std::string early = big.substr(0, cut) + "1,2,3,4,5\n" + big.substr(cut) + "1,2\n";
    size_t early_line =
        static_cast<size_t>(std::count(big.begin(), big.begin() + static_cast<ptrdiff_t>(cut), '\n')) + 1;
    for (bool progress : {false, true}) {
        CsvOptions o;
        if (progress) o.progress_fn = [](double) {};
        try {
            text(early, o);
            ADD_FAILURE() << "no error";
        } catch (const IOError& e) {
            EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(early_line) + " of <text>"));
        }
        EXPECT_TRUE(text(big, o).equals(serial));
    }
}

// A text column's chunks write into regions of one buffer sized from the
// first lines. Longer fields later on (every region outgrown), one stretch
// of long fields (one region outgrown among roomy ones) and shorter fields
// later on (regions left mostly empty) must all give every value in its row,
// on one thread and on several.
TEST(CsvReader, TextOfEveryLengthLandsInItsRow) {
    struct Case {
        const char* name;
        size_t (*len)(size_t row);
    };
    constexpr size_t n = 60000;
    const Case cases[] = {
        {"longer later", [](size_t k) -> size_t { return k < 150 ? 1 : 60; }},
        {"one long stretch", [](size_t k) -> size_t { return k >= n / 3 && k < n / 3 + 300 ? 300 : 20; }},
        {"shorter later", [](size_t k) -> size_t { return k < 150 ? 80 : 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string csv = "id,s\n";
        std::vector<int32_t> ids(n);
        std::vector<std::optional<std::string>> want(n);
        for (size_t k = 0; k < n; ++k) {
            ids[k] = static_cast<int32_t>(k);
            std::string s;
            for (size_t i = 0; i < c.len(k); ++i) s += static_cast<char>('a' + (k + i) % 26);
            if (k % 101 != 0) want[k] = s;
            csv += std::to_string(k) + "," + (k % 101 != 0 ? s : "") + "\n";
        }
        const Frame expected{{"id", Column::from_vector<int32_t>(ids)}, {"s", Column::from_strings(want)}};
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            CsvOptions o;
            o.nthreads = threads;
            o.chunk_bytes = 64 << 10;
            EXPECT_TRUE(text(csv, o).equals(expected));
        }
    }
}

// Large inputs are parsed straight into the final columns, each chunk into
// a slot sized by its line ends. Values a column's planned type cannot hold,
// bumps in late chunks, blank lines (rows fewer than line ends) and mixed
// line ends (more rows than LFs or CRs alone) must all give what reading on
// one thread gives.
// Plain rows are read many at a time, column by column; a row that only the
// row-by-row reading takes (blanks, a stray quote, a value beyond int32, a
// line end that is not LF...) may sit anywhere among them, and what the
// columns before it took of the rows after it must be given back.
TEST(CsvReader, OddRowsAmongPlainOnesKeepTheirPlace) {
    const size_t n = 1500;
    std::string in = "i,s,r,b\n";
    std::vector<std::vector<std::string>> want;
    for (size_t k = 0; k < n; ++k) {
        std::string i = std::to_string(k), s = fmt::format("t{}", k), r = fmt::format("{}.5", k),
                    b = k % 2 ? "True" : "False";
        std::vector<std::string> w = {i, s, r, b};
        std::string eol = "\n";
        switch (k) {
            case 100:
                r = " 2.5", w[2] = "2.5";
                break;
            case 300:
                s = "\"quoted, \"\"text\"\"\"", w[1] = "quoted, \"text\"";
                break;
            case 301:
                s = "mid\"quote", w[1] = s;
                break;
            case 500:
                i = "3000000000", w[0] = i;
                break;
            case 600:
                b = " True", w[3] = "True";
                break;
            case 700:
                r = "NA", w[2] = "<NA>";
                break;
            case 701:
                s = "NA", w[1] = "<NA>";
                break;
            case 800:
                b += ",";
                break;
            case 900:
                eol = "\r\n";
                break;
            case 901:
                eol = "\r";
                break;
            case 1000:
                i = "", s = "", w[0] = w[1] = "<NA>";
                break;
            case 1001:
                s = "\"line\nbreak\"", w[1] = "line\nbreak";
                break;
            case 1200:
                s = "caf\xc3\xa9 ", w[1] = "caf\xc3\xa9";
                break;
            default:
                break;
        }
        for (const std::string* field : {&i, &s, &r}) in.append(*field).append(",");
        in.append(b).append(k + 1 == n ? "" : eol);
        want.push_back(w);
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        CsvOptions o;
        o.nthreads = threads;
        o.chunk_bytes = 4096;
        Frame f = text(in, o);
        EXPECT_EQ(f.stypes(), (std::vector<SType>{SType::int64, SType::str32, SType::float64, SType::bool8}));
        EXPECT_EQ(cells(f), want);
    }
    // A row limit that ends inside a block.
    CsvOptions o;
    o.max_nrows = 777;
    Frame f = text(in, o);
    ASSERT_EQ(f.nrows(), 777u);
    EXPECT_EQ(cells(f).back(), want[776]);
}

TEST(CsvReader, ParallelReadsBumpLateAndKeepEveryRow) {
    struct Variant {
        const char* name;
        const char* eol;
        const char* eol2;  // every other line
        bool blank_lines;
    };
    const size_t n = 120000;
    const size_t late = n - 5, mid = n * 3 / 4;
    for (const Variant& v : {Variant{"lf", "\n", "\n", false}, Variant{"crlf", "\r\n", "\r\n", true},
                             Variant{"cr", "\r", "\r", false}, Variant{"lf and cr", "\n", "\r", false}}) {
        SCOPED_TRACE(v.name);
        std::string big = "i32,to64,na_min,to_real,to_real2,wide,late_int,b,r,flag";
        big += v.eol;
        for (size_t k = 0; k < n; ++k) {
            auto num = [](int64_t x) { return std::to_string(x); };
            const auto ik = static_cast<int64_t>(k);
            big += (k % 13 == 0 ? "" : num(ik % 1000 - 500)) + ",";
            big += (k == late ? "3000000000" : num(ik * 7 % 100000)) + ",";
            big += (k == mid ? "-2147483648" : num(ik % 100)) + ",";
            big += (k == late ? "99999999999999999999" : k % 11 == 0 ? "NA" : num(ik)) + ",";
            big += (k == mid ? "2.5" : num(ik % 50)) + ",";
            big += (k == 0 ? "5000000000" : num(ik % 7)) + ",";
            big += (k < 1000 ? "" : num(ik)) + ",";
            big += std::string(k == late ? "maybe" : k % 3 == 0 ? "True" : k % 3 == 1 ? "False" : "") + ",";
            big += (k % 17 == 0 ? "NA" : k == mid ? "7" : num(ik) + ".25") + ",";
            big += k % 5 == 0 ? "" : k % 2 ? "true" : "false";
            big += k % 2 ? v.eol2 : v.eol;
            if (v.blank_lines && k % 30011 == 0) big += v.eol;
        }
        CsvOptions one;
        one.nthreads = 1;
        Frame serial = text(big, one);
        Frame parallel = text(big);
        ASSERT_EQ(serial.nrows(), n);
        EXPECT_EQ(
            serial.stypes(),
            (std::vector<SType>{SType::int32, SType::int64, SType::int64, SType::float64, SType::float64,
                                SType::int64, SType::int32, SType::str32, SType::float64, SType::bool8}));
        EXPECT_TRUE(parallel.equals(serial));
        EXPECT_EQ(parallel.stypes(), serial.stypes());
        EXPECT_EQ(parallel.column("i32").count_na(), (n + 12) / 13);
        EXPECT_EQ(parallel.column("i32").get(n - 1), Scalar(static_cast<int64_t>((n - 1) % 1000) - 500));
        EXPECT_EQ(parallel.column("to64").get(late), Scalar(int64_t{3000000000}));
        EXPECT_EQ(parallel.column("to64").get(late - 1),
                  Scalar(static_cast<int64_t>((late - 1) * 7 % 100000)));
        EXPECT_EQ(parallel.column("na_min").get(mid), Scalar(int64_t{INT32_MIN}));
        EXPECT_EQ(parallel.column("na_min").get(1), Scalar(int64_t{1}));
        EXPECT_DOUBLE_EQ(parallel.column("to_real").values<double>()[late], 1e20);
        EXPECT_TRUE(parallel.column("to_real").is_na(11));
        EXPECT_DOUBLE_EQ(parallel.column("to_real2").values<double>()[mid], 2.5);
        EXPECT_EQ(parallel.column("wide").get(0), Scalar(int64_t{5000000000}));
        EXPECT_TRUE(parallel.column("late_int").is_na(999));
        EXPECT_EQ(parallel.column("b").str(0), "True");
        EXPECT_EQ(parallel.column("b").str(late), "maybe");
        EXPECT_TRUE(parallel.column("b").is_na(2));
        EXPECT_DOUBLE_EQ(parallel.column("r").values<double>()[n - 1], static_cast<double>(n - 1) + 0.25);
        EXPECT_DOUBLE_EQ(parallel.column("r").values<double>()[mid], 7.0);
        EXPECT_EQ(parallel.column("flag").get(n - 1), Scalar(true));
        EXPECT_EQ(parallel.column("flag").count_na(), (n + 4) / 5);
    }
}

// Columns named as text keep the texts of the input; the others are typed as
// always, and a name the input lacks is passed over.
TEST(CsvReader, NamedTextColumnsKeepTheirTexts) {
    const Frame f = read_csv_text_with_text("code,x,y\n007,1,a\n7,2,b\n1.50,3,c\n", {}, {"code", "y", "absent"});
    EXPECT_EQ(f.column("code").ltype(), LType::str);
    EXPECT_EQ(f.column("x").ltype(), LType::int_);
    EXPECT_EQ(cells(f), (std::vector<std::vector<std::string>>{{"007", "1", "a"}, {"7", "2", "b"}, {"1.50", "3", "c"}}));
}

}  // namespace
}  // namespace framekit
