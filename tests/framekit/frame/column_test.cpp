/*
 * Pins down how one typed column stores, converts, selects and combines its values, and how
 * numbers and times are turned into text. The column tests build their input from Scalars, strings
 * or plain vectors, apply an operation and compare the result, with S() standing for NA. Type
 * inference matters throughout: a list of Scalars without a given type picks its own storage type,
 * and several expectations rest on that. One cast test changes the thread count, a shared setting,
 * and has to put it back for the tests that run after it.
 */
#include "framekit/frame/column.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/text/text_format.h"

namespace framekit {
namespace {

using S = Scalar;

TEST(TypesTest, NamesAndLookup) {
    EXPECT_EQ(stype_repr(SType::int32), "stype.int32");
    EXPECT_EQ(ltype_repr(LType::int_), "ltype.int");
    EXPECT_EQ(ltype_name(ltype_of(SType::str64)), "str");
    EXPECT_EQ(numpy_dtype_name(SType::str32), "object");
    EXPECT_EQ(numpy_dtype_name(SType::bool8), "bool");
    // Lookup takes the bare name, the "stype." form and aliases, so several names can lead to one
    // type: "object" and "str" both give str32, and "float" gives float64.
    struct Case {
        const char* name;
        SType want;
    } cases[] = {{"int64", SType::int64},     {"stype.float32", SType::float32}, {"float64", SType::float64},
                 {"object", SType::str32},    {"bool", SType::bool8},           {"str", SType::str32},
                 {"int8", SType::int8},       {"float", SType::float64}};
    for (const auto& c : cases) EXPECT_EQ(stype_from_name(c.name), c.want) << c.name;
    EXPECT_THROW(stype_from_name("complex128"), std::invalid_argument);
}

TEST(ColumnTest, NaPerStorageType) {
    // Every storage type has its NA, and a column of NAs reports them all.
    for (int k = 0; k < kNumSTypes; ++k) {
        // The cast relies on the storage types being numbered from 0 to kNumSTypes - 1 without
        // gaps.
        SType st = static_cast<SType>(k);
        Column c = Column::make_na(st, 3);
        EXPECT_EQ(c.count_na(), 3u) << stype_name(st);
        EXPECT_TRUE(c.get(1).is_na()) << stype_name(st);
    }
    // An empty string is a value, not NA.
    Column s = Column::from_strings(std::vector<std::optional<std::string>>{"", std::nullopt, "x"});
    EXPECT_FALSE(s.is_na(0));
    EXPECT_TRUE(s.is_na(1));
    EXPECT_EQ(s.str(2), "x");
    EXPECT_EQ(s.get(0), S(""));
    // The type's minimum is NA for ints; NaN is NA for floats.
    std::vector<int32_t> iv{1, INT32_MIN};
    EXPECT_TRUE(Column::from_vector(iv).is_na(1));
    std::vector<double> dv{NAN, 1.0};
    EXPECT_TRUE(Column::from_vector(dv).get(0).is_na());
}

TEST(ColumnTest, FromScalarsInfersTypes) {
    struct Case {
        std::vector<Scalar> values;
        SType want;
    } cases[] = {
        {{true, false, S()}, SType::bool8},
        {{1, 2, S()}, SType::int32},
        {{1, int64_t{1} << 40}, SType::int64},
        {{1, 2.5}, SType::float64},
        {{"a", S()}, SType::str32},
        {{S(), S()}, SType::bool8},
        {{true, 2}, SType::int32},
    };
    // The inferred type must hold every value: 1 << 40 does not fit int32, so the 1 beside it is
    // stored as int64 too, and a bool beside an int becomes int32. With nothing but NA to go by,
    // the column is bool8.
    for (const auto& c : cases) {
        Column col = Column::from_scalars(c.values);
        EXPECT_EQ(col.stype(), c.want);
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (c.values[i].is_na()) {
                EXPECT_TRUE(col.is_na(i));
            }
        }
    }
    EXPECT_THROW(Column::from_scalars({1, "a"}), TypeError);
}

TEST(ColumnTest, RowSelection) {
    Column c = Column::from_scalars({10, 20, 30, 40});
    // In take an index of -1 asks for an NA row; it does not count from the end as it does in
    // Frame::rows.
    std::vector<int64_t> idx{3, -1, 0};
    Column t = c.take(idx);
    EXPECT_EQ(t.to_scalars(), (std::vector<Scalar>{40, S(), 10}));
    EXPECT_EQ(c.slice(1, 2).to_scalars(), (std::vector<Scalar>{20, 30}));
    // The arguments are start, count and step: two rows from row 3 in steps of -2 are rows 3 and
    // 1, so 40 and 20.
    EXPECT_EQ(c.slice(3, 2, -2).to_scalars(), (std::vector<Scalar>{40, 20}));
    // An NA in the mask drops its row just as false does.
    Column mask = Column::from_scalars({true, S(), false, true});
    EXPECT_EQ(c.filter(mask).to_scalars(), (std::vector<Scalar>{10, 40}));
    std::vector<int64_t> bad{4};
    EXPECT_THROW(c.take(bad), IndexError);
    Column s = Column::from_strings(std::vector<std::optional<std::string>>{"a", std::nullopt, "ccc"});
    std::vector<int64_t> sidx{2, 1, -1, 0};
    EXPECT_EQ(s.take(sidx).to_scalars(), (std::vector<Scalar>{"ccc", S(), S(), "a"}));
}

TEST(ColumnTest, WithValueCopiesOnWrite) {
    Column a = Column::from_scalars({1, 2, 3});
    Column b = a.with_value(1, 7);
    EXPECT_EQ(a.get(1), S(2));
    EXPECT_EQ(b.get(1), S(7));
    EXPECT_TRUE(a.with_value(0, S()).is_na(0));
    EXPECT_EQ(Column::from_strings({"x", "y"}).with_value(0, "zz").str(0), "zz");
}

TEST(ColumnTest, CastTable) {
    // Strict mode still drops a fraction toward zero, so -2.7 becomes -2 without an error, and it
    // reads text with spaces around the number. Coerce mode gives NA where a value cannot be
    // converted: 300 is above int8's 127, and "maybe" is no bool.
    struct Case {
        std::vector<Scalar> in;
        std::optional<SType> in_type;
        SType to;
        CastMode mode;
        std::vector<Scalar> want;
    } cases[] = {
        // NA stays NA in every cast.
        {{1.5, S(), -2.7}, SType::float64, SType::int32, CastMode::strict, {1, S(), -2}},
        {{1, S(), 0}, SType::int32, SType::bool8, CastMode::strict, {true, S(), false}},
        {{true, false}, SType::bool8, SType::float64, CastMode::strict, {1.0, 0.0}},
        {{1, 2}, SType::int32, SType::str32, CastMode::strict, {"1", "2"}},
        {{1.0, 0.5, 1e20, S()}, SType::float64, SType::str32, CastMode::strict, {"1.0", "0.5", "1e+20", S()}},
        {{true, S()}, SType::bool8, SType::str32, CastMode::strict, {"True", S()}},
        {{"12", " 3 ", "4.0", S()}, SType::str32, SType::int64, CastMode::strict, {12, 3, 4, S()}},
        {{"1.5", "x", "nan"}, SType::str32, SType::float64, CastMode::coerce, {1.5, S(), S()}},
        {{"True", "false", "maybe"}, SType::str32, SType::bool8, CastMode::coerce, {true, false, S()}},
        {{300, 5}, SType::int32, SType::int8, CastMode::coerce, {S(), 5}},
        {{"a", S()}, SType::str32, SType::str64, CastMode::strict, {"a", S()}},
    };
    for (const auto& c : cases) {
        Column src = Column::from_scalars(c.in, c.in_type);
        Column out = src.cast(c.to, c.mode);
        EXPECT_EQ(out.stype(), c.to);
        EXPECT_EQ(out.to_scalars(), c.want) << "from " << stype_name(src.stype()) << " to " << stype_name(c.to);
    }
}

TEST(ColumnTest, StrictCastFailsOnLoss) {
    EXPECT_THROW(Column::from_strings({"1", "abc"}).cast(SType::int32, CastMode::strict), ValueError);
    EXPECT_THROW(Column::from_scalars({300}).cast(SType::int8, CastMode::strict), ValueError);
    // Infinity has no int64 value, so strict mode must refuse it and not cut it as it cuts a
    // fraction.
    std::vector<double> inf{INFINITY};
    EXPECT_THROW(Column::from_vector(inf).cast(SType::int64, CastMode::strict), ValueError);
    try {
        // The mode is left out, so the default must refuse bad text as well. Rows count from 0,
        // which puts 'abc' in row 1.
        Column::from_strings({"1", "abc"}).cast(SType::int32);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("'abc' in row 1"), std::string::npos) << e.what();
    }
    // On many threads the error still names the first bad row: here the
    // last row of the first chunk, while every later chunk fails at once.
    int threads = get_nthreads();
    // The setting outlives this test, so the count read above is restored after the loop.
    set_nthreads(8);
    std::vector<double> big(size_t(1) << 20, 1.0);
    // The bad rows are 65535, 69631, 73727 and so on up to the last row, 1048575. 1e300 is far
    // outside int32.
    for (size_t i = 65535; i < big.size(); i += 4096) big[i] = 1e300;
    // Which chunk fails first depends on thread timing, so a single run could name the right row
    // by luck.
    for (int rep = 0; rep < 5; ++rep) {
        try {
            Column::from_vector(big).cast(SType::int32);
            FAIL();
        } catch (const ValueError& e) {
            // The space after the number matters: row 655359 is bad too (65535 + 144 * 4096), and
            // without the space its message would match as well.
            EXPECT_NE(std::string(e.what()).find("in row 65535 "), std::string::npos) << e.what();
        }
    }
    set_nthreads(threads);
}

TEST(ColumnTest, Reductions) {
    // The reductions skip NA and work on 3, 1 and 2: the sum 6 over 3 values gives the mean 2.0.
    // The squared deviations 1, 1 and 0 add up to 2, and divided by n - 1 = 2 they give an sd of
    // 1.0.
    Column c = Column::from_scalars({3, S(), 1, 2});
    EXPECT_EQ(c.min(), S(1));
    EXPECT_EQ(c.max(), S(3));
    EXPECT_EQ(c.sum(), S(6));
    EXPECT_EQ(c.mean(), S(2.0));
    EXPECT_EQ(c.sd(), S(1.0));
    EXPECT_EQ(c.nunique(), 3u);
    EXPECT_TRUE(Column::make_na(SType::float64, 2).min().is_na());
    // With one value the divisor n - 1 is 0, so there is no deviation to report and the result is
    // NA.
    EXPECT_TRUE(Column::from_scalars({1}).sd().is_na());
    EXPECT_EQ(Column::from_strings({"b", "a"}).min(), S("a"));
    EXPECT_THROW(Column::from_strings({"b"}).sum(), TypeError);
    // A running int64 sum may pass the type's end on the way to a result
    // that fits: two's complement wrapping, never signed overflow.
    EXPECT_EQ(Column::from_vector(std::vector<int64_t>{INT64_MAX, 1, -2}).sum(), S(INT64_MAX - 1));
    // -INT64_MAX - 2 lies one below the type's minimum and wraps to INT64_MAX; adding 3 wraps back
    // to -INT64_MAX + 1.
    EXPECT_EQ(Column::from_vector(std::vector<int64_t>{-INT64_MAX, -2, 3}).sum(), S(-INT64_MAX + 1));
}

TEST(ColumnTest, StringBuilderAndConcat) {
    StringColumnBuilder b;
    b.append("héllo");
    b.append_na();
    b.append("");
    // finish takes the builder as an rvalue, so the builder is given up here and not used again.
    Column s = std::move(b).finish();
    EXPECT_EQ(s.stype(), SType::str32);
    EXPECT_EQ(s.to_scalars(), (std::vector<Scalar>{"héllo", S(), ""}));
    Column s64 = Column::from_strings({"z"}, SType::str64);
    // A bool8 part can join text here because it holds only NA, which becomes a text NA. The
    // result takes the wider string type, str64.
    std::vector<Column> parts{s, s64, Column::make_na(SType::bool8, 1)};
    Column all = concat_columns(parts);
    EXPECT_EQ(all.stype(), SType::str64);
    EXPECT_EQ(all.to_scalars(), (std::vector<Scalar>{"héllo", S(), "", "z", S()}));
    std::vector<Column> nums{Column::from_scalars({true}), Column::from_vector(std::vector<int16_t>{5}),
                             Column::from_scalars({2.5})};
    Column n = concat_columns(nums);
    EXPECT_EQ(n.stype(), SType::float64);
    EXPECT_EQ(n.to_scalars(), (std::vector<Scalar>{1.0, 5.0, 2.5}));
    // Unlike the numeric parts above, int and text values have no common type in concat_columns,
    // so it throws and does not turn the 1 into "1".
    std::vector<Column> bad{Column::from_scalars({1}), Column::from_strings({"a"})};
    EXPECT_THROW(concat_columns(bad), TypeError);
}

TEST(ColumnTest, BufferConstructorsCheckSizes) {
    // One int64 row needs 8 bytes, so a 4-byte buffer is refused when the column is built, before
    // a cell can be read.
    auto small = Buffer::allocate(4);
    EXPECT_THROW(Column(SType::int64, 1, small), std::invalid_argument);
    // One str32 row has two 4-byte offsets, its start and its end, so this buffer has the right
    // size and only the end offset is wrong.
    auto offs = Buffer::allocate(8);
    offs->mutable_as<uint32_t>()[0] = 0;
    offs->mutable_as<uint32_t>()[1] = 5;  // past the 2 bytes below
    EXPECT_THROW(Column(SType::str32, 1, offs, Buffer::copy_of("ab", 2)), std::invalid_argument);
}

TEST(TextFormatTest, PythonFloatText) {
    // Whole numbers keep a ".0". The exponent form starts at 1e16 for large values and below
    // 0.0001 for small ones, with at least two exponent digits, as in 1.5e-05.
    struct Case {
        double v;
        const char* want;
    } cases[] = {{1.0, "1.0"},    {0.1, "0.1"},      {1e16, "1e+16"},         {1.5e-5, "1.5e-05"},
                 {-2.5, "-2.5"},  {123456.0, "123456.0"}, {0.0001, "0.0001"}, {1e300, "1e+300"}};
    for (const auto& c : cases) EXPECT_EQ(py_float_str(c.v), c.want);
    // The text is the shortest that reads back as the same float; printed as a double, 0.1f would
    // show as 0.10000000149011612.
    EXPECT_EQ(py_float32_str(0.1f), "0.1");
    // 86400000 ms is one whole day, which gives January 2, and the other 1500 ms give
    // 00:00:01.500.
    EXPECT_EQ(format_time_ms(86400000LL + 1500), "1970-01-02T00:00:01.500");
    // Parsing also takes a space in place of the T, and reads ".5" as a fraction of a second, 500
    // ms, not as 5 ms.
    EXPECT_EQ(parse_time_ms("1970-01-02 00:00:01.5"), 86401500LL);
}

}  // namespace
}  // namespace framekit
