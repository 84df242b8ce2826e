/*
 * Compares the text the CSV writer produces with literal strings, reads written files back through
 * read_csv, and writes to streams that run out of room. sample() is the small frame shared by the
 * layout, stream and failed-write tests. The file-based tests use a fixture that makes a directory
 * for the running test and removes it afterwards. FullBuf sits behind an ordinary std::ostream and
 * supplies the failures in the middle of a write.
 */
#include "framekit/csv/csv_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>

#include "framekit/base/errors.h"
#include "framekit/csv/csv_reader.h"

namespace framekit {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// INT8_MIN, INT32_MIN, NaN and nullopt mark the missing values, one per column. The last string is
// empty but present, so the writer has to tell it apart from NA.
Frame sample() {
    return Frame{
        {"b", Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, 0, INT8_MIN})},
        {"i", Column::from_vector<int32_t>({7, INT32_MIN, -3})},
        {"r", Column::from_vector<double>({1.0, kNaN, 0.1})},
        {"s", Column::from_strings(std::vector<std::optional<std::string>>{"x", std::nullopt, ""})},
    };
}

TEST(CsvWriter, LayoutOfEachType) {
    // With the default empty na_rep, row 1 becomes `False,,,`: its three NA fields are blank,
    // while the empty string in row 2 is written as a pair of quotes.
    EXPECT_EQ(to_csv_string(sample()), "b,i,r,s\nTrue,7,1.0,x\nFalse,,,\n,-3,0.1,\"\"\n");
    CsvWriteOptions o;
    o.header = false;
    o.sep = '\t';
    o.na_rep = "NA";
    EXPECT_EQ(to_csv_string(sample(), o), "True\t7\t1.0\tx\nFalse\tNA\tNA\tNA\nNA\t-3\t0.1\t\"\"\n");
}

TEST(CsvWriter, QuotesWhereNeeded) {
    struct Case {
        std::string value;
        std::string written;
    };
    std::vector<Case> cases = {
        {"plain", "plain"},   {"a,b", "\"a,b\""},     {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"l1\nl2", "\"l1\nl2\""}, {"cr\r", "\"cr\r\""}, {" lead", "\" lead\""},
        {"trail ", "\"trail \""}, {"", "\"\""},        {"a;b", "a;b"},
    };
    // Quotes appear for the separator, a quote, LF, CR and a space at either end, and inner quotes
    // are doubled. `a;b` stays bare because the separator here is the default comma.
    for (const auto& c : cases) {
        Frame f{{"v", Column::from_strings(std::vector<std::string>{c.value})}};
        CsvWriteOptions o;
        o.header = false;
        EXPECT_EQ(to_csv_string(f, o), c.written + "\n") << c.value;
    }
    // Column names need the same quoting as values: left bare, this header would read back as two
    // fields.
    Frame names{{"a b,c", Column::from_vector<int32_t>({1})}};
    EXPECT_EQ(to_csv_string(names), "\"a b,c\"\n1\n");
}

TEST(CsvWriter, Floats) {
    struct Case {
        double v;
        std::string shortest;
    };
    std::vector<Case> cases = {
        {1.0, "1.0"},      {-0.5, "-0.5"},  {0.1, "0.1"},   {1e16, "1e+16"}, {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"}, {123456.0, "123456.0"}, {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {2.5e300, "2.5e+300"},
    };
    // The default format gives the fewest digits that read back as the same double, so 1.0 / 3
    // takes sixteen. Whole numbers keep a `.0`, and the exponent form takes over by size: 0.0001
    // stays plain while 1.5e-5 becomes 1.5e-05.
    for (const auto& c : cases) {
        Frame f{{"x", Column::from_vector<double>({c.v})}};
        CsvWriteOptions o;
        o.header = false;
        EXPECT_EQ(to_csv_string(f, o), c.shortest + "\n");
    }
    // The format string applies to present values only, so the NaN row is still a blank line.
    Frame f{{"x", Column::from_vector<double>({3.14159, kNaN})}};
    CsvWriteOptions o;
    o.header = false;
    o.float_format = "%.2f";
    EXPECT_EQ(to_csv_string(f, o), "3.14\n\n");
    o.float_format = "%.3e";
    EXPECT_EQ(to_csv_string(f, o), "3.142e+00\n\n");
    // Digits must be chosen at float precision: widened to double, 0.1f would print as
    // 0.10000000149011612.
    Frame f32{{"x", Column::from_vector<float>({0.1f, 2.0f})}};
    o.float_format.clear();
    EXPECT_EQ(to_csv_string(f32, o), "0.1\n2.0\n");
    // A format must be a single floating-point conversion. `%d`, `%s` and `%n` would take the
    // double for another type, `%.2f%f` would want a second argument, and text before the
    // conversion is refused too.
    for (std::string bad : {"%d", "%s", "x%.2f", "%.2f%f", "%", "%n"}) {
        o.float_format = bad;
        EXPECT_THROW(to_csv_string(f, o), std::invalid_argument) << bad;
    }
}

TEST(CsvWriter, TimesAsIso) {
    // Values are milliseconds since 1970 in UTC: 1700000000123 is 1700000000 seconds and 123 ms.
    // The fraction is left out when it is zero, as in the first row.
    Frame f{{"t", Column::from_values<int64_t>(SType::time64, std::vector<int64_t>{0, 1700000000123, INT64_MIN})}};
    EXPECT_EQ(to_csv_string(f), "t\n1970-01-01T00:00:00\n2023-11-14T22:13:20.123\n\n");
}

class CsvFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running at the same time in separate processes
        // out of each other's directories.
        dir_ = fs::temp_directory_path() / ("vennel_csvw_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CsvFiles, RoundTrip) {
    Frame f{
        {"flag", Column::from_values<int8_t>(SType::bool8, std::vector<int8_t>{1, INT8_MIN, 0, 1})},
        {"small", Column::from_vector<int32_t>({1, -2, INT32_MIN, 0})},
        {"big", Column::from_vector<int64_t>({5000000000LL, INT64_MIN, -1, INT64_MAX})},
        {"real", Column::from_vector<double>({1.0, 1e-300, kNaN, -2.75})},
        {"text", Column::from_strings(std::vector<std::optional<std::string>>{"a,\"b\"", "", std::nullopt, " x\ny "})},
        {"utf8 \xC3\xA9", Column::from_strings(std::vector<std::string>{"\xE2\x82\xAC", "z", "1", "2"})},
    };
    std::string p = (dir_ / "rt.csv").string();
    write_csv(f, p);
    // read_csv gets no column types, so it infers them from the text. 5000000000 is above
    // INT32_MAX, which rules out a 32-bit column for `big`.
    Frame back = read_csv(p);
    EXPECT_TRUE(back.equals(f)) << back.to_string() << "\n" << f.to_string();
    // No temporary file is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1u);

    // A one-column frame keeps its NA rows (blank lines) and empty strings.
    Frame one{{"s", Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt, "", "q", std::nullopt})}};
    write_csv(one, p);
    EXPECT_TRUE(read_csv(p).equals(one));
}

TEST_F(CsvFiles, LargeFrameRoundTripsThroughParallelPaths) {
    const size_t n = 300000;
    std::vector<int64_t> ids(n);
    std::vector<double> xs(n);
    std::vector<std::optional<std::string>> ss(n);
    // Row 0 is NA in all three columns, since 0 is a multiple of 97, 89 and 83. Every fifth row
    // that is not NA has a line break inside quotes, so a reader that splits the file among
    // threads can't take every newline for the end of a row.
    for (size_t i = 0; i < n; ++i) {
        ids[i] = i % 97 == 0 ? INT64_MIN : static_cast<int64_t>(i) * 1000003;
        xs[i] = i % 89 == 0 ? kNaN : static_cast<double>(i) / 7.0;
        if (i % 83 == 0) ss[i] = std::nullopt;
        else if (i % 5 == 0) ss[i] = std::string("multi\nline, \"quoted\" ").append(std::to_string(i));
        else ss[i] = std::string("s").append(std::to_string(i % 1000));
    }
    Frame f{{"id", Column::from_vector<int64_t>(ids)},
            {"x", Column::from_vector<double>(xs)},
            {"s", Column::from_strings(ss)}};
    std::string p = (dir_ / "big.csv").string();
    write_csv(f, p);
    CsvOptions one;
    one.nthreads = 1;
    Frame serial = read_csv(p, one);
    Frame parallel = read_csv(p);
    EXPECT_TRUE(serial.equals(f));
    EXPECT_TRUE(parallel.equals(f));
    CsvWriteOptions w1;
    w1.nthreads = 1;
    // The thread count must not show in the output: the pieces have to be joined in row order,
    // with one header.
    EXPECT_EQ(to_csv_string(f, w1), to_csv_string(f));
}

TEST_F(CsvFiles, UnwritablePathIsAnErrorAndLeavesTheOldFile) {
    EXPECT_THROW(write_csv(sample(), (dir_ / "missing" / "x.csv").string()), IOError);
    std::string p = (dir_ / "keep.csv").string();
    std::ofstream(p) << "old\n";
    CsvWriteOptions bad;
    bad.float_format = "%q";
    // The bad format has to be reported before the target is replaced, as the old line must still
    // be there afterwards.
    EXPECT_THROW(write_csv(sample(), p, bad), std::invalid_argument);
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "old");
}

// A stream that takes `room` bytes and then fails, as a full disk does.
class FullBuf : public std::streambuf {
  public:
    explicit FullBuf(size_t room) : room_(room) {}

  protected:
    // Returning less than n is how a stream buffer reports a short write, on which std::ostream
    // sets badbit. take never exceeds room_, so the subtraction can't wrap below zero.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<size_t>(take);
        return take;
    }
    // No put area is set up, so single characters arrive here. The null pointer is harmless
    // because xsputn counts bytes without reading them.
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : traits_type::eof(); }

  private:
    size_t room_;
};

// A stream failing in the middle of a write on several threads ends the
// write with an error (the stream's own when it throws), on every thread
// count, rather than hanging or going on.
TEST(CsvWriter, StreamFailingMidwayIsAnError) {
    // The full text is 1,288,893 bytes including the header, so 100000 bytes of room run out in
    // the first tenth of the output.
    const size_t n = 200000;
    std::vector<int64_t> ids(n);
    for (size_t i = 0; i < n; ++i) ids[i] = static_cast<int64_t>(i);
    const Frame f{{"id", Column::from_vector<int64_t>(ids)}};
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        CsvWriteOptions o;
        o.nthreads = threads;
        FullBuf quiet(100000);
        std::ostream q(&quiet);
        // This stream only sets its error state, so write_csv has to look at that state and throw
        // by itself.
        EXPECT_THROW(write_csv(f, q, o), IOError);
        FullBuf loud(100000);
        std::ostream l(&loud);
        l.exceptions(std::ios::badbit);
        EXPECT_THROW(write_csv(f, l, o), std::ios_base::failure);
    }
}

TEST(CsvWriter, ToStream) {
    std::ostringstream os;
    write_csv(sample(), os);
    EXPECT_EQ(os.str(), to_csv_string(sample()));
}

}  // namespace
}  // namespace framekit
