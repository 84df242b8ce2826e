// Group-by with aggregations, unique rows and value counts.
#include "framekit/ops/groupby.h"

#include <cmath>
#include <string>

#include "framekit/base/dispatch.h"
#include "framekit/base/thread_pool.h"
#include "framekit/ops/keys.h"

namespace framekit {

namespace {

using keys::RowIdx;

// Turns each key combination into a dense group number per row, then fills one table slot per
// group for each aggregation. Key columns are encoded to integer codes and grouped once, and every
// aggregation then reads the same row-to-group array, so its column must come from the frame that
// was grouped. Most reductions go through one chunked accumulator, while distinct counts sort
// codes instead. Unique rows reuse the grouping with all columns as keys, and value counts are a
// group-by on one column.
constexpr size_t kGroupGrain = 1 << 16;
// Per-thread partial tables are used while they stay this small in total.
constexpr size_t kMaxPartialCells = size_t(1) << 24;

// Accumulates per-group values over all rows: with per-thread partial tables
// merged at the end when the groups are few, else in one pass.
template <class A, class Step, class Merge>
std::vector<A> accumulate(size_t nrows, size_t ngroups, A init, Step step, Merge merge) {
    // `step` fills a table from a row range and `merge` folds one table into another. Every
    // partial table starts from `init`, so `init` has to be neutral for `merge`, as 0 is for sums
    // and -1 for row numbers.
    size_t chunks = parallel_chunks(nrows, kGroupGrain);
    // Each chunk needs a full table of `ngroups` cells. With 8 chunks and 3 million groups that is
    // 24 million cells, above the 16,777,216 limit, so a single table is filled in one pass.
    if (chunks <= 1 || ngroups * chunks > kMaxPartialCells) {
        std::vector<A> acc(ngroups, init);
        step(acc.data(), size_t(0), nrows);
        return acc;
    }
    std::vector<std::vector<A>> part(chunks);
    parallel_tasks(chunks, [&](size_t t) {
        part[t].assign(ngroups, init);
        // Neighbouring slices share their bound, so each row is read exactly once: 10 rows in 3
        // chunks give 0-3, 3-6 and 6-10.
        step(part[t].data(), nrows * t / chunks, nrows * (t + 1) / chunks);
    });
    // Table 0 becomes the result, which is why merging starts at 1. Merging runs after all tasks
    // have finished and in row order of the chunks.
    std::vector<A> acc = std::move(part[0]);
    for (size_t t = 1; t < chunks; ++t)
        for (size_t g = 0; g < ngroups; ++g) merge(acc[g], part[t][g]);
    return acc;
}

// A null `col` counts rows, otherwise only the non-NA cells are counted. A group whose cells are
// all NA keeps a count of 0.
std::vector<int64_t> counts(const keys::Groups& g, const Column* col) {
    const RowIdx* gid = g.gid.data();
    size_t n = g.gid.size();
    if (!col) {
        return accumulate<int64_t>(n, g.ngroups, 0, [&](int64_t* a, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) ++a[gid[i]];
        }, [](int64_t& x, int64_t y) { x += y; });
    }
    // Strings have no fixed-width value to test, so NA is asked of the column by row.
    if (is_string(col->stype())) {
        return accumulate<int64_t>(n, g.ngroups, 0, [&](int64_t* a, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) a[gid[i]] += !col->is_na(i);
        }, [](int64_t& x, int64_t y) { x += y; });
    }
    return dispatch_fixed(col->stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = col->values<T>();
        return accumulate<int64_t>(n, g.ngroups, 0, [&](int64_t* a, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) a[gid[i]] += !is_na(d[i]);
        }, [](int64_t& x, int64_t y) { x += y; });
    });
}

// Called before sum, mean and sd, so text columns are rejected with the column's name before any
// typed loop runs.
void require_numeric(const Column& c, const std::string& name, const char* op) {
    if (!is_numeric(c.stype()))
        throw TypeError(std::string("Unable to apply reduce function `") + op + "()` to a column `" + name +
                        "` of type " + std::string(stype_name(c.stype())));
}

Column int64_column(const std::vector<int64_t>& v) {
    return Column::from_values<int64_t>(SType::int64, std::span<const int64_t>(v));
}

// NA cells are skipped, so a group with only NA cells sums to 0 rather than NA.
Column agg_sum(const keys::Groups& g, const Column& c) {
    const RowIdx* gid = g.gid.data();
    size_t n = g.gid.size();
    return dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        if constexpr (std::is_floating_point_v<T>) {
            // Floats are added in double, float32 included. Rounding depends on the order of
            // addition, so the last digits can vary with the number of chunks.
            auto s = accumulate<double>(n, g.ngroups, 0.0, [&](double* a, size_t b, size_t e) {
                for (size_t i = b; i < e; ++i)
                    if (!is_na(d[i])) a[gid[i]] += static_cast<double>(d[i]);
            }, [](double& x, double y) { x += y; });
            return Column::from_values<double>(SType::float64, std::span<const double>(s));
        } else {
            // Unsigned accumulators: a sum that leaves int64 wraps around
            // instead of overflowing a signed one.
            auto s = accumulate<uint64_t>(n, g.ngroups, 0, [&](uint64_t* a, size_t b, size_t e) {
                // Going through int64 first extends the sign: -1 becomes 2^64 - 1, and adding 3 to
                // it wraps to 2, the right signed result.
                for (size_t i = b; i < e; ++i)
                    if (!is_na(d[i])) a[gid[i]] += static_cast<uint64_t>(static_cast<int64_t>(d[i]));
            }, [](uint64_t& x, uint64_t y) { x += y; });
            std::vector<int64_t> out(s.size());
            for (size_t k = 0; k < s.size(); ++k) out[k] = static_cast<int64_t>(s[k]);
            return int64_column(out);
        }
    });
}

// The sum and count of a group's non-NA cells. The zero defaults are the neutral start
// `accumulate` needs.
struct SumCount {
    double sum = 0;
    int64_t n = 0;
};

// Shared by mean and sd so that both divide by the same non-NA count. Integers are converted to
// double before adding, so int64 values beyond 2^53 may be rounded.
std::vector<SumCount> sums_counts(const keys::Groups& g, const Column& c) {
    const RowIdx* gid = g.gid.data();
    size_t n = g.gid.size();
    return dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        return accumulate<SumCount>(n, g.ngroups, SumCount{}, [&](SumCount* a, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i)
                if (!is_na(d[i])) {
                    a[gid[i]].sum += static_cast<double>(d[i]);
                    ++a[gid[i]].n;
                }
        }, [](SumCount& x, const SumCount& y) {
            x.sum += y.sum;
            x.n += y.n;
        });
    });
}

// A group without non-NA cells has n = 0 and gets NaN, which is how NA is stored in a float64
// column.
Column agg_mean(const keys::Groups& g, const Column& c) {
    auto sc = sums_counts(g, c);
    std::vector<double> out(g.ngroups);
    for (size_t k = 0; k < g.ngroups; ++k)
        out[k] = sc[k].n ? sc[k].sum / static_cast<double>(sc[k].n) : std::numeric_limits<double>::quiet_NaN();
    return Column::from_values<double>(SType::float64, std::span<const double>(out));
}

// For 2, 4 and 6 the first pass gives mean 4, the second gives 4 + 0 + 4 = 8, and sqrt(8 / 2) is
// 2.
Column agg_sd(const keys::Groups& g, const Column& c) {
    // Two passes (mean, then squared deviations) keep the precision of the
    // textbook formula without Welford's per-row division.
    auto sc = sums_counts(g, c);
    std::vector<double> mean(g.ngroups);
    // The 0.0 for an empty group is never read, since the second pass skips the same NA cells.
    for (size_t k = 0; k < g.ngroups; ++k) mean[k] = sc[k].n ? sc[k].sum / static_cast<double>(sc[k].n) : 0.0;
    const RowIdx* gid = g.gid.data();
    size_t n = g.gid.size();
    auto ss = dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        return accumulate<double>(n, g.ngroups, 0.0, [&](double* a, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i)
                if (!is_na(d[i])) {
                    double x = static_cast<double>(d[i]) - mean[gid[i]];
                    a[gid[i]] += x * x;
                }
        }, [](double& x, double y) { x += y; });
    });
    std::vector<double> out(g.ngroups);
    // One value leaves n - 1 = 0 as divisor, so groups with fewer than two values give NA.
    for (size_t k = 0; k < g.ngroups; ++k)
        out[k] = sc[k].n > 1 ? std::sqrt(ss[k] / static_cast<double>(sc[k].n - 1)) : std::numeric_limits<double>::quiet_NaN();
    return Column::from_values<double>(SType::float64, std::span<const double>(out));
}

// Row of the smallest / largest non-NA value of each group (-1 if none);
// ties keep the first row.
template <bool Max>
std::vector<int64_t> extreme_rows(const keys::Groups& g, const Column& c) {
    size_t n = g.gid.size();
    const RowIdx* gid = g.gid.data();
    std::vector<int64_t> best(g.ngroups, -1);
    // Strings are scanned in one serial pass. The strict comparison replaces the row only for a
    // better value, so the first of equal strings stays.
    if (is_string(c.stype())) {
        for (size_t i = 0; i < n; ++i) {
            if (c.is_na(i)) continue;
            int64_t& b = best[gid[i]];
            if (b < 0 || (Max ? c.str(i) > c.str(static_cast<size_t>(b)) : c.str(i) < c.str(static_cast<size_t>(b))))
                b = static_cast<int64_t>(i);
        }
        return best;
    }
    dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* d = c.values<T>();
        auto better = [&](int64_t a, int64_t b) {  // is row a better than row b (b may be -1)?
            if (a < 0) return false;
            if (b < 0) return true;
            T x = d[a], y = d[b];
            // On a tie the lower row wins, which keeps the first row whichever partial table it
            // came from.
            if (x == y) return a < b;
            return Max ? x > y : x < y;
        };
        best = accumulate<int64_t>(n, g.ngroups, -1, [&](int64_t* acc, size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) {
                if (is_na(d[i])) continue;
                int64_t& cur = acc[gid[i]];
                // Rows are visited in ascending order, so a strict comparison already keeps the
                // first tie within a slice. The `cur < 0` test must come first because -1 is no
                // valid index.
                if (cur < 0 || (Max ? d[i] > d[cur] : d[i] < d[cur])) cur = static_cast<int64_t>(i);
            }
        }, [&](int64_t& x, int64_t y) {
            if (better(y, x)) x = y;
        });
        // The dispatched lambda only has to return something; the answer is already in `best`.
        return 0;
    });
    return best;
}

// Sorts the rows by group and then by value, so equal values of a group lie next to each other and
// each run is counted once, at its first row.
Column agg_nunique(const keys::Groups& g, const Column& c) {
    size_t n = g.gid.size();
    keys::Codes gc;
    gc.codes = PodArray<uint64_t>(n);
    std::copy(g.gid.begin(), g.gid.end(), gc.codes.data());
    gc.max_code = g.ngroups ? g.ngroups - 1 : 0;
    keys::Codes vc = keys::encode(c);
    // When the column has an NA, the encoding gives it the largest code, which is how it is
    // recognised below.
    uint64_t na_code = vc.has_na ? vc.max_code : UINT64_MAX;
    std::vector<keys::Codes> parts;
    // The group codes go in first, as the most significant part of the sort. Both locals are moved
    // from here, so the codes are read through `parts` afterwards.
    parts.push_back(std::move(gc));
    parts.push_back(std::move(vc));
    auto order = keys::order_by(parts, n);
    std::vector<int64_t> out(g.ngroups, 0);
    const auto& gcode = parts[0].codes;
    const auto& vcode = parts[1].codes;
    for (size_t i = 0; i < n; ++i) {
        RowIdx r = order[i];
        // NA is not a distinct value. It sorts last within its group, so skipping it splits no
        // run: a, a, b, NA counts 2.
        if (vcode[r] == na_code) continue;
        if (i > 0) {
            // Both codes must match, because the same value may end one group and begin the next.
            RowIdx p = order[i - 1];
            if (gcode[p] == gcode[r] && vcode[p] == vcode[r]) continue;
        }
        ++out[gcode[r]];
    }
    return int64_column(out);
}

// Widens the row numbers to the int64 indices that `take` is given elsewhere.
Column take_groups(const Column& c, const std::vector<RowIdx>& rows) {
    std::vector<int64_t> r(rows.begin(), rows.end());
    return c.take(r);
}

const char* op_name(AggOp op) {
    switch (op) {
        case AggOp::count: return "count";
        case AggOp::sum: return "sum";
        case AggOp::mean: return "mean";
        case AggOp::sd: return "sd";
        case AggOp::min: return "min";
        case AggOp::max: return "max";
        case AggOp::first: return "first";
        case AggOp::nunique: return "nunique";
    }
    return "";
}

}  // namespace

Frame groupby(const Frame& frame, const std::vector<std::string>& keys, const std::vector<Agg>& aggs,
              GroupByOptions options) {
    // `src` is the frame that is actually grouped. `kept` is declared outside the block below so
    // that `src` stays valid until the end.
    const Frame* src = &frame;
    Frame kept;
    if (options.dropna && !keys.empty()) {
        // Rows with an NA key belong to no group.
        std::vector<int64_t> rows;
        std::vector<const Column*> kc;
        for (const auto& k : keys) kc.push_back(&frame.column(k));
        bool any = false;
        for (const Column* c : kc) any |= c->count_na() > 0;
        // The row scan and the copy are made only if some key column has an NA.
        if (any) {
            for (size_t i = 0; i < frame.nrows(); ++i) {
                bool na = false;
                for (const Column* c : kc) na |= c->is_na(i);
                if (!na) rows.push_back(static_cast<int64_t>(i));
            }
            kept = frame.rows(std::span<const int64_t>(rows));
            src = &kept;
        }
    }
    std::vector<keys::Codes> parts;
    for (const auto& k : keys) parts.push_back(keys::encode(src->column(k)));
    keys::Groups g = keys::group(parts, src->nrows());
    // The codes are no longer needed once `g` is built; this releases them before the aggregations
    // allocate their tables.
    parts.clear();

    std::vector<Column> cols;
    std::vector<std::string> names;
    for (const auto& k : keys) {
        // All rows of a group share their key values, so one row per group supplies the key
        // columns.
        cols.push_back(take_groups(src->column(k), g.first_row));
        names.push_back(k);
    }
    for (const auto& a : aggs) {
        // Looked up in `src`, not `frame`: after rows were dropped, only `src` lines up with the
        // group numbers.
        const Column* c = a.column.empty() ? nullptr : &src->column(a.column);
        std::string name = !a.name.empty() ? a.name : (a.column.empty() ? std::string("count") : a.column);
        // Every case below except count dereferences `c`, so this check has to precede the switch.
        if (!c && a.op != AggOp::count) throw ValueError(std::string("Aggregation `") + op_name(a.op) + "` needs a column");
        switch (a.op) {
            case AggOp::count: cols.push_back(int64_column(counts(g, c))); break;
            case AggOp::sum:
                require_numeric(*c, a.column, "sum");
                cols.push_back(agg_sum(g, *c));
                break;
            case AggOp::mean:
                require_numeric(*c, a.column, "mean");
                cols.push_back(agg_mean(g, *c));
                break;
            case AggOp::sd:
                require_numeric(*c, a.column, "sd");
                cols.push_back(agg_sd(g, *c));
                break;
            // The value is taken by row, which keeps the column's type. A group with only NA cells
            // has row -1, which comes out as NA.
            case AggOp::min: cols.push_back(c->take(extreme_rows<false>(g, *c))); break;
            case AggOp::max: cols.push_back(c->take(extreme_rows<true>(g, *c))); break;
            // Takes the cell of the group's first row as it is, so the result is NA if that cell
            // is NA, even when later ones are not.
            case AggOp::first: cols.push_back(take_groups(*c, g.first_row)); break;
            case AggOp::nunique: cols.push_back(agg_nunique(g, *c)); break;
        }
        names.push_back(std::move(name));
    }
    // Applies only without keys. The columns built above serve here just for their types and
    // names.
    if (keys.empty() && src->nrows() == 0) {
        // A reduction over no rows still gives one row, as reductions do.
        Frame empty_groups(std::move(cols), std::move(names));
        std::vector<Column> one;
        // With no key columns in front, output column j belongs to aggregation j.
        for (size_t j = 0; j < aggs.size(); ++j) {
            const Column& c = empty_groups.columns()[j];
            bool zero = aggs[j].op == AggOp::count || aggs[j].op == AggOp::nunique ||
                        (aggs[j].op == AggOp::sum && c.ltype() == LType::int_);
            // An empty sum is zero in its own type, 0.0 for float64 and 0 for int64. Counts are 0
            // too, while mean, sd, min, max and first have no value and give NA.
            if (aggs[j].op == AggOp::sum && c.ltype() == LType::real) one.push_back(Column::make_const(Scalar(0.0), 1));
            else if (zero) one.push_back(Column::make_const(Scalar(int64_t{0}), 1, SType::int64));
            else one.push_back(Column::make_na(c.stype(), 1));
        }
        return Frame(std::move(one), empty_groups.names());
    }
    return Frame(std::move(cols), std::move(names));
}

Frame groupby_count(const Frame& frame, const std::vector<std::string>& keys, const std::string& count_name,
                    GroupByOptions options) {
    // The empty column name selects the row count, so rows with NA cells are counted as well.
    return groupby(frame, keys, {Agg{AggOp::count, "", count_name}}, options);
}

Frame unique(const Frame& frame) {
    std::vector<keys::Codes> parts;
    for (const auto& c : frame.columns()) parts.push_back(keys::encode(c));
    // Every column is a key here, so two rows fall together only if they agree in all columns, and
    // one row per group is the distinct row.
    keys::Groups g = keys::group(parts, frame.nrows());
    std::vector<Column> cols;
    for (const auto& c : frame.columns()) cols.push_back(take_groups(c, g.first_row));
    return Frame(std::move(cols), frame.names());
}

Frame value_counts(const Frame& frame, const std::string& column, bool dropna) {
    GroupByOptions o;
    // Without `dropna`, NA gets a row of its own with its count.
    o.dropna = dropna;
    return groupby(frame, {column}, {Agg{AggOp::count, "", "count"}}, o);
}

}  // namespace framekit
