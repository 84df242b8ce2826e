// What the CSV writer writes, the reader reads back: every column type, on
// the one-thread and the parallel paths of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/text/text_format.h"

namespace framekit {
namespace {

// Builds one frame holding every column type, writes it to CSV text and checks that reading the
// text back gives the same values. every_type fills the columns through values and int64_edges.
// The test writes the frame once with one thread and once with the thread pool set to four,
// expecting identical text, then reads that text serially and in chunks. After each read the
// column types are compared with a fixed list and expect_read_back compares the rows. Types that
// the text cannot tell apart come back in a wider or different type, so the comparison goes by the
// original column's type.
constexpr size_t kRows = 3000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Row i of a column cycles through `edges` (extremes, NA) and otherwise
// takes spread(i).
template <class T, class F>
std::vector<T> values(const std::vector<T>& edges, F spread) {
    // Every third row takes an edge: row 6 gets edges[2], row 7 gets spread(7). The index wraps,
    // so a short list repeats down the column and a list of up to 1000 entries is used in full.
    // `edges` must not be empty, since its size is the divisor.
    std::vector<T> v(kRows);
    for (size_t i = 0; i < kRows; ++i) v[i] = i % 3 == 0 ? edges[(i / 3) % edges.size()] : spread(i);
    return v;
}

// Integers of every length up to 19 digits, both signs, so that numbers end
// at every place within an eight-byte word.
std::vector<int64_t> int64_edges() {
    std::vector<int64_t> e{INT64_MIN, INT64_MIN + 1, INT64_MAX, 0, -1};
    // The bound keeps p * 9 + (p - 1), which is 10p - 1, and the final p *= 10 within int64_t. For
    // p = 10 the loop adds 10, 9 and 99 with their negatives; p = 1 adds 0 twice, which does no
    // harm.
    for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10) {
        for (int64_t x : {p, p - 1, p * 9 + (p - 1)}) {
            e.push_back(x);
            e.push_back(-x);
        }
    }
    return e;
}

Frame every_type() {
    const std::vector<int8_t> b =
        values<int8_t>({INT8_MIN}, [](size_t i) { return static_cast<int8_t>(i % 2); });
    // The subtraction is done in size_t and wraps for small i; the cast brings it back into range,
    // so i = 1 gives -99. The spread covers -100 to 99.
    const std::vector<int8_t> i8 = values<int8_t>(
        {INT8_MIN, INT8_MIN + 1, INT8_MAX}, [](size_t i) { return static_cast<int8_t>(i % 200 - 100); });
    const std::vector<int16_t> i16 = values<int16_t>({INT16_MIN, INT16_MIN + 1, INT16_MAX}, [](size_t i) {
        return static_cast<int16_t>(i * 37 % 60000 - 30000);
    });
    const std::vector<int32_t> i32 = values<int32_t>({INT32_MIN, INT32_MIN + 1, INT32_MAX, 0}, [](size_t i) {
        // Widened before multiplying because the product passes INT32_MAX: i = 2999 gives
        // 2999008997, which the remainder and the offset turn into -991003.
        return static_cast<int32_t>(static_cast<int64_t>(i) * 1000003 % 2000000000 - 1000000000);
    });
    const std::vector<int64_t> i64 = values<int64_t>(
        int64_edges(), [](size_t i) { return static_cast<int64_t>(i) * 982451653 * 1000003; });
    const std::vector<float> f32 =
        values<float>({std::numeric_limits<float>::quiet_NaN(), 0.1f, -0.0f, 3.4028235e38f, 1e-45f,
                       1.17549435e-38f, 16777216.0f, static_cast<float>(kInf)},
                      [](size_t i) { return static_cast<float>(i) / 7.0f - 100.0f; });
    const std::vector<double> f64 = values<double>(
        {std::numeric_limits<double>::quiet_NaN(), 0.1 + 0.2, -0.0, 1.7976931348623157e308, 4.9e-324,
         2.2250738585072014e-308, 1e16, 1e16 - 2, 9007199254740993.0, 1e-5, 123456789.125, kInf, -kInf},
        [](size_t i) { return (static_cast<double>(i) - 1500.0) / 3.0; });
    std::vector<std::optional<std::string>> text(kRows);
    for (size_t i = 0; i < kRows; ++i) {
        // Numbers first, so that a reader meets text only in later rows.
        static const char* const kEdges[] = {"",           " lead",      "trail ", "a,b",
                                             "say \"hi\"", "two\nlines", "cr\rlf", "\xE2\x82\xAC uro",
                                             "007",        "1e5",        "True"};
        // The order of the tests matters: a missing value wins over the other choices, and the
        // edge strings wait for the second half. Row 1499 holds "10493", while row 1500 is the
        // first text, "two\nlines". The numbers read before it must still come back as the strings
        // that were written.
        if (i % 11 == 0)
            text[i] = std::nullopt;
        else if (i < kRows / 2)
            text[i] = std::to_string(i * 7);
        else if (i % 3 == 0)
            text[i] = kEdges[(i / 3) % std::size(kEdges)];
        else
            text[i] = std::string("t").append(std::to_string(i));
    }
    const std::vector<int64_t> times =
        values<int64_t>({INT64_MIN, 0, 1700000000123, -86400000, 253402300799999},
                        [](size_t i) { return static_cast<int64_t>(i) * 86400123 * 17; });
    // bool8 and time64 name their type because their storage, int8_t and int64_t, is also that of
    // plain integers. The column order here must match read_as in the test.
    return Frame{
        {"b", Column::from_values<int8_t>(SType::bool8, b)},
        {"i8", Column::from_vector(i8)},
        {"i16", Column::from_vector(i16)},
        {"i32", Column::from_vector(i32)},
        {"i64", Column::from_vector(i64)},
        {"f32", Column::from_vector(f32)},
        {"f64", Column::from_vector(f64)},
        {"s32", Column::from_strings(text)},
        {"s64", Column::from_strings(text, SType::str64)},
        {"t", Column::from_values<int64_t>(SType::time64, times)},
    };
}

// The value row i of a column read back must hold for row i of the
// original column `want`: the same value in the type the reader gives it.
void expect_read_back(const Column& want, const Column& got, const std::string& name) {
    // Checked first because the loop indexes both columns by the row count of `want`. A failed
    // ASSERT leaves only this function, so the caller goes on to the next column.
    ASSERT_EQ(got.nrows(), want.nrows()) << name;
    for (size_t i = 0; i < want.nrows(); ++i) {
        // Missing rows must agree in both directions; their stored values are then not compared,
        // which also keeps NaN out of the byte comparisons below.
        ASSERT_EQ(got.is_na(i), want.is_na(i)) << name << " row " << i;
        if (want.is_na(i)) continue;
        switch (want.stype()) {
            case SType::bool8:
                ASSERT_EQ(got.values<int8_t>()[i], want.values<int8_t>()[i]) << name << " row " << i;
                break;
            case SType::int8:
                // The reader gives small integers as int32, so the stored types differ and the
                // values are compared after promotion.
                ASSERT_EQ(got.values<int32_t>()[i], want.values<int8_t>()[i]) << name << " row " << i;
                break;
            case SType::int16:
                ASSERT_EQ(got.values<int32_t>()[i], want.values<int16_t>()[i]) << name << " row " << i;
                break;
            case SType::int32:
                ASSERT_EQ(got.values<int32_t>()[i], want.values<int32_t>()[i]) << name << " row " << i;
                break;
            case SType::int64:
                ASSERT_EQ(got.values<int64_t>()[i], want.values<int64_t>()[i]) << name << " row " << i;
                break;
            case SType::float32: {
                const float w = want.values<float>()[i];
                // The column comes back as float64; narrowing it must restore the exact float that
                // was written.
                const float g = static_cast<float>(got.values<double>()[i]);
                // Bytes are compared because == would accept 0.0 in place of -0.0.
                ASSERT_EQ(std::memcmp(&w, &g, sizeof w), 0) << name << " row " << i << ": " << w << " " << g;
                break;
            }
            case SType::float64: {
                const double w = want.values<double>()[i];
                const double g = got.values<double>()[i];
                ASSERT_EQ(std::memcmp(&w, &g, sizeof w), 0) << name << " row " << i << ": " << w << " " << g;
                break;
            }
            case SType::str32:
            case SType::str64:
                ASSERT_EQ(got.str(i), want.str(i)) << name << " row " << i;
                break;
            case SType::time64:
                // Times come back as strings, so the expected text is made from the stored
                // milliseconds.
                ASSERT_EQ(got.str(i), format_time_ms(want.values<int64_t>()[i])) << name << " row " << i;
                break;
        }
    }
}

TEST(CsvRoundTrip, EveryColumnTypeReadsBackAsWritten) {
    const Frame f = every_type();
    CsvWriteOptions w1;
    w1.nthreads = 1;
    const std::string text = to_csv_string(f, w1);
    const int saved = get_nthreads();
    set_nthreads(4);
    // The parallel writer writes the same bytes.
    EXPECT_EQ(to_csv_string(f), text);

    // One entry per column of every_type, in the same order. expect_read_back relies on these
    // types when it picks the element type to read from `got`.
    const SType read_as[] = {SType::bool8,   SType::int32,   SType::int32, SType::int32, SType::int64,
                             SType::float64, SType::float64, SType::str32, SType::str32, SType::str32};
    CsvOptions one;
    one.nthreads = 1;
    CsvOptions chunked;
    chunked.nthreads = 4;
    // Small enough to split the text many times: 3000 rows with nine separators each already
    // exceed 27000 bytes. Quoted fields containing line breaks are among the rows being split.
    chunked.chunk_bytes = 4096;
    for (const CsvOptions* o : {&one, &chunked}) {
        const Frame back = read_csv_text(text, *o);
        ASSERT_EQ(back.names(), f.names());
        for (size_t j = 0; j < f.ncols(); ++j) {
            EXPECT_EQ(back.columns()[j].stype(), read_as[j]) << f.names()[j];
            expect_read_back(f.columns()[j], back.columns()[j], f.names()[j]);
        }
    }
    set_nthreads(saved);
}

}  // namespace
}  // namespace framekit
