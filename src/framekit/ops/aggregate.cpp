/*
 * Condenses a frame to one exemplar row per group of similar rows and reports which group each
 * original row went to. One or two columns are turned into integer cells, equal-width bins for
 * numeric columns and distinct values for the rest, and rows with the same cells form a group.
 * Wider frames go through a seeded clustering pass whose radius grows when too many exemplars
 * stand. Each route fills the same Grouping, from which the caller's frame is rebuilt with a count
 * column and the row-to-group mapping is returned.
 */
#include "framekit/ops/aggregate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "framekit/base/buffer.h"

namespace framekit {

namespace {

// Real cells count from 0. The table keys add 1 to a cell, so missing values land in slot 0 and
// form a group of their own.
constexpr int32_t kMissingCell = -1;

bool numeric_column(const Column& c) {
    return c.ltype() == LType::int_ || c.ltype() == LType::real;
}

Column as_float64(const Column& c) {
    return c.stype() == SType::float64 ? c : c.cast(SType::float64);
}

// Returns a copy because Exemplars rescales the values in place. `d` must stay alive while its
// span is read.
std::vector<double> doubles(const Column& c) {
    const Column d = as_float64(c);
    const auto s = d.span<double>();
    return {s.begin(), s.end()};
}

// Equal-width bins over the finite range of a column's values.
struct EqualWidthBins {
    // `n` must be at least 1, or the clamp bounds below would cross. When no finite value exists
    // or all are equal, the width falls back to 1.0, which avoids dividing by zero and puts equal
    // values in bin 0.
    EqualWidthBins(std::span<const double> v, size_t n) : n_bins(static_cast<int64_t>(n)) {
        double hi = -lo;
        for (double x : v)
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        width = hi > lo ? (hi - lo) / static_cast<double>(n) : 1.0;
    }
    // The bin of `x`; kMissingCell for a value that is not finite.
    int32_t operator()(double x) const {
        if (!std::isfinite(x)) return kMissingCell;
        // With values from 0 to 10 and 5 bins the width is 2: 3.9 falls in bin 1, while the
        // maximum gives 10 / 2 = 5 and is clamped to bin 4.
        const auto b = static_cast<int64_t>((x - lo) / width);
        return static_cast<int32_t>(std::clamp<int64_t>(b, 0, n_bins - 1));
    }

    double lo = std::numeric_limits<double>::infinity();
    double width = 1.0;
    int64_t n_bins;
};

// Equal-width bin of every value; missing values get kMissingCell.
std::vector<int32_t> bin_numeric(const Column& c, size_t n_bins) {
    const Column d = as_float64(c);
    const std::span<const double> v = d.span<double>();
    const EqualWidthBins bin(v, n_bins);
    std::vector<int32_t> bins(v.size());
    for (size_t i = 0; i < v.size(); ++i) bins[i] = bin(v[i]);
    return bins;
}

// One cell per distinct value, numbered by first appearance.
std::vector<int32_t> bin_values(const Column& c) {
    // Comparing values as text lets one map serve every column type that is not binned by width.
    const Column s = is_string(c.stype()) ? c : c.cast(SType::str32);
    std::map<std::string, int32_t, std::less<>> ids;
    std::vector<int32_t> cells(c.nrows(), kMissingCell);
    for (size_t i = 0; i < c.nrows(); ++i) {
        if (c.is_na(i)) continue;
        // The size is read before the insertion, so a new value gets the next free number. The
        // values b, a, b give cells 0, 1, 0.
        const auto [it, added] = ids.try_emplace(std::string(s.str(i)), static_cast<int32_t>(ids.size()));
        cells[i] = it->second;
    }
    return cells;
}

// A requested bin count of 0 is raised to 1.
std::vector<int32_t> cells_of(const Column& c, size_t n_bins) {
    return numeric_column(c) ? bin_numeric(c, std::max<size_t>(n_bins, 1)) : bin_values(c);
}

// Rows grouped by their key; groups numbered by their first row.
struct Grouping {
    // Indexed by original row; the two vectors below are indexed by group and have equal length.
    std::vector<int32_t> group_of_row;
    // The first member when grouping by key or index. Exemplars stores the row that founded the
    // cluster, which may come after other members.
    std::vector<int64_t> exemplar_rows;
    std::vector<int32_t> counts;
};

// Memory grows with the keys that occur rather than those that could, which suits grids too large
// for a table.
template <class Key>
Grouping group_by_key(size_t nrows, const std::function<Key(size_t)>& key) {
    Grouping g;
    g.group_of_row.resize(nrows);
    std::map<Key, int32_t> ids;
    for (size_t i = 0; i < nrows; ++i) {
        const auto [it, added] = ids.try_emplace(key(i), static_cast<int32_t>(g.exemplar_rows.size()));
        if (added) {
            g.exemplar_rows.push_back(static_cast<int64_t>(i));
            g.counts.push_back(0);
        }
        g.group_of_row[i] = it->second;
        ++g.counts[static_cast<size_t>(it->second)];
    }
    return g;
}

// The same grouping for keys that are small indexes (below `n_keys`): a
// table in place of the ordered map. Row i's group is written over
// `storage[i]` once its key is read, so a key may read `storage` itself.
template <class KeyFn>
Grouping group_by_index(size_t nrows, size_t n_keys, const KeyFn& key, std::vector<int32_t>& storage) {
    Grouping g;
    storage.resize(nrows);
    std::vector<int32_t> ids(n_keys, -1);
    for (size_t i = 0; i < nrows; ++i) {
        // A slot of -1 marks a key not met yet; the reference lets the new id be stored without a
        // second lookup.
        int32_t& id = ids[key(i)];
        if (id < 0) {
            id = static_cast<int32_t>(g.exemplar_rows.size());
            g.exemplar_rows.push_back(static_cast<int64_t>(i));
            g.counts.push_back(0);
        }
        storage[i] = id;
        ++g.counts[static_cast<size_t>(id)];
    }
    // The caller's `storage` is left moved from, so a key function that reads it must not be
    // called afterwards.
    g.group_of_row = std::move(storage);
    return g;
}

// One more than the largest cell (missing cells are -1): cells + 1 index a
// table of this size.
size_t cell_span(const std::vector<int32_t>& cells) {
    // Cells 0 to 4 give a size of 6; a column with only missing cells gives 1.
    int32_t top = kMissingCell;
    for (int32_t c : cells) top = std::max(top, c);
    return static_cast<size_t>(top) + 2;
}

// Grids up to this many cells are grouped through a table.
constexpr size_t kMaxTableCells = size_t{1} << 24;

// The N-dimensional pass.
class Exemplars {
public:
    // Scales each numeric column to [0, 1] by its finite range, so that units do not weight the
    // distance. Missing and infinite values both become NaN, and a constant column becomes all
    // zeros. The options are kept by reference and must outlive this object.
    Exemplars(const Frame& f, const AggregateOptions& o) : options_(o), nrows_(f.nrows()) {
        for (const Column& c : f.columns()) {
            if (numeric_column(c)) {
                std::vector<double> v = doubles(c);
                double lo = std::numeric_limits<double>::infinity(), hi = -lo;
                for (double x : v)
                    if (std::isfinite(x)) {
                        lo = std::min(lo, x);
                        hi = std::max(hi, x);
                    }
                const double span = hi > lo ? hi - lo : 1.0;
                for (double& x : v) x = std::isfinite(x) ? (x - lo) / span : std::nan("");
                numeric_.push_back(std::move(v));
            } else {
                categorical_.push_back(bin_values(c));
            }
        }
        const double dims = static_cast<double>(std::max<size_t>(numeric_.size() + categorical_.size(), 1));
        // A grid of nd_max_bins cells over the unit cube has this spacing.
        const double spacing = 1.0 / std::pow(static_cast<double>(std::max<size_t>(o.nd_max_bins, 1)), 1.0 / dims);
        // The square of half the spacing: 1000 bins in 3 dimensions give a spacing of 0.1, a
        // radius of 0.05 and 0.0025 here. It starts at 0.25 or less, so a categorical mismatch,
        // which costs 1.0, keeps rows apart until the radius has grown.
        radius2_ = 0.25 * spacing * spacing;
    }

    // Each row joins the nearest live exemplar inside the radius or founds a new one, so the
    // visiting order decides which rows become exemplars; the seed makes that order repeatable.
    // Exemplar ids stay valid throughout because merging removes them from `live` only.
    Grouping run() {
        std::vector<int64_t> order(nrows_);
        std::iota(order.begin(), order.end(), int64_t{0});
        std::mt19937_64 rng(options_.seed);
        std::shuffle(order.begin(), order.end(), rng);

        std::vector<int64_t> parent_row;   // exemplar -> its row
        std::vector<int32_t> assigned(nrows_, -1);
        std::vector<int32_t> merged_into;  // exemplar -> the exemplar it joined, or itself
        std::vector<int32_t> live;         // exemplars still standing
        // At least 1, so the modulo below is defined; 1000 rows report every 50.
        const size_t report_every = std::max<size_t>(nrows_ / 20, 1);
        for (size_t n = 0; n < order.size(); ++n) {
            const auto row = static_cast<size_t>(order[n]);
            int32_t best = -1;
            // Starting from the radius lets one strict comparison test both reach and nearness,
            // and the shrinking bound lets distance2 stop sooner.
            double best_d = radius2_;
            for (int32_t e : live) {
                const double d = distance2(row, static_cast<size_t>(parent_row[static_cast<size_t>(e)]), best_d);
                if (d < best_d) {
                    best_d = d;
                    best = e;
                }
            }
            if (best < 0) {
                best = static_cast<int32_t>(parent_row.size());
                parent_row.push_back(static_cast<int64_t>(row));
                merged_into.push_back(best);
                live.push_back(best);
                // The exemplar just founded may be merged away here. The row still records its id,
                // and the links are resolved after the loop.
                if (live.size() > options_.nd_max_bins) shrink(live, parent_row, merged_into);
            }
            assigned[row] = best;
            if (options_.progress_fn && n % report_every == 0)
                options_.progress_fn(static_cast<double>(n) / static_cast<double>(nrows_));
        }
        // Every row's final exemplar; exemplars numbered by their first row.
        Grouping g;
        g.group_of_row.resize(nrows_);
        std::vector<int32_t> final_of(parent_row.size());
        for (size_t e = 0; e < parent_row.size(); ++e) {
            // Merges can chain: if 5 joined 3 and 3 later joined 1, all end at 1. An exemplar
            // joins only one with a lower id, as `live` stays in ascending order, so the links
            // cannot form a cycle.
            auto r = static_cast<int32_t>(e);
            while (merged_into[static_cast<size_t>(r)] != r) r = merged_into[static_cast<size_t>(r)];
            final_of[e] = r;
        }
        std::vector<int32_t> number(parent_row.size(), -1);
        std::vector<int64_t> first_row(parent_row.size(), std::numeric_limits<int64_t>::max());
        for (size_t i = 0; i < nrows_; ++i) {
            const auto f = static_cast<size_t>(final_of[static_cast<size_t>(assigned[i])]);
            first_row[f] = std::min<int64_t>(first_row[f], static_cast<int64_t>(i));
        }
        // Walking the rows in frame order numbers the groups by first member, whatever order the
        // shuffle founded them in.
        for (size_t i = 0; i < nrows_; ++i) {
            const auto f = static_cast<size_t>(final_of[static_cast<size_t>(assigned[i])]);
            if (number[f] < 0) {
                number[f] = static_cast<int32_t>(g.exemplar_rows.size());
                g.exemplar_rows.push_back(parent_row[f]);
                g.counts.push_back(0);
            }
            g.group_of_row[i] = number[f];
            ++g.counts[static_cast<size_t>(number[f])];
        }
        if (options_.progress_fn) options_.progress_fn(1.0);
        return g;
    }

private:
    // Squared distance, given up once it passes `limit`.
    double distance2(size_t a, size_t b, double limit) const {
        // A result at or above `limit` may be a partial sum. That is enough for the callers, which
        // only act on values below it, and no term can lower the sum again.
        double d = 0;
        for (const auto& v : numeric_) {
            const double x = v[a], y = v[b];
            if (std::isnan(x) || std::isnan(y)) {
                // Two missing values match at no cost; one missing value costs 1.0, the full width
                // of a scaled column.
                if (std::isnan(x) != std::isnan(y)) d += 1.0;
            } else {
                d += (x - y) * (x - y);
            }
            if (d >= limit) return d;
        }
        for (const auto& c : categorical_) {
            if (c[a] != c[b]) d += 1.0;
            if (d >= limit) return d;
        }
        return d;
    }

    // Grows the radius and merges exemplars until few enough stand.
    void shrink(std::vector<int32_t>& live, const std::vector<int64_t>& parent_row, std::vector<int32_t>& merged_into) {
        // Only exemplars are compared again, not the rows behind them. The wider radius stays in
        // force for the rows still to come.
        while (live.size() > options_.nd_max_bins) {
            radius2_ *= 1.5625;  // the radius grows by a quarter
            std::vector<int32_t> kept;
            for (int32_t e : live) {
                int32_t into = -1;
                // Takes the first kept exemplar within reach, not the nearest.
                for (int32_t k : kept)
                    if (distance2(static_cast<size_t>(parent_row[static_cast<size_t>(e)]),
                                  static_cast<size_t>(parent_row[static_cast<size_t>(k)]), radius2_) < radius2_) {
                        into = k;
                        break;
                    }
                if (into < 0) {
                    kept.push_back(e);
                } else {
                    merged_into[static_cast<size_t>(e)] = into;
                }
            }
            live = std::move(kept);
        }
    }

    const AggregateOptions& options_;
    size_t nrows_;
    std::vector<std::vector<double>> numeric_;
    std::vector<std::vector<int32_t>> categorical_;
    // Squared, to compare with distance2 without a root; it never decreases after construction.
    double radius2_ = 0;
};

}  // namespace

// Replaces `frame` with the exemplar rows plus their counts. The returned frame has one row per
// original row, and its exemplar_id is a row position in the new `frame`.
Frame aggregate(Frame& frame, const AggregateOptions& options) {
    // Kept because the mapping still needs the original row count after `frame` has been replaced.
    const size_t n = frame.nrows();
    Grouping g;
    if (frame.ncols() == 1) {
        const Column& c = frame.column(0);
        if (numeric_column(c)) {
            // Binned and grouped in one pass.
            const Column d = as_float64(c);
            const std::span<const double> v = d.span<double>();
            const EqualWidthBins bin(v, std::max<size_t>(options.n_bins, 1));
            std::vector<int32_t> storage;
            // One slot more than the bins, since slot 0 takes the values that are not finite.
            g = group_by_index(n, static_cast<size_t>(bin.n_bins) + 1,
                               [&](size_t i) { return static_cast<size_t>(bin(v[i]) + 1); }, storage);
        } else {
            std::vector<int32_t> cells = bin_values(c);
            g = group_by_index(n, cell_span(cells), [&](size_t i) { return static_cast<size_t>(cells[i] + 1); }, cells);
        }
    } else if (frame.ncols() == 2) {
        std::vector<int32_t> x = cells_of(frame.column(0), options.nx_bins);
        const std::vector<int32_t> y = cells_of(frame.column(1), options.ny_bins);
        const size_t nx = cell_span(x), ny = cell_span(y);
        // Dividing the limit avoids an overflow that multiplying nx by ny could cause.
        if (nx <= kMaxTableCells / ny)
            g = group_by_index(n, nx * ny, [&](size_t i) {
                // Gives each pair its own slot: with ny = 6, cells 2 and 0 map to 3 * 6 + 1 = 19.
                // `x` also serves as the storage, which works because x[i] is read before it is
                // overwritten.
                return static_cast<size_t>(x[i] + 1) * ny + static_cast<size_t>(y[i] + 1);
            }, x);
        else
            g = group_by_key<std::pair<int32_t, int32_t>>(n, [&](size_t i) { return std::make_pair(x[i], y[i]); });
    } else if (frame.ncols() > 2) {
        g = Exemplars(frame, options).run();
    }
    // The clustering pass reports its own completion, so wider frames are left out here.
    if (options.progress_fn && frame.ncols() <= 2) options.progress_fn(1.0);

    std::vector<Column> columns;
    std::vector<std::string> names = frame.names();
    // Rows are taken in group order, so row k is the exemplar of group k and lines up with
    // counts[k]. This must precede the assignment to `frame`, whose columns are the source.
    for (const Column& c : frame.columns()) columns.push_back(c.take(std::span<const int64_t>(g.exemplar_rows)));
    columns.push_back(Column::from_vector(g.counts));
    names.emplace_back("members_count");
    frame = Frame(std::move(columns), std::move(names));
    // The mapping column holds the grouping's own vector: no copy.
    auto ids = std::make_shared<std::vector<int32_t>>(std::move(g.group_of_row));
    BufferPtr data = Buffer::view(ids, ids->data(), ids->size() * sizeof(int32_t));
    return Frame({{"exemplar_id", Column(SType::int32, n, std::move(data))}});
}

}  // namespace framekit
