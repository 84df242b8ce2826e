// Aggregation for plotting: every row maps to an exemplar that stands for it,
// the counts add up, the N-dimensional pass keeps to its bound and a rerun
// gives the same result.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framekit/csv/csv_writer.h"
#include "framekit/ops/aggregate.h"

namespace framekit {
namespace {

Frame numbers(size_t rows, size_t cols, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist;
    Frame f;
    for (size_t c = 0; c < cols; ++c) {
        std::vector<double> v(rows);
        for (auto& x : v) x = dist(rng);
        if (rows > 3) v[3] = std::nan("");
        f.set_column("x" + std::to_string(c), Column::from_vector(v));
    }
    return f;
}

void expect_consistent(const Frame& exemplars, const Frame& mapping, size_t rows) {
    ASSERT_EQ(mapping.nrows(), rows);
    ASSERT_EQ(mapping.names(), std::vector<std::string>{"exemplar_id"});
    const auto counts = exemplars.column("members_count").span<int32_t>();
    int64_t total = 0;
    for (int32_t c : counts) total += c;
    EXPECT_EQ(total, static_cast<int64_t>(rows));
    std::vector<int32_t> seen(exemplars.nrows(), 0);
    for (int32_t id : mapping.column(0).span<int32_t>()) {
        ASSERT_GE(id, 0);
        ASSERT_LT(static_cast<size_t>(id), exemplars.nrows());
        ++seen[static_cast<size_t>(id)];
    }
    for (size_t e = 0; e < exemplars.nrows(); ++e) EXPECT_EQ(seen[e], counts[e]) << e;
}

TEST(Aggregate, OneColumnBinsNumbersAndGroupsValues) {
    Frame f({{"x", Column::from_vector(std::vector<double>{0.0, 0.5, 1.0, 9.9, 10.0, std::nan("")})}});
    const size_t rows = f.nrows();
    const Frame mapping = aggregate(f, {.n_bins = 2});
    expect_consistent(f, mapping, rows);
    // [0, 5) and [5, 10] and the missing value: three exemplars.
    EXPECT_EQ(f.nrows(), 3u);
    EXPECT_EQ(mapping.column(0).span<int32_t>()[3], mapping.column(0).span<int32_t>()[4]);

    Frame s({{"s", Column::from_strings(std::vector<std::optional<std::string>>{"a", "b", "a", std::nullopt, "c"})}});
    const Frame ms = aggregate(s);
    expect_consistent(s, ms, 5);
    EXPECT_EQ(s.nrows(), 4u);  // a, b, missing, c
    EXPECT_EQ(s.column("s").str(0), "a");
}

TEST(Aggregate, TwoColumnsFallIntoAGrid) {
    Frame f = numbers(2000, 2, 7);
    const Frame mapping = aggregate(f, {.nx_bins = 5, .ny_bins = 4});
    expect_consistent(f, mapping, 2000);
    EXPECT_LE(f.nrows(), 5u * 4u + 5u + 4u + 1u);  // grid cells plus missing rows of each axis
}

// Two columns of many distinct values make a grid too large for a table:
// grouped all the same, numbered by first row.
TEST(Aggregate, TwoWideCategoricalColumnsGroupByTheirPairs) {
    std::vector<std::optional<std::string>> a, b;
    for (int i = 0; i < 9000; ++i) {
        a.push_back("a" + std::to_string(i % 4500));
        b.push_back("b" + std::to_string(i % 4500 == 7 ? 0 : i));
    }
    a.push_back(std::nullopt);
    b.push_back("b0");
    a.push_back(std::nullopt);
    b.push_back("b0");
    Frame f({{"a", Column::from_strings(a)}, {"b", Column::from_strings(b)}});
    const size_t rows = f.nrows();
    const Frame mapping = aggregate(f);
    expect_consistent(f, mapping, rows);
    // Every pair is distinct but for rows 7 and 4507 ("a7", "b0") and the two missing ones.
    EXPECT_EQ(f.nrows(), rows - 2);
    const auto ids = mapping.column(0).span<int32_t>();
    EXPECT_EQ(ids[7], ids[4507]);
    EXPECT_EQ(ids[9000], ids[9001]);
    EXPECT_EQ(ids[8], 8);
}

TEST(Aggregate, ManyColumnsKeepToTheExemplarBoundAndRepeat) {
    for (const size_t bound : {size_t{20}, size_t{500}}) {
        Frame a = numbers(3000, 6, 11);
        Frame b = numbers(3000, 6, 11);
        int calls = 0;
        const Frame ma = aggregate(a, {.nd_max_bins = bound, .seed = 13579, .progress_fn = [&](double p) {
                                           EXPECT_GE(p, 0.0);
                                           EXPECT_LE(p, 1.0);
                                           ++calls;
                                       }});
        const Frame mb = aggregate(b, {.nd_max_bins = bound, .seed = 13579});
        expect_consistent(a, ma, 3000);
        EXPECT_LE(a.nrows(), bound);
        EXPECT_GT(calls, 0);
        EXPECT_EQ(to_csv_string(a), to_csv_string(b));
        EXPECT_EQ(to_csv_string(ma), to_csv_string(mb));
    }
}

}  // namespace
}  // namespace framekit
