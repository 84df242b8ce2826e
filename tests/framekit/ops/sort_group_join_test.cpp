/*
 * Checks sorting, grouping and joining of frames, on small inputs against results written by hand
 * and on large ones against a reference computed in the test: std::stable_sort, a plain summing
 * loop or the plain join. Sorted and grouped output shares one order, with missing keys last. A
 * join needs its right frame keyed by set_key first, which sorts that frame and rejects repeated
 * keys; a JoinIndex is then built from the keyed frame and can serve several joins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "framekit/base/thread_pool.h"
#include "framekit/ops/groupby.h"
#include "framekit/ops/join.h"
#include "framekit/ops/sort.h"

namespace framekit {
namespace {

using S = Scalar;
using Rows = std::vector<std::vector<Scalar>>;

TEST(SortTest, StableMultiKeyNaLast) {
    Frame f{{"k", Column::from_scalars({2, S(), 1, 2, 1, S()})},
            {"s", Column::from_strings(std::vector<std::optional<std::string>>{"b", "a", std::nullopt, "a", "c", "a"})},
            {"r", Column::from_scalars({0, 1, 2, 3, 4, 5})}};
    // Column r holds the original row numbers, so reading it after the sort shows which source row
    // landed at each place.
    auto order = [&](std::vector<SortKey> keys) {
        std::vector<Scalar> out;
        for (const auto& v : sort(f, keys).column("r").to_scalars()) out.push_back(v);
        return out;
    };
    // Equal keys keep their row order; NA sorts last in either direction.
    EXPECT_EQ(order({{"k", false}}), (std::vector<Scalar>{2, 4, 0, 3, 1, 5}));
    // A descending sort is not the ascending one reversed: the rows with 2 still come as 0, 3 and
    // those with 1 as 2, 4, and the missing keys stay at the end.
    EXPECT_EQ(order({{"k", true}}), (std::vector<Scalar>{0, 3, 2, 4, 1, 5}));
    EXPECT_EQ(order({{"s", false}}), (std::vector<Scalar>{1, 3, 5, 0, 4, 2}));
    EXPECT_EQ(order({{"s", true}}), (std::vector<Scalar>{4, 0, 1, 3, 5, 2}));
    // Each key has its own direction. Among the rows where k is 1, s descending puts row 4 with c
    // first and row 2, whose s is missing, last. Rows 1 and 5 tie on both keys and keep their
    // order.
    EXPECT_EQ(order({{"k", false}, {"s", true}}), (std::vector<Scalar>{4, 2, 0, 3, 1, 5}));
    // sort_order gives the permutation itself: entry i is the source row that goes to place i.
    EXPECT_EQ(sort_order(f, {{"k", false}}), (std::vector<int64_t>{2, 4, 0, 3, 1, 5}));
}

TEST(SortTest, FloatsAndLargeInputsMatchStdStableSort) {
    std::vector<double> small{0.5, -0.0, NAN, -3.0, 0.0, INFINITY, -INFINITY};
    // The zeros in rows 1 and 4 differ only in sign and come out in row order. NaN counts as
    // missing and follows even positive infinity.
    Frame g({Column::from_vector(small), Column::range(0, 7)}, {"v", "i"});
    EXPECT_EQ(sort(g, std::vector<std::string>{"v"}).column("i").to_scalars(),
              (std::vector<Scalar>{6, 3, 1, 4, 0, 5, 2}));
    // Enough rows for the parallel radix passes, with wide int64 keys.
    std::mt19937_64 rng(7);
    size_t n = 300000;
    std::vector<int64_t> v(n);
    // The keys are multiples of 2^40 shifted down by 32 such steps, so remainders 0 to 31 give
    // negative keys. With 1000 possible values in 300000 rows there are many ties, which puts
    // stability to the test as well.
    for (auto& x : v) x = static_cast<int64_t>(rng() % 1000) * (int64_t{1} << 40) - (int64_t{1} << 45);
    Frame h({Column::from_vector(v)}, {"v"});
    auto got = sort_order(h, {{"v", true}});
    std::vector<int64_t> want(n);
    for (size_t i = 0; i < n; ++i) want[i] = static_cast<int64_t>(i);
    // Comparing with a strict greater-than leaves equal keys in row order, the same tie rule the
    // library has to follow when descending.
    std::stable_sort(want.begin(), want.end(), [&](int64_t a, int64_t b) { return v[a] > v[b]; });
    EXPECT_EQ(got, want);
}

TEST(GroupByTest, KeysAscendingNaGroupAndAggregations) {
    Frame f{{"g", Column::from_strings(std::vector<std::optional<std::string>>{"b", "a", std::nullopt, "b", "a", "b"})},
            {"x", Column::from_scalars({1, 2, 3, S(), 4, 6})},
            {"y", Column::from_scalars({1.0, 2.0, 3.0, 4.0, 4.0, 7.0})}};
    // A count that names a column leaves out its missing values: group b has three rows but x is
    // NA in one of them, so n is 3 and nx is 2.
    Frame r = groupby(f, {"g"},
                      {{AggOp::count, "", "n"},
                       {AggOp::count, "x", "nx"},
                       {AggOp::sum, "x", "sum"},
                       {AggOp::mean, "y", "mean"},
                       {AggOp::sd, "y", "sd"},
                       {AggOp::min, "x", "min"},
                       {AggOp::max, "x", "max"},
                       {AggOp::first, "x", "first"},
                       {AggOp::nunique, "y", "nu"}});
    EXPECT_EQ(r.names(), (std::vector<std::string>{"g", "n", "nx", "sum", "mean", "sd", "min", "max", "first", "nu"}));
    EXPECT_EQ(r.column("g").to_scalars(), (std::vector<Scalar>{"a", "b", S()}));
    EXPECT_EQ(r.column("n").to_scalars(), (std::vector<Scalar>{2, 3, 1}));
    EXPECT_EQ(r.column("nx").to_scalars(), (std::vector<Scalar>{2, 2, 1}));
    // The sums skip NA: group b adds 1 and 6 to get 7.
    EXPECT_EQ(r.column("sum").to_scalars(), (std::vector<Scalar>{6, 7, 3}));
    EXPECT_EQ(r.column("mean").to_scalars(), (std::vector<Scalar>{3.0, 4.0, 3.0}));
    // The deviation divides by the count less one. Group a has 2 and 4 around mean 3, so (1 + 1) /
    // 1 gives the root of 2; group b has 1, 4 and 7, so (9 + 0 + 9) / 2 gives 3.
    EXPECT_EQ(r.column("sd").get(0), S(std::sqrt(2.0)));
    EXPECT_EQ(r.column("sd").get(1), S(3.0));
    EXPECT_TRUE(r.column("sd").is_na(2));  // one value: no sample sd
    EXPECT_EQ(r.column("min").to_scalars(), (std::vector<Scalar>{2, 1, 3}));
    EXPECT_EQ(r.column("max").to_scalars(), (std::vector<Scalar>{4, 6, 3}));
    EXPECT_EQ(r.column("first").to_scalars(), (std::vector<Scalar>{2, 1, 3}));
    EXPECT_EQ(r.column("nu").to_scalars(), (std::vector<Scalar>{2, 3, 1}));
    // A sum of int32 is widened to int64 to leave room for the total, while a minimum keeps the
    // type of its column.
    EXPECT_EQ(r.column("sum").stype(), SType::int64);
    EXPECT_EQ(r.column("min").stype(), SType::int32);
    // int64 sums wrap on the way (no signed overflow) and end exact when the
    // total fits, on one thread or merged from many.
    for (size_t n : {size_t(3), size_t(300000)}) {
        std::vector<int64_t> v(n, 0);
        // Adding in row order, INT64_MAX + 1 wraps to INT64_MIN, and adding -2 wraps back to
        // INT64_MAX - 1. For n = 3 the three positions are 0, 1 and 2, so none overwrites another.
        v[0] = INT64_MAX;
        v[n / 2] = 1;
        v[n - 1] = -2;
        Frame big{{"k", Column::make_const(S(1), n)}, {"v", Column::from_vector(v)}};
        EXPECT_EQ(groupby(big, {"k"}, {{AggOp::sum, "v", ""}}).column("v").get(0), S(INT64_MAX - 1)) << n;
    }

    GroupByOptions drop;
    drop.dropna = true;
    // Dropping missing keys removes the whole group of row 2 instead of counting it.
    EXPECT_EQ(groupby_count(f, {"g"}, "count", drop).to_tuples(), (Rows{{"a", 2}, {"b", 3}}));
    EXPECT_THROW(groupby(f, {"g"}, {{AggOp::sum, "g", ""}}), TypeError);
}

TEST(GroupByTest, MultiKeyAndWideKeys) {
    Frame f{{"a", Column::from_scalars({1, 1, 2, S(), 1})},
            {"b", Column::from_vector(std::vector<int64_t>{int64_t{1} << 62, 5, 5, 5, 5})}};
    // Groups are ordered by a and then by b, with the missing a last. Rows 1 and 4 share the pair
    // 1 and 5, hence the count 2; 2^62 does not fit in 32 bits and must not be cut down to a
    // smaller key.
    EXPECT_EQ(groupby_count(f, {"a", "b"}).to_tuples(),
              (Rows{{1, 5, 2}, {1, int64_t{1} << 62, 1}, {2, 5, 1}, {S(), 5, 1}}));
    // No keys: one group of all rows.
    EXPECT_EQ(groupby(f, {}, {{AggOp::count, "", "n"}}).to_tuples(), (Rows{{5}}));
    // Parallel partial sums agree with a plain loop.
    set_nthreads(4);
    size_t n = 500000;
    std::vector<int32_t> k(n);
    std::vector<double> x(n);
    std::vector<double> want(1000, 0);
    for (size_t i = 0; i < n; ++i) {
        // 7919 and 1000 share no factor, so each run of 1000 rows meets every key once and each
        // key gets 500 rows scattered over the input.
        k[i] = static_cast<int32_t>((i * 7919) % 1000);
        // Small whole numbers add up exactly in a double, so the order in which partial sums are
        // merged cannot change the result and an exact comparison is valid.
        x[i] = static_cast<double>(i % 13);
        want[k[i]] += x[i];
    }
    Frame big({Column::from_vector(k), Column::from_vector(x)}, {"k", "x"});
    Frame r = groupby(big, {"k"}, {{AggOp::sum, "x", ""}});
    ASSERT_EQ(r.nrows(), 1000u);
    // Keys come out ascending from 0 to 999, so row g of the result belongs to key g.
    for (size_t g = 0; g < 1000; ++g) EXPECT_EQ(r.column("x").get(g), S(want[g]));
    // The thread count is not tied to this frame and would otherwise stay at 4 for the tests that
    // follow.
    set_nthreads(0);
}

TEST(GroupByTest, UniqueAndValueCounts) {
    Frame f{{"a", Column::from_scalars({2, 1, 2, S(), 1})}};
    // The distinct values come out sorted, not in order of appearance: 2 is seen first but 1
    // leads.
    EXPECT_EQ(unique(f).column("a").to_scalars(), (std::vector<Scalar>{1, 2, S()}));
    EXPECT_EQ(value_counts(f, "a").to_tuples(), (Rows{{1, 2}, {2, 2}, {S(), 1}}));
    // The extra argument leaves out the missing value, so two of the three rows remain.
    EXPECT_EQ(value_counts(f, "a", true).nrows(), 2u);
}

TEST(JoinTest, KeyedLeftJoinKeepsLeftOrder) {
    Frame right{{"v", Column::from_scalars({10.0, 20.0, 30.0})}, {"k", Column::from_strings({"c", "a", "b"})}};
    right.set_key({"k"});
    // Setting a key sorts by it and moves it to the front.
    EXPECT_EQ(right.names(), (std::vector<std::string>{"k", "v"}));
    // The other columns move along with the key: v now reads 20, 30, 10, which the joined values
    // below rely on.
    EXPECT_EQ(right.column("k").to_scalars(), (std::vector<Scalar>{"a", "b", "c"}));
    Frame left{{"k", Column::from_strings(std::vector<std::optional<std::string>>{"b", "z", std::nullopt, "c", "b"})},
               {"v", Column::from_scalars({1, 2, 3, 4, 5})}};
    // Each left row gives one output row in its old place. Both rows with b receive 30.0; z and
    // the missing key find no partner and receive NA. The right frame's v would clash with the
    // left one, so it arrives as v.1.
    Frame j = join(left, right);
    EXPECT_EQ(j.names(), (std::vector<std::string>{"k", "v", "v.1"}));
    EXPECT_EQ(j.column("v.1").to_scalars(), (std::vector<Scalar>{30.0, S(), S(), 10.0, 30.0}));
    EXPECT_EQ(j.column("v").to_scalars(), (std::vector<Scalar>{1, 2, 3, 4, 5}));

    Frame dup{{"k", Column::from_scalars({1, 2, 1})}};
    // Caught by hand because the exact message, including the column name, is part of what is
    // checked; FAIL covers the case where nothing is thrown.
    try {
        dup.set_key({"k"});
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Cannot set a key: the values are not unique in column `k`");
    }
    Frame unkeyed{{"k", Column::from_scalars({1})}};
    // The right frame must have been keyed beforehand; a join does not choose a key by itself.
    EXPECT_THROW(join(left, unkeyed), ValueError);
    Frame ints{{"k", Column::from_scalars({1})}, {"w", Column::from_scalars({1})}};
    ints.set_key({"k"});
    // Text keys and integer keys are not compared, so the mismatch is an error rather than a join
    // without matches.
    EXPECT_THROW(join(left, ints), TypeError);
}

TEST(JoinTest, MultiKeyIntRealAndLargeRanges) {
    Frame right{{"a", Column::from_scalars({1, 1, 2})},
                {"b", Column::from_vector(std::vector<int64_t>{int64_t{1} << 50, 7, 7})},
                {"w", Column::from_strings({"x", "y", "z"})}};
    right.set_key({"a", "b"});
    // Here a is real while the right key is an integer, and they are matched by value: 2.0 with 7
    // finds z and 1.0 with 2^50 finds x. No right row has a equal to 3, so the last row gets NA.
    Frame left{{"a", Column::from_scalars({2.0, 1.0, 1.0, 3.0})},
               {"b", Column::from_vector(std::vector<int64_t>{7, int64_t{1} << 50, 7, 7})}};
    Frame j = join(left, right);
    EXPECT_EQ(j.column("w").to_scalars(), (std::vector<Scalar>{"z", "x", "y", S()}));
}

// A join through a kept index finds the rows the plain join finds, for
// every pair of key types a join compares: narrow against wide, -0.0
// against 0.0, NaN and NA against NA, texts of both widths (empty and
// missing ones), booleans, times, two keys, unseen values, no rows, left
// frames past the searched size, and keys of mixed int and real.
TEST(JoinTest, IndexedJoinMatchesThePlainJoin) {
    using Texts = std::vector<std::optional<std::string>>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // int8 data may stand for integers or booleans, and int64 data for integers or times, so i8,
    // b8 and t64 state the column type explicitly.
    const auto i8 = [](std::vector<int8_t> v) { return Column::from_values(SType::int8, std::span<const int8_t>(v)); };
    const auto b8 = [](std::vector<int8_t> v) { return Column::from_values(SType::bool8, std::span<const int8_t>(v)); };
    const auto f32 = [](std::vector<float> v) { return Column::from_vector(v); };
    const auto f64 = [](std::vector<double> v) { return Column::from_vector(v); };
    const auto i64 = [](std::vector<int64_t> v) { return Column::from_vector(v); };
    const auto t64 = [](std::vector<int64_t> v) { return Column::from_values(SType::time64, std::span<const int64_t>(v)); };
    // The lowest value of each integer type is used to enter a missing value in the raw vectors
    // below.
    const int8_t na8 = std::numeric_limits<int8_t>::min();
    const int64_t na64 = std::numeric_limits<int64_t>::min();
    // Entry k on both sides forms key column k, so the two lists need equal lengths. No expected
    // values are stored, because the plain join supplies them. The right rows must be distinct
    // over all their keys, or set_key throws.
    struct Case {
        std::vector<Column> right;  // key columns k0, k1, ...
        std::vector<Column> left;
    };
    std::vector<Case> cases = {
        {.right = {i8({1, -3, na8, 7})}, .left = {i64({7, na64, 2, -3, 1})}},
        {.right = {i64({1, 5, na64})}, .left = {i8({5, na8, 1, 0})}},
        {.right = {f32({0.0f, -1.5f, nanf, 2.25f})}, .left = {f64({-0.0, 2.25, nan, 3.0, -1.5})}},
        {.right = {f64({-0.0, 1.0, 1e300})}, .left = {f32({0.0f, 1.0f, nanf})}},
        {.right = {Column::from_strings(Texts{"b", "a", "", std::nullopt, "\xc3\xa9"})},
         .left = {Column::from_strings(Texts{"", "a", std::nullopt, "z", "\xc3\xa9", "A"}, SType::str64)}},
        {.right = {Column::from_strings(Texts{"x", "y"}, SType::str64)},
         .left = {Column::from_strings(Texts{"y", std::nullopt, "xx"})}},
        {.right = {b8({1, 0})}, .left = {b8({na8, 1, 0})}},
        {.right = {b8({1, na8})}, .left = {b8({na8, 0, 1})}},
        {.right = {t64({86400000, -5, na64})}, .left = {t64({-5, na64, 0, 86400000})}},
        {.right = {Column::from_strings(Texts{"a", "a", "b", std::nullopt}), i64({2, 1, 1, 1})},
         .left = {Column::from_strings(Texts{"a", "b", "b", std::nullopt, "a"}), i8({1, 1, 2, 1, na8})}},
        // Keys of one storage type on each side: the rows equal in a key are
        // narrowed by the next one (runs of one value, NA runs, -0.0).
        {.right = {Column::from_strings(Texts{"a", "a", "b", std::nullopt, "b", "a"}),
                   i64({2, 1, 1, 1, na64, na64})},
         .left = {Column::from_strings(Texts{"a", "b", "b", std::nullopt, "b", "a", "c", "a"}),
                  i64({1, 1, 2, 1, na64, na64, 1, 3})}},
        {.right = {f64({1.0, 1.0, 1.0, 1.0, nan, nan, -0.0}), b8({1, 1, 0, na8, 1, 1, 0}),
                   Column::from_strings(Texts{"x", "y", "x", "x", std::nullopt, "x", "x"}, SType::str64)},
         .left = {f64({1.0, 1.0, nan, nan, 0.0, 1.0, 2.0, 1.0}), b8({1, 0, 1, 1, 0, na8, 1, 1}),
                  Column::from_strings(Texts{"y", "x", std::nullopt, "y", "x", "x", "x", "z"},
                                       SType::str64)}},
        {.right = {i64({1, 2})}, .left = {f64({1.0, 2.5, nan})}},
        {.right = {i8({})}, .left = {i8({1, na8})}},
        {.right = {i8({3, 1})}, .left = {i8({})}},
    };
    std::vector<int64_t> many(5000);
    // The keys run through -2 to 4, so some rows match the three right keys and others do not,
    // again and again over 5000 rows.
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<int64_t>(i % 7) - 2;
    cases.push_back({.right = {i8({-2, 0, 3})}, .left = {i64(many)}});
    for (size_t c = 0; c < cases.size(); ++c) {
        // Names the failing case by its position in the list, counting from 0.
        SCOPED_TRACE("case " + std::to_string(c));
        std::vector<std::string> key;
        Frame right, left;
        for (size_t k = 0; k < cases[c].right.size(); ++k) {
            key.push_back("k" + std::to_string(k));
            right.set_column(key.back(), cases[c].right[k]);
            // Both frames use the same column names, since the join looks up the left key columns
            // by name.
            left.set_column(key.back(), cases[c].left[k]);
        }
        std::vector<int64_t> rows(right.nrows());
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int64_t>(i);
        // w records each right row's position before set_key reorders the frame, so it must be
        // added first. In the joined frame it tells which right row was found: in the first case a
        // left 7 brings 3, and a left 2 brings NA.
        right.set_column("w", i64(rows));
        right.set_key(key);
        const JoinIndex index(right);
        const Frame plain = join(left, right);
        const Frame indexed = join(left, index);
        EXPECT_EQ(indexed.names(), plain.names());
        // The plain join is the reference, and both frames are printed when they differ.
        EXPECT_TRUE(indexed.equals(plain)) << indexed.to_string() << "\n" << plain.to_string();
        // The brought column alone, as the joined frame holds it.
        const std::vector<Column> brought = join_columns(left, index);
        // The key columns are not brought over again, so w is the single column returned.
        ASSERT_EQ(brought.size(), 1u);
        EXPECT_TRUE(Frame({brought[0]}, {"w"}).equals(plain.select({"w"}))) << plain.to_string();
        // The same from the left key columns alone, given in key order.
        std::vector<const Column*> left_keys;
        // These are pointers into left, which must stay alive and unchanged while they are used.
        // Without names, the order of the list alone says which key each column stands for.
        for (const std::string& k : key) left_keys.push_back(&left.column(k));
        const std::vector<Column> by_columns = join_columns(left_keys, index);
        ASSERT_EQ(by_columns.size(), 1u);
        EXPECT_TRUE(Frame({by_columns[0]}, {"w"}).equals(plain.select({"w"}))) << plain.to_string();
    }
    // An index, too, can be built only from a keyed frame.
    EXPECT_THROW(JoinIndex(Frame{{"k", i64({1})}}), ValueError);
    Frame keyed{{"k", i64({1})}, {"w", i64({2})}};
    keyed.set_key({"k"});
    const JoinIndex index(keyed);
    // The joins through an index report bad left frames as errors: a key of another kind is a
    // TypeError and a missing key column a KeyError, whether whole frames or just the brought
    // columns are asked for.
    EXPECT_THROW(join(Frame{{"k", Column::from_strings({"1"})}}, index), TypeError);
    EXPECT_THROW(join(Frame{{"j", i64({1})}}, index), KeyError);
    EXPECT_THROW(join_columns(Frame{{"k", Column::from_strings({"1"})}}, index), TypeError);
    EXPECT_THROW(join_columns(Frame{{"j", i64({1})}}, index), KeyError);
    const Column text = Column::from_strings({"1"});
    const Column one = i64({1}), two = i64({1, 2});
    EXPECT_THROW(join_columns(std::vector<const Column*>{&text}, index), TypeError);
    // One key but two columns given: the number of columns has to match the key.
    EXPECT_THROW(join_columns(std::vector<const Column*>{&one, &one}, index), ValueError);
    Frame keyed2{{"k", i64({1})}, {"j", i64({1})}, {"w", i64({2})}};
    keyed2.set_key({"k", "j"});
    const JoinIndex index2(keyed2);
    // Here the number of columns is right, but their lengths of 1 and 2 rows disagree.
    EXPECT_THROW(join_columns(std::vector<const Column*>{&one, &two}, index2), ValueError);
    // The same column may stand for both keys. Its value 1 matches k and j, which brings the 2
    // stored in w.
    EXPECT_EQ(join_columns(std::vector<const Column*>{&one, &one}, index2)[0].get(0).as_int(), 2);
}

}  // namespace
}  // namespace framekit
